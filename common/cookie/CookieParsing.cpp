#include "common/cookie/CookieParsing.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/util/TextUtils.h"

#include <algorithm>
#include <array>
#include <boost/regex.hpp>

namespace {

constexpr DWORD kCatWarning = 1u << 2;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool EndsName(wchar_t c) { return IsBlank(c) || c == L'=' || c == L';' || c == L'\r' || c == L'\n'; }
bool EndsValue(wchar_t c) { return c == L'"' || c == L';' || c == L'\r' || c == L'\n'; }

struct Item
{
    std::size_t start;  // where the item's match begins (its leading blanks)
    std::size_t end;
    CStdStr name;
    CStdStr value;
};

// One item: blanks, a name, optionally blanks '=' blanks, an optional quote,
// a value, an optional quote; then optionally one ';', CR or LF. Searched from
// `from` on; text that starts no item is passed over.
bool NextItem(const std::wstring& text, std::size_t from, Item& item)
{
    const std::size_t n = text.size();
    for (std::size_t start = from; start < n; ++start) {
        std::size_t at = start;
        while (at < n && IsBlank(text[at]))
            ++at;
        const std::size_t nameStart = at;
        while (at < n && !EndsName(text[at]))
            ++at;
        if (at == nameStart)
            continue;
        item.start = start;
        item.name = text.substr(nameStart, at - nameStart);
        item.value.clear();
        std::size_t probe = at;
        while (probe < n && IsBlank(text[probe]))
            ++probe;
        if (probe < n && text[probe] == L'=') {
            ++probe;
            while (probe < n && IsBlank(text[probe]))
                ++probe;
            if (probe < n && text[probe] == L'"')
                ++probe;
            const std::size_t valueStart = probe;
            while (probe < n && !EndsValue(text[probe]))
                ++probe;
            item.value = text.substr(valueStart, probe - valueStart);
            if (probe < n && text[probe] == L'"')
                ++probe;
            at = probe;
        }
        if (at < n && (text[at] == L';' || text[at] == L'\r' || text[at] == L'\n'))
            ++at;
        item.end = at;
        return true;
    }
    return false;
}

std::size_t CountDots(const CStdStr& host) { return static_cast<std::size_t>(std::count(host.begin(), host.end(), L'.')); }

// Second-level labels under which registries hand out names ("co.uk").
bool IsPublicSuffixLike(std::wstring_view domain)
{
    while (domain.starts_with(L"."))
        domain.remove_prefix(1);
    const std::size_t dot = domain.find(L'.');
    if (dot == std::wstring_view::npos)
        return true;  // a single label
    if (domain.find(L'.', dot + 1) != std::wstring_view::npos)
        return false;
    static constexpr std::array<std::wstring_view, 16> kRegistryLabels = {
        L"co", L"com", L"net", L"org", L"gov", L"edu", L"ac", L"or", L"ne", L"go", L"gob", L"mil", L"nom", L"sch",
        L"ltd", L"plc"};
    const std::wstring_view first = domain.substr(0, dot);
    const std::wstring_view last = domain.substr(dot + 1);
    return last.size() == 2 && std::find(kRegistryLabels.begin(), kRegistryLabels.end(), first) != kRegistryLabels.end();
}

bool IsIpAddress(const CStdStr& host)
{
    return !host.empty() && (host.find(L':') != std::wstring::npos || host.starts_with(L"[") ||
                             std::all_of(host.begin(), host.end(), [](wchar_t c) { return c == L'.' || (c >= L'0' && c <= L'9'); }));
}

// The host's domain: its first label dropped when it has two or more dots,
// unless that leaves a public suffix or the host is an address.
CStdStr DefaultDomain(const CStdStr& host)
{
    if (IsIpAddress(host))
        return L"." + host;
    const std::size_t dots = CountDots(host);
    if (dots == 0)
        return L"." + host;
    if (dots == 1)
        return host.starts_with(L".") ? host : L"." + host;
    const CStdStr parent = host.substr(host.find(L'.'));
    return IsPublicSuffixLike(parent) ? L"." + host : parent;
}

CStdStr DefaultPath(const CStdStr& requestPath, std::int32_t type)
{
    const std::size_t slash = requestPath.rfind(L'/');
    if (slash == 0 || slash == std::wstring::npos)
        return L"/";
    return requestPath.substr(0, type == TCookie::kRfc2965 ? slash + 1 : slash);
}

}  // namespace

