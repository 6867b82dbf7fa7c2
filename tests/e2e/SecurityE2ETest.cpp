// Protected files through tessaly-merge, judged by qpdf and poppler: outputs we protect open with their
// passwords and carry the permissions asked for; inputs qpdf protects with RC4 or AES open with theirs.
#include "E2EHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

std::string Good(const std::string& Name) {
    return std::string(TESSALY_CORPUS_DIR) + "/good/" + Name;
}

// Writes Line with a newline to Name in Dir and returns the path; the tests give these files to
// the tool's password-file options rather than putting passwords on a command line.
std::string WriteLine(const TTempDir& Dir, const std::string& Name, const std::string& Line) {
    const std::string path = Dir.Path() + "/" + Name;
    std::ofstream(path) << Line << "\n";
    return path;
}

// Protects Source as qpdf does it, at 40 or 128 bits RC4, "aes128" or "aes256", optionally with object
// streams; Extra goes before the "--" (for instance "--print=none").
std::string ProtectWithQpdf(const TTempDir& Dir, const std::string& Source, const std::string& Level,
                            bool ObjectStreams, const std::string& User = "user",
                            const std::string& Extra = "") {
    // The name carries the level, "-os" for object streams and "-nouser" for an empty user
    // password, so the protected and owner-only copies of one level sit side by side; a repeated
    // call with the same three values overwrites the earlier file.
    const std::string target = Dir.Path() + "/protected-" + Level + (ObjectStreams ? "-os" : "") +
                               (User.empty() ? "-nouser" : "") + ".pdf";
    // qpdf's --encrypt takes a key length, so "aes128" becomes 128 and "aes256" 256, while "40"
    // and "128" pass through as they are.
    const std::string bits = Level == "aes128" ? "128" : Level == "aes256" ? "256" : Level;
    // The two 128-bit levels differ only in this flag: "128" asks for RC4 with --use-aes=n and
    // "aes128" for AES with --use-aes=y; the other levels get no flag.
    const std::string aes = Level == "128" ? " --use-aes=n" : Level == "aes128" ? " --use-aes=y" : "";
    // The user password comes first after --encrypt, then the owner's, the key length, the AES
    // flag and Extra, all before "--"; an empty User quotes to '' so qpdf still receives an empty
    // argument.
    const std::string command = "qpdf --allow-weak-crypto" +
                                std::string(ObjectStreams ? " --object-streams=generate" : "") +
                                " --encrypt " + Quote(User) + " owner " + bits + aes + " " + Extra + " -- " +
                                Quote(Source) + " " + Quote(target);
    EXPECT_EQ(RunCommand(command).Status, 0) << command;
    // qpdf marks AES-256 files as version 1.7, which the reader does not take yet; the bytes that follow
    // keep their offsets.
    EXPECT_EQ(RunCommand("sed -i '1s/^%PDF-1.7/%PDF-1.6/' " + Quote(target)).Status, 0);
    return target;
}

// What qpdf reports about each permission, for --allow LIST with print and copy.
const std::map<std::string, bool> PrintAndCopyOnly = {
    {"extract for accessibility", false}, {"extract for any purpose", true},
    {"print low resolution", true},       {"print high resolution", false},
    {"modify document assembly", false},  {"modify forms", false},
    {"modify annotations", false},        {"modify other", false},
    {"modify anything", false},
};

