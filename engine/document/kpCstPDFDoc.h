// The document component: one PDF document in memory with its settings, its events and the state that the
// loading, merging and writing units work on, and the textual form in which its objects are written.
#pragma once

#include "kpClasses.h"
#include "kpCompression.h"
#include "kpCopyMap.h"
#include "kpPDFCatalogEntries.h"
#include "kpPDFCrypt.h"
#include "kpPDFFormFields.h"
#include "kpPDFObjects.h"
#include "kpPDFOutlines.h"
#include "kpPDFParsers.h"
#include "kpPDFRecords.h"
#include "kpXRefTable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

extern const char* const SOutOfMemoryReading; // "Not enough memory to read %s"

class TkpBaseDlg; // the settings dialog's base class lives with the desktop code; the engine only holds it

enum TkpMeasurementUnit : uint8_t { muPixels, muPoints, muInches, muMM, muTwips };
enum TkpOperation : uint8_t { opMerge, opAppend, opInsert, opExtract, opDelete };
enum TkpMergeOptionsType : uint8_t { moIncludeOutlines, moIncludeFormFields, moRenameLikeNameFields };
using TkpMergeOptions = TkpSet<TkpMergeOptionsType>;
// What a save does with the form's /NeedAppearances entry.
enum TkpNeedAppearances : uint8_t { naTrue, naFalse, naUnchanged };

// Modal results of the settings dialog.
constexpr int mrOK = 1;
constexpr int mrCancel = 2;

// Mail settings: stored and edited by the settings dialog; the engine sends no mail.
struct TkpEMailInfo {
    std::string Host;
    std::string UserID;
    std::string Password;
    std::vector<std::string> Attachments;
    std::vector<std::string> Body;
    double Date = 0; // days since 30 December 1899, as the desktop's date-time
    std::string FromAddress;
    std::string FromName;
    std::string ReplyTo;
    std::string Subject;
    std::vector<std::string> RecipientList;
    std::vector<std::string> CCList;
    std::vector<std::string> BCCList;
    bool AuthenticationRequired = false;
    int32_t Port = 25;
};

class TkpCustomPDFDocument;

// One input of a merge. SelectPages, when set, names the pages to take (1-based, in order, repeats allowed)
// once the file's page count is known; Merged, when set, runs once the input's pages and outlines are in,
// with the index in the merged page list of its first page.
struct TkpMergeInput {
    std::string FileName;
    std::function<std::vector<int32_t>(int32_t PageCount)> SelectPages;
    std::function<void(TkpCustomPDFDocument& Merged, int32_t FirstPage)> Merged;
};

// Events; the sender is the document unless said otherwise.
using TkpNotifyEvent = std::function<void(TkpComponent& Sender)>;
using TkpStatusMessageEvent = std::function<void(TkpCustomPDFDocument& Sender, const std::string& StatMsg)>;
using TkpOperationProgressEvent = std::function<void(
    TkpCustomPDFDocument& Sender, TkpOperation CurrentOperation, int32_t CurrentCount, int32_t TotalCount)>;
using TkpIOProgressEvent = std::function<void(TkpCustomPDFDocument& Sender, int32_t Percentage)>;
using TkpWarningEvent = std::function<void(TkpCustomPDFDocument& Sender, const std::string& Warning)>;
using TkpPasswordEvent =
    std::function<void(TkpComponent& Sender, std::string& Password, bool& Continue, int32_t Tries)>;
using TkpRenameFieldEvent = std::function<void(TkpCustomPDFDocument& Sender, const std::string& OldFieldName,
                                               std::string& NewFieldName, int32_t PageNumber, bool& Rename)>;
using TkpCalcVariablesEvent = std::function<void(TkpCustomPDFDocument& Sender, const std::u16string& Variable,
                                                 std::u16string& Value, int32_t PageNo)>;

// What the desktop installs to show the settings dialog for a document; it returns the modal result.
using TkpSettingsDialogHook = std::function<int(TkpCustomPDFDocument& Document)>;
void SetSettingsDialogHook(TkpSettingsDialogHook Hook);

// What the desktop does to open a saved file in its viewer; its result is ignored.
using TkpOpenFileHook = std::function<void(const std::string& FileName)>;
void SetOpenFileHook(TkpOpenFileHook Hook);
// What happens with no hook installed: "xdg-open FileName" is started without a shell, detached from this
// process, and left alone.
void OpenInDesktopViewer(const std::string& FileName);

// What the desktop does to send a saved file by mail (EMailAfterSave); its result is ignored.
using TkpMailFileHook = std::function<void(const std::string& FileName, const TkpEMailInfo& Mail)>;
void SetMailFileHook(TkpMailFileHook Hook);
// What happens with no hook installed: the desktop's mail program is asked, through "xdg-email" started
// without a shell, to compose a message to the recipients with the file attached, for the user to send.
void ComposeMailInDesktop(const std::string& FileName, const TkpEMailInfo& Mail);

// The screen's logical pixels per inch, which the desktop sets once at start (96 until then).
int32_t ScreenPixelsPerInch();
void SetScreenPixelsPerInch(int32_t Value);

extern const char* const SInvalidPageRange;  // "Invalid page range (%s)"
extern const char* const SInvalidPageNumber; // "Invalid page number (%d)"

// Splits a comma-separated text list: commas and blanks outside double quotes separate items; a quoted part
// keeps its blanks and loses its quotes (a doubled quote inside stands for one). A comma at the very end
// adds an empty item.
std::vector<std::string> SplitCommaText(const std::string& Text);

