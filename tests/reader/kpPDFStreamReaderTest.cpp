/*
 * Exercises the PDF stream reader over in-memory text. It covers object parsing from a table of
 * inputs with the token left after each, tokens and peeking, error messages and exception classes,
 * and stream data found by /Length and corrected when that length is wrong. It also covers header
 * and startxref lookup, trailers, the source kinds the reader accepts and decryption of strings
 * and stream data. Describe turns a parsed object into a short text so each table row can state
 * the expected result, and RaisedBy turns a raised exception into its message so rows can state
 * failures the same way.
 */
#include "kpClasses.h"
#include "kpPDFCrypt.h"
#include "kpPDFParsers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Document ID given to every reader here; references and indirect objects it parses carry it.
constexpr uint32_t kDoc = 4242;

// A reader over bytes that it keeps alive itself.
struct ReaderOn {
    // Source is declared before Reader, so it is built first and the reader receives the address
    // of a live stream; swapping the two members would hand it an unbuilt one.
    explicit ReaderOn(std::string Bytes) : Source(std::move(Bytes)), Reader(kDoc, &Source) {}
    TkpMemoryStream Source;
    TkpPDFStreamReader Reader;
};

// A compact description of an object, so that tables can state what a parse must give.
std::string Describe(const TkpPDFObject* Obj) {
    // A missing object prints as "nil", kept apart from the PDF null object, which prints "null".
    if (!Obj)
        return "nil";
    switch (Obj->ObjectType) {
    case otNull:
        return "null";
    case otBoolean:
        return static_cast<const TkpPDFBooleanObject*>(Obj)->Value ? "true" : "false";
    case otInteger:
        return "i:" + std::to_string(static_cast<const TkpPDFIntegerObject*>(Obj)->Value);
    case otInt64:
        return "l:" + std::to_string(static_cast<const TkpPDFInt64Object*>(Obj)->Value);
    case otReal: {
        char text[32];
        // %g drops trailing fractional zeros, so "3." reads back as "r:3" and "-.25" as "r:-0.25".
        snprintf(text, sizeof text, "r:%g", static_cast<const TkpPDFRealObject*>(Obj)->Value);
        return text;
    }
    case otString: {
        const auto* s = static_cast<const TkpPDFStringObject*>(Obj);
        // String values keep their delimiters, so together with the prefix a row shows both kind
        // and bytes, e.g. "x:<48 65>".
        return (s->IsHex ? "x:" : "s:") + s->Value;
    }
    case otName:
        return static_cast<const TkpPDFNameObject*>(Obj)->Value;
    case otArray: {
        std::string out = "[";
        for (const auto& item : static_cast<const TkpPDFArrayObject*>(Obj)->Items)
            out += (out.size() > 1 ? " " : "") + Describe(item.get());
        return out + "]";
    }
    case otDictionary: {
        const auto* d = static_cast<const TkpPDFDictObject*>(Obj);
        std::string out = "<<";
        for (int32_t i = 0; i < d->Count(); ++i)
            out += (i ? " " : "") + d->KeyAt(i) + " " + Describe(d->ValueAt(i));
        return out + ">>";
    }
    case otStream: {
        const auto* s = static_cast<const TkpPDFStreamObject*>(Obj);
        // "+data" appears only when the stream already holds its bytes; the parse table expects
        // streams without it.
        return "stream" + Describe(s->Dictionary.get()) + (s->Data ? "+data" : "");
    }
    case otIndirectReference: {
        const auto* r = static_cast<const TkpPDFIndirectReference*>(Obj);
        return std::to_string(r->ObjectNumber) + " " + std::to_string(r->GenerationNumber) + " R";
    }
    case otIndirectObject: {
        const auto* o = static_cast<const TkpPDFIndirectObject*>(Obj);
        return std::to_string(o->ObjectNumber) + " " + std::to_string(o->GenerationNumber) + " obj " +
               Describe(o->Value.get());
    }
    }
    // Reached for an ObjectType not listed above.
    return "?";
}

// Runs Action and returns "Class: message" of what it raised, or "(none)".
template <class E> std::string RaisedBy(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const E& e) {
        return e.Message();
    } catch (const Exception& e) {
        return "other exception: " + e.Message();
    }
    return "(none)";
}

} // namespace

