// tessaly-merge run as a user runs it: exit status, messages, and the file it writes.
#include "E2EHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

// Builds the path of a file in the good/ folder of the test corpus, whose root comes from the
// compile-time TESSALY_CORPUS_DIR definition.
std::string Good(const std::string& Name) {
    return std::string(TESSALY_CORPUS_DIR) + "/good/" + Name;
}

} // namespace

// Each case pairs the argument string with a fragment that must appear in standard error. Every
// one is a mistake on the command line itself, including an unreadable --password-file, so all
// must exit with 2 rather than 1.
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
    // The arguments are streamed into each failure so a failing case can be told apart from the
    // others in the same loop.
    for (const auto& [args, message] : cases) {
        const TCommandResult result = RunMergeTool(args);
        EXPECT_EQ(result.Status, 2) << args;
        EXPECT_NE(result.Stderr.find(message), std::string::npos) << args << ": " << result.Stderr;
    }
}

// Both --help and --version must succeed with status 0 and print to standard output, not standard
// error.
TEST(TessalyMergeCli, HelpAndVersion) {
    const TCommandResult help = RunMergeTool("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Stdout.find("Usage: tessaly-merge [options] -o OUTPUT INPUT [PAGES] INPUT [PAGES]..."),
              std::string::npos);
    const TCommandResult version = RunMergeTool("--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_NE(version.Stdout.find("Tessaly V1"), std::string::npos);
}

// A missing input is an engine failure: status 1, a message of the form "tessaly-merge: PATH File
// Not Found", and no output file left at the requested path.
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

// The output name has no extension, so the tool must write joined.pdf. With -q, standard error
// must stay empty. The page count of the result must equal the sum of both inputs.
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

// The same input is given twice, so the verbose summary reports 2 documents, followed by the save
// message.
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

namespace {

// The text of each page of Path, as pdftotext reads it page by page, trimmed.
std::vector<std::string> PageTexts(const std::string& Path) {
    // Each page is extracted by its own pdftotext run, bounded by timeout 60, so each text can be
    // compared per page.
    std::vector<std::string> texts;
    const int pages = PdfPageCount(Path);
    for (int p = 1; p <= pages; ++p) {
        std::string text = RunCommand("timeout 60 pdftotext -f " + std::to_string(p) + " -l " +
                                      std::to_string(p) + " " + Quote(Path) + " -")
                               .Stdout;
        // Strips trailing bytes at or below the space character, such as newlines. Without this,
        // the texts would not compare equal to the plain strings from OriginalPages.
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
            text.pop_back();
        texts.push_back(text);
    }
    return texts;
}

// Gives the expected text of the chosen pages of the eleven-page corpus file. A 0 stands for a
// page with no text and yields an empty string, as for the inserted blanks in the blank-after-odd
// test.
std::vector<std::string> OriginalPages(std::initializer_list<int> Numbers) {
    std::vector<std::string> texts;
    for (const int n : Numbers)
        texts.push_back(n == 0 ? std::string() : "Original page " + std::to_string(n));
    return texts;
}

// Binary mode writes the content byte for byte, so a "\r\n" in it reaches the file unchanged. The
// unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the path is returned.
std::string WriteFile(const TTempDir& Dir, const std::string& Name, const std::string& Content) {
    const std::string path = Dir.Path() + "/" + Name;
    std::ofstream(path, std::ios::binary) << Content;
    return path;
}

// The eleven-page corpus file. The range tests depend on its count, for example z resolving to
// page 11.
std::string Eleven() {
    return Good("11-pages.pdf");
}

} // namespace

// "z" names the last page, so "10-z" is 10,11 and "z-9" runs backwards as 11,10,9. ":odd" filters
// the range before it, so "1-6:odd" is 1,3,5. "4,4" repeats a page.
TEST(TessalyMergeCli, PageRangesTakeThosePagesInTheirOrderFirstAndLater) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"1-3,7,10-z", OriginalPages({1, 2, 3, 7, 10, 11})},
        {"z-9", OriginalPages({11, 10, 9})},
        {"even", OriginalPages({2, 4, 6, 8, 10})},
        {"1-6:odd", OriginalPages({1, 3, 5})},
        {"4,4", OriginalPages({4, 4})},
    };
    TTempDir dir;
    const std::string blank = Good("minimal-1.pdf"); // one page without "Original" text
    const std::string blankText = PageTexts(blank).at(0);
    for (const auto& [range, expected] : cases) {
        // Each range is tried once on the first input and once on a later one. This shows that
        // ranges apply the same way wherever the ranged input sits.
        for (const bool first : {true, false}) {
            const std::string output = dir.Path() + "/out.pdf";
            const std::string args = first ? Quote(Eleven()) + " " + range + " " + Quote(blank)
                                           : Quote(blank) + " " + Quote(Eleven()) + " " + range;
            const TCommandResult result = RunMergeTool("-q -o " + Quote(output) + " " + args);
            ASSERT_EQ(result.Status, 0) << args << ": " << result.Stderr;
            EXPECT_TRUE(QpdfCheckPasses(output)) << args;
            // The one-page file's own text goes after the expected pages when the ranged input is
            // first, and before them otherwise.
            std::vector<std::string> want = expected;
            if (first)
                want.push_back(blankText);
            else
                want.insert(want.begin(), blankText);
            EXPECT_EQ(PageTexts(output), want) << args;
        }
    }
}

