// The loopback FTP server of the tests, as curl sees it: anonymous uploads
// below /pub (never into the login folder), the protocol log, and a kill
// that ends the sessions it serves.
#include "testing/FtpTestServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using kirva::testing::FtpTestServer;

namespace {

std::size_t Feed(char* buffer, std::size_t size, std::size_t count, void* data)
{
    auto& text = *static_cast<std::string*>(data);
    const std::size_t n = std::min(text.size(), size * count);
    std::memcpy(buffer, text.data(), n);
    text.erase(0, n);
    return n;
}

CURLcode Upload(const std::string& url, std::string content)
{
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Feed);
    curl_easy_setopt(curl, CURLOPT_READDATA, &content);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return code;
}

}  // namespace

TEST(FtpTestServer, TakesAnonymousUploadsBelowPubAndLogsTheCommands)
{
    for (auto kind : {FtpTestServer::Kind::Vsftpd, FtpTestServer::Kind::Pyftpdlib}) {
        FtpTestServer server({.kind = kind});
        if (!server.running()) {
            EXPECT_NE(server.failure(), "");
            continue;  // the other kind may still run here
        }
        SCOPED_TRACE(server.kindName());
        EXPECT_EQ(Upload(server.url("/pub/a.txt"), "hello"), CURLE_OK);
        EXPECT_EQ(server.file("pub/a.txt"), "hello");
        EXPECT_NE(Upload(server.url("/top.txt"), "x"), CURLE_OK) << "the login folder is read-only";
        EXPECT_FALSE(server.exists("top.txt"));
        EXPECT_TRUE(server.sawCommand("CWD pub"));
        EXPECT_TRUE(server.sawCommand("STOR a.txt"));
        EXPECT_FALSE(server.anonymousPasswords().empty());
        server.clearLog();
        EXPECT_TRUE(server.commands().empty());
        server.kill();
        EXPECT_FALSE(server.running());
        EXPECT_NE(Upload(server.url("/pub/b.txt"), "x"), CURLE_OK);
    }
}

TEST(FtpTestServer, OneOfTheTwoServersRunsUnderCi)
{
    FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    EXPECT_GT(server.port(), 0);
    EXPECT_EQ(server.hostPort(), "127.0.0.1:" + std::to_string(server.port()));
}
