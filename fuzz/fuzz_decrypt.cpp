// Fuzz target for the decrypting side of the standard security handler: reads an /Encrypt dictionary and a
// trailer /ID from the input, authenticates a password, parses an object through the decryptor and
// decrypts the rest of the input, which decrypting again must give back.
//
// Input, in PDF syntax, then the data to decrypt:
//   << /Filter /Standard /V 2 /R 3 ... >>  [<id> <id>]  (password)  1 0 obj (a string) endobj  data...
// The dictionary, the trailer's /ID (null: none), the password tried and an object read with the decryptor
// attached, whose number and generation also decrypt the data.
#include "kpClasses.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TkpMemoryStream source(std::string(reinterpret_cast<const char*>(Data), Size));
    TkpPDFStreamReader reader(1, &source);
    const TkpPDFObjectPtr encrypt = NextObject(reader);
    const TkpPDFObjectPtr id = NextObject(reader);
    const TkpPDFObjectPtr password = NextObject(reader);
    if (!encrypt || !encrypt->IsDict())
        return 0;

    TkpPDFDecrypt decrypt;
    TkpPDFEncryptionSettings settings;
    try {
        decrypt.ReadEncryptDictionary(static_cast<const TkpPDFDictObject&>(*encrypt), id.get(), settings);
    } catch (const Exception&) {
        return 0;
    }
    const auto* passwordString = AsType<TkpPDFStringObject>(password.get());
    if (decrypt.Authenticate(settings, passwordString ? StringBytes(*passwordString) : std::string()) &&
        !decrypt.IsOwner() && settings.OwnerAccess())
        abort(); // a user-password open must lock the settings

    reader.Decryptor = &decrypt;
    if (const TkpPDFObjectPtr obj = NextObject(reader);
        const auto* indirect = AsType<TkpPDFIndirectObject>(obj.get()))
        if (const auto* stream = AsType<TkpPDFStreamObject>(indirect->Value.get()))
            if (const auto* length = AsType<TkpPDFIntegerObject>(stream->Dictionary->GetValue("/Length"))) {
                try {
                    reader.ReadStreamData(length->Value, reader.CurrentObjectNumber,
                                          reader.CurrentGeneration);
                } catch (const Exception&) {
                }
            }

    const std::string data(
        source.Bytes().substr(static_cast<size_t>(std::min<int64_t>(reader.Position(), Size))));
    const auto n = static_cast<uint32_t>(reader.CurrentObjectNumber);
    const auto g = static_cast<uint32_t>(reader.CurrentGeneration);
    const std::string decrypted = decrypt.DecryptString(data, n, g);
    if (decrypt.DecryptString(decrypted, n, g) != data)
        abort();
    TkpMemoryStream stream(data);
    decrypt.DecryptStream(stream, n, g);
    if (stream.Bytes() != decrypted)
        abort();
    for (const bool hex : {false, true}) {
        TkpPDFStringObject str(hex ? "<" + HexEncode(data) + ">" : "(" + data + ")", hex);
        decrypt.DecryptStringObject(str, n, g);
        if (StringBytes(str) != decrypted)
            abort();
    }
    return 0;
}
