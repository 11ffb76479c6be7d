// The recorder launch: the separate recorder program records a browser script
// for a start URL and writes it into a result file; the launch builds its
// command line, starts it, waits for its "RECORDINGDONE" event (or its end)
// and takes the script from the file.
#pragma once

#include "platform/core/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace xparam {

inline constexpr const wchar_t* kRecorderEventName = L"RECORDINGDONE";
inline constexpr const wchar_t* kRecorderProgramName = L"KirvaRecorder";
// String 509.
inline constexpr const wchar_t* kTextNoTemporaryFile = L"Could not created temporary file";
inline constexpr const wchar_t* kTextBadPackageName =
    L"The description cannot hold a double quote or a line break. Please change it and record again.";

struct RecorderLaunchOptions
{
    // The recorder program; empty: KIRVA_RECORDER when set, else
    // "KirvaRecorder" in the folder of the module that started the run time.
    std::wstring program;
    // The longest wait for the recording.
    DWORD timeoutMs = 300000;
    // Called between the short waits that make up the long one, so that the
    // caller's window keeps painting.
    std::function<void()> pump;
    // The recorder's completion event (tests run launches side by side).
    std::wstring eventName = kRecorderEventName;
};

// The fourth part of the command line: URL, quoted name, account, session
// variables on four lines (no line feed at the end).
std::wstring RecorderValueBlock(const std::wstring& startUrl, const std::wstring& packageName,
                                const std::wstring& account, const std::wstring& sessionVariables);
// The account that runs the caller as the value block names it: host name,
// a backslash, user name.
std::wstring RecorderAccount();
// The recorder's arguments in their order (after the program): result file,
// option bits in decimal, value block.
std::vector<std::wstring> RecorderArguments(const std::wstring& resultFile, DWORD options,
                                            const std::wstring& valueBlock);
// The command line as the trace shows it: "program" file options block.
std::wstring RecorderCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);
// The recorder's folder below the program's temporary folder (mode 0700,
// made when missing; ends with "/"); empty when no private folder can be had.
std::wstring RecorderResultFolder();
// The result file for this process and thread.
std::wstring RecorderResultFile(const std::wstring& folder);

// Records a script: true only when the result file was read into `script`
// (the file is then deleted). `error` is set when the temporary folder or the
// program is missing and when the package name cannot be passed; other
// failures leave it as it was and write their records.
bool KIRVA_Recorder(const std::wstring& startUrl, DWORD options, const std::wstring& packageName,
                    const std::wstring& sessionVariables, std::wstring& script, std::wstring& error,
                    const RecorderLaunchOptions& launch = {});

}  // namespace xparam
