#include "pac/KirvaAutoProxy.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "pac/JSProxyWrap.h"
#include "pac/StaticProxySettings.h"
#include "platform/core/TextConv.h"

#include <memory>

namespace kirva::pac {

namespace {
constexpr DWORD kCategory = 0x2000;
}

bool CKirvaAutoProxy::findProxy(const wchar_t* url, std::wstring& proxy, std::wstring& bypass, std::int32_t* state)
{
    const std::string ansiUrl = kirva::WideToAnsi(url);
    PacEngineRecord& record = ThreadEngineRecord();
    SetUpEngine(record);
    if (!record.setUp)
        return false;

    bool result = false;
    try {
        // The Mozilla preferences are read only when the browser key cannot be opened.
        if (get_proxy_from_IE(m_proxy, m_bypass) || get_proxy_from_mozilla(m_proxy, m_bypass)) {
            if (m_proxy.empty()) {
                CKirvaRunTime::Trace(kCategory, L"No proxy information found in registry or mozilla prefs.js file.");
                m_state = PacNoStaticSettings;
            } else {
                proxy = m_proxy;
                bypass = m_bypass;
                m_state = PacStaticProxy;
                result = true;
            }
        }
        if (m_state == PacNoStaticSettings) {
            const std::unique_ptr<CUri> uri = createURIObject(url, L"", false, false, 0);
            const std::string host = uri ? kirva::WideToAnsi(uri->host()) : std::string();
            std::string answer;
            if (ScriptLookup(record, ansiUrl, host, answer)) {
                proxy = kirva::AnsiToWide(answer);
                bypass.clear();
                m_state = PacScriptProxy;
            } else {
                m_state = PacDirect;
            }
            result = true;
        }
    } catch (...) {
        CKirvaRunTime::Error(L"KirvaAutoProxy threw an exception attempting to find the proxy information and aborted.");
        return false;
    }
    *state = m_state;
    return result;
}

bool GetPac(const wchar_t* url, std::wstring& proxy, std::wstring& bypass, std::int32_t* state) noexcept
{
    if (!url || !state)
        return false;
    try {
        CKirvaAutoProxy lookup;
        return lookup.findProxy(url, proxy, bypass, state);
    } catch (...) {
        return false;
    }
}

}  // namespace kirva::pac
