/*
 * Unit tests for the stream filters and for the routines that pick and run them. They cover the
 * ASCIIHex, ASCII85 and run-length encoders and decoders with their error messages, and the
 * mapping of /Filter names and values to TkpDecodeFilter kinds. They also cover the decode chain
 * of DecodeStreamData, the single-kind helpers DecodeTextBy and DecodeStreamBy that first strip
 * trailing line ends, and the read-only, write-only and random-access stream adaptors. Fixed-seed
 * random data gives repeatable round trips, and error checks pin both the exception class and its
 * message text.
 */
#include "kpFilters.h"
#include "kpFilterTestHelpers.h"
#include "kpFlate.h"
#include "kpPDFObjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// Builds a byte string from integer values, so bytes above 0x7F and control codes can be written
// as numbers.
std::string Bytes(std::initializer_list<int> values) {
    std::string result;
    for (const int v : values)
        result.push_back(static_cast<char>(v));
    return result;
}

// Every byte value from 0 to 255 once, in order; used to check that no value is lost or turned
// into another.
std::string AllByteValues() {
    std::string result;
    for (int b = 0; b < 256; ++b)
        result.push_back(static_cast<char>(b));
    return result;
}

// Random bytes with runs of equal bytes mixed in, as real data has.
std::string RunnyBytes(std::mt19937& random, size_t length) {
    std::string result;
    while (result.size() < length) {
        // One byte in four is 'x', so equal bytes recur even between runs. One pick in three
        // becomes a run of 1 to 300, and each run is cut to what still fits, so the result is
        // exactly the requested length.
        const auto byte = static_cast<char>(random() % 4 == 0 ? 'x' : random() % 256);
        const size_t run = random() % 3 == 0 ? 1 + random() % 300 : 1;
        result.append(std::min(run, length - result.size()), byte);
    }
    return result;
}

// Filter errors are checked as the general Exception class, so any descendant class passes and
// only the message text is pinned.
void ExpectFilterError(const std::function<void()>& action, const std::string& message) {
    ExpectError<Exception>(action, message);
}

} // namespace

TEST(Filter, BaseClassDefaultsGiveNoResult) {
    // Only Decode is overridden, so Compress and Encode come from TkpFilter. Their stream forms
    // give null and their string forms give an empty string.
    class TDecodeOnly : public TkpFilter {
    public:
        std::unique_ptr<TkpMemoryStream> Decode(TkpStream&) override { return nullptr; }
        std::string Decode(const std::string& Data) override { return Data; }
    } filter;
    TkpMemoryStream source("data");
    EXPECT_EQ(filter.Compress(source, 2), nullptr);
    EXPECT_EQ(filter.Encode(source), nullptr);
    EXPECT_EQ(filter.Compress(std::string("data"), 2), "");
    EXPECT_EQ(filter.Encode(std::string("data")), "");
}

// ---------------------------------------------------------------------------------------------------------
// ASCIIHex

TEST(AsciiHexFilter, EncodesUppercasePairsAndMarker) {
    TkpAsciiHexFilter filter;
    // Each byte becomes two uppercase hex digits, and the output always ends with the '>' marker,
    // even for empty input.
    EXPECT_EQ(filter.Encode(std::string()), ">");
    EXPECT_EQ(filter.Encode(Bytes({0x00, 0xAB, 0x7F, 0xFF})), "00AB7FFF>");
}

TEST(AsciiHexFilter, DecodesDigitsWhiteSpaceAndOddFinalDigit) {
    // Space, tab, CR and LF between digits are skipped, and the case of the letters does not
    // matter. An odd final digit is read as if followed by 0, so "414>" gives 0x41 and then 0x40,
    // that is "A@".
    const struct {
        const char* input;
        std::string expected;
    } cases[] = {
        {"41 42>", "AB"},
        {"414>", "A@"},
        {"4a>", "J"},
        {">", ""},
        {"4\t1\r\n42 >", "AB"},
        {"41>42>", "A"}, // reading stops at the first marker
        {"ff00Ab>", Bytes({0xFF, 0x00, 0xAB})},
    };
    TkpAsciiHexFilter filter;
    for (const auto& c : cases)
        EXPECT_EQ(filter.Decode(std::string(c.input)), c.expected) << c.input;
}

