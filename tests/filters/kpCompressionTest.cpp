/*
 * Tests CompressStreamData, which compresses or encodes a stream's bytes by the method in a
 * TkpCompression and rewrites the stream dictionary's /Filter, /Length and /DecodeParms to match.
 * Each test builds a dictionary and data, calls it, then checks both the bytes and the dictionary.
 * Most tests also decode the result through DecodeStreamData to show it still reads as the
 * original text. The helpers build /Filter values from name lists and read them back as names.
 * They also pre-encode the sample text, so that any existing filter chain really decodes.
 */
#include "kpCompression.h"
#include "kpFilterTestHelpers.h"
#include "kpFilters.h"
#include "kpFlate.h"
#include "kpPDFObjects.h"
#include "kpPDFParsers.h"

#include <gtest/gtest.h>

namespace {

// Sample content stream. Its repeated words give Flate and run-length something to shrink, and
// every test that decodes the result compares it with this text.
const std::string Plain = "BT /F1 12 Tf 72 712 Td (Hello, hello, hello) Tj ET\n";

// The /Filter value of a list of names: nothing, one name, or an array when Array is set.
TkpPDFObjectPtr FilterValue(const std::vector<std::string>& Names, bool Array) {
    // No names means no /Filter entry at all; the caller adds the entry only for a non-null
    // result.
    if (Names.empty())
        return nullptr;
    // Without Array only the first name is used, so the name-form cases list exactly one.
    if (!Array)
        return std::make_unique<TkpPDFNameObject>(Names[0]);
    auto array = std::make_unique<TkpPDFArrayObject>();
    for (const auto& name : Names)
        array->Add(std::make_unique<TkpPDFNameObject>(name));
    return array;
}

// The reverse of FilterValue. A name gives one entry and an array gives its items in order;
// anything else, null included, gives an empty list. Array items are cast to names unchecked, so
// only arrays of names may be passed.
std::vector<std::string> NamesOf(const TkpPDFObject* Filter) {
    std::vector<std::string> names;
    if (const auto* name = AsType<TkpPDFNameObject>(const_cast<TkpPDFObject*>(Filter)))
        names.push_back(name->Value);
    else if (const auto* array = AsType<TkpPDFArrayObject>(const_cast<TkpPDFObject*>(Filter)))
        for (const auto& item : array->Items)
            names.push_back(static_cast<TkpPDFNameObject*>(item.get())->Value);
    return names;
}

// Plain encoded by the decodable filters of Names, last filter first, so that decoding the chain gives Plain.
std::string EncodedBy(const std::vector<std::string>& Names) {
    std::string data = Plain;
    // Walking from the last name back to the first makes the first name the outermost encoding.
    // For example, {/ASCII85Decode, /RunLengthDecode} runs RLE and then ASCII85, and decoding in
    // list order undoes ASCII85 and then RLE. Names with no encoder here, such as /DCTDecode,
    // leave the data as it is.
    for (auto name = Names.rbegin(); name != Names.rend(); ++name) {
        if (*name == "/FlateDecode")
            data = TkpFlateFilter().Compress(data, 2);
        else if (*name == "/RunLengthDecode")
            data = TkpRLEFilter().Encode(data);
        else if (*name == "/ASCII85Decode")
            data = TkpAscii85Filter().Encode(data);
    }
    return data;
}

// Enabled settings whose method is an index into CompressionMethodNames, with a Flate level that
// defaults to 2.
TkpCompression Settings(uint8_t Method, uint8_t Level = 2) {
    TkpCompression compression;
    compression.Enabled = true;
    compression.Method = Method;
    compression.Level = Level;
    return compression;
}

} // namespace

TEST(Compression, SettingsStartSwitchedOff) {
    const TkpCompression compression;
    EXPECT_FALSE(compression.Enabled);
    EXPECT_EQ(compression.Method, 0);
    EXPECT_EQ(compression.Level, 0);
    const TkpASCIIEncode ascii;
    EXPECT_FALSE(ascii.Enabled);
    EXPECT_EQ(ascii.Method, 0);
    // The method number indexes this table, which is how the other tests pass it: 0 Flate, 1
    // run-length, 2 ASCIIHex, 3 ASCII85.
    EXPECT_STREQ(CompressionMethodNames[0], "/FlateDecode");
    EXPECT_STREQ(CompressionMethodNames[1], "/RunLengthDecode");
    EXPECT_STREQ(CompressionMethodNames[2], "/ASCIIHexDecode");
    EXPECT_STREQ(CompressionMethodNames[3], "/ASCII85Decode");
}