// Reads the whole file as bytes with no text-mode translation, so an offset found in the string is
// the same offset in the file.
std::string ReadFileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gets the text of every page from pdftotext ("-" sends it to stdout), with Password passed as the
// user password when given; the exit status is not looked at, so a failure shows only as different
// text.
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
    // This is the text the merged output must give: that of both inputs, in the order they are
    // merged.
    const std::string expectedText = PageText(Good("ex-bookmarks_2.pdf")) + PageText(Good("minimal-1.pdf"));
    // Maps each level the tool is asked for to the revision qpdf's --show-encryption must report
    // for it.
    const std::map<std::string, std::string> revisions = {
        {"40", "R = 2"}, {"128", "R = 3"}, {"aes128", "R = 4"}, {"aes256", "R = 6"}};
    for (const auto& [level, revision] : revisions) {
        SCOPED_TRACE(level);
        const std::string output = dir.Path() + "/out" + level + ".pdf";
        const TCommandResult result =
            RunMergeTool("--encrypt " + level + " --owner-password-file " + Quote(owner) +
                         " --user-password-file " + Quote(user) + " --allow print,copy -o " + Quote(output) +
                         " " + Quote(Good("ex-bookmarks_2.pdf")) + " " + Quote(Good("minimal-1.pdf")));
        ASSERT_EQ(result.Status, 0) << result.Stderr;
        // Without a password qpdf --check must fail, which shows that the output cannot be opened
        // without one.
        EXPECT_NE(RunCommand("qpdf --check " + Quote(output)).Status, 0) << "opens without a password";
        for (const std::string password : {"the user", "the owner"}) {
            const TCommandResult check =
                RunCommand("qpdf --check --password=" + Quote(password) + " " + Quote(output));
            EXPECT_EQ(check.Status, 0) << password << "\n" << check.Stdout;
            // A zero status alone is not enough; any WARNING line in the check also fails the
            // level.
            EXPECT_EQ(check.Stdout.find("WARNING"), std::string::npos) << password << "\n" << check.Stdout;
        }
        const std::string shown =
            RunCommand("qpdf --show-encryption --password='the user' " + Quote(output)).Stdout;
        EXPECT_NE(shown.find(revision + "\n"), std::string::npos) << shown;
        // At revision 2 only four permissions have bits of their own.
        const std::set<std::string> revision2 = {"extract for any purpose", "print low resolution",
                                                 "modify annotations", "modify other"};
        for (const auto& [permission, allowed] : PrintAndCopyOnly) {
            // Permissions outside that set are skipped only at 40 bits; every other level checks
            // all nine.
            if (level == "40" && !revision2.contains(permission))
                continue;
            // The colon and the word after it anchor the match, so "print low resolution: allowed"
            // cannot be found inside "print low resolution: not allowed".
            EXPECT_NE(shown.find(permission + (allowed ? ": allowed\n" : ": not allowed\n")),
                      std::string::npos)
                << permission << "\n"
                << shown;
        }
        // poppler opens it with either password, and only with one.
        EXPECT_EQ(PageText(output, "the user"), expectedText);
        // -opw gives the owner password, and the text must match what the user password gave.
        EXPECT_EQ(RunCommand("timeout 60 pdftotext -opw 'the owner' " + Quote(output) + " -").Stdout,
                  expectedText);
        EXPECT_NE(RunCommand("timeout 60 pdftotext " + Quote(output) + " -").Status, 0);
    }
}

