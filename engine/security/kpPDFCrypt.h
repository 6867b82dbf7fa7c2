// The standard security handler (RC4 keyed through MD5 with keys of 40 to 128 bits, AES-128 crypt filters,
// AES-256): the encryption settings a document carries, the encrypting side for the output and the
// decrypting side for protected inputs.
#pragma once

#include "kpClasses.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TkpMemoryStream;
class TkpPDFArrayObject;
class TkpPDFDictObject;
class TkpPDFObject;
class TkpPDFStringObject;

// RC4 at 40 bits (revision 2), RC4 at 128 bits (revision 3), AES-128 (revision 4), AES-256 (revision 6).
enum TkpPDFEncryptionLevel : uint8_t { el40bit = 0, el128bit = 1, elAES128bit = 2, elAES256bit = 3 };

// How a crypt filter encrypts strings or streams.
enum class TkpCryptMethod : uint8_t { None, RC4, AESV2, AESV3 };

enum class TkpUserPermissionsType : uint8_t {
    AllowCopy,
    AllowModify,
    AllowPrint,
    AllowAnnotation,
    AllowFormFill,
    AllowAccessibility,
    AllowDocAssembly,
    AllowHighResPrint,
};

// A set of TkpUserPermissionsType, one bit per member (bit i for the i-th member).
class TkpUserPermissions : public TkpSet<TkpUserPermissionsType> {
public:
    using TkpSet::TkpSet;
    constexpr TkpUserPermissions() = default;
    constexpr TkpUserPermissions(TkpSet Set) : TkpSet(Set) {}
    static constexpr TkpUserPermissions All() { return FromBits(0xFF); }
    static constexpr TkpUserPermissions FromByte(uint8_t Bits) { return FromBits(Bits); }
};

extern const char* const SUserCannotChangeEncryption; // "User cannot change encryption settings"

// What the document component publishes as its Encryption property. Once a protected input has been opened
// with the user password only, OwnerAccess is False and every setter refuses to change anything.
class TkpPDFEncryptionSettings {
public:
    // Whether the current user may change the settings: the decryptor clears the flag, and a document binds
    // the check to its own IsOwner, so that both have to allow it.
    bool OwnerAccess() const { return FOwnerAccess && (!FOwnerCheck || FOwnerCheck()); }
    void SetOwnerAccess(bool Value) { FOwnerAccess = Value; }
    void SetOwnerCheck(std::function<bool()> Check) { FOwnerCheck = std::move(Check); }

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    TkpPDFEncryptionLevel Level() const { return FLevel; }
    void SetLevel(TkpPDFEncryptionLevel Value);
    // Empty while OwnerAccess is False: the owner password is nobody else's business.
    std::string OwnerPassword() const { return OwnerAccess() ? FOwnerPassword : std::string(); }
    void SetOwnerPassword(const std::string& Value);
    std::string UserPassword() const { return FUserPassword; }
    // Setting the value it has already changes nothing: after an owner open of an AES-256 input whose user
    // password nobody told, the input's user entry is kept until a new user password is set.
    void SetUserPassword(const std::string& Value);
    TkpUserPermissions UserPermissions() const { return FUserPermissions; }
    void SetUserPermissions(TkpUserPermissions Value);

private:
    // The security handler fills the fields directly: it must work also while the settings are locked.
    friend class TkpPDFEncryption;
    friend class TkpPDFDecrypt;

    void CheckOwnerAccess() const;

    bool FOwnerAccess = true;
    std::function<bool()> FOwnerCheck;
    bool FEnabled = false;
    TkpPDFEncryptionLevel FLevel = el128bit;
    std::string FOwnerPassword;
    std::string FUserPassword;
    TkpUserPermissions FUserPermissions = TkpUserPermissions::All();
    // From an AES-256 input opened with the owner password: /U, /UE and the file key, so that the output
    // opens with the input's user password without anybody knowing it. Empty when not needed.
    std::string FKeptUserEntry, FKeptUserKey, FKeptFileKey;
    int FKeptRevision = 0;
};

// What both sides share: the parameters of the /Encrypt dictionary, the file key and the object keys.
class TkpBasePDFCrypt {
public:
    static constexpr size_t EntrySize = 32;    // of /O, /U and a padded password, revisions 2 to 4
    static constexpr size_t AESEntrySize = 48; // of /O and /U, revisions 5 and 6
    static constexpr size_t FileIDSize = 16;

    virtual ~TkpBasePDFCrypt() = default;