// The page numbers (1-based) that a page-range text such as "1,3,5-12" names, in its order; an empty
// text names all pages. A malformed item or a page outside 1..PageCount raises EInvalidPageError.
std::vector<int32_t> ParsePageRange(const std::string& Range, int32_t PageCount);

// The escaped body of a literal string holding Text as UTF-16BE behind the mark FE FF, encrypted for
// ObjectNumber when Document encrypts its output (Document may be nil). The caller adds "(" and ")".
std::string EncodeTextString(TkpCustomPDFDocument* Document, const std::u16string& Text,
                             uint32_t ObjectNumber);

class TkpCustomPDFDocument : public TkpComponent {
public:
    // Fixed output numbers of the catalog, the information dictionary and the page tree root.
    static constexpr uint32_t CatalogNumber = 1;
    static constexpr uint32_t InfoNumber = 2;
    static constexpr uint32_t PagesNumber = 3;
    // The object number under which text is printed that must never be encrypted (the trailer's /ID, the
    // encryption dictionary).
    static constexpr uint32_t NeverEncrypted = UINT32_MAX;

    explicit TkpCustomPDFDocument(TkpComponent* AOwner = nullptr);
    ~TkpCustomPDFDocument() override;

    // Frees everything the document holds and builds it up again empty, with a new DocumentID.
    void Reset();