// The same passwords used to give the same identifier, and with it the same key stream, to different
// documents written in the same second.
TEST(SecurityE2E, EveryProtectedOutputHasItsOwnIdentifierAndKeys) {
    TTempDir dir;
    const std::string owner = WriteLine(dir, "owner.txt", "the owner");
    const std::string user = WriteLine(dir, "user.txt", "the user");
    // One level at revision 3 and one at revision 6, and each writes two different documents
    // protected with the same passwords.
    for (const std::string level : {"128", "aes256"}) {
        std::set<std::string> ids, owners, users, keys;
        for (const std::string input : {"minimal-1.pdf", "ex-bookmarks_2.pdf"}) {
            const std::string output = dir.Path() + "/" + level + input;
            ASSERT_EQ(RunMergeTool("--encrypt " + level + " --owner-password-file " + Quote(owner) +
                                   " --user-password-file " + Quote(user) + " -o " + Quote(output) + " " +
                                   Quote(Good(input)))
                          .Status,
                      0);
            const std::string trailer =
                RunCommand("qpdf --password='the user' --show-object=trailer " + Quote(output)).Stdout;
            // "/ID [ <" is seven characters, so the substring starts at the first hex digit of the
            // first identifier and takes 32 digits, the hex form of 16 bytes.
            const size_t id = trailer.find("/ID [ <");
            ASSERT_NE(id, std::string::npos) << trailer;
            ids.insert(trailer.substr(id + 7, 32));
            const std::string encrypt =
                RunCommand("qpdf --password='the user' --show-encryption-key --show-encryption " +
                           Quote(output))
                    .Stdout;
            // Everything from "Encryption key = " to the end of the output is stored, so two
            // entries differ if that line or anything after it differs.
            keys.insert(encrypt.substr(encrypt.find("Encryption key = ")));
            const std::string dict =
                RunCommand("qpdf --password='the user' --show-object=" +
                           trailer.substr(trailer.find("/Encrypt ") + 9,
                                          trailer.find(" 0 R", trailer.find("/Encrypt ")) -
                                              trailer.find("/Encrypt ") - 9) +
                           " " + Quote(output))
                    .Stdout;
            const size_t o = dict.find("/O <");
            const size_t u = dict.find("/U <");
            ASSERT_NE(o, std::string::npos) << dict;
            ASSERT_NE(u, std::string::npos) << dict;
            // Each value runs from its key up to the closing '>' of its hex string, with the key
            // and '<' included, so equal strings compare equal.
            users.insert(dict.substr(u, dict.find('>', u) - u));
            owners.insert(dict.substr(o, dict.find('>', o) - o));
        }
        // Each level writes two outputs, so each set must hold two different values: the
        // identifiers, the /U strings and the keys all change from one document to the next.
        EXPECT_EQ(ids.size(), 2u) << level;
        EXPECT_EQ(users.size(), 2u) << level;
        EXPECT_EQ(keys.size(), 2u) << level;
        // Up to revision 4 /O is a function of the two passwords alone; the file keys differ all the same.
        EXPECT_EQ(owners.size(), level == "aes256" ? 2u : 1u) << level;
    }
}

TEST(SecurityE2E, InputsProtectedByQpdfOpenWithThePasswordFromAFile) {
    TTempDir dir;
    const std::string source = Good("ex-bookmarks_1.pdf");
    // These are the same words ProtectWithQpdf gives qpdf as the user and owner passwords by
    // default.
    const std::string userPassword = WriteLine(dir, "pw.txt", "user");
    const std::string ownerPassword = WriteLine(dir, "opw.txt", "owner");
    // The expected text follows the merge order: the one-page file first, then the protected copy
    // of source.
    const std::string expected = PageText(Good("minimal-1.pdf")) + PageText(source);
    for (const auto& [level, objectStreams] : std::vector<std::pair<std::string, bool>>{{"40", false},
                                                                                        {"128", false},
                                                                                        {"128", true},
                                                                                        {"aes128", false},
                                                                                        {"aes128", true},
                                                                                        {"aes256", false},
                                                                                        {"aes256", true}}) {
        // With the user password, with the owner password, and without any for a file that has only an owner
        // password and restricts printing.
        const std::string input = ProtectWithQpdf(dir, source, level, objectStreams);
        // An empty user password makes the owner-only copy; the print restriction is spelled
        // --print=n at 40 bits and --print=none at the other levels.
        const std::string ownerOnly = ProtectWithQpdf(dir, source, level, objectStreams, "",
                                                      level == "40" ? "--print=n" : "--print=none");
        for (const auto& [file, password] : std::vector<std::pair<std::string, std::string>>{
                 {input, userPassword}, {input, ownerPassword}, {ownerOnly, ""}}) {
            SCOPED_TRACE(level + (objectStreams ? " with object streams" : "") + ", " + file + " " +
                         password);
            const std::string output = dir.Path() + "/merged.pdf";
            // Second place: the protected file is a further input, so the output itself is not protected.
            const TCommandResult result =
                RunMergeTool((password.empty() ? std::string() : "--password-file " + Quote(password)) +
                             " -o " + Quote(output) + " " + Quote(Good("minimal-1.pdf")) + " " + Quote(file));
            ASSERT_EQ(result.Status, 0) << result.Stderr;
            EXPECT_TRUE(QpdfCheckPasses(output));
            // One page from minimal-1.pdf plus the thirty of ex-bookmarks_1.pdf.
            EXPECT_EQ(PdfPageCount(output), 1 + 30);
            // The output must give the same text as the unprotected sources, so the protected
            // file's content must come through readable.
            EXPECT_EQ(PageText(output), expected);
        }
    }
}

