#include "common/runtime/QCRReg.h"

#include "platform/core/TextConv.h"

QCRReg::QCRReg(const CStdStr& runtimeKey) : CRegistry(runtimeKey.c_str(), kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_LOCAL_MACHINE, true)
{
}

DWORD QCRReg::dwordOrZero(const wchar_t* name)
{
    DWORD value = 0;
    return queryDword(name, value) ? value : 0;
}

bool QCRReg::stringValue(const wchar_t* name, std::size_t room, CStdStr& text)
{
    CStdStr value;
    if (!queryString(name, value) || value.size() + 1 > room)
        return false;
    text = value;
    return true;
}

bool QCRReg::writeString(const wchar_t* name, const CStdStr& text)
{
    if (setString(name, text))
        return true;
    Close();
    return false;
}

DWORD QCRReg::GetTreatErrorAsWarning() { return dwordOrZero(L"TreatErrorAsWarning"); }
DWORD QCRReg::GetRunTimeCatWarnings() { return dwordOrZero(L"RunTimeCatWarnings"); }
DWORD QCRReg::GetRunTimeCatTrace() { return dwordOrZero(L"RunTimeCatTrace"); }

int QCRReg::GetRunTimeOutput()
{
    CStdStr text;
    if (!stringValue(L"RunTimeOutput", 10, text))
        return 0;
    static const wchar_t* names[] = {L"debugger", L"logfile", L"logger", L"mailslot"};
    for (int i = 0; i < 4; ++i)
        if (kirva::EqualsNoCase(text, names[i]))
            return i + 1;
    return 0;
}

CStdStr QCRReg::GetRunTimeLogFile()
{
    CStdStr text;
    return stringValue(L"RunTimeLogFile", 260, text) ? text : CStdStr();
}

CStdStr QCRReg::GetUpdateNotification()
{
    CStdStr text;
    return stringValue(L"QCRUpdateNotification", 2048, text) ? text : CStdStr();
}

CStdStr QCRReg::GetWindowsVersion()
{
    CStdStr text;
    return stringValue(L"WindowsVersion", 64, text) ? text : CStdStr();
}

bool QCRReg::SetRunTimeEnvironment(bool server) { return writeString(L"RunTimeEnvironment", server ? L"server" : L"desktop"); }

bool QCRReg::SetUpdateNotification(const CStdStr& text) { return writeString(L"QCRUpdateNotification", text); }
