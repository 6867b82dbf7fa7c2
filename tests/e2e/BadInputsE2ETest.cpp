// Odd and hostile inputs through tessaly-merge, each merged as the first input and as a later one: either
// an output that qpdf and poppler accept with every page and every bookmark action, or exit status 1 with a
// message naming the file and the reason, and no output.
#include "../document/kpDocumentTestHelpers.h"
#include "E2EHelpers.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const char* const Page = "<< /Type /Page /MediaBox [0 0 200 200] /Resources << /Font << /F1 << /Type /Font "
                         "/Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>";

std::string Content(const std::string& Text) {
    const std::string data = "BT /F1 12 Tf 20 100 Td (" + Text + ") Tj ET";
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string Write(const TTempDir& Dir, const std::string& Name, const std::string& Text) {
    const std::string path = Dir.Path() + "/" + Name;
    std::ofstream(path, std::ios::binary) << Text;
    return path;
}

// A one-page file showing "plain".
std::string PlainFile(const TTempDir& Dir) {
    return Write(Dir, "plain.pdf",
                 PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          Page, Content("plain")},
                         "/Root 1 0 R"));
}

struct TMerged {
    TCommandResult Run;
    std::string Output;
};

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
    RunCommand("qpdf --qdf --object-streams=disable " + Quote(Path) + " " + Quote(qdf));
    std::ifstream file(qdf, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST(BadInputs, PageTreesThatWouldLosePagesAreRefusedNamingTheFile) {
    std::vector<std::string> deep{"<< /Type /Catalog /Pages 5 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
                                  Page, Content("deep")};
    for (int i = 0; i < 300; ++i)
        deep.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 6) + " 0 R] /Count 1 >>");
    deep.back() = "<< /Type /Pages /Kids [2 0 R] /Count 1 >>";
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
        for (const bool first : {true, false}) {
            SCOPED_TRACE(std::string(c.What) + (first ? " first" : " later"));
            TTempDir dir;
            const std::string odd = Write(dir, "odd.pdf", c.Text);
            const TMerged merged = Merge(dir, odd, first);
            EXPECT_EQ(merged.Run.Status, 1);
            EXPECT_NE(merged.Run.Stderr.find("tessaly-merge: " + odd + ": " + c.Reason), std::string::npos)
                << merged.Run.Stderr;
            EXPECT_FALSE(FileExists(merged.Output));
        }
    }
}

TEST(BadInputs, PageWithoutTypeIsWritten) {
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "later");
        TTempDir dir;
        std::string page = Page;
        page.erase(page.find("/Type /Page "), 12);
        const std::string odd =
            Write(dir, "untyped.pdf",
                  PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           page, Content("untyped")},
                          "/Root 1 0 R"));
        const TMerged merged = Merge(dir, odd, first);
        ASSERT_EQ(merged.Run.Status, 0) << merged.Run.Stderr;
        EXPECT_TRUE(QpdfCheckPasses(merged.Output));
        EXPECT_EQ(PdfPageCount(merged.Output), 2);
        EXPECT_NE(PdfToText(merged.Output).find("untyped"), std::string::npos);
    }
}

TEST(BadInputs, BookmarkActionsAreCopiedWholeAndUnusableBookmarksDropped) {
    // Items: an indirect URI and colour; a GoToR with a file specification; a script stream with a chain of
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
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first" : "later");
        TTempDir dir;
        const std::string odd = Write(dir, "marks.pdf", text);
        const TMerged merged = Merge(dir, odd, first);
        ASSERT_EQ(merged.Run.Status, 0) << merged.Run.Stderr;
        EXPECT_TRUE(QpdfCheckPasses(merged.Output));
        EXPECT_NE(merged.Run.Stderr.find("marks.pdf: The bookmark in object 10 is left out"), std::string::npos);
        EXPECT_NE(merged.Run.Stderr.find("marks.pdf: The bookmark in object 11 is left out"), std::string::npos);
        const std::string qdf = QdfText(merged.Output);
        for (const char* kept : {"(http://indirect.example/)", "0.5", "(other.pdf)", "app.alert('hi');",
                                 "(http://next.example/)", "(chained.exe)", "/S /Caption", "/Title (se)"})
            EXPECT_NE(qdf.find(kept), std::string::npos) << kept;
        for (const char* gone : {"null", "(dest77)", "(a5)"})
            EXPECT_EQ(qdf.find(gone), std::string::npos) << gone;
    }
}

TEST(BadInputs, BookmarkTitleThatIsAStreamGivesAReadableFile) {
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
        EXPECT_NE(QdfText(merged.Output).find("/Title ()"), std::string::npos);
    }
}