// A protected first input keeps its protection, and its method, in the output.
TEST(SecurityE2E, ABaseThatKeepsItsProtectionKeepsItsMethod) {
    TTempDir dir;
    const std::string source = Good("ex-bookmarks_1.pdf");
    const std::string userPassword = WriteLine(dir, "pw.txt", "user");
    const std::string ownerPassword = WriteLine(dir, "opw.txt", "owner");
    // Here the protected copy comes first, so its text comes first.
    const std::string expected = PageText(source) + PageText(Good("minimal-1.pdf"));
    const std::map<std::string, std::string> revisions = {{"aes128", "R = 4"}, {"aes256", "R = 6"}};
    for (const auto& [level, revision] : revisions) {
        const std::string input = ProtectWithQpdf(dir, source, level, true);
        // Each protected input is merged twice, once with the user's password file and once with
        // the owner's.
        for (const std::string& password : {userPassword, ownerPassword}) {
            SCOPED_TRACE(level + " opened with " + password);
            const std::string output = dir.Path() + "/merged.pdf";
            const TCommandResult result =
                RunMergeTool("--password-file " + Quote(password) + " -o " + Quote(output) + " " +
                             Quote(input) + " " + Quote(Good("minimal-1.pdf")));
            ASSERT_EQ(result.Status, 0) << result.Stderr;
            // The user password stays the input's, also when the owner opened it and nobody told it.
            const std::string shown =
                RunCommand("qpdf --show-encryption --password=user " + Quote(output)).Stdout;
            EXPECT_NE(shown.find(revision + "\n"), std::string::npos) << shown;
            EXPECT_NE(shown.find("Supplied password is user password"), std::string::npos) << shown;
            EXPECT_EQ(RunCommand("qpdf --check --password=user " + Quote(output)).Status, 0);
            EXPECT_NE(RunCommand("qpdf --check " + Quote(output)).Status, 0) << "opens without a password";
            EXPECT_EQ(PageText(output, "user"), expected);
        }
    }
}

TEST(SecurityE2E, AMissingOrWrongPasswordFailsWithoutOutput) {
    TTempDir dir;
    // An AES-256 input with object streams, merged second after a plain file.
    const std::string input = ProtectWithQpdf(dir, Good("minimal-1.pdf"), "aes256", true);
    const std::string wrong = WriteLine(dir, "wrong.txt", "not it");
    const std::string output = dir.Path() + "/out.pdf";
    for (const std::string& options : {std::string(), "--password-file " + Quote(wrong)}) {
        const TCommandResult result = RunMergeTool(options + " -o " + Quote(output) + " " +
                                                   Quote(Good("minimal-1.pdf")) + " " + Quote(input));
        EXPECT_EQ(result.Status, 1) << options;
        // The message must start with the input's path and a colon, and it differs between a
        // missing password and a refused one.
        EXPECT_NE(result.Stderr.find(input + (options.empty() ? ": the file is protected by a password"
                                                              : ": the password was refused")),
                  std::string::npos)
            << result.Stderr;
        // The wrong password, "not it", must not appear anywhere in the error output.
        EXPECT_EQ(result.Stderr.find("not it"), std::string::npos) << "the password must never be shown";
        EXPECT_FALSE(FileExists(output));
    }
}

