// The reader's lexer and object parser over the bytes of a PDF file held in memory, and the object store:
// the indirect objects of a document (of several, during a merge), found by identity in constant time.
#pragma once

#include "kpFilters.h"
#include "kpPDFObjects.h"

#include <functional>
#include <string_view>
#include <unordered_set>

class TkpPDFDecrypt;

enum TkpPDFVersion : uint8_t {
    pvPDF10,
    pvPDF11,
    pvPDF12,
    pvPDF13,
    pvPDF14,
    pvPDF15,
    pvPDF16,
    pvPDF17,
    pvPDF20
};

// The header text of a version, "1.4" or "2.0".
std::string VersionText(TkpPDFVersion Version);

// Messages of the reader.
extern const char* const SErrorReadingString;     // "Error reading PDF string (%s)"
extern const char* const SErrorReadingArray;      // "Error reading PDF array (%s)"
extern const char* const SErrorReadingName;       // "Error reading PDF name string (%s)"
extern const char* const SErrorReadingDictionary; // "Error reading PDF dictionary (%s)"
extern const char* const SErrorReadingStream;
extern const char* const SExpectedEndStream;
extern const char* const SInvalidObjectNumber;
extern const char* const SExpectedBoolean; // "Expected boolean (%s) object"
extern const char* const SExpectedNullObject;
extern const char* const SUnexpectedObject;
extern const char* const SInvalidPDFHeader;      // "Invalid PDF Header (%s)"
extern const char* const SUnsupportedPDFVersion; // "Unsupported PDF Version (%s)"
extern const char* const SUnexpectedStreamType;
extern const char* const SInvalidPDFFile;
extern const char* const SUnableToReadOffset;
extern const char* const SErrorReadingTrailer;
// Data that ends inside a construct, and nesting beyond what any real file needs.
extern const char* const SStringCutOff;
extern const char* const SArrayCutOff;
extern const char* const SDictionaryCutOff;
extern const char* const SObjectCutOff;
// "The length of stream %d is wrong; the data up to endstream is used"
extern const char* const SStreamLengthWrong;
extern const char* const SObjectsNestedTooDeeply; // "PDF objects nested too deeply (more than %d levels)"

// Whether Error says that the bytes of an object do not read as an object (rather than that a limit, the
// memory or a password stopped the reading).
bool IsSyntaxFault(const Exception& Error);

// Raises EUnexpectedError (SObjectsNestedTooDeeply) when Depth is beyond the nesting limit.
void CheckObjectNesting(int Depth);

// Keeps the bytes of a source that is not in memory already. A base of the reader, so that the bytes exist
// before the byte reader is built on them.
class TkpPDFReaderBuffer {
protected:
    // A file stream is read whole; a memory stream is used in place; another kind raises
    // "Unexpected Stream Type". A nil source is left to the byte reader to refuse.
    explicit TkpPDFReaderBuffer(TkpStream* Source);
    TkpStream* BufferedSource(TkpStream* Source) const { return FBuffer ? FBuffer.get() : Source; }

    std::unique_ptr<TkpMemoryStream> FBuffer;
};

// Splits the bytes of a PDF file (or of the decoded data of an object stream) into tokens and parses one
// object at a time. It works on the whole data in memory: a byte costs no call through the stream
// interface, and no read goes past the end of the data.
class TkpPDFStreamReader : private TkpPDFReaderBuffer, public TkpRandomAccessFilter {
public:
    // Source is not owned; a memory source must outlive the reader.
    TkpPDFStreamReader(uint32_t ADocumentID, TkpStream* Source);

    // Skips white space and comments, stopping at the end of the data.
    void SkipWhiteSpace();
    // One token (its first byte is kept even when it is a delimiter), then the white space behind it; empty
    // only at the end of the data.
    std::string ReadToken();
    // Skips white space, then returns the bytes up to the next name delimiter without moving past them.
    std::string PeekToken();
    // The next object, owned by the caller, or nil when the next byte closes an enclosing construct.
    TkpPDFObjectPtr ReadObject() { return ReadObjectNested(0); }
    std::unique_ptr<TkpPDFArrayObject> ReadArray() { return ReadArrayNested(0); }
    std::unique_ptr<TkpPDFDictObject> ReadDictionary() { return ReadDictionaryNested(0); }
    std::unique_ptr<TkpPDFNameObject> ReadName();
    std::unique_ptr<TkpPDFStringObject> ReadString();
    // The raw data of the stream whose keyword "stream" comes next. When Length is not followed by
    // "endstream" (or is negative: unknown), the data runs up to the first "endstream", without the line end
    // before it, and OnWarning hears of it once per object. Decrypted for (ObjectNumber, GenerationNumber)
    // when a decryptor is attached, which may change the stream's Dictionary (its /Length, a /Crypt filter).
    std::unique_ptr<TkpMemoryStream> ReadStreamData(int64_t Length, int32_t ObjectNumber,
                                                    int32_t GenerationNumber,
                                                    TkpPDFDictObject* Dictionary = nullptr);

    // The version of the "%PDF-x.y" header, looked for within the first 1024 bytes (some servers and mail
    // gateways put bytes before it). Versions 1.0 to 1.7 and 2.0 are read (a later minor version as the
    // latest of its major one); a major version above 2 raises EUnsupportedVersion, and with StrictVersion
    // so does anything above 1.6. HeaderOffset tells where the header was found.
    TkpPDFVersion ReadHeader();
    bool StrictVersion = false;
    int64_t HeaderOffset = 0;
    // The offset written after the last "startxref" of the data.
    int64_t FindStartXRef();
    // The dictionary behind the keyword "trailer" at or after the position.
    std::unique_ptr<TkpPDFDictObject> ReadTrailer();

