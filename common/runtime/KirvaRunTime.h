// CKirvaRunTime: the process-wide diagnostic log every deliverable starts once.
// A record has a level, a 32-bit category, a one-line header and a text; the
// registry settings of the application key decide which records are written.
// The same object writes the crash log, keeps the thread names of the header,
// runs the monitor thread that reacts to notifications in the registry and
// reports facts about the machine.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace kirva::log {
enum Level : int { FATAL = 0, ERROR = 1, WARNING = 2, TRACE = 3 };
constexpr DWORD CAT_ALL = 0xFFFFFFFF;
// Output modes of the RunTimeOutput setting.
enum Output : int { OUTPUT_NONE = 0, OUTPUT_DEBUGGER = 1, OUTPUT_LOGFILE = 2, OUTPUT_LOGGER = 3, OUTPUT_MAILSLOT = 4 };
}  // namespace kirva::log

class CKirvaRunTime
{
public:
    using CrashCallback = void (*)(void* context, const wchar_t* text);
    // An event handler gets the argument text of the notification and its context.
    using EventHandler = void (*)(const char* arguments, void* context);

    // The one exception type of the shared code.
    class CRuntimeException : public std::exception
    {
    public:
        CRuntimeException(const CStdStr& message, const char* sourcePath, int line, DWORD code = 0);
        // Message loaded from string resource `resourceId`.
        CRuntimeException(unsigned resourceId, const char* sourcePath, int line, DWORD code = 0);
        const char* what() const noexcept override { return m_narrow.c_str(); }
        const CStdStr& message() const { return m_message; }
        const CStdStr& place() const { return m_place; }
        DWORD code() const { return m_code; }
        // Writes the ERROR record "%s\n%s" (place, then message).
        void Report() const;

    private:
        CStdStr m_message;  // cut at 4095 characters
        CStdStr m_place;    // "Exception in file %s at line: %d"
        std::string m_narrow;
        DWORD m_code;
    };

    // Reference-counted start and stop; the first call creates the object.
    // `modulePath` names the module whose file name and folder are used (null:
    // the program file).
    static bool StartRuntime(const wchar_t* applicationKey, const wchar_t* environment, const char* modulePath = nullptr);
    static void StopRuntime();
    // Throws std::runtime_error("StartRuntime() was not called!") without one.
    static CKirvaRunTime& GetRunTime();
    static bool HasRunTime();

    static bool IsEnabled(DWORD category, int level);

