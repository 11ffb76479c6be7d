// The anchor labels of the pages stored in a scan, by page id, kept as hashes
// so that a link to a fragment of a page is tested without reading the page
// back from the site map. A hash that matches may, very rarely, be another
// label's; a label reported missing is always missing.
#pragma once

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

class AnchorIndex
{
public:
    static std::uint64_t Hash(std::wstring_view label);
    // The page's labels (their hashes), replacing any it had.
    void add(LONG page, std::vector<std::uint64_t> hashes);
    // Nothing when the page is not indexed, else whether it has the label.
    std::optional<bool> has(LONG page, std::wstring_view label) const;
    void clear();

private:
    std::unordered_map<LONG, std::vector<std::uint64_t>> m_pages;
};
