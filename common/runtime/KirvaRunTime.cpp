#include "common/runtime/KirvaRunTime.h"

#include "common/runtime/QCRReg.h"
#include "common/runtime/RunTimeState.h"
#include "platform/core/SystemMessage.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Folders.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

using kirva::runtime::State;

namespace kirva::runtime {

RunTimeState& State()
{
    static RunTimeState* state = new RunTimeState;  // outlives static destructors that log
    return *state;
}

TCriticalSection& MapsLock()
{
    static TCriticalSection* lock = new TCriticalSection(L"CKirvaRunTime::cs_Maps");
    return *lock;
}

}  // namespace kirva::runtime

namespace {

using kirva::runtime::MapsLock;

constexpr const wchar_t* kDebugKeys = L"Software\\KIRVA Software Inc.\\Debug Keys";

// Records that the header's own locking would write (a traced cs_Maps) are
// dropped instead of recursing.
thread_local bool t_buildingHeader = false;

const wchar_t* LevelName(int level)
{
    static const wchar_t* names[] = {L"FATAL", L"ERROR", L"WARNING", L"TRACE"};
    return level >= 0 && level <= 3 ? names[level] : L"";
}

// The header is written for every record, so its fields are put together
// here rather than through the general formatter; the layout is that of
// "\n[%-25.25s]  %-7.7s [%-4.4s]  %d-%d-%d %02d:%02d:%02d.%03d  T: %d[%s]  P: %d[%s]\n".
void AppendField(CStdStr& out, std::wstring_view text, std::size_t width)
{
    text = text.substr(0, width);
    out.append(text);
    out.append(width - text.size(), L' ');
}

CStdStr CategoryName(DWORD category)
{
    if (category == kirva::log::CAT_ALL)
        return L"ALL";
    int bit = 31;
    for (int i = 0; i < 32; ++i)
        if (category & (1u << i)) {
            bit = i;
            break;
        }
    CStdStr name = L"G-";
    AppendDecimal(name, bit + 1, 2);
    return name;
}

void FillModule(kirva::runtime::RunTimeState& s, const char* modulePath)
{
    std::string path;
    // A bare name (a program found through PATH) says nothing of its folder.
    if (modulePath && *modulePath && std::strchr(modulePath, '/')) {
        path = modulePath;
    } else {
        char buf[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("unknown");
    }
    const auto slash = path.rfind('/');
    s.modulePath = CStdStr(path.c_str());
    s.moduleFolder = CStdStr(path.substr(0, slash == std::string::npos ? 0 : slash + 1).c_str());
    s.moduleFileName = CStdStr(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
}

// getpid is a system call; the id changes only in a forked child.
std::atomic<int> g_processId{0};

int ProcessId()
{
    [[maybe_unused]] static const int hooked = ::pthread_atfork(nullptr, nullptr, [] { g_processId = 0; });
    int pid = g_processId.load(std::memory_order_relaxed);
    if (pid == 0)
        g_processId = pid = static_cast<int>(::getpid());
    return pid;
}

CStdStr FormatHeader(int level, DWORD category)
{
    auto& s = State();
    const auto now = kirva::kernel::ToLocalTime(kirva::kernel::ProcessClock().EpochMs());
    const DWORD tid = CurrentThreadId();
    CStdStr header;
    header.reserve(160);
    header += L"\n[";
    struct HeaderGuard
    {
        HeaderGuard() { t_buildingHeader = true; }
        ~HeaderGuard() { t_buildingHeader = false; }
    } guard;
    TCriticalSectionLock lock(MapsLock());
    AppendField(header, s.moduleLabel, 25);
    header += L"]  ";
    AppendField(header, LevelName(level), 7);
    header += L" [";
    AppendField(header, CategoryName(category), 4);
    header += L"]  ";
    AppendDecimal(header, now.day);
    header += L'-';
    AppendDecimal(header, now.month);
    header += L'-';
    AppendDecimal(header, now.year);
    header += L' ';
    AppendDecimal(header, now.hour, 2);
    header += L':';
    AppendDecimal(header, now.minute, 2);
    header += L':';
    AppendDecimal(header, now.second, 2);
    header += L'.';
    AppendDecimal(header, now.millisecond, 3);
    header += L"  T: ";
    AppendDecimal(header, static_cast<int>(tid));
    header += L'[';
    const auto it = s.threadNames.find(tid);
    header.append(it == s.threadNames.end() ? std::wstring_view(L"unnamed") : std::wstring_view(it->second));
    header += L"]  P: ";
    AppendDecimal(header, ProcessId());
    header += L'[';
    header += s.processLabel;
    header += L"]\n";
    return header;
}

void WriteToLogFile(const std::string& record)
{
    auto& s = State();
    std::lock_guard local(s.logFileLock);
    s.logFile.Write(record, s.fileLogMutex.get());  // a file that cannot be opened loses the record
}

void WriteRecord(int level, DWORD category, const CStdStr& text)
{
    if (t_buildingHeader)
        return;
    auto& s = State();
    if (level == kirva::log::ERROR && s.treatErrorAsWarning)
        level = kirva::log::WARNING;
    if (s.sink.load()) {
        std::shared_lock calling(s.sinkLock);
        if (auto sink = s.sink.load())
            sink(s.sinkContext.load(), level, category, text);
    }
    const int mode = s.outputMode;
    if (mode == kirva::log::OUTPUT_DEBUGGER || mode == kirva::log::OUTPUT_LOGFILE) {
        const std::size_t limit = s.server ? 4095 : 4351;
        CStdStr record = FormatHeader(level, category);
        record.append(text, 0, limit > record.size() ? limit - record.size() : 0);
        if (record.size() < limit)
            record += L'\n';
        record.resize(std::min(record.size(), limit));
        const std::string narrow = kirva::WideToAnsi(record);
        if (mode == kirva::log::OUTPUT_DEBUGGER)
            [[maybe_unused]] auto n = ::write(2, narrow.data(), narrow.size());
        else
            WriteToLogFile(narrow);
    }
    if (level == kirva::log::FATAL && !s.server && mode != kirva::log::OUTPUT_NONE) {
        // The desktop's message box: there is no window here, so standard error shows it.
        const std::string box = "KIRVA RunTime Fatal Error! \n" + kirva::WideToAnsi(text) + "\n";
        [[maybe_unused]] auto n = ::write(2, box.data(), box.size());
    }
}

CStdStr ReplaceExtension(const CStdStr& fileName, const wchar_t* extension)
{
    const auto dot = fileName.rfind(L'.');
    return (dot == std::wstring::npos ? fileName : fileName.Left(static_cast<int>(dot))) + L"." + extension;
}

}  // namespace

CKirvaRunTime::CKirvaRunTime() : m_kernel(std::make_unique<Kernel>())
{
    DWORD keep = 0;
    CRegistry debugKeys(kDebugKeys, kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_LOCAL_MACHINE);
    if (!debugKeys.queryDword(L"delete_qcrlog", keep) || keep == 0)
        ::unlink(kirva::WideToUtf8(CrashLogPath()).c_str());
}

CKirvaRunTime::~CKirvaRunTime()
{
    auto& s = State();
    kirva::runtime::StopMonitor(m_kernel->monitor);
    m_kernel->mailslot.reset();
    {
        std::lock_guard local(s.logFileLock);
        s.fileLogMutex.reset();
        s.crashLogMutex.reset();
    }
    s.instance = nullptr;
    s.server = true;
    s.warningsMask = 0;
    s.traceMask = 0;
    std::lock_guard computer(s.computerLock);
    s.computerName.clear();
}

bool CKirvaRunTime::StartRuntime(const wchar_t* applicationKey, const wchar_t* environment, const char* modulePath)
{
    if (!applicationKey || !*applicationKey)
        return false;
    try {
        auto& s = State();
        std::lock_guard life(s.lifeLock);
        CStdStr key(applicationKey);
        if (key.back() != L'\\')
            key += L'\\';
        s.runtimeKey = key + L"Runtime";
        if (environment && *environment) {
            s.server = kirva::EqualsNoCase(environment, L"server");
            QCRReg(s.runtimeKey).SetRunTimeEnvironment(s.server);
        }
        if (s.instance) {
            ++s.refCount;
            return true;
        }
        FillModule(s, modulePath);
        kirva::runtime::InitVersionInfo();
        s.instance = new CKirvaRunTime;
        s.refCount = 1;
        // One pair of mutexes for every process of the user: names that carried
        // the object's address would leave two lock files behind per process,
        // and processes that write one file need one lock anyway.
        bool existed = false;
        DWORD error = 0;
        {
            std::lock_guard local(s.logFileLock);
            s.fileLogMutex = kirva::kernel::NamedMutex::Create(L"KIRVAFileLogMutex", existed, error);
            s.crashLogMutex = kirva::kernel::NamedMutex::Create(L"KIRVACrashLogMutex", existed, error);
        }
        LoadSettings();
        kirva::runtime::StartMonitor(*s.instance.load()->m_kernel);
        return true;
    } catch (...) {
        return false;
    }
}

void CKirvaRunTime::StopRuntime()
{
    auto& s = State();
    std::lock_guard life(s.lifeLock);
    if (s.refCount > 0 && --s.refCount == 0) {
        delete s.instance.load();
        s.instance = nullptr;
    }
}

CKirvaRunTime& CKirvaRunTime::GetRunTime()
{
    if (!State().instance)
        throw std::runtime_error("StartRuntime() was not called!");
    return *State().instance.load();
}

bool CKirvaRunTime::HasRunTime() { return State().instance != nullptr; }

void CKirvaRunTime::LoadSettings()
{
    auto& s = State();
    if (s.runtimeKey.empty())
        return;
    QCRReg reg(s.runtimeKey);
    s.treatErrorAsWarning = reg.GetTreatErrorAsWarning() != 0;
    s.warningsMask = reg.GetRunTimeCatWarnings();
    s.traceMask = reg.GetRunTimeCatTrace();
    s.outputMode = reg.GetRunTimeOutput();
    CStdStr logFile = reg.GetRunTimeLogFile();
    if (logFile.empty())
        logFile = CStdStr(kirva::kernel::DataFolder().c_str()) + L"/KIRVARunTimeLog.log";
    {
        std::lock_guard local(s.logFileLock);
        s.logFile.SetConfiguredName(logFile);
    }
    TCriticalSectionLock lock(MapsLock());
    s.moduleLabel = s.moduleFileName.Left(127);
}

bool CKirvaRunTime::IsEnabled(DWORD category, int level)
{
    const auto& s = State();
    if (s.sink.load())
        return true;
    if (s.outputMode == kirva::log::OUTPUT_NONE)
        return false;
    if (category == kirva::log::CAT_ALL)
        return true;
    if (level > kirva::log::TRACE)
        return false;
    if (level <= kirva::log::ERROR)
        return true;
    return level == kirva::log::WARNING ? (category & s.warningsMask) != 0 : (category & s.traceMask) != 0;
}

void CKirvaRunTime::EmitArgs(const wchar_t* op, int level, DWORD category, const wchar_t* format,
                             std::span<const kirva::fmt::FormatArg> args)
{
    try {
        if (!format) {
            WriteRecord(kirva::log::ERROR, kirva::log::CAT_ALL,
                        kirva::fmt::Wide(L"%s Threw!  Called with NULL format pointer.", op));
            return;
        }
        CStdStr text;
        try {
            text = kirva::fmt::FormatWide(format, args);
        } catch (const std::bad_alloc&) {
            text = L"Insufficent memory for runtime msg.";
        }
        WriteRecord(level, category, text);
    } catch (...) {
        try {
            WriteRecord(kirva::log::ERROR, kirva::log::CAT_ALL,
                        kirva::fmt::Wide(L"%s Threw!  Called with bad args?\nFormat: ", op) + L"\"" + format + L"\"");
        } catch (...) {
        }
    }
}

void CKirvaRunTime::SetTestSink(RecordSink sink, void* context)
{
    auto& s = State();
    std::unique_lock replacing(s.sinkLock);
    s.sinkContext = context;
    s.sink = sink;
}

CStdStr CKirvaRunTime::Win32ErrorText(DWORD code)
{
    wchar_t text[128];
    DWORD size = 128;
    GetErrorText(code, text, size);
    return text;
}

void CKirvaRunTime::ReportErrorCode(int level, DWORD category, DWORD errorCode)
{
    try {
        WriteRecord(level, category, kirva::fmt::Wide(L"Error code: %X\n%s", errorCode, Win32ErrorText(errorCode)));
    } catch (...) {
    }
}

CStdStr CKirvaRunTime::ErrorText(DWORD code)
{
    char buf[256];
    const char* text = ::strerror_r(static_cast<int>(code), buf, sizeof buf);
    return CStdStr(text);
}

bool CKirvaRunTime::GetErrorText(DWORD code, wchar_t* buffer, DWORD& size)
{
    std::wstring text;
    if (!kirva::SystemMessageText(code, text)) {
        constexpr int kMessageNotFound = 317;  // what FormatMessage reports for a code without text
        Warning(1, L"FormatMessage() failed: %d\n", kMessageNotFound);
        if (size > 0)
            copyWideString(buffer, kirva::fmt::Wide(L"Error (No name): %d", code).c_str(), size);
        size = 0;
        return true;
    }
    if (size > text.size()) {
        copyWideString(buffer, text.c_str(), size);
        return true;
    }
    if (size > 0)
        copyWideString(buffer, text.c_str(), size);
    size = static_cast<DWORD>(text.size() + 1);
    return false;
}

void CKirvaRunTime::SetThreadName(DWORD threadId, const CStdStr& name)
{
    TCriticalSectionLock lock(MapsLock());
    State().threadNames[threadId] = name;
    ++State().threadNamesVersion;
}

void CKirvaRunTime::RemoveThreadName(DWORD threadId)
{
    TCriticalSectionLock lock(MapsLock());
    State().threadNames.erase(threadId);
    ++State().threadNamesVersion;
}

CStdStr CKirvaRunTime::GetThreadName(DWORD threadId)
{
    TCriticalSectionLock lock(MapsLock());
    auto it = State().threadNames.find(threadId);
    return it == State().threadNames.end() ? CStdStr() : it->second;
}

std::uint64_t CKirvaRunTime::ThreadNamesVersion() { return State().threadNamesVersion.load(); }

void CKirvaRunTime::SetProcessName(const CStdStr& name)
{
    TCriticalSectionLock lock(MapsLock());
    State().processLabel = name;
}

CStdStr CKirvaRunTime::CrashLogPath()
{
    const auto& s = State();
    CStdStr name = s.moduleFileName.empty() ? CStdStr(L"unknown") : s.moduleFileName;
    return CStdStr(kirva::kernel::DataFolder().c_str()) + L"/" + ReplaceExtension(name, L"log");
}

void CKirvaRunTime::WriteCrashLog(const CStdStr& text)
{
    const CStdStr header = FormatHeader(kirva::log::ERROR, kirva::log::CAT_ALL);
    if (m_crashOutput == 2) {
        if (m_crashCallback)
            m_crashCallback(m_callbackContext, (header + text).c_str());
        return;
    }
    auto& s = State();
    std::lock_guard local(s.logFileLock);
    kirva::kernel::NamedMutex* mutex = s.crashLogMutex.get();
    const bool locked = mutex && mutex->Lock(INFINITE) != WAIT_FAILED;
    const std::string path = kirva::WideToUtf8(CrashLogPath());
    for (const CStdStr* part : {&header, &text})
        if (std::FILE* file = std::fopen(path.c_str(), "a")) {
            const std::string narrow = kirva::WideToAnsi(*part);
            std::fwrite(narrow.data(), 1, narrow.size(), file);
            std::fclose(file);
        }
    if (locked)
        mutex->Unlock();
}

void CKirvaRunTime::SetCrashOutput(int mode, CrashCallback callback, void* context)
{
    m_crashOutput = mode;
    m_crashCallback = callback;
    m_callbackContext = context;
}

CStdStr CKirvaRunTime::ModuleFolder() { return State().moduleFolder; }
CStdStr CKirvaRunTime::ModuleFileName() { return State().moduleFileName; }
int CKirvaRunTime::OutputMode() { return State().outputMode; }
DWORD CKirvaRunTime::WarningsMask() { return State().warningsMask; }
DWORD CKirvaRunTime::TraceMask() { return State().traceMask; }
bool CKirvaRunTime::IsServer() { return State().server; }
CStdStr CKirvaRunTime::RuntimeKey() { return State().runtimeKey; }

CStdStr CKirvaRunTime::CurrentLogFile()
{
    std::lock_guard local(State().logFileLock);
    return State().logFile.currentName();
}

CRunTimeScope::CRunTimeScope(DWORD category, const wchar_t* name) : m_category(category)
{
    if (!CKirvaRunTime::IsEnabled(category, kirva::log::TRACE))
        return;
    CKirvaRunTime::GetRunTime();
    m_name = name ? name : L"";
    m_kept = true;
    m_start = GetTickCount64();
    CKirvaRunTime::Trace(category, L"Entering: %s", m_name);
}

CRunTimeScope::~CRunTimeScope()
{
    if (m_kept && CKirvaRunTime::HasRunTime() && CKirvaRunTime::IsEnabled(m_category, kirva::log::TRACE))
        CKirvaRunTime::Trace(m_category, L"Exiting: %s\n\tRuntime: %d milliseconds", m_name,
                             static_cast<int>(GetTickCount64() - m_start));
}
