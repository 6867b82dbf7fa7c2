#include "MergeCommand.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

const char* const MergeUsageText =
    "Usage: tessaly-merge [options] -o OUTPUT INPUT...\n"
    "Joins the PDF files INPUT... in the order given into OUTPUT (\".pdf\" is added when missing).\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE        the file to write\n"
    "      --no-outlines        do not carry the bookmarks of the further inputs over\n"
    "      --no-form-fields     drop annotations and form fields of the further inputs\n"
    "      --rename-fields      rename form fields whose names clash\n"
    "      --open               open the result in the desktop's PDF viewer\n"
    "      --password-file FILE the password for protected inputs is the first line of FILE\n"
    "      --encrypt LEVEL      protect the output: aes256 (recommended), aes128, or 40 or 128 for RC4\n"
    "                           keys of 40 or 128 bits (weak; for old readers only)\n"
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
    "Exit status: 0 on success, 1 when the merge or the save failed, 2 for a usage error.\n";

namespace {

// Takes the value of an option given as "--name VALUE", "--name=VALUE" or, for one-letter options, "-xVALUE".
std::string TakeValue(const std::vector<std::string>& Args, size_t& Index, const std::string& Name,
                      const std::string& InlineValue, bool HasInline) {
    if (HasInline)
        return InlineValue;
    if (Index + 1 >= Args.size())
        throw TUsageError{"option " + Name + " needs a value"};
    return Args[++Index];
}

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

TMergeCommand ParseMergeCommand(const std::vector<std::string>& Args) {
    TMergeCommand command;
    bool optionsEnded = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            command.Inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::string inlineValue;
        bool hasInline = false;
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
    if (command.ShowHelp || command.ShowVersion)
        return command;
    if (command.Output.empty())
        throw TUsageError{"no output file given (-o OUTPUT)"};
    if (command.Inputs.empty())
        throw TUsageError{"no input files given"};
    const bool protectionOptions = !command.OwnerPasswordFile.empty() || !command.UserPasswordFile.empty() ||
                                   !(command.Permissions == TkpUserPermissions::All());
    if (protectionOptions && !command.Encrypt)
        throw TUsageError{"password files for the output and --allow need --encrypt " +
                          std::string(kEncryptLevelList)};
    if (command.Quiet && command.Verbose)
        throw TUsageError{"--quiet and --verbose exclude each other"};
    return command;
}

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
