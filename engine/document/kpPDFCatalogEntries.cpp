/*
 * Sorts a document's catalog entries when it is read, joins a further input's entries into the
 * target during a merge, and builds the entries written on save. ReadCatalogEntries fills the
 * TkpCatalogEntries record (kept entries, page labels, attachments) and then makes named
 * destinations explicit. JoinCatalogEntries combines destinations, attachments, optional content,
 * /Lang, structure trees, /MarkInfo and /Version, and TakePageLabel gives each appended page its
 * label. BuildCatalogEntries adds new name-tree and label-tree nodes to the output store and
 * leaves the finished dictionary in Output.
 */
#include "kpPDFCatalogEntries.h"

#include "kpCstPDFDoc.h"
#include "kpPDFDestinations.h"
#include "kpPDFEmbeddedFiles.h"
#include "kpPDFOptionalContent.h"
#include "kpPDFStructureTree.h"

// Exact, case-sensitive match on the key with its leading slash; a matching entry is neither kept
// nor joined.
bool IsDroppedCatalogEntry(const std::string& Key) {
    return Key == "/Perms" || Key == "/Legal" || Key == "/DSS" || Key == "/DPartRoot";
}

// A linear search over twelve keys: an entry listed here is read into a record of its own
// elsewhere, so ReadCatalogEntries skips it instead of copying it into Kept.
bool IsRecordCatalogEntry(const std::string& Key) {
    for (const char* key : {"/Type", "/Pages", "/PageMode", "/PageLayout", "/ViewerPreferences", "/Metadata",
                            "/Dests", "/AcroForm", "/OpenAction", "/AA", "/Names", "/Outlines"})
        if (Key == key)
            return true;
    return false;
}

namespace {

// A new reference to Obj, built from its document ID, generation number and object number.
std::unique_ptr<TkpPDFIndirectReference> ReferenceTo(const TkpPDFIndirectObject& Obj) {
    return std::make_unique<TkpPDFIndirectReference>(Obj.DocumentID, Obj.GenerationNumber, Obj.ObjectNumber);
}

// The string value of Doc's kept entry Key, following a reference through Doc's own store; null
// when the entry is absent or is not a string.
const TkpPDFStringObject* KeptString(TkpCustomPDFDocument& Doc, const char* Key) {
    return AsType<TkpPDFStringObject>(Doc.Store().Resolve(Doc.CatalogEntries().Kept.GetValue(Key)));
}

// /MarkInfo says the merged document is tagged when any input is; its other flags hold when any input's do.
void JoinMarkInfo(TkpCustomPDFDocument& Target, TkpCustomPDFDocument& Source) {
    const TkpCatalogEntries& from = Source.CatalogEntries();
    const auto* mark = AsType<TkpPDFDictObject>(Source.Store().Resolve(from.Kept.GetValue("/MarkInfo")));
    // A source with /StructTreeRoot counts as tagged even when its /MarkInfo is missing or says
    // /Marked false.
    const bool tagged = from.Kept.GetValue("/StructTreeRoot") != nullptr;
    if (!mark && !tagged)
        return;
    TkpPDFDictObject& kept = Target.CatalogEntries().Kept;
    // Starts from a copy of the target's /MarkInfo, resolved if indirect, so flags set by earlier
    // inputs survive; the result is stored directly, so an indirect /MarkInfo becomes a direct
    // dictionary.
    std::unique_ptr<TkpPDFDictObject> joined;
    if (const auto* own = AsType<TkpPDFDictObject>(Target.Store().Resolve(kept.GetValue("/MarkInfo"))))
        joined.reset(static_cast<TkpPDFDictObject*>(own->Clone().release()));
    else
        joined = std::make_unique<TkpPDFDictObject>();
    // Flags only ever turn true: target /Marked true with source /Marked false stays true, and
    // source /Suspects true sets it; a false flag is never written.
    for (const char* key : {"/Marked", "/UserProperties", "/Suspects"}) {
        const auto* flag =
            mark ? AsType<TkpPDFBooleanObject>(Source.Store().Resolve(mark->GetValue(key))) : nullptr;
        if ((flag && flag->Value) || (tagged && std::string_view(key) == "/Marked"))
            joined->SetBoolean(key, true);
    }
    kept.SetValue("/MarkInfo", std::move(joined));
}

} // namespace

