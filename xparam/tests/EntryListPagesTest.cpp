// The Realms, Session IDs and Aliases pages: what Add, Edit and Remove leave
// in the saved settings and in the fields.
#include "XparamTestSupport.h"

#include "common/startup/StartupParmLists.h"
#include "xparam/EntryListPages.h"

namespace xparam::testing {
namespace {

class EntryListPagesTest : public XparamTest
{
protected:
    CXparamPage& Open(int dialogId, const std::function<void(CStartupParms2&)>& edit = nullptr)
    {
        sheet = std::make_unique<Sheet>(Settings([&](CStartupParms2& p) {
            p.start_URI = L"http://www.site.example/";
            if (edit)
                edit(p);
        }));
        EXPECT_TRUE(sheet->Select(PositionOf(sheet->dlg, dialogId)));
        return *sheet->dlg.activePage();
    }
    void Type(CXparamPage& page, const std::vector<std::pair<int, std::wstring>>& fields, int command = 24)
    {
        for (const auto& [id, text] : fields)
            page.controls().setText(id, text);
        sheet->Command(page, command);
    }
    void Select(CXparamPage& page, int listId, int line, int command)
    {
        page.controls().at(listId).selection = line;
        sheet->Command(page, command);
    }
    CStartupParms2 Confirm()
    {
        sheet->dlg.OnOK();
        EXPECT_EQ(sheet->dlg.result(), 1);
        return ReadBack(sheet->dlg.document());
    }
    std::unique_ptr<Sheet> sheet;
};

TEST_F(EntryListPagesTest, RealmsAreListedWithMaskedPasswordsAndNeedAllThreeFields)
{
    using namespace realms_id;
    CXparamPage& page = Open(208);
    EXPECT_EQ(page.controls().text(kRealmName), L"ROOT");
    Type(page, {{kUserName, L"webmaster"}, {kPassword, L""}});
    EXPECT_TRUE(page.controls().at(kList).items.empty());
    EXPECT_EQ(page.controls().text(kRealmName), L"ROOT");
    Type(page, {{kPassword, L"secret12"}});
    EXPECT_EQ(page.controls().at(kList).items, std::vector<std::wstring>{L"ROOT - webmaster - ********"});
    for (int id : {kRealmName, kUserName, kPassword})
        EXPECT_EQ(page.controls().text(id), L"") << id;
    Type(page, {{kRealmName, L"Members"}, {kUserName, L"member"}, {kPassword, L"pw"}});

    const CStartupParms2 saved = Confirm();
    ASSERT_EQ(saved.realms.size(), 2u);
    EXPECT_EQ(saved.realms[0].realName, L"ROOT");
    EXPECT_EQ(saved.realms[0].password, L"secret12");
    EXPECT_EQ(saved.realms[1].realName, L"Members");
    EXPECT_EQ(sheet->dlg.document().find(L"secret12"), std::wstring::npos);
}

TEST_F(EntryListPagesTest, ARemovedRealmAddedBackKeepsItsPassword)
{
    using namespace realms_id;
    for (const int command : {kRemove, kEdit}) {
        SCOPED_TRACE(command);
        CXparamPage& page = Open(208, [](CStartupParms2& p) {
            p.realms = {{L"ROOT", L"webmaster", L"secret12"}, {L"Staff", L"editor", L"pw2"}};
        });
        Select(page, kList, 0, command);
        EXPECT_EQ(page.controls().text(kRealmName), L"ROOT");
        EXPECT_EQ(page.controls().text(kUserName), L"webmaster");
        EXPECT_EQ(page.controls().at(kList).items, std::vector<std::wstring>{L"Staff - editor - ***"});
        sheet->Command(page, kAdd);
        const CStartupParms2 saved = Confirm();
        ASSERT_EQ(saved.realms.size(), 2u);
        EXPECT_EQ(saved.realms[0].realName, L"Staff");
        EXPECT_EQ(saved.realms[1].realName, L"ROOT");
        EXPECT_EQ(saved.realms[1].userName, L"webmaster");
        EXPECT_EQ(saved.realms[1].password, L"secret12");
    }
}

TEST_F(EntryListPagesTest, SessionIdsAreAppendedAsOneText)
{
    using namespace session_id;
    CXparamPage& page = Open(210);
    EXPECT_EQ(page.controls().text(kDelimiter), L"=");
    EXPECT_EQ(page.controls().text(kScope), L"/");
    Type(page, {{kName, L"sid"}, {kDelimiter, L""}});
    EXPECT_EQ(page.controls().text(kName), L"");
    EXPECT_EQ(page.controls().text(kScope), L"/");
    // A name or a scope missing adds nothing.
    Type(page, {{kName, L""}});
    Type(page, {{kName, L"token"}, {kScope, L""}});
    Type(page, {{kName, L"PHPSESSID"}, {kDelimiter, L"=x"}, {kScope, L"/shop/"}});
    EXPECT_EQ(page.controls().at(kList).items,
              (std::vector<std::wstring>{L"sid -   - /", L"PHPSESSID - = - /shop/"}));
    const CStartupParms2 saved = Confirm();
    EXPECT_EQ(saved.session_id, L"sid| |/||PHPSESSID|=x|/shop/||");
}

TEST_F(EntryListPagesTest, RemovingASessionIdKeepsTheOthersInOrder)
{
    using namespace session_id;
    for (const int line : {0, 1, 2}) {
        SCOPED_TRACE(line);
        CXparamPage& page = Open(210, [](CStartupParms2& p) { p.session_id = L"a|=|/||b| |/x/||c|&|/||"; });
        Select(page, kList, line, kRemove);
        const wchar_t* fields[][3] = {{L"a", L"=", L"/"}, {L"b", L" ", L"/x/"}, {L"c", L"&", L"/"}};
        EXPECT_EQ(page.controls().text(kName), fields[line][0]);
        EXPECT_EQ(page.controls().text(kDelimiter), fields[line][1]);
        EXPECT_EQ(page.controls().text(kScope), fields[line][2]);
        const wchar_t* left[] = {L"b| |/x/||c|&|/||", L"a|=|/||c|&|/||", L"a|=|/||b| |/x/||"};
        EXPECT_EQ(Confirm().session_id, left[line]);
    }
}

TEST_F(EntryListPagesTest, ASessionIdRemovedThenAddedGoesToTheEnd)
{
    using namespace session_id;
    CXparamPage& page = Open(210, [](CStartupParms2& p) { p.session_id = L"a|=|/||b|=|/||"; });
    Select(page, kList, 0, kEdit);
    sheet->Command(page, kAdd);
    EXPECT_EQ(Confirm().session_id, L"b|=|/||a|=|/||");
}

// The Aliases page is not one of the sheet's pages: it is made on a sheet's settings.
class AliasPageTest : public XparamTest
{
protected:
    AliasPageTest() : sheet(WebDocument()), page(sheet.dlg, sheet.dlg.params()) { page.Show(); }
    void Add(const std::wstring& location, const std::wstring& alias)
    {
        page.controls().setText(alias_id::kLocation, location);
        page.controls().setText(alias_id::kAlias, alias);
        page.OnCommand(alias_id::kAdd, Notify::Clicked);
    }
    Sheet sheet;
    CAliasPage page;
};

TEST_F(AliasPageTest, AddNeedsBothFields)
{
    using namespace alias_id;
    Add(L"", L"/img/");
    EXPECT_TRUE(sheet.dlg.params().aliases.empty());
    EXPECT_EQ(page.controls().text(kAlias), L"/img/");
    Add(L"/srv/images", L"/img/");
    EXPECT_EQ(page.controls().at(kList).items, std::vector<std::wstring>{L"/srv/images - /img/"});
    EXPECT_EQ(page.controls().text(kLocation), L"");
    EXPECT_EQ(page.controls().text(kAlias), L"");
}

TEST_F(AliasPageTest, RemoveSplitsTheLineAtItsFirstSeparator)
{
    using namespace alias_id;
    Add(L"/srv/a", L"/a/");
    Add(L"/srv/b - old", L"/b/");
    Add(L"/srv/c", L"/c/");
    page.controls().at(kList).selection = 1;
    page.OnCommand(kRemove, Notify::Clicked);
    EXPECT_EQ(page.controls().text(kLocation), L"/srv/b");
    EXPECT_EQ(page.controls().text(kAlias), L"old - /b/");
    const auto& aliases = sheet.dlg.params().aliases;
    ASSERT_EQ(aliases.size(), 2u);
    EXPECT_EQ(aliases[0].reference, L"/srv/a");
    EXPECT_EQ(aliases[1].reference, L"/srv/c");
    page.OnCommand(kAdd, Notify::Clicked);
    EXPECT_EQ(page.controls().at(kList).items.back(), L"/srv/b - old - /b/");

    // What the page keeps is written with the settings.
    CStdStr text;
    sheet.dlg.params().writeText(text);
    const CStartupParms2 saved = ReadBack(text);
    ASSERT_EQ(saved.aliases.size(), 3u);
    EXPECT_EQ(saved.aliases[2].reference, L"/srv/b");
}

TEST_F(AliasPageTest, BrowsePutsTheChosenFolderIntoTheLocation)
{
    using namespace alias_id;
    sheet.ui.files = {L"/srv/www/docs"};
    page.controls().setText(kAlias, L"/docs/");
    page.OnCommand(kBrowse, Notify::Clicked);
    ASSERT_EQ(sheet.ui.asked.size(), 1u);
    EXPECT_TRUE(sheet.ui.asked[0].folder);
    EXPECT_EQ(sheet.ui.asked[0].title, L"Please choose the folder to which this alias points.");
    EXPECT_EQ(page.controls().text(kLocation), L"/srv/www/docs");
    EXPECT_EQ(page.controls().text(kAlias), L"/docs/");
}

}  // namespace
}  // namespace xparam::testing
