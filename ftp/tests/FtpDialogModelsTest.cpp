#include "ftp/FtpDialogModels.h"
#include "ftp/FtpTableLink.h"

#include <gtest/gtest.h>


namespace {

// The table server, recording what was asked and able to refuse the login.
class FakeLink : public CFtpTableLink
{
public:
    long failWith = 0;
    std::vector<std::string> listed;
    int closed = 0;

    bool connect(const std::string& server, const std::string& user, const std::string& password,
                 std::string& loginFolder, long& error) override
    {
        if (failWith) {
            error = failWith;
            return false;
        }
        return CFtpTableLink::connect(server, user, password, loginFolder, error);
    }
    bool listFolder(const std::string& path, std::vector<CFtpDirEntry>& entries) override
    {
        listed.push_back(path);
        return CFtpTableLink::listFolder(path, entries);
    }
    void close() override { ++closed; }
};

class RecordingView : public CFtpDialogView
{
public:
    std::vector<std::string> messages;
    std::vector<std::string> waiting;  // the children shown while a folder is read
    int timers = 0;
    void showMessage(const std::string& text, bool) override { messages.push_back(text); }
    void startTimer() override { ++timers; }
    void listingStarts(const FtpTreeItem* item) override
    {
        for (const auto& child : item->children)
            waiting.push_back(child->text);
    }
};

CFtpDirEntry Folder(const std::string& name) { return {name, 1, 0}; }
CFtpDirEntry File(const std::string& name) { return {name, 0, 0}; }

std::vector<std::string> Texts(const FtpTreeItem* item)
{
    std::vector<std::string> texts;
    for (const auto& child : item->children)
        texts.push_back(child->text);
    return texts;
}

FtpTreeItem* Child(FtpTreeItem* item, const std::string& text)
{
    for (auto& child : item->children)
        if (child->text == text)
            return child.get();
    return nullptr;
}

struct BrowseFixture : ::testing::Test
{
    FakeLink link;
    RecordingView view;
    CFtpBrowseModel model{link, view};