TEST(CompressStreamData, CompressesUnlessTheFilterSaysTheDataIsCompressedAlready) {
    // Each row gives the existing /Filter names, whether they are written as an array, the method,
    // and the /Filter list expected afterwards. In every expected list the new filter comes first,
    // ahead of the old chain, so a reader undoes it before the old filters.
    const struct {
        std::vector<std::string> filter;
        bool array;
        uint8_t method;
        std::vector<std::string> expected; // empty: left as it was
    } cases[] = {
        {{}, false, 0, {"/FlateDecode"}},
        {{}, false, 1, {"/RunLengthDecode"}},
        {{"/DCTDecode"}, false, 0, {}},
        {{"/JBIG2Decode"}, false, 1, {}},
        {{"/CCITTFaxDecode"}, false, 0, {}},
        {{"/FlateDecode"}, false, 0, {}},
        {{"/FlateDecode"}, false, 1, {"/RunLengthDecode", "/FlateDecode"}},
        {{"/RunLengthDecode"}, false, 1, {}},
        {{"/RunLengthDecode"}, false, 0, {"/FlateDecode", "/RunLengthDecode"}},
        {{"/ASCII85Decode"}, false, 0, {"/FlateDecode", "/ASCII85Decode"}},
        {{"/FlateDecode"}, true, 0, {}},
        {{"/FlateDecode"}, true, 1, {}},
        {{"/ASCII85Decode", "/RunLengthDecode"}, true, 0, {}},
        {{"/ASCII85Decode", "/DCTDecode"}, true, 0, {"/FlateDecode", "/ASCII85Decode", "/DCTDecode"}},
        {{"/ASCII85Decode"}, true, 1, {"/RunLengthDecode", "/ASCII85Decode"}},
    };
    for (const auto& c : cases) {
        const std::string label = (c.filter.empty() ? std::string("none") : c.filter[0]) + " method " +
                                  std::to_string(c.method) + (c.array ? " array" : "");
        TkpPDFDictObject dict;
        // /Length starts at 1, which no data here is long enough to match. A row left alone must
        // therefore still show 1, and a compressed row must show the new byte count.
        dict.AddInteger("/Length", 1);
        if (auto filter = FilterValue(c.filter, c.array))
            dict.AddObject("/Filter", std::move(filter));
        // The data really is encoded by the existing chain, so decoding the compressed result
        // through the whole new chain must give Plain.
        const std::string original = EncodedBy(c.filter);
        std::string data = original;
        CompressStreamData(Settings(c.method), dict, data);
        // For untouched rows the bytes, the length and the filter names all stay exactly as given.
        if (c.expected.empty()) {
            EXPECT_EQ(data, original) << label;
            EXPECT_EQ(AsType<TkpPDFIntegerObject>(dict.GetValue("/Length"))->Value, 1) << label;
            EXPECT_EQ(NamesOf(dict.GetValue("/Filter")), c.filter) << label;
            continue;
        }
        EXPECT_NE(data, original) << label;
        EXPECT_EQ(AsType<TkpPDFIntegerObject>(dict.GetValue("/Length"))->Value,
                  static_cast<int>(data.size()));
        EXPECT_EQ(NamesOf(dict.GetValue("/Filter")), c.expected) << label;
        // A single resulting filter stays a name; two or more become an array.
        EXPECT_EQ(dict.GetValue("/Filter")->IsArray(), c.expected.size() > 1) << label;
        // A chain ending in /DCTDecode is not decoded back here; for that name EncodedBy left the
        // bytes as plain text.
        if (c.expected.back() != "/DCTDecode") {
            TkpMemoryStream stream(data);
            EXPECT_EQ(DecodeStreamData(stream, dict.GetValue("/Filter"))->Bytes(), Plain) << label;
        }
    }
}

TEST(CompressStreamData, UsesTheConfiguredFlateLevel) {
    // Method 0 is Flate. For each level from 0 to 3 the output must match a direct Flate
    // compression at that level byte for byte, so the configured level reaches the compressor.
    for (uint8_t level = 0; level <= 3; ++level) {
        TkpPDFDictObject dict;
        std::string data = Plain;
        CompressStreamData(Settings(0, level), dict, data);
        EXPECT_EQ(data, TkpFlateFilter().Compress(Plain, level));
    }
}

TEST(CompressStreamData, AsciiMethodsEncodeByTheFilterTheirNameNames) {
    // Methods 2 and 3 are the ASCII encodings. The /Filter written must be the table's name for
    // the method, and decoding by that name gives Plain back.
    for (const uint8_t method : {2, 3}) {
        TkpPDFDictObject dict;
        std::string data = Plain;
        CompressStreamData(Settings(method), dict, data);
        EXPECT_EQ(AsType<TkpPDFNameObject>(dict.GetValue("/Filter"))->Value, CompressionMethodNames[method]);
        TkpMemoryStream stream(data);
        EXPECT_EQ(DecodeStreamData(stream, dict.GetValue("/Filter"))->Bytes(), Plain);
    }
    TkpPDFDictObject dict;
    std::string data = Plain;
    // Index 4 lies past the four named methods; the error message carries the index.
    ExpectError<Exception>([&] { CompressStreamData(Settings(4), dict, data); },
                           "Unsupported compression method (4)");
}

