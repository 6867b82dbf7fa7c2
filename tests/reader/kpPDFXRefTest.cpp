/*
 * Tests how TkpCustomPDFDocument reads cross-reference data and loads objects, first with PDF
 * files built in memory and then with a corpus of real files listed by manifest. PdfBuilder
 * appends objects, classic tables, cross-reference streams and object streams to one string and
 * records each object's offset, so a test can point startxref, /Prev or /XRefStm at exact
 * positions. Loaded wraps that string in a memory stream, attaches a reader to a fresh document
 * and collects its status and warning messages. Each test builds a file and calls
 * ReadCrossReference before it reads, loads or copies objects through the document.
 */
#include "../filters/kpLZWTestEncoder.h"
#include "kpCstPDFDoc.h"
#include "kpFlate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace {

// One row of a classic table. Type is the entry letter: 'n' for an object at Offset, 'f' for a
// free number. Table writes Offset as ten digits and Generation as five.
struct XRefEntry {
    int32_t Number;
    int64_t Offset;
    int Generation;
    char Type;
};

// Builds a PDF file in memory: objects, classic tables, cross-reference streams, object streams.
class PdfBuilder {
public:
    // Text starts with the header, so the first object written begins at the header's length. That
    // is 9 bytes for the default, which is why hand-written entries use offset 0000000009 for
    // object 1 of SmallFile.
    explicit PdfBuilder(std::string Header = "%PDF-1.5\n") : Text(std::move(Header)) {}

    // Returns the offset where the object's text begins and records it in Offsets. Writing the
    // same number again, as a newer revision does, replaces the recorded offset while the older
    // text stays in the file.
    int64_t Object(int32_t Number, const std::string& Body, int Generation = 0) {
        const int64_t offset = Size();
        Text += std::to_string(Number) + " " + std::to_string(Generation) + " obj\n" + Body + "\nendobj\n";
        Offsets[Number] = offset;
        return offset;
    }
    // /Length is the exact size of Data. The newline before endstream is not counted, so a reader
    // that honours /Length gets Data back byte for byte.
    int64_t Stream(int32_t Number, const std::string& Dict, const std::string& Data) {
        return Object(Number, "<<" + Dict + " /Length " + std::to_string(Data.size()) + ">>\nstream\n" +
                                  Data + "\nendstream");
    }
    // A classic table over Entries (consecutive numbers share a subsection) and its trailer.
    int64_t Table(const std::vector<XRefEntry>& Entries, const std::string& Trailer,
                  const std::string& LineEnd = "\r\n") {
        // The offset returned is where the keyword xref begins, which is the value startxref and
        // /Prev expect.
        const int64_t at = Size();
        Text += "xref\n";
        // i walks the entries while j finds the end of each run of consecutive numbers. For
        // numbers 0, 1 and 3 the runs are 0..1 and 3, written as subsections "0 2" and "3 1".
        // Entries must already be in the order the subsections should appear.
        for (size_t i = 0; i < Entries.size();) {
            size_t j = i + 1;
            while (j < Entries.size() && Entries[j].Number == Entries[j - 1].Number + 1)
                ++j;
            Text += std::to_string(Entries[i].Number) + " " + std::to_string(j - i) + "\n";
            for (; i < j; ++i) {
                char entry[32];
                // Each entry is ten digits of offset, a space, five digits of generation, a space
                // and the type letter, 18 bytes. With the default two-byte line end that makes 20
                // bytes, the fixed size of a classic entry.
                snprintf(entry, sizeof entry, "%010lld %05d %c", static_cast<long long>(Entries[i].Offset),
                         Entries[i].Generation, Entries[i].Type);
                Text += std::string(entry) + LineEnd;
            }
        }
        Text += "trailer\n" + Trailer + "\n";
        return at;
    }
    // The table entries of the objects written so far ("n"), with object 0 free.
    std::vector<XRefEntry> Entries() const {
        // Generation 65535 on the free head entry is the classic marker. The map keeps numbers
        // ascending, so the result forms as few subsections as the numbers allow.
        std::vector<XRefEntry> entries{{0, 0, 65535, 'f'}};
        for (const auto& [number, offset] : Offsets)
            entries.push_back({number, offset, 0, 'n'});
        return entries;
    }
    // A cross-reference stream with /W [1 4 2] and no filter; each entry is (number, type, field 2, field 3).
    int64_t XRefStream(int32_t Number, const std::vector<std::array<int64_t, 4>>& Entries,
                       const std::string& Extra) {
        // data gets 7 bytes per entry to match /W [1 4 2]. index gets a start-and-count pair for
        // each run of consecutive numbers, in the order given.
        std::string data, index;
        for (size_t i = 0; i < Entries.size(); ++i) {
            // A new /Index pair starts only at the first entry of a run, and the look-ahead counts
            // the run's length; numbers 4, 5 and 6 give the pair "4 3".
            if (i == 0 || Entries[i][0] != Entries[i - 1][0] + 1) {
                size_t j = i + 1;
                while (j < Entries.size() && Entries[j][0] == Entries[j - 1][0] + 1)
                    ++j;
                index += std::to_string(Entries[i][0]) + " " + std::to_string(j - i) + " ";
            }
            data += static_cast<char>(Entries[i][1]);
            // Field 2 is written big-endian in four bytes, so only its low 32 bits reach the
            // stream. Field 3 follows in two bytes, also big-endian.
            for (int shift = 24; shift >= 0; shift -= 8)
                data += static_cast<char>(Entries[i][2] >> shift);
            data += static_cast<char>(Entries[i][3] >> 8);
            data += static_cast<char>(Entries[i][3]);
        }
        return Stream(Number, "/Type /XRef /W [1 4 2] /Index [" + index + "] " + Extra, data);
    }
    // An object stream holding Objects (number, body), encoded as Filter says ("" for none).
    int64_t ObjectStream(int32_t Number, const std::vector<std::pair<int32_t, std::string>>& Objects,
                         const std::string& Filter = "/FlateDecode", const std::string& Type = "/ObjStm") {
        // The header holds each object's number and the offset of its text within body, counted
        // from the first byte after the header. That is why /First is the header's length.
        std::string header, body;
        for (const auto& [number, text] : Objects) {
            header += std::to_string(number) + " " + std::to_string(body.size()) + " ";
            body += text + "\n";
        }
        std::string data = header + body;
        // Encoding happens after header and body are joined, while /First still uses the unencoded
        // header length, since it counts bytes of the decoded stream.
        if (Filter == "/FlateDecode")
            data = TkpFlateFilter().Compress(data, 6);
        else if (Filter == "/LZWDecode")
            data = LZWEncode(data);
        const std::string filter = Filter.empty() ? "" : " /Filter " + Filter;
        return Stream(Number,
                      "/Type " + Type + " /N " + std::to_string(Objects.size()) + " /First " +
                          std::to_string(header.size()) + filter,
                      data);
    }
    // The offset is written exactly as given, so a test can point startxref anywhere, including
    // one byte before a table.
    void StartXRef(int64_t Offset) { Text += "startxref\n" + std::to_string(Offset) + "\n%%EOF\n"; }
    int64_t Size() const { return static_cast<int64_t>(Text.size()); }

