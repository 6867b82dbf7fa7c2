/*
 * Implements the PDF standard security handler for both writing and reading. TkpBasePDFCrypt holds
 * the state the two directions share (revision, key length, file key, /O and /U entries, file ID,
 * string and stream methods) and derives each object's key from it. TkpPDFEncryption computes all
 * its keys from a TkpPDFEncryptionSettings in its constructor, then encrypts data and builds
 * /Encrypt and /ID. TkpPDFDecrypt must first read the /Encrypt dictionary and then be
 * authenticated with a password, which sets the FKey that every decrypt call uses. Authenticate
 * writes back into the settings, so a decrypted document can be protected again.
 */
#include "kpPDFCrypt.h"

#include "kpClasses.h"
#include "kpCrypto.h"
#include "kpMD5.h"
#include "kpPDFObjects.h"
#include "kpRC4.h"
#include "kpSASLprep.h"
#include "kpStreams.h"

#include <algorithm>

const char* const SUserCannotChangeEncryption = "User cannot change encryption settings";

namespace {

const char* const SInvalidFileID = "Invalid FileId.";
const char* const SInvalidOwnerKey = "Invalid Owner Key.";
const char* const SInvalidUserKey = "Invalid User Key.";
const char* const SInvalidPermission = "Invalid permission in encryption dictionary";
const char* const SUnsupportedEncryption = "Unsupported encryption method: %s";
const char* const SUnsupportedHandler =
    "Unsupported security handler: %s (only the standard password handler is supported)";
const char* const SInvalidEncryptEntry = "Invalid %s in encryption dictionary";
const char* const SPermsMismatch = "Damaged encryption dictionary: /Perms does not match /P";
const char* const SDamagedObjectData = "%s (object %u %u)";
const char* const SAESShorterThanIV = "Damaged AES data: %d bytes, shorter than its IV";
const char* const SUserPasswordUnknown =
    "The user password of the protected input is not known; give a new one to protect the output at "
    "another level";

// Names from a hostile file are cut in messages.
constexpr size_t MaxNameInMessage = 40;

// AES-256 passwords count with their first 127 bytes of UTF-8.
constexpr size_t MaxAESPasswordLength = 127;
// Each /U and /O entry of revisions 5 and 6 is a 32-byte hash followed by two salts of this size.
// Bytes 32 to 39 check the password; bytes 40 to 47 give the key that unwraps the file key.
constexpr size_t SaltSize = 8;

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
// Bits 3 to 6 count at every level. The extended bits are read only from revision 3 on and are
// written for every level except 40-bit.
constexpr TkpPermissionBit BasicPermissionBits[] = {
    {3, AllowPrint}, {4, AllowModify}, {5, AllowCopy}, {6, AllowAnnotation}};
constexpr TkpPermissionBit ExtendedPermissionBits[] = {
    {9, AllowFormFill}, {10, AllowAccessibility}, {11, AllowDocAssembly}, {12, AllowHighResPrint}};

// Bit 1 is the lowest: BitValue(3) is 4 and BitValue(12) is 2048.
constexpr uint32_t BitValue(int Bit) {
    return 1u << (Bit - 1);
}

// Least significant byte first, as the file key hash and the /Perms block need it: 0x12345678
// gives the bytes 78 56 34 12.
std::string LittleEndian32(uint32_t Value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(Value >> (8 * i));
    return bytes;
}

// XORs every byte of the key with the same value; CryptPasses builds its 20 pass keys this way.
std::string XorKey(const std::string& Key, uint8_t Value) {
    std::string key = Key;
    for (char& c : key)
        c = static_cast<char>(static_cast<uint8_t>(c) ^ Value);
    return key;
}

// For a single block or whole blocks encrypted without padding, namely the wrapped file keys and
// /Perms.
const std::string ZeroIV(kpCrypto::AESBlockSize, '\0');

std::string ShortName(const std::string& Name) {
    return Name.size() <= MaxNameInMessage ? Name : Name.substr(0, MaxNameInMessage) + "...";
}

// A password as the AES-256 handler hashes it.
std::string AESPassword(std::string_view Password) {
    // The password is prepared first and cut afterwards, so the byte limit applies to the prepared
    // form.
    return SASLprepPassword(Password).substr(0, MaxAESPasswordLength);
}

// The owner password given to a document opened with the user password: nobody learns it, so nobody can
// take the document's protection off with it.
std::string MakeUpOwnerPassword() {
    // The random part gives a different password on each call.
    return GeneratedPasswordWord + HexEncode(kpCrypto::RandomBytes(GeneratedPasswordRandomBytes));
}

// The bytes a string object stands for. A literal string holds them raw: the reader has resolved its
// escapes already, and resolving them again would change every backslash among the bytes.
std::string StringBytes(const TkpPDFStringObject& Str) {
    // A hex string object stores its hex digits, which are decoded here.
    return Str.IsHex ? HexDecode(Str.Content()) : Str.Content();
}

// A string in PDF syntax, escaped for the output file.
std::string StringText(const std::string& Bytes, bool IsHex) {
    // Unlike StringValue, a literal is escaped here, because this text is written straight into
    // the file.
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

// A null dictionary gives null, so lookups can be chained through entries that may be missing.
const TkpPDFObject* GetEntry(const TkpPDFDictObject* Dict, const std::string& Key) {
    return Dict ? Dict->GetValue(Key) : nullptr;
}

// The value of an integer object of either size.
bool IntegerValue(const TkpPDFObject* Obj, int64_t& Value) {
    // Both integer classes are accepted. On false, Value is left untouched, so callers preset
    // their default in it.
    if (Obj && Obj->IsInteger())
        Value = static_cast<const TkpPDFIntegerObject*>(Obj)->Value;
    else if (Obj && Obj->IsInt64())
        Value = static_cast<const TkpPDFInt64Object*>(Obj)->Value;
    else
        return false;
    return true;
}

// Empty when the object is missing or is not a name; callers treat that as absent.
std::string NameValue(const TkpPDFObject* Obj) {
    return Obj && Obj->IsName() ? static_cast<const TkpPDFNameObject*>(Obj)->Value : std::string();
}

bool BooleanValue(const TkpPDFObject* Obj, bool Default) {
    return Obj && Obj->IsBoolean() ? static_cast<const TkpPDFBooleanObject*>(Obj)->Value : Default;
}

[[noreturn]] void RaiseUnsupported(const std::string& Method) {
    throw Exception(FormatMessage(SUnsupportedEncryption, Method.c_str()));
}

// The bytes of a string entry of the /Encrypt dictionary, at least Size of them (more are cut).
std::string EntryBytes(const TkpPDFDictObject& Encrypt, const std::string& Key, size_t Size,
                       const std::string& Message) {
    // A missing entry, or one that is not a string, counts as empty and so fails the size check.
    auto str = dynamic_cast<const TkpPDFStringObject*>(Encrypt.GetValue(Key));
    const std::string bytes = str ? StringBytes(*str) : std::string();
    if (bytes.size() < Size)
        throw Exception(Message);
    return bytes.substr(0, Size);
}

} // namespace

// TkpPDFEncryptionSettings

void TkpPDFEncryptionSettings::CheckOwnerAccess() const {
    // Each setter runs this check before changing anything, so a refused change leaves the
    // settings as they were.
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
    // Setting the same password again keeps the entries Authenticate saved. A different password
    // drops them, because they belong to the input's user password.
    if (Value == FUserPassword)
        return;
    FUserPassword = Value;
    FKeptUserEntry.clear();
    FKeptUserKey.clear();
    FKeptFileKey.clear();
    FKeptRevision = 0;
}

void TkpPDFEncryptionSettings::SetUserPermissions(TkpUserPermissions Value) {
    CheckOwnerAccess();
    FUserPermissions = Value;
}

// TkpBasePDFCrypt

std::string TkpBasePDFCrypt::PadPassword(std::string_view Password) {
    // A longer password is cut to EntrySize bytes and a shorter one is completed from the start of
    // PasswordPadding, so an empty password gives the padding itself.
    std::string padded(Password.substr(0, EntrySize));
    padded.append(PasswordPadding, 0, EntrySize - padded.size());
    return padded;
}

void TkpBasePDFCrypt::SetUpLevel(TkpPDFEncryptionLevel Level) {
    FLevel = Level;
    // Metadata is encrypted unless a dictionary that is read later says otherwise.
    FEncryptMetadata = true;
    switch (Level) {
    case el40bit:
        FRevision = 2;
        FKeyLength = 5;
        break;
    case el128bit:
        FRevision = 3;
        FKeyLength = 16;
        break;
    case elAES128bit:
        FRevision = 4;
        FKeyLength = 16;
        break;
    case elAES256bit:
        FRevision = 6;
        FKeyLength = 32;
        break;
    }
    // Revision, key length in bytes and method are set together, so they always match the level.
    FStringMethod = FStreamMethod = Level == elAES128bit   ? TkpCryptMethod::AESV2
                                    : Level == elAES256bit ? TkpCryptMethod::AESV3
                                                           : TkpCryptMethod::RC4;
}

// For RC4 and AESV2, the key is the MD5 of the first KeyLength bytes of the file key, then three
// bytes of the object number and two of the generation number, each least significant first.
std::string TkpBasePDFCrypt::ObjectKey(uint32_t ObjectNumber, uint32_t GenerationNumber,
                                       TkpCryptMethod Method) const {
    // AES-256 uses the file key itself for every object.
    if (Method == TkpCryptMethod::AESV3)
        return FKey.substr(0, 32);
    const size_t n = KeyLength();
    std::string input = FKey.substr(0, n);
    for (int i = 0; i < 3; ++i)
        input += static_cast<char>(ObjectNumber >> (8 * i));
    for (int i = 0; i < 2; ++i)
        input += static_cast<char>(GenerationNumber >> (8 * i));
    // AESV2 appends the four bytes sAlT and keeps all 16 bytes of the digest.
    if (Method == TkpCryptMethod::AESV2)
        return TkpMD5::Digest(input + "sAlT");
    // RC4 keeps n + 5 bytes, at most 16. A 40-bit key (n = 5) gives 10 bytes; a 128-bit key gives
    // 16.
    return TkpMD5::Digest(input).substr(0, std::min<size_t>(n + 5, TkpMD5::DigestSize));
}

std::string TkpBasePDFCrypt::CryptData(std::string_view Data, uint32_t ObjectNumber,
                                       uint32_t GenerationNumber, TkpCryptMethod Method, bool Encrypt) const {
    if (Method == TkpCryptMethod::None)
        return std::string(Data);
    const std::string key = ObjectKey(ObjectNumber, GenerationNumber, Method);
    // RC4 is symmetric, so the Encrypt flag matters only for AES.
    if (Method == TkpCryptMethod::RC4)
        return TkpRC4::Crypt(key, Data);
    if (Encrypt) {
        // Each call gets a fresh random IV, placed in front of the ciphertext, where decryption
        // reads it back.
        const std::string iv = kpCrypto::RandomBytes(kpCrypto::AESBlockSize);
        return iv + kpCrypto::AESEncryptCBC(key, iv, Data, true);
    }
    try {
        // Decryption needs the 16-byte IV first, so 10 bytes of data fail here.
        if (Data.size() < kpCrypto::AESBlockSize)
            throw ECryptoError(FormatMessage(SAESShorterThanIV, static_cast<int>(Data.size())));
        // Some writers give an empty string as its IV alone.
        if (Data.size() == kpCrypto::AESBlockSize)
            return std::string();
        // The padding is checked and removed, so the result is 1 to 16 bytes shorter than the
        // ciphertext that follows the IV.
        return kpCrypto::AESDecryptCBC(key, Data.substr(0, kpCrypto::AESBlockSize),
                                       Data.substr(kpCrypto::AESBlockSize), true);
    } catch (const ECryptoError& e) {
        // The message is repeated with the object and generation numbers, so the damaged object
        // can be found in the file.
        throw ECryptoError(
            FormatMessage(SDamagedObjectData, e.Message().c_str(), ObjectNumber, GenerationNumber));
    }
}

// This is the RC4 key that wraps the padded user password into /O. It is the MD5 of the padded
// owner password, rehashed 50 times from revision 3 on, and cut to KeyLength bytes.
std::string TkpBasePDFCrypt::OwnerEntryKey(const std::string& PaddedOwnerPassword) const {
    std::string digest = TkpMD5::Digest(PaddedOwnerPassword);
    // Each pass hashes the first n bytes, as for the file key: so do the peers, and for keys shorter than
    // 128 bits it is not the same as hashing all 16.
    if (FRevision >= 3)
        for (int i = 0; i < 50; ++i)
            digest = TkpMD5::Digest(std::string_view(digest).substr(0, KeyLength()));
    return digest.substr(0, KeyLength());
}

// The format fixes the order of the inputs: padded user password, /O, /P as four little-endian
// bytes, then the file ID. FOwnerKey and FFileID must therefore be set before this runs.
std::string TkpBasePDFCrypt::ComputeFileKey(const std::string& PaddedUserPassword, uint32_t P) const {
    const size_t n = KeyLength();
    TkpMD5 md5;
    md5.Update(PaddedUserPassword);
    md5.Update(FOwnerKey);
    md5.Update(LittleEndian32(P));
    md5.Update(FFileID);
    // Revision 4 keeps the metadata in clear only with a key of its own.
    if (FRevision >= 4 && !FEncryptMetadata)
        md5.Update(std::string(4, '\xFF'));
    std::string digest = md5.Finish();
    if (FRevision >= 3)
        for (int i = 0; i < 50; ++i)
            digest = TkpMD5::Digest(std::string_view(digest).substr(0, n));
    return digest.substr(0, n);
}

// Revision 2 encrypts once with Key. Later revisions make 20 RC4 passes, pass i using Key XORed
// with i. Decrypting runs the keys from 19 down to 0, which undoes the passes in reverse order.
std::string TkpBasePDFCrypt::CryptPasses(const std::string& Key, std::string Data, bool Decrypt) const {
    if (FRevision < 3)
        return TkpRC4::Crypt(Key, Data);
    for (int pass = 0; pass < 20; ++pass) {
        const int i = Decrypt ? 19 - pass : pass;
        Data = TkpRC4::Crypt(XorKey(Key, static_cast<uint8_t>(i)), Data);
    }
    return Data;
}

// At revision 2, /U is the padding encrypted with the file key. From revision 3 on, it is the MD5
// of padding and file ID put through 20 passes, which gives 16 bytes; zeros fill it to EntrySize.
std::string TkpBasePDFCrypt::ComputeUserEntry(const std::string& Key) const {
    if (FRevision < 3)
        return TkpRC4::Crypt(Key, PasswordPadding);
    std::string entry = CryptPasses(Key, TkpMD5::Digest(PasswordPadding + FFileID), false);
    entry.append(EntrySize - entry.size(), '\0');
    return entry;
}

// Revision 5 takes one SHA-256 of password, salt and user entry; revision 6 refines that hash in
// the loop below. UserEntry is empty for user checks and is the 48-byte /U for owner checks.
std::string TkpBasePDFCrypt::PasswordHash(std::string_view Password, std::string_view Salt,
                                          std::string_view UserEntry) const {
    std::string input(Password);
    input.append(Salt);
    input.append(UserEntry);
    std::string k = kpCrypto::SHA256(input);
    if (FRevision < 6)
        return k;
    // Declared outside the loop so their memory is reused from round to round.
    std::string block;
    std::string repeated;
    for (int round = 0;;) {
        block.assign(Password);
        block += k;
        block.append(UserEntry);
        repeated.clear();
        // AES runs here without padding, so the input must be whole blocks. Sixty-four copies of
        // any length are always a multiple of 16.
        repeated.reserve(block.size() * 64);
        for (int i = 0; i < 64; ++i)
            repeated += block;
        // The first 16 bytes of the current hash are the AES-128 key and the next 16 the IV. Every
        // hash used gives at least 32 bytes.
        const std::string e = kpCrypto::AESEncryptCBC(std::string_view(k).substr(0, 16),
                                                      std::string_view(k).substr(16, 16), repeated, false);
        // The first 16 bytes as a big number modulo 3 equal the sum of those bytes modulo 3.
        unsigned sum = 0;
        for (size_t i = 0; i < 16; ++i)
            sum += static_cast<uint8_t>(e[i]);
        // The remainder chooses the next hash, so k is 32, 48 or 64 bytes long between rounds.
        switch (sum % 3) {
        case 0:
            k = kpCrypto::SHA256(e);
            break;
        case 1:
            k = kpCrypto::SHA384(e);
            break;
        default:
            k = kpCrypto::SHA512(e);
            break;
        }
        ++round;
        // There are at least 64 rounds, then more until the last byte of e is at most round - 32.
        // After round 64, a last byte of 32 or less stops the loop; after round 70, one of 38 or
        // less does.
        if (round >= 64 && static_cast<uint8_t>(e.back()) <= round - 32)
            break;
    }
    // Only the first 32 bytes count, whichever hash the last round chose.
    return k.substr(0, 32);
}

// Builds the 16-byte plaintext of /Perms: P in bytes 0 to 3, four 0xFF bytes, T or F for
// FEncryptMetadata at byte 8, the letters adb at bytes 9 to 11, and four bytes of Tail.
std::string TkpBasePDFCrypt::PermsBlock(uint32_t P, std::string_view Tail) const {
    std::string block = LittleEndian32(P);
    block.append(4, '\xFF');
    block += FEncryptMetadata ? 'T' : 'F';
    block += "adb";
    block.append(Tail.substr(0, 4));
    return block;
}

// TkpPDFEncryption

TkpPDFEncryption::TkpPDFEncryption(const std::string& FileIDText1, const TkpPDFEncryptionSettings& Settings,
                                   const std::string& FileIDText2)
    : FOwnerPassword(Settings.FOwnerPassword), FUserPassword(Settings.FUserPassword) {
    // The level comes first, because it sets FRevision and FKeyLength, which every key computation
    // below uses.
    SetUpLevel(Settings.FLevel);
    FPermissions = Settings.FUserPermissions;
    // Random bytes are mixed in, so the ID is not fixed by the two texts alone.
    FFileID = TkpMD5::Digest(FileIDText1 + FileIDText2 + kpCrypto::RandomBytes(FileIDSize));
    // Only AES-256 can reuse a kept user entry. The other levels derive their file key from the
    // user password, which is unknown whenever an entry was kept.
    if (FLevel == elAES256bit)
        ComputeAESKeys(Settings);
    else if (!Settings.FKeptUserEntry.empty())
        throw Exception(SUserPasswordUnknown);
    else
        ComputeKeys();
}

void TkpPDFEncryption::ComputeAESKeys(const TkpPDFEncryptionSettings& Settings) {
    const std::string user = AESPassword(FUserPassword);
    // With no owner password, the owner entries are made from the user password.
    const std::string owner = FOwnerPassword.empty() ? user : AESPassword(FOwnerPassword);
    // Reusing the input's file key, user entries and revision keeps the unknown user password
    // valid for the output.
    if (!Settings.FKeptUserEntry.empty()) {
        FRevision = Settings.FKeptRevision;
        FKey = Settings.FKeptFileKey;
        FUserKey = Settings.FKeptUserEntry;
        FUserEncryptedKey = Settings.FKeptUserKey;
    } else {
        // A random 32-byte file key is wrapped for the user with the hash over the second salt. /U
        // holds the hash over the first salt followed by both salts, 48 bytes in all.
        FKey = kpCrypto::RandomBytes(32);
        const std::string salts = kpCrypto::RandomBytes(2 * SaltSize);
        FUserKey = PasswordHash(user, salts.substr(0, SaltSize), "") + salts;
        FUserEncryptedKey =
            kpCrypto::AESEncryptCBC(PasswordHash(user, salts.substr(SaltSize), ""), ZeroIV, FKey, false);
    }
    // The owner entries come after /U, because the owner hashes take in all 48 bytes of it.
    const std::string salts = kpCrypto::RandomBytes(2 * SaltSize);
    FOwnerKey = PasswordHash(owner, salts.substr(0, SaltSize), FUserKey) + salts;
    FOwnerEncryptedKey =
        kpCrypto::AESEncryptCBC(PasswordHash(owner, salts.substr(SaltSize), FUserKey), ZeroIV, FKey, false);
    // One block in ECB mode is CBC with a zero IV.
    FPerms = kpCrypto::AESEncryptCBC(
        FKey, ZeroIV, PermsBlock(static_cast<uint32_t>(PermissionValue()), kpCrypto::RandomBytes(4)), false);
}

void TkpPDFEncryption::ComputeKeys() {
    // As at AES-256, an empty owner password falls back to the user password.
    FPaddedOwnerPassword = PadPassword(FOwnerPassword.empty() ? FUserPassword : FOwnerPassword);
    FPaddedUserPassword = PadPassword(FUserPassword);
    // /O must exist before the file key is computed, because the file key hashes it.
    FOwnerKey = CryptPasses(OwnerEntryKey(FPaddedOwnerPassword), FPaddedUserPassword, false);
    FKey = ComputeFileKey(FPaddedUserPassword, static_cast<uint32_t>(PermissionValue()));
    // The user entry uses the KeyLength-byte key; FKey is filled with zeros to 32 bytes only
    // afterwards.
    FUserKey = ComputeUserEntry(FKey);
    FKey.resize(32, '\0');
}

int32_t TkpPDFEncryption::PermissionValue() const {
    // Bits 1 and 2 are always clear, and so are the ones of the level's unused permissions.
    uint32_t value = FLevel == el40bit ? static_cast<uint32_t>(-64) : static_cast<uint32_t>(-3904);
    for (const auto& bit : BasicPermissionBits)
        if (FPermissions.Contains(bit.Member))
            value |= BitValue(bit.Bit);
    // 40-bit files have no extended permissions, so those bits stay clear there.
    if (FLevel != el40bit)
        for (const auto& bit : ExtendedPermissionBits)
            // High-resolution printing means nothing without printing.
            if (FPermissions.Contains(bit.Member) &&
                (bit.Member != AllowHighResPrint || FPermissions.Contains(AllowPrint)))
                value |= BitValue(bit.Bit);
    return static_cast<int32_t>(value);
}

std::string TkpPDFEncryption::EncryptData(std::string_view Bytes, uint32_t ObjectNumber,
                                          uint32_t GenerationNumber) const {
    return CryptData(Bytes, ObjectNumber, GenerationNumber, FStreamMethod, true);
}

std::string TkpPDFEncryption::EncryptStringText(const TkpPDFStringObject& Str, uint32_t ObjectNumber,
                                                uint32_t GenerationNumber) const {
    // Strings use the stream method, which SetUpLevel made the same. The result keeps the string's
    // hex or literal form.
    return StringText(EncryptData(StringBytes(Str), ObjectNumber, GenerationNumber), Str.IsHex);
}

std::unique_ptr<TkpPDFDictObject> TkpPDFEncryption::EncryptDictionary() const {
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddName("/Filter", "/Standard");
    dict->AddObject("/O", HexString(FOwnerKey));
    dict->AddObject("/U", HexString(FUserKey));
    // /OE, /UE and /Perms exist only at revisions 5 and 6.
    if (FRevision >= 5) {
        dict->AddObject("/OE", HexString(FOwnerEncryptedKey));
        dict->AddObject("/UE", HexString(FUserEncryptedKey));
    }
    dict->AddInteger("/P", PermissionValue());
    if (FRevision >= 5)
        dict->AddObject("/Perms", HexString(FPerms));
    // /V is 5 for AES-256, 4 for AES-128, 1 for 40-bit RC4 and 2 for other RC4.
    const int32_t version = FRevision >= 5 ? 5 : FRevision == 4 ? 4 : FLevel == el40bit ? 1 : 2;
    dict->AddInteger("/V", version);
    dict->AddInteger("/R", FRevision);
    // /Length is in bits here but in bytes inside the crypt filter below.
    dict->AddInteger("/Length", static_cast<int32_t>(KeyLength() * 8));
    // From /V 4 on, strings and streams both name the single /StdCF filter, which holds the
    // method.
    if (version >= 4) {
        auto filter = std::make_unique<TkpPDFDictObject>();
        filter->AddName("/AuthEvent", "/DocOpen");
        filter->AddName("/CFM", version == 5 ? "/AESV3" : "/AESV2");
        filter->AddInteger("/Length", static_cast<int32_t>(KeyLength()));
        auto filters = std::make_unique<TkpPDFDictObject>();
        filters->AddObject("/StdCF", std::move(filter));
        dict->AddObject("/CF", std::move(filters));
        dict->AddName("/StmF", "/StdCF");
        dict->AddName("/StrF", "/StdCF");
    }
    return dict;
}

// Both ID strings carry the same value. The file key was derived from it, so this array must be
// written together with the dictionary.
std::unique_ptr<TkpPDFArrayObject> TkpPDFEncryption::FileIDArray() const {
    auto array = std::make_unique<TkpPDFArrayObject>();
    array->Add(HexString(FFileID));
    array->Add(HexString(FFileID));
    return array;
}

// TkpPDFDecrypt

TkpPDFDecrypt::TkpPDFDecrypt() {
    // Stays 128-bit RC4 until ReadEncryptDictionary sets the actual level.
    SetLevel(el128bit);
}

void TkpPDFDecrypt::SetLevel(TkpPDFEncryptionLevel Value) {
    SetUpLevel(Value);
}

void TkpPDFDecrypt::SetRevision(int Value) {
    // Only 2, 3 and 4 change the revision, and 4 is treated as 3. Any other value keeps the
    // revision SetLevel chose.
    if (Value == 2)
        FRevision = 2;
    else if (Value == 3 || Value == 4)
        FRevision = 3;
}

void TkpPDFDecrypt::SetFileID(const std::string& IDBytes) {
    FFileID = IDBytes;
}

void TkpPDFDecrypt::SetOwnerKey(const std::string& Bytes) {
    // Revisions 5 and 6 need the longer entry with its salts. A shorter string throws; a longer
    // one is cut.
    const size_t size = FRevision >= 5 ? AESEntrySize : EntrySize;
    if (Bytes.size() < size)
        throw Exception(SInvalidOwnerKey);
    FOwnerKey = Bytes.substr(0, size);
}

void TkpPDFDecrypt::SetUserKey(const std::string& Bytes) {
    const size_t size = FRevision >= 5 ? AESEntrySize : EntrySize;
    if (Bytes.size() < size)
        throw Exception(SInvalidUserKey);
    FUserKey = Bytes.substr(0, size);
}

void TkpPDFDecrypt::SetPermissionValue(int64_t Value) {
    // /P is kept as its unsigned bit pattern, so -3904 becomes 0xFFFFF0C0.
    FP = static_cast<uint32_t>(Value);
}

void TkpPDFDecrypt::ReadCryptFilters(const TkpPDFDictObject& Encrypt, int64_t Version) {
    auto filters = dynamic_cast<const TkpPDFDictObject*>(GetEntry(&Encrypt, "/CF"));
    FCryptFilters.clear();
    // Every filter name of /CF is collected; once the methods are resolved, only the name /StmF
    // uses remains.
    for (int32_t i = 0; filters && i < filters->Count(); ++i)
        FCryptFilters.push_back(filters->KeyAt(i));
    const auto methodOf = [&](const std::string& Name) {
        // An unnamed filter and /Identity both mean no encryption.
        if (Name.empty() || Name == "/Identity")
            return TkpCryptMethod::None;
        auto filter = dynamic_cast<const TkpPDFDictObject*>(GetEntry(filters, Name));
        if (!filter)
            RaiseUnsupported("crypt filter " + ShortName(Name) + " is not defined");
        const std::string method = NameValue(GetEntry(filter, "/CFM"));
        if (method.empty() || method == "/None")
            return TkpCryptMethod::None;
        // The method must match the version: /V2 and /AESV2 only with /V 4, /AESV3 only with /V 5.
        // Any other combination is refused.
        if (method == "/V2" && Version == 4)
            return TkpCryptMethod::RC4;
        if (method == "/AESV2" && Version == 4)
            return TkpCryptMethod::AESV2;
        if (method == "/AESV3" && Version == 5)
            return TkpCryptMethod::AESV3;
        RaiseUnsupported("crypt filter method " + ShortName(method) + " with /V " + IntegerToText(Version));
    };
    // A missing /StrF or /StmF resolves to None, which leaves those objects unencrypted.
    FStringMethod = methodOf(NameValue(Encrypt.GetValue("/StrF")));
    FStreamMethod = methodOf(NameValue(Encrypt.GetValue("/StmF")));
    // A stream may name another filter of /CF; only the one streams use by default is supported.
    const std::string streamFilter = NameValue(Encrypt.GetValue("/StmF"));
    std::erase_if(FCryptFilters, [&](const std::string& Name) { return Name != streamFilter; });
    // A missing /EncryptMetadata means true.
    FEncryptMetadata = BooleanValue(Encrypt.GetValue("/EncryptMetadata"), true);
}

void TkpPDFDecrypt::ReadEncryptDictionary(const TkpPDFDictObject& Encrypt, const TkpPDFObject* ID,
                                          TkpPDFEncryptionSettings& Settings) {
    const std::string handler = NameValue(Encrypt.GetValue("/Filter"));
    if (handler != "/Standard")
        throw Exception(
            FormatMessage(SUnsupportedHandler, handler.empty() ? "none named" : ShortName(handler).c_str()));

    int64_t version = 0;
    // A missing /V stays 0 and takes the RC4 branch.
    IntegerValue(Encrypt.GetValue("/V"), version);
    int64_t revision = 0;
    const bool hasRevision = IntegerValue(Encrypt.GetValue("/R"), revision);
    if (version <= 2) {
        // RC4 without crypt filters; /Length decides the key.
        int64_t bits = 40;
        IntegerValue(Encrypt.GetValue("/Length"), bits);
        // Only whole bytes from 40 to 128 bits are accepted. 40 gives el40bit; 48 to 128 give
        // el128bit, with the actual length set just below.
        if (bits < 40 || bits > 128 || bits % 8 != 0)
            RaiseUnsupported("RC4 with a key of " + IntegerToText(bits) + " bits");
        SetLevel(bits == 40 ? el40bit : el128bit);
        // Set after SetLevel, which would otherwise leave it at 5 or 16.
        FKeyLength = static_cast<size_t>(bits / 8);
        // SetLevel chose revision 2 or 3; /R may override it.
        if (hasRevision)
            SetRevision(static_cast<int>(revision));
    } else if (version == 4) {
        ReadCryptFilters(Encrypt, version);
        // The level is AES-128 when either method is AESV2. The revision is 4 whatever /R says.
        const bool aes = FStringMethod == TkpCryptMethod::AESV2 || FStreamMethod == TkpCryptMethod::AESV2;
        FLevel = aes ? elAES128bit : el128bit;
        FRevision = 4;
        FKeyLength = 16;
    } else if (version == 5) {
        // A missing /R leaves revision 0, which is refused like any other value.
        if (revision != 5 && revision != 6)
            RaiseUnsupported("AES-256 of revision " + IntegerToText(revision));
        ReadCryptFilters(Encrypt, version);
        FLevel = elAES256bit;
        FRevision = static_cast<int>(revision);
        FKeyLength = 32;
    } else {
        RaiseUnsupported("unknown algorithm (/V " + IntegerToText(version) + ")");
    }

    // /ID counts up to revision 4 only; its first string is used whatever its length.
    if (ID && ID->IsNull())
        ID = nullptr;
    // An /ID that is not an array, is empty, or does not start with a string throws up to revision
    // 4 and is ignored after that.
    auto ids = dynamic_cast<const TkpPDFArrayObject*>(ID);
    auto first = ids && ids->Count() > 0 ? dynamic_cast<const TkpPDFStringObject*>(ids->GetItem(0)) : nullptr;
    if (ID && !first && FRevision <= 4)
        throw Exception(SInvalidFileID);
    if (first)
        SetFileID(StringBytes(*first));

    // A missing /O or /U becomes empty and fails the size check of its setter.
    auto owner = dynamic_cast<const TkpPDFStringObject*>(Encrypt.GetValue("/O"));
    SetOwnerKey(owner ? StringBytes(*owner) : std::string());
    auto user = dynamic_cast<const TkpPDFStringObject*>(Encrypt.GetValue("/U"));
    SetUserKey(user ? StringBytes(*user) : std::string());
    // The wrapped keys are 32 bytes each and /Perms is one AES block.
    if (FRevision >= 5) {
        FOwnerEncryptedKey = EntryBytes(Encrypt, "/OE", 32, FormatMessage(SInvalidEncryptEntry, "/OE"));
        FUserEncryptedKey = EntryBytes(Encrypt, "/UE", 32, FormatMessage(SInvalidEncryptEntry, "/UE"));
        FPerms = EntryBytes(Encrypt, "/Perms", 16, FormatMessage(SInvalidEncryptEntry, "/Perms"));
    }

    int64_t p = 0;
    // /P is required; a missing or non-integer /P throws.
    if (!IntegerValue(Encrypt.GetValue("/P"), p))
        throw EInvalidPermission(SInvalidPermission);
    SetPermissionValue(p);

    Settings.FEnabled = true;
    Settings.FLevel = FLevel;
    // Passwords are still unknown here; Authenticate fills them in.
    Settings.FUserPermissions = PermissionsFromP();
}

// Tests the password against /O when Owner is set, against /U otherwise. The hash over the first
// salt must equal the entry's first 32 bytes. On success, the hash over the second salt unwraps
// /OE or /UE into FKey, and CheckPerms throws if /Perms disagrees with /P.
bool TkpPDFDecrypt::CheckAESPassword(const std::string& Password, bool Owner) {
    // Owner hashes take in the whole /U entry; user hashes take in nothing more.
    const std::string_view userEntry = Owner ? std::string_view(FUserKey) : std::string_view();
    const std::string& entry = Owner ? FOwnerKey : FUserKey;
    // The password as the format asks for it, and as given, for files written without the preparation.
    // The second only when it differs: each try costs a whole hash.
    std::vector<std::string> candidates{AESPassword(Password)};
    // The raw form is cut to the same 127 bytes.
    if (std::string given = Password.substr(0, MaxAESPasswordLength); given != candidates.front())
        candidates.push_back(std::move(given));
    for (const std::string& candidate : candidates) {
        if (PasswordHash(candidate, std::string_view(entry).substr(32, SaltSize), userEntry) !=
            entry.substr(0, 32))
            continue;
        const std::string key =
            PasswordHash(candidate, std::string_view(entry).substr(40, SaltSize), userEntry);
        // Decrypted without padding, because the 32-byte wrapped key is exactly two blocks.
        FKey = kpCrypto::AESDecryptCBC(key, ZeroIV, Owner ? FOwnerEncryptedKey : FUserEncryptedKey, false);
        CheckPerms();
        return true;
    }
    // On false, FKey keeps its earlier value.
    return false;
}

void TkpPDFDecrypt::CheckPerms() const {
    // /Perms is decrypted with the file key. Its bytes 9 to 11 must spell adb and its first four
    // must equal /P, which ties /P to the key.
    const std::string block = kpCrypto::AESDecryptCBC(FKey, ZeroIV, FPerms, false);
    if (block.compare(9, 3, "adb") != 0 || block.substr(0, 4) != LittleEndian32(FP))
        throw Exception(SPermsMismatch);
}

int TkpPDFDecrypt::CheckUserPassword(const std::string& Password) {
    // Returns 0 on a match and -1 otherwise. The RC4 revisions rebuild the file key from the
    // password and test it against /U.
    if (FRevision >= 5)
        return CheckAESPassword(Password, false) ? 0 : -1;
    const std::string key = ComputeFileKey(PadPassword(Password), FP);
    bool accepted;
    // At revision 2, decrypting /U with the key must give back the padding exactly.
    if (FRevision < 3)
        accepted = TkpRC4::Crypt(key, FUserKey) == PasswordPadding;
    else
        // Only the first 16 bytes of U are defined; the rest is arbitrary padding.
        accepted =
            CryptPasses(key, FUserKey.substr(0, 16), true) == TkpMD5::Digest(PasswordPadding + FFileID);
    if (!accepted)
        return -1;
    // FKey is set only on success, filled to 32 bytes as when encrypting.
    FKey = key;
    FKey.resize(32, '\0');
    return 0;
}

int TkpPDFDecrypt::CheckOwnerPassword(const std::string& Password, std::string& UserPassword) {
    if (FRevision >= 5) {
        if (!CheckAESPassword(Password, true))
            return -1;
        // The user password cannot be found from /O; only the empty one and the owner password itself can
        // be tried.
        const std::string ownerKey = FKey;
        // The empty user password is tried first; the owner password is tried as the user password
        // only if that fails.
        UserPassword = std::string();
        FUserPasswordKnown = CheckAESPassword(UserPassword, false);
        if (!FUserPasswordKnown && CheckAESPassword(Password, false)) {
            UserPassword = Password;
            FUserPasswordKnown = true;
        }
        // A successful user check overwrites FKey, so the owner's result is put back.
        FKey = ownerKey;
        return 0;
    }
    // The owner key decrypts /O back to the padded user password.
    const std::string padded = CryptPasses(OwnerEntryKey(PadPassword(Password)), FOwnerKey, true);
    // The padded password is cut at the first occurrence of the padding's leading two bytes; if
    // they do not occur, all 32 bytes are kept. The check below also sets FKey.
    const std::string candidate = padded.substr(0, padded.find(PasswordPadding.substr(0, 2)));
    if (CheckUserPassword(candidate) != 0)
        return -1;
    UserPassword = candidate;
    FUserPasswordKnown = true;
    return 0;
}

void TkpPDFDecrypt::RestrictPermissions() {
    // Removes from FPermissions every permission whose /P bit is clear. Extended bits count only
    // from revision 3.
    for (const auto& bit : BasicPermissionBits)
        if (!(FP & BitValue(bit.Bit)))
            FPermissions.Exclude(bit.Member);
    if (FRevision >= 3)
        for (const auto& bit : ExtendedPermissionBits)
            if (!(FP & BitValue(bit.Bit)))
                FPermissions.Exclude(bit.Member);
}

// Builds the set from /P alone, with the same bit rules as RestrictPermissions.
TkpUserPermissions TkpPDFDecrypt::PermissionsFromP() const {
    TkpUserPermissions permissions;
    for (const auto& bit : BasicPermissionBits)
        if (FP & BitValue(bit.Bit))
            permissions.Include(bit.Member);
    if (FRevision >= 3)
        for (const auto& bit : ExtendedPermissionBits)
            if (FP & BitValue(bit.Bit))
                permissions.Include(bit.Member);
    return permissions;
}

bool TkpPDFDecrypt::Authenticate(TkpPDFEncryptionSettings& Settings, const std::string& Password) {
    std::string userPassword;
    // The owner password is tried first, so a password that is both owner and user password opens
    // with owner rights.
    if (CheckOwnerPassword(Password, userPassword) == 0) {
        FIsOwner = true;
        Settings.FEnabled = true;
        Settings.FOwnerPassword = Password;
        Settings.FUserPassword = userPassword;
        Settings.FUserPermissions = FPermissions;
        Settings.FLevel = FLevel;
        // An output protected again keeps the input's user entry when its password is not known.
        Settings.FKeptUserEntry = FUserPasswordKnown ? std::string() : FUserKey;
        Settings.FKeptUserKey = FUserPasswordKnown ? std::string() : FUserEncryptedKey;
        Settings.FKeptFileKey = FUserPasswordKnown ? std::string() : FKey;
        Settings.FKeptRevision = FUserPasswordKnown ? 0 : FRevision;
        return true;
    }
    // If both checks fail, false is returned and the settings stay as they were.
    if (CheckUserPassword(Password) != 0)
        return false;
    FIsOwner = false;
    // A user open keeps only what /P grants.
    RestrictPermissions();
    Settings.FEnabled = true;
    Settings.FUserPassword = Password;
    // The output gets a random owner password, and owner access is withdrawn, so the settings'
    // setters refuse later changes.
    Settings.FOwnerPassword = MakeUpOwnerPassword();
    Settings.FUserPermissions = FPermissions;
    Settings.FLevel = FLevel;
    Settings.FOwnerAccess = false;
    return true;
}

std::string TkpPDFDecrypt::DecryptString(std::string_view Bytes, uint32_t ObjectNumber,
                                         uint32_t GenerationNumber) const {
    return CryptData(Bytes, ObjectNumber, GenerationNumber, FStringMethod, false);
}

void TkpPDFDecrypt::DecryptStream(TkpMemoryStream& Stream, uint32_t ObjectNumber,
                                  uint32_t GenerationNumber) const {
    // Without a dictionary, /Type and /Crypt filters are not considered, and the default stream
    // method applies.
    DecryptStream(Stream, nullptr, ObjectNumber, GenerationNumber);
}

namespace {

// Takes a /Crypt filter (always the first) out of a stream dictionary and returns the name of the crypt
// filter it asks for, or empty when there is none.
std::string TakeCryptFilter(TkpPDFDictObject& Dictionary) {
    // /DecodeParms matters only for the /Crypt entry. With a single filter name it is the
    // dictionary itself; with an array, its first item is.
    TkpPDFObject* filter = Dictionary.GetValue("/Filter");
    TkpPDFObject* parms = Dictionary.GetValue("/DecodeParms");
    auto* filters = dynamic_cast<TkpPDFArrayObject*>(filter);
    if (filters && filters->Count() > 0)
        filter = filters->GetItem(0);
    if (NameValue(filter) != "/Crypt")
        return std::string();
    auto* parmsList = dynamic_cast<TkpPDFArrayObject*>(parms);
    if (filters && parmsList && parmsList->Count() > 0)
        parms = parmsList->GetItem(0);
    std::string name = NameValue(GetEntry(dynamic_cast<TkpPDFDictObject*>(parms), "/Name"));
    // A /Crypt filter without /Name means /Identity.
    if (name.empty())
        name = "/Identity";
    // With further filters, only the first entry of /Filter and /DecodeParms is deleted, so the
    // rest still decode in order. Otherwise both entries are removed.
    if (filters && filters->Count() > 1) {
        filters->Delete(0);
        if (parmsList && parmsList->Count() > 0)
            parmsList->Delete(0);
    } else {
        Dictionary.Remove("/Filter");
        Dictionary.Remove("/DecodeParms");
    }
    return name;
}

} // namespace

void TkpPDFDecrypt::DecryptStream(TkpMemoryStream& Stream, TkpPDFDictObject* Dictionary,
                                  uint32_t ObjectNumber, uint32_t GenerationNumber) const {
    // The dictionary can turn encryption off; a named /Crypt filter is only accepted if it is the
    // default one.
    TkpCryptMethod method = FStreamMethod;
    if (Dictionary) {
        const std::string type = NameValue(Dictionary->GetValue("/Type"));
        // Cross-reference streams are never encrypted.
        if (type == "/XRef" || (!FEncryptMetadata && type == "/Metadata"))
            method = TkpCryptMethod::None;
        // The /Crypt filter is removed even when the type already turned encryption off, so later
        // decoding never meets it.
        const std::string crypt = TakeCryptFilter(*Dictionary);
        if (crypt == "/Identity")
            method = TkpCryptMethod::None;
        else if (!crypt.empty() &&
                 std::find(FCryptFilters.begin(), FCryptFilters.end(), crypt) == FCryptFilters.end())
            RaiseUnsupported("crypt filter " + ShortName(crypt) + " of a stream");
    }
    std::string& data = Stream.Memory();
    const size_t size = data.size();
    // AES output is shorter by the IV and the padding, so the old position is clamped to the new
    // size.
    const int64_t position = Stream.Position();
    data = CryptData(data, ObjectNumber, GenerationNumber, method, false);
    Stream.SetPosition(std::min<int64_t>(position, static_cast<int64_t>(data.size())));
    // /Length is rewritten only when the size changed, which happens for AES and not for RC4 or
    // None.
    if (Dictionary && data.size() != size)
        Dictionary->SetInteger("/Length", static_cast<int32_t>(data.size()));
}

void TkpPDFDecrypt::DecryptStringObject(TkpPDFStringObject& Str, uint32_t ObjectNumber,
                                        uint32_t GenerationNumber) const {
    // The decrypted bytes are stored back in the string's own hex or literal form.
    Str.Value = StringValue(DecryptString(StringBytes(Str), ObjectNumber, GenerationNumber), Str.IsHex);
}
