/*
 * Checks the Flate filter against zlib itself. The helpers compress and uncompress with zlib's
 * one-call functions, so each direction of TkpFlateFilter is verified by an independent codec. The
 * tests cover level mapping, round trips across sizes, stored-block layout, stream positions,
 * trailing bytes, truncated and corrupt input, the output size limit and the direction checks of
 * the zlib streams.
 */
#include "kpFlate.h"

#include "kpFilterTestHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Text-like data that compresses, with a random part that does not.
std::string SampleData(size_t length, unsigned seed = 1) {
    // A fixed seed makes the data repeatable; the round-trip test passes the length as the seed,
    // so each length gets different content.
    std::mt19937 random(seed);
    static const char* const words[] = {"stream ",      "endobj ", "/Type ", "/Page ",
                                        "0 0 612 792 ", "BT ",     "ET\n"};
    std::string result;
    // About one step in five appends a random byte that spoils compression; the others append a
    // whole word, so the string can overshoot the length.
    while (result.size() < length) {
        if (random() % 5 == 0)
            result.push_back(static_cast<char>(random() % 256));
        else
            result += words[random() % std::size(words)];
    }
    // Cuts off the part of the last word that went past the requested length.
    result.resize(length);
    return result;
}

std::string ZLibCompress(const std::string& data, int level = Z_DEFAULT_COMPRESSION) {
    // compressBound gives zlib's worst-case output size, so a single compress2 call always fits;
    // the string is then shrunk to the real size.
    uLongf size = compressBound(data.size());
    std::string result(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(result.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
              Z_OK);
    result.resize(size);
    return result;
}

std::string ZLibUncompress(const std::string& data, size_t expectedSize) {
    uLongf size = expectedSize;
    // At least one byte keeps data() pointing at a real buffer when the expected size is zero;
    // uncompress writes the actual size back for the resize.
    std::string result(std::max<size_t>(size, 1), '\0');
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(result.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    result.resize(size);
    return result;
}

} // namespace

TEST(FlateFilter, LevelsMapToZLibLevels) {
    EXPECT_EQ(ZLibLevel(0), 0);
    EXPECT_EQ(ZLibLevel(1), 1);
    // Level 2 maps to -1, zlib's Z_DEFAULT_COMPRESSION, and every level from 3 upwards maps to 9,
    // the strongest.
    EXPECT_EQ(ZLibLevel(2), -1);
    EXPECT_EQ(ZLibLevel(3), 9);
    EXPECT_EQ(ZLibLevel(200), 9);
}

TEST(FlateFilter, RoundTripsAtEveryLevelAndAroundBufferSizes) {
    TkpFlateFilter filter;
    // Zero and one test the empty and the smallest input; the other lengths sit just below, on and
    // above 10240 and 65536, and 300000 spans many of each.
    for (const size_t length : {0, 1, 10239, 10240, 20480, 65536, 65537, 300000}) {
        const std::string data = SampleData(length, static_cast<unsigned>(length));
        for (uint8_t level = 0; level <= 3; ++level) {
            const std::string compressed = filter.Compress(data, level);
            ASSERT_GE(compressed.size(), 6u);
            EXPECT_EQ(compressed[0], '\x78'); // zlib container
            EXPECT_EQ(ZLibUncompress(compressed, length), data) << length << " " << int(level);
            EXPECT_EQ(filter.Decode(compressed), data) << length << " " << int(level);
        }
    }
}

TEST(FlateFilter, LevelZeroWritesStoredBlocks) {
    const std::string data = SampleData(1000);
    const std::string compressed = TkpFlateFilter().Compress(data, 0);
    // Header, one final stored block (type byte, length, its complement), the bytes, Adler-32.
    ASSERT_EQ(compressed.size(), 2 + 5 + data.size() + 4);
    // 0x7801 is 30721 = 31 × 991, so it passes zlib's header check. The total size for 1000 bytes
    // is 2 + 5 + 1000 + 4 = 1011.
    EXPECT_EQ(compressed.substr(0, 2), "\x78\x01");
    // Deflate block header: the final-block bit is set and the type bits are 00, meaning stored.
    EXPECT_EQ(compressed[2], '\x01');
    EXPECT_EQ(compressed.substr(7, data.size()), data);
}

TEST(FlateFilter, StreamOverloadsStartFromTheBeginningAndReturnAtZero) {
    TkpFlateFilter filter;
    const std::string data = SampleData(50000);
    TkpMemoryStream source(data);
    // Leaves the source at its end, so the compressor must rewind it itself to read all the data.
    source.SetPosition(source.Size());
    const auto compressed = filter.Compress(source, 2);
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed->Position(), 0);
    // Moves the compressed stream off its start, so Decode has to seek back to zero before
    // reading.
    compressed->SetPosition(10);
    const auto decoded = filter.Decode(*compressed);
    EXPECT_EQ(decoded->Position(), 0);
    EXPECT_EQ(decoded->Bytes(), data);
}

