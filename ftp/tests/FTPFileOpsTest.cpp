// FTPFileOps against a real server on loopback: deploying a site's files
// (where each lands, which come back as failed), fetching and writing back
// texts, the passive-mode choice of one object, and enciphered passwords.
#include "common/crypt/CCrypto.h"
#include "ftp/FTPFileOps.h"
#include "ftp/FtpWininet.h"
#include "ftp/tests/FtpTesting.h"

#include <gtest/gtest.h>

#include <cstring>

using kirva::testing::FtpTestServer;
using kirva::testing::LogCapture;
using kirva::com::ComPtr;
using namespace ftp_testing;

namespace {

ComPtr<CFTPFileOps> NewFileOps() { return kirva::com::MakeComObject<CFTPFileOps>(); }

struct Deployment
{
    HRESULT result = S_OK;
    LONG size = 0;
    std::vector<std::string> failed;
    bool failedWritten = false;
};

Deployment PutFiles(IFTPFileOps& ops, const std::string& server, const std::string& ftpRoot,
                    const std::string& scanRoot, std::vector<std::string> names, const std::string& user = "",
                    const std::wstring& password = L"", LONG encrypted = 0)
{
    std::vector<BSTR> list;
    for (const auto& n : names)
        list.push_back(kirva::AnsiToWide(n));
    Deployment d;
    d.size = static_cast<LONG>(list.size());
    BSTR* failed = nullptr;
    d.result = ops.PutFiles(kirva::AnsiToWide(server), kirva::AnsiToWide(user), password, encrypted, L"",
                            kirva::AnsiToWide(ftpRoot), kirva::AnsiToWide(scanRoot), &d.size, list.data(), &failed);
    if (failed) {
        d.failedWritten = true;
        for (LONG i = 0; i < d.size; ++i)
            d.failed.push_back(BstrBytes(failed[i]));
        CoTaskMemFreeBstrs(failed, static_cast<std::size_t>(d.size));
    }
    return d;
}

struct Fetched
{
    HRESULT result = S_OK;
    LONG size = -1;
    std::string bytes;
    bool block = false;
};

Fetched GetFile(IFTPFileOps& ops, const std::string& server, const std::string& path, const std::string& user = "",
                const std::wstring& password = L"", LONG encrypted = 0)
{
    Fetched f;
    BYTE* content = nullptr;
    f.result = ops.GetFile(kirva::AnsiToWide(server), kirva::AnsiToWide(user), password, encrypted, L"",
                           kirva::AnsiToWide(path), &content, &f.size);
    if (content) {
        f.block = true;
        f.bytes.assign(reinterpret_cast<const char*>(content), static_cast<std::size_t>(f.size));
        CoTaskMemFree(content);
    }
    return f;
}

std::wstring Enciphered(const std::wstring& text)
{
    kirva::crypt::CCrypto crypto;
    CStdStr hex;
    EXPECT_TRUE(crypto.encryptString(text, hex));
    return hex;
}

}  // namespace

TEST(FTPFileOps, PutFilesPlacesEachFileBelowTheFtpRootAsItsNameSays)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    LocalFolder site;
    site.write("index.htm", "<p>top</p>");
    site.write("docs/a.htm", "<p>a</p>");
    site.write("pub/b.htm", "<p>b</p>");
    std::filesystem::create_directories(site.path() / "docs");
    const struct
    {
        const char* ftpRoot;
        std::vector<std::string> names;
        std::vector<std::pair<std::string, std::string>> landed;  // server path, bytes
    } rows[] = {
        {"/pub/site", {"\\index.htm", "\\docs\\a.htm"}, {{"pub/site/index.htm", "<p>top</p>"}, {"pub/site/docs/a.htm", "<p>a</p>"}}},
        {"/pub/two/", {"\\docs\\a.htm", "", "\\docs"}, {{"pub/two/docs/a.htm", "<p>a</p>"}}},  // empty name, folder: skipped
        {"", {"\\pub\\b.htm"}, {{"pub/b.htm", "<p>b</p>"}}},                                     // "./": the login folder
    };
    auto ops = NewFileOps();
    for (const auto& row : rows) {
        const auto d = PutFiles(*ops, server.hostPort(), row.ftpRoot, site.path().string(), row.names);
        EXPECT_EQ(d.result, S_OK) << row.ftpRoot;
        EXPECT_EQ(d.size, 0) << row.ftpRoot;
        EXPECT_FALSE(d.failedWritten);
        for (const auto& [path, bytes] : row.landed)
            EXPECT_EQ(server.file(path), bytes) << path;
    }
    EXPECT_TRUE(server.sawCommand("STOR pub/b.htm") || server.sawCommand("STOR ./pub/b.htm"));
}

