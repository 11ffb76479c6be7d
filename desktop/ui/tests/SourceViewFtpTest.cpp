// A web site's page in the Source View tab, loaded through FTP for editing
// from a loopback FTP server by the real FTP module, edited and saved back.
#ifdef KIRVA_FTP_LIBRARY
#include "desktop/ui/SourceView.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "testing/FtpTestServer.h"
#include "MainWindowFixture.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace kirva::desktop {
namespace {

class SourceViewFtpTest : public testing::MainWindowFixture
{
protected:
    void BeforeTheWindowShowsTheDocument() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_FTP_LIBRARY), S_OK);
        fileOps.ftp = &objects;
        engines.last->siteRoot = L"http://www.example.test/site/";
        app->document().params().home_page_type = 1;
        app->document().GetURIs();
        app->document().SetScanStatus(kSiteMapLoaded);
    }
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        CoUninitialize();
    }
    ProgIdFtpObjects objects;
};

TEST_F(SourceViewFtpTest, APageLoadedThroughFtpIsEditedAndUploaded)
{
    kirva::testing::FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    server.mkdir("pub/site/docs");
    server.writeFile("pub/site/docs/page.htm", "<p>served</p>\n");
    // The server's anonymous user replaces it.
    std::filesystem::permissions(server.root() / "pub/site/docs/page.htm", std::filesystem::perms::all);
    KVTLDoc& doc = app->document();
    doc.Ftp() = {server.hostPort(), "", "", "/pub/site", ""};
    window->UpdateAllViews(kHintAll);
    window->ShowTab(kViewSource);
    doc.SelectNodeFromTree("http://www.example.test/site/docs/page.htm");
    ui::CSourceView& view = *window->sourceView();
    ASSERT_TRUE(view.ftpAction()->isEnabled());
    view.ftpAction()->trigger();
    ui::CHTMLEditCtl& edit = view.edit();
    EXPECT_EQ(edit.StreamOutText(), "<p>served</p>\n");
    EXPECT_TRUE(edit.IsViaFtp());
    EXPECT_FALSE(edit.IsReadOnly());
    EXPECT_EQ(view.Caption().toStdString(),
              "   Source View (via FTP) - http://www.example.test/site/docs/page.htm");
    EXPECT_FALSE(view.ftpAction()->isEnabled());
    edit.moveCursor(QTextCursor::End);
    edit.setFocus();
    QTest::keyClicks(&edit, "<p>edited</p>");
    ASSERT_TRUE(view.saveAction()->isEnabled());
    view.saveAction()->trigger();
    EXPECT_EQ(server.file("pub/site/docs/page.htm"), "<p>served</p>\n<p>edited</p>");
    EXPECT_FALSE(edit.IsModified());
}

}  // namespace
}  // namespace kirva::desktop
#endif
