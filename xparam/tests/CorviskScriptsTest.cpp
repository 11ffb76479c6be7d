// The Corvisk page on the sheet without a display: recordings through the
// launch and the stand-in recorder, the list and what the settings keep, the
// recording options, and the preview through a player object registered in
// this process.
#include "XparamTestSupport.h"

#include "platform/com/Com.h"
#include "platform/com/LocalServer.h"
#include "platform/com/InprocServer.h"
#include "testing/HttpTestServer.h"
#include "testing/Process.h"
#include "xparam/CorviskScripts.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <mutex>
#include <thread>

namespace xparam::testing {
namespace {

using namespace corvisk_id;
using kirva::com::ComPtr;

constexpr int kCorviskPosition = 6;
constexpr const wchar_t* kSite = L"http://www.site.example/";
constexpr const wchar_t* kShop = L"http://www.site.example/shop/";

// A player that plays nothing: Start fires a step and the end to its sinks.
class FakePlayer final : public kirva::com::ComObject<kirva::com::NoLateBinding<IPlayBackMain>,
                                                      kirva::com::NoLateBinding<IKIRVAScriptable>,
                                                      IConnectionPointContainer>
{
public:
    FakePlayer() { ++alive; }
    ~FakePlayer() override { --alive; }
    HRESULT RunScript(const BSTR&, const BSTR&, LONG) override { return E_NOTIMPL; }
    HRESULT RunScriptForUrl(const BSTR&) override { return E_NOTIMPL; }
    HRESULT Start(const BSTR& script, LONG task, VARIANT_BOOL* ok) override
    {
        started = script;
        startedTask = task;
        *ok = VARIANT_TRUE;
        for (const auto& sink : m_point.sinks<IKIRVAScriptableSink>()) {
            sink->OnEvent(L"<E><C>5</C><D>step</D></E>");
            sink->OnEvent(L"<E><C>3</C><D/></E>");
        }
        return S_OK;
    }
    HRESULT Stop(LONG, VARIANT_BOOL* ok) override { return *ok = VARIANT_TRUE, S_OK; }
    HRESULT Pause(VARIANT_BOOL* ok) override { return *ok = VARIANT_FALSE, S_OK; }
    HRESULT Resume(VARIANT_BOOL* ok) override { return *ok = VARIANT_FALSE, S_OK; }
    HRESULT GetResults(BSTR* results) override { return results->clear(), S_OK; }
    HRESULT GetStatus(LONG* status) override { return *status = 3, S_OK; }
    HRESULT GetReturnCode(LONG* code) override { return *code = 0, S_OK; }
    HRESULT Terminate() override { return S_OK; }
    HRESULT Detach() override { return S_OK; }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        return kirva::com::EnumConnectionPointsOf({&m_point}, points);
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        return kirva::com::FindConnectionPointIn({&m_point}, iid, point);
    }
    std::size_t sinkCount() const { return m_point.sinks<IKIRVAScriptableSink>().size(); }

