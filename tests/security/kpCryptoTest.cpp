/*
 * Checks the AES-CBC, SHA-2 and random-byte helpers of kpCrypto against published vectors and
 * against the exact wording of its errors. Bytes and LowerHex convert between hex text and raw
 * bytes, so ciphertexts and digests are compared as lower-case hex. Message runs a call and turns
 * a thrown ECryptoError into its text, so each failure case is checked by its wording rather than
 * by its type alone.
 */
#include "kpCrypto.h"
#include "kpPDFObjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// Turns the hex text of a test vector into raw bytes, two hex digits per byte.
std::string Bytes(const std::string& Hex) {
    return HexDecode(Hex);
}

std::string LowerHex(const std::string& Data) {
    // Every character is folded to lower case, so the comparison does not depend on which letter
    // case HexEncode uses.
    std::string hex = HexEncode(Data);
    for (char& c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

// Other exception types are not caught and reach the test framework; a normal return gives "(no
// exception)", which no expected message equals.
std::string Message(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const ECryptoError& e) {
        return e.Message();
    }
    return "(no exception)";
}

// NIST SP 800-38A, F.2.1 and F.2.5: the first block of CBC-AES128 and CBC-AES256.
TEST(Crypto, AESCBCKnownVectors) {
    const std::string iv = Bytes("000102030405060708090a0b0c0d0e0f");
    // The plain text is two 16-byte blocks, so the expected cipher also checks how the first block
    // chains into the second.
    const std::string plain = Bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const struct {
        std::string Key, Cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
    };
    for (const auto& c : cases) {
        // Padding is off in both directions: 32 bytes are already whole blocks, so the cipher must
        // be exactly the 32 bytes of the vector.
        EXPECT_EQ(LowerHex(kpCrypto::AESEncryptCBC(Bytes(c.Key), iv, plain, false)), c.Cipher);
        EXPECT_EQ(kpCrypto::AESDecryptCBC(Bytes(c.Key), iv, Bytes(c.Cipher), false), plain);
    }
}

TEST(Crypto, PaddingAddedAndChecked) {
    const std::string key(16, 'k');
    const std::string iv(16, 'i');
    // The sizes sit around the block edge; for example 15 becomes 16, while both 16 and 17 become
    // 32, because a full block still gets a whole extra block of padding.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 40u}) {
        const std::string plain(size, 'p');
        const std::string cipher = kpCrypto::AESEncryptCBC(key, iv, plain, true);
        // 1 to 16 bytes of padding, never none.
        EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16) << size;
        EXPECT_EQ(kpCrypto::AESDecryptCBC(key, iv, cipher, true), plain) << size;
        // Without the padding check the padding bytes stay.
        const std::string padded = kpCrypto::AESDecryptCBC(key, iv, cipher, false);
        // The last padding byte holds the padding count: for 40 bytes the cipher is 48, so that
        // byte is 8.
        EXPECT_EQ(padded.back(), static_cast<char>(cipher.size() - size)) << size;
    }
    // A padding byte of 0, above 16, or bytes that differ from it.
    for (const std::string& lastBlock :
         {std::string(16, '\0'), std::string(16, '\x11'), std::string(13, 'x') + "\x03\x02\x03"}) {
        // Without padding the blocks are encrypted as they are, so decryption finds exactly this
        // bad last block and has to reject it.
        const std::string cipher = kpCrypto::AESEncryptCBC(key, iv, lastBlock, false);
        EXPECT_EQ(Message([&] { kpCrypto::AESDecryptCBC(key, iv, cipher, true); }),
                  "Damaged AES data: invalid padding");
    }
}

TEST(Crypto, LengthsChecked) {
    const std::string iv(16, 'i');
    // A length that is not a multiple of 16 is rejected before any block is decrypted; an empty
    // input also counts as no whole block.
    EXPECT_EQ(Message([&] { kpCrypto::AESDecryptCBC(std::string(16, 'k'), iv, std::string(20, 'x'), true); }),
              "Damaged AES data: 20 bytes are not a whole number of blocks");
    EXPECT_EQ(Message([&] { kpCrypto::AESDecryptCBC(std::string(16, 'k'), iv, "", true); }),
              "Damaged AES data: 0 bytes are not a whole number of blocks");
    EXPECT_EQ(Message([&] { kpCrypto::AESEncryptCBC(std::string(16, 'k'), iv, "abc", false); }),
              "Damaged AES data: 3 bytes are not a whole number of blocks");
    // A 24-byte key is refused with its own message; only 16 and 32 bytes are accepted.
    EXPECT_EQ(Message([&] { kpCrypto::AESEncryptCBC(std::string(24, 'k'), iv, "abc", true); }),
              "AES key of 24 bytes (16 or 32 expected)");
    // A short IV shows up as a library failure that names the IV length, not as a damaged-data
    // message.
    EXPECT_EQ(Message([&] { kpCrypto::AESEncryptCBC(std::string(16, 'k'), "short", "abc", true); }),
              "Cryptography library failure in the IV length");
}

// FIPS 180-2 examples.
TEST(Crypto, SHA2KnownDigests) {
    EXPECT_EQ(LowerHex(kpCrypto::SHA256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(LowerHex(kpCrypto::SHA384("abc")),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
              "8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(LowerHex(kpCrypto::SHA512("abc")),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(Crypto, RandomBytesDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        // Twenty draws of 16 bytes each must all differ; a repeat would leave fewer than 20
        // entries in the set.
        const std::string bytes = kpCrypto::RandomBytes(16);
        EXPECT_EQ(bytes.size(), 16u);
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 20u);
    // A count of zero gives an empty string, not an error.
    EXPECT_EQ(kpCrypto::RandomBytes(0), "");
}

} // namespace
