// Cross-reference reading and reference loading: the members of the document component that find where the
// objects of a file are and read into the store every object that another one refers to.
#include "kpCstPDFDoc.h"
#include "kpFilters.h"
#include "kpPredictors.h"
#include "kpXRefTable.h"

#include <algorithm>

namespace {

const char* const SIDNoArray = "The trailer's /ID is no array";
const char* const SRootNoReference = "The trailer's /Root is no reference to the catalog";
const char* const SFileCorrupted = "File is corrupted";
const char* const SReadingXRefTable = "Reading Cross-Reference Table";
const char* const SReadingXRefStream = "Reading Cross-Reference Stream Table";
const char* const SInvalidObjectNumberInPDF = "Invalid Object number in PDF (%d)";
// Takes the object number and at most the first 20 characters of the token found where the entry
// points.
const char* const SListedObjectMismatch =
    "The cross-reference entry of object %d leads to \"%s\" instead; the object is left out";
// Takes the object number and the text of the syntax error that stopped the read.
const char* const SObjectTakenAsNull = "Object %d cannot be read (%s); it is taken as null";
const char* const SXRefDamaged = "The cross-reference data does not fit the file";
const char* const SXRefRebuilt = "The cross-reference data is damaged; it was rebuilt by scanning the file";
const char* const SStreamInsideArray = "Stream Object found inside Array!";
const char* const SInvalidObjectStreamEntry = "Invalid %s in object stream %d";

// A /Filter value, or nil when there is none (a null filter is none).
TkpPDFObject* FilterOf(const TkpPDFObjectStore& Store, const TkpPDFDictObject& Dict) {
    // The value goes through the store's Resolve before the null test, so the test applies to what
    // Resolve returns, not to a reference that stands for the filter.
    TkpPDFObject* filter = Store.Resolve(Dict.GetValue("/Filter"));
    return filter && !filter->IsNull() ? filter : nullptr;
}

// True when Kind occurs anywhere in Kinds, whatever its place in the filter chain.
bool HasKind(const std::vector<TkpDecodeFilter>& Kinds, TkpDecodeFilter Kind) {
    return std::find(Kinds.begin(), Kinds.end(), Kind) != Kinds.end();
}

// The /Type name is compared with its leading slash, so TypeName is given as "/Pages", "/XRef" and
// so on; a missing /Type or one that is no name gives false.
bool HasType(const TkpPDFDictObject& Dict, const char* TypeName) {
    const auto* type = AsType<TkpPDFNameObject>(Dict.GetValue("/Type"));
    return type && type->Value == TypeName;
}

// Decides whether an object taken from an object stream has its references loaded at once; a
// /Pages node does not.
bool IsPagesDictionary(TkpPDFObject* Obj) {
    const auto* dict = AsType<TkpPDFDictObject>(Obj);
    return dict && HasType(*dict, "/Pages");
}

} // namespace

// Events and state

void TkpCustomPDFDocument::ClearCrossReference() {
    // Drops the reader, the table, the pending /ID, the object-stream flag, the loading queue and
    // the per-object read marks, so nothing from an earlier reading carries over into the next.
    FReader.reset();
    FXRef.Clear();
    FFoundID.reset();
    FObjectStreamsLoaded = false;
    FPendingRefs.clear();
    FLoadingRefs = false;
    FLengthDepth = 0;
    FReadFromFile.clear();
}

void TkpCustomPDFDocument::SetReader(std::unique_ptr<TkpPDFStreamReader> AReader) {
    // Takes ownership; a null reader is allowed and leaves the handlers unset.
    FReader = std::move(AReader);
    if (FReader) {
        // Reader warnings go through the document's own Warning, so they reach OnWarning like the
        // document's. The lambda holds this, so the reader must not outlive the document.
        FReader->OnWarning = [this](const std::string& Message) { Warning(Message); };
        FReader->RepairSyntax = FRepairing;
    }
}

void TkpCustomPDFDocument::StatusMessage(const std::string& Message) {
    // Both events are optional; without a handler the message is dropped.
    if (OnStatusMessage)
        OnStatusMessage(*this, Message);
}

void TkpCustomPDFDocument::Warning(const std::string& Message) {
    if (OnWarning)
        OnWarning(*this, Message);
}

