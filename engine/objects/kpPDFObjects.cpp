/*
 * Implements the PDF object model and the text helpers around it. Each object type clones deeply;
 * a stream shares its bytes instead of copying them. Dictionaries keep their entries in insertion
 * order. Up to a small count a lookup scans them, and beyond that a TkpPositionIndex is built on
 * the first lookup. The index is kept current on appends and dropped on deletions. TkpObjectList
 * pairs 128-bit identities with object pointers through the same kind of index. The free functions
 * escape, unescape and hex-code byte strings, decode text strings, format numbers, and the
 * extended memory stream reads and writes big-endian values.
 */
#include "kpPDFObjects.h"

#include "kpClasses.h"
#include "kpCodePage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

const char* const SIndexOutOfBounds = "Index Out Of Bounds!";
const char* const SInvalidUniqueID = "Invalid unique ID (%d)";

// The bytes a name never holds as they are: white space, delimiters and bytes outside printable ASCII.
constexpr std::array<bool, 256> MakeNameEscapes() {
    std::array<bool, 256> escaped{};
    for (int b = 0; b < 256; ++b)
        escaped[b] = b < 0x21 || b > 0x7E;
    for (char c : std::string_view("()<>[]{}/%"))
        escaped[static_cast<unsigned char>(c)] = true;
    return escaped;
}

constexpr std::array<bool, 256> NameEscapes = MakeNameEscapes();

// Whether byte I of Name must be written as "#xx": a '#' that starts no escape, and the bytes of NameEscapes.
bool NeedsEscape(const std::string& Name, size_t I) {
    // A '#' followed by two hex digits counts as an escape already written and passes unchanged,
    // so "/A#20B" stays as it is, while a lone '#' becomes "#23".
    const char c = Name[I];
    if (c == '#')
        return !(I + 2 < Name.size() && HexDigitValue(Name[I + 1]) >= 0 && HexDigitValue(Name[I + 2]) >= 0);
    return NameEscapes[static_cast<unsigned char>(c)];
}

// Compares the first four characters case-insensitively with the digits FEFF, the UTF-16
// big-endian byte order mark written out in hex. Text shorter than four characters never matches.
bool StartsWithFEFF(const std::string& Text) {
    if (Text.size() < 4)
        return false;
    std::string head = Text.substr(0, 4);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return std::toupper(static_cast<unsigned char>(c)); });
    return head == "FEFF";
}

} // namespace

std::string TkpPDFObject::TypeName() const {
    switch (ObjectType) {
    case otBoolean:
        return "Boolean Object";
    case otInteger:
        return "Integer Object";
    case otInt64:
        return "Int64 Object";
    case otReal:
        return "Real Object";
    case otString:
        return "String Object";
    case otName:
        return "Name Object";
    case otArray:
        return "Array Object";
    case otDictionary:
        return "Dictionary Object";
    case otStream:
        return "Stream Object";
    case otNull:
        return "Null Object";
    case otIndirectReference:
        return "IndirectReference Object";
    case otIndirectObject:
        return "Indirect Object";
    }
    return "Unknown Object";
}

TkpPDFObjectPtr TkpPDFNullObject::Clone() const {
    return std::make_unique<TkpPDFNullObject>();
}
TkpPDFObjectPtr TkpPDFBooleanObject::Clone() const {
    return std::make_unique<TkpPDFBooleanObject>(Value);
}
TkpPDFObjectPtr TkpPDFIntegerObject::Clone() const {
    return std::make_unique<TkpPDFIntegerObject>(Value);
}
TkpPDFObjectPtr TkpPDFInt64Object::Clone() const {
    return std::make_unique<TkpPDFInt64Object>(Value);
}
TkpPDFObjectPtr TkpPDFRealObject::Clone() const {
    return std::make_unique<TkpPDFRealObject>(Value);
}
TkpPDFObjectPtr TkpPDFStringObject::Clone() const {
    return std::make_unique<TkpPDFStringObject>(Value, IsHex);
}
TkpPDFObjectPtr TkpPDFNameObject::Clone() const {
    return std::make_unique<TkpPDFNameObject>(Value);
}

