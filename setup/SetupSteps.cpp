#include "setup/SetupSteps.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/kernel/Process.h"
#include "platform/registry/Registry.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kirva::setup {
namespace fs = std::filesystem;

bool StartExternalApp(const std::string& program, const std::string& parameters, bool wait)
{
    const std::size_t slash = program.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
    std::vector<std::string> argv{program};
    for (std::string& word : kernel::SplitCommandLine(parameters))
        argv.push_back(std::move(word));
    // Unwaited children are left to the host program's end: a reaping thread
    // would outlive a library the host may unload.
    return kernel::StartProcess(argv, folder, wait);
}

bool EnsureDirectoryExists(const std::string& path)
{
    std::size_t start = 0;
    if (path.starts_with("//")) {
        // "//server/share/...": the server is not a folder to make.
        const std::size_t server = path.find('/', 2);
        if (server == std::string::npos)
            return true;
        start = server + 1;
    } else if (path.starts_with("/")) {
        start = 1;
    }
    for (std::size_t slash = path.find('/', start); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        struct stat st{};
        if (level.empty() || ::stat(level.c_str(), &st) == 0)
            continue;
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

namespace {

bool RemoveOnce(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    return !ec;
}

// A file or empty folder that resists: its folder (and itself) made writable, then once more.
bool RemoveEntry(const fs::path& path)
{
    if (RemoveOnce(path))
        return true;
    std::error_code ec;
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ec);
    return RemoveOnce(path);
}

}  // namespace

bool DeleteFolderTree(const std::string& folder)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(status))
        return false;
    // Entries are read again after each removal, as a failure stops the walk.
    for (;;) {
        fs::directory_iterator it(folder, ec);
        if (ec) {
            // An unreadable folder: made readable once, else it stays.
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
            it = fs::directory_iterator(folder, ec);
            if (ec)
                return false;
        }
        if (it == fs::directory_iterator())
            break;
        const fs::path entry = it->path();
        const bool isFolder = it->is_directory(ec) && !it->is_symlink(ec);
        if (isFolder ? !DeleteFolderTree(entry.string()) : !RemoveEntry(entry))
            return false;
    }
    return RemoveEntry(folder);
}

std::optional<pid_t> LockHolder(const std::wstring& lockName)
{
    const std::string file = kernel::RuntimeFolder() + "/mutex-" + kernel::SafeObjectFileName(lockName);
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    // The kernel lists every lock with its holder: "1: FLOCK ADVISORY WRITE pid maj:min:inode ...".
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, access, pid, where;
        in >> number >> kind;
        if (kind == "->")
            continue;  // a waiter, not a holder
        in >> mode >> access >> pid >> where;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3)
            continue;
        if (inode == st.st_ino && major == major(st.st_dev) && minor == minor(st.st_dev))
            return static_cast<pid_t>(std::atol(pid.c_str()));
    }
    return std::nullopt;
}

namespace {

constexpr const wchar_t* kProgramKey = L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0";
constexpr const wchar_t* kSharedEngineKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KIRVA Quellon 4.0 Schedule Service";
constexpr const wchar_t* kOldVersionKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KIRVA Vantrel 6.0";

bool KeyExists(const wchar_t* path)
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, path, reg::KEY_READ, key) != ERROR_SUCCESS)
        return false;
    reg::RegCloseKey(key);
    return true;
}

// Only the product's own folder is ever removed whole: never the root, the
// home folder or a folder without the product's program in it.
bool IsProgramFolder(const std::string& folder)
{
    std::error_code ec;
    const fs::path path = fs::weakly_canonical(folder, ec);
    if (ec || folder.empty() || path == path.root_path())
        return false;
    if (const char* home = std::getenv("HOME"); home && *home && fs::equivalent(path, home, ec))
        return false;
    return fs::exists(path / kProgramMarker, ec);
}

}  // namespace

Uninstaller::Ports Uninstaller::RealPorts()
{
    Ports ports;
    ports.runningMainProgram = [] { return LockHolder(L"KIRVAVantrel7Instance"); };
    ports.closeMainProgram = [](pid_t pid) { ::kill(pid, SIGTERM); };
    ports.start = [](const std::vector<std::string>& argv) { kernel::StartProcess(argv, {}, false); };
    return ports;
}

int Uninstaller::Run()
{
    if (const std::optional<pid_t> running = m_ports.runningMainProgram()) {
        if (!m_ports.ask("KIRVA Vantrel is currently active.  Do you want to close it down and continue the uninstall "
                         "process?",
                         "KIRVA Vantrel Is Active"))
            return 0;
        m_ports.closeMainProgram(*running);
    }
    const std::optional<std::wstring> appPath =
        reg::ReadStringValue(reg::HKEY_LOCAL_MACHINE, kProgramKey, L"AppPath");
    if (!appPath)
        return 0;
    std::string folder = WideToUtf8(*appPath);
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.pop_back();

    auto unregister = [&](const char* name) { m_ports.start({"kirvaregsvr", "/u", "/s", folder + "/" + name}); };
    // Another product may still use the scan engine.
    if (!KeyExists(kSharedEngineKey))
        unregister("KirvaScanTask");
    unregister("adaptor.so");
    unregister("KIRVAVT7ScanParms.so");

    if (m_ports.ask("Do you want to delete all files under " + folder + "?", "Delete All Files"))
        DeleteProgramFolder(folder);
    else
        RemoveOnce(fs::path(folder) / "kirva.prvt");
    ReregisterOldVersion();
    return 1;
}

void Uninstaller::DeleteProgramFolder(const std::string& folder)
{
    if (!IsProgramFolder(folder))
        return;
    // A tree that stopped at a file still loses what else can go.
    DeleteFolderTree(folder);
    for (const char* sub : {"scan_data", "sites", "HTML Reports", "Events", "Template"})
        DeleteFolderTree(folder + "/" + sub);
    for (const char* file : {"customFields.ini", "Reports.ini"})
        RemoveEntry(fs::path(folder) / file);
    DeleteFolderTree(folder);
}

void Uninstaller::ReregisterOldVersion()
{
    const std::optional<std::wstring> icon =
        reg::ReadStringValue(reg::HKEY_LOCAL_MACHINE, kOldVersionKey, L"DisplayIcon");
    if (!icon)
        return;
    const std::string text = WideToUtf8(*icon);
    const std::size_t at = text.find("vantrel.ico");
    if (at == std::string::npos)
        return;
    const std::string old = text.substr(0, at);
    std::error_code ec;
    if (old.empty() || !fs::is_directory(old, ec))
        return;
    m_ports.start({"kirvaregsvr", "/s", old + "kirvaRovIvirovips.so"});
    m_ports.start({old + "kirvaRovIvirovi", "-RegServer"});
}

}  // namespace kirva::setup