TEST(StreamReader, ObjectsFromText) {
    struct Case {
        std::string Input, Expected, Rest;
    };
    // Each row reads one object, then gives the next token, which shows where reading stopped. A
    // reference needs an exact "R" standing alone: "12 0 r" and "12 0 Rx" give the integer 12 and
    // leave "0". 2147483648 no longer fits 32 bits and becomes an Int64, while -2147483648 still
    // fits. "1.2.3" is not a number and comes back as a string. An indirect object stops before
    // "stream", whose bytes ReadStreamData reads, and "]" in place of a value gives null and is
    // left unread.
    const Case cases[] = {
        {"12 0 R", "12 0 R", ""},
        {"12 0 r", "i:12", "0"},
        {"12  0\nR/X", "12 0 R", "/X"},
        {"12 0 Rx", "i:12", "0"},
        {"12 0 %c\nR", "12 0 R", ""},
        {"1234567890 0 R", "1234567890 0 R", ""},
        {"[1 2 3 R 4]", "[i:1 2 3 R i:4]", ""},
        {"[0 0 612 792]", "[i:0 i:0 i:612 i:792]", ""},
        {"[1.5 -.25 3.]", "[r:1.5 r:-0.25 r:3]", ""},
        {"[+7]", "[i:7]", ""},
        {"2147483648", "l:2147483648", ""},
        {"-2147483648", "i:-2147483648", ""},
        {"1.2.3", "s:1.2.3", ""},
        {"(a(b)c)", "s:(a(b)c)", ""},
        {"(a\\(b)", "s:(a(b)", ""},
        {"(one\\\r\ntwo\\\nthree)", "s:(onetwothree)", ""},
        {"(tab\\tend)", "s:(tab\tend)", ""},
        {"<48 65>", "x:<48 65>", ""},
        {"<< /A 1 /B 2 /A 3 >>", "<</B i:2 /A i:3>>", ""}, // a repeated key keeps its last value
        {"<</Type/Page>>", "<</Type /Page>>", ""},
        {"/A#20B/C", "/A#20B", "/C"},
        {"<< /A >>", "<</A null>>", ""},
        {"<</K[1 2]/R 3 0 R/S(x)/D<</N null>>>>", "<</K [i:1 i:2] /R 3 0 R /S s:(x) /D <</N null>>>>", ""},
        {"true false", "true", "false"},
        {"nullx", "null", "x"},
        {"% comment\r\n42", "i:42", ""},
        {std::string("%a\r%b\n \t\0 7", 11), "i:7", ""},
        {"]", "nil", "]"},
        {"[(a)/b<<>>[]]", "[s:(a) /b <<>> []]", ""},
        {"7 0 obj\n<</Length 3>>\nstream\r\nabc\r\nendstream", "7 0 obj stream<</Length i:3>>", "stream"},
        {"7 1 OBJ 5 endobj", "7 1 obj i:5", "endobj"},
        {"3 0 obj ] endobj", "3 0 obj null", "]"},
    };
    for (const auto& c : cases) {
        ReaderOn r(c.Input);
        TkpPDFObjectPtr obj = r.Reader.ReadObject();
        EXPECT_EQ(Describe(obj.get()), c.Expected) << c.Input;
        // Blanks after the object are skipped first, so the token compared is the next one in the
        // text.
        r.Reader.SkipWhiteSpace();
        EXPECT_EQ(r.Reader.ReadToken(), c.Rest) << c.Input;
    }
}

TEST(StreamReader, LargeDictionaryWithARepeatedKeyKeepsItsLastValue) {
    // Twenty keys /K0 to /K19 come first, then /K5 again; the expected text drops /K5 from its
    // first place and appends it with the last value, just as "/A 1 /B 2 /A 3" gives "/B 2 /A 3".
    std::string text = "<<", expected = "<<";
    for (int i = 0; i < 20; ++i)
        text += " /K" + std::to_string(i) + " " + std::to_string(i);
    for (int i = 0; i < 20; ++i)
        if (i != 5)
            expected += (i ? " /K" : "/K") + std::to_string(i) + " i:" + std::to_string(i);
    ReaderOn r(text + " /K5 (last) >>");
    EXPECT_EQ(Describe(r.Reader.ReadObject().get()), expected + " /K5 s:(last)>>");
}

