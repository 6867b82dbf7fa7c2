#include "kpPDFWriter.h"

#include "kpCodePage.h"
#include "kpCrypto.h"
#include "kpCstPDFDoc.h"
#include "kpFilters.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <new>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

const char* const SSavingFile = "Saving File %s";
const char* const SBuildingOutlines = "Building Outlines...";
const char* const SBuildingObjects = "Building Objects...";
const char* const SWritingPages = "Writing Pages";
const char* const SWritingCrossReferenceTable = "Writing Cross-Reference Table";
const char* const SSaveComplete = "Save Complete";
const char* const SNoMemoryToSave = "Not enough memory to save %s";
const char* const SOffsetTooLarge =
    "Output file too large: offset %llu does not fit in a ten-digit cross-reference entry";
const char* const OutputProducer = "Norvalis Quillkit V2.5";

namespace {

const char* const SPageNotWritable =
    "Page %d cannot be written: the file uses its object for something else too";

// After "%PDF-x.y", a comment of four bytes above 127 that marks the file as binary.
const char BinaryMarker[] = "%\xE2\xE3\xCF\xD3\r\n";
const char FreeEntryText[] = "0000000000 65535 f\r\n";
constexpr uint64_t MaxTableOffset = 9999999999ull;
// Output is handed to the file in blocks of about this size.
constexpr size_t OutputBlockSize = size_t(1) << 16;
// Large stream data still in an input's mapping is written in blocks of this size.
constexpr size_t MappedWriteBlock = size_t(8) << 20;
// Input bytes written from one mapping are let go together once they span this much.
constexpr size_t ReleaseSpan = size_t(1) << 18;
// Output buffers that may wait for the writing thread: enough to keep it busy, few enough to cost little.
constexpr size_t PendingOutput = 4 * OutputBlockSize;

std::string NumberText(uint64_t N) {
    return IntegerToText(static_cast<int64_t>(N));
}

void RaiseOffsetTooLarge(uint64_t Offset) {
    throw EPDFException(FormatMessage(SOffsetTooLarge, static_cast<unsigned long long>(Offset)));
}

} // namespace

std::string EntryText(const std::string& Key, const std::string& ValueText) {
    if (ValueText.empty())
        return std::string();
    return Key + " " + ValueText + "\r\n";
}

std::string ReferenceText(uint32_t N) {
    return NumberText(N) + " 0 R";
}

std::string ObjectHeader(uint32_t N) {
    return NumberText(N) + " 0 obj";
}

std::string FrameObject(uint32_t N, const std::string& Body) {
    return "\r\n" + ObjectHeader(N) + "\r\n" + Body + "\r\nendobj\r\n";
}

std::string DictText(const std::string& Body) {
    return "<<\r\n" + Body + ">>";
}

std::string XRefEntryText(uint64_t Offset) {
    std::string line;
    line.reserve(20);
    AppendXRefEntry(line, Offset);
    return line;
}

void AppendXRefEntry(std::string& Out, uint64_t Offset) {
    if (Offset > MaxTableOffset)
        RaiseOffsetTooLarge(Offset);
    // The line is filled in place, its ten digits from the right, and appended at once: a table has a line
    // for every object, millions in a merge of many bookmarks.
    char line[] = "0000000000 00000 n\r\n";
    for (char* digit = line + 9; Offset != 0; --digit, Offset /= 10)
        *digit = static_cast<char>('0' + Offset % 10);
    Out.append(line, sizeof line - 1);
}

std::string OutputFileName(const std::string& FileName) {
    const size_t dot = FileName.rfind('.');
    const size_t slash = FileName.rfind('/');
    std::string extension;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        extension = FileName.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == ".pdf" ? FileName : FileName + ".pdf";
}

void SetOpenFileHook(TkpOpenFileHook Hook) {
    TkpCustomPDFDocument::OpenFileHook = std::move(Hook);
}

