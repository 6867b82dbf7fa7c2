// Cross-reference reading and reference loading: the members of the document component that find where the
// objects of a file are and read into the store every object that another one refers to.
#include "kpCrypto.h"
#include "kpCstPDFDoc.h"
#include "kpFilters.h"

#include <algorithm>

namespace {

// Raised by ReadCrossReference when the startxref offset leads neither to "xref" nor to an object
// header, even behind blanks.
const char* const SFileCorrupted = "File is corrupted";
const char* const SReadingXRefTable = "Reading Cross-Reference Table";
const char* const SReadingXRefStream = "Reading Cross-Reference Stream Table";
// Warned of by VisitReference for a reference whose object number is zero or negative; nothing is
// loaded for such a reference.
const char* const SInvalidObjectNumberInPDF = "Invalid Object number in PDF (%d)";
// Warned of by ReadListedObject; the %s shows at most the first 20 bytes of the token found at the
// listed offset.
const char* const SListedObjectMismatch =
    "The cross-reference entry of object %d leads to \"%s\" instead; the object is left out";
// Warned of once for each stream met among the items of an array while references are collected;
// that stream's dictionary is not followed.
const char* const SStreamInsideArray = "Stream Object found inside Array!";
const char* const SImproperPNGAlgorithm = "Improper PNG algorithm tag in stream";
// Damaged or hostile cross-reference data.
const char* const SInvalidXRefSubsection = "Invalid cross-reference subsection (%d %d)";
const char* const SXRefTableCutOff = "Unexpected end of data in cross-reference table";
// Raised by ReadXRefStream when the object read at a section's offset is missing or holds no
// stream.
const char* const SNoXRefStream = "No cross-reference stream at offset %d";
const char* const SInvalidXRefStreamEntry = "Invalid %s in cross-reference stream";
// Raised when the entries that a section of /Index or /Size announces need more bytes than the
// decoded data has left.
const char* const SXRefStreamTooShort = "Cross-reference stream data too short for its entries";
// Raised by LoadObjectStreams when /N or /First is missing, negative or larger than the decoded
// data of the object stream.
const char* const SInvalidObjectStreamEntry = "Invalid %s in object stream %d";
const char* const STooManyXRefSections = "Too many cross-reference sections (more than %d)";
const char* const SXRefSectionLoop =
    "Cross-reference section at offset %d met twice; the loop is not followed";
const char* const SInvalidPredictorColumns = "Invalid predictor columns (%d)";

// The shortest entry of a classic table: ten digits, blank, five digits, blank, type.
constexpr int64_t kShortestTableEntry = 18;

bool IsDigit(char b) {
    return b >= '0' && b <= '9';
}

// Whether the reader stands at "xref", possibly behind the line end or the blanks a startxref or /Prev
// offset may point at.
bool AtXRefKeyword(TkpPDFStreamReader& Reader) {
    if (Reader.PeekText(4) == "xref")
        return true;
    // Five bytes, trimmed of blanks at both ends (any byte up to 32 counts as a blank). An offset
    // one byte early still matches, as at "\nxref" or " xref".
    std::string five = Reader.PeekText(5);
    const auto blank = [](char b) { return static_cast<uint8_t>(b) <= 32; };
    while (!five.empty() && blank(five.back()))
        five.pop_back();
    const auto first = std::find_if_not(five.begin(), five.end(), blank);
    return std::string(first, five.end()) == "xref";
}

// Whether an object header follows, possibly behind the blanks an offset one short points at.
bool AtDigit(TkpPDFStreamReader& Reader) {
    const std::string_view data = Reader.Data();
    // A negative position is read as 0, so the scan never starts before the data.
    auto pos = static_cast<size_t>(std::max<int64_t>(Reader.Position(), 0));
    while (pos < data.size() && static_cast<uint8_t>(data[pos]) <= 32)
        ++pos;
    return pos < data.size() && IsDigit(data[pos]);
}

// A /Filter value, or nil when there is none (a null filter is none).
TkpPDFObject* FilterOf(const TkpPDFObjectStore& Store, const TkpPDFDictObject& Dict) {
    // Resolve also follows a /Filter that is given by reference.
    TkpPDFObject* filter = Store.Resolve(Dict.GetValue("/Filter"));
    return filter && !filter->IsNull() ? filter : nullptr;
}

bool HasKind(const std::vector<TkpDecodeFilter>& Kinds, TkpDecodeFilter Kind) {
    return std::find(Kinds.begin(), Kinds.end(), Kind) != Kinds.end();
}

// Undoes the TIFF predictor (horizontal differences) over rows of Columns pixels of Colors bytes.
std::string UnpredictTIFF(std::string Data, int32_t Columns, int32_t Colors) {
    // Columns below 1 and Colors outside 1..32 raise before any byte is touched. The message names
    // Columns in every case.
    if (Columns < 1 || Colors < 1 || Colors > 32)
        throw ECrossReferenceError(FormatMessage(SInvalidPredictorColumns, Columns));
    const auto colors = static_cast<size_t>(Colors);
    const size_t rowSize = static_cast<size_t>(Columns) * colors;
    // Only whole rows are undone; a trailing part-row keeps its bytes. With Columns 3 and Colors
    // 1, the row 5 1 2 becomes 5 6 8: each byte adds the decoded byte one pixel to its left. The
    // bytes of the first pixel of a row keep their value.
    for (size_t row = 0; row + rowSize <= Data.size(); row += rowSize)
        for (size_t i = colors; i < rowSize; ++i)
            Data[row + i] = static_cast<char>(Data[row + i] + Data[row + i - colors]);
    return Data;
}

// Moves to the next digit at or after the position; false at the end of the data.
bool SkipToDigit(TkpPDFStreamReader& Reader) {
    const std::string_view data = Reader.Data();
    // A position past the end is clamped to the end, so the result is then false.
    auto pos = static_cast<size_t>(std::min<int64_t>(Reader.Position(), static_cast<int64_t>(data.size())));
    while (pos < data.size() && !IsDigit(data[pos]))
        ++pos;
    Reader.SetPosition(static_cast<int64_t>(pos));
    return pos < data.size();
}

// The run time's integer conversion, which passes over leading blanks.
int32_t FieldToInt(std::string_view Field) {
    // Only spaces are passed over. The offset field has none, while the generation field is taken
    // together with the blank before it, as " 00000".
    while (!Field.empty() && Field.front() == ' ')
        Field.remove_prefix(1);
    return StrToInt(std::string(Field));
}

bool HasType(const TkpPDFDictObject& Dict, const char* TypeName) {
    // /Type must be a direct name; a /Type given by reference does not count.
    const auto* type = AsType<TkpPDFNameObject>(Dict.GetValue("/Type"));
    return type && type->Value == TypeName;
}

bool IsPagesDictionary(TkpPDFObject* Obj) {
    const auto* dict = AsType<TkpPDFDictObject>(Obj);
    return dict && HasType(*dict, "/Pages");
}

// Decodes one row of Columns bytes into R, one byte per pixel. The left neighbour is the byte just
// written before it in R, and the row above is Previous, which is already decoded. Tag 1 adds the
// left byte, 2 the byte above, 3 their floored mean and 4 the Paeth choice. Every sum wraps modulo
// 256.
void PNGRow(uint8_t Tag, const uint8_t* X, const uint8_t* Previous, uint8_t* R, size_t Columns) {
    switch (Tag) {
    case 1:
        for (size_t i = 0; i < Columns; ++i)
            R[i] = static_cast<uint8_t>(X[i] + (i ? R[i - 1] : 0));
        break;
    case 2:
        for (size_t i = 0; i < Columns; ++i)
            R[i] = static_cast<uint8_t>(X[i] + Previous[i]);
        break;
    case 3:
        for (size_t i = 0; i < Columns; ++i)
            R[i] = static_cast<uint8_t>(X[i] + ((i ? R[i - 1] : 0) + Previous[i]) / 2);
        break;
    case 4:
        for (size_t i = 0; i < Columns; ++i) {
            // Paeth example: with a=10, b=20 and c=15, p is 15, so pa=5, pb=5 and pc=0. The test
            // pa<=pc fails and so does pb<=pc, so c (15) is added to X[i].
            const int a = i ? R[i - 1] : 0;
            const int b = Previous[i];
            const int c = i ? Previous[i - 1] : 0;
            const int p = a + b - c;
            const int pa = std::abs(p - a);
            const int pb = std::abs(p - b);
            const int pc = std::abs(p - c);
            R[i] = static_cast<uint8_t>(X[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        break;
    default:
        throw EImproperPNGAlgorithm(SImproperPNGAlgorithm);
    }
}

} // namespace

// Events and state

void TkpCustomPDFDocument::ClearCrossReference() {
    // Drops the reader and every list, mark and flag kept by cross-reference reading and reference
    // loading. A new file then inherits no entries, visited sections, pending references or read
    // marks from the old one.
    FReader.reset();
    FXRefList.clear();
    FXRefStmList.clear();
    FFoundID.reset();
    FXRefSectionsRead.clear();
    FObjectStreamsLoaded = false;
    FPendingRefs.clear();
    FLoadingRefs = false;
    FLengthDepth = 0;
    FReadFromFile.clear();
}

void TkpCustomPDFDocument::StatusMessage(const std::string& Message) {
    // Without a handler the message is dropped. The same holds for Warning below.
    if (OnStatusMessage)
        OnStatusMessage(*this, Message);
}

void TkpCustomPDFDocument::Warning(const std::string& Message) {
    if (OnWarning)
        OnWarning(*this, Message);
}

int32_t TkpCustomPDFDocument::MaxObjectNumber() const {
    // The largest object number a section may list is the size of the data in bytes, held between
    // Limits().ObjectNumberFloor and Limits().LargestObjectNumber. With no reader, the floor
    // applies.
    const int64_t size = FReader ? static_cast<int64_t>(FReader->Data().size()) : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(size, Limits().ObjectNumberFloor, Limits().LargestObjectNumber));
}

// Reading objects

std::unique_ptr<TkpPDFIndirectObject> TkpCustomPDFDocument::ReadObjectAt() {
    TkpPDFStreamReader* reader = FReader.get();
    // Both a missing reader and position 0 give nil, because ReadXRefStream and LoadObjectStreams
    // position the reader at a listed offset before calling.
    if (!reader || reader->Position() == 0)
        return nullptr; // offset 0 stands for no object
    TkpPDFObjectPtr parsed = reader->ReadObject();
    // Anything other than an indirect object, nil included, raises through RaiseInvalidCast.
    if (!parsed || !parsed->IsIndirectObject())
        RaiseInvalidCast();
    std::unique_ptr<TkpPDFIndirectObject> obj(static_cast<TkpPDFIndirectObject*>(parsed.release()));
    auto* stream = AsType<TkpPDFStreamObject>(obj->Value.get());
    if (!stream)
        return obj;

    // The position just behind the stream dictionary. Loading references moves the shared reader,
    // so this position is restored before the data is read.
    const int64_t position = reader->Position();
    TkpPDFDictObject& dict = *stream->Dictionary;
    // A cross-reference stream (/Type /XRef) schedules none of its references. Its /Length can
    // then only be read when it is direct or its object is already stored.
    if (!HasType(dict, "/XRef")) {
        // An indirect /Length must be in the store before the data is read, also when a running loading pass
        // would take the dictionary's references only later; it is then not counted twice.
        TkpPDFObject* length = dict.GetValue("/Length");
        const bool lengthLoaded = FLoadingRefs && LoadLengthFirst(length);
        std::vector<TkpReferenceKey> refs;
        CollectDictRefs(dict, refs, 0);
        if (lengthLoaded) {
            const auto* ref = static_cast<const TkpPDFIndirectReference*>(length);
            const auto same = std::find_if(refs.begin(), refs.end(), [ref](const TkpReferenceKey& Key) {
                return Key.DocumentID == ref->DocumentID && Key.ObjectNumber == ref->ObjectNumber &&
                       Key.GenerationNumber == ref->GenerationNumber;
            });
            if (same != refs.end())
                refs.erase(same);
        }
        ScheduleRefs(refs);
        reader->SetPosition(position);
    }
    try {
        // GetInteger gives nil for a reference whose target is not stored, and nil counts as a
        // failed read just like a missing /Length.
        const TkpPDFIntegerObject* length = Store().GetInteger(dict.GetValue("/Length"));
        if (!length)
            throw EStreamReadError(SErrorReadingStream);
        stream->Data = reader->ReadStreamData(length->Value, static_cast<int32_t>(obj->ObjectNumber),
                                              obj->GenerationNumber, &dict);
    } catch (const ECryptoError&) {
        throw; // damaged encrypted data is no question of the length
    } catch (const Exception&) {
        reader->SetPosition(position);
        if (const TkpPDFIntegerObject* length1 = Store().GetInteger(dict.GetValue("/Length1")))
            stream->Data = reader->ReadStreamData(length1->Value, static_cast<int32_t>(obj->ObjectNumber),
                                                  obj->GenerationNumber, &dict);
    }
    return obj;
}

std::unique_ptr<TkpPDFIndirectObject> TkpCustomPDFDocument::ReadListedObject(uint32_t ObjectNumber,
                                                                             int32_t Offset) {
    // PeekToken only looks, so after a match ReadObjectAt still starts at the object header.
    FReader->SetPosition(Offset);
    // Looked at before the object is read, so that nothing it refers to is loaded on its behalf.
    const std::string header = FReader->PeekToken();
    int32_t found = 0;
    // A header that is not an integer, or that names another number, warns and yields nil. For
    // example, when the entry of object 12 points at "13 0 obj", nothing is stored under 12. A
    // negative header becomes a huge unsigned value and never matches.
    if (!TryStrToInt(header, found) || static_cast<uint32_t>(found) != ObjectNumber) {
        Warning(FormatMessage(SListedObjectMismatch, static_cast<int32_t>(ObjectNumber),
                              header.substr(0, 20).c_str()));
        return nullptr;
    }
    return ReadObjectAt();
}

// Cross-reference sections

void TkpCustomPDFDocument::ReadCrossReference() {
    if (!FReader)
        throw EInvalidStream(SNullStream);
    TkpPDFStreamReader& reader = *FReader;
    // Each reading starts with no sections visited and no /ID taken, so TakeTrailerEntries picks
    // up the newest section's /ID again.
    FXRefSectionsRead.clear();
    FFoundID.reset();

    const int32_t offset = reader.FindStartXRef();
    reader.SetPosition(offset);
    // The startxref offset decides the kind of the newest section: "xref" means a classic table,
    // and an object header means a cross-reference stream.
    if (AtXRefKeyword(reader)) {
        ReadXRefTable(offset);
    } else if (AtDigit(reader)) {
        StatusMessage(SReadingXRefStream);
        ReadXRefStream(offset);
    } else {
        throw EPDFFileCorruptedError(SFileCorrupted);
    }

    // Whatever reference loading could not find while the lists were incomplete may be found now.
    FReadFromFile.clear();
    // The object streams of a protected file are encrypted: they wait for the decryptor.
    const bool encrypted = Trailer().Encrypt && !Trailer().Encrypt->IsNull();
    // The object streams are loaded once the lists are complete, because the newest section
    // decides which stream holds an object.
    if (!FXRefStmList.empty() && !encrypted)
        LoadObjectStreams();
    // This runs after the object streams are loaded, so that an /ID given as a reference to a
    // compressed object is found in the store.
    TakeIDFromTrailer();
    // Objects made later must not take a number in use, whichever list names it.
    Store().LastObjectNumber = static_cast<int32_t>(std::max(FXRefList.size(), FXRefStmList.size()));
}

// Records Offset as read and returns true. A second visit of the same offset (a /Prev loop) warns
// and returns false. Entering a section once Limits().XRefSections sections were entered in this
// reading raises.
bool TkpCustomPDFDocument::EnterXRefSection(int32_t Offset) {
    if (std::find(FXRefSectionsRead.begin(), FXRefSectionsRead.end(), Offset) != FXRefSectionsRead.end()) {
        Warning(FormatMessage(SXRefSectionLoop, Offset));
        return false;
    }
    if (FXRefSectionsRead.size() >= static_cast<size_t>(Limits().XRefSections))
        throw ECrossReferenceError(FormatMessage(STooManyXRefSections, Limits().XRefSections));
    FXRefSectionsRead.push_back(Offset);
    return true;
}

// Called for the newest section first, since both section readers take their own dictionary before
// following /Prev. An entry that a newer section set is therefore kept, and an older section only
// fills what is still missing.
void TkpCustomPDFDocument::TakeTrailerEntries(const TkpPDFDictObject& Dict) {
    TkpPDFTrailer& trailer = Trailer();
    if (trailer.RootObjectNumber == -1) {
        if (TkpPDFObject* root = Dict.GetValue("/Root")) {
            // A direct /Root raises through RaiseInvalidCast; only its object number is kept.
            if (!root->IsIndirectReference())
                RaiseInvalidCast();
            trailer.RootObjectNumber =
                static_cast<int32_t>(static_cast<TkpPDFIndirectReference*>(root)->ObjectNumber);
        }
    }
    // While no section has given an /ID, each section without one resets the trailer's ID. The
    // first /ID found, from whichever section, is kept as a copy until TakeIDFromTrailer resolves
    // it.
    if (!FFoundID) {
        if (TkpPDFObject* id = Dict.GetValue("/ID"))
            FFoundID = id->Clone();
        else
            trailer.ID.reset();
    }
    if (!trailer.Encrypt)
        if (TkpPDFObject* encrypt = Dict.GetValue("/Encrypt"))
            trailer.Encrypt = encrypt->Clone();
    // /Info is taken only as a reference; a direct dictionary under /Info is passed over.
    if (!trailer.Info)
        if (auto* info = AsType<TkpPDFIndirectReference>(Dict.GetValue("/Info")))
            trailer.Info = std::make_unique<TkpPDFIndirectReference>(info->DocumentID, info->GenerationNumber,
                                                                     info->ObjectNumber);
}

void TkpCustomPDFDocument::ReadXRefTable(int32_t Offset) {
    if (!EnterXRefSection(Offset))
        return;
    StatusMessage(SReadingXRefTable);
    TkpPDFStreamReader& reader = *FReader;
    reader.SetPosition(Offset);
    // ReadTrailer scans forward past the table to the dictionary behind "trailer". The table's
    // entries are read afterwards, from Offset again.
    std::unique_ptr<TkpPDFDictObject> trailer = reader.ReadTrailer();
    TakeTrailerEntries(*trailer);

    // Older sections first, so that the entries of this one overwrite theirs.
    if (auto* prev = AsType<TkpPDFIntegerObject>(trailer->GetValue("/Prev"))) {
        reader.SetPosition(prev->Value);
        // A /Prev offset that leads to neither "xref" nor a digit is passed over without a
        // warning.
        if (AtXRefKeyword(reader))
            ReadXRefTable(prev->Value);
        else if (AtDigit(reader))
            ReadXRefStream(prev->Value);
    }
    // The stream of a hybrid file holds the compressed objects, which the table lists as free.
    if (auto* stm = AsType<TkpPDFIntegerObject>(trailer->GetValue("/XRefStm")))
        ReadXRefStream(stm->Value);
    trailer.reset();
    // This table's entries come last, so that they replace whatever older sections listed for the
    // same numbers.
    ReadXRefEntries(Offset);
}

void TkpCustomPDFDocument::ReadXRefEntries(int32_t Offset) {
    TkpPDFStreamReader& reader = *FReader;
    const std::string_view data = reader.Data();
    const auto size = static_cast<int64_t>(data.size());
    const int32_t limit = MaxObjectNumber();
    reader.SetPosition(Offset);
    if (!SkipToDigit(reader))
        throw ECrossReferenceError(SXRefTableCutOff);
    // One pass per subsection "first count". For example, "0 3" followed by the entries for 0
    // (free), "0000000017 00000 n" and "0000000081 00000 n" lists object 1 at offset 17 and object
    // 2 at offset 81.
    for (;;) {
        const int32_t first = StrToInt(reader.ReadToken());
        const int32_t count = StrToInt(reader.ReadToken());
        // A count of 0 ends the table, whatever follows it.
        if (count == 0)
            break;
        // The sum is formed in 64 bits so that a huge first plus count cannot wrap past the check
        // against MaxObjectNumber.
        if (first < 0 || count < 0 || static_cast<int64_t>(first) + count - 1 > limit)
            throw ECrossReferenceError(FormatMessage(SInvalidXRefSubsection, first, count));
        // The data must hold at least 18 bytes per announced entry before any entry is read, which
        // refuses counts that the file cannot back.
        if (!SkipToDigit(reader) ||
            size - reader.Position() < static_cast<int64_t>(count) * kShortestTableEntry)
            throw ECrossReferenceError(SXRefTableCutOff);
        int64_t pos = reader.Position();
        for (int32_t n = first; n < first + count; ++n) {
            if (pos + kShortestTableEntry > size)
                throw ECrossReferenceError(SXRefTableCutOff);
            const std::string_view entry = data.substr(static_cast<size_t>(pos), kShortestTableEntry);
            // Bytes 0..9 are the offset, bytes 10..15 the blank and the generation, and byte 17
            // the type. Any type other than 'f' is stored as listed.
            const int32_t offset = FieldToInt(entry.substr(0, 10));
            const int32_t generation = FieldToInt(entry.substr(10, 6));
            const char type = entry[17];
            // Entries are 20 bytes with a two-byte line end; a one-byte line end is taken as well.
            pos += kShortestTableEntry;
            while (pos < size && (data[pos] == ' ' || data[pos] == '\r' || data[pos] == '\n'))
                ++pos;
            if (type == 'f')
                continue; // an older entry for the number stays
            // The list grows to the highest number met plus one. Numbers between stay empty, which
            // XRefOffset reads as no offset.
            if (FXRefList.size() <= static_cast<size_t>(n))
                FXRefList.resize(static_cast<size_t>(n) + 1);
            FXRefList[static_cast<size_t>(n)] =
                std::make_unique<TkpXRefItem>(TkpXRefItem{generation, type, n, offset});
        }
        // The position behind the last entry and its line end, from which either "trailer" or the
        // header of another subsection follows.
        reader.SetPosition(pos);
        reader.SkipWhiteSpace();
        if (reader.PeekText(7) == "trailer")
            break;
    }
}

void TkpCustomPDFDocument::ReadXRefStream(int32_t Offset) {
    if (!EnterXRefSection(Offset))
        return;
    TkpPDFStreamReader& reader = *FReader;
    reader.SetPosition(Offset);
    // ReadObjectAt returns nil for offset 0 and schedules no references for a stream of /Type
    // /XRef.
    std::unique_ptr<TkpPDFIndirectObject> obj = ReadObjectAt();
    auto* stream = obj ? AsType<TkpPDFStreamObject>(obj->Value.get()) : nullptr;
    if (!stream)
        throw ECrossReferenceError(FormatMessage(SNoXRefStream, Offset));
    const TkpPDFDictObject& dict = *stream->Dictionary;

    // A stream read without data gives empty entry data, which fails later against any section
    // that announces entries.
    std::string data = stream->Data ? stream->Data->TakeBytes() : std::string();
    if (TkpPDFObject* filter = FilterOf(Store(), dict)) {
        // Data under a DCTDecode filter is used as it stands, without decoding or predictors.
        if (!HasKind(FilterKindsOf(filter), ftDCTDecode)) {
            TkpMemoryStream encoded(std::move(data));
            data = DecodeStreamData(encoded, filter)->TakeBytes();
            if (auto* parms = AsType<TkpPDFDictObject>(Store().Resolve(dict.GetValue("/DecodeParms")))) {
                // Without /Predictor (or with 1) the rows were not predicted; 2 is the TIFF predictor, PNG
                // predictors are 10 and up.
                const TkpPDFIntegerObject* predictor = Store().GetInteger(parms->GetValue("/Predictor"));
                const TkpPDFIntegerObject* columns = Store().GetInteger(parms->GetValue("/Columns"));
                const int32_t columnCount = columns ? columns->Value : 1;
                // Every PNG predictor value from 10 up takes the same path; Unpredict reads the
                // actual algorithm from each row's tag byte. /Columns defaults to 1.
                if (predictor && predictor->Value >= 10) {
                    TkpMemoryStream rows(std::move(data));
                    data = Unpredict(rows, columnCount)->TakeBytes();
                } else if (predictor && predictor->Value == 2) {
                    const TkpPDFIntegerObject* colors = Store().GetInteger(parms->GetValue("/Colors"));
                    data = UnpredictTIFF(std::move(data), columnCount, colors ? colors->Value : 1);
                }
            }
        }
    }
    // The dictionary's trailer entries are taken before /Prev is followed, so this newer section
    // wins over the older ones.
    TakeTrailerEntries(dict);

    if (auto* prev = AsType<TkpPDFIntegerObject>(dict.GetValue("/Prev"))) {
        // An update written as a stream may sit on an original with a classic table.
        reader.SetPosition(prev->Value);
        // Unlike the table case, an offset that is not at "xref" is always read as a stream, so a
        // bad /Prev raises SNoXRefStream instead of being passed over.
        if (AtXRefKeyword(reader))
            ReadXRefTable(prev->Value);
        else
            ReadXRefStream(prev->Value);
    }
    // The entries of this stream come after those of older sections, so they replace them.
    ReadXRefStreamEntries(dict, data);
}

void TkpCustomPDFDocument::ReadXRefStreamEntries(const TkpPDFDictObject& Dict, const std::string& Data) {
    // An item is resolved through the store. A missing item, or one that is not an integer, gives
    // nil.
    const auto integerItem = [this](const TkpPDFArrayObject& Array, int32_t Index) {
        return AsType<TkpPDFIntegerObject>(Store().Resolve(Array.GetItem(Index)));
    };

    // Holds a wrapping array that GetArray may make. The /Index call below may replace it, but the
    // widths of /W have been copied into widths before that happens.
    std::unique_ptr<TkpPDFArrayObject> owned;
    const TkpPDFArrayObject* w = Store().GetArray(Dict.GetValue("/W"), &owned);
    if (!w || w->Count() < 3)
        throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, "/W"));
    int widths[3];
    for (int i = 0; i < 3; ++i) {
        const TkpPDFIntegerObject* width = integerItem(*w, i);
        // Each width must be an integer from 0 to 8.
        if (!width || width->Value < 0 || width->Value > 8)
            throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, "/W"));
        widths[i] = width->Value;
    }
    // With /W [1 2 1] an entry is 4 bytes. For example, 01 00 0F 00 reads as type 1, Field2 15 and
    // Field3 0.
    const int64_t entrySize = widths[0] + widths[1] + widths[2];
    if (entrySize == 0)
        throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, "/W"));

    std::vector<std::pair<int64_t, int64_t>> sections;
    // Names the key that a message blames for a bad section.
    const char* sectionKey = "/Index";
    if (const TkpPDFArrayObject* index = Store().GetArray(Dict.GetValue("/Index"), &owned)) {
        // /Index holds pairs of "first count", so an odd item count raises.
        if (index->Count() % 2 != 0)
            throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, sectionKey));
        for (int32_t i = 0; i < index->Count(); i += 2) {
            const TkpPDFIntegerObject* first = integerItem(*index, i);
            const TkpPDFIntegerObject* count = integerItem(*index, i + 1);
            if (!first || !count)
                throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, sectionKey));
            sections.emplace_back(first->Value, count->Value);
        }
    } else {
        // Without /Index, one section from 0 covering /Size entries. A missing /Size gives a count
        // of 0, so no entry is read.
        sectionKey = "/Size";
        const TkpPDFIntegerObject* size = Store().GetInteger(Dict.GetValue("/Size"));
        sections.emplace_back(0, size ? size->Value : 0);
    }

    const int32_t limit = MaxObjectNumber();
    const auto* bytes = reinterpret_cast<const uint8_t*>(Data.data());
    size_t pos = 0;
    // Reads Width bytes from pos, most significant first. A width of 0 reads nothing and gives 0.
    const auto field = [&](int Width) {
        uint32_t value = 0;
        for (int i = 0; i < Width; ++i)
            value = (value << 8) | bytes[pos++]; // kept to 32 bits
        return value;
    };
    for (const auto& [first, count] : sections) {
        // A section with count 0 ends the reading of every section after it.
        if (count == 0)
            break;
        if (first < 0 || count < 0 || first + count - 1 > limit)
            throw ECrossReferenceError(FormatMessage(SInvalidXRefStreamEntry, sectionKey));
        // pos never passes Data.size(), because each section's bytes are checked here before any
        // of them is read.
        if (count * entrySize > static_cast<int64_t>(Data.size() - pos))
            throw ECrossReferenceError(SXRefStreamTooShort);
        if (FXRefStmList.size() < static_cast<size_t>(first + count))
            FXRefStmList.resize(static_cast<size_t>(first + count));
        // Every entry replaces what an older section listed for its number, whatever its type. For
        // type 1, Field2 is the file offset; for type 2, Field2 is the number of the object stream
        // that holds the object.
        for (int64_t n = first; n < first + count; ++n) {
            auto item = std::make_unique<TkpXRefStmItem>();
            // Without a type field every entry is an object at an offset.
            item->EntryType = widths[0] == 0 ? 1 : static_cast<int32_t>(field(widths[0]));
            item->Field2 = static_cast<int32_t>(field(widths[1]));
            item->Field3 = static_cast<int32_t>(field(widths[2]));
            FXRefStmList[static_cast<size_t>(n)] = std::move(item);
        }
    }
}

