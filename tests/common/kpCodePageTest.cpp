/*
 * Tests the Windows-1252, UTF-8 and 16-bit text conversions, StrToInt's strict parsing and its
 * EConvertError message, and reading, writing and copying in TkpMemoryStream.
 */
#include "kpCodePage.h"
#include "kpClasses.h"
#include "kpStreams.h"

#include <gtest/gtest.h>

TEST(CodePage, Windows1252RoundTripsEveryDefinedByte) {
    EXPECT_EQ(AnsiToWide("\x80\x9f\xe9"), std::u16string(u"\u20AC\u0178\u00E9"));
    // Each of the 256 single bytes must survive the trip to wide text and back.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(WideToAnsi(AnsiToWide(one)), one) << b;
    }
    // A character Windows-1252 lacks becomes "?".
    EXPECT_EQ(WideToAnsi(u"\u4E2D"), "?");
}

TEST(CodePage, Utf8RoundTripIncludingSurrogatePairs) {
    // U+1F600 takes a surrogate pair in UTF-16 and four bytes in UTF-8.
    const std::u16string text = u"Fusion é \u20AC \U0001F600";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(WideToUtf8(u"\u00E9"), "\xC3\xA9");
}

TEST(RunTimeErrors, StrToIntAcceptsOnlyWholeIntegers) {
    EXPECT_EQ(StrToInt("-42"), -42);
    EXPECT_EQ(StrToInt("+7"), 7);
    // Rejected: empty text, trailing letters, a leading space, a number too large, two signs and a
    // sign alone.
    for (const char* bad : {"", "12a", " 1", "99999999999", "+-5", "-"}) {
        try {
            StrToInt(bad);
            FAIL() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
        }
    }
}

TEST(MemoryStream, WritesReadsAndCopies) {
    TkpMemoryStream source("hello world");
    source.SetPosition(6);
    TkpMemoryStream target;
    // The source stands at position 6, yet all 11 bytes are copied.
    EXPECT_EQ(target.CopyFrom(source, 0), 11); // 0 copies the whole source
    EXPECT_EQ(target.Bytes(), "hello world");
    target.SetPosition(5);
    // Writing at position 5 overwrites "wo" rather than inserting.
    target.WriteString("!!");
    EXPECT_EQ(target.Bytes(), "hello!!orld");
    char buffer[4];
    target.SetPosition(9);
    // From position 9 of 11 bytes only 2 remain; ReadBuffer then needs more than is left and
    // raises.
    EXPECT_EQ(target.Read(buffer, 4), 2);
    EXPECT_THROW(target.ReadBuffer(buffer, 1), EReadError);
}
