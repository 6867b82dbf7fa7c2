// The PDF object model: the twelve object classes, the byte-string helpers for literal, hexadecimal and
// Unicode text strings, the keyed object list and the big-endian memory stream.
#pragma once

#include "kpObjectMemory.h"
#include "kpStreams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TkpPDFObjectType : uint8_t {
    otBoolean = 0,
    otInteger = 1,
    otInt64 = 2,
    otReal = 3,
    otString = 4,
    otName = 5,
    otArray = 6,
    otDictionary = 7,
    otStream = 8,
    otNull = 9,
    otIndirectReference = 10,
    otIndirectObject = 11,
};

class TkpPDFObject;
using TkpPDFObjectPtr = std::unique_ptr<TkpPDFObject>;

class TkpPDFObject {
public:
    virtual ~TkpPDFObject() = default;
    TkpPDFObject(const TkpPDFObject&) = delete;
    TkpPDFObject& operator=(const TkpPDFObject&) = delete;

    // A new, independent deep copy of the same class.
    virtual TkpPDFObjectPtr Clone() const = 0;

    // Objects come by the million: their memory is kept in lists of their size (kpObjectMemory).
    static void* operator new(size_t Size);
    static void operator delete(void* Block, size_t Size) noexcept;

    bool IsBoolean() const { return ObjectType == otBoolean; }
    bool IsInteger() const { return ObjectType == otInteger; }
    bool IsInt64() const { return ObjectType == otInt64; }
    bool IsReal() const { return ObjectType == otReal; }
    bool IsString() const { return ObjectType == otString; }
    bool IsName() const { return ObjectType == otName; }
    bool IsArray() const { return ObjectType == otArray; }
    bool IsDict() const { return ObjectType == otDictionary; }
    bool IsStream() const { return ObjectType == otStream; }
    bool IsNull() const { return ObjectType == otNull; }
    bool IsIndirectReference() const { return ObjectType == otIndirectReference; }
    bool IsIndirectObject() const { return ObjectType == otIndirectObject; }
    // "Integer Object", "Dictionary Object" ...: used in error messages.
    std::string TypeName() const;

    const TkpPDFObjectType ObjectType;

protected:
    explicit TkpPDFObject(TkpPDFObjectType Type) : ObjectType(Type) {}
};

// Under the address sanitizer each object has an allocation of its own, so that it sees every object's
// lifetime.
inline void* TkpPDFObject::operator new(size_t Size) {
#ifdef __SANITIZE_ADDRESS__
    return ::operator new(Size);
#else
    return AllocateObjectMemory(Size);
#endif
}

inline void TkpPDFObject::operator delete(void* Block, size_t Size) noexcept {
#ifdef __SANITIZE_ADDRESS__
    ::operator delete(Block, Size);
#else
    ReleaseObjectMemory(Block, Size);
#endif
}

class TkpPDFNullObject final : public TkpPDFObject {
public:
    TkpPDFNullObject() : TkpPDFObject(otNull) {}
    TkpPDFObjectPtr Clone() const override;
};

class TkpPDFBooleanObject final : public TkpPDFObject {
public:
    explicit TkpPDFBooleanObject(bool AValue) : TkpPDFObject(otBoolean), Value(AValue) {}
    TkpPDFObjectPtr Clone() const override;
    bool Value;
};

class TkpPDFIntegerObject final : public TkpPDFObject {
public:
    explicit TkpPDFIntegerObject(int32_t AValue) : TkpPDFObject(otInteger), Value(AValue) {}
    TkpPDFObjectPtr Clone() const override;
    int32_t Value;
};

class TkpPDFInt64Object final : public TkpPDFObject {
public:
    explicit TkpPDFInt64Object(int64_t AValue) : TkpPDFObject(otInt64), Value(AValue) {}
    TkpPDFObjectPtr Clone() const override;
    int64_t Value;
};

class TkpPDFRealObject final : public TkpPDFObject {
public:
    explicit TkpPDFRealObject(double AValue) : TkpPDFObject(otReal), Value(AValue) {}
    TkpPDFObjectPtr Clone() const override;
    double Value;
};

