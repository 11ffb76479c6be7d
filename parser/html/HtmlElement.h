// The element adapter of the HTML host: a parsed gumbo tree seen as the
// element collection of a browser document. Which processor an element
// belongs to is decided by its tag alone (see TagOffers).
#pragma once

#include "platform/core/StdStr.h"

#include <gumbo.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace msHtm {

// The element interfaces the walk asks for.
enum class ElementInterface {
    kTitle, kAnchor, kBody, kImage, kScript, kLink, kStyleSheet, kFrame, kArea,
    kObject, kApplet, kForm, kImageInput, kSelect, kOption, kBase, kEmbed,
};

// The attributes the walk reads, and "type", which decides where an INPUT goes
// in a table: but on formatting elements, the page gumbo parses keeps only
// these (see ShortenUnreadText).
inline constexpr std::array<std::string_view, 20> kReadAttributes = {
    "id", "name", "href", "src", "alt", "height", "width", "background", "language", "rel", "action",
    "method", "onchange", "value", "code", "codebase", "classid", "data", "codetype", "type"};

// Whether an element of the tag offers the interface. Inline, as the walk
// asks it of every element.
constexpr bool TagOffers(GumboTag tag, ElementInterface what)
{
    switch (what) {
    case ElementInterface::kTitle: return tag == GUMBO_TAG_TITLE;
    case ElementInterface::kAnchor: return tag == GUMBO_TAG_A;
    case ElementInterface::kBody: return tag == GUMBO_TAG_BODY;
    case ElementInterface::kImage: return tag == GUMBO_TAG_IMG;
    case ElementInterface::kScript: return tag == GUMBO_TAG_SCRIPT;
    case ElementInterface::kLink: return tag == GUMBO_TAG_LINK;
    // A style sheet object is no element of the document.
    case ElementInterface::kStyleSheet: return false;
    case ElementInterface::kFrame: return tag == GUMBO_TAG_FRAME || tag == GUMBO_TAG_IFRAME;
    case ElementInterface::kArea: return tag == GUMBO_TAG_AREA;
    case ElementInterface::kObject: return tag == GUMBO_TAG_OBJECT;
    case ElementInterface::kApplet: return tag == GUMBO_TAG_APPLET;
    case ElementInterface::kForm: return tag == GUMBO_TAG_FORM;
    // Every INPUT answers as an image input; only a src makes a link.
    case ElementInterface::kImageInput: return tag == GUMBO_TAG_INPUT;
    case ElementInterface::kSelect: return tag == GUMBO_TAG_SELECT;
    case ElementInterface::kOption: return tag == GUMBO_TAG_OPTION;
    case ElementInterface::kBase: return tag == GUMBO_TAG_BASE;
    case ElementInterface::kEmbed: return tag == GUMBO_TAG_EMBED;
    }
    return false;
}

inline bool IsElementNode(const GumboNode* node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

class CHtmlElement
{
public:
    explicit CHtmlElement(const GumboNode* node) : m_pNode(node) {}

    // Lower-case tag name ("" for a node that is not an element).
    CStdStr tagName() const;
    // Whether tagName() is not empty, without making it.
    bool hasTagName() const
    {
        // A known tag has its gumbo name.
        return IsElementNode(m_pNode) && (m_pNode->v.element.tag != GUMBO_TAG_UNKNOWN || hasUnknownTagName());
    }
    // GUMBO_TAG_UNKNOWN for a node that is not an element.
    GumboTag tag() const { return IsElementNode(m_pNode) ? m_pNode->v.element.tag : GUMBO_TAG_UNKNOWN; }
    bool offers(ElementInterface what) const { return IsElementNode(m_pNode) && TagOffers(tag(), what); }
    // The walk asks these two for names of kReadAttributes only: the page
    // gumbo parses holds no others.
    bool hasAttribute(const char* name) const;
    // The attribute as written in the source; empty when absent.
    CStdStr attribute(const char* name) const;
    // The text content of the element's subtree.
    CStdStr text() const;
    // An OBJECT's alternative content: its children other than PARAM and
    // EMBED, white space ignored; empty when there is none.
    bool hasAlternativeContent() const;
    // The OPTION elements below this element in document order.
    std::vector<CHtmlElement> options() const;
    const GumboNode* node() const { return m_pNode; }

private:
    // hasTagName() of an element whose tag gumbo does not know.
    bool hasUnknownTagName() const;

    const GumboNode* m_pNode;
};

// The memory of one parse. gumbo makes many small allocations per element
// and frees each one again when the output is destroyed; carved from a few
// blocks that go all at once, they cost neither a malloc nor a free each.
// What gumbo frees during the parse stays in the blocks until the end.
class CParseArena
{
public:
    void* allocate(std::size_t size)
    {
        size = (size + kAlignment - 1) & ~(kAlignment - 1);
        if (static_cast<std::size_t>(m_end - m_next) < size)
            return allocateInNewBlock(size);
        void* memory = m_next;
        m_next += size;
        return memory;
    }

private:
    static constexpr std::size_t kAlignment = alignof(std::max_align_t);

    void* allocateInNewBlock(std::size_t size);

    struct Block
    {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;
    };
    std::vector<Block> m_blocks;
    // The free room of the last block.
    std::byte* m_next = nullptr;
    std::byte* m_end = nullptr;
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
    const std::vector<CHtmlElement>& embeds() const { return m_embeds; }
    // The first BASE element; null when there is none.
    const CHtmlElement* base() const { return m_base ? &m_all[*m_base] : nullptr; }

private:
    CParseArena m_arena;  // holds the output
    GumboOutput* m_pOutput;
    std::vector<CHtmlElement> m_all;
    // Found in the walk that makes m_all.
    std::vector<CHtmlElement> m_embeds;
    std::optional<std::size_t> m_base;
};

}  // namespace msHtm
