#include "parser/chain/PluginLibrary.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace parser {

namespace {

constexpr DWORD kCatPlugins = 0x4000;
constexpr int kMaxLevel = 8;
std::atomic<unsigned long> g_listings{0};

}  // namespace

PluginLibrary::PluginLibrary(const CStdStr& path, const char* exportName)
{
    const std::string narrow = kirva::WideToUtf8(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(narrow, ec))
        return;
    void* module = ::dlopen(narrow.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return;
    m_module.reset(module, [](void* handle) { ::dlclose(handle); });
    m_getStatics = reinterpret_cast<GetStaticsFunction>(::dlsym(module, exportName));
    if (!m_getStatics)
        m_module.reset();
}

ParserStatics PluginLibrary::statics() const
{
    ParserStatics record{};
    if (isLoaded())
        m_getStatics(&record);
    return record;
}

CStdStr PluginFolder()
{
    if (const char* folder = std::getenv("KIRVA_PARSER_PLUGINS"); folder && *folder)
        return kirva::AnsiToWide(folder);
    // The program's own file: the run time's module may be a library, or
    // a name the program was started by without its folder.
    const std::string program = kirva::kernel::ProgramFolder();
    if (program.empty())
        return {};
    return kirva::AnsiToWide(program) + L"/plugins/parser";
}

CStdStr PluginFileName(const CStdStr& file)
{
    CStdStr name = file;
    LowerInPlace(name);
    if (name.size() > 4 && name.ends_with(L".dll"))
        name.replace(name.size() - 4, 4, L".so");
    return name;
}

int queryFsForPlugins(const CStartupParms2* parameters, const std::set<CStdStr>& neededFiles,
                      std::vector<PluginLibrary>& libraries, const wchar_t* folder, int level)
{
    namespace fs = std::filesystem;
    CKirvaRunTime::Trace(kCatPlugins, L"Entering queryFsForPlugins(level %d)", level);
    int result = 2;
    try {
        if (!folder) {
            CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): No root path. Calling GetModuleFileName().",
                                 level);
            const CStdStr root = PluginFolder();
            if (root.empty())
                return 2;
            CKirvaRunTime::Trace(kCatPlugins,
                                 L"queryFsForPlugins(%d): recursing with GetModuleFileName rootpath.", level);
            result = queryFsForPlugins(parameters, neededFiles, libraries, root.c_str(), level + 1);
            CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): recursing completed.", level);
            return result;
        }
        CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): Called with rootPath set.", level);
        std::error_code ec;
        fs::directory_iterator listing(kirva::WideToUtf8(folder), ec);
        if (ec) {
            CKirvaRunTime::Warning(kCatPlugins, L"queryFsForPlugins(%d): FindFirstFile() has failed.", level);
            return 2;
        }
        ++g_listings;
        for (const fs::directory_entry& entry : listing) {
            result = 1;
            const CStdStr name = kirva::AnsiToWide(entry.path().filename().string());
            const CStdStr full = kirva::AnsiToWide(entry.path().string());
            // A link to a folder is never followed: it could lead back up.
            if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
                CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): Found a subdir: %s", level, name);
                if (level >= kMaxLevel)
                    continue;
                CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): recursing for subdir.", level);
                const int sub = queryFsForPlugins(parameters, neededFiles, libraries, full.c_str(), level + 1);
                CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): subdir recursing complete.", level);
                if (sub != 1)
                    CKirvaRunTime::Warning(1, L"parser::queryFsForPlugins encountered an error traversing %s.", full);
                continue;
            }
            if (entry.is_directory(ec))
                continue;
            CStdStr lower = name;
            LowerInPlace(lower);
            if (!neededFiles.contains(lower)) {
                CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): File \"%s\" not needed.", level, name);
                continue;
            }
            CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): found DLL \"%s\"", level, name);
            CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): instantiating Dll template object.", level);
            PluginLibrary library(full, "GetStatics");
            if (!library.isLoaded())
                continue;
            CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): Checking to see if previously loaded.", level);
            const ParserStatics found = library.statics();
            const CStdStr guid = found.getGuid ? found.getGuid() : L"";
            bool known = false;
            for (const PluginLibrary& listed : libraries) {
                const ParserStatics other = listed.statics();
                known = known || (other.getGuid && guid == other.getGuid());
            }
            if (!known) {
                CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): Adding dll.", level);
                libraries.push_back(library);
            }
        }
        CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(): Calling FindClose().");
        CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(): FindClose() finished.");
    } catch (...) {
        CKirvaRunTime::Warning(kCatPlugins, L"queryFsForPlugins(): unknown exception.");
        result = 5;
    }
    CKirvaRunTime::Trace(kCatPlugins, L"queryFsForPlugins(%d): exiting.", level);
    return result;
}

unsigned long PluginFolderListings() { return g_listings; }

}  // namespace parser
