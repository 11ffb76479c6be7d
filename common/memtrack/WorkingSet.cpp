#include "common/memtrack/WorkingSet.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace mem_track {
namespace {

constexpr std::uint64_t kPresent = 1ULL << 63;
constexpr std::uint64_t kFileOrSharedAnon = 1ULL << 61;
// Larger mappings are address-space reservations (sanitizer shadows and the
// like), not memory in use; walking them page by page would take minutes.
constexpr std::uint64_t kLargestMapping = 1ULL << 36;
constexpr std::size_t kChunkWords = 4096;

struct Mapping
{
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool read = false, write = false, execute = false, shared = false, fileBacked = false;
};

bool ParseMapsLine(const char* line, Mapping& m)
{
    unsigned long long begin = 0, end = 0, offset = 0, inode = 0;
    char perms[5] = {};
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%llx-%llx %4s %llx %x:%x %llu", &begin, &end, perms, &offset, &major, &minor, &inode) < 7)
        return false;
    m.begin = begin;
    m.end = end;
    m.read = perms[0] == 'r';
    m.write = perms[1] == 'w';
    m.execute = perms[2] == 'x';
    m.shared = perms[3] == 's';
    m.fileBacked = inode != 0;
    return true;
}

// The attribute numbering of the report: 1 read-only, 2 executable, 3
// executable and read-only, 4 read/write, 5 copy-on-write, 6 executable and
// read/write, 7 executable and copy-on-write. A private page still shared
// with its file is copy-on-write until the process writes it.
WorkingSetEntry Protection(const Mapping& m, bool filePage)
{
    const bool copyOnWrite = m.write && !m.shared && m.fileBacked && filePage;
    if (m.execute)
        return m.write ? (copyOnWrite ? 7 : 6) : (m.read ? 3 : 2);
    if (m.write)
        return copyOnWrite ? 5 : 4;
    return m.read ? 1 : 0;
}

}  // namespace

ProcWorkingSet::ProcWorkingSet()
    : m_pageSize(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))), m_chunk(kChunkWords)
{
    m_pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (m_pagemap < 0)
        m_openError = static_cast<DWORD>(errno);
}

ProcWorkingSet::~ProcWorkingSet()
{
    if (m_pagemap >= 0)
        ::close(m_pagemap);
}

DWORD ProcWorkingSet::query(std::span<WorkingSetEntry> room, std::size_t& count)
{
    count = 0;
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return static_cast<DWORD>(errno);
    char line[4096 + 128];
    while (std::fgets(line, sizeof line, maps)) {
        Mapping m;
        if (!ParseMapsLine(line, m) || !(m.read || m.write || m.execute) || m.end - m.begin > kLargestMapping)
            continue;
        for (std::uint64_t page = m.begin; page < m.end;) {
            const std::size_t words = std::min<std::uint64_t>(kChunkWords, (m.end - page) / m_pageSize);
            const auto offset = static_cast<off_t>(page / m_pageSize * sizeof(std::uint64_t));
            const ssize_t got = ::pread(m_pagemap, m_chunk.data(), words * sizeof(std::uint64_t), offset);
            if (got <= 0)
                break;  // e.g. [vsyscall], which pagemap does not cover
            const std::size_t read = static_cast<std::size_t>(got) / sizeof(std::uint64_t);
            for (std::size_t i = 0; i < read; ++i) {
                const std::uint64_t word = m_chunk[i];
                if (!(word & kPresent))
                    continue;
                const bool filePage = (word & kFileOrSharedAnon) != 0;
                if (count < room.size())
                    room[count] = (page + i * m_pageSize) | (filePage ? kSharedPage : 0) | Protection(m, filePage);
                ++count;
            }
            page += read * m_pageSize;
        }
    }
    std::fclose(maps);
    return count <= room.size() ? 0 : kErrorBadLength;
}

}  // namespace mem_track
