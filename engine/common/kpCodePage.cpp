/*
 * Converts text between Windows-1252 bytes and UTF-16, and between UTF-16 and UTF-8. Every byte
 * outside 0x80..0x9F maps to the code unit of the same value; bytes in that block go through
 * kHighTable, and ReverseTable serves the opposite direction for them. The UTF-8 functions never
 * fail: malformed input becomes U+FFFD, and the conversion goes on.
 */
#include "kpCodePage.h"

#include <unordered_map>

namespace {

// Bytes 0x80..0x9F of Windows-1252; 0 marks the five bytes the code page leaves undefined, which map to the
// C1 control of the same value, as the system's conversion does.
constexpr char16_t kHighTable[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t ByteToChar(unsigned char b) {
    // Only the defined entries of the 0x80..0x9F block are remapped, e.g. 0x80 gives 0x20AC; 0x81,
    // an undefined entry, and 0xE9, outside the block, come back as 0x0081 and 0x00E9.
    if (b >= 0x80 && b < 0xA0 && kHighTable[b - 0x80] != 0)
        return kHighTable[b - 0x80];
    return b;
}

const std::unordered_map<char16_t, char>& ReverseTable() {
    // Built once, on the first call. Because undefined bytes map to themselves, the map also holds
    // U+0081 → 0x81, so those five C1 controls survive a round trip.
    static const auto table = [] {
        std::unordered_map<char16_t, char> map;
        for (int b = 0x80; b < 0xA0; ++b)
            map.emplace(ByteToChar(static_cast<unsigned char>(b)), static_cast<char>(b));
        return map;
    }();
    return table;
}

} // namespace

std::u16string AnsiToWide(const std::string& Bytes) {
    std::u16string result;
    result.reserve(Bytes.size());
    for (char c : Bytes)
        result.push_back(ByteToChar(static_cast<unsigned char>(c)));
    return result;
}

std::string WideToAnsi(const std::u16string& Text) {
    std::string result;
    result.reserve(Text.size());
    for (char16_t c : Text) {
        // U+0080..U+009F are not copied directly, since most of those bytes stand for other
        // characters here; they reach the map, which holds only the five undefined ones.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            result.push_back(static_cast<char>(c));
        else if (auto it = ReverseTable().find(c); it != ReverseTable().end())
            result.push_back(it->second);
        else
            result.push_back('?');
    }
    return result;
}

std::string WideToUtf8(const std::u16string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        char32_t cp = Text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
            Text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low
            // surrogate is consumed as well.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a lone surrogate
        }
        // Shortest form by range, e.g. U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string Utf8ToWide(const std::string& Text) {
    std::u16string out;
    out.reserve(Text.size());
    size_t i = 0;
    while (i < Text.size()) {
        const auto b = static_cast<unsigned char>(Text[i]);
        // Counts the continuation bytes a lead byte announces; a stray continuation byte or
        // 0xF8..0xFF gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // For a multibyte lead, the last continuation byte must lie inside Text; a single byte is
        // always valid.
        bool valid = extra >= 0 && i + extra < Text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; valid && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(Text[i + k]);
            if ((c & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        // Only one byte is skipped, so a byte that broke the sequence is decoded afresh as a
        // possible lead.
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        // Beyond the BMP, the value becomes a surrogate pair, e.g. 0x1F600 - 0x10000 = 0xF600
        // gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}