    std::string Text;
    // Latest offset written for each object number, in ascending order of number. Entries and the
    // tests read it to build tables.
    std::map<int32_t, int64_t> Offsets;
};

// A document reading Bytes, with the messages it raises collected.
struct Loaded {
    // Source is declared before Doc, so it is constructed first and destroyed after Doc. This
    // keeps the pointer the reader holds to it valid for the document's whole life.
    explicit Loaded(std::string Bytes) : Source(std::move(Bytes)) {
        // Messages are kept in the order raised, so tests can compare whole lists, including how
        // many times a message appears.
        Doc.OnStatusMessage = [this](TkpCustomPDFDocument&, const std::string& M) { Status.push_back(M); };
        Doc.OnWarning = [this](TkpCustomPDFDocument&, const std::string& M) { Warnings.push_back(M); };
        // These fixtures test how sections are read, with offsets made up where only the table matters.
        Doc.SetRebuildDamagedXRef(false);
        Doc.SetReader(std::make_unique<TkpPDFStreamReader>(Doc.DocumentID(), &Source));
    }
    // Looks the object up in the document's store, not in the file. nullptr means it was never
    // stored, for example because it was not loaded or was handed to another record.
    TkpPDFIndirectObject* Stored(uint32_t Number, uint16_t Generation = 0) {
        const int32_t index = Doc.Store().IndexOf(Doc.DocumentID(), Number, Generation);
        return index < 0 ? nullptr : Doc.Store().ObjectAt(index);
    }
    TkpPDFIndirectReference Ref(uint32_t Number, uint16_t Generation = 0) {
        // TkpPDFIndirectReference takes the generation before the number, the reverse of this
        // helper's parameters.
        return TkpPDFIndirectReference(Doc.DocumentID(), Generation, Number);
    }
    // Reads whatever object starts at Offset and hands it to the caller. Tests use it to check
    // that a table's offset lands on the right object.
    std::unique_ptr<TkpPDFIndirectObject> ReadAt(int64_t Offset) {
        Doc.Reader()->SetPosition(Offset);
        return Doc.ReadObjectAt();
    }

    TkpMemoryStream Source;
    TkpCustomPDFDocument Doc;
    std::vector<std::string> Status, Warnings;
};

// Strings come back with their delimiters, as the expected values "(new three)" and "<BB>" show.
// Integers come back as decimal text, and other objects as their type name, so an array compares
// as "Array Object".
std::string ValueText(const TkpPDFObject* Obj) {
    if (auto* s = AsType<TkpPDFStringObject>(const_cast<TkpPDFObject*>(Obj)))
        return s->Value;
    if (auto* n = AsType<TkpPDFNameObject>(const_cast<TkpPDFObject*>(Obj)))
        return n->Value;
    if (auto* i = AsType<TkpPDFIntegerObject>(const_cast<TkpPDFObject*>(Obj)))
        return std::to_string(i->Value);
    // A null pointer gives "nil", so a missing value can be compared like any other.
    return Obj ? Obj->TypeName() : "nil";
}

// Returns the message of any Exception the action raises, or "(none)" if it finishes. Exceptions
// of other types pass through to the test.
std::string Raised(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(none)";
}

// A small valid file: catalog 1, info 2, pages 3, and whatever Extra adds before the table.
PdfBuilder SmallFile(const std::function<void(PdfBuilder&)>& Extra = nullptr) {
    // Objects 1, 2 and 3 are written at offsets recorded in b.Offsets, with object 1 at 9, before
    // any table. Extra can add more objects, and Entries will still list them.
    PdfBuilder b;
    b.Object(1, "<</Type /Catalog /Pages 3 0 R>>");
    b.Object(2, "<</Title (Small)>>");
    b.Object(3, "<</Type /Pages /Kids [] /Count 0>>");
    if (Extra)
        Extra(b);
    return b;
}

} // namespace

// Two revisions: the second appends a new object 3 and a table listing only 0, 3 and 4, with /Prev
// leading back to the first table.
TEST(CrossReference, NewestRevisionWins) {
    PdfBuilder b;
    b.Object(1, "<</Type /Catalog>>");
    b.Object(2, "<</Title (Old)>>");
    const int64_t old3 = b.Object(3, "(old three)");
    b.Object(4, "(four)");
    const int64_t first = b.Table(b.Entries(), "<</Size 5 /Root 1 0 R /Info 2 0 R /ID [<AA><AA>] "
                                               "/Encrypt <</Filter /Standard>>>>");
    b.StartXRef(first);
    const int64_t new3 = b.Object(3, "(new three)");
    // Object 4 is marked free with generation 1, so the newer revision must hide the offset the
    // older table gave it.
    const int64_t second =
        b.Table({{0, 0, 65535, 'f'}, {3, new3, 0, 'n'}, {4, 0, 1, 'f'}},
                "<</Size 5 /Root 1 0 R /Info 2 0 R /ID [<BB><BB>] /Prev " + std::to_string(first) + ">>");
    b.StartXRef(second);

    Loaded f(b.Text);
    f.Doc.ReadCrossReference();
    EXPECT_EQ(f.Doc.XRefOffset(3), new3);
    EXPECT_NE(f.Doc.XRefOffset(3), old3);
    EXPECT_EQ(f.Doc.XRefOffset(4), 0) << "a number freed by the newer table is free";
    EXPECT_EQ(f.Doc.XRefTable().Entry(4).Type, xeFree);
    EXPECT_EQ(f.Doc.XRefOffset(7), 0);
    EXPECT_EQ(f.Doc.Trailer().RootObjectNumber, 1);
    ASSERT_NE(f.Doc.Trailer().Info, nullptr);
    EXPECT_EQ(f.Doc.Trailer().Info->ObjectNumber, 2u);
    ASSERT_NE(f.Doc.Trailer().ID, nullptr);
    // The newer trailer's /ID replaces the older <AA>.
    EXPECT_EQ(ValueText(f.Doc.Trailer().ID->GetItem(0)), "<BB>");
    ASSERT_NE(f.Doc.Trailer().Encrypt, nullptr) << "taken from the older trailer, the only one that has it";
    EXPECT_EQ(f.Doc.Store().LastObjectNumber, 5);
    // Each table read produces one status message, so two revisions give two.
    EXPECT_EQ(f.Status, std::vector<std::string>(2, "Reading Cross-Reference Table"));
    // Reading at the stored offset must give the newer text. This proves the offset belongs to the
    // appended object, not only that it differs from the old one.
    EXPECT_EQ(ValueText(f.ReadAt(f.Doc.XRefOffset(3))->Value.get()), "(new three)");
}