std::string TkpPDFStringObject::Content() const {
    return std::string(ContentView());
}

std::string_view TkpPDFStringObject::ContentView() const {
    // Value keeps its delimiters, so "(abc)" gives abc and "<4142>" gives 4142; a value of fewer
    // than two characters gives an empty view.
    return Value.size() < 2 ? std::string_view() : std::string_view(Value).substr(1, Value.size() - 2);
}

std::string TkpPDFStringObject::Bytes() const {
    // Hex content is decoded to bytes. Literal content is returned as it stands, with its
    // backslash escapes still in it.
    return IsHex ? HexDecode(Content()) : Content();
}

// Arrays

TkpPDFObjectPtr TkpPDFArrayObject::Clone() const {
    // Each item is cloned in turn; a null item stays null in the copy.
    auto copy = std::make_unique<TkpPDFArrayObject>();
    copy->Items.reserve(Items.size());
    for (const auto& item : Items)
        copy->Items.push_back(item ? item->Clone() : nullptr);
    return copy;
}

void TkpPDFArrayObject::AddInteger(int32_t N) {
    Add(std::make_unique<TkpPDFIntegerObject>(N));
}

TkpPDFObject* TkpPDFArrayObject::GetItem(int32_t Index) const {
    // An index out of range gives nullptr rather than throwing.
    return Index >= 0 && Index < Count() ? Items[static_cast<size_t>(Index)].get() : nullptr;
}

TkpPDFObjectPtr TkpPDFArrayObject::SetItem(int32_t Index, TkpPDFObjectPtr Obj) {
    // Returns the item that was replaced. An index out of range hands Obj itself back, so the
    // caller keeps ownership either way.
    if (Index < 0 || Index >= Count())
        return Obj;
    std::swap(Items[static_cast<size_t>(Index)], Obj);
    return Obj;
}

void TkpPDFArrayObject::Insert(int32_t Index, TkpPDFObjectPtr Obj) {
    // A negative index inserts at the front, and one past the end appends.
    Index = std::clamp(Index, 0, Count());
    Items.insert(Items.begin() + Index, std::move(Obj));
}

void TkpPDFArrayObject::Delete(int32_t Index) {
    if (Index >= 0 && Index < Count())
        Items.erase(Items.begin() + Index);
}

// Dictionaries

namespace {

// Up to this many entries a dictionary is searched; beyond, it is indexed.
constexpr int32_t DictSearchLimit = 12;

// The hash is only used to place keys in the position index; equal keys are confirmed by comparing
// the strings themselves.
uint64_t KeyHash(std::string_view Key) {
    return std::hash<std::string_view>()(Key);
}

} // namespace

TkpPDFObjectPtr TkpPDFDictObject::Clone() const {
    auto copy = std::make_unique<TkpPDFDictObject>();
    // Only the entries are copied; the copy builds its own index on its first lookup past the
    // search limit.
    copy->FEntries.reserve(FEntries.size());
    for (const TkpPDFDictEntry& entry : FEntries)
        copy->FEntries.push_back({entry.Key, entry.Value ? entry.Value->Clone() : nullptr});
    return copy;
}

void TkpPDFDictObject::AddEntry(std::string Key, TkpPDFObjectPtr ValueObj) {
    // Keys are not checked for duplicates here. If the index already exists, it learns the new
    // last position, so it does not need to be rebuilt.
    FEntries.push_back({std::move(Key), std::move(ValueObj)});
    if (FIndex) {
        const int32_t position = Count() - 1;
        FIndex->Add(KeyHash(FEntries.back().Key), position, [&](int32_t Other) {
            return FEntries[static_cast<size_t>(Other)].Key == FEntries.back().Key;
        });
    }
}

void TkpPDFDictObject::AddName(const std::string& Key, const std::string& NameValue) {
    // An empty name value adds no entry at all.
    if (!NameValue.empty())
        AddObject(Key, std::make_unique<TkpPDFNameObject>(NameValue));
}