namespace {

// A name that a program cannot take for an option.
std::string NotAnOption(const std::string& FileName) {
    return !FileName.empty() && FileName[0] == '-' ? "./" + FileName : FileName;
}

// Starts Arguments[0] (looked up in PATH) with these arguments, without a shell, and leaves it alone.
void StartDetached(std::vector<std::string> Arguments) {
    std::vector<char*> argv;
    for (std::string& argument : Arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // A session of its own, so that the program outlives a terminal closed behind us, and nothing on our
    // standard streams, which may belong to a script.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return;
    }
    for (int stream = 0; stream <= 2; ++stream)
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0 || child <= 0)
        return;
    // Its exit is collected on the side, so that it leaves no zombie and the save does not wait for it.
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

void OpenInDesktopViewer(const std::string& FileName) {
    StartDetached({"xdg-open", NotAnOption(FileName)});
}

void SetMailFileHook(TkpMailFileHook Hook) {
    TkpCustomPDFDocument::MailFileHook = std::move(Hook);
}

void ComposeMailInDesktop(const std::string& FileName, const TkpEMailInfo& Mail) {
    std::vector<std::string> arguments{"xdg-email", "--utf8"};
    for (const std::string& address : Mail.CCList)
        arguments.insert(arguments.end(), {"--cc", address});
    for (const std::string& address : Mail.BCCList)
        arguments.insert(arguments.end(), {"--bcc", address});
    if (!Mail.Subject.empty())
        arguments.insert(arguments.end(), {"--subject", Mail.Subject});
    std::string body;
    for (const std::string& line : Mail.Body)
        body.append(body.empty() ? "" : "\n").append(line);
    if (!body.empty())
        arguments.insert(arguments.end(), {"--body", body});
    arguments.insert(arguments.end(), {"--attach", NotAnOption(FileName)});
    // Recipients come last; one that starts with "-" is no address and would be taken for an option.
    for (const std::string& address : Mail.RecipientList)
        if (!address.empty() && address[0] != '-')
            arguments.push_back(address);
    StartDetached(std::move(arguments));
}

// TkpCustomPDFDocument: writing

TkpOpenFileHook TkpCustomPDFDocument::OpenFileHook;
TkpMailFileHook TkpCustomPDFDocument::MailFileHook;

void TkpCustomPDFDocument::SaveToFile(const std::string& FileName, TkpNeedAppearances Mode) {
    if (FShowSetupDialog && ShowSettingsDialog() == mrCancel)
        return;
    const std::string outputName = OutputFileName(FileName);
    SetNeedAppearances(Mode);
    if (OnStatusMessage)
        OnStatusMessage(*this, FormatMessage(SSavingFile, outputName.c_str()));

    {
        TkpAtomicFileStream file(outputName);
        TkpWriteOnlyFilter output(&file);
        // Stopped before the file goes.
        TkpAsyncWriter writer(output, PendingOutput);
        struct SaveState {
            TkpCustomPDFDocument& Doc;
            ~SaveState() {
                Doc.FOutput = nullptr;
                Doc.FOutputBuffer = std::string();
                Doc.FOffsets = std::vector<uint64_t>();
                Doc.FOutputStore.reset();
                Doc.FOutlineItems = {};
                Doc.FOutlineTwins = {};
                Doc.ReleaseWrittenInput();
            }
        } state{*this};
        FOutput = &writer;
        FOutputSize = 0;
        try {
            FOutputBuffer.reserve(OutputBlockSize);
            WriteDocument();
            FlushOutput();
            writer.Finish();
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(FormatMessage(SNoMemoryToSave, outputName.c_str()));
        } catch (const std::length_error&) {
            throw EOutOfMemory(FormatMessage(SNoMemoryToSave, outputName.c_str()));
        }
        file.Commit();
    }

    if (FOpenAfterSave) {
        if (OpenFileHook)
            OpenFileHook(outputName);
        else
            OpenInDesktopViewer(outputName);
    }
    if (FEMailAfterSave) {
        if (MailFileHook)
            MailFileHook(outputName, *FEMailInfo);
        else
            ComposeMailInDesktop(outputName, *FEMailInfo);
    }
    if (OnStatusMessage)
        OnStatusMessage(*this, SSaveComplete);
}

void TkpCustomPDFDocument::WriteDocument() {
    FOffsets.clear();
    FInfo->SetProducer(AnsiToWide(OutputProducer));
    FLastObjectNumber = PagesNumber;
    // Every save gets a new file identifier, and with it new keys: two outputs never share a key stream.
    FOutputEncryption.reset();
    if (EncryptionEnabled())
        OutputEncryption();
    // Texts given through the information record's setters were encrypted with whatever handler existed
    // when they were set; encrypt them again with the one this file gets.
    FInfo->SetDictionary(std::move(FInfo->Dictionary));
    FOutputStore = std::make_unique<TkpPDFObjectStore>();
    // Pages appended since the last merge finished: the metadata gets their count now.
    if (FMetadataStale)
        UpdateMetadata();

    if (OnStatusMessage)
        OnStatusMessage(*this, SBuildingOutlines);
    BuildOutlines();
    BuildCatalogEntries();

    if (OnStatusMessage)
        OnStatusMessage(*this, SBuildingObjects);
    const auto numberStore = [this](TkpPDFObjectStore& Store) {
        for (int32_t i = 0; i < Store.Count(); ++i) {
            TkpPDFIndirectObject* obj = Store.ObjectAt(i);
            // A number left from an earlier save must not make references point at an object not written.
            obj->NewObjectNumber = obj->UseCount != 0 ? ++FLastObjectNumber : 0;
        }
    };
    numberStore(*FStore);
    // The outline items come between the stored objects and the other objects made for this save.
    for (TkpPDFOutline* item : FOutlineItems)
        item->NewObjectNumber = ++FLastObjectNumber;
    for (const auto& [stored, item] : FOutlineTwins)
        stored->NewObjectNumber = item->NewObjectNumber;
    numberStore(*FOutputStore);

    WriteHeader();
    WriteCatalog();
    if (OnStatusMessage)
        OnStatusMessage(*this, SWritingCrossReferenceTable);
    WriteXRefAndTrailer();
}

void TkpCustomPDFDocument::WriteHeader() {
    WriteOutput("%PDF-" + VersionText(OutputVersion()) + "\r\n" + BinaryMarker);
}

TkpPDFVersion TkpCustomPDFDocument::OutputVersion() const {
    // The highest version among the inputs, never below 1.4; AES needs the version that brought it.
    TkpPDFVersion version = std::max(FPDFVersion, pvPDF14);
    if (EncryptionEnabled()) {
        const TkpPDFEncryptionLevel level = Encryption().Level();
        if (level == elAES256bit)
            version = std::max(version, pvPDF17);
        else if (level == elAES128bit)
            version = std::max(version, pvPDF16);
    }
    return version;
}

void TkpCustomPDFDocument::WriteCatalog() {
    // A value that comes out as null (a reference to an object not written) is the same as no entry, and
    // a reader may refuse a null where it expects a reference: the entry is left out.
    const auto valueText = [this](const TkpPDFObject* Value) {
        std::string text = ObjectToText(Value, CatalogNumber);
        return text == "null" ? std::string() : text;
    };
    std::string body = EntryText("/Type", "/Catalog") + EntryText("/Pages", ReferenceText(PagesNumber));
    body += EntryText("/Metadata", valueText(FCatalog->Metadata.get()));
    if (FPageMode != pmNone)
        body += EntryText("/PageMode", PageModeName(FPageMode));
    if (FPageLayout != plNone)
        body += EntryText("/PageLayout", PageLayoutName(FPageLayout));
    body += EntryText("/Names", valueText(FCatalog->Names.get()));
    body += EntryText("/Outlines", valueText(FCatalog->Outlines.get()));
    body += EntryText("/ViewerPreferences", FCatalog->ViewerPreferences->ToText());
    body += EntryText("/AcroForm", valueText(FCatalog->AcroForm.get()));
    body += EntryText("/OpenAction", valueText(FCatalog->OpenAction.get()));
    body += EntryText("/AA", valueText(FCatalog->AA.get()));
    if (const TkpPDFDictObject* more = FCatalogEntries->Output.get())
        for (int32_t i = 0; i < more->Count(); ++i)
            body += EntryText(more->KeyAt(i), valueText(more->ValueAt(i)));
    WriteObjectText(CatalogNumber, FrameObject(CatalogNumber, DictText(body)));

    WriteObjectText(InfoNumber, FrameObject(InfoNumber, ObjectToText(FInfo->Dictionary.get(), InfoNumber)));
    WritePageTree();
}

void TkpCustomPDFDocument::WritePageTree() {
    if (OnStatusMessage)
        OnStatusMessage(*this, SWritingPages);
    std::string kids = "[ ";
    int64_t count = 0;
    for (size_t i = 0; i < FPages.size(); ++i) {
        const TkpPDFIndirectObject* page = FPages[i];
        // A page that got no number would be left out: the run fails instead.
        if (page->NewObjectNumber == 0)
            throw EInvalidPageError(FormatMessage(SPageNotWritable, static_cast<int32_t>(i + 1)));
        kids += ReferenceText(page->NewObjectNumber);
        kids += ' ';
        ++count;
    }
    kids += ']';
    const std::string body =
        EntryText("/Type", "/Pages") + EntryText("/Count", NumberText(count)) + EntryText("/Kids", kids);
    WriteObjectText(PagesNumber, FrameObject(PagesNumber, DictText(body)));

    const int64_t total = int64_t(FStore->Count()) + int64_t(FOutlineItems.size()) + FOutputStore->Count();
    int64_t done = 0;
    const auto progress = [&] {
        ++done;
        if (OnIOProgress)
            OnIOProgress(*this, static_cast<int32_t>(done * 100 / total));
    };
    for (int32_t i = 0; i < FStore->Count(); ++i) {
        if (const TkpPDFIndirectObject* obj = FStore->ObjectAt(i); obj->UseCount != 0)
            WriteIndirectObject(*obj);
        progress();
    }
    // Outline items (millions, in a merge of many inputs) are written straight from the tree.
    // One buffer for the text of every item, so that an item costs no allocation of its own.
    std::string text;
    EmitOutlines([&](const TkpPDFOutline& Item, const TkpOutlineLinks& Links) {
        static constexpr std::string_view kHead = " 0 obj\r\n";
        char head[16 + kHead.size()] = "\r\n";
        char* end = std::to_chars(head + 2, head + 16, Item.NewObjectNumber).ptr;
        end = std::copy(kHead.begin(), kHead.end(), end);
        text.assign(head, end);
        AppendOutlineItemText(text, Item, Links, Item.NewObjectNumber);
        text += "\r\nendobj\r\n";
        WriteObjectText(Item.NewObjectNumber, text);
        progress();
    });
    for (int32_t i = 0; i < FOutputStore->Count(); ++i) {
        TkpPDFIndirectObject* obj = FOutputStore->ObjectAt(i);
        if (obj->UseCount != 0)
            WriteIndirectObject(*obj);
        // Objects made for this save alone are not needed once written; only their numbers are, for
        // references to them.
        obj->Value.reset();
        progress();
    }
}

void TkpCustomPDFDocument::WriteIndirectObject(const TkpPDFIndirectObject& Obj) {
    WriteFramedObject(Obj.NewObjectNumber, Obj.Value.get(), 0);
}

uint32_t TkpCustomPDFDocument::WriteNestedIndirectObject(const TkpPDFIndirectObject& Obj, int Depth) {
    // A copy of an object the stores hold is that object, which is written in its own turn.
    const TkpPDFIndirectObject* stored = OutputTarget(&Obj);
    if (stored && stored->NewObjectNumber != 0)
        return stored->NewObjectNumber;
    // Otherwise it takes the next free number and goes out now.
    const uint32_t number = ++FLastObjectNumber;
    WriteFramedObject(number, Obj.Value.get(), Depth);
    return number;
}

void TkpCustomPDFDocument::WriteFramedObject(uint32_t Number, const TkpPDFObject* Value, int Depth) {
    std::string text = "\r\n" + ObjectHeader(Number) + "\r\n";
    if (!Value || Value->ObjectType != otStream) {
        AppendObjectText(text, Value, Number, Depth);
        text += "\r\nendobj\r\n";
        WriteObjectText(Number, text);
        return;
    }
    // Stream data can be most of the file: it goes to the output without a copy in the object's text.
    std::string transformed;
    const std::string_view data =
        AppendStreamHead(text, *static_cast<const TkpPDFStreamObject*>(Value), Number, Depth, transformed);
    WriteObjectText(Number, text);
    const TkpMemoryStream* held = static_cast<const TkpPDFStreamObject*>(Value)->Data.get();
    if (held && held->Owner() && data.data() == held->View().data()) {
        // Data still in its input's mapping goes out in blocks that are let go once written: peak memory then
        // follows what the merge keeps, not the size of the inputs or of the largest stream.
        for (size_t at = 0; at < data.size(); at += MappedWriteBlock) {
            const std::string_view block = data.substr(at, MappedWriteBlock);
            if (block.size() < OutputBlockSize) {
                WriteOutput(block);
                NoteWrittenInput(held->Owner(), block);
            } else {
                // Written from the mapping itself, without a copy, and let go once written.
                FlushOutput();
                FOutputSize += block.size();
                FOutput->WriteMapped(held->Owner(), block);
            }
        }
    } else {
        WriteOutput(data);
    }
    WriteOutput("\r\nendstream\r\nendobj\r\n");
}

void TkpCustomPDFDocument::NoteWrittenInput(const std::shared_ptr<const TkpMappedFile>& Mapping,
                                            std::string_view Bytes) {
    // Neighbouring data of one input is let go together, so that pages shared by small streams go too.
    TkpWrittenSpan& span = FWrittenSpan;
    const char* begin = Bytes.data();
    const char* end = begin + Bytes.size();
    if (span.Mapping == Mapping &&
        static_cast<size_t>(std::max(end, span.End) - std::min(begin, span.Begin)) <= ReleaseSpan) {
        span.Begin = std::min(begin, span.Begin);
        span.End = std::max(end, span.End);
        return;
    }
    ReleaseWrittenInput();
    span = {Mapping, begin, end};
}

void TkpCustomPDFDocument::ReleaseWrittenInput() {
    TkpWrittenSpan& span = FWrittenSpan;
    if (span.Mapping)
        span.Mapping->Release(std::string_view(span.Begin, static_cast<size_t>(span.End - span.Begin)));
    span = {};
}

void TkpCustomPDFDocument::WriteObjectText(uint32_t ObjectNumber, const std::string& Text) {
    if (FOutputSize > MaxTableOffset)
        RaiseOffsetTooLarge(FOutputSize);
    if (ObjectNumber > FOffsets.size())
        FOffsets.resize(ObjectNumber, 0);
    FOffsets[ObjectNumber - 1] = FOutputSize;
    WriteOutput(Text);
}

void TkpCustomPDFDocument::WriteXRefAndTrailer() {
    uint32_t encryptNumber = 0;
    if (EncryptionEnabled()) {
        TkpPDFEncryption& encryption = OutputEncryption();
        const std::unique_ptr<TkpPDFDictObject> dict = encryption.EncryptDictionary();
        FTrailer->ID = encryption.FileIDArray();
        encryptNumber = ++FLastObjectNumber;
        WriteObjectText(encryptNumber, FrameObject(encryptNumber, ObjectToText(dict.get(), NeverEncrypted)));
    } else if (FTrailer->ID) {
        // The output is a document of its own: the identifier taken over from the first input gives way to
        // a new one.
        const std::string id = "<" + HexEncode(kpCrypto::RandomBytes(TkpBasePDFCrypt::FileIDSize)) + ">";
        FTrailer->ID = std::make_unique<TkpPDFArrayObject>();
        FTrailer->ID->Add(std::make_unique<TkpPDFStringObject>(id, true));
        FTrailer->ID->Add(std::make_unique<TkpPDFStringObject>(id, true));
    }

    const uint64_t startXRef = FOutputSize;
    const size_t count = FOffsets.size();
    std::string table = "xref\r\n0 " + NumberText(count + 1) + "\r\n" + FreeEntryText;
    table.reserve(table.size() + 20 * count);
    for (uint64_t offset : FOffsets)
        if (offset != 0)
            AppendXRefEntry(table, offset);
        else
            table += FreeEntryText;
    WriteOutput(table);

    std::string body = EntryText("/Size", NumberText(count + 1)) +
                       EntryText("/Root", ReferenceText(CatalogNumber)) +
                       EntryText("/Info", ReferenceText(InfoNumber));
    if (FTrailer->ID)
        body += EntryText("/ID", ObjectToText(FTrailer->ID.get(), NeverEncrypted));
    if (encryptNumber != 0)
        body += EntryText("/Encrypt", ReferenceText(encryptNumber));
    WriteOutput("trailer\r\n" + DictText(body) + "\r\nstartxref\r\n" + NumberText(startXRef) +
                "\r\n%%EOF\r\n");
}

void TkpCustomPDFDocument::WriteOutput(std::string_view Text) {
    FOutputSize += Text.size();
    if (FOutputBuffer.size() + Text.size() <= OutputBlockSize) {
        FOutputBuffer += Text;
        return;
    }
    FlushOutput();
    FOutputBuffer.assign(Text);
    if (FOutputBuffer.size() >= OutputBlockSize)
        FlushOutput();
}

void TkpCustomPDFDocument::FlushOutput() {
    if (FOutputBuffer.empty())
        return;
    // The full buffer goes to the writing thread, and one it has written comes back to be filled.
    FOutputBuffer = FOutput->Write(std::move(FOutputBuffer));
    FOutputBuffer.reserve(OutputBlockSize);
}