// A value that fails inside nested arrays and dictionaries is passed over without its items or entries
// read so far turning up in the enclosing ones.
TEST(StreamReader, RepairedValueLeavesNoPartsInTheEnclosingObjects) {
    // <zz> and <y> are not valid hex strings. With RepairSyntax set, the dictionary entry that
    // holds the failure gets null. So /K loses the whole array [2 ...] and /N loses its string,
    // while the outer array still gets 1, both dictionaries and 7.
    ReaderOn r("[1 << /K [2 <zz> ] /L [3 4] >> << /M [5 << /N <y> >> 6] >> 7] << /P 8 >>");
    r.Reader.RepairSyntax = true;
    EXPECT_EQ(Describe(r.Reader.ReadObject().get()),
              "[i:1 <</K null /L [i:3 i:4]>> <</M [i:5 <</N null>> i:6]>> i:7]");
    // Reading resumes after the repaired array, at the next dictionary.
    EXPECT_EQ(Describe(r.Reader.ReadObject().get()), "<</P i:8>>");
}

TEST(StreamReader, ReferencesAndObjectsCarryTheReadersIdentity) {
    ReaderOn r("12 3 R 9 2 obj (s) endobj");
    auto ref = r.Reader.ReadObject();
    ASSERT_TRUE(ref->IsIndirectReference());
    EXPECT_EQ(static_cast<TkpPDFIndirectReference*>(ref.get())->DocumentID, kDoc);
    auto obj = r.Reader.ReadObject();
    ASSERT_TRUE(obj->IsIndirectObject());
    EXPECT_EQ(static_cast<TkpPDFIndirectObject*>(obj.get())->DocumentID, kDoc);
    // Reading "9 2 obj" leaves its number and generation as the reader's current object.
    EXPECT_EQ(r.Reader.CurrentObjectNumber, 9);
    EXPECT_EQ(r.Reader.CurrentGeneration, 2);
}

TEST(StreamReader, Tokens) {
    struct Case {
        std::string Input, Token, Peeked;
    };
    // Each row gives the first token, then the token PeekToken sees next. Peeking gives "" when
    // the next byte after blanks is a delimiter such as "/", ">" or "(", while "{", "}" and "%"
    // stay inside a token. A form feed is not skipped as a blank and starts the token "\f1".
    const Case cases[] = {
        {"/Name /Next", "/Name", ""}, // the first byte is tested too
        {"] >>", "]", ""},
        {"abc{def}%x\n(", "abc{def}%x", ""},
        {"  \f1 2", "\f1", "2"},
        {std::string("ab\0cd e", 7), "ab", "cd"},
        {"", "", ""},
        {"x", "x", ""},
    };
    for (const auto& c : cases) {
        ReaderOn r(c.Input);
        r.Reader.SkipWhiteSpace();
        EXPECT_EQ(r.Reader.ReadToken(), c.Token) << c.Input;
        const int64_t before = r.Reader.Position();
        EXPECT_EQ(r.Reader.PeekToken(), c.Peeked) << c.Input;
        // Only requires that peeking does not move the position backwards.
        EXPECT_GE(r.Reader.Position(), before);
        // Only the first Peeked.size() bytes are compared: the token read next must begin with
        // what the peek returned.
        EXPECT_EQ(r.Reader.ReadToken().substr(0, c.Peeked.size()), c.Peeked) << c.Input;
    }
    // NUL ends a token but not a name or a peeked token.
    ReaderOn nul(std::string("ab\0cd e", 7));
    // From the start, the peek runs through the NUL and returns all five bytes, and the position
    // stays at 0.
    EXPECT_EQ(nul.Reader.PeekToken(), std::string("ab\0cd", 5));
    EXPECT_EQ(nul.Reader.Position(), 0);
    // A comment that runs to the end of the data ends skipping there.
    ReaderOn r("  % to the end");
    r.Reader.SkipWhiteSpace();
    EXPECT_EQ(r.Reader.Position(), r.Source.Size());
}