    TkpPDFEncryptionLevel Level() const { return FLevel; }
    // The revision of the algorithms: 2 (40 bits), 3 (RC4 keys up to 128 bits), 4 (crypt filters), 5 or 6
    // (AES-256).
    int Revision() const { return FRevision; }
    // Key length n in bytes: 5 to 16 for RC4, 16 for AES-128, 32 for AES-256.
    size_t KeyLength() const { return FKeyLength; }
    // The first /ID string (any length), or empty.
    const std::string& FileID() const { return FFileID; }
    // /O and /U: 32 bytes each, 48 at revisions 5 and 6.
    const std::string& OwnerKey() const { return FOwnerKey; }
    const std::string& UserKey() const { return FUserKey; }
    // /OE, /UE and /Perms of revisions 5 and 6 (32, 32 and 16 bytes), else empty.
    const std::string& OwnerEncryptedKey() const { return FOwnerEncryptedKey; }
    const std::string& UserEncryptedKey() const { return FUserEncryptedKey; }
    const std::string& PermsEntry() const { return FPerms; }
    TkpCryptMethod StringMethod() const { return FStringMethod; }
    TkpCryptMethod StreamMethod() const { return FStreamMethod; }
    // False when /EncryptMetadata false leaves the metadata streams in clear.
    bool EncryptMetadata() const { return FEncryptMetadata; }
    // The n bytes of the file key (zeros until a password was accepted on the reading side).
    std::string FileKey() const { return FKey.substr(0, KeyLength()); }
    TkpUserPermissions Permissions() const { return FPermissions; }

    // The key for the strings and stream data of one object: RC4 by default, or for Method.
    std::string ObjectKey(uint32_t ObjectNumber, uint32_t GenerationNumber,
                          TkpCryptMethod Method = TkpCryptMethod::RC4) const;

    // A password cut to 32 bytes and completed with the standard padding string.
    static std::string PadPassword(std::string_view Password);

protected:
    TkpBasePDFCrypt() = default;

    // Encrypts or decrypts the strings or stream data of one object with Method. AES data is its IV followed
    // by the padded blocks; a damaged one raises ECryptoError.
    std::string CryptData(std::string_view Data, uint32_t ObjectNumber, uint32_t GenerationNumber,
                          TkpCryptMethod Method, bool Encrypt) const;
    // The RC4 key that encrypts the padded user password into /O.
    std::string OwnerEntryKey(const std::string& PaddedOwnerPassword) const;
    // The file key (its first n bytes) for a padded user password, the stored /O, P and identifier.
    std::string ComputeFileKey(const std::string& PaddedUserPassword, uint32_t P) const;
    // /U for a file key.
    std::string ComputeUserEntry(const std::string& Key) const;
    // Revision 3 runs RC4 twenty times, each pass under the key XORed with the pass number.
    std::string CryptPasses(const std::string& Key, std::string Data, bool Decrypt) const;
    // The password hash of revisions 5 (SHA-256) and 6 (the iterated SHA-2 and AES hash).
    std::string PasswordHash(std::string_view Password, std::string_view Salt,
                             std::string_view UserEntry) const;
    // The 16 bytes of /Perms before encryption.
    std::string PermsBlock(uint32_t P, std::string_view Tail) const;
    // Sets revision, key length and methods for an output level.
    void SetUpLevel(TkpPDFEncryptionLevel Level);

    TkpPDFEncryptionLevel FLevel = el128bit;
    int FRevision = 3;
    size_t FKeyLength = 16;
    TkpCryptMethod FStringMethod = TkpCryptMethod::RC4;
    TkpCryptMethod FStreamMethod = TkpCryptMethod::RC4;
    bool FEncryptMetadata = true;
    std::string FFileID;
    std::string FOwnerKey = std::string(EntrySize, '\0');
    std::string FUserKey = std::string(EntrySize, '\0');
    std::string FOwnerEncryptedKey;
    std::string FUserEncryptedKey;
    std::string FPerms;
    std::string FKey = std::string(32, '\0');
    TkpUserPermissions FPermissions = TkpUserPermissions::All();
};

// The encrypting side, for the output file. File identifier and keys are fixed when it is created.
class TkpPDFEncryption : public TkpBasePDFCrypt {
public:
    // The file identifier is MD5 of FileIDText1, FileIDText2 and 16 bytes from the system's random
    // generator, so that no two outputs share a file key. The passwords are the settings' fields, not the
    // guarded property: a locked document still encrypts with its own owner password.
    TkpPDFEncryption(const std::string& FileIDText1, const TkpPDFEncryptionSettings& Settings,
                     const std::string& FileIDText2);

    // /P for the permissions and the level.
    int32_t PermissionValue() const;

    // Encrypts the strings or stream data of output object ObjectNumber. RC4 keeps the length; AES adds a
    // random IV of 16 bytes and 1 to 16 bytes of padding.
    std::string EncryptData(std::string_view Bytes, uint32_t ObjectNumber,
                            uint32_t GenerationNumber = 0) const;
    // The encrypted form of a string object in PDF syntax, in the string's own form (literal or hexadecimal).
    std::string EncryptStringText(const TkpPDFStringObject& Str, uint32_t ObjectNumber,
                                  uint32_t GenerationNumber = 0) const;

