/*
 * Exercises saving a TkpPDFDocument: the exact bytes of a small file, the cross-reference table,
 * which objects get numbers, catalog entries, encryption, compression, name escaping, failed saves
 * and the open and mail steps after a save. The Writer fixture fills Doc through TDocumentBuilder,
 * saves into a scratch folder and reads the bytes back. Many tests then ask qpdf or pdftotext,
 * through helpers, whether readers accept the result. XRefOffsets and TablePointsAtEveryObject
 * parse the written table on their own, so a wrong offset shows even where the whole file is not
 * compared.
 */
#include "kpPDFWriter.h"
#include "kpCodePage.h"
#include "kpDocumentTestHelpers.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

namespace {

// A file that cannot be opened yields an empty string, since the iterators then read nothing.
std::string ReadBytes(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode lets CR LF and any other byte reach the file unchanged.
void WriteBytes(const std::string& File, const std::string& Bytes) {
    std::ofstream(File, std::ios::binary) << Bytes;
}

// The offsets of the table that startxref names, by object number (index 0 is the free entry's).
std::vector<uint64_t> XRefOffsets(const std::string& Pdf) {
    // The last startxref counts, as for a reader; without one there is no table to check.
    const size_t at = Pdf.rfind("startxref\r\n");
    if (at == std::string::npos)
        return {};
    // "startxref\r\n" is 11 bytes long, so the offset number begins 11 bytes after the match.
    const size_t xref = std::strtoull(Pdf.c_str() + at + 11, nullptr, 10);
    // Only a table opening with one subsection from object 0 is parsed; anything else returns
    // empty, which TablePointsAtEveryObject reports as unusable.
    if (Pdf.compare(xref, 8, "xref\r\n0 ") != 0)
        return {};
    // The entry count follows "0 " at byte 8 of the table.
    const size_t count = std::strtoull(Pdf.c_str() + xref + 8, nullptr, 10);
    // Entries begin right after the CR LF that ends the subsection line.
    const size_t first = Pdf.find("\r\n", xref + 8) + 2;
    std::vector<uint64_t> offsets;
    for (size_t i = 0; i < count; ++i)
        offsets.push_back(std::strtoull(Pdf.c_str() + first + 20 * i, nullptr, 10));
    return offsets;
}

// Every table entry points at the CR LF that opens its object, and every object is there once.
::testing::AssertionResult TablePointsAtEveryObject(const std::string& Pdf) {
    const std::vector<uint64_t> offsets = XRefOffsets(Pdf);
    // Below four entries the table cannot hold the free entry plus the catalog, info and page tree
    // seen in OnePageDocumentIsWrittenByteForByte.
    if (offsets.size() < 4)
        return ::testing::AssertionFailure() << "no usable cross-reference table";
    for (size_t n = 1; n < offsets.size(); ++n) {
        // Each object is framed with a leading CR LF and its entry points at that CR LF, so the
        // header includes it; entry 0 is the free entry and is skipped.
        const std::string header = "\r\n" + std::to_string(n) + " 0 obj\r\n";
        if (Pdf.compare(offsets[n], header.size(), header) != 0)
            return ::testing::AssertionFailure() << "entry " << n << " does not point at its object";
        // Searching from one byte past the object finds any second copy of the same header later
        // in the file.
        if (Pdf.find(header, offsets[n] + 1) != std::string::npos)
            return ::testing::AssertionFailure() << "object " << n << " is written twice";
    }
    return ::testing::AssertionSuccess();
}

std::string ProducerText() {
    // Encodes the producer as the writer encodes an info text string, so byte comparisons match
    // whatever that encoding produces.
    return "(" + EncodeTextString(nullptr, AnsiToWide(OutputProducer), TkpCustomPDFDocument::InfoNumber) +
           ")";
}

class Writer : public ::testing::Test {
protected:
    // Build takes Doc, which is declared before it and so already exists; the setup dialog is
    // switched off so SaveToFile does not stop to show it.
    Writer() : Build(Doc) { Doc.SetShowSetupDialog(false); }
    ~Writer() override {
        // These hooks are global and the lambdas tests install capture the test's locals, so they
        // must not outlive the test.
        SetOpenFileHook(nullptr);
        SetSettingsDialogHook(nullptr);
    }

    // Saves and reads the output back.
    std::string Save(const std::string& Name = "out.pdf") {
        // Each call overwrites the same file in Folder unless another name is given.
        Doc.SaveToFile(Folder.File(Name), naUnchanged);
        return ReadBytes(Folder.File(Name));
    }
    // A font and one page showing Text: the store holds font, content and page, in that order.
    TkpPDFIndirectObject* OnePage(const std::string& Text = "Hello") {
        // The page refers to the font by number. In an empty document, output numbering then gives
        // font 4, content 5 and page 6, after catalog, info and page tree.
        const TkpPDFIndirectObject* font = Build.AddFont();
        return Build.AddTextPage(Text, font->ObjectNumber);
    }

    TScratchFolder Folder;
    TkpPDFDocument Doc;
    // Must stay declared after Doc: members are initialized in declaration order and the
    // constructor hands Doc to Build.
    TDocumentBuilder Build;
};

} // namespace

TEST_F(Writer, OnePageDocumentIsWrittenByteForByte) {
    OnePage();
    Doc.SetPDFVersion(pvPDF16); // the header says the document's version, never below 1.4
    const std::string pdf = Save();

    // Expected bytes are assembled object by object, each framed by a leading CR LF and a trailing
    // one after endobj.
    std::string expected = std::string("%PDF-1.6\r\n%\xE2\xE3\xCF\xD3\r\n");
    expected += "\r\n1 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n>>\r\nendobj\r\n";
    expected += "\r\n2 0 obj\r\n<<\r\n/Producer " + ProducerText() + "\r\n>>\r\nendobj\r\n";
    expected += "\r\n3 0 obj\r\n<<\r\n/Type /Pages\r\n/Count 1\r\n/Kids [ 6 0 R ]\r\n>>\r\nendobj\r\n";
    expected +=
        "\r\n4 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /Type1\r\n/BaseFont /Helvetica\r\n>>\r\nendobj\r\n";
    expected += "\r\n5 0 obj\r\n<<\r\n/Length 36\r\n>>\r\nstream\r\nBT /F1 24 Tf 72 700 Td (Hello) Tj "
                "ET\r\nendstream\r\nendobj\r\n";
    expected += "\r\n6 0 obj\r\n<<\r\n/Type /Page\r\n/MediaBox [ 0 0 612 792 ]\r\n/Resources <<\r\n/Font "
                "<<\r\n/F1 4 0 R\r\n>>\r\n>>\r\n/Contents 5 0 R\r\n/Parent 3 0 R\r\n>>\r\nendobj\r\n";
    // startxref names the offset of the xref keyword, which is where the last object ends.
    const size_t startXRef = expected.size();
    expected += "xref\r\n0 7\r\n0000000000 65535 f\r\n";
    // Each entry's offset is where the expected text has the CR LF before that object's header.
    for (int n = 1; n <= 6; ++n)
        expected += XRefEntryText(expected.find("\r\n" + std::to_string(n) + " 0 obj"));
    expected += "trailer\r\n<<\r\n/Size 7\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n>>\r\nstartxref\r\n" +
                std::to_string(startXRef) + "\r\n%%EOF\r\n";
    EXPECT_EQ(pdf, expected);
    // Object 1's CR LF follows the 10-byte version line and the 7-byte comment line: 10 + 7 = 17.
    EXPECT_EQ(XRefOffsets(pdf).at(1), 17u);
    EXPECT_NE(pdf.find("0000000017 00000 n\r\n"), std::string::npos);

    // Beyond the bytes, external readers must accept the file and find the producer and the page
    // text.
    EXPECT_EQ(QpdfCheck(Folder.File("out.pdf")).Status, 0);
    EXPECT_EQ(PdfInfoField(Folder.File("out.pdf"), "Producer"), OutputProducer);
    EXPECT_NE(PdfToText(Folder.File("out.pdf")).find("Hello"), std::string::npos);
}

TEST_F(Writer, TextBuildersAndTableEntries) {
    // Entry lines end in CR LF, as in the written file.
    EXPECT_EQ(EntryText("/Type", "/Pages"), "/Type /Pages\r\n");
    // An empty value drops the entry, key included, rather than writing a bare key.
    EXPECT_EQ(EntryText("/Names", ""), "");
    EXPECT_EQ(ReferenceText(12), "12 0 R");
    EXPECT_EQ(ObjectHeader(7), "7 0 obj");
    EXPECT_EQ(FrameObject(7, "null"), "\r\n7 0 obj\r\nnull\r\nendobj\r\n");
    EXPECT_EQ(DictText("/A 1\r\n"), "<<\r\n/A 1\r\n>>");

    // Offsets are 64-bit: past 2 GiB they are still written, up to the ten digits of an entry.
    const std::pair<uint64_t, const char*> entries[] = {{0, "0000000000 00000 n\r\n"},
                                                        {17, "0000000017 00000 n\r\n"},
                                                        {2147483648ull, "2147483648 00000 n\r\n"},
                                                        {9999999999ull, "9999999999 00000 n\r\n"}};
    for (const auto& [offset, line] : entries) {
        // Each entry is the offset padded to ten digits, a zero generation and n, 20 bytes in all.
        EXPECT_EQ(XRefEntryText(offset), line);
        EXPECT_EQ(XRefEntryText(offset).size(), 20u);
    }
    // Ten billion needs eleven digits, which an entry cannot hold, so XRefEntryText throws with
    // the offset in the message.
    try {
        XRefEntryText(10000000000ull);
        ADD_FAILURE() << "an eleven-digit offset was accepted";
    } catch (const EPDFException& e) {
        EXPECT_EQ(e.Message(), FormatMessage(SOffsetTooLarge, 10000000000ull));
    }
}

TEST_F(Writer, OutputNameGetsPdfExtensionUnlessItHasOne) {
    // The extension test ignores case and looks only at the end of the whole name: .pdf in a
    // folder name, or before another extension, does not count.
    const std::pair<const char*, const char*> cases[] = {{"report", "report.pdf"},
                                                         {"a.Pdf", "a.Pdf"},
                                                         {"OUT.PDF", "OUT.PDF"},
                                                         {"out.txt", "out.txt.pdf"},
                                                         {"dir.pdf/out", "dir.pdf/out.pdf"},
                                                         {"x.pdf.bak", "x.pdf.bak.pdf"}};
    for (const auto& [given, written] : cases)
        EXPECT_EQ(OutputFileName(given), written) << given;

    OnePage();
    // SaveToFile applies the same rule, so only report.pdf is created.
    Doc.SaveToFile(Folder.File("report"), naUnchanged);
    EXPECT_TRUE(FileExists(Folder.File("report.pdf")));
    EXPECT_FALSE(FileExists(Folder.File("report")));
}

TEST_F(Writer, CatalogEntriesFollowTheSettingsInTheirOrder) {
    OnePage();
    // The metadata stream becomes object 7, after the six objects of OnePage's document.
    const TkpPDFIndirectObject* metadata = Build.AddStream("<x:xmpmeta/>");
    Doc.Catalog().Metadata = Build.Ref(metadata->ObjectNumber);
    struct Case {
        TkpPageMode Mode;
        TkpPageLayout Layout;
        const char* Lines;
    };
    // The catalog keeps a fixed order: /Metadata, then /PageMode, then /PageLayout; pmNone and
    // plNone write no entry at all.
    const Case cases[] = {
        {pmNone, plNone, "/Metadata 7 0 R\r\n>>"},
        {pmUseOutlines, plNone, "/Metadata 7 0 R\r\n/PageMode /UseOutlines\r\n>>"},
        {pmFullScreen, plTwoColumnLeft,
         "/Metadata 7 0 R\r\n/PageMode /FullScreen\r\n/PageLayout /TwoColumnLeft\r\n>>"},
    };
    for (const Case& c : cases) {
        Doc.SetPageMode(c.Mode);
        Doc.SetPageLayout(c.Layout);
        // Each case saves over out.pdf and checks the whole catalog up to its closing >>.
        const std::string pdf = Save();
        const std::string catalog = "<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n" + std::string(c.Lines);
        EXPECT_NE(pdf.find("\r\n1 0 obj\r\n" + catalog + "\r\nendobj"), std::string::npos) << c.Lines;
    }

    // The last case's mode and layout stay set, so /PageLayout comes right before
    // /ViewerPreferences and /OpenAction closes the catalog.
    Doc.Catalog().ViewerPreferences->SetFitWindow(true);
    Doc.Catalog().OpenAction = std::make_unique<TkpPDFNameObject>("/Open");
    const std::string pdf = Save();
    EXPECT_NE(
        pdf.find(
            "/PageLayout /TwoColumnLeft\r\n/ViewerPreferences <<\r\n/FitWindow true\r\n>>\r\n/OpenAction "
            "/Open\r\n>>"),
        std::string::npos);
}

TEST_F(Writer, UnusedObjectsAreNeitherNumberedNorWrittenAndReferencesToThemAreNull) {
    TkpPDFIndirectObject* page = OnePage();
    // Added with 0 as its second argument, this object counts as unused. It must get no number and
    // no place in the file even though the page points at it.
    TkpPDFIndirectObject* unused = Build.Add(std::make_unique<TkpPDFNameObject>("/Unused"), 0);
    unused->NewObjectNumber = 5; // left from somewhere else: must not capture references
    DictOf(page)->AddObject("/Thumb", Build.Ref(unused->ObjectNumber));
    const std::string pdf = Save();
    // The stale number is cleared, so /Thumb cannot resolve to whatever object 5 is in this
    // output, here the content stream.
    EXPECT_EQ(unused->NewObjectNumber, 0u);
    EXPECT_EQ(pdf.find("/Unused"), std::string::npos);
    EXPECT_NE(pdf.find("/Thumb null\r\n"), std::string::npos);
    // Size 7 is the free entry plus the six used objects; the unused one takes no slot.
    EXPECT_NE(pdf.find("/Size 7\r\n"), std::string::npos);
    EXPECT_TRUE(TablePointsAtEveryObject(pdf));
}

TEST_F(Writer, TwoSavesGiveTheSameNumbering) {
    OnePage("One");
    OnePage("Two");
    const std::string first = Save("a.pdf");
    // The numbers given by the first save are recorded to compare with the second's.
    std::vector<uint32_t> numbers;
    for (int32_t i = 0; i < Doc.Store().Count(); ++i)
        numbers.push_back(Doc.Store().ObjectAt(i)->NewObjectNumber);
    const std::string second = Save("b.pdf");
    for (int32_t i = 0; i < Doc.Store().Count(); ++i)
        EXPECT_EQ(Doc.Store().ObjectAt(i)->NewObjectNumber, numbers[static_cast<size_t>(i)]);
    // Same numbering and same content must give identical bytes.
    EXPECT_EQ(first, second);
    // Each page brings font, content and page in that order, so the pages are objects 6 and 9
    // after catalog, info and page tree.
    EXPECT_NE(first.find("/Kids [ 6 0 R 9 0 R ]"), std::string::npos);
    EXPECT_EQ(PdfInfoField(Folder.File("a.pdf"), "Pages"), "2");
}

TEST_F(Writer, StatusMessagesAndProgressComeInOrder) {
    OnePage();
    // Progress must still end at 100 although the last object visited is not written.
    Build.Add(std::make_unique<TkpPDFNullObject>(), 0); // the last object is visited but not written
    std::vector<std::string> messages;
    std::vector<int32_t> progress;
    Doc.OnStatusMessage = [&](TkpCustomPDFDocument&, const std::string& Message) {
        messages.push_back(Message);
    };
    Doc.OnIOProgress = [&](TkpCustomPDFDocument&, int32_t Percentage) { progress.push_back(Percentage); };
    Save();
    const std::string name = Folder.File("out.pdf");
    // Messages start with the full file name and end with Save Complete; progress comes in four
    // even steps to 100.
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Saving File " + name, "Building Outlines...", "Building Objects...",
                                        "Writing Pages", "Writing Cross-Reference Table", "Save Complete"}));
    EXPECT_EQ(progress, (std::vector<int32_t>{25, 50, 75, 100}));
}