// Value keeps the delimiters: "(" + raw bytes + ")" for a literal string, "<" + hex digits + ">" for a
// hexadecimal one.
class TkpPDFStringObject final : public TkpPDFObject {
public:
    explicit TkpPDFStringObject(std::string AValue, bool AIsHex = false)
        : TkpPDFObject(otString), Value(std::move(AValue)), IsHex(AIsHex) {}
    TkpPDFObjectPtr Clone() const override;
    // Value without its delimiters.
    std::string Content() const;
    // The same without a copy; valid while Value is unchanged.
    std::string_view ContentView() const;
    // The bytes the string stands for: the content, with hexadecimal digits decoded.
    std::string Bytes() const;
    std::string Value;
    bool IsHex;
};

// Value keeps the leading "/" and is printed as it is held; the engine also carries finished PDF text in
// name objects for that reason.
class TkpPDFNameObject final : public TkpPDFObject {
public:
    explicit TkpPDFNameObject(std::string AValue) : TkpPDFObject(otName), Value(std::move(AValue)) {}
    TkpPDFObjectPtr Clone() const override;
    std::string NameWithoutSlash() const { return Value.empty() ? std::string() : Value.substr(1); }
    std::string Value;
};

class TkpPDFArrayObject final : public TkpPDFObject {
public:
    TkpPDFArrayObject() : TkpPDFObject(otArray) {}
    TkpPDFObjectPtr Clone() const override;

    void Add(TkpPDFObjectPtr Obj) { Items.push_back(std::move(Obj)); }
    void AddInteger(int32_t N);
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // nil outside 0..Count-1.
    TkpPDFObject* GetItem(int32_t Index) const;
    // Puts Obj at Index and hands the item that was there back to the caller. Outside the range nothing
    // changes and Obj itself comes back.
    TkpPDFObjectPtr SetItem(int32_t Index, TkpPDFObjectPtr Obj);
    // Inserts before Index; an Index past the end appends.
    void Insert(int32_t Index, TkpPDFObjectPtr Obj);
    // Removes and destroys the item; outside the range nothing happens.
    void Delete(int32_t Index);

    std::vector<TkpPDFObjectPtr> Items;
};

// An open-addressed table of the positions of a keyed sequence its owner holds: it finds the first position
// whose key equals a given one, comparing keys where the owner keeps them. A slot holds a position and the
// low half of its key's hash (8 bytes); at most half of the slots are used, and the table doubles when full.
// Positions are only added; an owner that moves them clears the table and adds them again.
class TkpPositionIndex {
public:
    int32_t Count() const { return FUsed; }
    void Clear() {
        FSlots = std::vector<TkpSlot>();
        FUsed = 0;
    }
    void Reserve(int32_t Positions);
    // The first position added under Hash for which IsKey(position) holds, or -1.
    template <class Matches> int32_t Find(uint64_t Hash, Matches&& IsKey) const {
        if (FSlots.empty())
            return -1;
        const auto low = static_cast<uint32_t>(Hash);
        const size_t mask = FSlots.size() - 1;
        for (size_t i = low & mask;; i = (i + 1) & mask) {
            const TkpSlot& slot = FSlots[i];
            if (slot.Position < 0)
                return -1;
            if (slot.Hash == low && IsKey(slot.Position))
                return slot.Position;
        }
    }
    // Records Position under Hash, unless a position IsKey accepts is recorded already (the first stays).
    template <class Matches> void Add(uint64_t Hash, int32_t Position, Matches&& IsKey) {
        if (static_cast<size_t>(FUsed + 1) * 2 > FSlots.size())
            Reserve(FUsed + 1);
        const auto low = static_cast<uint32_t>(Hash);
        const size_t mask = FSlots.size() - 1;
        size_t i = low & mask;
        for (; FSlots[i].Position >= 0; i = (i + 1) & mask)
            if (FSlots[i].Hash == low && IsKey(FSlots[i].Position))
                return;
        FSlots[i] = {low, Position};
        ++FUsed;
    }

private:
    struct TkpSlot {
        uint32_t Hash = 0;
        int32_t Position = -1;
    };
    std::vector<TkpSlot> FSlots; // a power of two in size, or empty
    int32_t FUsed = 0;
};

