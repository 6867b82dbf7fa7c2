#include "kpPDFParsers.h"

#include "kpClasses.h"

namespace {

const char* const SExpectedNullObject = "Expected PDF null object";
const char* const SUnexpectedObject = "Unexpected PDF object encountered";

// References that lead to references: a chain this long is a loop in a damaged file.
constexpr int kMaxReferenceChain = 64;

} // namespace

TkpObjectID ObjectKey(uint32_t DocumentID, uint32_t ObjectNumber, uint16_t GenerationNumber) {
    return (static_cast<TkpObjectID>(DocumentID) << 48) | (static_cast<TkpObjectID>(GenerationNumber) << 32) |
           static_cast<TkpObjectID>(ObjectNumber);
}

TkpPDFObjectStore::~TkpPDFObjectStore() {
    for (int32_t i = 0; i < Objects.Count(); ++i)
        std::unique_ptr<TkpPDFObject>{Objects.Objects(i)};
}

void TkpPDFObjectStore::Add(std::unique_ptr<TkpPDFIndirectObject> IndirectObject) {
    if (!IndirectObject)
        throw ENullObjectError(SExpectedNullObject);
    const TkpObjectID key =
        ObjectKey(IndirectObject->DocumentID, IndirectObject->ObjectNumber, IndirectObject->GenerationNumber);
    Objects.Add(key, IndirectObject.release());
}

void TkpPDFObjectStore::MergeFrom(TkpPDFObjectStore& Other) {
    if (&Other == this)
        return;
    Objects.MergeFrom(Other.Objects);
    Other.Objects.Clear();
}

TkpPDFIndirectObject* TkpPDFObjectStore::Find(const TkpPDFObject* Obj) const {
    int32_t index = -1;
    if (Obj && Obj->IsIndirectReference()) {
        const auto* ref = static_cast<const TkpPDFIndirectReference*>(Obj);
        index = IndexOf(ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber);
    } else if (Obj && Obj->IsIndirectObject()) {
        const auto* indirect = static_cast<const TkpPDFIndirectObject*>(Obj);
        index = IndexOf(indirect->DocumentID, indirect->ObjectNumber, indirect->GenerationNumber);
    }
    return index < 0 ? nullptr : ObjectAt(index);
}

int32_t TkpPDFObjectStore::IndexOf(uint32_t DocumentID, uint32_t ObjectNumber,
                                   uint16_t GenerationNumber) const {
    return Objects.IndexOfID(ObjectKey(DocumentID, ObjectNumber, GenerationNumber));
}

TkpPDFIndirectObject* TkpPDFObjectStore::ObjectAt(int32_t Index) const {
    return static_cast<TkpPDFIndirectObject*>(Objects.Objects(Index));
}

TkpPDFObject* TkpPDFObjectStore::Resolve(TkpPDFObject* Obj) const {
    for (int depth = 0; Obj && depth < kMaxReferenceChain; ++depth) {
        if (Obj->IsIndirectReference())
            Obj = Find(Obj);
        else if (Obj->IsIndirectObject())
            Obj = static_cast<TkpPDFIndirectObject*>(Obj)->Value.get();
        else
            return Obj;
    }
    return nullptr;
}

template <class T> T* TkpPDFObjectStore::GetTyped(TkpPDFObject* Obj, int Depth) const {
    if (!Obj)
        return nullptr;
    if (T* typed = AsType<T>(Obj))
        return typed;
    if (Obj->IsIndirectReference()) {
        if (Depth >= kMaxReferenceChain)
            return nullptr; // a reference loop leads nowhere
        TkpPDFIndirectObject* target = Find(Obj);
        return target ? GetTyped<T>(target->Value.get(), Depth + 1) : nullptr;
    }
    throw kpPDFParsers::EUnexpectedObjectError(SUnexpectedObject);
}

TkpPDFArrayObject* TkpPDFObjectStore::GetArray(TkpPDFObject* Obj,
                                               std::unique_ptr<TkpPDFArrayObject>* Owned) const {
    // Follow references first, so that a referenced name or null is treated like a direct one.
    TkpPDFObject* target = Obj;
    for (int depth = 0; target && target->IsIndirectReference() && depth < kMaxReferenceChain; ++depth) {
        TkpPDFIndirectObject* found = Find(target);
        target = found ? found->Value.get() : nullptr;
    }
    if (!target || target->IsNull())
        return nullptr;
    if (target->IsName()) {
        auto wrapper = std::make_unique<TkpPDFArrayObject>();
        wrapper->Add(target->Clone());
        TkpPDFArrayObject* result = wrapper.get();
        if (!Owned)
            throw kpPDFParsers::EUnexpectedObjectError(SUnexpectedObject);
        *Owned = std::move(wrapper);
        return result;
    }
    return GetTyped<TkpPDFArrayObject>(target, 0);
}

TkpPDFDictObject* TkpPDFObjectStore::GetDict(TkpPDFObject* Obj) const {
    return GetTyped<TkpPDFDictObject>(Obj, 0);
}
TkpPDFIntegerObject* TkpPDFObjectStore::GetInteger(TkpPDFObject* Obj) const {
    return GetTyped<TkpPDFIntegerObject>(Obj, 0);
}
TkpPDFNameObject* TkpPDFObjectStore::GetName(TkpPDFObject* Obj) const {
    return GetTyped<TkpPDFNameObject>(Obj, 0);
}
TkpPDFStreamObject* TkpPDFObjectStore::GetStream(TkpPDFObject* Obj) const {
    return GetTyped<TkpPDFStreamObject>(Obj, 0);
}
TkpPDFStringObject* TkpPDFObjectStore::GetString(TkpPDFObject* Obj) const {
    return GetTyped<TkpPDFStringObject>(Obj, 0);
}
