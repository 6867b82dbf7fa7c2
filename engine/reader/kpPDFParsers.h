// The reader's object store: the indirect objects of a document (of several, during a merge), kept in
// the order they were added and found by identity in constant time.
#pragma once

#include "kpPDFObjects.h"

// Tells every (document, object number, generation) triple apart; never negative.
TkpObjectID ObjectKey(uint32_t DocumentID, uint32_t ObjectNumber, uint16_t GenerationNumber);

class TkpPDFObjectStore {
public:
    TkpPDFObjectStore() = default;
    ~TkpPDFObjectStore();
    TkpPDFObjectStore(const TkpPDFObjectStore&) = delete;
    TkpPDFObjectStore& operator=(const TkpPDFObjectStore&) = delete;

    // Takes ownership; nil raises ENullObjectError. An existing key is not looked for.
    void Add(std::unique_ptr<TkpPDFIndirectObject> IndirectObject);
    // Moves over every object of Other whose key is new here and destroys the rest; Other ends empty.
    void MergeFrom(TkpPDFObjectStore& Other);
    // The stored indirect object with the identity of Obj (a reference or an indirect object), or nil.
    TkpPDFIndirectObject* Find(const TkpPDFObject* Obj) const;
    int32_t IndexOf(uint32_t DocumentID, uint32_t ObjectNumber, uint16_t GenerationNumber) const;
    int32_t IndexOfKey(TkpObjectID Key) const { return Objects.IndexOfID(Key); }
    int32_t Count() const { return Objects.Count(); }
    TkpPDFIndirectObject* ObjectAt(int32_t Index) const;

    // Follows references and unwraps indirect objects down to a direct object.
    TkpPDFObject* Resolve(TkpPDFObject* Obj) const;

    // Typed access that follows a reference: nil for nil or an unknown target, the object when it has the
    // type, else EUnexpectedObjectError. GetArray also takes null (nil) and a name, which it wraps in a
    // new one-item array that the caller owns through Owned.
    TkpPDFArrayObject* GetArray(TkpPDFObject* Obj, std::unique_ptr<TkpPDFArrayObject>* Owned = nullptr) const;
    TkpPDFDictObject* GetDict(TkpPDFObject* Obj) const;
    TkpPDFIntegerObject* GetInteger(TkpPDFObject* Obj) const;
    TkpPDFNameObject* GetName(TkpPDFObject* Obj) const;
    TkpPDFStreamObject* GetStream(TkpPDFObject* Obj) const;
    TkpPDFStringObject* GetString(TkpPDFObject* Obj) const;

    int32_t NextObjectNumber() { return ++LastObjectNumber; }

    int32_t LastObjectNumber = 0;
    TkpObjectList Objects;

private:
    template <class T> T* GetTyped(TkpPDFObject* Obj, int Depth) const;
};
