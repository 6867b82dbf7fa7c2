// Fuzz target for the decrypting side of the standard security handler: reads an /Encrypt dictionary and a
// trailer /ID from the input, authenticates a password, parses an object through the decryptor and
// decrypts the rest of the input (RC4 and AES alike), which decrypting again must give back under RC4 and
// which AES must refuse or shorten. Also checks that what the encrypting side writes for the password, at
// every level, opens again.
//
// Input, in PDF syntax, then the data to decrypt:
//   << /Filter /Standard /V 2 /R 3 ... >>  [<id> <id>]  (password)  1 0 obj (a string) endobj  data...
// The dictionary, the trailer's /ID (null: none), the password tried and an object read with the decryptor
// attached, whose number and generation also decrypt the data.
#include "kpClasses.h"
#include "kpCrypto.h"
#include "kpPDFCrypt.h"
#include "kpPDFObjects.h"
#include "kpPDFParsers.h"
#include "kpStreams.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The next object, or nil when there is none or it does not parse.
TkpPDFObjectPtr NextObject(TkpPDFStreamReader& Reader) {
    try {
        return Reader.ReadObject();
    } catch (const Exception&) {
        return nullptr;
    }
}

// A literal string holds its bytes raw, as the reader gives them.
std::string StringBytes(const TkpPDFStringObject& Str) {
    return Str.IsHex ? HexDecode(Str.Content()) : Str.Content();
}

// A dictionary in PDF syntax, its strings written as literal strings.
std::string LiteralText(const TkpPDFObject& Obj) {
    if (Obj.IsDict()) {
        const auto& dict = static_cast<const TkpPDFDictObject&>(Obj);
        std::string text = "<<";
        for (int32_t i = 0; i < dict.Count(); ++i)
            text += ' ' + dict.KeyAt(i) + ' ' + LiteralText(*dict.ValueAt(i));
        return text + " >>";
    }
    if (Obj.IsName())
        return static_cast<const TkpPDFNameObject&>(Obj).Value;
    if (Obj.IsString())
        return "(" + EscapeLiteral(StringBytes(static_cast<const TkpPDFStringObject&>(Obj))) + ")";
    return IntegerToText(static_cast<const TkpPDFIntegerObject&>(Obj).Value);
}

// What the encrypting side writes for these passwords, with /O, /U and /ID as literal strings, must open
// with both passwords once the reader has read it.
void CheckWrittenKeysReadBack(const std::string& Owner, const std::string& IDText,
                              TkpPDFEncryptionLevel Level) {
    TkpPDFEncryptionSettings written;
    written.SetEnabled(true);
    written.SetLevel(Level);
    written.SetOwnerPassword(Owner);
    written.SetUserPassword("user");
    const TkpPDFEncryption encryption(IDText, written, "");
    const std::string text =
        LiteralText(*encryption.EncryptDictionary()) + " [(" + EscapeLiteral(encryption.FileID()) + ")]";
    for (const std::string& password : {Owner.empty() ? std::string("user") : Owner, std::string("user")}) {
        TkpMemoryStream source(text);
        TkpPDFStreamReader reader(1, &source);
        const TkpPDFObjectPtr dict = reader.ReadObject();
        const TkpPDFObjectPtr ids = reader.ReadObject();
        TkpPDFDecrypt decrypt;
        TkpPDFEncryptionSettings settings;
        decrypt.ReadEncryptDictionary(*AsType<TkpPDFDictObject>(dict.get()), ids.get(), settings);
        if (!decrypt.Authenticate(settings, password) || (password == Owner && !decrypt.IsOwner()))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TkpMemoryStream source(std::string(reinterpret_cast<const char*>(Data), Size));
    TkpPDFStreamReader reader(1, &source);
    const TkpPDFObjectPtr encrypt = NextObject(reader);
    const TkpPDFObjectPtr id = NextObject(reader);
    const TkpPDFObjectPtr password = NextObject(reader);
    const auto* passwordString = AsType<TkpPDFStringObject>(password.get());
    const std::string passwordBytes = passwordString ? StringBytes(*passwordString) : std::string();
    // AES-256 costs a thousand times more per password than the others: one input in eight checks it.
    const TkpPDFEncryptionLevel levels[] = {el40bit,  el128bit,    elAES128bit, el40bit,
                                            el128bit, elAES128bit, el40bit,     elAES256bit};
    CheckWrittenKeysReadBack(passwordBytes, source.Bytes(), levels[Size % 8]);
    if (!encrypt || !encrypt->IsDict())
        return 0;

    TkpPDFDecrypt decrypt;
    TkpPDFEncryptionSettings settings;
    try {
        decrypt.ReadEncryptDictionary(static_cast<const TkpPDFDictObject&>(*encrypt), id.get(), settings);
    } catch (const Exception&) {
        return 0;
    }
    try {
        if (decrypt.Authenticate(settings, passwordBytes) && !decrypt.IsOwner() && settings.OwnerAccess())
            abort(); // a user-password open must lock the settings
    } catch (const Exception&) {
        return 0; // /Perms that does not match /P
    }

    reader.Decryptor = &decrypt;
    if (const TkpPDFObjectPtr obj = NextObject(reader);
        const auto* indirect = AsType<TkpPDFIndirectObject>(obj.get()))
        if (const auto* stream = AsType<TkpPDFStreamObject>(indirect->Value.get()))
            if (const auto* length = AsType<TkpPDFIntegerObject>(stream->Dictionary->GetValue("/Length"))) {
                try {
                    reader.ReadStreamData(length->Value, reader.CurrentObjectNumber, reader.CurrentGeneration,
                                          stream->Dictionary.get());
                } catch (const Exception&) {
                }
            }

    const std::string data(
        source.Bytes().substr(static_cast<size_t>(std::min<int64_t>(reader.Position(), Size))));
    const auto n = static_cast<uint32_t>(reader.CurrentObjectNumber);
    const auto g = static_cast<uint32_t>(reader.CurrentGeneration);
    std::string decrypted;
    try {
        decrypted = decrypt.DecryptString(data, n, g);
    } catch (const ECryptoError&) {
        if (decrypt.StringMethod() != TkpCryptMethod::AESV2 &&
            decrypt.StringMethod() != TkpCryptMethod::AESV3)
            abort(); // only AES data can be damaged
        return 0;
    }
    switch (decrypt.StringMethod()) {
    case TkpCryptMethod::None:
        if (decrypted != data)
            abort();
        break;
    case TkpCryptMethod::RC4:
        if (decrypt.DecryptString(decrypted, n, g) != data)
            abort();
        break;
    default: // the IV and 1 to 16 bytes of padding go
        if (decrypted.size() + 17 > data.size() && !(data.size() == 16 && decrypted.empty()))
            abort();
    }
    if (decrypt.StreamMethod() == decrypt.StringMethod()) {
        TkpMemoryStream stream(data);
        decrypt.DecryptStream(stream, n, g);
        if (stream.Bytes() != decrypted)
            abort();
    }
    for (const bool hex : {false, true}) {
        TkpPDFStringObject str(hex ? "<" + HexEncode(data) + ">" : "(" + data + ")", hex);
        decrypt.DecryptStringObject(str, n, g);
        if (StringBytes(str) != decrypted)
            abort();
    }
    return 0;
}
