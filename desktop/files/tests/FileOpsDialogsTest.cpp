// The rules of the link-fix, orphan and deployment dialogs: their texts by
// case, their answers, and the orphan record's archive bytes.
#include "desktop/files/DeployDialogs.h"
#include "desktop/files/LinkFixDialogs.h"
#include "desktop/files/OrphanDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kirva::desktop {
namespace {

TEST(UnableToReadDlgTest, OkAloneOrYesAndNoWhenAsking)
{
    const CUnableToReadDlg tell("Unable To Fix Links In Files", "a.html (read only permission)\r\n");
    EXPECT_TRUE(tell.OkShown());
    EXPECT_FALSE(tell.YesNoShown());
    EXPECT_EQ(tell.ResultOf(CUnableToReadDlg::kIdOk), 1);
    EXPECT_EQ(tell.Text(), "a.html (read only permission)\r\n");
    const CUnableToReadDlg ask("Caption", "Text", true);
    EXPECT_FALSE(ask.OkShown());
    EXPECT_TRUE(ask.YesNoShown());
    EXPECT_EQ(ask.ResultOf(CUnableToReadDlg::kIdYes), 6);
    EXPECT_EQ(ask.ResultOf(CUnableToReadDlg::kIdNo), 7);
}

struct ReplaceCase
{
    const char* name;
    int pageLinks, siteLinks, siteFiles;
    CReplaceLinksDlg::Option option;
    const char* countLine;
};

TEST(ReplaceLinksDlgTest, TheCountLineFollowsTheOption)
{
    const ReplaceCase cases[] = {
        {"current link", 5, 9, 3, CReplaceLinksDlg::kCurrentLink, "1 link in 1 file will be affected by this operation."},
        {"page of several", 5, 9, 3, CReplaceLinksDlg::kCurrentPage, "5 links in 1 file will be affected by this operation."},
        {"page of one", 1, 9, 3, CReplaceLinksDlg::kCurrentPage, "1 link in 1 file will be affected by this operation."},
        {"site of files", 5, 9, 3, CReplaceLinksDlg::kWholeSite, "9 links in 3 files will be affected by this operation."},
        {"site of one file", 5, 9, 1, CReplaceLinksDlg::kWholeSite, "9 links in 1 file will be affected by this operation."},
        {"site count of 0 files", 5, 9, 0, CReplaceLinksDlg::kWholeSite, "9 links will be affected by this operation."},
        {"site of one link", 5, 1, 1, CReplaceLinksDlg::kWholeSite, "1 link in 1 file will be affected by this operation."},
    };
    for (const ReplaceCase& c : cases) {
        CReplaceLinksDlg dialog({"old.html", "new.html", c.pageLinks, c.siteLinks, c.siteFiles, false});
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.CountLine(), "1 link in 1 file will be affected by this operation.") << c.name;
        dialog.Select(c.option);
        EXPECT_EQ(dialog.CountLine(), c.countLine) << c.name;
        EXPECT_EQ(dialog.OnOK(), c.option) << c.name;
    }
}

TEST(ReplaceLinksDlgTest, CaptionNoSiteAndCancel)
{
    CReplaceLinksDlg dialog({"a.html", "b/a.html", 2, 4, 2, true});
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.CaptionLine(), "You are about to replace links to a.html with links to b/a.html.");
    EXPECT_EQ(dialog.Selected(), CReplaceLinksDlg::kCurrentLink);
    EXPECT_FALSE(dialog.SiteEnabled());
    dialog.Select(CReplaceLinksDlg::kWholeSite);
    EXPECT_EQ(dialog.OnOK(), 1);
    EXPECT_EQ(CReplaceLinksDlg::OnCancel(), 0);
}

