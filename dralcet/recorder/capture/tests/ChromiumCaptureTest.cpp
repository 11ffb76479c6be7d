// The capture in headless Chromium: pages from a loopback server, the user's
// clicks, mouse moves and typing sent as input events, the page script's
// reports turned into notices and Form steps. Hashes recorded here are found
// again by the player's element search on the live page.
#include "dralcet/recorder/capture/PageCapture.h"
#include "dralcet/recorder/capture/tests/CaptureTesting.h"

#include "common/crypt/CCrypto.h"
#include "dralcet/browser/CdpBrowser.h"
#include "dralcet/browser/DomSearch.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"

#include <gtest/gtest.h>

using namespace dralcet::recorder;
using namespace dralcet::browser;
using kirva::kernel::ThreadMessageQueue;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using namespace std::chrono_literals;

namespace {

const char* const kLinks = R"html(<!DOCTYPE html><html><head><title>Links</title></head><body>
<p>Links</p>
<a id="cancelled" href="/next.htm" onclick="window.ranClick = 1; return false">stays</a>
<a id="keyed" href="#k" onkeydown="window.ranKey = 1">keyed</a>
<a id="plain" href="/plain.htm">plain</a>
<a id="over" href="/o.htm" onmouseover="window.overRan = 1"><img id="pic" src="/pic.gif" width="40" height="40"></a>
<a href="/img.htm"><img id="linked" src="/linked.gif" width="40" height="40"></a>
<div style="height:300px"></div>
</body></html>)html";

const char* const kLogin = R"html(<!DOCTYPE html><html><head><title>Login</title></head><body>
<form action="/members.htm" method="get" onsubmit="document.getElementById('pw').value = ''">
<input type="text" name="user" id="user"><input type="password" name="pw" id="pw">
<input type="text" name="other" id="other" value="same"><input type="email" name="mail" id="mail">
<input type="checkbox" name="stay" id="stay"><select name="lang" id="lang"><option>en</option><option>fr</option>
<option>de</option></select><input type="hidden" name="h" value="1">
<input type="button" id="check" value="Check"><input type="submit" id="go" value="Log in">
</form><p id="empty">empty</p></body></html>)html";

struct Notice
{
    int code;
    CEventRecord record;
};

class Owner : public CaptureOwner
{
public:
    void Notify(CDomEvents&, int code, std::unique_ptr<CEventRecord> record) override
    {
        notices.push_back({code, *record});
    }
    bool AskYesNo(const std::wstring& text, const std::wstring& caption) override
    {
        asked.push_back(text);
        EXPECT_EQ(caption, kImageQuestionCaption);
        return answer;
    }
    std::vector<Notice> notices;
    std::vector<std::wstring> asked;
    bool answer = true;
};

