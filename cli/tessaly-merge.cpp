// tessaly-merge: the merge of the window, for scripts and batch work.
#include "InputExtras.h"
#include "MergeCommand.h"
#include "PageSelection.h"
#include "kpCrypto.h"
#include "kpPDFDoc.h"
#include "kpPDFWriter.h"
#include "kpStreams.h"

#ifdef TESSALY_SETTINGS_DIALOG
#include "kpSettingsDlg.h"

#include <QApplication>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const ProgramName = "tessaly-merge";
// The same tool built with the settings dialog, beside this one. Loading the desktop libraries costs every
// run more start-up time and memory than a merge of many files needs, so only --settings pays for them.
const char* const SettingsProgramName = "tessaly-merge-settings";
const char* const ProgramVersion = "Tessaly V1 (tessaly-merge 1.0)";
const char* const SCancelled = "cancelled, nothing written";
const char* const SRandomOwnerPassword =
    "no owner password file given: the output gets a random owner password, so that its permissions hold";
const char* const SPasswordRefused = "the password was refused";
const char* const SPasswordNeeded = "the file is protected by a password; give it with --password-file FILE";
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
    // Ends the bar's line, so that what follows starts on a line of its own.
    void Finish() {
        if (FShown)
            std::fputc('\n', stderr);
        FShown = false;
    }

private:
    bool FShown = false;
};

// A password nobody knows, for an owner password the user did not give: without one, the empty owner
// password would open the output with every right and the permissions would protect nothing.
std::string RandomPassword() {
    static const char hex[] = "0123456789abcdef";
    std::string password;
    for (const char c : kpCrypto::RandomBytes(16)) {
        const auto b = static_cast<unsigned char>(c);
        password.append({hex[b >> 4], hex[b & 15]});
    }
    return password;
}

// Protection of the output as the command asks; raises when a protected input locked the settings.
void ApplyProtection(const TMergeCommand& Command, TkpPDFEncryptionSettings& Encryption) {
    Encryption.SetLevel(Command.EncryptLevel);
    Encryption.SetOwnerPassword(Command.OwnerPasswordFile.empty() ? RandomPassword()
                                                                  : ReadFirstLine(Command.OwnerPasswordFile));
    Encryption.SetUserPassword(Command.UserPasswordFile.empty() ? std::string()
                                                                : ReadFirstLine(Command.UserPasswordFile));
    Encryption.SetUserPermissions(Command.Permissions);
    Encryption.SetEnabled(true);
}

// The name the engine reads for an input: ".pdf" is added to a name without an extension.
std::string InputFileName(const std::string& Name) {
    const size_t slash = Name.find_last_of('/');
    const size_t dot = Name.find_last_of('.');
    const bool extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < Name.size();
    return extension ? Name : Name + ".pdf";
}

// Checks of the output that need the file system; each failure is a usage error.
void CheckOutput(const TMergeCommand& Command) {
    if (Command.Output == "-")
        return;
    struct stat output {};
    if (!Command.Output.empty() && Command.Output.back() == '/')
        throw TUsageError{"the output " + Command.Output + " names a folder, not a file"};
    if (::stat(Command.Output.c_str(), &output) == 0 && S_ISDIR(output.st_mode))
        throw TUsageError{"the output " + Command.Output + " is a folder, not a file"};
    const std::string outputName = OutputFileName(Command.Output);
    if (Command.OverwriteInput || ::stat(outputName.c_str(), &output) != 0)
        return;
    // The same file, whatever the name or link it is reached through.
    for (const std::string& input : Command.Inputs) {
        struct stat info {};
        if (::stat(InputFileName(input).c_str(), &info) == 0 && info.st_dev == output.st_dev &&
            info.st_ino == output.st_ino)
            throw TUsageError{"the output " + outputName + " is the input " + input +
                              "; give --overwrite-input to replace it"};
    }
}

// The settings dialog needs a display; without one Qt would abort the process.
void CheckDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const auto set = [](const char* Value) { return Value && *Value; };
    if (!set(platform) && !set(display) && !set(wayland))
        throw TUsageError{"--settings needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set"};
}

// Where -o - writes first: a folder of our own, removed again once the file went to standard output.
char StdoutFolder[PATH_MAX];
char StdoutFile[PATH_MAX];

extern "C" void RemoveOutputAndExit(int Signal) {
    RemovePendingTemporaryFiles();
    if (StdoutFile[0] != 0) {
        ::unlink(StdoutFile);
        ::rmdir(StdoutFolder);
    }
    ::_exit(128 + Signal);
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RemoveOutputAndExit;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM})
        ::sigaction(signal, &action, nullptr);
}

void RemoveStdoutFile() {
    if (StdoutFile[0] == 0)
        return;
    ::unlink(StdoutFile);
    ::rmdir(StdoutFolder);
    StdoutFile[0] = 0;
}

