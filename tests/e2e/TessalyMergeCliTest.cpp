// tessaly-merge run as a user runs it: exit status, messages, and the file it writes.
#include "E2EHelpers.h"

#include <gtest/gtest.h>

namespace {

std::string Good(const std::string& Name) {
    return std::string(TESSALY_CORPUS_DIR) + "/good/" + Name;
}

} // namespace

TEST(TessalyMergeCli, UsageErrorsExitWithTwo) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "no output file given"},
        {"-o out.pdf", "no input files given"},
        {"--bogus -o x.pdf a.pdf", "unknown option --bogus"},
        {"-o", "option -o needs a value"},
        {"--password secret -o x.pdf a.pdf", "passwords are not taken from the command line"},
        {"--open=yes -o x.pdf a.pdf", "option --open takes no value"},
        {"-q -v -o x.pdf a.pdf", "exclude each other"},
        {"--password-file /nonexistent/pw -o x.pdf a.pdf", "cannot read /nonexistent/pw"},
    };
    for (const auto& [args, message] : cases) {
        const TCommandResult result = RunMergeTool(args);
        EXPECT_EQ(result.Status, 2) << args;
        EXPECT_NE(result.Stderr.find(message), std::string::npos) << args << ": " << result.Stderr;
    }
}

TEST(TessalyMergeCli, HelpAndVersion) {
    const TCommandResult help = RunMergeTool("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Stdout.find("Usage: tessaly-merge [options] -o OUTPUT INPUT..."), std::string::npos);
    const TCommandResult version = RunMergeTool("--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_NE(version.Stdout.find("Tessaly V1"), std::string::npos);
}

TEST(TessalyMergeCli, EngineErrorsExitWithOneAndLeaveNoOutput) {
    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    const TCommandResult result =
        RunMergeTool("-o " + Quote(output) + " " + Quote(dir.Path() + "/missing.pdf"));
    EXPECT_EQ(result.Status, 1);
    EXPECT_NE(result.Stderr.find("tessaly-merge: " + dir.Path() + "/missing.pdf File Not Found"),
              std::string::npos)
        << result.Stderr;
    EXPECT_FALSE(FileExists(output));
}

TEST(TessalyMergeCli, MergesInOrderAndAddsTheExtension) {
    TTempDir dir;
    const std::string output = dir.Path() + "/joined"; // ".pdf" is added
    const std::string first = Good("ex-bookmarks_1.pdf"), second = Good("ex-bookmarks_2.pdf");
    const TCommandResult result =
        RunMergeTool("-q -o " + Quote(output) + " " + Quote(first) + " " + Quote(second));
    ASSERT_EQ(result.Status, 0) << result.Stderr;
    EXPECT_EQ(result.Stderr, "");
    ASSERT_TRUE(FileExists(output + ".pdf"));
    EXPECT_TRUE(QpdfCheckPasses(output + ".pdf"));
    EXPECT_EQ(PdfPageCount(output + ".pdf"), PdfPageCount(first) + PdfPageCount(second));
}

TEST(TessalyMergeCli, VerboseReportsTheEngineStatusMessages) {
    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    const std::string input = Good("ex-bookmarks_2.pdf");
    const TCommandResult result =
        RunMergeTool("-v -o " + Quote(output) + " " + Quote(input) + " " + Quote(input));
    ASSERT_EQ(result.Status, 0) << result.Stderr;
    EXPECT_NE(result.Stderr.find("2 documents merged successfully"), std::string::npos) << result.Stderr;
    EXPECT_NE(result.Stderr.find("Save Complete"), std::string::npos);
}
