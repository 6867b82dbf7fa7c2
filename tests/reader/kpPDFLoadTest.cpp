/*
 * Tests how TkpPDFDocument loads PDF files: each test writes a small file into the temporary
 * folder (through PdfText, WritePdf or WriteSparsePdf), loads it, then checks the pages, store
 * objects, warnings or exception messages. The events, warnings and progress are collected through
 * the document's handlers (OnWarning, OnStatusMessage, OnIOProgress, OnPassword), which must be
 * set before LoadFromFile or MergeDocuments. Damaged input is checked both ways. Some cases are
 * expected to load with exact warnings, and some are expected to be refused with an exception
 * whose message begins with the file's path. Some tests turn off SetRebuildDamagedXRef to see the
 * first reading alone. Every test removes the files it wrote.
 */
#include "../document/kpDocumentTestHelpers.h"
#include "kpPDFDoc.h"
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <new>

namespace {

// Builds the path of a file in the "good" folder of the test corpus, whose location comes from
// TESSALY_CORPUS_DIR.
std::string Good(const std::string& Name) {
    return std::string(TESSALY_CORPUS_DIR) + "/good/" + Name;
}

// Writes a PDF with a classic cross-reference table made from the objects given, numbered from 1.
std::string WritePdf(const std::string& Path, const std::vector<std::string>& Objects,
                     const std::string& Trailer) {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before its path is returned and loaded.
    std::ofstream(Path, std::ios::binary) << PdfText(Objects, Trailer);
    return Path;
}

// Collects the warnings Doc gives in Warnings.
void RecordWarnings(TkpCustomPDFDocument& Doc, std::vector<std::string>& Warnings) {
    // Warnings is captured by reference, so it must outlive every load made with Doc; the handler
    // replaces any OnWarning set before.
    Doc.OnWarning = [&Warnings](TkpCustomPDFDocument&, const std::string& Message) {
        Warnings.push_back(Message);
    };
}

// The process id in the name keeps test processes that run at once apart; within one process the
// same Name gives the same path, which is why each test removes its files.
std::string TempPath(const std::string& Name) {
    return (std::filesystem::temp_directory_path() /
            ("tessaly-load-" + std::to_string(getpid()) + "-" + Name))
        .string();
}

} // namespace

// The expected message shows that a name given without an extension is reported with ".pdf" added.
TEST(DocumentLoading, MissingFileNamesTheFileWithItsExtension) {
    TkpPDFDocument document;
    try {
        document.LoadFromFile("/nonexistent/report");
        // Reached only if LoadFromFile returns; an exception of another type escapes the catch and
        // fails the test as well.
        FAIL();
    } catch (const EFileNotFound& e) {
        EXPECT_EQ(e.Message(), "/nonexistent/report.pdf File Not Found");
    }
}

TEST(DocumentLoading, InheritsAttributesFlattensPagesAndReportsInOrder) {
    // Root /Pages with /MediaBox and /Rotate 90; an inner /Pages with /Rotate 0 holding two pages, then a
    // page of its own with its own /MediaBox.
    const std::string path = WritePdf(
        TempPath("tree.pdf"),
        {"<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines >>",
         "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 612 792] /Rotate 90 >>",
         "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /Rotate 0 >>",
         "<< /Type /Page /Parent 3 0 R /Contents 7 0 R /B [] >>", "<< /Type /Page /Parent 3 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>", "<< /Length 0 >>\nstream\n\nendstream"},
        "/Root 1 0 R");
    // Expected: pages 1 and 2 (objects 4 and 5) take the root's /MediaBox, width 612, and the
    // inner node's /Rotate 0 over the root's 90. Page 3 (object 6) takes /Rotate 90 and keeps its
    // own width of 100.
    TkpPDFDocument document;
    std::vector<std::string> events;
    std::vector<int> progress;
    document.OnStatusMessage = [&](TkpCustomPDFDocument&, const std::string& Message) {
        events.push_back(Message);
    };
    document.OnBeginRead = [&](TkpComponent&) { events.push_back("begin"); };
    document.OnEndRead = [&](TkpComponent&) { events.push_back("end"); };
    document.OnIOProgress = [&](TkpCustomPDFDocument&, int32_t Percentage) {
        progress.push_back(Percentage);
    };
    ASSERT_TRUE(document.LoadFromFile(path));
    // The file is removed as soon as it is loaded; the checks below use only what the document
    // holds.
    std::filesystem::remove(path);

    ASSERT_EQ(document.PageCount(), 3);
    EXPECT_EQ(document.PageMode(), pmUseOutlines);
    EXPECT_EQ(document.PageLayout(), plNone);
    const uint32_t expectedNumbers[] = {4, 5, 6};
    for (int i = 0; i < 3; ++i) {
        TkpPDFDictObject* page = document.PageDictionary(i + 1);
        // Pages() lists the page objects in tree order, so the flattening keeps object numbers 4,
        // 5, 6.
        EXPECT_EQ(document.Pages()[static_cast<size_t>(i)]->ObjectNumber, expectedNumbers[i]);
        // The loaded page dictionaries carry no /Parent, and the empty /B of object 4 is dropped
        // as well.
        EXPECT_EQ(page->GetValue("/Parent"), nullptr);
        EXPECT_EQ(page->GetValue("/B"), nullptr);
        // With i = 0 and 1, /Rotate comes from the inner node (0); with i = 2 it comes from the
        // root (90).
        EXPECT_EQ(AsType<TkpPDFIntegerObject>(page->GetValue("/Rotate"))->Value, i < 2 ? 0 : 90);
        auto* box = AsType<TkpPDFArrayObject>(page->GetValue("/MediaBox"));
        ASSERT_NE(box, nullptr);
        // Item 2 of [0 0 612 792] is 612, the width, because the box starts at 0.
        EXPECT_EQ(AsType<TkpPDFIntegerObject>(box->GetItem(2))->Value, i < 2 ? 612 : 100);
    }
    // The contents stream of the first page was loaded and marked used.
    const int32_t contents = document.Store().IndexOf(document.DocumentID(), 7, 0);
    // IndexOf gives a negative index when the store has no such object, hence the assert before
    // ObjectAt.
    ASSERT_GE(contents, 0);
    EXPECT_GT(document.Store().ObjectAt(contents)->UseCount, 0u);

    // The cross-reference status comes before OnBeginRead, and the completion message comes before
    // OnEndRead.
    const std::vector<std::string> expectedEvents = {"Reading Cross-Reference Table",
                                                     "begin",
                                                     "Traversing Pages...",
                                                     "Processing Annotations...",
                                                     "Reading Outlines...",
                                                     "Document read complete. Pages read = 3",
                                                     "end"};
    EXPECT_EQ(events, expectedEvents);
    // Progress is pinned as the exact sequence of values in call order, not as a rising series.
    EXPECT_EQ(progress, (std::vector<int>{10, 75, 30, 90, 60, 100}));
}