// The dialog as the document fills it: displayed orphans, and every orphan.
CManageOrphansDlg Orphans(std::vector<std::string>& adopted, const std::vector<std::string>& displayed,
                          const std::vector<std::string>& alsoListed)
{
    CManageOrphansDlg dialog(&adopted);
    for (const auto& path : displayed) {
        dialog.m_lstDisplayed.push_back({path, {}, {}});
        dialog.m_lstAll.push_back({path, {}, {}});
    }
    for (const auto& path : alsoListed)
        dialog.m_lstAll.push_back({path, {}, {}});
    dialog.OnInitDialog();
    return dialog;
}

using Paths = std::vector<std::string>;

TEST(ManageOrphansDlgTest, AnAdoptedPathNoLongerAnOrphanIsLeftOutAndGoneAfterApply)
{
    Paths adopted = {"/s/gone.html", "/s/kept.html", "/s/KEPT.html"};
    CManageOrphansDlg dialog = Orphans(adopted, {"/s/a.html", "/s/b.html"}, {"/s/kept.html"});
    EXPECT_EQ(dialog.displayed().items(), (Paths{"/s/a.html", "/s/b.html"}));
    // Matched exactly: another spelling is no match.
    EXPECT_EQ(dialog.adopted().items(), Paths{"/s/kept.html"});
    EXPECT_FALSE(dialog.RightEnabled());
    EXPECT_FALSE(dialog.LeftEnabled());
    EXPECT_FALSE(dialog.ApplyEnabled());
    EXPECT_EQ(dialog.OnApply(), 1);
    EXPECT_EQ(adopted, Paths{"/s/kept.html"});
}

TEST(ManageOrphansDlgTest, ArrowsMoveTheSelectionInOrderAndOnlyTheArrowAwayIsEnabled)
{
    Paths adopted;
    CManageOrphansDlg dialog = Orphans(adopted, {"a", "b", "c", "d"}, {});
    dialog.displayed().setSelected(0, true);
    dialog.displayed().setSelected(2, true);
    dialog.OnClickDisplayed();
    EXPECT_TRUE(dialog.RightEnabled());
    EXPECT_FALSE(dialog.LeftEnabled());
    dialog.OnRight();
    EXPECT_EQ(dialog.displayed().items(), (Paths{"b", "d"}));
    EXPECT_EQ(dialog.adopted().items(), (Paths{"a", "c"}));
    EXPECT_TRUE(dialog.ApplyEnabled());
    dialog.adopted().setSelected(1, true);
    dialog.OnClickAdopted();
    EXPECT_TRUE(dialog.LeftEnabled());
    EXPECT_FALSE(dialog.RightEnabled());
    dialog.displayed().setSelected(0, true);
    dialog.OnClickDisplayed();
    EXPECT_TRUE(dialog.RightEnabled());
    EXPECT_FALSE(dialog.LeftEnabled());
    dialog.adopted().setSelected(1, true);
    dialog.OnLeft();
    EXPECT_EQ(dialog.displayed().items(), (Paths{"b", "d", "c"}));
    EXPECT_EQ(dialog.adopted().items(), Paths{"a"});
    dialog.OnApply();
    EXPECT_EQ(adopted, Paths{"a"});
}

TEST(ManageOrphansDlgTest, AddAllAndApplyAdoptsEveryListedOrphan)
{
    Paths adopted = {"x"};
    CManageOrphansDlg dialog = Orphans(adopted, {"a", "b"}, {"x"});
    dialog.OnAddAll();
    EXPECT_TRUE(dialog.displayed().items().empty());
    EXPECT_EQ(dialog.OnApply(), 1);
    EXPECT_EQ(adopted, (Paths{"x", "a", "b"}));
    dialog.OnRemoveAll();
    EXPECT_EQ(dialog.displayed().items(), (Paths{"x", "a", "b"}));
}

TEST(ManageOrphansDlgTest, CancelAfterMovingChangesNothing)
{
    Paths adopted = {"x"};
    CManageOrphansDlg dialog = Orphans(adopted, {"a", "b"}, {"x"});
    dialog.OnAddAll();
    dialog.OnRemoveAll();
    EXPECT_EQ(CManageOrphansDlg::OnCancel(), 2);
    EXPECT_EQ(adopted, Paths{"x"});
}

