// The capture object in headless Chromium: a redirected login and its page
// with an image, as records on the two mailslots.
#include "dralcet/browsertap/BrowserTap.h"

#include "common/xtree/XTree.h"
#include "dralcet/browser/CdpBrowser.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/DatagramMailslot.h"
#include "testing/HttpTestServer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace browsertap;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using namespace std::chrono_literals;

namespace {

std::vector<std::wstring> Take(kirva::kernel::DatagramMailslot& slot)
{
    std::vector<std::wstring> records;
    std::vector<std::uint8_t> message;
    while (slot.NextMessageSize() && slot.Read(message))
        records.push_back(kirva::Utf16LEToWide(message.data(), message.size()));
    return records;
}

// Headless Chromium with the capture object on two mailslots of the test's.
class BrowserTapChromium : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pilfer = kirva::kernel::DatagramMailslot::Create(L"\\\\.\\mailslot\\KirvaTapPilfer", 0);
        m_counts = kirva::kernel::DatagramMailslot::Create(L"\\\\.\\mailslot\\KirvaTapCounts", 0);
        ASSERT_TRUE(m_pilfer && m_counts);
        ChannelNames names;
        names.mailslot[kTransactionChannel] = L"\\\\.\\mailslot\\KirvaTapPilfer";
        names.mailslot[kCountChannel] = L"\\\\.\\mailslot\\KirvaTapCounts";
        names.event[kTransactionChannel] = &m_pilferEvent;
        names.event[kCountChannel] = &m_countEvent;
        std::string error;
        m_engine = dralcet::browser::CdpBrowser::Start({}, error);
        ASSERT_TRUE(m_engine) << error;
        m_tap = std::make_unique<BrowserTap>(names);
        m_tap->Attach(*m_engine);
    }
    // Opens the address and takes the records until `ended` holds for them
    // (or 20 s passed); the browser ends with it.
    bool Open(const std::string& url, const std::function<bool()>& ended)
    {
        if (!m_engine->FirstWindow()->Navigate(url))
            return false;
        const bool done = m_engine->PumpUntil(
            [&] {
                for (auto& r : Take(*m_pilfer))
                    transactions.push_back(r);
                for (auto& r : Take(*m_counts))
                    countRecords.push_back(r);
                return ended();
            },
            20s);
        m_engine.reset();
        return done;
    }
    std::wstring RecordOf(const std::wstring& url) const
    {
        for (const std::wstring& record : transactions)
            if (record.starts_with(L"<transaction url=\"" + url + L"\">"))
                return record;
        return std::wstring();
    }
    bool Quiet() const { return countRecords.size() >= 2 && countRecords.back() == L"<count>0</count>"; }

    HttpTestServer server;
    std::vector<std::wstring> transactions, countRecords;
    kirva::kernel::ThreadMessageQueue m_queue;
    std::unique_ptr<kirva::kernel::DatagramMailslot> m_pilfer, m_counts;
    kirva::kernel::Event m_pilferEvent{false}, m_countEvent{false};
    std::unique_ptr<dralcet::browser::CdpBrowser> m_engine;
    std::unique_ptr<BrowserTap> m_tap;
};

TEST_F(BrowserTapChromium, ALoginRedirectAndItsPageAreCapturedWithTheirCookie)
{
    server.handle("/login", [](const HttpRequest&) {
        return HttpResponse::redirect(302, "/members.html").header("Set-Cookie", "session=s1; Path=/");
    });
    server.handle("/members.html", [](const HttpRequest&) {
        return HttpResponse::text(200, "<html><body><img src=\"/logo.GIF\">in</body></html>");
    });
    server.handle("/logo.GIF", [](const HttpRequest&) { return HttpResponse::text(200, "GIF89a", "image/gif"); });

    // The page and its image have ended.
    ASSERT_TRUE(Open(server.url("/login?user=a"), [&] {
        bool image = false;
        for (const std::wstring& record : transactions)
            image = image || record.find(L"/logo.GIF\"><request") != std::wstring::npos;
        return image && Quiet();
    })) << "records: " << transactions.size() << " counts " << countRecords.size();

    const std::wstring login = kirva::AnsiToWide(server.url("/login?user=a"));
    const std::wstring members = kirva::AnsiToWide(server.url("/members.html"));
    ASSERT_GE(transactions.size(), 3u);
    const std::wstring redirect = RecordOf(login);
    EXPECT_TRUE(redirect.starts_with(L"<transaction url=\"" + login + L"\"><request Method=\"GET\">GET "
                                            L"/login?user=a HTTP/1.1\r\n"))
        << kirva::WideToUtf8(redirect);
    EXPECT_NE(redirect.find(L"<response code=\"302\" redirecturl=\"" + members + L"\">HTTP/1.1 302 "),
              std::wstring::npos)
        << kirva::WideToUtf8(redirect);
    EXPECT_NE(redirect.find(L"Set-Cookie: session=s1; Path=/"), std::wstring::npos);
    EXPECT_TRUE(redirect.ends_with(L"</response>\n\r</transaction>"));
    const std::wstring page = RecordOf(members);
    EXPECT_TRUE(page.starts_with(L"<transaction url=\"" + members + L"\">")) << kirva::WideToUtf8(page);
    EXPECT_NE(page.find(L"Cookie: session=s1\r\n"), std::wstring::npos) << "the request's cookie as sent";
    EXPECT_NE(page.find(L"<response statusMsg=\"OK\" code=\"200\">HTTP/1.1 200 OK\r\n"), std::wstring::npos);
    EXPECT_TRUE(page.ends_with(L"</response></transaction>"));
    // The image has its transaction; it was never counted as open.
    EXPECT_FALSE(RecordOf(kirva::AnsiToWide(server.url("/logo.GIF"))).empty());
    for (const std::wstring& count : countRecords)
        EXPECT_TRUE(count == L"<count>0</count>" || count == L"<count>1</count>") << kirva::WideToUtf8(count);
    EXPECT_EQ(m_tap->OpenRequests(), 0);
    EXPECT_TRUE(m_pilferEvent.IsSet());
}

TEST_F(BrowserTapChromium, AForgedLocationStaysTheTextOfOneTransaction)
{
    const std::string forged = "\"><transaction url=\"x";
    server.handle("/moved", [&](const HttpRequest&) { return HttpResponse::redirect(302, forged); });
    const std::wstring moved = kirva::AnsiToWide(server.url("/moved"));
    ASSERT_TRUE(Open(server.url("/moved"), [&] { return !RecordOf(moved).empty() && Quiet(); }))
        << "records: " << transactions.size() << " counts " << countRecords.size();

    CXTree tree;
    ASSERT_TRUE(tree.parse(RecordOf(moved))) << kirva::WideToUtf8(RecordOf(moved));
    int elements = 0;
    for (CXTreeIterator it = tree.begin(); it != tree.end(); it = it->nextSibling())
        ++elements;
    EXPECT_EQ(elements, 1);
    const CXTreeNode* response = CXTree::findChild(tree.begin().node(), L"response", nullptr, nullptr, nullptr, true);
    ASSERT_TRUE(response);
    EXPECT_STREQ(response->getAttribute(L"code"), L"302");
    EXPECT_NE(response->text().find(L"Location: " + kirva::AnsiToWide(forged) + L"\r\n"), std::wstring::npos)
        << kirva::WideToUtf8(response->text());
}

}  // namespace
