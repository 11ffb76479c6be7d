// The Plug-ins page over the default global settings: which plug-ins a web or
// a local site lists, the site's own states stored for every element of a
// plug-in and shown light blue again, plug-ins that are not installed, the
// all-of-one-name command and Reset.
#include "ListPagesSupport.h"

#include "common/runtime/Registry.h"
#include "xparam/PluginConfigPage.h"

#include <map>

namespace xparam::testing {
namespace {

using namespace plugins_id;

constexpr const wchar_t* kJavaScript = L"AAD26F0C-64DB-4b14-B01B-74E8D26E6993";

class PluginConfigPageTest : public XparamTest
{
protected:
    std::unique_ptr<Sheet> Open(const std::wstring& document)
    {
        auto sheet = std::make_unique<Sheet>(document);
        ShowPage(*sheet, PageSlot::Plugins);
        return sheet;
    }
    std::unique_ptr<Sheet> OpenWeb(const std::function<void(CStartupParms2&)>& edit = {})
    {
        return Open(Settings([&](CStartupParms2& p) {
            p.start_URI = L"http://www.site.example/";
            if (edit)
                edit(p);
        }));
    }
    static CPluginConfigPage& Page(Sheet& sheet) { return PageOf<CPluginConfigPage>(sheet, PageSlot::Plugins); }
    static std::vector<std::wstring> Listed(Sheet& sheet)
    {
        std::vector<std::wstring> listed;
        for (const PluginItem& item : Page(sheet).items())
            listed.push_back(item.name + (item.state == kPluginOff ? L" (off)" : L""));
        return listed;
    }
    static int IndexOf(Sheet& sheet, const std::wstring& name)
    {
        const auto& items = Page(sheet).items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].name == name)
                return static_cast<int>(i);
        ADD_FAILURE() << kirva::WideToUtf8(name);
        return -1;
    }
    // GUID -> the "enabled" texts of its elements in the saved site subtree.
    static std::map<std::wstring, std::wstring> Stored(const std::wstring& document)
    {
        std::map<std::wstring, std::wstring> states;
        const CStartupParms2 saved = ReadBack(document);
        for (CXTreeIterator it = saved.extended_settings.begin(); it != saved.extended_settings.end(); ++it)
            if (it->isNamed(L"plugin"))
                states[it->getAttribute(L"GUID")] += it->getAttribute(L"enabled");
        return states;
    }
};

TEST_F(PluginConfigPageTest, WebAndLocalSitesListTheirPlugins)
{
    auto web = OpenWeb();
    EXPECT_EQ(Listed(*web), (std::vector<std::wstring>{L"Parse JavaScript", L"Process rules", L"Parse Flash pages",
                                                       L"Read image data (off)"}));
    EXPECT_EQ(Page(*web).background(), kGlobalColour);
    EXPECT_FALSE(Page(*web).converterAvailable());

    auto local = Open(Settings([&](CStartupParms2& p) { p.start_URI = LocalStart(); }));
    EXPECT_EQ(Listed(*local).back(), L"Parse JSP pages (off)");
    EXPECT_EQ(Listed(*local).size(), 5u);
}

TEST_F(PluginConfigPageTest, ARegisteredWordListsTheConverterPlugin)
{
    {
        CRegistry word(L"applications\\winword.exe", kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_CLASSES_ROOT);
        ASSERT_TRUE(word.Open());
    }
    auto sheet = OpenWeb();
    EXPECT_TRUE(Page(*sheet).converterAvailable());
    EXPECT_EQ(Listed(*sheet)[2], L"Extract links from MS Word files (off)");
}

