// The engine's report column model: one per process, shared by every client
// of the report lists. Its 28 default columns are filled by the first
// accepted engine object; clients add custom columns (meta tags), kept in
// "customFields.ini" of the per-user settings folder.
#pragma once

#include "common/reports/ColumnInfo.h"
#include "scanner/report/VantrelReports.h"

// The model has no lock: the report clients call one at a time.
ColumnInfoArray& GetColumnInfoArray();
// The default columns, once per process.
void FillDefaultColumns();
CStdStr CustomFieldsFile();
inline constexpr const wchar_t* kCustomFieldsSection = L"Vantrel";
// The model's columns in display order, as the report rows are built.
vt_reports::ReportColumns ShownColumns(const ColumnInfoArray& model);
