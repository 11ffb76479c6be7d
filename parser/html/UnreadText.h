// Shortens the text of a page that the element walk never reads before gumbo
// sees it. gumbo spends most of its time on text, one character at a time,
// while the walk reads only attributes and the text of TITLE, SCRIPT and
// OPTION elements and of OBJECT content. The character data from an ASCII
// letter or digit to the next markup, character reference or control character
// is cut to that first character: the tree keeps every element, attribute and
// text node where it was, since once a text holds a character that is no white
// space, the tree builder places the rest of it alike (but in framesets and
// templates).
//
// The page is read with the tokenizer's own states for tags, attribute values,
// comments and declarations, so that nothing inside a tag is touched. The text
// of elements whose content is raw text (scripts, styles, titles, ...) is kept.
// Where the reading could differ from gumbo's (raw text holding a '<', whose
// end depends on the tree builder) the rest of the page is kept, and pages
// with SVG or MathML, OBJECT, OPTION, FRAMESET or TEMPLATE elements are kept
// whole.
#pragma once

#include <string>
#include <string_view>

namespace msHtm {

// The page with its unread text shortened in storage; the page itself (no
// copy) when nothing is shortened.
std::string_view ShortenUnreadText(std::string_view page, std::string& storage);

}  // namespace msHtm
