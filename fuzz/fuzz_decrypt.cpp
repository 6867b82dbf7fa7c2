// Fuzz target for the decrypting side of the standard security handler: reads an /Encrypt dictionary and a
// trailer /ID built from the input, authenticates a password and decrypts data, which decrypting again
// must give back.
//
// Input: values in PDF syntax, then a line break and the data to decrypt:
//   << /Filter /Standard /V 2 /R 3 ... >>  [<id> <id>]  (password)  1 0
//   data...
// The dictionary, the trailer's /ID (null: none), the password tried and the object whose key decrypts the
// data; what is missing counts as empty. Until the reader's parser is on hand, the values are read by the
// few lines below, which know only what these entries need.
#include "kpClasses.h"
#include "kpPDFCrypt.h"
#include "kpPDFObjects.h"
#include "kpStreams.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int MaxDepth = 8;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}
bool IsDelimiter(char c) {
    return IsSpace(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '/';
}

void SkipSpaces(std::string_view& s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
}

std::string_view TakeToken(std::string_view& s) {
    size_t n = 1;
    while (n < s.size() && !IsDelimiter(s[n]))
        ++n;
    const std::string_view token = s.substr(0, n);
    s.remove_prefix(n);
    return token;
}

TkpPDFObjectPtr ReadValue(std::string_view& s, int Depth);

// A literal string with its parentheses, nested ones and escapes included; an open one is closed.
TkpPDFObjectPtr ReadLiteral(std::string_view& s) {
    size_t n = 1;
    int open = 1;
    while (n < s.size() && open > 0) {
        if (s[n] == '\\')
            ++n;
        else if (s[n] == '(')
            ++open;
        else if (s[n] == ')')
            --open;
        ++n;
    }
    std::string value(s.substr(0, std::min(n, s.size())));
    if (open > 0)
        value += ')';
    s.remove_prefix(std::min(n, s.size()));
    return std::make_unique<TkpPDFStringObject>(std::move(value), false);
}

TkpPDFObjectPtr ReadHex(std::string_view& s) {
    const size_t end = s.find('>');
    std::string value(s.substr(0, end));
    value += '>';
    s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
    return std::make_unique<TkpPDFStringObject>(std::move(value), true);
}

TkpPDFObjectPtr ReadDict(std::string_view& s, int Depth) {
    s.remove_prefix(2);
    auto dict = std::make_unique<TkpPDFDictObject>();
    for (;;) {
        SkipSpaces(s);
        if (s.empty() || s.starts_with(">>")) {
            s.remove_prefix(std::min<size_t>(2, s.size()));
            return dict;
        }
        if (s.front() != '/') {
            s.remove_prefix(1);
            continue;
        }
        const std::string key(TakeToken(s));
        if (auto value = ReadValue(s, Depth + 1))
            dict->AddObject(key, std::move(value));
    }
}

TkpPDFObjectPtr ReadArray(std::string_view& s, int Depth) {
    s.remove_prefix(1);
    auto array = std::make_unique<TkpPDFArrayObject>();
    for (;;) {
        SkipSpaces(s);
        if (s.empty() || s.front() == ']') {
            s.remove_prefix(std::min<size_t>(1, s.size()));
            return array;
        }
        if (auto value = ReadValue(s, Depth + 1))
            array->Add(std::move(value));
        else
            s.remove_prefix(std::min<size_t>(1, s.size()));
    }
}

TkpPDFObjectPtr ReadNumberOrKeyword(std::string_view& s) {
    const std::string_view token = TakeToken(s);
    if (token == "true" || token == "false")
        return std::make_unique<TkpPDFBooleanObject>(token == "true");
    if (token == "null")
        return std::make_unique<TkpPDFNullObject>();
    const char* end = token.data() + token.size();
    int64_t integer = 0;
    if (auto [p, ec] = std::from_chars(token.data(), end, integer); ec == std::errc() && p == end) {
        if (integer >= INT32_MIN && integer <= INT32_MAX)
            return std::make_unique<TkpPDFIntegerObject>(static_cast<int32_t>(integer));
        return std::make_unique<TkpPDFInt64Object>(integer);
    }
    double real = 0;
    if (auto [p, ec] = std::from_chars(token.data(), end, real); ec == std::errc() && p == end)
        return std::make_unique<TkpPDFRealObject>(real);
    return nullptr;
}

// One value, or nil when none starts here.
TkpPDFObjectPtr ReadValue(std::string_view& s, int Depth) {
    SkipSpaces(s);
    if (s.empty() || Depth > MaxDepth)
        return nullptr;
    switch (s.front()) {
    case '(':
        return ReadLiteral(s);
    case '<':
        return s.starts_with("<<") ? ReadDict(s, Depth) : ReadHex(s);
    case '[':
        return ReadArray(s, Depth);
    case '/':
        return std::make_unique<TkpPDFNameObject>(std::string(TakeToken(s)));
    case ')':
    case '>':
    case ']':
        return nullptr;
    default:
        return ReadNumberOrKeyword(s);
    }
}

struct TkpDecryptInput {
    TkpPDFObjectPtr Encrypt;
    TkpPDFObjectPtr ID;
    std::string Password;
    uint32_t ObjectNumber = 0;
    uint32_t GenerationNumber = 0;
    std::string Data;
};

uint32_t NumberValue(const TkpPDFObject* Obj) {
    return Obj && Obj->IsInteger()
               ? static_cast<uint32_t>(static_cast<const TkpPDFIntegerObject*>(Obj)->Value)
               : 0;
}

TkpDecryptInput ReadInput(std::string_view s) {
    TkpDecryptInput input;
    input.Encrypt = ReadValue(s, 0);
    input.ID = ReadValue(s, 0);
    if (const auto password = ReadValue(s, 0); password && password->IsString()) {
        const auto& str = static_cast<const TkpPDFStringObject&>(*password);
        input.Password = str.IsHex ? HexDecode(str.Content()) : UnescapeLiteral(str.Content());
    }
    input.ObjectNumber = NumberValue(ReadValue(s, 0).get());
    input.GenerationNumber = NumberValue(ReadValue(s, 0).get());
    if (const size_t eol = s.find('\n'); eol != std::string_view::npos)
        input.Data = std::string(s.substr(eol + 1));
    return input;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TkpDecryptInput input = ReadInput(std::string_view(reinterpret_cast<const char*>(Data), Size));
    if (!input.Encrypt || !input.Encrypt->IsDict())
        return 0;
    TkpPDFDecrypt decrypt;
    TkpPDFEncryptionSettings settings;
    try {
        decrypt.ReadEncryptDictionary(static_cast<const TkpPDFDictObject&>(*input.Encrypt), input.ID.get(),
                                      settings);
    } catch (const Exception&) {
        return 0;
    }
    if (decrypt.Authenticate(settings, input.Password) && !decrypt.IsOwner() && settings.OwnerAccess())
        abort(); // a user-password open must lock the settings

    const uint32_t n = input.ObjectNumber, g = input.GenerationNumber;
    const std::string decrypted = decrypt.DecryptString(input.Data, n, g);
    if (decrypt.DecryptString(decrypted, n, g) != input.Data)
        abort();
    TkpMemoryStream stream(input.Data);
    decrypt.DecryptStream(stream, n, g);
    if (stream.Bytes() != decrypted)
        abort();
    for (const bool hex : {false, true}) {
        TkpPDFStringObject str(
            hex ? "<" + HexEncode(input.Data) + ">" : "(" + EscapeLiteral(input.Data) + ")", hex);
        decrypt.DecryptStringObject(str, n, g);
        if ((hex ? HexDecode(str.Content()) : UnescapeLiteral(str.Content())) != decrypted)
            abort();
    }
    return 0;
}
