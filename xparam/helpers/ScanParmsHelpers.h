// Helpers the sheet's pages, the rule centre, the report generator and the
// adaptor share: the pattern check and sub-expression count, the program that
// opens or edits a file type, the question before a missing folder is made,
// and the system's text of an error code. They keep no state.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace scanparms {

// Compiles the pattern with the library's normal syntax (stored word 0x4107,
// whatever flags the caller will use) and searches the sample text with it:
// unusable when that throws or when it matches nothing but the empty text at
// the start (such a pattern "matches" every page).
bool IsUsableRegex(const CStdStr& pattern);

// The number of sub-expressions; -1 and a warning when the opening and the
// closing parentheses (those after a backslash not counted) differ in number.
int CountSubExpressions(const CStdStr& pattern);

// The registry's command of a file type (HKEY_CLASSES_ROOT\<class name>, then
// the class's shell\edit\command when preferEdit, else shell\open\command),
// lower-cased and split into the program and its arguments. A non-empty
// `arguments` given in is the file: it takes the place of "%1" (doubled quotes
// then made single) or is appended after a blank.
bool FindShellCommand(const CStdStr& className, CStdStr& program, CStdStr& arguments, bool preferEdit);

// The command to start for a file as an argument vector (program first, the
// file always one argument of its own, nothing for a shell to read): the
// registry's command split into its words (quotes group them; the case kept,
// as paths here depend on it), else the desktop's default application of the
// file's type (xdg-mime and the desktop entry's Exec line). False when neither
// knows one.
bool FindShellCommand(const CStdStr& className, const CStdStr& file, bool preferEdit,
                      std::vector<std::wstring>& argv);

// Message box answers and styles (the Windows values).
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr unsigned kMbYesNo = 0x4;
constexpr unsigned kMbIconExclamation = 0x30;
constexpr unsigned kMbIconInformation = 0x40;
// Shows a message box (text, style) and gives the button chosen.
using AskUser = std::function<int(const CStdStr& text, unsigned style)>;

// 0 the folder exists; 1 it does not and the user wants it made; -1 the user
// declined, or the folder cannot be checked (the user is told why). With
// endsWithFile the path's last component is a file name and is dropped.
int ConfirmFolderCreation(const CStdStr& path, bool endsWithFile, const AskUser& ask);

// The system's text of an error code (an errno value here). True when it fits
// `capacity` characters with two to spare; otherwise false with `capacity` set
// to the size needed. A code without text gives "FormatMessage() failed on
// error: %d\n" and a capacity of 0.
bool GetSystemErrorText(DWORD code, wchar_t* buffer, DWORD& capacity);
// The same through a buffer of 1024 characters.
bool GetSystemErrorString(DWORD code, CStdStr& text);

}  // namespace scanparms