TEST(StreamReader, ParseErrors) {
    struct Case {
        std::string Input, Message;
    };
    // Each row reads one object and gives the message. "<< 1 2 >>" fails because a key must be a
    // name. 300 opening brackets pass the 256-level limit both bare and inside an indirect object.
    // "stream" after an array instead of a dictionary gives "Invalid type cast".
    const Case cases[] = {
        {"tru", "Expected boolean (true) object"},
        {"fals", "Expected boolean (false) object"},
        {"nul", "Expected PDF null object"},
        {"endobj", "'endobj' is not a valid integer value"},
        {"x 0 R", "'x' is not a valid integer value"},
        {"1 y obj 2", "'y' is not a valid integer value"},
        {"<< 1 2 >>", "Error reading PDF name string (1)"},
        {"(abc", "Unexpected end of data in PDF string"},
        {"(abc\\", "Unexpected end of data in PDF string"},
        {"<4142", "Unexpected end of data in PDF string"},
        {"<41\\42>", "Error reading PDF string (\\)"},
        {"<41 (42)>", "Error reading PDF string (()"},
        {"<4<1>42>", "Error reading PDF string (<)"}, // hex strings do not nest
        {"[1 2", "Unexpected end of data in PDF array"},
        {"[1 [", "Unexpected end of data in PDF array"},
        {"<< /A 1", "Unexpected end of data in PDF dictionary"},
        {"<< /A", "Unexpected end of data in PDF dictionary"},
        {"", "Unexpected end of data where a PDF object was expected"},
        {"  % nothing else", "Unexpected end of data where a PDF object was expected"},
        {std::string(300, '['), "PDF objects nested too deeply (more than 256 levels)"},
        {"1 0 obj " + std::string(300, '['), "PDF objects nested too deeply (more than 256 levels)"},
        {"1 0 obj [1] stream", "Invalid type cast"},
    };
    for (const auto& c : cases) {
        ReaderOn r(c.Input);
        // RaisedBy with Exception catches every class, so this table checks messages only; the
        // classes are checked one at a time below.
        EXPECT_EQ(RaisedBy<Exception>([&] { r.Reader.ReadObject(); }), c.Message) << c.Input;
    }
    // The classes, for one case each.
    ReaderOn strings("(abc");
    EXPECT_EQ(RaisedBy<EStringReadError>([&] { strings.Reader.ReadObject(); }),
              "Unexpected end of data in PDF string");
    ReaderOn arrays("(x)");
    // Called directly, ReadArray names in its message the byte it found in place of "[".
    EXPECT_EQ(RaisedBy<EArrayReadError>([&] { arrays.Reader.ReadArray(); }), "Error reading PDF array (()");
    ReaderOn dicts("<a");
    EXPECT_EQ(RaisedBy<EDictionaryReadError>([&] { dicts.Reader.ReadDictionary(); }),
              "Error reading PDF dictionary (a)");
    ReaderOn notString("[x");
    // ReadString names the byte found when the data does not start a string.
    EXPECT_EQ(RaisedBy<EStringReadError>([&] { notString.Reader.ReadString(); }),
              "Error reading PDF string ([)");
    ReaderOn names("<< 1 2 >>");
    EXPECT_EQ(RaisedBy<ENameReadError>([&] { names.Reader.ReadObject(); }),
              "Error reading PDF name string (1)");
    ReaderOn booleans("tru");
    EXPECT_EQ(RaisedBy<EBooleanError>([&] { booleans.Reader.ReadObject(); }),
              "Expected boolean (true) object");
    ReaderOn integers("endobj");
    EXPECT_EQ(RaisedBy<EConvertError>([&] { integers.Reader.ReadObject(); }),
              "'endobj' is not a valid integer value");
}

