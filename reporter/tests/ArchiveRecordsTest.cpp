// The report generator's archived records: the statistics' 824-byte layout
// and date texts, the menu records, the request figures' group order and the
// active page's texts, both by the site map's version.
#include "reporter/ArchiveRecords.h"
#include "reporter/SiteStatistics.h"
#include "reporter/StartupParms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

std::string Int(std::uint32_t value, int size = 4)
{
    std::string bytes;
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint32_t At(const std::string& bytes, std::size_t offset, int size = 4)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

struct SiteMapVersion
{
    explicit SiteMapVersion(int version) : before(CStartupParms::SiteMapVersion())
    {
        CStartupParms::SetSiteMapVersion(version);
    }
    ~SiteMapVersion() { CStartupParms::SetSiteMapVersion(before); }
    int before;
};

TEST(SiteStatisticsRecord, IsTheWindowsLayoutOfTheCounts)
{
    CSiteStatistics statistics;
    TSiteCounts& c = statistics.m_counts;
    c.m_all_files = 1;
    c.m_assertions = 2;
    c.m_pages_with_activecontent = 22;
    c.m_scan_start_time = 45000.5;
    c.m_scan_end_time = 0;
    c.m_size_of_site = 0x123456789LL;
    c.m_num_levels = 4;
    c.m_scan_status = -3;
    std::strcpy(c.m_server_type.data(), "Apache/2.4");
    c.m_kinds[0] = 7;
    c.m_kinds[45] = 46;
    std::strcpy(c.m_status_string.data(), "Scan complete");
    CArchive out;
    statistics.Serialize(out);
    const std::string& bytes = out.stored();
    ASSERT_EQ(bytes.size(), 824u);
    EXPECT_EQ(At(bytes, 0), 1u);
    EXPECT_EQ(At(bytes, 4), 2u);
    EXPECT_EQ(At(bytes, 84), 22u);
    double start = 0;
    std::memcpy(&start, bytes.data() + 88, 8);
    EXPECT_EQ(start, 45000.5);
    EXPECT_EQ(At(bytes, 104), 0x23456789u);
    EXPECT_EQ(At(bytes, 108), 1u);
    EXPECT_EQ(At(bytes, 112), 4u);
    EXPECT_EQ(At(bytes, 116), static_cast<std::uint32_t>(-3));
    EXPECT_EQ(std::string(bytes.data() + 120), "Apache/2.4");
    EXPECT_EQ(At(bytes, 380), 7u);
    EXPECT_EQ(At(bytes, 380 + 45 * 4), 46u);
    EXPECT_EQ(std::string(bytes.data() + 564), "Scan complete");

    CArchive in(bytes);
    CSiteStatistics back;
    back.Serialize(in);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(CSiteStatistics::Pack(back.m_counts), bytes);
    EXPECT_EQ(back.m_strServerType, L"Apache/2.4");
    EXPECT_EQ(back.m_strStartTime, ScanTimeText(45000.5));
    EXPECT_FALSE(back.m_strStartTime.empty());
    EXPECT_EQ(back.m_strEndTime, L"") << "no end time";
}

TEST(SiteStatisticsRecord, DatesNoCalendarHoldsAreInvalid)
{
    for (double date : {std::nan(""), std::numeric_limits<double>::infinity(), 3e6, -700000.0})
        EXPECT_EQ(CSiteStatistics::DateText(date), L"Invalid DateTime") << date;
    EXPECT_EQ(CSiteStatistics::DateText(0), L"");
    EXPECT_EQ(CSiteStatistics::DateText(45000.25), ScanTimeText(45000.25));

    // A server type that fills its field is read up to the field's end.
    CSiteStatistics full;
    full.m_counts.m_server_type.fill('s');
    CArchive out;
    full.Serialize(out);
    CArchive in(out.stored());
    CSiteStatistics back;
    back.Serialize(in);
    EXPECT_EQ(back.m_strServerType, CStdStr(260, L's'));
    CArchive shortRecord(out.stored().substr(0, 823));
    EXPECT_THROW(back.Serialize(shortRecord), CArchiveException);
}

TEST(MenuRecords, WriteTheirFieldsInOrder)
{
    CComponentMenuArray menus;
    menus.m_nId = 9;
    CComponentMenu menu;
    menu.m_strName = L"Tools";
    menu.m_nId = 3;
    menu.m_items.m_items = {CMenuItem{}, CMenuItem{}};
    menu.m_items.m_items[0].m_nId = 11;
    menu.m_items.m_items[0].m_strText = L"Open";
    menu.m_items.m_items[1].m_nId = 12;
    menu.m_items.m_items[1].m_strText = L"Close";
    menus.m_menus = {menu};
    CArchive out;
    menus.Serialize(out);
    EXPECT_EQ(out.stored(), Int(9) + Int(1) + "\x05Tools" + Int(3) + Int(2) + Int(11) + "\x04Open" + Int(12) +
                                "\x05" "Close");
    CArchive in(out.stored());
    CComponentMenuArray back;
    back.Serialize(in);
    ASSERT_EQ(back.m_menus.size(), 1u);
    EXPECT_EQ(back.m_menus[0].m_items.m_items[1].m_strText, L"Close");
    EXPECT_EQ(in.remaining(), 0u);

    CArchive damaged(Int(9) + Int(0x7FFFFFFF));
    EXPECT_THROW(back.Serialize(damaged), CArchiveException) << "a count the archive cannot hold";
}

TEST(HttpRequestRecord, WritesTheGroupsLastFirstAndReadsTheLastIntFromVersionFive)
{
    CHTTPRequestData data;
    data.m_nFirst = 100;
    data.m_nLast = 200;
    for (int g = 0; g < 4; ++g)
        data.m_groups[g] = {g + 1, {static_cast<std::int16_t>(10 * (g + 1)), static_cast<std::int16_t>(10 * (g + 1) + 1),
                                    static_cast<std::int16_t>(-1)}};
    CArchive out;
    data.Serialize(out);
    std::string expected = Int(100);
    for (int g = 4; g >= 1; --g)
        expected += Int(g) + Int(10 * g, 2) + Int(10 * g + 1, 2) + Int(0xFFFF, 2);
    expected += Int(200);
    EXPECT_EQ(out.stored(), expected);

    for (const auto& [version, last, left] : {std::tuple{5, 200, 0u}, std::tuple{8, 200, 0u}, std::tuple{4, 0, 4u}}) {
        SiteMapVersion map(version);
        CArchive in(out.stored());
        CHTTPRequestData back;
        back.Serialize(in);
        EXPECT_EQ(back.m_nLast, last) << version;
        EXPECT_EQ(in.remaining(), left) << version;
        EXPECT_EQ(back.m_nFirst, 100);
        EXPECT_EQ(back.m_groups[0].value, 1);
        EXPECT_EQ(back.m_groups[3].parts[1], 41);
        EXPECT_EQ(back.m_groups[3].parts[2], -1);
    }
}

TEST(ActivePageRecord, OldSiteMapsTurnBackslashesIntoSlashes)
{
    CActivePageNode node;
    node.m_texts = {L"C:\\site\\index.html", L"docs\\a b.html"};
    node.m_nValue = 5;
    CArchive out;
    node.Serialize(out);
    EXPECT_EQ(out.stored(), Int(2, 2) + "\x12" "C:\\site\\index.html" + "\x0D" "docs\\a b.html" + Int(5));
    for (const auto& [version, first] : {std::pair{2, L"C:/site/index.html"}, std::pair{3, L"C:\\site\\index.html"}}) {
        SiteMapVersion map(version);
        CArchive in(out.stored());
        CActivePageNode back;
        back.Serialize(in);
        ASSERT_EQ(back.m_texts.size(), 2u);
        EXPECT_EQ(back.m_texts[0], first) << version;
        EXPECT_EQ(back.m_nValue, 5);
    }
}

TEST(ReportRecords, AnArchiveMakesThemByName)
{
    for (const char* name : {"CSiteStatistics", "CMenuItem", "CMenuItemsArray", "CComponentMenu",
                             "CComponentMenuArray", "CHTTPRequestData", "CActivePageNode"}) {
        std::uint16_t schema = 0;
        EXPECT_TRUE(CArchiveClasses::SchemaOf(name, schema)) << name;
        EXPECT_EQ(schema, 1) << name;
        EXPECT_NE(CArchiveClasses::Create(name), nullptr) << name;
    }
}

}  // namespace