// Undoes PNG prediction over rows of Columns+1 bytes: a tag byte, then Columns bytes of data.
// Columns below 1 raises.
std::unique_ptr<TkpMemoryStream> TkpCustomPDFDocument::Unpredict(TkpStream& Data, int32_t Columns) {
    if (Columns < 1)
        throw ECrossReferenceError(FormatMessage(SInvalidPredictorColumns, Columns));
    const std::string input = Data.ReadAll();
    auto result = std::make_unique<TkpMemoryStream>();
    const auto columns = static_cast<size_t>(Columns);
    // A last row shorter than a whole one holds no complete entry and is dropped.
    const size_t rows = input.size() / (columns + 1);
    if (rows == 0)
        return result;
    std::string& output = result->Memory();
    output.resize(rows * columns);
    // The first row is decoded against a row of zeros.
    const std::string zeros(columns, '\0');
    const auto* in = reinterpret_cast<const uint8_t*>(input.data());
    auto* out = reinterpret_cast<uint8_t*>(output.data());
    for (size_t row = 0; row < rows; ++row) {
        const uint8_t* line = in + row * (columns + 1);
        const uint8_t* previous =
            row ? out + (row - 1) * columns : reinterpret_cast<const uint8_t*>(zeros.data());
        // Previous points into the output, so each row is decoded against the decoded row above
        // it, as PNG requires.
        PNGRow(line[0], line + 1, previous, out + row * columns, columns);
    }
    return result;
}

