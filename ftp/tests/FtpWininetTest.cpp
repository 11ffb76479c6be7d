// The FTP client against a real server on loopback: where it connects and
// how it logs in, chunked and broken downloads, folder tests and creation,
// uploads that cannot start or fail, and the records each failure leaves.
#include "ftp/FtpWininet.h"
#include "ftp/tests/FtpTesting.h"

#include <gtest/gtest.h>

#include <pwd.h>

using kirva::testing::FtpTestServer;
using kirva::testing::LogCapture;
using namespace ftp_testing;

std::string ftp_testing::AnonymousPassword()
{
    const passwd* account = ::getpwuid(::geteuid());
    return std::string(account ? account->pw_name : "") + "@";
}

namespace {

bool SawAny(const FtpTestServer& server, std::initializer_list<const char*> prefixes)
{
    for (const char* p : prefixes)
        if (server.sawCommand(p))
            return true;
    return false;
}

// A client logged in to a fresh server.
class FtpWininetConnected : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIRVA_REQUIRE_FTP_SERVER(server);
        ASSERT_NE(ftp.connect(server.hostPort().c_str(), "", "", nullptr), nullptr);
    }
    FtpTestServer server;
    CFtpWininet ftp;
};

}  // namespace

TEST(FtpWininet, ConnectsToThePortOfTheServerTextAndLogsInAnonymouslyWithTheLoginName)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    CFtpWininet ftp;
    // An empty user name: "anonymous", the given password is not used.
    ASSERT_NE(ftp.connect(server.hostPort().c_str(), "", "not-this-one", nullptr), nullptr);
    EXPECT_TRUE(server.sawCommand("USER anonymous"));
    EXPECT_EQ(server.anonymousPasswords(), std::vector<std::string>{AnonymousPassword()});
}

TEST(FtpWininet, AServerTextWithoutPortUsesTheFtpPort)
{
    FtpTestServer server({.address = "127.0.0.3", .port = 21});
    if (!server.running())
        GTEST_SKIP() << "port 21 of 127.0.0.3 is not ours here: " << server.failure();
    CFtpWininet ftp;
    EXPECT_NE(ftp.connect("127.0.0.3", "", "", nullptr), nullptr);
    EXPECT_TRUE(server.sawCommand("USER anonymous"));
}

TEST(FtpWininet, AProxyIsReachedOnPort1555WithTheServerInTheLoginName)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    // The proxy stand-in only logs the login name it is given.
    FtpTestServer proxy({.address = "127.0.0.2", .port = 1555});
    KIRVA_REQUIRE_FTP_SERVER(proxy);
    const struct
    {
        const char* user;
        std::string login;
    } rows[] = {{"", "USER anonymous@127.0.0.1"}, {"kim", "USER kim@127.0.0.1"}};
    for (const auto& row : rows) {
        proxy.clearLog();
        CFtpWininet ftp;
        ftp.connect(server.hostPort().c_str(), row.user, "pw", "127.0.0.2");
        EXPECT_TRUE(proxy.sawCommand(row.login)) << row.login;
    }
    EXPECT_TRUE(server.commands().empty()) << "the server's own port is not used through a proxy";
}

TEST(FtpWininet, AnEmptyServerTextConnectsNowhereAndLeavesNoRecord)
{
    LogCapture log;
    CFtpWininet ftp;
    EXPECT_EQ(ftp.connect("", "u", "p", nullptr), nullptr);
    EXPECT_TRUE(log.records().empty());
}

TEST(FtpWininet, AServerTextThatIsNoHostNameIsNotContacted)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    for (const std::string bad : {"127.0.0.1/x", "me@127.0.0.1", "127.0.0.1 x", "127.0.0.1?a"}) {
        LogCapture log;
        CFtpWininet ftp;
        const std::string text = bad + ":" + std::to_string(server.port());
        EXPECT_EQ(ftp.connect(text.c_str(), "", "", nullptr), nullptr) << bad;
        EXPECT_TRUE(log.containsError(L"CFtpWininet::connect error opening connection to " + kirva::AnsiToWide(bad)))
            << bad;
    }
    EXPECT_TRUE(server.commands().empty());
}