TEST_F(Writer, EncryptionDictionaryIsTheLastObjectAndTheTrailerNamesIt) {
    const struct {
        TkpPDFEncryptionLevel Level;
        const char* Revision;
    } cases[] = {{el128bit, "R = 3"}, {elAES128bit, "R = 4"}, {elAES256bit, "R = 6"}};
    OnePage("Secret");
    // Set before encryption is switched on: still written encrypted with the output's key.
    Doc.Info().SetTitle(u"Caf\u00e9 report");
    Doc.Encryption().SetEnabled(true);
    Doc.Encryption().SetUserPassword("user");
    Doc.Encryption().SetOwnerPassword("owner");
    // Each case saves the same document again at another level, and qpdf's output must name the
    // listed revision.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Revision);
        Doc.Encryption().SetLevel(c.Level);
        const std::string pdf = Save();

        const std::vector<uint64_t> offsets = XRefOffsets(pdf);
        // Eight entries: the free entry, the six document objects and the encryption dictionary,
        // written last as object 7.
        ASSERT_EQ(offsets.size(), 8u);
        const std::string encryptStart = "\r\n7 0 obj\r\n<<\r\n/Filter /Standard";
        EXPECT_EQ(pdf.compare(offsets[7], encryptStart.size(), encryptStart), 0);
        const size_t trailer = pdf.rfind("trailer\r\n");
        const size_t id = pdf.find("/ID [ <", trailer);
        const size_t encrypt = pdf.find("/Encrypt 7 0 R\r\n>>", trailer);
        ASSERT_NE(id, std::string::npos);
        ASSERT_NE(encrypt, std::string::npos);
        // The trailer carries /ID before /Encrypt, which is its last entry.
        EXPECT_LT(id, encrypt);
        EXPECT_TRUE(TablePointsAtEveryObject(pdf));
        // The page text never appears in clear in the raw bytes.
        EXPECT_EQ(pdf.find("Secret"), std::string::npos);

        const std::string file = Folder.File("out.pdf");
        // Both passwords must open the file and report the same revision.
        for (const char* password : {"user", "owner"}) {
            const auto check = QpdfCheck(file, password);
            EXPECT_EQ(check.Status, 0) << password << check.Output;
            EXPECT_NE(check.Output.find(c.Revision), std::string::npos) << check.Output;
        }
        EXPECT_NE(PdfToText(file, "user").find("Secret"), std::string::npos);
        EXPECT_EQ(PdfInfoField(file, "Title", "user"), "Caf\u00e9 report");
        EXPECT_EQ(PdfInfoField(file, "Producer", "user"), OutputProducer);
    }
}