void TkpCustomPDFDocument::TakeIDFromTrailer() {
    // With no /ID found in any section, the ID stays as TakeTrailerEntries left it.
    if (!FFoundID)
        return;
    TkpPDFObjectPtr found = std::move(FFoundID);
    // A direct array is taken over as the trailer's ID.
    if (found->IsArray()) {
        Trailer().ID.reset(static_cast<TkpPDFArrayObject*>(found.release()));
        return;
    }
    auto* ref = AsType<TkpPDFIndirectReference>(found.get());
    if (!ref)
        throw EUnexpectedObjectError(SUnexpectedObject);
    // The target may be read from the file without being stored. It then lives only in temporary,
    // until this method returns.
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    TkpPDFIndirectObject* target =
        FindOrReadTarget({ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber}, temporary);
    // A target that is neither stored nor listed leaves the ID unchanged.
    if (!target)
        return;
    target->MarkUsed();
    if (!target->Value || !target->Value->IsArray())
        throw EUnexpectedObjectError(SUnexpectedObject);
    // A copy is taken, because a temporary target is freed on return and a stored one keeps its
    // own value.
    Trailer().ID.reset(static_cast<TkpPDFArrayObject*>(target->Value->Clone().release()));
}

// Object streams

void TkpCustomPDFDocument::LoadObjectStreams() {
    // Runs once per reading. ClearCrossReference resets the flag.
    if (FObjectStreamsLoaded || !FReader)
        return;
    FObjectStreamsLoaded = true;
    const int32_t listed = static_cast<int32_t>(FXRefStmList.size());
    // Marks stream numbers within the list, so that each such object stream is read once however
    // many objects it holds.
    std::vector<bool> processed(FXRefStmList.size());
    for (int32_t n = 0; n < listed; ++n) {
        const TkpXRefStmItem* entry = FXRefStmList[static_cast<size_t>(n)].get();
        // Only type 2 entries (compressed objects) lead to an object stream.
        if (!entry || entry->EntryType != 2)
            continue;
        const int32_t streamNumber = entry->Field2;
        if (streamNumber >= 0 && streamNumber < listed) {
            if (processed[static_cast<size_t>(streamNumber)])
                continue;
            processed[static_cast<size_t>(streamNumber)] = true;
        }
        const TkpXRefStmItem* streamEntry = streamNumber >= 0 && streamNumber < listed
                                                ? FXRefStmList[static_cast<size_t>(streamNumber)].get()
                                                : nullptr;
        // The stream's own entry of type 1 gives the offset. Otherwise XRefOffset is asked, which
        // also finds a stream listed only in a classic table, as in a hybrid file. An offset of 0
        // or below is passed over.
        const int32_t offset =
            streamEntry && streamEntry->EntryType == 1 ? streamEntry->Field2 : XRefOffset(streamNumber);
        if (offset <= 0)
            continue;
        FReader->SetPosition(offset);
        std::unique_ptr<TkpPDFIndirectObject> obj = ReadObjectAt();
        if (!obj)
            continue;
        auto* stream = AsType<TkpPDFStreamObject>(obj->Value.get());
        // A listed stream number whose object is not a stream raises through RaiseInvalidCast.
        if (!stream)
            RaiseInvalidCast();
        TkpPDFDictObject& dict = *stream->Dictionary;
        // An object that is not /Type /ObjStm, or has no data, is passed over.
        if (!HasType(dict, "/ObjStm") || !stream->Data)
            continue;
        // An object stream without a filter holds its objects as they stand.
        TkpPDFObject* filter = FilterOf(Store(), dict);
        if (filter && HasKind(FilterKindsOf(filter), ftDCTDecode))
            continue;
        std::unique_ptr<TkpMemoryStream> decoded = DecodeStreamData(*stream->Data, filter);

        const TkpPDFIntegerObject* count = Store().GetInteger(dict.GetValue("/N"));
        const TkpPDFIntegerObject* first = Store().GetInteger(dict.GetValue("/First"));
        const int64_t size = decoded->Size();
        // /N and /First are checked against the decoded size before any header pair is read.
        if (!count || count->Value < 0 || count->Value > size)
            throw ECrossReferenceError(FormatMessage(SInvalidObjectStreamEntry, "/N", streamNumber));
        if (!first || first->Value < 0 || first->Value > size)
            throw ECrossReferenceError(FormatMessage(SInvalidObjectStreamEntry, "/First", streamNumber));

        // A separate reader over the decoded data, so FReader's position is not used for the
        // objects.
        TkpPDFStreamReader objects(DocumentID(), decoded.get());
        objects.SkipWhiteSpace();
        for (int32_t i = 0; i < count->Value; ++i) {
            // The header holds /N pairs of "number relative", where relative counts from /First.
            const int32_t number = StrToInt(objects.ReadToken());
            const int32_t relative = StrToInt(objects.ReadToken());
            // Only the objects the cross-reference data places in this stream: an older copy that a later
            // update moved elsewhere must not hide the newer one.
            const TkpXRefStmItem* own =
                number >= 0 && number < listed ? FXRefStmList[static_cast<size_t>(number)].get() : nullptr;
            if (!own || own->EntryType != 2 || own->Field2 != streamNumber || XRefOffset(number) != 0)
                continue;
            // The position of the next header pair, which is restored after the object body is
            // read.
            const int64_t header = objects.Position();
            objects.SetPosition(first->Value + relative);
            TkpPDFObjectPtr value = objects.ReadObject();
            objects.SetPosition(header);
            // When ReadObject gives nil, a null object is stored in its place.
            if (!value)
                value = std::make_unique<TkpPDFNullObject>();

            // A /Pages dictionary does not have its references loaded here.
            const bool pages = IsPagesDictionary(value.get());
            if (!pages)
                LoadObjectRefs(value.get());
            // The object named by the trailer's /Info goes to Info() when it is a dictionary. In
            // either case it is not added to the store.
            if (Trailer().Info && static_cast<int32_t>(Trailer().Info->ObjectNumber) == number) {
                if (value->IsDict())
                    Info().SetDictionary(
                        std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(value.release())));
                continue;
            }
            // The catalog too is stored like any other object, so that a file whose catalog is compressed
            // loads.
            Store().Add(std::make_unique<TkpPDFIndirectObject>(DocumentID(), std::move(value), 0,
                                                               static_cast<uint32_t>(number), !pages));
        }
    }
}

