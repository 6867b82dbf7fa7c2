/*
 * The Flate filter and the two zlib streams it uses. Compression copies the source into
 * TkpZCompressionStream. It deflates into a 64 KiB buffer that is written to the target whenever
 * it fills and again in Finish, so Finish must run before the result is read. Decoding pulls from
 * TkpZDecompressionStream in 10240-byte pieces straight into the result's string and checks the
 * size limit after each piece. Each zlib stream works in one direction only, and Seek can only
 * report its running total.
 */
#include "kpFlate.h"

#include <algorithm>
#include <climits>

const char* const SInvalidZStreamOperation = "Invalid ZStream operation!";

namespace {

// zlib counts in unsigned int; larger requests are served in parts.
constexpr int64_t MaxZChunk = int64_t(1) << 30;
// The filter pulls decoded data in pieces of this size.
constexpr int64_t DecodePiece = 10240;

} // namespace

int ZLibLevel(uint8_t Level) {
    static constexpr int levels[4] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION,
                                      Z_BEST_COMPRESSION};
    // Values above 3 are clamped, so level 7 gives Z_BEST_COMPRESSION and 0 gives
    // Z_NO_COMPRESSION.
    return levels[std::min<uint8_t>(Level, 3)];
}

// ---------------------------------------------------------------------------------------------------------
// TkpZCompressionStream

TkpZCompressionStream::TkpZCompressionStream(TkpStream& Target, uint8_t Level) : FTarget(Target) {
    const int rc = deflateInit(&FZStream, ZLibLevel(Level));
    if (rc != Z_OK)
        throw EZCompressionError(zError(rc));
    FZStream.next_out = FBuffer;
    FZStream.avail_out = BufferSize;
}

// Finish has already called deflateEnd, so it is only called here when Finish did not run.
TkpZCompressionStream::~TkpZCompressionStream() {
    if (!FFinished)
        deflateEnd(&FZStream);
}

int64_t TkpZCompressionStream::Read(void*, int64_t) {
    throw EZCompressionError(SInvalidZStreamOperation);
}