TEST(TessalyMergeCli, PageRangesKeepTheBookmarksOfTheTakenPagesOnly) {
    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    const std::string marked = Quote(Good("ex-bookmarks_1.pdf")), plain = Quote(Good("minimal-1.pdf"));
    // Page 16 carries the top-level item "Trepak 2"; every other item leads to a page left out (or sits
    // under one that does).
    for (const bool first : {true, false}) {
        // Page 16 of the marked file lands on output page 1 when given first as "16,15". After the
        // one-page file, "15-16" puts it on page 3. That is the page number the expected outline
        // line switches between.
        const std::string args = first ? marked + " 16,15 " + plain : plain + " " + marked + " 15-16";
        ASSERT_EQ(RunMergeTool("-q -o " + Quote(output) + " " + args).Status, 0) << args;
        EXPECT_TRUE(QpdfCheckPasses(output));
        const std::string outline = RunCommand("mutool show " + Quote(output) + " outline").Stdout;
        EXPECT_EQ(outline, std::string("|\t\"Trepak 2 -> 15: /XYZ 66 756 3\"\t#page=") + (first ? "1" : "3") +
                               "&zoom=300,66,36\n")
            << args;
    }
}

// Out-of-range pages are detected against the opened file, so they exit with 1 rather than 2. The
// message must name the file and the bad page. In the first case it also gives the real count (12
// asked, 11 present).
TEST(TessalyMergeCli, BadPageRangesNameTheInput) {
    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    const std::pair<std::string, std::string> cases[] = {
        {Quote(Eleven()) + " 12", "11-pages.pdf: page 12 does not exist: the file has 11 pages"},
        {Quote(Good("minimal-1.pdf")) + " " + Quote(Eleven()) + " 3-14",
         "11-pages.pdf: page 14 does not exist"},
    };
    for (const auto& [args, message] : cases) {
        const TCommandResult result = RunMergeTool("-o " + Quote(output) + " " + args);
        EXPECT_EQ(result.Status, 1) << args;
        EXPECT_NE(result.Stderr.find(message), std::string::npos) << result.Stderr;
        EXPECT_FALSE(FileExists(output));
    }
    // A range with no input before it can be rejected from the arguments alone, so it is a usage
    // error with status 2.
    const TCommandResult leading = RunMergeTool("-o " + Quote(output) + " 1-3 " + Quote(Eleven()));
    EXPECT_EQ(leading.Status, 2);
    EXPECT_NE(leading.Stderr.find("page range 1-3 follows no input"), std::string::npos) << leading.Stderr;
}

// The list uses a CRLF ending after -q and contains an empty line. A status of 0 and the three
// pages 2, 1, 11 show that the carriage return is dropped and that the empty line adds no
// argument.
TEST(TessalyMergeCli, ArgumentFileHoldsOneArgumentALine) {
    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    const std::string list =
        WriteFile(dir, "list.txt", "-q\r\n" + Eleven() + "\n2-1\n\n" + Eleven() + "\nz\n");
    const TCommandResult result = RunMergeTool("-o " + Quote(output) + " @" + Quote(list));
    ASSERT_EQ(result.Status, 0) << result.Stderr;
    EXPECT_EQ(PageTexts(output), OriginalPages({2, 1, 11}));
    // An argument file that cannot be read is a usage error.
    const TCommandResult missing = RunMergeTool("-o " + Quote(output) + " @" + Quote(dir.Path() + "/none"));
    EXPECT_EQ(missing.Status, 2);
}

