// The Details dialog of an event: the counts of its checks, its most recent
// result and its history on two pages, and three actions: analyse the scanned
// site in the main program, clear the event's report, view its HTML report.
// ResultsRules and DetailsRules hold what the dialog decides, without a
// display; CRecentResultsPage and CDetailsDialog show it.
#pragma once

#include "common/runtime/kirvathreads.h"
#include "monitor/ui/MonitorPorts.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QTextEdit;
class QPushButton;
class QTabWidget;

namespace kirva::monitor::ui {

class CEventHistoryPage;

inline constexpr const char* kDetailsCountsFormat =
    "Total checks completed: %d\r\nSuccesses: %d\r\nWarnings: %d\r\nFailures: %d\r\n";
inline constexpr const char* kSpawnFailedFormat = "%s,Unable to spawn process. Error code is %lx, ";

// Where the dialog reaches the desktop; an empty member does the real thing.
struct DetailsOptions
{
    std::string programFolder;  // the main program's folder
    // Starts a program in a folder; false with the system's error number.
    std::function<bool(const std::vector<std::string>& argv, const std::string& folder, int& error)> start;
    // Opens a page with the desktop's handler of its type.
    std::function<bool(const std::string& path)> openPage;
    // The program that opens ".html" files, "" when none is known.
    std::function<std::string()> browserCommand;
};

// The most recent results page.
struct RecentResult
{
    bool statusFile = false;  // true: the status file's text, as it is
    std::string text;
};
RecentResult ResultOf(const CEventInfo& event);
// The empty lines that centre `textLines` lines in a box `height` high.
int CentringLines(int textLines, int height, int lineHeight);
// The event's report page: its report folder, one separator, then
// "comparison.html" (comparisons) or "summary.html" (site analyses).
std::string ReportPagePath(const CEventInfo& event);
// The ".html" handler's program, from the desktop's default for text/html.
std::string DefaultBrowserCommand();
// "&View as HTML": the report page, or for a log analysis the main program's log report.
void ViewAsHtml(const CEventInfo& event, const DetailsOptions& options);
void ViewLogReport(const CEventInfo& event, const DetailsOptions& options);

struct DetailsView
{
    std::string counts;
    bool analyzeShown = false;
    bool analyzeEnabled = false;
    bool viewShown = false;
    bool viewEnabled = false;
};

class DetailsRules
{
public:
    DetailsRules(CEventInfo& event, DetailsOptions options);
    DetailsView Load();
    // The scan lock is free: the monitor runs no scan and nobody else holds
    // it. The probe asks the task queue first and gives back what it took.
    bool ScanLockFree();
    // "&Analyze": false (nothing started) when the lock became busy.
    bool Analyze();
    void ClearReport();
    void ViewAsHtml() { ui::ViewAsHtml(m_event, m_options); }
    const std::string& siteMap() const { return m_siteMap; }
    std::string MainProgramPath() const;
    CEventInfo& event() { return m_event; }

private:
    void Start(const std::vector<std::string>& argv);
    TMutex m_scanLock{L"KIRVAMasterMonitorMutex"};
    CEventInfo& m_event;
    DetailsOptions m_options;
    std::string m_siteMap;
};

class CRecentResultsPage final : public QWidget
{
    Q_OBJECT
public:
    explicit CRecentResultsPage(const CEventInfo& event, QWidget* parent = nullptr);
    void showResult();
    QTextEdit* statusEdit() const { return m_status; }
    QTextEdit* messageEdit() const { return m_message; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Centre();
    const CEventInfo& m_event;
    QString m_messageText;
    QTextEdit* m_status = nullptr;   // 5660
    QTextEdit* m_message = nullptr;  // 5517
    bool m_fontPending = true;
};

class CDetailsDialog final : public QDialog
{
    Q_OBJECT
public:
    CDetailsDialog(CEventInfo& event, DetailsOptions options, QWidget* parent = nullptr);
    DetailsRules& rules() { return m_rules; }
    QPushButton* analyzeButton() const { return m_analyze; }
    QPushButton* viewButton() const { return m_view; }
    QPushButton* clearButton() const { return m_clear; }
    QLabel* countsLabel() const { return m_counts; }
    QTabWidget* sheet() const { return m_sheet; }
    CRecentResultsPage* resultsPage() const { return m_results; }
    CEventHistoryPage* historyPage() const { return m_history; }

    void OnAnalyze();
    void OnClearReport();
    void OnViewAsHtml();

private:
    DetailsRules m_rules;
    QLabel* m_counts = nullptr;
    QPushButton* m_analyze = nullptr;
    QPushButton* m_view = nullptr;
    QPushButton* m_clear = nullptr;
    QTabWidget* m_sheet = nullptr;
    CRecentResultsPage* m_results = nullptr;
    CEventHistoryPage* m_history = nullptr;
};

// The window's port: one dialog per showing.
class DetailsDialogs final : public IDetailsDialog
{
public:
    explicit DetailsDialogs(DetailsOptions options, QWidget* parent = nullptr)
        : m_options(std::move(options)), m_parent(parent)
    {
    }
    void Show(CEventInfo& event) override;
    // For tests: the dialog while it is open.
    static CDetailsDialog* Open();

private:
    DetailsOptions m_options;
    QWidget* m_parent;
};

}  // namespace kirva::monitor::ui
