#include "common/runtime/KirvaRunTime.h"

#include "common/runtime/kirvathreads.h"
#include "platform/core/TextConv.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>
#include <sys/time.h>

namespace {

struct RunTimeState
{
    CKirvaRunTime* instance = nullptr;
    int refCount = 0;
    int outputMode = 0;  // 0 none, 1 debugger (standard error), 2 log file, 3 logger, 4 mailslot
    DWORD warningsMask = 0;
    DWORD traceMask = 0;
    bool treatErrorAsWarning = false;
    bool server = true;
    CStdStr runtimeKey;
    CStdStr moduleFileName;
    CStdStr moduleFolder;
    CStdStr moduleLabel;
    CStdStr processLabel = L"unnamed";
    std::map<DWORD, CStdStr> threadNames;
    CKirvaRunTime::RecordSink sink = nullptr;
    void* sinkContext = nullptr;
};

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

const wchar_t* LevelName(int level)
{
    static const wchar_t* names[] = {L"FATAL", L"ERROR", L"WARNING", L"TRACE"};
    return level >= 0 && level <= 3 ? names[level] : L"";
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
    return kirva::fmt::Wide(L"G-%02d", bit + 1);
}

void FillModule(RunTimeState& s, const char* modulePath)
{
    std::string path;
    if (modulePath && *modulePath) {
        path = modulePath;
    } else {
        char buf[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("unknown");
    }
    const auto slash = path.rfind('/');
    s.moduleFolder = CStdStr(path.substr(0, slash == std::string::npos ? 0 : slash + 1).c_str());
    s.moduleFileName = CStdStr(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
    s.moduleLabel = s.moduleFileName.Left(127);
}

CStdStr FormatHeader(int level, DWORD category)
{
    auto& s = State();
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm local{};
    const std::time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &local);
    const DWORD tid = CurrentThreadId();
    CStdStr threadName;
    {
        TCriticalSectionLock lock(MapsLock());
        auto it = s.threadNames.find(tid);
        threadName = it == s.threadNames.end() ? CStdStr(L"unnamed") : it->second;
    }
    return kirva::fmt::Wide(L"\n[%-25.25s]  %-7.7s [%-4.4s]  %d-%d-%d %02d:%02d:%02d.%03d  T: %d[%s]  P: %d[%s]\n",
                            s.moduleLabel, LevelName(level), CategoryName(category), local.tm_mday, local.tm_mon + 1,
                            local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                            static_cast<int>(tv.tv_usec / 1000), tid, threadName, static_cast<int>(::getpid()),
                            s.processLabel);
}

void WriteRecord(int level, DWORD category, const CStdStr& text)
{
    auto& s = State();
    if (level == kirva::log::ERROR && s.treatErrorAsWarning)
        level = kirva::log::WARNING;
    if (s.sink)
        s.sink(s.sinkContext, level, category, text);
    if (s.outputMode != 1 && s.outputMode != 2)
        return;
    CStdStr record = FormatHeader(level, category) + text + L"\n";
    const std::size_t limit = s.server ? 4095 : 4351;
    if (record.size() > limit)
        record.resize(limit);
    const std::string narrow = kirva::WideToAnsi(record);
    if (s.outputMode == 1)
        [[maybe_unused]] auto n = ::write(2, narrow.data(), narrow.size());
}

}  // namespace

CKirvaRunTime::CKirvaRunTime() = default;

CKirvaRunTime::~CKirvaRunTime()
{
    auto& s = State();
    s.instance = nullptr;
    s.server = true;
    s.warningsMask = 0;
    s.traceMask = 0;
}

bool CKirvaRunTime::StartRuntime(const wchar_t* applicationKey, const wchar_t* environment, const char* modulePath)
{
    if (!applicationKey || !*applicationKey)
        return false;
    try {
        auto& s = State();
        s.runtimeKey = applicationKey;
        if (s.runtimeKey.back() != L'\\')
            s.runtimeKey += L'\\';
        s.runtimeKey += L"Runtime";
        if (environment && *environment)
            s.server = kirva::EqualsNoCase(environment, L"server");
        if (s.instance) {
            ++s.refCount;
            return true;
        }
        s.instance = new CKirvaRunTime;
        s.refCount = 1;
        FillModule(s, modulePath);
        return true;
    } catch (...) {
        return false;
    }
}

void CKirvaRunTime::StopRuntime()
{
    auto& s = State();
    if (s.refCount > 0 && --s.refCount == 0)
        delete s.instance;
}

CKirvaRunTime& CKirvaRunTime::GetRunTime()
{
    if (!State().instance)
        throw std::runtime_error("StartRuntime() was not called!");
    return *State().instance;
}

bool CKirvaRunTime::HasRunTime() { return State().instance != nullptr; }

bool CKirvaRunTime::IsEnabled(DWORD category, int level)
{
    const auto& s = State();
    if (s.sink)
        return true;
    if (s.outputMode == 0)
        return false;
    if (category == kirva::log::CAT_ALL)
        return true;
    if (level > 3)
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
        WriteRecord(level, category, kirva::fmt::FormatWide(format, args));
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
    State().sinkContext = context;
    State().sink = sink;
}

void CKirvaRunTime::ReportErrorCode(int level, DWORD category, DWORD errorCode)
{
    WriteRecord(level, category, kirva::fmt::Wide(L"Error code: %X\n%s", errorCode, ErrorText(errorCode).Left(127)));
}

CStdStr CKirvaRunTime::ErrorText(DWORD code)
{
    char buf[256];
    const char* text = ::strerror_r(static_cast<int>(code), buf, sizeof buf);
    return CStdStr(text);
}

bool CKirvaRunTime::GetErrorText(DWORD code, wchar_t* buffer, DWORD& size)
{
    const CStdStr text = ErrorText(code);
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
}

void CKirvaRunTime::RemoveThreadName(DWORD threadId)
{
    TCriticalSectionLock lock(MapsLock());
    State().threadNames.erase(threadId);
}

CStdStr CKirvaRunTime::GetThreadName(DWORD threadId)
{
    TCriticalSectionLock lock(MapsLock());
    auto it = State().threadNames.find(threadId);
    return it == State().threadNames.end() ? CStdStr() : it->second;
}

void CKirvaRunTime::SetProcessName(const CStdStr& name) { State().processLabel = name; }

void CKirvaRunTime::WriteCrashLog(const CStdStr& text)
{
    if (m_crashOutput == 2 && m_crashCallback)
        m_crashCallback(m_callbackContext, (FormatHeader(kirva::log::ERROR, kirva::log::CAT_ALL) + text).c_str());
}

void CKirvaRunTime::SetCrashOutput(int mode, CrashCallback callback, void* context)
{
    m_crashOutput = mode;
    m_crashCallback = callback;
    m_callbackContext = context;
}

CStdStr CKirvaRunTime::ModuleFolder() { return State().moduleFolder; }
CStdStr CKirvaRunTime::ModuleFileName() { return State().moduleFileName; }

CKirvaRunTime::CRuntimeException::CRuntimeException(const CStdStr& message, const char* sourcePath, int line, DWORD code)
    : m_message(message.Left(4095)), m_code(code)
{
    std::string path(sourcePath ? sourcePath : "");
    const auto cut = path.find_last_of("\\/");
    if (cut != std::string::npos)
        path = path.substr(cut + 1);
    m_place = kirva::fmt::Wide(L"Exception in file %S at line: %d", path, line).substr(0, 127);
    m_narrow = kirva::WideToAnsi(m_message).substr(0, 4095);
}

CKirvaRunTime::CRuntimeException::CRuntimeException(unsigned resourceId, const char* sourcePath, int line, DWORD code)
    : CRuntimeException([&] {
          CStdStr text;
          text.Load(resourceId);
          return text;
      }(),
                        sourcePath, line, code)
{
}

void CKirvaRunTime::CRuntimeException::Report() const { CKirvaRunTime::Error(L"%s\n%s", m_place, m_message); }

void ThrowRuntimeError(const CStdStr& message, const char* sourcePath, int line, DWORD code)
{
    CKirvaRunTime::WriteText(kirva::log::ERROR, kirva::log::CAT_ALL, message);
    throw CKirvaRunTime::CRuntimeException(message, sourcePath, line, code);
}

void VerifyFailed(const char* sourcePath, int line)
{
    std::string path(sourcePath ? sourcePath : "");
    const auto cut = path.find_last_of("\\/");
    if (cut != std::string::npos)
        path = path.substr(cut + 1);
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%S\nLine %d", path, line);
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
