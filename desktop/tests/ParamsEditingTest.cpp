// The scan-parameters sheet: what it is sent, and what its answer changes.
#include "desktop/ProgramPaths.h"
#include "desktop/ProgramSettings.h"
#include "desktop/ScanParamsEditing.h"
#include "FrameTestSupport.h"

#include <filesystem>

namespace kirva::desktop {
namespace {

// What the sheet was sent, and what it answers.
struct Sheet
{
    int flags = 0;
    std::wstring sent;
    int sentOperation = 0;
    std::wstring selectedPage;
    std::wstring answer;
    int result = kXpCancel;
    int calls = 0;
};

// The editor object (released after each call) records into the sheet.
struct Editor : IXprm2
{
    explicit Editor(Sheet& sheet) : sheet(sheet) {}
    HRESULT GetXParams2(int f, std::wstring& xml, int& operation, const std::wstring& page) override
    {
        ++sheet.calls;
        sheet.flags = f;
        sheet.sent = xml;
        sheet.sentOperation = operation;
        sheet.selectedPage = page;
        xml = sheet.answer;
        operation = sheet.result;
        return S_OK;
    }
    Sheet& sheet;
};

struct Editors : IXprmFactory
{
    HRESULT Create(std::unique_ptr<IXprm2>& editor) override
    {
        if (FAILED(created))
            return created;
        editor = std::make_unique<Editor>(sheet);
        return S_OK;
    }
    HRESULT created = S_OK;
    Sheet sheet;
};

class ParamsEditingTest : public testing::FrameTest
{
protected:
    void SetUp() override
    {
        testing::DesktopTest::SetUp();
        app = std::make_unique<KVTLApp>(DocumentPorts{&box, &exit, &poster, &engines, &files, &editors},
                                        FramePorts{&box, &launcher, &shell, &exit});
        Start({"/nodialog"});
    }
    // A sheet's answer: the options and the settings scanning `start`.
    static std::wstring Answer(const std::wstring& start, const std::wstring& options, bool reports = false)
    {
        CStartupParms2 params;
        params.setDefaults();
        params.start_URI = start;
        CXTree::findChild(params.extended_settings.root(), L"generate_HTMLReports")->setText(reports ? L"true" : L"false");
        CXTree tree;
        tree.addElement(L"scan_parameters_dialog", L"", L"", true);
        tree.addElement(L"XPRM", L"", L"scan_parameters_dialog", true);
        params.writeXml(tree, L"XPRM");
        CStdStr text;
        tree.getXML(text, false);
        const auto at = text.find(L"<XPRM>") + 6;
        return text.substr(0, at) + options + text.substr(at);
    }
    Editors editors;
};

TEST_F(ParamsEditingTest, EmptySettingsStartFromTheDefaultsAndEveryCallAddsTheDatabaseFlag)
{
    const std::string defaults = UserDataFolder() + "/defaults.xprm";
    ASSERT_TRUE(testing::WriteSettingsFile(defaults, L"http://defaults.example/"));
    doc().params().start_URI.clear();
    doc().SetPropertiesPath("http://defaults.example/page.html");
    doc().EditStartupParms(kXpCorviskPage | kXpFixedSite);
    ASSERT_EQ(editors.sheet.calls, 1);
    EXPECT_EQ(editors.sheet.flags, kXpCorviskPage | kXpFixedSite | kXpNoDatabasePrefs);
    EXPECT_EQ(editors.sheet.sentOperation, 2);
    EXPECT_EQ(editors.sheet.selectedPage, L"http://defaults.example/page.html");
    EXPECT_NE(editors.sheet.sent.find(L"http://defaults.example/"), std::wstring::npos);
    EXPECT_TRUE(Logged(L"KVTLDoc::EditStartupParms() - default file " + AnsiToWide(defaults) + L" loaded"));
}

TEST_F(ParamsEditingTest, CancelChangesNothing)
{
    doc().params().start_URI = L"http://kept.example/";
    doc().SetModified(false);
    const int afterScan = doc().AfterScan();
    editors.sheet.answer = Answer(L"http://other.example/", L"<do_save_map>1</do_save_map>");
    editors.sheet.result = kXpCancel;
    doc().EditStartupParms(0);
    EXPECT_FALSE(doc().IsModified());
    EXPECT_EQ(doc().AfterScan(), afterScan);
    EXPECT_EQ(doc().params().start_URI, L"http://kept.example/");
}

TEST_F(ParamsEditingTest, OkTakesTheEditedSettingsAndStartStartsTheScan)
{
    doc().params().start_URI = L"http://before.example/";
    editors.sheet.answer =
        Answer(L"http://edited.example/", L"<show_at_startup>0</show_at_startup><set_as_default>1</set_as_default>"
                                          L"<do_save_map>1</do_save_map><site_map>/sites/edited.xkvt</site_map>",
               true);
    editors.sheet.result = kXpOk;
    doc().EditStartupParms(0);
    EXPECT_EQ(doc().params().start_URI, L"http://edited.example/");
    EXPECT_TRUE(doc().IsModified());
    EXPECT_EQ(doc().AfterScan(), 3);
    EXPECT_EQ(doc().SiteMapTarget(), "/sites/edited.xkvt");
    EXPECT_EQ(GetProfileInt("Scan Parameters Dialog Options", "Show at startup"), 0);
    EXPECT_EQ(shell.tabs.back(), kViewScanParameters);
    EXPECT_EQ(shell.hints.back(), kHintAll);
    EXPECT_TRUE(engine().started.empty());
    // Set as default: the next empty site starts from these settings.
    EXPECT_TRUE(std::filesystem::exists(UserDataFolder() + "/defaults.xprm"));

    editors.sheet.result = kXpOkAndStart;
    doc().EditStartupParms(0);
    ASSERT_EQ(engine().started.size(), 1u);
    EXPECT_NE(engine().started[0].find(L"http://edited.example/"), std::wstring::npos);
}

TEST_F(ParamsEditingTest, AnEditorThatCannotBeMadeLeavesTheSettings)
{
    editors.created = REGDB_E_CLASSNOTREG;
    doc().params().start_URI = L"http://kept.example/";
    doc().EditStartupParms(0);
    EXPECT_TRUE(log.contains(kirva::log::ERROR, L"CoCreateInstance failed in EditStartupParms():\n"));
    EXPECT_EQ(doc().params().start_URI, L"http://kept.example/");
}

}  // namespace
}  // namespace kirva::desktop
