#include "platform/kernel/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

namespace kirva::kernel {
namespace {

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// What is wrong with the thing at `folder`, for the notice.
std::string Fault(const std::string& folder)
{
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return "cannot be made";
    if (S_ISLNK(st.st_mode))
        return "is a link";
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != ::geteuid())
        return "belongs to uid " + std::to_string(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("has mode ") + mode;
}

// A private "<folder>-XXXXXX": the one an earlier process made, so that the
// processes of the user keep meeting in one folder, else a new one; empty
// when none can be made.
std::string FolderBeside(const std::filesystem::path& folder)
{
    const std::string prefix = folder.filename().string() + "-";
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && IsPrivateFolder(it->path().string()))
            found.push_back(it->path().string());
    }
    if (!found.empty())
        return *std::min_element(found.begin(), found.end());
    std::string fresh = folder.string() + "-XXXXXX";
    return ::mkdtemp(fresh.data()) ? fresh : std::string();
}

// Once per folder and process: the folders are looked up on every use.
void Notice(const std::string& folder, const std::string& text)
{
    static std::mutex lock;
    static std::set<std::string> told;
    {
        std::lock_guard guard(lock);
        if (!told.insert(folder).second)
            return;
    }
    const std::string line = "kirva: the folder " + folder + " " + text + "\n";
    [[maybe_unused]] auto n = ::write(2, line.data(), line.size());
}

}  // namespace

bool IsPrivateFolder(const std::string& folder)
{
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0700;
}

std::string PrivateFolder(const std::string& given, Fallback fallback)
{
    std::filesystem::path path = std::filesystem::path(given).lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();  // "a/b/" names the folder b
    const std::string folder = path.string();
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    // mkdir applies the umask; a fresh folder is ours, so its mode is set outright.
    if (::mkdir(folder.c_str(), 0700) == 0)
        ::chmod(folder.c_str(), 0700);
    if (IsPrivateFolder(folder))
        return folder;
    if (fallback == Fallback::None) {
        Notice(folder, Fault(folder) + "; it is not used");
        return {};
    }
    std::string other = FolderBeside(path);
    if (other.empty())  // nothing can be made beside it (its parent is no folder of ours)
        other = FolderBeside("/tmp/kirva-" + std::to_string(::getuid()));
    Notice(folder, Fault(folder) + "; " + (other.empty() ? "no private folder can be made" : "using " + other + " instead"));
    return other;
}

std::string DataFolder()
{
    if (const char* home = Env("KIRVA_HOME"))
        return PrivateFolder(home);
    if (const char* data = Env("XDG_DATA_HOME"))
        return PrivateFolder(std::string(data) + "/kirva");
    const char* userHome = Env("HOME");
    return PrivateFolder(std::string(userHome ? userHome : "/tmp") + "/.local/share/kirva");
}

std::string SettingsFolder()
{
    if (const char* home = Env("KIRVA_HOME"))
        return home;
    if (const char* config = Env("XDG_CONFIG_HOME"))
        return std::string(config) + "/kirva";
    const char* userHome = Env("HOME");
    return std::string(userHome ? userHome : "/tmp") + "/.config/kirva";
}

std::string InstallDataFolder()
{
    if (const char* share = Env("KIRVA_SHARE"))
        return share;
    std::error_code ec;
    if (const std::string program = ProgramFolder(); !program.empty()) {
        const std::filesystem::path installed = std::filesystem::path(program).parent_path() / "share" / "kirva";
        if (std::filesystem::is_directory(installed, ec))
            return installed.string();
    }
    return KIRVA_BUILD_SHARE;
}

std::string ProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : program.parent_path().string();
}

std::string RuntimeFolder()
{
    if (Env("KIRVA_HOME"))
        return PrivateFolder(DataFolder() + "/run");
    if (const char* runtime = Env("XDG_RUNTIME_DIR"))
        return PrivateFolder(std::string(runtime) + "/kirva");
    return PrivateFolder("/tmp/kirva-" + std::to_string(::getuid()));
}

}  // namespace kirva::kernel
