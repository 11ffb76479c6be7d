#include "desktop/ProcessUtils.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/LogCategories.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

namespace kirva::desktop {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), 0 when gone.
char ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return 0;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

}  // namespace

std::string ProcessImageName(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    char target[4096];
    const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string path(target, static_cast<std::size_t>(n));
        // A program file replaced while it runs reads as "<path> (deleted)".
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.ends_with(deleted))
            path.resize(path.size() - deleted.size());
        return BaseName(path);
    }
    std::ifstream cmdline(base + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    return BaseName(first);
}

bool IsOwnLiveProcess(pid_t pid)
{
    struct stat info {};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0 || info.st_uid != ::getuid())
        return false;
    const char state = ProcessState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

void ProcessTable::Refresh()
{
    CKirvaRunTime::GetRunTime();
    m_table.clear();
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        CKirvaRunTime::Warning(kCatG03, L"Failed to get processes:%s", CKirvaRunTime::ErrorText(errno));
        return;
    }
    const uid_t me = ::getuid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (!end || *end || id == 0)
            continue;
        struct stat info {};
        if (::stat((std::string("/proc/") + entry->d_name).c_str(), &info) != 0 || info.st_uid != me)
            continue;
        const std::string name = ProcessImageName(static_cast<pid_t>(id));
        if (name.empty())
            continue;
        m_table.emplace(Lower(name), static_cast<std::uint32_t>(id));
    }
    ::closedir(proc);
}

bool ProcessTable::IsRunning(const std::string& imageName) const
{
    return m_table.count(Lower(imageName)) != 0;
}

void ProcessTable::GetProcessIds(const std::string& imageName, std::vector<std::uint32_t>& ids) const
{
    ids.clear();
    const auto [first, last] = m_table.equal_range(imageName);
    for (auto it = first; it != last; ++it)
        ids.push_back(it->second);
}

bool ProcessTable::TerminateByNames(const std::vector<std::string>& imageNames) const
{
    bool all = true;
    for (const auto& name : imageNames) {
        std::vector<std::uint32_t> ids;
        GetProcessIds(Lower(name), ids);
        if (!cleanup_processes(ids))
            all = false;
    }
    return all;
}

bool cleanup_processes(const std::vector<std::uint32_t>& ids, std::chrono::milliseconds grace)
{
    CKirvaRunTime::GetRunTime();
    bool all = true;
    try {
        for (const std::uint32_t id : ids) {
            const auto pid = static_cast<pid_t>(id);
            int error = 0;
            if (!IsOwnLiveProcess(pid))
                error = ESRCH;
            else if (::kill(pid, SIGTERM) != 0)
                error = errno;
            if (!error) {
                const auto deadline = std::chrono::steady_clock::now() + grace;
                while (IsOwnLiveProcess(pid) && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (IsOwnLiveProcess(pid) && ::kill(pid, SIGKILL) != 0 && errno != ESRCH)
                    error = errno;
            }
            if (error) {
                all = false;
                CKirvaRunTime::Error(L"cleanup_processes() failed to terminate process %u (%x)\n%s", id, id,
                                     CKirvaRunTime::ErrorText(static_cast<DWORD>(error)));
            }
        }
    } catch (const std::exception&) {
        CKirvaRunTime::Warning(kCatG06, L"Exception caught trying to cleanup zombie processes in cleanup_processes.");
        return false;
    }
    return all;
}

}  // namespace kirva::desktop
