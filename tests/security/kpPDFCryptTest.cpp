/*
 * Tests the standard PDF password security from both ends. TkpPDFEncryption builds keys, the
 * /Encrypt dictionary and encrypted data from TkpPDFEncryptionSettings, and TkpPDFDecrypt reads
 * that dictionary back, authenticates a password and decrypts strings and streams. Most tests
 * round-trip through DecryptorFor, calling ReadEncryptDictionary, then Authenticate, then a
 * decrypt call. The later tests use qpdf as an independent check: TkpQpdfText parses qpdf's
 * one-line object output into PDF objects, TkpProtectedFile loads a file's trailer and /Encrypt
 * through it, and ProtectedFileText writes a minimal encrypted file for qpdf to open.
 */
#include "kpPDFCrypt.h"
#include "kpClasses.h"
#include "kpCrypto.h"
#include "kpMD5.h"
#include "kpPDFObjects.h"
#include "kpPDFParsers.h"
#include "kpStreams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using enum TkpUserPermissionsType;

// These are the eight permission members in bit order: member i is bit 1 << i of
// TkpUserPermissions::Bits, as the bit-set test checks.
const TkpUserPermissionsType AllMembers[] = {AllowCopy,        AllowModify,      AllowPrint,
                                             AllowAnnotation,  AllowFormFill,    AllowAccessibility,
                                             AllowDocAssembly, AllowHighResPrint};

