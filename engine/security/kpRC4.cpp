/*
 * Implements the RC4 cipher. The constructor runs the key schedule over the 256-byte state, and
 * each Process call draws key stream from the saved state and indices and XORs it into the output.
 */
#include "kpRC4.h"

#include "kpClasses.h"

#include <utility>

namespace {
const char* const SInvalidRC4KeyLength = "RC4: Invalid key length";
}

TkpRC4::TkpRC4(std::string_view Key) {
    if (Key.empty() || Key.size() > 256)
        throw Exception(SInvalidRC4KeyLength);
    for (size_t i = 0; i < 256; ++i)
        FState[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    // Key bytes repeat cyclically: a 5-byte key supplies byte i % 5 at step i, and j wraps modulo
    // 256 through the uint8_t cast.
    for (size_t i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + FState[i] + static_cast<uint8_t>(Key[i % Key.size()]));
        std::swap(FState[i], FState[j]);
    }
}

void TkpRC4::Process(const void* Input, void* Output, size_t Count) {
    auto in = static_cast<const uint8_t*>(Input);
    auto out = static_cast<uint8_t*>(Output);
    // The indices are copied out and written back at the end, so the next call continues the same
    // key stream instead of restarting it.
    uint8_t i = FI, j = FJ;
    for (size_t n = 0; n < Count; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + FState[i]);
        std::swap(FState[i], FState[j]);
        out[n] = in[n] ^ FState[static_cast<uint8_t>(FState[i] + FState[j])];
    }
    FI = i;
    FJ = j;
}

std::string TkpRC4::Process(std::string_view Bytes) {
    std::string out(Bytes.size(), '\0');
    Process(Bytes.data(), out.data(), Bytes.size());
    return out;
}

std::string TkpRC4::Crypt(std::string_view Key, std::string_view Bytes) {
    return TkpRC4(Key).Process(Bytes);
}
