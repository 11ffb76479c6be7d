// Shortens what the element walk never reads of a page before gumbo sees
// it. gumbo spends most of its time on text, one character at a time, while
// the walk reads only some attributes and the text of TITLE, SCRIPT and
// OPTION elements and of OBJECT content. The character data from an ASCII
// letter, digit or mark to the next markup, character reference or control
// character is cut to that first character: the tree keeps every element,
// attribute and text node where it was, since once a text holds a character
// that is no white space, the tree builder places the rest of it alike (but
// in framesets and templates). Attributes not in kReadAttributes are left
// out of start tags (but of formatting elements, whose attributes the tree
// builder compares), and comments lose their text.
//
// The page is read with the tokenizer's own states for tags, attribute values,
// comments and declarations, so that a tag keeps its bounds. The text of
// elements whose content is raw text (scripts, styles, titles, ...) is kept.
// Where the reading could differ from gumbo's (raw text holding a '<', whose
// end depends on the tree builder) the rest of the page is kept, and pages
// with SVG or MathML, OBJECT, OPTION, FRAMESET or TEMPLATE elements are kept
// whole.
#pragma once

#include <string>
#include <string_view>

namespace msHtm {

// The page with its unread parts shortened in storage; the page itself (no
// copy) when nothing is shortened.
std::string_view ShortenUnreadText(std::string_view page, std::string& storage);

}  // namespace msHtm
