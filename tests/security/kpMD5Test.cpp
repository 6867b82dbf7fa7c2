#include "kpMD5.h"
#include "kpPDFObjects.h"

#include <gtest/gtest.h>

namespace {

struct TkpDigestCase {
    std::string Input;
    std::string Digest; // hexadecimal, lower case as RFC 1321 prints it
};

// The test suite of RFC 1321, appendix A.5.
const TkpDigestCase RfcCases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// The digest as RFC 1321 prints it.
std::string Hex(const std::string& Bytes) {
    std::string hex;
    for (unsigned char b : Bytes) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    return hex;
}

TEST(MD5, RfcTestSuite) {
    for (const auto& c : RfcCases)
        EXPECT_EQ(Hex(TkpMD5::Digest(c.Input)), c.Digest) << '"' << c.Input << '"';
}

TEST(MD5, UpdatesInPiecesGiveTheSameDigest) {
    // Byte by byte, and in pieces that straddle the 64-byte blocks.
    for (const auto& c : RfcCases) {
        TkpMD5 md5;
        for (char ch : c.Input)
            md5.Update(&ch, 1);
        EXPECT_EQ(Hex(md5.Finish()), c.Digest);
    }
    const std::string& long80 = RfcCases[6].Input;
    TkpMD5 md5;
    md5.Update(std::string_view(long80).substr(0, 63));
    md5.Update(std::string_view(long80).substr(63, 2));
    md5.Update(std::string_view(long80).substr(65));
    EXPECT_EQ(Hex(md5.Finish()), RfcCases[6].Digest);
}

TEST(MD5, FinishStartsOver) {
    TkpMD5 md5;
    md5.Update("some text");
    md5.Finish();
    md5.Update("abc");
    EXPECT_EQ(Hex(md5.Finish()), RfcCases[2].Digest);
}

TEST(MD5, MillionLetters) {
    // The long message of the well-known MD5 vectors: one million times "a".
    EXPECT_EQ(Hex(TkpMD5::Digest(std::string(1000000, 'a'))), "7707d6ae4e027c70eea2a935c2296f21");
}

} // namespace
