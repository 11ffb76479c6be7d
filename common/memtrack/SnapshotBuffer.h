// One working-set snapshot in a block of its own: header words (marker, size in
// bytes, entry count) followed by the entries. The block is mapped apart from
// the heap so that its own pages, which the snapshot sees as resident, can be
// recognised by address and left out of the counts.
#pragma once

#include "common/memtrack/WorkingSet.h"

#include <cstddef>
#include <memory>
#include <span>

namespace mem_track {

class SnapshotBuffer
{
public:
    // Null when the memory could not be mapped.
    static std::unique_ptr<SnapshotBuffer> allocate(std::size_t bytes);
    ~SnapshotBuffer();
    SnapshotBuffer(const SnapshotBuffer&) = delete;
    SnapshotBuffer& operator=(const SnapshotBuffer&) = delete;

    std::span<WorkingSetEntry> room() const;  // every entry the block can hold
    void setCount(std::size_t count);         // writes the header
    std::span<WorkingSetEntry> entries() const;
    bool stamped() const;
    // Sorts the entries and clears those of the block's own pages; returns how
    // many were cleared.
    std::size_t sortAndClearOwnPages();

private:
    SnapshotBuffer(WorkingSetEntry* words, std::size_t bytes) : m_words(words), m_bytes(bytes) {}
    WorkingSetEntry* m_words;
    std::size_t m_bytes;
};

}  // namespace mem_track