// Two outputs never share an identifier, so two protected ones never share a key: each save makes a new
// one, also for a document that took one over from its first input.
TEST_F(Writer, EverySaveWritesANewIdentifier) {
    OnePage("Identified");
    // The inherited identifier is 32 characters, used for both strings of the /ID pair.
    const std::string inherited = "<" + std::string(32, 'A') + ">";
    Doc.Trailer().ID = std::make_unique<TkpPDFArrayObject>();
    Doc.Trailer().ID->Add(std::make_unique<TkpPDFStringObject>(inherited, true));
    Doc.Trailer().ID->Add(std::make_unique<TkpPDFStringObject>(inherited, true));
    // Takes the first identifier of the last trailer, the 32 characters after "/ID [ <"; "(none)"
    // marks a file without one.
    const auto firstID = [](const std::string& Pdf) {
        const size_t at = Pdf.find("/ID [ <", Pdf.rfind("trailer\r\n"));
        return at == std::string::npos ? std::string("(none)") : Pdf.substr(at + 7, 32);
    };
    // The set starts with the inherited value, so reusing it or any earlier identifier leaves
    // fewer than five entries after four saves.
    std::set<std::string> ids{std::string(32, 'A')};
    for (bool encrypted : {false, false, true, true}) {
        Doc.Encryption().SetEnabled(encrypted);
        Doc.Encryption().SetLevel(elAES256bit);
        const std::string pdf = Save();
        ids.insert(firstID(pdf));
        // An empty password opens every file, encrypted or not.
        EXPECT_EQ(QpdfCheck(Folder.File("out.pdf"), "").Status, 0);
    }
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_FALSE(ids.contains("(none)"));
}

