// The steps that act on a page and test it, as the player's object plays
// them: clicks, mouse-overs, forms, text, image and date tests over pages in
// memory whose windows report their loads on the real count mailslot. Each
// step's outcome (result, last failure text, failure record) is taken from
// the interpreter right after the built-in command ran.
#include "dralcet/browser/DomSearch.h"
#include "dralcet/player/DateSteps.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/PlaybackWorker.h"

#include "common/crypt/CCrypto.h"
#include "platform/com/InprocServer.h"
#include "platform/kernel/DatagramMailslot.h"
#include "testing/LogCapture.h"

#include "InterpreterTesting.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace dralcet;
using interpreter_test::Count;
using kirva::kernel::ThreadMessage;

namespace {

const std::string kSite = "http://shop.test";

class PageWindow;

// A page whose clicks do what a browser's would: a link is followed, a
// submit button sends its form's action.
class ClickDocument : public browser::MemoryDocument
{
public:
    ClickDocument(PageWindow& window, std::string url, const std::string& html)
        : MemoryDocument(std::move(url), html), m_window(window)
    {}
    bool Click(int position) override;

private:
    PageWindow& m_window;
};

class PageWindow : public browser::MemoryWindow
{
public:
    std::map<std::string, std::string> pages;
    std::vector<std::shared_ptr<ClickDocument>> documents;  // every page shown, in order

    bool Navigate(const std::string& url) override
    {
        const auto page = pages.find(url);
        Load(url, page == pages.end() ? "<html><body>no such page</body></html>" : page->second);
        CompleteDocument();
        const std::string record = kirva::WideToUtf16LE(L"<count>0</count>");
        kirva::kernel::DatagramMailslot::Write(kReqRespMailslot, record.data(), record.size());
        ReqRespEvent().Set();
        return true;
    }
    browser::DocumentPtr Document() override
    {
        const std::string id = DocumentId();
        if (id != m_id || documents.empty()) {
            m_id = id;
            documents.push_back(std::make_shared<ClickDocument>(*this, DocumentUrl(), OuterHtml().value_or("")));
        }
        return documents.back();
    }
    std::shared_ptr<ClickDocument> Shown() { return std::static_pointer_cast<ClickDocument>(Document()); }

private:
    std::string m_id;
};

bool ClickDocument::Click(int position)
{
    if (!MemoryDocument::Click(position))
        return false;
    const auto element = ElementAt(position);
    if (const std::string* href = element->Attribute("href"))
        m_window.Navigate(*href);
    else if (element->inForm && (element->tag == "BUTTON" || element->Attribute("type")))
        m_window.Navigate(element->formAction);
    return true;
}

struct PageBrowser : browser::MemoryBrowser
{
    explicit PageBrowser(std::shared_ptr<PageWindow> window) { first = std::move(window); }
};

// What a step left behind.
struct Outcome
{
    bool result = false;
    std::wstring errorText;
    std::wstring operation;
    std::wstring details;
};

class PageSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
        Waits().secondMs = 10;
        Waits().scriptEndMs = 1;
        Waits().navigationCycleMs = 10;
        StepTable table;
        // Each built-in command, its outcome noted.
        const auto noted = [this](bool (CInterpreter::*command)(LONG, LONG)) {
            return [this, command](CInterpreter& interpreter, LONG& node, LONG attributes) {
                const bool result = (interpreter.*command)(node, attributes);
                Note(interpreter, result);
                return result;
            };
        };
        table.singleClick = [this](CInterpreter& interpreter, LONG& node, LONG attributes) {
            const bool result = interpreter.DoSingleClick(node, attributes);
            Note(interpreter, result);
            return result;
        };
        table.mouseOver = noted(&CInterpreter::DoMouseOver);
        table.forms = noted(&CInterpreter::DoForms);
        table.textStringTest = noted(&CInterpreter::DoTextStringTest);
        table.imageTest = noted(&CInterpreter::DoImageTest);
        table.today = [this](CInterpreter& interpreter, const std::wstring& format, const std::wstring& offset,
                             const std::wstring&, const std::wstring& targetId) {
            const bool result = interpreter.DoToday(format, offset, targetId);
            Note(interpreter, result);
            return result;
        };
        table.businessDate = [this](CInterpreter& interpreter, const std::wstring& format, const std::wstring& offset,
                                    const std::wstring& holiday, const std::wstring& targetId) {
            const bool result = interpreter.DoBusinessDate(format, offset, holiday, targetId);
            Note(interpreter, result);
            return result;
        };
        SetStepTable(table);
        SetBrowserStarter([this](bool, std::string&) -> std::unique_ptr<browser::BrowserEngine> {
            m_window = std::make_shared<PageWindow>();
            m_window->pages = m_pages;
            return std::make_unique<PageBrowser>(m_window);
        });
        SetMessageObserver([this](bool watcher, const ThreadMessage& m) {
            std::lock_guard guard(m_lock);
            if (!watcher && m.message == WM_SENDFEEDBACK_TO_CLIENT)
                m_feedback.push_back(m.text);
            if (!watcher && m.message == WM_CLICK_MODAL_DIALOG)
                m_dialogs.push_back(m.text);
        });
    }
    void TearDown() override
    {
        m_player.reset();
        SetStepTable({});
        SetBrowserStarter(nullptr);
        SetMessageObserver(nullptr);
        SetDateClock(nullptr);
        Waits() = PlayerWaits{};
        std::lock_guard guard(ProcessState().lock);
        ProcessState().currentLogName.clear();
    }
    void Note(CInterpreter& interpreter, bool result)
    {
        Outcome outcome{result, interpreter.errorText(), {}, {}};
        if (const DBReportInfo* report = interpreter.report()) {
            outcome.operation = report->failedOperation;
            outcome.details = report->failedOperationDetails;
        }
        std::lock_guard guard(m_lock);
        m_outcomes.push_back(outcome);
    }
    // The log of a package that opens the page and plays the steps; a task
    // id keeps the failure record.
    std::string Play(const std::string& html, const std::wstring& steps, const std::wstring& metadata = L"")
    {
        m_pages[kSite + "/page"] = html;
        {
            std::lock_guard guard(m_lock);
            m_outcomes.clear();
            m_feedback.clear();
            m_dialogs.clear();
        }
        m_player.reset();
        m_player = kirva::com::MakeComObject<CPlayBackMain>();
        m_player->FinalConstruct();
        const std::wstring package = L"<Package><metadata>" + metadata +
                                     L"</metadata><SCRIPT NAME=\"s\"><ACTION><BROWSETO TARGETID=\"0\" URLREFERENCE=\"" +
                                     kirva::AnsiToWide(kSite) + L"/page\"/>" + steps + L"</ACTION></SCRIPT></Package>";
        EXPECT_GE(player_test::PlayToEnd(*m_player, package, 5), 0) << "the run did not end";
        return player_test::ResultsOf(*m_player);
    }
    std::vector<Outcome> Outcomes()
    {
        std::lock_guard guard(m_lock);
        return m_outcomes;
    }
    Outcome Last()
    {
        const auto all = Outcomes();
        return all.empty() ? Outcome{false, L"<no step>", {}, {}} : all.back();
    }
    std::vector<std::wstring> Feedback()
    {
        std::lock_guard guard(m_lock);
        return m_feedback;
    }
    std::vector<std::wstring> Dialogs()
    {
        std::lock_guard guard(m_lock);
        return m_dialogs;
    }
    bool Fed(const std::wstring& text)
    {
        const auto all = Feedback();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    static std::string Entry(const std::string& text, const char* result)
    {
        return "<TypeTarget>" + text + "</TypeTarget>\n\t\t<Result>" + result + "</Result>";
    }

    std::map<std::string, std::string> m_pages;
    std::shared_ptr<PageWindow> m_window;
    std::mutex m_lock;
    std::vector<Outcome> m_outcomes;
    std::vector<std::wstring> m_feedback;
    std::vector<std::wstring> m_dialogs;
    kirva::com::ComPtr<CPlayBackMain> m_player;
};