void TkpPDFDictObject::AddInteger(const std::string& Key, int32_t N) {
    AddObject(Key, std::make_unique<TkpPDFIntegerObject>(N));
}

void TkpPDFDictObject::AddInt64(const std::string& Key, int64_t N) {
    AddObject(Key, std::make_unique<TkpPDFInt64Object>(N));
}

void TkpPDFDictObject::AddReal(const std::string& Key, double X) {
    AddObject(Key, std::make_unique<TkpPDFRealObject>(X));
}

int32_t TkpPDFDictObject::IndexOf(std::string_view Key) const {
    // Dictionaries of up to 12 entries are scanned, and the first matching key wins. From 13
    // entries on, the first lookup builds the index over all positions, even though the method is
    // const. The result is -1 when the key is absent.
    if (Count() <= DictSearchLimit) {
        for (size_t i = 0; i < FEntries.size(); ++i)
            if (FEntries[i].Key == Key)
                return static_cast<int32_t>(i);
        return -1;
    }
    if (!FIndex) {
        FIndex = std::make_unique<TkpPositionIndex>();
        FIndex->Reserve(Count());
        for (int32_t i = 0; i < Count(); ++i) {
            const std::string& key = FEntries[static_cast<size_t>(i)].Key;
            FIndex->Add(KeyHash(key), i,
                        [&](int32_t Other) { return FEntries[static_cast<size_t>(Other)].Key == key; });
        }
    }
    return FIndex->Find(KeyHash(Key),
                        [&](int32_t Position) { return FEntries[static_cast<size_t>(Position)].Key == Key; });
}

TkpPDFObject* TkpPDFDictObject::GetValue(std::string_view Key) const {
    const int32_t index = IndexOf(Key);
    // Returns nullptr both when the key is absent and when its value is null.
    return index < 0 ? nullptr : FEntries[static_cast<size_t>(index)].Value.get();
}

void TkpPDFDictObject::SetValue(const std::string& Key, TkpPDFObjectPtr Obj) {
    // An existing key keeps its position and gets the new value; a new key is appended.
    const int32_t index = IndexOf(Key);
    if (index < 0)
        AddObject(Key, std::move(Obj));
    else
        FEntries[static_cast<size_t>(index)].Value = std::move(Obj);
}

void TkpPDFDictObject::SetName(const std::string& Key, const std::string& NameValue) {
    SetValue(Key, std::make_unique<TkpPDFNameObject>(NameValue));
}

void TkpPDFDictObject::SetBoolean(const std::string& Key, bool B) {
    SetValue(Key, std::make_unique<TkpPDFBooleanObject>(B));
}

void TkpPDFDictObject::SetInteger(const std::string& Key, int32_t N) {
    SetValue(Key, std::make_unique<TkpPDFIntegerObject>(N));
}

TkpPDFObjectPtr TkpPDFDictObject::SetValueAt(int32_t Index, TkpPDFObjectPtr Obj) {
    // Unlike the array methods, an index out of range throws here. Otherwise the previous value is
    // returned to the caller.
    if (Index < 0 || Index >= Count())
        throw EInvalidIndex(SIndexOutOfBounds);
    std::swap(FEntries[static_cast<size_t>(Index)].Value, Obj);
    return Obj;
}

void TkpPDFDictObject::DeleteAt(int32_t Index) {
    if (Index < 0 || Index >= Count())
        return;
    FEntries.erase(FEntries.begin() + Index);
    // The positions after it moved; the index is built again when next needed.
    FIndex.reset();
}

void TkpPDFDictObject::Remove(const std::string& Key) {
    const int32_t index = IndexOf(Key);
    if (index >= 0)
        DeleteAt(index);
}

// Values from Other are cloned and overwrite entries with the same key. Merging a dictionary into
// itself does nothing.
void TkpPDFDictObject::MergeFrom(const TkpPDFDictObject* Other) {
    if (!Other || Other == this)
        return;
    for (const TkpPDFDictEntry& entry : Other->FEntries)
        SetValue(entry.Key, entry.Value ? entry.Value->Clone() : nullptr);
}

// Streams, references, indirect objects

