// The capture object in headless Chromium: a redirected login and its page
// with an image, as records on the two mailslots.
#include "dralcet/browsertap/BrowserTap.h"

#include "dralcet/browser/CdpBrowser.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/DatagramMailslot.h"
#include "testing/HttpTestServer.h"

#include <gtest/gtest.h>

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

TEST(BrowserTapChromium, ALoginRedirectAndItsPageAreCapturedWithTheirCookie)
{
    HttpTestServer server;
    server.handle("/login", [](const HttpRequest&) {
        return HttpResponse::redirect(302, "/members.html").header("Set-Cookie", "session=s1; Path=/");
    });
    server.handle("/members.html", [](const HttpRequest&) {
        return HttpResponse::text(200, "<html><body><img src=\"/logo.GIF\">in</body></html>");
    });
    server.handle("/logo.GIF", [](const HttpRequest&) { return HttpResponse::text(200, "GIF89a", "image/gif"); });

    kirva::kernel::ThreadMessageQueue queue;
    auto pilfer = kirva::kernel::DatagramMailslot::Create(L"\\\\.\\mailslot\\KirvaTapPilfer", 0);
    auto counts = kirva::kernel::DatagramMailslot::Create(L"\\\\.\\mailslot\\KirvaTapCounts", 0);
    ASSERT_TRUE(pilfer && counts);
    kirva::kernel::Event pilferEvent(false), countEvent(false);
    ChannelNames names;
    names.mailslot[kTransactionChannel] = L"\\\\.\\mailslot\\KirvaTapPilfer";
    names.mailslot[kCountChannel] = L"\\\\.\\mailslot\\KirvaTapCounts";
    names.event[kTransactionChannel] = &pilferEvent;
    names.event[kCountChannel] = &countEvent;

    std::string error;
    auto engine = dralcet::browser::CdpBrowser::Start({}, error);
    ASSERT_TRUE(engine) << error;
    BrowserTap tap(names);
    tap.Attach(*engine);
    ASSERT_TRUE(engine->FirstWindow()->Navigate(server.url("/login?user=a")));

    std::vector<std::wstring> transactions, countRecords;
    const auto done = [&] {
        for (auto& r : Take(*pilfer))
            transactions.push_back(r);
        for (auto& r : Take(*counts))
            countRecords.push_back(r);
        // The page and its image have ended.
        bool image = false;
        for (const std::wstring& record : transactions)
            image = image || record.find(L"/logo.GIF\"><request") != std::wstring::npos;
        return image && countRecords.size() >= 2 && countRecords.back() == L"<count>0</count>";
    };
    ASSERT_TRUE(engine->PumpUntil(done, 20s)) << "records: " << transactions.size() << " counts "
                                              << countRecords.size();
    engine.reset();

    const std::wstring login = kirva::AnsiToWide(server.url("/login?user=a"));
    const std::wstring members = kirva::AnsiToWide(server.url("/members.html"));
    const auto recordOf = [&](const std::wstring& url) {
        for (const std::wstring& record : transactions)
            if (record.starts_with(L"<transaction url=\"" + url + L"\">"))
                return record;
        return std::wstring();
    };
    ASSERT_GE(transactions.size(), 3u);
    const std::wstring redirect = recordOf(login);
    EXPECT_TRUE(redirect.starts_with(L"<transaction url=\"" + login + L"\"><request Method=\"GET\">GET "
                                            L"/login?user=a HTTP/1.1\r\n"))
        << kirva::WideToUtf8(redirect);
    EXPECT_NE(redirect.find(L"<response code=\"302\" redirecturl=\"" + members + L"\">HTTP/1.1 302 "),
              std::wstring::npos)
        << kirva::WideToUtf8(redirect);
    EXPECT_NE(redirect.find(L"Set-Cookie: session=s1; Path=/"), std::wstring::npos);
    EXPECT_TRUE(redirect.ends_with(L"</response>\n\r</transaction>"));
    const std::wstring page = recordOf(members);
    EXPECT_TRUE(page.starts_with(L"<transaction url=\"" + members + L"\">")) << kirva::WideToUtf8(page);
    EXPECT_NE(page.find(L"Cookie: session=s1\r\n"), std::wstring::npos) << "the request's cookie as sent";
    EXPECT_NE(page.find(L"<response statusMsg=\"OK\" code=\"200\">HTTP/1.1 200 OK\r\n"), std::wstring::npos);
    EXPECT_TRUE(page.ends_with(L"</response></transaction>"));
    // The image has its transaction; it was never counted as open.
    EXPECT_FALSE(recordOf(kirva::AnsiToWide(server.url("/logo.GIF"))).empty());
    for (const std::wstring& count : countRecords)
        EXPECT_TRUE(count == L"<count>0</count>" || count == L"<count>1</count>") << kirva::WideToUtf8(count);
    EXPECT_EQ(tap.OpenRequests(), 0);
    EXPECT_TRUE(pilferEvent.IsSet());
}

}  // namespace