// Returns the message of the Exception that Action throws, or "(no exception)" when Action returns
// normally.
template <class F> std::string ExceptionMessage(F Action) {
    try {
        Action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

TkpPDFEncryptionSettings MakeSettings(TkpPDFEncryptionLevel Level, const std::string& Owner,
                                      const std::string& User,
                                      TkpUserPermissions Permissions = TkpUserPermissions::All()) {
    // All setters run while OwnerAccess is still at its default of true, because locked settings
    // refuse every change.
    TkpPDFEncryptionSettings settings;
    settings.SetEnabled(true);
    settings.SetLevel(Level);
    settings.SetOwnerPassword(Owner);
    settings.SetUserPassword(User);
    settings.SetUserPermissions(Permissions);
    return settings;
}

// A decryptor set up from what an encryptor writes, as a reader would find it in the file.
std::unique_ptr<TkpPDFDecrypt> DecryptorFor(const TkpPDFEncryption& Encryption,
                                            TkpPDFEncryptionSettings& Settings) {
    auto decrypt = std::make_unique<TkpPDFDecrypt>();
    // The identifier array goes in with the dictionary, as a reader takes it from the trailer.
    // Settings is filled with the level and permissions read from the dictionary.
    decrypt->ReadEncryptDictionary(*Encryption.EncryptDictionary(), Encryption.FileIDArray().get(), Settings);
    return decrypt;
}

// A literal string as the reader gives it: its bytes raw between the parentheses.
std::unique_ptr<TkpPDFStringObject> Literal(const std::string& Bytes) {
    // The constructor's hex flag is left at its default here, unlike in the hex helper below.
    return std::make_unique<TkpPDFStringObject>("(" + Bytes + ")");
}

// A string written in PDF syntax, read back by the reader.
std::unique_ptr<TkpPDFStringObject> ReadStringText(const std::string& Text) {
    TkpMemoryStream source(Text);
    // The text is parsed by the real reader, so output from EncryptStringText is checked in the
    // form the parser gives: escapes resolved, and hex strings flagged.
    return TkpPDFStreamReader(1, &source).ReadString();
}

std::unique_ptr<TkpPDFStringObject> Hex(const std::string& Bytes) {
    // The bytes are written as hex digits between angle brackets, and the object is flagged as
    // hex.
    return std::make_unique<TkpPDFStringObject>("<" + HexEncode(Bytes) + ">", true);
}

// Settings

TEST(EncryptionSettings, Defaults) {
    TkpPDFEncryptionSettings settings;
    // A new settings object is unlocked, disabled and set to 128-bit RC4 with every permission;
    // All() means the eight low bits set, 0xFF.
    EXPECT_TRUE(settings.OwnerAccess());
    EXPECT_FALSE(settings.Enabled());
    EXPECT_EQ(settings.Level(), el128bit);
    EXPECT_EQ(settings.OwnerPassword(), "");
    EXPECT_EQ(settings.UserPassword(), "");
    EXPECT_EQ(settings.UserPermissions(), TkpUserPermissions::All());
    EXPECT_EQ(settings.UserPermissions().Bits(), 0xFF);
}

TEST(EncryptionSettings, PermissionSetHoldsOneBitPerMember) {
    TkpUserPermissions set;
    for (size_t i = 0; i < std::size(AllMembers); ++i) {
        EXPECT_FALSE(set.Contains(AllMembers[i]));
        set.Include(AllMembers[i]);
        EXPECT_TRUE(set.Contains(AllMembers[i]));
        // After member i is included, the low i + 1 bits are set; for example, at i = 2 the value
        // is (2 << 2) - 1 = 7.
        EXPECT_EQ(set.Bits(), (2u << i) - 1);
    }
    set.Exclude(AllowPrint);
    EXPECT_FALSE(set.Contains(AllowPrint));
    // Excluding print clears bit 2 of 0xFF, which leaves 0xFB.
    EXPECT_EQ(set.Bits(), 0xFB);
    // Copy is bit 0 and high-resolution printing is bit 7, which gives 0x81.
    EXPECT_EQ((TkpUserPermissions{AllowCopy, AllowHighResPrint}).Bits(), 0x81);
}

TEST(EncryptionSettings, LockedSettingsRefuseEveryChange) {
    TkpPDFEncryptionSettings settings = MakeSettings(el40bit, "owner", "user", {AllowCopy});
    // Clearing OwnerAccess locks the settings. SetOwnerAccess itself is still allowed afterwards,
    // which is how the lock is lifted again further down.
    settings.SetOwnerAccess(false);
    const std::function<void()> setters[] = {
        [&] { settings.SetEnabled(false); },
        [&] { settings.SetLevel(el128bit); },
        [&] { settings.SetOwnerPassword("other"); },
        [&] { settings.SetUserPassword("other"); },
        [&] { settings.SetUserPermissions(TkpUserPermissions::All()); },
    };
    // Every setter throws the same message, and the checks after the loop show that none of them
    // changed a value.
    for (const auto& setter : setters)
        EXPECT_EQ(ExceptionMessage(setter), "User cannot change encryption settings");
    EXPECT_TRUE(settings.Enabled());
    EXPECT_EQ(settings.Level(), el40bit);
    EXPECT_EQ(settings.UserPassword(), "user");
    EXPECT_EQ(settings.UserPermissions(), TkpUserPermissions{AllowCopy});
    // The owner password is hidden while locked, and still there when unlocked.
    EXPECT_EQ(settings.OwnerPassword(), "");
    settings.SetOwnerAccess(true);
    EXPECT_EQ(settings.OwnerPassword(), "owner");
}

// Encrypting side

TEST(PDFEncryption, PermissionValue) {
    // Each case gives the signed /P expected for a level and a permission set. -3904 is -4096 +
    // 192: every bit from 4096 up is set, plus 64 and 128, and all other low bits are clear. Each
    // allowed permission then adds its own value, for example 4 for print and 2048 for
    // high-resolution print. At 40 bits -64 clears only the bits below 64.
    struct Case {
        TkpPDFEncryptionLevel Level;
        TkpUserPermissions Permissions;
        int32_t P;
    } cases[] = {
        {el128bit, TkpUserPermissions::All(), -4},
        {el40bit, TkpUserPermissions::All(), -4},
        {el40bit, {}, -64},
        {el128bit, {}, -3904},
        {el40bit, {AllowPrint}, -64 + 4},
        {el40bit, {AllowModify, AllowCopy, AllowAnnotation}, -64 + 8 + 16 + 32},
        // Bits 9 to 12 do not exist at 40 bits.
        {el40bit, {AllowFormFill, AllowAccessibility, AllowDocAssembly, AllowHighResPrint}, -64},
        {el128bit, {AllowFormFill, AllowAccessibility, AllowDocAssembly}, -3904 + 256 + 512 + 1024},
        // High-resolution printing only together with printing.
        {el128bit, {AllowHighResPrint}, -3904},
        {el128bit, {AllowHighResPrint, AllowPrint}, -3904 + 4 + 2048},
        // AES takes the bits of 128-bit RC4.
        {elAES128bit, {}, -3904},
        {elAES256bit, TkpUserPermissions::All(), -4},
        {elAES256bit, {AllowPrint, AllowDocAssembly}, -3904 + 4 + 1024},
    };
    for (const auto& c : cases) {
        // Only the level and the permissions change between cases; /P must not depend on the
        // passwords.
        TkpPDFEncryption encryption("a", MakeSettings(c.Level, "o", "u", c.Permissions), "b");
        EXPECT_EQ(encryption.PermissionValue(), c.P) << int(c.Level) << " " << int(c.Permissions.Bits());
    }
}

TEST(PDFEncryption, EncryptDictionary) {
    // These are the keys in the order they are expected in the dictionary. The comparison is of
    // ordered lists, so order matters as well as presence.
    const std::vector<std::string> rc4Keys = {"/Filter", "/O", "/U", "/P", "/V", "/R", "/Length"};
    struct Case {
        TkpPDFEncryptionLevel Level;
        int32_t V, R, Length;
        std::vector<std::string> Keys;
        std::string Method; // of the crypt filter /StdCF
        size_t EntrySize;   // of /O and /U
    } cases[] = {
        {el40bit, 1, 2, 40, rc4Keys, "", 32},
        {el128bit, 2, 3, 128, rc4Keys, "", 32},
        {elAES128bit,
         4,
         4,
         128,
         {"/Filter", "/O", "/U", "/P", "/V", "/R", "/Length", "/CF", "/StmF", "/StrF"},
         "/AESV2",
         32},
        {elAES256bit,
         5,
         6,
         256,
         {"/Filter", "/O", "/U", "/OE", "/UE", "/P", "/Perms", "/V", "/R", "/Length", "/CF", "/StmF",
          "/StrF"},
         "/AESV3",
         48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.Level));
        // Name and date are fixed, so the cases differ only in level.
        TkpPDFEncryption encryption("Output1.pdf", MakeSettings(c.Level, "o", "u"), "D:20240101120000");
        auto dict = encryption.EncryptDictionary();
        std::vector<std::string> keys;
        // Entries are read in stored order, which is what the key list is compared against.
        for (const TkpPDFDictEntry& entry : dict->Entries())
            keys.push_back(entry.Key);
        EXPECT_EQ(keys, c.Keys);
        // Only /V 4 and /V 5 name a crypt filter method. /StdCF must then carry that method and
        // its key length in bytes, for example 256 / 8 = 32 for AES-256, and both default filters
        // must point to it.
        if (!c.Method.empty()) {
            auto filters = AsType<TkpPDFDictObject>(dict->GetValue("/CF"));
            ASSERT_NE(filters, nullptr);
            auto filter = AsType<TkpPDFDictObject>(filters->GetValue("/StdCF"));
            ASSERT_NE(filter, nullptr);
            EXPECT_EQ(AsType<TkpPDFNameObject>(filter->GetValue("/CFM"))->Value, c.Method);
            EXPECT_EQ(AsType<TkpPDFIntegerObject>(filter->GetValue("/Length"))->Value, c.Length / 8);
            for (const char* key : {"/StmF", "/StrF"})
                EXPECT_EQ(AsType<TkpPDFNameObject>(dict->GetValue(key))->Value, "/StdCF");
        }
        EXPECT_EQ(AsType<TkpPDFNameObject>(dict->GetValue("/Filter"))->Value, "/Standard");
        // /O and /U are written as hex strings that hold exactly the key bytes, so binary values
        // need no escaping.
        EXPECT_EQ(AsType<TkpPDFStringObject>(dict->GetValue("/O"))->Value,
                  "<" + HexEncode(encryption.OwnerKey()) + ">");
        EXPECT_EQ(AsType<TkpPDFStringObject>(dict->GetValue("/U"))->Value,
                  "<" + HexEncode(encryption.UserKey()) + ">");
        EXPECT_TRUE(AsType<TkpPDFStringObject>(dict->GetValue("/U"))->IsHex);
        EXPECT_EQ(AsType<TkpPDFIntegerObject>(dict->GetValue("/P"))->Value, encryption.PermissionValue());
        EXPECT_EQ(AsType<TkpPDFIntegerObject>(dict->GetValue("/V"))->Value, c.V);
        EXPECT_EQ(AsType<TkpPDFIntegerObject>(dict->GetValue("/R"))->Value, c.R);
        EXPECT_EQ(AsType<TkpPDFIntegerObject>(dict->GetValue("/Length"))->Value, c.Length);
        EXPECT_EQ(encryption.OwnerKey().size(), c.EntrySize);
        EXPECT_EQ(encryption.UserKey().size(), c.EntrySize);
        // KeyLength counts bytes: 5 at 40 bits, 16 at 128 bits and 32 at 256 bits.
        EXPECT_EQ(encryption.KeyLength() * 8, static_cast<size_t>(c.Length));
    }
    // At 128 bits only the first 16 bytes of /U are defined; the rest is zero.
    TkpPDFEncryption encryption("Output1.pdf", MakeSettings(el128bit, "o", "u"), "D:20240101120000");
    EXPECT_EQ(encryption.UserKey().substr(16), std::string(16, '\0'));
}

// The same texts and passwords used to give the same identifier, and with it the same RC4 key stream, to
// every output written in the same second.
TEST(PDFEncryption, FileIdentifierAndKeysAreNewForEveryOutput) {
    const std::string date = "D:20240101120000+01'00'";
    // Two encryptors built from identical inputs must still differ in identifier, file key and /U,
    // so each output gets its own key.
    for (auto level : {el40bit, el128bit, elAES128bit, elAES256bit}) {
        SCOPED_TRACE("level " + std::to_string(level));
        TkpPDFEncryption first("Output1.pdf", MakeSettings(level, "o", "u"), date);
        TkpPDFEncryption second("Output1.pdf", MakeSettings(level, "o", "u"), date);
        // The identifier is 16 bytes at every level.
        EXPECT_EQ(first.FileID().size(), 16u);
        EXPECT_NE(first.FileID(), second.FileID());
        EXPECT_NE(first.FileKey(), second.FileKey());
        EXPECT_NE(first.UserKey(), second.UserKey());
        // Up to revision 4 /O depends on the two passwords only; revision 6 salts it.
        if (level == elAES256bit) {
            EXPECT_NE(first.OwnerKey(), second.OwnerKey());
        }
    }
    TkpPDFEncryption first("Output1.pdf", MakeSettings(el128bit, "o", "u"), date);
    // The /ID array holds the same identifier as both of its elements, in hex form.
    auto ids = first.FileIDArray();
    ASSERT_EQ(ids->Count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(AsType<TkpPDFStringObject>(ids->GetItem(i))->Value, "<" + HexEncode(first.FileID()) + ">");
}

// Both sides together

TEST(PDFCrypt, AuthenticateWhatWasEncrypted) {
    const std::string longPassword = "0123456789abcdefghijklmnopqrstuvwxyz";
    // This password is 120 + 36 = 156 bytes. It is longer than the 127 bytes that AES-256 uses, so
    // the cut-off point falls inside the tail of letters and digits.
    const std::string aesLongPassword = std::string(120, 'p') + longPassword;
    struct Case {
        TkpPDFEncryptionLevel Level;
        std::string Owner, User, Tried;
        bool Accepted, IsOwner;
        std::string UserFromO; // the user password the owner path recovers
    } cases[] = {
        // Empty passwords: the empty password opens as owner.
        {el40bit, "", "", "", true, true, ""},
        {el128bit, "", "", "", true, true, ""},
        // Without owner password the user password is the owner password as well.
        {el128bit, "", "u", "u", true, true, "u"},
        {el40bit, "", "u", "u", true, true, "u"},
        {el128bit, "master", "view", "master", true, true, "view"},
        {el40bit, "master", "view", "master", true, true, "view"},
        {el128bit, "master", "view", "view", true, false, ""},
        {el40bit, "master", "view", "view", true, false, ""},
        {el128bit, "master", "view", "", false, false, ""},
        {el40bit, "master", "view", "wrong", false, false, ""},
        // Passwords count with their first 32 bytes.
        {el128bit, longPassword, "view", longPassword.substr(0, 32) + "tail", true, true, "view"},
        {el128bit, "master", "", "", true, false, ""},
        {elAES128bit, "", "", "", true, true, ""},
        {elAES128bit, "master", "view", "master", true, true, "view"},
        {elAES128bit, "master", "view", "view", true, false, ""},
        {elAES128bit, "master", "view", "", false, false, ""},
        // AES-256: the user password cannot be found from /O, except when it is the empty one.
        {elAES256bit, "", "", "", true, true, ""},
        {elAES256bit, "", "u", "u", true, true, "u"},
        {elAES256bit, "master", "", "master", true, true, ""},
        {elAES256bit, "master", "view", "master", true, true, ""},
        {elAES256bit, "master", "view", "view", true, false, ""},
        {elAES256bit, "master", "view", "wrong", false, false, ""},
        {elAES256bit, "master", "", "", true, false, ""},
        // Passwords count with their first 127 bytes of UTF-8.
        {elAES256bit, aesLongPassword, "view", aesLongPassword.substr(0, 127) + "tail", true, true, ""},
        {elAES256bit, aesLongPassword, "view", aesLongPassword.substr(0, 126), false, false, ""},
        // UTF-8 after SASLprep: Windows-1252 text is converted, a no-break space is a space, a soft hyphen
        // is nothing.
        {elAES256bit, "m\xC3\xA4ster", "view", "m\xE4ster", true, true, ""},
        {elAES256bit, "two words", "view", "two\xC2\xA0words", true, true, ""},
        {elAES256bit, "master",
         "vi\xC2\xAD"
         "ew",
         "view", true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Owner + "/" + c.User + " tried " + c.Tried + " at level " + std::to_string(c.Level));
        // The short date text is enough here; the cases vary only in passwords and level.
        TkpPDFEncryption encryption("Output1.pdf", MakeSettings(c.Level, c.Owner, c.User), "D:2024");
        // A new settings object, so everything the decryptor reports has to come from the
        // dictionary and the accepted password.
        TkpPDFEncryptionSettings settings;
        auto decrypt = DecryptorFor(encryption, settings);
        EXPECT_EQ(decrypt->Level(), c.Level);
        // Authenticate reports whether the password was accepted, and IsOwner tells which password
        // matched; a rejected password leaves IsOwner false.
        EXPECT_EQ(decrypt->Authenticate(settings, c.Tried), c.Accepted);
        EXPECT_EQ(decrypt->IsOwner(), c.IsOwner);
        if (!c.Accepted)
            continue;
        // Either accepted password yields the encryptor's file key, which is what allows the data
        // to be decrypted.
        EXPECT_EQ(decrypt->FileKey(), encryption.FileKey());
        EXPECT_EQ(settings.Level(), c.Level);
        EXPECT_TRUE(settings.Enabled());
        EXPECT_EQ(settings.OwnerAccess(), c.IsOwner);
        // An owner open stores the password it was given plus the user password recovered from /O.
        // A user open stores only the user password, and the owner password stays unknown.
        if (c.IsOwner) {
            EXPECT_EQ(settings.OwnerPassword(), c.Tried);
            EXPECT_EQ(settings.UserPassword(), c.UserFromO);
        } else
            EXPECT_EQ(settings.UserPassword(), c.Tried);
    }
}

TEST(PDFCrypt, OwnerCheckRecoversTheUserPassword) {
    // Both passwords are empty, so only the empty password passes either check.
    TkpPDFEncryption encryption("x", MakeSettings(el40bit, "", ""), "y");
    TkpPDFEncryptionSettings settings;
    auto decrypt = DecryptorFor(encryption, settings);
    std::string user = "not touched";
    // The check functions return 0 on a match and -1 otherwise. On a match the owner check also
    // writes the recovered user password into its second argument, replacing the marker text.
    EXPECT_EQ(decrypt->CheckOwnerPassword("", user), 0);
    EXPECT_EQ(user, "");
    EXPECT_EQ(decrypt->CheckUserPassword(""), 0);
    // Any non-empty password fails both checks.
    EXPECT_EQ(decrypt->CheckUserPassword("x"), -1);
    EXPECT_EQ(decrypt->CheckOwnerPassword("x", user), -1);
}

TEST(PDFCrypt, DataRoundTripPerObject) {
    // These 30 bytes contain a zero byte and a 0xFF byte, so the length is given explicitly rather
    // than taken from the terminator.
    const std::string data("stream data \0\xff with any bytes", 30);
    struct Case {
        TkpPDFEncryptionLevel Level;
        size_t EncryptedSize; // RC4 keeps the size; AES adds an IV and pads to whole blocks
    } cases[] = {{el40bit, 30}, {el128bit, 30}, {elAES128bit, 16 + 32}, {elAES256bit, 16 + 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.Level));
        TkpPDFEncryption encryption("x", MakeSettings(c.Level, "o", "u"), "y");
        TkpPDFEncryptionSettings settings;
        auto decrypt = DecryptorFor(encryption, settings);
        // Authenticating with the user password gives the decryptor the file key that all data
        // decryption below needs.
        ASSERT_TRUE(decrypt->Authenticate(settings, "u"));

        const std::string encrypted = encryption.EncryptData(data, 7);
        EXPECT_EQ(encrypted.size(), c.EncryptedSize);
        // None of the plain bytes may appear in the output; the first eight serve as the probe.
        EXPECT_EQ(encrypted.find(data.substr(0, 8)), std::string::npos);
        // EncryptData(data, 7) must match decryption as object 7, generation 0.
        EXPECT_EQ(decrypt->DecryptString(encrypted, 7, 0), data);
        // The key is different for every object and generation (only AES-256 has one key for all).
        if (c.Level != elAES256bit) {
            EXPECT_NE(decrypt->ObjectKey(7, 0, decrypt->StringMethod()),
                      decrypt->ObjectKey(8, 0, decrypt->StringMethod()));
            EXPECT_NE(decrypt->ObjectKey(7, 0, decrypt->StringMethod()),
                      decrypt->ObjectKey(7, 1, decrypt->StringMethod()));
        }
        // With RC4 a wrong object number still decrypts, but to different bytes. Only the RC4
        // levels are checked here, because with AES a wrong key may throw on the padding instead.
        if (c.Level < elAES128bit) {
            EXPECT_NE(decrypt->DecryptString(encrypted, 8, 0), data);
        }
        // Generation 1 must give different output. At AES-256 the key is the same for every
        // object, so the difference there has to come from the IV.
        EXPECT_NE(encryption.EncryptData(data, 7, 1), encrypted);
        // Empty data still gets a whole block of padding under AES.
        EXPECT_EQ(decrypt->DecryptString(encryption.EncryptData("", 7), 7, 0), "");

        TkpMemoryStream stream(encrypted);
        stream.SetPosition(3);
        // DecryptStream replaces the whole content, not just the bytes from the current position,
        // and restores the position it found.
        decrypt->DecryptStream(stream, 7, 0);
        EXPECT_EQ(stream.Bytes(), data);
        EXPECT_EQ(stream.Position(), 3);

        // String objects keep their form.
        for (bool isHex : {false, true}) {
            // Value holds the written text including its delimiters, so the final equality also
            // checks that the decrypted object is written back in its original form.
            auto original = isHex ? Hex(data) : Literal(data);
            // The string is encrypted as object 9 and decrypted as object 9, generation 0; a
            // mismatch would give other bytes.
            auto str = ReadStringText(encryption.EncryptStringText(*original, 9));
            EXPECT_EQ(str->IsHex, isHex);
            EXPECT_NE(str->Value, original->Value);
            decrypt->DecryptStringObject(*str, 9, 0);
            EXPECT_EQ(str->Value, original->Value);
        }
    }
}

// What a stream's dictionary says about its encryption.
TEST(PDFCrypt, StreamDictionaryDecidesAndFollows) {
    // AES-256 is used so that stream decryption does not depend on which object number is passed;
    // every call here uses object 3.
    TkpPDFEncryption encryption("x", MakeSettings(elAES256bit, "o", "u"), "y");
    TkpPDFEncryptionSettings settings;
    auto decrypt = DecryptorFor(encryption, settings);
    ASSERT_TRUE(decrypt->Authenticate(settings, "u"));
    const std::string plain = "q 1 0 0 1 0 0 cm Q";
    const std::string encrypted = encryption.EncryptData(plain, 3);
    // Parses one object with the real reader; every text passed in is a dictionary, so the cast
    // holds.
    const auto parse = [](const std::string& Text) {
        TkpMemoryStream source(Text);
        auto obj = TkpPDFStreamReader(1, &source).ReadObject();
        return std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(obj.release()));
    };
    // /Length 48 matches the encrypted content: 18 plain bytes are padded to 32, and a 16-byte IV
    // is added in front.
    const struct {
        std::string Description, Dictionary;
        bool Decrypted;
        std::string After; // the dictionary afterwards, as qpdf-like text of its keys
    } cases[] = {
        {"plain stream", "<< /Length 48 >>", true, "/Length"},
        {"cross-reference stream", "<< /Type /XRef /Length 48 >>", false, "/Type /Length"},
        {"identity crypt filter",
         "<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null] >>", false,
         "/Filter /DecodeParms"},
        {"crypt filter without parameters", "<< /Filter /Crypt /Length 48 >>", false, "/Length"},
        {"the standard crypt filter", "<< /Filter /Crypt /DecodeParms << /Name /StdCF >> /Length 48 >>", true,
         "/Length"},
    };
    // A stream is decrypted only when its dictionary leaves it to the default method or names
    // /StdCF. Cross-reference streams and identity or parameterless crypt filters keep their
    // bytes. In every case the /Crypt filter and its parameters are removed afterwards.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Description);
        auto dict = parse(c.Dictionary);
        TkpMemoryStream stream(encrypted);
        // The dictionary is passed in, so it both chooses the method and is edited in place.
        decrypt->DecryptStream(stream, dict.get(), 3, 0);
        EXPECT_EQ(stream.Bytes(), c.Decrypted ? plain : encrypted);
        std::string keys;
        for (const TkpPDFDictEntry& entry : dict->Entries())
            keys += (keys.empty() ? "" : " ") + entry.Key;
        EXPECT_EQ(keys, c.After);
        // Where /Length remains it must equal the bytes now held: 18 after decryption, or still 48
        // when nothing was decrypted.
        if (auto* length = AsType<TkpPDFIntegerObject>(dict->GetValue("/Length"))) {
            EXPECT_EQ(length->Value, static_cast<int32_t>(stream.Bytes().size()));
        }
    }
    // The /Crypt filter goes, with its parameters, and the other filters stay.
    auto dict = parse("<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null] >>");
    TkpMemoryStream stream(encrypted);
    decrypt->DecryptStream(stream, dict.get(), 3, 0);
    auto* filters = AsType<TkpPDFArrayObject>(dict->GetValue("/Filter"));
    ASSERT_NE(filters, nullptr);
    ASSERT_EQ(filters->Count(), 1);
    EXPECT_EQ(AsType<TkpPDFNameObject>(filters->GetItem(0))->Value, "/FlateDecode");
    // The parameter array shrinks together with the filter array, so the two stay aligned by
    // index.
    EXPECT_EQ(AsType<TkpPDFArrayObject>(dict->GetValue("/DecodeParms"))->Count(), 1);
    // A crypt filter the dictionary does not define is refused.
    auto other = parse("<< /Filter /Crypt /DecodeParms << /Name /Other >> >>");
    // The dictionary names /Other, a filter that /CF does not define, so the call throws instead
    // of guessing a method.
    EXPECT_EQ(ExceptionMessage([&] { decrypt->DecryptStream(stream, other.get(), 3, 0); }),
              "Unsupported encryption method: crypt filter /Other of a stream");
}

