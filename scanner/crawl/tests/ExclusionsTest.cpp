#include "scanner/crawl/Exclusions.h"

#include "common/startup/StartupParms2.h"
#include "common/uri/Uri.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<CUri> Uri(const wchar_t* text) { return createURIObject(text, {}, false, false, 0); }

MatchPattern Pattern(const wchar_t* text, DWORD type = 0)
{
    MatchPattern pattern;
    pattern.pattern = text;
    pattern.type = type;
    return pattern;
}

class ExclusionsTest : public ::testing::Test
{
protected:
    ExclusionsTest()
    {
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server");
        m_parameters.start_URI = L"http://127.0.0.1/index.htm";
        CExclusionEvaluator::setStartupParameters(&m_parameters);
    }
    ~ExclusionsTest() override
    {
        CExclusionEvaluator::setStartupParameters(nullptr);
        CKirvaRunTime::StopRuntime();
    }

    // Feeds a robots.txt of host 127.0.0.1 for the agent "Kirva Scanning Engine".
    static void Robots(const std::wstring& text, const wchar_t* host = L"http://127.0.0.1/robots.txt")
    {
        CExclusionEvaluator::ProcessRobotsTextFile(*Uri(host), text, L"Kirva Scanning Engine");
    }
    static LONG Decide(const wchar_t* uri, bool caseSensitive = false)
    {
        return CExclusionEvaluator::Exclude(Uri(uri).get(), caseSensitive, L"Kirva Scanning Engine");
    }

    kirva::testing::TempHome m_home;
    CStartupParms2 m_parameters;
};

TEST_F(ExclusionsTest, RobotsRulesOfTheAgentBlock)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* path;
        LONG expected;
    };
    const Case cases[] = {
        // Disallow rules are tried before Allow rules.
        {L"User-agent: *\nDisallow: /\nAllow: /public\n", L"/public/a.html", CExclusionEvaluator::kExcludedByRobots},
        {L"User-agent: *\nAllow: /public\nDisallow: /private\n", L"/public/a.html", CExclusionEvaluator::kMayFetch},
        // Any letter case of the keyword; the comment is cut off.
        {L"User-agent: *\ndisallow: /tmp # old\n", L"/tmp/x", CExclusionEvaluator::kExcludedByRobots},
        {L"User-agent: *\ndisallow: /tmp # old\n", L"/tmpfile", CExclusionEvaluator::kExcludedByRobots},
        // Indented lines and lines without a value add nothing.
        {L"User-agent: *\n  Disallow: /tmp\n", L"/tmp/x", CExclusionEvaluator::kMayFetch},
        {L"User-agent: *\nDisallow:\nDisallow: /b\n", L"/a", CExclusionEvaluator::kMayFetch},
        {L"User-agent: *\nDisallow:\nDisallow: /b\n", L"/b", CExclusionEvaluator::kExcludedByRobots},
        // A User-agent value must begin with the agent text; only the agent's
        // own block is read when it has one.
        {L"User-agent: *\nDisallow: /all\nUser-agent: Kirva\nDisallow: /mine\n", L"/mine", CExclusionEvaluator::kMayFetch},
        {L"User-agent: other\nDisallow: /x\nUser-agent: Kirva Scanning Engine\nDisallow: /mine\n", L"/x",
         CExclusionEvaluator::kMayFetch},
        {L"User-agent: other\nDisallow: /x\nUser-agent: kirva scanning engine/2\nDisallow: /mine\n", L"/mine",
         CExclusionEvaluator::kExcludedByRobots},
        // No block for the agent nor for "*": no rules.
        {L"User-agent: other\nDisallow: /\n", L"/a", CExclusionEvaluator::kMayFetch},
        // Windows and old Mac line ends, a byte-order mark, unknown fields.
        {L"\xFEFFUser-agent: *\r\nCrawl-delay: 4\r\nDisallow: /cgi\r\n", L"/cgi/x", CExclusionEvaluator::kExcludedByRobots},
        {L"User-agent: *\rDisallow: /cgi\rAllow: /\r", L"/cgi/x", CExclusionEvaluator::kExcludedByRobots},
    };
    for (const Case& c : cases) {
        CExclusionEvaluator::setStartupParameters(&m_parameters);
        Robots(c.text);
        EXPECT_EQ(Decide((L"http://127.0.0.1" + std::wstring(c.path)).c_str()), c.expected)
            << std::string(c.path, c.path + std::wcslen(c.path));
    }
}

