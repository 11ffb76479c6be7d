// The recorder's command line: output file, option bits, and one argument
// holding the values (start URL, package name, domain\user, session
// variables) on lines of their own.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

namespace dralcet::recorder {

// Option bits.
inline constexpr LONG kOptionHashing = 0x04;
inline constexpr LONG kOptionMouseOvers = 0x08;
inline constexpr LONG kOptionConfirmContents = 0x20;
inline constexpr LONG kOptionRestricted = 0x40;

struct RecordingParameters
{
    std::wstring outputFile;
    LONG options = 0;
    std::wstring startUrl;
    std::wstring packageName;
    std::wstring domainUser;
    std::wstring sessionVariables;
};

// The output file of a recorder started without arguments:
// "RecordingOutputFile.xml" in the per-user data folder.
std::wstring DefaultOutputFile();
// The arguments after the program name.
RecordingParameters ParseRecorderArguments(const std::vector<std::wstring>& arguments);

}  // namespace dralcet::recorder