// Gives the file offset of ObjectNumber: a nonzero classic-table offset first, else the Field2 of
// a stream entry of type 1. It gives 0 for a negative number, for a free or compressed entry, and
// for a number that no list holds.
int32_t TkpCustomPDFDocument::XRefOffset(int32_t ObjectNumber) const {
    if (ObjectNumber < 0)
        return 0;
    const auto n = static_cast<size_t>(ObjectNumber);
    if (n < FXRefList.size() && FXRefList[n] && FXRefList[n]->Offset != 0)
        return FXRefList[n]->Offset;
    if (n < FXRefStmList.size() && FXRefStmList[n] && FXRefStmList[n]->EntryType == 1)
        return FXRefStmList[n]->Field2;
    return 0;
}

// Reference loading

void TkpCustomPDFDocument::LoadReference(const TkpPDFIndirectReference& Ref) {
    // A single reference goes through the same pass as collected ones.
    std::vector<TkpReferenceKey> refs{{Ref.DocumentID, Ref.ObjectNumber, Ref.GenerationNumber}};
    ScheduleRefs(refs);
}

void TkpCustomPDFDocument::LoadObjectRefs(TkpPDFObject* Obj) {
    std::vector<TkpReferenceKey> refs;
    CollectRefs(Obj, refs, 0);
    ScheduleRefs(refs);
}

