// Bounds the element nesting of a page before gumbo sees it: gumbo's scope
// checks walk the stack of open elements for every tag, so a page nested
// 100,000 levels deep would take minutes. Below kMaxNesting levels, start and
// end tags of elements that carry no link are dropped; the rest of the page,
// links included, is kept.
#pragma once

#include <string>
#include <string_view>

namespace msHtm {

inline constexpr int kMaxNesting = 512;

// The page with the tags below that depth removed; the page itself (no copy)
// when it never gets that deep.
std::string_view BoundNesting(std::string_view page, std::string& storage, int maxNesting = kMaxNesting);

}  // namespace msHtm
