// Odd and hostile inputs through tessaly-merge, each merged as the first input and as a later one: either
// an output that qpdf and poppler accept with every page and every bookmark action, or exit status 1 with a
// message naming the file and the reason, and no output.
#include "../document/kpDocumentTestHelpers.h"
#include "E2EHelpers.h"
#include "kpFlate.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Every fixture in this file puts this page at object 3 and Content(...) at object 4, so its
// /Contents 4 0 R holds only in that order; /F1 is the only font the content streams use.
const char* const Page = "<< /Type /Page /MediaBox [0 0 200 200] /Resources << /Font << /F1 << /Type /Font "
                         "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>";

std::string Content(const std::string& Text) {
    // Text goes unescaped into a literal string, so a parenthesis or backslash in it would change
    // what the page shows.
    const std::string data = "BT /F1 12 Tf 20 100 Td (" + Text + ") Tj ET";
    // /Length counts only the data, not the newlines around it: Content("plain") gives "BT /F1 12
    // Tf 20 100 Td (plain) Tj ET", which is 36 bytes, so /Length 36.
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string Write(const TTempDir& Dir, const std::string& Name, const std::string& Text) {
    const std::string path = Dir.Path() + "/" + Name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned; binary mode keeps the bytes unchanged.
    std::ofstream(path, std::ios::binary) << Text;
    return path;
}

// A one-page file showing "plain".
std::string PlainFile(const TTempDir& Dir) {
    // The references assume that list position gives the object number: catalog 1, pages 2, page
    // 3, content 4.
    return Write(Dir, "plain.pdf",
                 PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          Page, Content("plain")},
                         "/Root 1 0 R"));
}

// The run's result is kept together with the output path it asked for, so a refused merge can be
// checked for having left no file.
struct TMerged {
    TCommandResult Run;
    std::string Output;
};

// The plain file is written into the same folder on every call, and the output name depends on the
// order, so both orders can share one folder without clashing.
TMerged Merge(const TTempDir& Dir, const std::string& Odd, bool OddFirst) {
    const std::string plain = PlainFile(Dir);
    TMerged merged;
    merged.Output = Dir.Path() + (OddFirst ? "/first.pdf" : "/later.pdf");
    merged.Run = RunMergeTool("-o " + Quote(merged.Output) + " " +
                              (OddFirst ? Quote(Odd) + " " + Quote(plain) : Quote(plain) + " " + Quote(Odd)));
    return merged;
}

// The output in qpdf's QDF form, where every object is written out plainly.
std::string QdfText(const std::string& Path) {
    const std::string qdf = Path + ".qdf";
    // The exit status of qpdf is not read; if the .qdf copy cannot be opened, the stream below
    // yields an empty string.
    RunCommand("qpdf --qdf --object-streams=disable " + Quote(Path) + " " + Quote(qdf));
    std::ifstream file(qdf, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST(BadInputs, PageTreesThatWouldLosePagesAreRefusedNamingTheFile) {
    // Node 2 has no /Count. The catalog starts the chain at object 5, which the loop below builds.
    std::vector<std::string> deep{"<< /Type /Catalog /Pages 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
                                  Page, Content("deep")};
    // Entry i becomes object i + 5 and points to i + 6, giving a chain 5 → 6 → … → 304.
    for (int i = 0; i < 300; ++i)
        deep.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 6) + " 0 R] /Count 1 >>");
    // Object 304 would point to a missing object 305. It is sent to node 2 instead, so the chain
    // ends at the page after 300 /Pages nodes plus node 2, past the 256 levels in the expected
    // message.
    deep.back() = "<< /Type /Pages /Kids [2 0 R] /Count 1 >>";
    // Reason is the part of the message after "tessaly-merge: <path>: ".
    struct Case {
        const char* What;
        std::string Text;
        std::string Reason;
    };
    const Case cases[] = {
        {"300 levels of /Pages", PdfText(deep, "/Root 1 0 R"), "Page tree too large: more than 256 levels"},
        {"/Kids leading to a dictionary",
         PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R /Count 1 >>", Page,
                  Content("kids")},
                 "/Root 1 0 R"),
         "The /Kids of page tree node 2 is no array (object 3)"},
    };
    for (const Case& c : cases) {
        // Each case runs in a folder of its own, once with the odd file first and once with it
        // second.
        for (const bool first : {true, false}) {
            SCOPED_TRACE(std::string(c.What) + (first ? " first" : " later"));
            TTempDir dir;
            const std::string odd = Write(dir, "odd.pdf", c.Text);
            const TMerged merged = Merge(dir, odd, first);
            EXPECT_EQ(merged.Run.Status, 1);
            // The whole message must appear, with the tool's name and the odd file's full path
            // before the reason; the full stderr is printed on failure.
            EXPECT_NE(merged.Run.Stderr.find("tessaly-merge: " + odd + ": " + c.Reason), std::string::npos)
                << merged.Run.Stderr;
            // A refusal must leave no partial output behind.
            EXPECT_FALSE(FileExists(merged.Output));
        }
    }
}

