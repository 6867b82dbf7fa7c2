// Password text for the AES-256 handler: UTF-8, with SASLprep's mappings applied (non-ASCII spaces to a
// space, the characters it maps to nothing taken out).
#pragma once

#include <string>
#include <string_view>

// Password bytes that are not valid UTF-8 are taken as Windows-1252 text. Unicode normalisation (NFKC) is
// not applied: passwords typed in composed form, which keyboards produce, are unaffected.
std::string SASLprepPassword(std::string_view Password);
