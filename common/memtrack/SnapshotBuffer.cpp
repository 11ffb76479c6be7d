#include "common/memtrack/SnapshotBuffer.h"

#include <algorithm>
#include <sys/mman.h>

namespace mem_track {
namespace {
// Never a multiple of 8192, so never mistaken for a buffer size.
constexpr WorkingSetEntry kMarker = 0x4D454D54;
constexpr std::size_t kHeaderWords = 3;
}  // namespace

std::unique_ptr<SnapshotBuffer> SnapshotBuffer::allocate(std::size_t bytes)
{
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<SnapshotBuffer>(new SnapshotBuffer(static_cast<WorkingSetEntry*>(block), bytes));
}

SnapshotBuffer::~SnapshotBuffer()
{
    ::munmap(m_words, m_bytes);
}

std::span<WorkingSetEntry> SnapshotBuffer::room() const
{
    return {m_words + kHeaderWords, m_bytes / sizeof(WorkingSetEntry) - kHeaderWords};
}

void SnapshotBuffer::setCount(std::size_t count)
{
    m_words[0] = kMarker;
    m_words[1] = m_bytes;
    m_words[2] = std::min(count, room().size());
}

std::span<WorkingSetEntry> SnapshotBuffer::entries() const
{
    return {m_words + kHeaderWords, static_cast<std::size_t>(m_words[2])};
}

bool SnapshotBuffer::stamped() const
{
    return m_words[0] == kMarker && m_words[1] == m_bytes;
}

std::size_t SnapshotBuffer::sortAndClearOwnPages()
{
    const auto list = entries();
    std::sort(list.begin(), list.end());
    const auto first = reinterpret_cast<std::uintptr_t>(m_words);
    const auto last = first + m_bytes;
    std::size_t own = 0;
    for (auto& e : list) {
        const auto page = static_cast<std::uintptr_t>(e & kPageAddressBits);
        if (page >= first && page < last) {
            e = 0;
            ++own;
        }
    }
    return own;
}

}  // namespace mem_track
