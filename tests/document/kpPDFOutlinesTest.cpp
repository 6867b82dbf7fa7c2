/*
 * Tests the bookmark (outline) tree: the table of named destinations, destination conversion,
 * merging one document's outline into another, building the tree for writing, and reading it from
 * PDF text. The helpers build TkpPDFOutline trees by hand; First and Next own the items, while
 * Parent and Prev are plain pointers. BuildOutline runs BuildOutlines and then EmitOutlines into a
 * fresh output store, and it parses each emitted item back into a dictionary. TBuiltOutline maps
 * the numbers items are written under back to their object numbers, so link checks can compare
 * against the items in memory. The reading tests load whole PDF text and check which items, links,
 * destinations and referenced objects survive.
 */
#include "kpCstPDFDoc.h"
#include "kpDocumentTestHelpers.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <map>

namespace {

std::unique_ptr<TkpPDFStringObject> Literal(const std::string& Text) {
    // The string object takes its literal form, parentheses included, as it appears in a file.
    return std::make_unique<TkpPDFStringObject>("(" + Text + ")");
}

// A destination [page /Fit] whose page is object PageNumber of document DocumentID.
std::unique_ptr<TkpPDFArrayObject> FitDestination(uint32_t DocumentID, uint32_t PageNumber) {
    auto dest = std::make_unique<TkpPDFArrayObject>();
    dest->Add(std::make_unique<TkpPDFIndirectReference>(DocumentID, 0, PageNumber));
    dest->Add(std::make_unique<TkpPDFNameObject>("/Fit"));
    return dest;
}

// An outline item of Doc titled Title, pointing at page object PageObject when that is not 0.
std::unique_ptr<TkpPDFOutline> Item(TkpCustomPDFDocument& Doc, uint32_t ObjectNumber,
                                    const std::string& Title, uint32_t PageObject = 0) {
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddObject("/Title", Literal(Title));
    if (PageObject)
        dict->AddObject("/Dest", FitDestination(Doc.DocumentID(), PageObject));
    // The item uses generation 0 and Doc's DocumentID; Document and Pages are set so that building
    // the item can reach the document's page list.
    auto item = std::make_unique<TkpPDFOutline>(Doc.DocumentID(), std::move(dict), 0, ObjectNumber);
    item->Document = &Doc;
    item->Pages = &Doc.Pages();
    return item;
}

// Appends Child as the last child of Parent.
TkpPDFOutline* AddChild(TkpPDFOutline& Parent, std::unique_ptr<TkpPDFOutline> Child) {
    // Parent and Prev are plain pointers; ownership runs only through First and Next.
    Child->Parent = &Parent;
    std::unique_ptr<TkpPDFOutline>* slot = &Parent.First;
    TkpPDFOutline* prev = nullptr;
    // Walks the Next chain to the empty slot after the last child; prev ends as that last child,
    // or stays null when Parent had no children.
    while (*slot) {
        prev = slot->get();
        slot = &(*slot)->Next;
    }
    Child->Prev = prev;
    *slot = std::move(Child);
    // The returned pointer stays valid because the chain now owns the child.
    return slot->get();
}

// Gives Doc an outline root (object 50) with top-level items titled by Titles, numbered from 51.
TkpPDFOutline* SetTree(TkpCustomPDFDocument& Doc, const std::vector<std::string>& Titles) {
    // The root has no dictionary of its own.
    auto root = std::make_unique<TkpPDFOutline>(Doc.DocumentID(), nullptr, 0, 50);
    uint32_t number = 51;
    for (const std::string& title : Titles)
        AddChild(*root, Item(Doc, number++, title));
    // The document takes ownership of the tree, and Outlines() returns the root it now holds.
    Doc.SetOutlines(std::move(root));
    return Doc.Outlines();
}

std::string TitleOf(const TkpPDFOutline* Item) {
    const auto* title = AsType<TkpPDFStringObject>(Item->Dictionary()->GetValue("/Title"));
    // "?" marks an item whose /Title is missing or is not a string.
    return title ? title->Content() : "?";
}

std::vector<std::string> Titles(const TkpPDFOutline* First) {
    std::vector<std::string> out;
    for (; First; First = First->Next.get())
        out.push_back(TitleOf(First));
    return out;
}

// Every page goes into the store, but only a page with a nonzero UseCount also goes into the page
// list; a page with 0 is held but not written.
void AddPage(TkpCustomPDFDocument& Doc, uint32_t ObjectNumber, uint32_t UseCount) {
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddName("/Type", "/Page");
    auto page = std::make_unique<TkpPDFIndirectObject>(Doc.DocumentID(), std::move(dict), 0, ObjectNumber);
    page->UseCount = UseCount;
    TkpPDFIndirectObject* raw = page.get();
    Doc.Store().Add(std::move(page));
    if (UseCount)
        Doc.AppendPage(raw);
}

// The outline as a save writes it: the dictionary of each item EmitOutlines hands over, in that order, read
// back from its text.
struct TBuiltOutline {
    // One parsed dictionary per emitted item, keyed by the item's address.
    std::map<const TkpPDFIndirectObject*, std::unique_ptr<TkpPDFDictObject>> Dicts;
    // Items in the order EmitOutlines handed them over.
    std::vector<const TkpPDFOutline*> Order;
    std::map<uint32_t, uint32_t> Numbers; // number written under -> object number as read
    // The dictionary written for Item, or nil when it is not written.
    TkpPDFDictObject* operator()(const TkpPDFIndirectObject& Item) const {
        const auto found = Dicts.find(&Item);
        return found == Dicts.end() ? nullptr : found->second.get();
    }
    // The item (its object number as read) that the link Key of Dict leads to, or 0.
    uint32_t Link(TkpPDFDictObject* Dict, const std::string& Key) const {
        // A missing Dict, a missing link or a link that is no reference all give 0.
        const auto* link = AsType<TkpPDFIndirectReference>(Dict ? Dict->GetValue(Key) : nullptr);
        if (!link)
            return 0;
        const auto found = Numbers.find(link->ObjectNumber);
        // A reference to a number that no emitted item carries is a failure, since the written
        // link would point at nothing.
        EXPECT_NE(found, Numbers.end()) << Key << " leads to no item written: " << link->ObjectNumber;
        return found == Numbers.end() ? 0 : found->second;
    }
};

TBuiltOutline BuildOutline(TkpCustomPDFDocument& Doc) {
    // BuildOutlines needs an output store, and each call gets a fresh one.
    Doc.SetOutputStore(std::make_unique<TkpPDFObjectStore>());
    Doc.BuildOutlines();
    TBuiltOutline built;
    Doc.EmitOutlines([&](const TkpPDFOutline& Item, const TkpCustomPDFDocument::TkpOutlineLinks& Links) {
        EXPECT_EQ(built.Dicts.count(&Item), 0u) << "emitted twice";
        std::string text;
        // The text is built with the item's NewObjectNumber, as a save prints it, and then parsed
        // back so the entries can be inspected.
        Doc.AppendOutlineItemText(text, Item, Links, Item.NewObjectNumber);
        TkpPDFObjectPtr dict = ParseObject(text);
        ASSERT_NE(AsType<TkpPDFDictObject>(dict.get()), nullptr) << text;
        built.Order.push_back(&Item);
        // The parse result was just checked to be a dictionary, so the cast holds.
        built.Dicts[&Item].reset(static_cast<TkpPDFDictObject*>(dict.release()));
        built.Numbers[Item.NewObjectNumber] = Item.ObjectNumber;
    });
    return built;
}

int32_t IntegerEntry(TkpPDFDictObject* Dict, const std::string& Key) {
    const auto* n = AsType<TkpPDFIntegerObject>(Dict ? Dict->GetValue(Key) : nullptr);
    // INT32_MIN marks an entry that is absent or not an integer.
    return n ? n->Value : INT32_MIN;
}

} // namespace