// Dictionaries the handler cannot use are refused in words, and a damaged AES stream stops the merge
// rather than coming out as garbage.
TEST(SecurityE2E, UnusableProtectionIsRefusedWithAMessage) {
    TTempDir dir;
    const std::string input = ProtectWithQpdf(dir, Good("minimal-1.pdf"), "aes128", false);
    const std::string password = WriteLine(dir, "pw.txt", "user");
    const std::string bytes = ReadFileBytes(input);
    // The ASSERT below requires "/P -", which has the same length as "/Q -", so swapping P for Q
    // removes the /P key without moving any byte.
    const size_t p = bytes.find("/P -");
    const size_t filter = bytes.find("/Filter /Standard");
    ASSERT_NE(p, std::string::npos);
    ASSERT_NE(filter, std::string::npos);
    // In CBC mode a byte changed in the last block but one changes the same byte of the last block's plain
    // text: here the padding of the first stream that is not the (never encrypted) cross-reference stream.
    size_t dataEnd = std::string::npos;
    for (size_t at = bytes.find(">>\nstream\n"); at != std::string::npos && dataEnd == std::string::npos;
         at = bytes.find(">>\nstream\n", at + 1)) {
        // The nearest " obj" before the keyword starts the object's header, so dict holds the
        // stream's dictionary text.
        const size_t object = bytes.rfind(" obj", at);
        const std::string dict = bytes.substr(object, at - object);
        const size_t length = dict.find("/Length ");
        // Cross-reference streams and dictionaries without "/Length " are passed over; the first
        // stream left sets dataEnd, which ends the loop.
        if (dict.find("/XRef") == std::string::npos && length != std::string::npos)
            dataEnd = at + 10 + std::stoul(dict.substr(length + 8));
    }
    ASSERT_NE(dataEnd, std::string::npos);
    // The last cipher block is the 16 bytes before dataEnd, so dataEnd - 17 is the last byte of
    // the block before it; with data at 1000 to 1047, dataEnd is 1048 and byte 1031 changes, which
    // alters the last plain byte, the padding length.
    const size_t paddingSource = dataEnd - 17;
    const struct {
        std::string Description;
        size_t At;
        std::string Replacement;
        std::string Message;
    } cases[] = {
        {"no /P", p, "/Q -", "Invalid permission in encryption dictionary"},
        {"another handler", filter, "/Filter /Unknown_", "Unsupported security handler: /Unknown_"},
        {"damaged AES data", paddingSource, std::string(1, static_cast<char>(bytes[paddingSource] ^ 0x55)),
         "Damaged AES data: invalid padding"},
    };
    // Each case damages a fresh copy of the original bytes, so only one change is in the file at a
    // time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Description);
        std::string damaged = bytes;
        // Each replacement is as long as what it covers ("/Filter /Standard" and "/Filter
        // /Unknown_" both have 17 characters), so no byte moves and the file's offsets stay right.
        damaged.replace(c.At, c.Replacement.size(), c.Replacement);
        const std::string path = dir.Path() + "/damaged.pdf";
        std::ofstream(path, std::ios::binary) << damaged;
        const std::string output = dir.Path() + "/out.pdf";
        const TCommandResult result =
            RunMergeTool("--password-file " + Quote(password) + " -o " + Quote(output) + " " +
                         Quote(Good("minimal-1.pdf")) + " " + Quote(path));
        // Each case must end with status 1, the case's message in the error output, and no output
        // file.
        EXPECT_EQ(result.Status, 1);
        EXPECT_NE(result.Stderr.find(c.Message), std::string::npos) << result.Stderr;
        EXPECT_FALSE(FileExists(output));
    }
}

TEST(SecurityE2E, SettingsLockedByAUserPasswordOpenRefuseNewProtection) {
    TTempDir dir;
    // An RC4 128-bit input, opened with its user password, is the only input, while the tool is
    // also asked to protect the output at 40 bits.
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