std::wstring Click(const std::wstring& type, int position, const std::wstring& extra = L"",
                   const std::wstring& target = L"0")
{
    return L"<SINGLECLICK TARGETID=\"" + target + L"\"><ELEMENTTYPE>" + type + L"</ELEMENTTYPE><ELEMENTID>" +
           std::to_wstring(position) + L"</ELEMENTID>" + extra + L"</SINGLECLICK>";
}

std::wstring Complete(const std::string& path)
{
    return L"<DOCUMENTCOMPLETE TARGETID=\"0\" URL=\"" + kirva::AnsiToWide(kSite + path) + L"\"/>";
}

// The hash the recorder gives the element at a position of the page.
std::wstring HashAt(const std::string& html, int position)
{
    browser::MemoryDocument document(kSite + "/page", html);
    const auto element = document.ElementAt(position);
    std::wstring identity;
    return browser::CDomSearch().GenerateUniqueString(&document, &*element, identity, false);
}

// html 0, head 1, body 2, then the page's elements from 3.
const std::string kLinks = "<html><head></head><body><p>x</p><a href=\"" + kSite +
                           "/next\">next</a><span onclick=\"n()\">stay</span><input type=\"submit\" value=\"Go\">"
                           "</body></html>";

TEST_F(PageSteps, SingleClickOutcomes)
{
    m_pages[kSite + "/next"] = "<html><body>next page</body></html>";
    struct Case
    {
        const char* name;
        std::wstring steps;
        bool result;
        std::string entry;      // the step's action entry, or nothing
        std::wstring error;     // last failure text
        std::wstring operation;
        std::wstring details;
    };
    const std::vector<Case> cases{
        {"no element type", L"<SINGLECLICK TARGETID=\"0\"><ELEMENTID>4</ELEMENTID></SINGLECLICK>", false,
         Entry("SingleClick script does not contain enough information to continue.", "Failed"),
         L"SingleClick script does not contain enough information to continue.", L"SingleClick",
         L"Not enough information in the script."},
        {"no children at all", L"<SINGLECLICK TARGETID=\"0\"/>", false,
         Entry("SingleClick script does not contain enough information to continue.", "Failed"),
         L"SingleClick script does not contain enough information to continue.", L"SingleClick",
         L"Not enough information in the script."},
        {"a window that does not exist", Click(L"A", 4, L"", L"3"), false,
         Entry("SingleClick script has specified an invalid target window 3", "Failed"),
         L"SingleClick script has specified an invalid target window 3", L"SingleClick",
         L"The specified frame/window does not exist."},
        {"no element at the position", Click(L"A", 40), false, Entry("DoSingleClick - Item does not exist.", "Failed"),
         L"DoSingleClick - Item does not exist.", L"SingleClick", L"DoSingleClick - Item does not exist."},
        {"another tag at the position", Click(L"IMG", 4), false, Entry("DoSingleClick - Item does not exist.", "Failed"),
         L"DoSingleClick - Item does not exist.", L"SingleClick", L"DoSingleClick - Item does not exist."},
        {"a click that loads nothing while a load is expected", Click(L"SPAN", 5) + Complete("/page"), false,
         Entry("DoSingleClick - Timed Out waiting for Internet Explorer.", "Failed"),
         L"DoSingleClick - Timed Out waiting for Internet Explorer.", L"SingleClick",
         L"DoSingleClick - Timed Out waiting for Internet Explorer."},
        {"the link loads another page than expected", Click(L"A", 4) + Complete("/elsewhere"), false,
         Entry("SingleClick on A elementid 4", "Success"), L"URL Validation", L"URL Validation",
         L"URL Validation Failed"},
        {"the link loads the expected page", Click(L"a", 4) + Complete("/next"), true,
         Entry("SingleClick on a elementid 4", "Success"), L"", L"", L""},
        {"two element ids: the first counts", L"<SINGLECLICK><ELEMENTTYPE>A</ELEMENTTYPE><ELEMENTID>4</ELEMENTID>"
                                              L"<ELEMENTID>5</ELEMENTID></SINGLECLICK>" + Complete("/next"),
         true, Entry("SingleClick on A elementid 4", "Success"), L"", L"", L""},
        {"\"submit\" takes an input", Click(L"submit", 6), true, "", L"", L"", L""},
        {"\"submit\" takes a link as well", Click(L"SUBMIT", 4) + Complete("/next"), true,
         Entry("SingleClick on SUBMIT elementid 4", "Success"), L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = Play(kLinks, c.steps);
        EXPECT_TRUE(interpreter_test::WellFormed(log)) << log;
        const Outcome outcome = Last();
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.errorText, c.error);
        EXPECT_EQ(outcome.operation, c.operation);
        EXPECT_EQ(outcome.details, c.details);
        // The browse-to's entry and, when the step writes one, the step's.
        EXPECT_EQ(Count(log, "<Action>") - Count(log, "Validate URL"), c.entry.empty() ? 1u : 2u) << log;
        if (!c.entry.empty()) {
            EXPECT_NE(log.find(c.entry), std::string::npos) << log;
        }
    }
}

