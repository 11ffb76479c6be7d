// The engine's report column model: one per process, the fields every client
// of the report lists can show (each client's shown columns are its own, in
// the report data). Its 28 default columns are filled by the first accepted
// engine object; clients add custom columns (meta tags), kept in
// "customFields.ini" of the per-user settings folder.
#pragma once

#include "common/reports/ColumnInfo.h"
#include "scanner/report/VantrelReports.h"

#include <mutex>

// Report clients call on several threads at once: the model is used only
// while its lock is held.
ColumnInfoArray& GetColumnInfoArray();
std::mutex& ColumnModelLock();
// The default columns, once per process.
void FillDefaultColumns();
CStdStr CustomFieldsFile();
inline constexpr const wchar_t* kCustomFieldsSection = L"Vantrel";
// The model's columns in display order, as the report rows are built.
vt_reports::ReportColumns ShownColumns(const ColumnInfoArray& model);
