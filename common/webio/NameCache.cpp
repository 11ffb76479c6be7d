#include "common/webio/NameCache.h"

#include <curl/curl.h>

#include <new>

namespace {

constexpr std::size_t kFailedKept = 1024;

}  // namespace

static_assert(CURL_LOCK_DATA_LAST <= 8, "one lock per kind of shared data");

CNameCache::CNameCache() : m_share(curl_share_init())
{
    if (!m_share)
        throw std::bad_alloc();
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CNameCache::~CNameCache()
{
    curl_share_cleanup(m_share);
}

void CNameCache::attach(CURL* easy) const
{
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share);
}

void CNameCache::Lock(CURL*, int data, int, void* self)
{
    static_cast<CNameCache*>(self)->m_locks[static_cast<std::size_t>(data)].lock();
}

void CNameCache::Unlock(CURL*, int data, void* self)
{
    static_cast<CNameCache*>(self)->m_locks[static_cast<std::size_t>(data)].unlock();
}

void CNameCache::noteUnresolved(const std::string& host)
{
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(m_failedLock);
    if (m_failed.size() >= kFailedKept)
        std::erase_if(m_failed, [&](const auto& entry) { return now - entry.second >= kFailureLifetime; });
    m_failed[host] = now;
}

bool CNameCache::unresolvedRecently(const std::string& host)
{
    const std::lock_guard lock(m_failedLock);
    const auto it = m_failed.find(host);
    if (it == m_failed.end())
        return false;
    if (std::chrono::steady_clock::now() - it->second < kFailureLifetime)
        return true;
    m_failed.erase(it);
    return false;
}
