// Loading a PDF file into the document: header, cross-reference data, password, catalog and the page tree
// flattened into the page list.
#include "kpCstPDFDoc.h"

#include <exception>
#include <optional>
#include <sys/stat.h>
#include <unordered_set>

const char* const SOutOfMemoryReading = "Not enough memory to read %s";

namespace {

const char* const SFileNotFound = "%s File Not Found";
const char* const SNotAFile = "%s is %s, not a file";
const char* const SUnexpectedError = "Unexpected Error";
const char* const SUnexpectedPDFObject = "Unexpected PDF object encountered";
const char* const SCatalogNoDictionary = "The catalog (object %u) is no dictionary";
const char* const SPreferencesNoDictionary = "The catalog's /ViewerPreferences is no dictionary";
const char* const SMetadataNoStream = "The catalog's /Metadata is no stream; it is left out";
const char* const SDocumentReadComplete = "Document read complete. Pages read = %d";
const char* const STraversingPages = "Traversing Pages...";
const char* const SProcessingDestinations = "Processing Destinations";
const char* const SProcessingAnnotations = "Processing Annotations...";
const char* const SAcroFormsProcessed = "AcroForms Processed";
const char* const SProcessingNameTree = "Processing Name Tree...";
const char* const SReadingOutlines = "Reading Outlines...";

const char* const SPageTreeTooLarge = "Page tree too large";
const char* const SPageTreeTooDeep = "%s: more than %d levels of /Pages above object %u";
const char* const SPageTreeTooManyVisits = "%s: more than %lld page-tree nodes visited";
const char* const SPageNodeNoDictionary = "The page tree lists object %u, which is no dictionary";
const char* const SKidsNoArray = "The /Kids of page tree node %u is no array (object %u)";
const char* const SKidNotInFile =
    "The page tree lists object %u, which the file does not hold; it is left out";
const char* const SPagesFoundByType =
    "The page tree is damaged and leads to no page; the %d page objects of the file are taken in their order";
const char* const SHeaderUnreadable = "%s; the file is read as PDF 1.4";
const char* const SInformationLeftOut =
    "The document information dictionary cannot be read (%s); it is left out";

// The attributes a page inherits from the /Pages nodes above it, in the order they are taken.
const char* const kInheritedAttributes[] = {"/Rotate", "/MediaBox", "/Resources", "/CropBox"};

bool HasExtension(const std::string& FileName) {
    const auto slash = FileName.find_last_of('/');
    const auto dot = FileName.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           dot + 1 < FileName.size();
}

// What FileName names when it is there but is no regular file ("a folder" ...), or nil.
const char* OtherKindOfFile(const std::string& FileName) {
    struct stat info {};
    if (::stat(FileName.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return nullptr;
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (S_ISFIFO(info.st_mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "a device";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    return "no regular file";
}

} // namespace

void TkpCustomPDFDocument::SetFilename(const std::string& Value) {
    FFilename = Value;
    if (!Value.empty())
        LoadFromFile(Value);
}

bool TkpCustomPDFDocument::LoadFromFile(const std::string& FileName) {
    const TkpRunScope run; // the run of a merge already open counts this file too
    if (FIsLoaded)
        Reset();
    FWorkFileName = HasExtension(FileName) ? FileName : FileName + ".pdf";
    // Reading a named pipe or a device would wait or never end; a folder cannot be read at all.
    if (const char* kind = OtherKindOfFile(FWorkFileName))
        throw EFileNotFound(FormatMessage(SNotAFile, FWorkFileName.c_str(), kind));
    if (!FileExists(FWorkFileName))
        throw EFileNotFound(FormatMessage(SFileNotFound, FWorkFileName.c_str()));
    if (FFilename.empty())
        FFilename = FWorkFileName;
    WithPlace(FWorkFileName, SOutOfMemoryReading, [this] { ReadFile(); });
    return FIsLoaded;
}

void TkpCustomPDFDocument::ReadFile() {
    FAskedForPassword = false;
    // The warnings of a reading are told once it is known to be the one that counts.
    const TkpWarningEvent own = OnWarning;
    std::vector<std::string> held;
    const auto tell = [this, &own](const std::vector<std::string>& Warnings) {
        OnWarning = own;
        if (own)
            for (const std::string& warning : Warnings)
                own(*this, warning);
    };
    if (own)
        OnWarning = [&held](TkpCustomPDFDocument&, const std::string& Warning) { held.push_back(Warning); };
    try {
        ReadFileOnce(false);
    } catch (const Exception& error) {
        if (!MayReadAgain(error)) {
            tell(held);
            throw;
        }
        // The file is read once more from scratch, with a table rebuilt by scanning and damaged syntax passed
        // over; should that fail too, the first fault is what is wrong with the file.
        const std::exception_ptr first = std::current_exception();
        const std::vector<std::string> firstWarnings = std::move(held);
        held.clear();
        ForgetWhatWasRead();
        try {
            ReadFileOnce(true);
        } catch (...) {
            ForgetWhatWasRead();
            tell(firstWarnings);
            std::rethrow_exception(first);
        }
    } catch (...) {
        tell(held);
        throw;
    }
    tell(held);
}

bool TkpCustomPDFDocument::MayReadAgain(const Exception& Error) const {
    // Not when the reading stopped for a limit, memory, the version or a password: reading again would
    // only fail the same way, or ask for the password twice.
    return FRebuildDamagedXRef && !FAskedForPassword && !dynamic_cast<const ELimitExceeded*>(&Error) &&
           !dynamic_cast<const EOutOfMemory*>(&Error) && !dynamic_cast<const EUnsupportedVersion*>(&Error) &&
           !dynamic_cast<const EFileNotFound*>(&Error);
}

void TkpCustomPDFDocument::ForgetWhatWasRead() {
    std::unique_ptr<TkpPDFEncryptionSettings> encryption = std::move(FEncryption);
    std::unique_ptr<TkpCompression> compression = std::move(FCompression);
    std::unique_ptr<TkpASCIIEncode> asciiEncode = std::move(FASCIIEncode);
    const std::string workFileName = FWorkFileName;
    Reset();
    FEncryption = std::move(encryption);
    FCompression = std::move(compression);
    FASCIIEncode = std::move(asciiEncode);
    FWorkFileName = workFileName;
}

void TkpCustomPDFDocument::ReadFileOnce(bool Repairing) {
    // The file is mapped rather than read: its pages come in as the reader needs them, and stream data stays
    // in the mapping (slices of it) until it is written. Nothing stays open but the mapping.
    FRepairing = Repairing;
    std::unique_ptr<TkpMemoryStream> file;
    try {
        file = MapWholeFile(FWorkFileName);
        ReadDocument(*file);
        FAskedForPassword = FIsEncrypted;
        if (!FIsEncrypted) {
            FinishLoad();
        } else if (OnPassword) {
            int32_t tries = 0;
            bool carryOn = true;
            bool accepted = false;
            std::string password;
            while (!accepted && carryOn) {
                OnPassword(*this, password, carryOn, tries);
                if (carryOn)
                    accepted = TryPassword(password);
                else
                    Reset();
                ++tries;
            }
        } else {
            TryPassword(std::string());
        }
    } catch (...) {
        SetReader(nullptr);
        FRepairing = false;
        throw;
    }
    SetReader(nullptr);
    FRepairing = false;
    // What was read is parsed; the stream data left in the mapping comes back from the file when written.
    if (const auto& mapping = file->Owner())
        mapping->Release(mapping->Bytes());
}

void TkpCustomPDFDocument::ReadDocument(TkpStream& Stream) {
    try {
        SetReader(std::make_unique<TkpPDFStreamReader>(FDocumentID, &Stream));
        Reader()->StrictVersion = FStrictPDFVersion;
        // A header that cannot be read is no reason to refuse a file whose objects can be: it is read as
        // PDF 1.4. Should the rest fail too, the header is what is wrong with it.
        std::optional<EInvalidHeader> headerFault;
        try {
            FPDFVersion = Reader()->ReadHeader();
        } catch (const EInvalidHeader& error) {
            if (FStrictPDFVersion || !FRebuildDamagedXRef)
                throw;
            headerFault = error;
            FPDFVersion = pvPDF14;
        }
        if (const int64_t junk = Reader()->HeaderOffset; junk > 0) {
            // Bytes put before the header by a server or a mail gateway: the offsets count from the header.
            // A slice of the same mapping when the input is mapped, so stream data slices keep it alive.
            const std::string_view rest = Reader()->Data().substr(static_cast<size_t>(junk));
            const auto* memory = dynamic_cast<TkpMemoryStream*>(&Stream);
            FShiftedSource = memory && memory->Owner()
                                 ? std::make_unique<TkpMemoryStream>(memory->Owner(), rest)
                                 : std::make_unique<TkpMemoryStream>(std::string(rest));
            SetReader(std::make_unique<TkpPDFStreamReader>(FDocumentID, FShiftedSource.get()));
            if (!headerFault)
                Reader()->ReadHeader();
        }
        if (headerFault) {
            try {
                ReadCrossReference();
            } catch (const Exception&) {
                throw *headerFault;
            }
            Warning(FormatMessage(SHeaderUnreadable, headerFault->what()));
        } else {
            ReadCrossReference();
        }
        TkpPDFTrailer& trailer = Trailer();
        if (trailer.Encrypt && !trailer.Encrypt->IsNull()) {
            trailer.Encrypt = ResolveDeep(trailer.Encrypt.get());
            FIsEncrypted = true;
        } else {
            FIsEncrypted = false;
        }
        FIsLoaded = true;
    } catch (...) {
        SetReader(nullptr);
        throw;
    }
}

bool TkpCustomPDFDocument::TryPassword(const std::string& Password) {
    const bool accepted = FIsEncrypted ? ReadEncryptDictionary(Password) : true;
    if (accepted)
        FinishLoad();
    return accepted;
}

bool TkpCustomPDFDocument::ReadEncryptDictionary(const std::string& Password) {
    auto* encrypt = AsType<TkpPDFDictObject>(Trailer().Encrypt.get());
    if (!encrypt)
        throw EUnexpectedObjectError(SUnexpectedPDFObject);
    auto handler = std::make_unique<TkpPDFDecrypt>();
    handler->ReadEncryptDictionary(*encrypt, Trailer().ID.get(), Encryption());
    TkpPDFDecrypt* decryptor = handler.get();
    SetSecurityHandler(std::move(handler));
    if (!decryptor->Authenticate(Encryption(), Password))
        return false;
    Reader()->Decryptor = decryptor;
    // Object streams are encrypted like any stream, so their objects can only be read now.
    LoadObjectStreams();
    return true;
}

void TkpCustomPDFDocument::FinishLoad() {
    if (OnBeginRead)
        OnBeginRead(*this);
    ReadDocumentInformation();
    ReadCatalog();
    FIsLoaded = true;
    StatusMessage(FormatMessage(SDocumentReadComplete, PageCount()));
    if (OnEndRead)
        OnEndRead(*this);
}

void TkpCustomPDFDocument::ReadDocumentInformation() {
    // The information dictionary is not reached from the catalog; take it from the trailer unless an object
    // stream has delivered it already.
    const TkpPDFIndirectReference* info = Trailer().Info.get();
    if (!info || Info().Dictionary->Count() > 0)
        return;
    // The pages do not need it: one that cannot be read (a loop of references, damaged objects) only costs
    // the title and the other entries.
    TkpPDFObjectPtr resolved;
    try {
        resolved = ResolveDeep(info);
    } catch (const Exception& error) {
        Warning(FormatMessage(SInformationLeftOut, error.what()));
        return;
    }
    if (resolved && resolved->IsDict())
        Info().SetDictionary(
            std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(resolved.release())));
}

void TkpCustomPDFDocument::IOProgress(int32_t Percentage) {
    if (OnIOProgress)
        OnIOProgress(*this, Percentage);
}

void TkpCustomPDFDocument::ReadCatalog() {
    const auto rootNumber = static_cast<uint32_t>(Trailer().RootObjectNumber);
    std::unique_ptr<TkpPDFIndirectObject> readHere; // a catalog read from the file is not kept
    TkpPDFIndirectObject* catalogObject = nullptr;
    try {
        catalogObject = FindOrReadTarget({FDocumentID, rootNumber, 0}, readHere);
    } catch (const EInvalidCast&) {
        catalogObject = nullptr; // anything but an indirect object is no catalog
    }
    TkpPDFDictObject* catalog =
        catalogObject ? AsType<TkpPDFDictObject>(catalogObject->Value.get()) : nullptr;
    if (!catalog)
        throw EUnexpectedObjectError(FormatMessage(SCatalogNoDictionary, rootNumber));

    SetPageMode(PageModeFromCatalog(catalog));
    SetPageLayout(PageLayoutFromCatalog(catalog));

    if (TkpPDFObject* preferences = catalog->GetValue("/ViewerPreferences")) {
        TkpPDFObjectPtr dict;
        if (preferences->IsDict())
            dict = preferences->Clone();
        else if (preferences->IsIndirectReference())
            dict = CopyOfTarget(*static_cast<TkpPDFIndirectReference*>(preferences));
        else
            throw EUnexpectedObjectError(SPreferencesNoDictionary);
        if (dict && dict->IsDict())
            Catalog().SetViewerPreferencesDictionary(
                std::unique_ptr<TkpPDFDictObject>(static_cast<TkpPDFDictObject*>(dict.release())));
    }

    if (TkpPDFObject* metadata = catalog->GetValue("/Metadata")) {
        // Metadata is a stream, which can only be an indirect object: anything else is no metadata.
        if (metadata->IsIndirectReference()) {
            LoadObjectRefs(metadata);
            Catalog().Metadata = metadata->Clone();
        } else if (!metadata->IsNull()) {
            Warning(SMetadataNoStream);
        }
    }

    IOProgress(10);
    StatusMessage(STraversingPages);
    const auto* pages = AsType<TkpPDFIndirectReference>(catalog->GetValue("/Pages"));
    ReadPageTree(pages ? pages->ObjectNumber : 0, nullptr);
    IOProgress(75);

    if (TkpPDFObject* dests = catalog->GetValue("/Dests")) {
        StatusMessage(SProcessingDestinations);
        if (const auto* ref = AsType<TkpPDFIndirectReference>(dests))
            ReadDestsDictionary(ref->ObjectNumber);
        else if (const auto* dict = AsType<TkpPDFDictObject>(dests))
            ReadDestsDictionary(*dict);
    }

    IOProgress(30);
    StatusMessage(SProcessingAnnotations);
    for (TkpPDFIndirectObject* page : Pages())
        if (auto* pageDict = AsType<TkpPDFDictObject>(page->Value.get()))
            LoadObjectRefs(pageDict->GetValue("/Annots"));
    IOProgress(90);

    if (TkpPDFObject* form = catalog->GetValue("/AcroForm")) {
        Catalog().AcroForm = form->Clone();
        if (const auto* ref = AsType<TkpPDFIndirectReference>(form))
            ReadAcroForm(ref->ObjectNumber);
        else if (auto* dict = AsType<TkpPDFDictObject>(Catalog().AcroForm.get()))
            ReadAcroForm(*dict);
        StatusMessage(SAcroFormsProcessed);
    }

    if (TkpPDFObject* openAction = catalog->GetValue("/OpenAction")) {
        LoadObjectRefs(openAction);
        Catalog().OpenAction = openAction->Clone();
    }
    if (TkpPDFObject* additionalActions = catalog->GetValue("/AA")) {
        LoadObjectRefs(additionalActions);
        Catalog().AA = additionalActions->Clone();
    }

    if (TkpPDFObject* names = catalog->GetValue("/Names")) {
        StatusMessage(SProcessingNameTree);
        Catalog().Names = names->Clone();
        if (const auto* ref = AsType<TkpPDFIndirectReference>(names))
            ReadNamesDictionary(ref->ObjectNumber);
        else if (auto* dict = AsType<TkpPDFDictObject>(Catalog().Names.get()))
            ReadNamesDictionary(*dict);
    }

    IOProgress(60);
    StatusMessage(SReadingOutlines);
    ReadOutlines(*catalog);
    ReadCatalogEntries(*catalog);
    IOProgress(100);
}

struct TkpCustomPDFDocument::TkpPageTreeWalk {
    // The nodes on the path from the root: a node that is its own ancestor ends the walk there.
    std::unordered_set<uint32_t> Path;
    // The pages listed so far: one listed again becomes a copy of its own.
    std::unordered_set<uint32_t> Pages;
    int64_t Visits = 0;
    // A node that is its own ancestor, a kid the file does not hold, or no tree at all.
    bool Damaged = false;
};

void TkpCustomPDFDocument::ReadPageTree(uint32_t ObjectNumber, const TkpPDFDictObject* Inherited) {
    TkpPageTreeWalk walk;
    if (ObjectNumber != 0)
        ReadPageTreeNode(ObjectNumber, Inherited, walk, 0);
    else
        walk.Damaged = true;
    // A sound tree without pages is an empty document (pages an edit left behind stay gone); a damaged one
    // that leads to no page gives the pages the file holds, as readers show them.
    if (PageCount() == 0 && walk.Damaged)
        ReadPagesByType(walk);
}

void TkpCustomPDFDocument::ReadPagesByType(TkpPageTreeWalk& Walk) {
    for (int32_t number = 1; number < FXRef.Size(); ++number) {
        if (!IsPageObject(number))
            continue;
        Walk.Path.clear();
        ReadPageTreeNode(static_cast<uint32_t>(number), nullptr, Walk, 0);
    }
    if (PageCount() > 0)
        Warning(FormatMessage(SPagesFoundByType, PageCount()));
}

bool TkpCustomPDFDocument::IsPageObject(int32_t ObjectNumber) {
    const TkpPDFDictObject* dict = nullptr;
    TkpPDFObjectPtr read;
    if (const int32_t index = Store().IndexOf(FDocumentID, static_cast<uint32_t>(ObjectNumber), 0);
        index >= 0) {
        dict = AsType<TkpPDFDictObject>(Store().ObjectAt(index)->Value.get());
    } else if (const int64_t offset = XRefOffset(ObjectNumber); offset > 0) {
        // Only the dictionary is looked at: nothing it refers to is loaded, no stream data is read.
        FReader->SetPosition(offset);
        try {
            read = FReader->ReadObject();
        } catch (const Exception&) {
            return false;
        }
        const auto* obj = AsType<TkpPDFIndirectObject>(read.get());
        if (obj && obj->ObjectNumber == static_cast<uint32_t>(ObjectNumber))
            dict = AsType<TkpPDFDictObject>(obj->Value.get());
    }
    const auto* type = dict ? AsType<TkpPDFNameObject>(dict->GetValue("/Type")) : nullptr;
    return type && type->Value == "/Page";
}

void TkpCustomPDFDocument::ReadPageTreeNode(uint32_t ObjectNumber, const TkpPDFDictObject* Inherited,
                                            TkpPageTreeWalk& Walk, int Depth) {
    ChargePageTreeVisits(1);
    if (++Walk.Visits > Limits().PageTreeVisits)
        throw EUnexpectedError(FormatMessage(SPageTreeTooManyVisits, SPageTreeTooLarge,
                                             static_cast<long long>(Limits().PageTreeVisits)));
    // The pages below a deeper node would be lost: the file is refused instead.
    if (Depth > Limits().PageTreeDepth)
        throw EUnexpectedError(
            FormatMessage(SPageTreeTooDeep, SPageTreeTooLarge, Limits().PageTreeDepth, ObjectNumber));
    auto& Path = Walk.Path;
    if (!Path.insert(ObjectNumber).second) {
        Walk.Damaged = true;
        return; // its own ancestor: its pages are on the way already
    }
    std::unique_ptr<TkpPDFIndirectObject> readHere;
    TkpPDFIndirectObject* node = nullptr;
    if (const int32_t index = Store().IndexOf(FDocumentID, ObjectNumber, 0); index >= 0) {
        node = Store().ObjectAt(index);
    } else {
        const int64_t offset = XRefOffset(static_cast<int32_t>(ObjectNumber));
        if (offset != 0)
            readHere = ReadListedObject(ObjectNumber, offset);
        if (!readHere) {
            // The cross-reference data does not list this kid, or lists something else for it.
            if (offset == 0)
                Warning(FormatMessage(SKidNotInFile, ObjectNumber));
            Walk.Damaged = true;
            Path.erase(ObjectNumber);
            return;
        }
        node = readHere.get();
    }
    auto* dict = node ? AsType<TkpPDFDictObject>(node->Value.get()) : nullptr;
    if (!dict)
        throw EUnexpectedError(FormatMessage(SPageNodeNoDictionary, ObjectNumber));
    // A node without a usable /Type is taken for what it holds: a node with /Kids lists pages, any other
    // is a page (readers do the same). The page gets its /Type, which the merge and the writer go by.
    const auto* type = AsType<TkpPDFNameObject>(dict->GetValue("/Type"));
    const bool typed = type && (type->Value == "/Pages" || type->Value == "/Page");
    const bool isPages = typed ? type->Value == "/Pages" : dict->GetValue("/Kids") != nullptr;
    if (!typed && !isPages)
        dict->SetValue("/Type", std::make_unique<TkpPDFNameObject>("/Page"));

    if (isPages) {
        std::unique_ptr<TkpPDFArrayObject> kidsCopy;
        TkpPDFArrayObject* kids = nullptr;
        if (TkpPDFObject* value = dict->GetValue("/Kids")) {
            if (value->IsArray()) {
                kids = static_cast<TkpPDFArrayObject*>(value);
            } else if (const auto* ref = AsType<TkpPDFIndirectReference>(value)) {
                TkpPDFObjectPtr target = CopyOfTarget(*ref);
                if (target && target->IsArray())
                    kidsCopy.reset(static_cast<TkpPDFArrayObject*>(target.release()));
                else if (target && !target->IsNull())
                    throw EUnexpectedError(FormatMessage(SKidsNoArray, ObjectNumber, ref->ObjectNumber));
                kids = kidsCopy.get();
            } else if (!value->IsNull()) {
                throw EUnexpectedObjectError(FormatMessage(SKidsNoArray, ObjectNumber, ObjectNumber));
            }
        }
        std::unique_ptr<TkpPDFDictObject> attributes;
        if (Inherited)
            attributes.reset(static_cast<TkpPDFDictObject*>(Inherited->Clone().release()));
        for (const char* key : kInheritedAttributes)
            if (TkpPDFObject* value = dict->GetValue(key)) {
                if (!attributes)
                    attributes = std::make_unique<TkpPDFDictObject>();
                if (!value->IsDict()) {
                    attributes->SetValue(key, value->Clone());
                    continue;
                }
                // A direct dictionary (such as /Resources) inherited by every page below: made one object
                // of its own, which each page refers to, so that it is held and written once rather than
                // once per page.
                const auto number = static_cast<uint32_t>(Store().NextObjectNumber());
                auto shared =
                    std::make_unique<TkpPDFIndirectObject>(FDocumentID, value->Clone(), 0, number, true);
                TkpPDFObject* sharedValue = shared->Value.get();
                Store().Add(std::move(shared));
                LoadObjectRefs(sharedValue);
                attributes->SetValue(key, std::make_unique<TkpPDFIndirectReference>(FDocumentID, 0, number));
            }
        for (int32_t i = 0; kids && i < kids->Count(); ++i) {
            TkpPDFObject* item = kids->GetItem(i);
            if (auto* kid = AsType<TkpPDFIndirectReference>(item)) {
                ReadPageTreeNode(kid->ObjectNumber, attributes.get(), Walk, Depth + 1);
            } else if (item && item->IsDict()) {
                // A page written into the list itself becomes an object of its own, as every page is.
                const auto number = static_cast<uint32_t>(Store().NextObjectNumber());
                Store().Add(
                    std::make_unique<TkpPDFIndirectObject>(FDocumentID, item->Clone(), 0, number, true));
                ReadPageTreeNode(number, attributes.get(), Walk, Depth + 1);
            }
        }
        Path.erase(ObjectNumber);
        return;
    }

    node->MarkUsed();
    if (readHere)
        Store().Add(std::move(readHere));
    dict->Remove("/Parent");
    dict->Remove("/B");
    if (Inherited)
        for (int32_t i = 0; i < Inherited->Count(); ++i)
            if (dict->IndexOf(Inherited->KeyAt(i)) < 0)
                dict->AddObject(Inherited->KeyAt(i), Inherited->ValueAt(i)->Clone());
    for (int32_t i = 0; i < dict->Count(); ++i) {
        const std::string& key = dict->KeyAt(i);
        if (key != "/Annots" && key != "/B")
            LoadObjectRefs(dict->ValueAt(i));
    }
    if (!Walk.Pages.insert(ObjectNumber).second) {
        // Listed again: a page of its own that shares what the first one refers to, as a merge copies a
        // page taken twice. The same object twice in the written tree would be one page to a reader.
        ChargeRepeatedPage();
        auto copy = std::unique_ptr<TkpPDFIndirectObject>(
            static_cast<TkpPDFIndirectObject*>(node->Clone().release()));
        copy->MarkUsed();
        node = copy.get();
        Store().Add(std::move(copy));
    }
    AppendPage(node);
    Path.erase(ObjectNumber);
}
