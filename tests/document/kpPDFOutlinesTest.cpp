#include "kpCstPDFDoc.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

namespace {

template <class E> std::string MessageOf(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const E& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

std::unique_ptr<TkpPDFStringObject> Literal(const std::string& Text) {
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
    auto item = std::make_unique<TkpPDFOutline>(Doc.DocumentID(), std::move(dict), 0, ObjectNumber);
    item->Document = &Doc;
    item->Pages = &Doc.Pages();
    return item;
}

// Appends Child as the last child of Parent.
TkpPDFOutline* AddChild(TkpPDFOutline& Parent, std::unique_ptr<TkpPDFOutline> Child) {
    Child->Parent = &Parent;
    std::unique_ptr<TkpPDFOutline>* slot = &Parent.First;
    TkpPDFOutline* prev = nullptr;
    while (*slot) {
        prev = slot->get();
        slot = &(*slot)->Next;
    }
    Child->Prev = prev;
    *slot = std::move(Child);
    return slot->get();
}

// Gives Doc an outline root (object 50) with top-level items titled by Titles, numbered from 51.
TkpPDFOutline* SetTree(TkpCustomPDFDocument& Doc, const std::vector<std::string>& Titles) {
    auto root = std::make_unique<TkpPDFOutline>(Doc.DocumentID(), nullptr, 0, 50);
    uint32_t number = 51;
    for (const std::string& title : Titles)
        AddChild(*root, Item(Doc, number++, title));
    Doc.SetOutlines(std::move(root));
    return Doc.Outlines();
}

std::string TitleOf(const TkpPDFOutline* Item) {
    const auto* title = AsType<TkpPDFStringObject>(Item->Dictionary()->GetValue("/Title"));
    return title ? title->Content() : "?";
}

std::vector<std::string> Titles(const TkpPDFOutline* First) {
    std::vector<std::string> out;
    for (; First; First = First->Next.get())
        out.push_back(TitleOf(First));
    return out;
}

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

// The dictionary written for the item with Item's identity.
TkpPDFDictObject* Written(TkpCustomPDFDocument& Doc, const TkpPDFIndirectObject& Item) {
    TkpPDFIndirectObject* obj = Doc.OutputStore()->Find(&Item);
    return obj ? AsType<TkpPDFDictObject>(obj->Value.get()) : nullptr;
}

// The object number a reference entry of Dict points at, or 0.
uint32_t RefNumber(TkpPDFDictObject* Dict, const std::string& Key) {
    const auto* ref = AsType<TkpPDFIndirectReference>(Dict ? Dict->GetValue(Key) : nullptr);
    return ref ? ref->ObjectNumber : 0;
}

int32_t IntegerEntry(TkpPDFDictObject* Dict, const std::string& Key) {
    const auto* n = AsType<TkpPDFIntegerObject>(Dict ? Dict->GetValue(Key) : nullptr);
    return n ? n->Value : INT32_MIN;
}

void StartSave(TkpCustomPDFDocument& Doc) {
    Doc.SetOutputStore(std::make_unique<TkpPDFObjectStore>());
}

} // namespace

// Named destinations

TEST(NamedDestinations, LookupIsExactWhateverTheOrderAndTheFirstEntryWins) {
    TkpNamedDestinations table;
    table.Add("Zeta", FitDestination(1, 30));
    table.Add("Alpha", FitDestination(1, 10));
    table.Add("Alpha", FitDestination(1, 99));
    table.Add("alpha", FitDestination(1, 20));
    ASSERT_EQ(table.Count(), 4);
    EXPECT_EQ(table.Name(1), "Alpha");
    struct Case {
        const char* Name;
        uint32_t Page; // 0: not found
    };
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
    cases.push_back({"hexadecimal string", std::make_unique<TkpPDFStringObject>("<412042>", true), 5});
    cases.push_back({"array", FitDestination(doc.DocumentID(), 7), 7});
    cases.push_back({"unknown name", std::make_unique<TkpPDFNameObject>("/Missing"), 0});
    cases.push_back({"unknown string", Literal("intro"), 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TkpPDFObjectPtr result = doc.ConvertDestination(c.Dest.get());
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result.get(), c.Dest.get());
        if (c.Page == 0) {
            EXPECT_EQ(result->ObjectType, c.Dest->ObjectType);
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
    EXPECT_EQ(static_cast<TkpPDFArrayObject*>(doc.FindNamedDestination("Intro").get())->Count(), 2);
}

TEST(ConvertDestination, OtherTypesAreUnexpected) {
    TkpPDFDocument doc;
    TkpPDFIntegerObject number(3);
    TkpPDFDictObject dict;
    for (const TkpPDFObject* dest : std::initializer_list<const TkpPDFObject*>{&number, &dict, nullptr})
        EXPECT_EQ(MessageOf<EUnexpectedError>([&] { doc.ConvertDestination(dest); }), "Unexpected Error");
}

// Merging

TEST(MergeOutlines, JoinsTopLevelItemsInInputOrder) {
    TkpPDFDocument base, source;
    SetTree(base, {"A", "B"});
    TkpPDFOutline* sourceRoot = SetTree(source, {"C", "D"});
    TkpPDFOutline* c = sourceRoot->First.get();
    AddChild(*c, Item(source, 60, "C1"));
    c->Closed = true;

    base.MergeOutlines(source);
    TkpPDFOutline* root = base.Outlines();
    EXPECT_EQ(Titles(root->First.get()), (std::vector<std::string>{"A", "B", "C", "D"}));
    TkpPDFOutline* copiedC = root->First->Next->Next.get();
    EXPECT_EQ(Titles(copiedC->First.get()), std::vector<std::string>{"C1"});
    // Copies keep the source's identities, belong to the target and start open.
    EXPECT_EQ(copiedC->DocumentID, source.DocumentID());
    EXPECT_EQ(copiedC->ObjectNumber, c->ObjectNumber);
    EXPECT_EQ(copiedC->Document, &base);
    EXPECT_EQ(copiedC->First->Pages, &base.Pages());
    EXPECT_EQ(copiedC->First->Parent, copiedC);
    EXPECT_EQ(copiedC->UseCount, 1u);
    EXPECT_FALSE(copiedC->Closed);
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
    StartSave(base);
    base.BuildOutlines();
    EXPECT_EQ(IntegerEntry(Written(base, *base.Outlines()), "/Count"), count + 1);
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
    b->Closed = true;
    for (uint32_t i = 0; i < 3; ++i)
        AddChild(*b, Item(doc, 70 + i, std::string("B").append(std::to_string(i))));
    a->Dictionary()->AddObject("/Parent", std::make_unique<TkpPDFIntegerObject>(0)); // not written again
    a->Dictionary()->AddObject("/F", std::make_unique<TkpPDFIntegerObject>(2));

    StartSave(doc);
    doc.BuildOutlines();

    TkpPDFDictObject* top = Written(doc, *root);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(IntegerEntry(top, "/Count"), 3);
    EXPECT_EQ(RefNumber(top, "/First"), a->ObjectNumber);
    EXPECT_EQ(RefNumber(top, "/Last"), c->ObjectNumber);
    const auto* catalogRef = AsType<TkpPDFIndirectReference>(doc.Catalog().Outlines.get());
    ASSERT_NE(catalogRef, nullptr);
    EXPECT_EQ(catalogRef->ObjectNumber, root->ObjectNumber);

    struct Expect {
        TkpPDFOutline* Item;
        uint32_t Prev, Next, First, Last;
        int32_t Count; // INT32_MIN: absent
    };
    const Expect expected[] = {
        {a, 0, b->ObjectNumber, 0, 0, INT32_MIN},
        {b, a->ObjectNumber, c->ObjectNumber, 70, 72, -3},
        {c, b->ObjectNumber, 0, 0, 0, INT32_MIN},
        {b->First.get(), 0, 71, 0, 0, INT32_MIN},
        {b->First->Next->Next.get(), 71, 0, 0, 0, INT32_MIN},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(TitleOf(e.Item));
        TkpPDFDictObject* dict = Written(doc, *e.Item);
        ASSERT_NE(dict, nullptr);
        EXPECT_EQ(RefNumber(dict, "/Parent"), e.Item->Parent->ObjectNumber);
        EXPECT_EQ(RefNumber(dict, "/Prev"), e.Prev);
        EXPECT_EQ(RefNumber(dict, "/Next"), e.Next);
        EXPECT_EQ(RefNumber(dict, "/First"), e.First);
        EXPECT_EQ(RefNumber(dict, "/Last"), e.Last);
        EXPECT_EQ(IntegerEntry(dict, "/Count"), e.Count);
        EXPECT_NE(dict->GetValue("/Title"), nullptr);
        EXPECT_EQ(doc.OutputStore()->Find(e.Item)->UseCount, 1u);
    }
    TkpPDFDictObject* writtenA = Written(doc, *a);
    EXPECT_EQ(IntegerEntry(writtenA, "/F"), 2);
    EXPECT_EQ(writtenA->Count(), 4); // /Title, /F, /Parent, /Next
    EXPECT_EQ(doc.OutputStore()->Count(), 7);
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
        AddPage(doc, 20, 1);
        AddPage(doc, 21, 0);
        AddPage(doc, 22, 1);
        auto root = std::make_unique<TkpPDFOutline>(doc.DocumentID(), nullptr, 0, 50);
        std::vector<TkpPDFOutline*> items;
        for (size_t i = 0; i < c.Pages.size(); ++i) {
            items.push_back(
                AddChild(*root, Item(doc, 51 + i, std::string("T").append(std::to_string(i)), c.Pages[i])));
            AddChild(*items.back(), Item(doc, 80 + i, "child"));
        }
        doc.SetOutlines(std::move(root));
        StartSave(doc);
        doc.BuildOutlines();

        std::vector<std::string> written;
        std::vector<TkpPDFOutline*> kept;
        for (TkpPDFOutline* item : items) {
            if (Written(doc, *item)) {
                written.push_back(TitleOf(item));
                kept.push_back(item);
            } else {
                EXPECT_EQ(item->First, nullptr); // its children were destroyed
            }
        }
        EXPECT_EQ(written, c.Written);
        TkpPDFDictObject* top = Written(doc, *doc.Outlines());
        EXPECT_EQ(IntegerEntry(top, "/Count"), static_cast<int32_t>(kept.size()));
        EXPECT_EQ(RefNumber(top, "/First"), kept.empty() ? 0 : kept.front()->ObjectNumber);
        EXPECT_EQ(RefNumber(top, "/Last"), kept.empty() ? 0 : kept.back()->ObjectNumber);
        // The chain links only written items: no reference to a dropped one remains.
        for (size_t i = 0; i < kept.size(); ++i) {
            TkpPDFDictObject* dict = Written(doc, *kept[i]);
            EXPECT_EQ(RefNumber(dict, "/Prev"), i > 0 ? kept[i - 1]->ObjectNumber : 0);
            EXPECT_EQ(RefNumber(dict, "/Next"), i + 1 < kept.size() ? kept[i + 1]->ObjectNumber : 0);
            EXPECT_EQ(IntegerEntry(dict, "/Count"), 1);
        }
    }
}

TEST(BuildOutlines, WarnsOnDestinationsThatDoNotStartWithAPage) {
    struct Case {
        const char* What;
        TkpPDFObjectPtr First; // first element of the /Dest array
        bool Warned;
    };
    std::vector<Case> cases;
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
        doc.OnWarning = [&](TkpCustomPDFDocument& Sender, const std::string& Warning) {
            EXPECT_EQ(&Sender, &doc);
            warnings.push_back(Warning);
        };
        StartSave(doc);
        doc.BuildOutlines();
        EXPECT_EQ(warnings, c.Warned ? std::vector<std::string>{"Expected Page Indirect Reference in Outline "
                                                                "Destination!"}
                                     : std::vector<std::string>{});
        // The item is written with its destination either way.
        TkpPDFDictObject* written = Written(doc, *root->First);
        ASSERT_NE(written, nullptr);
        EXPECT_NE(written->GetValue("/Dest"), nullptr);
    }
}

TEST(BuildOutlines, ResolvesIndirectColoursAndNumbersNewItems) {
    TkpPDFDocument doc;
    TkpPDFOutline* root = SetTree(doc, {"A"});
    auto colour = std::make_unique<TkpPDFArrayObject>();
    colour->AddInteger(1);
    colour->AddInteger(0);
    colour->AddInteger(0);
    doc.Store().Add(std::make_unique<TkpPDFIndirectObject>(doc.DocumentID(), std::move(colour), 0, 40, true));
    doc.Store().LastObjectNumber = 100;
    root->First->Dictionary()->AddObject("/C",
                                         std::make_unique<TkpPDFIndirectReference>(doc.DocumentID(), 0, 40));
    TkpPDFOutline* added = AddChild(*root, Item(doc, 0, "new"));

    StartSave(doc);
    doc.BuildOutlines();
    EXPECT_EQ(added->ObjectNumber, 101u);
    EXPECT_EQ(added->DocumentID, doc.DocumentID());
    ASSERT_NE(Written(doc, *added), nullptr);
    EXPECT_EQ(doc.ObjectToText(Written(doc, *root->First)->GetValue("/C"), 5), "[ 1 0 0 ]");
}

TEST(BuildOutlines, BuiltItemsReplaceStoredObjectsOfTheSameIdentity) {
    // Items read from an object stream are in the store as well, marked used.
    TkpPDFDocument doc;
    TkpPDFOutline* root = SetTree(doc, {"A"});
    for (uint32_t number : {50u, 51u}) {
        auto stale = std::make_unique<TkpPDFDictObject>();
        stale->AddObject("/Title", Literal("as read"));
        doc.Store().Add(
            std::make_unique<TkpPDFIndirectObject>(doc.DocumentID(), std::move(stale), 0, number, true));
    }
    StartSave(doc);
    doc.BuildOutlines();
    EXPECT_EQ(doc.Store().ObjectAt(0)->UseCount, 0u);
    EXPECT_EQ(doc.Store().ObjectAt(1)->UseCount, 0u);
    // References print the number of the built object.
    doc.OutputStore()->Find(root)->NewObjectNumber = 9;
    doc.OutputStore()->Find(root->First.get())->NewObjectNumber = 10;
    EXPECT_EQ(doc.ObjectToText(doc.Catalog().Outlines.get(), 1), "9 0 R");
    EXPECT_EQ(doc.ObjectToText(Written(doc, *root)->GetValue("/First"), 1), "10 0 R");
}

TEST(BuildOutlines, DocumentWithoutOutlinesBuildsNothing) {
    TkpPDFDocument doc;
    StartSave(doc);
    doc.BuildOutlines();
    EXPECT_EQ(doc.OutputStore()->Count(), 0);
    EXPECT_EQ(doc.Catalog().Outlines, nullptr);
}
