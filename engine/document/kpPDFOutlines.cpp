#include "kpPDFOutlines.h"

#include "kpCstPDFDoc.h"

const char* const SOutlineTooDeep = "Outline tree nested too deeply";

namespace {

const char* const SUnexpectedError = "Unexpected Error";
const char* const SExpectedPageReference = "Expected Page Indirect Reference in Outline Destination!";

std::unique_ptr<TkpPDFIndirectReference> ReferenceTo(const TkpPDFIndirectObject& Obj) {
    return std::make_unique<TkpPDFIndirectReference>(Obj.DocumentID, Obj.GenerationNumber, Obj.ObjectNumber);
}

TkpPDFObjectPtr CloneOrNil(const TkpPDFObject* Obj) {
    return Obj ? Obj->Clone() : nullptr;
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
    if (!FOutlines) {
        if (sourceRoot->First)
            FOutlines = CopyOutline(*sourceRoot, this, &FPages, nullptr, nullptr);
    } else if (!FOutlines->First) {
        FOutlines = CopyOutline(*sourceRoot, this, &FPages, nullptr, nullptr);
    } else if (const TkpPDFOutline* first = sourceRoot->First.get()) {
        TkpPDFOutline* last = FOutlines->First->LastSibling();
        last->Next = CopyOutline(*first, this, &FPages, FOutlines.get(), last);
    }
}

// Writing

void TkpCustomPDFDocument::BuildOutlines() {
    if (!FOutlines)
        return;
    TkpPDFOutline& root = *FOutlines;
    if (root.ObjectNumber == 0) {
        root.DocumentID = FDocumentID;
        root.ObjectNumber = static_cast<uint32_t>(FStore->NextObjectNumber());
    }
    auto dict = std::make_unique<TkpPDFDictObject>();
    int32_t count = 0;
    if (root.First) {
        std::unique_ptr<TkpPDFIndirectReference> last;
        std::unique_ptr<TkpPDFIndirectReference> first =
            BuildOutlineItem(&root, nullptr, count, last, root.First.get());
        if (first) {
            dict->AddObject("/First", std::move(first));
            dict->AddObject("/Last", std::move(last));
        }
    }
    dict->AddInteger("/Count", count);
    AddOutputOutline(root, std::move(dict));
    FCatalog->Outlines = ReferenceTo(root);
}

std::unique_ptr<TkpPDFIndirectReference>
TkpCustomPDFDocument::BuildOutlineItem(TkpPDFOutline* Parent, TkpPDFOutline* Prev, int32_t& Count,
                                       std::unique_ptr<TkpPDFIndirectReference>& Last, TkpPDFOutline* Item) {
    return BuildOutlineLevel(Parent, Prev, Count, Last, Item, 0);
}

std::unique_ptr<TkpPDFIndirectReference>
TkpCustomPDFDocument::BuildOutlineLevel(TkpPDFOutline* Parent, TkpPDFOutline* Prev, int32_t& Count,
                                        std::unique_ptr<TkpPDFIndirectReference>& Last, TkpPDFOutline* Item,
                                        int Depth) {
    if (Depth > MaxOutlineDepth)
        throw EPDFFileCorruptedError(SOutlineTooDeep);
    // The items that stay, each with the dictionary it is written with; /Prev and /Next link only these, so
    // a dropped item leaves no reference to itself behind.
    std::vector<std::pair<TkpPDFOutline*, std::unique_ptr<TkpPDFDictObject>>> written;
    for (TkpPDFOutline* item = Item; item; item = item->Next.get()) {
        if (item->ObjectNumber == 0) {
            item->DocumentID = FDocumentID;
            item->ObjectNumber = static_cast<uint32_t>(FStore->NextObjectNumber());
        }
        TkpPDFDictObject* value = item->Dictionary();
        auto dict = std::make_unique<TkpPDFDictObject>();
        if (TkpPDFObject* dest = value ? value->GetValue("/Dest") : nullptr) {
            const TkpPDFArrayObject* array = AsType<TkpPDFArrayObject>(dest);
            TkpPDFObject* target = array ? array->GetItem(0) : nullptr;
            if (target && target->IsIndirectReference()) {
                const TkpPDFIndirectObject* page = FStore->Find(target);
                if (page && page->UseCount == 0) {
                    // Its page is not written: the item goes, and its children with it.
                    item->First.reset();
                    continue;
                }
            } else if (target && !target->IsNull() && OnWarning) {
                OnWarning(*this, SExpectedPageReference);
            }
            dict->AddObject("/Dest", dest->Clone());
        }
        if (value) {
            for (const char* key : {"/Title", "/C", "/F", "/A"}) {
                TkpPDFObject* entry = value->GetValue(key);
                if (entry && std::string_view(key) == "/C")
                    entry = FStore->Resolve(entry);
                if (entry)
                    dict->AddObject(key, entry->Clone());
            }
        }
        written.emplace_back(item, std::move(dict));
    }
    if (written.empty())
        return nullptr;
    for (size_t i = 0; i < written.size(); ++i) {
        TkpPDFOutline& item = *written[i].first;
        TkpPDFDictObject& dict = *written[i].second;
        ++Count;
        dict.AddObject("/Parent", ReferenceTo(*Parent));
        if (i > 0)
            dict.AddObject("/Prev", ReferenceTo(*written[i - 1].first));
        else if (Prev)
            dict.AddObject("/Prev", ReferenceTo(*Prev));
        if (i + 1 < written.size())
            dict.AddObject("/Next", ReferenceTo(*written[i + 1].first));
        if (item.First) {
            int32_t childCount = 0;
            std::unique_ptr<TkpPDFIndirectReference> childLast;
            std::unique_ptr<TkpPDFIndirectReference> childFirst =
                BuildOutlineLevel(&item, nullptr, childCount, childLast, item.First.get(), Depth + 1);
            if (childFirst) {
                dict.AddObject("/First", std::move(childFirst));
                dict.AddObject("/Last", std::move(childLast));
                dict.AddInteger("/Count", item.Closed ? -childCount : childCount);
            }
        }
        AddOutputOutline(item, std::move(written[i].second));
    }
    Last = ReferenceTo(*written.back().first);
    return ReferenceTo(*written.front().first);
}

void TkpCustomPDFDocument::AddOutputOutline(TkpPDFIndirectObject& Item,
                                            std::unique_ptr<TkpPDFDictObject> Dict) {
    // The item's object as read may be in the store too (objects of object streams all are); the built
    // dictionary replaces it in the output, so the stored one is not written beside it.
    if (TkpPDFIndirectObject* stored = FStore->Find(&Item))
        stored->UseCount = 0;
    FOutputStore->Add(std::make_unique<TkpPDFIndirectObject>(Item.DocumentID, std::move(Dict),
                                                             Item.GenerationNumber, Item.ObjectNumber, true));
}
