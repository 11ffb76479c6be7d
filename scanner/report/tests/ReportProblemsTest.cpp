// Problem lists, the monitor's scan summary and the defect texts.
#include "ReportFixture.h"

#include <fstream>
#include <iterator>

namespace report_tests {
namespace {

using ProblemsTest = BothRoadsTest;

TEST_P(ProblemsTest, BrokenLinksFileOneRowPerLinkAndOnePerPage)
{
    CDataCaddy& page = add(1, Page(L"index.htm"));
    link(page, 2, Page(L"gone.htm"));
    link(page, 3, Page(L"gone2.htm"), CDataCaddy::kOutInternal, 3);
    add(2, Page(L"gone.htm"), 0);
    add(3, Page(L"gone2.htm"), 0);
    CDataCaddy& single = add(4, Page(L"single.htm"));
    link(single, 2, Page(L"gone.htm"));
    build();
    EXPECT_EQ(problemColumn(9, kColDefectInfo),
              (std::vector<CStdStr>{Page(L"gone.htm"), Page(L"gone2.htm") + L" (3 occurrences)", Page(L"gone.htm")}));
    EXPECT_EQ(problemColumn(1, kColDefectInfo), (std::vector<CStdStr>{L"2 broken links.", Page(L"gone.htm")}));
    EXPECT_EQ(problemColumn(1, kColDefect), (std::vector<CStdStr>(2, L"Page Has Broken Link")));
    EXPECT_EQ(problemColumn(5, kColPath), (std::vector<CStdStr>{Page(L"gone.htm"), Page(L"gone2.htm")}));
    EXPECT_EQ(problemColumn(5, kColDefect), (std::vector<CStdStr>(2, L"Internal Link Not Found")));
    // A copy shows its node as built, inbound links included.
    EXPECT_EQ(problemColumn(5, kColLinksIn), (std::vector<CStdStr>{L"2", L"3"}));
}

TEST_P(ProblemsTest, PageMarkedBrokenWithoutBrokenLinkIsMended)
{
    ReportNode node;
    node.url_ = SharedText(Page(L"a.htm"));
    node.outbound_.findOrInsert(SharedText(Page(L"b.htm"))).count_ = 1;
    node.defects_.set(kDefectBrokenLink);
    kirva::testing::LogCapture log;
    m_reports.DoAllProblems(node);
    EXPECT_FALSE(node.defects_.test(kDefectBrokenLink));
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"Report node looks out of joint in DoAllProblems() Pages with broken section."));
    EXPECT_TRUE(m_reports.problemNodes(1).empty());
    EXPECT_TRUE(m_reports.problemNodes(9).empty());

    // A node of no map is filed as a copy of its own.
    {
        ReportNode moved = node;
        moved.defects_.set(kDefectMoved);
        m_reports.DoAllProblems(moved);
    }
    ASSERT_EQ(m_reports.problemNodes(7).size(), 1u);
    EXPECT_EQ(m_reports.problemNodes(7)[0].url(), Page(L"a.htm"));
}

TEST_P(ProblemsTest, EachDefectFilesItsList)
{
    CDataCaddy& slow = add(1, Page(L"slow.htm"), 1, 0, 1, 46080);
    request(slow, 301);
    add(2, L"http://elsewhere/x.htm", 0, 1);
    CDataCaddy& anchors = add(3, Page(L"anchors.htm"));
    anchors.addBrokenAnchor(1, L"a");
    anchors.addBrokenAnchor(1, L"b");
    build();
    EXPECT_EQ(problemColumn(4, kColDefectInfo), (std::vector<CStdStr>{L"20.00 s @ 28.8 Kbps"}));
    EXPECT_EQ(problemColumn(4, kColDefect), (std::vector<CStdStr>{L"Slow Downloading Page"}));
    EXPECT_EQ(problemColumn(7, kColDefect), (std::vector<CStdStr>{L"Permanently Moved Page"}));
    EXPECT_EQ(problemColumn(6, kColDefect), (std::vector<CStdStr>{L"External Link Not Found"}));
    EXPECT_EQ(problemColumn(2, kColDefectInfo), (std::vector<CStdStr>{L"2 broken anchors."}));
    EXPECT_EQ(problemColumn(2, kColDefect), (std::vector<CStdStr>{L"Page Has Broken Anchor"}));
    EXPECT_EQ(problemColumn(3, kColDefectInfo), (std::vector<CStdStr>{L"a", L"b"}));
    EXPECT_EQ(problemColumn(3, kColDefect), (std::vector<CStdStr>(2, L"Broken Anchor")));
    // The problem's columns are the copy's own: the node keeps its texts.
    EXPECT_EQ(node(Page(L"slow.htm")).column(kColDefect), L"n/a");
    expectProblemBytesOfTheCopies();
}

