/*
 * Implements the ASCIIHex, ASCII85 and RunLength filters, maps filter names to decode kinds, and
 * decodes stream data through a whole /Filter chain. DecodeStreamData copies the source and hands
 * each kind in turn to DecodeStreamBy, which trims trailing line ends and picks a decoder through
 * MakeDecoder. After a Flate or LZW step it undoes a predictor, taking the parameters from the
 * matching /DecodeParms entry. Each decoder caps its output through CheckOutputSize, and the whole
 * run is charged against a shared budget. The adaptor classes wrap another stream to forbid
 * writing or reading, and TkpRandomAccessFilter reads a memory stream straight from its buffer
 * with a position of its own.
 */
#include "kpFilters.h"

#include "kpFlate.h"
#include "kpLZW.h"
#include "kpPredictors.h"
#include "kpPDFObjects.h"

#include <array>

const char* const SEndOfDataMarkerWrong = "EndOfData marker is wrong";
const char* const SRLEEndOfDataMarkerWrong = "EndOfData Marker is wrong";
const char* const SIllegalCharacter = "Illeagal character within stream";
const char* const SZAtInappropriatePosition = "\"z\" found at inappropriate position";
const char* const SSingleFinalCharacter = "Single Final Character";
const char* const SUnexpectedEndOfFile = "Unexpected EndOfFile found";
const char* const SPrematureEndOfDataMarker = "Premature EndOfData Marker found";
const char* const SASCII85GroupOutOfRange = "ASCII85 group value out of range";
const char* const SDecodedDataTooLarge = "Decoded stream data exceeds the size limit (%lld bytes)";
const char* const SUnsupportedFilterName = "Unsupported filter (%s)";
const char* const SUnsupportedFilter = "Unsupported filter";
const char* const SUnexpectedFilterObject = "Unexpected filter object, found (%s)";
const char* const SNullStream = "Invalid Stream! Cannot create with null stream";
const char* const SReadOnlyFilterWrite = "A read-only filter cannot write";
const char* const SWriteOnlyFilterRead = "A write-only filter cannot read";

const char* const FilterNames[7] = {"/ASCIIHexDecode", "/ASCII85Decode",  "/FlateDecode", "/RunLengthDecode",
                                    "/LZWDecode",      "/CCITTFaxDecode", "/DCTDecode"};

namespace {

// Only these four bytes are skipped between digits; a form feed or NUL makes the decoders throw
// SIllegalCharacter.
bool IsFilterWhiteSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
// Used only to trim trailing CR and LF bytes off data before decoding.
bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// TkpFilter

std::unique_ptr<TkpMemoryStream> TkpFilter::Compress(TkpStream&, uint8_t) {
    // Defaults for filters that cannot compress or encode: they give back null or an empty string
    // instead of throwing.
    return nullptr;
}
std::string TkpFilter::Compress(const std::string&, uint8_t) {
    return std::string();
}
std::unique_ptr<TkpMemoryStream> TkpFilter::Encode(TkpStream&) {
    return nullptr;
}
std::string TkpFilter::Encode(const std::string&) {
    return std::string();
}

void TkpFilter::CheckOutputSize(int64_t Size) const {
    // Callers pass the size the output would reach after the next append, so the limit is checked
    // before the memory is spent; the message reports the limit, not that size.
    if (Size > FMaxOutputSize)
        throw Exception(FormatMessage(SDecodedDataTooLarge, static_cast<long long>(FMaxOutputSize)));
}

std::string TkpFilter::ReadSource(TkpStream& Source) {
    // Always rewinds, so the whole source is read whatever its current position.
    Source.SetPosition(0);
    return Source.ReadAll();
}

std::unique_ptr<TkpMemoryStream> TkpFilter::ToStream(std::string Data) {
    return std::make_unique<TkpMemoryStream>(std::move(Data));
}

// ---------------------------------------------------------------------------------------------------------
// ASCIIHex

std::unique_ptr<TkpMemoryStream> TkpAsciiHexFilter::Encode(TkpStream& Source) {
    return ToStream(Encode(ReadSource(Source)));
}

std::string TkpAsciiHexFilter::Encode(const std::string& Data) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(Data.size() * 2 + 1);
    for (const char c : Data) {
        const auto b = static_cast<uint8_t>(c);
        // Example: byte 0x3C gives "3C"; an empty input gives just ">".
        result.push_back(digits[b >> 4]);
        result.push_back(digits[b & 15]);
    }
    result.push_back('>');
    return result;
}