// The output goes through cat, so standard output is a pipe rather than a file. TMPDIR points into
// the test folder, so any temporary file the tool makes there is caught by the listing below.
TEST(TessalyMergeCli, DashWritesThePdfToStandardOutput) {
    TTempDir dir;
    const std::string output = dir.Path() + "/piped.pdf";
    const TCommandResult result = RunCommand(
        "(TMPDIR=" + Quote(dir.Path()) + " " + TESSALY_BIN_DIR + "/tessaly-merge -q -o - " + Quote(Eleven()) +
        " 1-2 " + Quote(Good("minimal-1.pdf")) + " < /dev/null | cat > " + Quote(output) + ")");
    ASSERT_EQ(result.Status, 0) << result.Stderr;
    EXPECT_TRUE(QpdfCheckPasses(output));
    EXPECT_EQ(PdfPageCount(output), 3);
    // Nothing is left behind, and no file named after the dash appears.
    EXPECT_EQ(RunCommand("ls -A " + Quote(dir.Path())).Stdout, "piped.pdf\n");
    // Relative to the test's working directory. The extension rule from the merge test must not
    // turn "-" into a file named -.pdf.
    EXPECT_FALSE(FileExists("-.pdf"));
}

// Three spellings of a folder: the folder, the folder with a trailing slash, and a slash-ended
// path that does not exist. Each must fail as a usage error mentioning "folder".
TEST(TessalyMergeCli, AnOutputThatIsAFolderIsAUsageError) {
    TTempDir dir;
    for (const std::string& output : {dir.Path(), dir.Path() + "/", dir.Path() + "/missing/"}) {
        const TCommandResult result = RunMergeTool("-o " + Quote(output) + " " + Quote(Eleven()));
        EXPECT_EQ(result.Status, 2) << output;
        EXPECT_NE(result.Stderr.find("folder"), std::string::npos) << result.Stderr;
    }
    // The folder stays empty, so no output and no "missing" directory were created.
    EXPECT_EQ(RunCommand("ls -A " + Quote(dir.Path())).Stdout, "");
}

// a.pdf is a copy of the eleven-page file, and link.pdf is a relative symbolic link to it.
TEST(TessalyMergeCli, TheOutputReplacesAnInputOnlyWhenAskedTo) {
    TTempDir dir;
    const std::string input = dir.Path() + "/a.pdf";
    ASSERT_EQ(RunCommand("cp " + Quote(Eleven()) + " " + Quote(input)).Status, 0);
    ASSERT_EQ(RunCommand("ln -s a.pdf " + Quote(dir.Path() + "/link.pdf")).Status, 0);
    const std::string before = ReadWholeFile(input);
    // The same file under its own name, through a link, and without the extension the tool adds.
    for (const std::string& output : {input, dir.Path() + "/link.pdf", dir.Path() + "/a"}) {
        const TCommandResult result =
            RunMergeTool("-o " + Quote(output) + " " + Quote(input) + " " + Quote(Good("minimal-1.pdf")));
        EXPECT_EQ(result.Status, 2) << output;
        EXPECT_NE(result.Stderr.find("--overwrite-input"), std::string::npos) << result.Stderr;
        EXPECT_EQ(ReadWholeFile(input), before) << output;
    }
    const TCommandResult allowed = RunMergeTool("-q --overwrite-input -o " + Quote(dir.Path() + "/link.pdf") +
                                                " " + Quote(input) + " " + Quote(Good("minimal-1.pdf")));
    ASSERT_EQ(allowed.Status, 0) << allowed.Stderr;
    // Eleven pages plus the one-page file give 12, and they are now written into a.pdf.
    EXPECT_EQ(PdfPageCount(input), 12);
    // The link stays a link: the file it points at was written.
    EXPECT_EQ(RunCommand("readlink " + Quote(dir.Path() + "/link.pdf")).Stdout, "a.pdf\n");
}

// junk.pdf holds control and non-ASCII bytes before a %%EOF line. The count of 10 cuts the literal
// before its own final newline.
TEST(TessalyMergeCli, FailuresNameTheInputAndShowRawBytesEscaped) {
    TTempDir dir;
    const std::string junk = WriteFile(dir, "junk.pdf", std::string("\x01\x1b[2Jjunk\xff\n", 10) + "%%EOF\n");
    const std::string output = dir.Path() + "/out.pdf";
    for (const bool first : {true, false}) {
        const std::string args =
            first ? Quote(junk) + " " + Quote(Eleven()) : Quote(Eleven()) + " " + Quote(junk);
        const TCommandResult result = RunMergeTool("-o " + Quote(output) + " " + args);
        EXPECT_EQ(result.Status, 1);
        // Whether the bad file comes first or second, the error must name it after the tool's
        // prefix.
        EXPECT_NE(result.Stderr.find("tessaly-merge: " + junk + ": "), std::string::npos) << result.Stderr;
        // Standard error may contain only printable ASCII and newlines. The raw bytes must appear
        // in an escaped form such as \x01.
        for (const char c : result.Stderr)
            EXPECT_TRUE(c == '\n' || (c >= ' ' && c < 127)) << result.Stderr;
        EXPECT_NE(result.Stderr.find("\\x01"), std::string::npos) << result.Stderr;
    }
}

