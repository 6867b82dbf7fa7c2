#include "kpCrypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <limits>
#include <memory>

namespace {

const char* const SCryptoFailure = "Cryptography library failure in %s";
const char* const SAESKeyLength = "AES key of %d bytes (16 or 32 expected)";
const char* const SAESNotWholeBlocks = "Damaged AES data: %d bytes are not a whole number of blocks";
const char* const SAESBadPadding = "Damaged AES data: invalid padding";

struct TCipherContextFree {
    void operator()(EVP_CIPHER_CTX* Context) const { EVP_CIPHER_CTX_free(Context); }
};

const EVP_CIPHER* CipherFor(std::string_view Key) {
    if (Key.size() == 16)
        return EVP_aes_128_cbc();
    if (Key.size() == 32)
        return EVP_aes_256_cbc();
    throw ECryptoError(FormatMessage(SAESKeyLength, static_cast<int>(Key.size())));
}

void Check(int Result, const char* Step) {
    if (Result != 1)
        throw ECryptoError(FormatMessage(SCryptoFailure, Step));
}

const unsigned char* Bytes(std::string_view Data) {
    return reinterpret_cast<const unsigned char*>(Data.data());
}

// Padding is done here rather than by the library, so that a bad one gets a message of its own.
std::string RunCBC(std::string_view Key, std::string_view IV, std::string_view Data, bool Encrypt) {
    if (IV.size() != kpCrypto::AESBlockSize)
        throw ECryptoError(FormatMessage(SCryptoFailure, "the IV length"));
    if (Data.size() > static_cast<size_t>(std::numeric_limits<int>::max() - 32))
        throw ECryptoError(FormatMessage(SCryptoFailure, "a block too large"));
    const EVP_CIPHER* cipher = CipherFor(Key);
    std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context)
        throw ECryptoError(FormatMessage(SCryptoFailure, "EVP_CIPHER_CTX_new"));
    Check(EVP_CipherInit_ex(context.get(), cipher, nullptr, Bytes(Key), Bytes(IV), Encrypt ? 1 : 0),
          "EVP_CipherInit_ex");
    Check(EVP_CIPHER_CTX_set_padding(context.get(), 0), "EVP_CIPHER_CTX_set_padding");
    std::string out(Data.size() + kpCrypto::AESBlockSize, '\0');
    int written = 0;
    int last = 0;
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    Check(EVP_CipherUpdate(context.get(), target, &written, Bytes(Data), static_cast<int>(Data.size())),
          "EVP_CipherUpdate");
    Check(EVP_CipherFinal_ex(context.get(), target + written, &last), "EVP_CipherFinal_ex");
    out.resize(static_cast<size_t>(written + last));
    return out;
}

} // namespace

namespace kpCrypto {

std::string AESEncryptCBC(std::string_view Key, std::string_view IV, std::string_view Data, bool Pad) {
    if (!Pad) {
        if (Data.size() % AESBlockSize != 0)
            throw ECryptoError(FormatMessage(SAESNotWholeBlocks, static_cast<int>(Data.size())));
        return RunCBC(Key, IV, Data, true);
    }
    std::string padded(Data);
    const size_t padding = AESBlockSize - Data.size() % AESBlockSize;
    padded.append(padding, static_cast<char>(padding));
    return RunCBC(Key, IV, padded, true);
}

std::string AESDecryptCBC(std::string_view Key, std::string_view IV, std::string_view Data, bool Pad) {
    if (Data.size() % AESBlockSize != 0 || (Pad && Data.empty()))
        throw ECryptoError(
            FormatMessage(SAESNotWholeBlocks, static_cast<int>(std::min<size_t>(Data.size(), INT32_MAX))));
    std::string plain = RunCBC(Key, IV, Data, false);
    if (!Pad)
        return plain;
    const auto padding = static_cast<unsigned char>(plain.back());
    if (padding == 0 || padding > AESBlockSize)
        throw ECryptoError(SAESBadPadding);
    for (size_t i = plain.size() - padding; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != padding)
            throw ECryptoError(SAESBadPadding);
    plain.erase(plain.end() - padding, plain.end());
    return plain;
}

std::string SHA256(std::string_view Data) {
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    ::SHA256(Bytes(Data), Data.size(), reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

std::string SHA384(std::string_view Data) {
    std::string digest(SHA384_DIGEST_LENGTH, '\0');
    ::SHA384(Bytes(Data), Data.size(), reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

std::string SHA512(std::string_view Data) {
    std::string digest(SHA512_DIGEST_LENGTH, '\0');
    ::SHA512(Bytes(Data), Data.size(), reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

std::string RandomBytes(size_t Count) {
    std::string bytes(Count, '\0');
    if (Count > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(Count)) != 1)
        throw ECryptoError(FormatMessage(SCryptoFailure, "RAND_bytes"));
    return bytes;
}

} // namespace kpCrypto