TEST(DocumentLoading, InheritedDirectDictionaryBecomesOneObjectThePagesReferTo) {
    // The root holds a direct /Resources that pages 4 and 5 inherit; the inner node's direct one is
    // inherited by page 6 only; page 7 has its own, which stays as it is.
    const std::string path =
        WritePdf(TempPath("inherited.pdf"),
                 {"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [4 0 R 5 0 R 3 0 R] /Count 4 /MediaBox [0 0 612 792] "
                  "/Resources << /Font << /F1 8 0 R >> >> >>",
                  "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 /Resources << /Font << /F2 8 0 "
                  "R >> >> >>",
                  "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>",
                  "<< /Type /Page /Parent 3 0 R >>",
                  "<< /Type /Page /Parent 3 0 R /Resources << /Font << /F3 8 0 R >> >> >>",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                 "/Root 1 0 R");
    // Pages 1 and 2 are objects 4 and 5 under the root, page 3 is object 6 and page 4 is object 7,
    // both under node 3, since the root's kids list 4, 5 and then 3.
    TkpPDFDocument document;
    ASSERT_TRUE(document.LoadFromFile(path));
    std::filesystem::remove(path);
    ASSERT_EQ(document.PageCount(), 4);

    // Page numbers are 1-based, as in PageDictionary.
    auto resources = [&](int32_t Page) { return document.PageDictionary(Page)->GetValue("/Resources"); };
    const auto* shared = AsType<TkpPDFIndirectReference>(resources(1));
    ASSERT_NE(shared, nullptr);
    const auto* second = AsType<TkpPDFIndirectReference>(resources(2));
    ASSERT_NE(second, nullptr);
    // One number for both pages means the root's direct dictionary became a single new object
    // rather than one copy per page.
    EXPECT_EQ(second->ObjectNumber, shared->ObjectNumber);
    // Object 8 is the highest number in the file, so a new object must take a number above it.
    EXPECT_GT(shared->ObjectNumber, 8u) << "a number the file does not use";
    const auto* inner = AsType<TkpPDFIndirectReference>(resources(3));
    ASSERT_NE(inner, nullptr);
    // The inner node's direct dictionary becomes an object of its own, separate from the root's.
    EXPECT_NE(inner->ObjectNumber, shared->ObjectNumber);
    // A page's own /Resources is not turned into an object and stays a direct dictionary.
    EXPECT_TRUE(resources(4)->IsDict());

    // Both new objects must be in the store, marked used, and hold the /Font dictionary they were
    // made from.
    for (const auto* ref : {shared, inner}) {
        const TkpPDFIndirectObject* obj = document.Store().Find(ref);
        ASSERT_NE(obj, nullptr);
        EXPECT_GT(obj->UseCount, 0u);
        const auto* dict = AsType<TkpPDFDictObject>(obj->Value.get());
        ASSERT_NE(dict, nullptr);
        const auto* fonts = AsType<TkpPDFDictObject>(dict->GetValue("/Font"));
        ASSERT_NE(fonts, nullptr);
        // The root's dictionary names its font /F1 and the inner node's names it /F2; both point
        // at object 8.
        const auto* font = AsType<TkpPDFIndirectReference>(fonts->GetValue(ref == shared ? "/F1" : "/F2"));
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->ObjectNumber, 8u);
    }
    // What the dictionary refers to is loaded like a page's own resources.
    const int32_t font = document.Store().IndexOf(document.DocumentID(), 8, 0);
    ASSERT_GE(font, 0);
    EXPECT_GT(document.Store().ObjectAt(font)->UseCount, 0u);
}

