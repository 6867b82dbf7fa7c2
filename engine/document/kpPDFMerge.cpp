#include "kpPDFMerge.h"

#include "kpCstPDFDoc.h"
#include "kpFilters.h"
#include "kpPDFDoc.h"

const char* const SMergingFile = "Merging File: %s";
const char* const SAppendingPages = "Appending Pages...";
const char* const SDocumentsMerged = "%d documents merged successfully";

namespace {

TkpObjectID KeyOf(const TkpPDFIndirectObject& Obj) {
    return ObjectKey(Obj.DocumentID, Obj.ObjectNumber, Obj.GenerationNumber);
}

std::unique_ptr<TkpPDFIndirectObject> CloneIndirect(const TkpPDFIndirectObject& Obj) {
    return std::unique_ptr<TkpPDFIndirectObject>(static_cast<TkpPDFIndirectObject*>(Obj.Clone().release()));
}

// A copy of Obj whose stream data, if any, is left empty; Obj keeps its data.
std::unique_ptr<TkpPDFIndirectObject> CloneWithoutData(TkpPDFIndirectObject& Obj) {
    auto* stream = AsType<TkpPDFStreamObject>(Obj.Value.get());
    if (!stream || !stream->Data)
        return CloneIndirect(Obj);
    std::string data = std::move(stream->Data->Memory());
    stream->Data->Memory().clear();
    std::unique_ptr<TkpPDFIndirectObject> clone;
    try {
        clone = CloneIndirect(Obj);
    } catch (...) {
        stream->Data->Memory() = std::move(data);
        throw;
    }
    stream->Data->Memory() = std::move(data);
    stream->Data->SetPosition(stream->Data->Size()); // where a copy leaves it
    return clone;
}

// Gives the streams that Store took from Source at index From or later the data CloneWithoutData left out:
// moved from Source's original, or copied from an earlier object of the same identity.
void TakeLentStreamData(TkpPDFObjectStore& Store, int32_t From, TkpPDFObjectStore& Source) {
    for (int32_t i = From; i < Store.Count(); ++i) {
        TkpPDFIndirectObject* obj = Store.ObjectAt(i);
        auto* stream = AsType<TkpPDFStreamObject>(obj->Value.get());
        if (!stream || !stream->Data || stream->Data->Size() != 0)
            continue;
        TkpPDFIndirectObject* original = Source.Find(obj);
        auto* from = original ? AsType<TkpPDFStreamObject>(original->Value.get()) : nullptr;
        if (!from || !from->Data || from == stream)
            continue;
        const int32_t first = Store.IndexOfKey(KeyOf(*obj));
        if (first == i || first < From) {
            stream->Data->Memory() = std::move(from->Data->Memory());
            from->Data->Memory().clear();
        } else if (auto* earlier = AsType<TkpPDFStreamObject>(Store.ObjectAt(first)->Value.get());
                   earlier && earlier->Data) {
            stream->Data->Memory() = earlier->Data->Bytes();
        }
        stream->Data->SetPosition(stream->Data->Size());
    }
}

bool IsPageDictionary(TkpPDFObject* Value) {
    const auto* dict = AsType<TkpPDFDictObject>(Value);
    const auto* type = dict ? AsType<TkpPDFNameObject>(dict->GetValue("/Type")) : nullptr;
    return type && type->Value == "/Page";
}

// Destroys the objects of a page object set that no store took over.
void DestroyObjects(TkpObjectList& List) {
    for (int32_t i = 0; i < List.Count(); ++i)
        std::unique_ptr<TkpPDFObject>{List.Objects(i)};
    List.Clear();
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

} // namespace

void TkpCustomPDFDocument::MergeDocuments(const std::vector<std::string>& FileNames) {
    if (FIsLoaded)
        Reset();
    int32_t merged = 1;
    if (FileNames.empty())
        throw EListError(FormatMessage(SListIndexError, 0));
    LoadFromFile(FileNames[0]);
    if (OnStatusMessage)
        OnStatusMessage(*this, FormatMessage(SMergingFile, NameOnly(FileNames[0]).c_str()));
    const auto count = static_cast<int32_t>(FileNames.size());
    for (int32_t i = 1; i < count; ++i) {
        const std::string& fileName = FileNames[static_cast<size_t>(i)];
        if (OnStatusMessage)
            OnStatusMessage(*this, FormatMessage(SMergingFile, NameOnly(fileName).c_str()));
        // One input at a time: each source is gone before the next one is read.
        auto source = std::make_unique<TkpPDFDocument>(this);
        source->OnPassword = OnPassword;
        source->LoadFromFile(fileName);
        if (source->PDFVersion() > FPDFVersion)
            FPDFVersion = source->PDFVersion();
        // A password handler gave up: the merge ends here, quietly.
        if (!source->IsLoaded())
            return;
        // The source goes right after: its stream data is moved over rather than copied.
        TkpCustomPDFDocument& lender = *source;
        lender.FLendsStreamData = true;
        const int32_t first = FStore->Count();
        try {
            AppendPages(*source, "1-" + IntegerToText(source->PageCount()));
            ++merged;
            if (FMergeOptions.Contains(moIncludeOutlines))
                MergeOutlines(*source);
        } catch (...) {
            TakeLentStreamData(*FStore, first, source->Store());
            throw;
        }
        TakeLentStreamData(*FStore, first, source->Store());
        source.reset();
        if (OnOperationProgress)
            OnOperationProgress(*this, opMerge, i + 1, count);
    }
    FIsLoaded = true;
    UpdateMetadata();
    if (OnStatusMessage)
        OnStatusMessage(*this, FormatMessage(SDocumentsMerged, merged));
}

void TkpCustomPDFDocument::AppendPages(TkpCustomPDFDocument& Source, const std::string& PageRange) {
    if (OnStatusMessage)
        OnStatusMessage(*this, SAppendingPages);
    const std::vector<int32_t> pages = ParsePageRange(PageRange, Source.PageCount());
    const auto total = static_cast<int32_t>(pages.size());
    for (int32_t k = 0; k < total; ++k) {
        std::unique_ptr<TkpObjectList> set = Source.GetPageObjects(pages[static_cast<size_t>(k)]);
        bool appended = false;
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
            // Before the set joins the store: the field objects the import puts there (renamed, perhaps) are
            // the ones kept, and the set's copies of them are dropped.
            if (FMergeOptions.Contains(moIncludeFormFields))
                if (auto* dict = AsType<TkpPDFDictObject>(page->Value.get()))
                    ImportFormFields(Source, *dict, PageCount());
            FStore->Objects.MergeFrom(*set);
        } catch (...) {
            // The page list must not point at objects nobody owns.
            if (appended)
                FStore->Objects.MergeFrom(*set);
            else
                DestroyObjects(*set);
            throw;
        }
        if (OnOperationProgress)
            OnOperationProgress(*this, opAppend, k, total);
    }
    // Once per call rather than once per page: the text only needs the final count, and decoding it for
    // every page would cost pages times its size.
    UpdateMetadata();
    FIsLoaded = true;
}