TEST_F(PageSteps, SingleClickEntriesAndTheClickItself)
{
    m_pages[kSite + "/next"] = "<html><body>next page</body></html>";
    // Failures of a step that found nothing to click: a fresh stamp, no response time.
    std::string log = Play(kLinks, Click(L"A", 40));
    EXPECT_NE(log.find(Entry("DoSingleClick - Item does not exist.", "Failed") + "\n\t\t<ResponseTime>n/a"),
              std::string::npos)
        << log;
    // A time-out keeps the step's stamp and has no response time.
    log = Play(kLinks, Click(L"SPAN", 5) + Complete("/page"));
    EXPECT_NE(log.find(Entry("DoSingleClick - Timed Out waiting for Internet Explorer.", "Failed") + "\n\t</Action>"),
              std::string::npos)
        << log;
    ASSERT_EQ(m_window->documents.size(), 1u);
    EXPECT_EQ(m_window->documents[0]->fired, (std::vector<browser::MemoryDocument::Fired>{{5, "onclick"}}));
    // A loaded page: the response time since the click.
    log = Play(kLinks, Click(L"A", 4) + Complete("/next"));
    EXPECT_TRUE(std::regex_search(
        log, std::regex("SingleClick on A elementid 4</TypeTarget>\\n\\t\\t<Result>Success</Result>\\n\\t\\t"
                        "<ResponseTime>[ 0-9]{6}</ResponseTime>")))
        << log;
    EXPECT_EQ(m_window->DocumentUrl(), kSite + "/next");
    EXPECT_EQ(Count(log, "<Severity> Passed</Severity>"), 1u) << log;
    // The action goes on after a click that expects no load, which writes no entry.
    log = Play(kLinks, Click(L"SPAN", 5) + L"<TEST><TEXTSTRING>stay</TEXTSTRING></TEST>");
    EXPECT_EQ(Count(log, "SingleClick"), 0u) << log;
    EXPECT_EQ(Count(log, "CS for presence of"), 1u) << log;
}

