// The host names of one web I/O session, shared by all its transfer
// channels: a name is looked up once and its addresses serve every channel
// and thread (each channel would otherwise keep a cache of its own and look
// the name up again), and a name that could not be resolved fails again at
// once for a short while instead of being looked up on every attempt.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

typedef void CURL;
typedef void CURLSH;

class CNameCache
{
public:
    // How long a failed look-up of a name stands for the next requests to it.
    static constexpr std::chrono::seconds kFailureLifetime{10};

    CNameCache();
    ~CNameCache();
    CNameCache(const CNameCache&) = delete;
    CNameCache& operator=(const CNameCache&) = delete;

    // Makes the transfer handle take its host names from this cache (set once per handle).
    void attach(CURL* easy) const;

    // A look-up of a name started (libcurl found no address in the cache).
    void countLookup() { m_lookups.fetch_add(1, std::memory_order_relaxed); }
    long lookups() const { return m_lookups.load(std::memory_order_relaxed); }

    void noteUnresolved(const std::string& host);
    // True while a failure of the name noted by noteUnresolved stands.
    bool unresolvedRecently(const std::string& host);

private:
    static void Lock(CURL*, int data, int access, void* self);
    static void Unlock(CURL*, int data, void* self);

    CURLSH* m_share;
    // One lock per kind of shared data, as libcurl asks for them.
    std::array<std::mutex, 8> m_locks;
    std::atomic<long> m_lookups{0};

    std::mutex m_failedLock;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_failed;
};