    static inline std::atomic<int> alive{0};
    std::wstring started;
    LONG startedTask = -1;

private:
    kirva::com::ConnectionPoint m_point{*this, IKIRVAScriptableSink::iid};
};

class PlayerFactory final : public kirva::com::ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override
    {
        last = kirva::com::MakeComObject<FakePlayer>();
        return last->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    ComPtr<FakePlayer> last;
};

std::wstring Package(const std::wstring& name, const std::wstring& url, const std::wstring& extra = {})
{
    std::wstring p = L"<Package><metadata>";
    if (!name.empty())
        p += L"<PackageName>" + name + L"</PackageName>";
    p += extra + L"</metadata><SCRIPT NAME=\"s\"><ACTION>";
    if (!url.empty())
        p += L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"" + url + L"\"/>";
    return p + L"<SLEEP seconds=\"0\"/></ACTION></SCRIPT></Package>";
}

// A web site's settings whose scripts element holds these packages.
std::wstring DocumentWithScripts(const std::vector<std::wstring>& packages, const std::wstring& options = {})
{
    return Settings([&](CStartupParms2& p) {
        p.start_URI = kSite;
        CXTree& x = p.extended_settings;
        CXTreeNode* top = CXTree::findChild(x.root(), L"extended_settings", nullptr, nullptr, nullptr, true);
        if (!top)
            top = x.insertElement(L"extended_settings", L"", x.ensureRoot(), true);
        CXTree scripts;
        std::wstring text = L"<CCorviskScripts>";
        for (const auto& package : packages)
            text += package;
        scripts.parse(text + options + L"</CCorviskScripts>");
        scripts.copySubtreeInto(scripts.root()->firstChild(), x, top, true);
    });
}

class CorviskScriptsTest : public XparamTest
{
protected:
    CorviskScriptsTest()
    {
        m_event = L"RECORDINGDONE-PAGE-" + std::to_wstring(::getpid());
        m_env.set("KIRVA_FAKE_RECORDER_EVENT", kirva::WideToUtf8(m_event).c_str());
        m_env.set("KIRVA_FAKE_RECORDER_LOG", (home.path() + "/recorder-args").c_str());
        m_env.set("KIRVA_FAKE_RECORDER", "ansi");
    }
    ~CorviskScriptsTest() override
    {
        sheet.reset();
        if (m_cookie)
            CoRevokeClassObject(m_cookie);
    }
    void Open(const std::wstring& document, const std::wstring& preset = kShop)
    {
        sheet = std::make_unique<Sheet>(document, xprm_flags::kCorviskPage, preset);
        ASSERT_TRUE(sheet->started);
        ASSERT_EQ(sheet->dlg.activePosition(), kCorviskPosition);
        page = dynamic_cast<CCorviskScripts*>(sheet->dlg.activePage());
        ASSERT_TRUE(page);
        // The real launch, with the stand-in recorder and an event of this test.
        page->SetRecorder([this](const std::wstring& url, DWORD options, const std::wstring& name,
                                 const std::wstring& session, std::wstring& script, std::wstring& error) {
            recordedOptions.push_back(options);
            RecorderLaunchOptions launch;
            launch.program = kirva::AnsiToWide(program);
            launch.eventName = m_event;
            return KIRVA_Recorder(url, options, name, session, script, error, launch);
        });
    }
    void Record(const std::wstring& description)
    {
        page->controls().setText(kDescription, description);
        sheet->Command(*page, kRecord);
    }
    std::vector<std::pair<std::wstring, std::wstring>> Rows() const
    {
        std::vector<std::pair<std::wstring, std::wstring>> rows;
        for (const auto& r : page->rows())
            rows.emplace_back(r.description, r.url);
        return rows;
    }
    int Packages(const CXTree& tree) const
    {
        int n = 0;
        const CXTreeNode* scripts = CXTree::findChild(tree.root(), L"CCorviskScripts");
        for (const CXTreeNode* c = scripts ? scripts->firstChild() : nullptr; c; c = c->nextSibling())
            n += c->isNamed(L"Package");
        return n;
    }
    std::wstring Confirm()
    {
        sheet->dlg.OnCommand(sheet_id::kOk);
        EXPECT_TRUE(sheet->dlg.ended());
        return sheet->dlg.document();
    }
    PlayerFactory& RegisterPlayer()
    {
        m_factory = kirva::com::MakeComObject<PlayerFactory>();
        EXPECT_EQ(CoRegisterClassObject(player_identity::kClassId, m_factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
        return *m_factory;
    }

    std::unique_ptr<Sheet> sheet;
    CCorviskScripts* page = nullptr;
    std::string program = KIRVA_FAKE_RECORDER;
    std::vector<DWORD> recordedOptions;
    std::wstring m_event;
    kirva::testing::ScopedEnvironment m_env;
    ComPtr<PlayerFactory> m_factory;
    DWORD m_cookie = 0;
};

TEST_F(CorviskScriptsTest, TheDescriptionStartsWithThePromptAndTheUrl)
{
    Open(WebDocument());
    EXPECT_EQ(page->controls().text(kDescription), L"enter description now for  http://www.site.example/shop/");
    sheet.reset();
    Open(WebDocument(), L"");
    EXPECT_EQ(page->controls().text(kDescription), L"enter description now for  http://www.site.example/");
    // Recording that text unchanged names the package with it.
    sheet->Command(*page, kRecord);
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::wstring, std::wstring>>{
                          {L"enter description now for  http://www.site.example/", kSite}}));
}

TEST_F(CorviskScriptsTest, ARecordingForTheSameUrlReplacesTheOneBeforeAndIsKeptInTheSettings)
{
    Open(WebDocument());
    EXPECT_FALSE(page->controls().at(kRemove).enabled);
    EXPECT_FALSE(page->controls().at(kPreview).enabled);
    Record(L"first");
    Record(L"second");
    EXPECT_TRUE(sheet->ui.shown.empty()) << kirva::WideToUtf8(sheet->ui.texts().front());
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::wstring, std::wstring>>{{L"second", kShop}}));
    EXPECT_TRUE(page->controls().at(kRemove).enabled);
    EXPECT_TRUE(page->controls().at(kPreview).enabled);
    EXPECT_EQ(recordedOptions, (std::vector<DWORD>{0x44, 0x44}));

    const CStartupParms2 out = ReadBack(Confirm());
    EXPECT_EQ(Packages(out.extended_settings), 1);
    const CXTreeNode* name = CXTree::findChild(out.extended_settings.root(), L"PackageName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), L"second");
}

