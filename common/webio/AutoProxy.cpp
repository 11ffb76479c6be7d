#include "common/webio/AutoProxy.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr DWORD kCategory = 0x2000;

// A bare name is looked for beside the running program, then in the library
// folder next to its own folder (<prefix>/bin and <prefix>/lib, or the build's
// program folders and build/lib), then where the loader looks (the program's
// RUNPATH, LD_LIBRARY_PATH, the system's folders). The current folder never
// counts. A name with a '/' is taken as it stands.
std::vector<std::string> Candidates(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return {name};
    std::vector<std::string> candidates;
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && program.has_parent_path()) {
        const std::filesystem::path folder = program.parent_path();
        candidates.push_back((folder / name).string());
        candidates.push_back((folder.parent_path() / "lib" / name).string());
    }
    candidates.push_back(name);
    return candidates;
}

}  // namespace

void* CAutoProxy::OpenLibrary(const std::string& name, std::string& tried)
{
    tried.clear();
    for (const std::string& candidate : Candidates(name)) {
        if (candidate.find('/') != std::string::npos && candidate != name) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(candidate, ec))
                continue;
        }
        if (void* library = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            return library;
        const char* error = ::dlerror();
        if (!tried.empty())
            tried += "; ";
        tried += error ? error : candidate;
    }
    return nullptr;
}

CAutoProxy::CAutoProxy(std::string libraryName) : m_libraryName(std::move(libraryName)) {}

CAutoProxy::~CAutoProxy()
{
    if (m_library)
        ::dlclose(m_library);
}

PacState CAutoProxy::state() const
{
    std::lock_guard lock(m_lock);
    return static_cast<PacState>(m_state);
}

bool CAutoProxy::resolve(const CStdStr& url, CStdStr& proxy, CStdStr& bypass)
{
    std::lock_guard lock(m_lock);
    if (m_state == PacFailed)
        return false;
    if (!m_library) {
        std::string errors;
        m_library = OpenLibrary(m_libraryName, errors);
        if (!m_library) {
            // Said once per web access: its requests go without the system's proxy settings.
            CKirvaRunTime::Warning(kCategory,
                                   L"The proxy auto-configuration library %s could not be loaded (%s): requests go "
                                   L"without the system's proxy settings.",
                                   kirva::AnsiToWide(m_libraryName), kirva::AnsiToWide(errors));
            m_state = PacFailed;
            return false;
        }
    }
    if (!m_export) {
        m_export = reinterpret_cast<GetPacFunction*>(::dlsym(m_library, kPacExportName));
        if (!m_export) {
            CKirvaRunTime::Warning(kCategory, L"Unable to resolve proxy address because dll export could not be found.");
            m_state = PacFailed;
            return false;
        }
    }
    if (m_state == PacStaticProxy) {
        proxy = m_cachedProxy;
        bypass = m_cachedBypass;
        return true;
    }
    if (!m_export(url.c_str(), proxy, bypass, &m_state)) {
        CKirvaRunTime::Trace(kCategory, L"CAutoProxy could not resolve proxy for %s", url);
        return false;
    }
    if (m_state == PacStaticProxy) {
        m_cachedProxy = proxy;
        m_cachedBypass = bypass;
        return true;
    }
    return m_state == PacScriptProxy;
}