TEST(StreamReader, StreamDataFoundByLengthAndCorrected) {
    // Twelve bytes, so 12 is the right /Length for every row that uses body.
    const std::string body = "0123456789AB";
    struct Case {
        std::string Text;
        int64_t Length;
        std::string Data;
    };
    // A wrong length gives the data up to "endstream" without the line end that comes before it.
    const Case cases[] = {
        {"stream\r\n" + body + "\r\nendstream", 12, body},
        {"stream\r\n" + body + "\r\nendstream", 10, body},
        {"stream\r\n" + body + "\r\nendstream", 20, body},
        {"stream\r\n" + body + "\r\nendstream", 1000000000, body},
        {"stream\r\n" + body + "\r\nendstream", -5, body},
        // Lengths at the ends of the range once overflowed the position sums.
        {"stream\r\n" + body + "\r\nendstream", INT64_MAX, body},
        {"stream\r\n" + body + "\r\nendstream", INT64_MIN, body},
        {"stream \t\n" + body + "endstream", 12, body},
        {"stream\nabc\nendstream", 1, "abc"},
        {"stream\r\nendstream", 0, ""},
        {"stream\r\nendstream", 5, ""},
    };
    // With "stream \t\n", the blanks after the keyword are passed over before the line end, and
    // data with no line end before "endstream" is still found whole. Lengths of 1, 5 and 0 are
    // corrected the same way as 10 or 20.
    for (const auto& c : cases) {
        ReaderOn r(c.Text);
        // The last two arguments are the object number and generation, the same pair the
        // decryption test passes as 5 and 0.
        auto data = r.Reader.ReadStreamData(c.Length, 1, 0);
        EXPECT_EQ(data->Bytes(), c.Data) << c.Text << " /Length " << c.Length;
        EXPECT_EQ(data->Position(), 0);
        // After reading, the data is rewound to 0, and the reader stands past "endstream" at the
        // end of the source.
        EXPECT_EQ(r.Reader.Position(), r.Source.Size()) << c.Text;
    }
    ReaderOn beyond("stream\r\nabc\r\nendstream");
    // A position past the end is accepted here; the error comes only when data is read.
    beyond.Reader.SetPosition(1000);
    EXPECT_EQ(RaisedBy<EStreamReadError>([&] { beyond.Reader.ReadStreamData(3, 1, 0); }),
              "Error reading PDF stream");
    beyond.Reader.SetPosition(1000);
    // Beyond the end, peeking and reading give empty tokens rather than raising, and ReadObject
    // reports the end of data.
    EXPECT_EQ(beyond.Reader.PeekToken(), "");
    EXPECT_EQ(beyond.Reader.ReadToken(), "");
    EXPECT_EQ(RaisedBy<Exception>([&] { beyond.Reader.ReadObject(); }),
              "Unexpected end of data where a PDF object was expected");
    ReaderOn noKeyword("strem\r\nabc endstream");
    // A misspelled "stream" keyword raises the same class as a bad position.
    EXPECT_EQ(RaisedBy<EStreamReadError>([&] { noKeyword.Reader.ReadStreamData(3, 1, 0); }),
              "Error reading PDF stream");
    ReaderOn noEnd("stream\r\nabcdef");
    // With no "endstream", the length cannot be corrected and EEndStreamError is raised.
    EXPECT_EQ(RaisedBy<EEndStreamError>([&] { noEnd.Reader.ReadStreamData(3, 1, 0); }),
              "Expected PDF endstream");
    // A zero length before data is as wrong as any other.
    ReaderOn zeroButData("stream\r\nabc\r\nendstream");
    EXPECT_EQ(zeroButData.Reader.ReadStreamData(0, 1, 0)->Bytes(), "abc");
}

TEST(StreamReader, Header) {
    struct Case {
        std::string Text, Message;
        TkpPDFVersion Version;
        int64_t Offset = 0;
        bool Strict = false;
    };
    // 1000 bytes stay within the 1024 passed over before a header; two copies go past that limit.
    const std::string junk(1000, 'j');
    const Case cases[] = {
        {"%PDF-1.4\n", "", pvPDF14},
        {"%PDF-1.0 x", "", pvPDF10},
        {"%PDF-1.4%\xE2\xE3\xCF\xD3\n", "", pvPDF14},
        {"%PDF-1.10\n", "", pvPDF11},
        {"%PDF-1.7\n", "", pvPDF17},
        {"%PDF-1.9\n", "", pvPDF17},
        {"%PDF-2.0\n", "", pvPDF20},
        {"%PDF-2.1\n", "", pvPDF20},
        // Bytes before the header, up to 1024 of them, are passed over.
        {" %PDF-1.4\n", "", pvPDF14, 1},
        {"From mail gateway\r\n%PDF-1.5\n", "", pvPDF15, 19},
        {junk + "%PDF-1.3\n", "", pvPDF13, 1000},
        {junk + junk + "%PDF-1.3\n", "Invalid PDF Header (jjjjjjjj)", pvPDF10},
        {"%PDF-3.0\n", "Unsupported PDF Version (%PDF-3.0)", pvPDF10},
        {"%PDF-1.7\n", "Unsupported PDF Version (%PDF-1.7)", pvPDF10, 0, true},
        {"%PDF-2.0\n", "Unsupported PDF Version (%PDF-2.0)", pvPDF10, 0, true},
        {"%PDF-1.6\n", "", pvPDF16, 0, true},
        {"%PDF-1.x\n", "Invalid PDF Header (%PDF-1.x)", pvPDF10},
        {"%PDF-1.\n", "Invalid PDF Header (%PDF-1.)", pvPDF10},
        {"", "Invalid PDF Header ()", pvPDF10},
    };
    // "%PDF-1.10" reads as 1.1, and minor versions above the known ones fall back to 1.7 and 2.0.
    // With Strict set, 1.7 and 2.0 are refused while 1.6 is accepted. A header that is not found
    // is reported with the first eight bytes of the data.
    for (const auto& c : cases) {
        ReaderOn r(c.Text);
        // Position 2 is set first to show that ReadHeader searches from the start: " %PDF-1.4"
        // still gives offset 1.
        r.Reader.SetPosition(2);
        r.Reader.StrictVersion = c.Strict;
        if (c.Message.empty()) {
            EXPECT_EQ(r.Reader.ReadHeader(), c.Version) << c.Text;
            // HeaderOffset counts the bytes before "%PDF", e.g. 19 for the 17-byte mail line plus
            // its CR LF.
            EXPECT_EQ(r.Reader.HeaderOffset, c.Offset) << c.Text;
        } else {
            EXPECT_EQ(RaisedBy<Exception>([&] { r.Reader.ReadHeader(); }), c.Message) << c.Text;
        }
    }
    EXPECT_EQ(VersionText(pvPDF13), "1.3");
    EXPECT_EQ(VersionText(pvPDF20), "2.0");
}