TEST(CrossReference, TableLayouts) {
    struct Case {
        std::string Name;
        std::function<std::string()> Build;
        std::vector<int32_t> Listed;
    };
    // Each case builds a complete file with its table in a different layout. Listed gives the
    // numbers from 0 to 9 that must have a nonzero offset afterwards.
    const Case cases[] = {
        {"startxref at the line end before xref",
         [] {
             PdfBuilder b = SmallFile();
             const int64_t table = b.Table(b.Entries(), "<</Size 4 /Root 1 0 R>>");
             // table - 1 is the newline ending the last endobj, so the reader must skip white
             // space before it finds xref.
             b.StartXRef(table - 1);
             return b.Text;
         },
         {1, 2, 3}},
        {"entries with a one-byte line end",
         [] {
             PdfBuilder b = SmallFile();
             // Entries end with a single newline, making each one 19 bytes instead of 20.
             const int64_t table = b.Table(b.Entries(), "<</Size 4 /Root 1 0 R>>", "\n");
             b.StartXRef(table);
             return b.Text;
         },
         {1, 2, 3}},
        {"a subsection 0 0 ends the table",
         [] {
             PdfBuilder b = SmallFile();
             const int64_t table = b.Size();
             // The first subsection declares zero entries. The expected empty list shows the
             // reader stops there and never reaches subsection "1 1", even though it points at
             // object 1.
             b.Text += "xref\n0 0\n1 1\n0000000009 00000 n\r\ntrailer\n<</Size 4 /Root 1 0 R>>\n";
             b.StartXRef(table);
             return b.Text;
         },
         {}},
        {"two subsections",
         [] {
             PdfBuilder b = SmallFile();
             // Number 2 is left out, so the table has subsections "0 2" and "3 1", and object 2
             // keeps offset 0.
             const int64_t table =
                 b.Table({{0, 0, 65535, 'f'}, {1, b.Offsets[1], 0, 'n'}, {3, b.Offsets[3], 0, 'n'}},
                         "<</Size 4 /Root 1 0 R>>");
             b.StartXRef(table);
             return b.Text;
         },
         {1, 3}},
    };
    for (const auto& c : cases) {
        Loaded f(c.Build());
        f.Doc.ReadCrossReference();
        std::vector<int32_t> listed;
        // Every listed offset is also read back and must hold the object of that number. This
        // catches entries applied to the wrong numbers.
        for (int32_t n = 0; n < 10; ++n)
            if (f.Doc.XRefOffset(n) != 0) {
                listed.push_back(n);
                EXPECT_EQ(f.ReadAt(f.Doc.XRefOffset(n))->ObjectNumber, static_cast<uint32_t>(n)) << c.Name;
            }
        EXPECT_EQ(listed, c.Listed) << c.Name;
    }
}

TEST(CrossReference, StreamEntriesByWidth) {
    struct Case {
        std::string W, Bytes;
        TkpXRefEntryType Type;
        int64_t Offset;
        int32_t Stream, Index;
    };
    // Each case writes one entry for object 5 with the given /W and checks the fields it decodes
    // to. Under [1 2 1], bytes 01 00 0F 00 read as type 1, offset 0x000F = 15 and generation 0.
    // Under [1 8 0], bytes 01 then 00 00 00 01 00 00 00 2A give an offset above 32 bits.
    const Case cases[] = {
        {"[1 2 1]", std::string("\x01\x00\x0F\x00", 4), xeInFile, 15, 0, 0},
        {"[1 2 2]", std::string("\x02\x00\x07\x00\x03", 5), xeCompressed, 0, 7, 3},
        {"[1 0 0]", std::string("\x00", 1), xeFree, 0, 0, 0},
        {"[1 8 0]", std::string("\x01\x00\x00\x00\x01\x00\x00\x00\x2A", 9), xeInFile, 0x10000002A, 0, 0},
        // An offset beyond what a file can have says nothing.
        {"[1 8 0]", std::string("\x01\xFF\xFF\xFF\xFF\x00\x00\x00\x2A", 9), xeUnlisted, 0, 0, 0},
        // Without a type field every entry is an object at an offset.
        {"[0 3 0]", std::string("\x00\x00\x2A", 3), xeInFile, 42, 0, 0},
        // Unknown types stand for the null object.
        {"[1 1 0]", std::string("\x07\x01", 2), xeFree, 0, 0, 0},
    };
    for (const auto& c : cases) {
        PdfBuilder b = SmallFile();
        // /Index [5 1] makes the data a single entry for object 5, so Bytes must hold exactly one
        // row of the widths in W.
        const int64_t at =
            b.Stream(9, "/Type /XRef /W " + c.W + " /Index [5 1] /Size 10 /Root 1 0 R", c.Bytes);
        b.StartXRef(at);
        Loaded f(b.Text);
        f.Doc.ReadCrossReference();
        // A stream section reports a different status message from a classic table. It appears
        // once, since there is no /Prev.
        EXPECT_EQ(f.Status, std::vector<std::string>{"Reading Cross-Reference Stream Table"});
        const TkpXRefEntry& entry = f.Doc.XRefTable().Entry(5);
        EXPECT_EQ(entry.Type, c.Type) << c.W;
        EXPECT_EQ(entry.StreamNumber, c.Stream) << c.W;
        EXPECT_EQ(entry.Index, c.Index) << c.W;
        EXPECT_EQ(f.Doc.XRefOffset(5), c.Offset) << c.W;
    }
}

TEST(CrossReference, CompressedXRefStreamWithPredictor) {
    // Rows of 4 bytes (type, offset 2 bytes, generation) under the PNG "Up" predictor, then Flate.
    PdfBuilder b = SmallFile();
    // previous starts as a zero row, so the first row's differences equal its own bytes.
    std::string rows, previous(4, '\0');
    std::vector<std::string> entries;
    for (int n = 0; n <= 3; ++n) {
        // Object 0 is the free head, with type 0 and offset 0. Objects 1 to 3 are in-file entries
        // whose offsets fit in the two offset bytes of /W [1 2 1] because the file is small.
        const int64_t offset = n == 0 ? 0 : b.Offsets[n];
        entries.push_back(
            {static_cast<char>(n ? 1 : 0), static_cast<char>(offset >> 8), static_cast<char>(offset), 0});
    }
    for (const std::string& entry : entries) {
        // Tag 2 marks an Up row: each byte is stored as its difference from the byte above,
        // wrapping modulo 256 through char.
        rows += '\x02';
        for (int i = 0; i < 4; ++i)
            rows += static_cast<char>(entry[i] - previous[i]);
        previous = entry;
    }
    // With no /Index the stream covers numbers 0 to /Size - 1, here 0 to 3, matching the four
    // rows. /Columns 4 is the row width without the tag byte, and a /Predictor in the PNG range
    // lets each row's tag choose the algorithm.
    const int64_t at =
        b.Stream(4,
                 "/Type /XRef /W [1 2 1] /Size 4 /Root 1 0 R /Filter /FlateDecode /DecodeParms <</Columns 4 "
                 "/Predictor 12>>",
                 TkpFlateFilter().Compress(rows, 6));
    b.StartXRef(at);
    Loaded f(b.Text);
    f.Doc.ReadCrossReference();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(f.Doc.XRefOffset(n), b.Offsets[n]);
    EXPECT_EQ(f.Doc.Store().LastObjectNumber, 4);
}

