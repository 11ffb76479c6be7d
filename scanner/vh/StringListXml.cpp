#include "scanner/vh/StringListXml.h"

#include "common/xtree/XTree.h"

CStdStr WriteStringListXml(const std::vector<CStdStr>& texts)
{
    CXTree tree;
    CXTreeNode* root = tree.addElement(L"c", CStdStr(), CStdStr(), true);
    for (const CStdStr& text : texts)
        tree.insertElement(L"n", text, root, true);
    CStdStr xml;
    tree.getXML(xml, false);
    return xml;
}

void ReadStringListXml(const CStdStr& xml, std::vector<CStdStr>& texts)
{
    if (xml.empty())
        return;
    CXTree tree;
    if (!tree.parse(xml))
        return;
    const CXTreeNode* root = tree.root() ? tree.root()->firstChild() : nullptr;
    if (!root || !root->isNamed(L"c"))
        return;
    for (const CXTreeNode* n = root->firstChild(); n; n = n->nextSibling())
        if (n->isNamed(L"n"))
            texts.push_back(n->text());
}
