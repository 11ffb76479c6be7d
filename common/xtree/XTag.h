// CXTag: the lighter tag tree in which the engine's interfaces read their XML
// arguments and build their results. Same text form as CXTree, but: its
// lookup gives the last element of a name (or null), the index is kept on
// every insertion, names are taken as read, and the writer puts long texts
// on lines of their own. Its entity encoding leaves existing entities alone.
#pragma once

#include "common/xtree/TreeLinks.h"
#include "common/xtree/XTreeNode.h"

#include <map>
#include <memory>

class CXTagElement
{
public:
    CXTagElement() = default;
    CXTagElement(const CStdStr& name, const CStdStr& text, const XTreeAttributes& attributes = {})
        : m_strName(name), m_strText(text), m_attributes(attributes)
    {
    }
    CXTagElement(const CXTagElement&) = default;
    CXTagElement& operator=(const CXTagElement& other) = default;

    const CStdStr& name() const { return m_strName; }
    const CStdStr& text() const { return m_strText; }
    const XTreeAttributes& attributes() const { return m_attributes; }
    void getText(CStdStr& out) const { out = m_strText; }
    const wchar_t* getText() const { return m_strText.c_str(); }
    // The value of the first attribute of that name, or an empty text.
    const wchar_t* getAttribute(const wchar_t* name) const;

    // A reserved character becomes its entity unless an entity already begins there.
    static void encodeReservedSymbols(CStdStr& text);
    static void decodeReservedSymbols(CStdStr& text);

    CStdStr dump() const;

protected:
    CStdStr m_strName;
    CStdStr m_strText;
    XTreeAttributes m_attributes;
};

class CXTagNode : public CXTagElement, public TTreeLinks<CXTagNode>
{
public:
    using CXTagElement::CXTagElement;
    explicit CXTagNode(const CXTagElement& element) : CXTagElement(element) {}

    // Append a copy of the element as last child, or behind the last sibling.
    CXTagNode* addChild(const CXTagElement& element);
    CXTagNode* addSibling(const CXTagElement& element);
};

class CXTag
{
public:
    using XTagShadow = std::multimap<CStdStr, CXTagNode*>;

    CXTag();
    ~CXTag();
    CXTag(const CXTag&) = delete;
    CXTag& operator=(const CXTag&) = delete;

    void clear();
    // True when the end of the text was reached.
    bool parse(const CStdStr& text);
    void toString(CStdStr& out, bool indent) const;

    CXTagNode* insertElement(const CStdStr& name, const CStdStr& text, CXTagNode* reference, bool asChild,
                             const XTreeAttributes& attributes = {});
    CXTagNode* addElement(const CStdStr& name, const CStdStr& text, const CStdStr& parentName, bool asChild,
                          const XTreeAttributes& attributes = {});

    // The last element of that name, or null.
    CXTagNode* getElement(const CStdStr& name) const;
    CXTagNode* findFirst(const CStdStr& name);
    CXTagNode* findNext();

    CXTagNode* root() const { return m_root.get(); }
    const CStdStr& header() const { return m_header; }
    DWORD count() const { return m_count; }

private:
    CXTagNode* ensureRoot();
    void entered(CXTagNode* node);

    CStdStr m_header;
    std::unique_ptr<CXTagNode> m_root;
    XTagShadow m_xtagShadow;
    DWORD m_count = 0;
    XTagShadow::iterator m_iterCurrent, m_iterEnd;
};