// A wrong key or damaged data never comes out as if it were the content.
TEST(PDFCrypt, DamagedAESDataIsRefused) {
    for (auto level : {elAES128bit, elAES256bit}) {
        SCOPED_TRACE("level " + std::to_string(level));
        TkpPDFEncryption encryption("x", MakeSettings(level, "o", "u"), "y");
        TkpPDFEncryptionSettings settings;
        auto decrypt = DecryptorFor(encryption, settings);
        ASSERT_TRUE(decrypt->Authenticate(settings, "u"));
        // 40 bytes are padded to 48, and the IV brings the total to 64.
        const std::string encrypted = encryption.EncryptData("forty bytes of plain text, in 3 blocks..", 5);
        // The 64 bytes are the IV at 0 to 15, then cipher blocks at 16, 32 and 48.
        ASSERT_EQ(encrypted.size(), 64u);
        // In CBC mode a byte changed in one block changes the same byte of the next block's plain text: here
        // the last byte of the padding.
        std::string paddingChanged = encrypted;
        // Byte 47 is the last byte of the next-to-last block, so flipping it flips the last plain
        // byte, which is the padding count.
        paddingChanged[encrypted.size() - 17] ^= 0x55;
        const struct {
            std::string Description, Data, Message;
        } cases[] = {
            {"shorter than the IV", encrypted.substr(0, 10),
             "Damaged AES data: 10 bytes, shorter than its IV"},
            {"not whole blocks", encrypted.substr(0, 40),
             "Damaged AES data: 24 bytes are not a whole number of blocks"},
            {"padding damaged", paddingChanged, "Damaged AES data: invalid padding"},
        };
        for (const auto& c : cases) {
            // String decryption adds the object and generation to the message; for the stream path
            // only the exception type is checked.
            EXPECT_EQ(ExceptionMessage([&] { decrypt->DecryptString(c.Data, 5, 0); }),
                      c.Message + " (object 5 0)")
                << c.Description;
            TkpMemoryStream stream(c.Data);
            EXPECT_THROW(decrypt->DecryptStream(stream, 5, 0), ECryptoError) << c.Description;
        }
        // An IV alone stands for an empty string.
        EXPECT_EQ(decrypt->DecryptString(encrypted.substr(0, 16), 5, 0), "");
    }
}

