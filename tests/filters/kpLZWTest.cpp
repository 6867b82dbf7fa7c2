/*
 * Tests the LZW filter with hand-packed code sequences for exact table cases, and with the test
 * encoder for long data and table resets. In these inputs, code 256 clears the table and code 257
 * ends the data.
 */
#include "kpFilterTestHelpers.h"
#include "kpLZW.h"
#include "kpLZWTestEncoder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Each pair is a code and its bit width, packed most significant bit first by TBitWriter.
std::string Pack(std::initializer_list<std::pair<int, int>> codes) {
    TBitWriter writer;
    for (const auto& [code, width] : codes)
        writer.Put(code, width);
    return writer.Bytes();
}

} // namespace

// In the third case, A and B define 258 as AB, and 258 outputs AB and defines 259 as BA. Code 260
// is not yet in the table, so it decodes as the previous string plus its first byte: AB + A = ABA.
// Together that gives A B AB ABA.
TEST(LZWFilter, DecodesNineBitCodesAndTheCodeNotYetInTheTable) {
    const struct {
        std::string input;
        const char* expected;
    } cases[] = {
        {Pack({{256, 9}, {65, 9}, {66, 9}, {67, 9}, {257, 9}}), "ABC"},
        {Pack({{256, 9}, {65, 9}, {258, 9}, {257, 9}}), "AAA"}, // 258 is being defined: A + A
        {Pack({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {260, 9}, {257, 9}}), "ABABABA"},
        {Pack({{65, 9}, {66, 9}, {257, 9}, {67, 9}}), "AB"}, // no clear code first; nothing after the end
        {Pack({{65, 9}, {66, 9}}), "AB"},                    // the data ends without an end code
        {"", ""},
    };
    TkpLZWFilter filter;
    for (const auto& c : cases)
        EXPECT_EQ(filter.Decode(c.input), c.expected) << c.expected;
}

TEST(LZWFilter, GrowsToTenBitsAfterTheTableReaches511AndClearsBackToNine) {
    // After a clear, every code adds an entry; 254 codes bring the table to 511 entries.
    TBitWriter writer;
    std::string expected;
    writer.Put(256, 9);
    for (int i = 0; i < 254; ++i) {
        writer.Put(i, 9);
        expected.push_back(static_cast<char>(i));
    }
    // Because of the early change, the code after the 254 nine-bit codes is already 10 bits wide.
    writer.Put(65, 10);
    writer.Put(256, 10); // a clear code after growth
    // After the clear, codes are read at nine bits again.
    writer.Put(66, 9);
    writer.Put(257, 9);
    EXPECT_EQ(TkpLZWFilter().Decode(writer.Bytes()), expected + "AB");
}

TEST(LZWFilter, DecodesLongDataAcrossTableResets) {
    std::mt19937 random(12);
    std::string data;
    // Runs of 1 to 40 equal bytes mixed with letters make the encoder fill its table to 4095
    // entries and clear it several times.
    while (data.size() < 400000) { // enough for several full tables
        if (random() % 4 == 0)
            data.append(1 + random() % 40, static_cast<char>(random() % 256));
        else
            data.push_back(static_cast<char>('a' + random() % 26));
    }
    TkpLZWFilter filter;
    EXPECT_EQ(filter.Decode(LZWEncode(data)), data);
    EXPECT_EQ(filter.Decode(LZWEncode("")), "");
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // Every byte value, three times, forces entries for all 256 single bytes and their pairs.
    EXPECT_EQ(filter.Decode(LZWEncode(all + all + all)), all + all + all);
}

TEST(LZWFilter, StreamOverloadDecodesTheWholeSource) {
    const std::string data(5000, 'q');
    TkpMemoryStream source(LZWEncode(data));
    // Starting at position 3 checks that the overload decodes the whole source regardless of its
    // position.
    source.SetPosition(3);
    const auto decoded = TkpLZWFilter().Decode(source);
    EXPECT_EQ(decoded->Position(), 0);
    EXPECT_EQ(decoded->Bytes(), data);
}

TEST(LZWFilter, UnknownCodeWithoutPreviousCodeFailsTheTableLookup) {
    ExpectError<EListError>(
        [&] {
            // Code 300 lies beyond the table right after a clear, and there is no previous code to
            // build it from, so the lookup uses index -1.
            TkpLZWFilter().Decode(Pack({{256, 9}, {300, 9}, {257, 9}}));
        },
        "List index out of bounds (-1)");
}

TEST(LZWFilter, RefusesOutputBeyondTheSizeLimit) {
    const std::string encoded = LZWEncode(std::string(1 << 20, 'z'));
    TkpLZWFilter filter;
    // A limit equal to the decoded size passes; 1000 bytes fails long before the 1 MiB end.
    filter.SetMaxOutputSize(1 << 20);
    EXPECT_EQ(filter.Decode(encoded).size(), size_t(1) << 20);
    filter.SetMaxOutputSize(1000);
    ExpectError<Exception>([&] { filter.Decode(encoded); },
                           "Decoded stream data exceeds the size limit (1000 bytes)");
}
