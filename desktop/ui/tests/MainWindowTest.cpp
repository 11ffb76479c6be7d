// The main window offscreen, around the program's controller and document on
// a scripted engine: its bars and tabs, command states, drops, the site tree
// widget, the popup window and the two progress windows.
#include "desktop/ui/ListGridView.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/ProgressWindows.h"
#include "desktop/ui/SiteTreeWidget.h"
#include "desktop/ui/Views.h"
#include "desktop/ui/grid/GridWidget.h"
#include "MainWindowFixture.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace kirva::desktop {
namespace {

using testing::TestEngine;
using ui::CMainFrameWindow;

class MainWindowTest : public testing::MainWindowFixture
{
protected:
    KVTLDoc& doc() { return app->document(); }
    CMainFrame& frame() { return *app->frame(); }
    TestEngine& engine() { return *engines.last; }
    QTreeWidget& treeWidget() { return *window->fileViewBar()->GetTreeView(); }
    void ScriptSite()
    {
        engine().AddFolder(L"", {TestEngine::Entry(L"site", L"/site", true)});
        engine().AddFolder(L"/site", {TestEngine::Entry(L"index.html", L"/site/index.html", false),
                                      TestEngine::Entry(L"docs", L"/site/docs", true)});
        engine().AddFolder(L"/site/docs", {TestEngine::Entry(L"faq.html", L"/site/docs/faq.html", false)});
        doc().params().case_sensitive = false;
        doc().SetScanStatus(kSiteMapLoaded);
    }
    void Drop(const std::string& path) { window->DropFiles({path}); }

};

TEST_F(MainWindowTest, TheFileViewBarAndTheSixTabsInOrder)
{
    ui::CFileViewBar* bar = window->fileViewBar();
    EXPECT_EQ(bar->windowTitle(), "File View");
    EXPECT_EQ(window->dockWidgetArea(bar), Qt::LeftDockWidgetArea);
    EXPECT_EQ(bar->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    EXPECT_NEAR(bar->width(), 200, 40);
    QTabBar* tabs = window->tabs()->tabBar();
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    EXPECT_EQ(titles, QStringList({"Scan Parameters", "Browser View", "List View", "Source View", "Page View",
                                   "Site Properties"}));
    EXPECT_EQ(tabs->shape(), QTabBar::RoundedSouth);
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&View", "&Scan", "&List View", "&Tools", "&Help"}));
    QStringList panes;
    for (QLabel* label : window->statusBar()->findChildren<QLabel*>())
        panes << label->text();
    EXPECT_TRUE(panes.contains("CAP") && panes.contains("NUM") && panes.contains("SCRL"));
    EXPECT_EQ(window->Action(kCmdExpandAll)->text(), "&Expand All Folders");
    EXPECT_EQ(window->Action(kCmdExpandAll)->data().toInt(), kCmdExpandAll);
}

TEST_F(MainWindowTest, TheTabsWaitForASite)
{
    window->UpdateCommands();
    EXPECT_FALSE(window->tabs()->tabBar()->isEnabled());
    for (int status : {kScanComplete, kScanEnded, kSiteMapLoaded, kComparisonComplete}) {
        doc().SetScanStatus(status);
        window->UpdateCommands();
        EXPECT_TRUE(window->tabs()->tabBar()->isEnabled()) << status;
    }
    doc().SetScanStatus(kScanInterrupted);
    window->UpdateCommands();
    EXPECT_FALSE(window->tabs()->tabBar()->isEnabled());
}

TEST_F(MainWindowTest, ActionsTakeTheirStateFromTheRules)
{
    doc().SetScanStatus(kEngineBusy);
    window->UpdateCommands();
    EXPECT_TRUE(window->Action(kCmdScanStop)->isEnabled());
    EXPECT_FALSE(window->Action(kCmdEditScanParameters)->isEnabled());
    EXPECT_FALSE(window->Action(kCmdCompareSites)->isEnabled());
    EXPECT_FALSE(window->Action(kCmdExpandAll)->isEnabled());
    doc().SetScanStatus(kSiteMapLoaded);
    window->UpdateCommands();
    EXPECT_TRUE(window->Action(kCmdExpandAll)->isEnabled());
    EXPECT_TRUE(window->Action(kCmdEditScanParameters)->isEnabled());
    EXPECT_FALSE(window->Action(kCmdScanStop)->isEnabled());
    EXPECT_TRUE(window->Action(kCmdRegularExpressions)->isEnabled());
    EXPECT_TRUE(window->Action(kCmdHtmlReports)->isEnabled());
    EXPECT_TRUE(window->Action(kCmdHtmlPagesReport)->isChecked());
    EXPECT_TRUE(window->Action(kCmdFileView)->isChecked());
    window->OnCommand(kCmdFileView);
    EXPECT_FALSE(window->fileViewBar()->isVisible());
    EXPECT_FALSE(window->Action(kCmdFileView)->isChecked());
}

// A menu that opens asks every command's rule, each with its trace.
TEST_F(MainWindowTest, AnOpeningMenuUpdatesAndTracesItsCommands)
{
    doc().SetScanStatus(kSiteMapLoaded);
    QMenu* view = nullptr;
    for (QAction* menu : window->menuBar()->actions())
        if (menu->text() == "&View")
            view = menu->menu();
    ASSERT_NE(view, nullptr);
    window->Action(kCmdExpandAll)->setEnabled(false);
    emit view->aboutToShow();
    EXPECT_TRUE(window->Action(kCmdExpandAll)->isEnabled());
    EXPECT_TRUE(Logged(L"KVTLDoc::OnUpdateViewExpand"));
    EXPECT_TRUE(Logged(L"KVTLDoc::OnUpdateViewCollapse()"));
}

TEST_F(MainWindowTest, FilesDroppedOpenOnlyOnTheFirstTab)
{
    const std::string settings = std::string(std::getenv("KIRVA_HOME")) + "/dropped.xprm";
    ASSERT_TRUE(testing::WriteSettingsFile(settings, L"http://127.0.0.1:1/"));
    const std::string before = doc().PathName();
    frame().ActivateView(kViewList);
    EXPECT_EQ(window->tabs()->rules().GetActivePage(), kViewList);
    Drop(settings);
    EXPECT_EQ(doc().PathName(), before);
    frame().ActivateView(kViewScanParameters);
    Drop(settings);
    EXPECT_EQ(doc().PathName(), settings);
}

TEST_F(MainWindowTest, TheTreeWidgetShowsNoSiteAvailable)
{
    window->UpdateAllViews(kHintAll);
    ASSERT_EQ(treeWidget().topLevelItemCount(), 1);
    QTreeWidgetItem* top = treeWidget().topLevelItem(0);
    EXPECT_EQ(top->text(0), "No Site Available");
    EXPECT_TRUE(top->font(0).bold());
    ASSERT_EQ(top->childCount(), 1);
    EXPECT_EQ(top->child(0)->text(0), "(No files)");
    EXPECT_TRUE(top->isExpanded());
    EXPECT_EQ(window->StatusMessage(), "Done");
}

TEST_F(MainWindowTest, TheTreeWidgetFollowsTheSiteAndItsClicks)
{
    ScriptSite();
    window->UpdateAllViews(kHintAll);
    ASSERT_EQ(treeWidget().topLevelItemCount(), 1);
    QTreeWidgetItem* site = treeWidget().topLevelItem(0);
    EXPECT_EQ(site->text(0), "site");
    EXPECT_TRUE(site->isExpanded());
    ASSERT_EQ(site->childCount(), 2);
    EXPECT_EQ(site->child(0)->text(0), "docs");
    EXPECT_EQ(site->child(1)->text(0), "index.html");
    // Opening a folder by its arrow fetches it.
    site->child(0)->setExpanded(true);
    ASSERT_EQ(site->child(0)->childCount(), 1);
    EXPECT_EQ(site->child(0)->child(0)->text(0), "faq.html");
    // A click selects through the tree's own selection.
    QTreeWidgetItem* index = site->child(1);
    const QPoint at = treeWidget().visualItemRect(index).center();
    QTest::mouseClick(treeWidget().viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(doc().GetSelectedNode(), "/site/index.html");
    EXPECT_TRUE(treeWidget().selectedItems().isEmpty());
    EXPECT_EQ(index->background(0), treeWidget().palette().brush(QPalette::Highlight));
    window->OnCommand(kCmdCollapseAll);
    EXPECT_FALSE(site->child(0)->isExpanded());
    window->OnCommand(kCmdExpandAll);
    EXPECT_TRUE(site->child(0)->isExpanded());
}

TEST_F(MainWindowTest, ThePopupPaintsItsTextOnItsColourAndNothingWithout)
{
    QWidget host;
    host.resize(200, 100);
    ui::PopupFocusWnd popup(&host);
    popup.resize(120, 30);
    popup.show();
    host.show();
    const QImage empty = popup.grab().toImage();
    EXPECT_NE(empty.pixelColor(2, 2), ui::PopupFocusWnd::Background());
    popup.SetText("page.html");
    const QImage text = popup.grab().toImage();
    EXPECT_EQ(text.pixelColor(119, 29), ui::PopupFocusWnd::Background());
    EXPECT_GT(popup.CalcRect().width(), popup.fontMetrics().horizontalAdvance("page"));
}

// A scan's dialog shows the workers, Cancel asks the engine to stop, and the
// engine's end closes the dialog by itself.
TEST_F(MainWindowTest, TheScanProgressDialogClosesItselfAtTheEnd)
{
    doc().params().start_URI = L"http://127.0.0.1:1/";
    box.answer = kIdYes;
    std::vector<std::string> seen;
    QObject::connect(window.get(), &CMainFrameWindow::scanProgressShown, [&](ui::ScanProgressWindow* dialog) {
        QTimer::singleShot(0, dialog, [&, dialog] {
            seen.push_back(dialog->isVisible() ? "shown" : "hidden");
            doc().ShowProgressText(L"<P><K>2</K><I>w1</I><U>http://127.0.0.1:1/a.html</U><S>2</S></P>");
            doc().ShowProgressText(L"<P><K>1</K><D>4</D><T>9</T><L>2</L></P>");
            QTimer::singleShot(150, dialog, [&, dialog] {
                seen.push_back(dialog->rows()->topLevelItem(0)->text(1).toStdString() + " " +
                               dialog->rows()->topLevelItem(0)->text(2).toStdString());
                seen.push_back(dialog->statusLine()->text().toStdString());
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
                QTimer::singleShot(150, dialog, [&, dialog] {
                    seen.push_back(dialog->cancelButton()->isEnabled() ? "cancel on" : "cancel off");
                    frame().OnMessage(kMsgScanStopped, std::make_unique<std::wstring>(L"Scan has been stopped."));
                });
            });
        });
    });
    doc().OnScanStart();
    EXPECT_EQ(seen, (std::vector<std::string>{"shown", "http://127.0.0.1:1/a.html Fetching",
                                              "Status: Scanning Done: 4 To Do: 9  Level:2", "cancel off"}));
    EXPECT_EQ(window->scanProgress(), nullptr);
    EXPECT_EQ(doc().progress().endResult(), kIdOk);
    EXPECT_NE(std::find(engine().calls.begin(), engine().calls.end(), "stop"), engine().calls.end());
}

// Post-scan stages show a stage line and a bar without the worker list and
// buttons; a worker's row brings them back.
TEST_F(MainWindowTest, TheScanProgressDialogsStageForm)
{
    CScanProgressDlg model;
    model.RunModal();
    ui::ScanProgressWindow dialog(model, window.get());
    dialog.show();
    model.ShowStage(L"Writing the site map", 0, 0);
    model.ShowStage(L"Writing the site map", 0, 40);
    dialog.Sync();
    EXPECT_FALSE(dialog.rows()->isVisible());
    EXPECT_FALSE(dialog.pauseButton()->isVisible());
    EXPECT_TRUE(dialog.bar()->isVisible());
    EXPECT_EQ(dialog.bar()->value(), 40);
    EXPECT_EQ(dialog.stageLine()->text(), "Stage: Writing the site map");
    model.ShowThreadRow(L"w1", L"http://127.0.0.1:1/", "Fetching");
    dialog.Sync();
    EXPECT_TRUE(dialog.rows()->isVisible());
    EXPECT_TRUE(dialog.pauseButton()->isVisible());
    EXPECT_FALSE(dialog.bar()->isVisible());
    EXPECT_GE(dialog.height(), 300);
}

TEST_F(MainWindowTest, TheSmallProgressWindow)
{
    CDlgProgress* dialog = GetProgressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetProgressDialog(), nullptr);
    ui::ProgressWindow* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* candidate = qobject_cast<ui::ProgressWindow*>(top); candidate && candidate->isVisible())
            shown = candidate;
    ASSERT_NE(shown, nullptr);
    dialog->SetStatus("Searching", "index.html", 40);
    EXPECT_EQ(shown->line1()->text(), "Searching");
    EXPECT_EQ(shown->line2()->text(), "index.html");
    EXPECT_EQ(shown->bar()->value(), 40);
    QTest::mouseClick(shown->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->cancelled());
    EXPECT_FALSE(shown->cancelButton()->isEnabled());
    dialog->SetStatus(std::nullopt, std::nullopt, 60);
    EXPECT_EQ(shown->bar()->value(), 60);
    EXPECT_EQ(shown->line1()->text(), "Searching");
    EXPECT_TRUE(shown->isVisible());
    DestroyProgressDialog(dialog);
    EXPECT_EQ(dialog, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<ui::ProgressWindow*>(top) && top->isVisible());
}

// A List View command on a site: the list tab comes forward with the first
// page of the report, its cells decoded; the bar pages and a heading sorts.
TEST_F(MainWindowTest, TheListViewShowsTheChosenReportAPageAtATime)
{
    ScriptSite();
    auto scripted = std::make_unique<testing::RecordingReporter>();
    testing::RecordingReporter& reporter = *scripted;
    reporter.title = L"Links Not Found";
    for (int i = 1; i <= 25; ++i)
        reporter.rows.push_back({{L"http://site/caf%C3%A9" + std::to_wstring(i) + L".html", L"404", L"Not Found"}, 3});
    engine().reporter = std::move(scripted);
    ReportList::ResetFitFlags();
    ReportList::ResetSortDirection();
    window->UpdateCommands();
    window->OnCommand(32815);
    EXPECT_EQ(window->tabs()->rules().GetActivePage(), 2);
    ui::ListGridView* view = window->listView();
    ASSERT_NE(view->list(), nullptr);
    EXPECT_EQ(view->Title(), "  Links Not Found - 25 item(s) found. Page 1 of 2.");
    ui::KVTGridCtrl& grid = view->grid();
    EXPECT_EQ(grid.Heading(0), L"Path*");
    EXPECT_EQ(grid.RowCount(), 20);
    EXPECT_EQ(grid.CellText(0, 0), L"http://site/caf\u00e91.html");
    EXPECT_EQ(grid.GetCellText(-1, 19), L"20");
    // The first fill fits the columns to their texts, however long.
    const QFontMetrics metrics(view->gridWidget()->font());
    EXPECT_GE(grid.GetColumnWidth(0), metrics.horizontalAdvance(QString::fromStdWString(grid.CellText(0, 19))));
    grid.SetCellText(0, 3, std::wstring(60, L'w'));
    grid.FitColumnsToContent();
    EXPECT_GE(grid.GetColumnWidth(0), metrics.horizontalAdvance(QString(60, 'w')));

    QToolButton* next = nullptr;
    for (QToolButton* button : view->findChildren<QToolButton*>())
        if (button->arrowType() == Qt::RightArrow)
            next = button;
    ASSERT_NE(next, nullptr);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(view->state().currentPage, 1);
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(grid.GetCellText(-1, 0), L"21");
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(view->state().currentPage, 1);

    // A click on the second heading sorts by it, the next the other way.
    view->gridWidget()->Update();
    GridRect r;
    ASSERT_EQ(grid.GetCellRect(1, -1, r), 0);
    const QPoint middle((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QWidget* heading = view->gridWidget()->TopHeading();
    QTest::mouseClick(heading, Qt::LeftButton, {}, middle);
    QTest::mouseClick(heading, Qt::LeftButton, {}, middle);
    std::vector<std::string> sorts;
    for (const auto& call : reporter.calls)
        if (call.rfind("SortAndFilter", 0) == 0)
            sorts.push_back(call);
    EXPECT_EQ(sorts, (std::vector<std::string>{"SortAndFilter 1 0 1", "SortAndFilter 1 0 2"}));
    EXPECT_EQ(view->state().currentPage, 1);
}

}  // namespace
}  // namespace kirva::desktop
