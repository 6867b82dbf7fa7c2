#include "kpPDFParsers.h"

#include "kpClasses.h"
#include "kpPDFCrypt.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>

const char* const SErrorReadingString = "Error reading PDF string (%s)";
const char* const SErrorReadingArray = "Error reading PDF array (%s)";
const char* const SErrorReadingName = "Error reading PDF name string (%s)";
const char* const SErrorReadingDictionary = "Error reading PDF dictionary (%s)";
const char* const SErrorReadingStream = "Error reading PDF stream";
const char* const SExpectedEndStream = "Expected PDF endstream";
const char* const SInvalidObjectNumber = "Invalid object number";
const char* const SExpectedBoolean = "Expected boolean (%s) object";
const char* const SExpectedNullObject = "Expected PDF null object";
const char* const SUnexpectedObject = "Unexpected PDF object encountered";
const char* const SInvalidPDFHeader = "Invalid PDF Header (%s)";
const char* const SUnsupportedPDFVersion = "Unsupported PDF Version (%s)";
const char* const SUnexpectedStreamType = "Unexpected Stream Type";
const char* const SInvalidPDFFile = "Invalid PDF File";
const char* const SUnableToReadOffset = "Error reading document. Unable to read offset";
const char* const SErrorReadingTrailer = "Error reading PDF trailer";
const char* const SStringCutOff = "Unexpected end of data in PDF string";
const char* const SArrayCutOff = "Unexpected end of data in PDF array";
const char* const SDictionaryCutOff = "Unexpected end of data in PDF dictionary";
const char* const SObjectCutOff = "Unexpected end of data where a PDF object was expected";
const char* const SStreamLengthWrong = "The length of stream %d is wrong; the data up to endstream is used";
const char* const SObjectsNestedTooDeeply = "PDF objects nested too deeply (more than %d levels)";
const char* const SSyntaxPassedOver =
    "The syntax of object %d is damaged; what cannot be read is passed over";

bool IsSyntaxFault(const Exception& Error) {
    return dynamic_cast<const EConvertError*>(&Error) || dynamic_cast<const EInvalidCast*>(&Error) ||
           dynamic_cast<const EStringReadError*>(&Error) || dynamic_cast<const EArrayReadError*>(&Error) ||
           dynamic_cast<const ENameReadError*>(&Error) || dynamic_cast<const EDictionaryReadError*>(&Error) ||
           dynamic_cast<const EStreamReadError*>(&Error) || dynamic_cast<const EEndStreamError*>(&Error) ||
           dynamic_cast<const EBooleanError*>(&Error) || dynamic_cast<const ENullObjectError*>(&Error);
}

void CheckObjectNesting(int Depth) {
    if (Depth > Limits().ObjectNesting)
        throw EUnexpectedError(FormatMessage(SObjectsNestedTooDeeply, Limits().ObjectNesting));
}