class ChromiumCapture : public dralcet::recorder::testing::ParserFixture
{
protected:
    void SetUp() override
    {
        ParserFixture::SetUp();
        m_server.handle("/links.htm", [](const auto&) { return HttpResponse::text(200, kLinks); });
        m_server.handle("/login.htm", [](const auto&) { return HttpResponse::text(200, kLogin); });
        m_server.handle("/framed.htm", [](const auto&) {
            return HttpResponse::text(200, "<html><body><p>top</p><iframe id=\"f\" src=\"/inner.htm\" width=\"300\" "
                                           "height=\"200\"></iframe></body></html>");
        });
        m_server.handle("/inner.htm", [](const auto&) {
            return HttpResponse::text(200, "<html><body><div><a id=\"in\" href=\"/x.htm\" onclick=\"return false\">in"
                                           "</a></div></body></html>");
        });
        m_server.handle("/members.htm", [](const auto&) { return HttpResponse::text(200, "<html><body>in</body></html>"); });
        std::string error;
        m_engine = CdpBrowser::Start({}, error);
        if (!m_engine)
            GTEST_SKIP() << "no browser: " << error;
        m_window = m_engine->FirstWindow();
        ASSERT_TRUE(m_window);
    }
    void Start(unsigned options)
    {
        m_capture = std::make_unique<CRecorderCapture>(m_engine->browser().client(), m_owner, options, L"");
        std::string error;
        ASSERT_TRUE(m_capture->AttachPage(session(), &error)) << error;
    }
    const std::string& session() { return m_engine->browser().firstSession(); }
    // Messages go to the capture first, then to the browser.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            kirva::kernel::ThreadMessage message;
            if (m_queue.PeekMessage(message)) {
                if (!m_capture || !m_capture->Dispatch(message))
                    m_engine->Dispatch(message);
                continue;
            }
            m_queue.MsgWaitForMultipleObjects({}, 20);
        }
        return true;
    }
    std::optional<Json> Evaluate(const std::string& expression)
    {
        auto answer = m_engine->browser().client().Call(
            "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session());
        if (!answer)
            return std::nullopt;
        return (*answer)["result"].value("value", Json());
    }
    CDomEvents* Loaded(const std::string& url)
    {
        CDomEvents* found = nullptr;
        Pump([&] {
            for (CDomEvents* document : m_capture->Documents(session()))
                if (document->url() == url)
                    found = document;
            return found != nullptr;
        });
        return found;
    }
    CDomEvents* Load(const std::string& path)
    {
        const std::string url = m_server.url(path);
        EXPECT_TRUE(m_window->Navigate(url));
        return Loaded(url);
    }
    int PositionOf(const std::string& id)
    {
        auto value = Evaluate("Array.prototype.indexOf.call(document.all, document.getElementById('" + id + "'))");
        return value && value->is_number_integer() ? value->get<int>() : -1;
    }
    std::pair<double, double> Centre(const std::string& id)
    {
        auto value = Evaluate("(() => { const r = document.getElementById('" + id +
                              "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
        EXPECT_TRUE(value && value->is_array()) << id;
        return {value->at(0).get<double>(), value->at(1).get<double>()};
    }
    void Mouse(const char* type, std::pair<double, double> at)
    {
        Json params = {{"type", type}, {"x", at.first}, {"y", at.second}};
        if (std::string(type) != "mouseMoved")
            params.update({{"button", "left"}, {"clickCount", 1}});
        ASSERT_TRUE(m_engine->browser().client().Call("Input.dispatchMouseEvent", params, session()));
    }
    void Click(const std::string& id)
    {
        const auto at = Centre(id);
        Mouse("mouseMoved", at);
        Mouse("mousePressed", at);
        Mouse("mouseReleased", at);
    }
    void Type(const std::string& id, const std::string& text)
    {
        Click(id);
        ASSERT_TRUE(m_engine->browser().client().Call("Input.insertText", {{"text", text}}, session()));
    }
    // Waits for the notices after a click on an element that is recorded.
    bool Notices(std::size_t count) { return Pump([&] { return m_owner.notices.size() >= count; }); }
    // The player's search finds the element by the recorded hash.
    int FoundByThePlayer(const CEventRecord& record)
    {
        CDomSearch search;
        auto document = m_window->Document();
        auto found = search.DoDOMSearch(document.get(), record.position, record.tagName, record.hash, false);
        return found ? found->position : -1;
    }

    ThreadMessageQueue m_queue;
    HttpTestServer m_server;
    std::unique_ptr<CdpBrowser> m_engine;
    WindowPtr m_window;
    Owner m_owner;
    std::unique_ptr<CRecorderCapture> m_capture;
};

}  // namespace