TEST(PDFCrypt, UserPasswordOpenLocksTheSettings) {
    TkpUserPermissions permissions{AllowPrint, AllowFormFill, AllowHighResPrint};
    TkpPDFEncryption encryption("x", MakeSettings(el128bit, "master", "view", permissions), "y");

    // Two rounds, each with its own decryptor and output, record the owner key made up for the
    // locked output, so the two keys can be compared at the end.
    std::string madeUpOwnerKeys[2];
    for (auto& ownerKey : madeUpOwnerKeys) {
        TkpPDFEncryptionSettings settings;
        auto decrypt = DecryptorFor(encryption, settings);
        // A user open locks the settings, hides the owner password and takes its permissions from
        // /P, the same set the input was written with.
        ASSERT_TRUE(decrypt->Authenticate(settings, "view"));
        EXPECT_FALSE(decrypt->IsOwner());
        EXPECT_FALSE(settings.OwnerAccess());
        EXPECT_EQ(settings.OwnerPassword(), "");
        EXPECT_EQ(settings.UserPassword(), "view");
        EXPECT_EQ(settings.UserPermissions(), permissions);
        EXPECT_EQ(decrypt->Permissions(), permissions);
        EXPECT_EQ(ExceptionMessage([&] { settings.SetEnabled(false); }),
                  "User cannot change encryption settings");

        // The output of a locked document keeps the user password but has an owner password nobody knows.
        TkpPDFEncryption output("x", settings, "y");
        // The permissions carry over unchanged into the output's /P.
        EXPECT_EQ(output.PermissionValue(), encryption.PermissionValue());
        TkpPDFEncryptionSettings outputSettings;
        auto check = DecryptorFor(output, outputSettings);
        std::string user;
        EXPECT_EQ(check->CheckUserPassword("view"), 0);
        // Neither the input's owner password nor the empty one opens the output as owner.
        EXPECT_EQ(check->CheckOwnerPassword("master", user), -1);
        EXPECT_EQ(check->CheckOwnerPassword("", user), -1);
        ownerKey = output.OwnerKey();
    }
    // Made up afresh each time, from a random source.
    EXPECT_NE(madeUpOwnerKeys[0], madeUpOwnerKeys[1]);
}

TEST(PDFCrypt, RestrictPermissionsFollowsTheLevel) {
    // /P -64 at 40 bits clears the four basic permissions only.
    TkpPDFEncryption encryption40("x", MakeSettings(el40bit, "o", "u", {}), "y");
    TkpPDFEncryptionSettings settings;
    auto decrypt = DecryptorFor(encryption40, settings);
    ASSERT_TRUE(decrypt->Authenticate(settings, "u"));
    // Because those higher bits stay set, the four extended members read back as allowed.
    EXPECT_EQ(decrypt->Permissions(),
              (TkpUserPermissions{AllowFormFill, AllowAccessibility, AllowDocAssembly, AllowHighResPrint}));
}

TEST(PDFCrypt, OwnerOpenOfAES256KeepsTheUserPasswordNobodyTold) {
    TkpPDFEncryption input("x", MakeSettings(elAES256bit, "master", "view", {AllowPrint}), "y");
    TkpPDFEncryptionSettings settings;
    auto decrypt = DecryptorFor(input, settings);
    // The owner password opens AES-256, but the user password cannot be recovered from it, so the
    // settings hold the user password as empty.
    ASSERT_TRUE(decrypt->Authenticate(settings, "master"));
    ASSERT_TRUE(decrypt->IsOwner());
    EXPECT_EQ(settings.UserPassword(), "");

    // Protected again, the output opens with the input's passwords; setting the same (unknown, empty) user
    // password again, as the settings dialog does, changes nothing.
    settings.SetUserPassword("");
    TkpPDFEncryption output("x", settings, "y");
    // The file key is the same as the input's, and "view" still opens the output although the
    // settings never held it. So the output keeps the input's file key and user entry.
    EXPECT_EQ(output.FileKey(), input.FileKey());
    TkpPDFEncryptionSettings outputSettings;
    auto check = DecryptorFor(output, outputSettings);
    std::string user;
    EXPECT_EQ(check->CheckUserPassword("view"), 0);
    EXPECT_EQ(check->CheckUserPassword(""), -1);
    EXPECT_EQ(check->CheckOwnerPassword("master", user), 0);

    // The input's user entry fits AES-256 only: another level needs a new user password.
    settings.SetLevel(el128bit);
    EXPECT_EQ(
        ExceptionMessage([&] { TkpPDFEncryption("x", settings, "y"); }),
        "The user password of the protected input is not known; give a new one to protect the output at "
        "another level");
    // Once a new user password is given, the output is built from it, and the input's user
    // password no longer opens the file.
    settings.SetUserPassword("new");
    TkpPDFEncryption changed("x", settings, "y");
    TkpPDFEncryptionSettings changedSettings;
    auto changedCheck = DecryptorFor(changed, changedSettings);
    EXPECT_EQ(changedCheck->CheckUserPassword("new"), 0);
    EXPECT_EQ(changedCheck->CheckUserPassword("view"), -1);
}

// Reading the dictionary

std::unique_ptr<TkpPDFDictObject> SampleDict(const std::string& Length, int Revision = 3) {
    // Real /O and /U come from an encryptor whose user password is empty, so the dictionary stays
    // consistent; /P -4 allows everything.
    TkpPDFEncryption encryption("x", MakeSettings(el128bit, "o", ""), "y");
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddName("/Filter", "/Standard");
    dict->AddObject("/O", Hex(encryption.OwnerKey()));
    dict->AddObject("/U", Hex(encryption.UserKey()));
    dict->AddInteger("/P", -4);
    dict->AddInteger("/V", 2);
    // A revision of 0 stands for a dictionary without /R.
    if (Revision != 0)
        dict->AddInteger("/R", Revision);
    // An empty Length leaves /Length out; otherwise StrToInt turns the text into the bit count.
    if (!Length.empty())
        dict->AddInteger("/Length", StrToInt(Length));
    return dict;
}

TEST(PDFDecrypt, LevelAndPermissionsFromTheDictionary) {
    struct Case {
        std::string Length;
        int Revision; // 0: no /R
        TkpPDFEncryptionLevel Level;
        size_t KeyLength;
        bool ExtendedPermissions; // /P bits 9 to 12 exist from revision 3 on
    } cases[] = {
        {"", 3, el40bit, 5, true},    {"40", 3, el40bit, 5, true},    {"40", 2, el40bit, 5, false},
        {"", 0, el40bit, 5, false},   {"128", 3, el128bit, 16, true}, {"56", 3, el128bit, 7, true},
        {"64", 3, el128bit, 8, true}, {"96", 3, el128bit, 12, true},  {"128", 0, el128bit, 16, true}};
    // With no /Length the key is 5 bytes at the 40-bit level. Any length above 40 reads as the
    // 128-bit level while KeyLength keeps the real size, for example 56 bits giving 7 bytes.
    // Without /R, 40 bits behave as revision 2 and 128 bits as revision 3.
    for (const auto& c : cases) {
        SCOPED_TRACE("/Length " + c.Length + " /R " + std::to_string(c.Revision));
        TkpPDFEncryptionSettings settings;
        TkpPDFDecrypt decrypt;
        decrypt.ReadEncryptDictionary(*SampleDict(c.Length, c.Revision), nullptr, settings);
        EXPECT_EQ(decrypt.Level(), c.Level);
        EXPECT_EQ(decrypt.KeyLength(), c.KeyLength);
        EXPECT_TRUE(settings.Enabled());
        EXPECT_EQ(settings.Level(), c.Level);
        // Since /P -4 allows everything, the bits are 0xFF when all eight permissions exist and
        // 0x0F when only the four of revision 2 do.
        EXPECT_EQ(settings.UserPermissions().Bits(), c.ExtendedPermissions ? 0xFF : 0x0F);
        EXPECT_EQ(decrypt.PermissionsFromP(), settings.UserPermissions());
        // A null identifier array leaves FileID empty.
        EXPECT_TRUE(decrypt.FileID().empty());
    }
}

TEST(PDFDecrypt, PermissionValueInEitherWriting) {
    struct Case {
        int64_t Written;
        int32_t P;
    } cases[] = {{4294963392LL, -3904}, {-3904, -3904}, {4294967292LL, -4}, {-4, -4}, {0, 0}, {65535, 65535}};
    for (const auto& c : cases) {
        auto dict = SampleDict("128");
        // An Int64 object is needed, because the unsigned form does not fit in a 32-bit integer
        // object.
        dict->SetValue("/P", std::make_unique<TkpPDFInt64Object>(c.Written));
        TkpPDFEncryptionSettings settings;
        TkpPDFDecrypt decrypt;
        decrypt.ReadEncryptDictionary(*dict, nullptr, settings);
        EXPECT_EQ(decrypt.PermissionValue(), c.P) << c.Written;
    }
}

TEST(PDFDecrypt, FileIdentifierFromEitherStringForm) {
    // The explicit length of 16 keeps the zero byte and cuts the tail; the bytes include ones that
    // are special in a literal string.
    const std::string id("\x28\x29\\\n\r\x00 0123456789", 16);
    for (bool isHex : {false, true}) {
        TkpPDFArrayObject ids;
        ids.Add(isHex ? Hex(id) : Literal(id));
        // The second element differs and is ignored; only the first element becomes FileID.
        ids.Add(Hex("other"));
        TkpPDFEncryptionSettings settings;
        TkpPDFDecrypt decrypt;
        decrypt.ReadEncryptDictionary(*SampleDict("128"), &ids, settings);
        EXPECT_EQ(decrypt.FileID(), id);
    }
    // A null /ID is no identifier.
    TkpPDFNullObject null;
    TkpPDFEncryptionSettings settings;
    TkpPDFDecrypt decrypt;
    // A null object in place of the array is read as no identifier, not as an error.
    decrypt.ReadEncryptDictionary(*SampleDict("128"), &null, settings);
    EXPECT_TRUE(decrypt.FileID().empty());
}