// One entry of a dictionary: its key (with the leading "/") and its value (nil for a key read without one).
struct TkpPDFDictEntry {
    std::string Key;
    TkpPDFObjectPtr Value;
};

class TkpPDFDictObject final : public TkpPDFObject {
public:
    TkpPDFDictObject() : TkpPDFObject(otDictionary) {}
    // Takes Entries as they stand, without looking for repeated keys.
    explicit TkpPDFDictObject(std::vector<TkpPDFDictEntry> Entries)
        : TkpPDFObject(otDictionary), FEntries(std::move(Entries)) {}
    TkpPDFObjectPtr Clone() const override;

    // Appends without looking for an existing key.
    void AddEntry(std::string Key, TkpPDFObjectPtr ValueObj);
    void AddEntry(std::unique_ptr<TkpPDFNameObject> KeyObj, TkpPDFObjectPtr ValueObj) {
        AddEntry(std::move(KeyObj->Value), std::move(ValueObj));
    }
    void AddObject(std::string Key, TkpPDFObjectPtr Obj) { AddEntry(std::move(Key), std::move(Obj)); }
    // Adds nothing when NameValue is empty.
    void AddName(const std::string& Key, const std::string& NameValue);
    void AddInteger(const std::string& Key, int32_t N);
    void AddInt64(const std::string& Key, int64_t N);
    void AddReal(const std::string& Key, double X);

    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    // The first entry whose key equals Key byte for byte, or -1. Small dictionaries are searched, large
    // ones (a resource dictionary of thousands of fonts) indexed on first need.
    int32_t IndexOf(std::string_view Key) const;
    TkpPDFObject* GetValue(std::string_view Key) const;
    const std::string& KeyAt(int32_t Index) const { return FEntries[static_cast<size_t>(Index)].Key; }
    TkpPDFObject* ValueAt(int32_t Index) const { return FEntries[static_cast<size_t>(Index)].Value.get(); }
    // The entries in order; values change through SetValue and SetValueAt, which keep the index.
    const std::vector<TkpPDFDictEntry>& Entries() const { return FEntries; }

    // Replaces the value of an existing key in place, else appends.
    void SetValue(const std::string& Key, TkpPDFObjectPtr Obj);
    void SetValue(const TkpPDFNameObject& Key, TkpPDFObjectPtr Obj) { SetValue(Key.Value, std::move(Obj)); }
    void SetName(const std::string& Key, const std::string& NameValue);
    void SetBoolean(const std::string& Key, bool B);
    void SetInteger(const std::string& Key, int32_t N);
    // Puts Obj at Index and hands the old value back; an Index not below Count raises EInvalidIndex.
    TkpPDFObjectPtr SetValueAt(int32_t Index, TkpPDFObjectPtr Obj);
    void DeleteAt(int32_t Index);
    void Remove(const std::string& Key);
    // Removes every entry for which Drop(entry) holds, asking in order, once per entry, in one pass; the
    // others keep their order.
    template <class Predicate> void RemoveIf(Predicate&& Drop);
    // Gives back the room that removed entries left, for a dictionary that is kept long.
    void ShrinkToFit() { FEntries.shrink_to_fit(); }
    // SetValue of a clone of every entry of Other, in order.
    void MergeFrom(const TkpPDFDictObject* Other);

private:
    std::vector<TkpPDFDictEntry> FEntries;
    // Built for large dictionaries only, on the first lookup.
    mutable std::unique_ptr<TkpPositionIndex> FIndex;
};

template <class Predicate> void TkpPDFDictObject::RemoveIf(Predicate&& Drop) {
    size_t kept = 0;
    for (size_t i = 0; i < FEntries.size(); ++i) {
        if (Drop(static_cast<const TkpPDFDictEntry&>(FEntries[i])))
            continue;
        if (kept != i)
            FEntries[kept] = std::move(FEntries[i]);
        ++kept;
    }
    if (kept == FEntries.size())
        return;
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(kept), FEntries.end());
    // The positions moved; the index is built again when next needed.
    FIndex.reset();
}

