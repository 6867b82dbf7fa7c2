#include "kpPDFOutlines.h"

#include "kpCstPDFDoc.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>

const char* const SOutlineTooDeep = "Outline tree nested too deeply";

namespace {

const char* const SUnexpectedError = "Unexpected Error";
const char* const SExpectedPageReference = "Expected Page Indirect Reference in Outline Destination!";
const char* const SOutlineItemLeftOut = "The bookmark in object %u is left out with those below it: %s";
const char* const SOutlineItemIsAPage = "its object is a page of the document";
const char* const SOutlineTitleNoText =
    "The bookmark in object %u has a title that is no text; it is written "
    "with an empty one";
const char* const SActionInObjectNoDictionary = "its action (object %u) is no dictionary";
const char* const SActionNoDictionary = "its action is no dictionary";
const char* const SDestinationUnusable = "its destination is neither a page and a position nor a name";

// The entries that link outline items, and the destination: the writer makes these itself.
bool IsOutlineLink(std::string_view Key) {
    // Views: the lengths are compared first, and most keys differ from every link in length.
    static constexpr std::string_view Links[] = {"/Dest",  "/Parent", "/Prev", "/Next",
                                                 "/First", "/Last",   "/Count"};
    return std::find(std::begin(Links), std::end(Links), Key) != std::end(Links);
}

std::unique_ptr<TkpPDFIndirectReference> ReferenceTo(const TkpPDFIndirectObject& Obj) {
    return std::make_unique<TkpPDFIndirectReference>(Obj.DocumentID, Obj.GenerationNumber, Obj.ObjectNumber);
}

TkpPDFObjectPtr CloneOrNil(const TkpPDFObject* Obj) {
    return Obj ? Obj->Clone() : nullptr;
}

// Whether the item's destination (its /Dest, or the /D of its GoTo action) is a page that is not written;
// PartialInputs as the document's FPartialInputs.
bool LeadsToPageNotWritten(const TkpPDFObjectStore& Store, const std::unordered_set<uint32_t>& PartialInputs,
                           const TkpPDFDictObject* Item) {
    if (!Item)
        return false;
    const TkpPDFObject* dest = Item->GetValue("/Dest");
    if (!dest) {
        const auto* action = AsType<TkpPDFDictObject>(Store.Resolve(Item->GetValue("/A")));
        const auto* kind = action ? AsType<TkpPDFNameObject>(action->GetValue("/S")) : nullptr;
        if (kind && kind->Value == "/GoTo")
            dest = action->GetValue("/D");
    }
    const auto* array = AsType<TkpPDFArrayObject>(Store.Resolve(const_cast<TkpPDFObject*>(dest)));
    const TkpPDFObject* target = array ? array->GetItem(0) : nullptr;
    if (!target || !target->IsIndirectReference())
        return false;
    if (const TkpPDFIndirectObject* page = Store.Find(target))
        return page->UseCount == 0;
    // Not stored: a page of an input that was not taken over, or an object the file lacks (left as it is).
    return PartialInputs.count(static_cast<const TkpPDFIndirectReference*>(target)->DocumentID) != 0;
}

} // namespace

// TkpPDFOutline

TkpPDFOutline::TkpPDFOutline(uint32_t ADocumentID, TkpPDFObjectPtr AValue, uint16_t AGenerationNumber,
                             uint32_t AObjectNumber)
    : TkpPDFIndirectObject(ADocumentID, std::move(AValue), AGenerationNumber, AObjectNumber) {}

TkpPDFOutline::~TkpPDFOutline() {
    // Long sibling chains would otherwise be freed by one nested destructor call per item.
    std::vector<std::unique_ptr<TkpPDFOutline>> pending;
    if (First)
        pending.push_back(std::move(First));
    if (Next)
        pending.push_back(std::move(Next));
    while (!pending.empty()) {
        std::unique_ptr<TkpPDFOutline> item = std::move(pending.back());
        pending.pop_back();
        if (item->First)
            pending.push_back(std::move(item->First));
        if (item->Next)
            pending.push_back(std::move(item->Next));
    }
}

TkpPDFOutline* TkpPDFOutline::LastSibling() {
    TkpPDFOutline* item = this;
    while (item->Next)
        item = item->Next.get();
    return item;
}

// TkpNamedDestinations

void TkpNamedDestinations::Add(std::string Name, TkpPDFObjectPtr Destination) {
    FIndex.emplace(Name, Count()); // a name already present keeps its first entry
    FEntries.emplace_back(std::move(Name), std::move(Destination));
}