TEST_F(CorviskScriptsTest, APackageWithoutAStepGoesAtTheNextRecordingOneWithoutANameStaysUnlisted)
{
    Open(DocumentWithScripts({Package(L"stepless", L""), Package(L"", L"http://www.site.example/unnamed/"),
                              Package(L"Other", L"http://www.site.example/other/")}));
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::wstring, std::wstring>>{{L"Other", L"http://www.site.example/other/"}}));
    EXPECT_EQ(Packages(page->scripts()), 3);
    Record(L"Shop");
    EXPECT_EQ(Packages(page->scripts()), 3) << "the stepless one went, the new one came";
    EXPECT_FALSE(CXTree::findChild(page->scripts().root(), L"PackageName", L"stepless"));
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::wstring, std::wstring>>{
                          {L"Other", L"http://www.site.example/other/"}, {L"Shop", kShop}}));
}

TEST_F(CorviskScriptsTest, RemovingTheLastScriptDisablesItsButtonsAndLeavesAnEmptyElement)
{
    Open(DocumentWithScripts({Package(L"Only", kShop)}));
    ASSERT_EQ(Rows().size(), 1u);
    sheet->Command(*page, kRemove);
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"an item must be selected"});
    page->SelectRow(0);
    sheet->Command(*page, kRemove);
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(page->controls().at(kRemove).enabled);
    EXPECT_FALSE(page->controls().at(kPreview).enabled);
    const CStartupParms2 out = ReadBack(Confirm());
    const CXTreeNode* scripts = CXTree::findChild(out.extended_settings.root(), L"CCorviskScripts");
    ASSERT_TRUE(scripts);
    EXPECT_FALSE(scripts->firstChild());
}

TEST_F(CorviskScriptsTest, RefusedAndFailedRecordingsSayWhyAndChangeNothing)
{
    Open(WebDocument());
    Record(L"");
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"please fill in the description field first"});
    EXPECT_EQ(page->controls().focused(), kDescription);
    EXPECT_TRUE(recordedOptions.empty());

    sheet->ui.shown.clear();
    program = "/nonexistent/KirvaRecorder";
    Record(L"Shop");
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"Could not created temporary file"});

    sheet->ui.shown.clear();
    program = KIRVA_FAKE_RECORDER;
    Record(L"a \"quoted\" name");
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{kTextBadPackageName});

    sheet->ui.shown.clear();
    page->SetRecorder([](const std::wstring&, DWORD, const std::wstring&, const std::wstring&, std::wstring& script,
                         std::wstring&) {
        script = L"<Package><SCRIPT>";
        return true;
    });
    kirva::testing::LogCapture log;
    Record(L"Shop");
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"invalid script was recorded"});
    EXPECT_EQ(page->recorded(), L"<Package><SCRIPT>");
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"FindStartingUrlFromScript .. bad XML found"));
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Packages(page->scripts()), 0);
}

