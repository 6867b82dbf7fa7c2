// Stream filters: the filter base class, the ASCIIHex, ASCII85 and RunLength filters, decoding a stream's
// data through its /Filter chain, and the thin stream adaptors the reader and the writer work through.
#pragma once

#include "kpClasses.h"
#include "kpLimits.h"
#include "kpStreams.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TkpPDFObject;

// Messages of the filters.
extern const char* const SEndOfDataMarkerWrong;    // ASCIIHex and ASCII85
extern const char* const SRLEEndOfDataMarkerWrong; // RunLength
extern const char* const SIllegalCharacter;
extern const char* const SZAtInappropriatePosition;
extern const char* const SSingleFinalCharacter;
extern const char* const SUnexpectedEndOfFile;
extern const char* const SPrematureEndOfDataMarker;
extern const char* const SASCII85GroupOutOfRange;
extern const char* const SDecodedDataTooLarge;
extern const char* const SUnsupportedFilterName;
extern const char* const SUnsupportedFilter;
extern const char* const SUnexpectedFilterObject; // also raised by the writer's compression
extern const char* const SNullStream;
extern const char* const SReadOnlyFilterWrite;
extern const char* const SWriteOnlyFilterRead;


// A filter is created for one operation and freed after it. The stream overloads return a new memory
// stream positioned at 0 that the caller owns; they read the source from its start and never free it.
// Defaults: no stream, empty text. In each class one overload of a pair does the work, the other converts.
class TkpFilter {
public:
    virtual ~TkpFilter() = default;

    virtual std::unique_ptr<TkpMemoryStream> Compress(TkpStream& Source, uint8_t Level);
    virtual std::string Compress(const std::string& Data, uint8_t Level);
    virtual std::unique_ptr<TkpMemoryStream> Encode(TkpStream& Source);
    virtual std::string Encode(const std::string& Data);
    virtual std::unique_ptr<TkpMemoryStream> Decode(TkpStream& Source) = 0;
    virtual std::string Decode(const std::string& Data) = 0;

    // The largest output a decoder may produce before it gives up with SDecodedDataTooLarge.
    int64_t MaxOutputSize() const { return FMaxOutputSize; }
    void SetMaxOutputSize(int64_t Value) { FMaxOutputSize = Value; }

protected:
    // Raises SDecodedDataTooLarge when Size passes the limit.
    void CheckOutputSize(int64_t Size) const;
    // The whole content of Source, read from its start.
    static std::string ReadSource(TkpStream& Source);
    static std::unique_ptr<TkpMemoryStream> ToStream(std::string Data);

private:
    int64_t FMaxOutputSize = Limits().DecodedStreamSize;
};

class TkpAsciiHexFilter : public TkpFilter {
public:
    std::unique_ptr<TkpMemoryStream> Encode(TkpStream& Source) override;
    std::string Encode(const std::string& Data) override;
    std::unique_ptr<TkpMemoryStream> Decode(TkpStream& Source) override;
    std::string Decode(const std::string& Data) override;
};

class TkpAscii85Filter : public TkpFilter {
public:
    std::unique_ptr<TkpMemoryStream> Encode(TkpStream& Source) override;
    std::string Encode(const std::string& Data) override;
    std::unique_ptr<TkpMemoryStream> Decode(TkpStream& Source) override;
    std::string Decode(const std::string& Data) override;
};

class TkpRLEFilter : public TkpFilter {
public:
    std::unique_ptr<TkpMemoryStream> Encode(TkpStream& Source) override;
    std::string Encode(const std::string& Data) override;
    std::unique_ptr<TkpMemoryStream> Decode(TkpStream& Source) override;
    std::string Decode(const std::string& Data) override;
};

// The filter kinds, in the order of FilterNames.
enum TkpDecodeFilter : uint8_t {
    ftASCIIHexDecode,
    ftASCII85Decode,
    ftFlateDecode,
    ftRunLengthDecode,
    ftLZWDecode,
    ftCCITTFaxDecode,
    ftDCTDecode
};

extern const char* const FilterNames[7];

