#include "kpPDFCrypt.h"

#include "kpClasses.h"
#include "kpMD5.h"
#include "kpPDFObjects.h"
#include "kpRC4.h"
#include "kpStreams.h"

#include <cerrno>
#include <random>
#include <sys/random.h>

const char* const SUserCannotChangeEncryption = "User cannot change encryption settings";

namespace {

const char* const SInvalidFileID = "Invalid FileId.";
const char* const SInvalidOwnerKey = "Invalid Owner Key.";
const char* const SInvalidUserKey = "Invalid User Key.";
const char* const SInvalidPermission = "Invalid permission in encryption dictionary";
const char* const SUnsupportedEncryption = "Unsupported encryption method: %s";

// The padding string of the standard security handler.
const std::string PasswordPadding("\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
                                  "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
                                  32);

// First piece of the owner password made up after a user-password open.
const char* const GeneratedPasswordWord = "Lockword";
constexpr size_t GeneratedPasswordRandomBytes = 12;

using enum TkpUserPermissionsType;

// /P bits (numbered from 1) and the permission each one grants.
struct TkpPermissionBit {
    int Bit;
    TkpUserPermissionsType Member;
};
constexpr TkpPermissionBit BasicPermissionBits[] = {
    {3, AllowPrint}, {4, AllowModify}, {5, AllowCopy}, {6, AllowAnnotation}};
constexpr TkpPermissionBit ExtendedPermissionBits[] = {
    {9, AllowFormFill}, {10, AllowAccessibility}, {11, AllowDocAssembly}, {12, AllowHighResPrint}};

constexpr uint32_t BitValue(int Bit) {
    return 1u << (Bit - 1);
}

std::string LittleEndian32(uint32_t Value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(Value >> (8 * i));
    return bytes;
}

std::string XorKey(const std::string& Key, uint8_t Value) {
    std::string key = Key;
    for (char& c : key)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ Value);
    return key;
}

// Bytes from the system's cryptographic generator.
std::string CryptoRandomBytes(size_t Count) {
    std::string bytes(Count, '\0');
    size_t filled = 0;
    while (filled < Count) {
        const ssize_t got = getrandom(bytes.data() + filled, Count - filled, 0);
        if (got > 0)
            filled += static_cast<size_t>(got);
        else if (got < 0 && errno != EINTR)
            break;
    }
    if (filled < Count) {
        std::random_device device; // reads the kernel's generator as well
        for (; filled < Count; ++filled)
            bytes[filled] = static_cast<char>(device());
    }
    return bytes;
}

// The owner password given to a document opened with the user password: nobody learns it, so nobody can
// take the document's protection off with it.
std::string MakeUpOwnerPassword() {
    return GeneratedPasswordWord + HexEncode(CryptoRandomBytes(GeneratedPasswordRandomBytes));
}

// The bytes a string object stands for. A literal string holds them raw: the reader has resolved its
// escapes already, and resolving them again would change every backslash among the bytes.
std::string StringBytes(const TkpPDFStringObject& Str) {
    return Str.IsHex ? HexDecode(Str.Content()) : Str.Content();
}

// A string in PDF syntax, escaped for the output file.
std::string StringText(const std::string& Bytes, bool IsHex) {
    std::string text(1, IsHex ? '<' : '(');
    text += IsHex ? HexEncode(Bytes) : EscapeLiteral(Bytes);
    text += IsHex ? '>' : ')';
    return text;
}

// The value of a string object holding Bytes, in the object model's form (a literal's bytes raw).
std::string StringValue(const std::string& Bytes, bool IsHex) {
    std::string value(1, IsHex ? '<' : '(');
    value += IsHex ? HexEncode(Bytes) : Bytes;
    value += IsHex ? '>' : ')';
    return value;
}

std::unique_ptr<TkpPDFStringObject> HexString(const std::string& Bytes) {
    return std::make_unique<TkpPDFStringObject>(StringValue(Bytes, true), true);
}

const TkpPDFObject* GetEntry(const TkpPDFDictObject* Dict, const std::string& Key) {
    return Dict ? Dict->GetValue(Key) : nullptr;
}