TkpPDFObjectPtr TkpPDFStreamObject::Clone() const {
    // A missing dictionary becomes an empty one, and a clone that is not a dictionary raises an
    // invalid cast.
    TkpPDFObjectPtr dictionaryCopy = Dictionary ? Dictionary->Clone() : std::make_unique<TkpPDFDictObject>();
    if (!dictionaryCopy->IsDict())
        RaiseInvalidCast();
    // Bytes held elsewhere (a slice of a mapped input) are shared, not copied.
    auto data = Data ? Data->Copy() : std::make_unique<TkpMemoryStream>();
    if (Data) {
        // Afterwards both the original stream and the copy stand at their end.
        Data->SetPosition(Data->Size());
        data->SetPosition(data->Size());
    }
    return std::make_unique<TkpPDFStreamObject>(
        std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(dictionaryCopy.release())),
        std::move(data));
}

TkpPDFObjectPtr TkpPDFIndirectReference::Clone() const {
    return std::make_unique<TkpPDFIndirectReference>(DocumentID, GenerationNumber, ObjectNumber);
}

TkpPDFIndirectObject::TkpPDFIndirectObject(uint32_t ADocumentID, TkpPDFObjectPtr AValue,
                                           uint16_t AGenerationNumber, uint32_t AObjectNumber, bool AMarkUsed)
    : TkpPDFObject(otIndirectObject), DocumentID(ADocumentID), ObjectNumber(AObjectNumber),
      GenerationNumber(AGenerationNumber), Value(std::move(AValue)) {
    // Marking on construction is optional; Clone passes no flag and copies UseCount instead.
    if (AMarkUsed)
        MarkUsed();
}

TkpPDFObjectPtr TkpPDFIndirectObject::Clone() const {
    auto copy = std::make_unique<TkpPDFIndirectObject>(DocumentID, Value ? Value->Clone() : nullptr,
                                                       GenerationNumber, ObjectNumber);
    // The renumbering and the use count travel with the copy, so a clone behaves like the original
    // during writing.
    copy->NewObjectNumber = NewObjectNumber;
    copy->UseCount = UseCount;
    return copy;
}

// Byte strings

void AppendEscapedLiteral(std::string& Out, std::string_view Bytes) {
    // The bytes between two that need a backslash go out as one run: most strings have none.
    size_t run = 0;
    // Only backspace, form feed, newline, carriage return, tab, both parentheses and the backslash
    // are escaped; any other byte passes as is. For example, "a(b" is written as a\(b.
    for (size_t i = 0; i < Bytes.size(); ++i) {
        const char* escaped = nullptr;
        switch (Bytes[i]) {
        case '\b':
            escaped = "\\b";
            break;
        case '\f':
            escaped = "\\f";
            break;
        case '\n':
            escaped = "\\n";
            break;
        case '\r':
            escaped = "\\r";
            break;
        case '\t':
            escaped = "\\t";
            break;
        case '(':
            escaped = "\\(";
            break;
        case ')':
            escaped = "\\)";
            break;
        case '\\':
            escaped = "\\\\";
            break;
        default:
            continue;
        }
        Out.append(Bytes.substr(run, i - run));
        Out += escaped;
        run = i + 1;
    }
    Out.append(Bytes.substr(run));
}

std::string EscapeLiteral(const std::string& Bytes) {
    std::string out;
    // Reserves an eighth extra for escapes, enough for most strings without reallocating.
    out.reserve(Bytes.size() + Bytes.size() / 8);
    AppendEscapedLiteral(out, Bytes);
    return out;
}