TEST(FlateFilter, IgnoresBytesAfterTheEndAndGivesThemBackToTheSource) {
    const std::string data = SampleData(30000);
    const std::string compressed = ZLibCompress(data);
    TkpMemoryStream source(compressed + "\r\nendstream trailing bytes");
    EXPECT_EQ(TkpFlateFilter().Decode(source)->Bytes(), data);
    // The decoder may read ahead past the end of the Flate data, but it must leave the source just
    // after the compressed bytes, where "\r\nendstream" begins.
    EXPECT_EQ(source.Position(), static_cast<int64_t>(compressed.size()));
}

TEST(FlateFilter, InputCutShortYieldsWhatWasDecoded) {
    const std::string data = SampleData(100000);
    const std::string compressed = ZLibCompress(data, 1);
    // Half a level-1 stream ends mid-block; the filter returns a correct prefix instead of
    // throwing.
    const std::string decoded = TkpFlateFilter().Decode(compressed.substr(0, compressed.size() / 2));
    EXPECT_GT(decoded.size(), 0u);
    EXPECT_LT(decoded.size(), data.size());
    EXPECT_EQ(decoded, data.substr(0, decoded.size()));
    EXPECT_EQ(TkpFlateFilter().Decode(std::string()), "");
}

TEST(FlateFilter, ZLibErrorsCarryZLibsMessage) {
    std::string corrupt = ZLibCompress(SampleData(1000));
    // Changing the first byte breaks the rule that the two header bytes form a multiple of 31.
    corrupt[0] = '\x79'; // header check fails
    ExpectError<EZDecompressionError>([&] { TkpFlateFilter().Decode(corrupt); }, "data error");

    // Data that needs a preset dictionary cannot be decoded, and must not wait for one forever.
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 6), Z_OK);
    const char dictionary[] = "dictionary";
    // sizeof includes the terminating NUL, so the dictionary is 11 bytes long.
    ASSERT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary), sizeof dictionary), Z_OK);
    std::string withDictionary(100, '\0');
    z.next_out = reinterpret_cast<Bytef*>(withDictionary.data());
    z.avail_out = static_cast<uInt>(withDictionary.size());
    // 100 bytes is enough to finish in one call, as the assertion requires; total_out then gives
    // the real length.
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    withDictionary.resize(z.total_out);
    deflateEnd(&z);
    ExpectError<EZDecompressionError>([&] { TkpFlateFilter().Decode(withDictionary); }, "need dictionary");
}

TEST(FlateFilter, RefusesOutputBeyondTheSizeLimit) {
    const std::string bomb = ZLibCompress(std::string(1 << 20, '\0'), 9);
    TkpFlateFilter filter;
    // A limit equal to the decoded size still succeeds, so the limit is inclusive.
    filter.SetMaxOutputSize(1 << 20);
    EXPECT_EQ(filter.Decode(bomb).size(), size_t(1) << 20);
    filter.SetMaxOutputSize(100000);
    ExpectError<Exception>([&] { filter.Decode(bomb); },
                           "Decoded stream data exceeds the size limit (100000 bytes)");
}

TEST(ZStreams, RefuseTheWrongDirection) {
    TkpMemoryStream target;
    TkpZCompressionStream compressor(target, 2);
    char buffer[4] = {};
    ExpectError<EZCompressionError>([&] { compressor.Read(buffer, 4); }, "Invalid ZStream operation!");
    compressor.WriteString("abcd");
    EXPECT_EQ(compressor.Position(), 4);
    // Finish flushes the zlib trailer; only after it does the target hold a complete stream that
    // uncompress accepts.
    compressor.Finish();
    EXPECT_EQ(ZLibUncompress(target.Bytes(), 4), "abcd");

    // Rewinds the shared memory stream, so the decompressor reads the data that the compressor
    // just wrote.
    target.SetPosition(0);
    TkpZDecompressionStream decompressor(target);
    ExpectError<EZDecompressionError>([&] { decompressor.Write(buffer, 4); }, "Invalid ZStream operation!");
    EXPECT_EQ(decompressor.Read(buffer, 4), 4);
    EXPECT_EQ(decompressor.Position(), 4);
}