TEST(StreamReader, FindStartXRef) {
    struct Case {
        std::string Text, Message;
        int64_t Offset;
    };
    // The last "startxref" that stands alone wins, so "xstartxref", "startxrefs" and "startxref1"
    // are passed over and 77 is found. Case does not matter and a minus sign is dropped.
    // 99999999999 shows offsets wider than 32 bits, while a number too large for 64 bits cannot be
    // read.
    const Case cases[] = {
        {"xref...startxref\n123\n%%EOF\n", "", 123},
        // Offsets of files beyond 2 GB.
        {"startxref 99999999999", "", 99999999999},
        {"startxref 5\n%%EOF\nstartxref\r\n  77\r\n%%EOF", "", 77},
        {"StartXRef 55", "", 55},
        {"startxref 77\n%%EOF\nxstartxref 5 startxrefs 6 startxref1", "", 77},
        {"startxref\n-12", "", 12},
        {"no such keyword", "Invalid PDF File", 0},
        {"startxref\n%%EOF", "Error reading document. Unable to read offset", 0},
        {"startxref 99999999999999999999", "Error reading document. Unable to read offset", 0},
    };
    for (const auto& c : cases) {
        ReaderOn r(c.Text);
        if (c.Message.empty())
            EXPECT_EQ(r.Reader.FindStartXRef(), c.Offset) << c.Text;
        else
            EXPECT_EQ(RaisedBy<Exception>([&] { r.Reader.FindStartXRef(); }), c.Message) << c.Text;
    }
    ReaderOn offset("startxref x");
    // Class check for the offset failure.
    EXPECT_EQ(RaisedBy<EOffsetError>([&] { offset.Reader.FindStartXRef(); }),
              "Error reading document. Unable to read offset");
}

TEST(StreamReader, Trailer) {
    // Reading starts at "xref"; the dictionary after "trailer" is returned, with /Root kept as a
    // reference.
    ReaderOn r("xref\n0 1\n0000000000 65535 f \ntrailer\n<</Size 1/Root 1 0 R>>\nstartxref");
    EXPECT_EQ(Describe(r.Reader.ReadTrailer().get()), "<</Size i:1 /Root 1 0 R>>");
    // A missing "trailer" keyword, an array in place of the dictionary, or nothing after the
    // keyword each raise ETrailerError.
    for (const std::string text : {"xref\n0 1\ntail <<>>", "xref\n0 1\n", "trailer [1 2]", "trailer"}) {
        ReaderOn bad(text);
        EXPECT_EQ(RaisedBy<ETrailerError>([&] { bad.Reader.ReadTrailer(); }), "Error reading PDF trailer")
            << text;
    }
}