const TkpPDFObject* TkpNamedDestinations::Find(const std::string& Name) const {
    const auto found = FIndex.find(Name);
    return found == FIndex.end() ? nullptr : Destination(found->second);
}

// TkpObjectNumberSet

bool TkpObjectNumberSet::Insert(uint32_t Number) {
    if (Number >= FDenseBelow)
        return FOthers.insert(Number).second;
    if (Number >= FDense.size())
        FDense.resize(std::min<size_t>(FDenseBelow, std::max<size_t>(size_t{Number} + 1, FDense.size() * 2)));
    if (FDense[Number])
        return false;
    FDense[Number] = true;
    return true;
}

// Named destinations

void TkpCustomPDFDocument::AddNamedDestination(std::string Name, TkpPDFObjectPtr Destination) {
    if (!FNamedDestinations)
        FNamedDestinations = std::make_unique<TkpNamedDestinations>();
    FNamedDestinations->Add(std::move(Name), std::move(Destination));
}

TkpPDFObjectPtr TkpCustomPDFDocument::FindNamedDestination(const std::string& Name) const {
    const TkpPDFObject* destination = FNamedDestinations ? FNamedDestinations->Find(Name) : nullptr;
    return CloneOrNil(destination);
}

TkpPDFObjectPtr TkpCustomPDFDocument::FindNamedDestination(const TkpPDFObject* NameOrString) const {
    if (!NameOrString)
        return nullptr;
    if (NameOrString->IsName())
        return FindNamedDestination(static_cast<const TkpPDFNameObject*>(NameOrString)->NameWithoutSlash());
    if (NameOrString->IsString())
        return FindNamedDestination(static_cast<const TkpPDFStringObject*>(NameOrString)->Bytes());
    return nullptr;
}

TkpPDFObjectPtr TkpCustomPDFDocument::ConvertDestination(const TkpPDFObject* Dest) const {
    if (!Dest || !(Dest->IsString() || Dest->IsName() || Dest->IsArray()))
        throw EUnexpectedError(SUnexpectedError);
    if (Dest->IsArray())
        return Dest->Clone();
    TkpPDFObjectPtr found = FindNamedDestination(Dest);
    return found ? std::move(found) : Dest->Clone();
}

// Reading

namespace {

const char* const SNameTreeTooDeep = "Name tree of destinations nested too deeply (more than %d levels)";
const char* const SNamedDestinationUnusable = "A named destination is neither an array nor a dictionary";
const char* const SNamedDestinationsNoTree = "The /Dests of the /Names dictionary is no dictionary";

// Dest when it can be a destination: an explicit one (an array) or a name; otherwise the reason.
const TkpPDFObject* CheckedDestination(const TkpPDFObject* Dest) {
    if (!Dest->IsArray() && !Dest->IsName() && !Dest->IsString())
        throw EUnexpectedError(SDestinationUnusable);
    return Dest;
}

// A destination as the table holds it: an explicit array whose page reference is this document's.
TkpPDFObjectPtr TableDestination(const TkpPDFObject* Value, uint32_t DocumentID, TkpPDFObject* DictEntry) {
    TkpPDFObjectPtr dest;
    if (Value->IsDict())
        dest = CloneOrNil(DictEntry);
    else if (Value->IsArray())
        dest = Value->Clone();
    else
        throw EUnexpectedError(SNamedDestinationUnusable);
    if (auto* array = AsType<TkpPDFArrayObject>(dest.get()))
        if (auto* page = AsType<TkpPDFIndirectReference>(array->GetItem(0)))
            page->DocumentID = DocumentID;
    return dest ? std::move(dest) : std::make_unique<TkpPDFNullObject>();
}

} // namespace

TkpPDFObject* TkpCustomPDFDocument::ValueOf(TkpPDFObject* Obj,
                                            std::unique_ptr<TkpPDFIndirectObject>& Temporary, bool MarkUsed) {
    const auto* ref = AsType<TkpPDFIndirectReference>(Obj);
    if (!ref)
        return Obj;
    TkpPDFIndirectObject* target =
        FindOrReadTarget({ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber}, Temporary);
    if (!target)
        return nullptr;
    if (MarkUsed)
        target->MarkUsed();
    return target->Value.get();
}

void TkpCustomPDFDocument::ReadDestsDictionary(uint32_t ObjectNumber) {
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    TkpPDFIndirectObject* obj = FindOrReadTarget({FDocumentID, ObjectNumber, 0}, temporary);
    if (const auto* dests = AsType<TkpPDFDictObject>(obj ? obj->Value.get() : nullptr))
        ReadDestsDictionary(*dests);
}

