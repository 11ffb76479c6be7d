// The text form of CXTree: the writer encodes values and texts in its own
// thread's direction; the parser decodes names, values and texts.
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/Entities.h"
#include "common/xtree/SecretElements.h"
#include "common/xtree/TextForm.h"
#include "common/xtree/XTree.h"

#include <functional>

using namespace kirva::xtree;

void CXTree::getXML(CStdStr& out, bool indent) const
{
    CEncodingScope encoding;
    out.clear();
    out.reserve(static_cast<std::size_t>(m_count) * 128);
    out += m_header;
    WriteDocument(out, m_root ? m_root->firstChild() : nullptr, indent, false,
                  [](CStdStr& text) { ConvertReservedSymbols(text); });
}

namespace {

struct TreeSink
{
    CXTreeNode* root;
    CStdStr& header;
    std::function<void(CXTreeNode*)> entered;
    CXTreeNode* current = root;
    bool nextIsChild = true;
    std::size_t depth = 0;  // of the current element; the root's is 0
    bool tooDeep = false;

    void instruction(std::wstring_view text) { header.append(text); }

    bool closingTag(std::wstring_view afterSlash)
    {
        if (!ClosesElement(afterSlash, current->name())) {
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
        ConvertReservedSymbols(tag.name);
        ConvertReservedSymbols(tag.text);
        for (auto& [name, value] : tag.attributes) {
            ConvertReservedSymbols(name);
            ConvertReservedSymbols(value);
        }
        // Behind the root (after surplus closing tags) means at the top level.
        current = asChild ? current->appendChild(tag.name, tag.text, &tag.attributes)
                          : current->appendSibling(tag.name, tag.text, &tag.attributes);
        depth += asChild ? 1 : 0;
        entered(current);
        nextIsChild = tag.childFollows;
        return true;
    }
};

}  // namespace

bool CXTree::parse(const CStdStr& text)
{
    try {
        removeAllElements();
        m_header.clear();
        TreeSink sink{ensureRoot(), m_header, [this](CXTreeNode* node) { entered(node); }};
        const bool complete = ScanDocument(text, sink);
        if (sink.tooDeep) {
            ReportTreeTooDeep(L"CXTree::parse()");
            removeAllElements();
            m_header.clear();
        }
        if (!m_indexOnInsert)
            markStale();
        return complete;
    } catch (...) {
        CKirvaRunTime::Error(L"Exception caught in CXTree::parse() parsing:\n%s", kirva::xtree::LoggedDocument(text));
        throw;
    }
}
