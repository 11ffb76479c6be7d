// The report dialogs' presenters over a column set of the scan's fields and
// Reports.ini in a temporary home, with the port scripted; and the Reporter's
// interactive methods through that port.
#include "reporter/tests/FakeScanningObject.h"
#include "reporter/tests/ScriptedDialogUi.h"

#include "common/fileio/PrivateProfile.h"
#include "platform/core/TextConv.h"
#include "reporter/ReportTypes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace reporter_test {
namespace {

namespace rd = report_dialogs;
namespace fs = std::filesystem;

ColumnInfoArray ScanColumns()
{
    std::vector<int> aligns(kFieldTitles.size(), 0), ids;
    for (std::size_t i = 0; i < kFieldTitles.size(); ++i)
        ids.push_back(static_cast<int>(i));
    ColumnInfoArray columns;
    columns.SetFromFields(kFieldTitles, aligns, ids);
    return columns;
}

std::vector<CStdStr> Texts(const std::vector<ReportEditorPresenter::Item>& items)
{
    std::vector<CStdStr> texts;
    for (const auto& item : items)
        texts.push_back(item.text);
    return texts;
}

class ReportDialogs : public ::testing::Test
{
protected:
    std::wstring iniValue(const std::wstring& section, const std::wstring& key)
    {
        std::wstring value;
        kirva::profile::GetPrivateProfileString(section, key, L"", value, 1024, iniFile);
        return value;
    }
    kirva::testing::TempHome home;
    CStdStr iniFile = kirva::profile::SettingsFilePath(L"Reports.ini");
    ScriptedDialogUi ui;
    ColumnInfoArray columns = ScanColumns();
};

// --- HTML Reports -------------------------------------------------------------

TEST_F(ReportDialogs, HtmlReportsOkValidatesRowsAndFolder)
{
    const std::string base = home.path() + "/out";
    struct Case
    {
        std::wstring problems;
        std::string path;
        std::wstring message;  // empty: accepted
        int focus;
        std::string stored;
    };
    const Case cases[] = {
        {L"0", base, L"You must have at least 1 problem per HTML page.\n", rd::kProblemsControl, ""},
        {L"", base, L"You must have at least 1 problem per HTML page.\n", rd::kProblemsControl, ""},
        {L"5", "", L"You must specify a folder where the HTML reports will be created.", rd::kPathControl, ""},
        {L"5", "reports", L"Please enter a valid path.\n", rd::kPathControl, ""},
        {L"5", "/", L"Please enter a valid path.\n", rd::kPathControl, ""},
        {L"5", base + "/a#b", L"Please enter a valid path.\n", rd::kPathControl, ""},
        {L"5", base + "/x;rm", L"Please enter a valid path.\n", rd::kPathControl, ""},
        {L"5", "  " + base + "/Reports  ", L"", 0, base + "/Reports/"},
        {L"12", base + "/kept/", L"", 0, base + "/kept/"},
    };
    for (const Case& c : cases) {
        HTMLReportSettings settings;
        settings.PathToReport = L"unchanged";
        ui.messages.clear();
        ui.answer = rd::kIdYes;  // make a missing folder
        HtmlReportsPresenter dialog(settings, false, columns, iniFile, ui);
        dialog.problems = c.problems;
        dialog.path = kirva::AnsiToWide(c.path);
        const bool ok = dialog.Ok();
        SCOPED_TRACE(c.path);
        if (c.message.empty()) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(settings.PathToReport, kirva::AnsiToWide(c.stored));
            EXPECT_TRUE(fs::is_directory(c.stored));
            EXPECT_EQ(settings.NumProblemsPerPage, std::stoi(c.problems));
        } else {
            EXPECT_FALSE(ok);
            ASSERT_FALSE(ui.messages.empty());
            EXPECT_EQ(ui.messages.front().text, c.message);
            EXPECT_EQ(ui.messages.front().caption, L"HTML Reports");
            EXPECT_EQ(dialog.focus(), c.focus);
            EXPECT_EQ(settings.PathToReport, L"unchanged") << "nothing written before OK";
        }
    }
}

TEST_F(ReportDialogs, HtmlReportsDeclinedFolderKeepsTheDialogOpen)
{
    HTMLReportSettings settings;
    HtmlReportsPresenter dialog(settings, false, columns, iniFile, ui);
    dialog.path = kirva::AnsiToWide(home.path() + "/missing");
    ui.answer = rd::kIdNo;
    EXPECT_FALSE(dialog.Ok());
    ASSERT_EQ(ui.messages.size(), 1u) << "the question only";
    EXPECT_NE(ui.messages[0].text.find(L"does not exist."), std::wstring::npos);
    EXPECT_FALSE(fs::exists(home.path() + "/missing"));
}