TEST_F(Writer, CompressedOutputStaysReadable) {
    OnePage("Squeezed");
    Doc.SetCompression(0, 3);
    const std::string pdf = Save();
    // The content is flate-compressed: its text is absent from the raw bytes but pdftotext still
    // extracts it.
    EXPECT_NE(pdf.find("/Filter /FlateDecode\r\n"), std::string::npos);
    EXPECT_EQ(pdf.find("Squeezed"), std::string::npos);
    EXPECT_EQ(QpdfCheck(Folder.File("out.pdf")).Status, 0);
    EXPECT_NE(PdfToText(Folder.File("out.pdf")).find("Squeezed"), std::string::npos);
}

TEST_F(Writer, IndirectObjectMetAsAValueIsWrittenAsAnObjectOfItsOwn) {
    TkpPDFIndirectObject* page = OnePage();
    // Not in any store: it takes the next free number, and a reference to it stands where it was met.
    auto inner = std::make_unique<TkpPDFIndirectObject>(
        Doc.DocumentID(), std::make_unique<TkpPDFNameObject>("/Inner"), 0, 99, true);
    DictOf(page)->AddObject("/PieceInfo", std::move(inner));
    const std::string pdf = Save();
    EXPECT_TRUE(TablePointsAtEveryObject(pdf));
    // It takes number 7, the next after the six stored objects, not its own 99, and its place in
    // the page becomes a reference.
    EXPECT_NE(pdf.find("\r\n7 0 obj\r\n/Inner\r\nendobj\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/PieceInfo 7 0 R\r\n"), std::string::npos);
    // Size counts it: the free entry plus seven objects.
    EXPECT_NE(pdf.find("/Size 8\r\n"), std::string::npos);
    EXPECT_EQ(QpdfCheck(Folder.File("out.pdf")).Status, 0);
}

