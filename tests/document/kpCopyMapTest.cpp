#include "kpCopyMap.h"
#include "kpDocumentTestHelpers.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

namespace {

// The text of a file of Pages pages that all use one resource dictionary of Fonts fonts and one image.
// With InheritedDirect the dictionary is a direct value of the root /Pages, which every page inherits;
// otherwise it is an object of its own that every page names.
std::string SharedResourcesPdf(int Pages, int Fonts, bool InheritedDirect) {
    // 1 catalog, 2 root, 3 resources (unused when inherited), 4 image, then the fonts, then page and
    // content pairs.
    std::string fonts;
    for (int f = 0; f < Fonts; ++f)
        fonts += "/F" + std::to_string(f) + " " + std::to_string(5 + f) + " 0 R ";
    const std::string resources = "<< /Font << " + fonts + ">> /XObject << /Im0 4 0 R >> >>";
    const int firstPage = 5 + Fonts;
    std::string kids;
    for (int p = 0; p < Pages; ++p)
        kids += std::to_string(firstPage + 2 * p) + " 0 R ";
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(Pages) +
            " /MediaBox [0 0 200 200]" + (InheritedDirect ? " /Resources " + resources : std::string()) + " >>",
        InheritedDirect ? "<< >>" : resources,
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Length 1 >>\nstream\n\x80\nendstream"};
    for (int f = 0; f < Fonts; ++f)
        objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /SharedFont" + std::to_string(f) + " >>");
    for (int p = 0; p < Pages; ++p) {
        const std::string content = "BT /F" + std::to_string(p % Fonts) + " 12 Tf 20 100 Td (P" +
                                    std::to_string(p + 1) + ") Tj ET q 10 0 0 10 0 0 cm /Im0 Do Q";
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(firstPage + 2 * p + 1) +
                          " 0 R" + (InheritedDirect ? std::string() : " /Resources 3 0 R") + " >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
    }
    return PdfText(objects, "/Root 1 0 R");
}

std::string OnePagePdf() {
    const std::string content = "BT /F1 12 Tf 20 100 Td (Single) Tj ET";
    return PdfText({"<< /Type /Catalog /Pages 2 0 R >>",
                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                    "/Resources << /Font << /F1 5 0 R >> >> >>",
                    "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                   "/Root 1 0 R");
}

std::string WriteFile(const TScratchFolder& Folder, const std::string& Name, const std::string& Text) {
    const std::string path = Folder.File(Name);
    std::ofstream(path, std::ios::binary) << Text;
    return path;
}

std::string Merged(const TScratchFolder& Folder, const std::vector<std::string>& Files) {
    TkpPDFDocument doc;
    doc.SetShowSetupDialog(false);
    doc.MergeDocuments(Files);
    const std::string out = Folder.File("merged.pdf");
    doc.SaveToFile(out, naUnchanged);
    return out;
}

// How often Pattern matches in Text.
int Occurrences(const std::string& Text, const std::regex& Pattern) {
    return static_cast<int>(std::distance(std::sregex_iterator(Text.begin(), Text.end(), Pattern),
                                          std::sregex_iterator()));
}

// The objects qpdf finds in File, by the lines of its cross-reference listing.
int ObjectCount(const std::string& File) {
    return Occurrences(RunTool("qpdf --show-xref " + ShellQuote(File)).Output, std::regex("uncompressed"));
}

std::string QpdfJson(const std::string& File) {
    return RunTool("qpdf --json --json-key=qpdf " + ShellQuote(File)).Output;
}

} // namespace

TEST(CopyMap, SharedObjectsOfManyPagesAreWrittenOnceWhereverTheInputStands) {
    constexpr int pages = 120, fonts = 8;
    TScratchFolder folder;
    const std::string one = WriteFile(folder, "one.pdf", OnePagePdf());
    const std::string shared = WriteFile(folder, "shared.pdf", SharedResourcesPdf(pages, fonts, false));
    // Catalog, information and page tree; then one page with its content and font; then per copy of the
    // shared file its pages and contents, the resources, the image and the fonts.
    const int onePage = 3, sharedFile = 2 * pages + 1 + 1 + fonts;
    const struct {
        std::vector<std::string> Files;
        int Copies; // of the shared file
        int Objects;
    } cases[] = {
        {{one, shared}, 1, 3 + onePage + sharedFile},
        {{shared, one}, 1, 3 + onePage + sharedFile},
        {{shared, shared}, 2, 3 + 2 * sharedFile},
        {{one, shared, shared}, 2, 3 + onePage + 2 * sharedFile},
    };
    for (const auto& c : cases) {
        const int singles = static_cast<int>(c.Files.size()) - c.Copies;
        SCOPED_TRACE(std::to_string(c.Copies) + " copies, " + std::to_string(singles) + " single page, first " +
                     c.Files[0]);
        const std::string out = Merged(folder, c.Files);
        EXPECT_EQ(QpdfCheck(out).Status, 0);
        EXPECT_EQ(PdfInfoField(out, "Pages"), std::to_string(c.Copies * pages + singles));
        EXPECT_EQ(ObjectCount(out), c.Objects);
        const std::string json = QpdfJson(out);
        EXPECT_EQ(Occurrences(json, std::regex("/BaseFont\": \"/SharedFont")), c.Copies * fonts);
        EXPECT_EQ(Occurrences(json, std::regex("/Subtype\": \"/Image")), c.Copies);
    }
}

TEST(CopyMap, InheritedDirectResourcesBecomeOneObjectThatEveryPageNames) {
    constexpr int pages = 60, fonts = 5;
    TScratchFolder folder;
    const std::string one = WriteFile(folder, "one.pdf", OnePagePdf());
    const std::string inherited = WriteFile(folder, "inherited.pdf", SharedResourcesPdf(pages, fonts, true));
    for (const auto& files : {std::vector<std::string>{one, inherited}, std::vector<std::string>{inherited, one}}) {
        const std::string out = Merged(folder, files);
        EXPECT_EQ(QpdfCheck(out).Status, 0);
        EXPECT_EQ(PdfInfoField(out, "Pages"), std::to_string(pages + 1));
        const std::string json = QpdfJson(out);
        // Every page of the input names one and the same resource dictionary, written once.
        const std::regex reference("\"/Resources\": \"([0-9]+) 0 R\"");
        std::set<std::string> targets;
        int named = 0;
        for (auto it = std::sregex_iterator(json.begin(), json.end(), reference); it != std::sregex_iterator();
             ++it, ++named)
            targets.insert((*it)[1]);
        EXPECT_EQ(named, pages);
        EXPECT_EQ(targets.size(), 1u);
        EXPECT_EQ(Occurrences(json, std::regex("/BaseFont\": \"/SharedFont")), fonts);
        EXPECT_EQ(Occurrences(json, std::regex("\"/Im0\": ")), 1);
        // The pages still show their text in their font.
        const std::string text = PdfToText(out);
        EXPECT_NE(text.find("P1"), std::string::npos);
        EXPECT_NE(text.find("P" + std::to_string(pages)), std::string::npos);
    }
}

TEST(CopyMap, CopyingThroughTheMapCopiesEachObjectOnceAndLeavesPagesAlone) {
    TkpPDFDocument target, source;
    TDocumentBuilder base(target), build(source);
    base.AddTextPage("Base", base.AddFont()->ObjectNumber);
    const TkpPDFIndirectObject* font = build.AddFont();
    TkpPDFIndirectObject* page = build.AddTextPage("One", font->ObjectNumber);
    build.AddTextPage("Two", font->ObjectNumber);
    // An entry that reaches the font twice and a page once, as a catalog entry might.
    auto entry = std::make_unique<TkpPDFArrayObject>();
    entry->Add(build.Ref(font->ObjectNumber));
    auto inner = std::make_unique<TkpPDFDictObject>();
    inner->AddObject("/Font", build.Ref(font->ObjectNumber));
    inner->AddObject("/Pg", build.Ref(page->ObjectNumber));
    entry->Add(std::move(inner));
    TkpPDFIndirectObject* holder = build.Add(std::move(entry));

    const int32_t before = target.Store().Count();
    for (int round = 0; round < 2; ++round) {
        TkpPDFObjectPtr copy = target.CopyThroughMap(source, holder->Value.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), holder->Value.get());
        EXPECT_EQ(target.ObjectToText(copy.get(), 1), source.ObjectToText(holder->Value.get(), 1));
        EXPECT_EQ(target.Store().Count(), before + 1) << "the font, once";
    }
    TkpPDFObjectPtr ref = target.CopyThroughMap(source, holder);
    ASSERT_TRUE(ref && ref->IsIndirectReference());
    EXPECT_EQ(target.Store().Count(), before + 2);
    const auto& holderRef = static_cast<const TkpPDFIndirectReference&>(*ref);
    TkpPDFIndirectObject* copied = target.CopyObjectThroughMap(source, holderRef);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, holder);
    EXPECT_EQ(copied, target.Store().Find(&holderRef));
    EXPECT_EQ(target.CopyObjectThroughMap(source, holderRef), copied);
    EXPECT_EQ(target.CopyObjectThroughMap(source, *build.Ref(page->ObjectNumber)), nullptr);
    EXPECT_EQ(target.CopyObjectThroughMap(source, *build.Ref(999)), nullptr);
    EXPECT_EQ(target.Store().Count(), before + 2);
    EXPECT_EQ(target.Store().Find(page), nullptr);

    // Pages appended later find the font through the same map: each brings only its page and content.
    target.AppendPages(source, "1");
    EXPECT_EQ(target.Store().Count(), before + 2 + 2);
    std::unique_ptr<TkpObjectList> second = source.CopyPageObjects(2, target.CopyMapOf(source));
    EXPECT_EQ(second->Count(), 2);
    DestroyListObjects(*second);
    // Without a target everything the page reaches is copied.
    std::unique_ptr<TkpObjectList> alone = source.GetPageObjects(2);
    EXPECT_EQ(alone->Count(), 3);
    DestroyListObjects(*alone);
}
