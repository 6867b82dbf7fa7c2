#include "kpClasses.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

const char* const SInvalidInteger = "'%s' is not a valid integer value";
const char* const SInvalidCast = "Invalid type cast";
const char* const SListIndexError = "List index out of bounds (%d)";

std::string FormatMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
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

bool TryStrToInt(const std::string& text, int32_t& value) {
    // Like the run time: surrounding blanks are not allowed, one leading '+' or '-' is.
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return false;
    }
    int32_t parsed = 0;
    auto [end, error] = std::from_chars(first, last, parsed);
    if (first == last || error != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

int32_t StrToInt(const std::string& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(FormatMessage(SInvalidInteger, text.c_str()));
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