TEST_F(Writer, StreamMetAsAValueIsWrittenAsAnObjectOfItsOwn) {
    // A stream exists only as an indirect object; written inside the dictionary, no reader could parse it.
    TkpPDFIndirectObject* page = OnePage();
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddInteger("/Length", 6);
    // The stream sits inline in the page dictionary; the output must lift it out as object 7 with
    // its dictionary and data intact.
    DictOf(page)->AddObject("/PieceInfo", std::make_unique<TkpPDFStreamObject>(
                                              std::move(dict), std::make_unique<TkpMemoryStream>("Inside")));
    const std::string pdf = Save();
    EXPECT_TRUE(TablePointsAtEveryObject(pdf));
    EXPECT_NE(pdf.find("\r\n7 0 obj\r\n<<\r\n/Length 6\r\n>>\r\nstream\r\nInside\r\nendstream\r\nendobj\r\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("/PieceInfo 7 0 R\r\n"), std::string::npos);
    EXPECT_EQ(QpdfCheck(Folder.File("out.pdf")).Status, 0);
}

TEST_F(Writer, KeyReadWithoutAValueIsWrittenAsNullAndTheFileReadsBack) {
    LoadPdfText(Doc,
                PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                         "<< /Type /Page /MediaBox [ 0 0 612 792 ] /PieceInfo >>"},
                        "/Root 1 0 R"));
    const std::string pdf = Save();
    // The key read without a value becomes an explicit null, which the reload below accepts.
    EXPECT_NE(pdf.find("/PieceInfo null\r\n"), std::string::npos);
    TkpPDFDocument written;
    ASSERT_NO_THROW(written.LoadFromFile(Folder.File("out.pdf")));
    EXPECT_EQ(written.PageCount(), 1);
    EXPECT_EQ(QpdfCheck(Folder.File("out.pdf")).Status, 0);
}