    // Published settings.
    bool OpenAfterSave() const { return FOpenAfterSave; }
    void SetOpenAfterSave(bool Value) { FOpenAfterSave = Value; }
    TkpMergeOptions MergeOptions() const { return FMergeOptions; }
    void SetMergeOptions(TkpMergeOptions Value) { FMergeOptions = Value; }
    bool ShowSetupDialog() const { return FShowSetupDialog; }
    void SetShowSetupDialog(bool Value) { FShowSetupDialog = Value; }
    TkpBaseDlg* SetupDialog() const { return FSetupDialog; }
    void SetSetupDialog(TkpBaseDlg* Value) { FSetupDialog = Value; }
    TkpMeasurementUnit MeasurementUnit() const { return FMeasurementUnit; }
    void SetMeasurementUnit(TkpMeasurementUnit Value) { FMeasurementUnit = Value; }
    TkpPDFVersion PDFVersion() const { return FPDFVersion; }
    void SetPDFVersion(TkpPDFVersion Value) { FPDFVersion = Value; }
    // The version a save writes in the header.
    TkpPDFVersion OutputVersion() const;
    // Whether loading refuses versions above 1.6, as early releases did (off: 1.0 to 1.7 and 2.0 are read).
    bool StrictPDFVersion() const { return FStrictPDFVersion; }
    void SetStrictPDFVersion(bool Value) { FStrictPDFVersion = Value; }
    // Whether a damaged file is read around its damage: cross-reference data rebuilt by scanning the file for
    // its objects, a file without a readable header read as PDF 1.4, and a file that still fails read once
    // more with damaged syntax passed over. Off, a damaged file is refused.
    bool RebuildDamagedXRef() const { return FRebuildDamagedXRef; }
    void SetRebuildDamagedXRef(bool Value) { FRebuildDamagedXRef = Value; }
    TkpPageMode PageMode() const { return FPageMode; }
    void SetPageMode(TkpPageMode Value) { FPageMode = Value; }
    TkpPageLayout PageLayout() const { return FPageLayout; }
    void SetPageLayout(TkpPageLayout Value) { FPageLayout = Value; }
    TkpPDFEncryptionSettings& Encryption() const { return *FEncryption; }
    TkpPDFViewerPreferences& ViewerPreferences() const { return *FCatalog->ViewerPreferences; }
    TkpEMailInfo& EMailInfo() const { return *FEMailInfo; }
    bool EMailAfterSave() const { return FEMailAfterSave; }
    void SetEMailAfterSave(bool Value) { FEMailAfterSave = Value; }
    const std::string& Filename() const { return FFilename; }
    const std::string& WorkFileName() const { return FWorkFileName; }
    bool IsLoaded() const { return FIsLoaded; }
    bool IsEncrypted() const { return FIsEncrypted; }
    // True unless a protected input was opened without its owner password.
    bool IsOwner() const;
    int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }

    // Compression of stream data on output: switches it on with Method (0 Flate, 1 RunLength) and Level.
    void SetCompression(uint8_t Method, uint8_t Level);

    // Sets /Dur and a /Trans dictionary on every page the range names (see ParsePageRange).
    void ApplyTransition(const std::string& PageRange, uint8_t Effect, float Duration);

    // Shows the settings dialog through the installed hook and returns its modal result; mrOK when the
    // desktop has installed none.
    int ShowSettingsDialog();

    // A length in MeasurementUnit, in points.
    double ToPoints(double Value) const;

    // The PDF syntax of Obj as it is written into output object ObjectNumber: strings are encrypted for that
    // object when the output is encrypted (never under NeverEncrypted), stream data is compressed and
    // encrypted as the settings ask, references print the output number of their target or "null".
    std::string ObjectToText(const TkpPDFObject* Obj, uint32_t ObjectNumber);

    // Loading (kpPDFLoad).
    // Stores the name; a non-empty name also loads that file.
    void SetFilename(const std::string& Value);
    // Reads FileName (".pdf" added when it has no extension) into this document, asking OnPassword for the
    // password of a protected file; returns IsLoaded. The file is mapped, not read whole (MapWholeFile); a
    // failed allocation raises EOutOfMemory (SOutOfMemoryReading).
    bool LoadFromFile(const std::string& FileName);
    // Header, cross-reference data and whether the file is protected.
    void ReadDocument(TkpStream& Stream);
    // Opens a protected file with Password and reads the document when it is accepted.
    bool TryPassword(const std::string& Password);
    void FinishLoad();
    // The catalog's settings and everything it reaches, the pages first.
    void ReadCatalog();
    // Appends the pages below page-tree node ObjectNumber (0: the catalog names none) to the page list, with
    // the attributes they inherit.
    void ReadPageTree(uint32_t ObjectNumber, const TkpPDFDictObject* Inherited);
    // Attaches the security handler of the trailer's /Encrypt dictionary and tells whether Password opens
    // the file.
    bool ReadEncryptDictionary(const std::string& Password);

    // Merging (kpPDFMerge).
    // Loads the first file as the base and appends the pages of every further file to it, in order. An
    // empty list raises EListError.
    void MergeDocuments(const std::vector<std::string>& FileNames);
    // MergeDocuments for inputs that may take some of their pages only. The warnings of each input reach
    // OnWarning behind its file name ("name: warning").
    void MergeInputs(const std::vector<TkpMergeInput>& Inputs);
    // Keeps only the pages Numbers names (1-based, in that order; a page named twice is kept twice); the
    // pages left out are not written.
    void KeepPages(const std::vector<int32_t>& Numbers);
    // Appends deep copies of the pages of Source that PageRange names (see ParsePageRange), in its order.
    void AppendPages(TkpCustomPDFDocument& Source, const std::string& PageRange);
    // A list of deep copies of page PageNumber (1-based, first in the list) and of every object it reaches,
    // keyed by identity. The caller owns the list and must hand its objects to a store or destroy them.
    virtual std::unique_ptr<TkpObjectList> GetPageObjects(int32_t PageNumber);
    // Adds to List deep copies of the indirect objects Obj reaches that List lacks, depth first; other pages
    // are never copied.
    virtual void CollectObjects(TkpObjectList& List, TkpPDFObject* Obj);
    // Brings the page count and the packet length in the XMP metadata up to date.
    void UpdateMetadata();
    // Like GetPageObjects, but without the objects Map holds a copy of already.
    std::unique_ptr<TkpObjectList> CopyPageObjects(int32_t PageNumber, const TkpCopyMap& Map);

    // Copying objects of another document through the map of what was copied from it (kpCopyMap): each
    // object of Source enters this document's store once, however many pages, fields, outline items or
    // catalog entries reach it. Copies keep their identity, so references need no rewriting.
    // The map from Source's objects to their copies in this document.
    TkpCopyMap CopyMapOf(TkpCustomPDFDocument& Source) const;
    // A copy of Obj, a value read in Source (or one of Source's indirect objects, which gives a reference),
    // to put into this document; what it reaches is copied into the store first, once. Pages are not
    // copied: a reference to one resolves when it is written, if that page is in the output.
    TkpPDFObjectPtr CopyThroughMap(TkpCustomPDFDocument& Source, const TkpPDFObject* Obj);
    // The copy in this store of the object of Source that Ref names, made now with what it reaches when
    // there is none yet; nil when Source does not hold that object, or it is a page.
    TkpPDFIndirectObject* CopyObjectThroughMap(TkpCustomPDFDocument& Source,
                                               const TkpPDFIndirectReference& Ref);
    // Copies into the store what Obj (a value read in Source) reaches.
    void CopyReachedObjects(TkpCustomPDFDocument& Source, TkpPDFObject* Obj);

    // Writing (kpPDFWriter).
    // Writes the document to FileName, ".pdf" appended unless the name ends so in any case. The file
    // appears only when complete; a file of that name is replaced then, and left as it was on failure.
    void SaveToFile(const std::string& FileName, TkpNeedAppearances Mode);

    // The document's state, for the units that load, merge, write and edit it.
    uint32_t DocumentID() const { return FDocumentID; }
    TkpPDFObjectStore& Store() const { return *FStore; }
    // The pages in order: non-owning links to indirect objects of Store whose values are page dictionaries.
    const std::vector<TkpPDFIndirectObject*>& Pages() const { return FPages; }
    // Appends a page to the page list; Page must be held by Store.
    void AppendPage(TkpPDFIndirectObject* Page) { FPages.push_back(Page); }
    // The dictionary of page PageNumber (1-based), or nil outside 1..PageCount.
    TkpPDFDictObject* PageDictionary(int32_t PageNumber) const;
    TkpPDFCatalog& Catalog() const { return *FCatalog; }
    TkpPDFTrailer& Trailer() const { return *FTrailer; }
    TkpPDFInfo& Info() const { return *FInfo; }
    TkpCompression& Compression() const { return *FCompression; }
    TkpASCIIEncode& ASCIIEncode() const { return *FASCIIEncode; }
    // The reading side's security handler of a protected input, or nil.
    TkpPDFDecrypt* SecurityHandler() const { return FSecurityHandler.get(); }
    void SetSecurityHandler(std::unique_ptr<TkpPDFDecrypt> Handler) { FSecurityHandler = std::move(Handler); }
    bool EncryptionEnabled() const { return FEncryption && FEncryption->Enabled(); }
    // The writing side's security handler, made on first need from the current settings and made again when
    // they have changed since.
    TkpPDFEncryption& OutputEncryption();
    // Objects made only for one save (the outline tree), consulted when references are printed; nil outside
    // a save.
    TkpPDFObjectStore* OutputStore() const { return FOutputStore.get(); }
    void SetOutputStore(std::unique_ptr<TkpPDFObjectStore> Store) { FOutputStore = std::move(Store); }
    // Objects created for output, kept until the document is cleared.
    std::vector<TkpPDFObjectPtr>& OutputObjects() { return FOutputObjects; }

    // Outlines and named destinations.
    // The root of the outline tree, or nil.
    TkpPDFOutline* Outlines() const { return FOutlines.get(); }
    void SetOutlines(std::unique_ptr<TkpPDFOutline> Root) {
        FOutlines = std::move(Root);
        FOutlineTail = nullptr;
    }
    int32_t OutlineItemsRead() const { return FOutlineItemsRead; }
    // The table of named destinations, or nil before the first one was read.
    const TkpNamedDestinations* NamedDestinations() const { return FNamedDestinations.get(); }
    // Appends a pair to the table, which is made on first use.
    void AddNamedDestination(std::string Name, TkpPDFObjectPtr Destination);
    // A copy of the explicit destination held for Name, or nil.
    TkpPDFObjectPtr FindNamedDestination(const std::string& Name) const;
    // The same for a destination given by a name object or a string (its bytes), as /Dest and /D values
    // are; nil for any other object and for a name the table does not hold.
    TkpPDFObjectPtr FindNamedDestination(const TkpPDFObject* NameOrString) const;
    // The explicit destination for Dest (a name, a string or an array), or a copy of Dest.
    TkpPDFObjectPtr ConvertDestination(const TkpPDFObject* Dest) const;
    // Reading, while the catalog is read. The /Dests dictionary of the catalog, by object number or direct.
    void ReadDestsDictionary(uint32_t ObjectNumber);
    void ReadDestsDictionary(const TkpPDFDictObject& Dests);
    // The /Dests name tree of the catalog's /Names dictionary, by object number or direct.
    void ReadNamesDictionary(uint32_t ObjectNumber);
    void ReadNamesDictionary(TkpPDFDictObject& Names);
    // Appends the pairs of a name tree node and of the nodes below it to the table.
    void ReadNameTree(const TkpPDFDictObject& Node);
    // Turns the action's named destination into an explicit one and loads what the action refers to.
    void ProcessAction(TkpPDFDictObject* ActionDict);
    // Reads the outline tree that the catalog's /Outlines refers to.
    void ReadOutlines(const TkpPDFDictObject& CatalogDict);
    // Reads the outline item ObjectNumber with its children and its later siblings; nil when there is no
    // such object. A /First or /Next that leads back to an item already read ends its chain.
    std::unique_ptr<TkpPDFOutline> ReadOutlineItem(uint32_t ObjectNumber, TkpPDFOutline* Parent,
                                                   TkpPDFOutline* Prev);
    // Appends Source's top-level outline items after this document's.
    void MergeOutlines(TkpCustomPDFDocument& Source);
    // A copy of Item with its children and later siblings, belonging to Document.
    static std::unique_ptr<TkpPDFOutline> CopyOutline(const TkpPDFOutline& Item,
                                                      TkpCustomPDFDocument* Document,
                                                      const std::vector<TkpPDFIndirectObject*>* Pages,
                                                      TkpPDFOutline* Parent, TkpPDFOutline* Prev);
    // Prepares the outline for one save: numbers new items, drops the items whose page is not written (with
    // their children), puts the rest in the order they are written (OutlineItems, the root last) and points
    // the catalog record at the root. Stored objects of an item's identity are not written beside it.
    void BuildOutlines();
    // The place of one outline item in the tree as written: the items its links lead to (nil: no such
    // entry), and the /Count it gets, if any. The root is the item without a parent.
    struct TkpOutlineLinks {
        const TkpPDFOutline* Parent = nullptr;
        const TkpPDFOutline* Prev = nullptr;
        const TkpPDFOutline* Next = nullptr;
        const TkpPDFOutline* First = nullptr;
        const TkpPDFOutline* Last = nullptr;
        bool HasCount = false;
        int32_t Count = 0;
    };
    using TkpOutlineEmitter = std::function<void(const TkpPDFOutline& Item, const TkpOutlineLinks& Links)>;
    // Hands every item BuildOutlines kept to Emit with its links, in OutlineItems' order. Nothing is built
    // for an item: a merge of many inputs has millions of them, each written straight from the tree.
    void EmitOutlines(const TkpOutlineEmitter& Emit);
    // Appends the dictionary Item is written with as object Number: its destination and what else it holds
    // but the links (a colour resolved), then the links (references to the NewObjectNumber of their
    // targets) and /Count. The root holds nothing but its links.
    void AppendOutlineItemText(std::string& Out, const TkpPDFOutline& Item, const TkpOutlineLinks& Links,
                               uint32_t Number);
    // The outline items the current save writes, in order (not owned); empty outside one.
    const std::vector<TkpPDFOutline*>& OutlineItems() const { return FOutlineItems; }

    // Form fields.
    // The records of the form's fields, or nil while the document has no form.
    const TkpAcroFormFields* Fields() const { return FFields.get(); }
    // Appends a record, making the list on first use.
    TkpAcroFormField& AddField(std::unique_ptr<TkpAcroFormField> Field);
    // Reads the form and its field tree into Fields, while the catalog is read: a form held in an object,
    // or one held directly by the catalog, which is then put into an object of its own.
    void ReadAcroForm(uint32_t ObjectNumber);
    void ReadAcroForm(TkpPDFDictObject& Form);
    // Reads the field FieldRef leads to and the fields below it; records are made for fields with an /FT of
    // their own, in depth-first order. A field met twice in one walk is read once.
    void ReadField(TkpAcroFormField* ParentField, const std::string& ParentName,
                   const std::string& InheritedDA, const TkpPDFDictObject* InheritedFonts,
                   const TkpPDFObject* FieldRef);
    static TkpFieldType FieldTypeOf(const std::string& FT, int32_t Flags);
    // Adds to Field's options what FieldDict holds: choice entries, or the appearance states of a button.
    void ReadFieldOptions(TkpAcroFormField& Field, const TkpPDFDictObject& FieldDict) const;
    // Enters the fields whose widgets sit on the appended page PageDict (page PageNumber of this document)
    // into this document's form, with copies of everything they reach; Source is the document the page comes
    // from. A field already imported (its widgets lie on several pages) is entered once.
    void ImportFormFields(TkpCustomPDFDocument& Source, TkpPDFDictObject& PageDict, int32_t PageNumber);
    // Sets the form's /NeedAppearances to true (naTrue) or false (naFalse); naUnchanged, and a document
    // without a form, change nothing.
    void SetNeedAppearances(TkpNeedAppearances Mode);
    // Name with "_" and the lowest number from 2 up appended that no field name of this document has.
    std::string MakeUniqueFieldName(const std::string& Name) const;
    // Merges the resource categories of Source into Dest, following references through the store; returns
    // Dest.
    TkpPDFDictObject* MergeResourceDictionaries(const TkpPDFDictObject* Source, TkpPDFDictObject* Dest) const;

    // Catalog entries beyond the records above, and how a merge joins them (kpPDFCatalogEntries and the
    // units it calls, one per kind of entry).
    TkpCatalogEntries& CatalogEntries() const { return *FCatalogEntries; }
    // Keeps the catalog's other entries, with what they reach, once the rest of the catalog is read.
    void ReadCatalogEntries(TkpPDFDictObject& CatalogDict);
    // Joins Source's entries into this document's after its pages were appended (this store's objects from
    // FirstNewObject on came with them).
    void JoinCatalogEntries(TkpCustomPDFDocument& Source, int32_t FirstNewObject);
    // Page, appended from page PageNumber of Source, keeps the label it had there.
    void TakePageLabel(const TkpCustomPDFDocument& Source, int32_t PageNumber,
                       const TkpPDFIndirectObject* Page);
    // Builds the joined entries for one save: name trees, page labels, the structure tree's parent tree.
    void BuildCatalogEntries();

    // Cross-reference reading and reference loading (kpPDFXRef).
    // The reader of the file being loaded, or nil once it is closed; objects are read through it.
    TkpPDFStreamReader* Reader() const { return FReader.get(); }
    // Attaches a reader (nil closes the current one); what it has to mend reaches OnWarning.
    void SetReader(std::unique_ptr<TkpPDFStreamReader> AReader);
    // Where each object number of the file being loaded is: the newest entry of every section.
    const TkpXRefTable& XRefTable() const { return FXRef; }
    // The indirect object at the reader's position, with its stream data, owned by the caller; nil at
    // position 0. Objects its stream dictionary refers to are loaded into the store first.
    std::unique_ptr<TkpPDFIndirectObject> ReadObjectAt();
    // The object the cross-reference data places at Offset for ObjectNumber; nil, with a warning, when the
    // object found there carries another number (it must not stand in for the object it names).
    std::unique_ptr<TkpPDFIndirectObject> ReadListedObject(uint32_t ObjectNumber, int64_t Offset);
    // ReadListedObject, but an object whose bytes do not read as one comes back as null, with a warning.
    std::unique_ptr<TkpPDFIndirectObject> ReadListedObjectOrNull(uint32_t ObjectNumber, int64_t Offset);
    // Reads every cross-reference section from the last startxref back through /Prev, the trailer entries
    // and, unless the trailer names /Encrypt, the object streams; sets the store's LastObjectNumber.
    void ReadCrossReference();
    // Whether the table lists the object the trailer's /Root names.
    bool RootListed() const;
    // The sections from Offset back along /Prev into the table, newest first, and their trailer entries;
    // the two names read the same way, since what stands at each offset decides its kind.
    void ReadXRefTable(int64_t Offset);
    void ReadXRefStream(int64_t Offset);
    // Undoes PNG row predictors of one byte per pixel over rows of Columns bytes (see UndoPredictor).
    static std::unique_ptr<TkpMemoryStream> Unpredict(TkpStream& Data, int32_t Columns);
    // Stores the objects of every object stream, once; a protected file calls it after attaching its
    // decryptor to the reader, since the object streams are encrypted.
    void LoadObjectStreams();
    // The file offset of an object, or 0 when it is compressed, free or unlisted.
    int64_t XRefOffset(int32_t ObjectNumber) const;
    // Reads into the store every object that Ref (and what it reaches) refers to, and marks each used.
    void LoadReference(const TkpPDFIndirectReference& Ref);
    void LoadObjectRefs(TkpPDFObject* Obj);
    void LoadArrayRefs(TkpPDFArrayObject& Array);
    void LoadDictRefs(TkpPDFDictObject& Dict);
    // A copy of the object Ref leads to (from the store, else from the file), or nil.
    TkpPDFObjectPtr CopyOfTarget(const TkpPDFIndirectReference& Ref);
    // A copy of Obj in which every reference is replaced by a copy of its target.
    TkpPDFObjectPtr ResolveDeep(const TkpPDFObject* Obj);

    // Events, each raised only when assigned.
    TkpStatusMessageEvent OnStatusMessage;
    TkpOperationProgressEvent OnOperationProgress;
    TkpIOProgressEvent OnIOProgress;
    TkpWarningEvent OnWarning;
    TkpPasswordEvent OnPassword;
    TkpRenameFieldEvent OnRenameField;
    TkpNotifyEvent OnBeginRead;
    TkpNotifyEvent OnEndRead;
    TkpCalcVariablesEvent OnCalcVariables;

    // The desktop's settings dialog, installed by the desktop code; none by default.
    static TkpSettingsDialogHook SettingsDialogHook;
    // Opens a saved file when OpenAfterSave is set; none means OpenInDesktopViewer.
    static TkpOpenFileHook OpenFileHook;
    // Hands a saved file to the mail program when EMailAfterSave is set; none means ComposeMailInDesktop.
    static TkpMailFileHook MailFileHook;

