// The command line of tessaly-merge: what the user asked for, parsed from the arguments.
#pragma once

#include "kpPDFCrypt.h"

#include <string>
#include <vector>

struct TMergeCommand {
    std::vector<std::string> Inputs;
    std::vector<std::string> PageRanges; // one per input; empty for all its pages
    std::string Output;                  // "-" for standard output
    bool OverwriteInput = false;         // the output may replace one of the inputs
    bool BookmarkPerFile = false;
    bool BlankAfterOdd = false;
    bool IncludeOutlines = true;
    bool IncludeFormFields = true;
    bool RenameFields = false;
    bool OpenAfterSave = false;
    bool Quiet = false;
    bool Verbose = false;
    bool ShowHelp = false;
    bool ShowVersion = false;
    std::string PasswordFile;  // the password for protected inputs is read from here, never from argv
    bool ShowSettings = false; // the settings dialog before the save
    // Protection of the output, when Encrypt is set.
    bool Encrypt = false;
    TkpPDFEncryptionLevel EncryptLevel = elAES256bit;
    std::string OwnerPasswordFile;
    std::string UserPasswordFile;
    TkpUserPermissions Permissions = TkpUserPermissions::All();
};

// "print,copy" and the like; raises TUsageError for an unknown word.
TkpUserPermissions ParsePermissions(const std::string& List);

// Raised for arguments that do not make a valid command; the message says what is wrong.
struct TUsageError {
    std::string Message;
};

// An argument "@FILE" stands for the lines of FILE, one argument a line (empty lines are skipped); raises
// TUsageError when FILE cannot be read. Arguments after "--" are taken as they are.
std::vector<std::string> ExpandArgumentFiles(const std::vector<std::string>& Args);

// A positional argument that is a page range (PageSelection.h) and no existing file applies to the input
// before it.
TMergeCommand ParseMergeCommand(const std::vector<std::string>& Args);

// The first line of a file, without its line end; raises TUsageError when the file cannot be read.
std::string ReadFirstLine(const std::string& FileName);

extern const char* const MergeUsageText;
