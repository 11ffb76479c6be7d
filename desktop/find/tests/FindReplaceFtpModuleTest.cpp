// Kind 2 against the real FTP module and a loopback FTP server: a page is
// fetched, changed and put back as a site owner's replace-all does it.
#include "desktop/find/FindReplace.h"

#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "testing/FtpTestServer.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>

using findr::CFindReplace;

TEST(FindReplaceFtpModule, APageOnTheServerIsReplacedAndPutBack)
{
    kirva::testing::FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    kirva::testing::TempHome home;
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_FTP_LIBRARY), S_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    server.writeFile("pub/index.html", "<a href=\"old.html\">old</a>\r\n<p>the old page</p>\r\n");
    // The server's anonymous user overwrites it.
    std::filesystem::permissions(server.root() / "pub/index.html", std::filesystem::perms::all &
                                                                       ~std::filesystem::perms::owner_exec &
                                                                       ~std::filesystem::perms::group_exec &
                                                                       ~std::filesystem::perms::others_exec);
    findr::FtpConnectionInfo account{server.hostPort(), "", ""};
    {
        CFindReplace engine(findr::kFtpFile, "/pub/index.html", false, true, true, false);
        engine.setFtpConnection(&account);
        engine.setFindString("old");
        engine.setReplaceString("new");
        ASSERT_TRUE(engine.operate()) << engine.status();
        EXPECT_EQ(engine.getMatchCount(), 2) << "not the one inside the tag";
        findr::MatchRange range;
        ASSERT_TRUE(engine.iterateReplace(range, true));
        ASSERT_TRUE(engine.putKSFtpBufferToRemoteFile()) << server.log();
    }
    EXPECT_EQ(server.file("pub/index.html"), "<a href=\"old.html\">new</a>\r\n<p>the new page</p>\r\n");
    EXPECT_TRUE(server.sawCommand("STOR /pub/index.html"));
    CoUninitialize();
}