// Data holds the bytes as stored in the file: still encoded by the filters the dictionary names, and
// already decrypted when the input was.
class TkpPDFStreamObject final : public TkpPDFObject {
public:
    explicit TkpPDFStreamObject(std::unique_ptr<TkpPDFDictObject> ADictionary,
                                std::unique_ptr<TkpMemoryStream> AData = nullptr)
        : TkpPDFObject(otStream), Dictionary(std::move(ADictionary)), Data(std::move(AData)) {}
    TkpPDFObjectPtr Clone() const override;

    std::unique_ptr<TkpPDFDictObject> Dictionary;
    std::unique_ptr<TkpMemoryStream> Data;
};

class TkpPDFIndirectReference final : public TkpPDFObject {
public:
    TkpPDFIndirectReference(uint32_t ADocumentID, uint16_t AGenerationNumber, uint32_t AObjectNumber)
        : TkpPDFObject(otIndirectReference), DocumentID(ADocumentID), ObjectNumber(AObjectNumber),
          GenerationNumber(AGenerationNumber) {}
    TkpPDFObjectPtr Clone() const override;

    uint32_t DocumentID;
    uint32_t ObjectNumber;
    uint16_t GenerationNumber;
};

// Not final: the outline items of a document are indirect objects with a tree around them.
class TkpPDFIndirectObject : public TkpPDFObject {
public:
    TkpPDFIndirectObject(uint32_t ADocumentID, TkpPDFObjectPtr AValue, uint16_t AGenerationNumber,
                         uint32_t AObjectNumber, bool AMarkUsed = false);
    TkpPDFObjectPtr Clone() const override;

    void MarkUsed() { ++UseCount; }

    uint32_t DocumentID;
    uint32_t ObjectNumber;
    uint16_t GenerationNumber;
    uint32_t NewObjectNumber = 0; // number given for output; 0 until the writer numbers it
    uint32_t UseCount = 0;        // how often the object was marked as needed for output; 0 = not written
    TkpPDFObjectPtr Value;
};

// Typed view of Obj: nil when Obj is nil or of another type.
template <class T> T* AsType(TkpPDFObject* Obj);
#define KP_TYPED_VIEW(Class, Test)                                                                           \
    template <> inline Class* AsType<Class>(TkpPDFObject * Obj) {                                            \
        return Obj && Obj->Test() ? static_cast<Class*>(Obj) : nullptr;                                      \
    }
KP_TYPED_VIEW(TkpPDFNullObject, IsNull)
KP_TYPED_VIEW(TkpPDFBooleanObject, IsBoolean)
KP_TYPED_VIEW(TkpPDFIntegerObject, IsInteger)
KP_TYPED_VIEW(TkpPDFInt64Object, IsInt64)
KP_TYPED_VIEW(TkpPDFRealObject, IsReal)
KP_TYPED_VIEW(TkpPDFStringObject, IsString)
KP_TYPED_VIEW(TkpPDFNameObject, IsName)
KP_TYPED_VIEW(TkpPDFArrayObject, IsArray)
KP_TYPED_VIEW(TkpPDFDictObject, IsDict)
KP_TYPED_VIEW(TkpPDFStreamObject, IsStream)
KP_TYPED_VIEW(TkpPDFIndirectReference, IsIndirectReference)
KP_TYPED_VIEW(TkpPDFIndirectObject, IsIndirectObject)
#undef KP_TYPED_VIEW

