#include "dralcet/player/PlayerCrashFilter.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/player/DialogDetectorDrvr.h"
#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/PlayBackMain.h"
#include "dralcet/player/PlayerServer.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <execinfo.h>
#include <pwd.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

namespace dralcet {
namespace {

std::atomic<CPlayBackMain*> g_target{nullptr};

struct CrashTime
{
    int day, month, year, hour, minute, second, millisecond;
};

CrashTime Now()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    return {utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec,
            static_cast<int>(now.tv_usec / 1000)};
}

std::string UserName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::string FaultReason(const CrashExceptionInfo& info)
{
    const char* what = "Unknown exception";
    switch (info.code) {
    case 0xC0000005: what = "EXCEPTION_ACCESS_VIOLATION"; break;
    case 0xC0000006: what = "EXCEPTION_IN_PAGE_ERROR"; break;
    case 0xC000001D: what = "EXCEPTION_ILLEGAL_INSTRUCTION"; break;
    case 0xC0000094: what = "EXCEPTION_INT_DIVIDE_BY_ZERO"; break;
    case 0xC000008E: what = "EXCEPTION_FLT_DIVIDE_BY_ZERO"; break;
    case 0xC0000090: what = "EXCEPTION_FLT_INVALID_OPERATION"; break;
    case 0x40000015: what = "FATAL_APP_EXIT (abort)"; break;
    case 0xE06D7363: what = "Unhandled C++ exception"; break;
    }
    char text[160];
    std::snprintf(text, sizeof text, "KirvaScriptTask caused an %s (0x%08x) at address %p", what, info.code,
                  info.address);
    return text;
}

std::string Registers(const CrashExceptionInfo& info)
{
#if defined(__x86_64__)
    if (!info.context)
        return "n/a";
    const auto& gregs = static_cast<const ucontext_t*>(info.context)->uc_mcontext.gregs;
    char text[512];
    std::snprintf(text, sizeof text,
                  "RAX=%016llx RBX=%016llx RCX=%016llx RDX=%016llx RSI=%016llx RDI=%016llx RBP=%016llx "
                  "RSP=%016llx RIP=%016llx EFL=%08llx",
                  static_cast<unsigned long long>(gregs[REG_RAX]), static_cast<unsigned long long>(gregs[REG_RBX]),
                  static_cast<unsigned long long>(gregs[REG_RCX]), static_cast<unsigned long long>(gregs[REG_RDX]),
                  static_cast<unsigned long long>(gregs[REG_RSI]), static_cast<unsigned long long>(gregs[REG_RDI]),
                  static_cast<unsigned long long>(gregs[REG_RBP]), static_cast<unsigned long long>(gregs[REG_RSP]),
                  static_cast<unsigned long long>(gregs[REG_RIP]), static_cast<unsigned long long>(gregs[REG_EFL]));
    return text;
#else
    (void)info;
    return "n/a";
#endif
}

std::string XmlStamp(const CrashTime& t)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "<dd>%d</dd><mm>%d</mm><yy>%d</yy><hh>%02d</hh><min>%02d</min><sec>%02d</sec><msec>%03d</msec>"
                  "<tz>GMT</tz>",
                  t.day, t.month, t.year, t.hour, t.minute, t.second, t.millisecond);
    return text;
}

std::string Header(const CrashTime& t)
{
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%d-%d-%d %02d:%02d:%02d.%03d(GMT) ", t.day, t.month, t.year, t.hour, t.minute,
                  t.second, t.millisecond);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    char domain[256] = {};
    ::getdomainname(domain, sizeof domain - 1);
    return "KSPlayBack version: " + kirva::WideToUtf8(PlayerVersion()) + " Crash on: " + stamp +
           " Domain: " + domain + " Machine: " + host + " User: " + UserName() + "\n\n";
}

// The result log of the run, when the lock is free (the fault may hold it).
std::wstring CurrentLog()
{
    std::unique_lock guard(ProcessState().lock, std::try_to_lock);
    return guard.owns_lock() ? ProcessState().currentLogName : std::wstring();
}

void CloseResultLog(const CrashTime& t)
{
    const std::wstring name = CurrentLog();
    if (name.empty())
        return;
    std::FILE* log = std::fopen(kirva::WideToUtf8(name).c_str(), "a");
    if (!log)
        return;
    const std::string stamp = XmlStamp(t);
    std::fputs("<Action>", log);
    std::fputs("<TypeTarget>Kirva Dralcet had an irrecoverable error.</TypeTarget>\n", log);
    std::fputs("<Result>Failed</Result>\n", log);
    std::fputs("</Action>", log);
    std::fputs("<ScriptResult>Failed</ScriptResult>\n", log);
    std::fprintf(log, "<StopTimeStamp>%s</StopTimeStamp>\n", stamp.c_str());
    std::fputs("</Script>\n", log);
    std::fputs("<PackageResult>Failed</PackageResult>\n", log);
    std::fprintf(log, "<StopTimeStamp>%s</StopTimeStamp>\n", stamp.c_str());
    std::fputs("</KIRVALog>", log);
    std::fclose(log);
}

}  // namespace

std::string PlayerCrashFilePath() { return kirva::kernel::DataFolder() + "/crashed.txt"; }

std::string CrashReportText(const CrashExceptionInfo& info)
{
    std::string text = Header(Now());
    text += "Crash Information: " + FaultReason(info) + "\n\n";
    text += "Registers: " + Registers(info) + "\n\n";
    text += "Stack Trace: \n\n";
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    if (char** names = ::backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            text += std::string(names[i]) + "\n\n";
        std::free(names);
    }
    return text;
}

long PlayerCrashHandlerExceptionFilter(const CrashExceptionInfo& info)
{
    try {
        CKirvaRunTime::Group1Trace(L"CrashHandlerExceptionFilter() - Dralcet has thrown an unhandled exception. ");
        if (DialogHookInstalled())
            CKirvaRunTime::Group1Trace(L"CrashHandlerExceptionFilter() - Unhooked the iedialogdetector hook");
        playback::RemoveCaptureObject();
        const CrashTime time = Now();
        // One text in UTF-8, so the file reads as one text whatever wrote it before.
        const std::string report = CrashReportText(info);
        CKirvaRunTime::Error(L"Crash Information: %s", kirva::AnsiToWide(FaultReason(info)));
        const std::string path = PlayerCrashFilePath();
        CKirvaRunTime::Group1Trace(L"CrashHander writing to crash file: %s", kirva::AnsiToWide(path));
        if (std::FILE* file = std::fopen(path.c_str(), "a+")) {
            std::fwrite(report.data(), 1, report.size(), file);
            std::fclose(file);
        }
        CloseResultLog(time);
        if (CPlayBackMain* playback = g_target.load()) {
            playback->PassInfoToHost(L"PlaybackLS has crashed.", 1);
            playback->PassInfoToHost(L"PlaybackLS has crashed.", 6);
        }
    } catch (...) {
        CKirvaRunTime::Warning(1, L"CrashHandlerExceptionFilter() - Has thrown an exception itself. Email configed properly?");
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

void InstallPlayerCrashFilter(CPlayBackMain* playback)
{
    g_target = playback;
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            InstallCrashHandler(&PlayerCrashHandlerExceptionFilter, true);
        } catch (...) {
            // Without the run time there is no crash state to build on.
        }
    });
}

void ForgetCrashReportTarget(CPlayBackMain* playback)
{
    CPlayBackMain* expected = playback;
    g_target.compare_exchange_strong(expected, nullptr);
}

}  // namespace dralcet