// Files built to cost, and the corners of where a block begins and ends:
// every one gives the rules the one expression over the file gave.
TEST_F(ExclusionsTest, RobotsBlocksOfEveryShape)
{
    const std::wstring blank(20000, L'\n');
    std::wstring disallows = L"User-agent: *\n";
    for (int i = 0; i < 65000; ++i)
        disallows += L"Disallow: /d" + std::to_wstring(i) + L"\n";
    struct Case
    {
        const char* description;
        std::wstring text;
        const wchar_t* path;
        LONG expected;
    };
    const LONG out = CExclusionEvaluator::kExcludedByRobots;
    const LONG in = CExclusionEvaluator::kMayFetch;
    const Case cases[] = {
        {"blank lines after the star", L"User-agent: *" + blank + L"Disallow: /x\n", L"/x", out},
        {"blank lines before the next agent", L"User-agent: *" + blank + L"User-agent: other\nDisallow: /x\n", L"/x", in},
        {"blank lines and spaces before the field", blank + L"  \t User-agent: *\nDisallow: /x\n", L"/x", out},
        {"many Disallow lines, the last", disallows, L"/d64999", out},
        {"many Disallow lines, none", disallows, L"/e", in},
        {"the field not at a line start", L"Note User-agent: *\nDisallow: /x\n", L"/x", in},
        {"the value on a later line", L"User-agent:\n\n   *\nDisallow: /x\n", L"/x", out},
        {"the agent on a later line", L"User-agent: *\nDisallow: /all\nUser-agent:\n Kirva Scanning Engine\nDisallow: /k\n",
         L"/k", out},
        {"the agent's block read alone", L"User-agent: *\nDisallow: /all\nUser-agent:\n Kirva Scanning Engine\nDisallow: /k\n",
         L"/all", in},
        {"a field whose value is no agent of ours", L"User-agent: other\nUser-agent: *\nDisallow: /x\n", L"/x", out},
        {"a form feed starts a line", L"Note\fUser-agent: *\nDisallow: /x\n", L"/x", out},
        {"a rule right after the star", L"User-agent: *Disallow: /x\n", L"/x", in},
        {"the block ends at the next field", L"User-agent: *\nUser-agent: other\nDisallow: /x\n", L"/x", in},
        {"a field that ends the file", L"User-agent: *\nDisallow: /x\nUser-agent:", L"/x", out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        CExclusionEvaluator::setStartupParameters(&m_parameters);
        Robots(c.text);
        EXPECT_EQ(Decide((L"http://127.0.0.1" + std::wstring(c.path)).c_str()), c.expected);
    }
}

TEST_F(ExclusionsTest, RobotsRulesCompareCaseAsTheScanDoes)
{
    Robots(L"User-agent: *\nDisallow: /private\n");
    EXPECT_EQ(Decide(L"http://127.0.0.1/Private/x", false), CExclusionEvaluator::kExcludedByRobots);
    EXPECT_EQ(Decide(L"http://127.0.0.1/Private/x", true), CExclusionEvaluator::kMayFetch);
    EXPECT_EQ(Decide(L"http://127.0.0.1/private/x", true), CExclusionEvaluator::kExcludedByRobots);
    // Rules belong to their host.
    EXPECT_EQ(Decide(L"http://127.0.0.2/private/x"), CExclusionEvaluator::kMayFetch);
}

TEST_F(ExclusionsTest, TheFirstRobotsFileOfAHostStays)
{
    kirva::testing::LogCapture log;
    Robots(L"User-agent: *\nDisallow: /first\n");
    EXPECT_TRUE(CExclusionEvaluator::hasRobotsRules(L"127.0.0.1"));
    Robots(L"User-agent: *\nDisallow: /second\n");
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"ProcessRobotsTextFile() unable to save rules for: "));
    EXPECT_EQ(Decide(L"http://127.0.0.1/first"), CExclusionEvaluator::kExcludedByRobots);
    EXPECT_EQ(Decide(L"http://127.0.0.1/second"), CExclusionEvaluator::kMayFetch);

    // A file without rules stores nothing, so a later one is still read.
    Robots(L"User-agent: *\n", L"http://127.0.0.2/robots.txt");
    EXPECT_FALSE(CExclusionEvaluator::hasRobotsRules(L"127.0.0.2"));
    Robots(L"User-agent: *\nDisallow: /\n", L"http://127.0.0.2/robots.txt");
    EXPECT_TRUE(CExclusionEvaluator::hasRobotsRules(L"127.0.0.2"));

    // A new scan starts empty.
    CExclusionEvaluator::addRobotsHostProcessed(L"127.0.0.1");
    CExclusionEvaluator::addRobotsHostProcessed(L"");
    EXPECT_TRUE(CExclusionEvaluator::isRobotsHostProcessed(L"127.0.0.1"));
    EXPECT_FALSE(CExclusionEvaluator::isRobotsHostProcessed(L""));
    CExclusionEvaluator::setStartupParameters(&m_parameters);
    EXPECT_FALSE(CExclusionEvaluator::hasRobotsRules(L"127.0.0.1"));
    EXPECT_FALSE(CExclusionEvaluator::isRobotsHostProcessed(L"127.0.0.1"));
}