std::unique_ptr<TkpObjectList> TkpCustomPDFDocument::GetPageObjects(int32_t PageNumber) {
    if (PageNumber < 1 || PageNumber > PageCount())
        throw EInvalidPageError(FormatMessage(SInvalidPageNumber, PageNumber));
    TkpPDFIndirectObject* page = FPages[static_cast<size_t>(PageNumber - 1)];
    if (TkpPDFIndirectObject* stored = FStore->Find(page))
        page = stored;
    auto list = std::make_unique<TkpObjectList>();
    std::unique_ptr<TkpPDFIndirectObject> clone = CloneIndirect(*page);
    TkpPDFObject* value = clone->Value.get();
    const TkpObjectID key = KeyOf(*clone);
    list->Add(key, clone.release());
    try {
        CollectObjects(*list, value);
    } catch (...) {
        DestroyObjects(*list);
        throw;
    }
    return list;
}

void TkpCustomPDFDocument::CollectObjects(TkpObjectList& List, TkpPDFObject* Obj) {
    // Depth first with a stack of our own: a chain of references as long as the file allows must not
    // exhaust the call stack. Objects enter List in the order a recursive walk would add them.
    struct Frame {
        TkpPDFObject* Container;
        size_t Next;
    };
    std::vector<Frame> stack;
    auto enter = [&](TkpPDFObject* Item) {
        while (Item) {
            switch (Item->ObjectType) {
            case otArray:
            case otDictionary:
            case otStream:
                stack.push_back({Item, 0});
                return;
            case otIndirectReference: {
                const auto* ref = static_cast<const TkpPDFIndirectReference*>(Item);
                const TkpObjectID key = ObjectKey(ref->DocumentID, ref->ObjectNumber, ref->GenerationNumber);
                if (List.IndexOfID(key) >= 0)
                    return;
                TkpPDFIndirectObject* target = FStore->Find(ref);
                // Other pages come only with their own turn; a reference to one resolves when it is written.
                if (!target || IsPageDictionary(target->Value.get()))
                    return;
                std::unique_ptr<TkpPDFIndirectObject> clone =
                    FLendsStreamData ? CloneWithoutData(*target) : CloneIndirect(*target);
                Item = clone->Value.get();
                List.Add(key, clone.release());
                continue;
            }
            default:
                return;
            }
        }
    };

    enter(Obj);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        TkpPDFObject* next = nullptr;
        bool done = false;
        switch (frame.Container->ObjectType) {
        case otArray: {
            const auto& items = static_cast<TkpPDFArrayObject*>(frame.Container)->Items;
            if (frame.Next < items.size())
                next = items[frame.Next++].get();
            else
                done = true;
            break;
        }
        case otDictionary: {
            const auto& values = static_cast<TkpPDFDictObject*>(frame.Container)->Values;
            if (frame.Next < values.size())
                next = values[frame.Next++].get();
            else
                done = true;
            break;
        }
        default: // a stream: its dictionary only, the data is not scanned
            if (frame.Next++ == 0)
                next = static_cast<TkpPDFStreamObject*>(frame.Container)->Dictionary.get();
            else
                done = true;
            break;
        }
        if (done)
            stack.pop_back();
        else
            enter(next); // may grow the stack; frame is not used afterwards
    }
}

void TkpCustomPDFDocument::UpdateMetadata() {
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

    const auto size = static_cast<int64_t>(text.size());
    stream->Data->Assign(std::move(text));
    if (!dict) {
        stream->Dictionary = std::make_unique<TkpPDFDictObject>();
        dict = stream->Dictionary.get();
    }
    dict->SetInteger("/Length", static_cast<int32_t>(size));
    // The data is plain text now; a filter left in the dictionary would make readers decode it again.
    if (filter) {
        dict->Remove("/Filter");
        dict->Remove("/DecodeParms");
    }
}