TCookie::TCookie(std::int32_t type, const CStdStr& text, const CUri& requestUri)
{
    Item item;
    if (!NextItem(text, 0, item)) {
        // A text without items holds only blanks and separators: no secret to hide.
        ThrowRuntimeError(kirva::fmt::Wide(L"Invalid cookie string passed in to TCookie::TCookie(): %s", text), __FILE__,
                          __LINE__);
    }
    m_strName = item.name;
    m_strValue = item.value;
    std::size_t from = item.end;
    while (NextItem(text, from, item)) {
        from = item.end;
        CStdStr name = item.name;
        LowerInPlace(name);
        if (!m_attributes.emplace(name, item.value).second)
            CKirvaRunTime::Error(L"Failed to insert attribute/value pair in cookie:\n%s=%s", name, item.value);
    }
    m_nType = type;
    m_nState = 0;
    if (!domain())
        m_attributes[L"domain"] = DefaultDomain(requestUri.host());
    if (!path())
        m_attributes[L"path"] = DefaultPath(requestUri.path(), type);
    if (getAttribute(L"secure"))
        m_nState |= kSecure;
    if (getAttribute(L"discard") || (!getAttribute(L"expires") && !getAttribute(L"max-age")))
        m_nState |= kSession;
}

void ParseSetCookieLine(const CStdStr& text, bool setCookie2, const CUri& requestUri, std::vector<TCookie>& cookies)
{
    const std::int32_t type =
        setCookie2 ? TCookie::kRfc2965 : (text.find(L'"') != std::wstring::npos ? TCookie::kRfc2109 : TCookie::kNetscape);
    if (type > TCookie::maxVersion() || text.empty())
        return;
    if (type == TCookie::kNetscape) {
        cookies.emplace_back(type, text, requestUri);
        return;
    }
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] == L'"')
            quoted = !quoted;
        if (i == text.size() || (text[i] == L',' && !quoted)) {
            cookies.emplace_back(type, CStdStr(text.substr(start, i - start)), requestUri);
            start = i + 1;
        }
    }
}

std::vector<std::pair<CStdStr, bool>> FindSetCookieLines(const CStdStr& headers)
{
    static const boost::wregex line(LR"(^set-cookie(2)?:(.*?)[\r\n]?$)", boost::regex::perl | boost::regex::icase);
    std::vector<std::pair<CStdStr, bool>> lines;
    // Most responses set no cookie: the search is then skipped.
    if (!MayContainNoCase(headers, L"set-cookie:") && !MayContainNoCase(headers, L"set-cookie2:"))
        return lines;
    for (boost::wsregex_iterator it(headers.begin(), headers.end(), line), end; it != end; ++it)
        lines.emplace_back(CStdStr((*it)[2].str()), (*it)[1].matched);
    return lines;
}

bool IsAcceptableCookieDomain(const TCookie& cookie, const CUri& requestUri)
{
    const CStdStr* given = cookie.domain();
    if (!given || *given == DefaultDomain(requestUri.host()))
        return true;
    CStdStr domain = *given;
    LowerInPlace(domain);
    while (domain.starts_with(L"."))
        domain.erase(0, 1);
    CStdStr host = requestUri.host();
    LowerInPlace(host);
    if (host == domain)
        return true;
    if (!IsIpAddress(host) && host.ends_with(L"." + domain) && !IsPublicSuffixLike(domain))
        return true;
    CKirvaRunTime::Warning(kCatWarning, L"Cookie %s rejected: domain %s does not belong to host %s", cookie.name(), *given,
                           requestUri.host());
    return false;
}

CStdStr addStartupCookies(const CStdStr& requestHeaders, const CUri& startUri)
{
    static const boost::wregex cookieLine(LR"(^cookie:(.*?)[\r\n]?$)", boost::regex::perl | boost::regex::icase);
    const CStdStr& host = startUri.host();
    CStdStr domain;
    if (CountDots(host) <= 1) {
        domain = L"." + host;
    } else {
        // The last two labels, or three when two name a public suffix.
        const std::size_t last = host.rfind(L'.');
        std::size_t cut = host.rfind(L'.', last - 1);
        if (IsPublicSuffixLike(host.substr(cut)) && cut > 0 && host.rfind(L'.', cut - 1) != std::wstring::npos)
            cut = host.rfind(L'.', cut - 1);
        domain = host.substr(cut);
    }
    CStdStr attributes;
    attributes.Format(L"Path=/; Domain=%s; ", domain);
    CStdStr result;
    for (boost::wsregex_iterator it(requestHeaders.begin(), requestHeaders.end(), cookieLine), end; it != end; ++it) {
        const std::wstring text = (*it)[1].str();
        Item item;
        for (std::size_t from = 0; NextItem(text, from, item); from = item.end) {
            CStdStr whole(text.substr(item.start, item.end - item.start));
            whole.Trim();
            if (!whole.ends_with(L";"))
                whole += L';';
            result += L"Set-Cookie: " + whole + L" " + attributes + L"\r\n";
        }
    }
    return result;
}