TEST(FTPFileOps, PutFilesWithoutScanRootSendsLocalPathsToTheFtpRootByFileName)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    LocalFolder local;
    const std::string path = local.write("deep/x.htm", "x");
    auto ops = NewFileOps();
    const auto d = PutFiles(*ops, server.hostPort(), "/pub", "", {path});
    EXPECT_EQ(d.result, S_OK);
    EXPECT_EQ(d.size, 0);
    EXPECT_EQ(server.file("pub/x.htm"), "x");
}

TEST(FTPFileOps, PutFilesListsWhatWasNotSent)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    LocalFolder site;
    site.write("a.htm", "a");
    site.write("c.htm", "c");
    const std::string root = site.path().string();
    const std::string unreachable = "127.0.0.1:1";
    const struct
    {
        const char* what;
        std::string server;
        std::vector<std::string> names;
        HRESULT result;
        std::vector<std::string> failed;
    } rows[] = {
        {"one of three missing", server.hostPort(), {"\\a.htm", "\\b.htm", "\\c.htm"}, S_OK, {root + "/b.htm"}},
        {"unreachable server", unreachable, {"\\a.htm", "\\c.htm"}, E_FAIL, {"\\a.htm", "\\c.htm"}},
        {"a name without separator", server.hostPort(), {"a.htm", "\\c.htm"}, S_OK, {"a.htm"}},
    };
    for (const auto& row : rows) {
        LogCapture log;
        auto ops = NewFileOps();
        const auto d = PutFiles(*ops, row.server, "/pub", root, row.names);
        EXPECT_EQ(d.result, row.result) << row.what;
        EXPECT_EQ(d.size, static_cast<LONG>(row.failed.size())) << row.what;
        EXPECT_EQ(d.failed, row.failed) << row.what;
        if (std::string(row.what) == "a name without separator") {
            EXPECT_TRUE(log.containsError(
                L"Put ftp files could not resolve the file name from a.htm. The file is not uploaded."));
        }
    }
    EXPECT_EQ(server.file("pub/c.htm"), "c");
}

TEST(FTPFileOps, PutFilesWithoutNamesIsInvalidAndTouchesNothing)
{
    auto ops = NewFileOps();
    for (LONG size : {0L, -3L}) {
        LONG n = size;
        BSTR* failed = reinterpret_cast<BSTR*>(0x1);
        EXPECT_EQ(ops->PutFiles(L"127.0.0.1:1", L"", L"", 0, L"", L"", L"", &n, nullptr, &failed), E_INVALIDARG);
        EXPECT_EQ(n, size);
        EXPECT_EQ(failed, reinterpret_cast<BSTR*>(0x1));
    }
}

TEST(FTPFileOps, GetFileGivesTheBytesInOneBlockAndAnEmptyFileAsSizeZero)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    server.writeFile("pub/empty.htm", "");
    server.writeFile("pub/page.htm", Pattern(70000));
    auto ops = NewFileOps();
    const auto empty = GetFile(*ops, server.hostPort(), "/pub/empty.htm");
    EXPECT_EQ(empty.result, S_OK);
    EXPECT_EQ(empty.size, 0);
    EXPECT_TRUE(empty.block);
    const auto page = GetFile(*ops, server.hostPort(), "pub/page.htm");
    EXPECT_EQ(page.result, S_OK);
    EXPECT_EQ(page.bytes, Pattern(70000));
    EXPECT_EQ(GetFile(*ops, server.hostPort(), "/pub/none.htm").result, E_FAIL);
}

