// Plug-in settings lookups.
#include "scanner/crawl/ParserEntries.h"

#include "common/webio/MimeTypes.h"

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
