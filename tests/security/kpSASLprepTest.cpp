/*
 * Checks how SASLprepPassword prepares password bytes. Valid UTF-8 passes through. Invalid,
 * overlong or cut-off UTF-8 is read as Windows-1252 and re-encoded. Some space characters become
 * plain spaces, and some invisible characters are dropped.
 */
#include "kpSASLprep.h"

#include <gtest/gtest.h>

namespace {

TEST(SASLprep, PasswordsAsTheAES256HandlerHashesThem) {
    const struct {
        std::string Description, Given, Prepared;
    } cases[] = {
        {"ASCII stays", "Secret 12", "Secret 12"},
        {"UTF-8 stays", "m\xC3\xA4ster \xE2\x82\xAC \xF0\x9F\x94\x91",
         "m\xC3\xA4ster \xE2\x82\xAC \xF0\x9F\x94\x91"},
        {"Windows-1252 becomes UTF-8", "m\xE4ster \x80", "m\xC3\xA4ster \xE2\x82\xAC"},
        {"no-break and ideographic spaces are spaces",
         "a\xC2\xA0"
         "b\xE3\x80\x80"
         "c",
         "a b c"},
        {"soft hyphen and zero-width joiner are nothing", "pass\xC2\xADwo\xE2\x80\x8Drd", "password"},
        {"byte-order mark is nothing", "\xEF\xBB\xBFkey", "key"},
        {"overlong UTF-8 is taken as Windows-1252", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"cut UTF-8 is taken as Windows-1252", "ab\xC3", "ab\xC3\x83"},
        {"empty", "", ""},
    };
    // The description is printed with a failure, so the failing case is named.
    for (const auto& c : cases)
        EXPECT_EQ(SASLprepPassword(c.Given), c.Prepared) << c.Description;
}

} // namespace