void TkpCustomPDFDocument::ReadDestsDictionary(const TkpPDFDictObject& Dests) {
    for (int32_t i = 0; i < Dests.Count(); ++i) {
        std::unique_ptr<TkpPDFIndirectObject> temporary;
        TkpPDFObject* value = ValueOf(Dests.ValueAt(i), temporary, true);
        if (!value)
            continue; // a reference that leads nowhere names no destination
        std::unique_ptr<TkpPDFIndirectObject> entryTemporary;
        TkpPDFObject* entry = nullptr;
        if (const auto* dict = AsType<TkpPDFDictObject>(value))
            entry = ValueOf(dict->GetValue("/D"), entryTemporary, true);
        AddNamedDestination(std::string(Dests.KeyAt(i)).erase(0, 1),
                            TableDestination(value, FDocumentID, entry));
    }
}

void TkpCustomPDFDocument::ReadNamesDictionary(uint32_t ObjectNumber) {
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    TkpPDFIndirectObject* obj = FindOrReadTarget({FDocumentID, ObjectNumber, 0}, temporary);
    auto* names = AsType<TkpPDFDictObject>(obj ? obj->Value.get() : nullptr);
    if (!names)
        return;
    ReadNamesDests(*names);
    if (temporary) {
        // Marked used: the catalog refers to it, so it is written.
        temporary->MarkUsed();
        TkpPDFIndirectObject* stored = temporary.get();
        FStore->Add(std::move(temporary));
        LoadObjectRefs(stored);
    }
}

void TkpCustomPDFDocument::ReadNamesDictionary(TkpPDFDictObject& Names) {
    ReadNamesDests(Names);
    // The catalog keeps this dictionary, so what it refers to (the name trees among it) is written too.
    LoadObjectRefs(&Names);
}

void TkpCustomPDFDocument::ReadNamesDests(const TkpPDFDictObject& Names) {
    TkpPDFObject* dests = Names.GetValue("/Dests");
    if (!dests)
        return;
    if (!dests->IsIndirectReference() && !dests->IsDict())
        throw EUnexpectedObjectError(SNamedDestinationsNoTree);
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    if (const auto* tree = AsType<TkpPDFDictObject>(ValueOf(dests, temporary, false)))
        ReadNameTree(*tree);
}

void TkpCustomPDFDocument::ReadNameTree(const TkpPDFDictObject& Node) {
    TkpObjectNumbers seen(static_cast<uint32_t>(FXRef.Size()));
    ReadNameTreeNode(Node, seen, 0);
}

void TkpCustomPDFDocument::ReadNameTreeNode(const TkpPDFDictObject& Node, TkpObjectNumbers& Seen, int Depth) {
    if (Depth > Limits().NameTreeDepth)
        throw EUnexpectedError(FormatMessage(SNameTreeTooDeep, Limits().NameTreeDepth));
    std::unique_ptr<TkpPDFIndirectObject> kidsTemporary;
    if (TkpPDFObject* kidsValue = Node.GetValue("/Kids")) {
        const auto* kids = AsType<TkpPDFArrayObject>(ValueOf(kidsValue, kidsTemporary, false));
        for (int32_t i = 0; kids && i < kids->Count(); ++i) {
            const auto* ref = AsType<TkpPDFIndirectReference>(kids->GetItem(i));
            if (ref && !Seen.Insert(ref->ObjectNumber))
                continue; // a kid met before: the tree loops
            std::unique_ptr<TkpPDFIndirectObject> temporary;
            if (const auto* kid = AsType<TkpPDFDictObject>(ValueOf(kids->GetItem(i), temporary, true)))
                ReadNameTreeNode(*kid, Seen, Depth + 1);
        }
        return;
    }
    std::unique_ptr<TkpPDFIndirectObject> namesTemporary;
    const auto* names = AsType<TkpPDFArrayObject>(ValueOf(Node.GetValue("/Names"), namesTemporary, false));
    for (int32_t i = 0; names && i + 1 < names->Count(); i += 2) {
        const auto* key = AsType<TkpPDFStringObject>(names->GetItem(i));
        TkpPDFObject* value = names->GetItem(i + 1);
        if (!key)
            continue;
        TkpPDFObjectPtr dest;
        if (value->IsIndirectReference()) {
            std::unique_ptr<TkpPDFIndirectObject> temporary;
            TkpPDFObject* target = ValueOf(value, temporary, true);
            std::unique_ptr<TkpPDFIndirectObject> entryTemporary;
            if (!target)
                dest = std::make_unique<TkpPDFNullObject>();
            else if (const auto* dict = AsType<TkpPDFDictObject>(target))
                dest = TableDestination(target, FDocumentID,
                                        ValueOf(dict->GetValue("/D"), entryTemporary, true));
            else
                dest = TableDestination(target, FDocumentID, nullptr);
        } else if (value->IsNull()) {
            dest = std::make_unique<TkpPDFNullObject>();
        } else if (value->IsArray()) {
            dest = value->Clone();
        } else if (const auto* dict = AsType<TkpPDFDictObject>(value)) {
            // A direct dictionary is as good as one behind a reference.
            std::unique_ptr<TkpPDFIndirectObject> entryTemporary;
            dest = TableDestination(value, FDocumentID, ValueOf(dict->GetValue("/D"), entryTemporary, true));
        } else {
            continue;
        }
        AddNamedDestination(key->Bytes(), std::move(dest));
    }
}

