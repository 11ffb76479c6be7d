// The two views of the event log: the "Event History" dialog with every line
// (time, status, action, name; newest first; columns the user can resize and
// reorder, kept in the profile), and the history page of one event inside the
// Details dialog. The rules read the file without a display; thin Qt widgets
// show them.
#pragma once

#include "monitor/ui/MonitorPorts.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace kirva::monitor::ui {

inline constexpr const char* kHistoryCaption = "Event History";
inline constexpr const char* kLogColumnWidthDefault = "150,220,140,250";
inline constexpr const char* kLogColumnOrderDefault = "0,1,2,3";

// Column k (heading Time, Status, Action, Name) shows field k of the lines
// and stands at display position order[k].
struct HistoryLayout
{
    std::array<int, 4> widths{};
    std::array<int, 4> order{};
};

// "LogColumnWidth" and "LogColumnOrder" of "MonitorSettings"; a value that is
// not four numbers (or, for the order, not the positions 0 to 3) is the default.
HistoryLayout LoadHistoryLayout();
// A width of 0 is stored as 5.
void SaveHistoryLayout(const HistoryLayout& layout);

using HistoryFields = std::array<std::string, 4>;
// Every line of the log, deleted ones too, newest first.
std::vector<HistoryFields> ReadHistoryRows();
// The time and status of the lines of one event that are not deleted, newest first.
std::vector<std::pair<std::string, std::string>> ReadEventHistoryRows(std::uint32_t id);

class CEventHistoryDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CEventHistoryDlg(QWidget* parent = nullptr);
    QTreeWidget* list() const { return m_list; }
    QPushButton* clearButton() const { return m_clear; }
    // Any way the dialog ends, the columns' widths and positions are saved.
    void done(int result) override;

private:
    QTreeWidget* m_list = nullptr;
    QPushButton* m_clear = nullptr;
};

// The Tools menu's port: one dialog per showing.
class EventHistoryDialogs final : public IHistoryDialog
{
public:
    explicit EventHistoryDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    int Show() override;
    // For tests: the dialog while it is open.
    static CEventHistoryDlg* Open();

private:
    QWidget* m_parent;
};

class CEventHistoryPage final : public QWidget
{
    Q_OBJECT
public:
    explicit CEventHistoryPage(std::uint32_t eventId, QWidget* parent = nullptr);
    QTreeWidget* list() const { return m_list; }
    // Filled once, the first time the page loads.
    void Load();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::uint32_t m_eventId;
    QTreeWidget* m_list = nullptr;
    bool m_loaded = false;
};

}  // namespace kirva::monitor::ui