// The size of the file, clamped between the two limits, is the largest object number a table may
// use. Example: if the floor were 1000, a 500-byte file would give 1000. Without a reader the size
// counts as 0 and the floor is returned.
int32_t TkpCustomPDFDocument::MaxObjectNumber() const {
    const int64_t size = FReader ? static_cast<int64_t>(FReader->Data().size()) : 0;
    return static_cast<int32_t>(
        std::clamp<int64_t>(size, Limits().ObjectNumberFloor, Limits().LargestObjectNumber));
}

// Reading objects

std::unique_ptr<TkpPDFIndirectObject> TkpCustomPDFDocument::ReadObjectAt() {
    // Reads the indirect object at the reader's current position, so the caller places the reader
    // first.
    TkpPDFStreamReader* reader = FReader.get();
    if (!reader || reader->Position() == 0)
        return nullptr; // offset 0 stands for no object
    // Anything parsed that is no indirect object raises a cast error, so callers get either
    // nothing or an indirect object.
    TkpPDFObjectPtr parsed = reader->ReadObject();
    if (!parsed || !parsed->IsIndirectObject())
        RaiseInvalidCast();
    std::unique_ptr<TkpPDFIndirectObject> obj(static_cast<TkpPDFIndirectObject*>(parsed.release()));
    // An object that is no stream is complete once parsed; a stream still needs its data, read
    // from where its dictionary ended.
    auto* stream = AsType<TkpPDFStreamObject>(obj->Value.get());
    if (!stream)
        return obj;

    // The position right after the stream dictionary. Loading references below can move the
    // reader, so it is restored before the data is read.
    const int64_t position = reader->Position();
    TkpPDFDictObject& dict = *stream->Dictionary;
    // The references in the dictionary of an /XRef stream are neither loaded nor scheduled.
    if (!HasType(dict, "/XRef")) {
        // An indirect /Length must be in the store before the data is read, also when a running loading pass
        // would take the dictionary's references only later; it is then not counted twice.
        TkpPDFObject* length = dict.GetValue("/Length");
        // LoadLengthFirst runs only inside a loading pass; outside one, StreamLengthOf below reads
        // the length by itself.
        const bool lengthLoaded = FLoadingRefs && LoadLengthFirst(length);
        std::vector<TkpReferenceKey> refs;
        CollectDictRefs(dict, refs, 0);
        // The length object was just visited, so its key is taken out of the list. lengthLoaded
        // implies /Length is a reference, which the cast relies on. erase removes only the first
        // match, so a dictionary that names the same reference again keeps the rest.
        if (lengthLoaded) {
            const auto* ref = static_cast<const TkpPDFIndirectReference*>(length);
            const auto same = std::find_if(refs.begin(), refs.end(), [ref](const TkpReferenceKey& Key) {
                return Key.DocumentID == ref->DocumentID && Key.ObjectNumber == ref->ObjectNumber &&
                       Key.GenerationNumber == ref->GenerationNumber;
            });
            if (same != refs.end())
                refs.erase(same);
        }
        // Outside a running pass this loads the whole tree below the dictionary at once; inside
        // one the keys only join the queue.
        ScheduleRefs(refs);
        reader->SetPosition(position);
    }
    // Unknown (-1) when it cannot be read: the data then runs up to "endstream".
    const int64_t length = StreamLengthOf(dict.GetValue("/Length"));
    // StreamLengthOf may read an object from the file, which moves the reader.
    reader->SetPosition(position);
    stream->Data =
        reader->ReadStreamData(length, static_cast<int32_t>(obj->ObjectNumber), obj->GenerationNumber, &dict);
    return obj;
}

int64_t TkpCustomPDFDocument::StreamLengthOf(TkpPDFObject* Length) {
    // A direct length is given as it stands. An indirect one is followed through nested calls up
    // to Limits().LengthChain deep. Anything else, a missing /Length included, gives -1.
    if (const auto* direct = AsType<TkpPDFIntegerObject>(Length))
        return direct->Value;
    // Data beyond 2 GiB has a length that does not fit in 32 bits.
    if (const auto* large = AsType<TkpPDFInt64Object>(Length))
        return large->Value;
    const auto* ref = AsType<TkpPDFIndirectReference>(Length);
    // FLengthDepth is shared with LoadLengthFirst, so a length whose reading needs another
    // stream's length counts toward the same chain.
    if (!ref || FLengthDepth >= Limits().LengthChain)
        return -1;
    ++FLengthDepth;
    // The guard lowers the depth again on every way out, also when reading the target throws.
    struct DepthEnd {
        int& Depth;
        ~DepthEnd() { --Depth; }
    } depthEnd{FLengthDepth};
    // Holds an object read from the file for this call only; it is not added to the store.
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    const TkpPDFIndirectObject* target =
        FindOrReadTarget({ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber}, temporary);
    TkpPDFObject* value = target ? target->Value.get() : nullptr;
    // Only an integer target counts: a reference to a further reference gives -1 rather than
    // another hop.
    return value && (value->IsInteger() || value->IsInt64()) ? StreamLengthOf(value) : -1;
}

