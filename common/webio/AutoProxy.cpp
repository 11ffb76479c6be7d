#include "common/webio/AutoProxy.h"

#include "common/runtime/KirvaRunTime.h"

#include <dlfcn.h>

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
        m_library = ::dlopen(m_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_library) {
            m_state = PacFailed;
            return false;
        }
    }
    if (!m_export) {
        m_export = reinterpret_cast<GetPacFunction*>(::dlsym(m_library, kPacExportName));
        if (!m_export) {
            CKirvaRunTime::Warning(0x2000, L"Unable to resolve proxy address because dll export could not be found.");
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
        CKirvaRunTime::Trace(0x2000, L"CAutoProxy could not resolve proxy for %s", url);
        return false;
    }
    if (m_state == PacStaticProxy) {
        m_cachedProxy = proxy;
        m_cachedBypass = bypass;
        return true;
    }
    return m_state == PacScriptProxy;
}
