#include "platform/kernel/FreedMemory.h"

#include <cstddef>
#include <malloc.h>

// jemalloc's control call, when the program runs on jemalloc (the engine's
// own programs); null otherwise.
extern "C" int mallctl(const char* name, void* oldValue, std::size_t* oldSize, void* newValue, std::size_t newSize)
    __attribute__((weak));

namespace kirva::kernel {

void ReturnFreedMemory()
{
    if (mallctl)
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);  // 4096: every arena
    else
        malloc_trim(0);
}

}  // namespace kirva::kernel