TEST_P(ProblemsTest, StoredProblemCopiesComeBackAsTheyWere)
{
    CDataCaddy& page = add(1, Page(L"index.htm"));
    link(page, 2, Page(L"gone.htm"), CDataCaddy::kOutInternal, 2);
    add(2, Page(L"gone.htm"), 0);
    build();
    std::vector<ReportNode> nodes;
    m_reports.forEachNode([&nodes](const ReportNode& n) { nodes.push_back(n); });
    std::vector<std::vector<ReportNode>> lists;
    for (std::size_t list = 0; list < CVantrelReports::kProblemLists; ++list)
        lists.push_back(m_reports.problemNodes(list));

    CVantrelReports reloaded(&m_store);
    for (const ReportNode& n : nodes)
        reloaded.addStoredNode(n);
    for (std::size_t list = 0; list < lists.size(); ++list)
        for (const ReportNode& copy : lists[list])
            reloaded.addStoredProblem(list, copy);
    for (std::size_t list = 0; list < lists.size(); ++list)
        EXPECT_EQ(reloaded.problemNodes(list), lists[list]) << list;
    EXPECT_EQ(lists[9].size(), 1u);
}

class SummaryTest : public BothRoadsTest
{
protected:
    // The summary file's text, or "(none)" when nothing was written.
    CStdStr summary(LONG scanStatus, LONG& state)
    {
        SiteProperties properties;
        properties.scan_status = scanStatus;
        properties.scan_end_time.time = 1700000000;
        m_store.storeSiteProperties(properties);
        const std::string path = m_home.path() + "/summary.txt";
        std::remove(path.c_str());
        state = 0;
        m_reports.writeSummaryText(CStdStr(kirva::AnsiToWide(path)), state);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return L"(none)";
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return kirva::Utf16LEToWide(bytes.data(), bytes.size());
    }
    void prefer(std::initializer_list<const wchar_t*> names)
    {
        CStdStr xml = L"<extended_settings>";
        for (const wchar_t* name : names)
            xml += kirva::fmt::Wide(L"<%s>1</%s>", name, name);
        m_parameters.extended_settings.parse(xml + L"</extended_settings>");
    }
    CStdStr heading(const wchar_t* result)
    {
        CStdStr date;
        FormatDbDate(date, 1700000000);
        return L"Scan Status: Completed at " + date + L"\r\nResult: " + result +
               L"\r\nThe following problems were detected:\r\n";
    }
};

TEST_P(SummaryTest, ResultFollowsTheScanAndTheSections)
{
    prefer({L"display_moved", L"display_brokeninternal"});
    add(1, Page(L"index.htm"));
    build();
    LONG state = 0;
    EXPECT_EQ(summary(7, state), heading(L"Passed"));
    EXPECT_EQ(state, 103);
    EXPECT_EQ(summary(3, state), heading(L"Failed"));
    EXPECT_EQ(state, 2);
}