std::string UnescapeLiteral(const std::string& Text) {
    // Most strings have no escape at all.
    if (Text.find('\\') == std::string::npos)
        return Text;
    std::string out;
    out.reserve(Text.size());
    size_t i = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        // A backslash at the very end has nothing to escape and is copied as is.
        if (c != '\\' || i + 1 >= Text.size()) {
            out += c;
            ++i;
            continue;
        }
        const char next = Text[i + 1];
        switch (next) {
        case 'n':
            out += '\n';
            i += 2;
            break;
        case 'r':
            out += '\r';
            i += 2;
            break;
        case 't':
            out += '\t';
            i += 2;
            break;
        case 'b':
            out += '\b';
            i += 2;
            break;
        case 'f':
            out += '\f';
            i += 2;
            break;
        case '(':
        case ')':
        case '\\':
            out += next;
            i += 2;
            break;
        default:
            // Up to three octal digits are read, so \101 gives the byte 65 and "\0a" gives a zero
            // byte followed by 'a'. The value is cut to a byte, so \777 (511) gives 255.
            if (next >= '0' && next <= '7') {
                int value = 0;
                size_t j = i + 1;
                while (j < Text.size() && j < i + 4 && Text[j] >= '0' && Text[j] <= '7')
                    value = value * 8 + (Text[j++] - '0');
                out += static_cast<char>(value & 0xFF);
                i = j;
            } else {
                // An unknown escape keeps its backslash; the character after it is copied normally.
                out += '\\';
                ++i;
            }
        }
    }
    return out;
}

std::string HexEncode(const std::string& Bytes) {
    // Uppercase digits, two for each byte; empty input gives an empty result.
    static const char* const digits = "0123456789ABCDEF";
    std::string out(Bytes.size() * 2, '\0');
    for (size_t i = 0; i < Bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(Bytes[i]);
        out[2 * i] = digits[b >> 4];
        out[2 * i + 1] = digits[b & 15];
    }
    return out;
}

int HexDigitValue(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    // Any character that is not a hex digit gives -1; callers skip it or count it as zero.
    return -1;
}

// A value without the leading '/' is the information dictionary's encoded strings, which the engine stores
// as names.
void AppendNameText(std::string& Out, const std::string& Name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Names are written with their leading '/', and every byte that needs it becomes '#' plus two
    // uppercase hex digits, so "/A B" becomes /A#20B. A zero byte is left out entirely.
    if (Name.empty() || Name[0] != '/') {
        Out += Name;
        return;
    }
    // The bytes between two that need escaping go out as one run: most names have none.
    size_t run = 0;
    for (size_t i = 1; i < Name.size(); ++i) {
        if (!NeedsEscape(Name, i))
            continue;
        Out.append(Name, run, i - run);
        run = i + 1;
        const auto byte = static_cast<unsigned char>(Name[i]);
        if (byte == 0)
            continue;
        Out += '#';
        Out += kHex[byte >> 4];
        Out += kHex[byte & 15];
    }
    Out.append(Name, run, Name.size() - run);
}

