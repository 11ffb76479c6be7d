// The target id table over headless Chromium with pages of a loopback
// server: window 0, windows that pages open, frames by position, and a
// missing browser. One browser for the fixture.
#include "dralcet/player/MasterTargetIdTable.h"

#include "dralcet/browser/CdpBrowser.h"
#include "testing/HttpTestServer.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

using namespace dralcet::playback;
using dralcet::browser::CdpBrowser;
using kirva::kernel::ThreadMessageQueue;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using namespace std::chrono_literals;

class ChromiumWindows : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_queue = new ThreadMessageQueue;
        s_server = new HttpTestServer;
        s_server->handle("/blank", [](const auto&) { return HttpResponse::text(200, "<html><body>x</body></html>"); });
        s_server->handle("/child*", [](const auto& r) {
            return HttpResponse::text(200, "<html><body>child " + r.query + "</body></html>");
        });
        s_server->handle("/open*", [](const auto& r) {
            return HttpResponse::text(200, "<html><body><script>for (let i = 0; i < " + r.query +
                                               "; ++i) window.open('/child?' + i);</script></body></html>");
        });
        s_server->handle("/frames", [](const auto&) {
            return HttpResponse::text(200,
                                      "<html><body><object type='application/x-kirva-none'></object>"
                                      "<iframe src='/child?a'></iframe><iframe src='/nested'></iframe>"
                                      "</body></html>");
        });
        s_server->handle("/nested", [](const auto&) {
            return HttpResponse::text(200, "<html><body><iframe src='/child?c'></iframe></body></html>");
        });
        s_table = new CMasterTargetIdTable;
        std::wstring window;
        ASSERT_TRUE(s_table->ResetCollection(window));
        EXPECT_FALSE(window.empty());
    }
    static void TearDownTestSuite()
    {
        delete s_table;
        delete s_server;
        delete s_queue;
    }
    void SetUp() override
    {
        if (!s_table || !s_table->Engine())
            GTEST_SKIP() << "no browser";
        // Each test starts from window 0 alone on a blank page.
        for (const auto& id : s_table->Ids())
            if (id != L"0")
                s_table->RemoveFromIndex(id);
        Load("/blank");
    }
    static CdpBrowser& Engine() { return static_cast<CdpBrowser&>(*s_table->Engine()); }
    static bool Pump(const std::function<bool()>& done) { return Engine().PumpUntil(done, 15s); }
    void Load(const std::string& path)
    {
        s_table->ResetDocCompletesReceived();
        auto window = WindowCookieTable::Instance().Get(s_table->GetWindowFrameCookie(L"0"));
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->Navigate(s_server->url(path)));
        ASSERT_TRUE(Pump([&] {
            return s_table->Find(L"0")->GetDocumentURL() == kirva::Cp1252ToWide(s_server->url(path)) &&
                   s_table->DocCompletesReceived() > 0;
        }));
    }
    static ThreadMessageQueue* s_queue;
    static HttpTestServer* s_server;
    static CMasterTargetIdTable* s_table;
};
ThreadMessageQueue* ChromiumWindows::s_queue = nullptr;
HttpTestServer* ChromiumWindows::s_server = nullptr;
CMasterTargetIdTable* ChromiumWindows::s_table = nullptr;

TEST_F(ChromiumWindows, OpenedWindowsGetTheNextNumbersAndAnswer)
{
    const int before = s_table->TopLevelWindowCount();
    Load("/open?2");
    ASSERT_TRUE(Pump([&] { return s_table->Ids().size() == 3; }));
    const std::wstring first = std::to_wstring(before), second = std::to_wstring(before + 1);
    ASSERT_NE(s_table->Find(first), nullptr);
    ASSERT_NE(s_table->Find(second), nullptr);
    ASSERT_TRUE(Pump([&] {
        return s_table->Find(second)->GetDocumentURL().find(L"/child?") != std::wstring::npos &&
               s_table->Find(first)->GetDocumentURL().find(L"/child?") != std::wstring::npos;
    }));
}

TEST_F(ChromiumWindows, TwelveWindowsHaveTwelveIdsThatAllAnswer)
{
    const int before = s_table->TopLevelWindowCount();
    Load("/open?11");
    ASSERT_TRUE(Pump([&] { return s_table->Ids().size() == 12; }));
    std::set<std::wstring> urls;
    ASSERT_TRUE(Pump([&] {
        urls.clear();
        for (int i = before; i < before + 11; ++i)
            if (auto* object = s_table->Find(std::to_wstring(i)))
                urls.insert(object->GetDocumentURL());
        return urls.size() == 11 && !urls.count(L"about:blank") && !urls.count(L"");
    }));
}

TEST_F(ChromiumWindows, NestedFramesAfterAnObjectAreNamedByPosition)
{
    Load("/frames");
    ASSERT_TRUE(Pump([&] { return s_table->NewFrameCount() == 3; }));
    s_table->SynchronizeNewFrames();
    EXPECT_EQ(s_table->Ids(), (std::vector<std::wstring>{L"0", L"0.1", L"0.2", L"0.2.0"}));
    ASSERT_NE(s_table->Find(L"0.2.0"), nullptr);
    EXPECT_EQ(s_table->Find(L"0.2.0")->GetDocumentURL(), kirva::Cp1252ToWide(s_server->url("/child?c")));
    EXPECT_EQ(s_table->Find(L"0.1")->GetDocumentURL(), kirva::Cp1252ToWide(s_server->url("/child?a")));
}

TEST(ChromiumMissing, NoBrowserProgramIsUnableToAutomate)
{
    kirva::testing::LogCapture log;
    kirva::testing::ScopedEnvironment env("KIRVA_CHROMIUM", "/nonexistent/chromium");
    ThreadMessageQueue queue;
    CMasterTargetIdTable table;
    std::wstring window;
    EXPECT_FALSE(table.ResetCollection(window));
    EXPECT_TRUE(log.containsError(L"Unable to Automate Internet Explorer."));
}
