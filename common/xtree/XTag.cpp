#include "common/xtree/XTag.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/Entities.h"
#include "common/xtree/SecretElements.h"
#include "common/xtree/TextForm.h"

#include <algorithm>
#include <functional>

using namespace kirva::xtree;

namespace {

constexpr const wchar_t* kRootName = L"CXTag";

bool EntityBeginsAt(const CStdStr& text, std::size_t pos)
{
    for (const auto& [entity, c] : EntityMap())
        if (text.compare(pos, entity.size(), entity) == 0)
            return true;
    return false;
}

}  // namespace

const wchar_t* CXTagElement::getAttribute(const wchar_t* name) const
{
    const auto it = std::find_if(m_attributes.begin(), m_attributes.end(),
                                 [&](const XTreeAttribute& a) { return name && a.first == name; });
    return it == m_attributes.end() ? L"" : it->second.c_str();
}

void CXTagElement::encodeReservedSymbols(CStdStr& text)
{
    const auto& symbols = ReservedSymbolMap();
    for (std::size_t pos = text.find_first_of(L"&\"<>"); pos != std::wstring::npos;
         pos = text.find_first_of(L"&\"<>", pos)) {
        if (text[pos] == L'&' && EntityBeginsAt(text, pos)) {
            ++pos;
            continue;
        }
        const CStdStr& entity = symbols.at(text[pos]);
        text.replace(pos, 1, entity);
        pos += entity.size();
    }
}

// One pass, going on behind each inserted character: the same rule as the
// tree's decoding.
void CXTagElement::decodeReservedSymbols(CStdStr& text) { DecodeReservedSymbols(text); }

CStdStr CXTagElement::dump() const
{
    CStdStr out = kirva::fmt::Wide(L"m_strName = %s\nm_strText = %s\nNum attributes = %d\n", m_strName, m_strText,
                                   static_cast<int>(m_attributes.size()));
    for (const auto& [name, value] : m_attributes)
        out += name + L"=\"" + value + L"\"\n";
    return out;
}

CXTagNode* CXTagNode::addChild(const CXTagElement& element) { return adoptChild(std::make_unique<CXTagNode>(element)); }

CXTagNode* CXTagNode::addSibling(const CXTagElement& element)
{
    return adoptSibling(std::make_unique<CXTagNode>(element));
}

CXTag::CXTag() : m_iterCurrent(m_xtagShadow.end()), m_iterEnd(m_xtagShadow.end()) {}

CXTag::~CXTag() = default;

void CXTag::clear()
{
    m_root.reset();
    m_xtagShadow.clear();
    m_iterCurrent = m_iterEnd = m_xtagShadow.end();
    m_count = 0;
}

CXTagNode* CXTag::ensureRoot()
{
    if (!m_root)
        m_root = std::make_unique<CXTagNode>(kRootName, CStdStr());
    return m_root.get();
}

void CXTag::entered(CXTagNode* node)
{
    ++m_count;
    try {
        m_xtagShadow.emplace(node->name(), node);
    } catch (...) {
        CKirvaRunTime::Error(
            L"Exception caught in CXTag::insertElement() calling m_xtagShadow.insert(vt), szName='%s', szText='%s'",
            node->name(), kirva::xtree::LoggedText(node->name(), node->text()));
    }
}

namespace {

struct TagSink
{
    CXTagNode* root;
    CStdStr& header;
    std::function<void(CXTagNode*)> entered;
    CXTagNode* current = root;
    bool nextIsChild = true;
    std::size_t depth = 0;  // of the current element; the root's is 0
    bool tooDeep = false;

    void instruction(std::wstring_view text)
    {
        header.append(text);
        header += L'\n';
    }

    bool closingTag(std::wstring_view afterSlash)
    {
        // Too short to hold the current name: the current element stays.
        if (afterSlash.size() >= current->name().size() && !ClosesElement(afterSlash, current->name())) {
            current = current->parent();
            --depth;
        }
        return current != nullptr;
    }

    bool startTag(StartTag& tag)
    {
        const bool asChild = nextIsChild || current == root;
        if (asChild && depth == kMaxTreeDepth) {
            tooDeep = true;
            return false;
        }
        CXTagElement::decodeReservedSymbols(tag.text);
        for (auto& attribute : tag.attributes)
            CXTagElement::decodeReservedSymbols(attribute.second);
        const CXTagElement element(tag.name, tag.text, tag.attributes);
        current = asChild ? current->addChild(element) : current->addSibling(element);
        depth += asChild ? 1 : 0;
        entered(current);
        nextIsChild = tag.childFollows;
        return true;
    }
};

}  // namespace

bool CXTag::parse(const CStdStr& text)
{
    try {
        clear();
        m_header.clear();
        TagSink sink{ensureRoot(), m_header, [this](CXTagNode* node) { entered(node); }};
        const bool complete = ScanDocument(text, sink);
        if (sink.tooDeep) {
            ReportTreeTooDeep(L"CXTag::parse()");
            clear();
            m_header.clear();
            ensureRoot();
        }
        return complete;
    } catch (...) {
        CKirvaRunTime::Error(L"Exception caught in CXTag::parse() parsing:\n%s", kirva::xtree::LoggedDocument(text));
        return false;
    }
}

void CXTag::toString(CStdStr& out, bool indent) const
{
    out = m_header;
    WriteDocument(out, m_root ? m_root->firstChild() : nullptr, indent, true,
                  [](CStdStr& text) { CXTagElement::encodeReservedSymbols(text); });
}

CXTagNode* CXTag::insertElement(const CStdStr& name, const CStdStr& text, CXTagNode* reference, bool asChild,
                                const XTreeAttributes& attributes)
{
    if (!reference)
        return nullptr;
    const CXTagElement element(name, text, attributes);
    CXTagNode* node = asChild ? reference->addChild(element) : reference->addSibling(element);
    if (node)
        entered(node);
    return node;
}

CXTagNode* CXTag::addElement(const CStdStr& name, const CStdStr& text, const CStdStr& parentName, bool asChild,
                             const XTreeAttributes& attributes)
{
    CXTagNode* reference = ensureRoot();
    if (parentName.empty())
        asChild = true;
    else if (!(reference = getElement(parentName)))
        return nullptr;
    return insertElement(name, text, reference, asChild, attributes);
}

CXTagNode* CXTag::getElement(const CStdStr& name) const
{
    const auto range = m_xtagShadow.equal_range(name);
    return range.first == range.second ? nullptr : std::prev(range.second)->second;
}

CXTagNode* CXTag::findFirst(const CStdStr& name)
{
    std::tie(m_iterCurrent, m_iterEnd) = m_xtagShadow.equal_range(name);
    return m_iterCurrent == m_iterEnd ? nullptr : m_iterCurrent->second;
}

CXTagNode* CXTag::findNext()
{
    if (m_iterCurrent == m_iterEnd || ++m_iterCurrent == m_iterEnd)
        return nullptr;
    return m_iterCurrent->second;
}