// An encryptor whose identifier is given rather than random.
class TkpFixedIDEncryption : public TkpPDFEncryption {
public:
    // The base constructor runs with a random identifier. The identifier is then replaced and
    // ComputeKeys runs again, so the keys belong to the fixed identifier.
    TkpFixedIDEncryption(const TkpPDFEncryptionSettings& Settings, const std::string& FileID)
        : TkpPDFEncryption("", Settings, "") {
        FFileID = FileID;
        ComputeKeys();
    }
};

// The reader resolves the escapes of a literal string and keeps its bytes raw; /O, /U and /ID written as
// literal strings with a backslash among their bytes must not have it resolved a second time.
TEST(PDFDecrypt, LiteralKeysAsTheReaderGivesThem) {
    // Owner passwords whose /O, and an identifier text whose MD5, hold a backslash in front of a byte that
    // an escape would take.
    const struct {
        TkpPDFEncryptionLevel Level;
        const char* Owner;
    } cases[] = {{el40bit, "owner228"}, {el128bit, "owner36"}};
    for (const auto& c : cases) {
        // A fixed identifier keeps /U and the file key the same on every run; at these revisions
        // /O depends only on the passwords.
        const TkpFixedIDEncryption encryption(MakeSettings(c.Level, c.Owner, "user"),
                                              std::string("\x01\\(\\)\\\\x\x00\r\n\\nabcdef", 16));
        // These checks confirm that the setup still puts a backslash in /O and in the identifier;
        // without one the case would prove nothing.
        ASSERT_NE(encryption.OwnerKey().find('\\'), std::string::npos) << c.Owner;
        ASSERT_NE(encryption.FileID().find('\\'), std::string::npos);
        // The dictionary and a one-element /ID array are written as text with escaped literals and
        // parsed back, so each escape is resolved once, by the reader.
        const std::string text = "<< /Filter /Standard /R " + std::to_string(encryption.Revision()) +
                                 " /Length " + std::to_string(encryption.KeyLength() * 8) + " /P -4 /O (" +
                                 EscapeLiteral(encryption.OwnerKey()) + ") /U (" +
                                 EscapeLiteral(encryption.UserKey()) + ") >> [(" +
                                 EscapeLiteral(encryption.FileID()) + ")]";
        // Both passwords must open the file, and only the owner password opens it as owner.
        for (const std::string password : {c.Owner, "user"}) {
            TkpMemoryStream source(text);
            TkpPDFStreamReader reader(1, &source);
            const TkpPDFObjectPtr dict = reader.ReadObject();
            const TkpPDFObjectPtr ids = reader.ReadObject();
            TkpPDFEncryptionSettings settings;
            TkpPDFDecrypt decrypt;
            decrypt.ReadEncryptDictionary(*AsType<TkpPDFDictObject>(dict.get()), ids.get(), settings);
            // Keys and identifier must match the encryptor's bytes exactly, which they would not
            // if an escape were resolved a second time.
            EXPECT_EQ(decrypt.OwnerKey(), encryption.OwnerKey()) << c.Owner;
            EXPECT_EQ(decrypt.UserKey(), encryption.UserKey()) << c.Owner;
            EXPECT_EQ(decrypt.FileID(), encryption.FileID()) << c.Owner;
            EXPECT_TRUE(decrypt.Authenticate(settings, password)) << c.Owner << " " << password;
            EXPECT_EQ(decrypt.IsOwner(), password == c.Owner) << c.Owner << " " << password;
        }
    }
}

// The entries of an AES-256 dictionary, with keys that mean nothing.
void SetUpAES256(TkpPDFDictObject& Dict) {
    // Sets /V 5 and /R 6, with /O and /U of 48 bytes, /OE and /UE of 32 bytes and /Perms of 16
    // bytes; each case below breaks one of these entries.
    Dict.SetInteger("/V", 5);
    Dict.SetInteger("/R", 6);
    Dict.SetValue("/O", Hex(std::string(48, 'o')));
    Dict.SetValue("/U", Hex(std::string(48, 'u')));
    Dict.SetValue("/OE", Hex(std::string(32, 'o')));
    Dict.SetValue("/UE", Hex(std::string(32, 'u')));
    Dict.SetValue("/Perms", Hex(std::string(16, 'p')));
}

// An identifier of any length counts as it is.
TEST(PDFDecrypt, FileIdentifierOfAnyLength) {
    // Identifiers from 1 to 40 bytes are kept whole, neither cut nor padded to 16.
    for (size_t size : {1u, 16u, 20u, 40u}) {
        const std::string id(size, 'i');
        TkpPDFArrayObject ids;
        ids.Add(Hex(id));
        TkpPDFEncryptionSettings settings;
        TkpPDFDecrypt decrypt;
        decrypt.ReadEncryptDictionary(*SampleDict("128"), &ids, settings);
        EXPECT_EQ(decrypt.FileID(), id);
    }
}

TEST(PDFDecrypt, MalformedDictionaries) {
    struct Case {
        std::string Description;
        // Damage edits the valid sample dictionary or its one-element /ID array before it is read.
        std::function<void(TkpPDFDictObject&, TkpPDFArrayObject&)> Damage;
        std::string Message;
    } cases[] = {
        {"empty /ID", [](auto&, auto& ids) { ids.Delete(0); }, "Invalid FileId."},
        {"/ID of numbers", [](auto&, auto& ids) { ids.SetItem(0, std::make_unique<TkpPDFIntegerObject>(1)); },
         "Invalid FileId."},
        {"no /Filter", [](auto& dict, auto&) { dict.Remove("/Filter"); },
         "Unsupported security handler: none named (only the standard password handler is supported)"},
        {"another handler", [](auto& dict, auto&) { dict.SetName("/Filter", "/Adobe.PubSec"); },
         "Unsupported security handler: /Adobe.PubSec (only the standard password handler is supported)"},
        {"handler of a long name",
         [](auto& dict, auto&) { dict.SetName("/Filter", "/" + std::string(300, 'x')); },
         "Unsupported security handler: /" + std::string(39, 'x') +
             "... (only the standard password handler is supported)"},
        {"RC4 key over 128 bits", [](auto& dict, auto&) { dict.SetInteger("/Length", 136); },
         "Unsupported encryption method: RC4 with a key of 136 bits"},
        {"RC4 key not whole bytes", [](auto& dict, auto&) { dict.SetInteger("/Length", 44); },
         "Unsupported encryption method: RC4 with a key of 44 bits"},
        {"no /OE",
         [](auto& dict, auto&) {
             // Revision 6 is set first so that the AES-256 entries are required, and then /OE is
             // removed.
             SetUpAES256(dict);
             dict.Remove("/OE");
         },
         "Invalid /OE in encryption dictionary"},
        {"short /UE",
         [](auto& dict, auto&) {
             SetUpAES256(dict);
             // Five bytes are given where 32 are needed.
             dict.SetValue("/UE", Hex("short"));
         },
         "Invalid /UE in encryption dictionary"},
        {"no /Perms",
         [](auto& dict, auto&) {
             SetUpAES256(dict);
             dict.Remove("/Perms");
         },
         "Invalid /Perms in encryption dictionary"},
        {"short /U at revision 6",
         [](auto& dict, auto&) {
             SetUpAES256(dict);
             // At revision 6 /U must be 48 bytes, so the 32 bytes used at revisions 2 to 4 are
             // refused.
             dict.SetValue("/U", Hex(std::string(32, 'u')));
         },
         "Invalid User Key."},
        {"no /O", [](auto& dict, auto&) { dict.Remove("/O"); }, "Invalid Owner Key."},
        {"empty /O", [](auto& dict, auto&) { dict.SetValue("/O", Literal("")); }, "Invalid Owner Key."},
        {"short /O", [](auto& dict, auto&) { dict.SetValue("/O", Literal("abc")); }, "Invalid Owner Key."},
        {"no /U", [](auto& dict, auto&) { dict.Remove("/U"); }, "Invalid User Key."},
        {"/U a name", [](auto& dict, auto&) { dict.SetName("/U", "/U"); }, "Invalid User Key."},
        {"no /P", [](auto& dict, auto&) { dict.Remove("/P"); },
         "Invalid permission in encryption dictionary"},
        {"/P a real",
         [](auto& dict, auto&) { dict.SetValue("/P", std::make_unique<TkpPDFRealObject>(-4.0)); },
         "Invalid permission in encryption dictionary"},
    };
    // Each case starts from an intact sample and a 16-byte identifier, so the message names only
    // the damaged entry. A long handler name is cut to its first 40 characters, slash included,
    // followed by "...".
    for (const auto& c : cases) {
        auto dict = SampleDict("128");
        TkpPDFArrayObject ids;
        ids.Add(Hex(std::string(16, 'i')));
        c.Damage(*dict, ids);
        TkpPDFEncryptionSettings settings;
        TkpPDFDecrypt decrypt;
        EXPECT_EQ(ExceptionMessage([&] { decrypt.ReadEncryptDictionary(*dict, &ids, settings); }), c.Message)
            << c.Description;
    }
    // The permission error has its own class.
    auto dict = SampleDict("128");
    dict->Remove("/P");
    TkpPDFEncryptionSettings settings;
    TkpPDFDecrypt decrypt;
    // A missing /P throws EInvalidPermission, so a caller can tell this error apart from other
    // dictionary errors.
    EXPECT_THROW(decrypt.ReadEncryptDictionary(*dict, nullptr, settings), EInvalidPermission);
}