void TkpCustomPDFDocument::ProcessAction(TkpPDFDictObject* ActionDict) {
    if (!ActionDict)
        return;
    if (TkpPDFObject* d = ActionDict->GetValue("/D"); d && !d->IsArray()) {
        TkpPDFObjectPtr resolved;
        if (const auto* ref = AsType<TkpPDFIndirectReference>(d)) {
            resolved = CopyOfTarget(*ref);
            d = resolved.get();
        }
        // A destination that cannot be resolved stays as it is.
        if (d)
            ActionDict->SetValue("/D", ConvertDestination(CheckedDestination(d)));
    }
    // Everything the action holds is kept: a URI or a script behind a reference, a GoToR file
    // dictionary, and the actions chained to it by /Next, however long the chain (the loading has no
    // recursion and ends loops).
    LoadObjectRefs(ActionDict);
}

void TkpCustomPDFDocument::ReadOutlines(const TkpPDFDictObject& CatalogDict) {
    if (const auto* ref = AsType<TkpPDFIndirectReference>(CatalogDict.GetValue("/Outlines"))) {
        FOutlines = ReadOutlineItem(ref->ObjectNumber, nullptr, nullptr);
        FOutlineTail = nullptr;
    }
}

std::unique_ptr<TkpPDFOutline>
TkpCustomPDFDocument::ReadOutlineItem(uint32_t ObjectNumber, TkpPDFOutline* Parent, TkpPDFOutline* Prev) {
    TkpObjectNumbers seen(static_cast<uint32_t>(FXRef.Size()));
    return ReadOutlineChain(ObjectNumber, Parent, Prev, seen, 0);
}

void TkpCustomPDFDocument::ReadOutlineTarget(TkpPDFDictObject& Item) {
    if (TkpPDFObject* dest = Item.GetValue("/Dest"); dest && !dest->IsArray()) {
        TkpPDFObjectPtr resolved;
        if (const auto* ref = AsType<TkpPDFIndirectReference>(dest)) {
            resolved = CopyOfTarget(*ref);
            dest = resolved.get();
        }
        if (!dest || dest->IsNull())
            Item.Remove("/Dest"); // null, or a reference to nothing: no destination
        else
            Item.SetValue("/Dest", ConvertDestination(CheckedDestination(dest)));
    }
    TkpPDFObject* action = Item.GetValue("/A");
    if (!action)
        return;
    if (const auto* ref = AsType<TkpPDFIndirectReference>(action)) {
        TkpPDFObjectPtr resolved = CopyOfTarget(*ref);
        if (resolved && !resolved->IsDict() && !resolved->IsNull())
            throw EUnexpectedError(FormatMessage(SActionInObjectNoDictionary, ref->ObjectNumber));
        if (resolved && resolved->IsDict()) {
            ProcessAction(static_cast<TkpPDFDictObject*>(resolved.get()));
            Item.SetValue("/A", std::move(resolved));
        } else {
            Item.Remove("/A");
        }
    } else if (action->IsDict()) {
        ProcessAction(static_cast<TkpPDFDictObject*>(action));
    } else if (action->IsNull()) {
        Item.Remove("/A");
    } else {
        throw EUnexpectedError(SActionNoDictionary);
    }
}

