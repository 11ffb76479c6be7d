// The browse connection and the browse dialog's rules against a real FTP
// server on the loopback address.
#include "ftp/FtpBrowse.h"
#include "testing/FtpTestServer.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

using kirva::testing::FtpTestServer;

// files/ holds files only, empty/ nothing, a/b/c/ a three-level path, linked
// is a link to files/, page a link to a file, locked/ may not be read.
void MakeTree(const FtpTestServer& server)
{
    server.mkdir("files");
    server.mkdir("a/b/c");
    server.writeFile("files/a.htm", "a");
    server.writeFile("files/b.htm", "b");
    server.mkdir("empty");
    server.writeFile("a/b/c/deep.htm", "deep");
    server.mkdir("locked");
    server.writeFile("locked/hidden.htm", "x");
    std::filesystem::create_directory_symlink("files", server.root() / "linked");
    std::filesystem::create_symlink("files/a.htm", server.root() / "page");
    ::chmod((server.root() / "locked").c_str(), 0);
}

struct Recorder : CFtpDialogView
{
    std::vector<std::string> messages;
    void showMessage(const std::string& text, bool) override { messages.push_back(text); }
};

std::vector<std::string> Names(const std::vector<CFtpDirEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name + (e.isFolder ? "/" : ""));
    return names;
}

std::vector<std::string> Texts(const FtpTreeItem* item)
{
    std::vector<std::string> texts;
    for (const auto& child : item->children)
        texts.push_back(child->text);
    return texts;
}

class FtpBrowse : public ::testing::Test
{
protected:
    FtpTestServer server;
    void SetUp() override
    {
        KIRVA_REQUIRE_FTP_SERVER(server);
        MakeTree(server);
    }
    void TearDown() override
    {
        FtpBrowseClose();
        if (server.running())
            ::chmod((server.root() / "locked").c_str(), 0755);
    }
};

TEST_F(FtpBrowse, ListsFoldersFirstThenFilesAndResolvesLinks)
{
    CFtpBrowseError error;
    EXPECT_EQ(FtpBrowseConnect(server.hostPort(), "anonymous", "me@", error), "/");
    EXPECT_EQ(error.code, 0);
    std::vector<CFtpDirEntry> entries;
    ASSERT_TRUE(FtpBrowseListFolder("/", entries));
    // Folders (with the links to folders) come before every file.
    std::vector<std::string> folders, files;
    for (const auto& e : entries)
        (e.isFolder ? folders : files).push_back(e.name);
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        EXPECT_FALSE(!entries[i].isFolder && entries[i + 1].isFolder) << "a folder after a file";
    std::sort(folders.begin(), folders.end());
    ASSERT_EQ(folders.size(), 6u) << ::testing::PrintToString(folders);
    EXPECT_EQ(folders[0], "a");
    EXPECT_EQ(folders[1], "empty");
    EXPECT_EQ(folders[2], "files");
    EXPECT_EQ(folders[3].rfind("linked -> /", 0), 0u) << folders[3];
    EXPECT_EQ(folders[4], "locked");
    EXPECT_EQ(folders[5], "pub");
    EXPECT_EQ(files, std::vector<std::string>{"page -> "});
    for (const auto& e : entries)
        EXPECT_EQ(e.isLink, e.name.find(" -> ") != std::string::npos) << e.name;

    ASSERT_TRUE(FtpBrowseListFolder("/empty", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(FtpBrowseListFolder("/locked", entries));
    EXPECT_FALSE(FtpBrowseListFolder("/missing", entries));
    EXPECT_TRUE(FtpBrowseSetFolder("/a/b"));
    EXPECT_FALSE(FtpBrowseSetFolder("/missing"));
    // The link's target is listed through the link.
    ASSERT_TRUE(FtpBrowseListFolder("/linked", entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"a.htm", "b.htm"}));
}

TEST_F(FtpBrowse, ConnectionErrorsGiveTheirNumbers)
{
    struct Case
    {
        std::string server, user;
        long code;
    };
    FtpTestServer closed;  // a port nothing listens on once it is stopped
    const std::string deadPort = closed.hostPort();
    closed.kill();
    const Case cases[] = {
        {server.hostPort(), "nosuchuser", ftp_error::kIncorrectPassword},
        {deadPort, "anonymous", ftp_error::kCannotConnect},
    };
    for (const auto& c : cases) {
        CFtpBrowseError error;
        EXPECT_EQ(FtpBrowseConnect(c.server, c.user, "wrong", error), "") << c.server;
        EXPECT_EQ(error.code, c.code) << c.server;
        EXPECT_EQ(error.className, "CVFile");
        EXPECT_EQ(error.place, "open.InternetConnect");
    }
}

TEST(FtpBrowseErrors, LibcurlResultsMapToConnectionErrors)
{
    const std::pair<CURLcode, long> cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 12002},  {CURLE_COULDNT_RESOLVE_HOST, 12007}, {CURLE_LOGIN_DENIED, 12014},
        {CURLE_REMOTE_ACCESS_DENIED, 12015}, {CURLE_COULDNT_CONNECT, 12029},     {CURLE_WEIRD_SERVER_REPLY, 12003},
        {CURLE_SEND_ERROR, 12004},
    };
    for (const auto& [code, error] : cases)
        EXPECT_EQ(FtpBrowseErrorOf(code), error) << code;
    // An odd reply carries the server's words instead of "UNKNOWN".
    CFtpBrowseError odd;
    ReportInternetError(CURLE_WEIRD_SERVER_REPLY, "421 Go away", "open.InternetConnect", odd);
    EXPECT_EQ(odd.text, "421 Go away");
    CFtpBrowseError denied;
    ReportInternetError(CURLE_LOGIN_DENIED, "530 Login incorrect.", "open.InternetConnect", denied);
    EXPECT_EQ(denied.text, "UNKNOWN");
}