std::unique_ptr<TkpPDFIndirectObject> TkpCustomPDFDocument::ReadListedObject(uint32_t ObjectNumber,
                                                                             int64_t Offset) {
    // The offset comes from the table and is checked only by the header token below.
    FReader->SetPosition(Offset);
    // Looked at before the object is read, so that nothing it refers to is loaded on its behalf.
    const std::string header = FReader->PeekToken();
    int32_t found = 0;
    // Example: the entry of object 12 points at "13 0 obj". 13 is not 12, so a warning quotes "13"
    // and nothing is returned. A token that is no number has the same result. The generation
    // number is not compared.
    if (!TryStrToInt(header, found) || static_cast<uint32_t>(found) != ObjectNumber) {
        Warning(FormatMessage(SListedObjectMismatch, static_cast<int32_t>(ObjectNumber),
                              header.substr(0, 20).c_str()));
        return nullptr;
    }
    return ReadObjectAt();
}

std::unique_ptr<TkpPDFIndirectObject> TkpCustomPDFDocument::ReadListedObjectOrNull(uint32_t ObjectNumber,
                                                                                   int64_t Offset) {
    // Only syntax faults become a null object; any other error still ends the reading.
    try {
        return ReadListedObject(ObjectNumber, Offset);
    } catch (const Exception& error) {
        if (!IsSyntaxFault(error))
            throw;
        // One damaged object costs what refers to it, not the whole file; a reader shows the same.
        Warning(FormatMessage(SObjectTakenAsNull, static_cast<int32_t>(ObjectNumber), error.what()));
        // The null object keeps the requested number with generation 0, so it can stand in the
        // store in that object's place.
        return std::make_unique<TkpPDFIndirectObject>(DocumentID(), std::make_unique<TkpPDFNullObject>(), 0,
                                                      ObjectNumber);
    }
}

// Cross-reference sections

void TkpCustomPDFDocument::ReadCrossReference() {
    // A missing reader is an error here, while the loaders below just return.
    if (!FReader)
        throw EInvalidStream(SNullStream);
    TkpPDFStreamReader& reader = *FReader;
    // The trailer is not reset here; TakeTrailerEntries fills only the fields still unset.
    FXRef.Clear();
    FFoundID.reset();

    try {
        // A second reading trusts nothing the file says of where its objects are.
        if (FRepairing)
            throw ECrossReferenceError(SXRefDamaged);
        // The offset after startxref must lead to an "xref" keyword or to an object header, as a
        // cross-reference stream starts with one; anything else counts as corruption.
        const int64_t offset = reader.FindStartXRef();
        reader.SetPosition(offset);
        if (!AtXRefKeyword(reader) && !AtObjectHeader(reader))
            throw EPDFFileCorruptedError(SFileCorrupted);
        // With rebuilding on, a loop in the chain of sections, a table that does not fit the file,
        // or a /Root the table does not list makes the table count as damaged. With rebuilding
        // off, the table is used as read.
        const bool loop = ReadXRefSections(offset);
        if (FRebuildDamagedXRef && (loop || !XRefTableFitsFile(reader, FXRef) || !RootListed()))
            throw ECrossReferenceError(SXRefDamaged);
    } catch (const Exception&) {
        // Any Exception of the reading leads to a rebuild when rebuilding is on, the corruption
        // and damage thrown above included; otherwise it goes on to the caller.
        if (!FRebuildDamagedXRef)
            throw;
        RebuildCrossReference();
    }

    // Whatever reference loading could not find while the table was incomplete may be found now.
    FReadFromFile.clear();
    // The object streams of a protected file are encrypted: they wait for the decryptor.
    const bool encrypted = Trailer().Encrypt && !Trailer().Encrypt->IsNull();
    // A null /Encrypt counts as no encryption.
    if (!encrypted)
        LoadObjectStreams();
    // Runs after the object streams are loaded, so an indirect /ID kept in one is already in the
    // store.
    TakeIDFromTrailer();
    // Objects made later must not take a number the file uses.
    Store().LastObjectNumber = FXRef.Size();
}

