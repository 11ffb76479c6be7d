// The engine executable scans a small site of the test's own HTTP server
// without a database; the test is the client that then asks its views.
#pragma once

#include "EngineSink.h"

#include "common/runtime/Registry.h"
#include "common/startup/StartupParms2.h"
#include "common/uri/Uri.h"
#include "platform/com/Com.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace views_tests {

using namespace kirva::com;
using namespace kirva::testing;
using namespace std::chrono_literals;

// The pages of the site below /site/.
inline const std::map<std::string, std::string>& SitePages()
{
    static const std::map<std::string, std::string> pages = {
        {"/site/index.htm",
         "<html><head><title>Home</title></head><body>"
         "<a href=\"b.htm#a\">1</a><a href=\"b.htm#a\">2</a><a href=\"b.htm\">3</a>"
         "<a href=\"c.htm#gone\">4</a><a href=\"moved.htm\">5</a><a href=\"gone.htm\">6</a>"
         "<a href=\"d/e.htm\">7</a><img src=\"logo.gif\"></body></html>"},
        {"/site/b.htm", "<html><head><title>B</title></head><body><a name=\"a\">a</a></body></html>"},
        {"/site/c.htm", "<html><head><title>C</title></head><body><a href=\"b.htm\">b</a></body></html>"},
        {"/site/d/e.htm", "<html><head><title>E</title></head><body><a href=\"../c.htm\">c</a></body></html>"},
    };
    return pages;
}

class EngineViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        SetCallTimeout(20s);
        SetActivationTimeout(10s);
        ASSERT_EQ(ExitStatus(Spawn({KIRVA_ENGINE_SERVER, "-RegServer"})), 0);
        // The engine's log goes to a file of the home: errors, warnings, the views' traces.
        CRegistry log(L"Software\\KIRVA Software Inc.\\RivOdarozu2\\Runtime");
        ASSERT_TRUE(log.setString(L"RunTimeOutput", L"logfile"));
        ASSERT_TRUE(log.setString(L"RunTimeLogFile", CStdStr((m_home.path() + "/engine.log").c_str())));
        ASSERT_TRUE(log.setDword(L"RunTimeCatWarnings", 0xFFFFFFFF));
        ASSERT_TRUE(log.setDword(L"RunTimeCatTrace", 0x8000000));  // the views' traces
        for (const auto& [path, body] : SitePages()) {
            const std::string text = body;
            m_server.handle(path, [text](const HttpRequest&) { return HttpResponse::text(200, text); });
        }
        m_server.handle("/site/logo.gif", [](const HttpRequest&) { return HttpResponse::text(200, "GIF89a", "image/gif"); });
        m_server.handle("/site/moved.htm", [](const HttpRequest&) { return HttpResponse::redirect(301, "c.htm"); });
    }

    CStdStr url(const std::wstring& path) const { return kirva::AnsiToWide(m_server.url("/site/")) + path; }
    static CStdStr keyOf(const CStdStr& url) { return createURIObject(url, L"", true, false, 0)->key(); }

    // A new engine object without a database, its views and columns, and an
    // advised sink.
    void connect()
    {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(L"Rivodarozu2.KirvaScanner_vt", &clsid), S_OK);
        ASSERT_EQ(CreateInstance(clsid, CLSCTX_LOCAL_SERVER, m_engine), S_OK);
        ASSERT_EQ(m_engine.as(m_views), S_OK);
        ASSERT_EQ(m_engine.as(m_fields), S_OK);
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(m_engine.as(container), S_OK);
        ASSERT_EQ(container->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put()), S_OK);
        m_sink = MakeComObject<EngineSink>();
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(m_sink.get(), &cookie), S_OK);
        ASSERT_EQ(m_views->DontUseDB(), S_OK);
    }

    // Scans the site from index.htm (or from another start) to its end.
    void scan(const CStdStr& start = {})
    {
        connect();
        CStartupParms2 settings;
        settings.start_URI = start.empty() ? url(L"index.htm") : start;
        settings.site_map = kirva::AnsiToWide(m_home.path() + "/site.xkvt");
        settings.num_scanning_threads = 2;
        CStdStr document;
        settings.writeText(document);
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(m_engine->Start(document, 1, &ok), S_OK);
        LONG status = 1;
        for (int i = 0; i < 600 && status != 3; ++i) {
            std::this_thread::sleep_for(50ms);
            ASSERT_EQ(m_engine->GetStatus(&status), S_OK);
        }
        ASSERT_EQ(status, 3);
    }

    // What the engine logged so far (the log files take a time stamp in their names).
    std::string logText() const
    {
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home.path()))
            if (entry.is_regular_file() && entry.path().extension() == ".log") {
                std::ifstream in(entry.path(), std::ios::binary);
                text.append(std::istreambuf_iterator<char>(in), {});
            }
        return text;
    }

    TempHomeForChildren m_home;
    HttpTestServer m_server;
    ComPtr<IKIRVAScriptable> m_engine;
    ComPtr<IVantrel> m_views;
    ComPtr<IFields2> m_fields;
    ComPtr<EngineSink> m_sink;
};

}  // namespace views_tests