TEST_F(PageSteps, AMovedElementIsClickedWithAWarning)
{
    m_pages[kSite + "/next"] = "<html><body>next page</body></html>";
    // Recorded at position 4; two paragraphs more push the link to 6.
    const std::wstring hash = HashAt(kLinks, 4);
    const std::string moved = "<html><head></head><body><p>x</p><p>y</p><p>z</p><a href=\"" + kSite +
                              "/next\">next</a></body></html>";
    kirva::testing::LogCapture capture;
    const std::string log = Play(moved, Click(L"A", 4, L"<ELEMENTHASH>" + hash + L"</ELEMENTHASH>") + Complete("/next"));
    EXPECT_TRUE(Last().result);
    EXPECT_NE(log.find(Entry("WARNING - SingleClicked on A position 6 (Script position is 4)", "Success")),
              std::string::npos)
        << log;
    EXPECT_TRUE(capture.contains(kirva::log::TRACE, L"CInterpreter::DoSingleClick() - Element has been moved from 4 to 6"));
    EXPECT_EQ(m_window->DocumentUrl(), kSite + "/next");
}

TEST_F(PageSteps, SetTimeoutHoldsForTheRestOfTheRun)
{
    std::vector<int> limits;
    StepTable table = CurrentStepTable();
    const StepCommand click = table.singleClick;
    table.singleClick = [&](CInterpreter& interpreter, LONG& node, LONG attributes) {
        const bool result = click(interpreter, node, attributes);
        limits.push_back(interpreter.TargetTable()->IdleLimit());
        return result;
    };
    SetStepTable(table);
    Play(kLinks, Click(L"SPAN", 5, L"<SETTIMEOUT>30</SETTIMEOUT>") + Click(L"SPAN", 5) + Click(L"SPAN", 5, L"<SETTIMEOUT></SETTIMEOUT>"));
    EXPECT_EQ(limits, (std::vector<int>{30, 30, 30}));
}

TEST_F(PageSteps, ADialogIsAnnouncedBeforeTheClick)
{
    m_pages[kSite + "/next"] = "<html><body>next page</body></html>";
    Play(kLinks, Click(L"A", 4) + Complete("/next") + L"<DIALOGCLICK WINDOWTITLE=\"Leave?\" BUTTONID=\"1\"/>");
    EXPECT_EQ(Dialogs(), (std::vector<std::wstring>{L"Leave?\n1"}));
    EXPECT_TRUE(Last().result);
}

TEST_F(PageSteps, MouseOver)
{
    const std::string page = "<html><head></head><body><p>x</p><span onmouseover=\"m()\">menu</span></body></html>";
    const auto over = [](const std::wstring& target, const std::wstring& children) {
        return L"<MOUSEOVER TARGETID=\"" + target + L"\">" + children + L"</MOUSEOVER>";
    };
    struct Case
    {
        const char* name;
        std::wstring steps;
        bool result;
        std::string entry;
        std::wstring error;
        std::vector<browser::MemoryDocument::Fired> fired;
    };
    const std::vector<Case> cases{
        {"the element gets the event", over(L"0", L"<ELEMENTTYPE>SPAN</ELEMENTTYPE><ELEMENTID>4</ELEMENTID>"), true,
         Entry("MouseOver on SPAN at 4", "Success"), L"", {{4, "onmouseover"}}},
        {"no element id works on position 0", over(L"0", L"<ELEMENTTYPE>HTML</ELEMENTTYPE>"), true,
         Entry("MouseOver on HTML at 0", "Success"), L"", {{0, "onmouseover"}}},
        {"an empty target id names no window", over(L"", L"<ELEMENTTYPE>SPAN</ELEMENTTYPE><ELEMENTID>4</ELEMENTID>"),
         false, Entry("MouseOver on SPAN at 4", "Failed"), L"MouseOver on element 4 failed.", {}},
        {"no element of the tag there", over(L"0", L"<ELEMENTTYPE>A</ELEMENTTYPE><ELEMENTID>4</ELEMENTID>"), false,
         Entry("MouseOver on A at 4", "Failed"), L"MouseOver on element 4 failed.", {}},
        {"no element type", over(L"0", L"<ELEMENTID>4</ELEMENTID>"), false, "",
         L"The script does not contain enough information for a mouse over.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = Play(page, c.steps);
        const Outcome outcome = Last();
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.errorText, c.error);
        EXPECT_EQ(Count(log, "<Action>"), c.entry.empty() ? 1u : 2u) << log;
        if (!c.entry.empty()) {
            EXPECT_NE(log.find(c.entry + "\n\t\t<ResponseTime>n/a"), std::string::npos) << log;
        }
        EXPECT_EQ(m_window->Shown()->fired, c.fired);
    }
    // Missing data records its details; a failed look-up keeps the details it finds.
    Play(page, over(L"0", L"<ELEMENTID>4</ELEMENTID>"));
    EXPECT_EQ(Last().operation, L"MouseOver");
    EXPECT_EQ(Last().details, L"MouseOver - Script does not contain enough information.");
    Play(page, Click(L"A", 40) + L"<MOUSEOVER TARGETID=\"0\"><ELEMENTTYPE>A</ELEMENTTYPE></MOUSEOVER>");
    EXPECT_TRUE(Outcomes().size() == 1u) << "the failed click ends the action";
    Play(page, L"<MOUSEOVER TARGETID=\"\"><ELEMENTTYPE>A</ELEMENTTYPE></MOUSEOVER>");
    EXPECT_EQ(Last().operation, L"MouseOver");
    EXPECT_EQ(Last().details, L"");
    EXPECT_TRUE(Fed(L"MouseOver on A at 0"));
}