bool TkpCustomPDFDocument::RootListed() const {
    // True only when the root number is positive and its entry lies in the file or in an object
    // stream. A root of -1, meaning none taken, or a free or unlisted entry gives false.
    const int32_t root = Trailer().RootObjectNumber;
    const TkpXRefEntryType type = root > 0 ? FXRef.Entry(root).Type : xeUnlisted;
    return type == xeInFile || type == xeCompressed;
}

void TkpCustomPDFDocument::RebuildCrossReference() {
    // The trailer starts afresh, so the entries of the rebuilt trailer are taken and not those of
    // the damaged sections.
    Trailer() = TkpPDFTrailer();
    FFoundID.reset();
    // The scan fills FXRef and returns the trailer dictionary it found, or null when there is
    // none.
    std::unique_ptr<TkpPDFDictObject> trailer = RebuildXRefTable(*FReader, FXRef, MaxObjectNumber());
    if (!trailer)
        throw EPDFFileCorruptedError(SFileCorrupted);
    // The warning comes only once a trailer was found; a scan that finds none ends as corruption.
    Warning(SXRefRebuilt);
    TakeTrailerEntries(*trailer);
}

bool TkpCustomPDFDocument::ReadXRefSections(int64_t Offset) {
    // Warnings from the section reader reach OnWarning the same way the file reader's do.
    TkpXRefSectionReader sections(*FReader, FXRef, MaxObjectNumber(),
                                  [this](const std::string& Message) { Warning(Message); });
    sections.OnSection = [this](bool IsTable) {
        StatusMessage(IsTable ? SReadingXRefTable : SReadingXRefStream);
    };
    // Follows the chain of sections from Offset and fills FXRef; the trailers are kept and taken
    // below.
    sections.ReadAll(Offset);
    // Newest first: the first trailer that names an entry decides it.
    for (const auto& trailer : sections.Trailers)
        TakeTrailerEntries(*trailer);
    // The loop flag goes back to ReadCrossReference, which decides whether it means damage.
    return sections.LoopFound;
}

void TkpCustomPDFDocument::TakeTrailerEntries(const TkpPDFDictObject& Dict) {
    TkpPDFTrailer& trailer = Trailer();
    // Each field is taken only while it is still unset, so with the trailers given newest first
    // the newest revision wins. Example: a newest trailer without /Info and an older one with
    // /Info 5 0 R leave Info at object 5.
    if (trailer.RootObjectNumber == -1) {
        if (TkpPDFObject* root = Dict.GetValue("/Root")) {
            // A /Root that is no reference throws at once; inside ReadCrossReference's try, that
            // leads to a rebuild when rebuilding is on.
            if (!root->IsIndirectReference())
                throw EInvalidCast(SRootNoReference);
            trailer.RootObjectNumber =
                static_cast<int32_t>(static_cast<TkpPDFIndirectReference*>(root)->ObjectNumber);
        }
    }
    // The /ID is only kept, unresolved, in FFoundID for TakeIDFromTrailer. A trailer without /ID
    // clears the trailer's ID, and the next trailer is asked as long as nothing is found.
    if (!FFoundID) {
        if (TkpPDFObject* id = Dict.GetValue("/ID"))
            FFoundID = id->Clone();
        else
            trailer.ID.reset();
    }
    // /Encrypt is cloned as it stands, a reference included; a null value is kept too and later
    // read as no encryption.
    if (!trailer.Encrypt)
        if (TkpPDFObject* encrypt = Dict.GetValue("/Encrypt"))
            trailer.Encrypt = encrypt->Clone();
    // Only an /Info that is a reference is taken; a direct dictionary there is ignored.
    if (!trailer.Info)
        if (auto* info = AsType<TkpPDFIndirectReference>(Dict.GetValue("/Info")))
            trailer.Info = std::make_unique<TkpPDFIndirectReference>(info->DocumentID, info->GenerationNumber,
                                                                     info->ObjectNumber);
}

