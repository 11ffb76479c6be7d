#include "common/webio/PrivateWebSession.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/webio/WebSession.h"
#include "platform/core/TextConv.h"

#include <memory>

using namespace kirva::webio;

CPrivateWebSession::CPrivateWebSession(const Options& options) : m_options(options)
{
    const CStdStr agent = kirva::fmt::Wide(UserAgentFormat(options.agent), CKirvaRunTime::GetOSVersionString());
    if (!agent.empty())
        m_userAgentHeader = "User-Agent: " + kirva::WideToUtf8(agent);
}

DWORD CPrivateWebSession::request(const CUri& uri, bool useGet, std::string& body, CStdStr& location)
{
    const auto* http = dynamic_cast<const CHttpUri*>(&uri);
    if (!http)
        return 0;
    WebRequestSpec spec;
    spec.method = useGet ? "GET" : "POST";
    spec.url = OriginOf(*http, http->host(), PortOf(*http)) + RequestTarget(http->path(), useGet ? http->query() : CStdStr());
    spec.headers = {"Accept: */*", "Pragma: no-cache"};
    if (!m_userAgentHeader.empty())
        spec.headers.push_back(m_userAgentHeader);
    if (!useGet) {
        spec.body = kirva::WideToAnsi(http->query());
        if (!spec.body.empty())
            spec.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    }
    spec.connectTimeout = std::chrono::milliseconds(m_options.connectTimeoutMs);
    spec.receiveTimeout = std::chrono::milliseconds(m_options.receiveTimeoutMs);
    spec.connectAttempts = std::max(1, m_options.connectRetries);
    CWebRequest call(nullptr, std::make_unique<WebChannel>());
    if (!call.send(spec))
        return 0;
    const DWORD status = call.status();
    if (status == 301 || status == 302) {
        std::string text;
        if (call.responseHeader("Location", text))
            location = kirva::AnsiToWide(text);
    } else if (status >= 200 && status <= 299) {
        body.clear();
        char buffer[8192];
        for (DWORD got = 0;;) {
            if (!call.readFile(buffer, sizeof buffer, got))
                return 0;
            if (got == 0)
                break;
            body.append(buffer, got);
            if (body.size() >= m_options.maxDownloadSize) {
                body.resize(m_options.maxDownloadSize);
                break;
            }
        }
    }
    return status;
}

bool CPrivateWebSession::read(const CUri& uri, bool useGet, int attempts, int redirects, std::string& body)
{
    std::unique_ptr<CUri> current = uri.clone();
    for (int attemptsLeft = attempts; attemptsLeft > 0;) {
        CStdStr location;
        const DWORD status = request(*current, useGet, body, location);
        if (status >= 200 && status <= 299)
            return true;
        if (status == 0) {
            --attemptsLeft;
            continue;
        }
        if ((status != 301 && status != 302) || location.empty() || redirects-- <= 0)
            return false;
        current = createURIObjectFromBase(location, current->absolute(), false, false, 0, L"");
        if (!current)
            return false;
        attemptsLeft = attempts;
    }
    return false;
}
