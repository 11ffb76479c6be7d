// The anchor labels of the pages stored in a scan, by page id, kept as hashes
// so that a link to a fragment of a page is tested without reading the page
// back from the site map. A hash that matches may, very rarely, be another
// label's; a label reported missing is always missing.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

class AnchorIndex
{
public:
    static std::uint64_t Hash(std::wstring_view label);
    // The page's labels (their hashes), replacing any it had.
    void add(LONG page, std::vector<std::uint64_t> hashes);
    // Nothing when the page is not indexed, else whether it has the label.
    std::optional<bool> has(LONG page, std::wstring_view label) const;
    // Bytes held for the pages and their hashes.
    std::size_t memory() const { return m_pages.capacity() * sizeof(Page) + m_hashes.size() * sizeof(std::uint64_t); }
    // Empties the index and gives its memory back.
    void clear();

private:
    // A page's sorted hashes are m_hashes[first, first + count).
    struct Page
    {
        LONG id;
        std::uint32_t first;
        std::uint32_t count;
    };
    // Where the page is or would go in m_pages.
    std::size_t place(LONG page) const;
    // Sorted by id: pages are stored about in the order of their ids, so an
    // insertion moves few entries.
    std::vector<Page> m_pages;
    std::deque<std::uint64_t> m_hashes;
};