TEST(BadInputs, PageWithoutTypeIsWritten) {
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "later");
        TTempDir dir;
        std::string page = Page;
        // "/Type /Page " is 12 characters, so only the page loses its type; node 2 keeps /Type
        // /Pages.
        page.erase(page.find("/Type /Page "), 12);
        const std::string odd =
            Write(dir, "untyped.pdf",
                  PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           page, Content("untyped")},
                          "/Root 1 0 R"));
        const TMerged merged = Merge(dir, odd, first);
        // ASSERT stops this order here, so the checks below never run against a missing output.
        ASSERT_EQ(merged.Run.Status, 0) << merged.Run.Stderr;
        EXPECT_TRUE(QpdfCheckPasses(merged.Output));
        // One page from the plain file and one from the untyped file.
        EXPECT_EQ(PdfPageCount(merged.Output), 2);
        EXPECT_NE(PdfToText(merged.Output).find("untyped"), std::string::npos);
    }
}

TEST(BadInputs, BookmarkActionsAreCopiedWholeAndUnusableBookmarksDropped) {
    // Items: an indirect URI and colour; a GoToR with a file dictionary; a script stream with a chain of
    // /Next actions; a structure element; then /Dest 77 and /A 5, which are dropped with a warning.
    const std::string text = PdfText(
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         Page, Content("marks"), "<< /Type /Outlines /First 6 0 R /Last 11 0 R /Count 6 >>",
         "<< /Title (uri) /Parent 5 0 R /Next 7 0 R /A << /S /URI /URI 12 0 R >> /C 13 0 R >>",
         "<< /Title (gotor) /Parent 5 0 R /Prev 6 0 R /Next 8 0 R /A << /S /GoToR /F 14 0 R /D [0 /Fit] >> "
         ">>",
         "<< /Title (js) /Parent 5 0 R /Prev 7 0 R /Next 9 0 R /A << /S /JavaScript /JS 15 0 R /Next << /S "
         "/URI /URI (http://next.example/) /Next 16 0 R >> >> >>",
         "<< /Title (se) /Parent 5 0 R /Prev 8 0 R /Next 10 0 R /Dest [3 0 R /Fit] /SE 17 0 R >>",
         "<< /Title (dest77) /Parent 5 0 R /Prev 9 0 R /Next 11 0 R /Dest 77 >>",
         "<< /Title (a5) /Parent 5 0 R /Prev 10 0 R /A 5 >>", "(http://indirect.example/)", "[1 0.5 0]",
         "<< /Type /Filespec /F (other.pdf) >>", "<< /Length 16 >>\nstream\napp.alert('hi');\nendstream",
         "<< /S /Launch /F (chained.exe) >>", "<< /Type /StructElem /S /Caption >>"},
        "/Root 1 0 R");
    // Objects are numbered in list order: items 6 to 11, then the URI string 12, colour 13, file
    // spec 14, script 15, launch action 16 and structure element 17.
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "later");
        TTempDir dir;
        const std::string odd = Write(dir, "marks.pdf", text);
        const TMerged merged = Merge(dir, odd, first);
        ASSERT_EQ(merged.Run.Status, 0) << merged.Run.Stderr;
        EXPECT_TRUE(QpdfCheckPasses(merged.Output));
        // Only the tail from the file's base name is searched, so the folder part of the path does
        // not matter. Items 10 and 11 carry an integer where a destination or action belongs.
        EXPECT_NE(merged.Run.Stderr.find("marks.pdf: The bookmark in object 10 is left out"), std::string::npos);
        EXPECT_NE(merged.Run.Stderr.find("marks.pdf: The bookmark in object 11 is left out"), std::string::npos);
        const std::string qdf = QdfText(merged.Output);
        // Each value is reached through an indirect reference or a nested /Next, so finding it in
        // the QDF text shows that the whole chain was copied.
        for (const char* kept : {"(http://indirect.example/)", "0.5", "(other.pdf)", "app.alert('hi');",
                                 "(http://next.example/)", "(chained.exe)", "/S /Caption", "/Title (se)"})
            EXPECT_NE(qdf.find(kept), std::string::npos) << kept;
        // The text null appears nowhere in the QDF form, and the titles of the two dropped items
        // are gone.
        for (const char* gone : {"null", "(dest77)", "(a5)"})
            EXPECT_EQ(qdf.find(gone), std::string::npos) << gone;
    }
}