void TkpCustomPDFDocument::LoadArrayRefs(TkpPDFArrayObject& Array) {
    std::vector<TkpReferenceKey> refs;
    CollectArrayRefs(Array, refs, 0);
    ScheduleRefs(refs);
}

void TkpCustomPDFDocument::LoadDictRefs(TkpPDFDictObject& Dict) {
    std::vector<TkpReferenceKey> refs;
    CollectDictRefs(Dict, refs, 0);
    ScheduleRefs(refs);
}

// Appends, in document order, the key of each reference reachable through arrays, dictionaries,
// stream dictionaries and indirect objects' values. No reference is followed. CheckObjectNesting
// raises once Depth passes its limit.
void TkpCustomPDFDocument::CollectRefs(TkpPDFObject* Obj, std::vector<TkpReferenceKey>& Refs, int Depth) {
    if (!Obj)
        return;
    CheckObjectNesting(Depth);
    switch (Obj->ObjectType) {
    case otArray:
        CollectArrayRefs(*static_cast<TkpPDFArrayObject*>(Obj), Refs, Depth + 1);
        break;
    case otDictionary:
        CollectDictRefs(*static_cast<TkpPDFDictObject*>(Obj), Refs, Depth + 1);
        break;
    case otStream:
        CollectDictRefs(*static_cast<TkpPDFStreamObject*>(Obj)->Dictionary, Refs, Depth + 1);
        break;
    case otIndirectReference: {
        const auto* ref = static_cast<TkpPDFIndirectReference*>(Obj);
        Refs.push_back({ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber});
        break;
    }
    case otIndirectObject:
        CollectRefs(static_cast<TkpPDFIndirectObject*>(Obj)->Value.get(), Refs, Depth + 1);
        break;
    default:
        break;
    }
}

