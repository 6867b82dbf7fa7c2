/*
 * Runs shell commands through std::system with stdout and stderr redirected to files in a fresh
 * temporary folder, then reads both back along with the exit status. The merge tool, qpdf and
 * pdfinfo are all run this way, with every path going through Quote. TTempDir supplies both the
 * capture folder and the tests' work folders, and GoodManifest reads the good corpus's
 * tab-separated record.
 */
#include "E2EHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

std::string ReadText(const std::string& Path) {
    std::ifstream file(Path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

// Single-quotes the text for the shell, and each inner quote becomes '\'' (close, escaped quote,
// reopen), so it's gives 'it'\''s'.
std::string Quote(const std::string& Text) {
    std::string quoted = "'";
    for (char c : Text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TCommandResult RunCommand(const std::string& CommandLine) {
    TTempDir dir;
    const std::string out = dir.Path() + "/stdout", err = dir.Path() + "/stderr";
    const int raw = std::system((CommandLine + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    TCommandResult result;
    // The status is -1 when the shell could not be run or did not exit normally, for instance when
    // a signal killed it.
    result.Status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.Stdout = ReadText(out);
    result.Stderr = ReadText(err);
    return result;
}

TCommandResult RunMergeTool(const std::string& Arguments) {
    return RunCommand(Quote(std::string(TESSALY_BIN_DIR) + "/tessaly-merge") + " " + Arguments +
                      " </dev/null");
}

bool QpdfCheckPasses(const std::string& Path) {
    return RunCommand("timeout 120 qpdf --check " + Quote(Path)).Status == 0;
}

int PdfPageCount(const std::string& Path) {
    const TCommandResult info = RunCommand("timeout 60 pdfinfo " + Quote(Path));
    if (info.Status != 0)
        return -1;
    const auto at = info.Stdout.find("Pages:");
    // Parses what follows the six characters of "Pages:"; atoi skips the spaces before the number.
    return at == std::string::npos ? -1 : std::atoi(info.Stdout.c_str() + at + 6);
}

TTempDir::TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why pattern is a writable string.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    FPath = pattern;
}

TTempDir::~TTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

std::vector<TManifestEntry> GoodManifest() {
    std::ifstream in(std::string(TESSALY_CORPUS_DIR) + "/good/MANIFEST.tsv");
    std::vector<TManifestEntry> entries;
    std::string line;
    std::getline(in, line); // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TManifestEntry entry;
        std::string version;
        std::getline(fields, entry.Name, '\t');
        // The version column is read and dropped.
        std::getline(fields, version, '\t');
        std::getline(fields, entry.Pages, '\t');
        std::getline(fields, entry.Encryption, '\t');
        entries.push_back(entry);
    }
    return entries;
}