TEST(AsciiHexFilter, RejectsMissingMarkerAndForeignCharacters) {
    TkpAsciiHexFilter filter;
    // The '>' marker is required, even for empty input. A letter that is not a hex digit and a
    // form feed are both refused.
    ExpectFilterError([&] { filter.Decode(std::string("41")); }, "EndOfData marker is wrong");
    ExpectFilterError([&] { filter.Decode(std::string()); }, "EndOfData marker is wrong");
    ExpectFilterError([&] { filter.Decode(std::string("4G>")); }, "Illeagal character within stream");
    ExpectFilterError([&] { filter.Decode(std::string("41\f42>")); }, "Illeagal character within stream");
}

TEST(AsciiHexFilter, StreamOverloadsReadTheWholeSourceAndReturnANewStreamAtItsStart) {
    TkpAsciiHexFilter filter;
    TkpMemoryStream source(AllByteValues());
    source.SetPosition(100); // the source is read from its start whatever its position
    const auto encoded = filter.Encode(source);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(encoded->Position(), 0);
    // 256 bytes give 512 digits plus the marker, 513 in all.
    EXPECT_EQ(encoded->Size(), 513);
    const auto decoded = filter.Decode(*encoded);
    EXPECT_EQ(decoded->Position(), 0);
    EXPECT_EQ(decoded->Bytes(), AllByteValues());
    // Encoding and decoding leave the source bytes as they were.
    EXPECT_EQ(source.Bytes(), AllByteValues());
}

// ---------------------------------------------------------------------------------------------------------
// ASCII85

TEST(Ascii85Filter, EncodesGroupsZerosAndShortFinalGroups) {
    // Each four-byte group becomes five characters, four zero bytes become 'z', and a final group
    // of n bytes becomes n + 1 characters. Every output ends with "~>".
    const struct {
        std::string input;
        const char* expected;
    } cases[] = {
        {"", "~>"},
        {"Man ", "9jqo^~>"},
        {std::string(4, '\0'), "z~>"},
        {std::string(8, '\0') + "Man", "zz9jqo~>"}, // three bytes: four characters
        {std::string(1, '\0'), "!!~>"},             // a short zero group is never "z"
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF}), "s8W-!~>"},
    };
    TkpAscii85Filter filter;
    for (const auto& c : cases)
        EXPECT_EQ(filter.Encode(c.input), c.expected) << c.expected;
}

TEST(Ascii85Filter, DecodesGroupsZerosWhiteSpaceAndShortFinalGroups) {
    // Whitespace anywhere is skipped, and a final group of n characters gives n - 1 bytes.
    const struct {
        const char* input;
        std::string expected;
    } cases[] = {
        {"z~>", std::string(4, '\0')},
        {"9jqo^~>", "Man "},
        {"9j qo\r\n^\tz~>", "Man " + std::string(4, '\0')},
        {"9jqo~>", "Man"},
        {"9jn~>", "Ma"},
        {"9`~>", "M"},
        {"9jq~>", "Ma"}, // not what an encoder writes for "Ma"; completed with "u" digits it still reads so
        {"~>", ""},
        {"s8W-!~>", Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
    };
    TkpAscii85Filter filter;
    for (const auto& c : cases)
        EXPECT_EQ(filter.Decode(std::string(c.input)), c.expected) << c.input;
}

TEST(Ascii85Filter, RejectsMalformedData) {
    // "uuuuu" has 84 in every digit, giving 85^5 - 1 = 4437053124, above 2^32 - 1, and "uuu" is
    // padded with 'u' to the same value. A 'z' inside a group is refused, as is a final group of a
    // single character, which cannot hold a byte. The characters '{', a '~' not followed by '>',
    // and a control byte are also refused.
    const struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"9jqo^", "EndOfData marker is wrong"},
        {"9jqo^~", "EndOfData marker is wrong"},
        {"", "EndOfData marker is wrong"},
        {"9jz~>", "\"z\" found at inappropriate position"},
        {"9jqo^!~>", "Single Final Character"},
        {"9jq{o~>", "Illeagal character within stream"},
        {"9jq~o~>", "Illeagal character within stream"},
        {"9j\x01qo~>", "Illeagal character within stream"},
        {"uuuuu~>", "ASCII85 group value out of range"},
        {"uuu~>", "ASCII85 group value out of range"},
    };
    TkpAscii85Filter filter;
    for (const auto& c : cases)
        ExpectFilterError([&] { filter.Decode(std::string(c.input)); }, c.message);
}

