#include "reporter/ReportTypes.h"

#include "common/runtime/KirvaRunTime.h"

#include <array>
#include <initializer_list>

namespace report_types {

namespace {

constexpr DWORD kScopeCategory = 2;

// Titles of types 0 to 44 as the string table holds them.
constexpr std::array<const wchar_t*, 45> kTitles = {
    L"", L"All Links", L"All HTTP Links", L"HTML Pages", L"Flash Files", L"Image Files", L"Video Files",
    L"Sound Files", L"Java Applets", L"ActiveX Controls", L"Adobe Acrobat Documents", L"Image Maps",
    L"Cascading Style Sheets", L"Links to External Sites", L"Mailto Links", L"All Problems",
    L"Pages with Broken Links", L"Links Not Found", L"Broken Links - Details", L"Broken Anchors",
    L"Pages with Broken Anchors", L"Pages with Failed Sentrels", L"Permanently Moved Pages",
    L"Slow Downloading Pages", L"Orphan Files", L"Pages with Sentrels", L"Pages with Active Content",
    L"Pages with Java", L"Pages with JavaScript", L"Pages with ActiveX", L"Pages with VB Script",
    L"Pages with Frames", L"Pages with Forms", L"Broken Links Report", L"Pages with Broken Links Report",
    L"Broken Anchors Report", L"Pages with Broken Anchors Report", L"Slow Pages Report", L"Failed Sentrels Report",
    L"HTML Moved", L"HTML Orphans", L"Inbound Links", L"OutBound Links", L"Contained Links", L"Page Sentrels"};
// What "Page Details - %s" shows for 41 to 44.
constexpr std::array<const wchar_t*, 4> kPageDetails = {L"Inbound Links", L"OutBound Links", L"Contained Links",
                                                         L"Sentrels"};

bool In(int type, std::initializer_list<int> types)
{
    for (int t : types)
        if (t == type)
            return true;
    return false;
}

void Require(ColumnInfoArray& columns, std::initializer_list<int> ids)
{
    for (int id : ids)
        columns.SetRequired(id, true);
}

void HideFields(ColumnInfoArray& columns, std::initializer_list<int> ids)
{
    for (int id : ids)
        columns.Hide(id);
}

void HideRange(ColumnInfoArray& columns, int first, int last)
{
    for (int id = first; id <= last; ++id)
        columns.Hide(id);
}

void Select(ColumnInfoArray& columns, std::initializer_list<int> ids)
{
    for (int id : ids)
        columns.SetSelected(id, true);
}

}  // namespace

CStdStr SectionName(int type)
{
    if (IsCustom(type))
        return L"CustomSection" + std::to_wstring(type - kLastPageDetail);
    return type >= 0 && type < static_cast<int>(kTitles.size()) ? kTitles[static_cast<std::size_t>(type)] : L"";
}

CStdStr DisplayTitle(int type)
{
    if (type >= kFirstPageDetail && type <= kLastPageDetail)
        return CStdStr(L"Page Details - ") + kPageDetails[static_cast<std::size_t>(type - kFirstPageDetail)];
    return SectionName(type);
}

int HtmlTwin(int type)
{
    switch (type) {
    case 17: return 33;
    case 18: return 34;
    case 21: return 38;
    case 22: return 39;
    case 23: return 37;
    case 24: return 40;
    default: return 0;
    }
}

void SetRequiredFieldsForReport(ColumnInfoArray& columns, int type)
{
    CRunTimeScope scope(kScopeCategory, L"CReporter::SetRequiredFieldsForReport()");
    columns.ClearRequired();
    columns.ClearHidden();
    columns.SetRequired(0, true);
    if (type == 15) {
        Require(columns, {24, 25});
        HideFields(columns, {1, 2, 4, 5, 26, 27});
        HideRange(columns, 6, 20);
    } else if (In(type, {16, 18, 19, 20, 23, 35, 36})) {
        Require(columns, {24, 25});
    } else if (In(type, {17, 33})) {
        Require(columns, {3, 24, 25});
        HideFields(columns, {22, 23, 26, 27});
        HideRange(columns, 6, 20);
    } else if (type == 21) {
        Require(columns, {22, 23, 24, 25});
    } else if (In(type, {22, 39})) {
        Require(columns, {3, 24, 25});
        columns.HideUnrequired();
    } else if (In(type, {24, 34, 37, 40})) {
        HideFields(columns, {11, 14});
    } else if (type == 25) {
        HideFields(columns, {22, 23, 24, 25});
    } else if (type == 38) {
        Require(columns, {22, 23});
    } else {
        HideFields(columns, {24, 25});
    }
}

void SetDefaultColumns(ColumnInfoArray& columns, int type, bool withRequired)
{
    CRunTimeScope scope(kScopeCategory, L"CReporter::SetDefaultColumns()");
    columns.UnselectAll();
    if (withRequired)
        SetRequiredFieldsForReport(columns, type);
    if ((type >= 1 && type <= 4) || (type >= 25 && type <= 32) || (type >= 41 && type <= 43))
        Select(columns, {0, 1, 2, 4, 5, 8, 10, 12, 13, 16});
    else if (type == 5)
        Select(columns, {0, 1, 2, 7, 8, 19, 20});
    else if (type >= 6 && type <= 12)
        Select(columns, {0, 1, 2, 7, 8});
    else if (type == 13 || type == 14)
        Select(columns, {0});
    else if ((type >= 15 && type <= 20) || type == 22 || type == 23)
        Select(columns, {0, 3, 24, 25});
    else if (type == 21)
        Select(columns, {0, 21, 22, 23, 24, 25});
    else if (type == 24 || type == 40)
        Select(columns, {0, 1, 5});
    else if ((type >= 33 && type <= 37) || type == 39)
        Select(columns, {0, 24, 25});
    else if (type == 38)
        Select(columns, {0, 22, 23, 24, 25});
    else if (type == 44)
        Select(columns, {21, 22, 23});
}

}  // namespace report_types
