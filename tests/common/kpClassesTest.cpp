/*
 * Tests PrintableText, which keeps well-formed UTF-8 and writes every other byte, control bytes
 * and malformed sequences included, as \x with two uppercase hex digits, and MessageAboutFile,
 * which puts the file name before a message.
 */
#include "kpClasses.h"

#include <gtest/gtest.h>

TEST(PrintableText, KeepsValidUtf8AndEscapesEverythingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"Invalid PDF Header (%PDF-1.4)", "Invalid PDF Header (%PDF-1.4)"},
        {"fichier créé", "fichier créé"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[2J\r\n\x7f", "\\x1B[2J\\x0D\\x0A\\x7F"},
        {"\xff\xfe", "\\xFF\\xFE"},
        {"\xc3", "\\xC3"},                   // a sequence cut short
        {"\xc0\xaf", "\\xC0\\xAF"},          // an overlong form
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"}, // a surrogate
        {"\xf0\x9f\x93\x84", "\xf0\x9f\x93\x84"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(PrintableText(text), shown) << shown;
}

TEST(MessageAboutFile, PutsTheFileFirstOnce) {
    EXPECT_EQ(MessageAboutFile("a.pdf", "Invalid type cast"), "a.pdf: Invalid type cast");
    // The message already starts with "dir/b", so no name is put before it.
    EXPECT_EQ(MessageAboutFile("dir/b", "dir/b.pdf File Not Found"), "dir/b.pdf File Not Found");
    // The control byte in the message is escaped after the name is added.
    EXPECT_EQ(MessageAboutFile("c.pdf", "Invalid PDF Header (\x01%PD)"),
              "c.pdf: Invalid PDF Header (\\x01%PD)");
}
