#include "kpCstPDFDoc.h"

#include <algorithm>
#include <charconv>
#include <mutex>

const char* const SInvalidPageRange = "Invalid page range (%s)";
const char* const SInvalidPageNumber = "Invalid page number (%d)";

namespace {

const char* const SNestedTooDeeply = "Object nested too deeply to be written";

// The first file-identifier text of every encrypted output.
const char* const OutputFileIDText = "Output1.pdf";

// The process-wide document counter and its lock; the first document gets 101.
std::mutex& DocumentCounterLock() {
    static std::mutex lock;
    return lock;
}

uint32_t NextDocumentID() {
    static uint32_t counter = 100;
    // Read under the lock too, so that two documents made at the same time never share an ID.
    std::lock_guard<std::mutex> guard(DocumentCounterLock());
    return ++counter;
}

int32_t& PixelsPerInch() {
    static int32_t value = 96;
    return value;
}

bool IsBlank(char C) {
    return static_cast<unsigned char>(C) <= 32;
}

} // namespace

std::vector<std::string> SplitCommaText(const std::string& Text) {
    const size_t n = Text.find('\0') == std::string::npos ? Text.size() : Text.find('\0');
    std::vector<std::string> items;
    size_t i = 0;
    while (i < n && IsBlank(Text[i]))
        ++i;
    while (i < n) {
        std::string item;
        if (Text[i] == '"') {
            ++i;
            while (i < n) {
                if (Text[i] == '"') {
                    if (i + 1 < n && Text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += Text[i++];
            }
        } else {
            const size_t start = i;
            while (i < n && !IsBlank(Text[i]) && Text[i] != ',')
                ++i;
            item = Text.substr(start, i - start);
        }
        items.push_back(std::move(item));
        while (i < n && IsBlank(Text[i]))
            ++i;
        if (i < n && Text[i] == ',') {
            if (i + 1 == n)
                items.emplace_back();
            do
                ++i;
            while (i < n && IsBlank(Text[i]));
        }
    }
    return items;
}

namespace {

std::string TrimBlanks(const std::string& Text) {
    size_t first = 0, last = Text.size();
    while (first < last && IsBlank(Text[first]))
        ++first;
    while (last > first && IsBlank(Text[last - 1]))
        --last;
    return Text.substr(first, last - first);
}

[[noreturn]] void RaiseInvalidRange(const std::string& Text) {
    throw EInvalidPageError(FormatMessage(SInvalidPageRange, Text.c_str()));
}

} // namespace

void SetSettingsDialogHook(TkpSettingsDialogHook Hook) {
    TkpCustomPDFDocument::SettingsDialogHook = std::move(Hook);
}

int32_t ScreenPixelsPerInch() {
    return PixelsPerInch();
}

void SetScreenPixelsPerInch(int32_t Value) {
    if (Value > 0)
        PixelsPerInch() = Value;
}

std::vector<int32_t> ParsePageRange(const std::string& Range, int32_t PageCount) {
    std::string range = Range;
    if (range.empty())
        range.append("1-").append(IntegerToText(PageCount));
    std::vector<int32_t> pages;
    for (const std::string& item : SplitCommaText(range)) {
        const size_t dash = item.find('-');
        if (dash != std::string::npos) {
            // An open start means the first page, an open end the last one.
            const std::string first = TrimBlanks(item.substr(0, dash));
            const std::string last = TrimBlanks(item.substr(dash + 1));
            int32_t a = 1, b = PageCount;
            if ((!first.empty() && !TryStrToInt(first, a)) || (!last.empty() && !TryStrToInt(last, b)))
                RaiseInvalidRange(range);
            if (a < 1 || a > b || b > PageCount)
                RaiseInvalidRange(item);
            for (int32_t p = a; p <= b; ++p)
                pages.push_back(p);
        } else {
            int32_t v = 0;
            if (!TryStrToInt(item, v))
                RaiseInvalidRange(range);
            if (v < 1 || v > PageCount)
                throw EInvalidPageError(FormatMessage(SInvalidPageNumber, v));
            pages.push_back(v);
        }
    }
    return pages;
}

std::string EncodeTextString(TkpCustomPDFDocument* Document, const std::u16string& Text,
                             uint32_t ObjectNumber) {
    std::string bytes = TextToUnicodeBytes(Text);
    if (Document && Document->EncryptionEnabled() && ObjectNumber != TkpCustomPDFDocument::NeverEncrypted)
        bytes = Document->OutputEncryption().EncryptData(bytes, ObjectNumber, 0);
    return EscapeLiteral(bytes);
}

// TkpCustomPDFDocument

TkpSettingsDialogHook TkpCustomPDFDocument::SettingsDialogHook;

TkpCustomPDFDocument::TkpCustomPDFDocument(TkpComponent* AOwner) : TkpComponent(AOwner) {
    FMeasurementUnit = muPixels;
    FEMailInfo = std::make_unique<TkpEMailInfo>();
    Initialize();
    FShowSetupDialog = true;
    FMergeOptions = {moIncludeOutlines, moIncludeFormFields};
}

TkpCustomPDFDocument::~TkpCustomPDFDocument() {
    FEMailInfo.reset();
    Clear();
}

void TkpCustomPDFDocument::Clear() {
    // Pages and output objects first: the page list only points into the store.
    FPages.clear();
    FPartialInputs.clear();
    FOutlines.reset();
    FOutlineTail = nullptr;
    FMetadataStale = false;
    FCatalogEntries.reset();
    FNamedDestinations.reset();
    FOutlineItemsRead = 0;
    FFields.reset();
    FFieldNames.clear();
    FNextFieldNumber.clear();
    FFieldObjects.clear();
    FFieldsOfTop.clear();
    FOutputObjects.clear();
    FOutputStore.reset();
    FOutlineItems = {};
    FOutlineTwins = {};
    FOutputEncryption.reset();
    FSecurityHandler.reset();
    ClearCrossReference();
    FStore.reset();
    FInfo.reset();
    FCatalog.reset();
    FTrailer.reset();
    FEncryption.reset();
    FCompression.reset();
    FASCIIEncode.reset();
}

void TkpCustomPDFDocument::Reset() {
    Clear();
    Initialize();
}

void TkpCustomPDFDocument::Initialize() {
    FDocumentID = NextDocumentID();
    FIsLoaded = false; // IsEncrypted stays until the next read sets it
    FWorkFileName.clear();
    FSecurityHandler.reset();
    FStore = std::make_unique<TkpPDFObjectStore>();
    FPages.clear();
    FEncryption = std::make_unique<TkpPDFEncryptionSettings>();
    FEncryption->SetOwnerCheck([this] { return IsOwner(); });
    FEncryption->SetEnabled(false);
    FEncryption->SetLevel(el40bit);
    FEncryption->SetOwnerPassword(std::string());
    FEncryption->SetUserPassword(std::string());
    FCompression = std::make_unique<TkpCompression>();
    FASCIIEncode = std::make_unique<TkpASCIIEncode>();
    FPDFVersion = pvPDF14;
    FInfo = std::make_unique<TkpPDFInfo>(this);
    FCatalog = std::make_unique<TkpPDFCatalog>();
    FCatalogEntries = std::make_unique<TkpCatalogEntries>();
    FTrailer = std::make_unique<TkpPDFTrailer>();
}

bool TkpCustomPDFDocument::IsOwner() const {
    return !FSecurityHandler || FSecurityHandler->IsOwner();
}

void TkpCustomPDFDocument::SetCompression(uint8_t Method, uint8_t Level) {
    FCompression->Enabled = true;
    FCompression->Method = Method;
    FCompression->Level = Level;
}

TkpPDFDictObject* TkpCustomPDFDocument::PageDictionary(int32_t PageNumber) const {
    if (PageNumber < 1 || PageNumber > PageCount())
        return nullptr;
    return AsType<TkpPDFDictObject>(FPages[static_cast<size_t>(PageNumber - 1)]->Value.get());
}

void TkpCustomPDFDocument::ApplyTransition(const std::string& PageRange, uint8_t Effect, float Duration) {
    for (int32_t page : ParsePageRange(PageRange, PageCount())) {
        TkpPDFDictObject* dict = PageDictionary(page);
        if (!dict)
            continue;
        dict->SetValue("/Dur", std::make_unique<TkpPDFRealObject>(Duration));
        dict->SetValue("/Trans", BuildTransition(Effect, Duration));
    }
}

int TkpCustomPDFDocument::ShowSettingsDialog() {
    return SettingsDialogHook ? SettingsDialogHook(*this) : mrOK;
}

double TkpCustomPDFDocument::ToPoints(double Value) const {
    switch (FMeasurementUnit) {
    case muPixels:
        return Value / ScreenPixelsPerInch() * 72;
    case muPoints:
        return Value;
    case muInches:
        return Value * 72;
    case muMM:
        return Value * 2.83464;
    case muTwips:
        return Value * 0.05;
    }
    return Value;
}

TkpPDFEncryption& TkpCustomPDFDocument::OutputEncryption() {
    // A handler made before the passwords, the level or the permissions changed would encrypt for the old
    // ones, so it is made again then.
    EncryptionKeySource source{FEncryption->Level(), FEncryption->OwnerPassword(),
                               FEncryption->UserPassword(), FEncryption->UserPermissions().Bits()};
    if (!FOutputEncryption || !(source == FOutputEncryptionSource)) {
        FOutputEncryption =
            std::make_unique<TkpPDFEncryption>(OutputFileIDText, *FEncryption, FInfo->CreationDate());
        FOutputEncryptionSource = std::move(source);
    }
    return *FOutputEncryption;
}

std::string TkpCustomPDFDocument::ObjectToText(const TkpPDFObject* Obj, uint32_t ObjectNumber) {
    std::string out;
    AppendObjectText(out, Obj, ObjectNumber, 0);
    return out;
}

void TkpCustomPDFDocument::AppendObjectText(std::string& Out, const TkpPDFObject* Obj, uint32_t ObjectNumber,
                                            int Depth) {
    if (!Obj)
        return;
    if (Depth > Limits().CopyNesting)
        throw EPDFException(SNestedTooDeeply);
    switch (Obj->ObjectType) {
    case otBoolean:
        Out += static_cast<const TkpPDFBooleanObject*>(Obj)->Value ? "true" : "false";
        break;
    case otInteger:
        AppendInteger(Out, static_cast<const TkpPDFIntegerObject*>(Obj)->Value);
        break;
    case otInt64:
        AppendInteger(Out, static_cast<const TkpPDFInt64Object*>(Obj)->Value);
        break;
    case otReal:
        Out += RealToText(static_cast<const TkpPDFRealObject*>(Obj)->Value);
        break;
    case otString:
        AppendStringText(Out, *static_cast<const TkpPDFStringObject*>(Obj), ObjectNumber);
        break;
    case otName:
        AppendNameText(Out, static_cast<const TkpPDFNameObject*>(Obj)->Value);
        break;
    case otArray:
        Out += "[ ";
        for (const TkpPDFObjectPtr& item : static_cast<const TkpPDFArrayObject*>(Obj)->Items) {
            AppendObjectText(Out, item.get(), ObjectNumber, Depth + 1);
            Out += ' ';
        }
        Out += ']';
        break;
    case otDictionary:
        AppendDictText(Out, *static_cast<const TkpPDFDictObject*>(Obj), ObjectNumber, Depth, -1);
        break;
    case otStream:
        // A stream exists only as an indirect object: during a save one met inside another object (a value
        // resolved from a reference) goes out as an object of its own, and a reference to it stands here.
        if (FOutput) {
            const uint32_t number = ++FLastObjectNumber;
            WriteFramedObject(number, Obj, Depth + 1);
            Out += IntegerToText(number);
            Out += " 0 R";
        } else {
            AppendStreamText(Out, *static_cast<const TkpPDFStreamObject*>(Obj), ObjectNumber, Depth);
        }
        break;
    case otNull:
        Out += "null";
        break;
    case otIndirectReference:
        AppendReferenceText(Out, *static_cast<const TkpPDFIndirectReference*>(Obj));
        break;
    case otIndirectObject:
        // During a save it goes out as an object of its own, and a reference to it stands where it was met
        // (without one, a dictionary would lose the value of its key).
        if (FOutput) {
            Out += IntegerToText(
                WriteNestedIndirectObject(*static_cast<const TkpPDFIndirectObject*>(Obj), Depth + 1));
            Out += " 0 R";
        }
        break;
    }
}

void TkpCustomPDFDocument::AppendDictText(std::string& Out, const TkpPDFDictObject& Dict,
                                          uint32_t ObjectNumber, int Depth, int64_t StreamLength) {
    Out += "<<\r\n";
    bool lengthWritten = StreamLength < 0;
    // Pages hang directly below the output's own page tree: the /Parent they came with is not written.
    const auto* type = AsType<TkpPDFNameObject>(Dict.GetValue("/Type"));
    const bool page = type && type->Value == "/Page";
    for (int32_t i = 0; i < Dict.Count(); ++i) {
        if (page && Dict.KeyAt(i) == "/Parent")
            continue;
        AppendNameText(Out, Dict.KeyAt(i));
        Out += ' ';
        // A stream's length is the length of the data written, whatever the file it came from said.
        if (!lengthWritten && Dict.KeyAt(i) == "/Length") {
            Out += IntegerToText(StreamLength);
            Out += "\r\n";
            lengthWritten = true;
            continue;
        }
        // A key read without a value (directly before ">>") keeps its place as null: written with nothing
        // after it, the next key would become its value.
        if (const TkpPDFObject* value = Dict.ValueAt(i))
            AppendObjectText(Out, value, ObjectNumber, Depth + 1);
        else
            Out += "null";
        Out += "\r\n";
    }
    if (!lengthWritten)
        Out += "/Length " + IntegerToText(StreamLength) + "\r\n";
    if (page)
        Out += "/Parent " + IntegerToText(PagesNumber) + " 0 R\r\n";
    Out += ">>";
}

void TkpCustomPDFDocument::AppendStringText(std::string& Out, const TkpPDFStringObject& Str,
                                            uint32_t ObjectNumber) {
    if (EncryptionEnabled() && ObjectNumber != NeverEncrypted) {
        const std::string plain = Str.Bytes();
        Out += '<';
        Out += HexEncode(OutputEncryption().EncryptData(plain, ObjectNumber, 0));
        Out += '>';
    } else if (!Str.IsHex) {
        Out += '(';
        AppendEscapedLiteral(Out, Str.ContentView());
        Out += ')';
    } else {
        Out += Str.Value;
    }
}

const TkpPDFIndirectObject* TkpCustomPDFDocument::OutputTarget(const TkpPDFObject* Obj) const {
    // Objects built for the output (the joined trees) stand in for stored objects of the same identity. An
    // outline item does through the stored object it replaces (FOutlineTwins), except the root, which the
    // catalog refers to and which is seldom stored.
    if (!FOutlineItems.empty() && Obj) {
        const TkpPDFOutline& root = *FOutlines;
        if (Obj->IsIndirectReference()) {
            const auto& ref = *static_cast<const TkpPDFIndirectReference*>(Obj);
            if (ref.DocumentID == root.DocumentID && ref.ObjectNumber == root.ObjectNumber &&
                ref.GenerationNumber == root.GenerationNumber)
                return &root;
        }
    }
    const TkpPDFIndirectObject* target = FOutputStore ? FOutputStore->Find(Obj) : nullptr;
    return target || !FStore ? target : FStore->Find(Obj);
}

void TkpCustomPDFDocument::AppendReferenceText(std::string& Out, const TkpPDFIndirectReference& Ref) const {
    const TkpPDFIndirectObject* target = OutputTarget(&Ref);
    if (target && target->NewObjectNumber != 0) {
        // Put together first: one append rather than two (each a call into the library).
        static constexpr std::string_view kTail = " 0 R";
        char text[16 + kTail.size()];
        char* end = std::to_chars(text, text + 16, target->NewObjectNumber).ptr;
        end = std::copy(kTail.begin(), kTail.end(), end);
        Out.append(text, end);
    } else {
        Out += "null";
    }
}

void TkpCustomPDFDocument::AppendStreamText(std::string& Out, const TkpPDFStreamObject& Stream,
                                            uint32_t ObjectNumber, int Depth) {
    std::string transformed;
    Out += AppendStreamHead(Out, Stream, ObjectNumber, Depth, transformed);
    Out += "\r\nendstream";
}

std::string_view TkpCustomPDFDocument::AppendStreamHead(std::string& Out, const TkpPDFStreamObject& Stream,
                                                        uint32_t ObjectNumber, int Depth,
                                                        std::string& Transformed) {
    // The stream object itself stays as it is: compression works on copies of its dictionary and data, and
    // data that nothing changes is not copied at all.
    static const std::string noData;
    std::string_view data = Stream.Data ? Stream.Data->View() : std::string_view(noData);
    const TkpPDFDictObject empty;
    const TkpPDFDictObject* dict = Stream.Dictionary ? Stream.Dictionary.get() : &empty;
    std::unique_ptr<TkpPDFDictObject> compressedDict;
    if (FCompression && FCompression->Enabled) {
        compressedDict.reset(static_cast<TkpPDFDictObject*>(dict->Clone().release()));
        Transformed.assign(data);
        CompressStreamData(*FCompression, *compressedDict, Transformed, FStore.get());
        data = Transformed;
        dict = compressedDict.get();
    }
    if (EncryptionEnabled() && ObjectNumber != NeverEncrypted) {
        Transformed = OutputEncryption().EncryptData(data, ObjectNumber, 0);
        data = Transformed;
    }
    // /Length is written from the data that follows, so a wrong or indirect length of the input is mended.
    AppendDictText(Out, *dict, ObjectNumber, Depth + 1, static_cast<int64_t>(data.size()));
    Out += "\r\nstream\r\n";
    return data;
}