TEST_F(ChromiumCapture, LinksWithTheirOwnHandlersAreRecordedAndKeepTheirEffect)
{
    Start(capture::kOptionHashing);
    ASSERT_TRUE(Load("/links.htm"));
    Click("cancelled");
    ASSERT_TRUE(Notices(1));
    const Notice first = m_owner.notices[0];
    EXPECT_EQ(first.code, capture::kNotifyClick);
    EXPECT_EQ(first.record.tagName, L"A");
    EXPECT_EQ(first.record.position, PositionOf("cancelled"));
    EXPECT_EQ(first.record.window.session, session());
    EXPECT_EQ(FoundByThePlayer(first.record), first.record.position);
    EXPECT_EQ(Evaluate("window.ranClick"), Json(1)) << "the handler still runs";

    Click("keyed");
    ASSERT_TRUE(Notices(2));
    EXPECT_EQ(m_owner.notices[1].record.position, PositionOf("keyed"));
    EXPECT_EQ(Evaluate("window.ranKey"), Json(1)) << "the key-down handler runs on the click";
    EXPECT_EQ(Evaluate("location.pathname"), Json("/links.htm")) << "onclick returning false cancelled the link";
}

TEST_F(ChromiumCapture, FieldClicksAreNotStepsButButtonsAreAndFormsBecomeOneStep)
{
    kirva::testing::LogCapture log;
    Start(capture::kOptionHashing);
    CDomEvents* document = Load("/login.htm");
    ASSERT_TRUE(document);
    Type("user", "ann");
    Type("pw", "Zq9#secret");
    Type("mail", "ann@example.test");
    Click("stay");
    Click("lang");
    ASSERT_TRUE(Evaluate("(() => { const s = document.getElementById('lang'); s.selectedIndex = 2;"
                         " s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()"));
    Click("check");
    ASSERT_TRUE(Notices(1));
    ASSERT_EQ(m_owner.notices.size(), 1u) << "fields, check boxes and lists are no click steps";
    EXPECT_EQ(m_owner.notices[0].record.tagName, L"INPUT");
    EXPECT_EQ(m_owner.notices[0].record.position, PositionOf("check"));
    EXPECT_EQ(FoundByThePlayer(m_owner.notices[0].record), PositionOf("check"));

    const int user = PositionOf("user"), pw = PositionOf("pw"), stay = PositionOf("stay"), lang = PositionOf("lang"),
              mail = PositionOf("mail");
    Click("go");
    ASSERT_TRUE(Notices(2));
    document->GeneratePendingScriptOutput();
    document->WriteForms(*parser, L"0");
    const std::wstring steps = Steps();
    const std::string text = kirva::WideToUtf8(steps);
    EXPECT_NE(text.find("Pos=\"" + std::to_string(user) + "\">ann</TextInput>"), std::string::npos) << text;
    EXPECT_NE(text.find("Pos=\"" + std::to_string(stay) + "\" state=\"select\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("Pos=\"" + std::to_string(lang) + "\">2</SelectItem>"), std::string::npos) << text;
    EXPECT_EQ(text.find("same"), std::string::npos) << "an untouched field is left out";
    EXPECT_NE(text.find("Pos=\"" + std::to_string(mail) + "\">ann@example.test</TextInput>"),
              std::string::npos)
        << "an e-mail field is a text field";
    EXPECT_EQ(text.find("Zq9#secret"), std::string::npos);
    // The password as typed, although the page emptied the field on submit.
    const std::string marker = "Pos=\"" + std::to_string(pw) + "\">UCPSD_FU";
    const auto at = text.find(marker);
    ASSERT_NE(at, std::string::npos) << text;
    const auto end = text.find('<', at);
    CStdStr clear;
    kirva::crypt::CCrypto crypto;
    ASSERT_TRUE(crypto.decryptString(kirva::AnsiToWide(text.substr(at + marker.size(), end - at - marker.size())), clear));
    EXPECT_EQ(clear, L"Zq9#secret");
    for (const auto& record : log.records())
        EXPECT_EQ(record.text.find(L"Zq9#secret"), std::wstring::npos) << kirva::WideToUtf8(record.text);
}

