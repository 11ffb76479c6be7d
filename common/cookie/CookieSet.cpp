#include "common/cookie/CookieSet.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"

#include <algorithm>
#include <deque>

namespace {

// The order of a case-insensitive wide comparison.
bool NameLess(const CStdStr& a, const CStdStr& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = LowerChar(a[i]);
        const wchar_t y = LowerChar(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

bool SameName(const CStdStr& a, const CStdStr& b) { return !NameLess(a, b) && !NameLess(b, a); }

const CStdStr& PathOf(const TCookie& cookie)
{
    static const CStdStr kNone;
    const CStdStr* path = cookie.path();
    return path ? *path : kNone;
}

}  // namespace

std::vector<TCookieSet::Entry>::iterator TCookieSet::lowerBound(const CStdStr& name)
{
    return std::lower_bound(m_cookies.begin(), m_cookies.end(), name,
                            [](const Entry& entry, const CStdStr& n) { return NameLess(entry->name(), n); });
}

TCookieSet::const_iterator TCookieSet::find(const CStdStr& name) const
{
    auto at = const_cast<TCookieSet*>(this)->lowerBound(name);
    return at != m_cookies.end() && SameName((*at)->name(), name) ? const_iterator(at) : end();
}

void TCookieSet::erase(const CStdStr& name)
{
    auto at = lowerBound(name);
    if (at != m_cookies.end() && SameName((*at)->name(), name))
        m_cookies.erase(at);
}

TCookieSet::const_iterator TCookieSet::insertCookie(const TCookie& cookie)
{
    return insertCookie(std::make_shared<const TCookie>(cookie));
}

TCookieSet::const_iterator TCookieSet::insertCookie(Entry cookie)
{
    try {
        auto at = lowerBound(cookie->name());
        if (at != m_cookies.end() && SameName((*at)->name(), cookie->name())) {
            const TCookie& existing = **at;
            if (existing.type() >= cookie->type()) {
                // Values stay out of the log.
                if (cookie->toHeaderString(nullptr) != existing.toHeaderString(nullptr))
                    CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                                           L"insertCookie(). Cookie already exists, cannot insert it:\n%s\nExisting: %s",
                                           cookie->toLogString(), existing.toLogString());
                else
                    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"insertCookie(): Cookie already set to value %s.",
                                           cookie->toLogString());
                return end();
            }
            at = m_cookies.erase(at);
        }
        return m_cookies.insert(at, std::move(cookie));
    } catch (const std::exception&) {
        CKirvaRunTime::Error(L"insertCookie().  Insertion failed:\n%s", cookie->toLogString());
        return end();
    }
}

std::unique_ptr<TCookieSet> TCookieSet::merge(const TCookieSet& newer) const
{
    auto merged = std::make_unique<TCookieSet>(*this);
    for (const Entry& cookie : newer.m_cookies) {
        const bool replacing = merged->find(cookie->name()) != merged->end();
        if (replacing)
            merged->erase(cookie->name());
        if (replacing && cookie->expired())
            continue;
        KIRVA_VERIFY(merged->insertCookie(cookie) != merged->end());
    }
    return merged;
}

std::vector<const TCookie*> TCookieSet::headerOrder() const
{
    std::vector<const TCookie*> order;
    order.reserve(m_cookies.size());
    for (auto it = m_cookies.rbegin(); it != m_cookies.rend(); ++it)
        order.push_back(it->get());
    std::stable_sort(order.begin(), order.end(),
                     [](const TCookie* a, const TCookie* b) { return PathOf(*b) < PathOf(*a); });
    return order;
}

void TCookieSet::buildCookieHeader(CStdStr& out, const CStdStr& requestPath, const CStdStr& requestAuthority,
                                   bool https) const
{
    out.clear();
    const std::int32_t highest = TCookie::maxVersion();
    std::int32_t version = 0;
    for (const Entry& cookie : m_cookies)
        if (version < cookie->type() && cookie->type() <= highest)
            version = cookie->type();
    // Every cookie goes out in the one form; converted copies live here.
    std::deque<TCookie> converted;
    std::vector<const TCookie*> order = headerOrder();
    for (const TCookie*& cookie : order) {
        if (cookie->type() != version) {
            converted.push_back(*cookie);
            converted.back().setType(version);
            cookie = &converted.back();
        }
    }
    CStdStr previousVersion;
    for (const TCookie* cookie : order) {
        if (cookie->expired() || !cookie->matches(requestPath, requestAuthority) || (cookie->isSecure() && !https))
            continue;
        out += out.empty() ? L"Cookie: " : L"; ";
        out += cookie->toHeaderString(previousVersion.c_str());
        const CStdStr* cookieVersion = cookie->getAttribute(L"version");
        previousVersion = cookieVersion ? *cookieVersion : CStdStr();
    }
}

void TCookieSet::countCookies(const CStdStr& requestPath, const CStdStr& requestAuthority, int& matchingSession,
                              int& matchingPersistent, int& otherSession, int& otherPersistent) const
{
    matchingSession = matchingPersistent = otherSession = otherPersistent = 0;
    for (const Entry& cookie : m_cookies) {
        if (cookie->expired())
            continue;
        const bool matching = cookie->matches(requestPath, requestAuthority);
        const bool session = cookie->isSession();
        ++(matching ? (session ? matchingSession : matchingPersistent) : (session ? otherSession : otherPersistent));
    }
}

CStdStr TCookieSet::describe() const
{
    CStdStr text;
    for (const TCookie* cookie : headerOrder())
        text += cookie->describe();
    return text;
}

MD5Digest TCookieSet::digest() const
{
    MD5Digest digest;
    const CStdStr text = describe();
    MD5DigestOfText(digest, text.c_str());
    return digest;
}
