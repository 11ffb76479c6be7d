#include "common/cookie/Cookie.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/DateTime.h"
#include "common/util/TextUtils.h"
#include "common/webio/HttpDate.h"
#include "platform/core/TextConv.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

constexpr DWORD kCatWarning = 1u << 2;
constexpr DWORD kCatDate = 1u << 16;

std::atomic<std::int32_t> g_maxVersion{TCookie::kRfc2965};

CStdStr Lowered(const CStdStr& text)
{
    CStdStr out = text;
    LowerInPlace(out);
    return out;
}

const CStdStr* NonEmpty(const CStdStr* value) { return value && !value->empty() ? value : nullptr; }

void AppendPair(CStdStr& out, const CStdStr& name, const CStdStr& value, bool quoted)
{
    out += name;
    out += quoted ? L"=\"" : L"=";
    out += value;
    out += quoted ? L"\"; " : L"; ";
}

}  // namespace

bool ParseHttpDate(const CStdStr& text, std::int64_t& seconds)
{
    const time_t parsed = kirva::webio::ParseHttpDate(kirva::WideToUtf8(text));
    if (parsed == static_cast<time_t>(-1))
        return false;
    seconds = static_cast<std::int64_t>(parsed);
    return true;
}

void TCookie::setMaxVersion(std::int32_t version) { g_maxVersion.store(version, std::memory_order_relaxed); }

std::int32_t TCookie::maxVersion() { return g_maxVersion.load(std::memory_order_relaxed); }

TCookie TCookie::make(std::int32_t type, const CStdStr& name, const CStdStr& value, const Attributes& attributes,
                      unsigned state)
{
    TCookie cookie;
    cookie.m_nType = type;
    cookie.m_strName = name;
    cookie.m_strValue = value;
    cookie.m_attributes = attributes;
    cookie.m_nState = state & (kSecure | kSession);
    return cookie;
}

void TCookie::clear() { *this = TCookie(); }

const CStdStr* TCookie::getAttribute(const wchar_t* name) const
{
    const auto found = m_attributes.find(name);
    return found == m_attributes.end() ? nullptr : &found->second;
}

const CStdStr* TCookie::domain() const { return NonEmpty(getAttribute(L"domain")); }

const CStdStr* TCookie::path() const { return NonEmpty(getAttribute(L"path")); }

bool TCookie::matches(const CStdStr& requestPath, const CStdStr& requestAuthority) const
{
    if (requestAuthority.empty()) {
        CKirvaRunTime::Error(L"Missing authority for domain match");
        return false;
    }
    const CStdStr* cookieDomain = domain();
    if (!cookieDomain)
        return false;
    CStdStr d = Lowered(*cookieDomain);
    CStdStr h = L"." + Lowered(requestAuthority);
    const std::size_t colon = h.find(L':');
    if (colon != std::wstring::npos)
        h.erase(colon);
    bool domainMatches = false;
    switch (m_nType) {
    case kNetscape:
        // On a label boundary only: "ample.com" is not a domain of example.com.
        domainMatches = h.ends_with(d) && (d.starts_with(L".") || (h.size() > d.size() && h[h.size() - d.size() - 1] == L'.'));
        break;
    case kRfc2109:
    case kRfc2965: {
        if (!d.starts_with(L"."))
            d.insert(0, 1, L'.');
        const std::size_t at = h.find(d);
        const std::size_t firstDot = h.find(L'.', 1);
        domainMatches = at != std::wstring::npos && at + d.size() == h.size() &&
                        (firstDot == std::wstring::npos || firstDot >= at);
        break;
    }
    default:
        CKirvaRunTime::Error(L"Unknown cookie type in TCookie::matches()");
        return false;
    }
    if (!domainMatches)
        return false;
    const CStdStr* cookiePath = path();
    if (!cookiePath)
        return false;
    if (!cookiePath->starts_with(L"/") || !requestPath.starts_with(L"/")) {
        CKirvaRunTime::Error(L"Comparing invalid paths (%s - %s)", requestPath, *cookiePath);
        return false;
    }
    return StartsWithNoCase(requestPath, *cookiePath);
}

bool TCookie::expired() const
{
    if (m_nType >= kRfc2109) {
        const CStdStr* maxAge = getAttribute(L"max-age");
        return maxAge && *maxAge == L"0";
    }
    const CStdStr* when = getAttribute(L"expires");
    if (!when || when->empty())
        return false;
    CKirvaRunTime::Trace(kCatDate, L"Time to convert: %s", *when);
    std::int64_t seconds = 0;
    if (!ParseHttpDate(*when, seconds)) {
        CStdStr reason;
        GetLastErrorText(reason);
        CKirvaRunTime::Warning(kCatWarning, L"InternetTimeToSystemTime() failed for cookie time:\n%s\nReason -> %s",
                               *when, reason);
        return false;
    }
    return seconds < static_cast<std::int64_t>(std::time(nullptr));
}

bool TCookie::expires(SYSTEMTIME& utc) const
{
    if (m_nType != kNetscape)
        return false;
    const CStdStr* when = getAttribute(L"expires");
    std::int64_t seconds = 0;
    if (!when || when->empty() || !ParseHttpDate(*when, seconds))
        return false;
    TDateTime value;
    utc = value.setTime64(seconds).utc();
    return true;
}

CStdStr TCookie::toHeaderString(const wchar_t* previousVersion) const
{
    CStdStr body;
    if (m_nType == kNetscape) {
        body = m_strName + L"=" + m_strValue;
        return body;
    }
    body = m_strName + L"=\"" + m_strValue + L"\"";
    if (const CStdStr* p = getAttribute(L"path"); p && !p->empty())
        body += L"; $Path=\"" + *p + L"\"";
    if (const CStdStr* d = getAttribute(L"domain"); d && !d->empty())
        body += L"; $Domain=\"" + *d + L"\"";
    const CStdStr* version = getAttribute(L"version");
    if (!version)
        return body;
    const bool noPrevious = !previousVersion || !*previousVersion;
    if (!noPrevious && *version == previousVersion)
        return body;
    if (!noPrevious)
        CKirvaRunTime::Warning(kCatWarning, L"Cookie versions dont match: %s vs. %s", *version, previousVersion);
    return L"$Version=\"" + *version + L"\"; " + body;
}

CStdStr TCookie::toLogString() const { return m_strName + L"=<hidden>"; }

CStdStr TCookie::describe() const
{
    CStdStr line;
    switch (m_nType) {
    case kNetscape: line = L"Netscape; "; break;
    case kRfc2109: line = L"RFC2109; "; break;
    case kRfc2965: line = L"RFC2965; "; break;
    default: break;
    }
    const bool quoted = m_nType != kNetscape;
    AppendPair(line, m_strName, m_strValue, quoted);
    for (const auto& [name, value] : m_attributes) {
        if (value.empty()) {
            line += name;
            line += L"; ";
        } else {
            AppendPair(line, name, value, quoted);
        }
    }
    line += L'\n';
    return line;
}

void TCookie::setType(std::int32_t type)
{
    const auto version = m_attributes.find(L"version");
    if (version != m_attributes.end()) {
        if (type == kNetscape)
            m_attributes.erase(version);
        else if (m_nType == kNetscape)
            version->second = L"1";
    }
    m_nType = type;
}