// Tables and streams both go through ReadXRefSections, so ReadXRefTable and ReadXRefStream differ
// only in name.
void TkpCustomPDFDocument::ReadXRefTable(int64_t Offset) {
    ReadXRefSections(Offset);
}

void TkpCustomPDFDocument::ReadXRefStream(int64_t Offset) {
    ReadXRefSections(Offset);
}

// Predictor 12 is the PNG Up predictor and Columns the row width in bytes. All of Data is read
// into memory, and the undone bytes come back as a new stream.
std::unique_ptr<TkpMemoryStream> TkpCustomPDFDocument::Unpredict(TkpStream& Data, int32_t Columns) {
    TkpPredictorParms parms;
    parms.Predictor = 12;
    parms.Columns = Columns;
    return std::make_unique<TkpMemoryStream>(UndoPredictor(Data.ReadAll(), parms));
}

void TkpCustomPDFDocument::TakeIDFromTrailer() {
    // When no trailer had an /ID, Trailer().ID stays as TakeTrailerEntries left it.
    if (!FFoundID)
        return;
    // FFoundID is moved out, so it is empty after this call whatever the outcome.
    TkpPDFObjectPtr found = std::move(FFoundID);
    if (found->IsNull())
        return; // as good as no /ID
    // A direct array is taken over without a copy.
    if (found->IsArray()) {
        Trailer().ID.reset(static_cast<TkpPDFArrayObject*>(found.release()));
        return;
    }
    auto* ref = AsType<TkpPDFIndirectReference>(found.get());
    if (!ref)
        throw EUnexpectedObjectError(SIDNoArray);
    // An indirect /ID is taken from the store or, failing that, read from the file for this call
    // only; the trailer then gets a clone of the array.
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    TkpPDFIndirectObject* target =
        FindOrReadTarget({ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber}, temporary);
    // A reference the table cannot place leaves the ID as it is.
    if (!target)
        return;
    target->MarkUsed();
    if (target->Value && target->Value->IsNull())
        return;
    if (!target->Value || !target->Value->IsArray())
        throw EUnexpectedObjectError(SIDNoArray);
    Trailer().ID.reset(static_cast<TkpPDFArrayObject*>(target->Value->Clone().release()));
}

// Object streams

void TkpCustomPDFDocument::LoadObjectStreams() {
    // Runs at most once per reading; ClearCrossReference resets the flag.
    if (FObjectStreamsLoaded || !FReader)
        return;
    // Set before any stream is read, so the flag stays set even when a stream throws partway.
    FObjectStreamsLoaded = true;
    // Each object stream once, in the order the table first names it.
    std::vector<int32_t> streams;
    std::unordered_set<int32_t> seen;
    // Example: entries 7, 8 and 9 in streams 4, 4 and 2 give the order 4, 2.
    for (int32_t n = 0; n < FXRef.Size(); ++n) {
        const TkpXRefEntry& entry = FXRef.Entry(n);
        if (entry.Type == xeCompressed && seen.insert(entry.StreamNumber).second)
            streams.push_back(entry.StreamNumber);
    }
    for (const int32_t streamNumber : streams)
        LoadObjectStream(streamNumber);
}