namespace {

// Character classes of the lexer.
enum : uint8_t {
    ccWhite = 1,    // NUL, tab, LF, CR, space (not form feed)
    ccTokenEnd = 2, // white space and ( ) / < > [ ]
    ccNameEnd = 4,  // tab, LF, CR, space and ( ) / < > [ ]; NUL is not one
    ccDigit = 8,
    ccAlphaNum = 16,
};

constexpr std::array<uint8_t, 256> MakeCharClasses() {
    std::array<uint8_t, 256> c{};
    for (int b : {0, 9, 10, 13, 32})
        c[b] |= ccWhite | ccTokenEnd;
    for (int b : {9, 10, 13, 32})
        c[b] |= ccNameEnd;
    for (char b : {'(', ')', '/', '<', '>', '[', ']'})
        c[static_cast<uint8_t>(b)] |= ccTokenEnd | ccNameEnd;
    for (int b = '0'; b <= '9'; ++b)
        c[b] |= ccDigit | ccAlphaNum;
    for (int b = 'a'; b <= 'z'; ++b)
        c[b] |= ccAlphaNum;
    for (int b = 'A'; b <= 'Z'; ++b)
        c[b] |= ccAlphaNum;
    return c;
}

constexpr std::array<uint8_t, 256> CharClasses = MakeCharClasses();

inline bool Is(char b, uint8_t Class) {
    return (CharClasses[static_cast<uint8_t>(b)] & Class) != 0;
}

// The offending byte of a reading error, as a one-character text.
std::string OneByte(char b) {
    return std::string(1, b);
}

// The whole of Text as a number of type T, an optional leading "+" allowed; reals take "." as the decimal
// separator, whatever the locale.
template <class T> bool ParseNumber(std::string_view Text, T& Value) {
    const char* first = Text.data();
    const char* last = first + Text.size();
    if (first != last && *first == '+')
        ++first;
    auto [end, error] = std::from_chars(first, last, Value);
    return first != last && error == std::errc() && end == last;
}

bool ParseInt32(std::string_view Text, int32_t& Value) {
    return ParseNumber(Text, Value);
}
bool ParseInt64(std::string_view Text, int64_t& Value) {
    return ParseNumber(Text, Value);
}
bool ParseReal(std::string_view Text, double& Value) {
    return ParseNumber(Text, Value);
}

// The run time's integer conversion of a whole token.
int32_t TokenToInt(std::string_view Token) {
    return StrToInt(Token);
}

// Whether a key stands twice among Entries.
bool HasRepeatedKey(const TkpPDFDictEntry* Entries, size_t Count) {
    // Most dictionaries are small: compared pair by pair, they need no allocation.
    static constexpr size_t kPairwiseUpTo = 16;
    if (Count <= kPairwiseUpTo) {
        for (size_t i = 1; i < Count; ++i)
            for (size_t k = 0; k < i; ++k)
                if (Entries[i].Key == Entries[k].Key)
                    return true;
        return false;
    }
    std::unordered_set<std::string_view> keys;
    keys.reserve(Count);
    for (size_t i = 0; i < Count; ++i)
        if (!keys.insert(Entries[i].Key).second)
            return true;
    return false;
}

// The entries from First to the end of Stack, moved into one vector of their size. A key given twice has the
// value of its last entry, as readers take it; the earlier ones are dropped, so that what is written has each
// key once, and each kept entry stands where its last one stood.
std::vector<TkpPDFDictEntry> TakeEntriesWithoutRepeatedKeys(std::vector<TkpPDFDictEntry>& Stack,
                                                            size_t First) {
    TkpPDFDictEntry* entries = Stack.data() + First;
    const size_t count = Stack.size() - First;
    std::vector<TkpPDFDictEntry> kept;
    if (!HasRepeatedKey(entries, count)) {
        kept.assign(std::make_move_iterator(entries), std::make_move_iterator(entries + count));
        return kept;
    }
    std::unordered_map<std::string_view, size_t> last;
    for (size_t i = 0; i < count; ++i)
        last[entries[i].Key] = i;
    // Marked before anything is moved: the table looks at the keys where they stand.
    std::vector<bool> isLast(count);
    for (const auto& [key, index] : last)
        isLast[index] = true;
    kept.reserve(last.size());
    for (size_t i = 0; i < count; ++i)
        if (isLast[i])
            kept.push_back(std::move(entries[i]));
    return kept;
}

// Gives a reader's scratch stack back the room a construct took on it when the construct is done or its
// reading fails, so that enclosing constructs find their own entries as they left them.
template <class T> struct TkpStackFrame {
    explicit TkpStackFrame(std::vector<T>& AStack) : Stack(AStack), Base(AStack.size()) {}
    ~TkpStackFrame() { Stack.erase(Stack.begin() + static_cast<std::ptrdiff_t>(Base), Stack.end()); }
    TkpStackFrame(const TkpStackFrame&) = delete;
    TkpStackFrame& operator=(const TkpStackFrame&) = delete;

    std::vector<T>& Stack;
    const size_t Base; // where the construct's own start
};

} // namespace

TkpPDFReaderBuffer::TkpPDFReaderBuffer(TkpStream* Source) {
    if (!Source || dynamic_cast<TkpMemoryStream*>(Source))
        return;
    if (!dynamic_cast<TkpFileStream*>(Source))
        throw Exception(SUnexpectedStreamType);
    // The file is read once; everything after works on memory.
    FBuffer = std::make_unique<TkpMemoryStream>(Source->ReadAll());
}