    // The /Encrypt dictionary: /Filter, /O, /U, (/OE, /UE,) /P, (/Perms,) /V, /R, /Length and, from
    // revision 4 on, the crypt filter /StdCF for strings and streams.
    std::unique_ptr<TkpPDFDictObject> EncryptDictionary() const;
    // The trailer's /ID: two identical hexadecimal strings of the file identifier.
    std::unique_ptr<TkpPDFArrayObject> FileIDArray() const;

protected:
    // Revisions 2 to 4, from the fields: a test's subclass may set a key length or identifier of its own.
    void ComputeKeys();

private:
    // Revision 6: random salts and file key, or the user entry kept from the input.
    void ComputeAESKeys(const TkpPDFEncryptionSettings& Settings);

    std::string FOwnerPassword;
    std::string FUserPassword;
    std::string FPaddedOwnerPassword;
    std::string FPaddedUserPassword;
};

// The decrypting side, for a protected input.
class TkpPDFDecrypt : public TkpBasePDFCrypt {
public:
    TkpPDFDecrypt();

    // Takes the parameters from the /Encrypt dictionary and the trailer's /ID (nil when absent), then puts
    // Enabled, the level and the permissions of /P into Settings. Other handlers and unknown methods are
    // refused with a message that names them.
    void ReadEncryptDictionary(const TkpPDFDictObject& Encrypt, const TkpPDFObject* ID,
                               TkpPDFEncryptionSettings& Settings);

    // The bytes of the first /ID string, used as they are.
    void SetFileID(const std::string& IDBytes);
    // The bytes of /O and /U: fewer than 32 (48 at revisions 5 and 6) raise "Invalid Owner Key." / "Invalid
    // User Key.", more are cut. The revision must be set first.
    void SetOwnerKey(const std::string& Bytes);
    void SetUserKey(const std::string& Bytes);
    // /P as read; its low 32 bits count, so the signed and the unsigned writing give the same value.
    void SetPermissionValue(int64_t Value);
    int32_t PermissionValue() const { return static_cast<int32_t>(FP); }
    // Also sets the revision that belongs to the level.
    void SetLevel(TkpPDFEncryptionLevel Value);
    // /R from the dictionary, for RC4 without crypt filters: 2 takes the revision 2 algorithms, 3 and 4 those
    // of revision 3.
    void SetRevision(int Value);

    // 0 when Password is the owner password, and then UserPassword is the user password found in /O;
    // -1 otherwise.
    int CheckOwnerPassword(const std::string& Password, std::string& UserPassword);
    // 0 when Password is the user password, -1 otherwise. On success the file key is set.
    int CheckUserPassword(const std::string& Password);
    // Clears from the permission set each member whose /P bit is clear.
    void RestrictPermissions();
    // The permissions /P gives a user; bits 9 to 12 count from revision 3 on.
    TkpUserPermissions PermissionsFromP() const;

    // Tries Password as owner, then as user password, and fills Settings accordingly. A user-password open
    // locks Settings and gives them an owner password nobody knows. False, and nothing changed, when
    // Password is neither.
    bool Authenticate(TkpPDFEncryptionSettings& Settings, const std::string& Password);
    bool IsOwner() const { return FIsOwner; }

    // A damaged AES string or stream raises ECryptoError.
    std::string DecryptString(std::string_view Bytes, uint32_t ObjectNumber, uint32_t GenerationNumber) const;
    // Decrypts the whole content in place; the position is kept (within the new length).
    void DecryptStream(TkpMemoryStream& Stream, uint32_t ObjectNumber, uint32_t GenerationNumber) const;
    // The same for a stream whose dictionary is known: metadata left in clear and streams whose /Crypt
    // filter says /Identity are not touched, a /Crypt filter is taken out of /Filter, and /Length follows
    // the decrypted size.
    void DecryptStream(TkpMemoryStream& Stream, TkpPDFDictObject* Dictionary, uint32_t ObjectNumber,
                       uint32_t GenerationNumber) const;
    // Replaces a string object's value by its decrypted bytes, in the string's own form.
    void DecryptStringObject(TkpPDFStringObject& Str, uint32_t ObjectNumber, uint32_t GenerationNumber) const;

private:
    // Revisions 5 and 6: checks a password against /U (or /O) and, when it fits, takes the file key from
    // /UE (or /OE) and checks /Perms.
    bool CheckAESPassword(const std::string& Password, bool Owner);
    void CheckPerms() const;
    // Reads the crypt filters of /V 4 and /V 5.
    void ReadCryptFilters(const TkpPDFDictObject& Encrypt, int64_t Version);

    uint32_t FP = 0;
    bool FIsOwner = false;
    // False after an owner open of an AES-256 file whose user password is not the empty one.
    bool FUserPasswordKnown = true;
    // The crypt filter a stream's /Crypt filter may name besides /Identity.
    std::vector<std::string> FCryptFilters;
};