void TkpCustomPDFDocument::CollectArrayRefs(TkpPDFArrayObject& Array, std::vector<TkpReferenceKey>& Refs,
                                            int Depth) {
    // Nil items are passed over. Only arrays, dictionaries and references can lead to further
    // references.
    for (const TkpPDFObjectPtr& item : Array.Items) {
        if (!item)
            continue;
        if (item->IsStream())
            Warning(SStreamInsideArray);
        else if (item->IsArray() || item->IsDict() || item->IsIndirectReference())
            CollectRefs(item.get(), Refs, Depth);
    }
}

void TkpCustomPDFDocument::CollectDictRefs(TkpPDFDictObject& Dict, std::vector<TkpReferenceKey>& Refs,
                                           int Depth) {
    for (int32_t i = 0; i < Dict.Count(); ++i) {
        TkpPDFObject* value = Dict.ValueAt(i);
        if (!value)
            continue;
        const std::string& key = Dict.KeyAt(i)->Value;
        // A named destination under /Dest or /D (a string or a name) is replaced in the dictionary
        // itself by what FindNamedDestination returns, and that result is followed instead. When
        // nothing is found, the name stays.
        if ((key == "/Dest" || key == "/D") && (value->IsString() || value->IsName())) {
            if (TkpPDFObjectPtr destination = FindNamedDestination(value)) {
                value = destination.get();
                Dict.SetValueAt(i, std::move(destination));
            }
        }
        if (value->IsArray() || value->IsDict() || value->IsIndirectReference())
            CollectRefs(value, Refs, Depth);
    }
}

