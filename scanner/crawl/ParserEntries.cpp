// Plug-in settings lookups and the content-rule processor's configuration.
#include "scanner/crawl/ParserEntries.h"

#include "common/webio/MimeTypes.h"
#include "sentrels/Sentrels.h"

namespace parser {

bool CSentrelProcessor::configure(const CXTree& firstSettings, const CXTree& secondSettings, CXTree&)
{
    const CXTreeNode* source = CXTree::findChild(secondSettings.root(), L"source");
    if (!source)
        source = CXTree::findChild(firstSettings.root(), L"source");
    // 1: the rules come with the startup parameters; 0: from the database.
    CSentrelEngine::setRuleSource(source && source->text() != L"database" ? 1 : 0);
    return true;
}

}  // namespace parser

CXTreeIterator findPluginNode(const CXTree& tree, const wchar_t* container, const CStdStr& guid)
{
    CXTreeNode* top = container && *container ? CXTree::findChild(tree.root(), container) : tree.begin().node();
    if (!top)
        return tree.end();
    return CXTree::findChild(top, L"plugin", nullptr, L"GUID", guid.c_str());
}

CXTreeIterator findMimeTypeNode(const CXTreeIterator& parent, LONG kind)
{
    if (!parent.node())
        return {};
    for (CXTreeNode* child = parent->firstChild(); child; child = child->nextSibling())
        if (child->isNamed(L"mime_type") && GetResourceKindForMimeType(child->getAttribute(L"name")) == kind)
            return child;
    return {};
}