TkpPDFStreamReader::TkpPDFStreamReader(uint32_t ADocumentID, TkpStream* Source)
    : TkpPDFReaderBuffer(Source), TkpRandomAccessFilter(BufferedSource(Source)), DocumentID(ADocumentID) {}

void TkpPDFStreamReader::SkipWhiteSpace() {
    const char* data = FMemory->View().data();
    const int64_t end = MemoryEnd();
    int64_t pos = FPosition;
    while (pos < end) {
        const char b = data[pos];
        if (Is(b, ccWhite)) {
            ++pos;
        } else if (b == '%') {
            // A comment runs up to the line end, which the next pass takes as white space.
            while (pos < end && data[pos] != '\r' && data[pos] != '\n')
                ++pos;
        } else {
            break;
        }
    }
    FPosition = pos;
    AtEnd = pos + 1 >= end;
}

std::string_view TkpPDFStreamReader::ReadTokenView() {
    const char* data = FMemory->View().data();
    const int64_t end = MemoryEnd();
    const int64_t start = FPosition;
    if (start >= end)
        return {};
    int64_t pos = start + 1; // the first byte belongs to the token whatever it is
    while (pos < end && !Is(data[pos], ccTokenEnd))
        ++pos;
    FPosition = pos;
    SkipWhiteSpace();
    return {data + start, static_cast<size_t>(pos - start)};
}

std::string TkpPDFStreamReader::ReadToken() {
    return std::string(ReadTokenView());
}

std::string TkpPDFStreamReader::PeekToken() {
    return std::string(PeekTokenView());
}

std::string_view TkpPDFStreamReader::PeekTokenView() {
    SkipWhiteSpace();
    const char* data = FMemory->View().data();
    const int64_t end = MemoryEnd();
    const int64_t start = std::min(FPosition, end);
    int64_t pos = start;
    while (pos < end && !Is(data[pos], ccNameEnd))
        ++pos;
    return {data + start, static_cast<size_t>(pos - start)};
}

bool TkpPDFStreamReader::ReadKeyword(std::string_view Keyword) {
    // The position may have been set beyond the end of the data.
    const std::string_view data = Data();
    const size_t start = std::min(static_cast<size_t>(FPosition), data.size());
    const std::string_view found = data.substr(start, Keyword.size());
    FPosition = static_cast<int64_t>(start + found.size());
    return found == Keyword;
}

TkpPDFObjectPtr TkpPDFStreamReader::ReadObjectNested(int Depth) {
    CheckObjectNesting(Depth);
    SkipWhiteSpace();
    if (DataEnded())
        throw EUnexpectedError(SObjectCutOff);
    const char* data = FMemory->View().data();
    switch (data[FPosition]) {
    case '[':
        return ReadArrayNested(Depth);
    case '/':
        return ReadName();
    case '(':
        return ReadString();
    case '<':
        if (FPosition + 1 < MemoryEnd() && data[FPosition + 1] == '<')
            return ReadDictionaryNested(Depth);
        return ReadString();
    case 't':
        if (!ReadKeyword("true"))
            throw EBooleanError(FormatMessage(SExpectedBoolean, "true"));
        return std::make_unique<TkpPDFBooleanObject>(true);
    case 'f':
        if (!ReadKeyword("false"))
            throw EBooleanError(FormatMessage(SExpectedBoolean, "false"));
        return std::make_unique<TkpPDFBooleanObject>(false);
    case 'n':
        if (!ReadKeyword("null"))
            throw ENullObjectError(SExpectedNullObject);
        return std::make_unique<TkpPDFNullObject>();
    case ')':
    case '>':
    case ']':
    case '}':
        return nullptr;
    default:
        return ReadNumberOrReference(Depth);
    }
}

namespace {

// The decimal digits from Pos on, added up into Value, and Pos moved behind them; false where there are none
// or more than nine (whose value might not fit).
bool ScanDigits(const char* Data, int64_t End, int64_t& Pos, int32_t& Value) {
    constexpr int64_t kMaxDigits = 9;
    const int64_t start = Pos;
    int32_t value = 0;
    for (; Pos < End && Data[Pos] >= '0' && Data[Pos] <= '9'; ++Pos) {
        if (Pos - start == kMaxDigits)
            return false;
        value = value * 10 + (Data[Pos] - '0');
    }
    if (Pos == start)
        return false;
    Value = value;
    return true;
}

} // namespace