TEST(CrossReference, Unpredict) {
    struct Case {
        std::string Rows;
        int32_t Columns;
        std::string Output;
    };
    // Each two-column case decodes two rows after their tag bytes. Up adds the byte above: rows 00
    // 01 and 00 01 give 00 01 then 00 02. Sub adds the byte to the left: 05 03 gives 05 08.
    const Case cases[] = {
        {std::string("\x02\x00\x01\x02\x00\x01", 6), 2, std::string("\x00\x01\x00\x02", 4)}, // Up
        {std::string("\x01\x05\x03\x01\x01\x01", 6), 2, std::string("\x05\x08\x01\x02", 4)}, // Sub
        {std::string("\x02\x0A\x14\x03\x04\x04", 6), 2, std::string("\x0A\x14\x09\x12", 4)}, // Average
        {std::string("\x02\x0A\x14\x04\x01\x01", 6), 2, std::string("\x0A\x14\x0B\x15", 4)}, // Paeth
        {std::string("\x01\xFF\x02\x02", 4), 4, std::string()}, // a row cut short holds no entry
    };
    // Average adds the floor of the mean of left and above: 04 + (00 + 0A)/2 = 09, then 04 + (09 +
    // 14)/2 = 12 hex. Paeth adds whichever of left, above and upper-left is nearest left + above -
    // upper-left. For left 0B, above 14 and upper-left 0A that sum is 15, nearest to 14, so 01 +
    // 14 = 15.
    for (const auto& c : cases) {
        TkpMemoryStream data(c.Rows);
        EXPECT_EQ(TkpCustomPDFDocument::Unpredict(data, c.Columns)->Bytes(), c.Output);
    }
    // PNG defines row tags 0 to 4 only, so 5 and 0x7F are refused with the message checked.
    for (const char tag : {'\x05', '\x7F'}) {
        TkpMemoryStream data(std::string(1, tag) + "ab");
        EXPECT_EQ(Raised([&] { TkpCustomPDFDocument::Unpredict(data, 2); }),
                  "Improper PNG algorithm tag in stream");
    }
    // data decodes validly with one column before the bad tag 9 is met. The exception must be of
    // type EImproperPNGAlgorithm, not merely carry its message.
    TkpMemoryStream data("\x02\x01");
    try {
        TkpCustomPDFDocument::Unpredict(data, 1);
        TkpMemoryStream bad(std::string("\x09\x01", 2));
        TkpCustomPDFDocument::Unpredict(bad, 1);
        FAIL();
    } catch (const EImproperPNGAlgorithm& e) {
        EXPECT_EQ(e.Message(), "Improper PNG algorithm tag in stream");
    }
    // Zero columns are rejected, with the value repeated in the message.
    EXPECT_EQ(Raised([&] { TkpCustomPDFDocument::Unpredict(data, 0); }), "Invalid predictor columns (0)");
}

TEST(CrossReference, HybridFiles) {
    // Objects 4 and 5 are compressed in object stream 6; the tables list them as free.
    const auto build = [](bool WithPrev) {
        PdfBuilder b = SmallFile();
        const int64_t older = b.Table(b.Entries(), "<</Size 4 /Root 1 0 R>>");
        const int64_t stream6 = b.ObjectStream(6, {{4, "(four)"}, {5, "<</Five 4 0 R>>"}});
        // Rows are (number, type, field 2, field 3). Type 2 rows put 4 and 5 at indexes 0 and 1 of
        // stream 6, and the type 1 row gives stream 6's own offset.
        const int64_t stm = b.XRefStream(7, {{4, 2, 6, 0}, {5, 2, 6, 1}, {6, 1, stream6, 0}}, "/Size 8");
        std::string trailer = "<</Size 8 /Root 1 0 R /XRefStm " + std::to_string(stm);
        if (WithPrev)
            trailer += " /Prev " + std::to_string(older);
        const int64_t table = b.Table(
            {{0, 0, 65535, 'f'}, {4, 0, 0, 'f'}, {5, 0, 0, 'f'}, {6, stream6, 0, 'n'}}, trailer + ">>");
        b.StartXRef(table);
        return b;
    };
    for (const bool withPrev : {true, false}) {
        PdfBuilder b = build(withPrev);
        Loaded f(b.Text);
        f.Doc.ReadCrossReference();
        EXPECT_EQ(f.Doc.XRefOffset(6), b.Offsets[6]);
        // Without /Prev, the older table that lists object 1 is never read, so its offset stays 0.
        EXPECT_EQ(f.Doc.XRefOffset(1), withPrev ? b.Offsets[1] : 0);
        ASSERT_NE(f.Stored(4), nullptr) << "the stream named by /XRefStm is read, /Prev or not";
        ASSERT_NE(f.Stored(5), nullptr);
        EXPECT_EQ(ValueText(f.Stored(4)->Value.get()), "(four)");
        EXPECT_EQ(f.Stored(4)->UseCount, 2u) << "stored used, and referred to by object 5";
        EXPECT_EQ(f.Doc.Store().LastObjectNumber, 7) << "the highest number either list holds, plus 1";
    }
}