    // All the bytes the reader works on.
    std::string_view Data() const { return {FMemory->View().data(), static_cast<size_t>(MemoryEnd())}; }

    uint32_t DocumentID;
    // Decrypts strings and stream data when attached; not owned.
    TkpPDFDecrypt* Decryptor = nullptr;
    // Told of data that had to be mended (a wrong stream length, damaged syntax passed over).
    std::function<void(const std::string& Message)> OnWarning;
    // Set for a second reading of a file that could not be read as it stands: in a dictionary, what stands
    // where a key should be is left out and a value that cannot be read is taken as null, one token at a
    // time, within the limits of repairs per object and per file.
    bool RepairSyntax = false;
    // Number and generation of the last object header parsed.
    int32_t CurrentObjectNumber = 0;
    int32_t CurrentGeneration = 0;

private:
    std::unordered_set<int32_t> FLengthWarned;
    int FRepairsOfObject = 0;
    int FRepairsOfFile = 0;
    // Whether one more piece of damaged syntax may be passed over (the object's first is warned of).
    bool MayRepair();
    bool DataEnded() const { return FPosition >= MemoryEnd(); }
    // The entries of the dictionaries and the items of the arrays being read, innermost last: each
    // construct takes its own from the top when it is done.
    std::vector<TkpPDFDictEntry> FEntryStack;
    std::vector<TkpPDFObjectPtr> FItemStack;
    // The text of the name that comes next, its leading "/" included.
    std::string ReadNameText();
    std::string_view ReadTokenView();
    // PeekToken without a copy of the token.
    std::string_view PeekTokenView();
    TkpPDFObjectPtr ReadObjectNested(int Depth);
    TkpPDFObjectPtr ReadNumberOrReference(int Depth);
    // The common forms read straight from the bytes, without tokens: "n g R", and an integer followed by
    // two more tokens neither of which makes it a reference or an object ("0 0 612"). Nil, with the position
    // unchanged, for anything else.
    TkpPDFObjectPtr ReadPlainIntegerOrReference();
    std::unique_ptr<TkpPDFArrayObject> ReadArrayNested(int Depth);
    std::unique_ptr<TkpPDFDictObject> ReadDictionaryNested(int Depth);
    // The hex string whose digits start at Position (behind its "<").
    std::unique_ptr<TkpPDFStringObject> ReadHexString(int64_t Position);
    // A string object of the bytes between its delimiters, decrypted when a decryptor is attached.
    std::unique_ptr<TkpPDFStringObject> MakeString(std::string Body, bool IsHex);
    // Reads Keyword exactly (Length bytes) or raises through Fail.
    bool ReadKeyword(std::string_view Keyword);
};

// Tells every (document, object number, generation) triple apart; never negative.
TkpObjectID ObjectKey(uint32_t DocumentID, uint32_t ObjectNumber, uint16_t GenerationNumber);

class TkpPDFObjectStore {
public:
    TkpPDFObjectStore() = default;
    ~TkpPDFObjectStore();
    TkpPDFObjectStore(const TkpPDFObjectStore&) = delete;
    TkpPDFObjectStore& operator=(const TkpPDFObjectStore&) = delete;

    // Takes ownership; nil raises ENullObjectError. An existing key is not looked for.
    void Add(std::unique_ptr<TkpPDFIndirectObject> IndirectObject);
    // Moves over every object of Other whose key is new here and destroys the rest; Other ends empty.
    void MergeFrom(TkpPDFObjectStore& Other);
    // The stored indirect object with the identity of Obj (a reference or an indirect object), or nil.
    TkpPDFIndirectObject* Find(const TkpPDFObject* Obj) const;
    int32_t IndexOf(uint32_t DocumentID, uint32_t ObjectNumber, uint16_t GenerationNumber) const;
    int32_t IndexOfKey(TkpObjectID Key) const { return Objects.IndexOfID(Key); }
    int32_t Count() const { return Objects.Count(); }
    TkpPDFIndirectObject* ObjectAt(int32_t Index) const;

    // Follows references and unwraps indirect objects down to a direct object.
    TkpPDFObject* Resolve(TkpPDFObject* Obj) const;

    // Typed access that follows a reference: nil for nil or an unknown target, the object when it has the
    // type, else EUnexpectedObjectError. GetArray also takes null (nil) and a name, which it wraps in a
    // new one-item array that the caller owns through Owned.
    TkpPDFArrayObject* GetArray(TkpPDFObject* Obj, std::unique_ptr<TkpPDFArrayObject>* Owned = nullptr) const;
    TkpPDFDictObject* GetDict(TkpPDFObject* Obj) const;
    TkpPDFIntegerObject* GetInteger(TkpPDFObject* Obj) const;
    TkpPDFNameObject* GetName(TkpPDFObject* Obj) const;
    TkpPDFStreamObject* GetStream(TkpPDFObject* Obj) const;
    TkpPDFStringObject* GetString(TkpPDFObject* Obj) const;

    int32_t NextObjectNumber() { return ++LastObjectNumber; }

    int32_t LastObjectNumber = 0;
    TkpObjectList Objects;

private:
    template <class T> T* GetTyped(TkpPDFObject* Obj, int Depth) const;
};