TEST_P(SummaryTest, SectionsListTheProblemPages)
{
    prefer({L"display_moved", L"display_brokeninternal", L"display_slowdownloads"});
    m_parameters.slow_threshold = 5;
    CDataCaddy& moved = add(1, Page(L"moved.htm"));
    request(moved, 301);
    CDataCaddy& page = add(2, Page(L"index.htm"), 1, 0, 1, 23040);
    link(page, 3, Page(L"gone.htm"));
    link(page, 4, L"http://elsewhere/gone.htm", CDataCaddy::kOutExternal);
    add(3, Page(L"gone.htm"), 0);
    add(4, L"http://elsewhere/gone.htm", 0, 1);
    build();
    LONG state = 0;
    const CStdStr text = summary(7, state);
    EXPECT_EQ(state, 104);
    // The external link is not listed: its section is off.
    EXPECT_EQ(text, heading(L"Warning") + L"\r\nPages with Broken Internal Links\r\n\t" + Page(L"index.htm") +
                        L" -- refers to\r\n\t\t" + Page(L"gone.htm") +
                        L"\r\n\r\nPermanetly Moved Pages (HTTP Return code = 301)\r\n\t" + Page(L"moved.htm") +
                        L"\r\n\r\nSlow Downloading Pages (threshold 5 seconds)\r\n\t" + Page(L"index.htm") + L"\r\n");
    EXPECT_EQ(summary(2, state), heading(L"Failed") + CStdStr(text.substr(heading(L"Warning").size())));
}

TEST_P(SummaryTest, PreferencesDecideWhetherAnythingIsWritten)
{
    prefer({});
    CDataCaddy& moved = add(1, Page(L"moved.htm"));
    request(moved, 301);
    build();
    LONG state = 0;
    EXPECT_EQ(summary(7, state), L"(none)");
    EXPECT_EQ(state, 0);
    // Rules count as a choice, but have no section.
    prefer({L"display_sentrels"});
    m_store.storeStartupParameters(m_parameters);
    EXPECT_EQ(summary(7, state), heading(L"Passed"));
    EXPECT_EQ(state, 103);
}

TEST_P(ProblemsTest, DefectInfoDescribesThePage)
{
    CDataCaddy& a = add(1, Page(L"a.htm"));
    link(a, 3, Page(L"missing.htm"));
    CDataCaddy& b = add(2, Page(L"b.htm"), 1, 0, 1, 46080);
    link(b, 3, Page(L"missing.htm"));
    request(b, 301);
    add(3, Page(L"missing.htm"), 0);
    add(4, Page(L"fine.htm"));
    build();
    struct Case
    {
        const wchar_t* page;
        const wchar_t* shortText;
        CStdStr longText;
    };
    const Case cases[] = {
        {L"missing.htm", L"link not found", Page(L"a.htm") + L"\r\n" + Page(L"b.htm")},
        {L"a.htm", L"Page has broken links", Page(L"a.htm") + L" has broken links to:\r\n\r\n" + Page(L"missing.htm")},
        {L"b.htm", L"Multiple Defects",
         Page(L"b.htm") + L" has broken links to:\r\n\r\n" + Page(L"missing.htm") + L"\r\n\r\n" + Page(L"b.htm") +
             L" takes 20.00 seconds to load at 28.8 Kbps.\r\n\r\n\r\n" + Page(L"b.htm") + L" has moved"},
        {L"fine.htm", L"Enter Defect Here", L"Defect found for " + Page(L"fine.htm")},
    };
    for (const Case& c : cases)
    {
        CStdStr shortText, longText;
        m_reports.getDefectInfo(KeyOf(Page(c.page)).c_str(), shortText, longText);
        EXPECT_EQ(shortText, c.shortText) << kirva::WideToUtf8(c.page);
        EXPECT_EQ(longText, c.longText) << kirva::WideToUtf8(c.page);
    }
    CStdStr shortText = L"x", longText = L"y";
    m_reports.getDefectInfo(L"no such key", shortText, longText);
    EXPECT_EQ(shortText, L"");
    EXPECT_EQ(longText, L"");
}

INSTANTIATE_TEST_SUITE_P(Roads, ProblemsTest, ::testing::Bool(), RoadName);
INSTANTIATE_TEST_SUITE_P(Roads, SummaryTest, ::testing::Bool(), RoadName);

}  // namespace
}  // namespace report_tests