void TkpCustomPDFDocument::LoadObjectStream(int32_t StreamNumber) {
    // A stream with no offset in the file, 0 or less, is skipped.
    const int64_t offset = XRefOffset(StreamNumber);
    if (offset <= 0)
        return;
    // A header that does not match the stream number skips the stream with a warning. A syntax
    // error is not caught here and ends the loading.
    std::unique_ptr<TkpPDFIndirectObject> obj = ReadListedObject(static_cast<uint32_t>(StreamNumber), offset);
    if (!obj)
        return;
    auto* stream = AsType<TkpPDFStreamObject>(obj->Value.get());
    if (!stream)
        RaiseInvalidCast();
    TkpPDFDictObject& dict = *stream->Dictionary;
    // The table names it as holding objects: a wrong /Type does not hide them when /N and /First are there.
    const bool objectStream = HasType(dict, "/ObjStm") || (dict.GetValue("/N") && dict.GetValue("/First"));
    // A stream without data has nothing to load.
    if (!objectStream || !stream->Data)
        return;
    // An object stream without a filter holds its objects as they stand.
    TkpPDFObject* filter = FilterOf(Store(), dict);
    // A DCTDecode stream holds image data, not objects, and is skipped.
    if (filter && HasKind(FilterKindsOf(filter), ftDCTDecode))
        return;
    std::unique_ptr<TkpMemoryStream> decoded =
        DecodeStreamData(*stream->Data, filter, Store().Resolve(dict.GetValue("/DecodeParms")));

    const TkpPDFIntegerObject* count = Store().GetInteger(dict.GetValue("/N"));
    const TkpPDFIntegerObject* first = Store().GetInteger(dict.GetValue("/First"));
    const int64_t size = decoded->Size();
    // Both values are checked against the decoded size before any parsing. Example: 300 decoded
    // bytes with /N 400 or /First 350 throw for that stream.
    if (!count || count->Value < 0 || count->Value > size)
        throw ECrossReferenceError(FormatMessage(SInvalidObjectStreamEntry, "/N", StreamNumber));
    if (!first || first->Value < 0 || first->Value > size)
        throw ECrossReferenceError(FormatMessage(SInvalidObjectStreamEntry, "/First", StreamNumber));

    // The decoded bytes are parsed by a reader of their own, so the file reader's position is not
    // moved by the parsing.
    TkpPDFStreamReader objects(DocumentID(), decoded.get());
    objects.SkipWhiteSpace();
    for (int32_t i = 0; i < count->Value; ++i) {
        // The header holds /N pairs, each an object number followed by an offset relative to
        // /First.
        const int32_t number = StrToInt(objects.ReadToken());
        const int32_t relative = StrToInt(objects.ReadToken());
        // Only the objects the table places in this stream: a copy that a later revision moved, changed or
        // freed must not stand in for what the table says.
        const TkpXRefEntry& own = FXRef.Entry(number);
        // Objects in an object stream have generation 0, which the store lookup uses. An object
        // already in the store is left as it is.
        if (own.Type != xeCompressed || own.StreamNumber != StreamNumber ||
            Store().IndexOf(DocumentID(), static_cast<uint32_t>(number), 0) >= 0)
            continue;
        // Each object is read at /First plus its relative offset, and the reader then goes back to
        // the header for the next pair. Example: /First 40 and a relative offset of 15 read the
        // object at byte 55.
        const int64_t header = objects.Position();
        objects.SetPosition(first->Value + relative);
        TkpPDFObjectPtr value;
        try {
            value = objects.ReadObject();
        } catch (const Exception& error) {
            if (!IsSyntaxFault(error))
                throw;
            // As for an object of the file: one that does not read costs what refers to it, not the file.
            Warning(FormatMessage(SObjectTakenAsNull, number, error.what()));
        }
        objects.SetPosition(header);
        if (!value)
            value = std::make_unique<TkpPDFNullObject>();

        // A /Pages node neither has its references loaded here nor is stored with the last
        // constructor argument set, unlike every other object.
        const bool pages = IsPagesDictionary(value.get());
        if (!pages)
            LoadObjectRefs(value.get());
        // The object that /Info names becomes the document information dictionary and is not added
        // to the store; if it is no dictionary it is dropped.
        if (Trailer().Info && static_cast<int32_t>(Trailer().Info->ObjectNumber) == number) {
            if (value->IsDict())
                Info().SetDictionary(
                    std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(value.release())));
            continue;
        }
        // The catalog too is stored like any other object, so that a file whose catalog is compressed loads.
        Store().Add(std::make_unique<TkpPDFIndirectObject>(DocumentID(), std::move(value), 0,
                                                           static_cast<uint32_t>(number), !pages));
    }
}

int64_t TkpCustomPDFDocument::XRefOffset(int32_t ObjectNumber) const {
    return FXRef.Offset(ObjectNumber);
}

// Reference loading

void TkpCustomPDFDocument::LoadReference(const TkpPDFIndirectReference& Ref) {
    // A single reference is scheduled like any list, so it joins a running pass instead of
    // starting its own.
    std::vector<TkpReferenceKey> refs{{Ref.DocumentID, Ref.ObjectNumber, Ref.GenerationNumber}};
    ScheduleRefs(refs);
}

// CollectRefs walks the whole object; the pass then reads what was collected, and the references
// inside that too.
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