std::unique_ptr<TkpMemoryStream> TkpAsciiHexFilter::Decode(TkpStream& Source) {
    const std::string input = ReadSource(Source);
    // The '>' marker is required; DecodeTextBy and DecodeStreamBy supply it when it is missing
    // before calling here.
    if (input.empty() || input.back() != '>')
        throw Exception(SEndOfDataMarkerWrong);
    std::string result;
    result.reserve(input.size() / 2);
    int high = -1; // the first digit of a pair, while the second is awaited
    for (const char c : input) {
        // Anything after the first '>' is ignored, although only the last byte was checked for the
        // marker.
        if (c == '>')
            break;
        if (IsFilterWhiteSpace(c))
            continue;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            throw Exception(SIllegalCharacter);
        if (high < 0)
            high = digit;
        else {
            result.push_back(static_cast<char>(high << 4 | digit));
            high = -1;
        }
    }
    // An odd digit count completes the last byte with a zero low digit: "A>" gives 0xA0.
    if (high >= 0)
        result.push_back(static_cast<char>(high << 4));
    return ToStream(std::move(result));
}

std::string TkpAsciiHexFilter::Decode(const std::string& Data) {
    TkpMemoryStream source(Data);
    // The string overloads wrap the data in a memory stream and reuse the stream code.
    return Decode(source)->TakeBytes();
}

// ---------------------------------------------------------------------------------------------------------
// ASCII85

