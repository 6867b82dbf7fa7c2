/*
 * Checks page labels in both directions. ReadPageLabels turns a /Nums number tree into a label for
 * each page, and PageLabelOf gives one page's label. BuildPageLabelTree turns a label map back
 * into a tree, which ReadPageLabels must read back to the same labels. TPages supplies the page
 * objects, and Describe flattens a label to Style|Prefix|Number so labels compare as strings.
 */
#include "kpPDFPageLabels.h"

#include "kpDocumentTestHelpers.h"

#include <gtest/gtest.h>

namespace {

TkpPDFObjectPtr Parse(const std::string& Text) {
    return ParseObject(Text);
}

// Owns the page objects; List keeps their raw pointers in page order and stays valid only while
// the TPages lives.
struct TPages {
    std::vector<std::unique_ptr<TkpPDFIndirectObject>> Owned;
    std::vector<TkpPDFIndirectObject*> List;
    explicit TPages(size_t Count) {
        for (size_t i = 0; i < Count; ++i) {
            Owned.push_back(std::make_unique<TkpPDFIndirectObject>(7, nullptr, 0, uint32_t(i + 1), true));
            List.push_back(Owned.back().get());
        }
    }
};

std::string Describe(const TkpPageLabel& Label) {
    return Label.Style + "|" + Label.Prefix + "|" + std::to_string(Label.Number);
}

} // namespace

TEST(PageLabels, EachPageTakesItsRange) {
    TkpPDFObjectStore store;
    // Object 1 is what the reference 1 0 R in the /Nums array below resolves to.
    store.Add(std::make_unique<TkpPDFIndirectObject>(7, Parse("<< /S /D /P (A-) /St 7 >>"), 0, 1, true));
    TPages pages(6);
    TkpPageLabels labels;
    // Out of order in the file, the first range starting after page 1, one range by reference.
    ReadPageLabels(store, Parse("<< /Nums [3 1 0 R 1 << /S /r >> 5 << /P (end) >>] >>").get(), pages.List,
                   labels);
    // Ranges start at keys 1, 3 and 5. Page 0 comes before all of them, so it gets decimal 1.
    // Pages 1-2 count /r from 1, pages 3-4 take object 1's A- from 7, and page 5 has only a
    // prefix.
    const std::vector<std::string> expected{"/D||1", "/r||1", "/r||2", "/D|A-|7", "/D|A-|8", "|end|1"};
    for (size_t i = 0; i < pages.List.size(); ++i)
        EXPECT_EQ(Describe(PageLabelOf(labels, pages.List[i], int32_t(i))), expected[i]) << i;
    TkpPDFIndirectObject other(7, nullptr, 0, 99);
    // The page is not in the map, so it falls back to decimal by its place: index 4 gives 5.
    EXPECT_EQ(Describe(PageLabelOf(labels, &other, 4)), "/D||5"); // a page without a label of its own
}

TEST(PageLabels, BuiltTreeStartsARangeWhereAPageDoesNotContinue) {
    TPages pages(7);
    pages.List[3]->UseCount = 0; // not written: not counted either
    TkpPageLabels labels;
    labels[pages.List[0]] = {"/r", "", 1};
    labels[pages.List[1]] = {"/r", "", 2};
    labels[pages.List[2]] = {"/D", "A-", 1};
    labels[pages.List[3]] = {"/D", "A-", 2};
    labels[pages.List[4]] = {"/D", "A-", 3}; // follows page 3 once page 4 is left out
    // Pages 6 and 7 have none: decimal by their place, 6 and 7.
    TkpPDFObjectStore store;
    std::unique_ptr<TkpPDFDictObject> tree =
        BuildPageLabelTree(labels, pages.List, [](std::unique_ptr<TkpPDFDictObject>) {
            ADD_FAILURE() << "a small tree has no nodes below its root";
            return nullptr;
        });
    ASSERT_NE(tree, nullptr);
    TkpPageLabels back;
    TPages written(6);
    // Only six pages are written, so the tree must give written place 3 A-3 and places 4 and 5 the
    // decimals 6 and 7.
    ReadPageLabels(store, tree.get(), written.List, back);
    const std::vector<std::string> expected{"/r||1", "/r||2", "/D|A-|1", "/D|A-|3", "/D||6", "/D||7"};
    for (size_t i = 0; i < written.List.size(); ++i)
        EXPECT_EQ(Describe(back[written.List[i]]), expected[i]) << i;
    // Four ranges start at written places 0, 2, 3 and 4, each a key and a dictionary.
    EXPECT_EQ(AsType<TkpPDFArrayObject>(tree->GetValue("/Nums"))->Count(), 2 * 4);
}