namespace {

// The keys of an outline item that its reading looks at; those from ikFirstLink on are removed.
enum TkpItemKey : uint8_t {
    ikTitle,
    ikType,
    ikCount,
    ikParent,
    ikPrev,
    ikLast,
    ikFirst,
    ikNext,
    ikOther, // any other key, and the number of those above
    ikFirstLink = ikCount,
};

TkpItemKey ItemKeyOf(std::string_view Key) {
    // In the order of TkpItemKey.
    static constexpr std::string_view kKeys[ikOther] = {"/Title", "/Type", "/Count", "/Parent",
                                                        "/Prev",  "/Last", "/First", "/Next"};
    for (size_t k = 0; k < ikOther; ++k)
        if (Key == kKeys[k])
            return static_cast<TkpItemKey>(k);
    return ikOther;
}

// The position of the first entry of each key, or -1.
using TkpItemEntryPositions = std::array<int32_t, ikOther>;

TkpItemEntryPositions FirstItemEntries(const TkpPDFDictObject& Dict) {
    TkpItemEntryPositions at;
    at.fill(-1);
    for (int32_t i = 0; i < Dict.Count(); ++i)
        if (const TkpItemKey key = ItemKeyOf(Dict.KeyAt(i)); key != ikOther && at[key] < 0)
            at[key] = i;
    return at;
}

} // namespace

std::unique_ptr<TkpPDFOutline> TkpCustomPDFDocument::ReadOutlineChain(uint32_t ObjectNumber,
                                                                      TkpPDFOutline* Parent,
                                                                      TkpPDFOutline* Prev,
                                                                      TkpObjectNumbers& Seen, int Depth) {
    if (Depth > Limits().OutlineDepth)
        throw EPDFFileCorruptedError(SOutlineTooDeep);
    // Siblings in a loop, children by recursion: a long level costs no stack.
    std::unique_ptr<TkpPDFOutline> first;
    std::unique_ptr<TkpPDFOutline>* slot = &first;
    for (uint32_t number = ObjectNumber; Seen.Insert(number);) {
        ++FOutlineItemsRead;
        std::unique_ptr<TkpPDFIndirectObject> temporary;
        TkpPDFIndirectObject* obj = FindOrReadTarget({FDocumentID, number, 0}, temporary);
        if (!obj || !AsType<TkpPDFDictObject>(obj->Value.get()))
            break;
        obj->MarkUsed();
        // An item read from the file only for this gives its value up rather than a copy of it.
        auto item = std::make_unique<TkpPDFOutline>(
            obj->DocumentID, obj == temporary.get() ? std::move(obj->Value) : obj->Value->Clone(),
            obj->GenerationNumber, obj->ObjectNumber);
        temporary.reset();
        item->Document = this;
        item->Pages = &FPages;
        TkpPDFDictObject& dict = *item->Dictionary();

        // The entries looked at first are found in one pass; until ReadOutlineTarget, values change only in
        // place, so the positions hold.
        const TkpItemEntryPositions at = FirstItemEntries(dict);
        const auto valueOf = [&](TkpItemKey Key) { return at[Key] < 0 ? nullptr : dict.ValueAt(at[Key]); };
        if (const auto* count = AsType<TkpPDFIntegerObject>(valueOf(ikCount)))
            item->Closed = count->Value < 0;
        if (const auto* title = AsType<TkpPDFIndirectReference>(valueOf(ikTitle)))
            dict.SetValueAt(at[ikTitle], CopyOfTarget(*title));
        if (const TkpPDFObject* title = valueOf(ikTitle); title && !title->IsString()) {
            // A title must be a text; anything else (a stream, a number) would make no sense to a reader.
            Warning(FormatMessage(SOutlineTitleNoText, item->ObjectNumber));
            dict.SetValueAt(at[ikTitle], std::make_unique<TkpPDFStringObject>("()"));
        }
        // An item whose destination or action cannot be used is left out with the items below it; the
        // rest of the outline and the document stay.
        bool usable = true;
        const auto* type = AsType<TkpPDFNameObject>(valueOf(ikType));
        if (type && type->Value == "/Page") {
            // A damaged file's page tree took this object for a page: it cannot be written as both.
            Warning(FormatMessage(SOutlineItemLeftOut, item->ObjectNumber, SOutlineItemIsAPage));
            usable = false;
        } else {
            try {
                ReadOutlineTarget(dict);
            } catch (const Exception& error) {
                Warning(FormatMessage(SOutlineItemLeftOut, item->ObjectNumber, error.what()));
                usable = false;
            }
        }
        item->Parent = Parent;
        item->Prev = Prev;

        // The links and /Count go, the first entry of each key (the one a lookup finds), in one pass; the
        // numbers of the children and of the next sibling are kept from theirs.
        bool hasFirst = false;
        bool hasNext = false;
        uint32_t firstNumber = 0;
        uint32_t nextNumber = 0;
        std::array<bool, ikOther> removed{};
        dict.RemoveIf([&](const TkpPDFDictEntry& Entry) {
            const TkpItemKey key = ItemKeyOf(Entry.Key);
            if (key < ikFirstLink || key == ikOther || removed[key])
                return false;
            removed[key] = true;
            if (const auto* ref = AsType<TkpPDFIndirectReference>(Entry.Value.get())) {
                if (key == ikFirst) {
                    hasFirst = true;
                    firstNumber = ref->ObjectNumber;
                } else if (key == ikNext) {
                    hasNext = true;
                    nextNumber = ref->ObjectNumber;
                }
            }
            return true;
        });
        // Kept until the save, by the million in a merge of many inputs: without the room of the links.
        dict.ShrinkToFit();
        if (usable) {
            // What else the item holds (a colour, a structure element) is written with it; the page of its
            // /Dest only when the page tree lists that page.
            for (int32_t k = 0; k < dict.Count(); ++k)
                if (dict.KeyAt(k) != "/Dest")
                    LoadObjectRefs(dict.ValueAt(k));
            if (hasFirst)
                item->First = ReadOutlineChain(firstNumber, item.get(), nullptr, Seen, Depth + 1);
            if (dict.Count() == 0)
                item->Value.reset();
            Prev = item.get();
            *slot = std::move(item);
            slot = &Prev->Next;
        }
        if (!hasNext)
            break;
        number = nextNumber;
    }
    return first;
}