TEST(CrossReference, ObjectStreams) {
    PdfBuilder b;
    b.Object(3, "<</Type /Pages /Kids [] /Count 0>>");
    // Object stream 10 holds 1, 2, 4 and 6 at indexes 0 to 3. The table below never points 4 into
    // it, because 4 gets an in-file offset instead.
    const int64_t flate = b.ObjectStream(10, {{1, "<</Type /Catalog /Pages 3 0 R>>"},
                                              {2, "<</Title (Compressed info)>>"},
                                              {4, "(stale four)"},
                                              {6, "<</Type /Pages /Kids [] /Count 0>>"}});
    // Object 8's string is never closed, so reading it must fail and be replaced by null.
    const int64_t lzw = b.ObjectStream(11, {{5, "(five by LZW)"}, {8, "(cut off"}}, "/LZWDecode");
    // Without a filter, and with a wrong /Type: the table names it, and it has /N and /First.
    const int64_t plain = b.ObjectStream(12, {{7, "[7 0 R (seven as it stands)]"}}, "", "/Potato");
    // A newer object 4 written after the streams. The cross-reference stream points 4 here, so the
    // copy inside stream 10 must be ignored.
    const int64_t new4 = b.Object(4, "(newer four)");
    // Object 9 is missing from the list, so /Index gets the runs "1 8" and "10 3".
    const int64_t at = b.XRefStream(13,
                                    {{1, 2, 10, 0},
                                     {2, 2, 10, 1},
                                     {3, 1, b.Offsets[3], 0},
                                     {4, 1, new4, 0},
                                     {5, 2, 11, 0},
                                     {6, 2, 10, 3},
                                     {7, 2, 12, 0},
                                     {8, 2, 11, 1},
                                     {10, 1, flate, 0},
                                     {11, 1, lzw, 0},
                                     {12, 1, plain, 0}},
                                    "/Size 14 /Root 1 0 R /Info 2 0 R");
    b.StartXRef(at);
    Loaded f(b.Text);
    f.Doc.ReadCrossReference();

    ASSERT_NE(f.Stored(1), nullptr) << "a compressed catalog is stored like any other object";
    EXPECT_EQ(f.Stored(1)->UseCount, 1u);
    EXPECT_EQ(f.Stored(2), nullptr) << "the information dictionary goes to its record";
    EXPECT_EQ(ValueText(f.Doc.Info().Dictionary->GetValue("/Title")), "(Compressed info)");
    EXPECT_EQ(f.Stored(4), nullptr) << "an older copy that the cross-reference data places elsewhere";
    ASSERT_NE(f.Stored(5), nullptr);
    EXPECT_EQ(ValueText(f.Stored(5)->Value.get()), "(five by LZW)");
    ASSERT_NE(f.Stored(6), nullptr);
    EXPECT_EQ(f.Stored(6)->UseCount, 0u) << "a page tree node is stored unused";
    ASSERT_NE(f.Stored(7), nullptr) << "an object stream without a filter and with a wrong /Type";
    ASSERT_NE(f.Stored(8), nullptr) << "an object that does not read";
    EXPECT_TRUE(f.Stored(8)->Value->IsNull());
    EXPECT_EQ(f.Warnings, std::vector<std::string>{"Object 8 cannot be read (Unexpected end of data in PDF "
                                                   "string); it is taken as null"});
    EXPECT_EQ(f.Stored(3)->UseCount, 1u) << "loaded through the catalog's /Pages";
    // Six objects are stored: 1, 3, 5, 6, 7 and 8. Object 2 went to the information record, and
    // the stale 4 was skipped.
    EXPECT_EQ(f.Doc.Store().Count(), 6);

    f.Doc.LoadObjectStreams(); // once only
    EXPECT_EQ(f.Doc.Store().Count(), 6);
}

TEST(CrossReference, ProtectedFilesLeaveObjectStreamsToTheCaller) {
    PdfBuilder b;
    const int64_t stream = b.ObjectStream(5, {{1, "<</Type /Catalog>>"}});
    const int64_t at = b.XRefStream(6, {{1, 2, 5, 0}, {5, 1, stream, 0}},
                                    "/Size 7 /Root 1 0 R /Encrypt <</Filter /Standard>>");
    b.StartXRef(at);
    Loaded f(b.Text);
    // With /Encrypt in the trailer, reading the cross-reference data leaves object 1 inside its
    // stream. The later LoadObjectStreams call is what unpacks it.
    f.Doc.ReadCrossReference();
    EXPECT_EQ(f.Stored(1), nullptr);
    f.Doc.LoadObjectStreams();
    EXPECT_NE(f.Stored(1), nullptr);
}

TEST(CrossReference, IDFromTheTrailer) {
    struct Case {
        std::string ID, Expected;
    };
    // Object 9 holds an /ID array, so 9 0 R resolves to it. 12 lies beyond every listed number,
    // and 2 0 R reaches the information dictionary, which is not an array.
    const Case cases[] = {
        {"[<01> <02>]", "<01>"},
        {"9 0 R", "<09>"},
        {"12 0 R", "nil"}, // a reference to nothing leaves no identifier
        {"null", "nil"},   // as good as none
        {"(text)", "The trailer's /ID is no array"},
        {"2 0 R", "The trailer's /ID is no array"},
    };
    for (const auto& c : cases) {
        PdfBuilder b = SmallFile([](PdfBuilder& B) { B.Object(9, "[<09> <10>]"); });
        const int64_t table = b.Table(b.Entries(), "<</Size 10 /Root 1 0 R /ID " + c.ID + ">>");
        b.StartXRef(table);
        Loaded f(b.Text);
        std::string result;
        // An /ID of the wrong type raises EUnexpectedObjectError from ReadCrossReference itself.
        // It is caught here so its message becomes the result.
        try {
            f.Doc.ReadCrossReference();
            result = f.Doc.Trailer().ID ? ValueText(f.Doc.Trailer().ID->GetItem(0)) : "nil";
        } catch (const EUnexpectedObjectError& e) {
            result = e.Message();
        }
        EXPECT_EQ(result, c.Expected) << c.ID;
    }
}

TEST(CrossReference, DamagedCrossReferenceData) {
    // classic places the case's text where the table should be, right after the three small
    // objects, and points startxref at it. stream instead makes the section stream object 9, whose
    // dictionary gets the case's entries.
    const auto classic = [](const std::string& Table) {
        PdfBuilder b = SmallFile();
        const int64_t at = b.Size();
        b.Text += Table + "\n";
        b.StartXRef(at);
        return b.Text;
    };
    const auto stream = [](const std::string& Dict, const std::string& Data) {
        PdfBuilder b = SmallFile();
        b.StartXRef(b.Stream(9, "/Type /XRef /Root 1 0 R " + Dict, Data));
        return b.Text;
    };
    struct Case {
        std::string Name, Text, Message;
    };
    const Case cases[] = {
        {"a number where the stream should be", "1 2 3", "No cross-reference stream at offset 140"},
        {"neither xref nor an object", "garbage", "File is corrupted"},
        {"no trailer", "xref\n0 1\n0000000000 65535 f\r\n", "Error reading PDF trailer"},
        {"table cut off", "xref\n0 3\n0000000000 65535 f\r\n0000000009 000", "Error reading PDF trailer"},
        {"entries cut off before the trailer", "xref\n0 3\n0000000000 65535 f\r\ntrailer\n<<>>",
         "Unexpected end of data in cross-reference table"},
        {"huge subsection", "xref\n0 2000000000\n0000000000 65535 f\r\ntrailer\n<<>>",
         "Invalid cross-reference subsection (0 2000000000)"},
        {"bad entry", "xref\n0 1\n00000000x0 65535 f\r\ntrailer\n<<>>",
         "'00000000x0' is not a valid integer value"},
        {"/W too wide", stream("/W [1 9 1] /Size 1", "abc"), "Invalid /W in cross-reference stream"},
        {"/W of nothing", stream("/W [0 0 0] /Size 1", ""), "Invalid /W in cross-reference stream"},
        {"no /W", stream("/Size 1", ""), "Invalid /W in cross-reference stream"},
        {"absurd /Size", stream("/W [1 2 1] /Size 2000000000", "abcd"),
         "Invalid /Size in cross-reference stream"},
        {"/Size beyond the data", stream("/W [1 2 1] /Size 3", "abcdabcd"),
         "Cross-reference stream data too short for its entries"},
        {"odd /Index", stream("/W [1 2 1] /Size 3 /Index [0 1 2]", "abcd"),
         "Invalid /Index in cross-reference stream"},
        {"absurd /Index", stream("/W [1 2 1] /Size 3 /Index [2000000000 1]", "abcd"),
         "Invalid /Index in cross-reference stream"},
        {"negative /Index", stream("/W [1 2 1] /Size 3 /Index [-4 1]", "abcd"),
         "Invalid /Index in cross-reference stream"},
        {"bad predictor tag",
         stream("/W [1 2 1] /Size 1 /Filter /FlateDecode /DecodeParms <</Predictor 12 /Columns 4>>",
                TkpFlateFilter().Compress(std::string("\x07\x01\x02\x03\x04", 5), 6)),
         "Improper PNG algorithm tag in stream"},
        {"no stream at /Prev", stream("/W [1 2 1] /Size 1 /Prev 1", std::string("\x01\x00\x09\x00", 4)),
         "No cross-reference section at offset 1"},
    };
    for (const auto& c : cases) {
        // Texts built by stream already start with the header and are used whole; any other text
        // is a table fragment for classic. rfind at position 0 only tests for that prefix.
        const std::string text = c.Text.rfind("%PDF", 0) == 0 ? c.Text : classic(c.Text);
        Loaded f(text);
        EXPECT_EQ(Raised([&] { f.Doc.ReadCrossReference(); }), c.Message) << c.Name;
    }

    Loaded corrupted(classic("garbage"));
    // The same corrupted file must raise the specific EPDFFileCorruptedError type, not only its
    // message.
    EXPECT_THROW(corrupted.Doc.ReadCrossReference(), EPDFFileCorruptedError);
}