// One filter name, with its slash; "/A85" is taken as ASCII85. Raises EUnsupportedFilterError otherwise.
TkpDecodeFilter FilterKindOf(std::string_view Name);
// The kinds of a /Filter value: a name or an array of names. Raises EUnexpectedFilterObject otherwise.
std::vector<TkpDecodeFilter> FilterKindsOf(const TkpPDFObject* FilterValue);

// Decodes Data by one filter after removing its trailing CR and LF bytes. DCT data is returned unchanged.
std::string DecodeTextBy(TkpDecodeFilter Kind, std::string Data,
                         int64_t MaxOutputSize = Limits().DecodedStreamSize);
// Decodes Source by one filter after removing its trailing CR and LF bytes from Source itself. For the
// kinds whose data passes through (CCITTFax, DCT) the result is Source itself, returned as nullptr.
std::unique_ptr<TkpMemoryStream> DecodeStreamBy(TkpDecodeFilter Kind, TkpStream& Source,
                                                int64_t MaxOutputSize = Limits().DecodedStreamSize);
// The data of Source decoded through the whole chain that FilterValue names (none: a plain copy). The
// predictor that DecodeParms names for a Flate or LZW stage (a dictionary, or an array with one entry per
// filter; direct values) is undone after that stage.
std::unique_ptr<TkpMemoryStream> DecodeStreamData(TkpStream& Source, const TkpPDFObject* FilterValue,
                                                  const TkpPDFObject* DecodeParms = nullptr,
                                                  int64_t MaxOutputSize = Limits().DecodedStreamSize);

// A stream that may only be read and positioned; the source is not owned and its size is taken once.
class TkpReadOnlyFilter : public TkpStream {
public:
    explicit TkpReadOnlyFilter(TkpStream* Source);

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TkpSeekOrigin Origin) override;
    int64_t Size() override { return FSize; }

    TkpStream& Source() const { return *FSource; }

protected:
    TkpStream* FSource;
    int64_t FSize;
};

// A stream that may only be written and positioned; the target is not owned.
class TkpWriteOnlyFilter : public TkpStream {
public:
    explicit TkpWriteOnlyFilter(TkpStream* Target);

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TkpSeekOrigin Origin) override;

    TkpStream& Target() const { return *FTarget; }

private:
    TkpStream* FTarget;
};

// Byte-wise reading with look-ahead, the base of the lexer. Over a memory stream it reads the buffer in
// place and keeps its own position (the memory stream's position is left alone), so that a byte costs no
// virtual call; over any other stream every operation goes to the source.
class TkpRandomAccessFilter : public TkpReadOnlyFilter {
public:
    explicit TkpRandomAccessFilter(TkpStream* Source);

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TkpSeekOrigin Origin) override;

    // Set by PeekByte: whether the position has reached the size.
    bool AtEnd = false;

    // One byte; 0 when nothing is left.
    uint8_t ReadByte() {
        if (!FMemory)
            return ReadByteFromSource();
        if (FPosition >= MemoryEnd())
            return 0;
        return static_cast<uint8_t>(FMemory->View()[static_cast<size_t>(FPosition++)]);
    }
    // The next byte without moving on; sets AtEnd when nothing follows it. 0 when nothing is left.
    uint8_t PeekByte() {
        if (!FMemory)
            return PeekByteFromSource();
        const int64_t end = MemoryEnd();
        AtEnd = FPosition + 1 >= end;
        return FPosition < end ? static_cast<uint8_t>(FMemory->View()[static_cast<size_t>(FPosition)]) : 0;
    }
    // Up to Count bytes; shorter only at the end of the data.
    std::string ReadText(int64_t Count);
    // As ReadText, then back to where it started.
    std::string PeekText(int64_t Count);
    void StepBack() { Seek(-1, TkpSeekOrigin::soCurrent); }
    void Skip(int64_t Count) { Seek(Count, TkpSeekOrigin::soCurrent); }

protected:
    // The readable end of a memory source: its size at construction, unless it has shrunk since.
    int64_t MemoryEnd() const {
        return std::min<int64_t>(FSize, static_cast<int64_t>(FMemory->View().size()));
    }

    // The memory source read in place (nil for any other source) and the position within it; descendants
    // that scan the buffer themselves work on these.
    TkpMemoryStream* FMemory = nullptr;
    int64_t FPosition = 0;

private:
    uint8_t ReadByteFromSource();
    uint8_t PeekByteFromSource();
};