std::string HexDecode(const std::string& Text) {
    std::string out;
    out.reserve(Text.size() / 2 + 1);
    int high = -1;
    // Characters that are not hex digits, such as white space, are skipped. An odd final digit is
    // padded with 0, so "ABC" gives the bytes 0xAB and 0xC0.
    for (char c : Text) {
        const int value = HexDigitValue(c);
        if (value < 0)
            continue;
        if (high < 0)
            high = value;
        else {
            out += static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    if (high >= 0)
        out += static_cast<char>(high * 16);
    return out;
}

std::u16string HexToText(const std::string& HexDigits) {
    // Without the leading FEFF the digits are decoded to bytes and converted by AnsiToWide. With
    // it, each four digits make one UTF-16 unit, so "FEFF00410042" gives two units, 0x0041 and
    // 0x0042. A '.' yields '.', a repeated FEFF is skipped, a non-hex digit counts as 0, and a
    // tail of fewer than four digits is dropped. Only the first 999 digits after the mark are
    // read.
    if (!StartsWithFEFF(HexDigits))
        return AnsiToWide(HexDecode(HexDigits));
    const std::string digits = HexDigits.substr(4, 999);
    std::u16string out;
    size_t i = 0;
    while (i + 1 < digits.size()) {
        if (digits[i] == '.') {
            out += u'.';
            ++i;
            continue;
        }
        if (StartsWithFEFF(digits.substr(i, 4)))
            i += 4;
        if (i + 4 > digits.size())
            break;
        char16_t unit = 0;
        for (size_t k = i; k < i + 4; ++k)
            unit = static_cast<char16_t>(unit * 16 + std::max(0, HexDigitValue(digits[k])));
        out += unit;
        i += 4;
    }
    return out;
}

std::string TextToUnicodeBytes(const std::u16string& Text) {
    // The result is the byte order mark FE FF followed by each unit high byte first; empty text
    // gives just the two mark bytes.
    std::string out;
    out.reserve(2 + Text.size() * 2);
    out += '\xFE';
    out += '\xFF';
    for (char16_t unit : Text) {
        out += static_cast<char>(unit >> 8);
        out += static_cast<char>(unit & 0xFF);
    }
    return out;
}

std::u16string UnicodeBytesToText(const std::string& Bytes) {
    // The mark is optional and is skipped when present. An odd trailing byte is dropped.
    size_t i = 0;
    if (Bytes.size() >= 2 && static_cast<unsigned char>(Bytes[0]) == 0xFE &&
        static_cast<unsigned char>(Bytes[1]) == 0xFF)
        i = 2;
    std::u16string out;
    out.reserve((Bytes.size() - i) / 2);
    for (; i + 1 < Bytes.size(); i += 2)
        out += static_cast<char16_t>((static_cast<unsigned char>(Bytes[i]) << 8) |
                                     static_cast<unsigned char>(Bytes[i + 1]));
    return out;
}

std::u16string DecodeTextString(const std::string& Value) {
    // Value may carry its delimiters. A hex string is decoded; a literal is unescaped first and
    // its outer parentheses removed afterwards. Bytes that start with FE FF are read as UTF-16
    // big-endian, and bytes that start with the digits FEFF go to HexToText.
    if (Value.empty() || Value == "()" || Value == "<>")
        return std::u16string();
    std::string v;
    if (Value.front() == '<' && Value.back() == '>') {
        // A hexadecimal string holds its bytes as digits.
        v = HexDecode(Value.substr(1, Value.size() - 2));
    } else {
        v = UnescapeLiteral(Value);
        if (!v.empty() && (v.front() == '(' || v.front() == '<'))
            v = v.size() >= 2 ? v.substr(1, v.size() - 2) : std::string();
    }
    bool unicode = false;
    if (v.size() >= 2 && static_cast<unsigned char>(v[0]) == 0xFE &&
        static_cast<unsigned char>(v[1]) == 0xFF) {
        v.erase(0, 2);
        unicode = true;
    }
    if (StartsWithFEFF(v))
        return HexToText(v);
    // Without the mark, a first byte of 32 or below is also taken as the high byte of a big-endian
    // unit. A '.' where a unit would start is skipped, and an odd final byte is dropped.
    if (unicode || (!v.empty() && static_cast<unsigned char>(v[0]) <= 32)) {
        std::u16string out;
        out.reserve(v.size() / 2);
        size_t i = 0;
        while (i < v.size()) {
            if (v[i] == '.') {
                ++i;
                continue;
            }
            if (i + 1 >= v.size())
                break;
            out += static_cast<char16_t>((static_cast<unsigned char>(v[i]) << 8) |
                                         static_cast<unsigned char>(v[i + 1]));
            i += 2;
        }
        return out;
    }
    return AnsiToWide(v);
}

std::string IntegerToText(int64_t N) {
    std::string text;
    AppendInteger(text, N);
    return text;
}

void AppendInteger(std::string& Out, int64_t N) {
    // 24 bytes hold any int64, the longest being 20 characters with its sign.
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, N);
    Out.append(buffer, end);
}

std::string RealToText(double X) {
    if (!std::isfinite(X))
        X = 0;
    // Ten significant digits first, then exactly ten decimals.
    char buffer[400];
    // First the value is rounded to ten significant digits, then it is printed with exactly ten
    // decimals. For example, 123456.789012345 gives 123456.7890000000, and 1/3 gives 0.3333333333.
    // The 400-byte buffer holds the fixed form of the largest finite double.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, X, std::chars_format::general, 10);
    double rounded = X;
    std::from_chars(buffer, end, rounded);
    auto [fixedEnd, fixedError] =
        std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 10);
    std::string text(buffer, fixedEnd);
    // A negative value that rounds to zero, such as -1e-12, would otherwise print with a minus
    // sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1); // no "-0.0000000000"
    return text;
}