// Merging

std::unique_ptr<TkpPDFOutline>
TkpCustomPDFDocument::CopyOutline(const TkpPDFOutline& Item, TkpCustomPDFDocument* Document,
                                  const std::vector<TkpPDFIndirectObject*>* Pages, TkpPDFOutline* Parent,
                                  TkpPDFOutline* Prev) {
    // A work list instead of recursion: neither long sibling chains nor deep trees use up the stack.
    struct Level {
        const TkpPDFOutline* Source;
        TkpPDFOutline* Parent;
        TkpPDFOutline* Prev;
        std::unique_ptr<TkpPDFOutline>* Slot;
    };
    std::unique_ptr<TkpPDFOutline> result;
    std::vector<Level> pending{{&Item, Parent, Prev, &result}};
    while (!pending.empty()) {
        Level level = pending.back();
        pending.pop_back();
        std::unique_ptr<TkpPDFOutline>* slot = level.Slot;
        TkpPDFOutline* prev = level.Prev;
        for (const TkpPDFOutline* source = level.Source; source; source = source->Next.get()) {
            auto copy = std::make_unique<TkpPDFOutline>(source->DocumentID, CloneOrNil(source->Value.get()),
                                                        source->GenerationNumber, source->ObjectNumber);
            copy->MarkUsed();
            // An item closed in its own document stays closed in the merged one.
            copy->Closed = source->Closed;
            copy->Document = Document;
            copy->Pages = Pages;
            copy->Parent = level.Parent;
            copy->Prev = prev;
            TkpPDFOutline* raw = copy.get();
            *slot = std::move(copy);
            if (source->First)
                pending.push_back({source->First.get(), raw, nullptr, &raw->First});
            prev = raw;
            slot = &raw->Next;
        }
    }
    return result;
}