std::unique_ptr<TkpMemoryStream> TkpAscii85Filter::Encode(TkpStream& Source) {
    const std::string input = ReadSource(Source);
    std::string result;
    result.reserve(input.size() / 4 * 5 + 7);
    const auto writeGroup = [&result](uint32_t value, size_t count) {
        char digits[5];
        for (int i = 4; i >= 0; --i) {
            // Digits come out most significant first into digits[0..4]; count keeps that many
            // leading digits.
            digits[i] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        result.append(digits, count);
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    const size_t full = input.size() / 4 * 4;
    for (size_t i = 0; i < full; i += 4) {
        const uint32_t value = uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 |
                               uint32_t(bytes[i + 2]) << 8 | uint32_t(bytes[i + 3]);
        // Only a full all-zero group becomes 'z': four 0x00 bytes give "z" instead of five '!'
        // digits.
        if (value == 0)
            result.push_back('z');
        else
            writeGroup(value, 5);
    }
    if (const size_t rest = input.size() - full; rest > 0) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | (i < rest ? bytes[full + i] : 0u);
        writeGroup(value, rest + 1); // a short group is never written as "z"
    }
    result.append("~>");
    return ToStream(std::move(result));
}

std::string TkpAscii85Filter::Encode(const std::string& Data) {
    TkpMemoryStream source(Data);
    return Encode(source)->TakeBytes();
}

std::unique_ptr<TkpMemoryStream> TkpAscii85Filter::Decode(TkpStream& Source) {
    const std::string input = ReadSource(Source);
    // The data must end exactly with "~>"; white space after the marker is not allowed.
    if (input.size() < 2 || input.compare(input.size() - 2, 2, "~>") != 0)
        throw Exception(SEndOfDataMarkerWrong);
    const std::string_view body(input.data(), input.size() - 2);
    std::string result;
    result.reserve(body.size() / 5 * 4 + 4);
    // 64 bits hold five 'u' digits, 85^5 - 1 = 4437053124, so an oversized group is caught instead
    // of wrapping.
    uint64_t value = 0;
    int count = 0;
    const auto writeGroup = [&](size_t bytes) {
        // 85^5 - 1 exceeds 2^32 - 1, so not every five-digit group fits in four bytes; those that
        // do not are refused.
        if (value > 0xFFFFFFFFu)
            throw Exception(SASCII85GroupOutOfRange);
        const char group[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                               static_cast<char>(value >> 8), static_cast<char>(value)};
        result.append(group, bytes);
    };
    for (const char c : body) {
        if (c == 'z') {
            // A 'z' inside a partly read group is an error; it is accepted only between groups.
            if (count != 0)
                throw Exception(SZAtInappropriatePosition);
            result.append(4, '\0');
            continue;
        }
        if (IsFilterWhiteSpace(c))
            continue;
        if (c < '!' || c > 'u')
            throw Exception(SIllegalCharacter);
        // Example: four '!' digits followed by '"' (digits 0, 0, 0, 0, 1) give value 1, written as
        // bytes 00 00 00 01.
        value = value * 85 + static_cast<uint64_t>(c - '!');
        if (++count == 5) {
            writeGroup(4);
            value = 0;
            count = 0;
        }
    }
    // One leftover digit cannot encode a byte, so it is refused rather than dropped.
    if (count == 1)
        throw Exception(SSingleFinalCharacter);
    if (count > 1) {
        // A final group of k digits stands for k - 1 bytes; it is completed with the highest digit, "u".
        for (int i = count; i < 5; ++i)
            value = value * 85 + 84;
        writeGroup(static_cast<size_t>(count - 1));
    }
    return ToStream(std::move(result));
}

std::string TkpAscii85Filter::Decode(const std::string& Data) {
    TkpMemoryStream source(Data);
    return Decode(source)->TakeBytes();
}

// ---------------------------------------------------------------------------------------------------------
// RunLength

std::unique_ptr<TkpMemoryStream> TkpRLEFilter::Encode(TkpStream& Source) {
    return ToStream(Encode(ReadSource(Source)));
}

std::string TkpRLEFilter::Encode(const std::string& Data) {
    std::string result;
    // Room for a length byte every 128 literal bytes plus the final 128.
    result.reserve(Data.size() + Data.size() / 128 + 2);
    std::string literal;
    // It stays equal to literal.empty() throughout: it is set wherever the buffer is flushed or
    // filled.
    bool noLiteral = true; // nothing waits in the literal buffer
    const auto writeLiteral = [&] {
        size_t start = 0;
        // A literal block holds at most 128 bytes, marked 127; a 300-byte literal goes out as 128,
        // 128 and 44 bytes, marked 127, 127 and 43.
        while (literal.size() - start > 128) {
            result.push_back(127);
            result.append(literal, start, 128);
            start += 128;
        }
        const size_t rest = literal.size() - start;
        result.push_back(static_cast<char>(rest - 1));
        result.append(literal, start, rest);
        literal.clear();
    };
    const auto writeRun = [&result](char byte, size_t count) {
        // A run holds at most 128 copies, marked 129 (257 - 128); 130 copies go out as 129 and
        // then 255, that is 128 + 2.
        while (count > 128) {
            result.push_back(static_cast<char>(129));
            result.push_back(byte);
            count -= 128;
        }
        // A lone byte left over comes out as 0 (257 - 1 in a byte): a literal of one, which reads back alike.
        result.push_back(static_cast<char>(257 - count));
        result.push_back(byte);
    };
    if (!Data.empty()) {
        char current = Data[0];
        size_t run = 1;
        for (size_t i = 1; i < Data.size(); ++i) {
            const char b = Data[i];
            if (b == current) {
                // A third equal byte makes the run worth writing, so the waiting literal is
                // flushed first to keep the output in order.
                if (++run > 2 && !literal.empty()) {
                    writeLiteral();
                    noLiteral = true;
                }
                continue;
            }
            // The run that just ended is settled here. Three or more copies become a run and a
            // single byte joins the literal. A pair becomes its own run when no literal waits, or
            // when the next byte also starts a pair, after flushing the literal. Otherwise the
            // pair is folded into the literal.
            if (run >= 3) {
                writeRun(current, run);
            } else if (run == 1) {
                literal.push_back(current);
                noLiteral = false;
            } else if (noLiteral) {
                writeRun(current, 2);
            } else if (i + 1 < Data.size() && Data[i + 1] == b) {
                writeLiteral();
                writeRun(current, 2);
                noLiteral = true;
            } else {
                literal.append(2, current);
            }
            run = 1;
            current = b;
        }
        // The last run is settled after the loop: a single byte ends the literal, while a pair or
        // more always goes out as a run after it.
        if (run == 1)
            literal.push_back(current);
        if (!literal.empty())
            writeLiteral();
        if (run > 1)
            writeRun(current, run);
    }
    // The end-of-data marker that Decode requires; empty input encodes to this byte alone.
    result.push_back(static_cast<char>(128));
    return result;
}

std::unique_ptr<TkpMemoryStream> TkpRLEFilter::Decode(TkpStream& Source) {
    return ToStream(Decode(ReadSource(Source)));
}

std::string TkpRLEFilter::Decode(const std::string& Data) {
    if (Data.empty() || static_cast<uint8_t>(Data.back()) != 128)
        throw Exception(SRLEEndOfDataMarkerWrong);
    std::string result;
    // Positions count from 1, as the format is usually described; the final 128 itself is never read.
    const size_t length = Data.size();
    size_t p = 1;
    while (p < length) {
        // A length below 128 means l + 1 literal bytes follow; one above 128 means the next byte
        // is repeated 257 - l times.
        const uint8_t l = static_cast<uint8_t>(Data[p - 1]);
        if (l < 128) {
            // The literal must end before the last byte of Data. Example: for {0, 'A', 128}, p is
            // 1 and l is 0, so 1 + 0 + 2 = 3 equals the length, the check passes, and the result
            // is "A".
            if (p + l + 2 > length)
                throw Exception(SUnexpectedEndOfFile);
            CheckOutputSize(static_cast<int64_t>(result.size()) + l + 1);
            result.append(Data, p, size_t(l) + 1);
            p += size_t(l) + 2;
        } else if (l == 128) {
            // A 128 before the final byte stops decoding with an error instead of ending early.
            throw Exception(SPrematureEndOfDataMarker);
        } else {
            if (p + 2 > length)
                throw Exception(SUnexpectedEndOfFile);
            CheckOutputSize(static_cast<int64_t>(result.size()) + 257 - l);
            // Example: l = 254 gives 3 copies of Data[p].
            result.append(size_t(257 - l), Data[p]);
            p += 2;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Filter names and dispatch

TkpDecodeFilter FilterKindOf(std::string_view Name) {
    // The index is cast straight to the kind, so FilterNames must list the kinds in
    // TkpDecodeFilter's order.
    for (size_t i = 0; i < std::size(FilterNames); ++i)
        if (Name == FilterNames[i])
            return static_cast<TkpDecodeFilter>(i);
    // The abbreviations of inline images, which some writers use for streams too; readers take them.
    static constexpr std::pair<std::string_view, TkpDecodeFilter> abbreviations[] = {
        {"/AHx", ftASCIIHexDecode}, {"/A85", ftASCII85Decode}, {"/Fl", ftFlateDecode},
        {"/RL", ftRunLengthDecode}, {"/LZW", ftLZWDecode},      {"/CCF", ftCCITTFaxDecode},
        {"/DCT", ftDCTDecode}};
    for (const auto& [abbreviation, kind] : abbreviations)
        if (Name == abbreviation)
            return kind;
    throw EUnsupportedFilterError(FormatMessage(SUnsupportedFilterName, ShortText(Name, MaxQuotedLength).c_str()));
}

std::vector<TkpDecodeFilter> FilterKindsOf(const TkpPDFObject* FilterValue) {
    std::vector<TkpDecodeFilter> kinds;
    // No /Filter means no filters: an empty list, not an error.
    if (!FilterValue)
        return kinds;
    const auto kindOfName = [](const TkpPDFObject* Obj) {
        // Every entry must be a name; anything else, or a missing item, raises
        // EUnexpectedFilterObject, with "nil" for a missing one.
        if (!Obj || !Obj->IsName())
            throw EUnexpectedFilterObject(
                FormatMessage(SUnexpectedFilterObject, Obj ? Obj->TypeName().c_str() : "nil"));
        return FilterKindOf(static_cast<const TkpPDFNameObject*>(Obj)->Value);
    };
    if (FilterValue->IsArray()) {
        const auto* array = static_cast<const TkpPDFArrayObject*>(FilterValue);
        kinds.reserve(static_cast<size_t>(array->Count()));
        // Entries keep their order, and DecodeStreamData applies them from first to last.
        for (int32_t i = 0; i < array->Count(); ++i)
            kinds.push_back(kindOfName(array->GetItem(i)));
    } else {
        kinds.push_back(kindOfName(FilterValue));
    }
    return kinds;
}

namespace {

std::unique_ptr<TkpFilter> MakeDecoder(TkpDecodeFilter Kind, int64_t MaxOutputSize) {
    std::unique_ptr<TkpFilter> filter;
    switch (Kind) {
    case ftASCIIHexDecode:
        filter = std::make_unique<TkpAsciiHexFilter>();
        break;
    case ftASCII85Decode:
        filter = std::make_unique<TkpAscii85Filter>();
        break;
    case ftFlateDecode:
        filter = std::make_unique<TkpFlateFilter>();
        break;
    case ftRunLengthDecode:
        filter = std::make_unique<TkpRLEFilter>();
        break;
    case ftLZWDecode:
        filter = std::make_unique<TkpLZWFilter>();
        break;
    default:
        // CCITTFax, DCT and any other kind get no decoder; DecodeStreamBy passes such data
        // through, and DecodeTextBy raises an error.
        return nullptr;
    }
    filter->SetMaxOutputSize(MaxOutputSize);
    return filter;
}

} // namespace

std::string DecodeTextBy(TkpDecodeFilter Kind, std::string Data, int64_t MaxOutputSize) {
    // Trailing CR and LF are dropped for every kind, DCT included; Data comes by value, so the
    // caller's string is untouched.
    while (!Data.empty() && IsLineEnd(Data.back()))
        Data.pop_back();
    if (Kind == ftDCTDecode)
        return Data;
    // A missing '>' is supplied because TkpAsciiHexFilter::Decode throws without it.
    if (Kind == ftASCIIHexDecode && (Data.empty() || Data.back() != '>'))
        Data.push_back('>');
    const auto filter = MakeDecoder(Kind, MaxOutputSize);
    if (!filter)
        throw EUnsupportedFilterError(SUnsupportedFilter);
    return filter->Decode(Data);
}

std::unique_ptr<TkpMemoryStream> DecodeStreamBy(TkpDecodeFilter Kind, TkpStream& Source,
                                                int64_t MaxOutputSize) {
    const int64_t size = Source.Size();
    int64_t end = size;
    // A memory stream is scanned through its buffer; any other stream is read backwards one byte
    // at a time.
    if (auto* memory = dynamic_cast<TkpMemoryStream*>(&Source)) {
        while (end > 0 && IsLineEnd(memory->View()[static_cast<size_t>(end - 1)]))
            --end;
    } else {
        char last = 0;
        while (end > 0) {
            Source.SetPosition(end - 1);
            Source.ReadBuffer(&last, 1);
            if (!IsLineEnd(last))
                break;
            --end;
        }
    }
    // Source itself is shortened, even for kinds that are not decoded here.
    if (end != size)
        Source.SetSize(end);
    // Null tells the caller to keep the trimmed source as it stands.
    if (Kind == ftCCITTFaxDecode || Kind == ftDCTDecode)
        return nullptr;
    if (Kind == ftASCIIHexDecode) {
        char last = 0;
        if (end > 0) {
            Source.SetPosition(end - 1);
            Source.ReadBuffer(&last, 1);
        }
        // The '>' is appended to Source itself; for an empty source, last stays 0, so ">" is
        // written.
        if (last != '>') {
            Source.Seek(0, TkpSeekOrigin::soEnd);
            Source.WriteString(">");
        }
    }
    const auto filter = MakeDecoder(Kind, MaxOutputSize);
    if (!filter)
        throw EUnsupportedFilterError(SUnsupportedFilter);
    auto result = filter->Decode(Source);
    // Rewound so the next filter in the chain, or the caller, reads from the start.
    result->SetPosition(0);
    return result;
}

std::unique_ptr<TkpMemoryStream> DecodeStreamData(TkpStream& Source, const TkpPDFObject* FilterValue,
                                                  const TkpPDFObject* DecodeParms, int64_t MaxOutputSize) {
    const std::vector<TkpDecodeFilter> kinds = FilterKindsOf(FilterValue);
    const auto* parmsList = AsType<TkpPDFArrayObject>(const_cast<TkpPDFObject*>(DecodeParms));
    Source.SetPosition(0);
    // The chain works on a private copy, so the trimming and '>' appending done by DecodeStreamBy
    // never reach Source.
    auto working = std::make_unique<TkpMemoryStream>(Source.ReadAll());
    // What the run has decoded so far counts too: once its budget is spent, the run fails as a whole.
    const int64_t allowed = DecodedBytesAllowed(MaxOutputSize);
    try {
        for (size_t i = 0; i < kinds.size(); ++i) {
            // CCITTFax and DCT data passes through and the chain goes on.
            if (auto decoded = DecodeStreamBy(kinds[i], *working, allowed))
                working = std::move(decoded);
            if (kinds[i] != ftFlateDecode && kinds[i] != ftLZWDecode)
                continue;
            const TkpPDFObject* parms =
                parmsList ? parmsList->GetItem(static_cast<int32_t>(i)) : (i == 0 ? DecodeParms : nullptr);
            const TkpPredictorParms predictor = PredictorParmsOf(parms);
            // Only predictor 2 and values from 10 up change the data; other values leave it as
            // decoded.
            if (predictor.Predictor == 2 || predictor.Predictor >= 10)
                working = std::make_unique<TkpMemoryStream>(UndoPredictor(working->TakeBytes(), predictor));
        }
    } catch (const Exception&) {
        // When an earlier decode has already used part of the budget, a failure charges one byte
        // more than was left before rethrowing.
        if (allowed < MaxOutputSize)
            ChargeDecodedBytes(allowed + 1);
        throw;
    }
    // A stream with no filters is copied but charged nothing.
    if (!kinds.empty())
        ChargeDecodedBytes(working->Size());
    working->SetPosition(0);
    return working;
}

// ---------------------------------------------------------------------------------------------------------
// Stream adaptors

TkpReadOnlyFilter::TkpReadOnlyFilter(TkpStream* Source) : FSource(Source), FSize(0) {
    if (!Source)
        throw EInvalidStream(SNullStream);
    // The size is taken once; FSize does not follow later changes to the source.
    FSize = Source->Size();
}

int64_t TkpReadOnlyFilter::Read(void* Buffer, int64_t Count) {
    return FSource->Read(Buffer, Count);
}

int64_t TkpReadOnlyFilter::Write(const void*, int64_t) {
    throw EReadError(SReadOnlyFilterWrite);
}

int64_t TkpReadOnlyFilter::Seek(int64_t Offset, TkpSeekOrigin Origin) {
    return FSource->Seek(Offset, Origin);
}

TkpWriteOnlyFilter::TkpWriteOnlyFilter(TkpStream* Target) : FTarget(Target) {
    if (!Target)
        throw EInvalidStream(SNullStream);
}

int64_t TkpWriteOnlyFilter::Read(void*, int64_t) {
    throw EReadError(SWriteOnlyFilterRead);
}

int64_t TkpWriteOnlyFilter::Write(const void* Buffer, int64_t Count) {
    return FTarget->Write(Buffer, Count);
}

int64_t TkpWriteOnlyFilter::Seek(int64_t Offset, TkpSeekOrigin Origin) {
    return FTarget->Seek(Offset, Origin);
}

TkpRandomAccessFilter::TkpRandomAccessFilter(TkpStream* Source) : TkpReadOnlyFilter(Source) {
    // Only a memory source gets the direct path; FPosition starts at that stream's position and
    // from then on moves on its own.
    FMemory = dynamic_cast<TkpMemoryStream*>(Source);
    if (FMemory)
        FPosition = FMemory->Position();
}

int64_t TkpRandomAccessFilter::Read(void* Buffer, int64_t Count) {
    if (!FMemory)
        return TkpReadOnlyFilter::Read(Buffer, Count);
    // A negative Count reads nothing, and a position past the end gives 0 bytes instead of reading
    // beyond the buffer.
    const int64_t n = std::clamp<int64_t>(MemoryEnd() - FPosition, 0, std::max<int64_t>(Count, 0));
    if (n > 0)
        std::copy_n(FMemory->View().data() + FPosition, n, static_cast<char*>(Buffer));
    FPosition += n;
    return n;
}

int64_t TkpRandomAccessFilter::Seek(int64_t Offset, TkpSeekOrigin Origin) {
    if (!FMemory)
        return TkpReadOnlyFilter::Seek(Offset, Origin);
    const int64_t base = Origin == TkpSeekOrigin::soBeginning ? 0
                         : Origin == TkpSeekOrigin::soCurrent ? FPosition
                                                              : FSize;
    // Seeking before the start stops at 0, but seeking past the end is allowed and later reads
    // there return 0; soEnd counts from FSize.
    FPosition = std::max<int64_t>(0, base + Offset);
    return FPosition;
}

std::string TkpRandomAccessFilter::ReadText(int64_t Count) {
    // Never more than what is left, whatever a file claims.
    const int64_t position = Position();
    // Example: with FSize 100 at position 90, ReadText(50) allocates and returns only 10 bytes.
    const int64_t n = std::clamp<int64_t>(FSize - position, 0, std::max<int64_t>(Count, 0));
    std::string result(static_cast<size_t>(n), '\0');
    result.resize(static_cast<size_t>(Read(result.data(), n)));
    return result;
}

std::string TkpRandomAccessFilter::PeekText(int64_t Count) {
    std::string result = ReadText(Count);
    // Steps back by what was actually read, so a short read near the end still restores the
    // position.
    Seek(-static_cast<int64_t>(result.size()), TkpSeekOrigin::soCurrent);
    return result;
}

uint8_t TkpRandomAccessFilter::ReadByteFromSource() {
    uint8_t b = 0;
    // Reads FSource directly, bypassing FPosition; when no byte is read, 0 is returned.
    return FSource->Read(&b, 1) == 1 ? b : 0;
}

uint8_t TkpRandomAccessFilter::PeekByteFromSource() {
    uint8_t b = 0;
    const bool read = FSource->Read(&b, 1) == 1;
    const int64_t position = FSource->Position();
    // AtEnd is set after the read, so it is true both when nothing was left and when the peeked
    // byte is the last one. With FSize 10 at position 9, the read moves to 10, AtEnd becomes true,
    // and the seek goes back to 9.
    AtEnd = position >= FSize;
    if (read)
        FSource->Seek(-1, TkpSeekOrigin::soCurrent);
    return read ? b : 0;
}
