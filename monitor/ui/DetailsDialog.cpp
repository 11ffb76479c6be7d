#include "monitor/ui/DetailsDialog.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/core/ActiveTasks.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/RunProgram.h"
#include "monitor/core/Schedule.h"
#include "monitor/ui/EventHistoryDlg.h"
#include "monitor/ui/TarnocDialog.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kirva::monitor::ui {

namespace {

CDetailsDialog* g_open = nullptr;

bool AnalysableResult(int result) { return result == 0 || result == 1 || result == 18; }

std::string SpawnFailedText(int error)
{
    char text[256];
    std::snprintf(text, sizeof text, kSpawnFailedFormat, FormatEventTime(MonitorNow()).c_str(),
                  static_cast<unsigned long>(error));
    return text;
}

// Starts the program; a failure leaves one line in the event log.
void StartOrLog(const CEventInfo& event, const DetailsOptions& options, const std::vector<std::string>& argv,
                const std::string& folder)
{
    int error = 0;
    const bool started = options.start ? options.start(argv, folder, error) : SpawnProgram(argv, folder, error);
    if (!started)
        AppendEventLog(event.id, SpawnFailedText(error));
}

std::string WithSeparator(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string MainProgramIn(const std::string& folder) { return WithSeparator(folder) + kMainProgramName; }

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// The first word of a desktop entry's Exec line, without its quotes.
std::string ExecProgram(const std::string& desktopFile)
{
    std::ifstream in(desktopFile);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            inEntry = line.rfind("[Desktop Entry]", 0) == 0;
        else if (inEntry && line.rfind("Exec=", 0) == 0) {
            std::string exec = line.substr(5);
            if (!exec.empty() && exec[0] == '"') {
                const std::size_t close = exec.find('"', 1);
                return close == std::string::npos ? std::string() : exec.substr(1, close - 1);
            }
            return exec.substr(0, exec.find(' '));
        }
    }
    return {};
}

}  // namespace

RecentResult ResultOf(const CEventInfo& event)
{
    RecentResult result;
    if (event.type == CEventInfo::typeAnalyzeSite) {
        result.statusFile = true;
        std::string path;
        event.GetStatusFilePath(path);
        std::ifstream in(path, std::ios::binary);
        result.text.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        event.GetResultMessage(result.text);
    }
    return result;
}

int CentringLines(int textLines, int height, int lineHeight)
{
    if (textLines < 2 || lineHeight <= 0)
        return 0;
    const int visible = height / lineHeight;
    return textLines < visible ? (visible - textLines) / 2 : 0;
}

std::string ReportPagePath(const CEventInfo& event)
{
    std::string path = event.reportFolderCopy;
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    if (event.type == CEventInfo::typeCompareSites)
        path += "comparison.html";
    else if (event.type == CEventInfo::typeAnalyzeSite)
        path += "summary.html";
    return path;
}

std::string DefaultBrowserCommand()
{
    if (!OnPath("xdg-mime"))
        return {};
    std::string entry;
    if (RunProgram({"xdg-mime", "query", "default", "text/html"}, std::chrono::seconds(10), &entry) != 0)
        return {};
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r' || entry.back() == ' '))
        entry.pop_back();
    if (entry.empty() || entry.find('/') != std::string::npos)
        return {};
    std::vector<std::string> folders;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        folders.push_back(dataHome);
    else if (home)
        folders.push_back(std::string(home) + "/.local/share");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string folder; std::getline(dirs, folder, ':');)
        if (!folder.empty())
            folders.push_back(folder);
    for (const std::string& folder : folders) {
        const std::string file = folder + "/applications/" + entry;
        if (::access(file.c_str(), R_OK) == 0)
            return ExecProgram(file);
    }
    return {};
}

void ViewLogReport(const CEventInfo& event, const DetailsOptions& options)
{
    StartOrLog(event, options, {MainProgramIn(options.programFolder), "/viewlogreport"}, options.programFolder);
}

