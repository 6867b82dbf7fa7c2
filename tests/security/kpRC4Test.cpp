/*
 * Checks the TkpRC4 stream cipher against known output, then checks its behaviour. The static
 * Crypt call ciphers a whole string under a key. A TkpRC4 object keeps its key stream state, so
 * successive Process calls continue one stream. Keys must be 1 to 256 bytes long.
 */
#include "kpRC4.h"
#include "kpClasses.h"
#include "kpPDFObjects.h"

#include <gtest/gtest.h>

namespace {

// One vector; only the output bytes from Offset to Offset plus Expected's length are compared.
struct TkpCipherCase {
    std::string Key;
    std::string Input;
    size_t Offset; // where Expected starts in the output
    std::string Expected;
};

// 1024 zero bytes, so a 16-byte window at offset 256 still lies inside the output.
const std::string KeyStream(1024, '\0');

// Well-known RC4 vectors, and key streams of RFC 6229 (a run over zero bytes yields the key stream).
const TkpCipherCase Cases[] = {
    {"Key", "Plaintext", 0, HexDecode("BBF316E8D940AF0AD3")},
    {"Wiki", "pedia", 0, HexDecode("1021BF0420")},
    {"Secret", "Attack at dawn", 0, HexDecode("459448701A190F4FA514250A38D4")},
    {HexDecode("0102030405"), KeyStream, 0, HexDecode("b2396305f03dc027ccc3524a0a1118a8")},
    {HexDecode("0102030405"), KeyStream, 256, HexDecode("1cfcf62b03eddb641d77dfcf7f8d8c93")},
    {HexDecode("0102030405060708090a0b0c0d0e0f10"), KeyStream, 0,
     HexDecode("9ac7cc9a609d1ef7b2932899cde41b97")},
};

TEST(RC4, KnownVectors) {
    for (const auto& c : Cases) {
        const std::string out = TkpRC4::Crypt(c.Key, c.Input);
        // The size check runs first, so a short output stops the case before substr could get an
        // offset past its end.
        ASSERT_EQ(out.size(), c.Input.size());
        EXPECT_EQ(HexEncode(out.substr(c.Offset, c.Expected.size())), HexEncode(c.Expected)) << c.Key;
    }
}

TEST(RC4, DecryptingIsEncryptingAgain) {
    // The explicit length of 18 keeps the embedded zero byte, which a plain C string would cut
    // off.
    const std::string text("any bytes \0\xff here", 18);
    EXPECT_EQ(TkpRC4::Crypt("k", TkpRC4::Crypt("k", text)), text);
}

TEST(RC4, KeyStreamContinuesAcrossCalls) {
    TkpRC4 rc4("Secret");
    std::string out = rc4.Process("Attack");
    out += rc4.Process(" at dawn");
    // Six bytes then eight must give the same output as one 14-byte Crypt call, which holds only
    // if the object keeps its state between calls.
    EXPECT_EQ(out, Cases[2].Expected);
}

TEST(RC4, InPlace) {
    std::string data = "Plaintext";
    // Source and destination are the same buffer.
    TkpRC4("Key").Process(data.data(), data.data(), data.size());
    EXPECT_EQ(data, Cases[0].Expected);
}

TEST(RC4, KeyLengthLimits) {
    EXPECT_NO_THROW(TkpRC4(std::string(1, 'x')));
    EXPECT_NO_THROW(TkpRC4(std::string(256, 'x')));
    // Each length lies just outside the accepted 1 to 256 range.
    for (size_t length : {size_t(0), size_t(257)}) {
        try {
            TkpRC4 rc4{std::string(length, 'x')};
            FAIL() << "key of " << length << " bytes accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "RC4: Invalid key length");
        }
    }
}

} // namespace
