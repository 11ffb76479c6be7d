#include "scanner/master/AnchorIndex.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

std::size_t AnchorIndex::place(LONG page) const
{
    const auto at = std::lower_bound(m_pages.begin(), m_pages.end(), page, [](const Page& p, LONG id) { return p.id < id; });
    return static_cast<std::size_t>(at - m_pages.begin());
}

std::uint64_t AnchorIndex::Hash(std::wstring_view label) { return std::hash<std::wstring_view>()(label); }

void AnchorIndex::add(LONG page, std::vector<std::uint64_t> hashes)
{
    if (m_hashes.size() + hashes.size() > 0xFFFFFFFFu)
        throw std::length_error("Too many anchors in the index");
    std::sort(hashes.begin(), hashes.end());
    // A page added again leaves its old hashes unused.
    const Page entry{page, static_cast<std::uint32_t>(m_hashes.size()), static_cast<std::uint32_t>(hashes.size())};
    m_hashes.insert(m_hashes.end(), hashes.begin(), hashes.end());
    const auto at = m_pages.begin() + static_cast<std::ptrdiff_t>(place(page));
    if (at != m_pages.end() && at->id == page)
        *at = entry;
    else
        m_pages.insert(at, entry);
}

std::optional<bool> AnchorIndex::has(LONG page, std::wstring_view label) const
{
    const auto at = m_pages.begin() + static_cast<std::ptrdiff_t>(place(page));
    if (at == m_pages.end() || at->id != page)
        return std::nullopt;
    const auto first = m_hashes.begin() + at->first;
    return std::binary_search(first, first + at->count, Hash(label));
}

void AnchorIndex::clear()
{
    // Assigning {} would keep the vector's capacity: fresh containers give it back.
    m_pages = std::vector<Page>();
    m_hashes = std::deque<std::uint64_t>();
}