TEST_F(Writer, NamesAreWrittenSoThatReadersTakeThemBackAndAPageHasOneParent) {
    // The NUL is appended separately because inside a literal it would end the C string.
    const std::string names = std::string("/Im#1 1 /A{b} 2 /\xE9t\xE9 3 /Ok#20x 4 /N") + '\0' + "ul 5";
    LoadPdfText(
        Doc, PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 612 792 ] /Parent 2 0 R /PieceInfo << " +
                          names + " >> >>"},
                     "/Root 1 0 R"));
    const std::string pdf = Save();
    // A stray '#', braces and bytes outside printable ASCII are escaped, an escape stays as it was and NUL,
    // which no name can hold, is dropped.
    for (const char* written : {"/Im#231 1", "/A#7Bb#7D 2", "/#E9t#E9 3", "/Ok#20x 4", "/Nul 5"})
        EXPECT_NE(pdf.find(written), std::string::npos) << written;
    const size_t page = pdf.find("/Type /Page\r\n");
    ASSERT_NE(page, std::string::npos);
    const size_t parent = pdf.find("/Parent", page);
    // After the first /Parent following the page's /Type, no other /Parent may appear in the rest
    // of the file.
    EXPECT_EQ(pdf.find("/Parent", parent + 1), std::string::npos) << "a second /Parent";
    const TToolResult check = QpdfCheck(Folder.File("out.pdf"));
    EXPECT_EQ(check.Status, 0) << check.Output;
    // Exit status 0 is not enough: qpdf must print no warning either.
    EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;
}

TEST_F(Writer, PageWhoseObjectIsABookmarkTooIsWrittenAsAPageAndTheBookmarkDropped) {
    // The page tree's root is a bookmark: read as the one page, it cannot be written as both.
    std::vector<std::string> warnings;
    Doc.OnWarning = [&](TkpCustomPDFDocument&, const std::string& Message) { warnings.push_back(Message); };
    LoadPdfText(Doc, PdfText({"<< /Type /Catalog /Pages 3 0 R /Outlines 2 0 R >>",
                              "<< /Type /Outlines /First 3 0 R /Last 3 0 R /Count 1 >>",
                              "<< /Type /Outline /Title (Chapter) /Parent 2 0 R >>"},
                             "/Root 1 0 R"));
    ASSERT_EQ(Doc.PageCount(), 1);
    EXPECT_EQ(warnings,
              std::vector<std::string>{"The bookmark in object 3 is left out with those below it: its "
                                       "object is a page of the document"});
    Save();
    const TToolResult check = QpdfCheck(Folder.File("out.pdf"));
    EXPECT_EQ(check.Status, 0) << check.Output;
    // qpdf counts exactly one page in the written file.
    EXPECT_EQ(RunTool("qpdf --show-npages " + ShellQuote(Folder.File("out.pdf"))).Output, "1\n");
}

TEST_F(Writer, CatalogEntryLeadingToNothingWrittenIsLeftOutAndTheFileReadsBack) {
    // Object 9 is not in the file: its reference would come out as "/Metadata null", which is refused when
    // read, since /Metadata must be a reference.
    LoadPdfText(Doc, PdfText({"<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R >>",
                              "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>", "<< /Type /Page >>"},
                             "/Root 1 0 R"));
    const std::string pdf = Save();
    // Neither the reference nor a null is written for the entry.
    EXPECT_EQ(pdf.find("/Metadata"), std::string::npos);
    TkpPDFDocument written;
    ASSERT_NO_THROW(written.LoadFromFile(Folder.File("out.pdf")));
    EXPECT_EQ(written.PageCount(), 1);
}

