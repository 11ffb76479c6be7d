// The Servers page: its working list reaches the settings only on a confirmed
// sheet and only when the page changed it; an import replaces it.
#include "XparamTestSupport.h"

#include "xparam/ServersPage.h"
#include "xparam/URLPage.h"

namespace xparam::testing {
namespace {

using namespace servers_id;

constexpr int kServersPosition = 7;

struct Entry
{
    std::wstring pattern;
    DWORD type, flags;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> Entries(const MatchPatternList& list)
{
    std::vector<Entry> entries;
    for (const auto& e : list)
        entries.push_back({e.pattern, e.type, e.flags});
    return entries;
}

class ServersPageTest : public XparamTest
{
protected:
    CServersPage2& Open(const MatchPatternList& servers = {}, int flags = 0)
    {
        sheet = std::make_unique<Sheet>(Settings([&](CStartupParms2& p) {
                                            p.start_URI = L"http://www.site.example/";
                                            p.server_names2 = servers;
                                        }),
                                        flags);
        EXPECT_TRUE(sheet->Select(kServersPosition));
        return *dynamic_cast<CServersPage2*>(sheet->dlg.activePage());
    }
    void Add(CServersPage2& page, const std::wstring& text, int type = 0, DWORD flags = 0)
    {
        page.controls().at(kPatternType).selection = type;
        sheet->Command(page, kPatternType, Notify::SelChange);
        *page.flagWord() = flags;
        page.controls().setText(kServer, text);
        sheet->Command(page, kAdd);
    }
    std::vector<Entry> Saved()
    {
        sheet->dlg.OnOK();
        EXPECT_EQ(sheet->dlg.result(), 1);
        return Entries(ReadBack(sheet->dlg.document()).server_names2);
    }
    std::unique_ptr<Sheet> sheet;
};

TEST_F(ServersPageTest, AnEqualEntryIsRefusedButTheSameTextOfTheOtherTypeIsKept)
{
    CServersPage2& page = Open();
    Add(page, L"www.site.example");
    Add(page, L"www.site.example");
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"Server entry is already defined."});
    EXPECT_EQ(sheet->ui.shown[0].flags, kMbOk);
    EXPECT_EQ(page.controls().focused(), kServer);
    EXPECT_EQ(page.controls().text(kServer), L"www.site.example");
    Add(page, L"www.site.example", 1, 0x10);
    EXPECT_EQ(page.controls().text(kServer), L"");
    EXPECT_EQ(page.controls().at(kPatternType).selection, 0);
    EXPECT_EQ(*page.flagWord(), 0u);
    EXPECT_EQ(page.controls().at(kList).items, (std::vector<std::wstring>{L"www.site.example", L"www.site.example"}));
    EXPECT_EQ(Saved(), (std::vector<Entry>{{L"www.site.example", 0, 0}, {L"www.site.example", 1, 0x10}}));
}

TEST_F(ServersPageTest, OnlyARegularExpressionEntryIsCheckedAsOne)
{
    CServersPage2& page = Open();
    Add(page, L"cdn(.site.example", 1);
    EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{L"Invalid regular expression"});
    EXPECT_TRUE(page.controls().at(kList).items.empty());
    Add(page, L"cdn(.site.example", 0);
    EXPECT_EQ(sheet->ui.texts().size(), 1u);
    EXPECT_EQ(Saved(), (std::vector<Entry>{{L"cdn(.site.example", 0, 0}}));
}

TEST_F(ServersPageTest, TheOptionButtonServesRegularExpressionsOnly)
{
    CServersPage2& page = Open();
    EXPECT_FALSE(page.controls().at(kOptions).enabled);
    page.controls().at(kPatternType).selection = 1;
    sheet->Command(page, kPatternType, Notify::SelChange);
    EXPECT_TRUE(page.controls().at(kOptions).enabled);
}

TEST_F(ServersPageTest, EditPutsTheEntryBackIntoTheFields)
{
    CServersPage2& page = Open({{L"a.example", 0, 0}, {L"^b[0-9]\\.example$", 1, 0x21}});
    page.controls().at(kList).selection = 1;
    sheet->Command(page, kEdit);
    EXPECT_EQ(page.controls().text(kServer), L"^b[0-9]\\.example$");
    EXPECT_EQ(page.controls().at(kPatternType).selection, 1);
    EXPECT_EQ(*page.flagWord(), 0x21u);
    EXPECT_TRUE(page.controls().at(kOptions).enabled);
    EXPECT_EQ(page.controls().at(kList).items, std::vector<std::wstring>{L"a.example"});
    sheet->Command(page, kAdd);
    page.controls().at(kList).selection = 0;
    sheet->Command(page, kRemove);
    EXPECT_EQ(Saved(), (std::vector<Entry>{{L"^b[0-9]\\.example$", 1, 0x21}}));
}

TEST_F(ServersPageTest, AnUnchangedPageLeavesTheServersAsTheyWere)
{
    const MatchPatternList servers = {{L"a.example", 0, 0}, {L"b.example", 1, 0x4107}};
    for (const bool opened : {true, false}) {
        SCOPED_TRACE(opened);
        CServersPage2& page = Open(servers);
        if (!opened)
            sheet->Select(0);
        // A refused entry changes nothing in the list either.
        if (opened)
            Add(page, L"a.example");
        EXPECT_EQ(Saved(), Entries(servers));
    }
}

TEST_F(ServersPageTest, AnImportAfterAChangeKeepsTheImportedServers)
{
    const std::string file = home.path() + "/imported.xprm";
    CStartupParms2 imported;
    imported.setDefaults();
    imported.start_URI = L"http://imported.example/";
    imported.server_names2 = {{L"imported.example", 0, 0}};
    ASSERT_TRUE(imported.writeFile(CStdStr(kirva::AnsiToWide(file))));

    CServersPage2& page = Open({{L"old.example", 0, 0}}, 0x200);
    Add(page, L"typed.example");
    sheet->Select(0);
    sheet->ui.files = {kirva::AnsiToWide(file)};
    sheet->Command(*sheet->dlg.urlPage(), url_id::kImport);
    sheet->Select(kServersPosition);
    EXPECT_EQ(page.controls().at(kList).items, std::vector<std::wstring>{L"imported.example"});
    EXPECT_EQ(Saved(), (std::vector<Entry>{{L"imported.example", 0, 0}}));
}

}  // namespace
}  // namespace xparam::testing
