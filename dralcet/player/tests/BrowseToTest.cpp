// The browse-to step as the player's object plays it: a browser over
// in-memory pages whose windows report their requests on the real count
// mailslot, the built-in browse-to and completion commands, and the result log.
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/PlaybackWorker.h"

#include "platform/com/InprocServer.h"
#include "platform/kernel/DatagramMailslot.h"
#include "testing/LogCapture.h"

#include "InterpreterTesting.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace dralcet;
using interpreter_test::Count;
using interpreter_test::CuedSteps;
using kirva::kernel::ThreadMessage;
using player_test::Sink;

namespace {

// A window that reports each navigation as the capture object would: one
// request that ended (count 0), unless it is silent. An address of the map
// is sent on to another, as a server's redirect.
class ReportingWindow : public browser::MemoryWindow
{
public:
    std::atomic<bool> silent{false};
    std::map<std::string, std::string> redirects;

    bool Navigate(const std::string& url) override
    {
        const auto it = redirects.find(url);
        Load(it == redirects.end() ? url : it->second, "<html><body>page</body></html>");
        CompleteDocument();
        if (!silent) {
            const std::string record = kirva::WideToUtf16LE(L"<count>0</count>");
            kirva::kernel::DatagramMailslot::Write(kReqRespMailslot, record.data(), record.size());
            ReqRespEvent().Set();
        }
        return true;
    }
};

struct ReportingBrowser : browser::MemoryBrowser
{
    explicit ReportingBrowser(std::shared_ptr<ReportingWindow> window) { first = std::move(window); }
};

class BrowseTo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
        Waits().secondMs = 10;
        Waits().scriptEndMs = 1;
        Waits().navigationCycleMs = 20;
        // Steps other than browse-to and the completion block are cued.
        dralcet::StepTable table = m_steps.table();
        table.browseTo = nullptr;
        table.completion = nullptr;
        SetStepTable(table);
        SetBrowserStarter([this](bool, std::string&) -> std::unique_ptr<browser::BrowserEngine> {
            m_window = std::make_shared<ReportingWindow>();
            m_window->silent = m_silent;
            m_window->redirects = m_redirects;
            return std::make_unique<ReportingBrowser>(m_window);
        });
        SetMessageObserver([this](bool watcher, const ThreadMessage& m) {
            std::lock_guard guard(m_lock);
            if (!watcher && m.message == WM_CLICK_MODAL_DIALOG)
                m_dialogs.push_back(m.text);
        });
        NewPlayer();
    }
    // A run per object, as the engine has it.
    void NewPlayer()
    {
        m_player.reset();
        m_player = kirva::com::MakeComObject<CPlayBackMain>();
        m_player->FinalConstruct();
    }
    void TearDown() override
    {
        m_player.reset();
        SetStepTable({});
        SetBrowserStarter(nullptr);
        SetMessageObserver(nullptr);
        Waits() = PlayerWaits{};
        // The process's last log is this fixture's: the next suite starts without one.
        std::lock_guard guard(ProcessState().lock);
        ProcessState().currentLogName.clear();
    }
    // The log of the package with this action and metadata.
    std::string Play(const std::wstring& action, const std::wstring& metadata = L"", LONG* code = nullptr)
    {
        NewPlayer();
        const std::wstring package = L"<Package><metadata>" + metadata + L"</metadata><SCRIPT NAME=\"s\"><ACTION>" +
                                     action + L"</ACTION></SCRIPT></Package>";
        const LONG result = player_test::PlayToEnd(*m_player, package, 0);
        EXPECT_GE(result, 0) << "the run did not end";
        if (code)
            *code = result;
        return player_test::ResultsOf(*m_player);
    }
    std::vector<std::wstring> Dialogs()
    {
        std::lock_guard guard(m_lock);
        return m_dialogs;
    }

    CuedSteps m_steps;
    std::shared_ptr<ReportingWindow> m_window;
    bool m_silent = false;
    std::map<std::string, std::string> m_redirects;
    std::mutex m_lock;
    std::vector<std::wstring> m_dialogs;
    kirva::com::ComPtr<CPlayBackMain> m_player;
};

std::wstring BrowseStep(const std::wstring& url, const std::wstring& target = L"0")
{
    return L"<BROWSETO TARGETID=\"" + target + L"\" URLREFERENCE=\"" + url + L"\"/>";
}

std::wstring Complete(const std::wstring& url, const std::wstring& target = L"0")
{
    return L"<DOCUMENTCOMPLETE TARGETID=\"" + target + L"\"" + (url.empty() ? L"" : L" URL=\"" + url + L"\"") + L"/>";
}

constexpr const char* kPassed = "<Severity> Passed</Severity>";
constexpr const char* kFailed = "<Severity> Failed</Severity>";