TEST(DocumentLoading, StreamDataStaysInTheMappedFileAndOutlivesTheDocument) {
    const std::string content = "BT /F1 12 Tf (Mapped) Tj ET";
    const std::string path =
        WritePdf(TempPath("mapped.pdf"),
                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                  "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
                 "/Root 1 0 R");
    // Declared outside the block so that the clone outlives the document, its reader and the file.
    TkpPDFObjectPtr copy;
    {
        TkpPDFDocument document;
        ASSERT_TRUE(document.LoadFromFile(path));
        const TkpPDFIndirectObject* stored =
            document.Store().ObjectAt(document.Store().IndexOf(document.DocumentID(), 4, 0));
        const auto* stream = AsType<TkpPDFStreamObject>(stored->Value.get());
        ASSERT_NE(stream, nullptr);
        // A non-null owner shows the data is held as a slice of something owned, not as bytes of
        // its own.
        EXPECT_NE(stream->Data->Owner(), nullptr) << "a slice of the mapping, not a copy";
        EXPECT_EQ(stream->Data->View(), content);
        copy = stream->Clone();
        // Same data pointer: the clone shares the bytes with the original instead of copying them.
        EXPECT_EQ(static_cast<TkpPDFStreamObject&>(*copy).Data->View().data(), stream->Data->View().data());
    }
    // Removed only after the document is gone; the copy must still read the content afterwards.
    std::filesystem::remove(path);
    // The document, its reader and the file's name are gone; the copy still reads the bytes.
    EXPECT_EQ(static_cast<TkpPDFStreamObject&>(*copy).Data->View(), content);
}

namespace {

// Writes a one-page file whose content stream (object 4) is Length bytes long: Head, then a hole that the
// file system keeps sparse, so that the file takes little room however long the stream. The length is
// direct, or object 5.
void WriteSparsePdf(const std::string& Path, int64_t Length, bool IndirectLength, const std::string& Head) {
    // The length is written as text either in object 4's dictionary or as the body of object 5.
    const std::string length = std::to_string(Length);
    std::string text = "%PDF-1.4\n";
    std::vector<int64_t> offsets;
    for (const std::string& object :
         {std::string("<< /Type /Catalog /Pages 2 0 R >>"),
          std::string("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
          std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>")}) {
        // The offset is taken before the header is written; after the push, offsets.size() is the
        // object's number, 1 to 3.
        offsets.push_back(static_cast<int64_t>(text.size()));
        text += std::to_string(offsets.size()) + " 0 obj\n" + object + "\nendobj\n";
    }
    offsets.push_back(static_cast<int64_t>(text.size()));
    // Object 4's header and dictionary: its stream data starts at dataStart.
    text += "4 0 obj\n<< /Length " + (IndirectLength ? std::string("5 0 R") : length) + " >>\nstream\n";
    const int64_t dataStart = static_cast<int64_t>(text.size());
    // trunc makes sure a file left from an earlier case with a longer hole does not keep old bytes
    // past the new end.
    std::ofstream file(Path, std::ios::binary | std::ios::trunc);
    file << text << Head;
    // Seeking past the written bytes leaves a gap that reads back as zeros once the tail is
    // written, so the data is Head followed by zeros, Length bytes in all.
    file.seekp(dataStart + Length);
    std::string tail = "\nendstream\nendobj\n";
    // The first byte after the stream data, where "\nendstream" begins.
    const int64_t tailStart = dataStart + Length;
    if (IndirectLength) {
        // Object 5 begins right after object 4's "endobj" line.
        offsets.push_back(tailStart + static_cast<int64_t>(tail.size()));
        tail += "5 0 obj\n" + length + "\nendobj\n";
    }
    const int64_t xref = tailStart + static_cast<int64_t>(tail.size());
    // One subsection from object 0, whose entry is the free head of the list; with an indirect
    // length that makes 6 entries.
    tail += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const int64_t offset : offsets) {
        char line[32];
        // Each entry is 20 bytes: a 10-digit offset, a space, the generation "00000", " n" and "
        // \n". %lld holds offsets past 2^31.
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offset));
        tail += line;
    }
    // startxref gives the offset of the "xref" keyword computed above.
    tail += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    file << tail;
}

} // namespace

