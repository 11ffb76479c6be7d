// The free blocks of a disk store in the order they were freed, with a best-fit
// lookup (smallest capacity that suffices, earliest freed on a tie) that stays
// fast when a large store has freed many blocks.
#pragma once

#include "common/diskstore/DiskStoreTypes.h"

#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace diskstore {

class FreeBlockList
{
public:
    void add(const DiskStoreRecord& block);
    // The best-fitting block of at least `required` bytes (it stays listed).
    std::optional<DiskStoreRecord> bestFit(std::uint32_t required) const;
    // Removes the block that starts at `position`; false when there is none.
    bool removeAt(std::int64_t position);
    std::vector<DiskStoreRecord> inListOrder() const;
    std::size_t size() const { return m_inOrder.size(); }
    void clear();

private:
    void erase(std::uint64_t serial);

    std::uint64_t m_nextSerial = 0;
    std::map<std::uint64_t, DiskStoreRecord> m_inOrder;
    std::set<std::pair<std::uint32_t, std::uint64_t>> m_byCapacity;
    std::unordered_map<std::int64_t, std::uint64_t> m_byPosition;
};

}  // namespace diskstore
