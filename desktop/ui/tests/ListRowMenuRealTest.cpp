// The List View's row menu on the example site scanned by the real program:
// its broken link listed by the real report generator, the menu a right
// click opens, Copy Path, Mark for Deployment and Recheck Link through the
// real document and engine; a fill interrupted by a modal loop that
// delivers engine events.
#if defined(KIRVA_ADAPTOR_LIBRARY) && defined(KIRVA_VANTREL_EXE)
#include "desktop/ReportList.h"
#include "desktop/ui/ListGridView.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/grid/GridWidget.h"
#include "ExampleSiteMap.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace kirva::desktop {
namespace {

class ListRowMenuRealTest : public testing::ExampleSiteTest
{
protected:
    // The texts of a menu, "[x]" after a checked entry and "(off)" after a greyed one.
    static QStringList Texts(const QMenu& menu)
    {
        QStringList texts;
        for (QAction* action : menu.actions())
            if (!action->isSeparator())
                texts << action->text() + (action->isChecked() ? " [x]" : "") + (action->isEnabled() ? "" : " (off)");
        return texts;
    }
    static QAction* Entry(const QMenu& menu, int id)
    {
        for (QAction* action : menu.actions())
            if (action->data().toInt() == id)
                return action;
        return nullptr;
    }
    static int RowOf(ui::ListGridView& view, const std::wstring& tail)
    {
        for (int row = 0; row < view.grid().RowCount(); ++row)
            if (view.list()->PathOfRow(row).ends_with(tail))
                return row;
        return -1;
    }
    static void RightClick(ui::ListGridView& view, int row)
    {
        view.gridWidget()->Update();
        GridRect r;
        ASSERT_EQ(view.grid().GetCellRect(0, row, r), 0);
        QTest::mouseClick(view.gridWidget()->Pane(), Qt::RightButton, {},
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
};

TEST_F(ListRowMenuRealTest, TheBrokenLinksRowMenuActsOnTheRealSite)
{
    KVTLDoc doc(ports);
    ASSERT_NO_FATAL_FAILURE(OpenMap(doc, example.map));
    doc.RefreshParametersFromEngine();
    ASSERT_EQ(doc.SiteKind(), 2);
    ui::CMainFrameWindow window;
    window.SetDocument(doc);
    window.resize(1000, 700);
    window.show();
    window.UpdateAllViews(kHintAll);
    window.UpdateCommands();
    window.OnCommand(32815);
    ui::ListGridView& view = *window.listView();
    ASSERT_NE(view.list(), nullptr);
    view.menusBlock = false;
    const int team = RowOf(view, L"team.html");
    ASSERT_GE(team, 0) << view.Title().toStdString();
    // The side headings number the rows of the whole list.
    EXPECT_EQ(view.grid().CellText(-1, 0), L"1");
    EXPECT_EQ(view.grid().CellText(-1, view.grid().RowCount() - 1), std::to_wstring(view.grid().RowCount()));

    ASSERT_NO_FATAL_FAILURE(RightClick(view, team));
    QMenu* menu = view.rowMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(WideToAnsi(AnsiToWide(doc.GetSelectedNode())).ends_with("team.html")) << doc.GetSelectedNode();
    const QStringList texts = Texts(*menu);
    // A broken link: no source to show, but it can be fixed; nothing marked yet.
    EXPECT_TRUE(texts.contains("Recheck Link")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Source View (off)")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Fix Link")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Copy Path")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Clear Deployment Mark [x] (off)")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Deploy Site... (off)")) << texts.join(" | ").toStdString();
    menu->hide();

    // Copy Path: the row's path and CR LF on the clipboard.
    const std::wstring path = view.list()->PathOfRow(team);
    QApplication::clipboard()->clear();
    Entry(*menu, row_menu::kCopyPath)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdWString(), path + L"\r\n");

    // Mark for Deployment: the document keeps the mark and the row shows it.
    Entry(*menu, row_menu::kMark)->trigger();
    EXPECT_TRUE(doc.IsMarkedForDeployment(example.site + "/team.html")) << WideToUtf8(path);
    const int marked = RowOf(view, L"team.html");
    ASSERT_GE(marked, 0);
    GridCell cell;
    view.grid().GetCell(view.grid().GetLeftColumn(), marked, cell);
    EXPECT_EQ(cell.GetBitmap(), view.grid().GetBitmap(16));
    ASSERT_NO_FATAL_FAILURE(RightClick(view, marked));
    EXPECT_TRUE(Texts(*view.rowMenu()).contains("Mark for Deployment [x] (off)"));
    EXPECT_TRUE(Texts(*view.rowMenu()).contains("Deploy Site..."));
    view.rowMenu()->hide();

    // Recheck Link: the engine is asked about the row's page.
    Entry(*view.rowMenu(), row_menu::kRecheck)->trigger();
    EXPECT_NE(doc.LastRecheckText().find("Fetching information for "), std::string::npos) << doc.LastRecheckText();
    EXPECT_NE(doc.LastRecheckText().find("team.html"), std::string::npos) << doc.LastRecheckText();
    EXPECT_FALSE(box.texts.size() && box.texts.back().find("unable to recheck") != std::string::npos);

    window.DetachDocument();
    EXPECT_TRUE(doc.CloseScanner());
}

// A modal loop inside a fill (a question box, a progress dialog) lets the
// engine's events and the views' updates through: the list is filled once.
TEST_F(ListRowMenuRealTest, AModalLoopDuringAFillDoesNotFillAgain)
{
    KVTLDoc doc(ports);
    ASSERT_NO_FATAL_FAILURE(OpenMap(doc, example.map));
    doc.RefreshParametersFromEngine();
    ui::CMainFrameWindow window;
    window.SetDocument(doc);
    window.resize(1000, 700);
    window.show();
    window.UpdateCommands();
    window.OnCommand(32815);
    ui::ListGridView& view = *window.listView();
    ASSERT_NE(view.list(), nullptr);
    int fills = 0, nested = 0;
    view.list()->duringFill = [&] {
        ++fills;
        if (nested++ > 0)
            return;
        QEventLoop modal;
        QTimer::singleShot(0, &window, [&] {
            doc.RecheckFiles({doc.GetSelectedNode().empty() ? example.site + "/about.html" : doc.GetSelectedNode()});
            doc.DeliverEngineEvents();
            window.UpdateAllViews(kHintAll);
            modal.quit();
        });
        modal.exec();
    };
    window.UpdateAllViews(kHintAll);
    view.list()->duringFill = nullptr;
    EXPECT_EQ(fills, 1);
    EXPECT_TRUE(Logged(L"KVTLDoc::UpdateGrid - Grid is already updating data returning"));
    EXPECT_FALSE(view.list()->Updating());
    EXPECT_GE(RowOf(view, L"team.html"), 0) << view.Title().toStdString();

    window.DetachDocument();
    EXPECT_TRUE(doc.CloseScanner());
}

}  // namespace
}  // namespace kirva::desktop
#endif