TEST(PDFDecrypt, CryptFilters) {
    // Builds a /CF dictionary that holds only /StdCF, with the given /CFM method.
    auto cryptFilter = [](const std::string& Method) {
        auto std = std::make_unique<TkpPDFDictObject>();
        std->AddName("/CFM", Method);
        auto cf = std::make_unique<TkpPDFDictObject>();
        cf->AddObject("/StdCF", std::move(std));
        return cf;
    };
    using enum TkpCryptMethod;
    struct Case {
        int V;
        std::string Method; // of the crypt filter, for /V 4
        std::string StringFilter;
        bool EncryptMetadata;
        std::string Message; // empty: accepted
        TkpPDFEncryptionLevel Level;
        TkpCryptMethod Strings, Streams;
    } cases[] = {
        {4, "/V2", "/StdCF", true, "", el128bit, RC4, RC4},
        {4, "/AESV2", "/StdCF", true, "", elAES128bit, AESV2, AESV2},
        {4, "/AESV2", "/Identity", true, "", elAES128bit, None, AESV2},
        {4, "/V2", "/StdCF", false, "", el128bit, RC4, RC4},
        {4, "/None", "/StdCF", true, "", el128bit, None, None},
        {4, "/AESV3", "/StdCF", true, "Unsupported encryption method: crypt filter method /AESV3 with /V 4",
         el40bit, None, None},
        {4, "/Foo", "/StdCF", true, "Unsupported encryption method: crypt filter method /Foo with /V 4",
         el40bit, None, None},
        {4, "/V2", "/Other", true, "Unsupported encryption method: crypt filter /Other is not defined",
         el40bit, None, None},
        {5, "", "", true, "Unsupported encryption method: AES-256 of revision 3", el40bit, None, None},
        {3, "", "", true, "Unsupported encryption method: unknown algorithm (/V 3)", el40bit, None, None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.V) + " " + c.Method + " " + c.StringFilter);
        auto dict = SampleDict("128");
        dict->SetInteger("/V", c.V);
        // Cases without a method leave out /CF, /StmF and /StrF, as in the /V 5 and /V 3 error
        // cases.
        if (!c.Method.empty()) {
            dict->AddObject("/CF", cryptFilter(c.Method));
            dict->AddName("/StmF", "/StdCF");
            dict->AddName("/StrF", c.StringFilter);
        }
        // /EncryptMetadata is written only when it is false.
        if (!c.EncryptMetadata)
            dict->SetBoolean("/EncryptMetadata", false);
        TkpPDFEncryptionSettings settings;
        TkpPDFDecrypt decrypt;
        const std::string message =
            ExceptionMessage([&] { decrypt.ReadEncryptDictionary(*dict, nullptr, settings); });
        EXPECT_EQ(message, c.Message.empty() ? "(no exception)" : c.Message);
        // Refused dictionaries stop here, so the level given in those cases is never compared.
        if (!c.Message.empty())
            continue;
        EXPECT_EQ(decrypt.Level(), c.Level);
        // The sample keeps /R 3, yet accepted /V 4 dictionaries read as revision 4 with a 16-byte
        // key.
        EXPECT_EQ(decrypt.Revision(), 4);
        EXPECT_EQ(decrypt.KeyLength(), 16u);
        EXPECT_EQ(decrypt.StringMethod(), c.Strings);
        EXPECT_EQ(decrypt.StreamMethod(), c.Streams);
        EXPECT_EQ(decrypt.EncryptMetadata(), c.EncryptMetadata);
    }
}

// Real files, with qpdf as the independent oracle

std::string CorpusFile(const std::string& Name) {
    return std::string(TESSALY_CORPUS_DIR) + "/" + Name;
}

// Runs a shell command and returns its standard output; Status gets the exit code.
std::string RunTool(const std::string& Command, int* Status = nullptr) {
    std::string out;
    // Standard error is discarded, so only standard output is returned. A failed popen gives an
    // empty string and leaves Status untouched.
    FILE* pipe = popen((Command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return out;
    char buffer[65536];
    size_t got;
    // Chunks are read until fread returns 0, and exact counts are appended, so binary output such
    // as raw stream data keeps its zero bytes.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    const int status = pclose(pipe);
    if (Status)
        *Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Quote(const std::string& Text) {
    // Single quotes keep the shell from expanding characters in passwords and paths.
    return "'" + Text + "'";
}

std::string Qpdf(const std::string& File, const std::string& Password, const std::string& Options,
                 int* Status = nullptr) {
    // Options are passed unquoted, so several flags can go in one string.
    return RunTool("qpdf --password=" + Quote(Password) + " " + Options + " " + Quote(File), Status);
}

// Reads qpdf's one-line form of a direct object (dictionaries, arrays, names, numbers, strings, references).
class TkpQpdfText {
public:
    explicit TkpQpdfText(std::string Text) : FText(std::move(Text)) {}

    // Reads one object from the token stream, recursing for the values inside dictionaries and
    // arrays.
    TkpPDFObjectPtr Read() {
        const std::string token = Next();
        if (token == "<<") {
            auto dict = std::make_unique<TkpPDFDictObject>();
            // Keys and values alternate until >> or the end of the text.
            for (std::string key = Next(); key != ">>" && !key.empty(); key = Next())
                dict->AddObject(key, Read());
            return dict;
        }
        if (token == "[") {
            auto array = std::make_unique<TkpPDFArrayObject>();
            // Peek looks ahead without consuming; the closing ] is consumed after the loop.
            while (Peek() != "]" && !Peek().empty())
                array->Add(Read());
            Next();
            return array;
        }
        // A token that starts with < but is not << is a hex string, and it keeps its brackets as
        // the string's written form.
        if (token[0] == '<')
            return std::make_unique<TkpPDFStringObject>(token, true);
        // Literal strings go through the real PDF reader, so escapes resolve as they would in a
        // file.
        if (token[0] == '(')
            return ReadStringText(token);
        if (token[0] == '/')
            return std::make_unique<TkpPDFNameObject>(token);
        if (token == "true" || token == "false")
            return std::make_unique<TkpPDFBooleanObject>(token == "true");
        // Any other token is a number, which may start a reference such as "6 0 R". Two more
        // tokens are tried, and the position is rolled back when they are not a generation
        // followed by R.
        const int64_t number = std::stoll(token);
        const size_t mark = FPos;
        const std::string generation = Next();
        if (!generation.empty() && std::isdigit(static_cast<unsigned char>(generation[0])) && Next() == "R")
            return std::make_unique<TkpPDFIndirectReference>(0, std::stoi(generation),
                                                             static_cast<uint32_t>(number));
        FPos = mark;
        // Numbers outside the int32 range become Int64 objects, such as an unsigned /P of
        // 4294963392.
        if (number < INT32_MIN || number > INT32_MAX)
            return std::make_unique<TkpPDFInt64Object>(number);
        return std::make_unique<TkpPDFIntegerObject>(static_cast<int32_t>(number));
    }

private:
    // Returns the next token and restores FPos, so the token is read again by the following Next.
    std::string Peek() {
        const size_t mark = FPos;
        std::string token = Next();
        FPos = mark;
        return token;
    }
    // Skips white space and then takes one token. Returns an empty string at the end of the text.
    std::string Next() {
        while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos])))
            ++FPos;
        const size_t start = FPos;
        if (FPos >= FText.size())
            return "";
        const char c = FText[FPos];
        // Checks for << and >> first, so a dictionary bracket is never taken as the start of a hex
        // string.
        if (FText.compare(FPos, 2, "<<") == 0 || FText.compare(FPos, 2, ">>") == 0)
            FPos += 2;
        else if (c == '[' || c == ']')
            ++FPos;
        else if (c == '<')
            FPos = FText.find('>', FPos) + 1;
        else if (c == '(') {
            // depth counts nested parentheses, and a backslash skips the next character, so
            // "(a\)b)" ends only at its last parenthesis.
            for (int depth = 0; FPos < FText.size(); ++FPos) {
                if (FText[FPos] == '\\')
                    ++FPos;
                else if (FText[FPos] == '(')
                    ++depth;
                else if (FText[FPos] == ')' && --depth == 0) {
                    ++FPos;
                    break;
                }
            }
        } else
            do
                ++FPos;
            // The do-while always takes the first character, a leading slash included, and stops
            // at the next delimiter, so "/A/B" gives two tokens.
            while (FPos < FText.size() && !std::isspace(static_cast<unsigned char>(FText[FPos])) &&
                   std::string_view("/[]<>()").find(FText[FPos]) == std::string_view::npos);
        return FText.substr(start, FPos - start);
    }

    // The whole qpdf output.
    std::string FText;
    // The index of the next character to read; Peek and the reference check in Read move it back.
    size_t FPos = 0;
};

TkpPDFObjectPtr QpdfObject(const std::string& File, const std::string& Password, const std::string& Object) {
    // --show-object prints the object on one line for Read to parse; "trailer" can be asked for by
    // name.
    return TkpQpdfText(Qpdf(File, Password, "--show-object=" + Object)).Read();
}

// The trailer, the /Encrypt dictionary and the decryptor they give, as the loader sets it up.
struct TkpProtectedFile {
    TkpProtectedFile(const std::string& Path, const std::string& Password) : File(Path) {
        // The trailer is loaded first; /Encrypt is followed only when it is a reference, so an
        // unencrypted file leaves Encrypt null and EncryptDict returns nullptr.
        Trailer = QpdfObject(File, Password, "trailer");
        auto trailer = AsType<TkpPDFDictObject>(Trailer.get());
        auto encryptRef = trailer ? AsType<TkpPDFIndirectReference>(trailer->GetValue("/Encrypt")) : nullptr;
        if (!encryptRef)
            return;
        Encrypt = QpdfObject(File, Password, std::to_string(encryptRef->ObjectNumber));
        // ID points into the object owned by Trailer, so it stays valid as long as this object
        // lives.
        ID = trailer->GetValue("/ID");
    }
    TkpPDFDictObject* EncryptDict() const { return AsType<TkpPDFDictObject>(Encrypt.get()); }
    // Read requires EncryptDict to be non-null; the tests check it or use files known to be
    // encrypted.
    void Read() { Decrypt.ReadEncryptDictionary(*EncryptDict(), ID, Settings); }