TkpPDFObjectPtr TkpPDFStreamReader::ReadPlainIntegerOrReference() {
    const char* data = FMemory->View().data();
    const int64_t end = MemoryEnd();
    const auto skipWhite = [&](int64_t& Pos) {
        while (Pos < end && Is(data[Pos], ccWhite))
            ++Pos;
    };
    // Two runs of digits, each followed by white space: no comment, sign, point or delimiter in between.
    int64_t pos = FPosition;
    int32_t number = 0;
    int32_t generation = 0;
    if (!ScanDigits(data, end, pos, number) || pos >= end || !Is(data[pos], ccWhite))
        return nullptr;
    skipWhite(pos);
    const int64_t afterNumber = pos;
    if (!ScanDigits(data, end, pos, generation) || pos >= end || !Is(data[pos], ccWhite))
        return nullptr;
    skipWhite(pos);
    if (pos >= end)
        return nullptr;
    // The third token decides as in ReadNumberOrReference: "R" alone makes a reference, and a token that
    // starts with neither "R", "o" (for "obj") nor a comment leaves the first number alone.
    const char third = data[pos];
    if (third == 'R') {
        if (pos + 1 < end && !Is(data[pos + 1], ccTokenEnd))
            return nullptr;
        FPosition = pos + 1;
        SkipWhiteSpace();
        return std::make_unique<TkpPDFIndirectReference>(DocumentID, static_cast<uint16_t>(generation),
                                                         static_cast<uint32_t>(number));
    }
    if (third == '%' || (third | 0x20) == 'o')
        return nullptr;
    FPosition = afterNumber;
    return std::make_unique<TkpPDFIntegerObject>(number);
}

TkpPDFObjectPtr TkpPDFStreamReader::ReadNumberOrReference(int Depth) {
    if (TkpPDFObjectPtr plain = ReadPlainIntegerOrReference())
        return plain;
    // Three tokens decide: "n g R" is a reference, "n g obj" an indirect object, anything else a number.
    const std::string_view t1 = ReadTokenView();
    const int64_t afterFirst = FPosition;
    const std::string_view t2 = ReadTokenView();
    const std::string_view t3 = ReadTokenView();

    if (t3 == "R") {
        const int32_t number = TokenToInt(t1);
        const int32_t generation = TokenToInt(t2);
        return std::make_unique<TkpPDFIndirectReference>(DocumentID, static_cast<uint16_t>(generation),
                                                         static_cast<uint32_t>(number));
    }
    if (t3.size() == 3 && (t3[0] | 0x20) == 'o' && (t3[1] | 0x20) == 'b' && (t3[2] | 0x20) == 'j') {
        const int32_t number = TokenToInt(t1);
        const int32_t generation = TokenToInt(t2);
        CurrentObjectNumber = number;
        CurrentGeneration = generation;
        FRepairsOfObject = 0;
        TkpPDFObjectPtr value = ReadObjectNested(Depth + 1);
        if (PeekTokenView() == "stream") {
            if (!value || !value->IsDict())
                RaiseInvalidCast();
            std::unique_ptr<TkpPDFDictObject> dict(static_cast<TkpPDFDictObject*>(value.release()));
            value = std::make_unique<TkpPDFStreamObject>(std::move(dict));
        }
        // "n g obj" directly followed by a closing delimiter has no value: it stands for null.
        if (!value)
            value = std::make_unique<TkpPDFNullObject>();
        return std::make_unique<TkpPDFIndirectObject>(
            DocumentID, std::move(value), static_cast<uint16_t>(generation), static_cast<uint32_t>(number));
    }

    FPosition = afterFirst;
    if (t1.find('.') != std::string_view::npos) {
        double real = 0;
        if (ParseReal(t1, real))
            return std::make_unique<TkpPDFRealObject>(real);
        return std::make_unique<TkpPDFStringObject>(std::string(t1), false);
    }
    int32_t value32 = 0;
    if (ParseInt32(t1, value32))
        return std::make_unique<TkpPDFIntegerObject>(value32);
    int64_t value64 = 0;
    if (ParseInt64(t1, value64))
        return std::make_unique<TkpPDFInt64Object>(value64);
    throw EConvertError(FormatMessage(SInvalidInteger, ShortText(t1, MaxQuotedLength).c_str()));
}

