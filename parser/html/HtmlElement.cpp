#include "parser/html/HtmlElement.h"

#include "platform/core/TextConv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace msHtm {

namespace {

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// gumbo hands out valid UTF-8 (it replaces bad bytes), so this conversion
// only fails on nothing. Most texts of a page are ASCII: widened directly.
CStdStr Wide(std::string_view utf8)
{
    CStdStr out;
    if (!kirva::AsciiToWide(utf8, out))
        kirva::TryUtf8ToWide(utf8, out);
    return out;
}

std::string_view TagText(const GumboNode* node)
{
    const GumboElement& element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return {piece.data, piece.length};
}

// Pre-order visit without recursion: pages may nest elements very deeply.
template <class Visit>
void Walk(const GumboNode* root, Visit visit)
{
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (!visit(node) || (!IsElementNode(node) && node->type != GUMBO_NODE_DOCUMENT))
            continue;
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
}

// The attribute of the name, which is one of kReadAttributes. gumbo gives
// attribute names in lower case (but on SVG and MathML elements, where the
// names it gives another case are none of those), so they are compared as
// they are: gumbo_get_attribute would call strcasecmp for every attribute of
// every element asked.
const GumboAttribute* FindAttribute(const GumboNode* node, const char* name)
{
    const GumboVector& attributes = node->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
        if (attribute->name[0] == name[0] && std::strcmp(attribute->name, name) == 0)
            return attribute;
    }
    return nullptr;
}

}  // namespace

bool CHtmlElement::hasUnknownTagName() const
{
    const std::string_view name = TagText(m_pNode);
    return !name.empty() && (IsAscii(name) || !Wide(name).empty());
}

CStdStr CHtmlElement::tagName() const
{
    if (!IsElementNode(m_pNode))
        return {};
    CStdStr name = Wide(TagText(m_pNode));
    name.MakeLower();
    return name;
}

bool CHtmlElement::hasAttribute(const char* name) const
{
    return IsElementNode(m_pNode) && FindAttribute(m_pNode, name);
}

CStdStr CHtmlElement::attribute(const char* name) const
{
    if (!IsElementNode(m_pNode))
        return {};
    const GumboAttribute* attribute = FindAttribute(m_pNode, name);
    return attribute ? Wide(attribute->value) : CStdStr();
}

CStdStr CHtmlElement::text() const
{
    std::string out;
    Walk(m_pNode, [&](const GumboNode* node) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE)
            out += node->v.text.text;
        return true;
    });
    return Wide(out);
}

bool CHtmlElement::hasAlternativeContent() const
{
    if (!IsElementNode(m_pNode))
        return false;
    const GumboVector& children = m_pNode->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (IsElementNode(child)) {
            if (child->v.element.tag != GUMBO_TAG_PARAM && child->v.element.tag != GUMBO_TAG_EMBED)
                return true;
        } else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA) {
            return true;
        }
    }
    return false;
}

std::vector<CHtmlElement> CHtmlElement::options() const
{
    std::vector<CHtmlElement> found;
    Walk(m_pNode, [&](const GumboNode* node) {
        if (node != m_pNode && IsElementNode(node) && node->v.element.tag == GUMBO_TAG_OPTION)
            found.emplace_back(node);
        return true;
    });
    return found;
}

void* CParseArena::allocateInNewBlock(std::size_t size)
{
    constexpr std::size_t kFirstBlock = 64 * 1024;
    constexpr std::size_t kLargestBlock = 1024 * 1024;
    // Blocks double up to a limit, so a large page takes few of them.
    const std::size_t next = m_blocks.empty() ? kFirstBlock : std::min(m_blocks.back().size * 2, kLargestBlock);
    const std::size_t blockSize = std::max(next, size);
    // operator new[] aligns to the fundamental alignment.
    m_blocks.push_back({std::make_unique_for_overwrite<std::byte[]>(blockSize), blockSize});
    m_next = m_blocks.back().data.get() + size;
    m_end = m_blocks.back().data.get() + blockSize;
    return m_blocks.back().data.get();
}

namespace {

GumboOptions ParseOptions(CParseArena& arena)
{
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = [](void* userdata, std::size_t size) {
        return static_cast<CParseArena*>(userdata)->allocate(size);
    };
    options.deallocator = [](void*, void*) {};
    options.userdata = &arena;
    // The parse errors stay recorded although nothing reads them: without
    // them gumbo also loses the attribute after a repeated one.
    return options;
}

}  // namespace

// The output needs no gumbo_destroy_output: it lives in the arena.
CHtmlDocument::CHtmlDocument(std::string_view utf8)
{
    const GumboOptions options = ParseOptions(m_arena);
    m_pOutput = gumbo_parse_with_options(&options, utf8.data(), utf8.size());
    Walk(m_pOutput->document, [&](const GumboNode* node) {
        if (!IsElementNode(node))
            return true;
        const CHtmlElement& element = m_all.emplace_back(node);
        if (element.offers(ElementInterface::kEmbed))
            m_embeds.push_back(element);
        else if (!m_base && element.offers(ElementInterface::kBase))
            m_base = m_all.size() - 1;
        return true;
    });
}

}  // namespace msHtm