TEST(Ascii85Filter, RoundTripsEveryLengthAndByteValue) {
    // Lengths 0 to 39 cover every final-group size many times. Every third round uses only 0x00
    // and 0xFF bytes, which produce 'z' groups and the highest group value.
    std::mt19937 random(85);
    TkpAscii85Filter filter;
    for (size_t length = 0; length < 40; ++length) {
        for (int round = 0; round < 20; ++round) {
            std::string data(length, '\0');
            for (auto& c : data)
                c = static_cast<char>(round % 3 == 0 ? (random() % 2 ? 0xFF : 0) : random() % 256);
            const std::string encoded = filter.Encode(data);
            // The encoded text never contains a line break.
            EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
            EXPECT_EQ(filter.Decode(encoded), data) << length;
        }
    }
    EXPECT_EQ(filter.Decode(filter.Encode(AllByteValues())), AllByteValues());
}

// ---------------------------------------------------------------------------------------------------------
// RunLength

TEST(RLEFilter, EncodesRunsAndLiteralsInRecordsOf128) {
    std::string distinct;
    for (int i = 0; i < 200; ++i)
        distinct.push_back(static_cast<char>(i));
    // A length byte n below 128 copies the next n + 1 bytes, n above 128 repeats the next byte 257
    // - n times, and 128 ends the data. So 300 'x' is 128 + 128 + 44, written as 129, 129, 213,
    // and 200 distinct bytes form literals of 128 and 72, written as 127 and 71.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", Bytes({128})},
        {"a", Bytes({0, 'a', 128})},
        {"aaa", Bytes({254, 'a', 128})},
        {std::string(300, 'x'), Bytes({129, 'x', 129, 'x', 213, 'x', 128})},
        {std::string(129, 'x'), Bytes({129, 'x', 0, 'x', 128})}, // a lone byte left over reads back as one
        {distinct,
         Bytes({127}) + distinct.substr(0, 128) + Bytes({71}) + distinct.substr(128) + Bytes({128})},
        {"abcccd", Bytes({1, 'a', 'b', 254, 'c', 0, 'd', 128})},
        {"aab", Bytes({255, 'a', 0, 'b', 128})},             // a pair with no literal pending
        {"abbc", Bytes({3, 'a', 'b', 'b', 'c', 128})},       // a pair inside a literal stays literal
        {"abbcc", Bytes({0, 'a', 255, 'b', 255, 'c', 128})}, // unless a new run follows
    };
    TkpRLEFilter filter;
    for (const auto& c : cases)
        EXPECT_EQ(filter.Encode(c.input), c.expected) << c.input.substr(0, 10);
}

TEST(RLEFilter, RoundTripsMixedRunsAndLiterals) {
    // The fixed seed makes the 300 inputs, each up to 1199 bytes with long runs mixed in, the same
    // on every test run.
    std::mt19937 random(128);
    TkpRLEFilter filter;
    for (int round = 0; round < 300; ++round) {
        const std::string data = RunnyBytes(random, random() % 1200);
        EXPECT_EQ(filter.Decode(filter.Encode(data)), data) << round;
    }
    EXPECT_EQ(filter.Decode(filter.Encode(AllByteValues())), AllByteValues());
}