TEST_F(ReportDialogs, HtmlReportsScanKindDisablesOrphansOrMovedPages)
{
    for (const bool web : {true, false}) {
        HTMLReportSettings settings;  // every list on
        HtmlReportsPresenter dialog(settings, web, columns, iniFile, ui);
        const std::size_t off = web ? HtmlReportsPresenter::kOrphans : HtmlReportsPresenter::kPermanentlyMoved;
        const std::size_t on = web ? HtmlReportsPresenter::kPermanentlyMoved : HtmlReportsPresenter::kOrphans;
        EXPECT_FALSE(dialog.checked[off]);
        EXPECT_FALSE(dialog.IsEnabled(off));
        EXPECT_TRUE(dialog.checked[on]);
        dialog.path = kirva::AnsiToWide(home.path());
        ASSERT_TRUE(dialog.Ok());
        EXPECT_EQ(web ? settings.OrphanedFiles : settings.PermanentlyMovedPages, 0);
        EXPECT_EQ(web ? settings.PermanentlyMovedPages : settings.OrphanedFiles, 1);
    }
}

TEST_F(ReportDialogs, HtmlReportsBrowseGivesTheFolderASeparator)
{
    HTMLReportSettings settings;
    HtmlReportsPresenter dialog(settings, true, columns, iniFile, ui);
    dialog.path = L"/before/";
    ui.folder = std::nullopt;
    dialog.Browse();
    EXPECT_EQ(dialog.path, L"/before/");
    ui.folder = L"/picked/site";
    dialog.Browse();
    EXPECT_EQ(dialog.path, L"/picked/site/");
}

TEST_F(ReportDialogs, CustomizeOpensTheEditorPerCheckedListAndStoresAtOnce)
{
    HTMLReportSettings settings;
    HtmlReportsPresenter dialog(settings, true, columns, iniFile, ui);
    dialog.checked.fill(false);
    dialog.checked[0] = true;  // Broken links, 33
    dialog.checked[5] = true;  // Slow downloading pages, 37
    ui.editor = [](ReportEditorPresenter& editor) {
        editor.FocusAvailable();
        editor.MoveItems({0});  // one more column
        return editor.reportType() == 33 ? editor.Ok() : false;
    };
    dialog.CustomizeSelected();
    EXPECT_EQ(ui.editorTypes, (std::vector<int>{33, 37}));
    EXPECT_NE(iniValue(report_types::SectionName(33), L"Size"), L"") << "stored although the dialog may be cancelled";
    EXPECT_EQ(iniValue(report_types::SectionName(37), L"Size"), L"") << "the editor was cancelled";
    EXPECT_EQ(settings.PathToReport, L"") << "the settings wait for OK";
}

// --- Report Editor --------------------------------------------------------------

TEST_F(ReportDialogs, EditorApplyToHtmlOnlyForListsWithAnHtmlTwin)
{
    CustomReportArray defs(iniFile);
    defs.definitions().push_back({L"Java", L"", 27, 45});
    for (int type : {1, 16, 17, 18, 19, 21, 22, 23, 24, 25, 33, 45}) {
        ReportEditorPresenter editor(columns, &defs, type, ReportEditorPresenter::kEditLayout, iniFile, ui);
        const bool twin = type == 17 || type == 18 || (type >= 21 && type <= 24);
        EXPECT_EQ(editor.applyToHtmlEnabled(), twin) << type;
    }
    int custom = 45;
    ReportEditorPresenter editor(columns, &defs, custom, ReportEditorPresenter::kEditLayout, iniFile, ui);
    ASSERT_GE(editor.baseIndex, 0);
    EXPECT_EQ(editor.baseEntries()[editor.baseIndex], L"Pages with Java");
    EXPECT_EQ(editor.caption(), L"Editing Java");
    EXPECT_FALSE(editor.nameEnabled());
    EXPECT_TRUE(editor.descriptionEnabled());
    int builtIn = 12;
    ReportEditorPresenter plain(columns, &defs, builtIn, ReportEditorPresenter::kEditLayout, iniFile, ui);
    EXPECT_EQ(plain.caption(), L"Editing Cascading Style Sheets");
    EXPECT_FALSE(plain.descriptionEnabled());
    EXPECT_FALSE(plain.baseEnabled());
}

