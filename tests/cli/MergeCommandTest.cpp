/*
 * Tests the parsing of merge command arguments: a page range attaches to the input before it, a
 * name that could be a range counts as an input when a file of that name exists, each misplaced
 * argument or misused option gives its own usage message, and argument files named with @ are
 * expanded line by line. The parse yields parallel lists: Inputs and PageRanges share their
 * indexes, with an empty range for an input given none.
 */
#include "MergeCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the message of the TUsageError that parsing raises, or "accepted" when parsing goes
// through, so each case compares one string; other exceptions pass through.
std::string UsageErrorOf(const std::vector<std::string>& Args) {
    try {
        ParseMergeCommand(Args);
    } catch (const TUsageError& e) {
        return e.Message;
    }
    return "accepted";
}

} // namespace

TEST(MergeCommand, ARangeBelongsToTheInputBeforeIt) {
    // b.pdf is followed by another input, so its range is empty; after "--" the name "-d.pdf" is
    // an input, not an option, and "2" is its range.
    const TMergeCommand command =
        ParseMergeCommand({"-o", "out.pdf", "a.pdf", "1-3,z", "b.pdf", "c.pdf", "even", "--", "-d.pdf", "2"});
    EXPECT_EQ(command.Inputs, (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf", "-d.pdf"}));
    EXPECT_EQ(command.PageRanges, (std::vector<std::string>{"1-3,z", "", "even", "2"}));
}

TEST(MergeCommand, AnExistingFileNamedLikeARangeIsAnInput) {
    char name[] = "/tmp/tessaly-cmd-XXXXXX";
    // mkstemp creates the file under a unique name, and that name with "-dir" added gives the
    // folder below.
    std::fclose(fdopen(mkstemp(name), "w"));
    // A relative name that reads as a range: the file "7" in the current folder.
    const std::string folder = std::string(name) + "-dir";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The folder becomes the current one because "7" is looked up as a relative name.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    std::ofstream("7") << "x";
    // "7" exists, so it is the second input; "5" names no file, so it is the range of "7".
    const TMergeCommand command = ParseMergeCommand({"-o", "out.pdf", "a.pdf", "7", "5"});
    EXPECT_EQ(command.Inputs, (std::vector<std::string>{"a.pdf", "7"}));
    EXPECT_EQ(command.PageRanges, (std::vector<std::string>{"", "5"}));
    std::remove("7");
    // Leaving the folder first keeps later tests from running in a removed directory.
    ASSERT_EQ(chdir("/"), 0);
    rmdir(folder.c_str());
    std::remove(name);
}

TEST(MergeCommand, MisplacedRangesAndNewOptionsInUsage) {
    // The cases are a range before any input, two ranges after one input, --open with "-"
    // (standard output) as the output, and a value given to an option that takes none.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-o", "x.pdf", "1-3", "a.pdf"}, "page range 1-3 follows no input"},
        {{"-o", "x.pdf", "a.pdf", "1", "2"}, "a second page range 2 after a.pdf"},
        {{"-o", "-", "--open", "a.pdf"}, "--open needs an output file, not standard output"},
        {{"--overwrite-input=yes", "-o", "x.pdf", "a.pdf"}, "option --overwrite-input takes no value"},
    };
    for (const auto& [args, message] : cases)
        EXPECT_EQ(UsageErrorOf(args), message) << message;
    // Without --open, "-" is accepted as the output.
    const TMergeCommand command = ParseMergeCommand(
        {"--overwrite-input", "--bookmark-per-file", "--blank-after-odd", "-o", "-", "a.pdf"});
    EXPECT_TRUE(command.OverwriteInput);
    EXPECT_TRUE(command.BookmarkPerFile);
    EXPECT_TRUE(command.BlankAfterOdd);
    EXPECT_EQ(command.Output, "-");
}

TEST(MergeCommand, ArgumentFilesAreReadLineByLine) {
    char name[] = "/tmp/tessaly-args-XXXXXX";
    std::fclose(fdopen(mkstemp(name), "w"));
    // The file holds a CRLF line, an empty line, a line with a space and a line starting with @.
    std::ofstream(name) << "-q\r\na b.pdf\n\n2-1\n@not-expanded\n";
    const std::vector<std::string> expanded = ExpandArgumentFiles(
        {"-o", "out.pdf", std::string("@") + name, "c.pdf", "--", std::string("@") + name});
    // The carriage return is stripped, the empty line dropped, "a b.pdf" stays one argument, the @
    // line inside the file is not expanded again, and the @ argument after "--" is left as given.
    EXPECT_EQ(expanded, (std::vector<std::string>{"-o", "out.pdf", "-q", "a b.pdf", "2-1", "@not-expanded",
                                                  "c.pdf", "--", std::string("@") + name}));
    std::remove(name);
    try {
        // The file was removed just above, so expanding it must raise a usage error that names it.
        ExpandArgumentFiles({std::string("@") + name});
        ADD_FAILURE() << "a missing file was read";
    } catch (const TUsageError& e) {
        EXPECT_EQ(e.Message, std::string("cannot read ") + name);
    }
}