std::unique_ptr<TkpPDFNameObject> TkpPDFStreamReader::ReadName() {
    return std::make_unique<TkpPDFNameObject>(ReadNameText());
}

std::string TkpPDFStreamReader::ReadNameText() {
    SkipWhiteSpace();
    const char* data = FMemory->View().data();
    const int64_t end = MemoryEnd();
    if (FPosition >= end)
        throw ENameReadError(FormatMessage(SErrorReadingName, ""));
    const int64_t start = FPosition;
    if (data[start] != '/')
        throw ENameReadError(FormatMessage(SErrorReadingName, OneByte(data[start]).c_str()));
    int64_t pos = start + 1;
    while (pos < end && !Is(data[pos], ccNameEnd))
        ++pos;
    std::string name(data + start, static_cast<size_t>(pos - start));
    // White space behind the name is taken with it; another delimiter starts the next object.
    if (pos < end && Is(data[pos], ccWhite))
        ++pos;
    FPosition = pos;
    return name;
}

std::unique_ptr<TkpPDFStringObject> TkpPDFStreamReader::ReadString() {
    SkipWhiteSpace();
    const char* data = FMemory->View().data();
    const int64_t end = MemoryEnd();
    if (FPosition >= end)
        throw EStringReadError(SStringCutOff);
    const char open = data[FPosition];
    if (open != '(' && open != '<')
        throw EStringReadError(FormatMessage(SErrorReadingString, OneByte(open).c_str()));
    if (open == '<')
        return ReadHexString(FPosition + 1);
    int64_t pos = FPosition + 1;
    // Most strings hold neither an escape nor a parenthesis: unless they are to be decrypted, their text is
    // the object's value as it stands, delimiters included.
    if (!Decryptor) {
        const char* plainEnd =
            std::find_if(data + pos, data + end, [](char b) { return b == '\\' || b == '(' || b == ')'; });
        if (plainEnd != data + end && *plainEnd == ')') {
            const int64_t start = FPosition;
            FPosition = (plainEnd - data) + 1;
            return std::make_unique<TkpPDFStringObject>(
                std::string(data + start, static_cast<size_t>(FPosition - start)));
        }
    }
    std::string body;
    int64_t depth = 1;
    for (;;) {
        const int64_t run = pos;
        while (pos < end && data[pos] != '\\' && data[pos] != '(' && data[pos] != ')')
            ++pos;
        body.append(data + run, static_cast<size_t>(pos - run));
        if (pos >= end) {
            FPosition = end;
            throw EStringReadError(SStringCutOff);
        }
        const char b = data[pos++];
        if (b == '\\') {
            if (pos >= end) {
                FPosition = end;
                throw EStringReadError(SStringCutOff);
            }
            const char escaped = data[pos++];
            if (escaped == '\r') {
                // A line end after a backslash joins the lines; CR LF counts as one line end.
                if (pos < end && data[pos] == '\n')
                    ++pos;
            } else if (escaped != '\n') {
                body += b;
                body += escaped;
            }
        } else if (b == '(') {
            ++depth;
            body += b;
        } else if (--depth > 0) {
            body += b;
        } else {
            break;
        }
    }
    FPosition = pos;
    return MakeString(UnescapeLiteral(body), false);
}