    std::string File;
    TkpPDFObjectPtr Trailer;
    TkpPDFObjectPtr Encrypt;
    TkpPDFObject* ID = nullptr;
    // Settings and Decrypt are filled by Read and then by Authenticate, in that order.
    TkpPDFEncryptionSettings Settings;
    TkpPDFDecrypt Decrypt;
};

// qpdf's words for what a permission allows.
const std::pair<const char*, TkpUserPermissionsType> QpdfPermissionLines[] = {
    {"print low resolution", AllowPrint},
    {"modify other", AllowModify},
    {"extract for any purpose", AllowCopy},
    {"modify annotations", AllowAnnotation},
    {"modify forms", AllowFormFill},
    {"extract for accessibility", AllowAccessibility},
    {"modify document assembly", AllowDocAssembly},
    {"print high resolution", AllowHighResPrint},
};

// Checks a permission set against qpdf's report; at revision 2 only the first four lines have bits of
// their own.
void ExpectQpdfPermissions(const std::string& Report, TkpUserPermissions Permissions, int Revision) {
    // Revision 2 has only the four basic bits, so only the first four lines are checked there.
    const size_t count = Revision == 2 ? 4 : 8;
    for (size_t i = 0; i < count; ++i) {
        const auto& [line, member] = QpdfPermissionLines[i];
        const std::string expected =
            std::string(line) + (Permissions.Contains(member) ? ": allowed" : ": not allowed");
        // Each line must appear whole; the newline ties the match to the end of the line.
        EXPECT_NE(Report.find(expected + "\n"), std::string::npos) << expected << " in\n" << Report;
    }
}

// Returns the rest of the line after Label; for example, "P = -4" with Label "P = " gives "-4". A
// missing label gives a text that no expected value equals.
std::string QpdfLine(const std::string& Report, const std::string& Label) {
    const size_t at = Report.find(Label);
    if (at == std::string::npos)
        return "(missing " + Label + ")";
    const size_t start = at + Label.size();
    return Report.substr(start, Report.find('\n', start) - start);
}

std::string LowerHex(const std::string& Bytes) {
    // qpdf prints keys as lower-case hex, so this key is formatted the same way before comparing.
    std::string hex = HexEncode(Bytes);
    for (char& c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

TEST(PDFDecryptFiles, AuthenticateLikeQpdf) {
    struct Case {
        std::string Name, Password;
        bool Accepted, IsOwner;
        int Revision;
    } cases[] = {
        {"bad/enc-R2,V1.pdf", "", true, true, 2},
        {"bad/enc-R2,V1,O=master.pdf", "", true, false, 2},
        {"bad/enc-R2,V1,O=master.pdf", "master", true, true, 2},
        {"bad/enc-R2,V1,U=view,O=master.pdf", "view", true, false, 2},
        {"bad/enc-R2,V1,U=view,O=master.pdf", "master", true, true, 2},
        {"bad/enc-R2,V1,U=view,O=master.pdf", "", false, false, 2},
        {"bad/enc-R3,V2.pdf", "", true, true, 3},
        {"bad/enc-R3,V2,O=master.pdf", "", true, false, 3},
        {"bad/enc-R3,V2,O=master.pdf", "master", true, true, 3},
        {"bad/enc-R3,V2,U=view,O=master.pdf", "view", true, false, 3},
        {"bad/enc-R3,V2,U=view,O=master.pdf", "master", true, true, 3},
        {"bad/enc-R3,V2,U=view,O=master.pdf", "viewer", false, false, 3},
        {"bad/enc-R3,V2,U=view,O=view.pdf", "view", true, true, 3},
        {"good/encrypted-with-images.pdf", "", true, true, 3},
        // RC4 crypt filters of /V 4 work like revision 3.
        {"good/V4.pdf", "", true, true, 4},
        {"good/V4-aes.pdf", "", true, true, 4},
        {"good/V4-aes-clearmeta.pdf", "", true, true, 4},
        {"good/metadata-crypt-filter.pdf", "", true, false, 4},
        {"bad/enc-XI-R6,V5,U=view,O=master.pdf", "master", true, true, 6},
        {"bad/enc-XI-R6,V5,U=view,O=master.pdf", "view", true, false, 6},
        {"bad/enc-XI-R6,V5,U=view,O=master.pdf", "", false, false, 6},
        {"bad/enc-XI-R6,V5,U=wwwww,O=wwwww.pdf", "wwwww", true, true, 6},
        {"bad/enc-XI-R6,V5,U=view,attachments,cleartext-metadata.pdf", "view", true, true, 6},
    };
    // When owner and user passwords are equal, as in the O=view file, that password opens the file
    // as owner.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name + " with \"" + c.Password + "\"");
        // qpdf needs a valid password to show the dictionary; the wrong ones are tried on what "view" shows.
        TkpProtectedFile file(CorpusFile(c.Name), c.Accepted ? c.Password : "view");
        ASSERT_NE(file.EncryptDict(), nullptr);
        file.Read();
        EXPECT_EQ(file.Decrypt.Revision(), c.Revision);
        ASSERT_EQ(file.Decrypt.Authenticate(file.Settings, c.Password), c.Accepted);
        EXPECT_EQ(file.Decrypt.IsOwner(), c.IsOwner);
        if (!c.Accepted)
            continue;
        const std::string report = Qpdf(file.File, c.Password, "--show-encryption --show-encryption-key");
        // The file key must equal the one qpdf reports.
        EXPECT_EQ(LowerHex(file.Decrypt.FileKey()), QpdfLine(report, "Encryption key = "));
        EXPECT_EQ(std::to_string(file.Decrypt.PermissionValue()), QpdfLine(report, "P = "));
        EXPECT_EQ(file.Settings.OwnerAccess(), c.IsOwner);
        // An owner open must recover the same user password that qpdf shows and lifts all
        // restrictions; a user open gets the permissions that qpdf reports.
        if (c.IsOwner) {
            EXPECT_EQ(file.Settings.UserPassword(), QpdfLine(report, "User password = "));
            EXPECT_EQ(file.Settings.UserPermissions(), TkpUserPermissions::All());
        } else {
            EXPECT_EQ(file.Settings.UserPassword(), c.Password);
            ExpectQpdfPermissions(report, file.Settings.UserPermissions(), c.Revision);
        }
    }
}

TEST(PDFDecryptFiles, StreamDataLikeQpdf) {
    for (std::string name : {"bad/enc-R2,V1,U=view,O=master.pdf", "bad/enc-R3,V2,U=view,O=master.pdf",
                             "good/encrypted-with-images.pdf", "good/V4-aes.pdf", "good/V4-aes-clearmeta.pdf",
                             "bad/enc-XI-R6,V5,U=view,O=master.pdf"}) {
        SCOPED_TRACE(name);
        // Files with U=view in the name need that password; the others open with the empty
        // password.
        const std::string password = name.find("U=view") != std::string::npos ? "view" : "";
        TkpProtectedFile file(CorpusFile(name), password);
        file.Read();
        ASSERT_TRUE(file.Decrypt.Authenticate(file.Settings, password));

        // The first few stream objects stored at an offset of their own, compared with qpdf's raw data
        // (decrypted, still encoded).
        const std::string bytes = ReadWholeFile(file.File);
        const std::string xref = Qpdf(file.File, password, "--show-xref");
        int checked = 0;
        // Walks qpdf's cross-reference listing one line at a time and checks at most three
        // streams.
        for (size_t line = 0; line < xref.size() && checked < 3; line = xref.find('\n', line) + 1) {
            const std::string entry = xref.substr(line, xref.find('\n', line) - line);
            // Only objects stored at a file offset are used; 23 is the length of the marker text,
            // so the parsed number starts right after it.
            const size_t offsetAt = entry.find("uncompressed; offset = ");
            if (offsetAt == std::string::npos)
                continue;
            const size_t offset = std::stoull(entry.substr(offsetAt + 23));
            const size_t end = bytes.find("endobj", offset);
            const size_t keyword = bytes.find("stream", offset);
            // The stream keyword must come before this object's endobj, and a match that ends
            // "endstream" is not the keyword itself.
            if (keyword == std::string::npos || keyword > end || bytes.compare(keyword - 3, 3, "end") == 0)
                continue;
            // The object number starts the entry, and the generation follows the slash.
            const uint32_t number = std::stoul(entry);
            const uint32_t generation = std::stoul(entry.substr(entry.find('/') + 1));
            const std::string expected =
                Qpdf(file.File, password, "--raw-stream-data --show-object=" + std::to_string(number));
            size_t start = keyword + 6;
            // Stream data begins after the end-of-line that follows "stream": CR LF takes two
            // bytes, LF alone takes one.
            start += bytes[start] == '\r' ? 2 : 1;
            // qpdf puts "Object is stream.  Dictionary:" in front of a stream's dictionary.
            const std::string shown = Qpdf(file.File, password, "--show-object=" + std::to_string(number));
            const TkpPDFObjectPtr dict =
                TkpQpdfText(shown.substr(std::min(shown.find("<<"), shown.size()))).Read();
            auto* dictionary = AsType<TkpPDFDictObject>(dict.get());
            auto* length =
                dictionary ? AsType<TkpPDFIntegerObject>(dictionary->GetValue("/Length")) : nullptr;
            // Streams whose /Length is not a direct integer are skipped, because the raw byte
            // count is then unknown.
            if (!length)
                continue;
            TkpMemoryStream data(bytes.substr(start, static_cast<size_t>(length->Value)));
            // The dictionary chooses the method, as in a real load, and expected holds qpdf's
            // decrypted but still encoded bytes.
            file.Decrypt.DecryptStream(data, dictionary, number, generation);
            EXPECT_EQ(data.Bytes(), expected) << "object " << number;
            ++checked;
        }
        // At least one stream must have been compared, so the test cannot pass by finding nothing.
        EXPECT_GT(checked, 0);
    }
}

// A one-page file protected by Encryption, with an information dictionary of two strings.
std::string ProtectedFileText(const TkpPDFEncryption& Encryption, const std::string& Content,
                              const std::string& Title, const std::string& Subject) {
    // Writes the /Encrypt dictionary back as PDF text. It holds only integers, names, nested
    // dictionaries and strings, and strings keep their written form, delimiters included.
    const std::function<std::string(TkpPDFObject*)> valueText = [&](TkpPDFObject* Value) {
        if (auto integer = AsType<TkpPDFIntegerObject>(Value))
            return IntegerToText(integer->Value);
        if (auto name = AsType<TkpPDFNameObject>(Value))
            return name->Value;
        if (auto dict = AsType<TkpPDFDictObject>(Value)) {
            std::string dictText = "<<";
            for (int i = 0; i < dict->Count(); ++i)
                dictText += " " + dict->KeyAt(i) + " " + valueText(dict->ValueAt(i));
            return dictText + " >>";
        }
        return AsType<TkpPDFStringObject>(Value)->Value;
    };
    const std::string encryptText = valueText(Encryption.EncryptDictionary().get());
    auto ids = Encryption.FileIDArray();
    // The two /ID strings are joined directly; their own delimiters separate them.
    const std::string idText = AsType<TkpPDFStringObject>(ids->GetItem(0))->Value +
                               AsType<TkpPDFStringObject>(ids->GetItem(1))->Value;
    // The content stream is object 4, so it is encrypted under that number, matching the "4 0 obj"
    // it is written as.
    const std::string encryptedContent = Encryption.EncryptData(Content, 4);

    // Objects are numbered 1 to 6 by position. The Info strings are encrypted as object 5, and
    // /Encrypt, object 6, is written without encryption.
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(encryptedContent.size()) + " >>\nstream\n" + encryptedContent +
            "\nendstream",
        "<< /Title " + Encryption.EncryptStringText(*Hex(Title), 5) + " /Subject " +
            Encryption.EncryptStringText(*Literal(Subject), 5) + " >>",
        encryptText,
    };
    std::string text = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < std::size(objects); ++i) {
        // Each object's offset is its byte position at its "n 0 obj" line, recorded for the
        // cross-reference table.
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = text.size();
    // There are 7 entries: the free head entry and the six objects.
    text += "xref\n0 7\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        std::string number = std::to_string(offset);
        // Offsets are zero-padded to ten digits, so each entry line is 20 bytes including its
        // space and newline.
        text += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    text += "trailer\n<< /Size 7 /Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [" + idText +
            "] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return text;
}

