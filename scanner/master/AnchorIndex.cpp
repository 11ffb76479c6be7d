#include "scanner/master/AnchorIndex.h"

#include <algorithm>
#include <functional>

std::uint64_t AnchorIndex::Hash(std::wstring_view label) { return std::hash<std::wstring_view>()(label); }

void AnchorIndex::add(LONG page, std::vector<std::uint64_t> hashes)
{
    std::sort(hashes.begin(), hashes.end());
    m_pages[page] = std::move(hashes);
}

std::optional<bool> AnchorIndex::has(LONG page, std::wstring_view label) const
{
    const auto found = m_pages.find(page);
    if (found == m_pages.end())
        return std::nullopt;
    return std::binary_search(found->second.begin(), found->second.end(), Hash(label));
}

void AnchorIndex::clear() { m_pages.clear(); }
