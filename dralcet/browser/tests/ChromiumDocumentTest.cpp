// The same pages read from headless Chromium and from the in-memory document:
// positions, outer HTML, identity texts and hashes agree, so a step hashed on
// one is found on the other. Then the actions on the live page. One browser
// per test; the pages come from a loopback server.
#include "dralcet/browser/BrowserActions.h"
#include "dralcet/browser/CdpBrowser.h"
#include "dralcet/browser/DomSearch.h"
#include "dralcet/browser/MemoryDocument.h"
#include "dralcet/browser/tests/FormPage.h"

#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace dralcet::browser;
using dralcet::browser::fixtures::kForm;
using kirva::kernel::ThreadMessageQueue;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;
using namespace std::chrono_literals;

namespace {

const char* const kLinks = R"html(<!DOCTYPE html><html><head><title>Links</title></head><body>
<p id="top">Some <b>text</b> &amp; more&nbsp;here &lt;tag&gt;</p>
<a href="/a/b.htm" name="n1" id="i1" target="_top" charset="utf-8">one</a>
<a href="rel.htm?x=1&amp;y=2">two</a>
<a href="http://other.test/p.asp?q=1">three</a>
<a href="http://other.test/p.htm;$sid$1">four</a>
<a href="">empty</a><a>none</a><a name="  ">blank</a>
<a href="/e.htm" onclick="return false" onmouseover="x()">events</a>
<div class="d" title="t &quot;q&quot; <b>">a div <i>in</i> it<br>and more</div>
<form action="/go.cgi" id="f"><input type="TEXT" name="q" value="v"><input type="hidden" name="h" value="1">
<input type="image" src="/btn.gif" name="go"><select name="s" id="sel"><option>1</option></select></form>
<input id="outside" value="o"><input form="f" name="owned">
<img src="/Img/Logo.GIF" id="logo"><img src="pics/b.gif" usemap="#m" name="b"><img>
<map name="m"><area href="/m.htm" alt="al" target="t"></map>
<span linktext="/span.htm">sp</span><span>plain span</span>
<table><tr><td>cell</td></tr></table><ul><li>one<li>two</ul><!-- a comment -->
<p>caf&eacute; &#x4e2d;&#25991;</p>
)html";

std::string LinksPage()
{
    std::string page = kLinks;
    for (int i = 0; i < 30; ++i)
        page += "<a href=\"/list/" + std::to_string(i) + ".htm\" id=\"l" + std::to_string(i) + "\">" +
                std::to_string(i) + "</a>\n";
    return page + "</body></html>";
}



class ChromiumDocument : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.handle("/links", [](const auto&) { return HttpResponse::text(200, LinksPage()); });
        m_server.handle("/form", [](const auto&) { return HttpResponse::text(200, kForm); });
        m_server.handle("/moved", [](const auto&) {
            std::string moved = kForm;
            moved.replace(moved.find("<form"), 5, "<p>new</p><p>also new</p><form");
            return HttpResponse::text(200, moved);
        });
        m_server.handle("/cached", [this](const auto&) {
            ++m_cachedFetches;
            return HttpResponse::text(200, "<html><body>cached</body></html>").header("Cache-Control", "max-age=3600");
        });
        std::string error;
        m_engine = CdpBrowser::Start({}, error);
        if (!m_engine)
            GTEST_SKIP() << "no browser: " << error;
        m_window = m_engine->FirstWindow();
        ASSERT_TRUE(m_window);
    }
    std::optional<Json> Evaluate(const std::string& expression)
    {
        auto answer = m_engine->browser().client().Call(
            "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, m_engine->browser().firstSession());
        if (!answer)
            return std::nullopt;
        return (*answer)["result"].value("value", Json());
    }
    // Waits until the window shows the page and it has loaded.
    bool Loaded(const std::string& url)
    {
        return m_engine->PumpUntil(
            [&] { return m_window->DocumentUrl() == url && Evaluate("document.readyState") == Json("complete"); },
            15s);
    }
    bool Load(const std::string& path)
    {
        const std::string url = m_server.url(path);
        return m_window->Navigate(url) && Loaded(url);
    }
    // The position of the element of a tag with that name attribute.
    static int PositionOf(DomDocument& document, const std::string& tag, const std::string& name)
    {
        auto page = document.ElementsOfTag(tag, {});
        if (page)
            for (const auto& element : page->elements)
                if (element.Attribute("name") && *element.Attribute("name") == name)
                    return element.position;
        return -1;
    }

    ThreadMessageQueue m_queue;
    HttpTestServer m_server;
    std::atomic<int> m_cachedFetches{0};
    std::unique_ptr<CdpBrowser> m_engine;
    WindowPtr m_window;
};

}  // namespace