    void SetUp() override
    {
        model.server = "127.0.0.1";
        model.userName = "anonymous";
        link.folders["/"] = {Folder("a"), Folder("www"), File("top.htm")};
        link.folders["/a"] = {Folder("b")};
        link.folders["/a/b"] = {Folder("c"), File("b.htm")};
        link.folders["/a/b/c"] = {File("deep.htm")};
        link.folders["/www"] = {File("index.htm"), File("about.htm")};
        link.folders["/empty"] = {};
    }
    void open()
    {
        ASSERT_TRUE(model.start());
        ASSERT_TRUE(model.tick());
    }
};

TEST(FtpInfoModel, ClearGivesFourEmptyTexts)
{
    CFtpInfoModel info{"ftp.example", "me", "secret", "/www/"};
    info.clear();
    EXPECT_EQ(info.server + info.userName + info.password + info.startingPath, "");
}

TEST(FtpInfoModel, OkChecksServerThenUser)
{
    struct Case
    {
        const char* server;
        const char* user;
        bool closes;
        const char* message;
    };
    const Case cases[] = {{"", "me", false, ftp_text::kInfoNoServer},
                          {"", "", false, ftp_text::kInfoNoServer},
                          {"host", "", false, ftp_text::kInfoNoUser},
                          {"host", "me", true, nullptr}};
    for (const auto& c : cases) {
        RecordingView view;
        CFtpInfoModel info{c.server, c.user, "", ""};
        EXPECT_EQ(info.ok(view), c.closes) << c.server << "/" << c.user;
        if (c.message)
            EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(view.messages.empty());
    }
}

TEST(FtpInfoModel, BrowseStartsAtTheFolderAndKeepsTheFileName)
{
    CFtpInfoModel info{"host", "me", "", "/www/index.htm"};
    EXPECT_EQ(info.browseStartPath(), "/www");
    info.browseChose("/pub/");
    EXPECT_EQ(info.startingPath, "/pub/index.htm");

    CFtpInfoModel folderOnly{"host", "me", "", "/www/"};
    EXPECT_EQ(folderOnly.browseStartPath(), "/www");
    CFtpInfoModel none{"host", "me", "", ""};
    EXPECT_EQ(none.browseStartPath(), "");
}

TEST(FtpConnectionMessages, TableOfErrors)
{
    struct Case
    {
        long error;
        std::string text;
    };
    const Case cases[] = {
        {12002, "KIRVA Vantrel could not communicate with the FTP server ftp.x.  The operation timed out."},
        {12007, "KIRVA Vantrel could not locate The FTP server ftp.x."},
        {12013, "KIRVA Vantrel was unable to login to the FTP server The username 'bob' is not valid."},
        {12014, "KIRVA Vantrel was unable to login to the FTP server. Either the username 'bob' is not valid or the "
                "password supplied is not correct."},
        {12015, "Unable to login to server.  Please make sure that your usename and password are correct."},
        {12029, "KIRVA Vantrel was unable to connect to the FTP server."},
        {12003, "KIRVA Vantrel was unable to connect to the FTP server."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FtpConnectionMessage(c.error, "ftp.x", "bob"), c.text) << c.error;
}

TEST_F(BrowseFixture, MissingServerOrUserCloses)
{
    model.server.clear();
    EXPECT_FALSE(model.start());
    model.server = "h";
    model.userName.clear();
    EXPECT_FALSE(model.start());
    EXPECT_EQ(view.messages, (std::vector<std::string>{ftp_text::kNoServer, ftp_text::kNoUser}));
}

TEST_F(BrowseFixture, WaitsWithTheDetectingItemThenListsTheLoginFolder)
{
    ASSERT_TRUE(model.start());
    EXPECT_EQ(model.root()->text, ftp_text::kDetecting);
    EXPECT_EQ(view.timers, 1);
    ASSERT_TRUE(model.tick());
    EXPECT_EQ(model.root()->text, "/");
    EXPECT_EQ(Texts(model.root()), (std::vector<std::string>{"a", "www", "top.htm"}));  // no ".." at "/"
    EXPECT_EQ(Child(model.root(), "top.htm")->image, kFtpImagePage);
    EXPECT_EQ(Texts(Child(model.root(), "a")), std::vector<std::string>{ftp_text::kNoFiles});
    EXPECT_FALSE(model.homeEnabled());
    EXPECT_EQ(view.waiting, std::vector<std::string>{ftp_text::kReading});
}

TEST_F(BrowseFixture, FilesOnlyAndEmptyFolders)
{
    link.folders["/"].push_back(Folder("empty"));
    open();
    FtpTreeItem* www = Child(model.root(), "www");
    model.expand(www);
    EXPECT_EQ(Texts(www), (std::vector<std::string>{"index.htm", "about.htm"}));
    for (const auto& child : www->children) {
        EXPECT_EQ(child->image, kFtpImagePage);
        EXPECT_EQ(child->mark, kFtpMarkLeaf);
    }
    FtpTreeItem* empty = Child(model.root(), "empty");
    model.expand(empty);
    ASSERT_EQ(empty->children.size(), 1u);
    EXPECT_TRUE(empty->children[0]->isPlaceholder());
    EXPECT_EQ(empty->children[0]->text, ftp_text::kNoFiles);
    // Listed once: a second expansion does not ask the server again.
    const auto asked = link.listed.size();
    model.collapse(www);
    EXPECT_EQ(www->image, kFtpImageClosed);
    model.expand(www);
    EXPECT_EQ(link.listed.size(), asked);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(BrowseFixture, DescendsToAStartBelowTheLoginFolder)
{
    model.currentPath = "/a/b/c/";
    open();
    EXPECT_EQ(model.root()->text, "/");
    EXPECT_EQ(link.listed, (std::vector<std::string>{"/", "/a", "/a/b", "/a/b/c"}));
    ASSERT_NE(model.selected(), nullptr);
    EXPECT_EQ(model.itemPath(model.selected()), "/a/b/c");
    EXPECT_EQ(model.pendingPath(), "");
    ASSERT_TRUE(model.accept(model.selected()));
    EXPECT_EQ(model.currentPath, "/a/b/c/");
}

TEST_F(BrowseFixture, AStartWithoutTrailingSlashIsTheRoot)
{
    model.currentPath = "/www";
    open();
    EXPECT_EQ(model.root()->text, "/www");
    EXPECT_EQ(Texts(model.root()), (std::vector<std::string>{"..", "index.htm", "about.htm"}));
    EXPECT_TRUE(model.homeEnabled());
}

TEST_F(BrowseFixture, AStartTheServerRefusesGivesTheLoginFolder)
{
    model.currentPath = "/nowhere/";
    open();
    EXPECT_EQ(model.root()->text, "/");
}

TEST_F(BrowseFixture, GoingUpFromAGivesTheRootWithoutDotDot)
{
    model.currentPath = "/a";
    open();
    ASSERT_TRUE(model.isUpItem(model.root()->children.front().get()));
    ASSERT_TRUE(model.goUp());
    EXPECT_EQ(model.currentPath, "/");
    ASSERT_TRUE(model.tick());
    EXPECT_EQ(model.root()->text, "/");
    EXPECT_EQ(Texts(model.root()).front(), "a");
    EXPECT_FALSE(model.homeEnabled());
}

TEST_F(BrowseFixture, GoingUpIntoARefusedFolderShowsTheMessage)
{
    link.folders["/a/b"] = {};
    link.folders.erase("/a");
    model.currentPath = "/a/b";
    open();
    EXPECT_FALSE(model.goUp());
    EXPECT_EQ(view.messages, std::vector<std::string>{"You do not have permission to view the directory\n\n /a."});
    EXPECT_EQ(model.root()->text, "/a/b");
}

TEST_F(BrowseFixture, HomeGoesBackToTheLoginFolder)
{
    link.login = "/a";
    model.currentPath = "/www";
    open();
    EXPECT_TRUE(model.homeEnabled());
    model.home();
    ASSERT_TRUE(model.tick());
    EXPECT_EQ(model.root()->text, "/a");
    EXPECT_FALSE(model.homeEnabled());
}

TEST_F(BrowseFixture, UnreadableFolderShowsTheMessageAndAPlaceholder)
{
    link.folders["/"].push_back(Folder("locked"));
    open();
    FtpTreeItem* locked = Child(model.root(), "locked");
    model.expand(locked);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].rfind("KIRVA Vantrel was unable to read the contents", 0), 0u);
    EXPECT_EQ(Texts(locked), std::vector<std::string>{ftp_text::kNoFiles});
}

TEST_F(BrowseFixture, WrongPasswordShowsTheUserNameAndCancels)
{
    link.failWith = ftp_error::kIncorrectPassword;
    model.userName = "bob";
    ASSERT_TRUE(model.start());
    EXPECT_FALSE(model.tick());
    EXPECT_EQ(view.messages, std::vector<std::string>{FtpConnectionMessage(12014, "127.0.0.1", "bob")});
}

TEST_F(BrowseFixture, OkOnAFileChoosesItsFolderAndOnALinkItsName)
{
    link.folders["/"].push_back({"docs -> /www", 1, 1});
    open();
    EXPECT_FALSE(model.accept(nullptr));
    ASSERT_TRUE(model.accept(Child(model.root(), "top.htm")));
    EXPECT_EQ(model.currentPath, "/");
    FtpTreeItem* docs = Child(model.root(), "docs -> /www");
    ASSERT_NE(docs, nullptr);
    model.expand(docs);
    EXPECT_EQ(link.listed.back(), "/docs");
    ASSERT_TRUE(model.accept(docs));
    EXPECT_EQ(model.currentPath, "/docs/");
}

TEST_F(BrowseFixture, AFolderBelowALinkIsListedByItsOwnPath)
{
    link.folders["/"].push_back({"docs -> /a", 1, 1});
    link.folders["/docs"] = {Folder("b")};
    link.folders["/docs/b"] = {File("inner.htm")};
    open();
    FtpTreeItem* docs = Child(model.root(), "docs -> /a");
    model.expand(docs);
    FtpTreeItem* b = Child(docs, "b");
    ASSERT_NE(b, nullptr);
    model.expand(b);
    EXPECT_EQ(link.listed.back(), "/docs/b");
    EXPECT_EQ(Texts(b), std::vector<std::string>{"inner.htm"});
    ASSERT_TRUE(model.accept(Child(b, "inner.htm")));
    EXPECT_EQ(model.currentPath, "/docs/b/");
}

TEST_F(BrowseFixture, ClosesTheConnectionOnce)
{
    open();
    model.finish();
    model.finish();
    EXPECT_EQ(link.closed, 1);
}

}  // namespace
