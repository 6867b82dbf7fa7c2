#include "kpCopyMap.h"

#include "kpCstPDFDoc.h"

#include <vector>

namespace {

TkpObjectID KeyOf(const TkpPDFIndirectObject& Obj) {
    return ObjectKey(Obj.DocumentID, Obj.ObjectNumber, Obj.GenerationNumber);
}

std::unique_ptr<TkpPDFIndirectObject> CloneIndirect(const TkpPDFIndirectObject& Obj) {
    return std::unique_ptr<TkpPDFIndirectObject>(static_cast<TkpPDFIndirectObject*>(Obj.Clone().release()));
}

// A copy of Obj whose stream data, if any, is left empty; Obj keeps its data.
std::unique_ptr<TkpPDFIndirectObject> CloneWithoutData(TkpPDFIndirectObject& Obj) {
    auto* stream = AsType<TkpPDFStreamObject>(Obj.Value.get());
    // Data held in a mapped input is shared by the copy, which costs nothing to lend.
    if (!stream || !stream->Data || stream->Data->Owner())
        return CloneIndirect(Obj);
    std::string data = std::move(stream->Data->Memory());
    stream->Data->Memory().clear();
    std::unique_ptr<TkpPDFIndirectObject> clone;
    try {
        clone = CloneIndirect(Obj);
    } catch (...) {
        stream->Data->Memory() = std::move(data);
        throw;
    }
    stream->Data->Memory() = std::move(data);
    stream->Data->SetPosition(stream->Data->Size()); // where a copy leaves it
    return clone;
}

} // namespace

bool IsPageDictionary(const TkpPDFObject* Value) {
    const auto* dict = AsType<TkpPDFDictObject>(const_cast<TkpPDFObject*>(Value));
    const auto* type = dict ? AsType<TkpPDFNameObject>(dict->GetValue("/Type")) : nullptr;
    return type && type->Value == "/Page";
}

void DestroyListObjects(TkpObjectList& List) {
    for (int32_t i = 0; i < List.Count(); ++i)
        std::unique_ptr<TkpPDFObject>{List.Objects(i)};
    List.Clear();
}

TkpPDFIndirectObject* TkpCopyMap::CopyOf(const TkpObjectList& List, TkpObjectID Key) const {
    const int32_t index = List.IndexOfID(Key);
    if (index >= 0)
        return static_cast<TkpPDFIndirectObject*>(List.Objects(index));
    if (!FTarget)
        return nullptr;
    const int32_t stored = FTarget->IndexOfKey(Key);
    return stored >= 0 ? FTarget->ObjectAt(stored) : nullptr;
}

std::unique_ptr<TkpPDFIndirectObject> TkpCopyMap::CopyObject(TkpPDFIndirectObject& Original) const {
    return FLendStreamData ? CloneWithoutData(Original) : CloneIndirect(Original);
}

void TkpCopyMap::Collect(TkpObjectList& List, TkpPDFObject* Obj) const {
    // Depth first with a stack of our own: a chain of references as long as the file allows must not
    // exhaust the call stack. Objects enter List in the order a recursive walk would add them.
    struct Frame {
        TkpPDFObject* Container;
        size_t Next;
    };
    std::vector<Frame> stack;
    auto enter = [&](TkpPDFObject* Item) {
        while (Item) {
            switch (Item->ObjectType) {
            case otArray:
            case otDictionary:
            case otStream:
                stack.push_back({Item, 0});
                return;
            case otIndirectReference: {
                const auto* ref = static_cast<const TkpPDFIndirectReference*>(Item);
                const TkpObjectID key = ObjectKey(ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber);
                // Copied before (with what it reaches): the walk ends here, which keeps the cost of a merge
                // to one copy of each object however many pages share it.
                if (CopyOf(List, key))
                    return;
                TkpPDFIndirectObject* target = FSource.Find(ref);
                // Other pages come only with their own turn; a reference to one resolves when it is written.
                if (!target || IsPageDictionary(target->Value.get()))
                    return;
                std::unique_ptr<TkpPDFIndirectObject> clone = CopyObject(*target);
                Item = clone->Value.get();
                List.Add(key, clone.release());
                continue;
            }
            default:
                return;
            }
        }
    };

    enter(Obj);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        TkpPDFObject* next = nullptr;
        bool done = false;
        switch (frame.Container->ObjectType) {
        case otArray: {
            const auto& items = static_cast<TkpPDFArrayObject*>(frame.Container)->Items;
            if (frame.Next < items.size())
                next = items[frame.Next++].get();
            else
                done = true;
            break;
        }
        case otDictionary: {
            const auto& entries = static_cast<TkpPDFDictObject*>(frame.Container)->Entries();
            if (frame.Next < entries.size())
                next = entries[frame.Next++].Value.get();
            else
                done = true;
            break;
        }
        default: // a stream: its dictionary only, the data is not scanned
            if (frame.Next++ == 0)
                next = static_cast<TkpPDFStreamObject*>(frame.Container)->Dictionary.get();
            else
                done = true;
            break;
        }
        if (done)
            stack.pop_back();
        else
            enter(next); // may grow the stack; frame is not used afterwards
    }
}

