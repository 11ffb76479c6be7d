// Test hook: the process ends at once (SIGKILL, as a crash or a power cut
// would end it) when it reaches a named point of its work, so that the tests
// of a resume and of a torn site map or database load kill at a fixed point
// rather than after a guessed time. KIRVA_TEST_KILL_AT="name" ends it at the
// point's first pass, "name:n" at its n-th. Unset, a pass costs one load.
#pragma once

#include <atomic>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace kirva {

namespace kill_point_detail {

struct Wanted
{
    std::string name;
    long count = 0;
    std::atomic<long> passes{0};
};

// The point a setting names ("name" or "name:n"), null for none.
inline Wanted* Parse(const char* text)
{
    if (!text || !*text)
        return nullptr;
    static Wanted wanted;
    const char* colon = std::strchr(text, ':');
    wanted.name.assign(text, colon ? static_cast<std::size_t>(colon - text) : std::strlen(text));
    wanted.count = colon ? std::max(1L, std::strtol(colon + 1, nullptr, 10)) : 1;
    wanted.passes = 0;
    return &wanted;
}

// The environment's setting, read at the first pass of any point.
inline std::atomic<Wanted*>& Current()
{
    static std::atomic<Wanted*> current{Parse(std::getenv("KIRVA_TEST_KILL_AT"))};
    return current;
}

}  // namespace kill_point_detail

inline void KillPoint(const char* name)
{
    kill_point_detail::Wanted* const wanted = kill_point_detail::Current().load(std::memory_order_acquire);
    if (!wanted || wanted->name != name)
        return;
    if (wanted->passes.fetch_add(1) + 1 == wanted->count)
        ::kill(::getpid(), SIGKILL);
}

// The same setting given in a process that may have read the environment's
// already (a forked test case of a test program that ran others before it);
// called before the work whose points it names, on its one thread.
inline void KillAt(const char* setting)
{
    std::atomic<kill_point_detail::Wanted*>& current = kill_point_detail::Current();
    current.store(kill_point_detail::Parse(setting), std::memory_order_release);
}

}  // namespace kirva