TEST(RLEFilter, RejectsMalformedData) {
    // Refused inputs: a missing final 128, a count that reaches past the data, and any data after
    // the 128 marker. For example, {3, 'a', 'b', 128} asks for four literal bytes but only three
    // follow.
    const struct {
        std::string input;
        const char* message;
    } cases[] = {
        {"", "EndOfData Marker is wrong"},
        {Bytes({0, 'a'}), "EndOfData Marker is wrong"},
        {Bytes({255, 128}), "Unexpected EndOfFile found"}, // repeat byte at the last position but one
        {Bytes({3, 'a', 'b', 128}), "Unexpected EndOfFile found"},
        {Bytes({0, 'a', 128, 0, 'b', 128}), "Premature EndOfData Marker found"},
    };
    TkpRLEFilter filter;
    for (const auto& c : cases)
        ExpectFilterError([&] { filter.Decode(c.input); }, c.message);
}

TEST(RLEFilter, RefusesOutputBeyondTheSizeLimit) {
    TkpRLEFilter filter;
    // With a limit of 200, a run of 129 'x' (128 bytes) plus 185 'y' (72 bytes) reaches exactly
    // 200 and is allowed. Two runs of 128 make 256 and are refused.
    filter.SetMaxOutputSize(200);
    EXPECT_EQ(filter.Decode(Bytes({129, 'x', 185, 'y', 128})).size(), 200u);
    ExpectFilterError(
        [&] {
            filter.Decode(Bytes({129, 'x', 129, 'y', 128}));
        },
        "Decoded stream data exceeds the size limit (200 bytes)");
}

// ---------------------------------------------------------------------------------------------------------
// Filter names and dispatch

TEST(FilterKinds, NamesMapToKindsExactly) {
    // FilterNames is indexed by kind, and each kind from ftASCIIHexDecode to ftDCTDecode must map
    // back to itself through its name.
    for (int kind = ftASCIIHexDecode; kind <= ftDCTDecode; ++kind)
        EXPECT_EQ(FilterKindOf(FilterNames[kind]), kind);
    EXPECT_STREQ(FilterNames[ftLZWDecode], "/LZWDecode");
    // The abbreviations of inline images are taken too: some writers use them for streams.
    const std::pair<const char*, TkpDecodeFilter> abbreviations[] = {
        {"/AHx", ftASCIIHexDecode}, {"/A85", ftASCII85Decode}, {"/Fl", ftFlateDecode},  {"/RL", ftRunLengthDecode},
        {"/LZW", ftLZWDecode},      {"/CCF", ftCCITTFaxDecode}, {"/DCT", ftDCTDecode}};
    for (const auto& [name, kind] : abbreviations)
        EXPECT_EQ(FilterKindOf(name), kind) << name;
    // Matching is exact: the case, the leading slash and the full spelling all count. A name with
    // no kind is refused, and the message includes the name.
    for (const char* name : {"/flatedecode", "FlateDecode", "/Flate", "/JBIG2"})
        ExpectError<EUnsupportedFilterError>([&] { FilterKindOf(name); },
                                             std::string("Unsupported filter (") + name + ")");
}

namespace {

// Builds a /Filter array from the given names.
std::unique_ptr<TkpPDFArrayObject> NameArray(std::initializer_list<const char*> Names) {
    auto array = std::make_unique<TkpPDFArrayObject>();
    for (const char* name : Names)
        array->Add(std::make_unique<TkpPDFNameObject>(name));
    return array;
}

} // namespace

