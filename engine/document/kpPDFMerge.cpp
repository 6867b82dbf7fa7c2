#include "kpPDFMerge.h"

#include "kpCopyMap.h"
#include "kpCstPDFDoc.h"
#include "kpFilters.h"
#include "kpFlate.h"
#include "kpInputReader.h"
#include "kpPDFDoc.h"

#include <limits>

const char* const SMergingFile = "Merging File: %s";
const char* const SAppendingPages = "Appending Pages...";
const char* const SDocumentsMerged = "%d documents merged successfully";
const char* const SNoMemoryToMerge = "Not enough memory to merge %s";
const char* const SNoPagesToWrite = "The file has no pages";

namespace {

// zlib's default level: a metadata packet is small, or compresses well.
constexpr uint8_t MetadataCompressionLevel = 2;

std::unique_ptr<TkpPDFIndirectObject> CloneIndirect(const TkpPDFIndirectObject& Obj) {
    return std::unique_ptr<TkpPDFIndirectObject>(static_cast<TkpPDFIndirectObject*>(Obj.Clone().release()));
}

// Replaces the text from Start up to the next Terminator by Value; nothing changes when none follows.
void ReplaceUpTo(std::string& Text, size_t Start, char Terminator, const std::string& Value) {
    const size_t end = Text.find(Terminator, Start);
    if (end != std::string::npos)
        Text.replace(Start, end - Start, Value);
}

// The name without its folder, for status messages.
std::string NameOnly(const std::string& FileName) {
    const size_t slash = FileName.rfind('/');
    return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

// Adds to Seen the stored objects From and what they reach through references; a page reached through a
// reference is not entered (it has its own place in the page list).
void MarkReached(const TkpPDFObjectStore& Store, const std::vector<TkpPDFIndirectObject*>& From,
                 std::unordered_set<const TkpPDFIndirectObject*>& Seen) {
    std::vector<const TkpPDFObject*> work;
    const auto enter = [&](const TkpPDFIndirectObject* Obj) {
        if (Seen.insert(Obj).second)
            work.push_back(Obj->Value.get());
    };
    for (const TkpPDFIndirectObject* obj : From)
        enter(obj);
    while (!work.empty()) {
        const TkpPDFObject* value = work.back();
        work.pop_back();
        if (!value)
            continue;
        switch (value->ObjectType) {
        case otArray:
            for (const TkpPDFObjectPtr& item : static_cast<const TkpPDFArrayObject*>(value)->Items)
                work.push_back(item.get());
            break;
        case otDictionary:
            for (const TkpPDFDictEntry& entry : static_cast<const TkpPDFDictObject*>(value)->Entries())
                work.push_back(entry.Value.get());
            break;
        case otStream:
            work.push_back(static_cast<const TkpPDFStreamObject*>(value)->Dictionary.get());
            break;
        case otIndirectObject:
            work.push_back(static_cast<const TkpPDFIndirectObject*>(value)->Value.get());
            break;
        case otIndirectReference:
            if (TkpPDFIndirectObject* target = Store.Find(value);
                target && !IsPageDictionary(target->Value.get()))
                enter(target);
            break;
        default:
            break;
        }
    }
}

} // namespace

void TkpCustomPDFDocument::MergeDocuments(const std::vector<std::string>& FileNames) {
    std::vector<TkpMergeInput> inputs(FileNames.size());
    for (size_t i = 0; i < FileNames.size(); ++i)
        inputs[i].FileName = FileNames[i];
    MergeInputs(inputs);
}

void TkpCustomPDFDocument::MergeInputs(const std::vector<TkpMergeInput>& Inputs) {
    // The budgets of the run hold for all inputs together.
    const TkpRunScope run;
    if (FIsLoaded)
        Reset();
    int32_t merged = 1;
    if (Inputs.empty())
        throw EListError(FormatMessage(SListIndexError, 0));
    // With many inputs a warning is of no use unless it says which file it is about.
    const TkpWarningEvent own = OnWarning;
    const auto warningsOf = [this, &own](const std::string& FileName) -> TkpWarningEvent {
        if (!own)
            return nullptr;
        return [this, own, name = NameOnly(FileName)](TkpCustomPDFDocument&, const std::string& Warning) {
            own(*this, name + ": " + Warning);
        };
    };
    // A new document for a later input, read as this one reads.
    const bool strictVersion = FStrictPDFVersion;
    const bool rebuildXRef = FRebuildDamagedXRef;
    const auto newSource = [this, strictVersion, rebuildXRef] {
        std::unique_ptr<TkpCustomPDFDocument> source = std::make_unique<TkpPDFDocument>(this);
        source->SetStrictPDFVersion(strictVersion);
        source->SetRebuildDamagedXRef(rebuildXRef);
        return source;
    };
    // Later inputs are read ahead on threads of their own, from the start: the first one's reading
    // overlaps theirs. Their warnings wait for the merge to come to them; a protected one stops where its
    // password would be asked for and is read again here, where the handler may ask the user.
    const bool asksPasswords = OnPassword != nullptr;
    const bool tellsWarnings = own != nullptr;
    std::unique_ptr<TkpInputReader> reader;
    if (Inputs.size() > 1) {
        const size_t threads = TkpInputReader::ThreadsFor(Inputs.size() - 1);
        reader = std::make_unique<TkpInputReader>(
            1, Inputs.size(),
            [&Inputs, &newSource, asksPasswords, tellsWarnings](size_t Index, TkpReadInput& Result) {
                Result.Document = newSource();
                TkpCustomPDFDocument& source = *Result.Document;
                if (tellsWarnings)
                    source.OnWarning = [&Result](TkpCustomPDFDocument&, const std::string& Warning) {
                        Result.Warnings.push_back(Warning);
                    };
                if (asksPasswords)
                    source.OnPassword = [&Result](TkpComponent&, std::string&, bool& Continue, int32_t) {
                        Result.AskedForPassword = true;
                        Continue = false;
                    };
                source.LoadFromFile(Inputs[Index].FileName);
            },
            threads, threads);
    }
    OnWarning = warningsOf(Inputs[0].FileName);
    try {
        LoadFromFile(Inputs[0].FileName);
    } catch (...) {
        OnWarning = own;
        throw;
    }
    OnWarning = own;
    if (Inputs[0].SelectPages)
        KeepPages(Inputs[0].SelectPages(PageCount()));
    if (OnStatusMessage)
        OnStatusMessage(*this, FormatMessage(SMergingFile, NameOnly(Inputs[0].FileName).c_str()));
    if (Inputs[0].Merged)
        Inputs[0].Merged(*this, 0);
    const auto count = static_cast<int32_t>(Inputs.size());
    for (int32_t i = 1; i < count; ++i) {
        const TkpMergeInput& input = Inputs[static_cast<size_t>(i)];
        if (OnStatusMessage)
            OnStatusMessage(*this, FormatMessage(SMergingFile, NameOnly(input.FileName).c_str()));
        TkpReadInput read = reader->Take(static_cast<size_t>(i));
        std::unique_ptr<TkpCustomPDFDocument> source = std::move(read.Document);
        if (read.AskedForPassword) {
            source = newSource();
            source->OnWarning = warningsOf(input.FileName);
            source->OnPassword = OnPassword;
            source->LoadFromFile(input.FileName);
        } else {
            const TkpWarningEvent warnings = warningsOf(input.FileName);
            if (warnings)
                for (const std::string& warning : read.Warnings)
                    warnings(*this, warning);
            if (read.Failure)
                std::rethrow_exception(read.Failure);
            // The handlers of the reading thread are done with.
            source->OnWarning = warnings;
            source->OnPassword = OnPassword;
        }
        if (source->PDFVersion() > FPDFVersion)
            FPDFVersion = source->PDFVersion();
        // A password handler gave up: the merge ends here, quietly.
        if (!source->IsLoaded())
            return;
        std::string range = "1-" + IntegerToText(source->PageCount());
        if (input.SelectPages) {
            FPartialInputs.insert(source->DocumentID());
            range.clear();
            for (const int32_t page : input.SelectPages(source->PageCount()))
                range.append(range.empty() ? "" : ",").append(IntegerToText(page));
        }
        const int32_t firstPage = PageCount();
        // The source goes right after: its stream data is moved over rather than copied.
        TkpCustomPDFDocument& lender = *source;
        lender.FLends = true;
        const int32_t first = FStore->Count();
        try {
            WithPlace(source->WorkFileName(), SNoMemoryToMerge, [&] {
                if (!range.empty())
                    AppendPages(*source, range);
                ++merged;
                if (FMergeOptions.Contains(moIncludeOutlines))
                    MergeOutlines(*source);
                JoinCatalogEntries(*source, first);
            });
        } catch (...) {
            TakeLentStreamData(*FStore, first, source->Store());
            throw;
        }
        TakeLentStreamData(*FStore, first, source->Store());
        source.reset();
        if (input.Merged)
            input.Merged(*this, firstPage);
        if (OnOperationProgress)
            OnOperationProgress(*this, opMerge, i + 1, count);
    }
    // A result without a page is no document a reader can show: the run fails rather than reports success.
    if (PageCount() == 0) {
        EInvalidPageError error(SNoPagesToWrite);
        error.AddPlace(Inputs[0].FileName);
        throw error;
    }
    FIsLoaded = true;
    // The metadata packet is the first input's.
    WithPlace(Inputs[0].FileName, SNoMemoryToMerge, [this] { UpdateMetadata(); });
    if (OnStatusMessage)
        OnStatusMessage(*this, FormatMessage(SDocumentsMerged, merged));
}

void TkpCustomPDFDocument::KeepPages(const std::vector<int32_t>& Numbers) {
    std::vector<TkpPDFIndirectObject*> pages;
    pages.reserve(Numbers.size());
    std::unordered_set<TkpPDFIndirectObject*> kept;
    for (const int32_t number : Numbers) {
        if (number < 1 || number > PageCount())
            throw EInvalidPageError(FormatMessage(SInvalidPageNumber, number));
        TkpPDFIndirectObject* page = FPages[static_cast<size_t>(number - 1)];
        if (!kept.insert(page).second) {
            // Taken once more: a copy of its own, as AppendPages makes for a page appended twice.
            std::unique_ptr<TkpPDFIndirectObject> copy = CloneIndirect(*page);
            page = copy.get();
            FStore->Add(std::move(copy));
        }
        pages.push_back(page);
    }
    // A page left out is not written, nor what only it reaches; references to it come out as null, outline
    // items to it are dropped. What no page reaches (the form, the outlines' actions, metadata) stays.
    std::unordered_set<const TkpPDFIndirectObject*> ofPages, used;
    MarkReached(*FStore, FPages, ofPages);
    std::vector<TkpPDFIndirectObject*> roots = pages;
    for (int32_t i = 0; i < FStore->Count(); ++i)
        if (TkpPDFIndirectObject* obj = FStore->ObjectAt(i); obj->UseCount != 0 && !ofPages.count(obj))
            roots.push_back(obj);
    MarkReached(*FStore, roots, used);
    for (int32_t i = 0; i < FStore->Count(); ++i)
        if (TkpPDFIndirectObject* obj = FStore->ObjectAt(i); !used.count(obj))
            obj->UseCount = 0;
    FPages = std::move(pages);
    FMetadataStale = true;
}

void TkpCustomPDFDocument::AppendPages(TkpCustomPDFDocument& Source, const std::string& PageRange) {
    if (OnStatusMessage)
        OnStatusMessage(*this, SAppendingPages);
    const std::vector<int32_t> pages = ParsePageRange(PageRange, Source.PageCount());
    const auto total = static_cast<int32_t>(pages.size());
    // One map for the whole range: what one page brought is not copied again for the next.
    const TkpCopyMap map = CopyMapOf(Source);
    for (int32_t k = 0; k < total; ++k) {
        std::unique_ptr<TkpObjectList> set = Source.CopyPageObjects(pages[static_cast<size_t>(k)], map);
        bool appended = false;
        bool merged = false;
        try {
            auto* page = static_cast<TkpPDFIndirectObject*>(set->Objects(0));
            if (!FMergeOptions.Contains(moIncludeFormFields))
                if (auto* dict = AsType<TkpPDFDictObject>(page->Value.get()))
                    dict->Remove("/Annots");
            if (!FStore->Find(page)) {
                AppendPage(page); // the store takes it over with the rest of the set below
            } else {
                // The same page once more: a copy of its own, sharing what the first one reaches.
                std::unique_ptr<TkpPDFIndirectObject> copy = CloneIndirect(*page);
                page = copy.get();
                FStore->Add(std::move(copy));
                AppendPage(page);
            }
            appended = true;
            FStore->Objects.MergeFrom(*set);
            merged = true;
            TakePageLabel(Source, pages[static_cast<size_t>(k)], page);
            // The import finds the page's field objects in the store and renames those copies in place.
            if (FMergeOptions.Contains(moIncludeFormFields))
                if (auto* dict = AsType<TkpPDFDictObject>(page->Value.get()))
                    ImportFormFields(Source, *dict, PageCount());
        } catch (...) {
            // The page list must not point at objects nobody owns.
            if (appended && !merged)
                FStore->Objects.MergeFrom(*set);
            else if (!appended)
                DestroyListObjects(*set);
            throw;
        }
        if (OnOperationProgress)
            OnOperationProgress(*this, opAppend, k, total);
    }
    // The count goes into the metadata once, at the end of the merge or at the save: decoding the packet for
    // every input (or page) would cost inputs times its size.
    FMetadataStale = true;
    FIsLoaded = true;
}

std::unique_ptr<TkpObjectList> TkpCustomPDFDocument::GetPageObjects(int32_t PageNumber) {
    return CopyPageObjects(PageNumber, TkpCopyMap(*FStore, nullptr, FLends));
}

std::unique_ptr<TkpObjectList> TkpCustomPDFDocument::CopyPageObjects(int32_t PageNumber,
                                                                     const TkpCopyMap& Map) {
    if (PageNumber < 1 || PageNumber > PageCount())
        throw EInvalidPageError(FormatMessage(SInvalidPageNumber, PageNumber));
    TkpPDFIndirectObject* page = FPages[static_cast<size_t>(PageNumber - 1)];
    if (TkpPDFIndirectObject* stored = FStore->Find(page))
        page = stored;
    auto list = std::make_unique<TkpObjectList>();
    std::unique_ptr<TkpPDFIndirectObject> clone = CloneIndirect(*page);
    TkpPDFObject* value = clone->Value.get();
    const TkpObjectID key = ObjectKey(clone->DocumentID, clone->ObjectNumber, clone->GenerationNumber);
    list->Add(key, clone.release());
    try {
        Map.Collect(*list, value);
    } catch (...) {
        DestroyListObjects(*list);
        throw;
    }
    return list;
}

void TkpCustomPDFDocument::CollectObjects(TkpObjectList& List, TkpPDFObject* Obj) {
    TkpCopyMap(*FStore, nullptr, FLends).Collect(List, Obj);
}

void TkpCustomPDFDocument::UpdateMetadata() {
    FMetadataStale = false;
    auto* stream = AsType<TkpPDFStreamObject>(FStore->Resolve(FCatalog->Metadata.get()));
    if (!stream || !stream->Data)
        return;
    TkpPDFDictObject* dict = stream->Dictionary.get();
    TkpPDFObject* filter = dict ? FStore->Resolve(dict->GetValue("/Filter")) : nullptr;
    std::string text = filter ? DecodeStreamData(*stream->Data, filter)->TakeBytes() : stream->Data->Bytes();

    const size_t npages = text.find("NPages");
    if (npages == std::string::npos)
        return;
    const std::string count = IntegerToText(PageCount());
    const size_t q = npages + 6;
    if (q < text.size() && text[q] == '>') {
        ReplaceUpTo(text, q + 1, '<', count);
    } else if (q + 1 < text.size() && text[q] == '=') {
        // The value ends with the quote that opened it, single or double.
        const char quote = text[q + 1];
        if (quote == '\'' || quote == '"')
            ReplaceUpTo(text, q + 2, quote, count);
    }
    const size_t bytes = text.find("bytes='");
    if (bytes != std::string::npos)
        ReplaceUpTo(text, bytes + 7, '\'', IntegerToText(static_cast<int64_t>(text.size())));

    // A packet that came compressed goes out compressed again (with Flate, whatever its filters were): a
    // small file may hold a packet that takes a gigabyte decoded.
    if (filter)
        text = TkpFlateFilter().Compress(text, MetadataCompressionLevel);
    const auto size = static_cast<int64_t>(text.size());
    stream->Data->Assign(std::move(text));
    if (!dict) {
        stream->Dictionary = std::make_unique<TkpPDFDictObject>();
        dict = stream->Dictionary.get();
    }
    if (size <= std::numeric_limits<int32_t>::max())
        dict->SetInteger("/Length", static_cast<int32_t>(size));
    else
        dict->SetValue("/Length", std::make_unique<TkpPDFInt64Object>(size));
    if (filter) {
        dict->SetName("/Filter", "/FlateDecode");
        dict->Remove("/DecodeParms");
    }
}