// The length is direct in the first run and kept in object 5 in the second; both must be read
// exactly.
TEST(DocumentLoading, StreamLengthsBeyondTwoGigabytesAreReadAsTheyStand) {
    // The data holds "endstream" near its start: taken for unknown, the length would be looked for there
    // (after a scan of the whole file) and the stream cut short with a warning.
    const std::string head = "q Q\nendstream\n";
    // 2^31 + 12345 = 2147495993, just over the largest 32-bit signed value.
    const int64_t length = (int64_t(1) << 31) + 12345;
    for (const bool indirect : {false, true}) {
        SCOPED_TRACE(indirect ? "indirect /Length" : "direct /Length");
        const std::string path = TempPath("sparse.pdf");
        WriteSparsePdf(path, length, indirect, head);
        TkpPDFDocument document;
        std::vector<std::string> warnings;
        RecordWarnings(document, warnings);
        ASSERT_TRUE(document.LoadFromFile(path));
        const int32_t index = document.Store().IndexOf(document.DocumentID(), 4, 0);
        ASSERT_GE(index, 0);
        const auto* stream = AsType<TkpPDFStreamObject>(document.Store().ObjectAt(index)->Value.get());
        ASSERT_NE(stream, nullptr);
        // Size must equal the whole length, not the part up to the "endstream" inside Head.
        EXPECT_EQ(stream->Data->Size(), length);
        EXPECT_NE(stream->Data->Owner(), nullptr) << "a slice of the mapping, not a copy";
        EXPECT_EQ(stream->Data->View().substr(0, head.size()), head);
        EXPECT_EQ(warnings, std::vector<std::string>{});
        // Removed inside the loop, since both runs write the same path.
        std::filesystem::remove(path);
    }
}

// Each of these page trees loads and ends rather than failing or looping.
TEST(DocumentLoading, DamagedPageTreesEndWithoutHanging) {
    // A node that is its own kid, a kid the cross-reference data does not list, and a node without /Type.
    const std::string cyclic =
        WritePdf(TempPath("cycle.pdf"),
                 {"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [2 0 R 3 0 R 9 0 R] /Count 1 >>", "<< /Type /Page >>"},
                 "/Root 1 0 R");
    TkpPDFDocument document;
    // Object 2 lists itself, object 9, which the table does not hold, and the page (object 3);
    // only object 3 counts as a page.
    ASSERT_TRUE(document.LoadFromFile(cyclic));
    EXPECT_EQ(document.PageCount(), 1);
    std::filesystem::remove(cyclic);

    // Without /Type a node with /Kids lists pages.
    const std::string untyped = WritePdf(
        TempPath("untyped.pdf"), {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Kids [] >>"}, "/Root 1 0 R");
    TkpPDFDocument other;
    ASSERT_TRUE(other.LoadFromFile(untyped));
    EXPECT_EQ(other.PageCount(), 0);
    std::filesystem::remove(untyped);
}

// Object 4 is dropped, leaving one page per input, so merging the file twice gives two pages.
TEST(DocumentLoading, ObjectFoundUnderAnotherNumberThanListedIsLeftOut) {
    // The table sends object 4 (a kid) to "3 0 obj" and object 5 (page 3's contents) to "1 0 obj": neither
    // may pass for the object it names, or two objects would share one identity in the merged file.
    std::string text =
        PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                 "<< /Type /Page /MediaBox [0 0 612 792] /Contents 5 0 R >>",
                 "<< /Type /Page /MediaBox [0 0 100 100] >>", "<< /Length 0 >>\nstream\n\nendstream"},
                "/Root 1 0 R");
    // The table still points at this place, so object 4's entry now leads to a header that says 3.
    text.replace(text.find("4 0 obj"), 7, "3 0 obj");
    // Likewise, object 5's entry leads to a header that says 1, so page 3's contents are dropped.
    text.replace(text.find("5 0 obj"), 7, "1 0 obj");
    const std::string path = TempPath("mislabelled.pdf");
    const std::string output = TempPath("mislabelled-out.pdf");
    std::ofstream(path, std::ios::binary) << text;

    TkpPDFDocument document;
    document.SetShowSetupDialog(false);
    // With rebuilding, the table would be made from the headers; this is what happens without.
    document.SetRebuildDamagedXRef(false);
    std::vector<std::string> warnings;
    RecordWarnings(document, warnings);
    // The same file is merged twice, as two inputs.
    document.MergeDocuments({path, path});
    EXPECT_EQ(document.PageCount(), 2);
    // Each input's warnings, behind its name.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The warning for object 5 is expected before the one for object 4.
    const std::vector<std::string> once{
        name + ": The cross-reference entry of object 5 leads to \"1\" instead; the object is left out",
        name + ": The cross-reference entry of object 4 leads to \"3\" instead; the object is left out"};
    // The same file merged twice gives the same two warnings twice, in input order.
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(warnings, twice);
    document.SaveToFile(output, naUnchanged);
    // qpdf's check must accept the merged output, which shows no two objects share one identity in
    // it.
    EXPECT_EQ(QpdfCheck(output).Status, 0);
    TkpPDFDocument written;
    // The written file must load again, with both pages.
    ASSERT_NO_THROW(written.LoadFromFile(output));
    EXPECT_EQ(written.PageCount(), 2);
    std::filesystem::remove(path);
    std::filesystem::remove(output);
}