// The value of an integer object of either size.
bool IntegerValue(const TkpPDFObject* Obj, int64_t& Value) {
    if (Obj && Obj->IsInteger())
        Value = static_cast<const TkpPDFIntegerObject*>(Obj)->Value;
    else if (Obj && Obj->IsInt64())
        Value = static_cast<const TkpPDFInt64Object*>(Obj)->Value;
    else
        return false;
    return true;
}

std::string NameValue(const TkpPDFObject* Obj) {
    return Obj && Obj->IsName() ? static_cast<const TkpPDFNameObject*>(Obj)->Value : std::string();
}

// The method a crypt filter of a /V 4 dictionary names.
std::string CryptFilterMethod(const TkpPDFDictObject& Encrypt, const std::string& FilterKey) {
    const std::string filter = NameValue(Encrypt.GetValue(FilterKey));
    if (filter.empty() || filter == "/Identity")
        return "/None";
    auto filters = dynamic_cast<const TkpPDFDictObject*>(GetEntry(&Encrypt, "/CF"));
    auto entry = dynamic_cast<const TkpPDFDictObject*>(GetEntry(filters, filter));
    const std::string method = NameValue(GetEntry(entry, "/CFM"));
    return method.empty() ? "/None" : method;
}

// Refuses what the RC4 algorithms would only turn into garbage: AES and the other crypt filter set-ups of
// /V 4, and the AES-256 handler of /V 5.
void CheckEncryptionMethod(const TkpPDFDictObject& Encrypt) {
    int64_t version = 0;
    IntegerValue(Encrypt.GetValue("/V"), version);
    if (version <= 2)
        return;
    std::string method;
    if (version == 4) {
        const std::string stream = CryptFilterMethod(Encrypt, "/StmF");
        const std::string strings = CryptFilterMethod(Encrypt, "/StrF");
        auto encryptMetadata = Encrypt.GetValue("/EncryptMetadata");
        const bool clearMetadata = encryptMetadata && encryptMetadata->IsBoolean() &&
                                   !static_cast<const TkpPDFBooleanObject*>(encryptMetadata)->Value;
        if (stream == "/V2" && strings == "/V2" && !clearMetadata)
            return; // RC4 crypt filters: the revision 3 algorithms apply unchanged
        if (stream == "/AESV2" || strings == "/AESV2")
            method = "AES-128 crypt filters (/V 4)";
        else if (stream == "/AESV3" || strings == "/AESV3")
            method = "AES-256 crypt filters (/V 4)";
        else if (stream == "/V2" && strings == "/V2")
            method = "RC4 crypt filters with unencrypted metadata (/V 4)";
        else
            method = "crypt filters " + stream.substr(1) + " and " + strings.substr(1) + " (/V 4)";
    } else if (version == 5)
        method = "AES-256 (/V 5)";
    else
        method = "unknown algorithm (/V " + IntegerToText(version) + ")";
    throw Exception(FormatMessage(SUnsupportedEncryption, method.c_str()));
}

} // namespace

// TkpPDFEncryptionSettings

void TkpPDFEncryptionSettings::CheckOwnerAccess() const {
    if (!OwnerAccess())
        throw Exception(SUserCannotChangeEncryption);
}

void TkpPDFEncryptionSettings::SetEnabled(bool Value) {
    CheckOwnerAccess();
    FEnabled = Value;
}

void TkpPDFEncryptionSettings::SetLevel(TkpPDFEncryptionLevel Value) {
    CheckOwnerAccess();
    FLevel = Value;
}

void TkpPDFEncryptionSettings::SetOwnerPassword(const std::string& Value) {
    CheckOwnerAccess();
    FOwnerPassword = Value;
}

void TkpPDFEncryptionSettings::SetUserPassword(const std::string& Value) {
    CheckOwnerAccess();
    FUserPassword = Value;
}

void TkpPDFEncryptionSettings::SetUserPermissions(TkpUserPermissions Value) {
    CheckOwnerAccess();
    FUserPermissions = Value;
}

// TkpBasePDFCrypt

std::string TkpBasePDFCrypt::PadPassword(std::string_view Password) {
    std::string padded(Password.substr(0, EntrySize));
    padded.append(PasswordPadding, 0, EntrySize - padded.size());
    return padded;
}