std::unique_ptr<TkpPDFStringObject> TkpPDFStreamReader::ReadHexString(int64_t Position) {
    // Hex digits and white space up to the first ">": hex strings do not nest, and any other byte is a
    // fault of the file's syntax (writing it out again would make another one).
    const char* data = FMemory->View().data();
    const int64_t end = MemoryEnd();
    int64_t pos = Position;
    while (pos < end && data[pos] != '>') {
        const char b = data[pos];
        if (HexDigitValue(b) < 0 && !Is(b, ccWhite) && b != '\f') {
            FPosition = pos;
            throw EStringReadError(FormatMessage(SErrorReadingString, OneByte(b).c_str()));
        }
        ++pos;
    }
    if (pos >= end) {
        FPosition = end;
        throw EStringReadError(SStringCutOff);
    }
    FPosition = pos + 1;
    return MakeString(std::string(data + Position, static_cast<size_t>(pos - Position)), true);
}

std::unique_ptr<TkpPDFStringObject> TkpPDFStreamReader::MakeString(std::string Body, bool IsHex) {
    if (Decryptor) {
        if (CurrentObjectNumber == -1 && CurrentGeneration == -1)
            throw EInvalidObjectNo(SInvalidObjectNumber);
        if (!Body.empty()) {
            if (IsHex) {
                Body = HexDecode(Body);
                IsHex = false;
            }
            Body = Decryptor->DecryptString(Body, static_cast<uint32_t>(CurrentObjectNumber),
                                            static_cast<uint32_t>(CurrentGeneration));
        }
    }
    std::string value;
    value.reserve(Body.size() + 2);
    value += IsHex ? '<' : '(';
    value += Body;
    value += IsHex ? '>' : ')';
    return std::make_unique<TkpPDFStringObject>(std::move(value), IsHex);
}

std::unique_ptr<TkpPDFArrayObject> TkpPDFStreamReader::ReadArrayNested(int Depth) {
    CheckObjectNesting(Depth);
    SkipWhiteSpace();
    if (DataEnded())
        throw EArrayReadError(SArrayCutOff);
    const char* data = FMemory->View().data();
    const char open = data[FPosition++];
    if (open != '[')
        throw EArrayReadError(FormatMessage(SErrorReadingArray, OneByte(open).c_str()));
    // The items are gathered on the reader's stack, which the arrays nested in this one share, and moved
    // into the array at the end in one allocation of their number.
    const TkpStackFrame<TkpPDFObjectPtr> items(FItemStack);
    SkipWhiteSpace();
    for (;;) {
        if (DataEnded())
            throw EArrayReadError(SArrayCutOff);
        TkpPDFObjectPtr item = ReadObjectNested(Depth + 1);
        if (!item)
            break;
        FItemStack.push_back(std::move(item));
        SkipWhiteSpace();
        if (DataEnded())
            throw EArrayReadError(SArrayCutOff);
        if (data[FPosition] == ']')
            break;
    }
    ++FPosition; // the "]", or the byte that closed nothing of ours
    auto array = std::make_unique<TkpPDFArrayObject>();
    array->Items.assign(std::make_move_iterator(FItemStack.begin() + static_cast<std::ptrdiff_t>(items.Base)),
                        std::make_move_iterator(FItemStack.end()));
    return array;
}

std::unique_ptr<TkpPDFDictObject> TkpPDFStreamReader::ReadDictionaryNested(int Depth) {
    CheckObjectNesting(Depth);
    SkipWhiteSpace();
    const char* data = FMemory->View().data();
    const int64_t end = MemoryEnd();
    for (int i = 0; i < 2; ++i) {
        if (FPosition >= end)
            throw EDictionaryReadError(SDictionaryCutOff);
        const char b = data[FPosition++];
        if (b != '<')
            throw EDictionaryReadError(FormatMessage(SErrorReadingDictionary, OneByte(b).c_str()));
    }
    // The entries are gathered on the reader's stack, which the dictionaries nested in this one share, and
    // moved into the dictionary at the end in one allocation of their number.
    const TkpStackFrame<TkpPDFDictEntry> entries(FEntryStack);
    for (;;) {
        SkipWhiteSpace();
        if (FPosition >= end)
            throw EDictionaryReadError(SDictionaryCutOff);
        if (data[FPosition] == '>' && FPosition + 1 < end && data[FPosition + 1] == '>') {
            FPosition += 2;
            break;
        }
        if (data[FPosition] != '/' && RepairSyntax && MayRepair()) {
            ReadTokenView(); // no key: left out
            continue;
        }
        std::string key = ReadNameText();
        SkipWhiteSpace();
        if (FPosition >= end)
            throw EDictionaryReadError(SDictionaryCutOff);
        const int64_t valueStart = FPosition;
        TkpPDFObjectPtr value;
        try {
            value = ReadObjectNested(Depth + 1);
        } catch (const Exception& error) {
            if (!RepairSyntax || !IsSyntaxFault(error) || !MayRepair())
                throw;
            // The value is null; what follows its first token is read as it stands.
            FPosition = valueStart;
            ReadTokenView();
            value = std::make_unique<TkpPDFNullObject>();
        }
        // A key directly before the closing delimiter has no value: it stands for null, as readers take it,
        // so that no dictionary the parser makes holds a nil value.
        if (!value)
            value = std::make_unique<TkpPDFNullObject>();
        FEntryStack.push_back({std::move(key), std::move(value)});
    }
    return std::make_unique<TkpPDFDictObject>(TakeEntriesWithoutRepeatedKeys(FEntryStack, entries.Base));
}