TEST(DocumentLoading, InformationDictionaryInALoopOfReferencesIsLeftOut) {
    // /Info is object 3, whose /Next points back at object 3, so following references never ends.
    const std::string path =
        WritePdf(TempPath("info-loop.pdf"),
                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                  "<< /Title (Looped) /Next 3 0 R >>", "<< /Type /Page >>"},
                 "/Root 1 0 R /Info 3 0 R");
    TkpPDFDocument document;
    std::vector<std::string> warnings;
    RecordWarnings(document, warnings);
    ASSERT_TRUE(document.LoadFromFile(path));
    EXPECT_EQ(document.PageCount(), 1);
    // The loop is stopped by the nesting limit of 256 levels, and the load goes on without the
    // information dictionary.
    EXPECT_EQ(warnings, std::vector<std::string>{"The document information dictionary cannot be read (PDF "
                                                 "objects nested too deeply (more than 256 levels)); it is "
                                                 "left out"});
    // The information dictionary is left empty rather than missing.
    EXPECT_EQ(document.Info().Dictionary->Count(), 0);
    std::filesystem::remove(path);
}

TEST(DocumentLoading, CatalogOffsetThatMissesTheObjectHeaderIsRefused) {
    // The table sends object 1 to its dictionary, past "1 0 obj": what is read there is no indirect object.
    std::string text =
        PdfText({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, "/Root 1 0 R");
    const std::string header = "%PDF-1.4\n1 0 obj\n";
    // The header "%PDF-1.4\n1 0 obj\n" is 9 + 8 = 17 bytes, so object 1's entry 0000000009 becomes
    // "00000000" + "17", still ten digits, and points at "<<" past "1 0 obj".
    text.replace(text.find("0000000009 00000 n"), 10, "00000000" + std::to_string(header.size()));
    const std::string path = TempPath("headless.pdf");
    std::ofstream(path, std::ios::binary) << text;
    TkpPDFDocument document;
    // With rebuilding off, the wrong offset is read as it stands and the load is refused.
    document.SetRebuildDamagedXRef(false);
    try {
        document.LoadFromFile(path);
        FAIL();
    } catch (const EUnexpectedObjectError& e) {
        EXPECT_EQ(e.Message(), path + ": The catalog (object 1) is no dictionary");
    }
    // By default the table is rebuilt from the object headers, and the file loads.
    TkpPDFDocument rebuilt;
    std::vector<std::string> warnings;
    rebuilt.OnWarning = [&](TkpCustomPDFDocument&, const std::string& Message) {
        warnings.push_back(Message);
    };
    // The second document keeps rebuilding on by default; the scan finds "1 0 obj" again and the
    // file loads with the single warning below.
    ASSERT_TRUE(rebuilt.LoadFromFile(path));
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "The cross-reference data is damaged; it was rebuilt by scanning the file"});
    std::filesystem::remove(path);
}

// Corpus files must load with their known page counts.
TEST(DocumentLoading, RealFilesLoadWithTheirPageCounts) {
    // A classic table, a cross-reference stream with object streams, and a hybrid file.
    const std::pair<const char*, int> files[] = {{"ex-bookmarks_1.pdf", 30},
                                                 {"c-object-streams.pdf", 30},
                                                 {"hybrid-xref.pdf", 30},
                                                 {"compress-objstm-xref.pdf", 1}};
    for (const auto& [name, pages] : files) {
        // A missing corpus file fails with its name instead of as a load error.
        if (!std::filesystem::exists(Good(name)))
            FAIL() << name;
        TkpPDFDocument document;
        ASSERT_TRUE(document.LoadFromFile(Good(name))) << name;
        EXPECT_EQ(document.PageCount(), pages) << name;
    }
}

TEST(DocumentLoading, PasswordLoopAsksUntilAcceptedOrGivenUp) {
    const std::string path = TempPath("protected.pdf");
    // qpdf writes an encrypted copy with user password "user", owner password "owner", 128-bit
    // keys and no AES; the test stops if it fails.
    ASSERT_EQ(std::system(("qpdf --allow-weak-crypto --object-streams=generate --encrypt user owner 128 "
                           "--use-aes=n -- '" +
                           Good("minimal-1.pdf") + "' '" + path + "'")
                              .c_str()),
              0);
    {
        // Wrong, then the user password: opened on the second try, as a user (not the owner).
        TkpPDFDocument document;
        std::vector<int32_t> tries;
        // Tries counts the earlier attempts, so the first call gets 0.
        document.OnPassword = [&](TkpComponent&, std::string& Password, bool&, int32_t Tries) {
            tries.push_back(Tries);
            Password = Tries == 0 ? "wrong" : "user";
        };
        EXPECT_TRUE(document.LoadFromFile(path));
        // The handler is called once more after "wrong" is refused and not again once "user" is
        // accepted.
        EXPECT_EQ(tries, (std::vector<int32_t>{0, 1}));
        EXPECT_TRUE(document.IsEncrypted());
        // The file is opened with the user password, so the document is not opened as its owner.
        EXPECT_FALSE(document.IsOwner());
        EXPECT_EQ(document.PageCount(), 1);
    }
    {
        TkpPDFDocument document;
        // Setting Continue to false gives up: LoadFromFile returns false, and nothing is loaded.
        document.OnPassword = [&](TkpComponent&, std::string&, bool& Continue, int32_t) { Continue = false; };
        EXPECT_FALSE(document.LoadFromFile(path));
        EXPECT_FALSE(document.IsLoaded());
        EXPECT_EQ(document.PageCount(), 0);
    }
    {
        // Without a handler only the empty password is tried: loaded, but without pages.
        TkpPDFDocument document;
        // Without a handler the load still returns true, but with no pages.
        EXPECT_TRUE(document.LoadFromFile(path));
        EXPECT_EQ(document.PageCount(), 0);
    }
    std::filesystem::remove(path);
}

