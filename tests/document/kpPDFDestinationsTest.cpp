#include "kpPDFDestinations.h"

#include "kpDocumentTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// The value of Key in the dictionary of object Number of Doc (read from a file: the file's numbering).
TkpPDFObject* EntryOf(TkpCustomPDFDocument& Doc, uint32_t Number, const std::string& Key) {
    const int32_t index = Doc.Store().IndexOf(Doc.DocumentID(), Number, 0);
    auto* dict = index < 0 ? nullptr : AsType<TkpPDFDictObject>(Doc.Store().ObjectAt(index)->Value.get());
    return dict ? dict->GetValue(Key) : nullptr;
}

// A one-page document whose page has the named destinations Names ("(a) [3 0 R /Fit] ...") in its tree.
std::string NamedPdf(const std::string& Names) {
    return OnePagePdf("/Names << /Dests << /Names [" + Names + "] >> >>");
}

std::vector<std::string> TreeKeys(const TkpPDFDictObject* Tree) {
    std::vector<std::string> keys;
    const auto* names = Tree ? AsType<TkpPDFArrayObject>(Tree->GetValue("/Names")) : nullptr;
    for (int32_t i = 0; names && i < names->Count(); i += 2)
        keys.push_back(AsType<TkpPDFStringObject>(names->GetItem(i))->Bytes());
    return keys;
}

} // namespace

TEST(NamedDestinations, LinksAndGoToActionsReadBeforeTheNameTreeBecomeExplicit) {
    const std::string link = "/Type /Annot /Subtype /Link /Rect [0 0 9 9]";
    TkpPDFDocument doc;
    LoadPdfText(doc,
                OnePagePdf("/Names << /Dests << /Names [(a) [3 0 R /Fit]] >> >> /OpenAction 8 0 R",
                           "/Annots [4 0 R 5 0 R 6 0 R 7 0 R]",
                           {"<< " + link + " /Dest (a) >>", "<< " + link + " /A << /S /GoTo /D (a) >> >>",
                            "<< " + link + " /A << /S /GoToR /F (other.pdf) /D (a) >> >>",
                            "<< " + link + " /Dest (missing) >>", "<< /S /GoTo /D (a) >>"}));
    auto pageOf = [&](TkpPDFObject* Dest) -> uint32_t {
        const auto* array = AsType<TkpPDFArrayObject>(Dest);
        const auto* page = array ? AsType<TkpPDFIndirectReference>(array->GetItem(0)) : nullptr;
        return page ? page->ObjectNumber : 0;
    };
    EXPECT_EQ(pageOf(EntryOf(doc, 4, "/Dest")), 3u);
    EXPECT_EQ(pageOf(AsType<TkpPDFDictObject>(EntryOf(doc, 5, "/A"))->GetValue("/D")), 3u);
    EXPECT_EQ(pageOf(EntryOf(doc, 8, "/D")), 3u); // the open action
    // A remote go-to names a destination of another file; a name the table lacks stays a name.
    EXPECT_TRUE(AsType<TkpPDFDictObject>(EntryOf(doc, 6, "/A"))->GetValue("/D")->IsString());
    EXPECT_TRUE(EntryOf(doc, 7, "/Dest")->IsString());
}

TEST(NamedDestinations, EveryInputsNamesReachTheTreeUnderNamesOfTheirOwn) {
    TkpPDFDocument doc;
    LoadPdfText(doc, NamedPdf("(a) [3 0 R /Fit] (b) [3 0 R /Fit] (gone) null"));
    MergeInput(doc, NamedPdf("(a) [3 0 R /XYZ 0 0 0] (c) [3 0 R /Fit] (a) [3 0 R /FitH 5]"));
    MergeInput(doc, NamedPdf("(a) [3 0 R /Fit]"));
    const TkpNamedDestinations& table = *doc.NamedDestinations();
    std::vector<std::string> names;
    for (int32_t i = 0; i < table.Count(); ++i)
        names.push_back(table.Name(i));
    // A name twice in one input: its first entry counts.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "gone", "a_2", "c", "a_3"}));
    // The second input's destinations lead to its page in this document.
    const auto* a2 = AsType<TkpPDFArrayObject>(const_cast<TkpPDFObject*>(table.Find("a_2")));
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(doc.Store().Find(a2->GetItem(0)), doc.Pages()[1]);
    EXPECT_EQ(AsType<TkpPDFNameObject>(a2->GetItem(1))->Value, "/XYZ");

    const TkpAddTreeNode noNodes = [](std::unique_ptr<TkpPDFDictObject>) {
        ADD_FAILURE() << "a small tree is one node";
        return nullptr;
    };
    EXPECT_EQ(TreeKeys(BuildDestinationTree(doc, noNodes).get()),
              (std::vector<std::string>{"a", "a_2", "a_3", "b", "c"}));
    // A page that is not written takes its destinations along.
    doc.Pages()[1]->UseCount = 0;
    EXPECT_TRUE(LeadsToUnwrittenPage(doc, a2));
    EXPECT_EQ(TreeKeys(BuildDestinationTree(doc, noNodes).get()),
              (std::vector<std::string>{"a", "a_3", "b"}));
}

TEST(NamedDestinations, LinksToAPageThatIsNotWrittenLoseTheirDestination) {
    const std::string link = "/Type /Annot /Subtype /Link /Rect [0 0 9 9]";
    TkpPDFDocument doc;
    LoadPdfText(doc,
                PdfText({"<< /Type /Catalog /Pages 2 0 R /OpenAction [4 0 R /Fit] >>",
                         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                         "<< /Type /Page /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R] >>",
                         "<< /Type /Page /MediaBox [0 0 612 792] >>", "<< " + link + " /Dest [4 0 R /Fit] >>",
                         "<< " + link + " /A << /S /GoTo /D [4 0 R /Fit] >> >>",
                         "<< " + link + " /Dest [3 0 R /Fit] >>"},
                        "/Root 1 0 R"));
    DropDestinationsToUnwrittenPages(doc); // every page is written: nothing changes
    EXPECT_NE(EntryOf(doc, 5, "/Dest"), nullptr);
    EXPECT_NE(doc.Catalog().OpenAction, nullptr);

    doc.Pages()[1]->UseCount = 0;
    DropDestinationsToUnwrittenPages(doc);
    EXPECT_EQ(EntryOf(doc, 5, "/Dest"), nullptr);
    EXPECT_EQ(EntryOf(doc, 6, "/A"), nullptr);
    EXPECT_NE(EntryOf(doc, 7, "/Dest"), nullptr); // its page is written
    EXPECT_EQ(doc.Catalog().OpenAction, nullptr);
}