protected:
    // Frees everything the document holds and leaves it empty; only Reset and the destructor call it, since
    // the accessors need the state that Reset builds again.
    virtual void Clear();

    // The steps of a save, over the output stream that SaveToFile opens.
    void WriteDocument();
    void WriteHeader();
    // Also writes the information dictionary and the page tree.
    void WriteCatalog();
    // Also writes every numbered object.
    void WritePageTree();
    void WriteIndirectObject(const TkpPDFIndirectObject& Obj);
    // Records the offset of object ObjectNumber and writes its framed text.
    void WriteObjectText(uint32_t ObjectNumber, const std::string& Text);
    void WriteXRefAndTrailer();

private:
    // The initialising half of Reset.
    void Initialize();
    void AppendObjectText(std::string& Out, const TkpPDFObject* Obj, uint32_t ObjectNumber, int Depth);
    // A dictionary; for a stream's dictionary (StreamLength not negative) /Length is StreamLength.
    void AppendDictText(std::string& Out, const TkpPDFDictObject& Dict, uint32_t ObjectNumber, int Depth,
                        int64_t StreamLength);
    void AppendStreamText(std::string& Out, const TkpPDFStreamObject& Stream, uint32_t ObjectNumber,
                          int Depth);
    // Appends the stream's dictionary and the "stream" keyword and returns the data that follows: the
    // stream's own bytes, or Transformed when compression or encryption changed them.
    std::string_view AppendStreamHead(std::string& Out, const TkpPDFStreamObject& Stream,
                                      uint32_t ObjectNumber, int Depth, std::string& Transformed);
    void AppendStringText(std::string& Out, const TkpPDFStringObject& Str, uint32_t ObjectNumber);
    void AppendReferenceText(std::string& Out, const TkpPDFIndirectReference& Ref) const;
    // An indirect object met inside another one's text goes out at once as an object of its own; returns
    // its number.
    uint32_t WriteNestedIndirectObject(const TkpPDFIndirectObject& Obj, int Depth);
    // Writes Value framed as object Number; the data of a stream goes out from where it is held.
    void WriteFramedObject(uint32_t Number, const TkpPDFObject* Value, int Depth);
    // Bytes for the output, gathered into large blocks.
    void WriteOutput(std::string_view Text);
    // Bytes of an input's mapping were written: they are let go with their neighbours (ReleaseWrittenInput).
    void NoteWrittenInput(const std::shared_ptr<const TkpMappedFile>& Mapping, std::string_view Bytes);
    void ReleaseWrittenInput();
    void FlushOutput();
    // BuildOutlines for Item and its later siblings: the kept ones join FOutlineItems after their children.
    void PlanOutlineLevel(TkpPDFOutline* Item, int Depth);
    // Takes the stored object of Item's identity, if any, out of the output in favour of Item.
    void ReplaceStoredOutline(const TkpPDFOutline& Item);
    // EmitOutlines for the kept items from Item on, below Parent; Count grows by the items a reader sees
    // (those written, and what open ones show below them), Last is the last of them. Returns the first, or
    // nil when none was kept.
    TkpPDFOutline* EmitOutlineLevel(const TkpOutlineEmitter& Emit, TkpPDFOutline& Parent, TkpPDFOutline* Item,
                                    int32_t& Count, TkpPDFOutline*& Last);
    // The stored or save-made object that a reference or a nested indirect object stands for, or nil.
    const TkpPDFIndirectObject* OutputTarget(const TkpPDFObject* Obj) const;
    // The outline items and name-tree nodes met so far in one walk, so that a loop ends.
    using TkpObjectNumbers = TkpObjectNumberSet;
    // Resolves an outline item's /Dest and /A, and loads what its action reaches; raises when either is
    // unusable.
    void ReadOutlineTarget(TkpPDFDictObject& Item);
    std::unique_ptr<TkpPDFOutline> ReadOutlineChain(uint32_t ObjectNumber, TkpPDFOutline* Parent,
                                                    TkpPDFOutline* Prev, TkpObjectNumbers& Seen, int Depth);
    void ReadAcroFormDictionary(TkpPDFDictObject& Form);
    // The working state of one ImportFormFields call.
    struct TkpFieldImport {
        TkpCustomPDFDocument& Source;
        std::unique_ptr<TkpPDFArrayObject> Work;           // the page's annotations, as the import sees them
        std::unordered_map<uint32_t, int32_t> WorkNumbers; // object number -> how often Work holds it
    };
    // For the annotation at position K of the import's work list: -1 when it is not imported; otherwise
    // Work[K] is now the top-level field the annotation belongs to (replaced when it was a widget below
    // it), and the result is that field's object number.
    int64_t ResolveWidgetField(TkpFieldImport& Import, int32_t K);
    // The records of the fields below top-level field TopNumber (itself included), in reading order; nil
    // when TopNumber is no top-level field of this document's form.
    const std::vector<int32_t>* FieldsUnder(uint32_t TopNumber) const;
    // Keeps the fields imported from Source into the merged form TargetForm drawn as in Source: their form's
    // /DA where they relied on it, and its resources joined under names that do not clash.
    void KeepImportedFieldsLook(TkpCustomPDFDocument& Source, TkpPDFDictObject& TargetForm,
                                const std::vector<TkpPDFIndirectObject*>& Imported,
                                const TkpPDFStringObject* SourceDA, const TkpPDFDictObject* SourceDR);
    void ReadFieldAt(TkpAcroFormField* ParentField, uint32_t TopNumber, const std::string& ParentName,
                     const std::string& InheritedDA, const TkpPDFDictObject* InheritedFonts,
                     const TkpPDFObject* FieldRef, std::unordered_set<TkpObjectID, TkpObjectIDHash>& Seen,
                     int Depth);
    // The text a /V or /DV value stands for.
    std::string FieldValueText(TkpPDFObject* Value) const;
    void ReadNamesDests(const TkpPDFDictObject& Names);
    void ReadNameTreeNode(const TkpPDFDictObject& Node, TkpObjectNumbers& Seen, int Depth);
    // The value Obj stands for: a reference is followed to its target, taken from the store or read from the
    // file into Temporary (MarkUsed: the target is marked used); anything else is Obj itself.
    TkpPDFObject* ValueOf(TkpPDFObject* Obj, std::unique_ptr<TkpPDFIndirectObject>& Temporary, bool MarkUsed);

    // Settings.
    bool FOpenAfterSave = false;
    TkpMergeOptions FMergeOptions;
    bool FShowSetupDialog = true;
    TkpBaseDlg* FSetupDialog = nullptr;
    TkpMeasurementUnit FMeasurementUnit = muPixels;
    TkpPDFVersion FPDFVersion = pvPDF14;
    bool FStrictPDFVersion = false;
    bool FRebuildDamagedXRef = true;
    // The second, forgiving reading of a file that could not be read as it stands (see ReadFile).
    bool FRepairing = false;
    bool FAskedForPassword = false;
    // The bytes from the header on, when the header does not start the file: offsets count from it.
    std::unique_ptr<TkpMemoryStream> FShiftedSource;
    TkpPageMode FPageMode = pmNone;
    TkpPageLayout FPageLayout = plNone;
    std::unique_ptr<TkpEMailInfo> FEMailInfo;
    bool FEMailAfterSave = false;
    std::string FFilename;
    std::string FWorkFileName;
    bool FIsLoaded = false;
    bool FIsEncrypted = false;
    // Set on a merge's own temporary source, which goes right after its turn: copies that CollectObjects
    // makes of its streams get their data only once the merge is done with the source (TakeLentStreamData),
    // which moves it instead of copying, and MergeOutlines takes its outline items over.
    bool FLends = false;
    // Pages were appended since UpdateMetadata last ran; the save runs it then.
    bool FMetadataStale = false;
    // The inputs merged with some of their pages only: a reference to one of their pages that is not
    // stored leads to a page not taken over.
    std::unordered_set<uint32_t> FPartialInputs;

    // The document, built up by every reset and freed by Clear.
    uint32_t FDocumentID = 0;
    std::unique_ptr<TkpPDFObjectStore> FStore;
    std::vector<TkpPDFIndirectObject*> FPages;
    std::vector<TkpPDFObjectPtr> FOutputObjects;
    std::unique_ptr<TkpPDFObjectStore> FOutputStore;
    std::vector<TkpPDFOutline*> FOutlineItems; // see OutlineItems
    // Stored objects of an outline item's identity, which the item replaces: a reference to one prints the
    // item's number. (What a document refers to is in its store, so no other lookup is needed for items.)
    std::vector<std::pair<TkpPDFIndirectObject*, const TkpPDFOutline*>> FOutlineTwins;
    std::unique_ptr<TkpPDFInfo> FInfo;
    std::unique_ptr<TkpPDFCatalog> FCatalog;
    std::unique_ptr<TkpPDFTrailer> FTrailer;
    std::unique_ptr<TkpPDFEncryptionSettings> FEncryption;
    std::unique_ptr<TkpCompression> FCompression;
    std::unique_ptr<TkpASCIIEncode> FASCIIEncode;
    std::unique_ptr<TkpPDFDecrypt> FSecurityHandler;
    std::unique_ptr<TkpCatalogEntries> FCatalogEntries;
    std::unique_ptr<TkpPDFOutline> FOutlines;
    // The last top-level item MergeOutlines appended, or nil (then it is looked for); cleared whenever
    // FOutlines is replaced. Top-level items are never removed otherwise.
    TkpPDFOutline* FOutlineTail = nullptr;
    std::unique_ptr<TkpNamedDestinations> FNamedDestinations;
    int32_t FOutlineItemsRead = 0;
    std::unique_ptr<TkpAcroFormFields> FFields;
    // The names and field objects of FFields, for lookups in constant time.
    std::unordered_set<std::string> FFieldNames;
    // Name -> the number MakeUniqueFieldName last found free for it; no lower number is free any more.
    mutable std::unordered_map<std::string, int32_t> FNextFieldNumber;
    std::unordered_set<TkpObjectID, TkpObjectIDHash> FFieldObjects;
    // Top-level field -> the records below it, for importing a field with everything under it.
    std::unordered_map<uint32_t, std::vector<int32_t>> FFieldsOfTop;

    // The state of a save in progress.
    TkpAsyncWriter* FOutput = nullptr; // what writes the output file; nil outside a save
    std::string FOutputBuffer;         // written to FOutput in large blocks
    uint64_t FOutputSize = 0;          // bytes written so far, buffered ones included
    uint32_t FLastObjectNumber = 0;    // the last output number handed out
    std::vector<uint64_t> FOffsets;    // offset of each object by output number (index 0: object 1), 0 = none
    // Input bytes written and not yet let go: one span of one mapping, held until it is let go.
    struct TkpWrittenSpan {
        std::shared_ptr<const TkpMappedFile> Mapping;
        const char* Begin = nullptr;
        const char* End = nullptr;
    } FWrittenSpan;

    // Cross-reference state of the file being loaded (kpPDFXRef).
    struct TkpReferenceKey {
        uint32_t DocumentID;
        uint32_t ObjectNumber;
        uint16_t GenerationNumber;
    };
    // Closes the reader and frees the entries and the state of the reading.
    void ClearCrossReference();
    // Loading (kpPDFLoad).
    struct TkpPageTreeWalk;
    // The reading half of LoadFromFile, once the file is known to be there.
    void ReadFile();
    // One reading of the file; Repairing makes it the forgiving one.
    void ReadFileOnce(bool Repairing);
    // Whether a reading that failed with Error may be tried once more, forgiving damaged syntax.
    bool MayReadAgain(const Exception& Error) const;
    // Drops what a failed reading made, keeping the caller's settings for the output.
    void ForgetWhatWasRead();
    void ReadPageTreeNode(uint32_t ObjectNumber, const TkpPDFDictObject* Inherited, TkpPageTreeWalk& Walk,
                          int Depth);
    // The objects of type /Page in number order, as the pages of a file whose page tree leads to none.
    void ReadPagesByType(TkpPageTreeWalk& Walk);
    // Whether object ObjectNumber is a dictionary of type /Page (read, without what it refers to, when it
    // is not in the store).
    bool IsPageObject(int32_t ObjectNumber);
    void ReadDocumentInformation();
    void IOProgress(int32_t Percentage);
    void StatusMessage(const std::string& Message);
    void Warning(const std::string& Message);
    int32_t MaxObjectNumber() const;
    void TakeTrailerEntries(const TkpPDFDictObject& Trailer);
    // Whether the /Prev chain looped.
    bool ReadXRefSections(int64_t Offset);
    // Scans the file for its objects when its cross-reference data cannot be used.
    void RebuildCrossReference();
    // Stores the objects that the table places in object stream StreamNumber.
    void LoadObjectStream(int32_t StreamNumber);
    // The value of a stream's /Length, following a reference; -1 when it cannot be read.
    int64_t StreamLengthOf(TkpPDFObject* Length);
    void TakeIDFromTrailer();
    // Where the file holds an object that is not in the store yet, or 0: stored under generation 0
    // already, of another document, or not placed in the file by the xref data.
    int64_t UnstoredObjectOffset(const TkpReferenceKey& Key) const;
    TkpPDFIndirectObject* FindOrReadTarget(const TkpReferenceKey& Key,
                                           std::unique_ptr<TkpPDFIndirectObject>& Temporary);
    TkpPDFIndirectObject* VisitReference(const TkpReferenceKey& Key);
    // Gather the references that LoadObjectRefs, LoadArrayRefs and LoadDictRefs follow, in their order.
    void CollectRefs(TkpPDFObject* Obj, std::vector<TkpReferenceKey>& Refs, int Depth);
    void CollectArrayRefs(TkpPDFArrayObject& Array, std::vector<TkpReferenceKey>& Refs, int Depth);
    void CollectDictRefs(TkpPDFDictObject& Dict, std::vector<TkpReferenceKey>& Refs, int Depth);
    void ScheduleRefs(std::vector<TkpReferenceKey>& Refs);
    // Loads an indirect /Length at once; whether it read it.
    bool LoadLengthFirst(TkpPDFObject* Length);
    TkpPDFObjectPtr CopyOfTargetAt(const TkpReferenceKey& Key, int Depth);
    TkpPDFObjectPtr ResolveDeepAt(const TkpPDFObject* Obj, int Depth);

    std::unique_ptr<TkpPDFStreamReader> FReader;
    TkpXRefTable FXRef;
    TkpPDFObjectPtr FFoundID; // the newest trailer's /ID until the reading ends
    bool FObjectStreamsLoaded = false;
    // References waiting to be loaded, the next on top, and whether a loading pass is running; the pass
    // works through them without recursion, so a long chain of references cannot exhaust the stack.
    std::vector<TkpReferenceKey> FPendingRefs;
    bool FLoadingRefs = false;
    int FLengthDepth = 0;
    std::vector<bool> FReadFromFile; // object numbers already read once by reference loading

    // The writing side's handler and the settings it was made from.
    std::unique_ptr<TkpPDFEncryption> FOutputEncryption;
    struct EncryptionKeySource {
        TkpPDFEncryptionLevel Level;
        std::string OwnerPassword, UserPassword;
        uint8_t Permissions;
        bool operator==(const EncryptionKeySource&) const = default;
    } FOutputEncryptionSource{};
};