TEST(TessalyMergeCli, ProtectedInputsTryTheEmptyPasswordFirstThenThePasswordFile) {
    TTempDir dir;
    const std::string permissionsOnly = dir.Path() + "/permissions.pdf";
    const std::string userLocked = dir.Path() + "/locked.pdf";
    // An empty user password with owner "owner" restricts permissions only. The file opens without
    // any password. qpdf needs --allow-weak-crypto to accept the non-AES 128-bit scheme.
    ASSERT_EQ(RunCommand("qpdf --allow-weak-crypto --encrypt '' owner 128 --use-aes=n --print=none -- " +
                         Quote(Eleven()) + " " + Quote(permissionsOnly))
                  .Status,
              0);
    // This file needs the user password "secret", which only the password file supplies.
    ASSERT_EQ(RunCommand("qpdf --allow-weak-crypto --encrypt secret owner2 128 --use-aes=n -- " +
                         Quote(Good("minimal-1.pdf")) + " " + Quote(userLocked))
                  .Status,
              0);
    const std::string password = WriteFile(dir, "pw.txt", "secret\n");
    const std::string output = dir.Path() + "/out.pdf";
    // Protected by permissions only: no password option, no terminal.
    for (const bool first : {true, false}) {
        // Pages 1-2 of the permissions-only file plus the one-page file give the 3 expected pages,
        // in either order.
        const std::string args = first ? Quote(permissionsOnly) + " 1-2 " + Quote(Good("minimal-1.pdf"))
                                       : Quote(Good("minimal-1.pdf")) + " " + Quote(permissionsOnly) + " 1-2";
        const TCommandResult result = RunMergeTool("-q -o " + Quote(output) + " " + args);
        ASSERT_EQ(result.Status, 0) << result.Stderr;
        EXPECT_EQ(PdfPageCount(output), 3);
    }
    // Mixed with an input that needs the password file's password.
    const TCommandResult mixed =
        RunMergeTool("-q --password-file " + Quote(password) + " -o " + Quote(output) + " " +
                     Quote(permissionsOnly) + " " + Quote(userLocked));
    ASSERT_EQ(mixed.Status, 0) << mixed.Stderr;
    EXPECT_EQ(PdfPageCount(output), 12);
    EXPECT_TRUE(QpdfCheckPasses(output));
    // Without the password the refusal names the file.
    const TCommandResult refused =
        RunMergeTool("-o " + Quote(output + "2") + " " + Quote(Eleven()) + " " + Quote(userLocked));
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Stderr.find(userLocked + ": the file is protected by a password"), std::string::npos)
        << refused.Stderr;
    EXPECT_FALSE(FileExists(output + "2.pdf"));
}

TEST(TessalyMergeCli, EncryptionWithoutOwnerPasswordGetsARandomOne) {
    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    // Only a user level is requested, with printing allowed. The tool must announce that it
    // generated a random owner password.
    const TCommandResult result =
        RunMergeTool("--encrypt 128 --allow print -o " + Quote(output) + " " + Quote(Eleven()));
    ASSERT_EQ(result.Status, 0) << result.Stderr;
    EXPECT_NE(result.Stderr.find("random owner password"), std::string::npos) << result.Stderr;
    // qpdf opens the file with an empty password. Being told it matched the user password, and not
    // the owner password, shows that the owner password is not empty. Since only printing was
    // allowed, modification is refused.
    const std::string shown = RunCommand("qpdf --show-encryption " + Quote(output)).Stdout;
    EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Supplied password is owner password"), std::string::npos) << shown;
    EXPECT_NE(shown.find("modify anything: not allowed"), std::string::npos) << shown;
}

