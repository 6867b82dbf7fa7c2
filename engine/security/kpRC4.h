// The RC4 stream cipher of the standard security handler; encrypting and decrypting are the same operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TkpRC4 {
public:
    // A key of 1 to 256 bytes, else an Exception with the message "RC4: Invalid key length".
    explicit TkpRC4(std::string_view Key);

    // Output may be the same buffer as Input. The key stream continues from one call to the next.
    void Process(const void* Input, void* Output, size_t Count);
    std::string Process(std::string_view Bytes);

    // One cipher run over Bytes under Key.
    static std::string Crypt(std::string_view Key, std::string_view Bytes);

private:
    std::array<uint8_t, 256> FState;
    uint8_t FI = 0;
    uint8_t FJ = 0;
};
