#include "scanner/server/ReportColumns.h"

#include "common/fileio/PrivateProfile.h"

#include <atomic>

namespace {

// Alignments of the default columns by id (0 left, 1 right, 2 centred).
constexpr int kDefaultAlignments[vt_reports::kFirstCustomColumn] = {0, 0, 2, 2, 0, 0, 2, 1, 2, 2, 1, 2, 2, 2,
                                                                    2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

ColumnInfoArray& GetColumnInfoArray()
{
    static ColumnInfoArray model;
    return model;
}

std::mutex& ColumnModelLock()
{
    static std::mutex lock;
    return lock;
}

void FillDefaultColumns()
{
    static std::atomic<bool> filled{false};
    if (filled.exchange(true))
        return;
    std::lock_guard guard(ColumnModelLock());
    ColumnInfoArray& model = GetColumnInfoArray();
    for (int id = 0; id < vt_reports::kFirstCustomColumn; ++id) {
        ColumnInfo column;
        column.title = vt_reports::ColumnTitle(id);
        column.id = id;
        column.selected = column.required = id == 0;
        column.align = kDefaultAlignments[id];
        column.order = id;
        model.add(column);
    }
}

CStdStr CustomFieldsFile() { return kirva::profile::SettingsFilePath(L"customFields.ini"); }

vt_reports::ReportColumns ShownColumns(const ColumnInfoArray& model)
{
    vt_reports::ReportColumns columns;
    for (const ColumnInfo& c : model.InDisplayOrder())
        columns.push_back({c.id, c.title, c.selected});
    return columns;
}
