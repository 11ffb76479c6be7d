#include "scanner/report/ReportTexts.h"

#include "common/runtime/ResourceStrings.h"

#include <cwctype>

namespace vt_reports {

// Registered on first use: a table object alone in this file would be left
// out of programs by the linker.
void RegisterReportTexts()
{
    static const ResourceStringTable texts{
        {kTextBrokenLinks, L"%d broken links."},
        {kTextBrokenAnchors, L"%d broken anchors."},
        {kTextOccurrences, L"%s (%d occurrences)"},
        {8074, L"Failed Sentrel(s)"},
        {8075, L"Internal Link Not Found"},
        {8076, L"External Link Not Found"},
        {8077, L"Page Has Broken Link"},
        {8079, L"Orphan File"},
        {8080, L"Broken Anchor"},
        {8082, L"Page Has Broken Anchor"},
        {8084, L"Slow Downloading Page"},
        {8085, L"Permanently Moved Page"},
    };
}

CStdStr LoadText(unsigned id)
{
    RegisterReportTexts();
    CStdStr text;
    LoadResourceString(id, text);
    return text;
}

CStdStr FieldText(const CXTree& tree, const wchar_t* name)
{
    const CXTreeNode* node = tree.findIndexEntry(name);
    return node ? node->text() : CStdStr();
}

CXTreeNode* SiblingAfter(CXTreeNode* node, int k)
{
    for (; node && k > 0; --k)
        node = node->nextSibling();
    return node;
}

CStdStr NodeText(const CXTreeNode* node) { return node ? node->text() : CStdStr(); }

CStdStr LowerText(const CStdStr& text)
{
    CStdStr lower(text);
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return lower;
}

}  // namespace vt_reports
