// Every damaged or hostile file of the corpus, merged with a good one in both orders: the engine merges
// (and what it wrote reads back) or raises an exception with a message and writes nothing, within a time
// limit, and never crashes (under the sanitizer build a sanitizer report fails the child too).
#include "E2EHelpers.h"
#include "kpPDFDoc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kMerged = 0;
constexpr int kRefusedWithMessage = 3;
constexpr int kRefusedSilently = 4;
// Generous, for the sanitizer build on a busy machine; real runs take milliseconds.
constexpr unsigned kSecondsPerFile = 60;

// Runs one merge and save in a child process, so that a crash or a hang is seen as such.
int MergeInChild(const std::vector<std::string>& Inputs, const std::string& Output) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(kSecondsPerFile);
        int status = kMerged;
        try {
            TkpPDFDocument document;
            document.SetShowSetupDialog(false);
            document.MergeDocuments(Inputs);
            document.SaveToFile(Output, naUnchanged);
        } catch (const std::exception& error) {
            status = std::string(error.what()).empty() ? kRefusedSilently : kRefusedWithMessage;
        }
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(HostileFiles, EveryBadFileMergesOrFailsWithAMessage) {
    const std::string corpus = TESSALY_CORPUS_DIR;
    const std::string good = corpus + "/good/minimal-1.pdf";
    TTempDir dir;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus + "/bad")) {
        if (entry.path().extension() == ".tsv")
            continue;
        ++files;
        const std::string bad = entry.path().string();
        for (bool first : {true, false}) {
            const std::string output = dir.Path() + "/out.pdf";
            std::filesystem::remove(output);
            const int status = MergeInChild(
                first ? std::vector<std::string>{bad, good} : std::vector<std::string>{good, bad}, output);
            EXPECT_TRUE(status == kMerged || status == kRefusedWithMessage)
                << entry.path().filename() << (first ? " first" : " second") << ": status " << status
                << (status == 128 + SIGALRM ? " (over the time limit)" : "");
            if (status == kMerged) {
                // Stream data damaged in the input stays so, but the file's structure must be sound.
                TkpPDFDocument written;
                EXPECT_NO_THROW(written.LoadFromFile(output)) << entry.path().filename();
                EXPECT_GT(written.PageCount(), 0) << entry.path().filename();
            } else
                EXPECT_FALSE(FileExists(output)) << entry.path().filename() << " left a half-written file";
        }
    }
    EXPECT_GT(files, 240);
}