TEST_F(ReportDialogs, EditorBaseEntriesOfEachMode)
{
    int type = 3;
    ReportEditorPresenter fresh(columns, nullptr, type, ReportEditorPresenter::kNewReport, iniFile, ui);
    ReportEditorPresenter edit(columns, nullptr, type, ReportEditorPresenter::kEditLayout, iniFile, ui);
    EXPECT_EQ(fresh.baseEntries().size(), 31u);
    ASSERT_EQ(edit.baseEntries().size(), 39u);
    EXPECT_EQ(edit.baseEntries()[31], L"(HTML) Broken Links");
    edit.ChooseBase(31);
    EXPECT_EQ(edit.reportType(), 33);
    ASSERT_TRUE(edit.Ok());
    EXPECT_EQ(type, 33);
}

TEST_F(ReportDialogs, EditorMetaTagsAddRefuseAndRemoveFromEveryLayout)
{
    int type = 3;
    ReportEditorPresenter editor(columns, nullptr, type, ReportEditorPresenter::kEditLayout, iniFile, ui);
    editor.metaTag = L"keywords";
    editor.AddMetaTag();
    EXPECT_TRUE(ui.messages.empty());
    const auto available = Texts(editor.availableItems());
    EXPECT_NE(std::find(available.begin(), available.end(), L"<keywords>"), available.end());
    editor.metaTag = L"Keywords";
    editor.AddMetaTag();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, L"This tag already exists in the list. Please choose another name.");
    EXPECT_EQ(ui.messages[0].caption, L"Information");

    // Stored in two layouts, then removed through the editor.
    ASSERT_TRUE(editor.Ok());
    columns.SaveToIni(report_types::SectionName(3), iniFile);
    columns.SaveToIni(report_types::SectionName(46), iniFile);
    auto holds = [this](int t) {
        for (const auto& [key, value] : kirva::profile::GetPrivateProfileSection(report_types::SectionName(t), iniFile))
            if (value.find(L"~keywords~") != std::wstring::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(holds(3) && holds(46));
    ReportEditorPresenter again(columns, nullptr, type, ReportEditorPresenter::kEditLayout, iniFile, ui);
    const auto items = again.availableItems();
    const auto found = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text == L"<keywords>"; });
    ASSERT_NE(found, items.end());
    again.SelectionChanged(false, {static_cast<int>(found - items.begin())});
    EXPECT_EQ(again.metaTag, L"keywords");
    again.RemoveMetaTag();
    EXPECT_FALSE(holds(3));
    EXPECT_FALSE(holds(46));
    EXPECT_EQ(again.working().GetColumnByTitle(L"keywords").id, ColumnInfo::kNoField);
}

TEST_F(ReportDialogs, EditorSelectDeselectKeepsRequiredFieldsAndMovesColumns)
{
    int type = 3;
    report_types::SetDefaultColumns(columns, type, true);
    ReportEditorPresenter editor(columns, nullptr, type, ReportEditorPresenter::kEditLayout, iniFile, ui);
    EXPECT_EQ(editor.moveButtonText(), L"Se&lect >>");
    editor.FocusSelected();
    EXPECT_EQ(editor.moveButtonText(), L"<< Dese&lect");
    const auto before = Texts(editor.selectedItems());
    ASSERT_GE(before.size(), 2u);
    ASSERT_EQ(before[0].back(), L'*') << "field 0 is required";
    std::vector<int> all;
    for (std::size_t i = 0; i < before.size(); ++i)
        all.push_back(static_cast<int>(i));
    editor.MoveItems(all);
    const auto after = Texts(editor.selectedItems());
    for (const CStdStr& text : after)
        EXPECT_EQ(text.back(), L'*') << "only required fields stay";
    EXPECT_EQ(after[0], before[0]);

    // Up and down on a fresh copy.
    ReportEditorPresenter order(columns, nullptr, type, ReportEditorPresenter::kEditLayout, iniFile, ui);
    const auto start = Texts(order.selectedItems());
    EXPECT_FALSE(order.UpEnabled({0}));
    EXPECT_TRUE(order.DownEnabled({0}));
    EXPECT_FALSE(order.DownEnabled({static_cast<int>(start.size()) - 1}));
    EXPECT_TRUE(order.UpEnabled({0, 1}));
    EXPECT_FALSE(order.UpEnabled({}));
    EXPECT_EQ(order.Up({0, 1}), (std::vector<int>{0, 1})) << "the top one stays, the next cannot pass it";
    EXPECT_EQ(Texts(order.selectedItems()), start);
    EXPECT_EQ(order.Down({0}), (std::vector<int>{1}));
    const auto moved = Texts(order.selectedItems());
    EXPECT_EQ(moved[1], start[0]);
    EXPECT_EQ(moved[0], start[1]);
}

