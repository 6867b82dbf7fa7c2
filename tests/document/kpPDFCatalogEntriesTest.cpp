/*
 * Tests how the catalog of a loaded PDF is split up: which entries are kept, which are dropped,
 * how later merged inputs join /Lang, /MarkInfo and /Version, and that a saved and reloaded
 * document still has them. Each test builds PDF text in memory with OnePagePdf, loads it with
 * LoadPdfText, may merge more inputs with MergeInput, and then reads doc.CatalogEntries().Kept.
 */
#include "kpPDFCatalogEntries.h"

#include "kpDocumentTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// Gives the bytes of a string object, or "-" otherwise; the merge cases expect "-" when /Lang is
// absent.
std::string StringOf(const TkpPDFObject* Obj) {
    const auto* text = AsType<TkpPDFStringObject>(const_cast<TkpPDFObject*>(Obj));
    return text ? text->Bytes() : "-";
}

} // namespace

// Object 4 is the signature dictionary that /DocMDP and /DSS point at, so those references
// resolve.
TEST(CatalogEntries, OtherEntriesAreKeptAndSignaturesLeftOut) {
    TkpPDFDocument doc;
    LoadPdfText(doc,
                OnePagePdf("/URI << /Base (http://example.org/) >> /Lang (fr) /Perms << /DocMDP 4 0 R >> "
                           "/DSS 4 0 R /Legal << >> /Version /1.5 /PageMode /UseOutlines",
                           "", {"<< /Type /Sig >>"}));
    // The keys are compared in order, so Kept is expected to follow the order of the input
    // catalog.
    const TkpPDFDictObject& kept = doc.CatalogEntries().Kept;
    std::vector<std::string> keys;
    for (int32_t i = 0; i < kept.Count(); ++i)
        keys.push_back(kept.KeyAt(i));
    // /PageMode is absent from Kept, and the test expects IsRecordCatalogEntry to hold for it.
    EXPECT_EQ(keys, (std::vector<std::string>{"/URI", "/Lang", "/Version"}));
    EXPECT_FALSE(IsRecordCatalogEntry("/URI"));
    EXPECT_TRUE(IsRecordCatalogEntry("/PageMode"));
    // /DPartRoot is not in the input; it is only checked against the list of dropped keys.
    for (const char* key : {"/Perms", "/Legal", "/DSS", "/DPartRoot"})
        EXPECT_TRUE(IsDroppedCatalogEntry(key)) << key;
}

// Each case loads Base, merges one Input onto it, and checks the merged document's entries.
TEST(CatalogEntries, LaterInputsJoinLangMarkInfoAndVersion) {
    struct Case {
        const char* What;
        std::string Base, Input;
        std::string Lang; // the merged document's
        bool Marked;      // /MarkInfo /Marked
        std::string Version;
    };
    // Every input holds a structure tree root as object 4, but only inputs whose catalog names it
    // count as tagged.
    const std::string tagged = "/StructTreeRoot 4 0 R";
    const Case cases[] = {
        {"language from the first that has one", "", "/Lang (de)", "de", false, "-"},
        {"the base's language stays", "/Lang (fr)", "/Lang (de)", "fr", false, "-"},
        {"a tagged input marks the document", "", tagged, "-", true, "-"},
        {"marked in the input", "/MarkInfo << /Marked false >>", "/MarkInfo << /Marked true >>", "-", true,
         "-"},
        {"untagged inputs stay unmarked", "/MarkInfo << /Marked false >>", "", "-", false, "-"},
        {"the higher version", "/Version /1.5", "/Version /1.7", "-", false, "/1.7"},
        {"a lower version does not count", "/Version /1.6", "/Version /1.3", "-", false, "/1.6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFDocument doc;
        LoadPdfText(doc, OnePagePdf(c.Base));
        MergeInput(doc, OnePagePdf(c.Input, "", {"<< /Type /StructTreeRoot /K [] >>"}));
        const TkpPDFDictObject& kept = doc.CatalogEntries().Kept;
        TkpPDFObjectStore& store = doc.Store();
        // "-" stands for a missing or non-string /Lang.
        EXPECT_EQ(StringOf(store.Resolve(kept.GetValue("/Lang"))), c.Lang);
        const auto* mark = AsType<TkpPDFDictObject>(store.Resolve(kept.GetValue("/MarkInfo")));
        const auto* marked = mark ? AsType<TkpPDFBooleanObject>(mark->GetValue("/Marked")) : nullptr;
        // An absent /MarkInfo or /Marked counts as unmarked.
        EXPECT_EQ(marked && marked->Value, c.Marked);
        const auto* version = AsType<TkpPDFNameObject>(kept.GetValue("/Version"));
        EXPECT_EQ(version ? version->Value : "-", c.Version);
    }
}

// The merged input's /URI has a different /Base; the base document's must win. The input has no
// /PageLabels.
TEST(CatalogEntries, SavedDocumentCarriesKeptAndJoinedEntries) {
    TScratchFolder folder;
    TkpPDFDocument doc;
    doc.SetShowSetupDialog(false);
    LoadPdfText(doc,
                OnePagePdf("/URI << /Base (http://example.org/) >> /PageLabels << /Nums [0 << /S /R >>] >>"));
    MergeInput(doc, OnePagePdf("/URI << /Base (http://other.example/) >>"));
    const std::string file = folder.File("out.pdf");
    doc.SaveToFile(file, naUnchanged);
    doc.SaveToFile(file, naUnchanged); // a second save builds the same entries again
    // The message after << is only evaluated when the check fails, so qpdf runs a second time only
    // to show its output.
    EXPECT_EQ(QpdfCheck(file).Status, 0) << QpdfCheck(file).Output;
    TkpPDFDocument back;
    ASSERT_TRUE(back.LoadFromFile(file));
    const TkpPDFDictObject& kept = back.CatalogEntries().Kept;
    const auto* uri = AsType<TkpPDFDictObject>(back.Store().Resolve(kept.GetValue("/URI")));
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(StringOf(uri->GetValue("/Base")), "http://example.org/");
    ASSERT_TRUE(back.CatalogEntries().HasPageLabels);
    // Page 1 takes the base's roman style from /Nums index 0; the merged page is expected to
    // restart at decimal 1.
    const std::vector<std::string> expected{"/R|1", "/D|1"};
    for (int32_t i = 0; i < back.PageCount(); ++i) {
        const TkpPageLabel label = PageLabelOf(back.CatalogEntries().PageLabels, back.Pages()[size_t(i)], i);
        EXPECT_EQ(label.Style + "|" + std::to_string(label.Number), expected[size_t(i)]);
    }
}