// Saves the document to standard output: written to a file of our own first, since the writer needs a
// complete file before anything may appear, then copied.
void SaveToStdout(TkpCustomPDFDocument& Document) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaly-merge-XXXXXX";
    if (folder.size() + 16 >= sizeof StdoutFolder || !::mkdtemp(folder.data()))
        throw Exception("cannot create a temporary folder for standard output: " +
                        std::string(std::strerror(errno)));
    const std::string file = folder + "/out.pdf";
    std::memcpy(StdoutFolder, folder.c_str(), folder.size() + 1);
    std::memcpy(StdoutFile, file.c_str(), file.size() + 1);
    struct Cleanup {
        ~Cleanup() { RemoveStdoutFile(); }
    } cleanup;
    Document.SaveToFile(file, naUnchanged);
    std::string data = ReadWholeFile(file);
    for (size_t done = 0; done < data.size();) {
        const ssize_t written = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw Exception(std::string("cannot write to standard output: ") + std::strerror(errno));
        done += static_cast<size_t>(written);
    }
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
    if (Command.ShowSettings)
        CheckDisplay();
    CheckOutput(Command);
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
    InstallSignalHandlers();

    TkpPDFDocument document;
    // The dialog is shown here rather than inside the save, so that a cancel can be told apart.
    document.SetShowSetupDialog(false);
    document.SetOpenAfterSave(Command.OpenAfterSave);
    TkpMergeOptions options;
    if (Command.IncludeOutlines)
        options.Include(moIncludeOutlines);
    if (Command.IncludeFormFields)
        options.Include(moIncludeFormFields);
    if (Command.RenameFields)
        options.Include(moRenameLikeNameFields);
    document.SetMergeOptions(options);

    TProgressBar progress;
    std::string givenPassword;
    const bool hasPassword = !Command.PasswordFile.empty();
    if (hasPassword)
        givenPassword = ReadFirstLine(Command.PasswordFile);
    const bool canPrompt = isatty(STDIN_FILENO) != 0;
    // The input being read: the next one after those merged so far.
    size_t current = 0;
    // Every protected input is tried with the empty password first (one protected by permissions only opens
    // so), then with the password file's, then with what the user types.
    document.OnPassword = [&](TkpComponent&, std::string& Password, bool&, int32_t Tries) {
        const int32_t prompted = Tries - (hasPassword ? 2 : 1);
        if (Tries == 0) {
            Password.clear();
        } else if (hasPassword && Tries == 1) {
            Password = givenPassword;
        } else if (canPrompt && prompted < MaxPromptTries) {
            progress.Finish();
            const std::string name = Command.Inputs[current];
            Password = PromptPassword(prompted == 0 ? "Password for " + name + ": "
                                                    : "Password refused, try again for " + name + ": ");
        } else {
            // The merge must not go on without this input: a script would take the shortened result for
            // the whole.
            throw Exception(hasPassword || canPrompt ? SPasswordRefused : SPasswordNeeded);
        }
    };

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
            std::cerr << PrintableText(Message) << '\n';
        };
    if (!Command.Quiet)
        document.OnWarning = [&](TkpCustomPDFDocument&, const std::string& Warning) {
            progress.Finish();
            std::cerr << ProgramName << ": warning: " << PrintableText(Warning) << '\n';
        };

    TInputExtras extras(Command.BookmarkPerFile, Command.BlankAfterOdd);
    std::vector<TkpMergeInput> inputs(Command.Inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].FileName = Command.Inputs[i];
        if (const std::string& range = Command.PageRanges[i]; !range.empty())
            inputs[i].SelectPages = [range](int32_t PageCount) { return SelectPages(range, PageCount); };
        inputs[i].Merged = [&, i](TkpCustomPDFDocument& Merged, int32_t FirstPage) {
            extras.InputMerged(Merged, FirstPage, Command.Inputs[i]);
            current = i + 1;
        };
    }

    try {
        try {
            if (showProgress)
                progress.Show(0, static_cast<int>(Command.Inputs.size()));
            document.MergeInputs(inputs);
            progress.Finish();
        } catch (const std::exception& error) {
            throw Exception(
                MessageAboutFile(Command.Inputs[std::min(current, inputs.size() - 1)], error.what()));
        }
        if (Command.Encrypt) {
            ApplyProtection(Command, document.Encryption());
            if (Command.OwnerPasswordFile.empty() && !Command.Quiet)
                std::cerr << ProgramName << ": " << SRandomOwnerPassword << '\n';
        }
        if (Command.ShowSettings && document.ShowSettingsDialog() == mrCancel) {
            std::cerr << ProgramName << ": " << SCancelled << '\n';
            return 1;
        }
        if (Command.Output == "-")
            SaveToStdout(document);
        else
            document.SaveToFile(Command.Output, naUnchanged);
        // Nothing is left to do: freeing the merged document object by object would only cost time (a tenth
        // of a merge of many files), so the process ends here with the output in place.
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(0);
    } catch (const std::exception& error) {
        progress.Finish();
        std::cerr << ProgramName << ": " << PrintableText(error.what()) << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TMergeCommand command;
    try {
        command = ParseMergeCommand(ExpandArgumentFiles(std::vector<std::string>(argv + 1, argv + argc)));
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