// Named destinations

TEST(NamedDestinations, LookupIsExactWhateverTheOrderAndTheFirstEntryWins) {
    TkpNamedDestinations table;
    table.Add("Zeta", FitDestination(1, 30));
    table.Add("Alpha", FitDestination(1, 10));
    // The second Alpha is still added, and Find must return the first.
    table.Add("Alpha", FitDestination(1, 99));
    table.Add("alpha", FitDestination(1, 20));
    // Duplicates are kept, so there are four entries.
    ASSERT_EQ(table.Count(), 4);
    // Name(1) is Alpha, so entries stay in the order they were added rather than being sorted.
    EXPECT_EQ(table.Name(1), "Alpha");
    struct Case {
        const char* Name;
        uint32_t Page; // 0: not found
    };
    // Case matters, and neither a prefix nor a trailing space matches; the empty name finds
    // nothing either.
    for (const Case& c : {Case{"Zeta", 30}, Case{"Alpha", 10}, Case{"alpha", 20}, Case{"Alph", 0},
                          Case{"Alpha ", 0}, Case{"", 0}}) {
        SCOPED_TRACE(c.Name);
        const auto* dest = AsType<TkpPDFArrayObject>(const_cast<TkpPDFObject*>(table.Find(c.Name)));
        if (c.Page == 0) {
            EXPECT_EQ(table.Find(c.Name), nullptr);
        } else {
            ASSERT_NE(dest, nullptr);
            EXPECT_EQ(AsType<TkpPDFIndirectReference>(dest->GetItem(0))->ObjectNumber, c.Page);
        }
    }
}

TEST(NamedDestinations, DocumentWithoutTableFindsNothing) {
    // A fresh document has no table, so both lookups, by text and by name object, give nullptr.
    TkpPDFDocument doc;
    EXPECT_EQ(doc.NamedDestinations(), nullptr);
    EXPECT_EQ(doc.FindNamedDestination("Chapter1"), nullptr);
    TkpPDFNameObject name("/Chapter1");
    EXPECT_EQ(doc.FindNamedDestination(&name), nullptr);
}