int64_t TkpZCompressionStream::Write(const void* Buffer, int64_t Count) {
    if (FFinished)
        throw EZCompressionError(SInvalidZStreamOperation);
    const auto* input = static_cast<const unsigned char*>(Buffer);
    // A negative count is treated as zero, both here and in the return value.
    int64_t left = std::max<int64_t>(Count, 0);
    while (left > 0) {
        // Chunks stay within zlib's unsigned int. A 3 GiB write is passed as three 1 GiB chunks.
        const int64_t chunk = std::min(left, MaxZChunk);
        FZStream.next_in = const_cast<unsigned char*>(input);
        FZStream.avail_in = static_cast<uInt>(chunk);
        while (FZStream.avail_in > 0) {
            const int rc = deflate(&FZStream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means deflate could make no progress, so it is not treated as a
            // failure. The buffer flush below gives it room again.
            if (rc < 0 && rc != Z_BUF_ERROR)
                throw EZCompressionError(zError(rc));
            if (FZStream.avail_out == 0)
                FlushBuffer();
        }
        input += chunk;
        left -= chunk;
    }
    return std::max<int64_t>(Count, 0);
}

int64_t TkpZCompressionStream::Seek(int64_t Offset, TkpSeekOrigin Origin) {
    if (Offset != 0 || Origin != TkpSeekOrigin::soCurrent)
        throw EZCompressionError(SInvalidZStreamOperation);
    return static_cast<int64_t>(FZStream.total_in);
}

void TkpZCompressionStream::Finish() {
    if (FFinished)
        return;
    FZStream.next_in = nullptr;
    FZStream.avail_in = 0;
    // Each call that does not return Z_STREAM_END has filled the buffer or stalled, so the buffer
    // is flushed and Z_FINISH is repeated.
    for (;;) {
        const int rc = deflate(&FZStream, Z_FINISH);
        if (rc < 0 && rc != Z_BUF_ERROR)
            throw EZCompressionError(zError(rc));
        if (rc == Z_STREAM_END)
            break;
        FlushBuffer();
    }
    // Writes whatever the final deflate call left in the buffer.
    FlushBuffer();
    FFinished = true;
    deflateEnd(&FZStream);
}

void TkpZCompressionStream::FlushBuffer() {
    // Writes only the filled part of the buffer.
    FTarget.WriteBuffer(FBuffer, static_cast<int64_t>(BufferSize - FZStream.avail_out));
    FZStream.next_out = FBuffer;
    FZStream.avail_out = BufferSize;
}

// ---------------------------------------------------------------------------------------------------------
// TkpZDecompressionStream

TkpZDecompressionStream::TkpZDecompressionStream(TkpStream& Source) : FSource(Source) {
    const int rc = inflateInit(&FZStream);
    if (rc != Z_OK)
        throw EZDecompressionError(zError(rc));
}

TkpZDecompressionStream::~TkpZDecompressionStream() {
    inflateEnd(&FZStream);
}

int64_t TkpZDecompressionStream::Read(void* Buffer, int64_t Count) {
    // The request is capped at 1 GiB, so a larger Count gets a short read.
    const int64_t wanted = std::clamp<int64_t>(Count, 0, MaxZChunk);
    FZStream.next_out = static_cast<unsigned char*>(Buffer);
    FZStream.avail_out = static_cast<uInt>(wanted);
    while (FZStream.avail_out > 0 && !FEnded) {
        if (FZStream.avail_in == 0) {
            const int64_t n = FSource.Read(FBuffer, BufferSize);
            if (n <= 0)
                break; // cut short: what was decoded so far is the result
            FZStream.next_in = FBuffer;
            FZStream.avail_in = static_cast<uInt>(n);
        }
        const int rc = inflate(&FZStream, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            FEnded = true;
            // Input read past the end of the compressed data is given back, so Source ends up
            // positioned just after it.
            if (FZStream.avail_in > 0)
                FSource.Seek(-static_cast<int64_t>(FZStream.avail_in), TkpSeekOrigin::soCurrent);
            FZStream.avail_in = 0;
        } else if (rc == Z_NEED_DICT || (rc < 0 && rc != Z_BUF_ERROR)) {
            // A preset dictionary is never supplied, so waiting for one would not end.
            throw EZDecompressionError(zError(rc));
        }
    }
    // The number of bytes actually produced. It is below wanted only at the end of the data or
    // when the input was cut short.
    return wanted - FZStream.avail_out;
}

int64_t TkpZDecompressionStream::Write(const void*, int64_t) {
    throw EZDecompressionError(SInvalidZStreamOperation);
}

int64_t TkpZDecompressionStream::Seek(int64_t Offset, TkpSeekOrigin Origin) {
    if (Offset != 0 || Origin != TkpSeekOrigin::soCurrent)
        throw EZDecompressionError(SInvalidZStreamOperation);
    return static_cast<int64_t>(FZStream.total_out);
}

// ---------------------------------------------------------------------------------------------------------
// TkpFlateFilter

std::unique_ptr<TkpMemoryStream> TkpFlateFilter::Compress(TkpStream& Source, uint8_t Level) {
    Source.SetPosition(0);
    auto result = std::make_unique<TkpMemoryStream>();
    TkpZCompressionStream compressor(*result, Level);
    compressor.CopyFrom(Source, 0);
    // Must come before rewinding the result, or the trailer and any buffered output would be
    // missing.
    compressor.Finish();
    result->SetPosition(0);
    return result;
}

std::string TkpFlateFilter::Compress(const std::string& Data, uint8_t Level) {
    TkpMemoryStream source(Data);
    return Compress(source, Level)->TakeBytes();
}

std::unique_ptr<TkpMemoryStream> TkpFlateFilter::Decode(TkpStream& Source) {
    Source.SetPosition(0);
    auto result = std::make_unique<TkpMemoryStream>();
    // Decoded bytes go straight into the result's string. With the reservation below, a 1000-byte
    // source reserves 4000 bytes, a 100-byte one the 10240-byte minimum, and a very large one at
    // most the limit plus one piece.
    std::string& output = result->Memory();
    // Room for a typical expansion up front, so that the output is rarely moved while it grows.
    output.reserve(static_cast<size_t>(std::clamp<int64_t>(
        Source.Size() * 4, DecodePiece, std::max(MaxOutputSize(), int64_t(0)) + DecodePiece)));
    TkpZDecompressionStream decompressor(Source);
    for (;;) {
        const size_t size = output.size();
        // Grows the string by one piece, lets zlib fill it, then trims it to what was actually
        // read.
        output.resize(size + DecodePiece);
        const int64_t n = decompressor.Read(output.data() + size, DecodePiece);
        output.resize(size + static_cast<size_t>(n));
        // The check runs after each piece, so up to one piece beyond the limit is decoded before
        // it fails.
        CheckOutputSize(static_cast<int64_t>(output.size()));
        // A short piece means the data has ended. When the output is an exact multiple of a piece,
        // one more read returns 0 and ends the loop.
        if (n < DecodePiece)
            break;
    }
    result->SetPosition(0);
    return result;
}

std::string TkpFlateFilter::Decode(const std::string& Data) {
    TkpMemoryStream source(Data);
    // The result stream is temporary, so its bytes are taken out of it rather than copied.
    return Decode(source)->TakeBytes();
}
