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

inline Wanted* Read()
{
    const char* text = std::getenv("KIRVA_TEST_KILL_AT");
    if (!text || !*text)
        return nullptr;
    static Wanted wanted;
    const char* colon = std::strchr(text, ':');
    wanted.name.assign(text, colon ? static_cast<std::size_t>(colon - text) : std::strlen(text));
    wanted.count = colon ? std::max(1L, std::strtol(colon + 1, nullptr, 10)) : 1;
    return &wanted;
}

}  // namespace kill_point_detail

inline void KillPoint(const char* name)
{
    static kill_point_detail::Wanted* const wanted = kill_point_detail::Read();
    if (!wanted || wanted->name != name)
        return;
    if (wanted->passes.fetch_add(1) + 1 == wanted->count)
        ::kill(::getpid(), SIGKILL);
}

}  // namespace kirva
