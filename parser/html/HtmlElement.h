// The element adapter of the HTML host: a parsed gumbo tree seen as the
// element collection of a browser document. Which processor an element
// belongs to is decided by its tag alone (see TagOffers).
#pragma once

#include "platform/core/StdStr.h"

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace msHtm {

// The element interfaces the walk asks for.
enum class ElementInterface {
    kTitle, kAnchor, kBody, kImage, kScript, kLink, kStyleSheet, kFrame, kArea,
    kObject, kApplet, kForm, kImageInput, kSelect, kOption, kBase, kEmbed,
};

// Whether an element of the tag offers the interface.
bool TagOffers(GumboTag tag, ElementInterface what);

class CHtmlElement
{
public:
    explicit CHtmlElement(const GumboNode* node) : m_pNode(node) {}

    // Lower-case tag name ("" for a node that is not an element).
    CStdStr tagName() const;
    // Whether tagName() is not empty, without making it.
    bool hasTagName() const;
    // GUMBO_TAG_UNKNOWN for a node that is not an element.
    GumboTag tag() const;
    bool offers(ElementInterface what) const;
    bool hasAttribute(const char* name) const;
    // The attribute as written in the source; empty when absent.
    CStdStr attribute(const char* name) const;
    // The text content of the element's subtree.
    CStdStr text() const;
    // The element re-serialised with double-quoted attributes, so that
    // attribute searches on it need not care how the source quoted them.
    CStdStr outerHtml() const;
    // An OBJECT's alternative content: its children other than PARAM and
    // EMBED, white space ignored; empty when there is none.
    bool hasAlternativeContent() const;
    // The OPTION elements below this element in document order.
    std::vector<CHtmlElement> options() const;
    const GumboNode* node() const { return m_pNode; }

private:
    const GumboNode* m_pNode;
};

// The memory of one parse. gumbo makes many small allocations per element
// and frees each one again when the output is destroyed; carved from a few
// blocks that go all at once, they cost neither a malloc nor a free each.
// What gumbo frees during the parse stays in the blocks until the end.
class CParseArena
{
public:
    void* allocate(std::size_t size);

private:
    struct Block
    {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;
    };
    std::vector<Block> m_blocks;
    std::size_t m_used = 0;  // in the last block
};

// One parsed page; owns the gumbo output.
class CHtmlDocument
{
public:
    // utf8 must stay alive as long as the document.
    explicit CHtmlDocument(std::string_view utf8);
    CHtmlDocument(const CHtmlDocument&) = delete;
    CHtmlDocument& operator=(const CHtmlDocument&) = delete;

    // Every element in document order (the "all" collection).
    const std::vector<CHtmlElement>& all() const { return m_all; }
    // The EMBED elements in document order.
    std::vector<CHtmlElement> embeds() const;

private:
    CParseArena m_arena;  // holds the output
    GumboOutput* m_pOutput;
    std::vector<CHtmlElement> m_all;
};

}  // namespace msHtm