TEST_F(CorviskScriptsTest, StoredOptionWordsSetTheBoxesAndTheBitsPassedToTheRecorder)
{
    Open(DocumentWithScripts({Package(L"Shop", kShop, L"<usehashing>yes</usehashing>")},
                             L"<usehashing>no</usehashing>"),
         kShop);
    DialogModel& c = page->controls();
    // The first "usehashing" is the package's "yes".
    EXPECT_EQ(c.check(kUseHashing), 1);
    sheet.reset();
    Open(DocumentWithScripts({Package(L"Shop", kShop, L"<usehashing>no</usehashing>")}), kShop);
    DialogModel& d = page->controls();
    EXPECT_EQ(d.check(kUseHashing), 0);
    EXPECT_EQ(d.check(kVerifyUrls), 0);
    EXPECT_EQ(page->options(), 0x41u);
    d.setCheck(kUseHashing, 1);
    sheet->Command(*page, kUseHashing);
    EXPECT_EQ(page->options(), 0x45u);
    d.setCheck(kVerifyUrls, 1);
    sheet->Command(*page, kVerifyUrls);
    Record(L"Shop");
    EXPECT_EQ(recordedOptions, std::vector<DWORD>{0x44});
    // Activating an item shows its own options and changes no bit.
    page->SelectRow(0);
    sheet->Command(*page, kList, Notify::SelChange);
    EXPECT_EQ(d.check(kUseHashing), 0) << "the recorder wrote usehashing no";
    EXPECT_EQ(d.check(kVerifyUrls), 0);
    EXPECT_EQ(page->options(), 0x44u);
}

TEST_F(CorviskScriptsTest, PreviewPlaysTheSelectedPackageShowsItsStepsAndLetsThePlayerGo)
{
    PlayerFactory& factory = RegisterPlayer();
    Open(DocumentWithScripts({Package(L"Shop", kShop)}));
    sheet->Command(*page, kPreview);
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"an item must be selected"});
    EXPECT_FALSE(factory.last);

    page->SelectRow(0);
    kirva::testing::LogCapture log;
    page->OnCommand(kPreview, Notify::Clicked);
    ASSERT_TRUE(factory.last);
    EXPECT_TRUE(page->previewRunning());
    EXPECT_EQ(factory.last->startedTask, 0);
    EXPECT_NE(factory.last->started.find(L"URLREFERENCE=\"http://www.site.example/shop/\""), std::wstring::npos);
    EXPECT_TRUE(factory.last->started.starts_with(L"<Package>"));
    EXPECT_EQ(factory.last->sinkCount(), 1u);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"SendEvent() recieved code: 5 and message: step"));

    // The sink's records arrive as posted calls: the step, then the end.
    ASSERT_EQ(sheet->poster.calls.size(), 2u);
    auto step = std::move(sheet->poster.calls.front());
    sheet->poster.calls.pop_front();
    step();
    EXPECT_EQ(page->controls().at(kStatus).caption, L"step");
    EXPECT_TRUE(page->previewRunning());
    sheet->poster.Run();
    EXPECT_FALSE(page->previewRunning());
    EXPECT_EQ(factory.last->sinkCount(), 0u) << "unadvised";
    factory.last.reset();
    EXPECT_EQ(FakePlayer::alive, 0) << "released";
}


