// The report texts of the engine's string table, and small text helpers the
// report files share.
#pragma once

#include "common/xtree/XTree.h"
#include "platform/core/StdStr.h"

namespace vt_reports {

enum : unsigned {
    kTextBrokenLinks = 296,    // "%d broken links."
    kTextBrokenAnchors = 297,  // "%d broken anchors."
    kTextOccurrences = 301,    // "%s (%d occurrences)"
};

void RegisterReportTexts();
CStdStr LoadText(unsigned id);

// The text of the first element of that name in the tree; empty when none.
CStdStr FieldText(const CXTree& tree, const wchar_t* name);
// The element k siblings after the given one, or null.
CXTreeNode* SiblingAfter(CXTreeNode* node, int k);
CStdStr NodeText(const CXTreeNode* node);
CStdStr LowerText(const CStdStr& text);

}  // namespace vt_reports
