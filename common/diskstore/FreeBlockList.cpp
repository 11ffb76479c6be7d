#include "common/diskstore/FreeBlockList.h"

namespace diskstore {

void FreeBlockList::add(const DiskStoreRecord& block)
{
    const std::uint64_t serial = m_nextSerial++;
    m_inOrder.emplace(serial, block);
    m_byCapacity.emplace(block.capacity, serial);
    m_byPosition[block.position] = serial;
}

std::optional<DiskStoreRecord> FreeBlockList::bestFit(std::uint32_t required) const
{
    const auto fit = m_byCapacity.lower_bound({required, 0});
    if (fit == m_byCapacity.end())
        return std::nullopt;
    return m_inOrder.at(fit->second);
}

bool FreeBlockList::removeAt(std::int64_t position)
{
    const auto found = m_byPosition.find(position);
    if (found == m_byPosition.end())
        return false;
    erase(found->second);
    return true;
}

std::vector<DiskStoreRecord> FreeBlockList::inListOrder() const
{
    std::vector<DiskStoreRecord> blocks;
    blocks.reserve(m_inOrder.size());
    for (const auto& [serial, block] : m_inOrder)
        blocks.push_back(block);
    return blocks;
}

void FreeBlockList::clear()
{
    m_inOrder.clear();
    m_byCapacity.clear();
    m_byPosition.clear();
}

void FreeBlockList::erase(std::uint64_t serial)
{
    const auto it = m_inOrder.find(serial);
    m_byCapacity.erase({it->second.capacity, serial});
    if (const auto at = m_byPosition.find(it->second.position); at != m_byPosition.end() && at->second == serial)
        m_byPosition.erase(at);
    m_inOrder.erase(it);
}

}  // namespace diskstore
