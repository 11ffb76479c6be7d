#include "dralcet/player/HelperLibraries.h"

#include "dralcet/crashtrapper/CrashTrapper.h"
#include "platform/kernel/Folders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <dlfcn.h>

namespace dralcet {
namespace {

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::string& FolderOverride()
{
    static std::string folder;
    return folder;
}

std::wstring& SemaphoreName()
{
    static std::wstring name = crashtrapper::kCrashSemaphore;
    return name;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

struct Trapper
{
    void* library = nullptr;
    std::string folder;
    std::string path;
    crashtrapper::TrapBrowserProc trap = nullptr;
    crashtrapper::BrowserCrashedProc crashed = nullptr;
    crashtrapper::ReleaseBrowserProc release = nullptr;
};

// Loaded on first use, and again when the folder changed; a failed load is
// tried again next time (the file may have been put in place since).
Trapper& TrapperLibrary()
{
    static Trapper trapper;
    static std::mutex lock;
    std::lock_guard guard(lock);
    const std::string folder = HelperLibraryFolder();
    if (trapper.library && trapper.folder == folder)
        return trapper;
    trapper = Trapper{};
    trapper.folder = folder;
    void* library = LoadHelperLibrary(crashtrapper::kLibraryName, trapper.path);
    if (!library)
        return trapper;
    trapper.trap = reinterpret_cast<crashtrapper::TrapBrowserProc>(::dlsym(library, crashtrapper::kTrapBrowser));
    trapper.crashed = reinterpret_cast<crashtrapper::BrowserCrashedProc>(::dlsym(library, crashtrapper::kBrowserCrashed));
    trapper.release = reinterpret_cast<crashtrapper::ReleaseBrowserProc>(::dlsym(library, crashtrapper::kReleaseBrowser));
    if (trapper.trap && trapper.crashed && trapper.release)
        trapper.library = library;
    return trapper;
}

}  // namespace

std::string HelperLibraryFolder()
{
    {
        std::lock_guard guard(Lock());
        if (!FolderOverride().empty())
            return FolderOverride();
    }
    if (const char* folder = std::getenv("KIRVA_PLAYER_LIBRARIES"); folder && *folder)
        return folder;
    return kirva::kernel::ProgramFolder();
}

void SetHelperLibraryFolder(std::string folder)
{
    std::lock_guard guard(Lock());
    FolderOverride() = std::move(folder);
}

void* LoadHelperLibrary(const std::string& name, std::string& path)
{
    const std::filesystem::path folder = HelperLibraryFolder();
    path = (folder / name).string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (Lower(entry.path().filename().string()) != Lower(name) || !entry.is_regular_file(ec))
            continue;
        path = entry.path().string();
        // Its threads may outlive any use of it: it is never unmapped.
        return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    return nullptr;
}

bool CrashTrapperLoaded(std::string& path)
{
    Trapper& trapper = TrapperLibrary();
    path = trapper.path;
    return trapper.library != nullptr;
}

bool TrapBrowser(int pid)
{
    Trapper& trapper = TrapperLibrary();
    const std::wstring name = CrashSemaphoreName();
    return trapper.library && trapper.trap(pid, name.c_str()) == 1;
}

bool ReportBrowserCrashed(int pid)
{
    Trapper& trapper = TrapperLibrary();
    return trapper.library && trapper.crashed(pid) == 1;
}

void ReleaseBrowser(int pid)
{
    Trapper& trapper = TrapperLibrary();
    if (trapper.library && pid > 0)
        trapper.release(pid);
}

std::wstring CrashSemaphoreName()
{
    std::lock_guard guard(Lock());
    return SemaphoreName();
}

void SetCrashSemaphoreName(std::wstring name)
{
    std::lock_guard guard(Lock());
    SemaphoreName() = name.empty() ? std::wstring(crashtrapper::kCrashSemaphore) : std::move(name);
}

}  // namespace dralcet
