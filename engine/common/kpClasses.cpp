/*
 * Formats and bounds the engine's messages and parses integers. PrintableText escapes bytes a
 * terminal would misshow and passes valid UTF-8 through, using Utf8SequenceAt to check each
 * multibyte run. MessageAboutFile and Exception::AddPlace put a file name before a message, and
 * ShortText cuts the result to MaxMessageLength. StrToInt raises EConvertError for what
 * TryStrToInt refuses, quoting the text cut to MaxQuotedLength.
 */
#include "kpClasses.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

const char* const SInvalidInteger = "'%s' is not a valid integer value";
const char* const SInvalidCast = "Invalid type cast";
const char* const SListIndexError = "List index out of bounds (%d)";

namespace {

// The length of the valid UTF-8 sequence of two to four bytes at Text[I], or 0.
size_t Utf8SequenceAt(const std::string& Text, size_t I) {
    const auto byte = [&](size_t K) { return static_cast<unsigned char>(Text[K]); };
    const unsigned char lead = byte(I);
    size_t length = 0;
    uint32_t code = 0;
    // Leads C0, C1 and F5 to FF, and continuation bytes 80 to BF, keep length 0 and are refused.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07u;
    if (length == 0 || I + length > Text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(I + k) & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (byte(I + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no valid UTF-8.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 decodes to D800, a
    // surrogate.
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

} // namespace

std::string PrintableText(const std::string& Text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        const auto c = static_cast<unsigned char>(Text[i]);
        // DEL (127), tab and newline fall outside this range and become \x7F, \x09 and \x0A.
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t length = c >= 0x80 ? Utf8SequenceAt(Text, i) : 0; length != 0) {
            out.append(Text, i, length);
            i += length;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++i;
        }
    }
    return out;
}

std::string MessageAboutFile(const std::string& FileName, const std::string& Message) {
    const std::string message = PrintableText(Message);
    if (!FileName.empty() && message.rfind(FileName, 0) == 0)
        return message;
    return FileName + ": " + message;
}

std::string FormatMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The length is measured on a copy, since a va_list can be walked only once. The second call
    // writes into length + 1 bytes to leave room for the terminating null, which is then cut off.
    // An empty or failing format gives an empty string.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (length > 0) {
        result.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(result.data(), result.size(), format, args);
        result.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

std::string ShortText(std::string_view Text, size_t MaxLength) {
    if (Text.size() <= MaxLength)
        return std::string(Text);
    // Ten characters with MaxLength 8 give the first 5 plus "...". For MaxLength below 4, keep is
    // 0 and the result is "..." alone.
    const size_t keep = MaxLength > 3 ? MaxLength - 3 : 0;
    return std::string(Text.substr(0, keep)) + "...";
}

void Exception::AddPlace(std::string_view Place) {
    // A long path keeps its end, where the file's own name is; the reason keeps what room is left.
    constexpr size_t MaxPlaceLength = 120;
    // A 200-character path becomes "..." and its last 117 characters, 120 in all.
    std::string place = Place.size() <= MaxPlaceLength
                            ? std::string(Place)
                            : "..." + std::string(Place.substr(Place.size() - (MaxPlaceLength - 3)));
    FMessage = ShortText(place + ": " + FMessage, MaxMessageLength);
}

bool TryStrToInt(std::string_view text, int32_t& value) {
    // Up to nine digits, what object numbers and most other numbers are, cannot overflow: added up directly.
    if (!text.empty() && text.size() <= 9) {
        int32_t digits = 0;
        size_t i = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            digits = digits * 10 + (text[i] - '0');
        // A sign, a tenth digit or any other character falls through to from_chars.
        if (i == text.size()) {
            value = digits;
            return true;
        }
    }
    // Like the run time: surrounding blanks are not allowed, one leading '+' or '-' is.
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes '-' but not '+', so one '+' is skipped here. "+-5" is refused because
    // from_chars would otherwise read it as -5.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return false;
    }
    int32_t parsed = 0;
    auto [end, error] = std::from_chars(first, last, parsed);
    // first == last catches "" and "+". end != last catches trailing text such as "12a", and an
    // error is set for values outside int32_t such as "2147483648".
    if (first == last || error != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(FormatMessage(SInvalidInteger, ShortText(text, MaxQuotedLength).c_str()));
    return value;
}

void RaiseInvalidCast() {
    throw EInvalidCast(SInvalidCast);
}

std::string TkpComponent::About() const {
    return "Norvalis Quillkit";
}

std::string TkpComponent::Version() const {
    return "2.5";
}