TEST_F(ChromiumDocument, PositionsIdentitiesAndHashesAgreeWithTheMemoryDocument)
{
    ASSERT_TRUE(Load("/links"));
    auto live = m_window->Document();
    ASSERT_TRUE(live);
    MemoryDocument memory(m_server.url("/links"), LinksPage());

    // Every element at the same position with the same outer HTML.
    const auto liveAll = live->OuterHtmls(), memoryAll = memory.OuterHtmls();
    ASSERT_TRUE(liveAll && memoryAll);
    EXPECT_EQ(liveAll->size(), memoryAll->size());
    for (std::size_t i = 0; i < std::min(liveAll->size(), memoryAll->size()); ++i)
        EXPECT_EQ((*liveAll)[i], (*memoryAll)[i]) << "position " << i;

    CDomSearch search;
    int hashed = 0;
    for (const char* tag : {"A", "INPUT", "IMG", "SELECT", "AREA", "SPAN", "DIV", "P"}) {
        for (bool formFields : {false, true}) {
            SCOPED_TRACE(std::string(tag) + (formFields ? " with form fields" : ""));
            // The names the search asks for, so outer HTML comes only where needed.
            std::vector<std::string> names;
            if (search.AttributesOf(tag))
                for (const auto& attribute : *search.AttributesOf(tag))
                    names.push_back(kirva::WideToUtf8(kirva::AsciiLower(kirva::AnsiToWide(attribute.name))));
            const auto livePage = live->ElementsOfTag(tag, names), memoryPage = memory.ElementsOfTag(tag, names);
            ASSERT_TRUE(livePage && memoryPage);
            EXPECT_EQ(livePage->url, memoryPage->url);
            EXPECT_EQ(livePage->count, memoryPage->count);
            ASSERT_EQ(livePage->elements.size(), memoryPage->elements.size());
            for (std::size_t i = 0; i < livePage->elements.size(); ++i) {
                const auto& a = livePage->elements[i];
                const auto& b = memoryPage->elements[i];
                EXPECT_EQ(a.position, b.position);
                EXPECT_EQ(a.tag, b.tag);
                EXPECT_EQ(a.attributes, b.attributes);
                EXPECT_EQ(a.inForm, b.inForm) << a.position;
                EXPECT_EQ(a.formAction, b.formAction) << a.position;
                std::wstring liveIdentity, memoryIdentity;
                const auto liveHash = search.GenerateUniqueString(live.get(), &a, liveIdentity, formFields);
                const auto memoryHash = search.GenerateUniqueString(&memory, &b, memoryIdentity, formFields);
                EXPECT_EQ(liveIdentity, memoryIdentity) << a.position;
                EXPECT_EQ(liveHash, memoryHash) << a.position;
                hashed += !liveHash.empty();
            }
        }
    }
    EXPECT_GT(hashed, 60);

    // A link hashed on the memory document is found on the live page.
    auto link = memory.ElementAt(memory.ElementsOfTag("A", {})->elements.back().position);
    std::wstring identity;
    const std::wstring hash = search.GenerateUniqueString(&memory, &*link, identity, false);
    auto found = CDomSearch().DoDOMSearch(live.get(), 0, L"A", hash, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->position, link->position);
    EXPECT_EQ(found->outerHtml, std::nullopt);  // identified by its attributes: its HTML was not read

    // The page text and the images are those of the memory document too.
    EXPECT_EQ(live->ImageSources()->sources, memory.ImageSources()->sources);
}