TEST(CrossReference, PrevLoopsEnd) {
    // Two classic sections whose /Prev point at each other, and a stream whose /Prev is itself.
    PdfBuilder b = SmallFile();
    // /Prev is written as ten zero digits so it can be patched later without changing the length
    // of the text. A length change would shift every offset recorded after it.
    const int64_t first = b.Table(b.Entries(), "<</Size 4 /Root 1 0 R /Prev 0000000000>>");
    const int64_t second = b.Table({{0, 0, 65535, 'f'}}, "<</Size 4 /Prev " + std::to_string(first) + ">>");
    const std::string placeholder = "/Prev 0000000000";
    char patched[32];
    // %010lld yields the same ten characters as the placeholder as long as the offset has at most
    // ten digits.
    snprintf(patched, sizeof patched, "/Prev %010lld", static_cast<long long>(second));
    b.Text.replace(b.Text.find(placeholder), placeholder.size(), patched);
    b.StartXRef(second);
    Loaded f(b.Text);
    f.Doc.ReadCrossReference();
    // Both tables are still applied: object 1 comes from the first. The step back to the second is
    // met once and reported as a single warning.
    EXPECT_EQ(f.Doc.XRefOffset(1), b.Offsets[1]);
    EXPECT_EQ(f.Warnings,
              std::vector<std::string>{"Cross-reference section at offset " + std::to_string(second) +
                                       " met twice; the loop is not followed"});

    PdfBuilder s = SmallFile();
    // at is taken before the stream is written, so it is both the stream's offset and the value of
    // its own /Prev.
    const int64_t at = s.Size();
    s.XRefStream(9, {{1, 1, s.Offsets[1], 0}}, "/Size 10 /Root 1 0 R /Prev " + std::to_string(at));
    s.StartXRef(at);
    Loaded g(s.Text);
    g.Doc.ReadCrossReference();
    EXPECT_EQ(g.Doc.XRefOffset(1), s.Offsets[1]);
    EXPECT_EQ(g.Warnings.size(), 1u);
}

TEST(CrossReference, ReadObjectAtFindsStreamData) {
    PdfBuilder b;
    // /Length refers to object 2, which is written after the stream and holds 6, the length of
    // abcdef.
    const int64_t indirect = b.Object(1, "<</Length 2 0 R>>\nstream\nabcdef\nendstream");
    b.Object(2, "6");
    const int64_t length1 = b.Object(3, "<</Length1 4>>\nstream\nwxyz\nendstream");
    const int64_t neither = b.Object(4, "<</Filter /FlateDecode>>\nstream\nwxyz\nendstream");
    const int64_t wrongType = b.Object(5, "<</Length (x) /Length1 (y)>>\nstream\nwxyz\nendstream");
    const int64_t plain = b.Object(6, "[1 2]");
    const int64_t table = b.Table(b.Entries(), "<</Size 7>>");
    b.StartXRef(table);
    Loaded f(b.Text);
    f.Doc.ReadCrossReference();

    EXPECT_EQ(f.ReadAt(0), nullptr) << "offset 0 stands for no object";
    const auto streamData = [](const std::unique_ptr<TkpPDFIndirectObject>& Obj) {
        const TkpPDFStreamObject* s = AsType<TkpPDFStreamObject>(Obj->Value.get());
        return s && s->Data ? s->Data->Bytes() : std::string("(no data)");
    };
    EXPECT_EQ(streamData(f.ReadAt(indirect)), "abcdef");
    ASSERT_NE(f.Stored(2), nullptr) << "an indirect /Length is loaded first";
    EXPECT_EQ(f.Stored(2)->UseCount, 1u);
    // Object 3 has only /Length1, which does not serve as the data length, so it falls back to
    // endstream like objects 4 and 5.
    EXPECT_EQ(streamData(f.ReadAt(length1)), "wxyz");
    // Without a usable /Length the data runs up to "endstream", with a warning once per object.
    EXPECT_EQ(streamData(f.ReadAt(neither)), "wxyz");
    EXPECT_EQ(streamData(f.ReadAt(wrongType)), "wxyz");
    EXPECT_EQ(streamData(f.ReadAt(wrongType)), "wxyz");
    EXPECT_EQ(f.Warnings, (std::vector<std::string>{
                              "The length of stream 3 is wrong; the data up to endstream is used",
                              "The length of stream 4 is wrong; the data up to endstream is used",
                              "The length of stream 5 is wrong; the data up to endstream is used"}));
    EXPECT_EQ(ValueText(f.ReadAt(plain)->Value.get()), "Array Object");
    // At the table's offset the reader meets the keyword xref where an object number should be.
    EXPECT_EQ(Raised([&] { f.ReadAt(table); }), "'xref' is not a valid integer value");
    // Starting two bytes in, at "0 obj", the read fails with the cast message checked.
    EXPECT_EQ(Raised([&] { f.ReadAt(indirect + 2); }), "Invalid type cast");
}