TEST_F(FtpBrowse, TheDialogRulesDescendOverTheNetwork)
{
    CFtpServerBrowseLink link;
    Recorder view;
    CFtpBrowseModel model(link, view);
    model.server = server.hostPort();
    model.userName = "anonymous";
    model.currentPath = "/a/b/c/";
    ASSERT_TRUE(model.start());
    ASSERT_TRUE(model.tick());
    EXPECT_EQ(model.root()->text, "/");
    ASSERT_NE(model.selected(), nullptr);
    EXPECT_EQ(model.itemPath(model.selected()), "/a/b/c");
    EXPECT_EQ(Texts(model.selected()), std::vector<std::string>{"deep.htm"});
    EXPECT_TRUE(view.messages.empty()) << view.messages.front();

    // A files-only folder, an empty one, one that may not be read.
    FtpTreeItem* files = nullptr;
    FtpTreeItem* empty = nullptr;
    FtpTreeItem* locked = nullptr;
    for (auto& child : model.root()->children) {
        if (child->text == "files")
            files = child.get();
        if (child->text == "empty")
            empty = child.get();
        if (child->text == "locked")
            locked = child.get();
    }
    ASSERT_TRUE(files && empty && locked);
    model.expand(files);
    EXPECT_EQ(Texts(files), (std::vector<std::string>{"a.htm", "b.htm"}));
    for (const auto& child : files->children)
        EXPECT_EQ(child->image, kFtpImagePage);
    model.expand(empty);
    EXPECT_EQ(Texts(empty), std::vector<std::string>{ftp_text::kNoFiles});
    model.expand(locked);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(Texts(locked), std::vector<std::string>{ftp_text::kNoFiles});
}

TEST_F(FtpBrowse, AWrongLoginShowsTheUserNameAndCloses)
{
    CFtpServerBrowseLink link;
    Recorder view;
    CFtpBrowseModel model(link, view);
    model.server = server.hostPort();
    model.userName = "nosuchuser";
    model.password = "wrong";
    ASSERT_TRUE(model.start());
    EXPECT_FALSE(model.tick());
    EXPECT_EQ(view.messages, std::vector<std::string>{"KIRVA Vantrel was unable to login to the FTP server. Either the "
                                                      "username 'nosuchuser' is not valid or the password supplied is "
                                                      "not correct."});
}

}  // namespace
