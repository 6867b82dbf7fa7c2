/*
 * AES-CBC encryption and decryption with optional padding, SHA-2 digests and random bytes, built
 * on nettle and getrandom. The public AES functions add or check padding themselves. RunCBC then
 * checks the IV and picks AES-128 or AES-256 by key length. RunCBCWith runs the library's CBC over
 * whole blocks. Every failure raises ECryptoError with a formatted message, and no state is kept
 * between calls.
 */
#include "kpCrypto.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/sha2.h>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

const char* const SCryptoFailure = "Cryptography library failure in %s";
const char* const SAESKeyLength = "AES key of %d bytes (16 or 32 expected)";
const char* const SAESNotWholeBlocks = "Damaged AES data: %d bytes are not a whole number of blocks";
const char* const SAESBadPadding = "Damaged AES data: invalid padding";

const uint8_t* Bytes(std::string_view Data) {
    return reinterpret_cast<const uint8_t*>(Data.data());
}

uint8_t* Bytes(std::string& Data) {
    return reinterpret_cast<uint8_t*>(Data.data());
}

template <typename TContext> using TKeySetup = void (*)(TContext*, const uint8_t*);
template <typename TContext>
using TBlockFunction = void (*)(const TContext*, size_t, uint8_t*, const uint8_t*);

// One AES key size: the key schedule of the direction asked for, then CBC over whole blocks.
template <typename TContext>
void RunCBCWith(std::string_view Key, std::string_view IV, std::string_view Data, bool Encrypt,
                TKeySetup<TContext> EncryptKey, TKeySetup<TContext> DecryptKey,
                TBlockFunction<TContext> EncryptBlock, TBlockFunction<TContext> DecryptBlock,
                std::string& Out) {
    TContext context{};
    (Encrypt ? EncryptKey : DecryptKey)(&context, Bytes(Key));
    // The typed block function is cast to nettle_cipher_func so cbc_encrypt or cbc_decrypt can
    // call it with the context.
    auto* block = reinterpret_cast<nettle_cipher_func*>(Encrypt ? EncryptBlock : DecryptBlock);
    uint8_t chain[AES_BLOCK_SIZE];
    // The chaining value starts as the IV and is updated in place by the library, so a local copy
    // leaves IV untouched; RunCBC has already checked that IV holds one block.
    std::memcpy(chain, IV.data(), AES_BLOCK_SIZE);
    (Encrypt ? cbc_encrypt : cbc_decrypt)(&context, block, AES_BLOCK_SIZE, chain, Data.size(), Bytes(Out),
                                          Bytes(Data));
}

// Padding is done here rather than by the library, so that a bad one gets a message of its own. Data is
// whole blocks.
std::string RunCBC(std::string_view Key, std::string_view IV, std::string_view Data, bool Encrypt) {
    if (IV.size() != kpCrypto::AESBlockSize)
        throw ECryptoError(FormatMessage(SCryptoFailure, "the IV length"));
    std::string out(Data.size(), '\0');
    // Only 16-byte (AES-128) and 32-byte (AES-256) keys are accepted; any other length, 24
    // included, throws SAESKeyLength.
    if (Key.size() == AES128_KEY_SIZE)
        RunCBCWith<aes128_ctx>(Key, IV, Data, Encrypt, aes128_set_encrypt_key, aes128_set_decrypt_key,
                               aes128_encrypt, aes128_decrypt, out);
    else if (Key.size() == AES256_KEY_SIZE)
        RunCBCWith<aes256_ctx>(Key, IV, Data, Encrypt, aes256_set_encrypt_key, aes256_set_decrypt_key,
                               aes256_encrypt, aes256_decrypt, out);
    else
        throw ECryptoError(FormatMessage(SAESKeyLength, static_cast<int>(Key.size())));
    return out;
}

// One-shot hash: init, feed all of Data at once, then write Size digest bytes.
template <typename TContext>
std::string Digest(std::string_view Data, size_t Size, void (*Init)(TContext*),
                   void (*Update)(TContext*, size_t, const uint8_t*),
                   void (*Finish)(TContext*, size_t, uint8_t*)) {
    TContext context{};
    Init(&context);
    Update(&context, Data.size(), Bytes(Data));
    std::string digest(Size, '\0');
    Finish(&context, Size, Bytes(digest));
    return digest;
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
    // Each padding byte holds the padding count. For 20 bytes, 20 % 16 = 4 gives 12 bytes of value
    // 12; for 32 bytes it gives a whole extra block of 16s, so decryption always finds a count
    // from 1 to 16.
    const size_t padding = AESBlockSize - Data.size() % AESBlockSize;
    padded.append(padding, static_cast<char>(padding));
    return RunCBC(Key, IV, padded, true);
}

std::string AESDecryptCBC(std::string_view Key, std::string_view IV, std::string_view Data, bool Pad) {
    // Padded empty data is refused because it has no last byte to read the count from; the size is
    // capped at INT32_MAX so it fits the int the message expects.
    if (Data.size() % AESBlockSize != 0 || (Pad && Data.empty()))
        throw ECryptoError(
            FormatMessage(SAESNotWholeBlocks, static_cast<int>(std::min<size_t>(Data.size(), INT32_MAX))));
    std::string plain = RunCBC(Key, IV, Data, false);
    if (!Pad)
        return plain;
    const auto padding = static_cast<unsigned char>(plain.back());
    // Plain is at least one block and padding at most 16, so the loop start never underflows. For
    // example, a plaintext ending 03 03 03 loses those three bytes.
    if (padding == 0 || padding > AESBlockSize)
        throw ECryptoError(SAESBadPadding);
    for (size_t i = plain.size() - padding; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != padding)
            throw ECryptoError(SAESBadPadding);
    plain.erase(plain.end() - padding, plain.end());
    return plain;
}

std::string SHA256(std::string_view Data) {
    return Digest<sha256_ctx>(Data, SHA256_DIGEST_SIZE, sha256_init, sha256_update, sha256_digest);
}

std::string SHA384(std::string_view Data) {
    // SHA-384 shares nettle's SHA-512 context and update function; only the init and digest
    // functions differ.
    return Digest<sha512_ctx>(Data, SHA384_DIGEST_SIZE, sha384_init, sha512_update, sha384_digest);
}

std::string SHA512(std::string_view Data) {
    return Digest<sha512_ctx>(Data, SHA512_DIGEST_SIZE, sha512_init, sha512_update, sha512_digest);
}

std::string RandomBytes(size_t Count) {
    std::string bytes(Count, '\0');
    size_t done = 0;
    // getrandom may return fewer bytes than asked, so the loop continues until Count is reached.
    // EINTR is retried, while a zero return or any other error throws rather than looping forever.
    while (done < Count) {
        const ssize_t got = ::getrandom(bytes.data() + done, Count - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw ECryptoError(FormatMessage(SCryptoFailure, "getrandom"));
        done += static_cast<size_t>(got);
    }
    return bytes;
}

} // namespace kpCrypto