TEST_F(Writer, CancelledSettingsDialogWritesNothing) {
    OnePage();
    Doc.SetShowSetupDialog(true);
    int shown = 0;
    // Cancelling in the dialog stops the save before any file, temporary or final, is created.
    SetSettingsDialogHook([&](TkpCustomPDFDocument&) {
        ++shown;
        return mrCancel;
    });
    Doc.SaveToFile(Folder.File("out.pdf"), naUnchanged);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(std::filesystem::is_empty(Folder.Path()));
}

TEST_F(Writer, FailedSaveLeavesTheExistingFileAndNoTemporaryFile) {
    OnePage();
    auto dict = std::make_unique<TkpPDFDictObject>();
    dict->AddInteger("/Filter", 7); // refused by compression
    Build.AddStream("data", std::move(dict));
    // Compression is switched on so the stream's /Filter is examined while writing.
    Doc.SetCompression(0, 2);
    const std::string target = Folder.File("out.pdf");
    WriteBytes(target, "previous content");
    std::vector<std::string> messages;
    Doc.OnStatusMessage = [&](TkpCustomPDFDocument&, const std::string& Message) {
        messages.push_back(Message);
    };
    // The error escapes SaveToFile while pages are written, with "Writing Pages" as the last
    // message.
    EXPECT_THROW(Doc.SaveToFile(target, naUnchanged), EUnexpectedObjectError);
    EXPECT_EQ(ReadBytes(target), "previous content");
    // The target still holds its old bytes and is the folder's only entry, so no partly written
    // output is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 1);
    EXPECT_EQ(messages.back(), "Writing Pages");

    // A good save then replaces the file whole.
    Doc.Compression().Enabled = false;
    // With compression off the stream passes, and the new file starts with the default 1.4 header.
    EXPECT_EQ(Save().substr(0, 8), "%PDF-1.4");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 1);
}

TEST_F(Writer, FileThatCannotBeCreatedRaisesTheCreationError) {
    OnePage();
    // The folder "missing" does not exist, so creating the file fails with ENOENT.
    const std::string target = Folder.File("missing/out.pdf");
    try {
        Doc.SaveToFile(target, naUnchanged);
        ADD_FAILURE() << "nothing raised";
    } catch (const Exception& e) {
        // The message names the target path and the system's text for the error.
        EXPECT_EQ(e.Message(), FormatMessage(SFCreateError, target.c_str(), std::strerror(ENOENT)));
    }
}

TEST_F(Writer, OpenAfterSaveHandsTheFinishedFileToTheHook) {
    OnePage();
    std::vector<std::string> events;
    Doc.OnStatusMessage = [&](TkpCustomPDFDocument&, const std::string& Message) {
        events.push_back(Message);
    };
    // The hook takes the place of a real viewer and checks that the file is complete when handed
    // over.
    SetOpenFileHook([&](const std::string& FileName) {
        events.push_back("open " + FileName);
        EXPECT_EQ(QpdfCheck(FileName).Status, 0);
    });
    Save();
    // Without SetOpenAfterSave(true) the hook is not called.
    EXPECT_TRUE(std::find(events.begin(), events.end(), "open " + Folder.File("out.pdf")) == events.end());

    Doc.SetOpenAfterSave(true);
    events.clear();
    Doc.SaveToFile(Folder.File("shown"), naUnchanged);
    ASSERT_GE(events.size(), 2u);
    // The hook gets the name with .pdf added, right before the final Save Complete, so the file is
    // already finished.
    EXPECT_EQ(events[events.size() - 2], "open " + Folder.File("shown.pdf"));
    EXPECT_EQ(events.back(), "Save Complete");
}

