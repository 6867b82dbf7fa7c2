// What the security handler takes from Nettle (AES in CBC mode, the SHA-2 digests) and from the kernel (its
// cryptographic random generator). MD5 and RC4 stay in units of their own.
#pragma once

#include "kpClasses.h"

#include <cstddef>
#include <string>
#include <string_view>

KP_DECLARE_EXCEPTION(ECryptoError, Exception);

namespace kpCrypto {

constexpr size_t AESBlockSize = 16;

// AES-CBC with a key of 16 or 32 bytes and an IV of 16. With Pad, PKCS#7 padding is added (encrypting) or
// checked and taken off (decrypting); without, the data must be whole blocks.
std::string AESEncryptCBC(std::string_view Key, std::string_view IV, std::string_view Data, bool Pad);
std::string AESDecryptCBC(std::string_view Key, std::string_view IV, std::string_view Data, bool Pad);

std::string SHA256(std::string_view Data);
std::string SHA384(std::string_view Data);
std::string SHA512(std::string_view Data);

// Bytes from the system's cryptographic generator.
std::string RandomBytes(size_t Count);

} // namespace kpCrypto