TEST(ConvertDestination, ResolvesNamesAndStringsAndCopiesEverythingElse) {
    TkpPDFDocument doc;
    doc.AddNamedDestination("Intro", FitDestination(doc.DocumentID(), 4));
    doc.AddNamedDestination("A B", FitDestination(doc.DocumentID(), 5));
    struct Case {
        const char* What;
        TkpPDFObjectPtr Dest;
        uint32_t Page; // page the result points at; 0: the result is a copy of Dest
    };
    std::vector<Case> cases;
    cases.push_back({"name", std::make_unique<TkpPDFNameObject>("/Intro"), 4});
    cases.push_back({"literal string", Literal("Intro"), 4});
    // A hexadecimal string is looked up by its bytes, which here match the "A B" entry on page 5.
    cases.push_back({"hexadecimal string", std::make_unique<TkpPDFStringObject>("<412042>", true), 5});
    cases.push_back({"array", FitDestination(doc.DocumentID(), 7), 7});
    cases.push_back({"unknown name", std::make_unique<TkpPDFNameObject>("/Missing"), 0});
    // The match is case-sensitive, so "intro" misses "Intro" and the result is a copy.
    cases.push_back({"unknown string", Literal("intro"), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFObjectPtr result = doc.ConvertDestination(c.Dest.get());
        ASSERT_NE(result, nullptr);
        // In every case the result is a new object, even when it is only a copy of Dest.
        ASSERT_NE(result.get(), c.Dest.get());
        if (c.Page == 0) {
            EXPECT_EQ(result->ObjectType, c.Dest->ObjectType);
            // An unresolved destination comes back as an equal copy, with the same type and the
            // same printed text.
            EXPECT_EQ(doc.ObjectToText(result.get(), 1), doc.ObjectToText(c.Dest.get(), 1));
        } else {
            auto* array = AsType<TkpPDFArrayObject>(result.get());
            ASSERT_NE(array, nullptr);
            EXPECT_EQ(AsType<TkpPDFIndirectReference>(array->GetItem(0))->ObjectNumber, c.Page);
        }
    }
    // Lookups hand out copies: the table keeps its own.
    TkpPDFObjectPtr first = doc.FindNamedDestination("Intro");
    static_cast<TkpPDFArrayObject*>(first.get())->Delete(0);
    // The table's entry still has its two items after the copy lost one.
    EXPECT_EQ(static_cast<TkpPDFArrayObject*>(doc.FindNamedDestination("Intro").get())->Count(), 2);
}

TEST(ConvertDestination, OtherTypesAreUnexpected) {
    TkpPDFDocument doc;
    TkpPDFIntegerObject number(3);
    TkpPDFDictObject dict;
    // An integer, a dictionary and a null pointer all raise EUnexpectedError.
    for (const TkpPDFObject* dest : std::initializer_list<const TkpPDFObject*>{&number, &dict, nullptr})
        EXPECT_EQ(MessageOf<EUnexpectedError>([&] { doc.ConvertDestination(dest); }), "Unexpected Error");
}

// Merging

TEST(MergeOutlines, JoinsTopLevelItemsInInputOrder) {
    TkpPDFDocument base, source;
    SetTree(base, {"A", "B"});
    TkpPDFOutline* sourceRoot = SetTree(source, {"C", "D"});
    TkpPDFOutline* c = sourceRoot->First.get();
    // C gets a child and is closed, so its copy has to carry both.
    AddChild(*c, Item(source, 60, "C1"));
    c->Closed = true;

    base.MergeOutlines(source);
    TkpPDFOutline* root = base.Outlines();
    EXPECT_EQ(Titles(root->First.get()), (std::vector<std::string>{"A", "B", "C", "D"}));
    // The third top-level item is the copy of C.
    TkpPDFOutline* copiedC = root->First->Next->Next.get();
    EXPECT_EQ(Titles(copiedC->First.get()), std::vector<std::string>{"C1"});
    // Copies keep the source's identities, belong to the target and stay open or closed as they were.
    EXPECT_EQ(copiedC->DocumentID, source.DocumentID());
    EXPECT_EQ(copiedC->ObjectNumber, c->ObjectNumber);
    EXPECT_EQ(copiedC->Document, &base);
    EXPECT_EQ(copiedC->First->Pages, &base.Pages());
    EXPECT_EQ(copiedC->First->Parent, copiedC);
    // Each copy starts with a UseCount of 1.
    EXPECT_EQ(copiedC->UseCount, 1u);
    EXPECT_TRUE(copiedC->Closed);
    EXPECT_FALSE(copiedC->Next->Closed);
    // The copy has its own value object rather than sharing the source's.
    EXPECT_NE(copiedC->Value.get(), c->Value.get());

    // Destroying the source leaves the copies alone.
    source.Reset();
    EXPECT_EQ(TitleOf(copiedC->First.get()), "C1");
}

TEST(MergeOutlines, EmptyOrMissingTreesOnEitherSide) {
    struct Case {
        const char* What;
        int Base;                          // -1 no tree, else number of top-level items
        int Source;                        // the same for the source
        std::vector<std::string> Expected; // top level afterwards; {"-"}: no tree
    };
    // The cases cover every mix of missing tree, empty root and filled root on the two sides.
    const Case cases[] = {
        {"no base tree", -1, 2, {"S0", "S1"}},
        {"empty base root is replaced", 0, 1, {"S0"}},
        {"empty base root and empty source root", 0, 0, {}},
        {"no base tree, empty source root", -1, 0, {"-"}},
        {"no source tree", 1, -1, {"B0"}},
        {"empty source root adds nothing", 1, 0, {"B0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFDocument base, source;
        // Produces the titles Prefix0, Prefix1 and so on, one for each of the N items.
        auto titles = [](const char* Prefix, int N) {
            std::vector<std::string> out;
            for (int i = 0; i < N; ++i)
                out.push_back(std::string(Prefix).append(std::to_string(i)));
            return out;
        };
        if (c.Base >= 0)
            SetTree(base, titles("B", c.Base));
        if (c.Source >= 0)
            SetTree(source, titles("S", c.Source));
        base.MergeOutlines(source);
        if (c.Expected == std::vector<std::string>{"-"}) {
            EXPECT_EQ(base.Outlines(), nullptr);
        } else {
            ASSERT_NE(base.Outlines(), nullptr);
            EXPECT_EQ(Titles(base.Outlines()->First.get()), c.Expected);
        }
    }
}

TEST(MergeOutlines, TenThousandsOfSiblingsCopyAndFreeWithoutDeepRecursion) {
    TkpPDFDocument base, source;
    SetTree(base, {"A"});
    // The chain is built by hand because AddChild walks to the end of the chain on every call,
    // which would make setup quadratic.
    auto root = std::make_unique<TkpPDFOutline>(source.DocumentID(), nullptr, 0, 1);
    std::unique_ptr<TkpPDFOutline>* slot = &root->First;
    TkpPDFOutline* prev = nullptr;
    constexpr int count = 100000;
    for (int i = 0; i < count; ++i) {
        *slot =
            std::make_unique<TkpPDFOutline>(source.DocumentID(), nullptr, 0, static_cast<uint32_t>(i + 2));
        (*slot)->Parent = root.get();
        (*slot)->Prev = prev;
        prev = slot->get();
        slot = &(*slot)->Next;
    }
    source.SetOutlines(std::move(root));
    base.MergeOutlines(source);
    int n = 0;
    for (const TkpPDFOutline* item = base.Outlines()->First.get(); item; item = item->Next.get())
        ++n;
    EXPECT_EQ(n, count + 1);
    const TBuiltOutline written = BuildOutline(base);
    // The root's /Count is A plus the 100000 copies, all open and childless.
    EXPECT_EQ(IntegerEntry(written(*base.Outlines()), "/Count"), count + 1);
    // Reset releases the whole tree and leaves no outline.
    base.Reset();
    EXPECT_EQ(base.Outlines(), nullptr);
}

// Writing

TEST(BuildOutlines, WritesTheTreeWithItsLinksAndCounts) {
    TkpPDFDocument doc;
    TkpPDFOutline* root = SetTree(doc, {"A", "B", "C"});
    TkpPDFOutline* a = root->First.get();
    TkpPDFOutline* b = a->Next.get();
    TkpPDFOutline* c = b->Next.get();
    // B is closed, so its three children are left out of the root's /Count, and B's own /Count is
    // negative.
    b->Closed = true;
    for (uint32_t i = 0; i < 3; ++i)
        AddChild(*b, Item(doc, 70 + i, std::string("B").append(std::to_string(i))));
    a->Dictionary()->AddObject("/Parent", std::make_unique<TkpPDFIntegerObject>(0)); // not written again
    // /F is an ordinary entry and is written as it stands.
    a->Dictionary()->AddObject("/F", std::make_unique<TkpPDFIntegerObject>(2));

    const TBuiltOutline written = BuildOutline(doc);

    TkpPDFDictObject* top = written(*root);
    ASSERT_NE(top, nullptr);
    // The root's /Count is 3 (A, B and C), because B's children are hidden.
    EXPECT_EQ(IntegerEntry(top, "/Count"), 3);
    EXPECT_EQ(written.Link(top, "/First"), a->ObjectNumber);
    EXPECT_EQ(written.Link(top, "/Last"), c->ObjectNumber);
    // The catalog's /Outlines becomes a reference to the root's object number.
    const auto* catalogRef = AsType<TkpPDFIndirectReference>(doc.Catalog().Outlines.get());
    ASSERT_NE(catalogRef, nullptr);
    EXPECT_EQ(catalogRef->ObjectNumber, root->ObjectNumber);

    struct Expect {
        TkpPDFOutline* Item;
        uint32_t Prev, Next, First, Last;
        int32_t Count; // INT32_MIN: absent
    };
    // B's children are 70, 71 and 72: the first has no /Prev and /Next 71, and the last has /Prev
    // 71 and no /Next.
    const Expect expected[] = {
        {a, 0, b->ObjectNumber, 0, 0, INT32_MIN},
        {b, a->ObjectNumber, c->ObjectNumber, 70, 72, -3},
        {c, b->ObjectNumber, 0, 0, 0, INT32_MIN},
        {b->First.get(), 0, 71, 0, 0, INT32_MIN},
        {b->First->Next->Next.get(), 71, 0, 0, 0, INT32_MIN},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(TitleOf(e.Item));
        TkpPDFDictObject* dict = written(*e.Item);
        ASSERT_NE(dict, nullptr);
        // /Parent is written from the tree, not from the /Parent entry A carried.
        EXPECT_EQ(written.Link(dict, "/Parent"), e.Item->Parent->ObjectNumber);
        EXPECT_EQ(written.Link(dict, "/Prev"), e.Prev);
        EXPECT_EQ(written.Link(dict, "/Next"), e.Next);
        EXPECT_EQ(written.Link(dict, "/First"), e.First);
        EXPECT_EQ(written.Link(dict, "/Last"), e.Last);
        EXPECT_EQ(IntegerEntry(dict, "/Count"), e.Count);
        EXPECT_NE(dict->GetValue("/Title"), nullptr);
    }
    TkpPDFDictObject* writtenA = written(*a);
    EXPECT_EQ(IntegerEntry(writtenA, "/F"), 2);
    EXPECT_EQ(writtenA->Count(), 4); // /Title, /F, /Parent, /Next
    // Children before their parent, the root last; the save numbers the items in this order.
    const TkpPDFOutline* b0 = b->First.get();
    const std::vector<const TkpPDFOutline*> order{a, b0, b0->Next.get(), b0->Next->Next.get(), b, c, root};
    EXPECT_EQ(written.Order, order);
    EXPECT_EQ(std::vector<const TkpPDFOutline*>(doc.OutlineItems().begin(), doc.OutlineItems().end()), order);
}

TEST(BuildOutlines, ItemsWhosePageIsNotWrittenGoWithTheirChildren) {
    // Pages 20 and 22 are written; page 21 is held but not written.
    struct Case {
        const char* What;
        std::vector<uint32_t> Pages; // page of each top-level item
        std::vector<std::string> Written;
    };
    const Case cases[] = {
        {"middle item dropped", {20, 21, 22}, {"T0", "T2"}},
        {"first item dropped", {21, 20, 22}, {"T1", "T2"}},
        {"last item dropped", {20, 22, 21}, {"T0", "T1"}},
        {"every item dropped", {21, 21}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFDocument doc;
        // Page 21 has UseCount 0, so AddPage leaves it out of the page list.
        AddPage(doc, 20, 1);
        AddPage(doc, 21, 0);
        AddPage(doc, 22, 1);
        auto root = std::make_unique<TkpPDFOutline>(doc.DocumentID(), nullptr, 0, 50);
        std::vector<TkpPDFOutline*> items;
        // Item i is object 51+i and has a child 80+i that has no destination.
        for (size_t i = 0; i < c.Pages.size(); ++i) {
            items.push_back(
                AddChild(*root, Item(doc, 51 + i, std::string("T").append(std::to_string(i)), c.Pages[i])));
            AddChild(*items.back(), Item(doc, 80 + i, "child"));
        }
        doc.SetOutlines(std::move(root));
        const TBuiltOutline written = BuildOutline(doc);

        std::vector<std::string> titles;
        std::vector<TkpPDFOutline*> kept;
        for (TkpPDFOutline* item : items) {
            if (written(*item)) {
                titles.push_back(TitleOf(item));
                kept.push_back(item);
            } else {
                EXPECT_EQ(item->First, nullptr); // its children were destroyed
            }
        }
        EXPECT_EQ(titles, c.Written);
        // Each kept item with its child, and the root.
        EXPECT_EQ(written.Order.size(), 2 * kept.size() + 1);
        TkpPDFDictObject* top = written(*doc.Outlines());
        // Each open item shows its one child as well.
        EXPECT_EQ(IntegerEntry(top, "/Count"), static_cast<int32_t>(2 * kept.size()));
        // When every item is dropped, the root has neither /First nor /Last.
        EXPECT_EQ(written.Link(top, "/First"), kept.empty() ? 0 : kept.front()->ObjectNumber);
        EXPECT_EQ(written.Link(top, "/Last"), kept.empty() ? 0 : kept.back()->ObjectNumber);
        // The chain links only written items: no reference to a dropped one remains.
        for (size_t i = 0; i < kept.size(); ++i) {
            TkpPDFDictObject* dict = written(*kept[i]);
            EXPECT_EQ(written.Link(dict, "/Prev"), i > 0 ? kept[i - 1]->ObjectNumber : 0);
            EXPECT_EQ(written.Link(dict, "/Next"), i + 1 < kept.size() ? kept[i + 1]->ObjectNumber : 0);
            // Each kept item is open with one child, so its /Count is 1.
            EXPECT_EQ(IntegerEntry(dict, "/Count"), 1);
        }
    }
}

TEST(BuildOutlines, CountsTheItemsAReaderSees) {
    // A (open) > A0 (open) > A00, A01; A1 (closed) > A10, A11, A12; B (closed) > B0 (open) > B00.
    TkpPDFDocument doc;
    TkpPDFOutline* root = SetTree(doc, {"A", "B"});
    TkpPDFOutline* a = root->First.get();
    TkpPDFOutline* b = a->Next.get();
    TkpPDFOutline* a0 = AddChild(*a, Item(doc, 60, "A0"));
    TkpPDFOutline* a1 = AddChild(*a, Item(doc, 61, "A1"));
    AddChild(*a0, Item(doc, 62, "A00"));
    AddChild(*a0, Item(doc, 63, "A01"));
    for (uint32_t i = 0; i < 3; ++i)
        AddChild(*a1, Item(doc, 64 + i, "A1x"));
    TkpPDFOutline* b0 = AddChild(*b, Item(doc, 70, "B0"));
    AddChild(*b0, Item(doc, 71, "B00"));
    // Closing A1 and B hides their subtrees from the counts above them: A counts A1 but none of
    // A1's children.
    a1->Closed = true;
    b->Closed = true;

    const TBuiltOutline written = BuildOutline(doc);
    const std::pair<TkpPDFOutline*, int32_t> expected[] = {
        {root, 6}, // A, A0, A00, A01, A1, B
        {a, 4},    // A0, A00, A01, A1
        {a0, 2},   // A00, A01
        {a1, -3},  // closed: what opening it would show
        {b, -2},   // closed: B0 and, B0 being open, B00
        {b0, 1},
    };
    for (const auto& [item, count] : expected) {
        SCOPED_TRACE(item == root ? std::string("root") : TitleOf(item));
        EXPECT_EQ(IntegerEntry(written(*item), "/Count"), count);
    }
}

TEST(BuildOutlines, WarnsOnDestinationsThatDoNotStartWithAPage) {
    struct Case {
        const char* What;
        TkpPDFObjectPtr First; // first element of the /Dest array
        bool Warned;
    };
    std::vector<Case> cases;
    // A first element that is an integer or a name draws the warning; null, or a reference even to
    // an unknown object, does not.
    cases.push_back({"page number", std::make_unique<TkpPDFIntegerObject>(0), true});
    cases.push_back({"name", std::make_unique<TkpPDFNameObject>("/XYZ"), true});
    cases.push_back({"null", std::make_unique<TkpPDFNullObject>(), false});
    cases.push_back(
        {"reference to an unknown object", std::make_unique<TkpPDFIndirectReference>(1, 0, 999), false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFDocument doc;
        TkpPDFOutline* root = SetTree(doc, {"A"});
        auto dest = std::make_unique<TkpPDFArrayObject>();
        dest->Add(std::move(c.First));
        root->First->Dictionary()->AddObject("/Dest", std::move(dest));
        std::vector<std::string> warnings;
        // The sender must be the document being built.
        doc.OnWarning = [&](TkpCustomPDFDocument& Sender, const std::string& Warning) {
            EXPECT_EQ(&Sender, &doc);
            warnings.push_back(Warning);
        };
        const TBuiltOutline written = BuildOutline(doc);
        EXPECT_EQ(warnings, c.Warned ? std::vector<std::string>{"Expected Page Indirect Reference in Outline "
                                                                "Destination!"}
                                     : std::vector<std::string>{});
        // The item is written with its destination either way.
        TkpPDFDictObject* item = written(*root->First);
        ASSERT_NE(item, nullptr);
        EXPECT_NE(item->GetValue("/Dest"), nullptr);
    }
}

TEST(BuildOutlines, ResolvesIndirectColoursAndNumbersNewItems) {
    TkpPDFDocument doc;
    TkpPDFOutline* root = SetTree(doc, {"A"});
    auto colour = std::make_unique<TkpPDFArrayObject>();
    colour->AddInteger(1);
    colour->AddInteger(0);
    colour->AddInteger(0);
    // The colour array is stored as object 40.
    doc.Store().Add(std::make_unique<TkpPDFIndirectObject>(doc.DocumentID(), std::move(colour), 0, 40, true));
    // The last object number decides what a new item is numbered.
    doc.Store().LastObjectNumber = 100;
    root->First->Dictionary()->AddObject("/C",
                                         std::make_unique<TkpPDFIndirectReference>(doc.DocumentID(), 0, 40));
    // Object number 0 marks an item that has no number yet; building gives it the next one, 101,
    // and the document's own DocumentID.
    TkpPDFOutline* added = AddChild(*root, Item(doc, 0, "new"));

    const TBuiltOutline written = BuildOutline(doc);
    EXPECT_EQ(added->ObjectNumber, 101u);
    EXPECT_EQ(added->DocumentID, doc.DocumentID());
    ASSERT_NE(written(*added), nullptr);
    // The reference to object 40 is replaced by the array itself, printed inline.
    EXPECT_EQ(doc.ObjectToText(written(*root->First)->GetValue("/C"), 5), "[ 1 0 0 ]");
}

TEST(BuildOutlines, BuiltItemsReplaceStoredObjectsOfTheSameIdentity) {
    // Items read from an object stream are in the store as well, marked used.
    TkpPDFDocument doc;
    TkpPDFOutline* root = SetTree(doc, {"A"});
    // Objects 50 and 51 have the same identities as the root and item A.
    for (uint32_t number : {50u, 51u}) {
        auto stale = std::make_unique<TkpPDFDictObject>();
        stale->AddObject("/Title", Literal("as read"));
        doc.Store().Add(
            std::make_unique<TkpPDFIndirectObject>(doc.DocumentID(), std::move(stale), 0, number, true));
    }
    const TBuiltOutline written = BuildOutline(doc);
    // After the build the stored objects are no longer in use, so only the built items are
    // written.
    EXPECT_EQ(doc.Store().ObjectAt(0)->UseCount, 0u);
    EXPECT_EQ(doc.Store().ObjectAt(1)->UseCount, 0u);
    // References print the number of the built object, not that of the stored one.
    doc.Store().ObjectAt(0)->NewObjectNumber = 77;
    root->NewObjectNumber = 9;
    root->First->NewObjectNumber = 10;
    EXPECT_EQ(doc.ObjectToText(doc.Catalog().Outlines.get(), 1), "9 0 R");
    EXPECT_EQ(written.Link(written(*root), "/First"), root->First->ObjectNumber);
}

TEST(BuildOutlines, DocumentWithoutOutlinesBuildsNothing) {
    TkpPDFDocument doc;
    const TBuiltOutline written = BuildOutline(doc);
    EXPECT_TRUE(written.Order.empty());
    EXPECT_TRUE(doc.OutlineItems().empty());
    // With no tree, the catalog gets no /Outlines either.
    EXPECT_EQ(doc.Catalog().Outlines, nullptr);
}

// Reading

namespace {

const char* const TwoPages = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
const char* const PlainPage = "<< /Type /Page /MediaBox [0 0 612 792] >>";

// The object number of the page an explicit destination points at, or 0.
uint32_t DestPage(const TkpPDFObject* Dest) {
    // A destination that is no array, or whose first item is no reference, gives 0.
    const auto* array = AsType<TkpPDFArrayObject>(const_cast<TkpPDFObject*>(Dest));
    const auto* page = array ? AsType<TkpPDFIndirectReference>(array->GetItem(0)) : nullptr;
    return page ? page->ObjectNumber : 0;
}

} // namespace

TEST(ReadOutlines, ReadsTheTreeAndResolvesNamedDestinationsFromBothSources) {
    TkpPDFDocument doc;
    // Objects are numbered from 1 in list order: 3 and 4 are the pages, 5 the root, 6 to 9 the
    // items, 10 B's title, 11 the /Dests dictionary, 12 and 15 the name tree with its leaf, 13 the
    // link, and 14 and 16 destinations.
    LoadPdfText(doc, PdfText(
                         {
                             "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Dests 11 0 R "
                             "/Names << /Dests 12 0 R >> >>",
                             TwoPages,
                             "<< /Type /Page /MediaBox [0 0 612 792] /Annots [13 0 R] >>",
                             PlainPage,
                             "<< /Type /Outlines /First 6 0 R /Last 8 0 R /Count 3 >>",
                             // 6: A, closed, with child A1; its destination is in the /Dests dictionary
                             "<< /Title (A) /Parent 5 0 R /Next 7 0 R /Dest /Zed /First 9 0 R /Last 9 0 R "
                             "/Count -1 >>",
                             // 7: B, indirect title, action to a destination of the name tree
                             "<< /Title 10 0 R /Parent 5 0 R /Prev 6 0 R /Next 8 0 R "
                             "/A << /S /GoTo /D (tree2) >> /C [1 0 0] >>",
                             "<< /Title (C) /Parent 5 0 R /Prev 7 0 R /Dest [4 0 R /Fit] /F 2 >>",
                             "<< /Title (A1) /Parent 6 0 R /Dest (missing) >>",
                             "(B from an object)",
                             // 11: /Dests in file order, not sorted
                             "<< /Zed [4 0 R /Fit] /Alpha 14 0 R >>",
                             "<< /Kids [15 0 R] >>",
                             "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest /Alpha >>",
                             "<< /D [3 0 R /XYZ 0 0 0] >>",
                             "<< /Names [(tree1) [3 0 R /Fit] (tree2) 16 0 R] /Limits [(tree1) (tree2)] >>",
                             "[4 0 R /FitH 100]",
                         },
                         "/Root 1 0 R"));
    TkpPDFOutline* root = doc.Outlines();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ObjectNumber, 5u);
    ASSERT_NE(root->Dictionary(), nullptr);
    EXPECT_EQ(root->Dictionary()->Count(), 1); // /Type stays, the structure entries go
    EXPECT_EQ(Titles(root->First.get()), (std::vector<std::string>{"A", "B from an object", "C"}));
    // Five items are read: the root plus A, B, C and A1.
    EXPECT_EQ(doc.OutlineItemsRead(), 5);

    TkpPDFOutline* a = root->First.get();
    TkpPDFOutline* b = a->Next.get();
    TkpPDFOutline* c = b->Next.get();
    EXPECT_TRUE(a->Closed);
    EXPECT_FALSE(b->Closed);
    EXPECT_EQ(Titles(a->First.get()), std::vector<std::string>{"A1"});
    EXPECT_EQ(a->First->Parent, a);
    EXPECT_EQ(b->Prev, a);
    EXPECT_EQ(c->Parent, root);
    EXPECT_EQ(a->Document, &doc);
    EXPECT_EQ(a->Pages, &doc.Pages());
    // The structure links are taken out of each item's dictionary, since the tree's pointers carry
    // them instead.
    for (TkpPDFOutline* item : {a, b, c, a->First.get()})
        for (const char* key : {"/Parent", "/Prev", "/Next", "/First", "/Last", "/Count"})
            EXPECT_EQ(item->Dictionary()->IndexOf(key), -1) << TitleOf(item) << " " << key;

    // /Zed resolves through /Dests to [4 0 R /Fit].
    EXPECT_EQ(DestPage(a->Dictionary()->GetValue("/Dest")), 4u);
    const auto* action = AsType<TkpPDFDictObject>(b->Dictionary()->GetValue("/A"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(doc.ObjectToText(action->GetValue("/D"), 1), "[ null /FitH 100 ]"); // not numbered yet
    // (tree2) goes through the name tree to object 16, which points at page 4.
    EXPECT_EQ(DestPage(action->GetValue("/D")), 4u);
    EXPECT_EQ(DestPage(c->Dictionary()->GetValue("/Dest")), 4u);
    EXPECT_NE(c->Dictionary()->GetValue("/F"), nullptr);
    // A name no table holds stays as it is.
    EXPECT_EQ(AsType<TkpPDFStringObject>(a->First->Dictionary()->GetValue("/Dest"))->Value, "(missing)");

    // The table holds both sources in reading order.
    const TkpNamedDestinations* table = doc.NamedDestinations();
    ASSERT_NE(table, nullptr);
    // Zed and Alpha come from /Dests, then tree1 and tree2 from the name tree.
    ASSERT_EQ(table->Count(), 4);
    EXPECT_EQ(table->Name(0), "Zed");
    EXPECT_EQ(table->Name(1), "Alpha");
    EXPECT_EQ(table->Name(3), "tree2");

    // Annotations are read after /Dests: the link's name became the explicit destination.
    TkpPDFIndirectObject* link =
        doc.Store().Find(std::make_unique<TkpPDFIndirectReference>(doc.DocumentID(), 0, 13).get());
    ASSERT_NE(link, nullptr);
    // /Alpha leads to object 14, a dictionary whose /D points at page 3.
    EXPECT_EQ(DestPage(DictOf(link)->GetValue("/Dest")), 3u);
    // The name tree is kept with the catalog's /Names and written with it.
    for (uint32_t number : {12u, 15u, 16u}) {
        TkpPDFIndirectObject* node =
            doc.Store().Find(std::make_unique<TkpPDFIndirectReference>(doc.DocumentID(), 0, number).get());
        ASSERT_NE(node, nullptr) << number;
        EXPECT_GT(node->UseCount, 0u) << number;
    }
}

namespace {

// A document of one page whose outline root is object 4 and whose further objects are Items (object 5 on).
std::string OutlinePdf(const std::vector<std::string>& Items,
                       const std::string& CatalogExtra = std::string()) {
    // CatalogExtra lets a test add /Dests or /Names to the catalog.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R " + CatalogExtra + " >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", PlainPage};
    objects.insert(objects.end(), Items.begin(), Items.end());
    return PdfText(objects, "/Root 1 0 R");
}

} // namespace

TEST(ReadOutlines, LoopsAndMissingItemsEndTheirChain) {
    struct Case {
        const char* What;
        std::vector<std::string> Items;
        std::vector<std::string> Top;   // titles at the top level
        std::vector<std::string> Below; // titles below the first item
    };
    // Each case is a short chain that loops or breaks off; the reader stops at an item it has
    // already met, or that is missing or no dictionary, and keeps what it read before that.
    const Case cases[] = {
        {"/Next leads back",
         {"<< /First 5 0 R >>", "<< /Title (A) /Next 6 0 R >>", "<< /Title (B) /Next 5 0 R >>"},
         {"A", "B"},
         {}},
        {"/First leads to an ancestor",
         {"<< /First 5 0 R >>", "<< /Title (A) /First 6 0 R >>",
          "<< /Title (A1) /First 4 0 R /Next 5 0 R >>"},
         {"A"},
         {"A1"}},
        {"an item is its own sibling", {"<< /First 5 0 R >>", "<< /Title (A) /Next 5 0 R >>"}, {"A"}, {}},
        {"a missing item ends the level", {"<< /First 5 0 R >>", "<< /Title (A) /Next 9 0 R >>"}, {"A"}, {}},
        {"an item that is no dictionary ends the level",
         {"<< /First 5 0 R >>", "<< /Title (A) /Next 6 0 R >>", "[ (B) ]"},
         {"A"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFDocument doc;
        LoadPdfText(doc, OutlinePdf(c.Items));
        ASSERT_NE(doc.Outlines(), nullptr);
        EXPECT_EQ(Titles(doc.Outlines()->First.get()), c.Top);
        // Below lists the children of the first top-level item.
        EXPECT_EQ(Titles(doc.Outlines()->First->First.get()), c.Below);
    }
}

TEST(ReadOutlines, AHundredThousandSiblingsLoad) {
    constexpr int count = 100000;
    std::vector<std::string> items{"<< /First 5 0 R >>"};
    // Item i is object i+5 and links to object i+6; the last item has no /Next.
    for (int i = 0; i < count; ++i)
        items.push_back("<< /Title (" + std::to_string(i) + ") /Parent 4 0 R" +
                        (i + 1 < count ? " /Next " + std::to_string(i + 6) + " 0 R >>" : std::string(" >>")));
    TkpPDFDocument doc;
    LoadPdfText(doc, OutlinePdf(items));
    // The root counts as a read item too.
    EXPECT_EQ(doc.OutlineItemsRead(), count + 1);
    int n = 0;
    const TkpPDFOutline* last = nullptr;
    for (const TkpPDFOutline* item = doc.Outlines()->First.get(); item; item = item->Next.get(), ++n)
        last = item;
    EXPECT_EQ(n, count);
    EXPECT_EQ(TitleOf(last), std::to_string(count - 1));
}

// The links go from among the other entries, which stay in their order and are found by key, also in a
// dictionary large enough to be indexed; a link that is no reference is dropped and not followed.
TEST(ReadOutlines, LinksGoAndTheOtherEntriesStayInTheirOrder) {
    std::string a = "<< /Title (A) /Parent 4 0 R";
    const char* links[] = {"/Prev 9 0 R", "/Count -2", "/Last 6 0 R", "/First 6 0 R", "/Next 7 0 R"};
    // Builds A with /X1 to /X12, each of the first five followed by a link: /Prev, /Count -2,
    // /Last, /First, /Next; /X6 to /X12 have no link after them.
    for (int i = 1; i <= 12; ++i)
        a += std::string(" /X") + std::to_string(i) + " " + std::to_string(i) + (i <= 5 ? " " : "") +
             (i <= 5 ? links[i - 1] : "");
    TkpPDFDocument doc;
    LoadPdfText(doc,
                OutlinePdf({"<< /First 5 0 R >>", a + " /Dest [3 0 R /Fit] >>", "<< /Title (A1) >>",
                            "<< /Title (B) /First [6 0 R] /Next (C) /Last 6 0 R >>", "<< /Title (C) >>"}));
    ASSERT_NE(doc.Outlines(), nullptr);
    EXPECT_EQ(Titles(doc.Outlines()->First.get()), (std::vector<std::string>{"A", "B"}));
    const TkpPDFOutline* item = doc.Outlines()->First.get();
    // /Count -2 is what makes A closed.
    EXPECT_TRUE(item->Closed);
    EXPECT_EQ(Titles(item->First.get()), std::vector<std::string>{"A1"});
    const TkpPDFDictObject* dict = item->Dictionary();
    std::string keys;
    for (int32_t i = 0; i < dict->Count(); ++i)
        keys += dict->KeyAt(i);
    // /Dest, written after all the links, keeps its place at the end.
    EXPECT_EQ(keys, "/Title/X1/X2/X3/X4/X5/X6/X7/X8/X9/X10/X11/X12/Dest");
    for (int i = 1; i <= 12; ++i) {
        const auto* value = AsType<TkpPDFIntegerObject>(dict->GetValue("/X" + std::to_string(i)));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(value->Value, i);
    }
    // B's /First is an array and its /Next a string, so neither is followed; /Last is removed as
    // well, leaving only /Title.
    EXPECT_EQ(item->Next->First, nullptr);
    EXPECT_EQ(item->Next->Dictionary()->Count(), 1);
}

TEST(ObjectNumberSet, TellsTheNumbersMetBeforeBelowTheTableSizeAndBeyond) {
    // The set has a table of 100 numbers, and numbers at or beyond that size (100, 101,
    // 4000000000) must behave the same way.
    TkpObjectNumberSet seen(100);
    const uint32_t numbers[] = {5, 0, 99, 100, 4000000000u, 64, 1, 98};
    for (uint32_t number : numbers)
        EXPECT_TRUE(seen.Insert(number)) << number;
    for (uint32_t number : numbers)
        EXPECT_FALSE(seen.Insert(number)) << number;
    // Neighbours of numbers already inserted still count as new.
    for (uint32_t number : {2u, 63u, 65u, 97u, 101u, 4000000001u})
        EXPECT_TRUE(seen.Insert(number)) << number;
}

TEST(ReadOutlines, OutlinesThatAreNoReferenceAreNotRead) {
    TkpPDFDocument doc;
    // /Outlines is a direct dictionary here, which the reader does not take as an outline root.
    LoadPdfText(doc, PdfText({"<< /Type /Catalog /Pages 2 0 R /Outlines << /First 4 0 R >> >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", PlainPage, "<< /Title (A) >>"},
                             "/Root 1 0 R"));
    EXPECT_EQ(doc.Outlines(), nullptr);
    EXPECT_EQ(doc.OutlineItemsRead(), 0);
}

TEST(ReadOutlines, UnusableActionsAndDestinationsDropTheirItemWithAWarning) {
    struct Case {
        const char* What;
        std::string Item; // object 5, with a child (object 9) and a sibling (object 6)
        std::string Reason;
    };
    const Case cases[] = {
        {"action that is a number", "/A 5", "its action is no dictionary"},
        {"action that is an array", "/A [ /GoTo ]", "its action is no dictionary"},
        {"action behind a reference to an array", "/A 7 0 R", "its action (object 7) is no dictionary"},
        {"destination that is a number", "/Dest 77",
         "its destination is neither a page and a position nor a name"},
        {"destination behind a reference to a dictionary", "/Dest 8 0 R",
         "its destination is neither a page and a position nor a name"},
        {"action whose destination is a number", "/A << /S /GoTo /D 3 >>",
         "its destination is neither a page and a position nor a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFDocument doc;
        std::vector<std::string> warnings;
        doc.OnWarning = [&](TkpCustomPDFDocument&, const std::string& Warning) {
            warnings.push_back(Warning);
        };
        // Object 7 is an array and object 8 is a dictionary with no /D; they serve as targets that
        // are not a usable action or destination.
        LoadPdfText(
            doc, OutlinePdf({"<< /First 5 0 R >>", "<< /Title (A) /Next 6 0 R /First 9 0 R " + c.Item + " >>",
                             "<< /Title (B) >>", "[ 1 2 ]", "<< /S /GoTo >>", "<< /Title (A1) >>"}));
        ASSERT_NE(doc.Outlines(), nullptr);
        // Only B is left, because A and its child A1 are dropped together.
        EXPECT_EQ(Titles(doc.Outlines()->First.get()), std::vector<std::string>{"B"});
        EXPECT_EQ(warnings, std::vector<std::string>{
                                "The bookmark in object 5 is left out with those below it: " + c.Reason});
    }
}

TEST(ReadOutlines, NullDestinationsAndActionsAreNone) {
    TkpPDFDocument doc;
    // A's /A leads to object 6, which is null, and B's /Dest leads to object 99, which does not
    // exist.
    LoadPdfText(doc, OutlinePdf({"<< /First 5 0 R >>", "<< /Title (A) /Dest null /A 6 0 R /Next 7 0 R >>",
                                 "null", "<< /Title (B) /Dest 99 0 R /A null >>"}));
    ASSERT_NE(doc.Outlines(), nullptr);
    EXPECT_EQ(Titles(doc.Outlines()->First.get()), (std::vector<std::string>{"A", "B"}));
    for (const TkpPDFOutline* item = doc.Outlines()->First.get(); item; item = item->Next.get()) {
        // A null or unresolvable target removes the entry but keeps the item.
        EXPECT_EQ(item->Dictionary()->GetValue("/Dest"), nullptr);
        EXPECT_EQ(item->Dictionary()->GetValue("/A"), nullptr);
    }
}

TEST(ReadOutlines, TitleThatIsNoTextBecomesAnEmptyOneWithAWarning) {
    // A reference to a stream and a bare integer are both no text.
    for (const std::string title : {"6 0 R", "12"}) {
        SCOPED_TRACE(title);
        TkpPDFDocument doc;
        std::vector<std::string> warnings;
        doc.OnWarning = [&](TkpCustomPDFDocument&, const std::string& Warning) {
            warnings.push_back(Warning);
        };
        LoadPdfText(doc, OutlinePdf({"<< /First 5 0 R >>", "<< /Title " + title + " >>",
                                     "<< /Length 5 >>\nstream\nTitle\nendstream"}));
        ASSERT_NE(doc.Outlines(), nullptr);
        const auto* written =
            AsType<TkpPDFStringObject>(doc.Outlines()->First->Dictionary()->GetValue("/Title"));
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->Bytes(), "");
        EXPECT_EQ(warnings,
                  std::vector<std::string>{"The bookmark in object 5 has a title that is no text; it is "
                                           "written with an empty one"});
    }
}

TEST(ReadOutlines, ActionsLoadWhatTheyReferTo) {
    TkpPDFDocument doc;
    // Objects 9 to 13 are the file specification, the remote destination, the script stream, the
    // launch file and the address.
    LoadPdfText(doc, OutlinePdf({"<< /First 5 0 R >>",
                                 "<< /Title (remote) /Next 6 0 R /A << /S /GoToR /F 9 0 R /D 10 0 R >> >>",
                                 "<< /Title (script) /Next 7 0 R /A << /S /JavaScript /JS 11 0 R >> >>",
                                 "<< /Title (launch) /Next 8 0 R /A << /S /Launch /F 12 0 R >> >>",
                                 "<< /Title (web) /A << /S /URI /URI 13 0 R >> >>",
                                 "<< /Type /Filespec /F (other.pdf) >>", "(Chapter)",
                                 "<< /Length 9 >>\nstream\napp.beep(\nendstream", "(run.exe)",
                                 "(https://example.org)"}));
    // Each of these objects is loaded and in use, so a save writes it.
    for (uint32_t number : {9u, 11u, 12u, 13u}) {
        TkpPDFIndirectReference ref(doc.DocumentID(), 0, number);
        TkpPDFIndirectObject* obj = doc.Store().Find(&ref);
        ASSERT_NE(obj, nullptr) << number;
        EXPECT_GT(obj->UseCount, 0u) << number;
    }
    // A remote destination given by reference is resolved to its value.
    const auto* remote = AsType<TkpPDFDictObject>(doc.Outlines()->First->Dictionary()->GetValue("/A"));
    // Object 10's string replaces the reference to it.
    EXPECT_EQ(AsType<TkpPDFStringObject>(remote->GetValue("/D"))->Value, "(Chapter)");
}

TEST(NameTrees, ValuesOfEveryKind) {
    TkpPDFDocument doc;
    // Object 5 is the name tree root and 6 and 7 its leaves; 8 is a dictionary with /D, 9 an array
    // and 10 a dictionary without /D.
    LoadPdfText(doc, OutlinePdf({"<< >>", "<< /Kids [6 0 R 7 0 R] >>",
                                 "<< /Names [(a) 8 0 R (b) 9 0 R (c) 10 0 R (d) 99 0 R] >>",
                                 "<< /Names [(e) null (f) [3 0 R /Fit] (g) << /D [3 0 R /FitB] >> (h) 5 "
                                 "<414243> [3 0 R /FitH 1] (odd)] >>",
                                 "<< /D [3 0 R /XYZ 1 2 3] >>", "[3 0 R /FitV 4]", "<< /S /GoTo >>"},
                                "/Names << /Dests 5 0 R >>"));
    const TkpNamedDestinations* table = doc.NamedDestinations();
    ASSERT_NE(table, nullptr);
    // (h) 5 adds nothing; the key without a value neither.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "[ 3 0 R /XYZ 1 2 3 ]"},
        {"b", "[ 3 0 R /FitV 4 ]"},
        {"c", "null"},
        {"d", "null"},
        {"e", "null"},
        {"f", "[ 3 0 R /Fit ]"},
        {"g", "[ 3 0 R /FitB ]"},
        {"ABC", "[ 3 0 R /FitH 1 ]"},
    };
    ASSERT_EQ(table->Count(), static_cast<int32_t>(expected.size()));
    // Page 1 is given the number 3 so that references to it print as "3 0 R".
    doc.Pages()[0]->NewObjectNumber = 3;
    for (int32_t i = 0; i < table->Count(); ++i) {
        EXPECT_EQ(table->Name(i), expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(doc.ObjectToText(table->Destination(i), 1), expected[static_cast<size_t>(i)].second)
            << table->Name(i);
    }
}

TEST(NameTrees, UnexpectedValuesEndTheLoad) {
    struct Case {
        const char* What;
        std::string Catalog;
        std::vector<std::string> Items;
        bool DocumentLevel; // EUnexpectedObjectError rather than EUnexpectedError
    };
    const std::string unusable = "A named destination is neither an array nor a dictionary";
    // A reference to a number, a string value or a reference to a name each end the load with
    // EUnexpectedError, while a /Dests array inside /Names raises EUnexpectedObjectError.
    const Case cases[] = {
        {"name tree value leading to a number",
         "/Names << /Dests 5 0 R >>",
         {"<< >>", "<< /Names [(a) 6 0 R] >>", "42"},
         false},
        {"/Dests entry that is a string", "/Dests 5 0 R", {"<< >>", "<< /a (text) >>"}, false},
        {"/Dests entry leading to a name", "/Dests 5 0 R", {"<< >>", "<< /a 6 0 R >>", "/Name"}, false},
        {"/Dests of /Names that is an array", "/Names << /Dests [ ] >>", {"<< >>"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFDocument doc;
        const std::string pdf = OutlinePdf(c.Items, c.Catalog);
        if (c.DocumentLevel)
            EXPECT_EQ(MessageOf<EUnexpectedObjectError>([&] { LoadPdfText(doc, pdf); }),
                      "The /Dests of the /Names dictionary is no dictionary");
        else
            EXPECT_EQ(MessageOf<EUnexpectedError>([&] { LoadPdfText(doc, pdf); }), unusable);
    }
}

TEST(NameTrees, DeepTreesLoadUpToTheNestingLimit) {
    // Seventy levels are unusual but valid; past the limit the load ends with a message.
    for (const int levels : {70, 300}) {
        SCOPED_TRACE(levels);
        std::vector<std::string> items{"<< >>"};
        // Node i is object 5+i with the single kid 6+i, so there are levels nodes with /Kids above
        // the leaf.
        for (int i = 0; i < levels; ++i)
            items.push_back("<< /Kids [" + std::to_string(6 + i) + " 0 R] >>");
        items.push_back("<< /Names [(deep) [3 0 R /Fit]] >>");
        TkpPDFDocument doc;
        const std::string pdf = OutlinePdf(items, "/Names << /Dests 5 0 R >>");
        // 256 is the nesting limit that the message names.
        if (levels <= 256) {
            LoadPdfText(doc, pdf);
            ASSERT_NE(doc.NamedDestinations(), nullptr);
            EXPECT_NE(doc.FindNamedDestination("deep"), nullptr);
        } else {
            EXPECT_EQ(MessageOf<EUnexpectedError>([&] { LoadPdfText(doc, pdf); }),
                      "Name tree of destinations nested too deeply (more than 256 levels)");
        }
    }
}

TEST(ReadOutlines, WhatAnItemHoldsIsLoadedButNotTheOtherPagesItGoesTo) {
    // Object 6 is a page that the page tree does not list; 7 is the item's colour, 8 its structure element.
    TkpPDFDocument doc;
    LoadPdfText(doc,
                OutlinePdf({"<< /First 5 0 R >>", "<< /Title (A) /Dest [6 0 R /Fit] /C 7 0 R /SE 8 0 R >>",
                            "<< /Type /Page /MediaBox [0 0 9 9] >>", "[1 0 0]", "<< /S /Caption >>"}));
    // True when the object is in the store and in use.
    const auto stored = [&](uint32_t Number) {
        TkpPDFIndirectReference ref(doc.DocumentID(), 0, Number);
        const TkpPDFIndirectObject* obj = doc.Store().Find(&ref);
        return obj && obj->UseCount > 0;
    };
    // The page that the page tree does not list is not loaded through the destination.
    EXPECT_FALSE(stored(6));
    EXPECT_TRUE(stored(7));
    EXPECT_TRUE(stored(8));
}