// Depth grows with each nesting level and is checked by CheckObjectNesting before anything is
// collected.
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
        // A reference is only recorded, not followed; the pass in ScheduleRefs reads its target.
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
    // Only containers and references are walked. A stream may only be an indirect object, so one
    // inside an array draws a warning and its dictionary is not searched.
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
        const std::string& key = Dict.KeyAt(i);
        // A /Dest or /D given as a string or name is replaced in the dictionary by what
        // FindNamedDestination returns, so the dictionary keeps the resolved destination and its
        // references are collected. A lookup that finds nothing keeps the name.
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

void TkpCustomPDFDocument::ScheduleRefs(std::vector<TkpReferenceKey>& Refs) {
    // The first reference goes on top, so the pass loads objects in the order a recursion would.
    FPendingRefs.insert(FPendingRefs.end(), Refs.rbegin(), Refs.rend());
    // Inside a pass the new keys only join the stack and the running loop reaches them, so the
    // loading stays flat however deep the references go.
    if (FLoadingRefs)
        return;
    FLoadingRefs = true;
    // On every exit, a throw included, the pass ends and the queue is emptied, so a failed pass
    // leaves no keys for the next one.
    struct PassEnd {
        TkpCustomPDFDocument& Document;
        ~PassEnd() {
            Document.FLoadingRefs = false;
            Document.FPendingRefs.clear();
        }
    } passEnd{*this};
    std::vector<TkpReferenceKey> refs;
    // Example: an object with references 3 and 5 pushes 5, then 3. Object 3 is popped first and
    // its own references go above 5, so everything below 3 loads before 5, as a depth-first
    // recursion would.
    while (!FPendingRefs.empty()) {
        const TkpReferenceKey key = FPendingRefs.back();
        FPendingRefs.pop_back();
        TkpPDFIndirectObject* obj = VisitReference(key);
        // A stream's dictionary was taken care of when the stream was read.
        if (!obj || !obj->Value || obj->Value->IsStream())
            continue;
        refs.clear();
        CollectRefs(obj->Value.get(), refs, 0);
        FPendingRefs.insert(FPendingRefs.end(), refs.rbegin(), refs.rend());
    }
}

int64_t TkpCustomPDFDocument::UnstoredObjectOffset(const TkpReferenceKey& Key) const {
    // 0 means there is nothing to read: the object is stored already, looked up at generation 0,
    // or the reader is missing, or the key belongs to another document.
    if (Store().IndexOf(Key.DocumentID, Key.ObjectNumber, 0) >= 0 || !FReader ||
        Key.DocumentID != FReader->DocumentID)
        return 0;
    return XRefOffset(static_cast<int32_t>(Key.ObjectNumber));
}

TkpPDFIndirectObject* TkpCustomPDFDocument::VisitReference(const TkpReferenceKey& Key) {
    // Object number 0, and numbers that turn negative as int32, are rejected with a warning.
    if (static_cast<int32_t>(Key.ObjectNumber) <= 0) {
        Warning(FormatMessage(SInvalidObjectNumberInPDF, static_cast<int32_t>(Key.ObjectNumber)));
        return nullptr;
    }
    TkpPDFObjectStore& store = Store();
    const int32_t index = store.IndexOf(Key.DocumentID, Key.ObjectNumber, Key.GenerationNumber);
    // An object already stored is only marked used; nullptr tells the pass there is nothing new to
    // walk.
    if (index >= 0) {
        store.ObjectAt(index)->MarkUsed();
        return nullptr;
    }
    const int64_t offset = UnstoredObjectOffset(Key);
    if (offset == 0)
        return nullptr;
    // Each object is read from the file once: an entry that points at another object cannot make the
    // loading go round.
    if (FReadFromFile.size() <= Key.ObjectNumber)
        FReadFromFile.resize(static_cast<size_t>(FXRef.Size()) + 1);
    if (FReadFromFile[Key.ObjectNumber])
        return nullptr;
    FReadFromFile[Key.ObjectNumber] = true;
    // A read that fails on syntax still gives a null object, which is stored; a header mismatch
    // gives nothing, and the mark stays set, so the object is not tried again.
    std::unique_ptr<TkpPDFIndirectObject> read = ReadListedObjectOrNull(Key.ObjectNumber, offset);
    if (!read)
        return nullptr;
    TkpPDFIndirectObject* obj = read.get();
    // The store takes ownership, and obj still points at the object it now holds.
    store.Add(std::move(read));
    obj->MarkUsed();
    return obj;
}

