// The command line of tessaly-merge: what the user asked for, parsed from the arguments.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TMergeCommand {
    std::vector<std::string> Inputs;
    std::string Output;
    bool IncludeOutlines = true;
    bool IncludeFormFields = true;
    bool RenameFields = false;
    bool OpenAfterSave = false;
    bool Quiet = false;
    bool Verbose = false;
    bool ShowHelp = false;
    bool ShowVersion = false;
    std::string PasswordFile; // the password for protected inputs is read from here, never from argv
};

// Raised for arguments that do not make a valid command; the message says what is wrong.
struct TUsageError {
    std::string Message;
};

TMergeCommand ParseMergeCommand(const std::vector<std::string>& Args);

// The first line of a file, without its line end; raises TUsageError when the file cannot be read.
std::string ReadFirstLine(const std::string& FileName);

extern const char* const MergeUsageText;
