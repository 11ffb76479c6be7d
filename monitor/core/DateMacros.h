// Date macros in the names of log files ("ex$(yymmdd-1d).log" is yesterday's
// log), wildcard patterns for file names, and event names made fit for file
// names. Texts are 8-bit.
#pragma once

#include <string>

namespace kirva::monitor {

// Every "$(...)" replaced by the date it stands for; an unclosed one runs to
// the end of the text.
std::string ExpandDateMacros(const std::string& text);
// Expands the macros of one piece in place (nested parentheses counted).
void ExpandMacroPieces(std::string& text);
// The inside of one macro: "yyyy", "yy", "mm", "dd" and other characters
// make the format; "+n" or "-n" followed by "d", "w" or "m" move the date
// from today by days, weeks or months (no digits: 1).
std::string FormatDateMacro(const std::string& spec);
// "*", "?" and "[...]" sets (with "^" and ranges); letter case counts.
bool MatchWildcard(const std::string& name, const std::string& pattern);
// Each character not allowed in a file name becomes "_".
void MakeFileName(std::string& text);
// Removes every blank and tab behind the last backslash (all of them without one).
void RemoveBlanksInFileName(std::string& path);

}  // namespace kirva::monitor