TEST_F(ReportDialogs, EditorCancelAfterResetLeavesTheCallersColumns)
{
    int type = 3;
    columns.SelectAll();
    const CStdStr before = columns.ToXml();
    ReportEditorPresenter editor(columns, nullptr, type, ReportEditorPresenter::kEditLayout, iniFile, ui);
    editor.ResetDefaults();
    EXPECT_NE(editor.working().ToXml(), before);
    EXPECT_EQ(columns.ToXml(), before) << "only OK copies the working set back";
}

TEST_F(ReportDialogs, EditorOkNamesNewExistingAndRefusedReports)
{
    CustomReportArray defs(iniFile);
    defs.definitions().push_back({L"Old", L"first", 2, 46});
    struct Case
    {
        CStdStr name;
        int base;  // entry index
        int type;  // after OK, 0 when refused
        std::size_t definitions;
    };
    const Case cases[] = {
        {L"", 4, 5, 1},          // no name: the base report itself
        {L"Old", 2, 46, 1},      // the existing one, updated
        {L"Fresh", 1, 45, 2},    // the smallest free id
        {L"a~b", 1, 0, 1},       {L"[x]", 1, 0, 1}, {L"k=v", 1, 0, 1},
        {L"two\nlines", 1, 0, 1}, {L"cr\r", 1, 0, 1}, {L"   ", 1, 0, 1},
    };
    for (const Case& c : cases) {
        CustomReportArray work = defs;
        ColumnInfoArray mine = ScanColumns();
        int type = 3;
        ui.messages.clear();
        ReportEditorPresenter editor(mine, &work, type, ReportEditorPresenter::kNewReport, iniFile, ui);
        editor.name = c.name;
        editor.description = L"changed";
        editor.baseIndex = c.base;
        const bool ok = editor.Ok();
        SCOPED_TRACE(kirva::WideToUtf8(c.name));
        EXPECT_EQ(ok, c.type != 0);
        EXPECT_EQ(type, ok ? c.type : 3);
        EXPECT_EQ(work.definitions().size(), c.definitions);
        if (!ok) {
            EXPECT_EQ(ui.messages.size(), 1u);
        }
        if (c.name == L"Old") {
            EXPECT_EQ(work.definitions()[0].description, L"changed");
            EXPECT_EQ(work.definitions()[0].baseReportType, 3);
        }
    }
}

// --- Custom Reports ------------------------------------------------------------

TEST_F(ReportDialogs, CustomReportsIdsRunOutAndAreFreedAgain)
{
    CustomReportArray defs(iniFile);
    for (int id = 45; id <= 84; ++id)
        defs.definitions().push_back({L"R" + std::to_wstring(id), L"", 3, id});
    int type = 3;
    CustomReportsPresenter dialog(defs, columns, type, iniFile, ui);
    dialog.New();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, rd::kNoMoreIds);
    EXPECT_TRUE(ui.editorTypes.empty());

    dialog.selectedRow = 5;  // id 50
    ui.answer = rd::kIdCancel;
    dialog.Remove();
    EXPECT_EQ(defs.definitions().size(), 40u);
    EXPECT_EQ(ui.messages.back().text, L"Remove \"R50\" ?");
    EXPECT_EQ(ui.messages.back().caption, L"Delete custom report?");
    ui.answer = rd::kIdOk;
    dialog.Remove();
    EXPECT_EQ(defs.definitions().size(), 39u);
    EXPECT_EQ(iniValue(L"R50", L"Report ID"), L"") << "never stored before";

    ui.editor = [](ReportEditorPresenter& editor) {
        editor.name = L"Again";
        return editor.Ok();
    };
    dialog.New();
    EXPECT_EQ(defs.GetDefinitionFromName(L"Again").customId, 50);
    EXPECT_EQ(iniValue(L"Again", L"Report ID"), L"50");
    EXPECT_NE(iniValue(L"CustomSection6", L"Size"), L"");
}

TEST_F(ReportDialogs, CustomReportsRemoveKeepsSectionsAndViewReturnsTheRow)
{
    CustomReportArray defs(iniFile);
    defs.definitions().push_back({L"A", L"da", 3, 45});
    defs.definitions().push_back({L"B", L"db", 2, 46});
    defs.Store();
    int type = 12;
    CustomReportsPresenter dialog(defs, columns, type, iniFile, ui);
    dialog.View();
    EXPECT_EQ(type, 12) << "no row selected";
    dialog.selectedRow = 0;
    dialog.Remove();
    EXPECT_EQ(iniValue(L"A", L"Report ID"), L"45") << "the section stays";
    EXPECT_EQ(iniValue(L"Reporter Session", L"Custom names"), L"B");
    dialog.selectedRow = 0;
    dialog.View();
    EXPECT_EQ(type, 46);
}