TEST(OrphanExceptionTest, ArchiveBytesWithItsClassAndABackReference)
{
    COrphanException first("/site/old.html"), second("b");
    CArchive out;
    out.WriteObject(&first);
    out.WriteObject(&second);
    out.WriteObject(&first);
    out.WriteObject(nullptr);
    const std::string bytes = out.stored();
    const std::string expected = std::string("\xFF\xFF\x00\x00\x10\x00", 6) + "COrphanException" +
                                 std::string("\x0E", 1) + "/site/old.html" +
                                 // the class again (index 1), then the second object
                                 std::string("\x01\x80\x01", 3) + "b" +
                                 // the first object (index 2) once more, then none
                                 std::string("\x02\x00\x00\x00", 4);
    EXPECT_EQ(bytes, expected);

    CArchive in(bytes);
    const auto a = in.ReadObject();
    const auto b = in.ReadObject();
    const auto again = in.ReadObject();
    EXPECT_EQ(in.ReadObject(), nullptr);
    ASSERT_NE(dynamic_cast<COrphanException*>(a.get()), nullptr);
    EXPECT_EQ(static_cast<COrphanException&>(*a).Path(), "/site/old.html");
    EXPECT_EQ(static_cast<COrphanException&>(*b).Path(), "b");
    EXPECT_EQ(again, a);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(OrphanExceptionTest, AWideTextIsReadAndAnUnknownClassOrSchemaRefused)
{
    // The 16-bit text form: 0xFF, 0xFFFE, the length, UTF-16 units.
    const std::string wide = std::string("\xFF\xFF\x00\x00\x10\x00", 6) + "COrphanException" +
                             std::string("\xFF\xFE\xFF\x02" "a\0b\0", 8);
    CArchive in(wide);
    const auto read = in.ReadObject();
    EXPECT_EQ(static_cast<COrphanException&>(*read).Path(), "ab");

    const std::string unknown = std::string("\xFF\xFF\x00\x00\x03\x00", 6) + "CXy";
    CArchive bad(unknown);
    EXPECT_THROW(bad.ReadObject(), CArchiveException);
    const std::string schema = std::string("\xFF\xFF\x01\x00\x10\x00", 6) + "COrphanException" + std::string("\x00", 1);
    CArchive other(schema);
    EXPECT_THROW(other.ReadObject(), CArchiveException);
    // A back reference to nothing read.
    CArchive dangling(std::string("\x05\x00", 2));
    EXPECT_THROW(dangling.ReadObject(), CArchiveException);
}

struct FakeSite : IDeploySite
{
    std::string Server() const override { return server; }
    std::string Folder() const override { return folder; }
    int Configure() override
    {
        ++configured;
        server = nextServer;
        return nextServer.empty() ? 2 : 1;
    }
    std::string server, folder, nextServer;
    int configured = 0;
};

TEST(DeployDlgTest, TheCountAndTheServerTexts)
{
    FakeSite site;
    site.server = "ftp.example.test";
    site.folder = "/www";
    CDeployDlg dialog(&site);
    dialog.SetFileCount(1);
    EXPECT_EQ(dialog.CountText(), "You have selected 1 file for deployment.\r\n");
    dialog.SetFileCount(2);
    EXPECT_EQ(dialog.CountText(), "You have selected 2 files for deployment.\r\n");
    dialog.OnInitDialog();
    EXPECT_TRUE(dialog.OkEnabled());
    EXPECT_EQ(dialog.ServerText(),
              "The selected file(s) will be deployed to the site:\r\n\r\nftp.example.test\\/www/\r\n\r\nClick 'OK' to "
              "begin deploying files to the server, or 'Cancel' to cancel the deployment.");
    site.server = "ftp.example.test/";
    site.folder = "pub/";
    dialog.OnInitDialog();
    EXPECT_NE(dialog.ServerText().find("\r\n\r\nftp.example.test/pub/\r\n\r\n"), std::string::npos);
}

TEST(DeployDlgTest, WithoutAServerOkWaitsForConfigure)
{
    FakeSite site;
    CDeployDlg dialog(&site);
    dialog.SetFileCount(3);
    dialog.OnInitDialog();
    EXPECT_FALSE(dialog.OkEnabled());
    EXPECT_EQ(dialog.ServerText(), CDeployDlg::kNoSite);
    dialog.OnConfigure();  // the settings dialog cancelled
    EXPECT_FALSE(dialog.OkEnabled());
    site.nextServer = "ftp.example.test";
    dialog.OnConfigure();
    EXPECT_TRUE(dialog.OkEnabled());
    EXPECT_EQ(site.configured, 2);
    CDeployDlg alone(nullptr);
    alone.OnInitDialog();
    alone.OnConfigure();
    EXPECT_FALSE(alone.OkEnabled());
}

struct FailureCase
{
    const char* name;
    bool hasError;
    int code;
    const char* errorText;
    bool connectFailed;
    int files;
    const char* list;
    const char* message;
};

TEST(TransferFailureDlgTest, TheMessageByErrorCodeAndCase)
{
    const std::string tail = "\r\n\r\nTo change the FTP information, choose the FTP Info button below.  Otherwise choose Cancel.";
    const std::string deploy = "KIRVA Vantrel could not deploy the file:\r\n\r\n/www/a.html\r\n\r\n";
    const std::string connect = "KIRVA Vantrel could not connect to the server.\r\n\r\n";
    const std::string timedOut = deploy + "The operation timed out." + tail;
    const std::string reason = deploy + "550 Permission denied" + tail;
    const std::string noConnect = connect + "There was a problem with the connection to the server." + tail;
    const std::string login = connect + "Unable to login to server." + tail;
    const std::string url = deploy + "The URL was not valid." + tail;
    const std::string files =
        "KIRVA Vantrel encountered an error while deploying the following 2 files to the server:\r\n\r\na.html\r\n"
        "b.html\r\n\r\n  Please make sure that there are no problems with the server, or your connection to it, and "
        "try again." + tail;
    const std::string bare = connect + "There was a problem with the connection to the server.";
    const FailureCase cases[] = {
        {"code 40", true, 40, "/www/a.html - timed out", false, 0, "", timedOut.c_str()},
        {"code 32 gives the reason", true, 32, "/www/a.html - 550 Permission denied", false, 0, "", reason.c_str()},
        {"code 33 after a failed connect", true, 33, "", true, 0, "", noConnect.c_str()},
        {"code 44", true, 44, "", true, 0, "", login.c_str()},
        {"code 36", true, 36, "/www/a.html - bad", false, 0, "", url.c_str()},
        {"failed files", false, 0, "", false, 2, "a.html\r\nb.html\r\n", files.c_str()},
        {"nothing but the connection", false, 0, "", true, 0, "", bare.c_str()},
    };
    for (const FailureCase& c : cases) {
        CTransferFailureDlg dialog;
        CError error{c.code, c.errorText};
        if (c.hasError)
            dialog.m_pError = &error;
        dialog.m_bConnectFailed = c.connectFailed;
        dialog.m_nFailedFiles = c.files;
        dialog.m_strFailedFiles = c.list;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Message(), c.message) << c.name;
    }
}

TEST(TransferFailureDlgTest, CodeSixtyFourNamesTheFileThatCouldNotBeRead)
{
    CTransferFailureDlg dialog;
    CError error{64, "/www/page.htm"};
    dialog.m_pError = &error;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Message().rfind("KIRVA Vantrel was unable to read /www/page.htm from the server.\r\n\r\n", 0), 0u)
        << dialog.Message();
    EXPECT_EQ(CTransferFailureDlg::OnFtpInfo(), 1);
    EXPECT_EQ(CTransferFailureDlg::OnCancel(), 2);
}

}  // namespace
}  // namespace kirva::desktop