std::string StringObjectBytes(const TkpPDFObject* Obj) {
    // const_cast is needed only because AsType takes a non-const pointer; nothing is modified.
    auto str = AsType<TkpPDFStringObject>(const_cast<TkpPDFObject*>(Obj));
    if (!str)
        return "(not a string)";
    // Hex content is decoded, literal content is taken as it is, and anything that is not a string
    // gives a text that no expected value equals.
    return str->IsHex ? HexDecode(str->Content()) : str->Content();
}

TEST(PDFEncryptionFiles, QpdfOpensWhatWeEncrypt) {
    struct Case {
        TkpPDFEncryptionLevel Level;
        std::string Owner, User;
        TkpUserPermissions Permissions;
        std::string Password;
        bool IsOwner;
    } cases[] = {
        {el40bit, "", "", TkpUserPermissions::All(), "", true},
        {el40bit, "o", "u", {AllowCopy, AllowAnnotation}, "u", false},
        {el40bit, "o", "u", {AllowPrint, AllowModify}, "o", true},
        {el128bit, "master", "view", {AllowPrint, AllowFormFill, AllowAccessibility}, "view", false},
        {el128bit,
         "master",
         "view",
         {AllowPrint, AllowHighResPrint, AllowDocAssembly, AllowModify},
         "master",
         true},
        {el128bit, "", "u", TkpUserPermissions::All(), "u", true},
        {elAES128bit, "master", "view", {AllowPrint, AllowCopy}, "view", false},
        {elAES128bit, "master", "view", {AllowModify, AllowFormFill}, "master", true},
        {elAES256bit, "", "", TkpUserPermissions::All(), "", true},
        {elAES256bit, "master", "view", {AllowPrint, AllowHighResPrint, AllowAnnotation}, "view", false},
        {elAES256bit, "master", "view", {AllowAccessibility}, "master", true},
    };
    const std::string content = "0 0 m 200 200 l S\n";
    // The title is 12 explicit bytes, zeros among them, and is written in hex form. The subject
    // has parentheses, a backslash and line breaks, and is written as a literal.
    const std::string title("\xFE\xFF\x00T\x00i\x00t\x00l\x00\xE9", 12);
    const std::string subject = "A subject (with parentheses)\\ and \r\n breaks";
    // Named after the process: other checkouts may run the same test at the same time.
    const std::string path = testing::TempDir() + "/tessaly-security-" + std::to_string(getpid()) + ".pdf";
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.Level) + ", opened with \"" + c.Password + "\"");
        TkpPDFEncryption encryption("Output1.pdf", MakeSettings(c.Level, c.Owner, c.User, c.Permissions),
                                    "D:20240101120000");
        {
            // The stream is closed in its own scope before qpdf reads the file.
            TkpFileStream out(path, TkpFileMode::fmCreate);
            out.WriteString(ProtectedFileText(encryption, content, title, subject));
            out.Close();
        }
        int status = -1;
        // qpdf --check exits with 0 only when it reports no errors or warnings.
        Qpdf(path, c.Password, "--check", &status);
        EXPECT_EQ(status, 0);

        const std::string report = Qpdf(path, c.Password, "--show-encryption --show-encryption-key");
        const int revision = encryption.Revision();
        EXPECT_EQ(QpdfLine(report, "R = "), std::to_string(revision));
        EXPECT_EQ(QpdfLine(report, "P = "), std::to_string(encryption.PermissionValue()));
        // qpdf cannot find the user password of AES-256 from the owner password either.
        EXPECT_EQ(QpdfLine(report, "User password = "), revision == 6 && c.Password != c.User ? "" : c.User);
        EXPECT_EQ(QpdfLine(report, "Encryption key = "), LowerHex(encryption.FileKey()));
        // qpdf's report says which password matched; when the passwords are equal, both lines can
        // appear.
        EXPECT_EQ(report.find("Supplied password is owner password") != std::string::npos, c.IsOwner);
        EXPECT_EQ(report.find("Supplied password is user password") != std::string::npos,
                  c.Password == c.User);
        ExpectQpdfPermissions(report, c.Permissions, revision);

        // The content must come back exactly, and the Info strings with the bytes they had before
        // encryption.
        EXPECT_EQ(Qpdf(path, c.Password, "--raw-stream-data --show-object=4"), content);
        auto info = QpdfObject(path, c.Password, "5");
        auto infoDict = AsType<TkpPDFDictObject>(info.get());
        ASSERT_NE(infoDict, nullptr);
        EXPECT_EQ(StringObjectBytes(infoDict->GetValue("/Title")), title);
        EXPECT_EQ(StringObjectBytes(infoDict->GetValue("/Subject")), subject);

        // And our own reading side opens it the same way.
        TkpProtectedFile file(path, c.Password);
        file.Read();
        ASSERT_TRUE(file.Decrypt.Authenticate(file.Settings, c.Password));
        // Opened with the same password, the decryptor must agree with qpdf on owner status and on
        // the file key.
        EXPECT_EQ(file.Decrypt.IsOwner(), c.IsOwner);
        EXPECT_EQ(file.Decrypt.FileKey(), encryption.FileKey());
    }
    std::filesystem::remove(path);
}

// What other writers produce and the settings never ask for: RC4 keys of any whole number of bytes from 5 to
// 16, and identifiers of any length.
class TkpCustomRC4Encryption : public TkpFixedIDEncryption {
public:
    TkpCustomRC4Encryption(size_t KeyLength, const std::string& FileID)
        : TkpFixedIDEncryption(MakeSettings(el128bit, "master", "view"), FileID) {
        // A key length the settings cannot express is set after construction, and the keys are
        // recomputed for it; the fixed identifier from the base class is kept.
        FKeyLength = KeyLength;
        ComputeKeys();
    }
};

TEST(PDFEncryptionFiles, RC4KeysAndIdentifiersOfAnyLength) {
    const struct {
        size_t KeyLength, IDLength;
    } cases[] = {{7, 16}, {8, 16}, {12, 16}, {16, 20}, {16, 5}, {5, 32}};
    const std::string content = "0 0 m 100 100 l S\n";
    const std::string path = testing::TempDir() + "/tessaly-rc4-" + std::to_string(getpid()) + ".pdf";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.KeyLength * 8) + "-bit key, identifier of " +
                     std::to_string(c.IDLength));
        // The identifier is IDLength identical bytes, so only its length varies between cases.
        const TkpCustomRC4Encryption encryption(c.KeyLength, std::string(c.IDLength, '\x5A'));
        {
            TkpFileStream out(path, TkpFileMode::fmCreate);
            out.WriteString(ProtectedFileText(encryption, content, "title", "subject"));
            out.Close();
        }
        // Each file is opened with both passwords, by qpdf and by the decryptor, which must agree
        // on key length, identifier and file key.
        for (const std::string password : {"view", "master"}) {
            int status = -1;
            Qpdf(path, password, "--check", &status);
            EXPECT_EQ(status, 0) << password;
            EXPECT_EQ(Qpdf(path, password, "--raw-stream-data --show-object=4"), content) << password;
            TkpProtectedFile file(path, password);
            file.Read();
            EXPECT_EQ(file.Decrypt.KeyLength(), c.KeyLength);
            EXPECT_EQ(file.Decrypt.FileID().size(), c.IDLength);
            ASSERT_TRUE(file.Decrypt.Authenticate(file.Settings, password)) << password;
            EXPECT_EQ(file.Decrypt.IsOwner(), password == "master");
            EXPECT_EQ(file.Decrypt.FileKey(), encryption.FileKey());
        }
    }
    std::filesystem::remove(path);
}

} // namespace
