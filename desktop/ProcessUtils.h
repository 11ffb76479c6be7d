// Finding running processes by the file name of their program, and ending
// them. Only processes of the calling user are listed and ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kirva::desktop {

// A snapshot of the user's processes: lower-cased program file name -> id.
class ProcessTable
{
public:
    ProcessTable() { Refresh(); }
    void Refresh();
    bool IsRunning(const std::string& imageName) const;
    // `imageName` must be lower-case already.
    void GetProcessIds(const std::string& imageName, std::vector<std::uint32_t>& ids) const;
    // Ends every process of the snapshot with one of the names; true when all ended.
    bool TerminateByNames(const std::vector<std::string>& imageNames) const;
    const std::multimap<std::string, std::uint32_t>& entries() const { return m_table; }

private:
    std::multimap<std::string, std::uint32_t> m_table;
};

// The file name of a process's program: the target of /proc/<pid>/exe, or the
// first word of its command line when that cannot be read. Empty when gone.
std::string ProcessImageName(pid_t pid);

// Ends the listed processes: SIGTERM, then SIGKILL for one still running
// after the grace period. True when all ended (also for an empty list).
bool cleanup_processes(const std::vector<std::uint32_t>& ids,
                       std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

// True when the process exists (a zombie counts as ended) and belongs to this user.
bool IsOwnLiveProcess(pid_t pid);

}  // namespace kirva::desktop