void TkpCustomPDFDocument::MergeOutlines(TkpCustomPDFDocument& Source) {
    TkpPDFOutline* sourceRoot = Source.Outlines();
    if (!sourceRoot)
        return;
    // The merge's own source goes right after: its items are taken over rather than copied and freed.
    const bool take = Source.FLends;
    TkpPDFOutline* added = nullptr; // the first top-level item brought in
    if (!FOutlines || !FOutlines->First) {
        if (FOutlines || sourceRoot->First) {
            if (take) {
                FOutlines = std::move(Source.FOutlines);
                Source.FOutlineTail = nullptr;
                FOutlines->Document = this;
                FOutlines->Pages = &FPages;
                FOutlines->MarkUsed();
            } else {
                FOutlines = CopyOutline(*sourceRoot, this, &FPages, nullptr, nullptr);
            }
            FOutlineTail = nullptr;
            added = FOutlines->First.get();
        }
    } else if (sourceRoot->First) {
        // The end of the top-level chain is remembered from the last input, so that joining many inputs
        // does not walk the whole chain for each; not when the tree was rearranged since (a caller may group
        // an input's items under an item of its own).
        const bool tailHolds = FOutlineTail && FOutlineTail->Parent == FOutlines.get() && !FOutlineTail->Next;
        TkpPDFOutline* last = tailHolds ? FOutlineTail : FOutlines->First->LastSibling();
        if (take) {
            last->Next = std::move(sourceRoot->First);
            last->Next->Prev = last;
        } else {
            last->Next = CopyOutline(*sourceRoot->First, this, &FPages, FOutlines.get(), last);
        }
        added = last->Next.get();
    }
    if (!added)
        return;
    FOutlineTail = added->LastSibling();
    // What the items' entries refer to (an action's script and /Next chain, a colour, a structure element)
    // comes through the copy map; the links between items and the pages of /Dest are built anew when the
    // outline is written.
    std::vector<TkpPDFOutline*> pending{added};
    while (!pending.empty()) {
        TkpPDFOutline* item = pending.back();
        pending.pop_back();
        for (; item; item = item->Next.get()) {
            if (take) {
                item->Document = this;
                item->Pages = &FPages;
                item->MarkUsed();
                if (item->Parent == sourceRoot)
                    item->Parent = FOutlines.get();
            }
            if (TkpPDFDictObject* dict = item->Dictionary())
                for (int32_t k = 0; k < dict->Count(); ++k)
                    if (TkpPDFObject* entry = dict->ValueAt(k);
                        entry && !IsOutlineLink(dict->KeyAt(k)) &&
                        (entry->IsIndirectReference() || entry->IsArray() || entry->IsDict()))
                        CopyReachedObjects(Source, entry);
            if (item->First)
                pending.push_back(item->First.get());
        }
    }
}

// Writing

void TkpCustomPDFDocument::BuildOutlines() {
    FOutlineItems.clear();
    FOutlineTwins.clear();
    if (!FOutlines)
        return;
    TkpPDFOutline& root = *FOutlines;
    if (root.ObjectNumber == 0) {
        root.DocumentID = FDocumentID;
        root.ObjectNumber = static_cast<uint32_t>(FStore->NextObjectNumber());
    }
    if (root.First)
        PlanOutlineLevel(root.First.get(), 0);
    ReplaceStoredOutline(root);
    FOutlineItems.push_back(&root);
    root.NewObjectNumber = static_cast<uint32_t>(FOutlineItems.size());
    FCatalog->Outlines = ReferenceTo(root);
}

void TkpCustomPDFDocument::ReplaceStoredOutline(const TkpPDFOutline& Item) {
    // The item's object as read may be in the store too (objects of object streams all are, and whatever
    // something refers to); the item replaces it in the output, so the stored one is not written beside it,
    // and references to it print the item's number.
    if (TkpPDFIndirectObject* stored = FStore->Find(&Item)) {
        stored->UseCount = 0;
        FOutlineTwins.emplace_back(stored, &Item);
    }
}

void TkpCustomPDFDocument::PlanOutlineLevel(TkpPDFOutline* Item, int Depth) {
    if (Depth > Limits().OutlineDepth)
        throw EPDFFileCorruptedError(SOutlineTooDeep);
    // The items that stay; a dropped item is marked by having no number, so that nothing links to it.
    std::vector<TkpPDFOutline*> kept;
    for (TkpPDFOutline* item = Item; item; item = item->Next.get()) {
        if (item->ObjectNumber == 0) {
            item->DocumentID = FDocumentID;
            item->ObjectNumber = static_cast<uint32_t>(FStore->NextObjectNumber());
        }
        item->NewObjectNumber = 0;
        TkpPDFDictObject* value = item->Dictionary();
        if (LeadsToPageNotWritten(*FStore, FPartialInputs, value)) {
            // Its page is not written: the item goes, and its children with it.
            item->First.reset();
            continue;
        }
        if (TkpPDFObject* dest = value ? value->GetValue("/Dest") : nullptr) {
            const TkpPDFArrayObject* array = AsType<TkpPDFArrayObject>(dest);
            TkpPDFObject* target = array ? array->GetItem(0) : nullptr;
            if (target && !target->IsIndirectReference() && !target->IsNull() && OnWarning)
                OnWarning(*this, SExpectedPageReference);
        }
        kept.push_back(item);
    }
    // Each item is written after its children; until the save numbers them, NewObjectNumber holds the
    // place in that order.
    for (TkpPDFOutline* item : kept) {
        if (item->First)
            PlanOutlineLevel(item->First.get(), Depth + 1);
        ReplaceStoredOutline(*item);
        FOutlineItems.push_back(item);
        item->NewObjectNumber = static_cast<uint32_t>(FOutlineItems.size());
    }
}

