// The "Scan Parameters" sheet: its page lists, the page it opens on, the
// re-arrangement between web and local sites, the order in which a
// confirmation asks the pages, the output document and the tips.
#include "XparamTestSupport.h"

#include "common/runtime/Registry.h"
#include "platform/core/TextConv.h"
#include "xparam/SettingsPage.h"
#include "xparam/URLPage.h"
#include "xparam/XparamApp.h"

#include <fstream>
#include <stdexcept>

namespace xparam::testing {
namespace {

using Captions = std::vector<std::wstring>;
const Captions kWebPages = {L"URL",       L"Settings", L"Plug-ins",    L"Reports",    L"Excludes", L"Sentrels", L"Corvisk",
                            L"Servers",   L"Realms",   L"Session IDs", L"Extensions", L"Proxy",    L"FTP"};
const Captions kLocalPages = {L"URL",      L"Settings",   L"Plug-ins", L"Reports", L"Excludes",
                              L"Sentrels", L"Extensions", L"Proxy",    L"FTP"};

class SheetTest : public XparamTest
{
protected:
    std::wstring LocalDocument()
    {
        const std::wstring start = LocalStart();
        return Settings([&](CStartupParms2& p) { p.start_URI = start; });
    }
};

TEST_F(SheetTest, WebAndLocalSitesHaveTheirPagesInTheStandardOrder)
{
    Sheet web(WebDocument());
    EXPECT_EQ(web.dlg.pageCaptions(), kWebPages);
    EXPECT_EQ(web.dlg.localSite(), 0);
    Sheet local(LocalDocument());
    EXPECT_EQ(local.dlg.pageCaptions(), kLocalPages);
    EXPECT_EQ(local.dlg.localSite(), 1);
}

TEST_F(SheetTest, FlagsChooseThePageTheSheetOpensOn)
{
    const struct
    {
        int flags;
        bool local;
        int position;
        const wchar_t* caption;
        const wchar_t* corviskSelection;
    } cases[] = {
        {0, false, 0, L"URL", L""},
        {0x10, false, 5, L"Sentrels", L""},
        {0x1000, false, 6, L"Corvisk", L"http://www.site.example/a.htm"},
        {0x1010, false, 5, L"Sentrels", L""},
        {0x1000, true, 6, L"Extensions", L"http://www.site.example/a.htm"},
    };
    for (const auto& c : cases) {
        Sheet sheet(c.local ? LocalDocument() : WebDocument(), c.flags, L"http://www.site.example/a.htm");
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(sheet.dlg.activePosition(), c.position);
        EXPECT_EQ(sheet.dlg.activePage()->caption(), c.caption);
        EXPECT_EQ(sheet.dlg.page(PageSlot::Corvisk)->selectedPage(), c.corviskSelection);
    }
}

TEST_F(SheetTest, SwitchingToLocalRearrangesThePagesAndTurnsCaseSensitivityOff)
{
    Sheet sheet(WebDocument());
    CURLPage& url = *sheet.dlg.urlPage();
    url.controls().setRadioValue({url_id::kHttp, url_id::kHttps, url_id::kLocal}, 2);
    sheet.Command(url, url_id::kLocal);
    EXPECT_EQ(sheet.dlg.pageCaptions(), kLocalPages) << "the URL page saved the local home page type first";
    EXPECT_FALSE(sheet.dlg.params().case_sensitive);
    EXPECT_EQ(sheet.dlg.params().home_page_type, 2);
    EXPECT_EQ(sheet.dlg.activePosition(), 0);
    EXPECT_TRUE(sheet.ui.shown.empty()) << "the switch saves without the checks";

    url.controls().setRadioValue({url_id::kHttp, url_id::kHttps, url_id::kLocal}, 0);
    sheet.Command(url, url_id::kHttp);
    EXPECT_EQ(sheet.dlg.pageCaptions(), kWebPages);
    EXPECT_TRUE(sheet.dlg.params().case_sensitive);

    // HTTP to HTTPS keeps the site kind: nothing is re-arranged.
    url.controls().setRadioValue({url_id::kHttp, url_id::kHttps, url_id::kLocal}, 1);
    sheet.Select(3);
    sheet.Command(url, url_id::kHttps);
    EXPECT_EQ(sheet.dlg.activePosition(), 3);
}

// A page that records when it is asked for its values.
struct RecordingPage final : CXparamPage
{
    RecordingPage(const PageInfo& info, XparamDlg& sheet, CStartupParms2& params, std::vector<std::wstring>& asked,
                  const std::wstring& refuser, const bool& armed)
        : CXparamPage(info.dialogId, info.caption, sheet, params), asked(asked), refuser(refuser), armed(armed)
    {
    }
    bool DoDataExchange(bool save) override
    {
        if (!save)
            return true;
        asked.push_back(caption());
        return armed && caption() == refuser ? Refuse(caption() + L" refused", 0) : true;
    }
    std::vector<std::wstring>& asked;
    std::wstring refuser;
    const bool& armed;
};

TEST_F(SheetTest, ConfirmingAsksTheOpenedPagesInTheirSavingOrderUntilOneRefuses)
{
    const Captions savingOrder = {L"Extensions", L"Proxy",   L"Realms",  L"Session IDs", L"Settings",
                                  L"URL",        L"Excludes", L"Servers", L"FTP",         L"Reports",
                                  L"Sentrels",   L"Plug-ins", L"Corvisk"};
    const struct
    {
        std::vector<int> opened;
        std::wstring refuser;
        Captions asked;
        int result;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, L"", savingOrder, 1},
        {{1, 4, 12}, L"", {L"Settings", L"URL", L"Excludes", L"FTP"}, 1},
        {{1, 2, 3, 10, 11}, L"Settings", {L"Extensions", L"Proxy", L"Settings"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> asked;
        bool armed = false;
        Sheet sheet(WebDocument(), 0, L"", [&](PageSlot slot, XparamDlg& dlg, CStartupParms2& params) {
            return std::make_unique<RecordingPage>(StandardPage(slot), dlg, params, asked, c.refuser, armed);
        });
        for (int position : c.opened)
            ASSERT_TRUE(sheet.Select(position));
        asked.clear();
        armed = true;
        sheet.dlg.OnOK();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(sheet.dlg.ended() ? sheet.dlg.result() : 0, c.result);
    }
}

TEST_F(SheetTest, WithSettingsAndUrlInvalidOnlyTheSettingsMessageIsShown)
{
    Sheet sheet(Settings([](CStartupParms2& p) {
        p.start_URI = L"http://www.site.example/";
        p.slow_threshold = 0;
    }));
    ASSERT_TRUE(sheet.Select(1));
    sheet.dlg.urlPage()->controls().setText(url_id::kStartUrl, L"");
    sheet.dlg.OnOK();
    EXPECT_FALSE(sheet.dlg.ended());
    EXPECT_EQ(sheet.ui.texts(), std::vector<std::wstring>{L"Please enter a positive value for the slow downloading threshold."});
    EXPECT_EQ(sheet.dlg.settingsPage()->controls().focused(), settings_id::kSlowThreshold);
}

TEST_F(SheetTest, TheOutputWrapsTheSettingsAndALocalSiteKeepsNoCorviskScripts)
{
    const std::wstring start = LocalStart();
    Sheet sheet(Settings([&](CStartupParms2& p) {
        p.start_URI = start;
        p.extended_settings.addElement(L"CCorviskScripts", L"", L"extended_settings", true);
    }));
    ASSERT_NE(sheet.dlg.params().extended_settings.findFirst(L"CCorviskScripts"), nullptr);
    sheet.dlg.controls().setCheck(sheet_id::kSetAsDefault, 1);
    sheet.dlg.OnOK();
    ASSERT_TRUE(sheet.dlg.ended());
    ASSERT_EQ(sheet.dlg.result(), 1);
    const std::wstring out = sheet.dlg.document();
    EXPECT_EQ(out.rfind(L"<scan_parameters_dialog><show_at_startup>1</show_at_startup><set_as_default>1"
                        L"</set_as_default><XPRM><startup_parameters>",
                        0),
              0u)
        << kirva::WideToUtf8(out);
    EXPECT_EQ(out.find(L"CCorviskScripts"), std::wstring::npos);
    EXPECT_EQ(ReadBack(out).start_URI, start);
}

TEST_F(SheetTest, StartIsTheDefaultButtonAndDoesNothingWhileHidden)
{
    for (const int flags : {0, 0x2}) {
        Sheet sheet(WebDocument(), flags);
        EXPECT_EQ(sheet.dlg.defaultButton(), sheet_id::kStart);
        sheet.dlg.OnDefaultCommand();  // Enter
        if (flags == 0) {
            EXPECT_EQ(sheet.dlg.result(), 10);
            continue;
        }
        EXPECT_FALSE(sheet.dlg.controls().at(sheet_id::kStart).visible);
        EXPECT_FALSE(sheet.dlg.ended());
        sheet.dlg.OnCommand(sheet_id::kStart);
        EXPECT_FALSE(sheet.dlg.ended());
        sheet.dlg.OnCommand(sheet_id::kCancel);
        EXPECT_EQ(sheet.dlg.result(), 2);
        EXPECT_TRUE(sheet.dlg.document() == WebDocument()) << "no output after a cancel";
    }
}

TEST_F(SheetTest, AnExceptionWhileBuildingThePagesEndsTheSheetWithThreeAndAFatalRecord)
{
    kirva::testing::LogCapture log;
    Sheet sheet(WebDocument(), 0, L"", [](PageSlot slot, XparamDlg&, CStartupParms2&) -> std::unique_ptr<CXparamPage> {
        if (slot == PageSlot::Proxy)
            throw std::runtime_error("no page");
        return nullptr;
    });
    EXPECT_FALSE(sheet.started);
    EXPECT_TRUE(sheet.dlg.ended());
    EXPECT_EQ(sheet.dlg.result(), 3);
    EXPECT_TRUE(log.contains(kirva::log::FATAL, L"Exception thrown in:\nFile XparamDlg\nLine "));
}

TEST_F(SheetTest, TipsFollowTheActivePageAndTheirStateLastsAcrossSheets)
{
    {
        Sheet sheet(WebDocument());
        EXPECT_TRUE(sheet.dlg.tipsShown()) << "nothing stored: shown";
        EXPECT_EQ(sheet.dlg.tipResource(), 203);
        EXPECT_NE(sheet.dlg.tipText().find(L"<h3>URL</h3>"), std::wstring::npos);
        sheet.Select(1);
        EXPECT_EQ(sheet.dlg.tipResource(), 212);
        EXPECT_EQ(sheet.dlg.controls().at(sheet_id::kTipsButton).caption, L"&Hide Tips <<");
        sheet.dlg.OnCommand(sheet_id::kTipsButton);
        EXPECT_FALSE(sheet.dlg.controls().at(sheet_id::kTips).visible);
        EXPECT_EQ(sheet.dlg.controls().at(sheet_id::kTipsButton).caption, L"S&how Tips >>");
    }
    CRegistry key(L"software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0\\Scan Parameters Dialog Options",
                  kirva::reg::KEY_READ, kirva::reg::HKEY_CURRENT_USER);
    DWORD tips = 7;
    ASSERT_TRUE(key.queryDword(L"tips", tips));
    EXPECT_EQ(tips, 0u);
    Sheet next(WebDocument());
    EXPECT_FALSE(next.dlg.tipsShown());
    EXPECT_EQ(TipResourceOf(211), 204);
    EXPECT_EQ(TipResourceOf(999), 213);
}

TEST_F(SheetTest, AMeridalCallNamesEveryLaterMessageBox)
{
    const auto refusedCaption = [&](int flags) {
        Sheet sheet(WebDocument(), flags);
        sheet.dlg.urlPage()->controls().setText(url_id::kStartUrl, L"");
        sheet.dlg.OnOK();
        return sheet.ui.shown.empty() ? std::wstring(L"<none>") : sheet.ui.shown.back().caption;
    };
    EXPECT_EQ(refusedCaption(0), L"KIRVA Vantrel");
    EXPECT_EQ(refusedCaption(0x4), L"KirvaMeridal");
    EXPECT_EQ(refusedCaption(0), L"KirvaMeridal");
}

TEST_F(SheetTest, APageThatRefusesKeepsItsTab)
{
    Sheet sheet(WebDocument());
    ASSERT_TRUE(sheet.Select(1));
    CSettingsPage& settings = *sheet.dlg.settingsPage();
    settings.controls().setText(settings_id::kConnections, L"0");
    EXPECT_FALSE(sheet.Select(2));
    EXPECT_EQ(sheet.dlg.activePosition(), 1);
    EXPECT_EQ(settings.controls().focused(), settings_id::kConnections);
    settings.controls().setText(settings_id::kConnections, L"4");
    EXPECT_TRUE(sheet.Select(2));
    EXPECT_EQ(sheet.dlg.params().num_scanning_threads, 4);
}

TEST_F(SheetTest, AnInputWithoutSettingsOpensOnTheDefaults)
{
    kirva::testing::LogCapture log;
    Sheet sheet(L"<something><else>1</else></something>");
    EXPECT_TRUE(sheet.started);
    EXPECT_EQ(sheet.dlg.params().num_scanning_threads, 6);
    EXPECT_TRUE(log.containsError(L"Bad startup parameters: No version tag present"));
}

}  // namespace
}  // namespace xparam::testing
