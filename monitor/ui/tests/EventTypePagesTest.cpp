// The rules of the event editor's first page and its four sub-pages, without
// a display: the name checks, the default report folder, the site URL of a
// server check, the analysed site's settings, the comparison's sites and
// folder, and the program to launch.
#include "common/startup/StartupParms2.h"
#include "monitor/ui/EventTypePages.h"
#include "monitor/ui/TarnocDialog.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kirva::monitor::ui {
namespace {

namespace fs = std::filesystem;

CEventInfo Named(std::uint32_t id, const std::string& name)
{
    CEventInfo event;
    event.id = id;
    event.name = name;
    return event;
}

struct NameCase
{
    const char* label;
    const char* typed;
    const char* message;  // "" when accepted
    const char* stored;
};

class EventName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(EventName, IsTrimmedAndComparedWithCase)
{
    CEventInfoList list;
    list.AddTail(Named(1, "Shop"));
    list.AddTail(Named(2, "Mine"));  // the edited event's own entry
    CEventInfo event = Named(2, "Mine");
    event.site.site = "http://x/";
    const PageCheck check = EventTypeRules::Save(GetParam().typed, CEventInfo::typeCheckServer, event, &list, "/d/");
    EXPECT_EQ(check.message, GetParam().message);
    if (*GetParam().message == 0) {
        EXPECT_EQ(event.name, GetParam().stored);
    } else {
        EXPECT_EQ(check.field, "eventName");
    }
}

INSTANTIATE_TEST_SUITE_P(
    TypePage, EventName,
    ::testing::Values(NameCase{"Empty", "", kTextEnterEventName, ""},
                      NameCase{"Blanks", "  \t ", kTextEnterEventName, ""},
                      NameCase{"Taken", " Shop ", kTextNameExists, ""},
                      NameCase{"OtherCase", "shop", "", "shop"},
                      NameCase{"ItsOwn", "Mine", "", "Mine"},
                      NameCase{"Quote", "Say \"hi\"", kTextNameQuotes, ""},
                      NameCase{"Comma", " North, South ", "", "North, South"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TypePage, TheDefaultReportFolderIsInTheDataFolderByNameAndKind)
{
    struct Row
    {
        const char* name;
        const char* site;
        const char* folder;
    };
    const Row rows[] = {
        {"Shop: a/b?", "http://shop/", "/data/Reports/Shop_ a_b_/HTTP/"},
        {"Docs", "HTTPS://docs/", "/data/Reports/Docs/HTTP/"},
        {"Local", "/srv/www/", "/data/Reports/Local/File/"},
        {"Star*|<x>", "", "/data/Reports/Star___x_/File/"},
    };
    for (const Row& row : rows) {
        CEventInfo event;
        event.site.site = row.site;
        ASSERT_TRUE(EventTypeRules::Save(row.name, CEventInfo::typeAnalyzeSite, event, nullptr, "/data/").ok());
        EXPECT_EQ(event.reportFolder, row.folder) << row.name;
    }
    CEventInfo kept;
    kept.reportFolder = "/mine/";
    ASSERT_TRUE(EventTypeRules::Save("Kept", CEventInfo::typeAnalyzeSite, kept, nullptr, "/data/").ok());
    EXPECT_EQ(kept.reportFolder, "/mine/");
}

TEST(TypePage, OnlyTheLogAnalysisKeepsItsLogServer)
{
    for (int type : {CEventInfo::typeCheckServer, CEventInfo::typeAnalyzeLogs, CEventInfo::typeLaunch}) {
        CEventInfo event;
        event.logServer.server = "ftp.x";
        event.logServer.userName = "u";
        event.logServer.password = "p";
        ASSERT_TRUE(EventTypeRules::Save("Logs", type, event, nullptr, "/d/").ok());
        EXPECT_EQ(event.type, type);
        const bool kept = type == CEventInfo::typeAnalyzeLogs;
        EXPECT_EQ(event.logServer.server, kept ? "ftp.x" : "") << type;
        EXPECT_EQ(event.logServer.userName, kept ? "u" : "") << type;
        EXPECT_EQ(event.logServer.password, kept ? "p" : "") << type;
    }
}

TEST(TypePage, TheTypeGroupShowsTheChosenTypesCaption)
{
    EXPECT_EQ(EventTypeRules::Caption(CEventInfo::typeCheckServer), "Check server response");
    EXPECT_EQ(EventTypeRules::Caption(CEventInfo::typeAnalyzeSite), "Analyze site");
    EXPECT_EQ(EventTypeRules::Caption(CEventInfo::typeCompareSites), "Compare site maps");
    EXPECT_EQ(EventTypeRules::Caption(CEventInfo::typeLaunch), "Launch Application");
    EXPECT_EQ(EventTypeRules::Caption(CEventInfo::typeNotSet), "");
}

TEST(ServerSitePage, TheUrlGetsAWebSchemeAndForwardSlashes)
{
    struct Row
    {
        const char* typed;
        const char* stored;
    };
    const Row rows[] = {
        {"127.0.0.1:8/shop/", "http://127.0.0.1:8/shop/"},
        {"HTTP://WWW.Example.COM/Path/", "http://www.example.com/Path/"},
        {"https://secure.example.com/", "https://secure.example.com/"},
        {"www.example.com\\a\\b.htm", "http://www.example.com/a/b.htm"},
    };
    for (const Row& row : rows) {
        CEventInfo event;
        ASSERT_TRUE(ServerSiteRules::Save(row.typed, event).ok()) << row.typed;
        EXPECT_EQ(event.site.site, row.stored);
    }
    CEventInfo event;
    const PageCheck empty = ServerSiteRules::Save("", event);
    EXPECT_EQ(empty.message, kTextEnterSiteUrl);
    EXPECT_EQ(empty.field, "eventSite");
}

TEST(ServerSitePage, ShowsOnlyWebAddressesOfOtherTypesAndOnlyThoseOfTheHistory)
{
    kirva::testing::TempHome home;
    SiteHistory history("History-");
    for (const char* entry : {"/srv/site/map.xkvt", "HTTPS://b.example/", "/srv/www", "http://a.example/"})
        history.Add(entry);
    history.Save();
    EXPECT_EQ(ServerSiteRules::HistoryUrls(), (std::vector<std::string>{"http://a.example/", "HTTPS://b.example/"}));

    CEventInfo analysis;
    analysis.type = CEventInfo::typeAnalyzeSite;
    analysis.site.site = "/srv/www/";
    EXPECT_EQ(ServerSiteRules::Load(analysis), "");
    analysis.site.site = "http://x/";
    EXPECT_EQ(ServerSiteRules::Load(analysis), "http://x/");
    CEventInfo logs;
    logs.type = CEventInfo::typeAnalyzeLogs;
    logs.site.site = "/var/log/site";
    EXPECT_EQ(ServerSiteRules::Load(logs), "/var/log/site");
}

TEST(AnalyzeSitePage, SelectTakesTheSiteAndReportChoicesFromTheEditedSettings)
{
    CEventInfo event;
    AnalyzeSiteState state = AnalyzeSiteRules::Load(event);
    EXPECT_EQ(AnalyzeSiteRules::Save(state, event).message, kTextSelectSiteToAnalyze);
    // Without the settings sheet nothing changes.
    AnalyzeSiteRules::Select(state, nullptr);
    EXPECT_TRUE(state.site.settings.empty());
    AnalyzeSiteRules::Select(state, [](CStartupParms2& settings) {
        settings.start_URI = L"http://www.example.com/";
        settings.extended_settings.parse(L"<extended_settings><generate_HTMLReports>true</generate_HTMLReports>"
                                         L"<html_reportlocation>/srv/reports/</html_reportlocation>"
                                         L"</extended_settings>");
        return true;
    });
    EXPECT_EQ(state.site.site, "http://www.example.com/");
    EXPECT_EQ(state.htmlReports, 1);
    EXPECT_EQ(state.reportFolder, "/srv/reports/");
    EXPECT_EQ(state.reportFolderCopy, "/srv/reports/");
    ASSERT_TRUE(AnalyzeSiteRules::Save(state, event).ok());
    EXPECT_EQ(event.site.site, "http://www.example.com/");
    EXPECT_EQ(event.reportFolderCopy, "/srv/reports/");
    // The settings went into the event's site record, and a second edit starts from them.
    CStartupParms2 stored;
    event.site.LoadSettings(stored);
    EXPECT_EQ(stored.start_URI, L"http://www.example.com/");
    std::wstring seen;
    AnalyzeSiteRules::Select(state, [&seen](CStartupParms2& settings) {
        seen = settings.start_URI;
        return false;
    });
    EXPECT_EQ(seen, L"http://www.example.com/");
}

class CompareSitesPage : public ::testing::Test
{
protected:
    CompareSitesPage()
    {
        root = home.path() + "/cmp/";
        fs::create_directories(root);
        std::ofstream(root + "base.xkvt") << "map";
        std::ofstream(root + "next.XKVT") << "map";
        std::ofstream(root + "notes.txt") << "text";
        std::ofstream(root + "file") << "a file where a folder should be";
    }
    // A state of two site maps that exist and a folder that exists.
    CompareSitesState Maps()
    {
        CompareSitesState state;
        state.baseline.site.site = root + "base.xkvt";
        state.baseline.siteMap = true;
        state.comparison.site.site = root + "next.XKVT";
        state.comparison.siteMap = true;
        state.folder = root;
        return state;
    }
    PageCheck Save(CompareSitesState state, bool answer = false)
    {
        questions.clear();
        return CompareSitesRules::Save(state, event, [&](const std::string& question) {
            questions.push_back(question);
            return answer;
        });
    }
    kirva::testing::TempHome home;
    std::string root;
    CEventInfo event;
    std::vector<std::string> questions;
};

TEST_F(CompareSitesPage, RefusesInTheOrderOfItsChecks)
{
    struct Row
    {
        const char* label;
        std::function<void(CompareSitesState&)> change;
        std::string message;
        UINT icon;
    };
    const std::string gone = root + "gone.xkvt";
    const Row rows[] = {
        {"NoBaseline", [](CompareSitesState& s) { s.baseline.site.site.clear(); }, kTextSelectBothSites,
         desktop::kMbIconExclamation},
        {"NoComparison", [](CompareSitesState& s) { s.comparison.site.site.clear(); }, kTextSelectBothSites,
         desktop::kMbIconExclamation},
        // The same missing map on both sides: sameness is told before the file test.
        {"SameMap",
         [&](CompareSitesState& s) { s.baseline.site.site = s.comparison.site.site = gone; }, kTextSitesSame,
         desktop::kMbIconExclamation},
        {"MissingMap", [&](CompareSitesState& s) { s.comparison.site.site = gone; },
         "File " + gone + " does not exist.", desktop::kMbIconExclamation},
        {"NoFolder", [](CompareSitesState& s) { s.folder.clear(); }, kTextNeedReportFolder, desktop::kMbIconStop},
        {"RelativeFolder", [](CompareSitesState& s) { s.folder = "reports"; }, kTextReportFolderInvalid,
         desktop::kMbIconExclamation},
        {"RootFolder", [](CompareSitesState& s) { s.folder = "/"; }, kTextReportFolderInvalid,
         desktop::kMbIconExclamation},
        {"UnmarkedBaselineMap", [](CompareSitesState& s) { s.baseline.siteMap = false; }, kTextBaselineNotMarkedMap,
         desktop::kMbIconStop},
        {"UnmarkedComparisonMap", [](CompareSitesState& s) { s.comparison.siteMap = false; },
         kTextComparisonNotMarkedMap, desktop::kMbIconStop},
        {"MarkedBaselineNotAMap", [&](CompareSitesState& s) { s.baseline.site.site = root + "notes.txt"; },
         kTextBaselineNotAMap, desktop::kMbIconStop},
        {"MarkedComparisonNotAMap", [&](CompareSitesState& s) { s.comparison.site.site = root + "notes.txt"; },
         kTextComparisonNotAMap, desktop::kMbIconStop},
    };
    for (const Row& row : rows) {
        CompareSitesState state = Maps();
        row.change(state);
        const PageCheck check = Save(state);
        EXPECT_EQ(check.message, row.message) << row.label;
        EXPECT_EQ(check.icon, row.icon) << row.label;
        EXPECT_FALSE(check.field.empty()) << row.label;
    }
}

TEST_F(CompareSitesPage, TheFolderGetsItsSlashAndTheReportLocationACopy)
{
    CompareSitesState state = Maps();
    state.folder = root.substr(0, root.size() - 1);
    ASSERT_TRUE(Save(state).ok());
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(event.reportFolder, root);
    EXPECT_EQ(event.reportFolderCopy, root);
    EXPECT_EQ(event.site.site, root + "base.xkvt");
    EXPECT_EQ(event.comparisonSite.site, root + "next.XKVT");
}

TEST_F(CompareSitesPage, AMissingFolderIsMadeOnlyOnYes)
{
    CompareSitesState state = Maps();
    state.folder = root + "new\\reports";
    const std::string made = root + "new/reports/";
    const PageCheck no = Save(state, false);
    EXPECT_TRUE(no.kept);
    EXPECT_TRUE(no.message.empty());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "The Folder:\n\n" + made + "\n\ndoes not exist.  Do you want the folder to be created?");
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(Save(state, true).ok());
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(event.reportFolder, made);

    state.folder = root + "file/reports";
    EXPECT_EQ(Save(state, true).message,
              "KIRVA Tarnoc was unable to create folder " + root + "file/reports/. Please enter another path.");
}

TEST_F(CompareSitesPage, SiteMapSidesGetSettingsThatOpenThemAsSiteMapsAgain)
{
    ASSERT_TRUE(Save(Maps()).ok());
    const CompareSitesState reopened = CompareSitesRules::Load(event, "/d/Compare");
    EXPECT_TRUE(reopened.baseline.siteMap);
    EXPECT_TRUE(reopened.comparison.siteMap);
    EXPECT_EQ(reopened.folder, root);
    CStartupParms2 settings;
    event.comparisonSite.LoadSettings(settings);
    EXPECT_EQ(WideToAnsi(settings.start_URI), root + "next.XKVT");

    // A new event starts from the comparison folder of the data folder.
    EXPECT_EQ(CompareSitesRules::Load(CEventInfo(), "/d/Compare").folder, "/d/Compare");
}

TEST_F(CompareSitesPage, TheSiteMapBoxShowsOrClearsTheStoredSite)
{
    CEventInfo stored;
    stored.site.site = "http://base.example/";
    CompareSitesState state = CompareSitesRules::Load(stored, "/d/");
    EXPECT_FALSE(state.baseline.siteMap);
    CompareSitesRules::SetSiteMap(state.baseline, true);
    EXPECT_EQ(state.baseline.site.site, "http://base.example/");
    CompareSitesRules::SetSiteMap(state.baseline, false);
    EXPECT_EQ(state.baseline.site.site, "");
}

TEST_F(CompareSitesPage, SelectNamesEachSidesSiteMapAroundTheStoredSettings)
{
    CompareSide side;
    std::wstring seen;
    auto edit = [&seen](CStartupParms2& settings) {
        seen = settings.site_map;
        settings.site_map = L"mine.xkvt";
        settings.start_URI = L"http://edited.example/";
        return true;
    };
    CompareSitesRules::Select(side, true, edit);
    EXPECT_EQ(seen, L"baseline.xkvt");
    EXPECT_EQ(side.site.site, "http://edited.example/");
    // The baseline's stored settings are loaded over its name; the
    // comparison's name is set over its stored settings.
    CompareSitesRules::Select(side, true, edit);
    EXPECT_EQ(seen, L"mine.xkvt");
    CompareSide other = side;
    CompareSitesRules::Select(other, false, edit);
    EXPECT_EQ(seen, L"comparision.xkvt");
}

TEST(LaunchAppPage, TheProgramMustBeAnExistingFile)
{
    kirva::testing::TempHome home;
    const std::string program = home.path() + "/tool";
    std::ofstream(program) << "#!/bin/sh\n";
    struct Row
    {
        std::string path;
        const char* message;
    };
    const Row rows[] = {{"", kTextEnterApplicationPath},
                        {home.path() + "/missing", kTextInvalidApplicationPath},
                        {home.path(), kTextInvalidApplicationPath},
                        {program, ""}};
    for (const Row& row : rows) {
        CEventInfo event;
        const PageCheck check = LaunchAppRules::Save(row.path, "-v now", event);
        EXPECT_EQ(check.message, row.message) << row.path;
        if (check.ok()) {
            EXPECT_EQ(event.launchCommand.programPath, program);
            EXPECT_EQ(event.launchCommand.arguments, "-v now");
        } else {
            EXPECT_EQ(check.field, "programPath");
        }
    }
}

}  // namespace
}  // namespace kirva::monitor::ui
