// Report types and their titles, the section of Reports.ini that keeps each
// report's column layout, and the fields each type shows by default, must
// show or may never show.
#pragma once

#include "common/reports/ColumnInfo.h"
#include "platform/core/StdStr.h"

namespace report_types {

constexpr int kNone = 0;
constexpr int kAllLinks = 1;
constexpr int kHtmlPages = 3;  // the default report
constexpr int kFirstPageDetail = 41;
constexpr int kLastPageDetail = 44;
constexpr int kFirstCustom = 45;
constexpr int kLastCustom = 84;
constexpr int kNoDefinition = 85;  // base type and id of a definition that does not exist

inline bool IsCustom(int type) { return type >= kFirstCustom && type <= kLastCustom; }

// The title as the string table gives it, '&' removed: the name of the type's
// layout section ("CustomSection<n>" for custom report 44 + n); empty for type
// 0 and outside 0-84.
CStdStr SectionName(int type);
// The title IReporter::Title shows for a built-in type ("Page Details - %s"
// for 41-44).
CStdStr DisplayTitle(int type);
// The HTML list of the same rows (17, 18, 21, 22, 23, 24), else 0.
int HtmlTwin(int type);

// Clears every required and hidden flag, requires field 0 and applies the
// type's required and hidden fields.
void SetRequiredFieldsForReport(ColumnInfoArray& columns, int type);
// Unselects every field, applies the required fields when asked, then selects
// the type's default fields.
void SetDefaultColumns(ColumnInfoArray& columns, int type, bool withRequired);

}  // namespace report_types