// Byte-string helpers.
std::string EscapeLiteral(const std::string& Bytes);
// EscapeLiteral's text appended to Out.
void AppendEscapedLiteral(std::string& Out, std::string_view Bytes);
std::string UnescapeLiteral(const std::string& Text);
std::string HexEncode(const std::string& Bytes);
// Non-digits are skipped; an odd last digit counts as its high half ("4" gives 0x40).
std::string HexDecode(const std::string& Text);
// The value of a hex digit (either case), or -1 for any other byte.
int HexDigitValue(char C);
// Appends Name (with its leading '/') as a file writes it: as read, its "#xx" escapes included, except what a
// reader would not take back as the same name (a '#' that starts no escape, white space, delimiters, bytes
// outside printable ASCII), which is escaped; NUL, which no name can hold, is dropped. A value without the
// leading '/' is engine-made text and goes out as it stands.
void AppendNameText(std::string& Out, const std::string& Name);
std::u16string HexToText(const std::string& HexDigits);
// The UTF-16BE bytes of Text behind the mark FE FF: what a Unicode text string holds before it is
// encrypted and escaped.
std::string TextToUnicodeBytes(const std::u16string& Text);
// The reverse for raw bytes: a leading mark FE FF is dropped, each pair gives one code unit (high byte
// first) and an odd last byte is dropped. Unlike DecodeTextString nothing is unescaped or skipped.
std::u16string UnicodeBytesToText(const std::string& Bytes);
std::u16string DecodeTextString(const std::string& Value);

// Numbers in PDF syntax, locale-independent.
std::string IntegerToText(int64_t N);
// Appends the text of N to Out, as IntegerToText gives it.
void AppendInteger(std::string& Out, int64_t N);
// Ten decimals always, after rounding to ten significant digits: 1.5 gives "1.5000000000".
std::string RealToText(double X);

// A list of (key, object) pairs in insertion order, with every key also indexed, so that a lookup by key
// is O(1). The owner of the list owns the objects. It grows by half its size when full.
using TkpObjectID = __int128;

struct TkpObjectIDHash {
    size_t operator()(TkpObjectID ID) const noexcept {
        const auto low = static_cast<uint64_t>(ID);
        const auto high = static_cast<uint64_t>(ID >> 64);
        return std::hash<uint64_t>()(low ^ (high * 0x9E3779B97F4A7C15ull));
    }
};

class TkpObjectList {
public:
    // The identity is kept as two halves, so that a pair takes 24 bytes rather than the 32 that the
    // alignment of a 128-bit number would make it.
    struct TkpObjectPair {
        uint64_t IDLow;
        uint64_t IDHigh;
        TkpPDFObject* Obj;
        TkpObjectID ID() const { return (static_cast<TkpObjectID>(IDHigh) << 64) | IDLow; }
    };

    int32_t Add(TkpObjectID ID, TkpPDFObject* Obj);
    // A negative ID raises EInvalidID.
    void Insert(int32_t Index, TkpObjectID ID, TkpPDFObject* Obj);
    // The index of the first pair with ID, or -1.
    int32_t IndexOfID(TkpObjectID ID) const;
    int32_t Count() const { return static_cast<int32_t>(FPairs.size()); }
    int32_t Capacity() const { return static_cast<int32_t>(FPairs.capacity()); }
    void SetCapacity(int32_t NewCapacity);
    // An index outside 0..Count-1 raises EListError.
    TkpPDFObject* Objects(int32_t Index) const;
    TkpObjectID IDs(int32_t Index) const;
    // Takes Other's pairs whose ID is new here; the objects of the others are destroyed. Other keeps its
    // pairs but no longer owns their objects.
    void MergeFrom(const TkpObjectList& Other);
    // Releases the pairs only; the objects belong to the owner.
    void Clear();

private:
    void CheckIndex(int32_t Index) const;

    std::vector<TkpObjectPair> FPairs;
    TkpPositionIndex FIndex; // ID -> index of its first pair
};

// A memory stream with big-endian reads and writes, used by the filters as a growable buffer.
class TkpExtMemStream : public TkpMemoryStream {
public:
    uint8_t ReadByte();
    uint16_t ReadWord();
    int16_t ReadShort();
    uint32_t ReadLong();
    int64_t ReadText(int64_t N, std::string& S);
    int64_t Skip(int64_t N);
    void WriteByte(uint8_t B);
    void WriteWord(uint16_t W);
    void WriteLong(uint32_t L);
    void WriteText(const std::string& S);
    void PadTo4();

    int64_t PadCount = 0;
};