TEST_F(ChromiumCapture, MouseOversOfAnImageUnderAHandlerButNotOfTheBody)
{
    Start(capture::kOptionMouseOvers);
    ASSERT_TRUE(Load("/links.htm"));
    Mouse("mouseMoved", {300, 380});  // the empty body
    Mouse("mouseMoved", Centre("pic"));
    ASSERT_TRUE(Notices(1));
    EXPECT_EQ(m_owner.notices[0].code, capture::kNotifyMouseOver);
    EXPECT_EQ(m_owner.notices[0].record.tagName, L"IMG");
    EXPECT_EQ(m_owner.notices[0].record.position, PositionOf("pic"));
    EXPECT_EQ(m_owner.notices[0].record.window.session, session()) << "the owner finds the window by it";
    EXPECT_FALSE(m_owner.notices[0].record.window.frame.empty());
}

TEST_F(ChromiumCapture, ImageTestAsksAndKeepsThePage)
{
    Start(0);
    ASSERT_TRUE(Load("/links.htm"));
    m_capture->ArmImageTest();
    Click("linked");
    ASSERT_TRUE(Notices(1));
    EXPECT_EQ(m_owner.notices[0].code, capture::kNotifyImageTest);
    EXPECT_EQ(m_owner.notices[0].record.imageSource, kirva::AnsiToWide(m_server.url("/linked.gif")));
    EXPECT_EQ(m_owner.asked, std::vector<std::wstring>{kirva::AnsiToWide(m_server.url("/linked.gif"))});
    EXPECT_EQ(m_capture->PendingImage(), PositionOf("linked"));
    EXPECT_EQ(Evaluate("location.pathname"), Json("/links.htm")) << "the link did not navigate";

    // No on an image outside a link ends the test; armed again, it asks again.
    m_capture->EndImageTest();
    m_capture->ArmImageTest();
    m_owner.answer = false;
    Click("pic");
    Click("plain");
    ASSERT_TRUE(Notices(2));
    EXPECT_EQ(m_owner.asked.size(), 2u);
    EXPECT_EQ(m_owner.notices[1].code, capture::kNotifyClick) << "the pending image makes this a normal click";
}

TEST_F(ChromiumCapture, ClicksInAFrameNameTheFrameAndItsOwnPositions)
{
    Start(capture::kOptionHashing);
    ASSERT_TRUE(Load("/framed.htm"));
    ASSERT_TRUE(Loaded(m_server.url("/inner.htm")));
    auto tree = m_engine->browser().client().Call("Page.getFrameTree", Json::object(), session());
    ASSERT_TRUE(tree);
    const std::string top = (*tree)["frameTree"]["frame"].value("id", "");
    auto at = Evaluate("(() => { const f = document.getElementById('f').getBoundingClientRect();"
                       " const a = document.getElementById('f').contentDocument.getElementById('in')"
                       ".getBoundingClientRect(); return [f.x + a.x + a.width / 2, f.y + a.y + a.height / 2]; })()");
    ASSERT_TRUE(at && at->is_array());
    const std::pair<double, double> centre{at->at(0).get<double>(), at->at(1).get<double>()};
    Mouse("mousePressed", centre);
    Mouse("mouseReleased", centre);
    ASSERT_TRUE(Notices(1));
    const CEventRecord& record = m_owner.notices[0].record;
    EXPECT_EQ(record.tagName, L"A");
    EXPECT_NE(record.window.frame, top);
    EXPECT_FALSE(record.window.frame.empty());
    EXPECT_EQ(Evaluate("Array.prototype.indexOf.call(document.getElementById('f').contentDocument.all,"
                       " document.getElementById('f').contentDocument.getElementById('in'))"),
              Json(record.position));
    // The window objects tell their documents by the same names.
    EXPECT_EQ(m_window->SessionId(), session());
    EXPECT_EQ(m_window->FrameId(), top);
    const auto frames = m_window->EmbeddedObjects();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(frames[0]);
    EXPECT_EQ(frames[0]->FrameId(), record.window.frame);
    CDomEvents* inner = m_capture->Document(session(), record.window.frame);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->url(), m_server.url("/inner.htm"));
    ASSERT_TRUE(m_capture->Document(session(), top));
    EXPECT_EQ(m_capture->Document(session(), top)->url(), m_server.url("/framed.htm"));
}
