#include "xparam/RecorderLaunch.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/util/TempFolder.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/NamedEvent.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xparam {

namespace {

constexpr DWORD kTraceCategory = 1;
// The long wait is made of short ones: the caller's window paints between them
// and a recorder that ended is noticed.
constexpr DWORD kWaitSliceMs = 50;

std::wstring DefaultProgram()
{
    if (const char* named = std::getenv("KIRVA_RECORDER"); named && *named)
        return kirva::AnsiToWide(named);
    return std::wstring(CKirvaRunTime::ModuleFolder()) + kRecorderProgramName;
}

bool IsProgram(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A recorder still running when the launch gives up is reaped when it ends.
void ReapLater(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

pid_t Spawn(const std::string& program, const std::vector<std::wstring>& arguments)
{
    std::vector<std::string> args{program};
    for (const std::wstring& a : arguments)
        args.push_back(kirva::WideToUtf8(a));
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The recorder inherits no descriptor of ours beyond the standard three.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Whole regular file, never through a link; false when it cannot be read.
bool ReadResultFile(const std::string& path, CDynBinBuffer& buffer)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char chunk[4096];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<DWORD>(n));
    }
    ::close(fd);
    return ok && static_cast<off_t>(buffer.size()) >= st.st_size;
}

}  // namespace

std::wstring RecorderValueBlock(const std::wstring& startUrl, const std::wstring& packageName,
                                const std::wstring& account, const std::wstring& sessionVariables)
{
    return kirva::fmt::Wide(L"%s\n\"%s\"\n%s\n%s", startUrl, packageName, account, sessionVariables);
}

std::wstring RecorderAccount()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    std::string user;
    if (const passwd* pw = ::getpwuid(::geteuid()))
        user = pw->pw_name;
    return kirva::AnsiToWide(host) + L"\\" + kirva::AnsiToWide(user);
}

std::vector<std::wstring> RecorderArguments(const std::wstring& resultFile, DWORD options,
                                            const std::wstring& valueBlock)
{
    return {resultFile, kirva::fmt::Wide(L"%d", static_cast<int>(options)), valueBlock};
}

std::wstring RecorderCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& a : arguments)
        line += L" " + a;
    return line;
}

std::wstring RecorderResultFolder()
{
    CStdStr base = GetTempFolder().programFolder();
    const std::string folder =
        kirva::kernel::PrivateFolder(kirva::WideToUtf8(base) + "KIRVARecorder", kirva::kernel::Fallback::None);
    return folder.empty() ? std::wstring() : kirva::AnsiToWide(folder) + L"/";
}

std::wstring RecorderResultFile(const std::wstring& folder)
{
    return kirva::fmt::Wide(L"%sKIRVARECORDER_%d_%d.XML", folder, static_cast<int>(::getpid()),
                            static_cast<int>(::gettid()));
}

bool KIRVA_Recorder(const std::wstring& startUrl, DWORD options, const std::wstring& packageName,
                    const std::wstring& sessionVariables, std::wstring& script, std::wstring& error,
                    const RecorderLaunchOptions& launch)
{
    // The name stands between quotes on a line of its own: a quote or a line
    // break would change what the recorder reads.
    if (packageName.find_first_of(L"\"\r\n") != std::wstring::npos ||
        startUrl.find_first_of(L"\r\n") != std::wstring::npos) {
        error = kTextBadPackageName;
        return false;
    }
    auto done = kirva::kernel::NamedEvent::CreateAutoReset(launch.eventName);
    const std::wstring folder = RecorderResultFolder();
    if (folder.empty()) {
        error = kTextNoTemporaryFile;
        return false;
    }
    const std::wstring program = launch.program.empty() ? DefaultProgram() : launch.program;
    const std::string programPath = kirva::WideToUtf8(program);
    if (!IsProgram(programPath)) {
        error = kTextNoTemporaryFile;
        return false;
    }
    if (!done) {
        CKirvaRunTime::Error(L"Recorder was unable to create Recorder.EXE process!");
        return false;
    }
    const std::wstring resultFile = RecorderResultFile(folder);
    const std::string resultPath = kirva::WideToUtf8(resultFile);
    // A file left by an earlier launch must not pass for this recording.
    ::unlink(resultPath.c_str());
    const std::vector<std::wstring> arguments =
        RecorderArguments(resultFile, options, RecorderValueBlock(startUrl, packageName, RecorderAccount(),
                                                                  sessionVariables));
    CKirvaRunTime::Trace(kTraceCategory, L"Launcing Recorder with  %s", RecorderCommandLine(program, arguments));
    const pid_t pid = Spawn(programPath, arguments);
    if (pid < 0) {
        CKirvaRunTime::Error(L"Recorder was unable to create Recorder.EXE process!");
        return false;
    }
    CKirvaRunTime::Trace(kTraceCategory, L"Recorder.exe process created.");
    CKirvaRunTime::Trace(kTraceCategory, L"KIRVA_Recorder: Waiting for Recorder.exe to finish.");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(launch.timeoutMs);
    bool signalled = false;
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        const DWORD slice = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, kWaitSliceMs));
        if (done->Wait(slice) == WAIT_OBJECT_0) {
            signalled = true;
            break;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            // It may have set the event just before it ended.
            signalled = done->Wait(0) == WAIT_OBJECT_0;
            break;
        }
        if (left.count() <= 0)
            break;
        if (launch.pump)
            launch.pump();
    }
    if (!ended)
        ReapLater(pid);
    if (!signalled) {
        if (ended)
            CKirvaRunTime::Error(L"KIRVA_Recorder: Recorder.exe ended without finishing the recording.");
        return false;
    }

    CKirvaRunTime::Trace(kTraceCategory, L"KIRVA_Recorder: Opening result file.");
    CDynBinBuffer buffer(1024);
    if (!ReadResultFile(resultPath, buffer)) {
        CKirvaRunTime::Error(L"KIRVA_Recorder: invalid Recorder file");
        return false;
    }
    CStdStr text;
    buffer.toString(text);
    if (!text.empty() && text.front() == L'\xFEFF')
        text.erase(0, 1);
    script = text;
    ::unlink(resultPath.c_str());
    return true;
}

}  // namespace xparam
