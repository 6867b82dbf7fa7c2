// The MD5 message digest (RFC 1321), which the standard security handler uses to derive its keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TkpMD5 {
public:
    static constexpr size_t DigestSize = 16;

    TkpMD5() { Init(); }

    void Init();
    void Update(const void* Data, size_t Count);
    void Update(std::string_view Bytes) { Update(Bytes.data(), Bytes.size()); }
    // The 16 digest bytes; the object starts over afterwards.
    std::string Finish();

    // MD5 of Bytes in one call.
    static std::string Digest(std::string_view Bytes);

private:
    void Transform(const uint8_t* Block);

    std::array<uint32_t, 4> FState;
    std::array<uint8_t, 64> FBuffer;
    uint64_t FLength; // bytes hashed so far
};