void ViewAsHtml(const CEventInfo& event, const DetailsOptions& options)
{
    if (event.type == CEventInfo::typeAnalyzeLogs) {
        ViewLogReport(event, options);
        return;
    }
    const std::string page = ReportPagePath(event);
    const bool opened = options.openPage ? options.openPage(page)
                                         : QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page)));
    if (opened)
        return;
    const std::string browser = options.browserCommand ? options.browserCommand() : DefaultBrowserCommand();
    if (browser.empty())
        return;
    int error = 0;
    if (options.start)
        options.start({browser, page}, std::string(), error);
    else
        SpawnProgram({browser, page}, std::string(), error);
}

DetailsRules::DetailsRules(CEventInfo& event, DetailsOptions options) : m_event(event), m_options(std::move(options))
{
}

std::string DetailsRules::MainProgramPath() const { return MainProgramIn(m_options.programFolder); }

DetailsView DetailsRules::Load()
{
    DetailsView view;
    int successes = 0;
    int warnings = 0;
    int failures = 0;
    {
        std::lock_guard lock(m_event.lock);
        m_event.alert = 0;
        successes = m_event.successes;
        warnings = m_event.warnings;
        failures = m_event.failures;
    }
    char counts[256];
    std::snprintf(counts, sizeof counts, kDetailsCountsFormat, successes + warnings + failures, successes, warnings,
                  failures);
    view.counts = counts;
    const bool mainProgram = ::access(MainProgramPath().c_str(), X_OK) == 0;
    const bool results = HasResultData(m_event) && AnalysableResult(m_event.lastResult);
    const bool canAnalyze = results && m_event.type == CEventInfo::typeAnalyzeSite;
    CKirvaRunTime::Trace(0x1, L"Can Analyze: %s", std::string(canAnalyze ? "true" : "false"));
    const bool canView = results && m_event.type != CEventInfo::typeCheckServer;
    bool siteMap = false;
    if (canAnalyze) {
        m_event.GetSiteMapPath(m_siteMap);
        siteMap = std::ifstream(m_siteMap).good();
        if (!siteMap)
            CKirvaRunTime::Trace(0x1, L"Unable to find sitemap: %s", m_siteMap);
    }
    view.analyzeShown = canAnalyze;
    view.analyzeEnabled = canAnalyze && mainProgram && siteMap;
    view.viewShown = canView;
    view.viewEnabled = canView && (m_event.htmlReports || m_event.type == CEventInfo::typeCompareSites) &&
                       ::access(ReportPagePath(m_event).c_str(), F_OK) == 0 && m_event.lastResult != 18;
    return view;
}

bool DetailsRules::ScanLockFree()
{
    // While the monitor scans, the lock is its own: a probe on this thread
    // would only take it once more.
    if (ActiveTasks().getScanTaskID() != -1)
        return false;
    const DWORD got = m_scanLock.lock(0);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED)
        return false;
    m_scanLock.unlock();
    return true;
}

bool DetailsRules::Analyze()
{
    if (!ScanLockFree())
        return false;
    Start({MainProgramPath(), "/nodialog", "/showproblems", m_siteMap});
    return true;
}

void DetailsRules::Start(const std::vector<std::string>& argv) { StartOrLog(m_event, m_options, argv, m_options.programFolder); }

void DetailsRules::ClearReport()
{
    {
        std::lock_guard lock(m_event.lock);
        m_event.successes = 0;
        m_event.warnings = 0;
        m_event.failures = 0;
        m_event.alert = 0;
        m_event.rowRefreshed = 1;
        m_event.lastResult = 7;
        m_event.previousResult = 1;
    }
    MarkEventLogDeleted(m_event.id);
}

CRecentResultsPage::CRecentResultsPage(const CEventInfo& event, QWidget* parent) : QWidget(parent), m_event(event)
{
    setWindowTitle("Most Recent Results");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_status = new QTextEdit;
    m_status->setObjectName("edit5660");
    m_status->setReadOnly(true);
    m_status->setLineWrapMode(QTextEdit::NoWrap);
    m_status->hide();
    m_message = new QTextEdit;
    m_message->setObjectName("edit5517");
    m_message->setReadOnly(true);
    m_message->setFrameShape(QFrame::NoFrame);
    m_message->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_status);
    layout->addWidget(m_message);
}

void CRecentResultsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_fontPending)
        return;
    m_fontPending = false;
    QFont large = parentWidget() ? parentWidget()->font() : font();
    large.setFamily("Arial");
    if (large.pointSizeF() > 0)
        large.setPointSizeF(large.pointSizeF() * 2);
    else
        large.setPixelSize(large.pixelSize() * 2);
    m_message->setFont(large);
    showResult();
}

void CRecentResultsPage::showResult()
{
    const RecentResult result = ResultOf(m_event);
    QString text = QString::fromStdString(result.text);
    text.replace("\r\n", "\n");
    if (result.statusFile) {
        m_message->hide();
        m_status->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_status->setPlainText(text);
        m_status->show();
        return;
    }
    m_status->hide();
    m_messageText = text;
    m_message->show();
    Centre();
}

void CRecentResultsPage::Centre()
{
    m_message->setPlainText(m_messageText);
    const int lines = m_messageText.isEmpty() ? 0 : m_message->document()->blockCount();
    const int padding =
        CentringLines(lines, m_message->viewport()->height(), QFontMetrics(m_message->font()).lineSpacing());
    if (padding > 0)
        m_message->setPlainText(QString(padding, '\n') + m_messageText);
    QTextCursor all(m_message->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    all.mergeBlockFormat(centred);
}

void CRecentResultsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The padding follows the height the layout finally gives the message.
    if (!m_fontPending && !m_message->isHidden())
        Centre();
}

CDetailsDialog::CDetailsDialog(CEventInfo& event, DetailsOptions options, QWidget* parent)
    : QDialog(parent), m_rules(event, std::move(options))
{
    setWindowTitle("Details");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_sheet = new QTabWidget;
    m_sheet->setObjectName("sheet");
    m_results = new CRecentResultsPage(event);
    m_history = new CEventHistoryPage(event.id);
    m_sheet->addTab(m_results, "Most Recent Results");
    m_sheet->addTab(m_history, kHistoryCaption);
    left->addWidget(m_sheet, 1);
    m_counts = new QLabel;
    m_counts->setObjectName("static5516");
    left->addWidget(m_counts);
    layout->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    auto* close = new QPushButton("&Close");
    close->setObjectName("button1");
    close->setDefault(true);
    m_analyze = new QPushButton("&Analyze");
    m_analyze->setObjectName("button5505");
    m_view = new QPushButton("&View as HTML");
    m_view->setObjectName("button5514");
    m_clear = new QPushButton("Clear &Report");
    m_clear->setObjectName("button5431");
    for (QPushButton* button : {close, m_analyze, m_view, m_clear})
        buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_analyze, &QPushButton::clicked, this, [this] { OnAnalyze(); });
    connect(m_view, &QPushButton::clicked, this, [this] { OnViewAsHtml(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { OnClearReport(); });

    const DetailsView view = m_rules.Load();
    QString counts = QString::fromStdString(view.counts);
    counts.replace("\r\n", "\n");
    m_counts->setText(counts.trimmed());
    m_analyze->setVisible(view.analyzeShown);
    m_analyze->setEnabled(view.analyzeEnabled);
    m_view->setVisible(view.viewShown);
    m_view->setEnabled(view.viewEnabled);
    m_history->Load();
    if (!m_rules.ScanLockFree())
        m_analyze->setEnabled(false);
    resize(640, 420);
}

void CDetailsDialog::OnAnalyze()
{
    if (!m_rules.Analyze()) {
        m_analyze->setEnabled(false);
        return;
    }
    done(0);
}

void CDetailsDialog::OnClearReport()
{
    m_rules.ClearReport();
    done(1);
}

void CDetailsDialog::OnViewAsHtml()
{
    m_rules.ViewAsHtml();
    done(0);
}

void DetailsDialogs::Show(CEventInfo& event)
{
    CDetailsDialog dialog(event, m_options, m_parent);
    g_open = &dialog;
    dialog.exec();
    g_open = nullptr;
}

CDetailsDialog* DetailsDialogs::Open() { return g_open; }

}  // namespace kirva::monitor::ui
