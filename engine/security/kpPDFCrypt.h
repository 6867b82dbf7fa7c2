// The standard security handler (RC4 keyed through MD5, 40 and 128 bits): the encryption settings a document
// carries, the encrypting side for the output and the decrypting side for protected inputs.
#pragma once

#include "kpClasses.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

class TkpMemoryStream;
class TkpPDFArrayObject;
class TkpPDFDictObject;
class TkpPDFObject;
class TkpPDFStringObject;

enum TkpPDFEncryptionLevel : uint8_t { el40bit = 0, el128bit = 1 };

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
};

// What both sides share: the parameters of the /Encrypt dictionary, the file key and the object keys.
class TkpBasePDFCrypt {
public:
    static constexpr size_t EntrySize = 32; // of /O, /U and a padded password
    static constexpr size_t FileIDSize = 16;

    virtual ~TkpBasePDFCrypt() = default;

    TkpPDFEncryptionLevel Level() const { return FLevel; }
    // The revision of the algorithms, 2 (40 bits) or 3 (128 bits).
    int Revision() const { return FRevision; }
    // Key length n in bytes: 5 or 16.
    size_t KeyLength() const { return FLevel == el40bit ? 5 : 16; }
    // Empty, or the 16 bytes of the file identifier.
    const std::string& FileID() const { return FFileID; }
    // The 32 bytes of /O and /U.
    const std::string& OwnerKey() const { return FOwnerKey; }
    const std::string& UserKey() const { return FUserKey; }
    // The n bytes of the file key (zeros until a password was accepted on the reading side).
    std::string FileKey() const { return FKey.substr(0, KeyLength()); }
    TkpUserPermissions Permissions() const { return FPermissions; }

    // The RC4 key for the strings and stream data of one object.
    std::string ObjectKey(uint32_t ObjectNumber, uint32_t GenerationNumber) const;

    // A password cut to 32 bytes and completed with the standard padding string.
    static std::string PadPassword(std::string_view Password);

protected:
    TkpBasePDFCrypt() = default;

    void CryptData(const void* Input, void* Output, size_t Length, uint32_t ObjectNumber,
                   uint32_t GenerationNumber) const;
    // The RC4 key that encrypts the padded user password into /O.
    std::string OwnerEntryKey(const std::string& PaddedOwnerPassword) const;
    // The file key (its first n bytes) for a padded user password, the stored /O, P and identifier.
    std::string ComputeFileKey(const std::string& PaddedUserPassword, uint32_t P) const;
    // /U for a file key.
    std::string ComputeUserEntry(const std::string& Key) const;
    // Revision 3 runs RC4 twenty times, each pass under the key XORed with the pass number.
    std::string CryptPasses(const std::string& Key, std::string Data, bool Decrypt) const;

    TkpPDFEncryptionLevel FLevel = el128bit;
    int FRevision = 3;
    std::string FFileID;
    std::string FOwnerKey = std::string(EntrySize, '\0');
    std::string FUserKey = std::string(EntrySize, '\0');
    std::string FKey = std::string(16, '\0');
    TkpUserPermissions FPermissions = TkpUserPermissions::All();
};

// The encrypting side, for the output file. File identifier and keys are fixed when it is created.
class TkpPDFEncryption : public TkpBasePDFCrypt {
public:
    // The file identifier is MD5 of FileIDText1 followed by FileIDText2. The passwords are the settings'
    // fields, not the guarded property: a locked document still encrypts with its own owner password.
    TkpPDFEncryption(const std::string& FileIDText1, const TkpPDFEncryptionSettings& Settings,
                     const std::string& FileIDText2);

    // /P for the permissions and the level.
    int32_t PermissionValue() const;

    // Encrypts the strings or stream data of output object ObjectNumber; Output may be Input.
    void EncryptData(const void* Input, void* Output, uint32_t ObjectNumber, uint32_t GenerationNumber,
                     size_t Length) const;
    std::string EncryptData(std::string_view Bytes, uint32_t ObjectNumber,
                            uint32_t GenerationNumber = 0) const;
    // The encrypted form of a string object in PDF syntax, in the string's own form (literal or hexadecimal).
    std::string EncryptStringText(const TkpPDFStringObject& Str, uint32_t ObjectNumber,
                                  uint32_t GenerationNumber = 0) const;

    // The /Encrypt dictionary: /Filter, /O, /U, /P, /V, /R and /Length.
    std::unique_ptr<TkpPDFDictObject> EncryptDictionary() const;
    // The trailer's /ID: two identical hexadecimal strings of the file identifier.
    std::unique_ptr<TkpPDFArrayObject> FileIDArray() const;

private:
    void ComputeKeys();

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
    // Enabled, the level and the permissions of /P into Settings. Methods other than RC4 are refused.
    void ReadEncryptDictionary(const TkpPDFDictObject& Encrypt, const TkpPDFObject* ID,
                               TkpPDFEncryptionSettings& Settings);

    // The 16 bytes of the first /ID string, else an Exception "Invalid FileId.".
    void SetFileID(const std::string& IDBytes);
    // The bytes of /O and /U: fewer than 32 raise "Invalid Owner Key." / "Invalid User Key.", more are cut.
    void SetOwnerKey(const std::string& Bytes);
    void SetUserKey(const std::string& Bytes);
    // /P as read; its low 32 bits count, so the signed and the unsigned writing give the same value.
    void SetPermissionValue(int64_t Value);
    int32_t PermissionValue() const { return static_cast<int32_t>(FP); }
    // Also sets the revision that belongs to the level.
    void SetLevel(TkpPDFEncryptionLevel Value);
    // /R from the dictionary: 2 takes the revision 2 algorithms, 3 and 4 those of revision 3.
    void SetRevision(int Value);
    // The /Length value, which decides whether /P bits 9 to 12 count in PermissionsFromP.
    void SetKeyBits(int64_t Value) { FKeyBits = Value; }

    // 0 when Password is the owner password, and then UserPassword is the user password found in /O;
    // -1 otherwise.
    int CheckOwnerPassword(const std::string& Password, std::string& UserPassword);
    // 0 when Password is the user password, -1 otherwise. On success the file key is set.
    int CheckUserPassword(const std::string& Password);
    // Clears from the permission set each member whose /P bit is clear.
    void RestrictPermissions();
    // The permissions /P gives a user; bits 9 to 12 count only when /Length is exactly 128.
    TkpUserPermissions PermissionsFromP() const;

    // Tries Password as owner, then as user password, and fills Settings accordingly. A user-password open
    // locks Settings and gives them an owner password nobody knows. False, and nothing changed, when
    // Password is neither.
    bool Authenticate(TkpPDFEncryptionSettings& Settings, const std::string& Password);
    bool IsOwner() const { return FIsOwner; }

    std::string DecryptString(std::string_view Bytes, uint32_t ObjectNumber, uint32_t GenerationNumber) const;
    // Decrypts the whole content in place; the position is kept.
    void DecryptStream(TkpMemoryStream& Stream, uint32_t ObjectNumber, uint32_t GenerationNumber) const;
    // Replaces a string object's value by its decrypted bytes, in the string's own form.
    void DecryptStringObject(TkpPDFStringObject& Str, uint32_t ObjectNumber, uint32_t GenerationNumber) const;

private:
    uint32_t FP = 0;
    int64_t FKeyBits = 40;
    bool FIsOwner = false;
};
