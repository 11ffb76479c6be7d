// CAutoProxy: the proxy for a URL when the scan settings name none, asked of
// the proxy auto-configuration library, loaded on first use.
#pragma once

#include "common/webio/PacExport.h"
#include "platform/core/StdStr.h"

#include <mutex>
#include <string>

class CAutoProxy
{
public:
    // A bare name is looked for beside the program, in <program folder>/../lib,
    // then in the loader's folders; a path is taken as it stands.
    explicit CAutoProxy(std::string libraryName = kPacLibraryName);
    virtual ~CAutoProxy();
    CAutoProxy(const CAutoProxy&) = delete;
    CAutoProxy& operator=(const CAutoProxy&) = delete;

    // True when a proxy was found (state 3 or 4); the outs then hold it.
    bool resolve(const CStdStr& url, CStdStr& proxy, CStdStr& bypass);
    PacState state() const;

    // The handle of the first candidate that loads; else null with every
    // candidate's loader error in `tried`.
    static void* OpenLibrary(const std::string& name, std::string& tried);

private:
    std::string m_libraryName;
    mutable std::mutex m_lock;  // callers come from every connecting thread
    void* m_library = nullptr;
    GetPacFunction* m_export = nullptr;
    std::int32_t m_state = PacNothingYet;
    CStdStr m_cachedProxy;
    CStdStr m_cachedBypass;
};