bool TkpPDFStreamReader::MayRepair() {
    if (FRepairsOfObject >= Limits().SyntaxRepairsPerObject ||
        FRepairsOfFile >= Limits().SyntaxRepairsPerFile)
        return false;
    if (FRepairsOfObject++ == 0 && OnWarning)
        OnWarning(FormatMessage(SSyntaxPassedOver, CurrentObjectNumber));
    ++FRepairsOfFile;
    return true;
}

std::unique_ptr<TkpMemoryStream> TkpPDFStreamReader::ReadStreamData(int64_t Length, int32_t ObjectNumber,
                                                                    int32_t GenerationNumber,
                                                                    TkpPDFDictObject* Dictionary) {
    static constexpr std::string_view kEndStream = "endstream";
    SkipWhiteSpace();
    if (!ReadKeyword("stream"))
        throw EStreamReadError(SErrorReadingStream);
    auto stream = std::make_unique<TkpMemoryStream>();
    const std::string_view data = Data();
    const auto end = static_cast<int64_t>(data.size());

    // The data starts after the line end behind the keyword.
    while (FPosition < end && (data[FPosition] == ' ' || data[FPosition] == '\t'))
        ++FPosition;
    if (FPosition < end && data[FPosition] == '\r')
        ++FPosition;
    if (FPosition < end && data[FPosition] == '\n')
        ++FPosition;
    const int64_t start = FPosition;

    bool lengthRight = false;
    if (Length >= 0 && Length <= end - start) {
        FPosition = start + Length;
        SkipWhiteSpace();
        lengthRight =
            FPosition <= end && data.substr(static_cast<size_t>(FPosition), kEndStream.size()) == kEndStream;
    }
    if (!lengthRight) {
        // The length is wrong (or unknown): the data is what stands before the first "endstream", without
        // the line end that separates them.
        const size_t at = data.find(kEndStream, static_cast<size_t>(std::min(start, end)));
        if (at == std::string_view::npos) {
            FPosition = end;
            throw EEndStreamError(SExpectedEndStream);
        }
        Length = static_cast<int64_t>(at) - start;
        if (Length > 0 && data[static_cast<size_t>(start + Length - 1)] == '\n')
            --Length;
        if (Length > 0 && data[static_cast<size_t>(start + Length - 1)] == '\r')
            --Length;
        if (ObjectNumber >= 0 && OnWarning && FLengthWarned.insert(ObjectNumber).second)
            OnWarning(FormatMessage(SStreamLengthWrong, ObjectNumber));
    }
    // Over a mapped file the data stays where it is: a slice of the mapping, which the stream keeps alive, is
    // copied only if it is changed (decrypted, for one).
    const std::string_view bytes = data.substr(static_cast<size_t>(start), static_cast<size_t>(Length));
    if (FMemory->Owner())
        stream = std::make_unique<TkpMemoryStream>(FMemory->Owner(), bytes);
    else
        stream->Memory().assign(bytes);
    FPosition = start + Length;
    if (Decryptor) {
        if (CurrentObjectNumber == -1 || CurrentGeneration == -1)
            throw EInvalidObjectNo(SInvalidObjectNumber);
        Decryptor->DecryptStream(*stream, Dictionary, static_cast<uint32_t>(ObjectNumber),
                                 static_cast<uint32_t>(GenerationNumber));
    }
    SkipWhiteSpace();
    if (!ReadKeyword(kEndStream))
        throw EEndStreamError(SExpectedEndStream);
    stream->SetPosition(0);
    return stream;
}

