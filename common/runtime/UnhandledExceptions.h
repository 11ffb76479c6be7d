// Crash handling: the application states that long-running threads record as
// they work, and the crash handler that writes them into the crash file
// ("<program name without extension>_ragnarok.log" in the per-user data folder)
// and into the run-time log before the process ends with exit code 3.
//
// Here a machine fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or an abort ends the
// process: a faulting thread is never resumed as a C++ exception. The signal
// handler writes the states that were formatted when they were recorded, so it
// needs no allocation and no lock.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <exception>
#include <string_view>

// A machine fault described with the Windows exception code.
class win32_exception : public std::exception
{
public:
    win32_exception(DWORD code, const void* address);
    const char* what() const noexcept override { return m_text; }
    const void* where() const { return m_address; }
    DWORD code() const { return m_code; }

private:
    const char* m_text;
    const void* m_address;
    DWORD m_code;
};

// Faults are not translated into exceptions here (see above); kept so that
// threads can state their wish as elsewhere.
void InstallSETranslator();

// What the crash handler hands to the filter.
struct CrashExceptionInfo
{
    DWORD code;   // Windows exception code (0xC0000005 access violation, ...)
    DWORD flags;  // 1: not continuable
    const void* address;
    // The fault's machine context (ucontext_t) when a signal brought it;
    // null for an unhandled C++ exception.
    const void* context = nullptr;
};
constexpr long EXCEPTION_CONTINUE_SEARCH = 0;
constexpr long EXCEPTION_EXECUTE_HANDLER = 1;
using CrashFilter = long (*)(const CrashExceptionInfo& info);

// The application state of the calling thread (creates its entry). The crash
// state needs the run time: without one these throw "StartRuntime() was not called!".
void SetApplicationState(int stateId, std::wstring_view text);
// "Application state:\n" followed by one line per thread, in thread-id order.
CStdStr GetApplicationStateText();

class CrashState
{
public:
    // 0 or less: the tick count becomes now; more: the tick count moves that
    // many milliseconds on (the thread announces a long step).
    static void touchThreadState(int milliseconds);
    // Thread id 0 is the calling thread; -1 and 0 for a thread without entry.
    static int getStateId(DWORD threadId = 0);
    static DWORD getStateTicks(DWORD threadId = 0);
    // True when every entry's tick count is at least that far in the past
    // (also for an empty table).
    static bool allThreadsStaleFor(DWORD milliseconds);
};

// Installs the filter for fatal signals and, with the flag, CrashTerminateHandler
// as the terminate handler (which hands the filter the code 0xE06D7363 of an
// unhandled C++ exception).
void InstallCrashHandler(CrashFilter filter, bool installHandlers);
// Writes the WARNING "Calling CrashHandlerExceptionFilter()..." and the
// application state; EXCEPTION_EXECUTE_HANDLER for a non-continuable exception.
long CrashHandlerExceptionFilter(const CrashExceptionInfo& info);
// Writes the application state and ends the process with exit code 3.
[[noreturn]] void CrashTerminateHandler();
// Ends the crash state (closes the crash file, restores the handlers).
void ReleaseCrashHandler();

// The crash file of this program.
CStdStr CrashFilePath();