// Loads referenced objects from an explicit stack instead of recursion, so a long chain of
// references cannot exhaust the call stack.
void TkpCustomPDFDocument::ScheduleRefs(std::vector<TkpReferenceKey>& Refs) {
    // The first reference goes on top, so the pass loads objects in the order a recursion would.
    FPendingRefs.insert(FPendingRefs.end(), Refs.rbegin(), Refs.rend());
    // A call made while a pass runs (for example from ReadObjectAt) only adds its keys, and the
    // running pass loads them.
    if (FLoadingRefs)
        return;
    FLoadingRefs = true;
    // Ends the pass when it finishes or raises: the flag is cleared and the remaining keys are
    // dropped, so a failure leaves no pass half running.
    struct PassEnd {
        TkpCustomPDFDocument& Document;
        ~PassEnd() {
            Document.FLoadingRefs = false;
            Document.FPendingRefs.clear();
        }
    } passEnd{*this};
    std::vector<TkpReferenceKey> refs;
    while (!FPendingRefs.empty()) {
        const TkpReferenceKey key = FPendingRefs.back();
        FPendingRefs.pop_back();
        // Gives nil for a key that is already stored, invalid or not listed, so such an object's
        // references are not collected again. This is what ends a loop of references.
        TkpPDFIndirectObject* obj = VisitReference(key);
        // A stream's dictionary was taken care of when the stream was read.
        if (!obj || !obj->Value || obj->Value->IsStream())
            continue;
        refs.clear();
        // The references of the newly read object go on top, in their own order, before what was
        // pending.
        CollectRefs(obj->Value.get(), refs, 0);
        FPendingRefs.insert(FPendingRefs.end(), refs.rbegin(), refs.rend());
    }
}

int32_t TkpCustomPDFDocument::UnstoredObjectOffset(const TkpReferenceKey& Key) const {
    // Any stored object with the number and generation 0 counts as stored. Only the reader's own
    // document can be read from the file, and 0 means the object is not read.
    if (Store().IndexOf(Key.DocumentID, Key.ObjectNumber, 0) >= 0 || !FReader ||
        Key.DocumentID != FReader->DocumentID)
        return 0;
    return XRefOffset(static_cast<int32_t>(Key.ObjectNumber));
}

