// Protected files through tessaly-merge, judged by qpdf and poppler: outputs we protect open with their
// passwords and carry the permissions asked for; inputs qpdf protects with RC4 open with theirs.
#include "E2EHelpers.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string Good(const std::string& Name) {
    return std::string(TESSALY_CORPUS_DIR) + "/good/" + Name;
}

std::string WriteLine(const TTempDir& Dir, const std::string& Name, const std::string& Line) {
    const std::string path = Dir.Path() + "/" + Name;
    std::ofstream(path) << Line << "\n";
    return path;
}

// Protects Source with RC4 as qpdf does it, optionally with object streams.
std::string ProtectWithQpdf(const TTempDir& Dir, const std::string& Source, const std::string& Bits,
                            bool ObjectStreams) {
    const std::string target = Dir.Path() + "/protected-" + Bits + (ObjectStreams ? "-os" : "") + ".pdf";
    const std::string command = "qpdf --allow-weak-crypto" +
                                std::string(ObjectStreams ? " --object-streams=generate" : "") +
                                " --encrypt user owner " + Bits + (Bits == "128" ? " --use-aes=n" : "") +
                                " -- " + Quote(Source) + " " + Quote(target);
    EXPECT_EQ(RunCommand(command).Status, 0) << command;
    return target;
}

std::string PageText(const std::string& Path, const std::string& Password = "") {
    return RunCommand("timeout 60 pdftotext" +
                      (Password.empty() ? std::string() : " -upw " + Quote(Password)) + " " + Quote(Path) +
                      " -")
        .Stdout;
}

} // namespace

TEST(SecurityE2E, ProtectedOutputOpensWithEitherPasswordAndKeepsThePermissions) {
    TTempDir dir;
    const std::string owner = WriteLine(dir, "owner.txt", "the owner");
    const std::string user = WriteLine(dir, "user.txt", "the user");
    for (const std::string bits : {"40", "128"}) {
        const std::string output = dir.Path() + "/out" + bits + ".pdf";
        const TCommandResult result =
            RunMergeTool("--encrypt " + bits + " --owner-password-file " + Quote(owner) +
                         " --user-password-file " + Quote(user) + " --allow print,copy -o " + Quote(output) +
                         " " + Quote(Good("ex-bookmarks_2.pdf")) + " " + Quote(Good("minimal-1.pdf")));
        ASSERT_EQ(result.Status, 0) << result.Stderr;
        EXPECT_NE(RunCommand("qpdf --check " + Quote(output)).Status, 0) << "opens without a password";
        for (const std::string password : {"the user", "the owner"})
            EXPECT_EQ(RunCommand("qpdf --check --password=" + Quote(password) + " " + Quote(output)).Status,
                      0)
                << bits << " " << password;
        const std::string shown =
            RunCommand("qpdf --show-encryption --password='the user' " + Quote(output)).Stdout;
        EXPECT_NE(shown.find(bits == "40" ? "R = 2" : "R = 3"), std::string::npos) << shown;
        EXPECT_NE(shown.find("extract for any purpose: allowed"), std::string::npos) << shown;
        EXPECT_NE(shown.find("print low resolution: allowed"), std::string::npos) << shown;
        EXPECT_NE(shown.find("modify anything: not allowed"), std::string::npos) << shown;
        if (bits == "128")
            EXPECT_NE(shown.find("print high resolution: not allowed"), std::string::npos) << shown;
        EXPECT_EQ(PageText(output, "the user"),
                  PageText(Good("ex-bookmarks_2.pdf")) + PageText(Good("minimal-1.pdf")));
    }
}

TEST(SecurityE2E, InputsProtectedByQpdfOpenWithThePasswordFromAFile) {
    TTempDir dir;
    const std::string source = Good("ex-bookmarks_1.pdf");
    const std::string password = WriteLine(dir, "pw.txt", "user");
    for (const auto& [bits, objectStreams] :
         std::vector<std::pair<std::string, bool>>{{"40", false}, {"128", false}, {"128", true}}) {
        const std::string input = ProtectWithQpdf(dir, source, bits, objectStreams);
        const std::string output = dir.Path() + "/merged.pdf";
        // Second place: the protected file is a further input, so the output itself is not protected.
        const TCommandResult result =
            RunMergeTool("--password-file " + Quote(password) + " -o " + Quote(output) + " " +
                         Quote(Good("minimal-1.pdf")) + " " + Quote(input));
        ASSERT_EQ(result.Status, 0) << bits << objectStreams << result.Stderr;
        EXPECT_TRUE(QpdfCheckPasses(output));
        EXPECT_EQ(PdfPageCount(output), 1 + 30);
        EXPECT_EQ(PageText(output), PageText(Good("minimal-1.pdf")) + PageText(source));
    }
}

TEST(SecurityE2E, AMissingOrWrongPasswordFailsWithoutOutput) {
    TTempDir dir;
    const std::string input = ProtectWithQpdf(dir, Good("minimal-1.pdf"), "128", true);
    const std::string wrong = WriteLine(dir, "wrong.txt", "not it");
    const std::string output = dir.Path() + "/out.pdf";
    for (const std::string options : {std::string(), "--password-file " + Quote(wrong)}) {
        const TCommandResult result = RunMergeTool(options + " -o " + Quote(output) + " " +
                                                   Quote(Good("minimal-1.pdf")) + " " + Quote(input));
        EXPECT_EQ(result.Status, 1) << options;
        EXPECT_NE(result.Stderr.find("a protected input could not be opened"), std::string::npos)
            << result.Stderr;
        EXPECT_EQ(result.Stderr.find("not it"), std::string::npos) << "the password must never be shown";
        EXPECT_FALSE(FileExists(output));
    }
}

TEST(SecurityE2E, SettingsLockedByAUserPasswordOpenRefuseNewProtection) {
    TTempDir dir;
    const std::string input = ProtectWithQpdf(dir, Good("minimal-1.pdf"), "128", false);
    const std::string password = WriteLine(dir, "pw.txt", "user");
    const std::string output = dir.Path() + "/out.pdf";
    const TCommandResult result = RunMergeTool("--password-file " + Quote(password) + " --encrypt 40 -o " +
                                               Quote(output) + " " + Quote(input));
    EXPECT_EQ(result.Status, 1);
    EXPECT_NE(result.Stderr.find("User cannot change encryption settings"), std::string::npos)
        << result.Stderr;
    EXPECT_FALSE(FileExists(output));
}