TEST(FtpWininet, AnUnreachableServerIsAnErrorRecordNamingTheHost)
{
    LogCapture log;
    CFtpWininet ftp;
    const std::string closed = "127.0.0.1:" + std::to_string(1);  // nothing listens on port 1
    EXPECT_EQ(ftp.connect(closed.c_str(), "", "", nullptr), nullptr);
    EXPECT_TRUE(log.containsError(L"CFtpWininet::connect error opening connection to 127.0.0.1: "));
    unsigned long count = 0;
    ChunkSink sink;
    EXPECT_FALSE(ftp.get("/pub/a", sink, count)) << "get tries to connect once more and fails again";
}

TEST(FtpWininet, PassiveAndActiveTransfersAsAsked)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    server.writeFile("pub/a.htm", "abc");
    for (int nonPassive : {0, 1}) {
        server.clearLog();
        CFtpWininet ftp;
        ftp.nonPassive = nonPassive;
        ASSERT_NE(ftp.connect(server.hostPort().c_str(), "", "", nullptr), nullptr);
        ChunkSink sink;
        unsigned long count = 0;
        ASSERT_TRUE(ftp.get("/pub/a.htm", sink, count)) << nonPassive;
        EXPECT_EQ(sink.bytes, "abc");
        EXPECT_EQ(SawAny(server, {"EPSV", "PASV"}), nonPassive == 0) << nonPassive;
        EXPECT_EQ(SawAny(server, {"EPRT", "PORT"}), nonPassive != 0) << nonPassive;
    }
}

TEST_F(FtpWininetConnected, DownloadsReachTheSinkInChunksOf16384Bytes)
{
    const struct
    {
        std::size_t size;
        std::vector<std::size_t> chunks;
    } rows[] = {{16384, {16384}}, {40000, {16384, 16384, 7232}}, {5, {5}}, {0, {}}};
    for (const auto& row : rows) {
        const std::string name = "pub/f" + std::to_string(row.size);
        server.writeFile(name, Pattern(row.size));
        ChunkSink sink;
        unsigned long count = 99;
        ASSERT_TRUE(ftp.get(("/" + name).c_str(), sink, count)) << row.size;
        EXPECT_EQ(count, row.size);
        EXPECT_EQ(sink.chunks, row.chunks) << row.size;
        EXPECT_EQ(sink.bytes, Pattern(row.size));
    }
}

TEST_F(FtpWininetConnected, ADownloadCutByTheServersEndFailsInsteadOfGivingAShortFile)
{
    server.writeFile("pub/big", Pattern(8 << 20));
    ChunkSink sink;
    sink.onFirst = [&] { server.kill(); };
    unsigned long count = 0;
    EXPECT_FALSE(ftp.get("/pub/big", sink, count));
    EXPECT_LT(sink.bytes.size(), std::size_t(8 << 20));
}