TkpPDFIndirectObject* TkpCustomPDFDocument::VisitReference(const TkpReferenceKey& Key) {
    // Object number 0 (the head of the free list) and negative numbers are warned of.
    if (static_cast<int32_t>(Key.ObjectNumber) <= 0) {
        Warning(FormatMessage(SInvalidObjectNumberInPDF, static_cast<int32_t>(Key.ObjectNumber)));
        return nullptr;
    }
    TkpPDFObjectStore& store = Store();
    const int32_t index = store.IndexOf(Key.DocumentID, Key.ObjectNumber, Key.GenerationNumber);
    // An object that is already stored is only marked as used.
    if (index >= 0) {
        store.ObjectAt(index)->MarkUsed();
        return nullptr;
    }
    const int32_t offset = UnstoredObjectOffset(Key);
    if (offset == 0)
        return nullptr;
    // Each object is read from the file once: an entry that points at another object cannot make the
    // loading go round.
    if (FReadFromFile.size() <= Key.ObjectNumber)
        FReadFromFile.resize(std::max(FXRefList.size(), FXRefStmList.size()) + 1);
    if (FReadFromFile[Key.ObjectNumber])
        return nullptr;
    FReadFromFile[Key.ObjectNumber] = true;
    // The read mark is set before reading, so a failing or mismatched read is not tried again in
    // this reading.
    std::unique_ptr<TkpPDFIndirectObject> read = ReadListedObject(Key.ObjectNumber, offset);
    if (!read)
        return nullptr;
    TkpPDFIndirectObject* obj = read.get();
    store.Add(std::move(read));
    obj->MarkUsed();
    return obj;
}

// Loads the object of an indirect /Length ahead of the stream's data. It returns true only when
// that object was read and stored now; a direct value, a stored target or the depth limit gives
// false.
bool TkpCustomPDFDocument::LoadLengthFirst(TkpPDFObject* Length) {
    auto* ref = AsType<TkpPDFIndirectReference>(Length);
    if (!ref || FLengthDepth >= Limits().LengthChain || Store().Find(ref))
        return false;
    ++FLengthDepth;
    // Restores FLengthDepth even when reading raises, so Limits().LengthChain bounds how deeply
    // /Length objects of streams can nest.
    struct DepthEnd {
        int& Depth;
        ~DepthEnd() { --Depth; }
    } depthEnd{FLengthDepth};
    TkpPDFIndirectObject* obj = VisitReference({ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber});
    // While a pass runs, LoadObjectRefs only schedules these references.
    if (obj && obj->Value && !obj->Value->IsStream())
        LoadObjectRefs(obj->Value.get());
    return obj != nullptr;
}

// Returns a stored target. Otherwise the target is read into Temporary, without being stored or
// marked as read, and the pointer is valid only as long as Temporary holds it. Nil means neither
// stored nor listed.
TkpPDFIndirectObject*
TkpCustomPDFDocument::FindOrReadTarget(const TkpReferenceKey& Key,
                                       std::unique_ptr<TkpPDFIndirectObject>& Temporary) {
    TkpPDFObjectStore& store = Store();
    const int32_t index = store.IndexOf(Key.DocumentID, Key.ObjectNumber, Key.GenerationNumber);
    if (index >= 0)
        return store.ObjectAt(index);
    const int32_t offset = UnstoredObjectOffset(Key);
    if (offset == 0)
        return nullptr;
    Temporary = ReadListedObject(Key.ObjectNumber, offset);
    return Temporary.get();
}

TkpPDFObjectPtr TkpCustomPDFDocument::CopyOfTarget(const TkpPDFIndirectReference& Ref) {
    return CopyOfTargetAt({Ref.DocumentID, Ref.ObjectNumber, Ref.GenerationNumber}, 0);
}

// Follows a chain of objects whose value is itself a reference. For example, 5 holds "6 0 R" and 6
// holds an array, so a copy of the array is returned. After Limits().ReferenceChain steps the
// result is nil.
TkpPDFObjectPtr TkpCustomPDFDocument::CopyOfTargetAt(const TkpReferenceKey& Key, int Depth) {
    if (Depth >= Limits().ReferenceChain)
        return nullptr; // a loop of references leads nowhere
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    TkpPDFIndirectObject* target = FindOrReadTarget(Key, temporary);
    if (!target)
        return nullptr;
    target->MarkUsed();
    if (auto* next = AsType<TkpPDFIndirectReference>(target->Value.get()))
        return CopyOfTargetAt({next->DocumentID, next->ObjectNumber, next->GenerationNumber}, Depth + 1);
    // A copy, since a temporary target is freed on return.
    return target->Value ? target->Value->Clone() : nullptr;
}

TkpPDFObjectPtr TkpCustomPDFDocument::ResolveDeep(const TkpPDFObject* Obj) {
    return ResolveDeepAt(Obj, 0);
}

// Builds a copy in which every reference is replaced by a copy of its target's value, resolved in
// turn. CheckObjectNesting raises once Depth passes its limit, which also stops a reference cycle.
TkpPDFObjectPtr TkpCustomPDFDocument::ResolveDeepAt(const TkpPDFObject* Obj, int Depth) {
    if (!Obj)
        return nullptr;
    // Also ends a reference that leads back into the object it stands in.
    CheckObjectNesting(Depth);
    switch (Obj->ObjectType) {
    case otArray: {
        auto copy = std::make_unique<TkpPDFArrayObject>();
        for (const TkpPDFObjectPtr& item : static_cast<const TkpPDFArrayObject*>(Obj)->Items)
            copy->Add(ResolveDeepAt(item.get(), Depth + 1));
        return copy;
    }
    case otDictionary: {
        const auto* dict = static_cast<const TkpPDFDictObject*>(Obj);
        auto copy = std::make_unique<TkpPDFDictObject>();
        for (int32_t i = 0; i < dict->Count(); ++i)
            copy->AddEntry(std::make_unique<TkpPDFNameObject>(dict->KeyAt(i)->Value),
                           ResolveDeepAt(dict->ValueAt(i), Depth + 1));
        return copy;
    }
    case otIndirectReference: {
        const auto* ref = static_cast<const TkpPDFIndirectReference*>(Obj);
        std::unique_ptr<TkpPDFIndirectObject> temporary;
        TkpPDFIndirectObject* target =
            FindOrReadTarget({ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber}, temporary);
        if (!target)
            return std::make_unique<TkpPDFNullObject>(); // a reference to nothing stands for null
        target->MarkUsed();
        // The target's value is resolved one level deeper, so a chain of references counts against
        // the same nesting limit.
        return ResolveDeepAt(target->Value.get(), Depth + 1);
    }
    case otIndirectObject:
        return ResolveDeepAt(static_cast<const TkpPDFIndirectObject*>(Obj)->Value.get(), Depth + 1);
    default:
        // Streams and plain values are cloned as they are, so references inside a stream's
        // dictionary stay references.
        return Obj->Clone();
    }
}