// A stand-in for the desktop program Program, first in PATH while it lives, that records its arguments one
// per line; Arguments() waits for them.
class TRecordingProgram {
public:
    TRecordingProgram(const TScratchFolder& Folder, const std::string& Program)
        : FRecord(Folder.File("arguments")) {
        const std::string fake = Folder.File(Program);
        // The script writes to a .part file and renames it, so Arguments never reads a
        // half-written record.
        WriteBytes(fake, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                             ShellQuote(FRecord) + ".part\nmv " + ShellQuote(FRecord + ".part") + " " +
                             ShellQuote(FRecord) + "\n");
        // owner_all makes the script executable for the user running the test.
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        FSavedPath = path ? path : "";
        // The folder goes first in PATH so this program is found before any installed one; the
        // destructor puts the old PATH back.
        setenv("PATH", (Folder.Path() + ":" + FSavedPath).c_str(), 1);
    }
    ~TRecordingProgram() { setenv("PATH", FSavedPath.c_str(), 1); }
    std::string Arguments() const {
        // Waits up to 3000 times 10 ms, 30 seconds, since the program may still be running after
        // the call returns.
        for (int i = 0; i < 3000 && !FileExists(FRecord); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadBytes(FRecord);
    }

private:
    std::string FRecord;
    std::string FSavedPath;
};

TEST_F(Writer, DesktopViewerIsStartedWithoutAShell) {
    const TRecordingProgram viewer(Folder, "xdg-open");
    // Spaces, ; and $( ) in the name would run commands if a shell parsed it; the program must
    // receive it as one argument.
    const std::string name = Folder.File("a b; touch injected $(touch injected2).pdf");
    OpenInDesktopViewer(name);
    EXPECT_EQ(viewer.Arguments(), name + "\n");
    // No file named injected may appear in the working directory.
    EXPECT_FALSE(FileExists("injected"));
    EXPECT_FALSE(FileExists("injected2"));
}

TEST_F(Writer, EmailAfterSaveComposesAMessageWithTheFileAttachedWithoutAShell) {
    OnePage();
    const TRecordingProgram mailer(Folder, "xdg-email");
    Doc.SetEMailAfterSave(true);
    TkpEMailInfo& mail = Doc.EMailInfo();
    // A recipient starting with '-' could be read as an option; the expected arguments leave it
    // out.
    mail.RecipientList = {"bob@example.org", "-x", "ann@example.org"};
    mail.CCList = {"eve@example.org"};
    mail.Subject = "Le dossier $(touch injected)";
    mail.Body = {"Bonjour,", "voici le dossier."};
    const std::string name = Folder.File("a b; touch injected.pdf");
    Doc.SaveToFile(name, naUnchanged);
    // Order: --utf8, the CC list, subject, body with its lines joined by newline, the attachment,
    // then the recipients last.
    EXPECT_EQ(mailer.Arguments(), "--utf8\n--cc\neve@example.org\n--subject\nLe dossier $(touch injected)\n"
                                  "--body\nBonjour,\nvoici le dossier.\n--attach\n" +
                                      name + "\nbob@example.org\nann@example.org\n");
    EXPECT_FALSE(FileExists("injected"));

    // Without the setting nothing is mailed.
    Doc.SetEMailAfterSave(false);
    std::vector<std::string> mailed;
    // With a mail hook set, the hook takes the place of the program; it is cleared below because
    // the fixture does not reset it.
    SetMailFileHook([&](const std::string& FileName, const TkpEMailInfo&) { mailed.push_back(FileName); });
    Save();
    EXPECT_TRUE(mailed.empty());
    Doc.SetEMailAfterSave(true);
    Save();
    EXPECT_EQ(mailed, std::vector<std::string>({Folder.File("out.pdf")}));
    SetMailFileHook(nullptr);
}

TEST_F(Writer, SaveReplacesTheFileALinkPointsAtAndKeepsItsPermissions) {
    OnePage();
    const std::string real = Folder.File("real.pdf");
    const std::string link = Folder.File("link.pdf");
    WriteBytes(real, "old");
    std::filesystem::permissions(real, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    // Saving through the link must replace the file it points at and leave the link itself in
    // place.
    std::filesystem::create_symlink(real, link);
    Doc.SaveToFile(link, naUnchanged);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real).substr(0, 8), "%PDF-1.4");
    // The mode bits set before the save survive it.
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
}

TEST_F(Writer, NeedAppearancesModeReachesTheWrittenForm) {
    OnePage();
    auto form = std::make_unique<TkpPDFDictObject>();
    form->AddObject("/Fields", std::make_unique<TkpPDFArrayObject>());
    const TkpPDFIndirectObject* stored = Build.Add(std::move(form));
    // The form is object 7, after the six objects of OnePage's document.
    Doc.Catalog().AcroForm = Build.Ref(stored->ObjectNumber);
    // Cases run in order on the same document, and naUnchanged right after the naTrue save is
    // expected to still give true.
    const std::pair<TkpNeedAppearances, const char*> cases[] = {{naTrue, "/NeedAppearances true"},
                                                                {naUnchanged, "/NeedAppearances true"},
                                                                {naFalse, "/NeedAppearances false"}};
    for (const auto& [mode, entry] : cases) {
        Doc.SaveToFile(Folder.File("form.pdf"), mode);
        const std::string pdf = ReadBytes(Folder.File("form.pdf"));
        EXPECT_NE(pdf.find("/AcroForm 7 0 R\r\n"), std::string::npos);
        EXPECT_NE(pdf.find("\r\n7 0 obj\r\n<<\r\n/Fields [ ]\r\n" + std::string(entry) + "\r\n>>"),
                  std::string::npos)
            << entry;
    }
}
