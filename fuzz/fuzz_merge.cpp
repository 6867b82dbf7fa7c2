// Fuzz target for the whole road of a merge: the input is merged with itself as two files would be (the
// base keeps its bookmarks, form fields and protection; the second copy's bookmarks are appended and its
// fields renamed), the result is saved, and what was saved must load again with at least one page (or, where
// the reader refuses something the format allows, pass qpdf's check).
// Files live in /dev/shm, so that saving, with its flush to disk, stays cheap.
#include "kpClasses.h"
#include "kpPDFDoc.h"
#include "kpStreams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One pair of files per fuzzing process, removed when it ends normally (after a failure they stay, to look
// at).
struct TWorkFiles {
    const std::string Base = "/dev/shm/tessaly-fuzz-merge-" + std::to_string(getpid());
    const std::string Input = Base + "-in.pdf";
    const std::string Output = Base + "-out.pdf";
    ~TWorkFiles() {
        std::remove(Input.c_str());
        std::remove(Output.c_str());
    }
};

bool QpdfFindsNothingWrong(const std::string& File) {
    const std::string command = "qpdf --check '" + File + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

[[noreturn]] void Fail(const char* What, const std::string& Detail) {
    std::fprintf(stderr, "%s: %s\n", What, Detail.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const TWorkFiles files;
    const std::string& input = files.Input;
    const std::string& output = files.Output;
    {
        TkpFileStream file(input, TkpFileMode::fmCreate);
        file.Write(Data, static_cast<int64_t>(Size));
        file.Close();
    }
    std::remove(output.c_str());
    try {
        TkpPDFDocument document;
        document.SetShowSetupDialog(false);
        document.SetOpenAfterSave(false);
        document.MergeDocuments({input, input});
        if (!document.IsLoaded())
            return 0;
        document.SaveToFile(output, naUnchanged);
    } catch (const Exception&) {
        if (FileExists(output))
            Fail("A failed save left a file behind", output);
        return 0;
    }
    // What was written must read back. The reader refuses a few things the format allows (a null where it
    // expects a reference or a dictionary, which the writer prints for a reference to an object not
    // written); such a file passes when qpdf finds nothing at all wrong with it.
    try {
        TkpPDFDocument written;
        if (!written.LoadFromFile(output))
            Fail("The merged file does not open with the empty password", output);
        if (written.PageCount() <= 0)
            Fail("The merged file has no pages", output);
    } catch (const Exception& error) {
        if (!QpdfFindsNothingWrong(output))
            Fail("The merged file does not read back", error.what());
    }
    return 0;
}