TEST(CrossReference, LoadingReferences) {
    PdfBuilder b;
    // Object 1 refers to 2 and 3 directly and through an array and a nested dictionary. It also
    // refers to object 0, never a valid number, and to 99, which no table lists.
    b.Object(1, "<</A 2 0 R /B [2 0 R 3 0 R] /C 0 0 R /D <</E 4 0 R>> /F 99 0 R>>");
    b.Object(2, "(two)");
    b.Object(3, "[1 0 R 2 0 R]");
    b.Object(4, "<</Length 5 0 R /G 2 0 R>>\nstream\nabc\nendstream");
    b.Object(5, "3");
    const int64_t table = b.Table(b.Entries(), "<</Size 6 /Root 1 0 R>>");
    b.StartXRef(table);
    Loaded f(b.Text);
    f.Doc.ReadCrossReference();

    f.Doc.LoadReference(f.Ref(1));
    // Collects the store in index order to check the order in which objects were added.
    std::vector<uint32_t> order;
    for (int32_t i = 0; i < f.Doc.Store().Count(); ++i)
        order.push_back(f.Doc.Store().ObjectAt(i)->ObjectNumber);
    // A stream's /Length is stored before the stream, which its reader adds after reading it.
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 5, 4}));
    EXPECT_EQ(f.Stored(1)->UseCount, 2u); // the reference given, and 3's
    EXPECT_EQ(f.Stored(2)->UseCount, 4u); // /A, /B, 3 and 4's /G
    EXPECT_EQ(f.Stored(4)->UseCount, 1u);
    auto* stream = AsType<TkpPDFStreamObject>(f.Stored(4)->Value.get());
    ASSERT_TRUE(stream && stream->Data);
    EXPECT_EQ(stream->Data->Bytes(), "abc");
    // Only the reference to object 0 warns. The unlisted 99 0 R is passed over without a message
    // and is not stored.
    EXPECT_EQ(f.Warnings, std::vector<std::string>{"Invalid Object number in PDF (0)"});

    f.Doc.LoadReference(f.Ref(1)); // found: only counted again
    EXPECT_EQ(f.Stored(1)->UseCount, 3u);
    EXPECT_EQ(f.Doc.Store().Count(), 5);

    TkpPDFArrayObject array;
    // A stream inside an array is reported, and the array's reference to 2 is still counted,
    // taking 2 from 4 uses to 5.
    array.Add(std::make_unique<TkpPDFStreamObject>(std::make_unique<TkpPDFDictObject>()));
    array.Add(std::make_unique<TkpPDFIndirectReference>(f.Doc.DocumentID(), 0, 2));
    f.Warnings.clear();
    f.Doc.LoadArrayRefs(array);
    EXPECT_EQ(f.Warnings, std::vector<std::string>{"Stream Object found inside Array!"});
    EXPECT_EQ(f.Stored(2)->UseCount, 5u);
}

TEST(CrossReference, NamedDestinationsAreReplacedWhileLoading) {
    PdfBuilder b;
    // Object 1 names the destination Chapter as a string under /Dest and as a name under /A /D. It
    // also has a /Title with the same text and a /D naming an unknown destination.
    b.Object(1, "<</Dest (Chapter) /A <</S /GoTo /D /Chapter>> /Title (Chapter) /D (Unknown)>>");
    b.Object(3, "<</Type /Page>>");
    const int64_t table = b.Table(b.Entries(), "<</Size 4 /Root 1 0 R>>");
    b.StartXRef(table);
    Loaded f(b.Text);
    f.Doc.ReadCrossReference();
    auto destination = std::make_unique<TkpPDFArrayObject>();
    destination->Add(std::make_unique<TkpPDFIndirectReference>(f.Doc.DocumentID(), 0, 3));
    destination->Add(std::make_unique<TkpPDFNameObject>("/Fit"));
    // Registers Chapter as [3 0 R /Fit] after the cross-reference data is read but before object 1
    // is loaded.
    f.Doc.AddNamedDestination("Chapter", std::move(destination));

    f.Doc.LoadReference(f.Ref(1));
    auto* dict = AsType<TkpPDFDictObject>(f.Stored(1)->Value.get());
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(ValueText(dict->GetValue("/Dest")), "Array Object");
    EXPECT_EQ(ValueText(AsType<TkpPDFDictObject>(dict->GetValue("/A"))->GetValue("/D")), "Array Object");
    EXPECT_EQ(ValueText(dict->GetValue("/Title")), "(Chapter)") << "only /Dest and /D name destinations";
    EXPECT_EQ(ValueText(dict->GetValue("/D")), "(Unknown)") << "a name the table does not hold stays";
    ASSERT_NE(f.Stored(3), nullptr) << "the page a replaced destination refers to is loaded";
    EXPECT_EQ(f.Stored(3)->UseCount, 2u);
}

TEST(CrossReference, LongReferenceChainsNeedNoDeepRecursion) {
    // Outline-like chains of tens of thousands of objects load without exhausting the stack.
    constexpr int32_t count = 60000;
    PdfBuilder b;
    // Each object's /Next leads to the following number, so loading 1 must follow all 60000 links.
    // The last object has an empty dictionary and ends the chain.
    for (int32_t n = 1; n <= count; ++n)
        b.Object(n, n < count ? "<</Next " + std::to_string(n + 1) + " 0 R>>" : "<<>>");
    const int64_t table = b.Table(b.Entries(), "<</Size " + std::to_string(count + 1) + " /Root 1 0 R>>");
    b.StartXRef(table);
    Loaded f(b.Text);
    f.Doc.ReadCrossReference();
    f.Doc.LoadReference(f.Ref(1));
    EXPECT_EQ(f.Doc.Store().Count(), count);
    // The chain's end is the last object stored.
    EXPECT_EQ(f.Doc.Store().ObjectAt(count - 1)->ObjectNumber, static_cast<uint32_t>(count));
}

TEST(CrossReference, WrongOffsetsDoNotMakeLoadingGoRound) {
    // The table sends object 2 to object 1, which refers to 2: each number is read from the file once.
    PdfBuilder b;
    b.Object(1, "<</Self 2 0 R>>");
    // Entry 2 reuses object 1's offset, so reading 2 yields text labelled 1, whose /Self leads
    // back to 2.
    const int64_t table = b.Table({{0, 0, 65535, 'f'}, {1, b.Offsets[1], 0, 'n'}, {2, b.Offsets[1], 0, 'n'}},
                                  "<</Size 3 /Root 1 0 R>>");
    b.StartXRef(table);
    Loaded f(b.Text);
    f.Doc.ReadCrossReference();
    f.Doc.LoadReference(f.Ref(2));
    // At most objects 1 and 2 may be stored, and nothing is stored under number 2, since what its
    // offset holds is object 1.
    EXPECT_LE(f.Doc.Store().Count(), 2);
    EXPECT_EQ(f.Stored(2), nullptr);
}