std::string TkpBasePDFCrypt::ObjectKey(uint32_t ObjectNumber, uint32_t GenerationNumber) const {
    const size_t n = KeyLength();
    std::string input = FKey.substr(0, n);
    for (int i = 0; i < 3; ++i)
        input += static_cast<char>(ObjectNumber >> (8 * i));
    for (int i = 0; i < 2; ++i)
        input += static_cast<char>(GenerationNumber >> (8 * i));
    return TkpMD5::Digest(input).substr(0, std::min<size_t>(n + 5, TkpMD5::DigestSize));
}

void TkpBasePDFCrypt::CryptData(const void* Input, void* Output, size_t Length, uint32_t ObjectNumber,
                                uint32_t GenerationNumber) const {
    TkpRC4(ObjectKey(ObjectNumber, GenerationNumber)).Process(Input, Output, Length);
}

std::string TkpBasePDFCrypt::OwnerEntryKey(const std::string& PaddedOwnerPassword) const {
    std::string digest = TkpMD5::Digest(PaddedOwnerPassword);
    if (FRevision >= 3)
        for (int i = 0; i < 50; ++i)
            digest = TkpMD5::Digest(digest);
    return digest.substr(0, KeyLength());
}

std::string TkpBasePDFCrypt::ComputeFileKey(const std::string& PaddedUserPassword, uint32_t P) const {
    const size_t n = KeyLength();
    TkpMD5 md5;
    md5.Update(PaddedUserPassword);
    md5.Update(FOwnerKey);
    md5.Update(LittleEndian32(P));
    md5.Update(FFileID);
    std::string digest = md5.Finish();
    if (FRevision >= 3)
        for (int i = 0; i < 50; ++i)
            digest = TkpMD5::Digest(std::string_view(digest).substr(0, n));
    return digest.substr(0, n);
}

std::string TkpBasePDFCrypt::CryptPasses(const std::string& Key, std::string Data, bool Decrypt) const {
    if (FRevision < 3)
        return TkpRC4::Crypt(Key, Data);
    for (int pass = 0; pass < 20; ++pass) {
        const int i = Decrypt ? 19 - pass : pass;
        Data = TkpRC4::Crypt(XorKey(Key, static_cast<uint8_t>(i)), Data);
    }
    return Data;
}

std::string TkpBasePDFCrypt::ComputeUserEntry(const std::string& Key) const {
    if (FRevision < 3)
        return TkpRC4::Crypt(Key, PasswordPadding);
    std::string entry = CryptPasses(Key, TkpMD5::Digest(PasswordPadding + FFileID), false);
    entry.append(EntrySize - entry.size(), '\0');
    return entry;
}

// TkpPDFEncryption

TkpPDFEncryption::TkpPDFEncryption(const std::string& FileIDText1, const TkpPDFEncryptionSettings& Settings,
                                   const std::string& FileIDText2)
    : FOwnerPassword(Settings.FOwnerPassword), FUserPassword(Settings.FUserPassword) {
    FLevel = Settings.FLevel;
    FRevision = FLevel == el40bit ? 2 : 3;
    FPermissions = Settings.FUserPermissions;
    FFileID = TkpMD5::Digest(FileIDText1 + FileIDText2);
    ComputeKeys();
}

void TkpPDFEncryption::ComputeKeys() {
    FPaddedOwnerPassword = PadPassword(FOwnerPassword.empty() ? FUserPassword : FOwnerPassword);
    FPaddedUserPassword = PadPassword(FUserPassword);
    FOwnerKey = CryptPasses(OwnerEntryKey(FPaddedOwnerPassword), FPaddedUserPassword, false);
    FKey = ComputeFileKey(FPaddedUserPassword, static_cast<uint32_t>(PermissionValue()));
    FUserKey = ComputeUserEntry(FKey);
    FKey.resize(16, '\0');
}

int32_t TkpPDFEncryption::PermissionValue() const {
    // Bits 1 and 2 are always clear, and so are the ones of the level's unused permissions.
    uint32_t value = FLevel == el40bit ? static_cast<uint32_t>(-64) : static_cast<uint32_t>(-3904);
    for (const auto& bit : BasicPermissionBits)
        if (FPermissions.Contains(bit.Member))
            value |= BitValue(bit.Bit);
    if (FLevel == el128bit)
        for (const auto& bit : ExtendedPermissionBits)
            // High-resolution printing means nothing without printing.
            if (FPermissions.Contains(bit.Member) &&
                (bit.Member != AllowHighResPrint || FPermissions.Contains(AllowPrint)))
                value |= BitValue(bit.Bit);
    return static_cast<int32_t>(value);
}