void TakeLentStreamData(TkpPDFObjectStore& Store, int32_t From, TkpPDFObjectStore& Source) {
    for (int32_t i = From; i < Store.Count(); ++i) {
        TkpPDFIndirectObject* obj = Store.ObjectAt(i);
        auto* stream = AsType<TkpPDFStreamObject>(obj->Value.get());
        if (!stream || !stream->Data || stream->Data->Size() != 0)
            continue;
        TkpPDFIndirectObject* original = Source.Find(obj);
        auto* from = original ? AsType<TkpPDFStreamObject>(original->Value.get()) : nullptr;
        if (!from || !from->Data || from == stream)
            continue;
        const int32_t first = Store.IndexOfKey(KeyOf(*obj));
        if (first == i || first < From) {
            stream->Data->Memory() = std::move(from->Data->Memory());
            from->Data->Memory().clear();
        } else if (auto* earlier = AsType<TkpPDFStreamObject>(Store.ObjectAt(first)->Value.get());
                   earlier && earlier->Data) {
            stream->Data->Memory() = earlier->Data->Bytes();
        }
        stream->Data->SetPosition(stream->Data->Size());
    }
}

// The members of the document that copy through the map.

TkpCopyMap TkpCustomPDFDocument::CopyMapOf(TkpCustomPDFDocument& Source) const {
    return TkpCopyMap(Source.Store(), FStore.get(), Source.FLends);
}

void TkpCustomPDFDocument::CopyReachedObjects(TkpCustomPDFDocument& Source, TkpPDFObject* Obj) {
    TkpObjectList list;
    try {
        CopyMapOf(Source).Collect(list, Obj);
    } catch (...) {
        DestroyListObjects(list);
        throw;
    }
    FStore->Objects.MergeFrom(list);
}

TkpPDFIndirectObject* TkpCustomPDFDocument::CopyObjectThroughMap(TkpCustomPDFDocument& Source,
                                                                 const TkpPDFIndirectReference& Ref) {
    const TkpObjectID key = ObjectKey(Ref.DocumentID, Ref.ObjectNumber, Ref.GenerationNumber);
    if (TkpPDFIndirectObject* copy = FStore->Find(&Ref))
        return copy;
    TkpPDFIndirectObject* original = Source.Store().Find(&Ref);
    if (!original || IsPageDictionary(original->Value.get()))
        return nullptr;
    TkpObjectList list;
    try {
        std::unique_ptr<TkpPDFIndirectObject> copy = CopyMapOf(Source).CopyObject(*original);
        TkpPDFObject* value = copy->Value.get();
        list.Add(key, copy.release());
        CopyMapOf(Source).Collect(list, value);
    } catch (...) {
        DestroyListObjects(list);
        throw;
    }
    FStore->Objects.MergeFrom(list);
    return FStore->Find(&Ref);
}

TkpPDFObjectPtr TkpCustomPDFDocument::CopyThroughMap(TkpCustomPDFDocument& Source, const TkpPDFObject* Obj) {
    if (!Obj)
        return nullptr;
    if (Obj->IsIndirectObject()) {
        const auto& original = static_cast<const TkpPDFIndirectObject&>(*Obj);
        const TkpPDFIndirectReference ref(original.DocumentID, original.GenerationNumber, original.ObjectNumber);
        CopyObjectThroughMap(Source, ref);
        return ref.Clone();
    }
    CopyReachedObjects(Source, const_cast<TkpPDFObject*>(Obj)); // the walk only reads
    return Obj->Clone();
}
