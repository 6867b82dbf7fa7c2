// Exceptions of the engine and the run time's own errors, plus the message formatting they share.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

// printf-style formatting into a std::string, for messages such as "Invalid unique ID (%d)".
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text as a terminal or a message box can show it: valid UTF-8 stays, every other byte below 32, 127 and
// each byte of a broken UTF-8 sequence becomes "\xNN" (raw bytes of a damaged file end up in messages).
std::string PrintableText(const std::string& Text);
// A failure about one file as "FILE: message", Message made printable; a message that starts with the
// file's name already (as "x.pdf File Not Found" does) is only made printable.
std::string MessageAboutFile(const std::string& FileName, const std::string& Message);
// No message is longer than this: a value echoed from a file can be as long as the file.
constexpr size_t MaxMessageLength = 300;
// A value from a file quoted in a message is cut to this length.
constexpr size_t MaxQuotedLength = 40;
// Text as it is when it has at most MaxLength characters, else its first ones followed by "...", MaxLength
// in all.
std::string ShortText(std::string_view Text, size_t MaxLength);

// Root of every exception the engine raises; carries its message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {
        if (FMessage.size() > MaxMessageLength)
            FMessage = ShortText(FMessage, MaxMessageLength);
    }
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }
    // Puts the place where the error was met (the file read) before the message, as "Place: message".
    void AddPlace(std::string_view Place);

private:
    std::string FMessage;
};

#define KP_DECLARE_EXCEPTION(Name, Parent)                                                                   \
    class Name : public Parent {                                                                             \
    public:                                                                                                  \
        using Parent::Parent;                                                                                \
    }

// The run time's own errors.
KP_DECLARE_EXCEPTION(EConvertError, Exception); // "'%s' is not a valid integer value"
KP_DECLARE_EXCEPTION(EInvalidCast, Exception);  // "Invalid type cast"
KP_DECLARE_EXCEPTION(EListError, Exception);    // "List index out of bounds (%d)"

extern const char* const SInvalidInteger; // "'%s' is not a valid integer value"
extern const char* const SInvalidCast;
extern const char* const SListIndexError;

// Parses a whole decimal integer the way the run time's StrToInt does; raises EConvertError otherwise.
int32_t StrToInt(std::string_view text);
// The same test without raising: an optional sign and decimal digits that fit in 32 bits, nothing else.
bool TryStrToInt(std::string_view text, int32_t& value);
// An invalid type cast, raised where a value is taken as a class it is not.
[[noreturn]] void RaiseInvalidCast();

// Document-level errors.
KP_DECLARE_EXCEPTION(EPDFException, Exception);
KP_DECLARE_EXCEPTION(ECrossReferenceError, EPDFException);
KP_DECLARE_EXCEPTION(EPDFFileCorruptedError, EPDFException);
KP_DECLARE_EXCEPTION(EUnexpectedObjectError, EPDFException);
KP_DECLARE_EXCEPTION(EInvalidPageError, EPDFException);
KP_DECLARE_EXCEPTION(EUnsupportedImageError, EPDFException);
KP_DECLARE_EXCEPTION(EUnsupportedFontError, EPDFException);

