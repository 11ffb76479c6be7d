// The element adapter of the HTML host: a parsed gumbo tree seen as the
// element collection of a browser document. Which processor an element
// belongs to is decided by its tag alone (see CHtmlElement::offers).
#pragma once

#include "platform/core/StdStr.h"

#include <gumbo.h>

#include <memory>
#include <string_view>
#include <vector>

namespace msHtm {

// The element interfaces the walk asks for.
enum class ElementInterface {
    kTitle, kAnchor, kBody, kImage, kScript, kLink, kStyleSheet, kFrame, kArea,
    kObject, kForm, kImageInput, kSelect, kOption, kBase, kEmbed,
};

class CHtmlElement
{
public:
    explicit CHtmlElement(const GumboNode* node) : m_pNode(node) {}

    // Lower-case tag name ("" for a node that is not an element).
    CStdStr tagName() const;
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

// One parsed page; owns the gumbo output.
class CHtmlDocument
{
public:
    // utf8 must stay alive as long as the document.
    explicit CHtmlDocument(std::string_view utf8);
    ~CHtmlDocument();
    CHtmlDocument(const CHtmlDocument&) = delete;
    CHtmlDocument& operator=(const CHtmlDocument&) = delete;

    // Every element in document order (the "all" collection).
    const std::vector<CHtmlElement>& all() const { return m_all; }
    // The EMBED elements in document order.
    std::vector<CHtmlElement> embeds() const;

private:
    GumboOutput* m_pOutput;
    std::vector<CHtmlElement> m_all;
};

}  // namespace msHtm
