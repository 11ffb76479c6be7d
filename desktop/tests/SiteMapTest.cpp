// Site maps: opening through the engine, save-as, and the close questions.
#include "FrameTestSupport.h"

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <signal.h>

namespace kirva::desktop {
namespace {

using testing::FrameTest;

class SiteMapTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        home = std::getenv("KIRVA_HOME");
        current = home + "/current.xkvt";
        Write(current, "the engine's store");
        doc().params().site_map = AnsiToWide(current);
        doc().sleep = [this](DWORD ms) { sleeps.push_back(ms); };
    }
    static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string home, current;
    std::vector<DWORD> sleeps;
};

TEST_F(SiteMapTest, OpeningGoesThroughTheEngineAndEndsOnItsMessage)
{
    engine().status = kSerializing;
    ASSERT_TRUE(doc().OpenSiteMap(current));
    EXPECT_EQ(doc().ScanStatus(), kSerializing);
    EXPECT_EQ(frame().GetOperationState(), kOpOpenSiteMap);
    EXPECT_TRUE(doc().progress().IsRunning());
    EXPECT_EQ(doc().progress().statusLine(), "Opening site map");

    engine().status = kSiteMapLoaded;
    Send(kMsgSerializationSucceeded);
    EXPECT_FALSE(doc().progress().IsRunning());
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);
    EXPECT_EQ(frame().GetActiveViewIndex(), kViewSiteProperties);
    EXPECT_EQ(doc().ScanStatus(), kSiteMapLoaded);

    // During the start-up shell command no progress dialog shows, and the
    // problems list is shown when asked for.
    doc().SetInStartupShellCommand(true);
    doc().SetShowProblems(true);
    ASSERT_TRUE(doc().OpenSiteMap(current));
    doc().SetInStartupShellCommand(false);
    EXPECT_FALSE(doc().progress().IsRunning());
    Send(kMsgSerializationSucceeded);
    EXPECT_EQ(frame().GetActiveViewIndex(), kViewList);

    engine().openResult = E_FAIL;
    EXPECT_FALSE(doc().OpenSiteMap(current));
}

TEST_F(SiteMapTest, SaveAsCopiesWhenTheEngineHasLetGoAndReopens)
{
    // The same name copies nothing and reopens the map.
    files.chosen = current;
    doc().SaveSiteMapAs(true);
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0], "xkvt|" + current + "|Site Maps (*.xkvt)|*.xkvt||");
    EXPECT_TRUE(box.texts.empty());
    EXPECT_EQ(engine().openedMaps, std::vector<std::wstring>{AnsiToWide(current)});
    // Without the engine's process to watch, the fixed wait for it to let go.
    EXPECT_EQ(sleeps, std::vector<DWORD>{2000});

    // Another name: copied, on the recent list, reopened under it.
    const std::string other = home + "/copy.xkvt";
    doc().params().site_map = AnsiToWide(current);
    files.chosen = other;
    doc().SaveSiteMapAs(true);
    EXPECT_EQ(Read(other), "the engine's store");
    EXPECT_EQ(doc().RecentFiles().front(), other);
    EXPECT_EQ(engine().openedMaps.back(), AnsiToWide(other));
    EXPECT_EQ(doc().PathName(), home + "/copy.xprm");
    EXPECT_TRUE(doc().IsModified());

    // A larger map goes whole over an older file of the chosen name, and no
    // temporary file stays beside it.
    std::string large(3 << 20, ' ');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 23);
    Write(current, large);
    doc().params().site_map = AnsiToWide(current);
    doc().SaveSiteMapAs(true);
    EXPECT_EQ(Read(other), large);
    for (const auto& entry : std::filesystem::directory_iterator(home))
        EXPECT_EQ(entry.path().string().find(".kvtmp"), std::string::npos) << entry.path();

    // A copy that cannot be made keeps the old map; no file is left behind.
    doc().params().site_map = AnsiToWide(current);
    files.chosen = home + "/missing/folder/x.xkvt";
    doc().SaveSiteMapAs(true);
    EXPECT_EQ(box.texts, std::vector<std::string>{"Failed to save SiteMap as: " + files.chosen});
    EXPECT_EQ(engine().openedMaps.back(), AnsiToWide(current));

    // A refused reopen says so.
    doc().params().site_map = AnsiToWide(current);
    engines.prototype.openResult = E_FAIL;
    files.chosen = current;
    doc().SaveSiteMapAs(true);
    EXPECT_EQ(box.texts.back(), "Failed to open Site Map!");

    // Cancelled: nothing happens.
    files.chosen.clear();
    const int creations = engines.creations;
    doc().SaveSiteMapAs(true);
    EXPECT_EQ(engines.creations, creations);
}