TEST(TessalyMergeCli, SignalsRemoveTheTemporaryOutput) {
    // A process killed by a signal reports 128 plus the signal number in the shell: 128+2 gives
    // 130 for INT, and 128+15 gives 143 for TERM.
    for (const auto& [signal, status] : {std::pair<std::string, int>{"INT", 130}, {"TERM", 143}}) {
        TTempDir dir;
        // Standard output is a pipe nobody reads: the tool blocks there with its temporary file complete.
        const std::string script =
            "cd " + Quote(dir.Path()) +
            "; mkfifo pipe; sleep 600 < pipe & reader=$!; TMPDIR=" + Quote(dir.Path()) + " " +
            TESSALY_BIN_DIR + "/tessaly-merge -q -o - " + Quote(Good("inline-images.pdf")) + " " +
            Quote(Eleven()) + " < /dev/null > pipe & pid=$!; " +
            "for i in $(seq 600); do ls tessaly-merge-*/out.pdf >/dev/null 2>&1 && break; sleep 0.1; done; " +
            "sleep 0.5; kill -" + signal + " $pid; wait $pid; echo status=$?; kill $reader; " +
            "ls -A | grep -v '^pipe$' | wc -l";
        const TCommandResult result = RunCommand("bash -c " + Quote(script));
        EXPECT_NE(result.Stdout.find("status=" + std::to_string(status)), std::string::npos) << result.Stdout;
        // The count follows the status line, so it appears as a line of its own holding 0.
        EXPECT_NE(result.Stdout.find("\n0\n"), std::string::npos) << result.Stdout;
    }
}

TEST(TessalyMergeCli, SettingsWithoutADisplayIsAUsageErrorBeforeAnyWork) {
    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    // All three display variables are unset and standard input is empty. --settings must then fail
    // with 2 and write no file.
    const TCommandResult result =
        RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                   Quote(std::string(TESSALY_BIN_DIR) + "/tessaly-merge") + " --settings -o " +
                   Quote(output) + " " + Quote(Eleven()) + " </dev/null");
    EXPECT_EQ(result.Status, 2);
    EXPECT_NE(result.Stderr.find("--settings needs a display"), std::string::npos) << result.Stderr;
    EXPECT_FALSE(FileExists(output));
}

TEST(TessalyMergeCli, BookmarkPerFileGroupsEachInputsBookmarksUnderItsName) {
    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    const std::string marked = Good("ex-bookmarks_1.pdf"), plain = Good("minimal-1.pdf");
    // Base and appended input with bookmarks, and one without any.
    const TCommandResult result =
        RunMergeTool("-q --bookmark-per-file -o " + Quote(output) + " " + Quote(plain) + " " + Quote(marked) +
                     " 16,6 " + Quote(marked) + " 16");
    ASSERT_EQ(result.Status, 0) << result.Stderr;
    EXPECT_TRUE(QpdfCheckPasses(output));
    const std::string outline = RunCommand("mutool show " + Quote(output) + " outline").Stdout;
    // Pages: 1 minimal, 2-3 the first selection (16, 6), 4 the second (16).
    EXPECT_EQ(outline, "|\t\"minimal-1\"\t#page=1&view=Fit\n"
                       "-\t\"ex-bookmarks_1\"\t#page=2&view=Fit\n"
                       "|\t\t\"Trepak 2 -> 15: /XYZ 66 756 3\"\t#page=2&zoom=300,66,36\n"
                       "|\t\t\"Isis 1 -> 5: /XYZ null null null\"\t#page=3&zoom=nan,nan,nan\n"
                       "-\t\"ex-bookmarks_1\"\t#page=4&view=Fit\n"
                       "|\t\t\"Trepak 2 -> 15: /XYZ 66 756 3\"\t#page=4&zoom=300,66,36\n")
        << outline;
}

TEST(TessalyMergeCli, BlankAfterOddFollowsEveryInputWithAnOddPageCount) {
    TTempDir dir;
    const std::string output = dir.Path() + "/out.pdf";
    const std::string eleven = Quote(Eleven());
    // 3 letter pages (odd) as the base, then 2 (even), then one A4 page (odd) without text: blanks after the
    // first and the last, each of the size of the page before it.
    const TCommandResult result =
        RunMergeTool("-q --blank-after-odd -o " + Quote(output) + " " + eleven + " 1-3 " + eleven + " 4-5 " +
                     Quote(Good("empty-stream-compressed.pdf")));
    ASSERT_EQ(result.Status, 0) << result.Stderr;
    EXPECT_TRUE(QpdfCheckPasses(output));
    EXPECT_EQ(PageTexts(output), OriginalPages({1, 2, 3, 0, 4, 5, 0, 0}));
    const std::string sizes = RunCommand("pdfinfo -f 1 -l 8 " + Quote(output) + " | grep 'size:'").Stdout;
    const std::string letter = "612 x 792 pts", a4 = "594.96 x 841.92 pts";
    // Each blank takes the size of the page before it: page 4 matches letter-sized page 3, and
    // page 8 matches A4 page 7.
    for (const auto& [page, size] : {std::pair{3, letter}, {4, letter}, {5, letter}, {7, a4}, {8, a4}})
        EXPECT_NE(sizes.find("Page    " + std::to_string(page) + " size:  " + size), std::string::npos)
            << page << "\n"
            << sizes;
}
