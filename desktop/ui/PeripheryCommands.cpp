#include "desktop/ui/PeripheryCommands.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/ProgramSettings.h"
#include "desktop/VantrelDoc.h"
#include "desktop/grid/GridPrint.h"
#include "desktop/ui/grid/GridWidget.h"
#include "desktop/ui/ListGridView.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/PageView.h"
#include "desktop/ui/Printing.h"
#include "desktop/ui/SourceView.h"
#include "desktop/ui/Views.h"
#include "platform/core/TextConv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QTabBar>
#include <QTextCursor>

namespace kirva::desktop::ui {

PeripheryCommands::PeripheryCommands(CMainFrameWindow& window, ILauncher* launcher)
    : m_window(window), m_launcher(launcher), m_preferences(&window)
{
    m_printer.setOutputFormat(QPrinter::NativeFormat);
    askPrinter = [this](QPrinter& printer) {
        QPrintDialog ask(&printer, &m_window);
        ask.setOption(QAbstractPrintDialog::PrintSelection, m_selectionOffered);
        ask.setOption(QAbstractPrintDialog::PrintPageRange, false);
        return Exec(ask) == QDialog::Accepted;
    };
    // The summary report has no menu entry, only its keys.
    auto* summary = new QAction(&window);
    summary->setShortcut(QKeySequence("Ctrl+Shift+Alt+R"));
    summary->setShortcutContext(Qt::ApplicationShortcut);
    window.addAction(summary);
    QObject::connect(summary, &QAction::triggered, &window, [&window] { window.OnCommand(kCmdSummaryReport); });
    m_preferences.onShown = [this](PreferencesWindow& window) {
        if (onDialog)
            onDialog(window);
    };
}

PeripheryCommands::~PeripheryCommands() = default;

void PeripheryCommands::SetDocument(KVTLDoc* document)
{
    m_document = document;
    m_preferences.document = document;
    m_tools.reset();
    if (!document)
        return;
    ToolsContext context = ToolsContextOf(*document);
    context.setClipboardText = [](const std::string& text) {
        QClipboard* clipboard = QApplication::clipboard();
        if (!clipboard)
            return false;
        clipboard->setText(QString::fromStdString(text));
        return true;
    };
    m_tools = std::make_unique<CDocumentTools>(std::move(context), *starter, document->MessageBoxPort(), m_launcher,
                                               &m_preferences, document->FileDialogPort());
    // Looked for once, when the document is made.
    m_defectEntry = m_tools->IsDefectEntryAvailable();
}

bool PeripheryCommands::Handles(int id)
{
    switch (id) {
    case kCmdPreferences:
    case kCmdWelcome:
    case kCmdAbout:
    case kCmdHelpTopics:
    case kCmdCommandLineHelp:
    case kCmdLaunchEditor:
    case kCmdOpenWithEditor:
    case kCmdOpenWithNotepad:
    case kCmdOpenWithWordpad:
    case kCmdOpenWithOther:
    case kCmdLaunchTarnoc:
    case kCmdEnterDefect:
    case kCmdAddSentrels:
    case kCmdExportSentrels:
    case kCmdSummaryReport:
    case kCmdProperties:
    case kCmdPrintSetup:
    case kCmdPrint:
    case kCmdSendMail: return true;
    default: return false;
    }
}

void PeripheryCommands::FillState(DocumentState& state) const
{
    state.defectEntryInstalled = m_defectEntry;
    state.selectionEditable = m_document && m_document->IsSelectedEditable();
    state.sentrelRules = m_tools && m_tools->HasSentrelRules();
}

int PeripheryCommands::Exec(QDialog& dialog)
{
    if (onDialog)
        onDialog(dialog);
    return dialog.exec();
}

void PeripheryCommands::Run(int id)
{
    switch (id) {
    case kCmdPreferences: m_preferences.Show(kPrefsGeneralPage, 0); break;
    case kCmdWelcome: {
        CDlgWelcome rules;
        rules.OnInitDialog();
        WelcomeWindow window(rules, &m_window);
        Exec(window);
        break;
    }
    case kCmdAbout: {
        AboutBox about;
        AboutWindow window(about, m_launcher, &m_window);
        Exec(window);
        break;
    }
    case kCmdCommandLineHelp: {
        CommandLineHelpWindow window(&m_window);
        Exec(window);
        break;
    }
    case kCmdHelpTopics: ShowHelpTopic(HelpTopicOfView(m_window.State().activeView), m_launcher); break;
    case kCmdLaunchEditor:
    case kCmdOpenWithEditor:
        if (m_tools)
            m_tools->OnOpenWithEditor();
        break;
    case kCmdOpenWithNotepad:
        if (m_tools)
            m_tools->OnOpenWithNotepad();
        break;
    case kCmdOpenWithWordpad:
        if (m_tools)
            m_tools->OnOpenWithWordpad();
        break;
    case kCmdOpenWithOther:
        if (m_tools)
            m_tools->OnOpenWithOther();
        break;
    case kCmdLaunchTarnoc:
        if (m_tools)
            m_tools->OnLaunchTarnoc();
        break;
    case kCmdEnterDefect: EnterDefect(); break;
    case kCmdAddSentrels:
        if (m_tools)
            m_tools->OnAddSentrels();
        break;
    case kCmdExportSentrels:
        if (m_tools)
            m_tools->OnExportSentrels();
        break;
    case kCmdSummaryReport:
        if (m_tools)
            m_tools->OnGenerateSummaryReport();
        break;
    case kCmdProperties: ShowProperties(); break;
    case kCmdPrintSetup: {
        QPageSetupDialog setup(&m_printer, &m_window);
        Exec(setup);
        break;
    }
    case kCmdPrint: Print(); break;
    case kCmdSendMail: SendMail(); break;
    default: break;
    }
}

void PeripheryCommands::ShowProperties()
{
    if (!m_document)
        return;
    // The tree names the item it was asked for; otherwise the selected node.
    std::string path = m_document->PropertiesPath();
    if (path.empty())
        path = m_document->GetSelectedNode();
    if (path.empty())
        return;
    const tagFileProperties record = m_document->GetPropertiesForPath(path);
    ResourcePropertiesSheet sheet(record, m_document->SelectedUrl(), path, m_document->SiteKind());
    PropertiesWindow window(sheet, &m_window);
    Exec(window);
    m_document->SetPropertiesPath("");
}

void PeripheryCommands::Print()
{
    const int tab = m_window.tabs() ? m_window.tabs()->tabBar()->currentIndex() : -1;
    GridWidget* grid = nullptr;
    QString heading, subHeading;
    if (tab == kViewList && m_window.listView()) {
        grid = m_window.listView()->gridWidget();
        heading = "List View Report - " + m_window.listView()->Title();
        // The list repeats its headings on every page.
        grid->Grid().PrintSetOption(GRID_PRINT_TOP_HEADING, 1);
        grid->Grid().PrintSetOption(GRID_PRINT_SIDE_HEADING, 1);
        if (m_document)
            subHeading = QString::fromStdWString(m_document->GetSiteRootString(1));
    } else if (tab == kViewPage && m_window.pageView()) {
        grid = m_window.pageView()->gridWidget();
        heading = "Page View";
        if (m_document)
            subHeading = QString::fromStdString(m_document->GetSelectedNode());
    } else if (tab != kViewSource || !m_window.sourceView()) {
        return;
    }
    // The source offers to print its selection when it has one.
    m_selectionOffered = !grid && m_window.sourceView()->edit().textCursor().hasSelection();
    m_printer.setPrintRange(QPrinter::AllPages);
    if (!askPrinter || !askPrinter(m_printer))
        return;
    if (grid) {
        printedPages = PrintGrid(m_printer, *grid, heading, subHeading);
        return;
    }
    CHTMLEditCtl& edit = m_window.sourceView()->edit();
    const QTextCursor cursor = edit.textCursor();
    const QString text = m_printer.printRange() == QPrinter::Selection && cursor.hasSelection()
                             ? cursor.selectedText().replace(QChar(0x2029), '\n')
                             : edit.Text();
    printedPages = PrintText(m_printer, m_window.sourceView()->Caption().trimmed(), text);
}

void PeripheryCommands::SendMail()
{
    if (!m_document)
        return;
    CKirvaRunTime::Trace(1, L"KVTLDoc::OnToolsSend()");
    ToolsContext context = ToolsContextOf(*m_document);
    context.setClipboardText = [](const std::string& text) {
        QApplication::clipboard()->setText(QString::fromStdString(text));
        return true;
    };
    CMailSender sender(std::move(context), *starter, m_document->MessageBoxPort(), &m_preferences);
    CDlgSendMail rules(m_document->reportOptions().templateFolder, sender, m_document->MessageBoxPort(),
                       &m_preferences);
    if (!rules.OnInitDialog())
        return;
    KVTLDoc* document = m_document;
    SendMailWindow window(
        rules,
        [this, document] {
            // The views' selection, else the document's node.
            std::vector<std::string> urls = m_window.ListSelectedUrls();
            if (urls.empty() || m_window.tabs()->tabBar()->currentIndex() != kViewList)
                urls = document->GetSelectedURLs();
            return urls;
        },
        [document] { return document->GetSelectedNode(); }, &m_window);
    Exec(window);
}

void PeripheryCommands::EnterDefect()
{
    if (!m_tools || !m_document)
        return;
    std::vector<std::string> urls;
    const int view = m_window.State().activeView;
    if (view == kViewTree)
        urls = m_window.tree().GetURLsOfSelectedItems();
    else if (view == kViewList)
        urls = m_window.ListSelectedUrls();
    m_tools->EnterDefects(urls);
}

}  // namespace kirva::desktop::ui
