// The dial-up provider over NetworkManager: its connection profiles are the
// entries, "connection up" dials and "connection down" hangs up. Every run
// of nmcli gets an argument vector (an entry's name is one argument, never
// read by a shell) and a time limit.
#include "monitor/core/DialupTask.h"
#include "monitor/core/RunProgram.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace kirva::monitor {

namespace {

// The lines of terse output, with nmcli's escapes of ':' and '\' undone.
std::vector<std::string> TerseLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string plain;
        for (std::size_t i = 0; i < line.size(); ++i)
            plain += line[i] == '\\' && i + 1 < line.size() ? line[++i] : line[i];
        if (!plain.empty())
            lines.push_back(plain);
    }
    return lines;
}

class NmcliProvider final : public DialupProvider
{
public:
    explicit NmcliProvider(std::string program) : m_program(std::move(program)) {}

    bool Has(const std::string&) const override { return true; }

    unsigned Dial(const DialParams& params, std::uintptr_t& handle, DialNotify notify) override
    {
        if (params.entry.empty())
            return 623;  // the entry cannot be found
        {
            std::lock_guard lock(m_lock);
            handle = ++m_lastHandle;
            m_names[handle] = params.entry;
        }
        if (IsActive(params.entry))
            return kDialupAlreadyOpen;
        // "connection up" waits for the outcome itself; its end is the
        // attempt's last notification.
        std::thread([program = m_program, entry = params.entry, notify = std::move(notify)] {
            notify(0, 2, 0);
            const int status = RunProgram({program, "--wait", "90", "connection", "up", "id", entry}, std::chrono::seconds(100));
            if (status == 0)
                notify(0, kDialupStateConnected, 0);
            else if (status == 3 && NmcliProvider(program).IsActive(entry))
                notify(0, kDialupStateAuthenticated, 0);
            else
                notify(0, kDialupStateDisconnected, 0);
        }).detach();
        return 0;
    }

    unsigned GetEntryParams(DialParams& params) override
    {
        // NetworkManager keeps the credentials in its own secret store.
        params.user.clear();
        params.password.clear();
        params.domain.clear();
        return 0;
    }

    unsigned EnumEntries(std::vector<std::string>& entries) override
    {
        std::string output;
        if (RunProgram({m_program, "-t", "-f", "NAME", "connection", "show"}, std::chrono::seconds(20), &output) != 0)
            return 1;
        entries = TerseLines(output);
        return 0;
    }

    unsigned HangUp(std::uintptr_t handle) override
    {
        std::string name;
        {
            std::lock_guard lock(m_lock);
            const auto found = m_names.find(handle);
            if (found == m_names.end())
                return 6;  // not a handle of this provider
            name = found->second;
        }
        if (RunProgram({m_program, "connection", "down", "id", name}, std::chrono::seconds(30)) != 0)
            return 1;
        std::lock_guard lock(m_lock);
        m_names.erase(handle);
        return 0;
    }

    bool IsActive(const std::string& entry) const
    {
        std::string output;
        if (RunProgram({m_program, "-t", "-f", "NAME", "connection", "show", "--active"}, std::chrono::seconds(20), &output) != 0)
            return false;
        for (const std::string& name : TerseLines(output))
            if (name == entry)
                return true;
        return false;
    }

private:
    std::string m_program;
    std::mutex m_lock;
    std::uintptr_t m_lastHandle = 0;
    std::map<std::uintptr_t, std::string> m_names;
};

}  // namespace

std::shared_ptr<DialupProvider> MakeNmcliDialupProvider(const std::string& program)
{
    return std::make_shared<NmcliProvider>(program);
}

std::string FindNmcli()
{
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        if (end > start) {
            const std::string file = folders.substr(start, end - start) + "/nmcli";
            if (::access(file.c_str(), X_OK) == 0)
                return file;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace kirva::monitor
