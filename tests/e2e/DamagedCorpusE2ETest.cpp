// Every damaged or hostile file of the corpus, alone through tessaly-merge, judged against qpdf: what is
// merged passes qpdf --check (apart from the input's own damaged content and stream data, which is copied as
// it stands) and has the pages qpdf finds; what is refused is refused with a message naming the file, leaves
// nothing behind, and is a file in which qpdf finds no page either. The files that do otherwise are listed
// with the reason; a listed file that comes to behave like qpdf fails the test until it is taken off its
// list, so that the lists stay true.
#include "E2EHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

// Refused, although qpdf finds pages: qpdf makes objects of what it can salvage where we cannot.
const std::map<std::string, std::string> kRefusedThoughQpdfReads = {
    {"fuzz-15390.fuzz", "a fuzzed copy of a 30-page file whose catalog cannot be read even passed over"},
    {"fuzz-17630a.fuzz", "a fuzzed copy of a 30-page file whose catalog cannot be read even passed over"},
    {"fuzz-23599.fuzz", "a fuzzed copy of a 30-page file whose catalog cannot be read even passed over"},
    {"fuzz-388571629.fuzz", "its header names version 429: a major version above 2 is refused"},
    {"fuzz-389339260.fuzz", "a fuzzed copy of a 30-page file whose catalog cannot be read even passed over"},
    {"fuzz-440747125.fuzz", "its page tree holds an object of the wrong kind where the kids belong"},
    {"fuzz-57639.fuzz", "a fuzzed copy of a 30-page file whose catalog cannot be read even passed over"},
    {"fuzz-65681.fuzz", "no header and no readable object structure; qpdf salvages pages from the fragments"},
    {"fuzz-68915.fuzz", "a fuzzed file whose catalog cannot be read even passed over"},
    {"fuzz-69977.fuzz", "a fuzzed copy of a 30-page file whose catalog cannot be read even passed over"},
    {"fuzz-69977e.fuzz", "its page tree lists an object that is no dictionary, which would cost pages"},
};

// Merged with fewer pages than qpdf finds; each lost page was warned of.
const std::map<std::string, std::string> kFewerPages = {
    {"fuzz-69969.fuzz", "page-tree nodes damaged beyond repair; qpdf makes pages of objects the tree lost"},
    {"fuzz-70306a.fuzz", "no usable page tree: the page objects that read are taken; qpdf salvages more"},
    {"fuzz-71624.fuzz", "page-tree nodes damaged beyond repair; qpdf makes pages of objects the tree lost"},
};

// Pages as qpdf counts them; -1 when qpdf cannot read the file.
int QpdfPages(const std::string& Path) {
    const TCommandResult result = RunCommand("timeout 60 qpdf --show-npages " + Quote(Path) + " 2>/dev/null");
    if (result.Status != 0 && result.Status != 3)
        return -1;
    try {
        return std::stoi(result.Stdout);
    } catch (const std::exception&) {
        return -1;
    }
}

// The warnings and errors of qpdf --check.
std::vector<std::string> QpdfFaults(const std::string& Path) {
    const TCommandResult result = RunCommand("timeout 60 qpdf --check " + Quote(Path));
    std::vector<std::string> faults;
    std::istringstream lines(result.Stdout + "\n" + result.Stderr);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("WARNING", 0) == 0 || line.rfind("ERROR", 0) == 0)
            faults.push_back(line);
    if (faults.empty() && result.Status != 0)
        faults.push_back("qpdf --check exit " + std::to_string(result.Status));
    return faults;
}

// Whether a qpdf fault is about the data of a stream or the content of a page (which a merge copies as it
// stands) rather than about the file's structure.
bool IsContentOrStreamFault(const std::string& Fault) {
    static const char* const kSigns[] = {
        "error decoding stream data", "stream will be re-processed", "input stream is complete",
        "(content, offset",           "(stream data, offset",        "errors while decoding content stream",
        "array of streams",           "supposed to be a stream",
    };
    return std::any_of(std::begin(kSigns), std::end(kSigns),
                       [&](const char* Sign) { return Fault.find(Sign) != std::string::npos; });
}

} // namespace

TEST(DamagedCorpusE2E, EveryBadFileMergesAsQpdfReadsItOrIsRefusedWhereQpdfFindsNoPage) {
    const std::string corpus = std::string(TESSALY_CORPUS_DIR) + "/bad";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        if (entry.path().extension() != ".tsv")
            files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 240u);

    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    int merged = 0, refused = 0;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const std::string input = corpus + "/" + name;
        std::filesystem::remove(output);
        const TCommandResult run = RunMergeTool("-q -o " + Quote(output) + " " + Quote(input));
        const int qpdfPages = QpdfPages(input);
        const bool listedRefused = kRefusedThoughQpdfReads.count(name) > 0;
        if (run.Status != 0) {
            ++refused;
            EXPECT_FALSE(FileExists(output)) << "a refusal left a file behind";
            EXPECT_NE(run.Stderr.find(input + ": "), std::string::npos)
                << "the message names no file: " << run.Stderr;
            if (listedRefused)
                EXPECT_GT(qpdfPages, 0) << "qpdf finds no page now: take it off the list of refusals";
            else
                EXPECT_LE(qpdfPages, 0)
                    << "refused where qpdf reads " << qpdfPages << " pages: " << run.Stderr;
            continue;
        }
        ++merged;
        EXPECT_FALSE(listedRefused) << "merges now: take it off the list of refusals";
        ASSERT_TRUE(FileExists(output));
        std::vector<std::string> structural, content;
        for (const std::string& fault : QpdfFaults(output))
            (IsContentOrStreamFault(fault) ? content : structural).push_back(fault);
        EXPECT_TRUE(structural.empty()) << "the output's structure is damaged: " << structural.front();
        if (!content.empty())
            EXPECT_FALSE(QpdfFaults(input).empty())
                << "a content fault that the input does not have: " << content.front();
        const int pages = QpdfPages(output);
        if (kFewerPages.count(name)) {
            EXPECT_LT(pages, qpdfPages) << "as many pages as qpdf finds now: take it off the list";
            EXPECT_GT(pages, 0);
        } else if (qpdfPages > 0) {
            EXPECT_EQ(pages, qpdfPages);
        } else {
            EXPECT_GT(pages, 0) << "merged without a page";
        }
    }
    // Both kinds of outcome are met, so that neither branch is a dead letter.
    EXPECT_GT(merged, 100);
    EXPECT_GT(refused, 50);
}
