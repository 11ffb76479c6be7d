// The capture records built from DevTools Network events, and their channel
// to the player's mailslots.
#include "dralcet/browsertap/BrowserTap.h"

#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/DatagramMailslot.h"

#include <gtest/gtest.h>

using namespace browsertap;

namespace {

struct Feed
{
    std::string method;
    Json params;
};

Json Request(const std::string& id, const std::string& url, const Json& extra = Json::object())
{
    Json params = {{"requestId", id}, {"request", {{"url", url}, {"method", "GET"}, {"headers", {{"Accept", "*/*"}}}}}};
    for (const auto& [key, value] : extra.items())
        params[key] = value;
    return params;
}

Json Response(int status, const std::string& text, const Json& headers, const std::string& raw = "")
{
    Json response = {{"status", status}, {"statusText", text}, {"headers", headers}};
    if (!raw.empty())
        response["headersText"] = raw;
    return response;
}

std::vector<std::wstring> Play(CaptureRecords& records, const std::vector<Feed>& feed)
{
    std::vector<std::wstring> texts;
    for (const Feed& f : feed)
        for (const CaptureRecord& record : records.OnEvent("S", f.method, f.params))
            texts.push_back((record.channel == kCountChannel ? L"1 " : L"0 ") + record.text);
    return texts;
}

TEST(CaptureRecords, RedirectThenPageGiveTheTwoTransactionsAndTheCounts)
{
    const std::string u1 = "http://127.0.0.1:1/login?user=a", u2 = "http://127.0.0.1:1/members.html";
    CaptureRecords records;
    const auto texts = Play(
        records,
        {{"Network.requestWillBeSent", Request("7", u1)},
         {"Network.requestWillBeSentExtraInfo", {{"requestId", "7"}, {"headers", {{"Host", "127.0.0.1:1"}}}}},
         {"Network.responseReceivedExtraInfo",
          {{"requestId", "7"}, {"headersText", "HTTP/1.1 302 Found\r\nLocation: /members.html\r\n\r\n"}}},
         {"Network.requestWillBeSent",
          Request("7", u2, {{"redirectResponse", Response(302, "Found", {{"Location", "/members.html"}})}})},
         {"Network.requestWillBeSentExtraInfo",
          {{"requestId", "7"}, {"headers", {{"Host", "127.0.0.1:1"}, {"Cookie", "session=s1"}}}}},
         {"Network.responseReceived", {{"requestId", "7"}, {"response", Response(200, "OK", {{"A", "b"}})}}},
         {"Network.loadingFinished", {{"requestId", "7"}}}});
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], L"0 <transaction url=\"http://127.0.0.1:1/login?user=a\"><request Method=\"GET\">GET "
                        L"/login?user=a HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n</request><response code=\"302\" "
                        L"redirecturl=\"http://127.0.0.1:1/members.html\">HTTP/1.1 302 Found\r\nLocation: "
                        L"/members.html\r\n\r\n</response>\n\r</transaction>");
    // Without the raw text (HTTP/2) the status line is made up.
    EXPECT_EQ(texts[1], L"0 <transaction url=\"http://127.0.0.1:1/members.html\"><request Method=\"GET\">GET "
                        L"/members.html HTTP/1.1\r\nCookie: session=s1\r\nHost: 127.0.0.1:1\r\n\r\n</request><response "
                        L"statusMsg=\"OK\" code=\"200\">HTTP/1.1 200 OK\r\nA: b\r\n\r\n</response></transaction>");
    EXPECT_EQ(texts[2], L"1 <count>0</count>");
}

TEST(CaptureRecords, OpenCounts)
{
    struct Case
    {
        const char* name;
        std::vector<Feed> feed;
        std::vector<std::wstring> counts;  // the count records, in order
    };
    const Json ok = {{"response", Response(200, "OK", Json::object())}};
    const auto answered = [&](const char* id) {
        Json p = ok;
        p["requestId"] = id;
        return p;
    };
    const std::vector<Case> cases{
        {"an image is not counted, its end still reports",
         {{"Network.requestWillBeSent", Request("1", "http://h/page.html")},
          {"Network.requestWillBeSent", Request("2", "http://h/logo.GIF")},
          {"Network.responseReceived", answered("2")},
          {"Network.loadingFinished", {{"requestId", "2"}}},
          {"Network.responseReceived", answered("1")},
          {"Network.loadingFinished", {{"requestId", "1"}}}},
         {L"<count>1</count>", L"<count>0</count>"}},
        {"a page sent on to an image stops counting",
         {{"Network.requestWillBeSent", Request("1", "http://h/a.html")},
          {"Network.requestWillBeSent", Request("3", "http://h/b.html")},
          {"Network.requestWillBeSent",
           Request("1", "http://h/pic.png", {{"redirectResponse", Response(302, "Found", Json::object())}})},
          {"Network.loadingFinished", {{"requestId", "1"}}},
          {"Network.loadingFailed", {{"requestId", "3"}}}},
         {L"<count>1</count>", L"<count>0</count>"}},
        {"requests of other schemes are not the browser's HTTP traffic",
         {{"Network.requestWillBeSent", Request("1", "data:text/plain,x")},
          {"Network.loadingFinished", {{"requestId", "1"}}}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRecords records;
        std::vector<std::wstring> counts;
        for (const std::wstring& text : Play(records, c.feed))
            if (text.starts_with(L"1 "))
                counts.push_back(text.substr(2));
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(records.OpenRequests(), 0);
    }
}

TEST(CaptureRecords, AMissingUrlReadsQuestionMarks)
{
    CaptureRecords records;
    const auto texts = Play(records, {{"Network.requestWillBeSent", Request("1", "")},
                                      {"Network.responseReceived",
                                       {{"requestId", "1"}, {"response", Response(200, "OK", Json::object())}}},
                                      {"Network.loadingFinished", {{"requestId", "1"}}}});
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].starts_with(L"0 <transaction url=\"???\">")) << kirva::WideToUtf8(texts[0]);
}