TEST(BadInputs, BookmarkTitleThatIsAStreamGivesAReadableFile) {
    // Object 6's title is object 7, an 11-byte stream holding "streamtitle", not a string.
    const std::string text = PdfText({"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page, Content("title"),
                                      "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>",
                                      "<< /Title 7 0 R /Parent 5 0 R /Dest [3 0 R /Fit] >>",
                                      "<< /Length 11 >>\nstream\nstreamtitle\nendstream"},
                                     "/Root 1 0 R");
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "later");
        TTempDir dir;
        const std::string odd = Write(dir, "title.pdf", text);
        const TMerged merged = Merge(dir, odd, first);
        ASSERT_EQ(merged.Run.Status, 0) << merged.Run.Stderr;
        EXPECT_TRUE(QpdfCheckPasses(merged.Output));
        EXPECT_NE(merged.Run.Stderr.find("title.pdf: The bookmark in object 6 has a title that is no text"),
                  std::string::npos);
        // The item keeps an empty title rather than being dropped.
        EXPECT_NE(QdfText(merged.Output).find("/Title ()"), std::string::npos);
    }
}

namespace {

// A page tree of Levels nodes, each listing the node below Fanout times, over one page: Fanout^Levels pages
// that are all the same object.
std::string SharedKidsFile(int Levels, int Fanout) {
    // With a single level, node 2 is the root; otherwise the catalog starts at object 5, the top
    // of the nodes pushed below.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages " + std::string(Levels > 1 ? "5" : "2") +
                                         " 0 R >>",
                                     "", Page, Content("shared")};
    std::string pageKids;
    for (int k = 0; k < Fanout; ++k)
        pageKids += "3 0 R ";
    // Node 2 lists page 3 Fanout times and has no /Count.
    objects[1] = "<< /Type /Pages /Kids [" + pageKids + "] >>";
    for (int level = 1; level < Levels; ++level) {
        // Level L is pushed as object L + 4 and lists the next object, L + 5. The last level lists
        // node 2 instead. With Levels 2 and Fanout 10, object 5 lists node 2 ten times and node 2
        // lists the page ten times, giving 100 pages.
        const std::string below = level == Levels - 1 ? "2" : std::to_string(level + 5);
        std::string kids;
        for (int k = 0; k < Fanout; ++k)
            kids += below + " 0 R ";
        objects.push_back("<< /Type /Pages /Kids [" + kids + "] >>");
    }
    return PdfText(objects, "/Root 1 0 R");
}

// The peak memory of a run of tessaly-merge, in megabytes, as /usr/bin/time measures it; -1 when unknown.
struct TMeasuredRun {
    TCommandResult Run;
    long PeakMegabytes = -1;
};

TMeasuredRun MergeMeasured(const std::string& Arguments) {
    TMeasuredRun measured;
    // GNU time's -v report is appended to stderr after the tool's own messages. Input comes from
    // /dev/null so the tool cannot wait on the terminal.
    measured.Run = RunCommand("/usr/bin/time -v " + Quote(std::string(TESSALY_BIN_DIR) + "/tessaly-merge") +
                              " " + Arguments + " </dev/null");
    const std::string key = "Maximum resident set size (kbytes): ";
    const size_t at = measured.Run.Stderr.find(key);
    if (at != std::string::npos)
        measured.PeakMegabytes = std::stol(measured.Run.Stderr.substr(at + key.size())) / 1024;
    return measured;
}

#ifdef TESSALY_SANITIZED
// AddressSanitizer's shadow memory and quarantine make a run several times larger; the bound that matters
// is the release build's.
constexpr long MemoryBudgetMegabytes = 2000;
#else
// This is compared against the peak resident set size, not against any limit inside the tool.
constexpr long MemoryBudgetMegabytes = 500;
#endif

} // namespace

TEST(BadInputs, PagesListedMoreThanOnceBecomePagesOfTheirOwn) {
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "later");
        TTempDir dir;
        const std::string odd = Write(dir, "shared.pdf", SharedKidsFile(2, 10));
        const TMerged merged = Merge(dir, odd, first);
        ASSERT_EQ(merged.Run.Status, 0) << merged.Run.Stderr;
        EXPECT_TRUE(QpdfCheckPasses(merged.Output));
        // 10 × 10 listings of the same page give 100 pages, plus the plain file's page.
        EXPECT_EQ(PdfPageCount(merged.Output), 101);
    }
}

