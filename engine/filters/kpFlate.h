// The Flate filter: zlib-format compression and decompression through zlib, and the two zlib streams it
// is built on.
#pragma once

#include "kpFilters.h"

#include <zlib.h>

extern const char* const SInvalidZStreamOperation;

// zlib's level for one of our compression levels 0..3 (stored, fastest, zlib's default, best); a higher
// value counts as 3.
int ZLibLevel(uint8_t Level);

// Deflates everything written to it into Target, in the zlib container. Write-only; Finish ends the
// compressed stream.
class TkpZCompressionStream : public TkpStream {
public:
    TkpZCompressionStream(TkpStream& Target, uint8_t Level);
    ~TkpZCompressionStream() override;
    TkpZCompressionStream(const TkpZCompressionStream&) = delete;
    TkpZCompressionStream& operator=(const TkpZCompressionStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    // Only the current position (the number of bytes taken in) can be asked for.
    int64_t Seek(int64_t Offset, TkpSeekOrigin Origin) override;
    // Flushes all pending output and the trailer to Target; nothing may be written afterwards.
    void Finish();

private:
    static constexpr size_t BufferSize = 65536;

    void FlushBuffer();

    TkpStream& FTarget;
    z_stream FZStream{};
    bool FFinished = false;
    unsigned char FBuffer[BufferSize];
};

// Inflates zlib-format data read from Source, starting at its position. Read-only. Input that zlib did not
// use when the compressed data ends is given back to Source; data cut short ends the output quietly.
class TkpZDecompressionStream : public TkpStream {
public:
    explicit TkpZDecompressionStream(TkpStream& Source);
    ~TkpZDecompressionStream() override;
    TkpZDecompressionStream(const TkpZDecompressionStream&) = delete;
    TkpZDecompressionStream& operator=(const TkpZDecompressionStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    // Only the current position (the number of bytes given out) can be asked for.
    int64_t Seek(int64_t Offset, TkpSeekOrigin Origin) override;

private:
    static constexpr size_t BufferSize = 65536;

    TkpStream& FSource;
    z_stream FZStream{};
    bool FEnded = false;
    unsigned char FBuffer[BufferSize];
};

class TkpFlateFilter : public TkpFilter {
public:
    std::unique_ptr<TkpMemoryStream> Compress(TkpStream& Source, uint8_t Level) override;
    std::string Compress(const std::string& Data, uint8_t Level) override;
    std::unique_ptr<TkpMemoryStream> Decode(TkpStream& Source) override;
    std::string Decode(const std::string& Data) override;
};
