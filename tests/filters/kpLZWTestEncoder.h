// A plain PDF LZW encoder for the tests and benchmarks of the decoder (the engine has no encoder).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// Packs codes of given widths, most significant bit first.
class TBitWriter {
public:
    void Put(int Code, int Width) {
        FBits = FBits << Width | static_cast<uint64_t>(Code);
        FCount += Width;
        while (FCount >= 8) {
            FBytes.push_back(static_cast<char>(FBits >> (FCount - 8)));
            FCount -= 8;
        }
    }
    std::string Bytes() const {
        std::string result = FBytes;
        if (FCount > 0)
            result.push_back(static_cast<char>(FBits << (8 - FCount)));
        return result;
    }

private:
    std::string FBytes;
    uint64_t FBits = 0;
    int FCount = 0;
};

// Early change, a clear code first and again, 12 bits wide, when the decoder's table is full: what other
// programs write (qpdf reads it back).
inline std::string LZWEncode(const std::string& Data) {
    TBitWriter writer;
    std::unordered_map<uint32_t, int> table; // (prefix code, next byte) -> code
    int emitted = 0;                         // codes since the last clear; the decoder holds 257 + emitted
    const auto width = [&emitted] {
        const int size = 257 + emitted;
        return size >= 2047 ? 12 : size >= 1023 ? 11 : size >= 511 ? 10 : 9;
    };
    const auto clear = [&] {
        writer.Put(256, width());
        table.clear();
        emitted = 0;
    };
    clear();
    int current = -1;
    for (const char c : Data) {
        const auto byte = static_cast<uint8_t>(c);
        if (current < 0) {
            current = byte;
            continue;
        }
        const uint32_t key = static_cast<uint32_t>(current) << 8 | byte;
        if (const auto found = table.find(key); found != table.end()) {
            current = found->second;
            continue;
        }
        writer.Put(current, width());
        table.emplace(key, 258 + emitted);
        if (257 + ++emitted == 4095)
            clear();
        current = byte;
    }
    if (current >= 0) {
        writer.Put(current, width());
        ++emitted;
    }
    writer.Put(257, width());
    return writer.Bytes();
}
