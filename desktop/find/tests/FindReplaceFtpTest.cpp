// Kind 2: the engine reaches the FTP module's file operations through the
// object runtime; a fake registered under the module's class id records
// each call.
#include "desktop/find/FindReplace.h"

#include "ftp/FtpInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using findr::CFindReplace;
using namespace kirva::com;

namespace {

struct FakeServer
{
    std::vector<std::string> calls;
    std::string file = "<p>one</p><p>one</p>";
    HRESULT getResult = S_OK;
    HRESULT putResult = S_OK;
    std::string stored;
};
FakeServer* g_server = nullptr;

std::string Text(const BSTR& s)
{
    return kirva::WideToAnsi(s);
}

class FakeFileOps final : public ComObject<NoLateBinding<IFTPFileOps>>
{
public:
    HRESULT GetFile(BSTR server, BSTR user, BSTR password, LONG encrypted, BSTR proxy, BSTR file, BYTE** content,
                    LONG* size) override
    {
        g_server->calls.push_back("GetFile " + Text(server) + " " + Text(user) + " " + Text(password) + " " +
                                  std::to_string(encrypted) + " [" + Text(proxy) + "] " + Text(file));
        if (FAILED(g_server->getResult))
            return g_server->getResult;
        *content = static_cast<BYTE*>(CoTaskMemAlloc(g_server->file.size()));
        std::memcpy(*content, g_server->file.data(), g_server->file.size());
        *size = static_cast<LONG>(g_server->file.size());
        return S_OK;
    }
    HRESULT PutFiles(BSTR, BSTR, BSTR, LONG, BSTR, BSTR, BSTR, LONG*, BSTR*, BSTR**) override { return E_NOTIMPL; }
    HRESULT SetFtpPassivity(LONG) override { return S_OK; }
    HRESULT PutBufferToFile(BSTR server, BSTR user, BSTR password, LONG encrypted, BSTR proxy, BSTR buffer,
                            BSTR file) override
    {
        g_server->calls.push_back("PutBufferToFile " + Text(server) + " " + Text(user) + " " + Text(password) + " " +
                                  std::to_string(encrypted) + " [" + Text(proxy) + "] " + Text(file));
        g_server->stored = Text(buffer);
        return g_server->putResult;
    }
};

class FtpFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        g_server = &m_server;
        ComPtr<IClassFactory> factory(new ClassFactory<FakeFileOps>());
        ASSERT_EQ(CoRegisterClassObject(ftp_identity::kFileOpsClassId, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
    }
    void TearDown() override
    {
        if (m_cookie)
            CoRevokeClassObject(m_cookie);
        g_server = nullptr;
        CoUninitialize();
    }
    void Unregister()
    {
        CoRevokeClassObject(m_cookie);
        m_cookie = 0;
    }

    FakeServer m_server;
    DWORD m_cookie = 0;
    findr::FtpConnectionInfo m_account{"ftp.example.test", "owner", "secret"};
};

}  // namespace

TEST_F(FtpFile, FetchedReplacedAndPutBack)
{
    CFindReplace engine(findr::kFtpFile, "/www/index.html", false, false, false, false);
    engine.setFtpConnection(&m_account);
    engine.setFindString("one");
    engine.setReplaceString("two");
    ASSERT_TRUE(engine.operate()) << engine.status();
    EXPECT_EQ(engine.getMatchCount(), 2);
    findr::MatchRange range;
    ASSERT_TRUE(engine.iterateReplace(range, true));
    ASSERT_TRUE(engine.putKSFtpBufferToRemoteFile());
    EXPECT_EQ(m_server.calls,
              (std::vector<std::string>{"GetFile ftp.example.test owner secret 0 [] /www/index.html",
                                        "PutBufferToFile ftp.example.test owner secret 0 [] /www/index.html"}));
    EXPECT_EQ(m_server.stored, "<p>two</p><p>two</p>");
}

TEST_F(FtpFile, WithoutAnAccountNothingIsAsked)
{
    CFindReplace engine(findr::kFtpFile, "/www/index.html", false, false, false, false);
    engine.setFtpConnection(nullptr);
    engine.setFindString("one");
    EXPECT_FALSE(engine.operate());
    EXPECT_EQ(engine.status(), findr::kFetchFailed);
    EXPECT_FALSE(engine.putKSFtpBufferToRemoteFile());
    EXPECT_TRUE(m_server.calls.empty());
}

TEST_F(FtpFile, FailuresAreTracedAndReportedByTheResult)
{
    kirva::testing::LogCapture log;
    m_server.getResult = E_FAIL;
    m_server.putResult = E_FAIL;
    CFindReplace engine(findr::kFtpFile, "/www/index.html", false, false, false, false);
    engine.setFtpConnection(&m_account);
    engine.setFindString("one");
    EXPECT_FALSE(engine.operate());
    EXPECT_EQ(engine.status(), findr::kFetchFailed);
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             L"findr::CFindReplace::getKSFtpFileBuffer failed to read file with HRESULT 80004005."));
    EXPECT_FALSE(engine.putKSFtpBufferToRemoteFile());
    EXPECT_TRUE(log.contains(
        kirva::log::TRACE, L"findr::CFindReplace::putKSFtpBufferToRemoteFile failed to read file with HRESULT 80004005."));

    Unregister();
    log.clear();
    CFindReplace orphan(findr::kFtpFile, "/www/index.html", false, false, false, false);
    orphan.setFtpConnection(&m_account);
    orphan.setFindString("one");
    EXPECT_FALSE(orphan.operate());
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             L"findr::CFindReplace::getKSFtpFileBuffer failed CoCreateInstanceEx with HRESULT"));
    EXPECT_FALSE(orphan.putKSFtpBufferToRemoteFile());
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             L"findr::CFindReplace::putKSFtpBufferToRemoteFile failed CoCreateInstanceEx with HRESULT"));
}
