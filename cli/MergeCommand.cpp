/*
 * Turns the command line of tessaly-merge into a TMergeCommand. ExpandArgumentFiles replaces @FILE
 * arguments first, then ParseMergeCommand walks the options and positional arguments and checks
 * how they combine, and ReadFirstLine reads the password files it names. Inputs and PageRanges
 * grow together, with one range entry per input (empty when none was given), so the two always
 * have the same length. Every problem with the arguments is thrown as TUsageError.
 */
#include "MergeCommand.h"

#include "PageSelection.h"
#include "kpStreams.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

// The option names listed here are the ones ParseMergeCommand compares against, so an added option
// needs an entry in both places.
const char* const MergeUsageText =
    "Usage: tessaly-merge [options] -o OUTPUT INPUT [PAGES] INPUT [PAGES]...\n"
    "Joins the PDF files INPUT... in the order given into OUTPUT (\".pdf\" is added when missing).\n"
    "PAGES after an input takes only those pages, in that order: numbers and ranges separated by commas,\n"
    "z for the last page, a range from high to low for reversed order, \"even\" or \"odd\" alone or after\n"
    "a colon (1-3,7,10-z  z-1  even  1-z:odd). An argument @FILE stands for the lines of FILE, one\n"
    "argument a line.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE        the file to write; - for standard output\n"
    "      --overwrite-input    allow the output to replace one of the inputs\n"
    "      --bookmark-per-file  one top-level bookmark per input, with its own bookmarks under it\n"
    "      --blank-after-odd    a blank page after every input with an odd number of pages\n"
    "      --no-outlines        do not carry the bookmarks of the further inputs over\n"
    "      --no-form-fields     drop annotations and form fields of the further inputs\n"
    "      --rename-fields      rename form fields whose names clash\n"
    "      --open               open the result in the desktop's PDF viewer\n"
    "      --password-file FILE the password for protected inputs is the first line of FILE\n"
    "      --encrypt LEVEL      protect the output: aes256 (recommended), aes128, or 40 or 128 for RC4\n"
    "                           keys of 40 or 128 bits (weak; for old readers only); without an owner\n"
    "                           password file a random owner password is made\n"
    "      --owner-password-file FILE   the output's owner password (first line of FILE)\n"
    "      --user-password-file FILE    the output's user password (first line of FILE)\n"
    "      --allow LIST         what a user-password reader may do, comma-separated, of: print, modify,\n"
    "                           copy, annotation, form-fill, accessibility, assembly, high-res-print;\n"
    "                           all by default, \"none\" for nothing\n"
    "      --settings           edit document settings in the settings dialog before saving (needs a "
    "display)\n"
    "  -q, --quiet              print nothing but errors\n"
    "  -v, --verbose            print the engine's status messages on stderr\n"
    "      --help               show this help\n"
    "      --version            show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when the merge or the save failed or the settings dialog was\n"
    "cancelled, 2 for a usage error, 130 or 143 when interrupted (nothing is written then).\n";

namespace {

// Takes the value of an option given as "--name VALUE", "--name=VALUE" or, for one-letter options, "-xVALUE".
std::string TakeValue(const std::vector<std::string>& Args, size_t& Index, const std::string& Name,
                      const std::string& InlineValue, bool HasInline) {
    // Without an inline value the next argument is taken, even one starting with '-', and Index
    // moves past it so the main loop skips it. "-o" as the last argument throws.
    if (HasInline)
        return InlineValue;
    if (Index + 1 >= Args.size())
        throw TUsageError{"option " + Name + " needs a value"};
    return Args[++Index];
}

// The names here and kEncryptLevelList must match, since the error message shows only the list.
const std::pair<const char*, TkpPDFEncryptionLevel> kEncryptLevels[] = {
    {"40", el40bit}, {"128", el128bit}, {"aes128", elAES128bit}, {"aes256", elAES256bit}};
const char* const kEncryptLevelList = "40|128|aes128|aes256";

const std::pair<const char*, TkpUserPermissionsType> kPermissionWords[] = {
    {"print", TkpUserPermissionsType::AllowPrint},
    {"modify", TkpUserPermissionsType::AllowModify},
    {"copy", TkpUserPermissionsType::AllowCopy},
    {"annotation", TkpUserPermissionsType::AllowAnnotation},
    {"form-fill", TkpUserPermissionsType::AllowFormFill},
    {"accessibility", TkpUserPermissionsType::AllowAccessibility},
    {"assembly", TkpUserPermissionsType::AllowDocAssembly},
    {"high-res-print", TkpUserPermissionsType::AllowHighResPrint},
};

} // namespace

// An empty List reads no word and gives the default-constructed permissions, the same as "none".
// "print,copy" includes two permissions, and repeating a word is harmless. "print,,copy" yields an
// empty word, which throws as unknown.
TkpUserPermissions ParsePermissions(const std::string& List) {
    TkpUserPermissions permissions;
    if (List == "none")
        return permissions;
    std::stringstream words(List);
    std::string word;
    while (std::getline(words, word, ',')) {
        bool known = false;
        for (const auto& [name, member] : kPermissionWords)
            if (word == name) {
                permissions.Include(member);
                known = true;
            }
        if (!known)
            throw TUsageError{"unknown permission '" + word + "' in --allow"};
    }
    return permissions;
}

