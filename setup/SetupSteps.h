// What the setup program asks of the system when it installs or removes the
// product: starting a program, making a folder path, removing a folder tree,
// and the uninstall clean-up. The exported libraries (Uninstall, ShellAssist)
// wrap these with the real dialogs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kirva::setup {

// Starts a program with a parameter text, in the program's own folder.
bool StartExternalApp(const std::string& program, const std::string& parameters, bool wait);

// Creates every missing folder level of `path` up to its last "/"; the text
// after it is not a folder. A network prefix "//server/" is never created.
bool EnsureDirectoryExists(const std::string& path);

// Removes a folder and all it holds; a file that resists is made writable
// (with its folder) and tried once more. False when something stayed.
bool DeleteFolderTree(const std::string& folder);

// The process holding one of the programs' single-instance locks, if any.
std::optional<pid_t> LockHolder(const std::wstring& lockName);

// The uninstall clean-up with its questions and process starts as ports.
class Uninstaller
{
public:
    struct Ports
    {
        // A Yes/No question: true for Yes.
        std::function<bool(const std::string& text, const std::string& caption)> ask;
        // The running main program, if any, and how it is asked to close.
        std::function<std::optional<pid_t>()> runningMainProgram;
        std::function<void(pid_t)> closeMainProgram;
        // Starts a process without waiting for it.
        std::function<void(const std::vector<std::string>& argv)> start;
    };
    static Ports RealPorts();
    explicit Uninstaller(Ports ports) : m_ports(std::move(ports)) {}

    // 1 when the steps ran; 0 when the user kept the main program running or
    // the program folder could not be read (nothing changed then).
    int Run();

private:
    void DeleteProgramFolder(const std::string& folder);
    void ReregisterOldVersion();

    Ports m_ports;
};

// The marker that makes a folder the product's program folder: only such a
// folder is ever deleted as a whole.
inline constexpr const char* kProgramMarker = "KIRVAVantrel701";

}  // namespace kirva::setup