namespace {

// A page tree of Levels nodes of /Pages, each the only kid of the one above, over one page.
std::vector<std::string> PageChain(int Levels) {
    // Objects are numbered from 1: the catalog is 1, node i is object 2 + i and lists object 3 +
    // i, and the page is object Levels + 2.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int i = 0; i < Levels; ++i)
        objects.push_back("<< /Type /Pages /Kids [" + std::to_string(3 + i) + " 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /MediaBox [0 0 100 100] >>");
    return objects;
}

} // namespace

TEST(DocumentLoading, PageTreeThatWouldLosePagesIsRefusedNamingFileAndObject) {
    struct Case {
        const char* What;
        std::vector<std::string> Objects;
        std::string Message; // after "<file>: "
    };
    const Case cases[] = {
        {"more /Pages levels than the limit", PageChain(257),
         "Page tree too large: more than 256 levels of /Pages above object 259"},
        {"/Kids behind a reference to a dictionary",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R /Count 1 >>",
          "<< /Type /Page /MediaBox [0 0 100 100] >>"},
         "The /Kids of page tree node 2 is no array (object 3)"},
        {"/Kids that is a number",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 4 /Count 1 >>"},
         "The /Kids of page tree node 2 is no array (object 2)"},
        {"a kid that is no dictionary",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "[ 1 2 ]"},
         "The page tree lists object 3, which is no dictionary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = WritePdf(TempPath("tree.pdf"), c.Objects, "/Root 1 0 R");
        TkpPDFDocument document;
        try {
            document.LoadFromFile(path);
            // ADD_FAILURE, not FAIL, so the loop goes on and removes the file.
            ADD_FAILURE() << "loaded with " << document.PageCount() << " pages";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), path + ": " + c.Message);
        }
        std::filesystem::remove(path);
    }
}

TEST(DocumentLoading, PagesUpToTheLimitsAndUntypedOnesLoad) {
    struct Case {
        const char* What;
        std::vector<std::string> Objects;
    };
    // 256 levels is the most the loader accepts, one less than the refused case.
    const Case cases[] = {
        {"256 levels of /Pages", PageChain(256)},
        {"/Kids behind a reference to an array",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 3 0 R /Count 1 >>", "[4 0 R]",
          "<< /Type /Page /MediaBox [0 0 100 100] >>"}},
        {"a page and a node without /Type",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Kids [3 0 R] /Count 1 >>",
          "<< /MediaBox [0 0 100 100] >>"}},
        {"a page with another /Type",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Pagee /MediaBox [0 0 100 100] >>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = WritePdf(TempPath("tree.pdf"), c.Objects, "/Root 1 0 R");
        TkpPDFDocument document;
        ASSERT_TRUE(document.LoadFromFile(path));
        ASSERT_EQ(document.PageCount(), 1);
        // The merge and the writer know a page by its /Type.
        const auto* type = AsType<TkpPDFNameObject>(document.PageDictionary(1)->GetValue("/Type"));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->Value, "/Page");
        std::filesystem::remove(path);
    }
}

TEST(DocumentLoading, DamagedPageTreesGiveThePagesTheFileHolds) {
    struct Case {
        const char* What;
        std::vector<std::string> Objects;
        std::vector<std::string> MediaBoxWidths; // of the pages read, in order
        std::string Warning;                     // the one warning expected, or empty
    };
    const std::string page100 = "<< /Type /Page /MediaBox [0 0 100 100] >>";
    const std::string page200 = "<< /Type /Page /MediaBox [0 0 200 200] >>";
    // In every case the file loads; the pages read and the one warning, if any, are checked.
    const Case cases[] = {
        {"a page written into /Kids",
         {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 200 200] >>] /Count 2 >>", page100},
         {"100", "200"},
         ""},
        {"a kid the file does not hold",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 2 >>", page100},
         {"100"},
         "The page tree lists object 9, which the file does not hold; it is left out"},
        {"a tree that loops without a page",
         {"<< /Type /Catalog /Pages 3 0 R >>", page200, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page100},
         {"200", "100"},
         "The page tree is damaged and leads to no page; the 2 page objects of the file are taken in their "
         "order"},
        {"no /Pages at all",
         {"<< /Type /Catalog >>", page100},
         {"100"},
         "The page tree is damaged and leads to no page; the 1 page objects of the file are taken in their "
         "order"},
        {"a sound tree without pages stays empty",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", page100},
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = WritePdf(TempPath("tree.pdf"), c.Objects, "/Root 1 0 R");
        TkpPDFDocument document;
        std::vector<std::string> warnings;
        RecordWarnings(document, warnings);
        ASSERT_TRUE(document.LoadFromFile(path));
        std::vector<std::string> widths;
        // Page numbers run from 1 to PageCount inclusive.
        for (int32_t p = 1; p <= document.PageCount(); ++p) {
            const auto* box = AsType<TkpPDFArrayObject>(document.PageDictionary(p)->GetValue("/MediaBox"));
            ASSERT_NE(box, nullptr);
            widths.push_back(std::to_string(AsType<TkpPDFIntegerObject>(box->GetItem(2))->Value));
        }
        EXPECT_EQ(widths, c.MediaBoxWidths);
        EXPECT_EQ(warnings,
                  c.Warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Warning});
        std::filesystem::remove(path);
    }
}