TEST_F(SiteMapTest, SaveAsNeverCopiesWhileTheEngineProcessRuns)
{
    // A process that outlives the wait stands for an engine that does not end.
    const pid_t engineProcess = kirva::testing::Spawn({"/bin/sleep", "30"});
    ASSERT_GT(engineProcess, 0);
    engine().pid = engineProcess;
    doc().engineGrace = std::chrono::milliseconds(10);
    doc().engineExitWait = std::chrono::milliseconds(100);
    const std::string target = home + "/target.xkvt";
    Write(target, "kept");
    files.chosen = target;
    doc().SaveSiteMapAs(false);
    EXPECT_EQ(Read(target), "kept");
    EXPECT_EQ(box.texts, std::vector<std::string>{"Failed to save SiteMap as: " + target});
    ::kill(engineProcess, SIGKILL);
    ::waitpid(engineProcess, nullptr, 0);
}

TEST_F(SiteMapTest, ClosingAModifiedDocumentAsksTwice)
{
    struct Case
    {
        std::deque<int> answers;
        bool closes;
        std::size_t questions;
        bool mapSaved;
    };
    const Case cases[] = {
        {{kIdCancel}, false, 1, false},
        {{kIdNo, kIdCancel}, false, 2, false},
        {{kIdNo, kIdNo}, true, 2, false},
        {{kIdYes, kIdYes}, true, 2, true},
    };
    for (const auto& c : cases) {
        doc().SetModified(true);
        doc().params().site_map = AnsiToWide(current);
        box.texts.clear();
        box.answers = c.answers;
        files.asked.clear();
        files.chosen = current;
        EXPECT_EQ(doc().SaveModified(), c.closes);
        ASSERT_EQ(box.texts.size(), c.questions);
        EXPECT_EQ(box.texts[0], "Save changes to Untitled.xprm?");
        if (c.questions > 1) {
            EXPECT_EQ(box.texts[1], "Do you want to save the sitemap?");
        }
        EXPECT_EQ(files.asked.size(), c.mapSaved ? 1u : 0u);
    }
    doc().SetModified(false);
    box.texts.clear();
    EXPECT_TRUE(doc().SaveModified());
    EXPECT_TRUE(box.texts.empty());
}

TEST_F(SiteMapTest, RestrictedPathCharacters)
{
    EXPECT_FALSE(doc().CheckPathCharacters(home + "/plain name.xkvt"));
    EXPECT_TRUE(box.texts.empty());
    EXPECT_TRUE(doc().CheckPathCharacters(home + "/a|b.xkvt"));
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], "The path or file name is invalid.\r\nThe name contains one or more restricted "
                            "characters:\r\n " + home + "/a|b.xkvt");
}

const wchar_t* const kUnfinished =
    L"The site map is of a scan that did not end: resume it from its crash file or scan the site again.";

TEST(SiteMapWarnings, OnlyTheEnginesTextsAboutTheMapAreKept)
{
    struct Case
    {
        const wchar_t* text;
        bool damaged, unfinished;
    };
    const Case cases[] = {
        {L"3 of 40 records could not be read", true, false},
        {kUnfinished, false, true},
        {L"Initializing workflow ...", false, false},
        {L"of records could not be read", false, false},
        {L"some of many records could not be read", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.text));
        CSiteMapWarnings warnings;
        warnings.Take(c.text);
        warnings.Take(c.text);
        EXPECT_EQ(warnings.Damaged(), c.damaged);
        EXPECT_EQ(warnings.Unfinished(), c.unfinished);
        EXPECT_EQ(warnings.Text(), c.damaged || c.unfinished ? WideToAnsi(c.text) : "");
        warnings.Clear();
        EXPECT_TRUE(warnings.Empty());
    }
}

// The engine's status texts as its adaptor hands them to the document.
class MapWarningTest : public SiteMapTest
{
protected:
    void Say(const std::wstring& text)
    {
        ASSERT_NE(engine().sink, nullptr);
        engine().sink->SentProgressDetails((L"<P><K>4</K><T>" + text + L"</T></P>").c_str());
    }
    void OpenAndSay(const std::vector<std::wstring>& texts)
    {
        ASSERT_TRUE(doc().OpenSiteMap(current));
        for (const auto& text : texts)
            Say(text);
        Send(kMsgSerializationSucceeded);
    }
};