TEST_F(ChromiumDocument, ActionsOnTheLivePage)
{
    ASSERT_TRUE(Load("/moved"));
    auto live = m_window->Document();
    MemoryDocument recorded(m_server.url("/form"), kForm);
    CBrowserActions actions;
    auto hashOf = [&](const char* tag, const char* name) {
        auto element = recorded.ElementAt(PositionOf(recorded, tag, name));
        std::wstring identity;
        return CDomSearch().GenerateUniqueString(&recorded, &*element, identity, false);
    };
    auto value = [&](const std::string& name, const std::string& property) {
        return Evaluate("document.getElementsByName('" + name + "')[0]." + property);
    };

    // Found by hash two positions on; the type is tested in any case.
    EXPECT_TRUE(actions.InsertTextIntoForm(live.get(), PositionOf(recorded, "INPUT", "t"), L"typed", hashOf("INPUT", "t")));
    EXPECT_EQ(value("t", "value"), Json("typed"));
    EXPECT_TRUE(actions.InsertTextIntoForm(live.get(), PositionOf(*live, "INPUT", "p"), L"secret", L""));
    EXPECT_EQ(value("p", "value"), Json("secret"));
    EXPECT_FALSE(actions.InsertTextIntoForm(live.get(), PositionOf(*live, "INPUT", "h"), L"x", L""));
    EXPECT_EQ(value("h", "value"), Json(""));
    EXPECT_TRUE(actions.InsertIntoTextArea(live.get(), PositionOf(*live, "TEXTAREA", "ta"), L"area"));
    EXPECT_EQ(value("ta", "value"), Json("area"));

    // Boxes and buttons change without their click handlers.
    EXPECT_TRUE(actions.ChangeCheckBoxState(live.get(), PositionOf(*live, "INPUT", "c"), true));
    EXPECT_TRUE(actions.SelectRadioButton(live.get(), PositionOf(*live, "INPUT", "r"), true));
    EXPECT_EQ(value("c", "checked"), Json(true));
    EXPECT_EQ(value("r", "checked"), Json(true));
    EXPECT_EQ(Evaluate("notes.join(',')"), Json(""));

    // A list fires its onchange, then its onclick; one without handlers fires nothing.
    EXPECT_TRUE(actions.SelectPullDownItem(live.get(), PositionOf(recorded, "SELECT", "s1"), 1, hashOf("SELECT", "s1")));
    EXPECT_EQ(value("s1", "selectedIndex"), Json(1));
    EXPECT_EQ(Evaluate("notes.join(',')"), Json("change,click"));
    EXPECT_TRUE(actions.SelectPullDownItem(live.get(), PositionOf(*live, "SELECT", "s2"), 1, L""));
    EXPECT_EQ(value("s2", "selectedIndex"), Json(1));
    EXPECT_EQ(Evaluate("notes.join(',')"), Json("change,click"));
    // Recorded with a hash that the page no longer has: no fall-back.
    EXPECT_FALSE(actions.SelectPullDownItem(live.get(), PositionOf(*live, "SELECT", "s2"), 0,
                                            CDomSearch::HashOfIdentity(L"gone")));
    EXPECT_EQ(value("s2", "selectedIndex"), Json(1));

    // Text and images.
    EXPECT_TRUE(actions.PresenceOfText(live.get(), false, L"hello"));
    EXPECT_FALSE(actions.PresenceOfText(live.get(), true, L"hello"));
    EXPECT_TRUE(actions.AbsenceOfText(live.get(), true, L"hello"));
    EXPECT_TRUE(actions.ImageOnPage(live.get(), kirva::AnsiToWide(m_server.url("/img/logo.gif"))));
    EXPECT_FALSE(actions.ImageOnPage(live.get(), L"/Img/Logo.GIF"));
}

TEST_F(ChromiumDocument, GoToUrlNavigatesPastTheCache)
{
    // A plain navigation takes the page from the cache.
    ASSERT_TRUE(Load("/cached"));
    ASSERT_TRUE(Load("/form"));
    ASSERT_TRUE(Load("/cached"));
    EXPECT_EQ(m_cachedFetches.load(), 1);
    ASSERT_TRUE(Load("/form"));
    CBrowserActions actions;
    std::wstring error;
    const int before = m_cachedFetches.load();
    ASSERT_TRUE(actions.GoToUrl(kirva::AnsiToWide(m_server.url("/cached")), m_window.get(), error));
    EXPECT_EQ(error, L"");
    EXPECT_TRUE(Loaded(m_server.url("/cached")));
    EXPECT_EQ(m_cachedFetches.load(), before + 1);

    EXPECT_FALSE(actions.GoToUrl(L"http://[bad", m_window.get(), error));
    EXPECT_EQ(error, L"BrowseTo: http://[bad Failed: An Invalid Argument was passed to Navigate. Possibly a bad URL? "
                     L"hr=80070057");
}

// A script run in the page from another thread than the owner (the recorder's
// tool bar does so) that opens a dialog: the owner goes on dispatching, so the
// dialog is seen and answered while the run waits, and the run gets its answer.
TEST_F(ChromiumDocument, DialogOfAScriptRunFromAnotherThreadIsSeenAndAnswered)
{
    ASSERT_TRUE(Load("/form"));
    std::optional<unsigned> dialog;
    m_engine->SetDialogHook([&](unsigned handle) { dialog = handle; });
    std::atomic<bool> done{false};
    bool ran = false;
    std::thread runner([&] {
        ran = m_engine->RunInPage(m_window, "window.kirvaAnswer = confirm('Go on?')");
        done = true;
    });
    bool answered = false;
    const bool finished = m_engine->PumpUntil(
        [&] {
            if (dialog && !answered)
                answered = m_engine->AnswerDialog(*dialog, true);
            return done.load();
        },
        30s);
    runner.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ran);
    EXPECT_EQ(Evaluate("window.kirvaAnswer"), Json(true));
}
