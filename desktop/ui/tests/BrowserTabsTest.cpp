// The browser tabs and the Compare Sites dialog on Qt, offscreen.
#include "desktop/ui/BrowserWidgets.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/Views.h"
#include "platform/com/InprocServer.h"
#include "MainWindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>

namespace kirva::desktop {
namespace {

using ui::CMainFrameWindow;
using ui::TextBrowserView;

class BrowserTabsTest : public testing::MainWindowFixture
{
protected:
    void BeforeTheWindowShowsTheDocument() override
    {
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_XMLEMITTER_LIBRARY), S_OK);
        home = std::getenv("KIRVA_HOME");
        app->document().params().start_URI = L"http://127.0.0.1:1/shop/";
        ASSERT_TRUE(app->document().WriteScanSettingsXML(app->document().ParamsXmlFile()));
    }
    QString Page(int tab) { return window->browserPage(tab)->browser()->toPlainText(); }

    std::string home;
};

TEST_F(BrowserTabsTest, ScanParametersShowTheSettingsThroughTheirStyleSheet)
{
    EXPECT_TRUE(Page(kViewScanParameters).contains("http://127.0.0.1:1/shop/")) << Page(0).toStdString();
    // The file itself is XML; the page is the style sheet's HTML.
    EXPECT_FALSE(Page(kViewScanParameters).contains("<XPRM>"));
}

TEST_F(BrowserTabsTest, TheBrowserViewShowsLocalPagesAndOffersTheRest)
{
    const std::string page = home + "/report.html";
    std::ofstream(page) << "<html><body><h1>Report of the site</h1></body></html>";
    app->frame()->ShowInBrowserView("file://" + page, true);
    EXPECT_EQ(window->tabs()->tabBar()->currentIndex(), kViewBrowser);
    EXPECT_TRUE(Page(kViewBrowser).contains("Report of the site"));
    TextBrowserView* view = window->browserPage(kViewBrowser);
    EXPECT_EQ(view->address()->text().toStdString(), "file://" + page);
    // The comparison report stays through the next update.
    window->UpdateAllViews(kHintAll);
    EXPECT_TRUE(Page(kViewBrowser).contains("Report of the site"));

    // The web is not drawn here: the desktop's browser is offered.
    view->Navigate("http://127.0.0.1:1/shop/");
    EXPECT_TRUE(Page(kViewBrowser).contains("This page cannot be shown here."));
    emit view->browser()->anchorClicked(QUrl("kirva-open:http://127.0.0.1:1/shop/"));
    ASSERT_FALSE(launcher.opened.empty());
    EXPECT_EQ(launcher.opened.back(), "open http://127.0.0.1:1/shop/");
}

TEST_F(BrowserTabsTest, CompareSitesDialogFollowsItsChecksAndRefusesEmptySides)
{
    CCompareSitesDlg rules(&box, nullptr, nullptr);
    ui::CompareSitesWindow dialog(rules);
    dialog.show();
    EXPECT_TRUE(dialog.baselineEdit()->isEnabled());
    dialog.baselineMap()->setChecked(false);
    EXPECT_FALSE(rules.baseline.isSiteMap);
    EXPECT_FALSE(dialog.baselineEdit()->isEnabled());
    const auto buttons = dialog.findChildren<QPushButton*>();
    const bool select = std::any_of(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->text() == "Select..."; });
    EXPECT_TRUE(select);
    EXPECT_EQ(dialog.locationEdit()->text().toStdString(), rules.location);
    dialog.accept();
    EXPECT_EQ(box.texts, std::vector<std::string>{"Please configure a Baseline site."});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace kirva::desktop
