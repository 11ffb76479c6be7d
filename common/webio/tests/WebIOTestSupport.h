// Shared pieces of the web I/O tests: a fresh web I/O per test and short
// helpers to make URIs and send requests.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/webio/WebIO.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace webio_test {

inline std::unique_ptr<CHttpUri> HttpUri(const std::string& url)
{
    std::unique_ptr<CUri> uri = createURIObject(kirva::AnsiToWide(url), L"", false, false, 0);
    auto* http = dynamic_cast<CHttpUri*>(uri.get());
    if (!http)
        return nullptr;
    uri.release();
    return std::unique_ptr<CHttpUri>(http);
}

struct Sent
{
    RequestHandleHolder handle;
    DWORD status = 0;
    DWORD error = 0;
    CStdStr errorText;
    RequestHandle get() const { return handle.get(); }
};

inline std::unique_ptr<Sent> Send(CHttpUri& uri, const wchar_t* method = L"GET", const CUri* referrer = nullptr)
{
    auto sent = std::make_unique<Sent>();
    WebTimeStamp start, end;
    sent->handle.reset(CWebIO::getInstance()->requestResource(uri, method, start, end, sent->status, sent->error,
                                                              sent->errorText, referrer));
    return sent;
}

inline std::unique_ptr<Sent> Send(const std::string& url, const wchar_t* method = L"GET")
{
    auto uri = HttpUri(url);
    EXPECT_TRUE(uri) << url;
    return Send(*uri, method);
}

// The body of a request as read by getResource.
struct Body
{
    int result = -1;
    std::string bytes;
    DWORD error = 0;
    CStdStr errorText;
};

inline Body ReadBody(RequestHandle request, DWORD capacity = 1024)
{
    CDynBinBuffer buffer(capacity);
    Body body;
    DWORD length = 0;
    WebTimeStamp start, end;
    body.result = CWebIO::getInstance()->getResource(request, buffer, length, start, end, body.error, body.errorText);
    body.bytes.assign(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    EXPECT_EQ(length, buffer.size());
    return body;
}

// Each test starts with a run time of its own, no session, no proxy detection
// and short time-outs.
class WebIOTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CKirvaRunTime::StartRuntime(L"KirvaWebIOTest", L"desktop");
        CWebIO::closeAllConnections();
        CWebIO::setProxyDetectLevelReader([] { return std::optional<int>(0); });
        CWebIO::setCookieJar(nullptr);
    }
    void TearDown() override
    {
        CWebIO::closeAllConnections();
        CKirvaRunTime::StopRuntime();
    }

    bool Init(const CWebIOSettings& settings = {}, DWORD receiveTimeout = 3000)
    {
        return CWebIO::init(settings, 3000, 3000, receiveTimeout, 1);
    }

    kirva::testing::TempHome m_home;
};

}  // namespace webio_test
