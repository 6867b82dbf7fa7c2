#include "kpPDFStructureTree.h"

#include "kpDocumentTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// A one-page tagged document: one /P element (object 6) under a /Sect (5) under the root (4); the page's
// /StructParents is Key, its annotation (7) has /StructParent Key + 1, and the parent tree maps both.
std::string TaggedPdf(int Key, const std::string& RootExtra = "") {
    const std::string key = std::to_string(Key), next = std::to_string(Key + 1);
    return OnePagePdf(
        "/StructTreeRoot 4 0 R /MarkInfo << /Marked true >>", "/StructParents " + key + " /Annots [7 0 R]",
        {"<< /Type /StructTreeRoot /K 5 0 R /ParentTree << /Nums [" + key + " [6 0 R] " + next +
             " 6 0 R] >> /ParentTreeNextKey " + std::to_string(Key + 2) + " " + RootExtra + " >>",
         "<< /Type /StructElem /S /Sect /P 4 0 R /K [6 0 R] >>",
         "<< /Type /StructElem /S /P /P 5 0 R /Pg 3 0 R /K [0 << /Type /OBJR /Obj 7 0 R >>] >>",
         "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /StructParent " + next + " >>"});
}

int32_t IntegerOf(const TkpPDFObject* Obj) {
    const auto* number = AsType<TkpPDFIntegerObject>(const_cast<TkpPDFObject*>(Obj));
    return number ? number->Value : -1;
}

} // namespace

TEST(StructureTree, InputsTreesJoinUnderOneRoot) {
    TkpPDFDocument doc;
    LoadPdfText(doc, TaggedPdf(0, "/RoleMap << /Para /P >>"));
    MergeInput(doc, OnePagePdf("")); // untagged: nothing of it enters the tree
    MergeInput(doc, TaggedPdf(3, "/RoleMap << /Para /Span /Note /P >> /IDTree << /Names [(x) 6 0 R] >>"));
    TkpStructureJoin& join = doc.CatalogEntries().Structure;
    ASSERT_NE(join.Root, nullptr);
    TkpPDFObjectStore& store = doc.Store();
    // The base's root is the merged one.
    EXPECT_EQ(join.Root, store.Find(doc.CatalogEntries().Kept.GetValue("/StructTreeRoot")));
    EXPECT_EQ(join.Root->DocumentID, doc.DocumentID());
    auto& root = *AsType<TkpPDFDictObject>(join.Root->Value.get());
    const auto* kids = AsType<TkpPDFArrayObject>(root.GetValue("/K"));
    ASSERT_NE(kids, nullptr);
    ASSERT_EQ(kids->Count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const auto* sect = AsType<TkpPDFDictObject>(store.Resolve(kids->GetItem(i)));
        ASSERT_NE(sect, nullptr);
        EXPECT_EQ(store.Find(sect->GetValue("/P")), join.Root) << i;
    }
    // The later tagged input's keys follow the base's (which end at 2): 3 and 4 become 5 and 6.
    EXPECT_EQ(IntegerOf(DictOf(doc.Pages()[2])->GetValue("/StructParents")), 5);
    const auto* annots = AsType<TkpPDFArrayObject>(DictOf(doc.Pages()[2])->GetValue("/Annots"));
    EXPECT_EQ(
        IntegerOf(AsType<TkpPDFDictObject>(store.Resolve(annots->GetItem(0)))->GetValue("/StructParent")), 6);
    EXPECT_EQ(IntegerOf(DictOf(doc.Pages()[0])->GetValue("/StructParents")), 0);
    EXPECT_EQ(join.NextKey, 7);
    std::vector<int64_t> keys;
    for (const auto& entry : join.ParentTree)
        keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<int64_t>{0, 1, 5, 6}));
    // Maps joined: a role the base maps already keeps the base's meaning.
    const auto* roles = AsType<TkpPDFDictObject>(root.GetValue("/RoleMap"));
    EXPECT_EQ(AsType<TkpPDFNameObject>(roles->GetValue("/Para"))->Value, "/P");
    EXPECT_EQ(AsType<TkpPDFNameObject>(roles->GetValue("/Note"))->Value, "/P");
    EXPECT_EQ(join.IDTree.size(), 1u);
    // The later input's own root came along through /P and is not written.
    int32_t written = 0;
    for (int32_t i = 0; i < store.Count(); ++i)
        if (const auto* type = AsType<TkpPDFNameObject>(
                AsType<TkpPDFDictObject>(store.ObjectAt(i)->Value.get())
                    ? static_cast<TkpPDFDictObject*>(store.ObjectAt(i)->Value.get())->GetValue("/Type")
                    : nullptr);
            type && type->Value == "/StructTreeRoot" && store.ObjectAt(i)->UseCount > 0)
            ++written;
    EXPECT_EQ(written, 1);

    // At a save the root gets the joined parent tree, its next key and the ID tree.
    std::vector<std::unique_ptr<TkpPDFDictObject>> nodes;
    BuildStructureTree(doc, [&](std::unique_ptr<TkpPDFDictObject> Node) {
        nodes.push_back(std::move(Node));
        return std::make_unique<TkpPDFIndirectReference>(1, 0, uint32_t(nodes.size()));
    });
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(AsType<TkpPDFArrayObject>(nodes[0]->GetValue("/Nums"))->Count(), 8);
    EXPECT_EQ(IntegerOf(root.GetValue("/ParentTreeNextKey")), 7);
}

TEST(StructureTree, UntaggedBaseGetsARootOfItsOwn) {
    TkpPDFDocument doc;
    LoadPdfText(doc, OnePagePdf(""));
    MergeInput(doc, TaggedPdf(0));
    TkpStructureJoin& join = doc.CatalogEntries().Structure;
    ASSERT_NE(join.Root, nullptr);
    EXPECT_EQ(join.Root->DocumentID, doc.DocumentID());
    EXPECT_EQ(doc.Store().Find(doc.CatalogEntries().Kept.GetValue("/StructTreeRoot")), join.Root);
    EXPECT_EQ(AsType<TkpPDFArrayObject>(DictOf(join.Root)->GetValue("/K"))->Count(), 1);
    EXPECT_EQ(IntegerOf(DictOf(doc.Pages()[1])->GetValue("/StructParents")), 0);
    EXPECT_EQ(join.NextKey, 2);
}