TEST_F(ExclusionsTest, AnAgentThatIsNoExpressionFallsBackToTheStarBlock)
{
    CExclusionEvaluator::ProcessRobotsTextFile(*Uri(L"http://127.0.0.1/robots.txt"),
                                               L"User-agent: *\nDisallow: /star\n", L"bad(agent");
    EXPECT_EQ(Decide(L"http://127.0.0.1/star"), CExclusionEvaluator::kExcludedByRobots);
}

TEST_F(ExclusionsTest, OutsideFilesOfAnyShapeAreReadWithoutHarm)
{
    // Binary bytes, zero characters, a very long line and a file far above
    // the download limit: read without a crash, the rules before the cut kept.
    std::wstring text = L"User-agent: *\nDisallow: /a\n";
    for (wchar_t c = 0; c < 0x3000; c += 7)
        text += c;
    text += L"\nDisallow: /b\n";
    text += std::wstring(300000, L'x');
    text += L"\nDisallow: /c\n";
    m_parameters.max_download_size = static_cast<LONG>(text.size() - 8);
    Robots(text);
    EXPECT_EQ(Decide(L"http://127.0.0.1/a"), CExclusionEvaluator::kExcludedByRobots);
    EXPECT_EQ(Decide(L"http://127.0.0.1/b"), CExclusionEvaluator::kExcludedByRobots);
    EXPECT_EQ(Decide(L"http://127.0.0.1/c"), CExclusionEvaluator::kMayFetch);

    Robots(std::wstring(100000, L'\n'), L"http://127.0.0.2/robots.txt");
    Robots(std::wstring(), L"http://127.0.0.3/robots.txt");
    EXPECT_FALSE(CExclusionEvaluator::hasRobotsRules(L"127.0.0.2"));
    EXPECT_FALSE(CExclusionEvaluator::hasRobotsRules(L"127.0.0.3"));
}

