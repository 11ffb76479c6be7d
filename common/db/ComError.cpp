#include "common/db/ComError.h"

#include "common/runtime/KirvaRunTime.h"

#include <cstdlib>
#include <mutex>

CStdStr ComErrorMessage(HRESULT code)
{
    switch (code) {
    case E_FAIL:
        return L"Unspecified error";
    case E_ABORT:
        return L"Operation aborted";
    case E_NOTIMPL:
        return L"Not implemented";
    case E_NOINTERFACE:
        return L"No such interface supported";
    case E_POINTER:
        return L"Invalid pointer";
    case E_UNEXPECTED:
        return L"Catastrophic failure";
    case E_ACCESSDENIED:
        return L"Access is denied.";
    case E_INVALIDARG:
        return L"The parameter is incorrect.";
    case E_OUTOFMEMORY:
        return L"Not enough storage is available to complete this operation.";
    default:
        break;
    }
    const auto u = static_cast<DWORD>(code);
    if (u >= 0x80040200 && u <= 0x8004FFFF)
        return kirva::fmt::Wide(L"IDispatch error #%d", static_cast<int>(u - 0x80040200));
    return kirva::fmt::Wide(L"Unknown error 0x%0lX", u);
}

void EnsureDbRunTime()
{
    if (CKirvaRunTime::HasRunTime())
        return;
    static std::mutex starting;
    std::lock_guard lock(starting);
    // The log this layer starts is stopped when the process ends, before the
    // statics its monitor thread uses are destroyed.
    if (!CKirvaRunTime::HasRunTime() &&
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\ReRedozur\\4.0", L"server"))
        std::atexit([] { CKirvaRunTime::StopRuntime(); });
}

void TrapComError(const kvtdb::CDbError& error, const wchar_t* sourceFile, int line)
{
    EnsureDbRunTime();
    CStdStr text = L"Trapped COM error ";
    if (sourceFile)
        text.AppendFormat(L"in file %s ", sourceFile);
    if (line > 0)
        text.AppendFormat(L"line (%d) ", line);
    text.AppendFormat(L"[Code = %08lx] ", static_cast<DWORD>(error.code()));
    text += L"[Code meaning = " + ComErrorMessage(error.code()) + L"] ";
    if (!sourceFile && line <= 0 && !error.source().empty())
        text += L"[Source = " + error.source() + L"] ";
    // Appended, not formatted: a description can be longer than one format call allows.
    if (!error.description().empty())
        text += L"[Description = " + error.description() + L"] ";
    text += L"\n";
    CKirvaRunTime::WriteText(kirva::log::ERROR, kirva::log::CAT_ALL, text);
}
