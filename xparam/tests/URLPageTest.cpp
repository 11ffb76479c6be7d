// The URL page: what the user types and what the settings keep, the site-map
// names, the recently used start URLs and the user-agent list.
#include "XparamTestSupport.h"

#include "platform/core/TextConv.h"
#include "xparam/SettingsPage.h"
#include "xparam/URLPage.h"
#include "xparam/XparamApp.h"

#include <fstream>

namespace xparam::testing {
namespace {

using namespace url_id;
const std::vector<int> kSchemes = {kHttp, kHttps, kLocal};

class URLPageTest : public XparamTest
{
protected:
    std::wstring Home() const { return kirva::AnsiToWide(home.path()); }
    // Picks a scheme as a click does (a change of site kind re-arranges the sheet).
    static void PickScheme(Sheet& sheet, int scheme)
    {
        CURLPage& url = *sheet.dlg.urlPage();
        url.controls().setRadioValue(kSchemes, scheme);
        sheet.Command(url, kSchemes[scheme]);
    }
};

TEST_F(URLPageTest, TypedValuesAreSavedInTheirStoredForms)
{
    const std::string site = home.path() + "/site";
    std::filesystem::create_directories(site + "/folder");
    std::ofstream(site + "/index.htm") << "<html></html>";
    const std::wstring localFile = kirva::AnsiToWide(site + "/index.htm");
    const std::wstring sites = SitesFolder();
    const struct
    {
        int scheme;
        std::wstring url;
        std::wstring siteMap;
        int depth;  // 0 entire site, else the level typed
        std::wstring message;  // empty: accepted
        std::wstring start;
        int homePageType;
        std::wstring savedMap;
        int levelLimit;
    } cases[] = {
        {0, L"www.x.com/", L"MySite", 0, L"", L"http://www.x.com/", 1, sites + L"/mysite.xkvt", -1},
        {0, L"https://a.example/", L"m", 0, L"", L"https://a.example/", 1, sites + L"/m.xkvt", -1},
        {1, L"secure.example/", L"m", 3, L"", L"https://secure.example/", 1, sites + L"/m.xkvt", 3},
        {2, localFile, L"m", 0, L"", L"file://" + localFile, 2, sites + L"/m.xkvt", -1},
        {0, L"www.x.com/", Home() + L"/Maps/Site.XKVT.bak", 0, L"", L"http://www.x.com/", 1,
         Home() + L"/Maps/Site.XKVT.bak.xkvt", -1},
        {0, L"www.x.com/", Home() + L"/Maps/Site.XKVT", 0, L"", L"http://www.x.com/", 1, Home() + L"/Maps/Site.XKVT", -1},
        {0, L"", L"m", 0, L"KIRVA Vantrel was unable to open the specified site.\n", L"", 0, L"", 0},
        {2, kirva::AnsiToWide(site + "/folder"), L"m", 0, L"KIRVA Vantrel was unable to open the specified site.\n", L"", 0, L"", 0},
        {0, L"www.x.com/", L"", 0,
         L"Invalid site map. Type in a valid path and file name \r\nor use the 'Browse...' button to select an existing "
         L"one.",
         L"", 0, L"", 0},
        {0, L"www.x.com/", L"m", -1, L"Please enter a positive value for the level limit.\n", L"", 0, L"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.url + L" " + c.siteMap));
        Sheet sheet(WebDocument());
        if (c.scheme != 0)
            PickScheme(sheet, c.scheme);
        CURLPage& url = *sheet.dlg.urlPage();
        DialogModel& controls = url.controls();
        controls.setText(kStartUrl, c.url);
        controls.setText(kSiteMap, c.siteMap);
        if (c.depth != 0) {
            controls.setRadioValue({kEntireSite, kToLevel}, 1);
            sheet.Command(url, kToLevel);
            controls.setText(kLevel, std::to_wstring(std::max(c.depth, 0)));
        }
        sheet.dlg.OnOK();
        if (!c.message.empty()) {
            EXPECT_FALSE(sheet.dlg.ended());
            EXPECT_EQ(sheet.ui.texts(), std::vector<std::wstring>{c.message});
            ASSERT_FALSE(sheet.ui.shown.empty());
            EXPECT_EQ(sheet.ui.shown[0].flags, kMbIconExclamation);
            continue;
        }
        ASSERT_EQ(sheet.dlg.result(), 1) << (sheet.ui.shown.empty() ? "" : kirva::WideToUtf8(sheet.ui.shown[0].text));
        const CStartupParms2 saved = ReadBack(sheet.dlg.document());
        EXPECT_EQ(saved.start_URI, c.start);
        EXPECT_EQ(saved.home_page_type, c.homePageType);
        EXPECT_EQ(saved.site_map, c.savedMap);
        EXPECT_EQ(saved.level_limit, c.levelLimit);
    }
}

TEST_F(URLPageTest, RefusalsFocusTheirField)
{
    Sheet sheet(WebDocument());
    CURLPage& url = *sheet.dlg.urlPage();
    url.controls().setText(kStartUrl, L"");
    sheet.dlg.OnOK();
    EXPECT_EQ(url.controls().focused(), kStartUrl);
    url.controls().setText(kStartUrl, L"www.x.com/");
    url.controls().setText(kSiteMap, L"");
    sheet.dlg.OnOK();
    EXPECT_EQ(url.controls().focused(), kSiteMap);
}

TEST_F(URLPageTest, TheLastElevenStartUrlsOfEachSchemeAreKeptMostRecentFirst)
{
    Sheet sheet(WebDocument());
    CURLPage& url = *sheet.dlg.urlPage();
    for (int i = 1; i <= 12; ++i) {
        url.controls().setText(kStartUrl, L"www.site" + std::to_wstring(i) + L".example/");
        ASSERT_TRUE(url.OnKillActive());
    }
    url.controls().setText(kStartUrl, L"www.site5.example/");
    ASSERT_TRUE(url.OnKillActive());
    std::wstring expected = L"|www.site5.example/";
    for (int i = 12; i >= 2; --i)
        if (i != 5)
            expected += L"|www.site" + std::to_wstring(i) + L".example/";
    EXPECT_EQ(GetProfileString(L"Settings", L"URI http"), expected);
    EXPECT_EQ(GetProfileString(L"Settings", L"URI https"), L"");

    // A new sheet lists them in the stored order.
    Sheet next(Settings([](CStartupParms2&) {}));
    const Control& box = next.dlg.urlPage()->controls().at(kStartUrl);
    ASSERT_EQ(box.items.size(), 11u);
    EXPECT_EQ(box.items[0], L"www.site5.example/");
    EXPECT_EQ(box.items[10], L"www.site2.example/");
}

TEST_F(URLPageTest, UserAgentsMapToTheirListEntries)
{
    const struct
    {
        int agent, index, savedAgent;
    } cases[] = {{0, 0, 0}, {4, 1, 4}, {5, 2, 5}, {6, 3, 6}, {7, 3, 6}, {2, 0, 0}};
    for (const auto& c : cases) {
        Sheet sheet(Settings([&](CStartupParms2& p) {
            p.start_URI = L"http://www.site.example/";
            p.agent = c.agent;
        }));
        EXPECT_EQ(sheet.dlg.urlPage()->controls().at(kAgent).selection, c.index) << c.agent;
        sheet.dlg.OnOK();
        EXPECT_EQ(ReadBack(sheet.dlg.document()).agent, c.savedAgent) << c.agent;
    }
}

TEST_F(URLPageTest, DepthLevelAndStartButtonFollowTheControls)
{
    Sheet sheet(WebDocument());
    CURLPage& url = *sheet.dlg.urlPage();
    DialogModel& controls = url.controls();
    EXPECT_EQ(controls.text(kLevel), L"All");
    EXPECT_FALSE(controls.at(kLevel).enabled);
    controls.setRadioValue({kEntireSite, kToLevel}, 1);
    sheet.Command(url, kToLevel);
    EXPECT_EQ(controls.text(kLevel), L"99") << "the profile's level limit, 99 when none is stored";
    EXPECT_TRUE(controls.at(kLevel).enabled);

    controls.setText(kStartUrl, L"");
    sheet.Command(url, kStartUrl, Notify::EditChange);
    EXPECT_FALSE(sheet.dlg.controls().at(sheet_id::kStart).enabled);
    controls.setText(kStartUrl, L"w");
    sheet.Command(url, kStartUrl, Notify::EditChange);
    EXPECT_TRUE(sheet.dlg.controls().at(sheet_id::kStart).enabled);
    EXPECT_FALSE(controls.at(kSiteRoot).enabled) << "a web site has no Internet site root";
    EXPECT_FALSE(controls.at(kBrowseStart).enabled);
    EXPECT_EQ(controls.at(kPrefix).caption, L"http://");
}

TEST_F(URLPageTest, AnEmptyWebStartGetsTheDefaultAndALockedSiteCannotChange)
{
    Sheet sheet(Settings([](CStartupParms2& p) { p.start_URI.clear(); }), 0x8 | 0x200);
    DialogModel& controls = sheet.dlg.urlPage()->controls();
    EXPECT_EQ(controls.text(kStartUrl), kDefaultStartUrl);
    for (int id : {kHttp, kHttps, kLocal, kStartUrl, kBrowseStart})
        EXPECT_FALSE(controls.at(id).enabled) << id;
    EXPECT_TRUE(controls.at(kImport).visible);
    EXPECT_FALSE(controls.at(kExport).visible);
    sheet.Command(*sheet.dlg.urlPage(), kHelp);
    EXPECT_EQ(sheet.ui.helps, std::vector<unsigned long>{0x20000 + 107});
}

TEST_F(URLPageTest, ALocalSiteRootMustBeAUrl)
{
    const std::wstring start = LocalStart();
    Sheet sheet(Settings([&](CStartupParms2& p) { p.start_URI = start; }));
    CURLPage& url = *sheet.dlg.urlPage();
    EXPECT_TRUE(url.controls().at(kSiteRoot).enabled);
    EXPECT_EQ(url.controls().at(kPrefix).caption, L"file:///");
    url.controls().setText(kSiteRoot, L"http:///no-host");
    sheet.dlg.OnOK();
    EXPECT_FALSE(sheet.dlg.ended());
    EXPECT_EQ(sheet.ui.texts(),
              std::vector<std::wstring>{L"Please enter a valid URL for the Internet site root, or leave the field blank."});
    EXPECT_EQ(url.controls().focused(), kSiteRoot);
    url.controls().setText(kSiteRoot, L"www.site.example");
    sheet.dlg.OnOK();
    ASSERT_EQ(sheet.dlg.result(), 1);
    EXPECT_EQ(ReadBack(sheet.dlg.document()).internet_site_root, L"http://www.site.example/");
}

TEST_F(URLPageTest, ImportReplacesTheSettingsAndReloadsTheOpenPages)
{
    const std::string file = home.path() + "/imported.xprm";
    CStartupParms2 imported;
    imported.setDefaults();
    imported.start_URI = L"http://imported.example/";
    imported.num_scanning_threads = 2;
    ASSERT_TRUE(imported.writeFile(CStdStr(kirva::AnsiToWide(file))));
    Sheet sheet(WebDocument(), 0x200);
    sheet.Select(1);
    sheet.Select(0);
    sheet.ui.files = {kirva::AnsiToWide(home.path() + "/missing.xprm"), kirva::AnsiToWide(file)};
    sheet.Command(*sheet.dlg.urlPage(), kImport);
    EXPECT_EQ(sheet.dlg.urlPage()->controls().text(kStartUrl), L"www.site.example/") << "an unreadable file changes nothing";
    sheet.Command(*sheet.dlg.urlPage(), kImport);
    EXPECT_EQ(sheet.dlg.urlPage()->controls().text(kStartUrl), L"imported.example/");
    EXPECT_EQ(sheet.dlg.settingsPage()->controls().text(212), L"2");
    EXPECT_EQ(sheet.ui.asked.back().filter, L"Startup Parameters (.xprm)|*.xprm||");
}

}  // namespace
}  // namespace xparam::testing