TEST(FTPFileOps, PutBufferToFileWritesEveryByteOfAMultibyteText)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    auto ops = NewFileOps();
    EXPECT_EQ(ops->PutBufferToFile(kirva::AnsiToWide(server.hostPort()), L"", L"", 0, L"",
                                   L"<p>\u00C5ngstr\u00F6m \u20AC \u4E2D</p>", L"/pub/edited.htm"),
              S_OK);
    EXPECT_EQ(server.file("pub/edited.htm"), "<p>\xC3\x85ngstr\xC3\xB6m \xE2\x82\xAC \xE4\xB8\xAD</p>");
    // No folder is made for it.
    EXPECT_EQ(ops->PutBufferToFile(kirva::AnsiToWide(server.hostPort()), L"", L"", 0, L"", L"x", L"/pub/no/x.htm"),
              E_FAIL);
    EXPECT_EQ(ops->PutBufferToFile(L"127.0.0.1:1", L"", L"", 0, L"", L"x", L"/pub/x.htm"), E_FAIL);
}

TEST(FTPFileOps, ActiveModeHoldsForTheObjectThatAskedForIt)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    server.writeFile("pub/a.htm", "a");
    const auto active = [&] { return server.sawCommand("EPRT") || server.sawCommand("PORT"); };
    const auto passive = [&] { return server.sawCommand("EPSV") || server.sawCommand("PASV"); };
    auto ops = NewFileOps();
    EXPECT_EQ(ops->SetFtpPassivity(1), S_OK);
    for (int call = 0; call < 2; ++call) {
        server.clearLog();
        EXPECT_EQ(GetFile(*ops, server.hostPort(), "/pub/a.htm").bytes, "a");
        EXPECT_TRUE(active()) << call;
        EXPECT_FALSE(passive()) << call;
    }
    server.clearLog();
    auto fresh = NewFileOps();
    EXPECT_EQ(GetFile(*fresh, server.hostPort(), "/pub/a.htm").bytes, "a");
    EXPECT_TRUE(passive());
    EXPECT_FALSE(active());
}

TEST(FTPFileOps, AnEncipheredPasswordIsDecipheredBeforeTheLogin)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    server.writeFile("pub/a.htm", "a");
    auto ops = NewFileOps();
    const auto f = GetFile(*ops, server.hostPort(), "/pub/a.htm", "anonymous", Enciphered(L"kim@home"), 1);
    EXPECT_EQ(f.result, S_OK);
    EXPECT_EQ(server.anonymousPasswords(), std::vector<std::string>{"kim@home"});
}

TEST(FTPFileOps, ABadEncipheredPasswordMakesNoConnection)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    LocalFolder site;
    site.write("a.htm", "a");
    auto ops = NewFileOps();
    for (const std::wstring bad : {L"ZZ", L"12345"}) {
        EXPECT_EQ(GetFile(*ops, server.hostPort(), "/pub/a.htm", "anonymous", bad, 1).result, E_FAIL);
        EXPECT_EQ(ops->PutBufferToFile(kirva::AnsiToWide(server.hostPort()), L"anonymous", bad, 1, L"", L"x",
                                       L"/pub/x.htm"),
                  E_FAIL);
        const auto d = PutFiles(*ops, server.hostPort(), "/pub", site.path().string(), {"\\a.htm", "\\b.htm"},
                                "anonymous", bad, 1);
        EXPECT_EQ(d.result, E_FAIL);
        EXPECT_EQ(d.failed, (std::vector<std::string>{"\\a.htm", "\\b.htm"}));
    }
    EXPECT_TRUE(server.commands().empty());
}

TEST(FTPFileOps, ADeploymentAsksForEachFolderOnceNotForEachFile)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    LocalFolder site;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        site.write("docs/p" + std::to_string(i) + ".htm", "p");
        names.push_back("\\docs\\p" + std::to_string(i) + ".htm");
    }
    const auto folderCommands = [&] {
        int n = 0;
        for (const auto& c : server.commands())
            n += c.starts_with("CWD") || c.starts_with("PWD") || c.starts_with("MKD") || c.starts_with("XPWD");
        return n;
    };
    auto ops = NewFileOps();
    ASSERT_EQ(PutFiles(*ops, server.hostPort(), "/pub/one", site.path().string(), {names[0]}).result, S_OK);
    const int forOne = folderCommands();
    server.clearLog();
    ASSERT_EQ(PutFiles(*ops, server.hostPort(), "/pub/all", site.path().string(), names).result, S_OK);
    EXPECT_EQ(folderCommands(), forOne);
    int stored = 0;
    for (const auto& c : server.commands())
        stored += c.starts_with("STOR");
    EXPECT_EQ(stored, 12);
    EXPECT_EQ(server.file("pub/all/docs/p11.htm"), "p");
}