void TkpPDFEncryption::EncryptData(const void* Input, void* Output, uint32_t ObjectNumber,
                                   uint32_t GenerationNumber, size_t Length) const {
    CryptData(Input, Output, Length, ObjectNumber, GenerationNumber);
}

std::string TkpPDFEncryption::EncryptData(std::string_view Bytes, uint32_t ObjectNumber,
                                          uint32_t GenerationNumber) const {
    std::string out(Bytes.size(), '\0');
    CryptData(Bytes.data(), out.data(), Bytes.size(), ObjectNumber, GenerationNumber);
    return out;
}

std::string TkpPDFEncryption::EncryptStringText(const TkpPDFStringObject& Str, uint32_t ObjectNumber,
                                                uint32_t GenerationNumber) const {
    return StringText(EncryptData(StringBytes(Str), ObjectNumber, GenerationNumber), Str.IsHex);
}

std::unique_ptr<TkpPDFDictObject> TkpPDFEncryption::EncryptDictionary() const {
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddName("/Filter", "/Standard");
    dict->AddObject("/O", HexString(FOwnerKey));
    dict->AddObject("/U", HexString(FUserKey));
    dict->AddInteger("/P", PermissionValue());
    dict->AddInteger("/V", FLevel == el40bit ? 1 : 2);
    dict->AddInteger("/R", FRevision);
    dict->AddInteger("/Length", static_cast<int32_t>(KeyLength() * 8));
    return dict;
}

std::unique_ptr<TkpPDFArrayObject> TkpPDFEncryption::FileIDArray() const {
    auto array = std::make_unique<TkpPDFArrayObject>();
    array->Add(HexString(FFileID));
    array->Add(HexString(FFileID));
    return array;
}

// TkpPDFDecrypt

TkpPDFDecrypt::TkpPDFDecrypt() {
    SetLevel(el128bit);
}

void TkpPDFDecrypt::SetLevel(TkpPDFEncryptionLevel Value) {
    FLevel = Value;
    FRevision = Value == el40bit ? 2 : 3;
}

void TkpPDFDecrypt::SetRevision(int Value) {
    if (Value == 2)
        FRevision = 2;
    else if (Value == 3 || Value == 4)
        FRevision = 3;
}

void TkpPDFDecrypt::SetFileID(const std::string& IDBytes) {
    if (IDBytes.size() != FileIDSize)
        throw Exception(SInvalidFileID);
    FFileID = IDBytes;
}

void TkpPDFDecrypt::SetOwnerKey(const std::string& Bytes) {
    if (Bytes.size() < EntrySize)
        throw Exception(SInvalidOwnerKey);
    FOwnerKey = Bytes.substr(0, EntrySize);
}

void TkpPDFDecrypt::SetUserKey(const std::string& Bytes) {
    if (Bytes.size() < EntrySize)
        throw Exception(SInvalidUserKey);
    FUserKey = Bytes.substr(0, EntrySize);
}

void TkpPDFDecrypt::SetPermissionValue(int64_t Value) {
    FP = static_cast<uint32_t>(Value);
}

void TkpPDFDecrypt::ReadEncryptDictionary(const TkpPDFDictObject& Encrypt, const TkpPDFObject* ID,
                                          TkpPDFEncryptionSettings& Settings) {
    CheckEncryptionMethod(Encrypt);

    if (ID && ID->IsNull())
        ID = nullptr;
    auto ids = dynamic_cast<const TkpPDFArrayObject*>(ID);
    auto first = ids ? dynamic_cast<const TkpPDFStringObject*>(ids->GetItem(0)) : nullptr;
    if (ID && !first)
        throw Exception(SInvalidFileID);
    if (first)
        SetFileID(StringBytes(*first));

    auto owner = dynamic_cast<const TkpPDFStringObject*>(Encrypt.GetValue("/O"));
    SetOwnerKey(owner ? StringBytes(*owner) : std::string());
    auto user = dynamic_cast<const TkpPDFStringObject*>(Encrypt.GetValue("/U"));
    SetUserKey(user ? StringBytes(*user) : std::string());

    int64_t p = 0;
    if (!IntegerValue(Encrypt.GetValue("/P"), p))
        throw EInvalidPermission(SInvalidPermission);
    SetPermissionValue(p);

    int64_t bits = 40;
    IntegerValue(Encrypt.GetValue("/Length"), bits);
    SetKeyBits(bits);
    SetLevel(bits == 40 ? el40bit : el128bit);
    int64_t revision = 0;
    if (IntegerValue(Encrypt.GetValue("/R"), revision))
        SetRevision(static_cast<int>(revision));

    Settings.FEnabled = true;
    Settings.FLevel = FLevel;
    Settings.FUserPermissions = PermissionsFromP();
}