TEST(StreamReader, SourcesOfEveryKind) {
    // A file is read into memory once; the reader does not depend on the file's position afterwards.
    const std::string name = ::testing::TempDir() + "kp_stream_reader_source.pdf";
    {
        // The writer lives in its own block, so the file is written and closed before it is opened
        // for reading.
        TkpFileStream out(name, TkpFileMode::fmCreate);
        out.WriteString("%PDF-1.3\n1 0 obj 42 endobj\nstartxref\n9\n");
        out.Close();
    }
    TkpFileStream file(name, TkpFileMode::fmOpenRead);
    TkpPDFStreamReader reader(1, &file);
    EXPECT_EQ(reader.ReadHeader(), pvPDF13);
    EXPECT_EQ(reader.FindStartXRef(), 9);
    // "%PDF-1.3\n" is nine bytes, so offset 9 is where "1 0 obj" starts, the same number the
    // startxref line gives.
    reader.SetPosition(9);
    EXPECT_EQ(Describe(reader.ReadObject().get()), "1 0 obj i:42");
    std::remove(name.c_str());

    // A null source is refused in the constructor.
    EXPECT_EQ(RaisedBy<EInvalidStream>([] { TkpPDFStreamReader(1, nullptr); }), SNullStream);
    TkpMemoryStream memory("%PDF-1.2");
    TkpReadOnlyFilter other(&memory);
    // A read-only filter is refused even though a memory stream lies under it.
    EXPECT_EQ(RaisedBy<Exception>([&] { TkpPDFStreamReader(1, &other); }), "Unexpected Stream Type");
}

TEST(StreamReader, DecryptsStringsAndStreamDataWhenAttached) {
    // Sets up 128-bit encryption with an owner password. A decryptor then reads the resulting
    // encrypt dictionary and file ID and must authenticate with an empty user password.
    TkpPDFEncryptionSettings settings;
    settings.SetEnabled(true);
    settings.SetLevel(el128bit);
    settings.SetOwnerPassword("o");
    TkpPDFEncryption encryption("a", settings, "b");
    TkpPDFEncryptionSettings readSettings;
    TkpPDFDecrypt decrypt;
    decrypt.ReadEncryptDictionary(*encryption.EncryptDictionary(), encryption.FileIDArray().get(),
                                  readSettings);
    ASSERT_TRUE(decrypt.Authenticate(readSettings, ""));

    const std::string secret = "Hello (world)";
    // Encrypted for object 5 generation 0, the numbers of the object the text wraps it in, because
    // strings are decrypted with the numbers of the object being read.
    const std::string encrypted = encryption.EncryptData(secret, 5, 0);
    // The same ciphertext appears as a hex string (/S) and as an escaped literal (/L), next to an
    // empty hex string (/E); /Length is its exact size.
    const std::string text = "5 0 obj <</S <" + HexEncode(encrypted) + "> /L (" + EscapeLiteral(encrypted) +
                             ") /E <> /Length " + std::to_string(encrypted.size()) + ">>\nstream\n" +
                             encrypted + "\nendstream";
    ReaderOn r(text);
    r.Reader.Decryptor = &decrypt;
    auto obj = r.Reader.ReadObject();
    auto* dict = static_cast<TkpPDFStreamObject*>(static_cast<TkpPDFIndirectObject*>(obj.get())->Value.get())
                     ->Dictionary.get();
    auto* hex = AsType<TkpPDFStringObject>(dict->GetValue("/S"));
    ASSERT_NE(hex, nullptr);
    // A decrypted hex string comes back as a literal string with parentheses.
    EXPECT_FALSE(hex->IsHex);
    EXPECT_EQ(hex->Value, "(" + secret + ")");
    EXPECT_EQ(AsType<TkpPDFStringObject>(dict->GetValue("/L"))->Value, "(" + secret + ")");
    // The empty hex string is left as it was.
    EXPECT_EQ(Describe(dict->GetValue("/E")), "x:<>");
    // Stream data is decrypted with the numbers passed in, here 5 and 0.
    EXPECT_EQ(r.Reader.ReadStreamData(static_cast<int64_t>(encrypted.size()), 5, 0)->Bytes(), secret);

    // -1 marks that no object is being read.
    r.Reader.CurrentObjectNumber = -1;
    r.Reader.CurrentGeneration = -1;
    ReaderOn noNumber("(abc)");
    noNumber.Reader.Decryptor = &decrypt;
    noNumber.Reader.CurrentObjectNumber = -1;
    noNumber.Reader.CurrentGeneration = -1;
    // With a decryptor attached and no current object, reading a string raises EInvalidObjectNo
    // instead of decrypting it.
    EXPECT_EQ(RaisedBy<EInvalidObjectNo>([&] { noNumber.Reader.ReadObject(); }), "Invalid object number");
}