// The reader's errors descend directly from the root class.
KP_DECLARE_EXCEPTION(EUnexpectedError, Exception);
KP_DECLARE_EXCEPTION(ETrailerError, Exception);
KP_DECLARE_EXCEPTION(EStringReadError, Exception);
KP_DECLARE_EXCEPTION(EArrayReadError, Exception);
KP_DECLARE_EXCEPTION(ENameReadError, Exception);
KP_DECLARE_EXCEPTION(EDictionaryReadError, Exception);
KP_DECLARE_EXCEPTION(EStreamReadError, Exception);
KP_DECLARE_EXCEPTION(EInvalidObjectNo, Exception);
KP_DECLARE_EXCEPTION(EEndStreamError, Exception);
KP_DECLARE_EXCEPTION(EBooleanError, Exception);
KP_DECLARE_EXCEPTION(ENullObjectError, Exception);
KP_DECLARE_EXCEPTION(EOffsetError, Exception);
KP_DECLARE_EXCEPTION(EInvalidHeader, Exception);
KP_DECLARE_EXCEPTION(EUnsupportedVersion, Exception);
KP_DECLARE_EXCEPTION(EInvalidPermission, Exception);
KP_DECLARE_EXCEPTION(EUnsupportedFilterError, Exception);
KP_DECLARE_EXCEPTION(EUnexpectedFilterObject, Exception);
KP_DECLARE_EXCEPTION(EInvalidIndex, Exception);
KP_DECLARE_EXCEPTION(EImproperPNGAlgorithm, Exception);
KP_DECLARE_EXCEPTION(EInvalidPredictor, Exception);
KP_DECLARE_EXCEPTION(EFileNotFound, Exception);
// A budget of the whole run (all inputs of a merge together) is spent.
KP_DECLARE_EXCEPTION(ELimitExceeded, Exception);
// Memory ran out: "Not enough memory to ..." and what was being done.
KP_DECLARE_EXCEPTION(EOutOfMemory, Exception);

// The reader has an unexpected-object error of its own, beside the document-level one of the same name.
namespace kpPDFParsers {
KP_DECLARE_EXCEPTION(EUnexpectedObjectError, Exception);
}

// Errors of the stream adaptors.
KP_DECLARE_EXCEPTION(TkpException, Exception);
KP_DECLARE_EXCEPTION(EInvalidID, TkpException);
KP_DECLARE_EXCEPTION(EInvalidStream, TkpException);
KP_DECLARE_EXCEPTION(EReadError, TkpException);
KP_DECLARE_EXCEPTION(EWriteError, TkpException);

// zlib failures, carrying zlib's own message.
KP_DECLARE_EXCEPTION(EZLibError, Exception);
KP_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
KP_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

// Runs Action for the file Place: an exception of the engine gets Place before its message, and memory
// that runs out becomes EOutOfMemory with FormatMessage(NoMemory, Place) ("Not enough memory to read %s").
template <class TAction> void WithPlace(const std::string& Place, const char* NoMemory, TAction&& Action) {
    try {
        Action();
    } catch (Exception& error) {
        error.AddPlace(Place);
        throw;
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(FormatMessage(NoMemory, Place.c_str()));
    } catch (const std::length_error&) {
        throw EOutOfMemory(FormatMessage(NoMemory, Place.c_str()));
    }
}

// A small set of the members of an enumeration with at most eight values (bit i for the value i).
template <class TEnum> class TkpSet {
public:
    constexpr TkpSet() = default;
    constexpr TkpSet(std::initializer_list<TEnum> Members) {
        for (TEnum member : Members)
            Include(member);
    }
    static constexpr TkpSet FromBits(uint8_t Bits) {
        TkpSet set;
        set.FBits = Bits;
        return set;
    }
    constexpr bool Contains(TEnum Member) const { return FBits & Mask(Member); }
    constexpr void Include(TEnum Member) { FBits = static_cast<uint8_t>(FBits | Mask(Member)); }
    constexpr void Exclude(TEnum Member) { FBits = static_cast<uint8_t>(FBits & ~Mask(Member)); }
    constexpr uint8_t Bits() const { return FBits; }
    constexpr bool operator==(const TkpSet&) const = default;

private:
    static constexpr uint8_t Mask(TEnum Member) {
        return static_cast<uint8_t>(1u << static_cast<unsigned>(Member));
    }
    uint8_t FBits = 0;
};

// Root of the engine's components. An owner is only remembered: whoever creates a component destroys it.
class TkpComponent {
public:
    explicit TkpComponent(TkpComponent* AOwner = nullptr) : FOwner(AOwner) {}
    virtual ~TkpComponent() = default;
    TkpComponent(const TkpComponent&) = delete;
    TkpComponent& operator=(const TkpComponent&) = delete;

    TkpComponent* Owner() const { return FOwner; }
    // Read-only: the setters take any value and keep nothing.
    std::string About() const;
    void SetAbout(const std::string&) {}
    std::string Version() const;
    void SetVersion(const std::string&) {}

private:
    TkpComponent* FOwner;
};
