// Files changed by incremental updates, of every kind a viewer or form filler writes, files of every version
// and files whose cross-reference data is damaged, merged first and later: the output must show exactly the
// newest content and pass qpdf --check.
#include "E2EHelpers.h"
#include "kpFlate.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

namespace {

// Builds a PDF file revision by revision: objects, classic tables, cross-reference streams and object
// streams, each section listing what its revision wrote.
class RevisionWriter {
public:
    // The second line holds four bytes above 127 after a %, marking the file as binary. The
    // default version is 1.5.
    explicit RevisionWriter(const std::string& Version = "1.5")
        : Text("%PDF-" + Version + "\n%\xE2\xE3\xCF\xD3\n") {}

    void Object(int Number, const std::string& Body, int Generation = 0) {
        // The offset is taken before the text is added, so it points at "N G obj". A second write
        // of the same number in one revision replaces the earlier entry.
        Listed[Number] = {Size(), Generation, 'n'};
        Text += std::to_string(Number) + " " + std::to_string(Generation) + " obj\n" + Body + "\nendobj\n";
    }
    void Content(int Number, const std::string& Word, int Generation = 0) {
        const std::string ops = "BT /F1 24 Tf 72 700 Td (" + Word + ") Tj ET";
        Object(Number, "<</Length " + std::to_string(ops.size()) + ">>\nstream\n" + ops + "\nendstream",
               Generation);
    }
    // A free entry carries offset 0 and the generation the number may be used with next.
    void Free(int Number, int NextGeneration) { Listed[Number] = {0, NextGeneration, 'f'}; }
    // Objects compressed into object stream Number; they are listed by the next stream section.
    void ObjectStream(int Number, const std::map<int, std::string>& Objects) {
        // The header pairs each object number with its offset from the start of the body, and
        // /First is the header's length. For {3: page} the header is "3 0 " and /First is 4.
        std::string header, body;
        int index = 0;
        for (const auto& [n, value] : Objects) {
            header += std::to_string(n) + " " + std::to_string(body.size()) + " ";
            body += value + "\n";
            // Each object is recorded by stream number and index. Only Stream writes these
            // entries; Table never lists them.
            Compressed[n] = {Number, index++};
        }
        const std::string data = TkpFlateFilter().Compress(header + body, 6);
        // The object stream itself is an ordinary in-use object of this revision.
        Object(Number, "<</Type /ObjStm /N " + std::to_string(Objects.size()) + " /First " +
                           std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
                           std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream");
    }

    // A classic table of this revision's entries; Extra goes into the trailer.
    int64_t Table(const std::string& Extra = "") {
        const int64_t at = Size();
        // Object 0 always leads the table as the head of the free list, with generation 65535.
        Text += "xref\n0 1\n0000000000 65535 f \n";
        // Each entry is its own one-entry subsection, so the numbers need not be contiguous.
        // std::map lists them in ascending order.
        for (const auto& [n, e] : Listed) {
            char line[32];
            // Each line is 20 bytes: a 10-digit offset, space, 5-digit generation, space, type,
            // space, newline.
            snprintf(line, sizeof line, "%010lld %05d %c \n", static_cast<long long>(e.Offset), e.Generation,
                     e.Type);
            Text += std::to_string(n) + " 1\n" + line;
        }
        // /Size is one past the highest number of any revision so far. /Prev appears only after
        // the first section.
        Text += "trailer\n<</Size " + std::to_string(Highest() + 1) + " /Root 1 0 R" + PrevText() + Extra +
                ">>\n";
        return Finish(at);
    }
    // A cross-reference stream (object Number) of this revision's entries, compressed ones included.
    int64_t Stream(int Number, bool Standalone = true) {
        const int64_t at = Size();
        // The stream lists itself as in use at its own offset.
        Listed[Number] = {at, 0, 'n'};
        std::string rows, index;
        std::map<int, std::string> all;
        // The rows follow /W [1 3 1]: a type byte, a 3-byte big-endian field and a 1-byte field.
        // Offset 1000 becomes 00 03 E8. Offsets above 16,777,215, and generations or indexes above
        // 255, do not fit.
        const auto row = [](int Type, int64_t Field2, int Field3) {
            return std::string{static_cast<char>(Type), static_cast<char>(Field2 >> 16),
                               static_cast<char>(Field2 >> 8), static_cast<char>(Field2),
                               static_cast<char>(Field3)};
        };
        for (const auto& [n, e] : Listed)
            all[n] = e.Type == 'n' ? row(1, e.Offset, e.Generation) : row(0, 0, e.Generation);
        for (const auto& [n, c] : Compressed)
            all[n] = row(2, c.first, c.second);
        for (const auto& [n, r] : all) {
            index += std::to_string(n) + " 1 ";
            rows += r;
        }
        // The rows are written unfiltered, so /Length is their raw size.
        Text += std::to_string(Number) + " 0 obj\n<</Type /XRef /W [1 3 1] /Index [" + index + "] /Size " +
                std::to_string(Highest() + 1) + " /Root 1 0 R" + PrevText() + " /Length " +
                std::to_string(rows.size()) + ">>\nstream\n" + rows + "\nendstream\nendobj\n";
        // Without Standalone, no startxref is written and the pending entries are not cleared. A
        // following HybridTable then lists them again, including this stream, under the same
        // /Prev, and its Finish ends the revision.
        return Standalone ? Finish(at) : at;
    }
    // A classic table whose trailer sends readers to the stream section StreamAt too (a hybrid file).
    int64_t HybridTable(int64_t StreamAt) { return Table(" /XRefStm " + std::to_string(StreamAt)); }

    int64_t Size() const { return static_cast<int64_t>(Text.size()); }

    // Public so that tests can patch bytes after writing, as the /Prev loop and damaged cases do.
    std::string Text;

private:
    struct Entry {
        int64_t Offset;
        int Generation;
        char Type;
    };
    // Covers earlier revisions through HighestSoFar, so a revision that writes only low numbers
    // still gives the full /Size.
    int Highest() const {
        int highest = HighestSoFar;
        for (const auto& [n, e] : Listed)
            highest = std::max(highest, n);
        for (const auto& [n, c] : Compressed)
            highest = std::max(highest, n);
        return highest;
    }
    std::string PrevText() const { return Prev < 0 ? "" : " /Prev " + std::to_string(Prev); }
    // Clearing the pending entries makes the next section list only what its own revision writes.
    int64_t Finish(int64_t At) {
        Text += "startxref\n" + std::to_string(At) + "\n%%EOF\n";
        HighestSoFar = Highest();
        Prev = At;
        Listed.clear();
        Compressed.clear();
        return At;
    }

    std::map<int, Entry> Listed;
    std::map<int, std::pair<int, int>> Compressed;
    int64_t Prev = -1;
    int HighestSoFar = 0;
};

const char* const kFont = "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>";

std::string PageWith(const std::string& Contents) {
    // Contents is inserted as raw text, so callers can add further keys after the reference, as
    // the /PieceInfo case does.
    return "<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources <</Font <</F1 5 0 R>>>> "
           "/Contents " +
           Contents + ">>";
}

// The first revision: catalog 1, pages 2, page 3 showing OLDTEXT from content 4, font 5.
void FirstRevision(RevisionWriter& W, bool AsStream) {
    W.Object(1, "<</Type /Catalog /Pages 2 0 R>>");
    W.Object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
    W.Object(3, PageWith("4 0 R"));
    W.Content(4, "OLDTEXT");
    W.Object(5, kFont);
    // The first revision ends with either a cross-reference stream (object 6) or a classic table.
    if (AsStream)
        W.Stream(6);
    else
        W.Table();
}

struct UpdateCase {
    std::string Name;
    // Build makes new bytes on every call, so no case shares a writer with another.
    std::function<std::string()> Build;
    std::string Shown;  // in the text of the merged page
    std::string Hidden; // never in it
    // Whether pdftotext reads the input as qpdf does (it takes a hybrid table's free mark over the stream).
    bool PopplerAgrees = true;
};

std::vector<UpdateCase> UpdateCases() {
    return {
        {"classic over classic",
         [] {
             RevisionWriter w;
             FirstRevision(w, false);
             // The update reuses number 4, so only the newer section's offset leads to NEWTEXT;
             // the older offset still points at OLDTEXT.
             w.Content(4, "NEWTEXT");
             w.Table();
             return w.Text;
         },
         "NEWTEXT", "OLDTEXT"},
        {"stream over classic",
         [] {
             RevisionWriter w;
             FirstRevision(w, false);
             w.Content(4, "NEWTEXT");
             w.Stream(7);
             return w.Text;
         },
         "NEWTEXT", "OLDTEXT"},
        {"classic over stream",
         [] {
             RevisionWriter w;
             FirstRevision(w, true);
             w.Content(4, "NEWTEXT");
             w.Table();
             return w.Text;
         },
         "NEWTEXT", "OLDTEXT"},
        {"update moving the page into an object stream",
         [] {
             RevisionWriter w;
             FirstRevision(w, false);
             w.Content(8, "NEWTEXT");
             // Page 3 is rewritten inside object stream 7 and points to the new content 8. The old
             // page 3 at its first offset still shows OLDTEXT.
             w.ObjectStream(7, {{3, PageWith("8 0 R")}});
             w.Stream(9);
             return w.Text;
         },
         "NEWTEXT", "OLDTEXT"},
        {"hybrid over classic",
         [] {
             RevisionWriter w;
             FirstRevision(w, false);
             w.Content(8, "NEWTEXT");
             w.ObjectStream(7, {{3, PageWith("8 0 R")}});
             // The table lists 7, 8 and 9 but not page 3. Only the stream named by /XRefStm gives
             // page 3's compressed entry.
             w.HybridTable(w.Stream(9, false));
             return w.Text;
         },
         "NEWTEXT", "OLDTEXT"},
        {"hybrid over classic, the compressed page marked free in the table",
         [] {
             RevisionWriter w;
             FirstRevision(w, false);
             w.Content(8, "NEWTEXT");
             w.ObjectStream(7, {{3, PageWith("8 0 R")}});
             const int64_t stream = w.Stream(9, false);
             // The stream section is already written, so this free entry for page 3 reaches only
             // the classic table.
             w.Free(3, 1);
             w.HybridTable(stream);
             return w.Text;
         },
         "NEWTEXT", "OLDTEXT", false},
        {"update freeing an object",
         [] {
             // The page draws form 6, which the update frees: a reference to it reads as null.
             RevisionWriter w;
             w.Object(1, "<</Type /Catalog /Pages 2 0 R>>");
             w.Object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
             w.Object(3,
                      "<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources <</Font <</F1 5 0 R>> "
                      "/XObject <</X1 6 0 R>>>> /Contents 4 0 R>>");
             const std::string ops = "BT /F1 24 Tf 72 700 Td (KEPTTEXT) Tj ET /X1 Do";
             w.Object(4, "<</Length " + std::to_string(ops.size()) + ">>\nstream\n" + ops + "\nendstream");
             w.Object(5, kFont);
             const std::string form = "BT /F1 24 Tf 72 600 Td (FREEDTEXT) Tj ET";
             w.Object(
                 6, "<</Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources <</Font <</F1 5 0 R>>>> "
                    "/Length " +
                        std::to_string(form.size()) + ">>\nstream\n" + form + "\nendstream");
             w.Table();
             // The second revision holds no objects, only a table freeing 6 with generation 1, so
             // the page's /X1 6 0 R no longer leads to the form.
             w.Free(6, 1);
             w.Table();
             return w.Text;
         },
         "KEPTTEXT", "FREEDTEXT"},
        {"object number reused with a new generation",
         [] {
             RevisionWriter w;
             FirstRevision(w, false);
             // The page now refers to generation 1 of object 4, and the rewrite replaces the
             // generation-0 entry in this revision's table.
             w.Object(3, PageWith("4 1 R"));
             w.Content(4, "NEWTEXT", 1);
             w.Table();
             return w.Text;
         },
         "NEWTEXT", "OLDTEXT"},
        {"/Prev loop",
         [] {
             // The oldest section's /Prev leads back to the newest: a loop the reader must end.
             RevisionWriter w;
             w.Object(1, "<</Type /Catalog /Pages 2 0 R>>");
             w.Object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
             w.Object(3, PageWith("4 0 R"));
             w.Content(4, "OLDTEXT");
             w.Object(5, kFont);
             // The placeholder is as long as " /Prev " plus a 10-digit offset, so patching it
             // later shifts no offset in the file.
             const std::string placeholder = " /Prev 0000000000";
             w.Table(placeholder);
             w.Content(4, "NEWTEXT");
             // The newest table's /Prev points back to the first table.
             const int64_t newest = w.Table();
             char offset[16];
             snprintf(offset, sizeof offset, "%010lld", static_cast<long long>(newest));
             // The first table's /Prev now points to the newest, closing the loop.
             w.Text.replace(w.Text.find(placeholder), placeholder.size(), std::string(" /Prev ") + offset);
             return w.Text;
         },
         "NEWTEXT", "OLDTEXT"},
    };
}

// Files of one revision whose content stream has a wrong /Length.
std::string WithContentLength(const std::string& Length) {
    RevisionWriter w;
    w.Object(1, "<</Type /Catalog /Pages 2 0 R>>");
    w.Object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
    w.Object(3, PageWith("4 0 R"));
    // The stream data is 41 bytes, so every given length is wrong, object 7's 40 by one byte.
    w.Object(4, "<</Length " + Length + ">>\nstream\nBT /F1 24 Tf 72 700 Td (LENGTHTEXT) Tj ET\nendstream");
    w.Object(5, kFont);
    // Object 7 is a plain integer for the "7 0 R" case. Number 6 is not used.
    w.Object(7, "40");
    w.Table();
    return w.Text;
}

std::string Write(const std::string& Folder, const std::string& Name, const std::string& Bytes) {
    const std::string path = Folder + "/" + Name;
    std::ofstream(path, std::ios::binary) << Bytes;
    return path;
}

std::string OnePage() {
    RevisionWriter w;
    w.Object(1, "<</Type /Catalog /Pages 2 0 R>>");
    w.Object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
    w.Object(3, PageWith("4 0 R"));
    w.Content(4, "ONEPAGE");
    w.Object(5, kFont);
    w.Table();
    return w.Text;
}

// Merges Input with a one-page file, Input first or last, and checks the page of Input in the output; the
// warnings of the merge go to Warnings.
void ExpectMergedPage(const std::string& Name, const std::string& Input, const std::string& Shown,
                      const std::string& Hidden, std::vector<std::string>* Warnings = nullptr) {
    TTempDir dir;
    const std::string input = Write(dir.Path(), "input.pdf", Input);
    const std::string one = Write(dir.Path(), "one.pdf", OnePage());
    for (const bool first : {true, false}) {
        const std::string label = Name + (first ? " (first)" : " (later)");
        const std::string output = dir.Path() + (first ? "/first.pdf" : "/later.pdf");
        // Each order gets a document of its own.
        TkpPDFDocument doc;
        doc.SetShowSetupDialog(false);
        if (Warnings)
            doc.OnWarning = [&](TkpCustomPDFDocument&, const std::string& W) { Warnings->push_back(W); };
        doc.MergeDocuments(first ? std::vector<std::string>{input, one}
                                 : std::vector<std::string>{one, input});
        doc.SaveToFile(output, naUnchanged);
        const TCommandResult check = RunCommand("qpdf --check " + Quote(output));
        EXPECT_EQ(check.Status, 0) << label << "\n" << check.Stdout << check.Stderr;
        // qpdf must not even warn on stderr.
        EXPECT_EQ(check.Stderr, "") << label;
        EXPECT_EQ(PdfPageCount(output), 2) << label;
        const int page = first ? 1 : 2;
        // -f and -l limit the text to the input's page, and "-" sends it to stdout.
        const std::string text = RunCommand("pdftotext -f " + std::to_string(page) + " -l " +
                                            std::to_string(page) + " " + Quote(output) + " -")
                                     .Stdout;
        EXPECT_NE(text.find(Shown), std::string::npos) << label << ": " << text;
        // An empty Hidden skips this check, since every text contains the empty string.
        if (!Hidden.empty())
            EXPECT_EQ(text.find(Hidden), std::string::npos) << label << ": " << text;
    }
}

} // namespace

TEST(IncrementalUpdates, TheNewestContentIsMergedWhateverTheKindOfEachSection) {
    for (const UpdateCase& c : UpdateCases()) {
        const std::string input = c.Build();
        // The independent tools agree on what the input shows.
        TTempDir dir;
        const std::string path = Write(dir.Path(), "input.pdf", input);
        // The input is read on its own by pdftotext first, so a broken fixture is reported apart
        // from a merge fault. The check is skipped where pdftotext reads the input differently.
        const std::string shown = RunCommand("pdftotext " + Quote(path) + " -").Stdout;
        if (c.PopplerAgrees)
            ASSERT_NE(shown.find(c.Shown), std::string::npos) << c.Name << ": the fixture is wrong";
        ExpectMergedPage(c.Name, input, c.Shown, c.Hidden);
    }
}

TEST(IncrementalUpdates, AWrongStreamLengthKeepsTheRealDataAndWarns) {
    const struct {
        std::string Name, Length;
    } cases[] = {
        {"too short", "10"}, {"too long", "400"}, {"far too long", "99999"}, {"a reference", "7 0 R"}};
    for (const auto& c : cases) {
        const std::string input = WithContentLength(c.Length);
        // The merge must still show the page's text, and there is no word that must be hidden.
        ExpectMergedPage("/Length " + c.Name, input, "LENGTHTEXT", "");

        TTempDir dir;
        const std::string path = Write(dir.Path(), "input.pdf", input);
        TkpPDFDocument doc;
        std::vector<std::string> warnings;
        // Loading alone, with no merge, must give exactly one warning per case.
        doc.OnWarning = [&](TkpCustomPDFDocument&, const std::string& W) { warnings.push_back(W); };
        doc.LoadFromFile(path);
        // Object 7 holds 40, which is as wrong as the direct lengths.
        EXPECT_EQ(
            warnings,
            std::vector<std::string>{"The length of stream 4 is wrong; the data up to endstream is used"})
            << c.Name;
    }
}

TEST(FileVersions, VersionsUpTo20MergeAndTheOutputTakesTheHighest) {
    for (const std::string version : {"1.7", "2.0"}) {
        RevisionWriter w(version);
        FirstRevision(w, false);
        ExpectMergedPage("version " + version, w.Text, "OLDTEXT", "");
        TTempDir dir;
        const std::string input = Write(dir.Path(), "input.pdf", w.Text);
        const std::string output = dir.Path() + "/out.pdf";
        TkpPDFDocument doc;
        doc.SetShowSetupDialog(false);
        // The versioned file is merged second, after a 1.5 file, so the output's version cannot
        // come from the first input alone.
        doc.MergeDocuments({Write(dir.Path(), "one.pdf", OnePage()), input});
        doc.SaveToFile(output, naUnchanged);
        // qpdf --check reports the version on stdout as "PDF Version: x".
        EXPECT_NE(RunCommand("qpdf --check " + Quote(output)).Stdout.find("PDF Version: " + version),
                  std::string::npos)
            << version;
        // A caller can ask for the early strictness.
        TkpPDFDocument strict;
        strict.SetStrictPDFVersion(true);
        // In strict mode, loading a 1.7 or 2.0 file throws EUnsupportedVersion.
        EXPECT_THROW(strict.LoadFromFile(input), EUnsupportedVersion) << version;
    }
}

TEST(DamagedCrossReference, TheTableIsRebuiltByScanningAndThePagesComeOut) {
    const auto shifted = [](int64_t By) {
        RevisionWriter w;
        FirstRevision(w, false);
        std::string text = w.Text;
        // Every offset of the table moved by a few bytes, as a careless edit leaves them.
        const size_t table = text.find("xref\n");
        for (size_t at = text.find(" 00000 n", table); at != std::string::npos;
             at = text.find(" 00000 n", at + 1)) {
            // The 10 digits before the match are the offset. Object 1 sits at 15, after the 9-byte
            // version line and the 6-byte binary line, so a shift of 3 writes 18.
            const long long offset = std::stoll(text.substr(at - 10, 10)) + By;
            char field[16];
            snprintf(field, sizeof field, "%010lld", offset);
            text.replace(at - 10, 10, field);
        }
        return text;
    };
    const auto replaced = [](const std::string& From, const std::string& To) {
        RevisionWriter w;
        FirstRevision(w, false);
        std::string text = w.Text;
        // rfind picks the last startxref. Putting 9 before the offset's digits gives a number far
        // from the table.
        text.replace(text.rfind(From), From.size(), To);
        return text;
    };
    const auto cutAfter = [](const std::string& Marker) {
        RevisionWriter w;
        FirstRevision(w, false);
        // "3 1\n" is searched only from the table on, so the cut keeps the subsections for 0 to 2
        // and the header for 3, but not 3's entry line.
        const size_t at = w.Text.find(Marker, Marker == "3 1\n" ? w.Text.find("xref\n") : 0);
        return w.Text.substr(0, at + Marker.size());
    };
    const struct {
        std::string Name, Text;
    } cases[] = {
        {"offsets shifted by 3 bytes", shifted(3)},
        {"startxref into the middle of nowhere", replaced("startxref\n", "startxref\n9")},
        {"table cut short", cutAfter("3 1\n")},
        {"no cross-reference data at all", cutAfter("endobj\n5 0 obj\n" + std::string(kFont) + "\nendobj\n")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        ExpectMergedPage(c.Name, c.Text, "OLDTEXT", "", &warnings);
        // At least one rebuild warning is expected over both orders together.
        const auto rebuilt = std::count_if(warnings.begin(), warnings.end(), [](const std::string& W) {
            return W.find("The cross-reference data is damaged; it was rebuilt by scanning the file") !=
                   std::string::npos;
        });
        EXPECT_GE(rebuilt, 1) << c.Name;
    }
}

TEST(DamagedCrossReference, BytesBeforeTheHeaderArePassedOver) {
    RevisionWriter w;
    FirstRevision(w, false);
    std::vector<std::string> warnings;
    // The junk is 21 bytes, so every offset in the table is 21 short when counted from the start
    // of the file.
    ExpectMergedPage("junk before the header", "X-Mailer: gateway\r\n\r\n" + w.Text, "OLDTEXT", "",
                     &warnings);
    // No warning at all: the offsets hold when counted from the header.
    EXPECT_EQ(warnings, std::vector<std::string>{}) << "offsets count from the header";
}

TEST(DamagedObjects, FilesReadAroundTheirDamageMergeWithTheirPageFirstAndLater) {
    // Object 6 is what the page's /PieceInfo refers to.
    const auto file = [](const std::string& Catalog, const std::string& Pages, const std::string& Extra) {
        RevisionWriter w;
        w.Object(1, Catalog);
        w.Object(2, Pages);
        // The page also refers to object 6, which each case fills with something else.
        w.Object(3, PageWith("4 0 R /PieceInfo 6 0 R"));
        w.Content(4, "OLDTEXT");
        w.Object(5, kFont);
        w.Object(6, Extra);
        w.Table();
        return w.Text;
    };
    const std::string catalog = "<</Type /Catalog /Pages 2 0 R>>";
    const std::string pages = "<</Type /Pages /Kids [3 0 R] /Count 1>>";
    std::string noHeader = file(catalog, pages, "null");
    // "%PDX-1.5" is as long as "%PDF-1.5", so no offset moves.
    noHeader.replace(0, 8, "%PDX-1.5");
    const std::string directKid =
        file(catalog, "<</Type /Pages /Kids [" + PageWith("4 0 R") + "] /Count 1>>", "null");
    const struct {
        std::string Name, Text, Warning;
    } cases[] = {
        {"no readable header", noHeader, "the file is read as PDF 1.4"},
        {"an object that does not read", file(catalog, pages, "<</Private 10P1>>"),
         "Object 6 cannot be read"},
        {"damaged catalog syntax", file("<</Type /Catalog /X 6 0 R 0 R /Pages 2 0 R>>", pages, "null"),
         "The syntax of object 1 is damaged"},
        {"a page written into /Kids", directKid, ""},
        {"a page tree that loops without a page",
         file(catalog, "<</Type /Pages /Kids [2 0 R] /Count 1>>", "null"),
         "The page tree is damaged and leads to no page"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        ExpectMergedPage(c.Name, c.Text, "OLDTEXT", "", &warnings);
        // An empty Warning skips this check; otherwise any collected warning that contains it will
        // do.
        if (!c.Warning.empty())
            EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [&](const std::string& W) {
                return W.find(c.Warning) != std::string::npos;
            })) << c.Name;
    }
}