// Walks the catalog in dictionary order, skipping null values, keys that have records of their own
// and dropped keys.
void TkpCustomPDFDocument::ReadCatalogEntries(TkpPDFDictObject& CatalogDict) {
    TkpCatalogEntries& entries = *FCatalogEntries;
    for (int32_t i = 0; i < CatalogDict.Count(); ++i) {
        const std::string& key = CatalogDict.KeyAt(i);
        TkpPDFObject* value = CatalogDict.ValueAt(i);
        if (!value || IsRecordCatalogEntry(key) || IsDroppedCatalogEntry(key))
            continue;
        // Referenced objects are loaded before the value is cloned, so the copy in Kept reaches
        // loaded objects.
        LoadObjectRefs(value);
        if (key == "/PageLabels") {
            // The labels are tied to page objects through FPages, so the page list must already be
            // read.
            ReadPageLabels(*FStore, value, FPages, entries.PageLabels);
            entries.HasPageLabels = true;
        } else {
            entries.Kept.SetValue(key, value->Clone());
        }
    }
    // Attachments come from the /Names dictionary, which the loop skips as a record entry, so they
    // are read after it.
    ReadEmbeddedFiles(*this);
    // Links and actions were loaded before the name tree was read: their names are made explicit now.
    ResolveNamedDestinations(*this);
}

// PageNumber is 1-based within Source; Page is the page object the target holds for it.
void TkpCustomPDFDocument::TakePageLabel(const TkpCustomPDFDocument& Source, int32_t PageNumber,
                                         const TkpPDFIndirectObject* Page) {
    const TkpCatalogEntries& from = *Source.FCatalogEntries;
    TkpCatalogEntries& entries = *FCatalogEntries;
    // While no input has labels, only a pair is stored, which costs far less than a label.
    if (!entries.HasPageLabels && !from.HasPageLabels) {
        entries.PlainPageNumbers.emplace_back(Page, PageNumber);
        return;
    }
    // Example: three pages came from unlabelled inputs, stored with their own numbers 1, 2 and 3;
    // when the first labelled input arrives, each gets PageLabelOf with an empty table and index
    // 0, 1 and 2, and the pairs are dropped.
    if (!entries.HasPageLabels) {
        // The first input with labels: the pages before it keep the numbers they had in their inputs.
        for (const auto& [page, number] : entries.PlainPageNumbers)
            entries.PageLabels[page] = PageLabelOf({}, page, number - 1);
        entries.PlainPageNumbers = {};
        entries.HasPageLabels = true;
    }
    // The label comes from Source's table for Source's own page, at its 0-based index.
    entries.PageLabels[Page] =
        PageLabelOf(from.PageLabels, Source.Pages()[static_cast<size_t>(PageNumber - 1)], PageNumber - 1);
}