TEST(CrossReference, CopiesOfTargets) {
    PdfBuilder b;
    // Object 1 mixes a direct reference, references inside an array and a nested dictionary, and a
    // reference to 40, which no table lists.
    b.Object(1, "<</Filter /Standard /O 2 0 R /Sub [3 0 R <</X 4 0 R>>] /Missing 40 0 R>>");
    b.Object(2, "(owner)");
    // Objects 3 and 4 are bare references, forming the chain 3 to 4 to 5. Objects 6 and 7 refer to
    // each other, and 8 is an array containing itself.
    b.Object(3, "4 0 R");
    b.Object(4, "5 0 R");
    b.Object(5, "<</Deep 1>>");
    b.Object(6, "7 0 R");
    b.Object(7, "6 0 R");
    b.Object(8, "[8 0 R]");
    const int64_t table = b.Table(b.Entries(), "<</Size 9 /Root 1 0 R>>");
    b.StartXRef(table);
    Loaded f(b.Text);
    f.Doc.ReadCrossReference();

    TkpPDFObjectPtr copy = f.Doc.CopyOfTarget(f.Ref(3));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsDict()) << "a chain of references ends at its object";
    EXPECT_EQ(f.Doc.CopyOfTarget(f.Ref(6)), nullptr) << "a loop of references leads nowhere";
    EXPECT_EQ(f.Doc.CopyOfTarget(f.Ref(40)), nullptr);
    EXPECT_EQ(f.Doc.Store().Count(), 0) << "nothing is stored";

    const TkpPDFIndirectReference encrypt = f.Ref(1);
    // ResolveDeep returns a copy with every reference inside replaced by its target, each chain
    // followed to its end, and an unlisted reference replaced by null.
    TkpPDFObjectPtr resolved = f.Doc.ResolveDeep(&encrypt);
    auto* dict = AsType<TkpPDFDictObject>(resolved.get());
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(ValueText(dict->GetValue("/O")), "(owner)");
    auto* sub = AsType<TkpPDFArrayObject>(dict->GetValue("/Sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->GetItem(0)->IsDict());
    EXPECT_TRUE(AsType<TkpPDFDictObject>(sub->GetItem(1))->GetValue("/X")->IsDict());
    EXPECT_TRUE(dict->GetValue("/Missing")->IsNull());

    // Object 8 contains itself, so resolving it nests without end until the depth limit in the
    // message stops it.
    const TkpPDFIndirectReference loop = f.Ref(8);
    EXPECT_EQ(Raised([&] { f.Doc.ResolveDeep(&loop); }),
              "PDF objects nested too deeply (more than 256 levels)");
}

// Real files

namespace {

// Reads the folder's tab-separated manifest, skipping its header line, and pairs each file name
// with one column: the fourth for "good", the second for any other folder. A manifest that cannot
// be opened yields an empty list, which the callers' size checks reject.
std::vector<std::pair<std::string, std::string>> Manifest(const std::string& Folder) {
    std::vector<std::pair<std::string, std::string>> files;
    std::ifstream in(std::string(TESSALY_CORPUS_DIR) + "/" + Folder + "/MANIFEST.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, second, third, fourth;
        std::getline(fields, name, '\t');
        std::getline(fields, second, '\t');
        std::getline(fields, third, '\t');
        std::getline(fields, fourth, '\t');
        files.emplace_back(name, Folder == "good" ? fourth : second);
    }
    return files;
}

// Reads a file's cross-reference data, every object it lists and everything its catalog reaches; returns
// "" or the message of the exception that stopped it.
std::string ReadCorpusFile(const std::string& Path, int* Objects = nullptr) {
    // SetRebuildDamagedXRef is not called here, so damaged tables are handled by the document's
    // default, unlike in the fixtures above.
    TkpCustomPDFDocument doc;
    try {
        TkpFileStream file(Path, TkpFileMode::fmOpenRead);
        doc.SetReader(std::make_unique<TkpPDFStreamReader>(doc.DocumentID(), &file));
        // The header is read before the cross-reference data.
        doc.Reader()->ReadHeader();
        doc.ReadCrossReference();
        int count = 0;
        // Every listed number with a nonzero offset is read; count keeps only the reads that
        // return an object.
        for (int32_t n = 0; n < doc.XRefTable().Size(); ++n)
            if (const int64_t offset = doc.XRefOffset(n)) {
                doc.Reader()->SetPosition(offset);
                count += doc.ReadObjectAt() != nullptr;
            }
        if (Objects)
            *Objects = count;
        // The catalog is loaded only when the trailer names a positive root number, and always
        // with generation 0.
        const int32_t root = doc.Trailer().RootObjectNumber;
        if (root > 0)
            doc.LoadReference(TkpPDFIndirectReference(doc.DocumentID(), 0, static_cast<uint32_t>(root)));
    } catch (const Exception& e) {
        // An empty message is replaced by a marker so a caller can tell it apart from success,
        // which returns "".
        return e.Message().empty() ? "(empty message)" : e.Message();
    }
    return "";
}

} // namespace

TEST(CrossReferenceCorpus, EveryGoodFileReads) {
    // Two of them only by rebuilding the table: a damaged table, and a cross-reference stream whose filter
    // name is an abbreviation that only inline images may use.
    const auto files = Manifest("good");
    // Guards against an empty or missing manifest passing with no files checked.
    ASSERT_GT(files.size(), 400u);
    for (const auto& [name, encryption] : files) {
        int objects = 0;
        const std::string result =
            ReadCorpusFile(std::string(TESSALY_CORPUS_DIR) + "/good/" + name, &objects);
        EXPECT_EQ(result, "") << name;
        EXPECT_GT(objects, 0) << name;
    }
}

TEST(CrossReferenceCorpus, UpdatedCompressedObjectsMatchQpdf) {
    const std::string path = std::string(TESSALY_CORPUS_DIR) + "/good/override-compressed-object.pdf";
    TkpCustomPDFDocument doc;
    TkpFileStream file(path, TkpFileMode::fmOpenRead);
    doc.SetReader(std::make_unique<TkpPDFStreamReader>(doc.DocumentID(), &file));
    doc.ReadCrossReference();
    // Loading object 2 brings in the objects it reaches; 8 and 9 are then compared with what an
    // external tool prints for them.
    doc.LoadReference(TkpPDFIndirectReference(doc.DocumentID(), 0, 2));
    for (const uint32_t number : {8u, 9u}) {
        // The tool's output is captured through a pipe, with standard error discarded.
        FILE* pipe = popen(
            ("qpdf --show-object=" + std::to_string(number) + " '" + path + "' 2>/dev/null").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string shown;
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            shown.append(buffer, n);
        // A nonzero exit status is taken to mean the tool is absent, so the test is skipped rather
        // than failed.
        if (pclose(pipe) != 0)
            GTEST_SKIP() << "qpdf is not available";
        // Trailing newlines from the tool are dropped before comparing with ValueText.
        while (!shown.empty() && shown.back() == '\n')
            shown.pop_back();
        const int32_t index = doc.Store().IndexOf(doc.DocumentID(), number, 0);
        ASSERT_GE(index, 0) << number;
        EXPECT_EQ(ValueText(doc.Store().ObjectAt(index)->Value.get()), shown) << number;
    }
}

TEST(CrossReferenceCorpus, BadFilesReadOrRaise) {
    const auto files = Manifest("bad");
    ASSERT_GT(files.size(), 200u);
    // A bad file passes whether it reads or raises; only an exception with an empty message fails.
    for (const auto& [name, source] : files) {
        const std::string result = ReadCorpusFile(std::string(TESSALY_CORPUS_DIR) + "/bad/" + name);
        EXPECT_NE(result, "(empty message)") << name;
    }
}