std::string VersionText(TkpPDFVersion Version) {
    return Version == pvPDF20 ? "2.0" : "1." + std::to_string(static_cast<int>(Version));
}

TkpPDFVersion TkpPDFStreamReader::ReadHeader() {
    static constexpr size_t kHeaderWindow = 1024;
    const std::string_view data = Data();
    const size_t at = data.substr(0, kHeaderWindow + 5).find("%PDF-");
    FPosition = at == std::string_view::npos || at > kHeaderWindow ? 0 : static_cast<int64_t>(at);
    HeaderOffset = FPosition;
    const std::string token = ReadToken();
    const std::string prefix = token.substr(0, 5);
    const bool digits =
        token.size() >= 8 && Is(token[5], ccDigit) && token[6] == '.' && Is(token[7], ccDigit);
    if (prefix != "%PDF-" || !digits)
        throw EInvalidHeader(FormatMessage(SInvalidPDFHeader, token.substr(0, 8).c_str()));
    const int major = token[5] - '0';
    const int minor = token[7] - '0';
    if (major > 2 || major == 0 || (StrictVersion && (major > 1 || minor > pvPDF16)))
        throw EUnsupportedVersion(FormatMessage(SUnsupportedPDFVersion, token.substr(0, 40).c_str()));
    if (major == 2)
        return pvPDF20;
    return static_cast<TkpPDFVersion>(std::min(minor, static_cast<int>(pvPDF17)));
}

int64_t TkpPDFStreamReader::FindStartXRef() {
    static constexpr std::string_view kStartXRef = "startxref";
    const std::string_view data = Data();
    const size_t n = kStartXRef.size();
    size_t found = std::string_view::npos;
    for (size_t i = data.size() >= n ? data.size() - n + 1 : 0; i-- > 0;) {
        if ((data[i] | 0x20) != 's')
            continue;
        bool same = true;
        for (size_t k = 1; k < n && same; ++k)
            same = (data[i + k] | 0x20) == kStartXRef[k];
        if (!same || (i > 0 && Is(data[i - 1], ccAlphaNum)) ||
            (i + n < data.size() && Is(data[i + n], ccAlphaNum)))
            continue;
        found = i;
        break;
    }
    if (found == std::string_view::npos)
        throw Exception(SInvalidPDFFile);
    size_t first = found + n;
    while (first < data.size() && !Is(data[first], ccDigit))
        ++first;
    size_t last = first;
    while (last < data.size() && Is(data[last], ccDigit))
        ++last;
    int64_t offset = 0;
    if (first == last || !ParseInt64(data.substr(first, last - first), offset))
        throw EOffsetError(SUnableToReadOffset);
    return offset;
}

std::unique_ptr<TkpPDFDictObject> TkpPDFStreamReader::ReadTrailer() {
    const std::string_view data = Data();
    const size_t t = data.find('t', static_cast<size_t>(std::min<int64_t>(FPosition, MemoryEnd())));
    if (t == std::string_view::npos || data.substr(t, 7) != "trailer") {
        FPosition = MemoryEnd();
        throw ETrailerError(SErrorReadingTrailer);
    }
    FPosition = static_cast<int64_t>(t) + 7;
    SkipWhiteSpace();
    if (DataEnded())
        throw ETrailerError(SErrorReadingTrailer);
    TkpPDFObjectPtr trailer = ReadObject();
    if (!trailer || !trailer->IsDict())
        throw ETrailerError(SErrorReadingTrailer);
    return std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(trailer.release()));
}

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
    for (int depth = 0; Obj && depth < Limits().ReferenceChain; ++depth) {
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
        if (Depth >= Limits().ReferenceChain)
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
    for (int depth = 0; target && target->IsIndirectReference() && depth < Limits().ReferenceChain; ++depth) {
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