int TkpPDFDecrypt::CheckUserPassword(const std::string& Password) {
    const std::string key = ComputeFileKey(PadPassword(Password), FP);
    bool accepted;
    if (FRevision < 3)
        accepted = TkpRC4::Crypt(key, FUserKey) == PasswordPadding;
    else
        // Only the first 16 bytes of U are defined; the rest is arbitrary padding.
        accepted =
            CryptPasses(key, FUserKey.substr(0, 16), true) == TkpMD5::Digest(PasswordPadding + FFileID);
    if (!accepted)
        return -1;
    FKey = key;
    FKey.resize(16, '\0');
    return 0;
}

int TkpPDFDecrypt::CheckOwnerPassword(const std::string& Password, std::string& UserPassword) {
    const std::string padded = CryptPasses(OwnerEntryKey(PadPassword(Password)), FOwnerKey, true);
    const std::string candidate = padded.substr(0, padded.find(PasswordPadding.substr(0, 2)));
    if (CheckUserPassword(candidate) != 0)
        return -1;
    UserPassword = candidate;
    return 0;
}

void TkpPDFDecrypt::RestrictPermissions() {
    for (const auto& bit : BasicPermissionBits)
        if (!(FP & BitValue(bit.Bit)))
            FPermissions.Exclude(bit.Member);
    if (FRevision >= 3)
        for (const auto& bit : ExtendedPermissionBits)
            if (!(FP & BitValue(bit.Bit)))
                FPermissions.Exclude(bit.Member);
}

TkpUserPermissions TkpPDFDecrypt::PermissionsFromP() const {
    TkpUserPermissions permissions;
    for (const auto& bit : BasicPermissionBits)
        if (FP & BitValue(bit.Bit))
            permissions.Include(bit.Member);
    if (FKeyBits == 128)
        for (const auto& bit : ExtendedPermissionBits)
            if (FP & BitValue(bit.Bit))
                permissions.Include(bit.Member);
    return permissions;
}

bool TkpPDFDecrypt::Authenticate(TkpPDFEncryptionSettings& Settings, const std::string& Password) {
    std::string userPassword;
    if (CheckOwnerPassword(Password, userPassword) == 0) {
        FIsOwner = true;
        Settings.FEnabled = true;
        Settings.FOwnerPassword = Password;
        Settings.FUserPassword = userPassword;
        Settings.FUserPermissions = FPermissions;
        Settings.FLevel = FLevel;
        return true;
    }
    if (CheckUserPassword(Password) != 0)
        return false;
    FIsOwner = false;
    RestrictPermissions();
    Settings.FEnabled = true;
    Settings.FUserPassword = Password;
    Settings.FOwnerPassword = MakeUpOwnerPassword();
    Settings.FUserPermissions = FPermissions;
    Settings.FLevel = FLevel;
    Settings.FOwnerAccess = false;
    return true;
}

std::string TkpPDFDecrypt::DecryptString(std::string_view Bytes, uint32_t ObjectNumber,
                                         uint32_t GenerationNumber) const {
    std::string out(Bytes.size(), '\0');
    CryptData(Bytes.data(), out.data(), Bytes.size(), ObjectNumber, GenerationNumber);
    return out;
}

void TkpPDFDecrypt::DecryptStream(TkpMemoryStream& Stream, uint32_t ObjectNumber,
                                  uint32_t GenerationNumber) const {
    std::string& data = Stream.Memory();
    CryptData(data.data(), data.data(), data.size(), ObjectNumber, GenerationNumber);
}

void TkpPDFDecrypt::DecryptStringObject(TkpPDFStringObject& Str, uint32_t ObjectNumber,
                                        uint32_t GenerationNumber) const {
    Str.Value = StringValue(DecryptString(StringBytes(Str), ObjectNumber, GenerationNumber), Str.IsHex);
}