TEST(DocumentLoading, DamagedObjectsAndHeadersAreReadAround) {
    // Object 4 holds "10P1", which is no number; it is reached through the page's /PieceInfo.
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /MediaBox [0 0 100 100] /PieceInfo 4 0 R >>", "<< /Private 10P1 >>"};
    struct Case {
        const char* What;
        std::string Header; // replaces "%PDF-1.4"
        std::vector<std::string> Warnings;
    };
    const std::string objectWarning =
        "Object 4 cannot be read ('10P1' is not a valid integer value); it is taken as null";
    // Both cases load one page at version 1.4; the unreadable header adds its warning before the
    // object's.
    const Case cases[] = {
        {"a damaged object", "%PDF-1.4", {objectWarning}},
        {"no readable header",
         "%PDX-1.4",
         {"Invalid PDF Header (%PDX-1.4); the file is read as PDF 1.4", objectWarning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::string text = PdfText(objects, "/Root 1 0 R");
        // The first 8 characters are exactly "%PDF-1.4", replaced by the case's header.
        text.replace(0, 8, c.Header);
        const std::string path = TempPath("damaged.pdf");
        std::ofstream(path, std::ios::binary) << text;
        TkpPDFDocument document;
        std::vector<std::string> warnings;
        RecordWarnings(document, warnings);
        ASSERT_TRUE(document.LoadFromFile(path));
        EXPECT_EQ(document.PageCount(), 1);
        EXPECT_EQ(document.PDFVersion(), pvPDF14);
        EXPECT_EQ(warnings, c.Warnings);
        std::filesystem::remove(path);
    }
    // What cannot be read as a PDF file without its header is still called no PDF file.
    const std::string path = TempPath("letter.pdf");
    // The file has neither a PDF header nor anything else a PDF reader can read.
    std::ofstream(path, std::ios::binary) << "Dear reader,\nthis is no PDF file.\n";
    TkpPDFDocument document;
    try {
        document.LoadFromFile(path);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        // The message quotes the first word of the file, "Dear", as the header found.
        EXPECT_EQ(e.Message(), path + ": Invalid PDF Header (Dear)");
    }
    std::filesystem::remove(path);
}

TEST(DocumentLoading, DamagedSyntaxIsPassedOverInASecondReading) {
    const std::string rebuilt = "The cross-reference data is damaged; it was rebuilt by scanning the file";
    const std::string passedOver = "The syntax of object 1 is damaged; what cannot be read is passed over";
    std::string nested;
    // Each level carries "1 0 R 0 R", a reference with a number too many, so there is a fault on
    // every one of the 200 levels.
    for (int i = 0; i < 200; ++i)
        nested += "<< /A 1 0 R 0 R /B ";
    // "1" gives the innermost /B a value, and the 200 ">" close the 200 levels opened.
    nested += "1" + std::string(200, '>');
    struct Case {
        const char* What;
        std::string Catalog;
        std::string Refusal; // empty: loads with its page
    };
    // Each catalog is damaged in one way; the loader must either recover with the two warnings
    // below or refuse with the case's message.
    const Case cases[] = {
        {"a reference with one number too many", "<< /X 3 0 R 0 R /Pages 2 0 R /Type /Catalog >>", ""},
        {"a value that is no object", "<< /Type /Catalog /Bad 10P1 /Pages 2 0 R >>", ""},
        {"more faults than one object may have", "<< /Type /Catalog /Pages 2 0 R 1 2 3 4 5 6 7 8 9 >>",
         "The catalog (object 1) is no dictionary"},
        // Read once per level, not once per level above: it ends at once.
        {"faults at every level of a deep nesting", "<< /Type /Catalog /Pages 2 0 R /Deep " + nested + " >>",
         "The catalog (object 1) is no dictionary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = WritePdf(TempPath("syntax.pdf"),
                                          {c.Catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /MediaBox [0 0 100 100] >>"},
                                          "/Root 1 0 R");
        TkpPDFDocument document;
        std::vector<std::string> warnings;
        RecordWarnings(document, warnings);
        try {
            document.LoadFromFile(path);
            // Reaching this line means the file loaded, which only cases without a refusal may do.
            EXPECT_EQ(c.Refusal, "");
            EXPECT_EQ(document.PageCount(), 1);
            // Only the reading that counts is told of.
            EXPECT_EQ(warnings, (std::vector<std::string>{rebuilt, passedOver}));
        } catch (const Exception& e) {
            // The fault of the first reading is what is wrong with the file.
            EXPECT_EQ(e.Message(), path + ": " + c.Refusal);
        }
        std::filesystem::remove(path);
    }
}

TEST(DocumentLoading, OddCatalogAndTrailerValues) {
    const std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R /Metadata << /Type /Metadata >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /MediaBox [0 0 100 100] >>"};
    // A direct /Metadata can be no stream: it is left out with a warning.
    const std::string path = WritePdf(TempPath("catalog.pdf"), objects, "/Root 1 0 R /ID null");
    TkpPDFDocument document;
    std::vector<std::string> warnings;
    RecordWarnings(document, warnings);
    ASSERT_TRUE(document.LoadFromFile(path));
    EXPECT_EQ(document.PageCount(), 1);
    // The direct /Metadata dictionary is dropped, leaving the catalog without metadata.
    EXPECT_EQ(document.Catalog().Metadata, nullptr);
    EXPECT_EQ(warnings, std::vector<std::string>{"The catalog's /Metadata is no stream; it is left out"});

    // A /Root that is no reference leaves the catalog to be found by scanning the file.
    const std::string root = WritePdf(TempPath("root.pdf"), objects, "/Root 7");
    TkpPDFDocument other;
    ASSERT_TRUE(other.LoadFromFile(root));
    EXPECT_EQ(other.PageCount(), 1);
    std::filesystem::remove(path);
    std::filesystem::remove(root);
}

TEST(DocumentLoading, InputsThatAreNoFilesSaySo) {
    TScratchFolder folder;
    const std::string fifo = folder.File("pipe.pdf");
    // mkfifo makes a named pipe readable only by its owner (0600); the test stops if it cannot be
    // made.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = folder.File("folder.pdf");
    std::filesystem::create_directory(dir);
    const std::string device = folder.File("device.pdf");
    // The symbolic link leads to /dev/zero, so the loader must report a device, not read endless
    // zeros.
    std::filesystem::create_symlink("/dev/zero", device);
    // Each input must be refused with EFileNotFound and a message that says what the path is.
    const std::pair<std::string, std::string> cases[] = {
        {dir, dir + " is a folder, not a file"},
        {fifo, fifo + " is a named pipe (FIFO), not a file"},
        {device, device + " is a device, not a file"},
        {folder.File("missing.pdf"), folder.File("missing.pdf") + " File Not Found"},
    };
    for (const auto& [input, message] : cases) {
        TkpPDFDocument document;
        // MessageOf runs the call and gives the message of the EFileNotFound it throws.
        EXPECT_EQ(MessageOf<EFileNotFound>([&] { document.LoadFromFile(input); }), message);
    }
}

TEST(DocumentLoading, LongValuesAreCutInMessages) {
    // A number of a hundred thousand digits is echoed in part only.
    const std::string digits(100000, '7');
    const std::string path = WritePdf(TempPath("number.pdf"),
                                      {"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count " + digits + " >>",
                                       "<< /Type /Page /MediaBox [0 0 100 100] >>"},
                                      "/Root 1 0 R");
    TkpPDFDocument document;
    // Read as it stands: a second, forgiving reading would pass the number over.
    document.SetRebuildDamagedXRef(false);
    const std::string message = MessageOf<EConvertError>([&] { document.LoadFromFile(path); });
    // The message is cut to at most MaxMessageLength.
    EXPECT_LE(message.size(), MaxMessageLength);
    // The first 37 digits are quoted, then "...", with the path in front.
    EXPECT_EQ(message, path + ": '" + digits.substr(0, 37) + "...' is not a valid integer value");
    std::filesystem::remove(path);
}

TEST(DocumentLoading, MemoryThatRunsOutIsSaidInWords) {
    const std::string path =
        WritePdf(TempPath("memory.pdf"),
                 {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /MediaBox [0 0 100 100] >>"},
                 "/Root 1 0 R");
    // The allocation that fails is simulated by a status handler, called amid reading and merging.
    const auto failAt = [](const std::string& Status) {
        return [Status](TkpCustomPDFDocument&, const std::string& Message) {
            if (Message == Status)
                throw std::bad_alloc();
        };
    };
    TkpPDFDocument reading;
    reading.OnStatusMessage = failAt("Traversing Pages...");
    // A std::bad_alloc while reading becomes EOutOfMemory, saying "read" and naming the file.
    EXPECT_EQ(MessageOf<EOutOfMemory>([&] { reading.LoadFromFile(path); }),
              "Not enough memory to read " + path);
    TkpPDFDocument merging;
    // "Appending Pages..." is the status the test uses to make the merge fail.
    merging.OnStatusMessage = failAt("Appending Pages...");
    // The same failure during a merge says "merge" and names the input file.
    EXPECT_EQ(MessageOf<EOutOfMemory>([&] {
                  merging.MergeDocuments({path, path});
              }),
              "Not enough memory to merge " + path);
    std::filesystem::remove(path);
}