TEST(FilterKinds, FilterValuesGiveKindsInOrder) {
    // Null gives no kinds, a name gives one, an array gives its kinds in order (pass-through
    // filters included), and an empty array gives none.
    EXPECT_EQ(FilterKindsOf(nullptr), std::vector<TkpDecodeFilter>{});
    const TkpPDFNameObject name("/FlateDecode");
    EXPECT_EQ(FilterKindsOf(&name), std::vector<TkpDecodeFilter>{ftFlateDecode});
    EXPECT_EQ(FilterKindsOf(NameArray({"/A85", "/LZWDecode", "/DCTDecode"}).get()),
              (std::vector<TkpDecodeFilter>{ftASCII85Decode, ftLZWDecode, ftDCTDecode}));
    EXPECT_EQ(FilterKindsOf(NameArray({}).get()), std::vector<TkpDecodeFilter>{});
}

// A non-name value, or a non-name item in an array, raises EUnexpectedFilterObject naming the
// object's kind. A name without a kind raises EUnsupportedFilterError.
TEST(FilterKinds, RefusesValuesThatAreNotNames) {
    const TkpPDFIntegerObject number(1);
    ExpectError<EUnexpectedFilterObject>([&] { FilterKindsOf(&number); },
                                         "Unexpected filter object, found (Integer Object)");
    auto array = NameArray({"/FlateDecode"});
    array->Add(std::make_unique<TkpPDFDictObject>());
    ExpectError<EUnexpectedFilterObject>([&] { FilterKindsOf(array.get()); },
                                         "Unexpected filter object, found (Dictionary Object)");
    ExpectError<EUnsupportedFilterError>([&] { FilterKindsOf(NameArray({"/JBIG2Decode"}).get()); },
                                         "Unsupported filter (/JBIG2Decode)");
}

TEST(DecodeStreamData, DecodesTheChainInOrderAndLeavesTheSourceAlone) {
    const std::string plain(30000, 'p');
    const std::string flated = TkpFlateFilter().Compress(plain, 2);
    // Filters run in array order, the first one decoding the raw data. A trailing CR LF after the
    // ASCII85 data is tolerated, and a /DCTDecode stage passes its input on unchanged whether it
    // stands last or in the middle.
    const struct {
        std::unique_ptr<TkpPDFObject> filter;
        std::string data;
        std::string expected;
    } cases[] = {
        {nullptr, "raw\r\n", "raw\r\n"}, // no filter: a copy as it is
        {NameArray({"/ASCII85Decode", "/FlateDecode"}), TkpAscii85Filter().Encode(flated) + "\r\n", plain},
        {NameArray({"/FlateDecode", "/DCTDecode"}), flated, plain}, // the inflated JPEG data
        // Data passing through does not end the chain.
        {NameArray({"/DCTDecode", "/ASCIIHexDecode"}), "41 42", "AB"},
    };
    for (const auto& c : cases) {
        TkpMemoryStream source(c.data);
        const auto result = DecodeStreamData(source, c.filter.get());
        EXPECT_EQ(result->Position(), 0);
        EXPECT_EQ(result->Bytes(), c.expected);
        // The chain never changes the source stream's bytes.
        EXPECT_EQ(source.Bytes(), c.data);
    }
}

