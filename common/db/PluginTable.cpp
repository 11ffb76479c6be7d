#include "common/db/PluginTable.h"

#include "common/xtree/XTree.h"

#include <vector>

void SplitPluginScriptsByMimeType(CXTree& tree)
{
    CXTreeNode* node = tree.findFirst(L"mime_type");
    while (node) {
        const CStdStr name = node->getAttribute(L"name");
        if (name.find(L',') == std::wstring::npos) {
            node = tree.findNext();
            continue;
        }
        CXTree copy;
        tree.copySubtree(node, copy);
        CXTreeNode* parent = node->parent();
        tree.unlinkNode(node);
        std::vector<CStdStr> types;
        SplitString(name, types, L",", true);
        for (const auto& type : types) {
            copy.begin()->setAttributeString(L"name", type);
            tree.mergeTree(copy, parent, true);
        }
        // The tree changed: start again from its first mime_type element.
        node = tree.findFirst(L"mime_type");
    }
}
