/*
 * Turns a password into the UTF-8 bytes the AES-256 handler hashes. The input is decoded as strict
 * UTF-8 or, failing that, converted through AnsiToWide. Non-ASCII spaces then become U+0020, the
 * listed characters are dropped, and everything else is encoded again as UTF-8.
 */
#include "kpSASLprep.h"

#include "kpCodePage.h"

#include <optional>
#include <vector>

namespace {

// Strict UTF-8 (no overlong forms, no surrogates), or nothing.
std::optional<std::vector<char32_t>> DecodeUtf8(std::string_view Text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < Text.size();) {
        const auto lead = static_cast<unsigned char>(Text[i]);
        size_t count = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            count = 2;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            count = 3;
            c = lead & 0x07;
        } else {
            return std::nullopt;
        }
        // Rejects a sequence cut off by the end of the text; for a single byte (count 0) the loop
        // condition already guarantees i < size.
        if (i + count >= Text.size())
            return std::nullopt;
        for (size_t k = 1; k <= count; ++k) {
            const auto next = static_cast<unsigned char>(Text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // The smallest value each length may encode. E0 80 80 decodes to 0, below 0x800, and is
        // refused as overlong; F4 90 80 80 decodes to 0x110000, above 0x10FFFF.
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (c < least[count] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        out.push_back(c);
        i += count + 1;
    }
    return out;
}

// Code points arrive from DecodeUtf8 (at most 0x10FFFF) or from 16-bit units, so four bytes always
// suffice.
void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

bool IsNonAsciiSpace(char32_t C) {
    return C == 0x00A0 || C == 0x1680 || (C >= 0x2000 && C <= 0x200B) || C == 0x202F || C == 0x205F ||
           C == 0x3000;
}

bool IsMappedToNothing(char32_t C) {
    return C == 0x00AD || C == 0x034F || C == 0x1806 || (C >= 0x180B && C <= 0x180D) || C == 0x200C ||
           C == 0x200D || C == 0x2060 || (C >= 0xFE00 && C <= 0xFE0F) || C == 0xFEFF;
}

} // namespace

std::string SASLprepPassword(std::string_view Password) {
    std::vector<char32_t> chars;
    if (auto decoded = DecodeUtf8(Password)) {
        chars = std::move(*decoded);
    } else {
        // Each 16-bit unit from AnsiToWide becomes one code point as it stands.
        for (char16_t c : AnsiToWide(std::string(Password)))
            chars.push_back(c);
    }
    std::string out;
    // A password that is empty, or made only of characters mapped to nothing, yields an empty
    // string.
    for (char32_t c : chars) {
        if (IsNonAsciiSpace(c))
            out += ' ';
        else if (!IsMappedToNothing(c))
            AppendUtf8(out, c);
    }
    return out;
}
