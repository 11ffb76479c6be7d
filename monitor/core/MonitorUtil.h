// Small routines of the site monitor: URL tests, splitting and case folding,
// path joining and folder creation, the program and temporary folders, the
// failure list a check leaves behind, date, time and version texts, and the
// platform tests. Texts are 8-bit (UTF-8) strings.
#pragma once

#include "common/util/DateTime.h"
#include "common/util/UrlPaths.h"
#include "desktop/TextHelpers.h"

#include <cstdint>
#include <string>

namespace kirva::monitor {

using kirva::desktop::CError;
using kirva::desktop::FormatByteSize;
using kirva::desktop::StartsWith;

// The program path and arguments of a launch event.
class CLaunchCommand
{
public:
    virtual ~CLaunchCommand() = default;
    bool operator==(const CLaunchCommand& other) const
    {
        return programPath == other.programPath && arguments == other.arguments;
    }
    std::string programPath;
    std::string arguments;
};

bool IsHttpUrl(const std::string& text);
bool IsFtpUrl(const std::string& text);
// Splits a site URL into host and path; `extra` stays empty. On failure the
// error gets code 36 and the outputs stay empty.
void crack_URL(const std::string& url, std::string& host, std::string& path, std::string& extra, CError& error,
               int mode = 3);
void EscapeUrlText(std::string& text);
void LowerUrlPath(std::string& text);
void NormalizeUrlCase(std::string& url, bool lowerPath);
using kirva::AppendUrlPath;

// True for a path on a network or optical filesystem (or one that cannot be
// examined because nothing of it exists).
bool IsNetworkOrCdPath(const std::string& path);
bool IsInvalidFileNameChar(char c);
// Creates the missing folders of the path; the part after its last separator
// is a file name and is not created.
bool MakeFolderPath(const std::string& path);
std::string GetProgramFolder();
std::string GetTempWorkFolder();
// The content of "failures.txt" in the temporary work folder; the file is deleted.
std::string ReadFailureList();

bool IsLeapYear(int year);

// A date value: days since 30 December 1899 with a valid or invalid status.
struct DateValue
{
    double days = 0;
    bool valid = true;
};
// Calendar fields of a date value (all zero first; zero when invalid or when
// the conversion fails, the failure recorded in the run-time log).
void DateToSystemTime(const DateValue& date, SYSTEMTIME& fields);
DateValue TimeToDateValue(std::int64_t seconds);  // local calendar time
void FormatDateTimeText(std::string& out, const DateValue& date, int dateStyle, int timeStyle, bool timeFirst);
void FormatTimeText(std::string& out, std::int64_t seconds, int dateStyle, int timeStyle, bool timeFirst);

// The version text from the four parts of a version number.
std::string VersionText(unsigned major, unsigned minor, unsigned third, unsigned fourth);
// Fills the version text from the version the build gave the program.
bool LoadVersionText(const std::string& programFile);
std::string GetVersionText();

bool DetectNtPlatform();
bool IsNtPlatform();
bool IsMultiByteCodePage();

}  // namespace kirva::monitor
