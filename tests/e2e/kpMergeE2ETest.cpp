// Merging real files through the engine and judging the output with qpdf and poppler.
#include "E2EHelpers.h"
#include "kpPDFDoc.h"
#include "kpPDFMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

std::string Good(const std::string& Name) {
    return std::string(TESSALY_CORPUS_DIR) + "/good/" + Name;
}

// The one-page file every corpus file is merged with.
const char* const OnePageFile = "minimal-1.pdf";

std::string ReadBytes(const std::string& File) {
    std::ifstream in(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string PdfText(const std::string& File) {
    return RunCommand("timeout 60 pdftotext " + Quote(File) + " -").Stdout;
}

// The text of each page of File, as pdftotext separates them (a form feed after every page).
std::vector<std::string> PageTexts(const std::string& File) {
    const std::string text = PdfText(File);
    std::vector<std::string> pages;
    size_t start = 0;
    for (size_t feed = text.find('\f'); feed != std::string::npos; feed = text.find('\f', start)) {
        pages.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    return pages;
}

// Every page of File rendered at a low resolution, in page order.
std::vector<std::string> PagePixels(const std::string& File, const std::string& Folder) {
    std::filesystem::create_directories(Folder);
    RunCommand("timeout 120 pdftoppm -r 30 " + Quote(File) + " " + Quote(Folder + "/page"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.push_back(entry.path().string());
    // page-1 ... page-9 or page-01 ...: the same width within one file, so plain order is page order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> pages;
    for (const std::string& name : names)
        pages.push_back(ReadBytes(name));
    return pages;
}

// Merges Inputs (corpus names) into Output; returns the engine's message, or "" when all went well.
std::string MergeFiles(TkpCustomPDFDocument& Doc, const std::vector<std::string>& Inputs,
                       const std::string& Output) {
    std::vector<std::string> files;
    for (const std::string& input : Inputs)
        files.push_back(Good(input));
    Doc.SetShowSetupDialog(false);
    try {
        Doc.MergeDocuments(files);
        Doc.SaveToFile(Output, naUnchanged);
    } catch (const Exception& e) {
        return e.Message().empty() ? "(empty message)" : e.Message();
    }
    return std::string();
}

// The corpus's own record of each good file: page count ("?" when pdfinfo could not tell) and encryption.
class MergeE2E : public ::testing::Test {
protected:
    TTempDir Dir;
    TkpPDFDocument Doc;
};

} // namespace

TEST_F(MergeE2E, MergedFilesKeepTheirPagesTextAndPixelsInOrder) {
    const std::vector<std::string> inputs = {OnePageFile,
                                             "ex-overlay-page_in.pdf",
                                             "boxes2.pdf",
                                             "ex-count-strings_in.pdf",
                                             "annotations-rotated-90.pdf",
                                             "form-filled-by-acrobat-out.pdf"};
    const std::string output = Dir.Path() + "/merged.pdf";
    std::vector<std::string> messages;
    std::vector<std::string> progress;
    Doc.OnStatusMessage = [&](TkpCustomPDFDocument&, const std::string& Message) {
        messages.push_back(Message);
    };
    Doc.OnOperationProgress = [&](TkpCustomPDFDocument&, TkpOperation Operation, int32_t Current,
                                  int32_t Total) {
        if (Operation == opMerge)
            progress.push_back(std::to_string(Current) + "/" + std::to_string(Total));
    };
    ASSERT_EQ(MergeFiles(Doc, inputs, output), "");

    EXPECT_EQ(progress, (std::vector<std::string>{"2/6", "3/6", "4/6", "5/6", "6/6"}));
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Merging File: boxes2.pdf"), 1);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "6 documents merged successfully"), messages.end());
    EXPECT_EQ(Doc.PDFVersion(), pvPDF16); // the highest input version
    EXPECT_EQ(ReadBytes(output).substr(0, 8), "%PDF-1.6");

    EXPECT_TRUE(QpdfCheckPasses(output));
    EXPECT_EQ(PdfPageCount(output), 1 + 4 + 5 + 2 + 1 + 3);
    std::string expectedText;
    std::vector<std::string> expectedPixels;
    for (size_t i = 0; i < inputs.size(); ++i) {
        expectedText += PdfText(Good(inputs[i]));
        for (std::string& page : PagePixels(Good(inputs[i]), Dir.Path() + "/in" + std::to_string(i)))
            expectedPixels.push_back(std::move(page));
    }
    EXPECT_EQ(PdfText(output), expectedText);
    const std::vector<std::string> pixels = PagePixels(output, Dir.Path() + "/out");
    ASSERT_EQ(pixels.size(), expectedPixels.size());
    for (size_t p = 0; p < pixels.size(); ++p)
        EXPECT_TRUE(pixels[p] == expectedPixels[p]) << "page " << p + 1 << " renders differently";
}

TEST_F(MergeE2E, FileMergedWithItselfHoldsItsPagesTwice) {
    const std::string output = Dir.Path() + "/twice.pdf";
    ASSERT_EQ(MergeFiles(Doc, {"ex-count-strings_in.pdf", "ex-count-strings_in.pdf"}, output), "");
    EXPECT_TRUE(QpdfCheckPasses(output));
    EXPECT_EQ(PdfPageCount(output), 4);
    const std::string once = PdfText(Good("ex-count-strings_in.pdf"));
    EXPECT_EQ(PdfText(output), once + once);
}

TEST_F(MergeE2E, ProtectedInputNeedsItsPassword) {
    const std::string locked = Dir.Path() + "/locked.pdf";
    ASSERT_EQ(RunCommand("qpdf --allow-weak-crypto --encrypt secret owner 128 --use-aes=n -- " +
                         Quote(Good("ex-count-strings_in.pdf")) + " " + Quote(locked))
                  .Status,
              0);
    const std::vector<std::string> files = {Good(OnePageFile), locked};
    Doc.SetShowSetupDialog(false);

    // Without a handler only the empty password is tried: the input has no pages.
    try {
        Doc.MergeDocuments(files);
        ADD_FAILURE() << "nothing raised";
    } catch (const EInvalidPageError& e) {
        EXPECT_EQ(e.Message(), locked + ": Invalid page range (1-0)");
    }

    // A handler that gives up ends the merge quietly after the first input.
    std::vector<std::string> messages;
    Doc.OnStatusMessage = [&](TkpCustomPDFDocument&, const std::string& Message) {
        messages.push_back(Message);
    };
    Doc.OnPassword = [](TkpComponent&, std::string&, bool& Continue, int32_t) { Continue = false; };
    Doc.MergeDocuments(files);
    EXPECT_EQ(Doc.PageCount(), 1);
    EXPECT_EQ(messages.back(), "Merging File: locked.pdf");

    // The right password opens it.
    Doc.OnPassword = [](TkpComponent&, std::string& Password, bool& Continue, int32_t) {
        Password = "secret";
        Continue = true;
    };
    const std::string output = Dir.Path() + "/opened.pdf";
    Doc.MergeDocuments(files);
    Doc.SaveToFile(output, naUnchanged);
    EXPECT_TRUE(QpdfCheckPasses(output));
    EXPECT_EQ(PdfText(output), PdfText(Good(OnePageFile)) + PdfText(Good("ex-count-strings_in.pdf")));
}

// Later inputs are read ahead on other threads; what reaches the caller still comes from the merging
// thread, input by input: the warnings in input order, the password question when the merge gets there.
TEST_F(MergeE2E, InputsReadAheadReportOnTheMergingThreadInInputOrder) {
    const std::string locked = Dir.Path() + "/locked.pdf";
    ASSERT_EQ(RunCommand("qpdf --encrypt secret owner 256 -- " + Quote(Good("ex-count-strings_in.pdf")) +
                         " " + Quote(locked))
                  .Status,
              0);
    // Each of the damaged ones gives one warning as it is read.
    const std::vector<std::string> files = {Good("bad-xref.pdf"), Good(OnePageFile), Good("good17.pdf"),
                                            locked, Good("good18.pdf")};
    const std::thread::id merging = std::this_thread::get_id();
    std::vector<std::string> heard;
    Doc.SetShowSetupDialog(false);
    Doc.OnWarning = [&](TkpCustomPDFDocument&, const std::string& Warning) {
        EXPECT_EQ(std::this_thread::get_id(), merging);
        heard.push_back(Warning.substr(0, Warning.find(':')));
    };
    Doc.OnPassword = [&](TkpComponent&, std::string& Password, bool& Continue, int32_t) {
        EXPECT_EQ(std::this_thread::get_id(), merging);
        heard.push_back("password");
        Password = "secret";
        Continue = true;
    };
    Doc.MergeDocuments(files);
    EXPECT_EQ(heard, (std::vector<std::string>{"bad-xref.pdf", "good17.pdf", "password", "good18.pdf"}));
    const std::string output = Dir.Path() + "/read-ahead.pdf";
    Doc.SaveToFile(output, naUnchanged);
    EXPECT_TRUE(QpdfCheckPasses(output));
    std::string expected;
    for (const std::string& file : files)
        expected += PdfText(file == locked ? Good("ex-count-strings_in.pdf") : file);
    EXPECT_EQ(PdfText(output), expected);
}

TEST_F(MergeE2E, MissingInputRaisesAndEmptyListFails) {
    Doc.SetShowSetupDialog(false);
    const std::string missing = Dir.Path() + "/nowhere.pdf";
    EXPECT_THROW(Doc.MergeDocuments({Good(OnePageFile), missing}), EFileNotFound);
    try {
        Doc.MergeDocuments({});
        ADD_FAILURE() << "nothing raised";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (0)");
    }
}

// Every unencrypted good file merged after a one-page file and before it gives an output that qpdf accepts
// with the sum of the pages, whose pages read as the input's (pdftotext), or the clear error of a file the
// system refuses by design.
TEST_F(MergeE2E, EveryGoodFileMergesAfterAndBeforeAOnePageFile) {
    const std::string noPages = "Invalid page range (1-0)";
    // Refused by design: no pages to append.
    const std::map<std::string, std::pair<std::string, std::string>> refused = {
        {"c-empty.pdf", {noPages, ""}},
        {"empty.pdf", {noPages, ""}},
        {"ex-name-number-tree_out.pdf", {noPages, ""}},
        {"filter-on-write.pdf", {noPages, ""}},
        {"filter-on-write-out.pdf", {noPages, ""}},
    };
    // pdfinfo does not come back from this one.
    const std::string pdfinfoHangs = "shared-unnamed-field.pdf";
    // Whose pages' text differs from the input's, and why.
    const std::map<std::string, std::string> textDiffers = {
        {"incremental-3.pdf", "its update frees the page's content stream: qpdf and mutool show a blank page, as "
                              "the output does, while pdftotext still reads the freed object"},
        {"button-set-out.pdf", "appended, widgets that no /Fields entry reaches lose their text"},
        {"button-set-broken-out.pdf", "appended, widgets that no /Fields entry reaches lose their text"},
        {"form-bad-fields-array.pdf", "appended, widgets that no /Fields entry reaches lose their text"},
    };
    int merged = 0;
    for (const TManifestEntry& entry : GoodManifest()) {
        if (entry.Encryption != "none")
            continue;
        const std::vector<std::string> inputPages =
            entry.Name == pdfinfoHangs ? std::vector<std::string>{} : PageTexts(Good(entry.Name));
        for (bool after : {true, false}) {
            const std::string output = Dir.Path() + "/sweep.pdf";
            std::filesystem::remove(output);
            TkpPDFDocument doc;
            const std::string message = MergeFiles(doc,
                                                   after ? std::vector<std::string>{OnePageFile, entry.Name}
                                                         : std::vector<std::string>{entry.Name, OnePageFile},
                                                   output);
            const auto found = refused.find(entry.Name);
            const std::string reason = found == refused.end() ? std::string()
                                       : after                ? found->second.first
                                                              : found->second.second;
            // A refusal names the file it is about.
            const std::string expected = reason.empty() ? reason : Good(entry.Name) + ": " + reason;
            const std::string where = entry.Name + (after ? " after " : " before ") + OnePageFile;
            EXPECT_EQ(message, expected) << where;
            if (!message.empty())
                continue;
            ++merged;
            EXPECT_TRUE(QpdfCheckPasses(output)) << where;
            if (entry.Name == pdfinfoHangs)
                continue;
            // Where pdfinfo could not count the input's pages, the output is measured by the engine's count.
            const int pages = entry.Pages == "?" ? doc.PageCount() : std::stoi(entry.Pages) + 1;
            EXPECT_EQ(PdfPageCount(output), pages) << where;
            // Each page of the input reads as it did, at its place in the output.
            if (textDiffers.count(entry.Name))
                continue;
            const std::vector<std::string> outputPages = PageTexts(output);
            const size_t shift = after ? 1 : 0;
            ASSERT_GE(outputPages.size(), inputPages.size() + shift) << where;
            for (size_t page = 0; page < inputPages.size(); ++page)
                EXPECT_EQ(outputPages[page + shift], inputPages[page]) << where << ", page " << page + 1;
        }
    }
    EXPECT_GT(merged, 900);
}
