// QCRReg: the run-time key of an application (HKLM "<application key>\Runtime")
// with the settings of the run-time log and the notification value.
#pragma once

#include "common/runtime/Registry.h"

class QCRReg : public CRegistry
{
public:
    // Opens (or creates) the key at once, read-only when write is refused.
    explicit QCRReg(const CStdStr& runtimeKey);

    // 0 when missing or not a DWORD.
    DWORD GetTreatErrorAsWarning();
    DWORD GetRunTimeCatWarnings();
    DWORD GetRunTimeCatTrace();
    // "debugger" 1, "logfile" 2, "logger" 3, "mailslot" 4 (any case); else 0.
    int GetRunTimeOutput();
    // Empty when missing, of another type or longer than 259 characters.
    CStdStr GetRunTimeLogFile();
    // Empty when missing or of another type.
    CStdStr GetUpdateNotification();
    // Empty when missing; "<platform id> <major> <minor>" supplies a Windows version.
    CStdStr GetWindowsVersion();

    bool SetRunTimeEnvironment(bool server);
    bool SetUpdateNotification(const CStdStr& text);

private:
    DWORD dwordOrZero(const wchar_t* name);
    bool stringValue(const wchar_t* name, std::size_t room, CStdStr& text);
    // A failed write closes the key; the next call opens it again.
    bool writeString(const wchar_t* name, const CStdStr& text);
};