TEST_F(FtpWininetConnected, AMissingRemoteFileIsAnErrorRecordWithTheServersAnswer)
{
    LogCapture log;
    ChunkSink sink;
    unsigned long count = 0;
    EXPECT_FALSE(ftp.get("/pub/none.htm", sink, count));
    EXPECT_TRUE(log.containsError(L"CFtpWininet::get Error opening /pub/none.htm: 550"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CFtpWininet::get opening /pub/none.htm"));
}

TEST_F(FtpWininetConnected, EnsureRemoteDirectoryMakesOnlyTheMissingLevelsOnce)
{
    server.mkdir("a");
    EXPECT_TRUE(ftp.ensureRemoteDirectory("/a/b"));
    EXPECT_TRUE(server.exists("a/b"));
    std::vector<std::string> made;
    for (const auto& c : server.commands())
        if (c.starts_with("MKD"))
            made.push_back(c);
    EXPECT_EQ(made, std::vector<std::string>{"MKD /a/b"});

    // Known now: asking again sends nothing; a deeper folder costs only its own levels.
    const int before = ftp.folderCommands();
    EXPECT_TRUE(ftp.ensureRemoteDirectory("/a/b/"));
    EXPECT_EQ(ftp.folderCommands(), before);
    EXPECT_TRUE(ftp.ensureRemoteDirectory("/a/b/c/d"));
    EXPECT_TRUE(server.exists("a/b/c/d"));
    EXPECT_TRUE(ftp.remotePathExists("/a/b/c"));
    EXPECT_FALSE(ftp.remotePathExists("/a/zz"));

    // The login folder takes no new folders.
    LogCapture log;
    EXPECT_FALSE(ftp.ensureRemoteDirectory("/nope/x"));
    EXPECT_TRUE(log.containsError(L"Failure to create remote directory in FtpWininet. 550"));
    EXPECT_FALSE(server.exists("nope"));
}

TEST_F(FtpWininetConnected, ASecondDownloadWhileOneRunsIsRefused)
{
    server.writeFile("pub/a.htm", Pattern(40000));
    LogCapture log;
    bool second = true;
    ChunkSink sink;
    sink.onFirst = [&] {
        ChunkSink other;
        unsigned long n = 0;
        second = ftp.get("/pub/a.htm", other, n);
    };
    unsigned long count = 0;
    EXPECT_TRUE(ftp.get("/pub/a.htm", sink, count));
    EXPECT_EQ(count, 40000u);
    EXPECT_FALSE(second);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CFtpWininet::get An FTP file retrieval is already in progress."));
}

TEST_F(FtpWininetConnected, FolderNamesThatWouldCarryASecondCommandAreRefused)
{
    EXPECT_FALSE(ftp.ensureRemoteDirectory("/pub/x\r\nDELE /pub/keep"));
    EXPECT_FALSE(server.sawCommand("DELE"));
}

TEST(FtpWininet, FolderQueriesWithoutAConnectionAreAnErrorRecord)
{
    LogCapture log;
    CFtpWininet ftp;
    EXPECT_FALSE(ftp.remotePathExists("/a"));
    EXPECT_TRUE(log.containsError(
        L"CFTPWininet::remotePathExists queried with invalid connection handle. Operation returns false."));
    EXPECT_FALSE(ftp.ensureRemoteDirectory("/a"));
}

TEST_F(FtpWininetConnected, UploadsOfFilesAndOfMultibyteText)
{
    LocalFolder local;
    const std::string path = local.write("f.bin", Pattern(50000));
    CFtpFileSource file(path);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.size(), 50000);
    EXPECT_TRUE(ftp.put("/pub/f.bin", file));
    EXPECT_EQ(server.file("pub/f.bin"), Pattern(50000));

    CFtpTextSource text(L"Gr\u00FC\u00DFe \u2713 \U0001F600");
    EXPECT_TRUE(ftp.put("/pub/t.txt", text));
    EXPECT_EQ(server.file("pub/t.txt"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x98\x80");
}

TEST_F(FtpWininetConnected, AnUploadFromAFileThatCannotBeOpenedFailsWithoutARecordFromPut)
{
    LogCapture log;
    CFtpFileSource missing("/nonexistent/kirva/file");
    EXPECT_FALSE(ftp.put("/pub/x", missing));
    for (const auto& r : log.records())
        EXPECT_EQ(r.level, kirva::log::TRACE) << kirva::WideToUtf8(r.text);
    EXPECT_FALSE(server.sawCommand("STOR"));
}

TEST_F(FtpWininetConnected, ARefusedUploadIsAFatalRecordAndReachesTheHookWhenOneIsSet)
{
    std::vector<std::wstring> shown;
    CFtpWininet::SetUploadFailureHook([&](const std::wstring& text) { shown.push_back(text); });
    LogCapture log;
    CFtpTextSource text(L"x");
    EXPECT_FALSE(ftp.put("/readonly.htm", text));  // the login folder takes no files
    CFtpWininet::SetUploadFailureHook(nullptr);
    EXPECT_TRUE(log.contains(kirva::log::FATAL, L"CFtpWininet::put(): Write to ftp server failed. \n55"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with(L"CFtpWininet::put(): Write to ftp server failed. \n55")) << kirva::WideToUtf8(shown[0]);
}

TEST(FtpWininet, IsLocalDirTellsFoldersFromFilesAndLogsMissingPaths)
{
    LocalFolder local;
    const std::string file = local.write("a.htm", "x");
    LogCapture log;
    CFtpWininet ftp;
    EXPECT_TRUE(ftp.isLocalDir(local.path().c_str()));
    EXPECT_FALSE(ftp.isLocalDir(file.c_str()));
    EXPECT_TRUE(log.records().empty());
    const std::string missing = local.path().string() + "/none";
    EXPECT_FALSE(ftp.isLocalDir(missing.c_str()));
    EXPECT_TRUE(log.containsError(kirva::AnsiToWide("CFtpWininet::isLocalDirfailed to find path " + missing)));
    EXPECT_FALSE(ftp.isLocalDir(nullptr));
}