TEST_F(PageSteps, TextTests)
{
    const std::string page = "<html><body><p>Welcome Back, Ann</p></body></html>";
    const auto test = [](const std::wstring& attributes, const std::wstring& text) {
        return L"<TEST><TEXTSTRING" + attributes + L">" + text + L"</TEXTSTRING></TEST>";
    };
    struct Case
    {
        const char* name;
        std::wstring steps;
        bool result;
        std::string entry;
    };
    const std::vector<Case> cases{
        {"presence, case counts", test(L"", L"Welcome"), true, "CS for presence of &quot;Welcome&quot; in window 0."},
        {"presence, case counts, wrong case", test(L" exists=\"true\"", L"welcome"), false,
         "CS for presence of &quot;welcome&quot; in window 0."},
        {"TRUE and No: presence in any case", test(L" exists=\"TRUE\" cs=\"No\"", L"welcome back"), true,
         "CIS for presence of &quot;welcome back&quot; in window 0. "},
        {"absence passes when the text is not there", test(L" exists=\"false\"", L"Goodbye"), true,
         "CS for absence of &quot;Goodbye&quot; in window 0."},
        {"absence in any case fails on another case", test(L" exists=\"no\" cs=\"no\"", L"ANN"), false,
         "CIS for absence of &quot;ANN&quot; in window 0. "},
        {"absence, case counts", test(L" exists=\"false\" cs=\"yes\"", L"ANN"), true,
         "CS for absence of &quot;ANN&quot; in window 0."},
        {"no text", test(L"", L""), false, "TextString Test - Script does not contain enough information."},
        {"unknown window", test(L" targetid=\"4\"", L"Welcome"), false,
         "TextString Test - Script specified unknown window: 4."},
        {"markup in the text is escaped", test(L"", L"a &lt;b&gt; &amp; c"), false,
         "CS for presence of &quot;a &lt;b&gt; &amp; c&quot; in window 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = Play(page, c.steps);
        EXPECT_TRUE(interpreter_test::WellFormed(log)) << log;
        const Outcome outcome = Last();
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_NE(log.find(Entry(c.entry, c.result ? "Success" : "Failed") + "\n\t\t<ResponseTime>n/a"),
                  std::string::npos)
            << log;
        // The last failure text is the action text, also for a test that passed.
        EXPECT_FALSE(outcome.errorText.empty());
        EXPECT_EQ(outcome.operation, c.result ? L"" : L"TextTest");
        EXPECT_EQ(outcome.details, c.result ? L"" : outcome.errorText);
        EXPECT_TRUE(Fed(outcome.errorText));
    }
}

TEST_F(PageSteps, ImageTests)
{
    const std::string page = "<html><body><img src=\"/img/Logo.gif\"></body></html>";
    const auto test = [](const std::wstring& attributes, const std::wstring& url) {
        return L"<TEST><IMAGE" + attributes + L">" + url + L"</IMAGE></TEST>";
    };
    const std::wstring logo = kirva::AnsiToWide(kSite) + L"/img/logo.GIF";
    std::string log = Play(page, test(L"", logo));
    EXPECT_TRUE(Last().result);
    EXPECT_EQ(Last().errorText, L"Testing for Image \"" + logo + L"\" succeeded.");
    EXPECT_NE(log.find(Entry("ImageTest src: <URL>" + kirva::WideToUtf8(logo) + "</URL> in 0 ", "Success")),
              std::string::npos)
        << log;

    log = Play(page, test(L" targetid=\"0\"", L"/img/Logo.gif"));
    EXPECT_FALSE(Last().result);
    EXPECT_EQ(Last().errorText, L"Testing for Image \"/img/Logo.gif\" failed.");
    EXPECT_EQ(Last().operation, L"ImageTest");
    EXPECT_EQ(Last().details, L"Testing for Image \"/img/Logo.gif\" failed.");
    EXPECT_NE(log.find(Entry("ImageTest src: <URL>/img/Logo.gif</URL> in 0 ", "Failed")), std::string::npos) << log;

    // No text: a failed test of an empty URL.
    log = Play(page, test(L"", L""));
    EXPECT_FALSE(Last().result);
    EXPECT_EQ(Last().errorText, L"Testing for Image \"\" failed.");

    // A window that does not exist: only the run-time error.
    kirva::testing::LogCapture capture;
    log = Play(page, test(L" targetid=\"2\"", logo));
    EXPECT_FALSE(Last().result);
    EXPECT_EQ(Count(log, "ImageTest"), 0u) << log;
    EXPECT_EQ(Last().operation, L"");
    EXPECT_TRUE(capture.containsError(L"Internal Error Getting Browser pointer"));
}

// Local noon of a day, for the date tests' clock.
std::time_t Noon(int year, int month, int day)
{
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = 12;
    date.tm_isdst = -1;
    return std::mktime(&date);
}

std::wstring DateTest(const std::wstring& type, const std::wstring& format, const std::wstring& offset,
                      const std::wstring& extra = L"")
{
    return L"<TEST><DATE TARGETID=\"0\"><TYPE>" + type + L"</TYPE><FORMAT>" + format + L"</FORMAT><OFFSET>" + offset +
           L"</OFFSET>" + extra + L"</DATE></TEST>";
}

TEST_F(PageSteps, DateTests)
{
    struct Case
    {
        const char* name;
        std::time_t today;
        std::wstring step;
        std::string page;  // the date the page shows
        bool result;
        std::string entry;
    };
    const std::vector<Case> cases{
        {"today", Noon(2004, 3, 5), DateTest(L"today", L"DD, MM dd YY", L""), "Friday, March 05 2004", true,
         "Date Test (Today) for &quot;Friday, March 05 2004&quot; in window 0."},
        {"today in any case", Noon(2004, 3, 5), DateTest(L"today", L"sd am YY", L""), "5 MAR 2004", true,
         "Date Test (Today) for &quot;5 Mar 2004&quot; in window 0."},
        {"tomorrow on New Year's Eve", Noon(2004, 12, 31), DateTest(L"today", L"dd/mm/YY", L"+1d"), "01/01/2005", true,
         "Date Test (Today) for &quot;01/01/2005&quot; in window 0."},
        {"a page with another date", Noon(2004, 3, 5), DateTest(L"today", L"dd/mm/YY", L""), "04/03/2004", false,
         "Date Test (Today) for &quot;05/03/2004&quot; in window 0."},
        {"the business day before a Monday", Noon(2004, 3, 8), DateTest(L"bd", L"DD dd/mm/YY", L"-1d"),
         "Friday 05/03/2004", true, "The Business Day Test(-1d)  for &quot;Friday 05/03/2004&quot; in window 0."},
        {"no offset on a Saturday", Noon(2004, 3, 6), DateTest(L"bd", L"dd/mm/YY", L""), "05/03/2004", true,
         "The Business Day Test(-0d)  for &quot;05/03/2004&quot; in window 0."},
        {"the day after a Friday before a holiday Monday", Noon(2004, 3, 5),
         DateTest(L"bd", L"dd/mm/YY", L"+1d", L"<HOLIDAY>08/03</HOLIDAY>"), "09/03/2004", true,
         "The Business Day Test(+1d)  for &quot;09/03/2004&quot; in window 0."},
        {"a failed business day", Noon(2004, 3, 8), DateTest(L"bd", L"dd/mm/YY", L"-1d"), "08/03/2004", false,
         "The Business Day Test(-1d)  for &quot;05/03/2004&quot; in window 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDateClock([&] { return c.today; });
        const std::string log = Play("<html><body>Updated " + c.page + "</body></html>", c.step);
        const Outcome outcome = Last();
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_NE(log.find(Entry(c.entry, c.result ? "Success" : "Failed") + "\n\t\t<ResponseTime>n/a"),
                  std::string::npos)
            << log;
        const bool today = c.step.find(L"today") != std::wstring::npos;
        if (c.result) {
            // A passed test leaves the failure record as it was.
            EXPECT_EQ(outcome.operation, L"");
            EXPECT_EQ(outcome.errorText, L"");
        } else {
            EXPECT_EQ(outcome.operation, today ? L"TodayDateTest" : L"Last Business Day Test");
            EXPECT_EQ(outcome.errorText.find(today ? L"Today Test failed looking for date: "
                                                   : L"The Business Day Test for \""),
                      0u);
        }
    }
    // A window that does not exist.
    const std::string log =
        Play("<html><body>x</body></html>", L"<TEST><DATE TARGETID=\"6\"><TYPE>bd</TYPE><FORMAT>dd</FORMAT></DATE></TEST>");
    EXPECT_EQ(Last().errorText, L"Date Test - Script specified unknown window: 6.");
    EXPECT_EQ(Last().operation, L"Last Business Day Test");
    EXPECT_NE(log.find(Entry("Date Test - Script specified unknown window: 6.", "Failed")), std::string::npos) << log;
}

// A login form: user 4, password 5, remember-me box 6, list 7 (8 and 9 its
// items), text area 10, submit 11.
const std::string kForm = "<html><head></head><body><form action=\"" + kSite +
                          "/in\"><input type=\"text\" name=\"user\"><input type=\"password\" name=\"pw\">"
                          "<input type=\"checkbox\" name=\"keep\"><select name=\"s\"><option>a</option>"
                          "<option>b</option></select><textarea name=\"t\"></textarea>"
                          "<input type=\"submit\" value=\"Sign in\"></form></body></html>";

std::wstring Form(const std::wstring& fields, const std::wstring& target = L"0")
{
    return L"<FORM TARGETID=\"" + target + L"\">" + fields + L"</FORM>";
}

TEST_F(PageSteps, FormFields)
{
    struct Case
    {
        const char* name;
        std::wstring steps;
        bool result;
        std::vector<std::string> entries;  // "text|Result" in order
        std::wstring operation;
        std::wstring details;
    };
    const std::vector<Case> cases{
        {"no fields", Form(L""), false, {}, L"", L""},
        {"a failing text input, then a box that is checked",
         Form(L"<TEXTINPUT pos=\"6\">x</TEXTINPUT><CHECKBOX pos=\"6\" state=\"SELECT\"/>"), true,
         {"Inserting Text &quot;x&quot; into TargetId 0 + Pos 6|Failed",
          "Selecting Checkbox in TargetId: 0 + Pos 6|Success"},
         L"TextInput", L"Failed to insert \"x\" in window 0, at position: 6"},
        {"a failing list ends the form",
         Form(L"<SELECTITEM pos=\"4\">1</SELECTITEM><TEXTINPUT pos=\"4\">ann</TEXTINPUT>"), false,
         {"Selecting PulldownItem 1 into TargetId: 0 + Pos 4|Failed"}, L"SelectItem",
         L"Selecting PulldownItem 1 into TargetId: 0 + Pos 4"},
        {"every kind", Form(L"<TEXTINPUT pos=\"4\">ann</TEXTINPUT><SELECTITEM pos=\"7\">1</SELECTITEM>"
                            L"<TEXTAREA pos=\"10\">hi</TEXTAREA><CHECKBOX pos=\"6\" state=\"deselect\"/>"),
         true,
         {"Inserting Text &quot;ann&quot; into TargetId 0 + Pos 4|Success",
          "Selecting PulldownItem 1 into TargetId: 0 + Pos 7|Success",
          "Inserting Text &quot;hi&quot; into TargetId: 0 at  position 10.|Success",
          "DeSelecting Checkbox in TargetId: 0 + Pos 6|Success"},
         L"", L""},
        {"a radio button that is none", Form(L"<RADIOBUTTON pos=\"6\" state=\"select\"/>"), false,
         {"Selecting RadioButton in TargetId: 0 + Pos 6|Failed"}, L"RadioButton",
         L"Selecting RadioButton in TargetId: 0 + Pos 6"},
        {"a field without pos is left alone",
         Form(L"<TEXTINPUT hash=\"\">ann</TEXTINPUT><SHOUT pos=\"4\">x</SHOUT><TEXTINPUT>bob</TEXTINPUT>"), false,
         {"Inserting Text &quot;ann&quot; into TargetId 0 + Pos 0|Failed"}, L"TextInput",
         L"Failed to insert \"ann\" in window 0, at position: 0"},
        {"an unknown window", Form(L"<TEXTINPUT pos=\"4\">ann</TEXTINPUT>", L"9"), false,
         {"Unable to locate browser window: 9|Failed"}, L"Form",
         L"Form Completion. The specified target id does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = Play(kForm, c.steps);
        EXPECT_TRUE(interpreter_test::WellFormed(log)) << log;
        const Outcome outcome = Last();
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.operation, c.operation);
        EXPECT_EQ(outcome.details, c.details);
        std::vector<std::string> entries;
        const std::regex entry("<TypeTarget>([^<]*)</TypeTarget>\\n\\t\\t<Result>(\\w+)</Result>");
        for (auto it = std::sregex_iterator(log.begin(), log.end(), entry); it != std::sregex_iterator(); ++it)
            if ((*it)[1].str().rfind("BrowseTo", 0) != 0)
                entries.push_back((*it)[1].str() + "|" + (*it)[2].str());
        EXPECT_EQ(entries, c.entries) << log;
    }
    // What the last form did to the page.
    Play(kForm, Form(L"<TEXTINPUT pos=\"4\">ann</TEXTINPUT><SELECTITEM pos=\"7\">1</SELECTITEM>"
                     L"<TEXTAREA pos=\"10\">hi</TEXTAREA><CHECKBOX pos=\"6\" state=\"SELECT\"/>"));
    const auto page = m_window->Shown();
    EXPECT_EQ(page->Value(4), "ann");
    EXPECT_EQ(page->SelectedIndex(7), 1);
    EXPECT_EQ(page->Value(10), "hi");
    EXPECT_TRUE(page->Checked(6));
    Play(kForm, Form(L"<CHECKBOX pos=\"6\"/>"));
    EXPECT_FALSE(m_window->Shown()->Checked(6));
}

TEST_F(PageSteps, AFormWaitsForTheLoadItAnnounces)
{
    m_pages[kSite + "/in"] = "<html><body>signed in</body></html>";
    // Filled, then the click sends it: the form's own wait finds no load.
    kirva::testing::LogCapture capture;
    Play(kForm, Form(L"<TEXTINPUT pos=\"4\">ann</TEXTINPUT>") + Complete("/page") + Click(L"INPUT", 11) +
                    Complete("/in") + L"<TEST><TEXTSTRING>signed in</TEXTSTRING></TEST>");
    auto outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].result && outcomes[1].result && outcomes[2].result);
    EXPECT_TRUE(capture.contains(kirva::log::TRACE, L"CInterpreter::DoForm() - Waiting for Stop Requested"));
    // A form without fields fails, and still waits.
    kirva::testing::LogCapture second;
    Play(kForm, Form(L"") + Complete("/page"));
    outcomes = Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].result);
    EXPECT_TRUE(second.contains(kirva::log::TRACE, L"CInterpreter::DoForm() - Waiting for Stop Requested"));
}

