// Shared set-up of the privacy-check tests: a run time, the web access, a
// test server for the site's files and empty caches.
#pragma once

#include "p3p/SysP3P.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/webio/WebIO.h"
#include "common/webio/WebIOSettings.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace p3p_tests {

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;

inline const std::string kNs = "http://www.w3.org/2002/01/P3Pv1";

// The body of a POLICY that passes every rule; its discuri and service lie
// on the test server.
inline std::string GoodPolicyBody()
{
    return "<ENTITY><DATA-GROUP><DATA ref=\"#business.name\">Shop</DATA></DATA-GROUP></ENTITY>"
           "<ACCESS><nonident/></ACCESS>"
           "<DISPUTES-GROUP><DISPUTES resolution-type=\"service\" service=\"/help.html\">"
           "<REMEDIES><correct/></REMEDIES></DISPUTES></DISPUTES-GROUP>"
           "<STATEMENT><PURPOSE><current/></PURPOSE><RECIPIENT><ours/></RECIPIENT>"
           "<RETENTION><no-retention/></RETENTION>"
           "<DATA-GROUP><DATA ref=\"#dynamic.clickstream\"/></DATA-GROUP></STATEMENT>";
}

inline std::string GoodPolicy(const std::string& name, const std::string& discuri = "/privacy.html")
{
    return "<POLICY name=\"" + name + "\" discuri=\"" + discuri + "\">" + GoodPolicyBody() + "</POLICY>";
}

// A POLICIES file; ns empty gives a file without namespace.
inline std::string PoliciesFile(const std::string& ns, const std::string& content)
{
    return "<?xml version=\"1.0\"?>\n<POLICIES" + (ns.empty() ? std::string() : " xmlns=\"" + ns + "\"") + ">" +
           content + "</POLICIES>";
}

class P3PTest : public ::testing::Test
{
protected:
    P3PTest()
    {
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\P3PTest", L"server");
        CWebIO::init(CWebIOSettings{}, 5000, 5000, 5000, 1);
        P3P::CSysP3P::resetCaches();
        for (const char* page : {"/privacy.html", "/help.html", "/index.html"})
            serve(page, "<html>ok</html>", "text/html");
    }
    ~P3PTest() override
    {
        P3P::CSysP3P::resetCaches();
        CWebIO::closeAllConnections();
        CKirvaRunTime::StopRuntime();
    }

    void serve(const std::string& path, const std::string& body, const std::string& type = "text/xml")
    {
        m_server.handle(path, [body, type](const HttpRequest&) { return HttpResponse::text(200, body, type); });
    }
    CStdStr url(const std::string& path) const { return CStdStr(kirva::AnsiToWide(m_server.url(path))); }
    std::size_t requestsFor(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : m_server.requests())
            count += request.path == path;
        return count;
    }

    kirva::testing::TempHome m_home;
    kirva::testing::HttpTestServer m_server;
};

// The message list as it should be: texts made from the string table.
inline P3P::MessageList Messages(std::initializer_list<CStdStr> texts) { return P3P::MessageList(texts); }

}  // namespace p3p_tests