void TkpCustomPDFDocument::EmitOutlines(const TkpOutlineEmitter& Emit) {
    if (!FOutlines || FOutlineItems.empty())
        return;
    TkpPDFOutline& root = *FOutlines;
    TkpOutlineLinks links;
    int32_t count = 0;
    TkpPDFOutline* last = nullptr;
    if (TkpPDFOutline* first =
            root.First ? EmitOutlineLevel(Emit, root, root.First.get(), count, last) : nullptr) {
        links.First = first;
        links.Last = last;
    }
    links.HasCount = true;
    links.Count = count;
    Emit(root, links);
}

TkpPDFOutline* TkpCustomPDFDocument::EmitOutlineLevel(const TkpOutlineEmitter& Emit, TkpPDFOutline& Parent,
                                                      TkpPDFOutline* Item, int32_t& Count,
                                                      TkpPDFOutline*& Last) {
    // BuildOutlines went this deep already, so the depth needs no check here.
    std::vector<TkpPDFOutline*> kept;
    for (TkpPDFOutline* item = Item; item; item = item->Next.get())
        if (item->NewObjectNumber != 0)
            kept.push_back(item);
    if (kept.empty())
        return nullptr;
    for (size_t i = 0; i < kept.size(); ++i) {
        TkpPDFOutline& item = *kept[i];
        TkpOutlineLinks links;
        ++Count;
        links.Parent = &Parent;
        links.Prev = i > 0 ? kept[i - 1] : nullptr;
        links.Next = i + 1 < kept.size() ? kept[i + 1] : nullptr;
        int32_t childCount = 0;
        TkpPDFOutline* childLast = nullptr;
        if (TkpPDFOutline* childFirst =
                item.First ? EmitOutlineLevel(Emit, item, item.First.get(), childCount, childLast)
                           : nullptr) {
            links.First = childFirst;
            links.Last = childLast;
            // The items shown below an open item: its children and what open children show in turn.
            links.HasCount = true;
            links.Count = item.Closed ? -childCount : childCount;
            if (!item.Closed)
                Count += childCount;
        }
        Emit(item, links);
    }
    Last = kept.back();
    return kept.front();
}

void TkpCustomPDFDocument::AppendOutlineItemText(std::string& Out, const TkpPDFOutline& Item,
                                                 const TkpOutlineLinks& Links, uint32_t Number) {
    Out += "<<\r\n";
    const auto entry = [&](const std::string& Key, const TkpPDFObject* Value) {
        AppendNameText(Out, Key);
        Out += ' ';
        AppendObjectText(Out, Value, Number, 1);
        Out += "\r\n";
    };
    // The links, /Count and the end, a few dozen bytes of known bound, are put together here and appended
    // at once: millions of items each made of a dozen appends (every one a call into the library) cost
    // more than their text.
    char tail[6 * 40];
    char* at = tail;
    const auto put = [&at](std::string_view Text) { at = std::copy(Text.begin(), Text.end(), at); };
    const auto putNumber = [&at, &tail](int64_t Number) {
        at = std::to_chars(at, std::end(tail), Number).ptr;
    };
    const auto link = [&](std::string_view Key, const TkpPDFOutline* Target) {
        if (!Target)
            return;
        put(Key);
        put(" ");
        putNumber(Target->NewObjectNumber);
        put(" 0 R\r\n");
    };
    const TkpPDFDictObject* value = Links.Parent ? Item.Dictionary() : nullptr;
    if (value) {
        if (const TkpPDFObject* dest = value->GetValue("/Dest"))
            entry("/Dest", dest);
        // Everything else the item holds goes out as read (a colour resolved); the links between items are
        // made anew.
        for (const TkpPDFDictEntry& held : value->Entries()) {
            const TkpPDFObject* heldValue = held.Value.get();
            if (!heldValue || IsOutlineLink(held.Key))
                continue;
            if (held.Key == "/C")
                if (const TkpPDFObject* colour = FStore->Resolve(const_cast<TkpPDFObject*>(heldValue)))
                    heldValue = colour;
            entry(held.Key, heldValue);
        }
    }
    link("/Parent", Links.Parent);
    link("/Prev", Links.Prev);
    link("/Next", Links.Next);
    link("/First", Links.First);
    link("/Last", Links.Last);
    if (Links.HasCount) {
        put("/Count ");
        putNumber(Links.Count);
        put("\r\n");
    }
    // No item is a page: the reading leaves out a bookmark whose object the page tree took for one.
    put(">>");
    Out.append(tail, at);
}
