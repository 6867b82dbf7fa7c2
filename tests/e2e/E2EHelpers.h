// Helpers of the end-to-end tests: temporary folders, running programs, and the independent PDF tools
// (qpdf, pdfinfo) that judge what the engine wrote.
#pragma once

#include "kpStreams.h" // FileExists, shared with the engine

#include <string>
#include <vector>

struct TCommandResult {
    int Status = -1;
    std::string Stdout;
    std::string Stderr;
};

// Runs a shell command line (the tests build it from fixed parts and Quote) and collects its output.
TCommandResult RunCommand(const std::string& CommandLine);
// Runs build/bin/tessaly-merge with the given (already quoted) arguments, stdin from /dev/null.
TCommandResult RunMergeTool(const std::string& Arguments);
std::string Quote(const std::string& Text);

bool QpdfCheckPasses(const std::string& Path);

// The corpus's own record of each good file: page count ("?" when pdfinfo could not tell) and encryption.
struct TManifestEntry {
    std::string Name;
    std::string Pages;
    std::string Encryption;
};
std::vector<TManifestEntry> GoodManifest();
// Pages as pdfinfo counts them; -1 when pdfinfo fails.
int PdfPageCount(const std::string& Path);

// A fresh folder removed with everything in it at the end of the test.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};