std::vector<std::string> ExpandArgumentFiles(const std::vector<std::string>& Args) {
    std::vector<std::string> expanded;
    bool optionsEnded = false;
    for (const std::string& arg : Args) {
        // Arguments after "--", a lone "@" and anything not starting with '@' pass through
        // unchanged. "--" itself is kept so that ParseMergeCommand also stops reading options
        // there. Expansion is not recursive: a line starting with '@' inside a file stays literal.
        if (optionsEnded || arg.size() < 2 || arg[0] != '@') {
            optionsEnded = optionsEnded || arg == "--";
            expanded.push_back(arg);
            continue;
        }
        std::ifstream file(arg.substr(1), std::ios::binary);
        if (!file)
            throw TUsageError{"cannot read " + arg.substr(1)};
        std::string line;
        while (std::getline(file, line)) {
            // Carriage returns from CRLF files are stripped and blank lines are dropped, so each
            // remaining line is one argument.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                expanded.push_back(line);
        }
    }
    return expanded;
}

TMergeCommand ParseMergeCommand(const std::vector<std::string>& Args) {
    TMergeCommand command;
    bool optionsEnded = false;
    const auto positional = [&command](const std::string& Arg) {
        // An argument that looks like a page range counts as one only when no file has that name,
        // so a file called "odd" is still an input. A range attaches to the last input, and one
        // input takes at most one range.
        if (IsPageRange(Arg) && !FileExists(Arg)) {
            if (command.Inputs.empty())
                throw TUsageError{"page range " + Arg + " follows no input"};
            if (!command.PageRanges.back().empty())
                throw TUsageError{"a second page range " + Arg + " after " + command.Inputs.back()};
            command.PageRanges.back() = Arg;
            return;
        }
        command.Inputs.push_back(Arg);
        command.PageRanges.emplace_back();
    };
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // A lone "-" is positional, so it is read as an input, not an option.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::string inlineValue;
        bool hasInline = false;
        // "--output=a.pdf" splits at its first '='. A short option splits after two characters, so
        // "-oa.pdf" gives "-o" and "a.pdf", while "-qv" gives "-q" with value "v" and throws,
        // because flags take no value.
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
                hasInline = true;
            }
        } else if (arg.size() > 2) {
            name = arg.substr(0, 2);
            inlineValue = arg.substr(2);
            hasInline = true;
        }
        const auto flag = [&](bool& target, bool value) {
            if (hasInline)
                throw TUsageError{"option " + name + " takes no value"};
            target = value;
        };
        if (name == "-o" || name == "--output")
            command.Output = TakeValue(Args, i, name, inlineValue, hasInline);
        else if (name == "--password-file")
            command.PasswordFile = TakeValue(Args, i, name, inlineValue, hasInline);
        else if (name == "--owner-password-file")
            command.OwnerPasswordFile = TakeValue(Args, i, name, inlineValue, hasInline);
        else if (name == "--user-password-file")
            command.UserPasswordFile = TakeValue(Args, i, name, inlineValue, hasInline);
        else if (name == "--allow")
            command.Permissions = ParsePermissions(TakeValue(Args, i, name, inlineValue, hasInline));
        else if (name == "--encrypt") {
            const std::string level = TakeValue(Args, i, name, inlineValue, hasInline);
            const auto known = std::find_if(std::begin(kEncryptLevels), std::end(kEncryptLevels),
                                            [&](const auto& Entry) { return level == Entry.first; });
            if (known == std::end(kEncryptLevels))
                throw TUsageError{"--encrypt takes " + std::string(kEncryptLevelList)};
            command.Encrypt = true;
            command.EncryptLevel = known->second;
        } else if (name == "--settings")
            flag(command.ShowSettings, true);
        else if (name == "--no-outlines")
            flag(command.IncludeOutlines, false);
        else if (name == "--no-form-fields")
            flag(command.IncludeFormFields, false);
        else if (name == "--rename-fields")
            flag(command.RenameFields, true);
        else if (name == "--open")
            flag(command.OpenAfterSave, true);
        else if (name == "--overwrite-input")
            flag(command.OverwriteInput, true);
        else if (name == "--bookmark-per-file")
            flag(command.BookmarkPerFile, true);
        else if (name == "--blank-after-odd")
            flag(command.BlankAfterOdd, true);
        else if (name == "-q" || name == "--quiet")
            flag(command.Quiet, true);
        else if (name == "-v" || name == "--verbose")
            flag(command.Verbose, true);
        else if (name == "-h" || name == "--help")
            flag(command.ShowHelp, true);
        else if (name == "--version")
            flag(command.ShowVersion, true);
        else if (name == "--password" || name == "-p")
            throw TUsageError{"passwords are not taken from the command line; use --password-file FILE"};
        else
            throw TUsageError{"unknown option " + name};
    }
    // Help and version skip every later check, so "--help" alone, with no output and no inputs, is
    // accepted.
    if (command.ShowHelp || command.ShowVersion)
        return command;
    if (command.Output.empty())
        throw TUsageError{"no output file given (-o OUTPUT)"};
    if (command.Inputs.empty())
        throw TUsageError{"no input files given"};
    // A --allow whose result equals TkpUserPermissions::All() does not count as a protection
    // option, so it needs no --encrypt.
    const bool protectionOptions = !command.OwnerPasswordFile.empty() || !command.UserPasswordFile.empty() ||
                                   !(command.Permissions == TkpUserPermissions::All());
    if (protectionOptions && !command.Encrypt)
        throw TUsageError{"password files for the output and --allow need --encrypt " +
                          std::string(kEncryptLevelList)};
    if (command.Quiet && command.Verbose)
        throw TUsageError{"--quiet and --verbose exclude each other"};
    if (command.Output == "-" && command.OpenAfterSave)
        throw TUsageError{"--open needs an output file, not standard output"};
    return command;
}

// Only the first line is read, and a trailing carriage return is stripped; binary mode keeps the
// carriage return so it can be stripped. An empty file gives an empty string.
std::string ReadFirstLine(const std::string& FileName) {
    std::ifstream file(FileName, std::ios::binary);
    if (!file)
        throw TUsageError{"cannot read " + FileName};
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}