TEST(CompressStreamData, DoesNothingWhenDisabled) {
    TkpPDFDictObject dict;
    std::string data = Plain;
    // Default settings are disabled, so neither the data nor the dictionary change, and not even a
    // /Length is added.
    CompressStreamData(TkpCompression(), dict, data);
    EXPECT_EQ(data, Plain);
    EXPECT_EQ(dict.Count(), 0);
}

TEST(CompressStreamData, RefusesAFilterThatIsNeitherNameNorArray) {
    TkpPDFDictObject dict;
    // An integer or dictionary /Filter cannot name filters. Both are refused with the object's
    // kind in the message, and neither refusal touches the data.
    dict.AddInteger("/Filter", 3);
    std::string data = Plain;
    ExpectError<EUnexpectedObjectError>([&] { CompressStreamData(Settings(0), dict, data); },
                                        "Unexpected filter object, found (Integer Object)");
    dict.SetValue("/Filter", std::make_unique<TkpPDFDictObject>());
    ExpectError<EUnexpectedObjectError>([&] { CompressStreamData(Settings(1), dict, data); },
                                        "Unexpected filter object, found (Dictionary Object)");
    EXPECT_EQ(data, Plain);
}

TEST(CompressStreamData, ResolvesAnIndirectFilterAndLeavesItsTargetAlone) {
    TkpPDFObjectStore store;
    // The two stored objects share number 7 and generation 0 and differ only in their last
    // argument. Each reference below carries one of those values and resolves to the matching
    // object, as the expected results show.
    store.Add(std::make_unique<TkpPDFIndirectObject>(7, std::make_unique<TkpPDFNameObject>("/ASCII85Decode"),
                                                     0, 5));
    store.Add(
        std::make_unique<TkpPDFIndirectObject>(7, std::make_unique<TkpPDFNameObject>("/DCTDecode"), 0, 6));

    TkpPDFDictObject dict;
    dict.AddObject("/Filter", std::make_unique<TkpPDFIndirectReference>(7, 0, 5));
    std::string data = EncodedBy({"/ASCII85Decode"});
    // With a store given, the reference is resolved to the name it points at, and the dictionary
    // then holds a direct array with Flate first.
    CompressStreamData(Settings(0), dict, data, &store);
    EXPECT_EQ(NamesOf(dict.GetValue("/Filter")),
              (std::vector<std::string>{"/FlateDecode", "/ASCII85Decode"}));
    // The stored object still holds its single name; the new chain was built in the dictionary,
    // not in the target.
    EXPECT_EQ(AsType<TkpPDFNameObject>(store.ObjectAt(0)->Value.get())->Value, "/ASCII85Decode");

    TkpPDFDictObject image;
    image.AddObject("/Filter", std::make_unique<TkpPDFIndirectReference>(7, 0, 6));
    std::string jpeg = "\xFF\xD8 jpeg";
    // A resolved /DCTDecode counts as already compressed, so the bytes stay and /Filter stays the
    // reference itself.
    CompressStreamData(Settings(0), image, jpeg, &store);
    EXPECT_EQ(jpeg, "\xFF\xD8 jpeg");
    EXPECT_TRUE(image.GetValue("/Filter")->IsIndirectReference());
}

TEST(CompressStreamData, KeepsDecodeParmsWithTheirFilters) {
    // The predictor parameters belong to LZW; the new first filter gets a null in their place.
    TkpPDFDictObject dict;
    dict.AddName("/Filter", "/LZWDecode");
    auto parms = std::make_unique<TkpPDFDictObject>();
    parms->AddInteger("/Predictor", 12);
    dict.AddObject("/DecodeParms", std::move(parms));
    std::string data = "lzw data";
    // A lone parms dictionary pairs with a lone filter name. Once /Filter becomes a two-item
    // array, /DecodeParms becomes a two-item array too, index for index.
    CompressStreamData(Settings(0), dict, data);
    const auto* array = AsType<TkpPDFArrayObject>(dict.GetValue("/DecodeParms"));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Count(), 2);
    EXPECT_TRUE(array->GetItem(0)->IsNull());
    EXPECT_EQ(AsType<TkpPDFIntegerObject>(AsType<TkpPDFDictObject>(array->GetItem(1))->GetValue("/Predictor"))
                  ->Value,
              12);

    // Parameters without any filter would be taken as the new filter's.
    TkpPDFDictObject bare;
    bare.AddObject("/DecodeParms", std::make_unique<TkpPDFDictObject>());
    data = Plain;
    CompressStreamData(Settings(0), bare, data);
    EXPECT_EQ(bare.GetValue("/DecodeParms"), nullptr);
}