TEST_F(MapWarningTest, ADamagedMapIsSaidInABoxOnceItHasOpened)
{
    // A status text of a scan is not taken for one about a map.
    Say(L"3 of 40 records could not be read");
    OpenAndSay({});
    EXPECT_TRUE(box.texts.empty());

    OpenAndSay({L"Opening site map", L"3 of 40 records could not be read"});
    EXPECT_EQ(box.texts, std::vector<std::string>{"3 of 40 records could not be read"});
    EXPECT_TRUE(engine().started.empty());
    EXPECT_TRUE(Logged(L"3 of 40 records could not be read"));
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);

    // The next map that opens whole says nothing.
    box.texts.clear();
    OpenAndSay({});
    EXPECT_TRUE(box.texts.empty());
}

TEST_F(MapWarningTest, TheMapOfAnUnfinishedScanOffersToResumeItOrToScanTheSiteAgain)
{
    struct Case
    {
        const char* name;
        int answer;  // Yes: the first button (resume), No: the second (scan again)
        bool scans;
        bool resumes;
    };
    const Case cases[] = {
        {"resume", kIdYes, true, true},
        {"scan again", kIdNo, true, false},
        {"cancel", kIdCancel, false, false},
    };
    // The settings the map was scanned with: a scan that kept its crash file.
    CStartupParms2 settings;
    settings.setDefaults();
    settings.start_URI = L"http://127.0.0.1:1/";
    settings.crash_file = AnsiToWide(current);
    CStdStr xml;
    settings.writeText(xml);
    engines.prototype.engineSettings = xml;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        box.texts.clear();
        box.answers = {c.answer};
        OpenAndSay({L"2 of 9 records could not be read", kUnfinished});
        ASSERT_EQ(box.texts.size(), 1u);
        EXPECT_NE(box.texts[0].find("2 of 9 records could not be read\n" + WideToAnsi(kUnfinished)),
                  std::string::npos) << box.texts[0];
        EXPECT_NE(box.texts[0].find("Resume the scan"), std::string::npos) << box.texts[0];
        ASSERT_EQ(engine().started.size(), c.scans ? 1u : 0u);
        if (!c.scans)
            continue;
        CStartupParms2 scanned;
        scanned.readText(engine().started[0]);
        EXPECT_EQ(WideToAnsi(scanned.site_map), current);
        EXPECT_EQ(WideToAnsi(scanned.crash_file), c.resumes ? current : "");
        EXPECT_EQ(scanned.save_site_map, 0);
    }
}

TEST_F(MapWarningTest, AHiddenRunSaysWhatTheMapLacksOnStandardErrorAndEndsWithTwo)
{
    struct Case
    {
        const char* name;
        std::vector<std::wstring> texts;
        bool opened;
        int exitCode;
    };
    const Case cases[] = {
        {"whole", {}, true, 0},
        {"damaged", {L"3 of 40 records could not be read"}, true, 2},
        {"unfinished", {kUnfinished}, true, 2},
        {"unreadable", {}, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        app = std::make_unique<KVTLApp>(DocumentPorts{&box, &exit, &poster, &engines, &files, nullptr},
                                        FramePorts{&box, &launcher, &shell, &exit});
        app->showWindow = false;
        engines.prototype.problems = 1;
        Start({"/opensitemap:" + current, "/tescodes"});
        EXPECT_EQ(engine().openedMaps, std::vector<std::wstring>{AnsiToWide(current)});
        std::string said;
        doc().writeStatusLine = [&](const std::string& line) { said += line; };
        box.texts.clear();
        shell.closesPosted = 0;
        for (const auto& text : c.texts)
            Say(text);
        Send(c.opened ? kMsgSerializationSucceeded : kMsgSerializationFailed);
        EXPECT_EQ(shell.closesPosted, 1);
        EXPECT_EQ(app->EffectiveExitCode(), c.exitCode);
        for (const auto& text : c.texts)
            EXPECT_NE(said.find("KIRVA Vantrel: " + current + ": " + WideToAnsi(text) + "\n"), std::string::npos)
                << said;
        // Nobody is asked anything, and no scan starts.
        EXPECT_EQ(box.texts.size(), c.opened ? 0u : 1u);
        EXPECT_TRUE(engine().started.empty());
    }
}

}  // namespace
}  // namespace kirva::desktop