TEST_F(ExclusionsTest, ExceptionBeatsExcludeButNeverRobots)
{
    CExclusionEvaluator::setExcludes({Pattern(L"/docs/*"), Pattern(L".*\\.pdf", 1)});
    CExclusionEvaluator::setExceptions({Pattern(L"/docs/keep/*")});
    Robots(L"User-agent: *\nDisallow: /docs/keep/robots\n");
    EXPECT_EQ(Decide(L"http://127.0.0.1/docs/a.htm"), CExclusionEvaluator::kExcludedByPath);
    EXPECT_EQ(Decide(L"http://127.0.0.1/docs/keep/a.htm"), CExclusionEvaluator::kMayFetch);
    EXPECT_EQ(Decide(L"http://127.0.0.1/docs/keep/robots.htm"), CExclusionEvaluator::kExcludedByRobots);
    EXPECT_EQ(Decide(L"http://127.0.0.1/other/x.pdf"), CExclusionEvaluator::kExcludedByPath);
    EXPECT_EQ(Decide(L"http://127.0.0.1/other/x.htm"), CExclusionEvaluator::kMayFetch);
}

TEST_F(ExclusionsTest, ANullUriIsNeitherExceptionNorExcluded)
{
    kirva::testing::LogCapture log;
    CExclusionEvaluator::setExcludes({Pattern(L"*")});
    EXPECT_FALSE(CExclusionEvaluator::IsExcluded(nullptr, false));
    EXPECT_FALSE(CExclusionEvaluator::IsException(nullptr, false));
    EXPECT_FALSE(CExclusionEvaluator::IsRobotsExcluded(nullptr, false));
    EXPECT_EQ(CExclusionEvaluator::Exclude(nullptr, false, L""), CExclusionEvaluator::kMayFetch);
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"CExclusionEvaluator::IsException() - a null CURI was passed to the method."));
}

TEST_F(ExclusionsTest, LocalScansCompareSlashEntriesBelowTheSiteRoot)
{
    m_parameters.start_URI = L"file:///home/site/index.htm";
    m_parameters.resolveStartLocation();
    CExclusionEvaluator::setStartupParameters(&m_parameters);
    EXPECT_EQ(CExclusionEvaluator::localSiteRoot(), L"/home/site");
    CExclusionEvaluator::setExcludes({Pattern(L"/private/*")});
    CExclusionEvaluator::setExceptions({Pattern(L"/keep/*")});
    const auto inPrivate = Uri(L"file:///home/site/private/a.htm");
    EXPECT_TRUE(CExclusionEvaluator::IsExcluded(inPrivate.get(), false));
    EXPECT_FALSE(CExclusionEvaluator::IsExcluded(Uri(L"file:///home/other/private/a.htm").get(), false));
    // Exception entries keep the site root in the compared path.
    EXPECT_FALSE(CExclusionEvaluator::IsException(Uri(L"file:///home/site/keep/a.htm").get(), false));
    EXPECT_TRUE(CExclusionEvaluator::IsException(Uri(L"file:///keep/a.htm").get(), false));
}

TEST_F(ExclusionsTest, WorkersDecideWhileTheMasterAddsRobotsFiles)
{
    CExclusionEvaluator::setExcludes({Pattern(L"/x/*")});
    Robots(L"User-agent: *\nDisallow: /r\n");
    std::vector<std::thread> workers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        workers.emplace_back([&wrong] {
            const auto robots = Uri(L"http://127.0.0.1/r/a");
            const auto excluded = Uri(L"http://127.0.0.1/x/a");
            for (int i = 0; i < 2000; ++i) {
                wrong += CExclusionEvaluator::Exclude(robots.get(), false, L"") != CExclusionEvaluator::kExcludedByRobots;
                wrong += CExclusionEvaluator::Exclude(excluded.get(), false, L"") != CExclusionEvaluator::kExcludedByPath;
            }
        });
    for (int host = 2; host < 50; ++host)
        Robots(L"User-agent: *\nDisallow: /\n", (L"http://127.0.0." + std::to_wstring(host) + L"/robots.txt").c_str());
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(CExclusionEvaluator::hasRobotsRules(L"127.0.0.49"));
}

}  // namespace