// Position index

void TkpPositionIndex::Reserve(int32_t Positions) {
    // The table size is a power of two of at least 16 and at least twice the positions, so it is
    // never more than half full. For 20 positions it grows from 16 to 64. The table never shrinks.
    // Live slots, those with a non-negative Position, are placed again by linear probing under the
    // new mask.
    size_t size = std::max<size_t>(FSlots.size(), 16);
    while (size < static_cast<size_t>(Positions) * 2)
        size *= 2;
    if (size == FSlots.size())
        return;
    std::vector<TkpSlot> slots(size);
    const size_t mask = size - 1;
    for (const TkpSlot& slot : FSlots) {
        if (slot.Position < 0)
            continue;
        size_t i = slot.Hash & mask;
        while (slots[i].Position >= 0)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
    FSlots = std::move(slots);
}

// Keyed object list

namespace {

// Identities differ mostly in their object numbers and document numbers far apart in the bits: mixed, so
// that every bit of the identity reaches the low half the index uses.
uint64_t IdentityHash(TkpObjectID ID) {
    // The identity is 128 bits wide. Its high half is multiplied into the low half, and three
    // shift-xor and multiply rounds then spread the bits.
    uint64_t x = static_cast<uint64_t>(ID) ^ (static_cast<uint64_t>(ID >> 64) * 0x9E3779B97F4A7C15ull);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
}

} // namespace

int32_t TkpObjectList::Add(TkpObjectID ID, TkpPDFObject* Obj) {
    // The new pair is always last, so its index is Count() - 1.
    Insert(Count(), ID, Obj);
    return Count() - 1;
}

void TkpObjectList::Insert(int32_t Index, TkpObjectID ID, TkpPDFObject* Obj) {
    // Negative identities and indices outside 0 through Count() throw before anything is changed.
    if (ID < 0)
        throw EInvalidID(FormatMessage(SInvalidUniqueID, static_cast<int>(ID)));
    if (Index < 0 || Index > Count())
        throw EListError(FormatMessage(SListIndexError, Index));
    if (FPairs.size() == FPairs.capacity()) {
        const int32_t capacity = Capacity();
        // Capacity grows by 4 up to 8 and by half beyond that: 4, 8, 12, 18, 27.
        SetCapacity(capacity + (capacity > 8 ? capacity / 2 : 4));
    }
    FPairs.insert(FPairs.begin() + Index,
                  TkpObjectPair{static_cast<uint64_t>(ID), static_cast<uint64_t>(ID >> 64), Obj});
    const auto sameID = [this](TkpObjectID Key) {
        return [this, Key](int32_t Position) { return FPairs[static_cast<size_t>(Position)].ID() == Key; };
    };
    // An append only adds its own position to the index; an insertion anywhere else rebuilds the
    // whole index.
    if (Index == Count() - 1) {
        FIndex.Add(IdentityHash(ID), Index, sameID(ID));
        return;
    }
    // The pairs after it moved: the index is made again.
    FIndex.Clear();
    FIndex.Reserve(Count());
    for (int32_t i = 0; i < Count(); ++i) {
        const TkpObjectID key = FPairs[static_cast<size_t>(i)].ID();
        FIndex.Add(IdentityHash(key), i, sameID(key));
    }
}

int32_t TkpObjectList::IndexOfID(TkpObjectID ID) const {
    // A negative result means the identity is absent, which is how MergeFrom tests it.
    return FIndex.Find(IdentityHash(ID), [this, ID](int32_t Position) {
        return FPairs[static_cast<size_t>(Position)].ID() == ID;
    });
}

void TkpObjectList::SetCapacity(int32_t NewCapacity) {
    // A negative capacity counts as 0, and reserve never shrinks the storage.
    FPairs.reserve(static_cast<size_t>(std::max(0, NewCapacity)));
}

void TkpObjectList::CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError(FormatMessage(SListIndexError, Index));
}

