// Conversion between 8-bit text in the ANSI code page (Windows-1252) and UTF-16, and to UTF-8 for display.
#pragma once

#include <string>

std::u16string AnsiToWide(const std::string& Bytes);
// Characters outside the code page become '?'.
std::string WideToAnsi(const std::u16string& Text);

std::string WideToUtf8(const std::u16string& Text);
std::u16string Utf8ToWide(const std::string& Text);