TEST(BadInputs, PageTreeSharingItsKidsIsRefusedWithinTheMemoryBudget) {
    // Six levels of ten: a million pages from a file of a few kilobytes.
    TTempDir dir;
    // 10^6 page listings are reached through only five /Pages nodes of ten kids each, above node
    // 2.
    const std::string odd = Write(dir, "million.pdf", SharedKidsFile(6, 10));
    const std::string plain = PlainFile(dir);
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "later");
        // Both orders use the same output path, which is only safe because a refusal writes no
        // file.
        const std::string output = dir.Path() + "/out.pdf";
        const TMeasuredRun measured =
            MergeMeasured("-o " + Quote(output) + " " +
                          (first ? Quote(odd) + " " + Quote(plain) : Quote(plain) + " " + Quote(odd)));
        EXPECT_EQ(measured.Run.Status, 1);
        EXPECT_NE(
            measured.Run.Stderr.find("tessaly-merge: " + odd +
                                     ": Page tree too large: the inputs list pages that are listed already "
                                     "more than 100000 times"),
            std::string::npos)
            << measured.Run.Stderr;
        EXPECT_FALSE(FileExists(output));
        // ASSERT fails a run whose memory report could not be read, instead of letting -1 pass the
        // check below.
        ASSERT_GT(measured.PeakMegabytes, 0);
        EXPECT_LT(measured.PeakMegabytes, MemoryBudgetMegabytes);
    }
}

TEST(BadInputs, FieldsSharingAHugeStreamValueMergeWithinTheMemoryBudget) {
    // Sixteen fields share one value of 200 MB, stored compressed in 200 KB.
    const std::string compressed = TkpFlateFilter().Compress(std::string(200'000'000, 'A'), 3);
    // Slots 0 and 2 stay empty until the field list exists, because the catalog and the page both
    // name the fields.
    std::vector<std::string> objects{"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "", Content("fields")};
    std::string fields;
    for (int i = 0; i < 16; ++i) {
        // The fields become objects 5 to 20, giving "5 0 R 6 0 R … 20 0 R ".
        fields += std::to_string(5 + i) + " 0 R ";
        // Every widget's /V names object 21, so all sixteen share the one large stream.
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(i) +
                          ") /V 21 0 R /Rect [0 0 9 9] /P 3 0 R >>");
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
    objects[2] =
        std::string(Page).replace(std::string(Page).find("/Contents"), 0, "/Annots [" + fields + "] ");
    // Pushed after the 4 base objects and 16 fields, the value stream becomes object 21, the
    // number every /V uses.
    objects.push_back("<< /Length " + std::to_string(compressed.size()) +
                      " /Filter /FlateDecode >>\nstream\n" + compressed + "\nendstream");
    TTempDir dir;
    const std::string odd = Write(dir, "fields.pdf", PdfText(objects, "/Root 1 0 R"));
    const std::string plain = PlainFile(dir);
    // Each option ends in a space, and the empty one adds no argument at all.
    for (const std::string options : {"", "--no-form-fields "}) {
        for (const bool first : {true, false}) {
            SCOPED_TRACE(options + (first ? "first" : "later"));
            const std::string output = dir.Path() + "/out.pdf";
            const TMeasuredRun measured =
                MergeMeasured(options + "-o " + Quote(output) + " " +
                              (first ? Quote(odd) + " " + Quote(plain) : Quote(plain) + " " + Quote(odd)));
            ASSERT_EQ(measured.Run.Status, 0) << measured.Run.Stderr;
            EXPECT_TRUE(QpdfCheckPasses(output));
            EXPECT_EQ(PdfPageCount(output), 2);
            ASSERT_GT(measured.PeakMegabytes, 0);
            EXPECT_LT(measured.PeakMegabytes, MemoryBudgetMegabytes);
        }
    }
}

TEST(BadInputs, RunBudgetsHoldForAllInputsTogether) {
    // Each input alone is well within the budgets; the third one passes what the run may take.
    const TkpLimits saved = Limits();
    // The limit is set to 25 visits.
    MutableLimits().RunPageTreeVisits = 25; // each input: 10 nodes and pages
    TTempDir dir;
    // One /Pages node listing the page nine times counts as 10 visits per input: the node plus
    // nine pages.
    const std::string input = Write(dir, "ten.pdf", SharedKidsFile(1, 9));
    TkpPDFDocument two;
    two.SetShowSetupDialog(false);
    // Two inputs take 20 visits, within 25.
    EXPECT_NO_THROW(two.MergeDocuments({input, input}));
    // Each input adds its nine listings as separate pages.
    EXPECT_EQ(two.PageCount(), 18);
    TkpPDFDocument three;
    three.SetShowSetupDialog(false);
    // A third input brings the total to 30 visits, over 25. The message names that input's path,
    // which here is the same for all three.
    EXPECT_EQ(MessageOf<ELimitExceeded>([&] {
                  three.MergeDocuments({input, input, input});
              }),
              input + ": Page tree too large: the inputs together need more than 25 page-tree node visits");
    MutableLimits() = saved;
}