TEST_F(BrowseTo, TheStepConsumesItsCompletesAndDialogAndTheWalkGoesOn)
{
    const std::string log =
        Play(BrowseStep(L"http://shop.test/a?x=1&amp;y=2") + Complete(L"") + Complete(L"http://shop.test/a?x=1&amp;y=2") +
             L"<DIALOGCLICK WINDOWTITLE=\"Alert\" BUTTONID=\"1\"/><SINGLECLICK id=\"after\"/>");
    EXPECT_TRUE(interpreter_test::WellFormed(log)) << log;
    EXPECT_EQ(m_steps.steps(), (std::vector<std::wstring>{L"after"}));
    // The template's marks are markup, the URL inserted into it is escaped.
    EXPECT_NE(log.find("<TypeTarget>BrowseTo: <URL> http://shop.test/a?x=1&amp;y=2 </URL></TypeTarget>\n\t\t"
                       "<Result>Success</Result>"),
              std::string::npos)
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("<ResponseTime>[ 0-9]{6}</ResponseTime>"))) << log;
    // Only the complete with a URL is verified.
    EXPECT_EQ(Count(log, "Validate URL:"), 1u);
    EXPECT_NE(log.find("<TypeTarget>Validate URL: <URL> http://shop.test/a?x=1&amp;y=2 </URL> <TARGETID> 0 "
                       "</TARGETID></TypeTarget>\n\t\t<Result>Success</Result>\n\t\t<ResponseTime>n/a</ResponseTime>"),
              std::string::npos)
        << log;
    EXPECT_EQ(Dialogs(), (std::vector<std::wstring>{L"Alert\n1"}));
    EXPECT_NE(log.find(kPassed), std::string::npos);
}

TEST_F(BrowseTo, UrlVerification)
{
    struct Case
    {
        const char* name;
        std::wstring action;
        std::wstring metadata;
        const char* entry;  // the verification entry's result, or nothing
        bool passed;
    };
    m_redirects = {{"http://shop.test/in", "http://shop.test/home"}};
    const std::vector<Case> cases{
        {"the second complete of a window is the one verified",
         BrowseStep(L"http://shop.test/in") + Complete(L"http://shop.test/in") + Complete(L"http://shop.test/home"), L"",
         "Success", true},
        {"a page that went elsewhere fails", BrowseStep(L"http://shop.test/in") + Complete(L"http://shop.test/in"), L"",
         "Failed", false},
        {"NA in capitals is verified without the browser", BrowseStep(L"http://shop.test/in") + Complete(L"NA"), L"",
         "Success", true},
        {"one trailing slash is not a difference",
         BrowseStep(L"http://shop.test/p") + Complete(L"http://shop.test/p/"), L"", "Success", true},
        {"a window the table does not hold changes nothing",
         BrowseStep(L"http://shop.test/p") + Complete(L"http://shop.test/q", L"3"), L"", "Failed", true},
        {"with warnings only, a failed check still passes the step",
         BrowseStep(L"http://shop.test/in") + Complete(L"http://shop.test/in"),
         L"<warnonurlvalidation>yes</warnonurlvalidation>", "Failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = Play(c.action, c.metadata);
        std::smatch entry;
        ASSERT_TRUE(std::regex_search(log, entry, std::regex("Validate URL:[^\\n]*\\n\\t\\t<Result>(\\w+)</Result>")))
            << log;
        EXPECT_EQ(entry[1].str(), c.entry);
        EXPECT_NE(log.find(c.passed ? kPassed : kFailed), std::string::npos) << log;
    }
}

TEST_F(BrowseTo, FailedSteps)
{
    struct Case
    {
        const char* name;
        std::wstring action;
        bool silent;
        std::size_t actionEntries;
        const char* result;  // of the one action entry
    };
    const std::vector<Case> cases{
        {"a window that does not exist", BrowseStep(L"http://shop.test/", L"5"), false, 0, nullptr},
        {"no address", L"<BROWSETO TARGETID=\"0\"/>", false, 0, nullptr},
        {"a browser that never reports its requests", BrowseStep(L"http://shop.test/"), true, 1, "Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_silent = c.silent;
        LONG code = -1;
        const std::string log = Play(c.action + L"<SINGLECLICK id=\"never\"/>", L"", &code);
        EXPECT_EQ(Count(log, "<Action>"), c.actionEntries) << log;
        if (c.result) {
            EXPECT_NE(log.find(std::string("</TypeTarget>\n\t\t<Result>") + c.result), std::string::npos) << log;
        }
        EXPECT_NE(log.find(kFailed), std::string::npos);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(m_steps.steps().empty()) << "the action ends with the failed step";
    }
}

TEST_F(BrowseTo, ACompletionBlockWritesItsReportLines)
{
    kirva::testing::LogCapture capture;
    const std::wstring package =
        L"<Package><SCRIPT NAME=\"s\"><ACTION>" + BrowseStep(L"http://shop.test/") +
        L"</ACTION><COMPLETION><REPORTLINE>Total &lt;ok&gt;</REPORTLINE><SHOUT>x</SHOUT></COMPLETION></SCRIPT></Package>";
    ASSERT_EQ(player_test::PlayToEnd(*m_player, package, 0), 0);
    const std::string log = player_test::ResultsOf(*m_player);
    EXPECT_EQ(Count(log, "<ReportLine> Total &lt;ok&gt;</ReportLine>"), 1u) << log;
    EXPECT_TRUE(capture.contains(kirva::log::TRACE, L"Unrecognized Completion Command: shout"));
    EXPECT_EQ(Count(log, "Result = Warning, Info: A Script completion block failed."), 0u);
}

}  // namespace
