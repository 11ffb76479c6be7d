#include "common/cookie/CookieManager.h"

#include "common/cookie/CookieParsing.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"

#include <unordered_set>

namespace {

constexpr DWORD kCatCookieTrace = 1u << 21;

}  // namespace

TCookieManager& TCookieManager::getInstance()
{
    static TCookieManager* manager = new TCookieManager();  // lives to the end of the process
    return *manager;
}

std::uint32_t TCookieManager::newId()
{
    // A counter that skips every id in use, reloaded ones included.
    while (m_nextId == 0 || m_sets.count(m_nextId) || m_extraSets.count(m_nextId))
        ++m_nextId;
    return m_nextId++;
}

std::uint32_t TCookieManager::registerSet(std::unique_ptr<TCookieSet> set)
{
    const MD5Digest digest = set->digest();
    const auto known = m_digests.find(digest);
    if (known != m_digests.end())
        return known->second;
    const std::uint32_t id = newId();
    m_sets.emplace(id, std::move(set));
    m_digests.emplace(digest, id);
    return id;
}

const TCookieSet* TCookieManager::findCookieSet(std::uint32_t id)
{
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    const auto found = m_sets.find(id);
    return found == m_sets.end() ? nullptr : found->second.get();
}

std::pair<std::uint32_t, std::uint32_t> TCookieManager::setCookie(const CStdStr& headers, const CUri& requestUri,
                                                                  std::uint32_t requestSetId)
{
    // The headers are searched before the lock: every response of every worker comes here.
    const auto lines = FindSetCookieLines(headers);
    if (lines.empty())
        return {0, requestSetId};
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    std::vector<TCookie> cookies;
    for (const auto& [text, setCookie2] : lines) {
        // A line that does not parse is skipped (its ERROR is written); the
        // other cookies of the response still apply.
        std::vector<TCookie> parsed;
        try {
            ParseSetCookieLine(text, setCookie2, requestUri, parsed);
        } catch (const CKirvaRunTime::CRuntimeException&) {
            continue;
        }
        for (auto& cookie : parsed)
            if (IsAcceptableCookieDomain(cookie, requestUri))
                cookies.push_back(std::move(cookie));
    }
    auto response = std::make_unique<TCookieSet>();
    for (const auto& cookie : cookies)
        response->insertCookie(cookie);

    std::uint32_t responseId = 0;
    std::unique_ptr<TCookieSet> outbound;
    if (requestSetId != 0) {
        const auto request = m_sets.find(requestSetId);
        if (request != m_sets.end()) {
            outbound = request->second->merge(*response);
        } else {
            CKirvaRunTime::Error(L"Failed to find cookie set with ID of %u", requestSetId);
            outbound = std::make_unique<TCookieSet>(*response);
        }
        responseId = registerSet(std::move(response));
    } else {
        outbound = std::move(response);
    }
    const std::uint32_t outboundId = registerSet(std::move(outbound));
    if (requestSetId == 0)
        responseId = outboundId;
    CKirvaRunTime::Trace(kCatCookieTrace,
                         L"TCookieManager::setCookie() returned cookie pair (set)%u - (out)%u with request cookie %u",
                         responseId, outboundId, requestSetId);
    return {responseId, outboundId};
}

void TCookieManager::getCookieHeader(CStdStr& out, std::uint32_t id, const CUri& uri)
{
    out.clear();
    // Id 0 is the empty set, never registered: most requests carry it, and
    // every worker would queue on the lock for nothing.
    if (id == 0)
        return;
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    const auto found = m_sets.find(id);
    if (found != m_sets.end())
        found->second->buildCookieHeader(out, uri.path(), uri.authority(), uri.isHttps());
}

void TCookieManager::getCookies(std::uint32_t id, const CUri& uri, int& matchingSession, int& matchingPersistent,
                                int& otherSession, int& otherPersistent)
{
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    matchingSession = matchingPersistent = otherSession = otherPersistent = 0;
    const auto found = m_sets.find(id);
    if (found != m_sets.end())
        found->second->countCookies(uri.path(), uri.authority(), matchingSession, matchingPersistent, otherSession,
                                    otherPersistent);
}

CStdStr TCookieManager::getCookieSetText(std::uint32_t id)
{
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    const auto found = m_sets.find(id);
    return found == m_sets.end() ? CStdStr() : found->second->describe();
}

void TCookieManager::clear()
{
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    m_sets.clear();
    m_extraSets.clear();
    m_digests.clear();
    m_nextId = 1;
}

std::size_t TCookieManager::setCount()
{
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    return m_sets.size();
}

std::size_t TCookieManager::memoryUsage()
{
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    std::size_t bytes = 0;
    std::unordered_set<const TCookie*> cookies;
    for (const SetTable* table : {&m_sets, &m_extraSets}) {
        for (const auto& [id, set] : *table) {
            bytes += set->ownMemory() + sizeof(id) + 48;  // map node
            for (const auto& cookie : *set)
                cookies.insert(cookie.get());
        }
    }
    for (const TCookie* cookie : cookies) {
        bytes += sizeof(TCookie) + 16 + (cookie->name().capacity() + cookie->value().capacity()) * sizeof(wchar_t);
        for (const auto& [name, value] : cookie->attributes())
            bytes += 48 + (name.capacity() + value.capacity()) * sizeof(wchar_t) + 2 * sizeof(CStdStr);
    }
    return bytes + m_digests.size() * (sizeof(MD5Digest) + 48);
}