void TkpCustomPDFDocument::JoinCatalogEntries(TkpCustomPDFDocument& Source, int32_t FirstNewObject) {
    TkpCatalogEntries& entries = *FCatalogEntries;
    JoinNamedDestinations(*this, Source);
    JoinEmbeddedFiles(*this, Source);
    JoinOptionalContent(*this, Source);

    // /Lang from the first input that has one; an input in another language says so on its elements.
    std::string elementLang;
    // Example: target /Lang "en" and source "de" pass "de" on to the structure join; the same
    // language, or no source /Lang, passes an empty string.
    if (const TkpPDFStringObject* lang = KeptString(Source, "/Lang")) {
        const TkpPDFStringObject* own = KeptString(*this, "/Lang");
        // A target without /Lang takes the source's bytes as a new literal string.
        if (!own)
            entries.Kept.SetValue("/Lang", LiteralString(lang->Bytes()));
        else if (own->Bytes() != lang->Bytes())
            elementLang = lang->Bytes();
    }
    // Runs after the /Lang check so elementLang is known.
    JoinStructureTrees(*this, Source, FirstNewObject, elementLang);
    JoinMarkInfo(*this, Source);

    // The version the merged content needs is the highest any input declares.
    const auto* version =
        AsType<TkpPDFNameObject>(Source.Store().Resolve(Source.FCatalogEntries->Kept.GetValue("/Version")));
    const auto* own = AsType<TkpPDFNameObject>(FStore->Resolve(entries.Kept.GetValue("/Version")));
    // Names are compared as strings, so "/1.4" < "/1.7"; the source's version is copied only when
    // it is higher or the target has none.
    if (version && (!own || own->Value < version->Value))
        entries.Kept.SetValue("/Version", version->Clone());
}

void TkpCustomPDFDocument::BuildCatalogEntries() {
    TkpCatalogEntries& entries = *FCatalogEntries;
    // Wraps a tree node in a new indirect object, numbered by the store's next object number, adds
    // it to the output store and hands back a reference to it.
    const TkpAddTreeNode addNode = [this](std::unique_ptr<TkpPDFDictObject> Node) {
        auto obj = std::make_unique<TkpPDFIndirectObject>(
            FDocumentID, std::move(Node), 0, static_cast<uint32_t>(FStore->NextObjectNumber()), true);
        std::unique_ptr<TkpPDFIndirectReference> ref = ReferenceTo(*obj);
        FOutputStore->Add(std::move(obj));
        return ref;
    };

    // Runs before the name trees are built, so links and the open action to unwritten pages are
    // gone before saving.
    DropDestinationsToUnwrittenPages(*this);
    // /Names: the name trees of the merge's own making replace the ones read; the rest is the first input's.
    auto names = std::make_unique<TkpPDFDictObject>();
    // The other entries of the /Names dictionary as read are copied; /Dests and /EmbeddedFiles are
    // rebuilt below.
    if (const auto* read = AsType<TkpPDFDictObject>(FStore->Resolve(FCatalog->Names.get())))
        for (int32_t i = 0; i < read->Count(); ++i)
            if (read->KeyAt(i) != "/Dests" && read->KeyAt(i) != "/EmbeddedFiles")
                names->AddObject(read->KeyAt(i), read->ValueAt(i)->Clone());
    // Null when no destination is left, so /Names then gets no /Dests key.
    if (std::unique_ptr<TkpPDFDictObject> dests = BuildDestinationTree(*this, addNode))
        names->AddObject("/Dests", addNode(std::move(dests)));
    if (std::unique_ptr<TkpPDFDictObject> files = BuildEmbeddedFilesTree(*this, addNode))
        names->AddObject("/EmbeddedFiles", addNode(std::move(files)));
    // The dictionary as read is not written beside the one that replaces it.
    if (TkpPDFIndirectObject* read = FStore->Find(FCatalog->Names.get()))
        read->UseCount = 0;
    // An empty dictionary means the catalog gets no /Names at all.
    FCatalog->Names = names->Count() > 0 ? std::move(names) : nullptr;

    auto output = std::make_unique<TkpPDFDictObject>();
    // A /PageLabels tree is built only when some input had labels.
    if (entries.HasPageLabels)
        if (std::unique_ptr<TkpPDFDictObject> labels =
                BuildPageLabelTree(entries.PageLabels, FPages, addNode))
            output->AddObject("/PageLabels", addNode(std::move(labels)));
    // Runs before Kept is copied, so what it changes in Kept reaches the output.
    BuildStructureTree(*this, addNode);
    // Kept is cloned, not moved, so a later save can build Output again from it.
    for (int32_t i = 0; i < entries.Kept.Count(); ++i)
        output->AddObject(entries.Kept.KeyAt(i), entries.Kept.ValueAt(i)->Clone());
    entries.Output = std::move(output);
}