// --- through the Reporter -----------------------------------------------------

TEST_F(Reporter, InteractiveMethodsWithoutAScreenAnswerNotImplemented)
{
    attach();
    kirva::testing::LogCapture log;
    EXPECT_EQ(reporter->CustomizeReport(), E_NOTIMPL);
    EXPECT_EQ(reporter->ManageCustomReports(), E_NOTIMPL);
    EXPECT_TRUE(log.containsError(L"CustomizeReport: this process shows no dialogs"));
}

TEST_F(Reporter, CustomizeReportStoresTheLayoutTwinAndTellsTheScan)
{
    attach();
    ASSERT_EQ(reporter->SelectReport(17), S_OK);
    auto ui = std::make_shared<ScriptedDialogUi>();
    reporter->SetDialogUi(ui);
    EXPECT_EQ(reporter->CustomizeReport(), S_FALSE);
    EXPECT_TRUE(scanning->customFields.empty());
    ui->editor = [](ReportEditorPresenter& editor) {
        editor.metaTag = L"robots";
        editor.AddMetaTag();
        editor.applyToHtml = true;
        return editor.Ok();
    };
    EXPECT_EQ(reporter->CustomizeReport(), S_OK);
    ASSERT_EQ(scanning->customFields.size(), 1u);
    EXPECT_NE(scanning->customFields[0].find(L"robots"), std::wstring::npos);
    const auto twin = kirva::profile::GetPrivateProfileSection(report_types::SectionName(33), CReporter::GetIniFileName());
    EXPECT_FALSE(twin.empty()) << "the HTML twin got the layout too";
}

TEST_F(Reporter, ManageCustomReportsViewMakesTheReportCurrent)
{
    attach();
    auto ui = std::make_shared<ScriptedDialogUi>();
    reporter->SetDialogUi(ui);
    ui->custom = [](CustomReportsPresenter& dialog) {
        dialog.New();
        dialog.selectedRow = 0;
        dialog.View();
        return true;
    };
    ui->editor = [](ReportEditorPresenter& editor) {
        editor.name = L"Mine";
        editor.baseIndex = 11;  // Cascading Style Sheets
        return editor.Ok();
    };
    EXPECT_EQ(reporter->ManageCustomReports(), S_OK);
    INT type = 0;
    reporter->get_ReportType(&type);
    EXPECT_EQ(type, 45);
    EXPECT_EQ(scanning->current(), 12) << "rows of the base report";
    EXPECT_EQ(ini(L"Mine", L"Base Report"), L"12");

    ui->custom = [](CustomReportsPresenter& dialog) {
        dialog.selectedRow = 0;
        dialog.Remove();
        return false;
    };
    EXPECT_EQ(reporter->ManageCustomReports(), S_FALSE);
    reporter->get_ReportType(&type);
    EXPECT_EQ(type, 3) << "its definition is gone";
    EXPECT_EQ(ini(L"Reporter Session", L"LastReport"), L"3");
}

TEST_F(Reporter, CustomizedHtmlListsDoNotLeaveTheirLayoutInTheCurrentReport)
{
    attach();
    ASSERT_EQ(reporter->SelectReport(12), S_OK);
    const std::vector<CStdStr> before = columnTitles();
    auto ui = std::make_shared<ScriptedDialogUi>();
    reporter->SetDialogUi(ui);
    ui->html = [](HtmlReportsPresenter& dialog) {
        dialog.checked.fill(false);
        dialog.checked[0] = true;
        dialog.CustomizeSelected();
        return false;
    };
    ui->editor = [](ReportEditorPresenter& editor) {
        editor.FocusAvailable();
        editor.MoveItems({0, 1, 2});
        return editor.Ok();
    };
    BSTR templates = L"";
    BSTR root = L"";
    EXPECT_EQ(reporter->GenerateHTMLReports(0, &templates, &root), S_FALSE);
    EXPECT_EQ(ui->editorTypes, (std::vector<int>{33}));
    EXPECT_EQ(columnTitles(), before) << "the current report's own columns";
    ASSERT_EQ(reporter->SelectReport(3), S_OK);
    ASSERT_EQ(reporter->SelectReport(12), S_OK);
    EXPECT_EQ(columnTitles(), before) << "and its stored layout";
}

}  // namespace
}  // namespace reporter_test
