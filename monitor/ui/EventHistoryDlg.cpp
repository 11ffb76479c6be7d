#include "monitor/ui/EventHistoryDlg.h"

#include "monitor/core/EventFiles.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/MonitorSettings.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace kirva::monitor::ui {

namespace {

constexpr const char* kHeadings[] = {"Time", "Status", "Action", "Name"};

CEventHistoryDlg* g_open = nullptr;

bool ReadFour(const std::string& text, std::array<int, 4>& out)
{
    std::array<int, 4> read{};
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &read[0], &read[1], &read[2], &read[3]) != 4)
        return false;
    out = read;
    return true;
}

std::string WriteFour(const std::array<int, 4>& values)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", values[0], values[1], values[2], values[3]);
    return text;
}

// Reads the record texts of the log in file order.
template <typename Each>
void ForEachRecord(bool skipDeleted, Each each)
{
    std::FILE* file = OpenEventLog(0);
    if (!file)
        return;
    std::string text;
    for (std::int64_t id; (id = ReadEventLogRecord(file, text, skipDeleted)) != -1;)
        each(id, text);
    std::fclose(file);
}

QTreeWidget* MakeList(QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName("list5515");
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
    list->setUniformRowHeights(true);
    list->header()->setSectionsMovable(true);
    list->header()->setStretchLastSection(false);
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return list;
}

}  // namespace

HistoryLayout LoadHistoryLayout()
{
    HistoryLayout layout;
    ReadFour(kLogColumnWidthDefault, layout.widths);
    ReadFour(kLogColumnOrderDefault, layout.order);
    ReadFour(GetProfileString("MonitorSettings", "LogColumnWidth", kLogColumnWidthDefault), layout.widths);
    std::array<int, 4> order{};
    if (ReadFour(GetProfileString("MonitorSettings", "LogColumnOrder", kLogColumnOrderDefault), order)) {
        // Positions outside 0 to 3, or one twice, would put a column nowhere.
        std::array<int, 4> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        if (sorted == std::array<int, 4>{0, 1, 2, 3})
            layout.order = order;
    }
    return layout;
}

void SaveHistoryLayout(const HistoryLayout& layout)
{
    std::array<int, 4> widths = layout.widths;
    for (int& width : widths)
        if (width == 0)
            width = 5;
    WriteProfileString("MonitorSettings", "LogColumnWidth", WriteFour(widths));
    WriteProfileString("MonitorSettings", "LogColumnOrder", WriteFour(layout.order));
}

std::vector<HistoryFields> ReadHistoryRows()
{
    std::vector<HistoryFields> rows;
    ForEachRecord(false, [&rows](std::int64_t, const std::string& text) {
        HistoryFields fields;
        const char* cursor = text.c_str();
        for (int k = 0; k < 3; ++k)
            ReadQuotedField(cursor, fields[static_cast<std::size_t>(k)], ',');
        fields[3] = cursor;
        rows.push_back(std::move(fields));
    });
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::vector<std::pair<std::string, std::string>> ReadEventHistoryRows(std::uint32_t id)
{
    std::vector<std::pair<std::string, std::string>> rows;
    ForEachRecord(true, [&rows, id](std::int64_t recordId, const std::string& text) {
        if (recordId != static_cast<std::int64_t>(id))
            return;
        std::pair<std::string, std::string> row;
        const char* cursor = text.c_str();
        ReadQuotedField(cursor, row.first, ',');
        ReadQuotedField(cursor, row.second, ',');
        rows.push_back(std::move(row));
    });
    std::reverse(rows.begin(), rows.end());
    return rows;
}

CEventHistoryDlg::CEventHistoryDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kHistoryCaption);
    auto* layout = new QVBoxLayout(this);
    m_list = MakeList(this);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_clear = new QPushButton("C&lear");
    m_clear->setObjectName("button5431");
    auto* close = new QPushButton("&Close");
    close->setObjectName("button1");
    close->setDefault(true);
    buttons->addWidget(m_clear);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_clear, &QPushButton::clicked, this, [this] { done(kHistoryClearLog); });

    const HistoryLayout columns = LoadHistoryLayout();
    QStringList headings;
    for (const char* heading : kHeadings)
        headings << heading;
    m_list->setHeaderLabels(headings);
    QHeaderView* header = m_list->header();
    // Placed in the order of their positions, so that each move leaves the
    // ones already placed where they belong.
    for (int position = 0; position < 4; ++position)
        for (int k = 0; k < 4; ++k)
            if (columns.order[static_cast<std::size_t>(k)] == position)
                header->moveSection(header->visualIndex(k), position);
    for (int k = 0; k < 4; ++k)
        m_list->setColumnWidth(k, columns.widths[static_cast<std::size_t>(k)]);
    for (const HistoryFields& fields : ReadHistoryRows()) {
        auto* item = new QTreeWidgetItem;
        for (int k = 0; k < 4; ++k)
            item->setText(k, QString::fromStdString(fields[static_cast<std::size_t>(k)]));
        m_list->addTopLevelItem(item);
    }
    m_clear->setEnabled(m_list->topLevelItemCount() > 0);
    // Until the user has set widths, no column cuts its texts short.
    if (GetProfileString("MonitorSettings", "LogColumnWidth", "").empty())
        for (int k = 0; k < 4; ++k) {
            const int width = m_list->columnWidth(k);
            m_list->resizeColumnToContents(k);
            m_list->setColumnWidth(k, std::max(width, m_list->columnWidth(k) + 12));
        }
    int total = 40;
    for (int k = 0; k < 4; ++k)
        total += m_list->columnWidth(k);
    resize(std::min(total, 1000), 320);
}

void CEventHistoryDlg::done(int result)
{
    HistoryLayout columns;
    QHeaderView* header = m_list->header();
    for (int k = 0; k < 4; ++k) {
        columns.widths[static_cast<std::size_t>(k)] = header->sectionSize(k);
        columns.order[static_cast<std::size_t>(k)] = header->visualIndex(k);
    }
    SaveHistoryLayout(columns);
    QDialog::done(result);
}

int EventHistoryDialogs::Show()
{
    CEventHistoryDlg dialog(m_parent);
    g_open = &dialog;
    const int result = dialog.exec();
    g_open = nullptr;
    return result;
}

CEventHistoryDlg* EventHistoryDialogs::Open() { return g_open; }

CEventHistoryPage::CEventHistoryPage(std::uint32_t eventId, QWidget* parent) : QWidget(parent), m_eventId(eventId)
{
    setWindowTitle(kHistoryCaption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_list = MakeList(this);
    m_list->header()->setSectionsMovable(true);
    m_list->setHeaderLabels({"Time", "Status"});
    layout->addWidget(m_list);
}

void CEventHistoryPage::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    for (const auto& [time, status] : ReadEventHistoryRows(m_eventId)) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::fromStdString(time));
        item->setText(1, QString::fromStdString(status));
        m_list->addTopLevelItem(item);
    }
}

void CEventHistoryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Load();
    const int half = m_list->viewport()->width() / 2;
    m_list->setColumnWidth(0, half);
    m_list->setColumnWidth(1, half);
}

}  // namespace kirva::monitor::ui
