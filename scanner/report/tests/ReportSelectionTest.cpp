// Report selection, sorting and filtering, and the row enumeration of
// each client.
#include "ReportFixture.h"

#include <thread>

namespace report_tests {
namespace {

using SelectionTest = BothRoadsTest;

std::vector<CStdStr> Pages(std::initializer_list<const wchar_t*> names)
{
    std::vector<CStdStr> pages;
    for (const wchar_t* name : names)
        pages.push_back(Page(name));
    return pages;
}

TEST_P(SelectionTest, AllLinksSortedByPath)
{
    add(1, Page(L"c.htm"));
    add(2, Page(L"a.htm"));
    add(3, Page(L"B.htm"));
    build();
    m_reports.QueryNodes(1, 0, 0, L"", kSortAscending);
    EXPECT_EQ(rows(), Pages({L"a.htm", L"B.htm", L"c.htm"}));
    m_reports.QueryNodes(1, 0, 0, L"", kSortDescending);
    EXPECT_EQ(rows(), Pages({L"c.htm", L"B.htm", L"a.htm"}));
    EXPECT_EQ(m_reports.getNodeCount(), 3);
    EXPECT_EQ(m_reports.findNodeIndex(KeyOf(Page(L"a.htm"))), 2);
    EXPECT_EQ(m_reports.findNodeIndex(L"none"), -1);
}

TEST_P(SelectionTest, ResourceReportsTakeTheirStatusesLocationsAndKinds)
{
    add(1, Page(L"s0.htm"), 0);
    add(2, Page(L"s1.htm"), 1);
    add(3, Page(L"s2.htm"), 2);
    add(4, Page(L"s3.htm"), 3);
    add(5, Page(L"s6.htm"), 6);
    add(6, L"mailto:a@b.c", 1, 1, 9);
    add(7, L"news:comp.lang", 1, 1, 21);
    add(8, L"telnet://host/", 1, 1, 22);
    add(9, L"ftp://host/file.zip", 1, 1, 16);
    add(10, L"http://elsewhere/x.htm", 1, 2, 1);
    add(11, Page(L"i.gif"), 1, 0, 3);
    build();
    struct Case
    {
        LONG type;
        std::vector<CStdStr> paths;
    };
    const Case cases[] = {
        {3, Pages({L"s0.htm", L"s1.htm", L"s2.htm", L"s6.htm"})},
        {5, Pages({L"i.gif"})},
        {13, {L"ftp://host/file.zip", L"http://elsewhere/x.htm"}},
        {14, {L"mailto:a@b.c"}},
        {0, {}},
        {45, {}},
        {41, {}},
    };
    for (const Case& c : cases)
    {
        m_reports.QueryNodes(c.type, 0, 0, L"", kSortAscending);
        EXPECT_EQ(rows(), c.paths) << c.type;
    }
}

TEST_P(SelectionTest, PageContentReports)
{
    CDataCaddy& forms = add(1, Page(L"forms.htm"));
    forms.setHasFormContent();
    CDataCaddy& framed = add(2, Page(L"framed.htm"));
    framed.setHasFormContent();
    framed.setHasFrameContent();
    CDataCaddy& script = add(3, Page(L"script.htm"));
    script.setHasJavascriptContent();
    build();
    m_reports.QueryNodes(26, 0, 0, L"", kSortAscending);
    EXPECT_EQ(rows(), Pages({L"forms.htm", L"script.htm"}));
    m_reports.QueryNodes(32, 0, 0, L"", kSortAscending);
    EXPECT_EQ(rows(), Pages({L"forms.htm", L"framed.htm"}));
    m_reports.QueryNodes(31, 0, 0, L"", kSortAscending);
    EXPECT_EQ(rows(), Pages({L"framed.htm"}));
}

TEST_P(SelectionTest, AllProblemsFollowThePreferencesAndIgnoredOrphans)
{
    m_parameters.start_URI = L"/srv/site/index.htm";
    m_parameters.resolveStartLocation();
    m_parameters.extended_settings.parse(
        L"<extended_settings><display_moved>1</display_moved><display_orphans>1</display_orphans>"
        L"<display_brokeninternal>0</display_brokeninternal></extended_settings>");
    m_parameters.orphans_to_ignore = {L"/skip/", L""};
    for (const auto& [id, name] : {std::pair{1, L"old.htm"}, {2, L"lost.htm"}, {3, L"skip/lost2.htm"}})
    {
        CDataCaddy& record = add(id, Page(name));
        if (id == 1)
            request(record, 301);
        else
            record.getTree().getElement(L"is_orphan")->setBool(true);
    }
    add(4, Page(L"gone.htm"), 0);
    build();
    m_reports.QueryNodes(15, 0, 0, L"", 0);
    EXPECT_EQ(rows(), Pages({L"old.htm", L"lost.htm"}));
    m_reports.QueryNodes(24, 0, 0, L"", kSortAscending);
    EXPECT_EQ(rows(), Pages({L"lost.htm"}));
    m_reports.QueryNodes(40, 0, 0, L"", kSortAscending);
    EXPECT_EQ(rows(), Pages({L"lost.htm"}));
    m_reports.QueryNodes(17, 0, 0, L"", kSortAscending);
    EXPECT_EQ(rows(), Pages({L"gone.htm"}));
}

TEST_P(SelectionTest, FiltersKeepOrDropEqualTexts)
{
    CDataCaddy& titled = add(1, Page(L"titled.htm"));
    titled.setTitle(L"Home");
    add(2, Page(L"plain.htm"));
    add(3, Page(L"plain2.htm"));
    build();
    m_reports.QueryNodes(1, 0, kColTitle, L"N/A", kSortAscending | kKeepEqual);
    EXPECT_EQ(rows(), Pages({L"plain.htm", L"plain2.htm"}));
    m_reports.QueryNodes(1, 0, kColTitle, L"n/a", kSortAscending | kDropEqual);
    EXPECT_EQ(rows(), Pages({L"titled.htm"}));

    m_reports.QueryNodes(1, 0, 0, L"", kSortDescending);
    const std::vector<CStdStr> before = rows();
    EXPECT_TRUE(m_reports.sortAndFilter(0, kColTitle, L"n/a", 0));
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(m_reports.sortAndFilter(0, kColTitle, L"n/a", kSortAscending | kKeepEqual));
    EXPECT_EQ(rows(), Pages({L"plain.htm", L"plain2.htm"}));
}

TEST_P(SelectionTest, SortingIsTextual)
{
    add(1, Page(L"big.htm"), 1, 0, 1, 1000);
    add(2, Page(L"small.htm"), 1, 0, 1, 999);
    build();
    m_reports.QueryNodes(1, kColSize, 0, L"", kSortAscending);
    EXPECT_EQ(rows(kColSize), (std::vector<CStdStr>{L"1000", L"999"}));
}

TEST_P(SelectionTest, PageReportsOfOnePage)
{
    CDataCaddy& page = add(1, Page(L"index.htm"));
    link(page, 2, Page(L"b.htm"));
    link(page, 3, Page(L"i.gif"), CDataCaddy::kOutContained);
    link(page, 0, Page(L"unknown.htm"));  // never stored: no node
    add(2, Page(L"b.htm"));
    add(3, Page(L"i.gif"), 1, 0, 3);
    CDataCaddy& other = add(5, Page(L"other.htm"));
    link(other, 2, Page(L"b.htm"));
    build();
    struct Case
    {
        LONG type;
        const wchar_t* page;
        std::vector<CStdStr> paths;
    };
    const Case cases[] = {
        {41, L"b.htm", Pages({L"index.htm", L"other.htm"})},
        {42, L"index.htm", Pages({L"b.htm", L"i.gif"})},
        {43, L"index.htm", Pages({L"i.gif"})},
        {41, L"nothing.htm", {}},
        {40, L"index.htm", {}},
    };
    for (const Case& c : cases)
    {
        m_reports.selectPageReport(c.type, 0, 0, L"", KeyOf(Page(c.page)), kSortAscending);
        EXPECT_EQ(rows(), c.paths) << c.type;
    }
}

TEST_P(SelectionTest, RulesOfAPageOnePerBindingAndRule)
{
    m_parameters.extended_settings.parse(
        L"<extended_settings><sentrels_prefs><sentrels>"
        L"<sentrel><sentrel_id>7</sentrel_id><sentrel_severity>1</sentrel_severity><sentrel_name>Seven</sentrel_name>"
        L"<sentrel_description>First</sentrel_description><sentrel_statement>70</sentrel_statement>"
        L"<sentrel_category>a</sentrel_category></sentrel>"
        L"<sentrel><sentrel_id>9</sentrel_id><sentrel_severity>1</sentrel_severity><sentrel_name>Nine</sentrel_name>"
        L"<sentrel_description>Second</sentrel_description><sentrel_statement>90</sentrel_statement>"
        L"<sentrel_category>b</sentrel_category></sentrel>"
        L"</sentrels><sentrel_tests>"
        L"<sentrel_test><sentrelt_id>70</sentrelt_id><sentrelt_description>t70</sentrelt_description>"
        L"<sentrelt_regex>x</sentrelt_regex></sentrel_test>"
        L"</sentrel_tests></sentrels_prefs></extended_settings>");
    for (const wchar_t* pattern : {L"*index.htm", L"http://127.0.0.1/docs/*"})
    {
        SentrelScope scope;
        scope.matchPair().setAttribute(L"path", pattern);
        scope.m_refs = {{7, L"Seven"}, {9, L"Nine"}};
        m_parameters.Sentrels.insert(scope);
    }
    CDataCaddy& page = add(1, Page(L"index.htm"));
    page.addFailedRule(CFailedSentrel(7, 70));
    add(2, Page(L"clean.htm"));
    build();
    m_reports.selectPageReport(44, 0, 0, L"", KeyOf(Page(L"index.htm")), kSortAscending);
    m_reports.setColumns(vt_reports::AllBuiltInColumns());
    m_reports.resetEnumeration(0);
    std::vector<std::pair<CStdStr, LONG>> seen;
    std::vector<CStdStr> row;
    LONG image = -1;
    while (m_reports.enumNext(&row, image))
    {
        seen.emplace_back(row[kColRuleName] + L"/" + row[kColRuleType] + L"/" + row[kColRuleValue], image);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<CStdStr, LONG>>{
                        {L"Nine/Second/90", 0}, {L"Nine/Second/90", 0}, {L"Seven/First/70", 12}, {L"Seven/First/70", 12}}));
    // Pages the bindings cover are rule pages even without failures.
    m_reports.QueryNodes(25, 0, 0, L"", kSortAscending);
    EXPECT_EQ(rows(), Pages({L"clean.htm", L"index.htm"}));
    m_reports.QueryNodes(21, 0, 0, L"", kSortAscending);
    EXPECT_EQ(rows(kColDefectInfo), (std::vector<CStdStr>{L"Seven"}));
}

TEST_P(SelectionTest, ImageIndexesFollowTheRowMode)
{
    add(1, Page(L"gone.htm"), 0);
    CDataCaddy& active = add(2, Page(L"active.htm"));
    active.setHasJavascriptContent();
    add(3, Page(L"unverified.htm"), 2);
    CDataCaddy& both = add(4, Page(L"both.htm"));
    both.addFailedRule(CFailedSentrel(1, 1));
    add(5, Page(L"target.htm"));
    both.addBrokenAnchor(5, L"x");
    CDataCaddy& anchored = add(6, Page(L"anchored.htm"));
    anchored.addBrokenAnchor(4, L"y");
    m_parameters.extended_settings.parse(
        L"<extended_settings><display_sentrels>1</display_sentrels><display_brokenanchors>1</display_brokenanchors>"
        L"<sentrels_prefs><sentrels><sentrel><sentrel_id>1</sentrel_id><s/><sentrel_name>R</sentrel_name>"
        L"<sentrel_description>D</sentrel_description><st/><c/></sentrel></sentrels><sentrel_tests><sentrel_test>"
        L"<sentrelt_id>1</sentrelt_id><sentrelt_description>T</sentrelt_description><r/></sentrel_test>"
        L"</sentrel_tests></sentrels_prefs></extended_settings>");
    build();
    const auto images = [this](LONG type) {
        std::map<CStdStr, LONG> byPage;
        m_reports.QueryNodes(type, 0, 0, L"", kSortAscending);
        std::vector<CStdStr> row;
        LONG image = -1;
        while (m_reports.enumNext(&row, image))
            byPage[row[0]] = image;
        return byPage;
    };
    m_reports.setColumns(vt_reports::AllBuiltInColumns());
    const auto all = images(1);
    EXPECT_EQ(all.at(Page(L"gone.htm")), 4);
    EXPECT_EQ(all.at(Page(L"active.htm")), 0);
    EXPECT_EQ(all.at(Page(L"unverified.htm")), 6);
    EXPECT_EQ(all.at(Page(L"both.htm")), 17);
    EXPECT_EQ(images(26).at(Page(L"active.htm")), 7);
    // All problems: the failed rule wins over the broken anchor.
    const auto problems = images(15);
    EXPECT_EQ(problems.at(Page(L"both.htm")), 12);
}

TEST_P(SelectionTest, EnumerationAndTheListsOfTheNextRow)
{
    CDataCaddy& page = add(1, Page(L"index.htm"));
    link(page, 2, Page(L"t.htm#x"));
    link(page, 2, Page(L"t.htm#y"));
    link(page, 3, Page(L"i.gif"), CDataCaddy::kOutContained);
    page.addBrokenAnchor(2, L"y");
    page.addMetaTag(L"Author", L"Ann");
    add(2, Page(L"t.htm"));
    add(3, Page(L"i.gif"), 1, 0, 3);
    build();
    LONG image = 0;
    EXPECT_FALSE(m_reports.enumNext(nullptr, image));  // nothing selected yet

    m_reports.selectPageReport(42, 0, 0, L"", KeyOf(Page(L"t.htm")), kSortAscending);
    EXPECT_EQ(m_reports.getNodeCount(), 0);
    EXPECT_EQ(m_reports.findNodeIndex(KeyOf(Page(L"t.htm"))), -1);
    m_reports.QueryNodes(1, 0, 0, L"", kSortAscending);
    m_reports.resetEnumeration(m_reports.findNodeIndex(KeyOf(Page(L"index.htm"))));
    std::vector<CStdStr> keys, tags, labels, states, sources;
    ASSERT_TRUE(m_reports.getOutboundKeys(keys));
    EXPECT_EQ(keys, Pages({L"i.gif", L"t.htm"}));
    EXPECT_TRUE(m_reports.getContainedKeys(keys));
    EXPECT_EQ(keys, Pages({L"i.gif"}));
    EXPECT_FALSE(m_reports.getInboundKeys(keys));
    ASSERT_TRUE(m_reports.getAnchoredLinks(tags, labels, states, sources));
    EXPECT_EQ(labels, (std::vector<CStdStr>{L"#x", L"#y"}));
    EXPECT_EQ(states, (std::vector<CStdStr>{L"1", L"0"}));
    EXPECT_EQ(tags, Pages({L"t.htm", L"t.htm"}));
    EXPECT_EQ(sources, Pages({L"index.htm", L"index.htm"}));
    std::vector<CStdStr> names, contents;
    ASSERT_TRUE(m_reports.getMetaData(names, contents));
    EXPECT_EQ(names, (std::vector<CStdStr>{L"author"}));

    // A custom column "Author" shown after the title, column 0 not shown.
    ReportColumns model;
    for (int id = 0; id < kFirstCustomColumn; ++id)
        model.push_back({id, ColumnTitle(id), id == kColTitle});
    model.push_back({28, L"Author", true});
    m_reports.setColumns(model);
    std::vector<CStdStr> row;
    ASSERT_TRUE(m_reports.enumNext(&row, image));
    EXPECT_EQ(row, (std::vector<CStdStr>{L"n/a", L"Ann"}));
    ASSERT_TRUE(m_reports.enumNext(&row, image));
    EXPECT_FALSE(m_reports.enumNext(&row, image));
    EXPECT_FALSE(m_reports.getOutboundKeys(keys));
    EXPECT_FALSE(m_reports.getAnchoredLinks(tags, labels, states, sources));
    m_reports.resetEnumeration(99);
    EXPECT_FALSE(m_reports.enumNext(&row, image));
}

// A row's columns read first (only the texts of its node), then the lists of
// the same row: the lists still hold every link.
TEST_P(SelectionTest, ListsOfARowWhoseColumnsWereRead)
{
    CDataCaddy& page = add(1, Page(L"index.htm"));
    link(page, 2, Page(L"t.htm#x"));
    link(page, 3, Page(L"i.gif"), CDataCaddy::kOutContained);
    page.addMetaTag(L"Author", L"Ann");
    add(2, Page(L"t.htm"));
    add(3, Page(L"i.gif"), 1, 0, 3);
    build();
    m_reports.QueryNodes(1, 0, 0, L"", kSortAscending);
    const LONG index = m_reports.findNodeIndex(KeyOf(Page(L"index.htm")));
    std::vector<CStdStr> row, keys, tags, labels, states, sources, names, contents;
    LONG image = 0;
    while (m_reports.enumNext(&row, image))
    {
    }
    m_reports.resetEnumeration(index);
    ASSERT_TRUE(m_reports.enumNext(&row, image));
    EXPECT_EQ(row[0], Page(L"index.htm"));
    m_reports.resetEnumeration(index);
    ASSERT_TRUE(m_reports.getOutboundKeys(keys));
    EXPECT_EQ(keys, Pages({L"i.gif", L"t.htm"}));
    ASSERT_TRUE(m_reports.getContainedKeys(keys));
    EXPECT_EQ(keys, Pages({L"i.gif"}));
    ASSERT_TRUE(m_reports.getAnchoredLinks(tags, labels, states, sources));
    EXPECT_EQ(labels, (std::vector<CStdStr>{L"#x"}));
    ASSERT_TRUE(m_reports.getMetaData(names, contents));
    EXPECT_EQ(contents, (std::vector<CStdStr>{L"Ann"}));
    m_reports.selectPageReport(42, 0, 0, L"", KeyOf(Page(L"index.htm")), kSortAscending);
    EXPECT_EQ(rows(), Pages({L"i.gif", L"t.htm"}));
}

// The desktop program and the report generator page at the same time: each
// connection keeps its own report and cursor.
TEST_P(SelectionTest, ClientsPageWithTheirOwnCursors)
{
    for (LONG id = 1; id <= 200; ++id)
        add(id, Page(kirva::fmt::Wide(L"p%03d.htm", id).c_str()), id % 2);
    build();
    std::vector<std::vector<CStdStr>> seen(4);
    std::vector<std::thread> clients;
    for (ClientId client = 0; client < 4; ++client)
        clients.emplace_back([this, client, &seen] {
            m_reports.setColumns(AllBuiltInColumns(), client);
            m_reports.QueryNodes(client % 2 ? 3 : 1, 0, 0, L"", kSortAscending, client);
            std::vector<CStdStr> row;
            LONG image = 0;
            while (m_reports.enumNext(&row, image, client))
                seen[client].push_back(row[0]);
        });
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(seen[0].size(), 200u);
    EXPECT_EQ(seen[1].size(), 200u);  // statuses 0 and 1 are both common
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_TRUE(std::is_sorted(seen[0].begin(), seen[0].end()));
    m_reports.releaseClient(3);
    EXPECT_EQ(m_reports.getNodeCount(3), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, SelectionTest, ::testing::Bool(), RoadName);

}  // namespace
}  // namespace report_tests