TEST_F(PluginConfigPageTest, ASwitchIsStoredOnEveryElementAndShownLightBlueAgain)
{
    auto sheet = OpenWeb();
    CPluginConfigPage& page = Page(*sheet);
    page.ClickState(IndexOf(*sheet, L"Parse JavaScript"));
    EXPECT_EQ(page.background(), kSiteSpecificColour);
    EXPECT_EQ(page.controls().at(kName).caption, L"Parse JavaScript");
    EXPECT_EQ(page.controls().text(kDescription),
              std::wstring(L"Parses JavaScript for hyperlinks.\r\n\r\nsupports: KIRVA/JavaScript\r\n\r\noutputs: "
                           L"\r\n\r\nID: ") + kJavaScript);
    sheet->dlg.OnOK();
    ASSERT_EQ(sheet->dlg.result(), 1);
    const std::wstring saved = sheet->dlg.document();
    const auto stored = Stored(saved);
    EXPECT_EQ(stored.at(kJavaScript), L"000");  // the nested one under Process HTML too
    EXPECT_EQ(stored.at(L"7EBF8036-0491-4838-AEE7-0302FF6BC975"), L"111");
    EXPECT_EQ(stored.at(L"E513710C-2E57-4884-81A6-D62299591E25"), L"0");

    auto again = Open(saved);
    EXPECT_EQ(Page(*again).background(), kSiteSpecificColour);
    EXPECT_EQ(Listed(*again)[0], L"Parse JavaScript (off)");
    EXPECT_TRUE(again->ui.shown.empty());

    // Reset: the global states, white, and no site subtree stored.
    again->Command(Page(*again), kReset);
    EXPECT_EQ(Page(*again).background(), kGlobalColour);
    EXPECT_EQ(Listed(*again)[0], L"Parse JavaScript");
    again->dlg.OnOK();
    ASSERT_EQ(again->dlg.result(), 1);
    EXPECT_TRUE(Stored(again->dlg.document()).empty());
}

TEST_F(PluginConfigPageTest, PluginsThatAreNotInstalledAreNamedOnce)
{
    auto sheet = OpenWeb([](CStartupParms2& p) {
        p.extended_settings.parse(
            L"<extended_settings><plugin_scripts><mime_type name=\"text/html\">"
            L"<plugin GUID=\"00000000-1111-2222-3333-444444444444\" name=\"Gone\" enabled=\"0\"/>"
            L"<plugin GUID=\"7EBF8036-0491-4838-AEE7-0302FF6BC975\" name=\"Process rules\" enabled=\"0\"/>"
            L"</mime_type></plugin_scripts></extended_settings>");
    });
    ASSERT_EQ(sheet->ui.shown.size(), 1u);
    EXPECT_EQ(sheet->ui.shown[0].text, L"Gone - 00000000-1111-2222-3333-444444444444\r\n");
    EXPECT_EQ(Listed(*sheet), (std::vector<std::wstring>{L"Parse JavaScript", L"Process rules (off)",
                                                         L"Parse Flash pages", L"Read image data (off)"}));
    EXPECT_EQ(Page(*sheet).background(), kSiteSpecificColour);
    EXPECT_TRUE(sheet->Select(0));
    ShowPage(*sheet, PageSlot::Plugins);
    EXPECT_EQ(sheet->ui.shown.size(), 1u);
}

TEST_F(PluginConfigPageTest, TheRightClickCommandSwitchesEveryItemOfTheName)
{
    auto sheet = OpenWeb();
    CPluginConfigPage& page = Page(*sheet);
    EXPECT_EQ(page.RightClick(IndexOf(*sheet, L"Parse JavaScript")), L"Disable all Parse JavaScript plug-ins");
    const int image = IndexOf(*sheet, L"Read image data");
    EXPECT_EQ(page.RightClick(image), L"Enable all Read image data plug-ins");
    EXPECT_EQ(page.background(), kGlobalColour);
    sheet->Command(page, kSetAllCommand);
    EXPECT_EQ(page.items()[image].state, kPluginAllOn);
    EXPECT_EQ(page.background(), kSiteSpecificColour);
    sheet->dlg.OnOK();
    EXPECT_EQ(Stored(sheet->dlg.document()).at(L"E513710C-2E57-4884-81A6-D62299591E25"), L"1");
    sheet->Command(page, kHelp);
    EXPECT_EQ(sheet->ui.helps, std::vector<unsigned long>{135182});
}

}  // namespace
}  // namespace xparam::testing
