// tessaly-merge: the merge of the window, for scripts and batch work.
#include "MergeCommand.h"
#include "kpPDFDoc.h"

#ifdef TESSALY_SETTINGS_DIALOG
#include "kpSettingsDlg.h"

#include <QApplication>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const ProgramName = "tessaly-merge";
// The same tool built with the settings dialog, beside this one. Loading the desktop libraries costs every
// run more start-up time and memory than a merge of many files needs, so only --settings pays for them.
const char* const SettingsProgramName = "tessaly-merge-settings";
const char* const ProgramVersion = "Tessaly V1 (tessaly-merge 1.0)";
constexpr int MaxPromptTries = 3;

// Reads a line from the terminal without echoing it.
std::string PromptPassword(const std::string& Prompt) {
    std::cerr << Prompt << std::flush;
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
    return line;
}

// A one-line progress bar on stderr, redrawn in place.
class TProgressBar {
public:
    void Show(int Done, int Total) {
        constexpr int width = 30;
        const int filled = Total > 0 ? Done * width / Total : width;
        std::fprintf(stderr, "\r[%s%s] %d/%d files", std::string(filled, '#').c_str(),
                     std::string(width - filled, ' ').c_str(), Done, Total);
        std::fflush(stderr);
        FShown = true;
    }
    void Finish() {
        if (FShown)
            std::fputc('\n', stderr);
        FShown = false;
    }

private:
    bool FShown = false;
};

// Protection of the output as the command asks; raises when a protected input locked the settings.
void ApplyProtection(const TMergeCommand& Command, TkpPDFEncryptionSettings& Encryption) {
    Encryption.SetLevel(Command.EncryptLevel);
    Encryption.SetOwnerPassword(Command.OwnerPasswordFile.empty() ? std::string()
                                                                  : ReadFirstLine(Command.OwnerPasswordFile));
    Encryption.SetUserPassword(Command.UserPasswordFile.empty() ? std::string()
                                                                : ReadFirstLine(Command.UserPasswordFile));
    Encryption.SetUserPermissions(Command.Permissions);
    Encryption.SetEnabled(true);
}

#ifndef TESSALY_SETTINGS_DIALOG
// Hands the whole command over to the build with the settings dialog; returns only when that fails.
int RunWithSettingsDialog(char** argv) {
    std::string program = SettingsProgramName;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        const std::string path(self, static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            program = path.substr(0, slash + 1) + SettingsProgramName;
    }
    execv(program.c_str(), argv);
    std::cerr << ProgramName << ": cannot start " << program << ": " << std::strerror(errno) << '\n';
    return 1;
}
#endif

int Run(const TMergeCommand& Command, [[maybe_unused]] int& argc, char** argv) {
#ifdef TESSALY_SETTINGS_DIALOG
    // The settings dialog needs the desktop; nothing else of the tool does.
    std::unique_ptr<QApplication> desktop;
    if (Command.ShowSettings) {
        desktop = std::make_unique<QApplication>(argc, argv);
        InstallSettingsDialog();
    }
#else
    if (Command.ShowSettings)
        return RunWithSettingsDialog(argv);
#endif
    // Password files are read before the long work starts, so that a wrong name fails at once.
    if (!Command.OwnerPasswordFile.empty())
        ReadFirstLine(Command.OwnerPasswordFile);
    if (!Command.UserPasswordFile.empty())
        ReadFirstLine(Command.UserPasswordFile);

    TkpPDFDocument document;
    document.SetShowSetupDialog(Command.ShowSettings);
    document.SetOpenAfterSave(Command.OpenAfterSave);
    TkpMergeOptions options;
    if (Command.IncludeOutlines)
        options.Include(moIncludeOutlines);
    if (Command.IncludeFormFields)
        options.Include(moIncludeFormFields);
    if (Command.RenameFields)
        options.Include(moRenameLikeNameFields);
    document.SetMergeOptions(options);

    std::string givenPassword;
    const bool hasPassword = !Command.PasswordFile.empty();
    if (hasPassword)
        givenPassword = ReadFirstLine(Command.PasswordFile);
    const bool canPrompt = isatty(STDIN_FILENO) != 0;
    bool passwordRefused = false;
    document.OnPassword = [&](TkpComponent&, std::string& Password, bool& Continue, int32_t Tries) {
        // The first try is the password file's, or else the empty password, which opens a file that has an
        // owner password only.
        if (Tries == 0) {
            Password = hasPassword ? givenPassword : std::string();
        } else if (canPrompt && Tries < MaxPromptTries + 1) {
            Password =
                PromptPassword(Tries == 1 && !hasPassword ? "Password: " : "Password refused, try again: ");
        } else {
            Continue = false;
            passwordRefused = true;
        }
    };

    TProgressBar progress;
    const bool showProgress = !Command.Quiet && isatty(STDERR_FILENO) != 0;
    if (showProgress)
        document.OnOperationProgress = [&](TkpCustomPDFDocument&, TkpOperation Operation, int32_t Current,
                                           int32_t Total) {
            if (Operation == opMerge)
                progress.Show(Current, Total);
        };
    if (Command.Verbose)
        document.OnStatusMessage = [&](TkpCustomPDFDocument&, const std::string& Message) {
            progress.Finish();
            std::cerr << Message << '\n';
        };
    if (!Command.Quiet)
        document.OnWarning = [&](TkpCustomPDFDocument&, const std::string& Warning) {
            progress.Finish();
            std::cerr << ProgramName << ": warning: " << Warning << '\n';
        };

    try {
        if (showProgress)
            progress.Show(0, static_cast<int>(Command.Inputs.size()));
        document.MergeDocuments(Command.Inputs);
        progress.Finish();
        // The engine stops quietly when a protected input stays closed; a script must not take the
        // shortened result for the whole merge.
        if (passwordRefused)
            throw Exception(
                "a protected input could not be opened: no password given or the password was refused");
        if (Command.Encrypt)
            ApplyProtection(Command, document.Encryption());
        document.SaveToFile(Command.Output, naUnchanged);
        // Nothing is left to do: freeing the merged document object by object would only cost time (a tenth
        // of a merge of many files), so the process ends here with the output in place.
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(0);
    } catch (const std::exception& error) {
        progress.Finish();
        std::cerr << ProgramName << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TMergeCommand command;
    try {
        command = ParseMergeCommand(std::vector<std::string>(argv + 1, argv + argc));
        if (command.ShowHelp) {
            std::cout << MergeUsageText;
            return 0;
        }
        if (command.ShowVersion) {
            std::cout << ProgramVersion << '\n';
            return 0;
        }
        return Run(command, argc, argv);
    } catch (const TUsageError& error) {
        std::cerr << ProgramName << ": " << error.Message << "\n"
                  << "Try '" << ProgramName << " --help'.\n";
        return 2;
    }
}