TEST(CaptureRecords, ServerTextCannotForgeATransaction)
{
    const std::string forged = "\"><transaction url=\"x";
    CaptureRecords records;
    const auto texts = Play(
        records,
        {{"Network.requestWillBeSent", Request("1", "http://h/a")},
         {"Network.requestWillBeSent",
          Request("1", "http://h/b", {{"redirectResponse", Response(302, forged, {{"Location", forged}})}})},
         {"Network.responseReceived", {{"requestId", "1"}, {"response", Response(200, forged, Json::object())}}},
         {"Network.loadingFinished", {{"requestId", "1"}}}});
    ASSERT_EQ(texts.size(), 3u);
    CXTree tree;
    ASSERT_TRUE(tree.parse(texts[0].substr(2) + texts[1].substr(2)));
    int transactions = 0;
    for (CXTreeIterator it = tree.begin(); it != tree.end(); it = it->nextSibling())
        transactions += it->isNamed(L"transaction");
    EXPECT_EQ(transactions, 2);
    CXTreeNode* response = CXTree::findChild(tree.begin().node(), L"response", nullptr, nullptr, nullptr, true);
    ASSERT_TRUE(response);
    EXPECT_NE(response->text().find(L"Location: \"><transaction url=\"x"), std::wstring::npos);
    CXTreeNode* second = tree.begin()->nextSibling();
    CXTreeNode* page = CXTree::findChild(second, L"response", nullptr, nullptr, nullptr, true);
    ASSERT_TRUE(page);
    EXPECT_STREQ(page->getAttribute(L"statusMsg"), L"\"><transaction url=\"x");
}

TEST(CaptureRecords, TracesShowNoSecrets)
{
    struct Case
    {
        std::wstring text, shown;
    };
    for (const Case& c : std::vector<Case>{
             {L"GET / HTTP/1.1\r\nCookie: s=1\r\nHost: h\r\n", L"GET / HTTP/1.1\r\nCookie: (redacted)\r\nHost: h\r\n"},
             {L"authorization: Basic YTpi\r\nProxy-Authorization: x\r\n",
              L"authorization: (redacted)\r\nProxy-Authorization: (redacted)\r\n"},
             {L"<response>Set-Cookie: s=2; Path=/</response>", L"<response>Set-Cookie: (redacted)</response>"},
             {L"<cookie_set ID=\"3\"><cookie><value>v</value></cookie></cookie_set>",
              L"<cookie_set ID=\"3\">(redacted)</cookie_set>"},
             {L"X-Cookie: kept\r\n", L"X-Cookie: kept\r\n"},
         })
        EXPECT_EQ(RedactSecrets(c.text), c.shown);
}

TEST(CaptureChannel, AFullMailslotNeverBlocksAndLosesNothing)
{
    const std::wstring slotName = L"\\\\.\\mailslot\\KirvaTapTest";
    auto slot = kirva::kernel::DatagramMailslot::Create(slotName, 0);
    ASSERT_TRUE(slot);
    kirva::kernel::Event event(false);
    ChannelNames names;
    names.mailslot[0] = names.mailslot[1] = slotName;
    names.event[0] = names.event[1] = &event;
    CaptureChannel channel(names);
    // Far more than the socket holds: the sends come back at once.
    const std::wstring padding(2000, L'x');
    constexpr int kRecords = 3000;
    for (int i = 0; i < kRecords; ++i)
        channel.Send({i % 2, std::to_wstring(i) + L" " + padding});
    EXPECT_GT(channel.Waiting(), 0u) << "the mailslot took everything: the test shows nothing";
    std::vector<std::wstring> received;
    std::vector<std::uint8_t> message;
    for (int round = 0; round < 1000 && (channel.Waiting() || slot->NextMessageSize()); ++round) {
        while (slot->NextMessageSize() && slot->Read(message))
            received.push_back(kirva::Utf16LEToWide(message.data(), message.size()));
        channel.Flush();
    }
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(received[i], std::to_wstring(i) + L" " + padding) << "in order";
    EXPECT_TRUE(event.IsSet());
}

TEST(CaptureChannel, NoReaderCostsOnlyAWarning)
{
    ChannelNames names;
    names.mailslot[0] = names.mailslot[1] = L"\\\\.\\mailslot\\KirvaTapNobody";
    CaptureChannel channel(names);
    channel.Send({0, L"<transaction url=\"x\"/>"});
    EXPECT_EQ(channel.Waiting(), 0u);
}

}  // namespace