TkpPDFObject* TkpObjectList::Objects(int32_t Index) const {
    CheckIndex(Index);
    return FPairs[static_cast<size_t>(Index)].Obj;
}

TkpObjectID TkpObjectList::IDs(int32_t Index) const {
    CheckIndex(Index);
    return FPairs[static_cast<size_t>(Index)].ID();
}

void TkpObjectList::MergeFrom(const TkpObjectList& Other) {
    // Grown geometrically: merging many small lists into a large one must not copy it every time.
    const size_t needed = FPairs.size() + Other.FPairs.size();
    // With 100 pairs at capacity 100 and 10 more to add, capacity grows to 150.
    if (needed > FPairs.capacity())
        SetCapacity(static_cast<int32_t>(std::max(needed, FPairs.capacity() + FPairs.capacity() / 2)));
    for (const TkpObjectPair& pair : Other.FPairs) {
        // A pair whose identity is new is appended with its pointer. For a duplicate, the
        // temporary unique_ptr deletes Other's object at the end of the statement.
        if (IndexOfID(pair.ID()) < 0)
            Add(pair.ID(), pair.Obj);
        else
            std::unique_ptr<TkpPDFObject>{pair.Obj}; // a duplicate: this list's owner keeps its own
    }
}

void TkpObjectList::Clear() {
    // Releases the storage of the pairs and the index; the objects they point to are not deleted
    // here.
    FPairs.clear();
    FPairs.shrink_to_fit();
    FIndex.Clear();
}

// Big-endian memory stream

uint8_t TkpExtMemStream::ReadByte() {
    uint8_t b = 0;
    // b starts at 0, so a byte that Read does not deliver reads as 0.
    Read(&b, 1);
    return b;
}

uint16_t TkpExtMemStream::ReadWord() {
    // The high byte is read in its own statement, because the order in which the two operands of
    // one expression are evaluated is unspecified. For example, the bytes 0x12 and 0x34 give
    // 0x1234.
    const uint16_t high = ReadByte();
    return static_cast<uint16_t>(high * 256 + ReadByte());
}

int16_t TkpExtMemStream::ReadShort() {
    return static_cast<int16_t>(ReadWord());
}

uint32_t TkpExtMemStream::ReadLong() {
    uint32_t value = 0;
    // Four bytes, most significant first.
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | ReadByte();
    return value;
}

int64_t TkpExtMemStream::ReadText(int64_t N, std::string& S) {
    // A negative N reads nothing. S keeps its full size even when Read returns fewer bytes.
    S.assign(static_cast<size_t>(std::max<int64_t>(0, N)), '\0');
    return Read(S.data(), static_cast<int64_t>(S.size()));
}

int64_t TkpExtMemStream::Skip(int64_t N) {
    // The target is clamped to the stream: from position 10 in 15 bytes, skipping 20 moves to 15
    // and returns 5. A negative N moves back, but never before 0.
    const int64_t start = Position();
    const int64_t target = std::clamp<int64_t>(start + N, 0, Size());
    SetPosition(target);
    return target - start;
}

void TkpExtMemStream::WriteByte(uint8_t B) {
    WriteBuffer(&B, 1);
}

void TkpExtMemStream::WriteWord(uint16_t W) {
    // High byte first, matching ReadWord.
    WriteByte(static_cast<uint8_t>(W >> 8));
    WriteByte(static_cast<uint8_t>(W & 0xFF));
}

void TkpExtMemStream::WriteLong(uint32_t L) {
    for (int shift = 24; shift >= 0; shift -= 8)
        WriteByte(static_cast<uint8_t>((L >> shift) & 0xFF));
}

void TkpExtMemStream::WriteText(const std::string& S) {
    WriteString(S);
}

void TkpExtMemStream::PadTo4() {
    // Pads at the end, whatever the current position was: a size of 13 gets 3 zero bytes and 16
    // gets none. PadCount keeps the number written.
    SetPosition(Size());
    PadCount = (4 - Size() % 4) % 4;
    for (int64_t i = 0; i < PadCount; ++i)
        WriteByte(0);
}