bool TkpCustomPDFDocument::LoadLengthFirst(TkpPDFObject* Length) {
    // True only when the length object was newly read here. A direct length, one already in the
    // store, or a chain at the depth limit gives false.
    auto* ref = AsType<TkpPDFIndirectReference>(Length);
    if (!ref || FLengthDepth >= Limits().LengthChain || Store().Find(ref))
        return false;
    ++FLengthDepth;
    struct DepthEnd {
        int& Depth;
        ~DepthEnd() { --Depth; }
    } depthEnd{FLengthDepth};
    TkpPDFIndirectObject* obj = VisitReference({ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber});
    // With FLoadingRefs set, as it is whenever ReadObjectAt calls this, the length's own
    // references are only queued.
    if (obj && obj->Value && !obj->Value->IsStream())
        LoadObjectRefs(obj->Value.get());
    return obj != nullptr;
}

TkpPDFIndirectObject*
TkpCustomPDFDocument::FindOrReadTarget(const TkpReferenceKey& Key,
                                       std::unique_ptr<TkpPDFIndirectObject>& Temporary) {
    // Looks in the store first. Only an unstored object of this document with a table offset is
    // read, and it then lives in Temporary, not the store, so the result lasts only as long as the
    // caller's Temporary.
    TkpPDFObjectStore& store = Store();
    const int32_t index = store.IndexOf(Key.DocumentID, Key.ObjectNumber, Key.GenerationNumber);
    if (index >= 0)
        return store.ObjectAt(index);
    const int64_t offset = UnstoredObjectOffset(Key);
    if (offset == 0)
        return nullptr;
    Temporary = ReadListedObjectOrNull(Key.ObjectNumber, offset);
    return Temporary.get();
}

TkpPDFObjectPtr TkpCustomPDFDocument::CopyOfTarget(const TkpPDFIndirectReference& Ref) {
    return CopyOfTargetAt({Ref.DocumentID, Ref.ObjectNumber, Ref.GenerationNumber}, 0);
}

TkpPDFObjectPtr TkpCustomPDFDocument::CopyOfTargetAt(const TkpReferenceKey& Key, int Depth) {
    // Follows a chain of references that lead to references, up to Limits().ReferenceChain hops,
    // and clones the final value. Example: 4 0 R naming an object whose value is 6 0 R, whose
    // value is 42, gives a copy of 42 after two hops.
    if (Depth >= Limits().ReferenceChain)
        return nullptr; // a loop of references leads nowhere
    std::unique_ptr<TkpPDFIndirectObject> temporary;
    TkpPDFIndirectObject* target = FindOrReadTarget(Key, temporary);
    if (!target)
        return nullptr;
    target->MarkUsed();
    if (auto* next = AsType<TkpPDFIndirectReference>(target->Value.get()))
        return CopyOfTargetAt({next->DocumentID, next->ObjectNumber, next->GenerationNumber}, Depth + 1);
    // An object with no value gives nullptr, like a missing one.
    return target->Value ? target->Value->Clone() : nullptr;
}

TkpPDFObjectPtr TkpCustomPDFDocument::ResolveDeep(const TkpPDFObject* Obj) {
    return ResolveDeepAt(Obj, 0);
}

TkpPDFObjectPtr TkpCustomPDFDocument::ResolveDeepAt(const TkpPDFObject* Obj, int Depth) {
    // Builds a full copy in which each reference is replaced by a copy of what it leads to, so the
    // copy's arrays and dictionaries hold no references.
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
            copy->AddEntry(std::make_unique<TkpPDFNameObject>(dict->KeyAt(i)),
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
        // The target's value is resolved one level deeper, so a chain of references is followed
        // until a value that is no reference is reached or the nesting check ends it.
        return ResolveDeepAt(target->Value.get(), Depth + 1);
    }
    case otIndirectObject:
        return ResolveDeepAt(static_cast<const TkpPDFIndirectObject*>(Obj)->Value.get(), Depth + 1);
    // Everything else is cloned as it stands, a stream included, without its dictionary being
    // resolved.
    default:
        return Obj->Clone();
    }
}
