#include "common/reports/ColumnInfo.h"

#include "common/fileio/PrivateProfile.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Path, File Name, Extension, Size, Title: ids 0, 1, 2, 7, 4.
ColumnInfoArray Five()
{
    ColumnInfoArray columns;
    columns.SetFromFields({L"Path", L"File Name", L"Extension", L"Size", L"Title"}, {0, 0, 0, 1, 0}, {0, 1, 2, 7, 4});
    return columns;
}

std::vector<int> Order(const ColumnInfoArray& columns)
{
    std::vector<int> ids(columns.Size());
    for (const ColumnInfo& c : columns.Columns())
        ids[static_cast<std::size_t>(c.order)] = c.id;
    return ids;
}

TEST(ColumnInfoArray, PositionsKeepSelectedVisibleHiddenGroups)
{
    ColumnInfoArray columns = Five();
    EXPECT_TRUE(columns.IsRequired(0));
    EXPECT_EQ(columns.SelectedIds(), std::vector<int>{0});
    columns.SetSelected(4, true);
    columns.SetSelected(2, true);
    EXPECT_EQ(Order(columns), (std::vector<int>{0, 4, 2, 1, 7})) << "selected first, in their earlier order";
    columns.Hide(1);
    EXPECT_EQ(Order(columns), (std::vector<int>{0, 4, 2, 7, 1}));
    columns.SetRequired(1, true);
    EXPECT_TRUE(columns.IsSelected(1));
    EXPECT_FALSE(columns.IsHidden(1));
    EXPECT_EQ(columns.GetSelectedCount(), 4);
    columns.HideUnrequired();
    EXPECT_EQ(columns.SelectedIds(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(columns.IsHidden(7));
    EXPECT_EQ(columns.GetIdAtPosition(99), ColumnInfo::kNoField);
    EXPECT_EQ(columns.GetIdByTitle(L"Nothing"), ColumnInfo::kNoField);
}

TEST(ColumnInfoArray, MovesOnlyBetweenSelectedColumns)
{
    ColumnInfoArray columns = Five();
    for (int id : {1, 2, 4})
        columns.SetSelected(id, true);
    ASSERT_EQ(Order(columns), (std::vector<int>{0, 1, 2, 4, 7}));
    EXPECT_TRUE(columns.Move(0, 2));
    EXPECT_EQ(Order(columns), (std::vector<int>{1, 2, 0, 4, 7}));
    EXPECT_TRUE(columns.Move(3, 0));
    EXPECT_EQ(Order(columns), (std::vector<int>{4, 1, 2, 0, 7}));
    EXPECT_TRUE(columns.Move(1, 1));
    EXPECT_TRUE(columns.Move(1, 40)) << "no column there: nothing to do";
    kirva::testing::LogCapture log;
    EXPECT_FALSE(columns.Move(0, 4));
    EXPECT_TRUE(log.containsError(L"Moving unselected fields:\nsource -> Title\ntarget -> Size"));
    EXPECT_EQ(Order(columns), (std::vector<int>{4, 1, 2, 0, 7}));
}

TEST(ColumnInfoArray, CustomFieldsTakeFreeIdsAtTheFirstUnselectedPlace)
{
    ColumnInfoArray columns = Five();
    columns.SetSelected(1, true);
    ColumnInfo meta;
    meta.title = L"keywords";
    meta.selected = true;
    EXPECT_EQ(columns.AddCustomField(meta), 28);
    EXPECT_EQ(columns.GetColumnByTitle(L"keywords").order, 2) << "where the first unselected column stood";
    EXPECT_EQ(columns.GetColumnByTitle(L"Extension").order, 3);
    for (int expected = 29; expected <= 67; ++expected) {
        meta.title = L"m" + std::to_wstring(expected);
        ASSERT_EQ(columns.AddCustomField(meta), expected);
    }
    meta.title = L"one too many";
    EXPECT_EQ(columns.AddCustomField(meta), ColumnInfo::kNoField);
    EXPECT_FALSE(columns.RemoveCustomField(L"Size")) << "a built-in field stays";
    EXPECT_FALSE(columns.RemoveCustomField(L"unknown"));
    EXPECT_TRUE(columns.RemoveCustomField(L"keywords"));
    meta.title = L"again";
    EXPECT_EQ(columns.AddCustomField(meta), 28);
}

TEST(ColumnInfoArray, XmlTextRoundTrip)
{
    ColumnInfoArray columns = Five();
    columns.SetSelected(7, true);
    columns.Hide(2);
    const CStdStr xml = columns.ToXml();
    EXPECT_NE(xml.find(L"<column_info size=\"5\">"), CStdStr::npos);
    EXPECT_NE(xml.find(L"<field id=\"7\" sel=\"true\" req=\"false\" hide=\"false\" align=\"1\" order=\"1\">Size</field>"),
              CStdStr::npos);
    ColumnInfoArray copy;
    ASSERT_TRUE(copy.LoadFromXml(xml));
    EXPECT_EQ(copy.ToXml(), xml);
    EXPECT_FALSE(copy.LoadFromXml(L"<not closed"));
    EXPECT_TRUE(copy.Empty());
}

class ColumnInfoIni : public ::testing::Test
{
protected:
    kirva::testing::TempHome home;
    std::wstring file = kirva::profile::SettingsFilePath(L"Reports.ini");
};

TEST_F(ColumnInfoIni, StoredLayoutAppliesToColumnsOfTheSameTitle)
{
    ColumnInfoArray stored = Five();
    stored.SetSelected(7, true);
    stored.SetSelected(4, true);
    ASSERT_TRUE(stored.Move(2, 1));
    stored.SaveToIni(L"HTML Pages", file);
    std::wstring entry;
    kirva::profile::GetPrivateProfileString(L"HTML Pages", L"3", L"", entry, 64, file);
    EXPECT_EQ(entry, L"1~Size~7~0~1~2~0") << "selected~title~id~required~align~position~hidden";

    ColumnInfoArray columns = Five();
    EXPECT_TRUE(columns.LoadFromIni(L"html pages", file));
    EXPECT_EQ(columns.SelectedIds(), stored.SelectedIds());
    EXPECT_FALSE(columns.LoadFromIni(L"Image Files", file)) << "no layout stored";

    // Unknown titles are ignored; an entry without the version has no hidden flag.
    kirva::profile::WritePrivateProfileSection(L"Old", {{L"Size", L"2"}, {L"0", L"1~Gone~9~0~0~0~1"},
                                                        {L"1", L"0~Title~4~0~0~4~1"}}, file);
    ColumnInfoArray old = Five();
    EXPECT_TRUE(old.LoadFromIni(L"Old", file));
    EXPECT_FALSE(old.IsHidden(4));
    EXPECT_EQ(kirva::profile::GetPrivateProfileInt(L"Old", L"ci_version", 0, file), 1u) << "written back normalised";
}

TEST_F(ColumnInfoIni, EntriesAreReadBackCutAt63Characters)
{
    const std::wstring longTitle(70, L'x');
    ColumnInfoArray columns;
    columns.SetFromFields({L"Path", longTitle, longTitle.substr(0, 53)}, {0, 0, 0}, {0, 1, 2});
    kirva::profile::WritePrivateProfileSection(
        L"Cut", {{L"ci_version", L"1"}, {L"Size", L"2"}, {L"0", L"1~" + longTitle + L"~1~0~0~1~0"},
                 {L"1", L"1~" + longTitle.substr(0, 53) + L"~2~0~0~1~0"}}, file);
    ASSERT_TRUE(columns.LoadFromIni(L"Cut", file));
    EXPECT_FALSE(columns.IsSelected(1)) << "the cut entry names no column";
    EXPECT_TRUE(columns.IsSelected(2)) << "cut at 63 characters it still names its column";
}

TEST(ColumnInfoArray, AddRefusesTakenIdsAndTitles)
{
    ColumnInfoArray columns = Five();
    ColumnInfo keywords;
    keywords.title = L"keywords";
    keywords.id = 28;
    keywords.order = 5;
    EXPECT_TRUE(columns.add(keywords));
    EXPECT_EQ(columns.GetPosition(28), 5);
    kirva::testing::LogCapture log;
    ColumnInfo sameId = keywords;
    sameId.title = L"other";
    EXPECT_FALSE(columns.add(sameId));
    EXPECT_TRUE(log.containsError(
        L"ColumnInfoArray::add(). Trying to add column with conflicting properties:\nNew ------> "
        L"                    other\tSel: 0, Req: 0, Hide: 0, pos: 5\nExisting -> "
        L"                 keywords\tSel: 0, Req: 0, Hide: 0, pos: 5"));
    ColumnInfo sameTitle;
    sameTitle.title = L"Title";
    sameTitle.id = 40;
    EXPECT_FALSE(columns.add(sameTitle));
    EXPECT_EQ(columns.Size(), 6u);
}

TEST_F(ColumnInfoIni, EngineLoadReplacesTheColumnsOnlyFromAStoredSize)
{
    ColumnInfoArray columns = Five();
    EXPECT_FALSE(columns.load(L"Vantrel", file));
    EXPECT_EQ(columns.Size(), 5u);
    // A short line reads its last field again; a taken id is refused.
    kirva::profile::WritePrivateProfileSection(
        L"Vantrel", {{L"ci_version", L"1"}, {L"Size", L"3"}, {L"0", L"1~Path~0~1~0~0~1"}, {L"1", L"0~Short~7"},
                     {L"2", L"1~Again~0~0~0~1~0"}}, file);
    EXPECT_TRUE(columns.load(L"Vantrel", file));
    ASSERT_EQ(columns.Size(), 2u);
    EXPECT_TRUE(columns.IsHidden(0));
    const ColumnInfo* shortLine = columns.GetColumn(7);
    ASSERT_NE(shortLine, nullptr);
    EXPECT_EQ(shortLine->title, L"Short");
    EXPECT_TRUE(shortLine->required);
    EXPECT_EQ(shortLine->align, 7);
    EXPECT_EQ(shortLine->order, 7);
    EXPECT_TRUE(shortLine->hidden);
}

}  // namespace