std::wstring Escaped(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text)
        out += c == L'&' ? std::wstring(L"&amp;") : c == L'<' ? std::wstring(L"&lt;") : std::wstring(1, c);
    return out;
}

TEST_F(PageSteps, PasswordsReachThePageOnly)
{
    const std::wstring password = L"Tr0ub4dor&3";
    kirva::crypt::CCrypto crypto;
    ASSERT_TRUE(crypto.init());
    CStdStr cipher;
    ASSERT_TRUE(crypto.encryptString(password, cipher));
    struct Case
    {
        const char* name;
        std::wstring stored;
        std::string inPage;
    };
    const std::vector<Case> cases{
        {"enciphered", L"UCPSD_FU" + cipher, kirva::WideToUtf8(password)},
        {"plain", password, kirva::WideToUtf8(password)},
        {"a cipher that does not decipher", L"UCPSD_FU12Z", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kirva::testing::LogCapture capture;
        // The field at 6 takes no text: the failure is recorded too.
        const std::string log =
            Play(kForm, Form(L"<PASSWORD pos=\"5\">" + Escaped(c.stored) + L"</PASSWORD><PASSWORD pos=\"6\">" +
                             Escaped(c.stored) + L"</PASSWORD><CHECKBOX pos=\"6\" state=\"select\"/>"));
        EXPECT_EQ(m_window->Shown()->Value(5), c.inPage);
        EXPECT_NE(log.find(Entry("Inserting Password: &quot;********&quot; into TargetId 0 + Pos 5", "Success")),
                  std::string::npos)
            << log;
        const auto outcomes = Outcomes();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].operation, L"TextInput");
        EXPECT_EQ(outcomes[0].details, L"Failed to insert \"********\" in window 0, at position: 6");
        EXPECT_EQ(outcomes[0].errorText, L"Inserting Password: \"********\" into TargetId 0 + Pos 6");
        if (c.inPage.empty()) {
            EXPECT_TRUE(capture.contains(kirva::log::WARNING, L"Verify failed at\ninterpreter\nLine "));
        }
        for (const std::wstring& secret : {password, std::wstring(cipher), std::wstring(L"UCPSD_FU")}) {
            EXPECT_EQ(log.find(kirva::WideToUtf8(secret)), std::string::npos) << log;
            for (const std::wstring& text : Feedback())
                EXPECT_EQ(text.find(secret), std::wstring::npos) << kirva::WideToUtf8(text);
            for (const auto& record : capture.records())
                EXPECT_EQ(record.text.find(secret), std::wstring::npos) << kirva::WideToUtf8(record.text);
        }
    }
}

}  // namespace