// Posted calls from any thread (the real player calls its sinks on a thread
// of the connection), run when the test says.
struct LockedPoster : IPoster
{
    void Post(std::function<void()> call) override
    {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    // Runs what comes until the condition holds; false after 10 s.
    template <class F>
    bool RunUntil(F done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            std::deque<std::function<void()>> now;
            {
                std::lock_guard guard(lock);
                now.swap(calls);
            }
            for (auto& call : now)
                call();
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::mutex lock;
    std::deque<std::function<void()>> calls;
};

TEST_F(CorviskScriptsTest, PreviewThroughTheScriptPlayerEndsWithTheRunAndLetsTheServerGo)
{
    // The player's server is started detached: this process adopts it to see it end.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The package browses to a name of no real site: the server gets no browser.
    kirva::testing::ScopedEnvironment noBrowser("KIRVA_CHROMIUM", "/nonexistent/chromium");
    kirva::com::SetCallTimeout(std::chrono::seconds(10));
    kirva::com::SetActivationTimeout(std::chrono::seconds(10));
    ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_SCRIPT_TASK, "-RegServer"})), 0);

    ScriptedUi ui;
    LockedPoster poster;
    XparamDlg dlg(DocumentWithScripts({Package(L"Shop", kShop)}), xprm_flags::kCorviskPage, kShop);
    dlg.SetPorts(ui, poster);
    ASSERT_TRUE(dlg.OnInitDialog());
    auto* corvisk = dynamic_cast<CCorviskScripts*>(dlg.activePage());
    ASSERT_TRUE(corvisk);
    corvisk->SelectRow(0);
    kirva::testing::LogCapture log;
    corvisk->OnCommand(kPreview, Notify::Clicked);
    ASSERT_TRUE(corvisk->previewRunning());
    const pid_t server = kirva::com::LocalServerPid(player_identity::kClassId);
    ASSERT_GT(server, 0);
    ASSERT_TRUE(poster.RunUntil([&] { return !corvisk->previewRunning(); })) << "the run never ended";
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"SendEvent() recieved code: 3"));
    EXPECT_TRUE(ui.shown.empty());
    // Released: with its last object gone the server ends.
    EXPECT_EQ(kirva::testing::ExitStatus(server), 0);
}

// The page's Record through the real recorder program: headless Chromium on a
// local site, the user's Stop given through the recorder's command file.
TEST_F(CorviskScriptsTest, RecordRunsTheRealRecorderAndListsWhatItRecorded)
{
    if (::access("/usr/bin/chromium", X_OK) != 0 && !std::getenv("KIRVA_CHROMIUM"))
        GTEST_SKIP() << "no Chromium at /usr/bin/chromium";
    kirva::testing::HttpTestServer server;
    server.handle("/shop/", [](const kirva::testing::HttpRequest&) {
        return kirva::testing::HttpResponse::text(200, "<html><body><a href=\"/shop/cart\">cart</a></body></html>",
                                                  "text/html");
    });
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
    const std::string control = home.path() + "/recorder-control";
    std::ofstream(control).flush();
    m_env.set("KIRVA_RECORDER_EVENT", kirva::WideToUtf8(m_event).c_str());
    m_env.set("KIRVA_RECORDER_CONTROL", control.c_str());
    m_env.set("KIRVA_RECORDER_HEADLESS", "1");
    m_env.set("QT_QPA_PLATFORM", "offscreen");
    const std::wstring shop = kirva::AnsiToWide(server.url("/shop/"));
    Open(WebDocument(), shop);
    program = KIRVA_RECORDER_PROGRAM;
    // The user presses Stop once the page is there, again while the tool bar
    // keeps it disabled for the page that still loads.
    std::atomic<bool> ended{false};
    std::thread user([&] {
        for (int i = 0; i < 2000; ++i) {
            bool seen = false;
            for (const auto& request : server.requests())
                seen = seen || request.path == "/shop/";
            if (seen)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 40 && !ended; ++i) {
            std::ofstream(control, std::ios::app) << "button 210\n";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    Record(L"Shop");
    ended = true;
    user.join();
    EXPECT_TRUE(sheet->ui.shown.empty()) << kirva::WideToUtf8(sheet->ui.texts().front());
    EXPECT_EQ(recordedOptions, std::vector<DWORD>{0x44});
    EXPECT_EQ(Rows(), (std::vector<std::pair<std::wstring, std::wstring>>{{L"Shop", shop}}));
    const std::wstring recorded = page->recorded();
    EXPECT_NE(recorded.find(L"<PackageName>Shop</PackageName>"), std::wstring::npos) << kirva::WideToUtf8(recorded);
    EXPECT_NE(recorded.find(L"<BROWSETO TARGETID=\"0\" URLREFERENCE=\"" + shop + L"\"/>"), std::wstring::npos);
    EXPECT_NE(recorded.find(L"<DOCUMENTCOMPLETE TargetID=\"0\" url=\"" + shop + L"\"/>"), std::wstring::npos);
}

}  // namespace
}  // namespace xparam::testing
