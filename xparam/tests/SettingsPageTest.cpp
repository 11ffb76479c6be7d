// The Settings page: its refusals (the hidden slow-download threshold
// included), what a local site may not keep, and the robots.txt agent list.
#include "XparamTestSupport.h"

#include "common/db/ComponentPrefs.h"
#include "common/transform/GZIo.h"
#include "platform/core/TextConv.h"
#include "xparam/SettingsPage.h"

#include <fstream>

namespace xparam::testing {
namespace {

using namespace settings_id;

class SettingsPageTest : public XparamTest
{
protected:
    // A sheet on the settings, opened on the Settings page.
    std::unique_ptr<Sheet> Open(const std::function<void(CStartupParms2&)>& edit, bool local = false)
    {
        const std::wstring start = local ? LocalStart() : L"http://www.site.example/";
        auto sheet = std::make_unique<Sheet>(Settings([&](CStartupParms2& p) {
            p.start_URI = start;
            edit(p);
        }));
        EXPECT_TRUE(sheet->Select(1));
        return sheet;
    }
    static CSettingsPage& Page(Sheet& sheet) { return *sheet.dlg.settingsPage(); }
};

TEST_F(SettingsPageTest, ConnectionsMustBeOneToSix)
{
    const struct
    {
        const wchar_t* typed;
        bool accepted;
    } cases[] = {{L"0", false}, {L"7", false}, {L"", false}, {L"1", true}, {L"6", true}};
    for (const auto& c : cases) {
        auto sheet = Open([](CStartupParms2&) {});
        Page(*sheet).controls().setText(kConnections, c.typed);
        sheet->dlg.OnOK();
        EXPECT_EQ(sheet->dlg.ended(), c.accepted) << kirva::WideToUtf8(c.typed);
        if (c.accepted) {
            EXPECT_EQ(ReadBack(sheet->dlg.document()).num_scanning_threads, std::stoi(c.typed));
        } else {
            EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{
                                             L"Please enter a positive number less than 7 for the number of connections."});
            EXPECT_EQ(Page(*sheet).controls().focused(), kConnections);
        }
    }
}

TEST_F(SettingsPageTest, TheHiddenSlowThresholdIsCheckedToo)
{
    auto sheet = Open([](CStartupParms2& p) { p.slow_threshold = 0; });
    EXPECT_FALSE(Page(*sheet).controls().at(kSlowThreshold).visible);
    sheet->dlg.OnOK();
    EXPECT_FALSE(sheet->dlg.ended());
    EXPECT_EQ(sheet->ui.texts(),
              std::vector<std::wstring>{L"Please enter a positive value for the slow downloading threshold."});

    // Never opened, the page is not asked.
    Sheet unopened(Settings([](CStartupParms2& p) {
        p.start_URI = L"http://www.site.example/";
        p.slow_threshold = 0;
    }));
    unopened.dlg.OnOK();
    EXPECT_EQ(unopened.dlg.result(), 1);
}

TEST_F(SettingsPageTest, RobotsAndOrphansDependOnTheKindOfSite)
{
    const struct
    {
        bool local;
        bool opened;
        int savedRobots;
        bool savedOrphans;
    } cases[] = {
        {false, true, 1, false},
        {true, true, 0, true},
        {false, false, 1, true},  // the sheet turns orphans on when it reads a document
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        std::unique_ptr<Sheet> sheet;
        if (c.opened) {
            sheet = Open([](CStartupParms2& p) { p.honor_robots = 1; }, c.local);
            DialogModel& controls = Page(*sheet).controls();
            EXPECT_EQ(controls.check(kHonorRobots), c.local ? 0 : 1);
            EXPECT_EQ(controls.at(kHonorRobots).enabled, !c.local);
            EXPECT_EQ(controls.at(kRobotsAgent).enabled, !c.local);
            EXPECT_FALSE(controls.at(kParseOrphans).visible);
        } else {
            sheet = std::make_unique<Sheet>(Settings([](CStartupParms2& p) {
                p.start_URI = L"http://www.site.example/";
                p.honor_robots = 1;
            }));
        }
        sheet->dlg.OnOK();
        ASSERT_EQ(sheet->dlg.result(), 1) << (sheet->ui.shown.empty() ? "" : kirva::WideToUtf8(sheet->ui.shown[0].text));
        const CStartupParms2 saved = ReadBack(sheet->dlg.document());
        EXPECT_EQ(saved.honor_robots, c.savedRobots);
        EXPECT_EQ(saved.parse_orphans, c.savedOrphans);
    }
}

TEST_F(SettingsPageTest, TheRobotsAgentListAndAnEmptyAgent)
{
    // The global settings' agent name, put into the local preferences file.
    kvtprefs::setNoDatabase();
    const CStdStr path = CComponentPrefs::defaultsFilePath();
    CXTree file;
    file.setFileIO(new CGZIo, true);
    ASSERT_TRUE(file.LoadXTreeFromFile(path.c_str()));
    CXTreeNode* global = file.findFirst(L"NVXCentralTask_Preferences");
    ASSERT_NE(global, nullptr);
    file.insertElement(L"RobotsAgentString", L"Site Bot", global, true);
    ASSERT_TRUE(file.SaveXTreeToFile(path.c_str(), true, true));
    auto sheet = Open([](CStartupParms2& p) { p.RobotsUserAgent = L"Own Agent"; });
    const Control& agents = Page(*sheet).controls().at(kRobotsAgent);
    EXPECT_EQ(agents.items, (std::vector<std::wstring>{kEngineAgentName, L"Site Bot", L"Own Agent"}));
    EXPECT_EQ(agents.selection, 2);
    Page(*sheet).controls().setText(kRobotsAgent, L"");
    sheet->dlg.OnOK();
    ASSERT_EQ(sheet->dlg.result(), 1);
    EXPECT_EQ(ReadBack(sheet->dlg.document()).RobotsUserAgent, kEngineAgentName);
}

TEST_F(SettingsPageTest, SwitchesAreSavedAndTheOptionValueFieldsFollowTheirBox)
{
    auto sheet = Open([](CStartupParms2& p) {
        p.ignore_action_tag = true;
        p.check_external_links = true;
    });
    CSettingsPage& page = Page(*sheet);
    DialogModel& controls = page.controls();
    EXPECT_EQ(controls.check(kFormAction), 0);
    for (int id : {kSelectName, kSelectOnchange, kSelectLabel, kOnchangeEnd})
        EXPECT_FALSE(controls.at(id).enabled) << id;
    controls.setCheck(kOptionValue, 1);
    sheet->Command(page, kOptionValue);
    for (int id : {kSelectName, kSelectOnchange, kSelectLabel, kOnchangeEnd})
        EXPECT_TRUE(controls.at(id).enabled) << id;
    controls.setText(kSelectName, L"nav");
    controls.setText(kSelectOnchange, L"go()");
    controls.setCheck(kFormAction, 1);
    controls.setCheck(kExternalLinks, 0);
    controls.setCheck(kCaseSensitive, 0);
    controls.setCheck(kHonorRobots, 0);
    sheet->Command(page, kHonorRobots);
    EXPECT_FALSE(controls.at(kRobotsAgent).enabled);
    sheet->dlg.OnOK();
    ASSERT_EQ(sheet->dlg.result(), 1);
    const CStartupParms2 saved = ReadBack(sheet->dlg.document());
    EXPECT_TRUE(saved.parse_option_value);
    EXPECT_EQ(saved.select_name, L"nav");
    EXPECT_EQ(saved.select_onchange, L"go()");
    EXPECT_FALSE(saved.ignore_action_tag);
    EXPECT_FALSE(saved.check_external_links);
    EXPECT_FALSE(saved.case_sensitive);
    EXPECT_EQ(saved.honor_robots, 0);
    sheet->Command(page, kHelp);
    EXPECT_EQ(sheet->ui.helps, std::vector<unsigned long>{0x20000 + 203});
}

}  // namespace
}  // namespace xparam::testing