TEST(DecodeTextBy, RemovesTrailingLineEndsThenDecodesByKind) {
    // Trailing CR and LF bytes are cut before decoding. ASCIIHex gets its '>' added when it is
    // missing, RLE data still needs its own 128, and DCT data passes through as it is.
    const struct {
        TkpDecodeFilter kind;
        std::string input;
        std::string expected;
    } cases[] = {
        {ftASCIIHexDecode, "41", "A"}, // the marker is supplied
        {ftASCIIHexDecode, "4142>\r\n", "AB"},
        {ftASCIIHexDecode, "\r\n", ""},
        {ftASCII85Decode, "z~>\r\n\n", std::string(4, '\0')},
        {ftRunLengthDecode, Bytes({254, 'a', 128, 13, 10}), "aaa"},
        {ftDCTDecode, "\xFF\xD8jpeg\xFF\xD9\r\n", "\xFF\xD8jpeg\xFF\xD9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeTextBy(c.kind, c.input), c.expected) << FilterNames[c.kind];
}

TEST(DecodeTextBy, RefusesKindsItCannotDecode) {
    // CCITTFax has no decoder here, and values cast outside the decodable kinds are refused too;
    // the message carries no name.
    for (const auto kind :
         {ftCCITTFaxDecode, static_cast<TkpDecodeFilter>(7), static_cast<TkpDecodeFilter>(200)})
        ExpectError<EUnsupportedFilterError>([&] { DecodeTextBy(kind, "data"); }, "Unsupported filter");
}

TEST(DecodeStreamBy, TrimsTheSourceAndReturnsANewDecodedStream) {
    // Unlike DecodeTextBy, this trims the source memory stream itself and appends the marker to
    // it, as the check on source.Bytes() shows. The result is a separate stream at position 0.
    TkpMemoryStream source("41 42\r\n\r\n");
    const auto result = DecodeStreamBy(ftASCIIHexDecode, source);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Position(), 0);
    EXPECT_EQ(result->Bytes(), "AB");
    EXPECT_EQ(source.Bytes(), "41 42>"); // line ends removed, marker appended

    TkpMemoryStream rle(Bytes({254, 'a', 128, 10}));
    EXPECT_EQ(DecodeStreamBy(ftRunLengthDecode, rle)->Bytes(), "aaa");
    // The trailing LF was cut from the RLE source, leaving its three bytes.
    EXPECT_EQ(rle.Size(), 3);
}

TEST(DecodeStreamBy, PassesCCITTFaxAndDCTDataThroughAsTheSourceItself) {
    // For pass-through kinds the result is null, meaning the caller uses the source, whose line
    // ends have been trimmed.
    for (const auto kind : {ftCCITTFaxDecode, ftDCTDecode}) {
        TkpMemoryStream source("image\r\n");
        EXPECT_EQ(DecodeStreamBy(kind, source), nullptr);
        EXPECT_EQ(source.Bytes(), "image");
    }
    TkpMemoryStream source("data");
    ExpectError<EUnsupportedFilterError>([&] { DecodeStreamBy(static_cast<TkpDecodeFilter>(7), source); },
                                         "Unsupported filter");
}

TEST(DecodeStreamBy, EmptiedSourceStopsTrimmingAtZero) {
    // All three bytes are line ends, so trimming stops at size zero. The marker is then appended,
    // and '>' alone decodes to nothing.
    TkpMemoryStream hex("\r\n\n");
    EXPECT_EQ(DecodeStreamBy(ftASCIIHexDecode, hex)->Bytes(), "");
    TkpMemoryStream rle("\n");
    // RLE gets no marker appended, so the emptied source fails on the missing 128 and its size
    // stays 0.
    ExpectFilterError([&] { DecodeStreamBy(ftRunLengthDecode, rle); }, "EndOfData Marker is wrong");
    EXPECT_EQ(rle.Size(), 0);
}

TEST(DecodeStreamBy, WorksOnStreamsOtherThanMemory) {
    // A read-only view is not a memory stream, so the general stream path is taken; it cannot shrink.
    TkpMemoryStream data("41>");
    TkpReadOnlyFilter view(&data);
    EXPECT_EQ(DecodeStreamBy(ftASCIIHexDecode, view)->Bytes(), "A");
}

// ---------------------------------------------------------------------------------------------------------
// Stream adaptors

TEST(StreamAdaptors, RefuseANullStream) {
    // Each of the three adaptor constructors refuses a null stream with the same class and
    // message.
    const std::string message = "Invalid Stream! Cannot create with null stream";
    ExpectError<EInvalidStream>([] { TkpReadOnlyFilter f(nullptr); }, message);
    ExpectError<EInvalidStream>([] { TkpWriteOnlyFilter f(nullptr); }, message);
    ExpectError<EInvalidStream>([] { TkpRandomAccessFilter f(nullptr); }, message);
}

TEST(StreamAdaptors, ReadOnlyPassesReadsAndRefusesWrites) {
    TkpMemoryStream data("hello");
    TkpReadOnlyFilter filter(&data);
    EXPECT_EQ(filter.Size(), 5);
    char buffer[3];
    // Setting the position through the adaptor moves the wrapped stream, so reading three bytes
    // from position 2 leaves it at 5.
    filter.SetPosition(2);
    EXPECT_EQ(filter.Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "llo");
    EXPECT_EQ(data.Position(), 5);
    // The write is refused and the data stays as it was.
    ExpectError<EReadError>([&] { filter.WriteString("x"); }, "A read-only filter cannot write");
    EXPECT_EQ(data.Bytes(), "hello");
}

TEST(StreamAdaptors, WriteOnlyPassesWritesAndRefusesReads) {
    TkpMemoryStream data;
    TkpWriteOnlyFilter filter(&data);
    filter.WriteString("hello");
    // Seeking passes through to the wrapped stream, so the second write replaces the first byte.
    filter.SetPosition(0);
    filter.WriteString("J");
    EXPECT_EQ(data.Bytes(), "Jello");
    char buffer[1];
    ExpectError<EReadError>([&] { filter.Read(buffer, 1); }, "A write-only filter cannot read");
}

// The random-access adaptor behaves alike over a memory stream (read in place) and over any other stream.
class RandomAccessFilterTest : public testing::TestWithParam<bool> {
protected:
    // With the parameter true the adaptor wraps a read-only view and so sees a stream that is not
    // a memory stream. With false it wraps the memory stream directly.
    RandomAccessFilterTest() : FData("abcdef") {
        if (GetParam()) {
            FView = std::make_unique<TkpReadOnlyFilter>(&FData);
            FFilter = std::make_unique<TkpRandomAccessFilter>(FView.get());
        } else {
            FFilter = std::make_unique<TkpRandomAccessFilter>(&FData);
        }
    }
    // Declared first, so it is destroyed last, after the view and the adaptor that point to it.
    TkpMemoryStream FData;
    std::unique_ptr<TkpReadOnlyFilter> FView;
    std::unique_ptr<TkpRandomAccessFilter> FFilter;
};

TEST_P(RandomAccessFilterTest, ReadsPeeksAndMoves) {
    TkpRandomAccessFilter& f = *FFilter;
    EXPECT_EQ(f.Size(), 6);
    // Reading moves the position by one; peeking returns the next byte without moving.
    EXPECT_EQ(f.ReadByte(), 'a');
    EXPECT_EQ(f.PeekByte(), 'b');
    EXPECT_FALSE(f.AtEnd);
    EXPECT_EQ(f.Position(), 1);
    EXPECT_EQ(f.ReadText(3), "bcd");
    EXPECT_EQ(f.PeekText(10), "ef"); // never more than what is left
    EXPECT_EQ(f.Position(), 4);
    f.Skip(1);
    EXPECT_EQ(f.PeekByte(), 'f');
    EXPECT_TRUE(f.AtEnd); // the peeked byte is the last one
    // StepBack moves from position 5 back to 4, so 'e' is read next.
    f.StepBack();
    EXPECT_EQ(f.ReadByte(), 'e');
    f.SetPosition(6);
    // Reading or peeking at the end yields 0 rather than raising an error.
    EXPECT_EQ(f.ReadByte(), 0);
    EXPECT_EQ(f.PeekByte(), 0);
    EXPECT_TRUE(f.AtEnd);
    EXPECT_EQ(f.Position(), 6); // peeking at the end does not step back before it
    // At the end, a text read gives an empty string.
    EXPECT_EQ(f.ReadText(4), "");
    f.SetPosition(0);
    EXPECT_EQ(f.ReadText(int64_t(1) << 40), "abcdef"); // a huge count read from a file allocates nothing more
    // The adaptor itself refuses writes, with the read-only message.
    ExpectError<EReadError>([&] { f.WriteString("x"); }, "A read-only filter cannot write");
}

// Instances are named Memory and Other after the parameter, so a failure shows which stream path
// broke.
INSTANTIATE_TEST_SUITE_P(OverMemoryAndOtherStreams, RandomAccessFilterTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Other" : "Memory";
                         });