    template <class... A>
    static void Trace(DWORD category, const wchar_t* format, const A&... a)
    {
        if (IsEnabled(category, kirva::log::TRACE))
        {
            const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
            EmitArgs(L"CKirvaRunTime::Trace", kirva::log::TRACE, category, format, {args, sizeof...(A)});
        }
    }
    template <class... A>
    static void Group1Trace(const wchar_t* format, const A&... a)
    {
        if (IsEnabled(1, kirva::log::TRACE))
        {
            const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
            EmitArgs(L"CKirvaRunTime::Group1Trace", kirva::log::TRACE, 1, format, {args, sizeof...(A)});
        }
    }
    template <class... A>
    static void Warning(DWORD category, const wchar_t* format, const A&... a)
    {
        if (IsEnabled(category, kirva::log::WARNING))
        {
            const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
            EmitArgs(L"CKirvaRunTime::Warning", kirva::log::WARNING, category, format, {args, sizeof...(A)});
        }
    }
    template <class... A>
    static void Error(const wchar_t* format, const A&... a)
    {
        if (IsEnabled(kirva::log::CAT_ALL, kirva::log::ERROR))
        {
            const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
            EmitArgs(L"CKirvaRunTime::Error", kirva::log::ERROR, kirva::log::CAT_ALL, format, {args, sizeof...(A)});
        }
    }
    template <class... A>
    static void Fatal(const wchar_t* format, const A&... a)
    {
        if (IsEnabled(kirva::log::CAT_ALL, kirva::log::FATAL))
        {
            const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
            EmitArgs(L"CKirvaRunTime::Fatal", kirva::log::FATAL, kirva::log::CAT_ALL, format, {args, sizeof...(A)});
        }
    }
    // The member forms name the run-time object and otherwise behave as Trace
    // and Warning.
    template <class... A>
    void ReportTrace(DWORD category, const wchar_t* format, const A&... a)
    {
        if (IsEnabled(category, kirva::log::TRACE))
        {
            const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
            EmitArgs(L"CKirvaRunTime::ReportTrace", kirva::log::TRACE, category, format, {args, sizeof...(A)});
        }
    }
    template <class... A>
    void ReportWarning(DWORD category, const wchar_t* format, const A&... a)
    {
        if (IsEnabled(category, kirva::log::WARNING))
        {
            const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(a)..., kirva::fmt::FormatArg(0)};
            EmitArgs(L"CKirvaRunTime::ReportWarning", kirva::log::WARNING, category, format, {args, sizeof...(A)});
        }
    }
    // Writes a text as it stands (never used as a format).
    static void WriteText(int level, DWORD category, const CStdStr& text)
    {
        if (IsEnabled(category, level))
        {
            const kirva::fmt::FormatArg args[] = {kirva::fmt::FormatArg(text)};
            EmitArgs(L"CKirvaRunTime::WriteText", level, category, L"%s", {args, 1});
        }
    }
    // "Error code: %X\n%s" with the system text of the Win32 code, without the filter.
    void ReportErrorCode(int level, DWORD category, DWORD errorCode);

    // The system text of a Win32 error code (see the .cpp for the size rules).
    static bool GetErrorText(DWORD code, wchar_t* buffer, DWORD& size);
    // The system text of a Win32 error or result code as GetErrorText gives it (127 characters at most).
    static CStdStr Win32ErrorText(DWORD code);
    // The system text of an errno value, as one line.
    static CStdStr ErrorText(DWORD code);

    static void SetThreadName(DWORD threadId, const CStdStr& name);
    static void RemoveThreadName(DWORD threadId);
    static CStdStr GetThreadName(DWORD threadId);  // empty when unnamed
    // Moves on with every change of the thread names, so a name looked up
    // before can be kept while this stays the same.
    static std::uint64_t ThreadNamesVersion();
    static void SetProcessName(const CStdStr& name);

    void WriteCrashLog(const CStdStr& text);
    // The crash log: the program's file name with the extension "log", in the
    // per-user data folder.
    static CStdStr CrashLogPath();

    // Where the module's files are: its folder (ending with "/") and file name.
    static CStdStr ModuleFolder();
    static CStdStr ModuleFileName();

    // The crash output: 0 or 1 the crash-log file, 2 the callback.
    void SetCrashOutput(int mode, CrashCallback callback, void* context);

    // Reads the settings of the run-time key again.
    static void LoadSettings();
    static int OutputMode();
    static DWORD WarningsMask();
    static DWORD TraceMask();
    static bool IsServer();
    // The log file records go to now (empty before the first record).
    static CStdStr CurrentLogFile();
    // The run-time key: the application key followed by "\Runtime".
    static CStdStr RuntimeKey();

    // Events steered through QCRUpdateNotification ("QCRCE~name~arguments").
    static void RegisterEventHandler(const char* eventName, EventHandler handler, void* context);
    static CStdStr GetMailslotName();
    // True while this process runs the monitor thread of its run-time key.
    static bool MonitorRunning();
    // Poll interval and stop time-out of the monitor (1000 and 5000 ms).
    static void SetMonitorTimings(DWORD pollMs, DWORD stopTimeoutMs);

    // Environment information.
    static CStdStr GetOSVersionString();
    // The description of a Windows version record (platform id 2 is NT).
    static CStdStr WindowsVersionString(DWORD platformId, DWORD major, DWORD minor);
    static CStdStr GetComputerInfo();
    static long long GetMemoryStatus();
    static long long GetFreeDiskSpace();

    virtual ~CKirvaRunTime();

    // Internal: the mailslot and the monitor thread of the object.
    struct Kernel;
    Kernel& kernel() { return *m_kernel; }

    // Tests see every record (level, category, text without header) through a
    // sink; while one is set, every record passes the filter.
    using RecordSink = void (*)(void* context, int level, DWORD category, const CStdStr& text);
    static void SetTestSink(RecordSink sink, void* context);

private:
    CKirvaRunTime();
    static void EmitArgs(const wchar_t* op, int level, DWORD category, const wchar_t* format,
                         std::span<const kirva::fmt::FormatArg> args);

    friend class CKirvaRunTimeAccess;
    CrashCallback m_crashCallback = nullptr;
    int m_crashOutput = 0;
    CStdStr m_prefix;
    void* m_callbackContext = nullptr;
    std::unique_ptr<Kernel> m_kernel;
};

// Scope tracer: "Entering: %s" and "Exiting: %s\n\tRuntime: %d milliseconds".
class CRunTimeScope
{
public:
    CRunTimeScope(DWORD category, const wchar_t* name);
    ~CRunTimeScope();
    CRunTimeScope(const CRunTimeScope&) = delete;
    CRunTimeScope& operator=(const CRunTimeScope&) = delete;

private:
    DWORD m_category;
    CStdStr m_name;
    bool m_kept = false;
    unsigned long long m_start = 0;
};

// Writes the ERROR record and throws CKirvaRunTime::CRuntimeException with the text.
[[noreturn]] void ThrowRuntimeError(const CStdStr& message, const char* sourcePath, int line, DWORD code = 0);
#define KIRVA_THROW(message) ThrowRuntimeError((message), __FILE__, __LINE__)

// Assertions of the shared code: a WARNING "Verify failed at\n%s\nLine %d", and on.
void VerifyFailed(const char* sourcePath, int line);
#define KIRVA_VERIFY(cond) ((cond) ? true : (VerifyFailed(__FILE__, __LINE__), false))
