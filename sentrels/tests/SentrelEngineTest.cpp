#include "common/uri/Uri.h"
#include "sentrels/Sentrels.h"
#include "sentrels/StatementTokenizer.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <latch>
#include <thread>

using kirva::testing::LogCapture;

namespace {

// A test that is satisfied on any text without "zzz", and one that fails there.
CSentrelTest Pass(DWORD id, int target = 0)
{
    return CSentrelTest(id, L"", L"zzz", 0, 1, 0, false, target);
}
CSentrelTest Fail(DWORD id, int target = 0)
{
    return CSentrelTest(id, L"", L"zzz", 0, 2, 0, false, target);
}

SentrelTests Tests(std::initializer_list<CSentrelTest> list)
{
    SentrelTests tests;
    for (const CSentrelTest& t : list)
        tests.emplace(t.id(), t);
    return tests;
}

std::vector<DWORD> Ran(const CSentrelEngine& engine)
{
    std::vector<DWORD> ids;
    for (const auto& [id, satisfied] : engine.results())
        ids.push_back(id);
    return ids;
}

CSentrel Rule(DWORD id, const wchar_t* statement, const wchar_t* siteRule = L"")
{
    CSentrel::Fields f;
    f.id = std::to_wstring(id);
    f.statement = statement;
    f.siteRule = siteRule;
    return CSentrel(f);
}

const SentrelResourceTexts kPlainTexts(L"body text", L"GET / HTTP/1.1", L"HTTP/1.1 200 OK");

}  // namespace

TEST(SentrelTokenizer, OperandsAndOperators)
{
    struct Case
    {
        const wchar_t* statement;
        std::vector<std::wstring> tokens;
    };
    const Case cases[] = {
        {L"1 | 2 & 3", {L"1", L"|", L"2", L"&", L"3"}},
        {L"  (12 & 7) | 3 ", {L"(12 & 7)", L"|", L"3"}},
        {L"(1 & 2)", {L"1", L"&", L"2"}},
        {L"(1) & (2)", {L"(1)", L"&", L"(2)"}},
        {L"1 2 & 3", {L"1", L"&", L"3"}},
        {L"x1 &&| 2", {L"1", L"&&|", L"2"}},
        {L"(1 | (2", {L"(1 | (2"}},
        {L"4 &", {L"4", L"&"}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> tokens;
        TokenizeStatement(c.statement, tokens);
        EXPECT_EQ(tokens, c.tokens) << c.statement;
    }
}

TEST(SentrelEvaluate, StrictlyLeftToRightWithShortCircuit)
{
    struct Case
    {
        const wchar_t* statement;
        SentrelTests tests;
        DWORD result;
        std::vector<DWORD> ran;
    };
    const Case cases[] = {
        // 1 | 2 & 3: a satisfied 1 skips 2 and evaluates 3.
        {L"1 | 2 & 3", Tests({Pass(1), Fail(2), Fail(3)}), 3, {1, 3}},
        {L"1 | 2 & 3", Tests({Pass(1), Fail(2), Pass(3)}), 0, {1, 3}},
        // a failing 1 evaluates 2; a failing 2 returns 2 without running 3.
        {L"1 | 2 & 3", Tests({Fail(1), Fail(2), Pass(3)}), 2, {1, 2}},
        {L"1 | 2 & 3", Tests({Fail(1), Pass(2), Fail(3)}), 3, {1, 2, 3}},
        // 1 & 2 | 3: a failing 1 is the answer, nothing else runs.
        {L"1 & 2 | 3", Tests({Fail(1), Pass(2), Pass(3)}), 1, {1}},
        {L"1 | 2", Tests({Pass(1), Fail(2)}), 0, {1}},
        {L"(1 | 2) & 3", Tests({Fail(1), Pass(2), Fail(3)}), 3, {1, 2, 3}},
        {L"3 & (1 | 2)", Tests({Fail(1), Fail(2), Pass(3)}), 2, {1, 2, 3}},
        {L"", Tests({Fail(1)}), 0, {}},
        {L"1 2", Tests({Pass(1), Fail(2)}), 0, {1}},
        {L"5", Tests({Pass(1)}), 5, {}},
        {L"1 & 5", Tests({Pass(1)}), 5, {1}},
        {L"(1 | (2", Tests({Fail(1), Pass(2)}), 0, {1, 2}},  // unclosed parentheses end at the end
        {L" ((3)) ", Tests({Fail(3)}), 3, {3}},
    };
    for (const Case& c : cases) {
        CSentrelEngine engine;
        EXPECT_EQ(engine.evaluate(c.statement, kPlainTexts, c.tests), c.result) << c.statement;
        EXPECT_EQ(Ran(engine), c.ran) << c.statement;
    }
}

// Each level of parentheses is one call of the evaluation: past a fixed depth a
// statement is malformed and satisfied, however long it is, and runs no test.
TEST(SentrelEvaluate, NestingIsBounded)
{
    const auto nested = [](std::size_t pairs, const wchar_t* inner) {
        return CStdStr(std::wstring(pairs, L'(') + inner + std::wstring(pairs, L')'));
    };
    const SentrelTests tests = Tests({Pass(1), Fail(2)});
    const std::wstring tooDeep = L"CSentrelEngine::evaluate found a statement nested more than 64 levels deep";
    struct Case
    {
        CStdStr statement;
        DWORD result;
        std::vector<DWORD> ran;
        bool malformed;
    };
    const std::size_t deepest = CSentrelEngine::kMaxStatementDepth + 1;
    const Case cases[] = {
        {nested(deepest, L"1 & 2"), 2, {1, 2}, false},
        {nested(deepest + 1, L"1 & 2"), 0, {}, true},
        {std::wstring(deepest - 1, L'(') + L"2", 2, {2}, false},  // each unclosed "(" is one level
        {std::wstring(16 << 10, L'('), 0, {}, true},
        {std::wstring(1 << 20, L'(') + L"2", 0, {}, true},
        {nested(256 << 10, L"2"), 0, {}, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CSentrelEngine engine;
        EXPECT_EQ(engine.evaluate(c.statement, kPlainTexts, tests), c.result) << c.statement.size();
        EXPECT_EQ(Ran(engine), c.ran) << c.statement.size();
        EXPECT_EQ(log.contains(kirva::log::WARNING, tooDeep), c.malformed) << c.statement.size();
    }
}

TEST(SentrelMatching, OperatorsAndCounts)
{
    struct Case
    {
        const wchar_t* text;
        int op;
        int count;
        bool countAll;
        bool satisfied;
        DWORD matches;
    };
    const Case cases[] = {
        {L"a a a", 0, 1, false, false, 1},  // one match decides: the search stops there
        {L"b b b", 0, 1, false, true, 0},
        {L"a a a", 0, 1, true, false, 3},  // unless every match is counted
        {L"a a a", 2, 0, false, true, 1},
        {L"b", 2, 0, false, false, 0},
        {L"a a a", 0, 0, false, false, 0},  // never satisfied, no search
        {L"b", 0, 0, false, false, 0},
        {L"b", 1, 0, false, true, 0},
        {L"a", 1, 0, false, false, 1},
        {L"a a a", 1, 3, false, true, 3},
        {L"a a a a", 1, 3, false, false, 4},
        {L"a a a", 7, 3, false, true, 3},  // unknown op: exactly
        {L"a a a", 2, 3, false, false, 3},
        {L"a a a a", 2, 3, false, true, 4},
    };
    for (const Case& c : cases) {
        CSentrelEngine engine;
        engine.setCountAll(c.countAll);
        DWORD matches = 99;
        const CSentrelTest test(1, L"", L"a", c.count, c.op, 0, false, 0);
        EXPECT_EQ(engine.runTest(test, std::make_shared<const std::wstring>(c.text), matches, nullptr), c.satisfied)
            << c.text << " op " << c.op << " count " << c.count;
        EXPECT_EQ(matches, c.matches) << c.text << " op " << c.op << " count " << c.count;
    }
}

TEST(SentrelMatching, PositionsAndEmptyMatches)
{
    CSentrelEngine engine;
    SentrelPositionMap positions;
    DWORD matches = 0;
    const CSentrelTest test(1, L"", L"b+", 5, 1, 0, false, 0);
    engine.runTest(test, std::make_shared<const std::wstring>(L"abba b"), matches, &positions);
    EXPECT_EQ(matches, 2u);
    EXPECT_EQ(positions[0], (std::vector<std::pair<DWORD, DWORD>>{{1, 3}, {5, 6}}));

    // An expression that matches the empty text counts nothing.
    CSentrelEngine other;
    const CSentrelTest empty(2, L"", L"x*", 0, 1, 0, false, 0);
    EXPECT_TRUE(other.runTest(empty, std::make_shared<const std::wstring>(L"abc"), matches, nullptr));
}

TEST(SentrelMatching, ChainedExpressions)
{
    const auto body = std::make_shared<const std::wstring>(L"<a href=x1>A</a> <a href=y>B</a> <a title=x>C</a>");
    struct Case
    {
        const wchar_t* chain;
        int op;
        int count;
        bool satisfied;
    };
    const Case cases[] = {
        {L"//1//<a ([^>]*)>/x/", 1, 2, true},  // anchors whose attributes hold an x
        {L"//1//<a ([^>]*)>/x/", 1, 1, false},
        {L"//1//<a ([^>]*)>/x/", 0, 2, false},
        {L"//1//<a ([^>]*)>/title/", 1, 1, true},
        {L"/<img[^>]*>/x/", 2, 5, true},  // the first part never matches
        {L"/<a/", 2, 5, true},            // a single part is always satisfied
        {L"//9//<a ([^>]*)>/x/", 2, 0, false},  // no ninth sub-match: nothing reaches the last part
    };
    for (const Case& c : cases) {
        CSentrelEngine engine;
        DWORD matches = 0;
        const CSentrelTest test(1, L"", c.chain, c.count, c.op, 0, true, 0);
        EXPECT_EQ(engine.runTest(test, body, matches, nullptr), c.satisfied) << c.chain << " op " << c.op;
    }

    CSentrelEngine engine;
    SentrelPositionMap positions;
    DWORD matches = 0;
    const CSentrelTest test(1, L"", L"//1//<a ([^>]*)>/x/", 2, 1, 0, true, 0);
    EXPECT_TRUE(engine.runTest(test, body, matches, &positions));
    EXPECT_EQ(matches, 2u);
    EXPECT_EQ(positions[0], (std::vector<std::pair<DWORD, DWORD>>{{3, 10}, {20, 26}, {36, 43}}));
    EXPECT_EQ(positions[1], (std::vector<std::pair<DWORD, DWORD>>{{8, 9}, {42, 43}}));
}

TEST(SentrelEvaluate, ApplyToTargets)
{
    const SentrelResourceTexts texts(L"<p>body</p>", L"Cookie: a=1", L"Server: nginx");
    const SentrelTests tests = Tests({
        CSentrelTest(1, L"", L"body", 1, 1, 0, false, 0),
        CSentrelTest(2, L"", L"Cookie", 1, 1, 0, false, 1),
        CSentrelTest(3, L"", L"nginx", 1, 1, 0, false, 2),
        CSentrelTest(4, L"", L"nginx", 1, 1, 0, false, 0),
        CSentrelTest(5, L"", L"body", 1, 1, 0, false, 1),
    });
    CSentrelEngine engine;
    EXPECT_EQ(engine.evaluate(L"1 & 2 & 3", texts, tests), 0u);
    EXPECT_EQ(engine.evaluate(L"4", texts, tests), 4u);
    EXPECT_EQ(engine.evaluate(L"5", texts, tests), 5u);
}

TEST(SentrelEvaluate, ErrorsPutTheTestOnTheSkipList)
{
    // Boost gives up on this backtracking at once on a short text.
    const SentrelResourceTexts texts(std::wstring(30, L'a') + L"c", L"", L"");
    const SentrelTests tests = Tests({CSentrelTest(901, L"", L"(a+)+b", 0, 2, 0, false, 0), Fail(902)});
    LogCapture log;
    CSentrelEngine engine;
    EXPECT_EQ(engine.evaluate(L"901 & 902", texts, tests), 902u);
    EXPECT_TRUE(log.containsError(L"CSentrelEngine::processSentrelTest threw an exception on regex test 901"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             L"CSentrelEngine::evaluate detected an invalid sentrel test. Adding to skip list."));
    EXPECT_TRUE(IsInSkipList(901));
    EXPECT_FALSE(IsInSkipList(902));

    // From now on it counts as satisfied without running.
    CSentrelEngine next;
    EXPECT_EQ(next.evaluate(L"901", texts, tests), 0u);
    EXPECT_TRUE(next.results().empty());
}

class SentrelScopeRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SentrelRules rules;
        for (CSentrel r : {Rule(1, L"11"), Rule(2, L"12"), Rule(3, L"11 & 12", L"0"), Rule(4, L"13")})
            rules.emplace(r.id(), r);
        CSentrelEngine::setRuleBase(std::move(rules), Tests({Fail(11), Pass(12), Pass(13)}));
    }
    static bool All(const SentrelScope&) { return true; }
    static SentrelScope Scope(const wchar_t* path, std::vector<LONG> ruleIds, const wchar_t* type = L"0")
    {
        SentrelScope scope;
        scope.matchPair().setAttribute(L"path", path);
        scope.matchPair().setAttribute(L"type", type);
        for (LONG id : ruleIds)
            scope.m_refs.push_back({id, L""});
        return scope;
    }
};

TEST_F(SentrelScopeRules, RulesOfMatchingScopesAreReportedEachTime)
{
    const SentrelScopes scopes = {Scope(L"/a/*", {1, 2}), Scope(L"/b/*", {4}), Scope(L"*", {1})};
    CSentrelEngine engine;
    std::vector<CFailedSentrel> failed;
    engine.evaluateScopes(kPlainTexts, scopes, [](const SentrelScope& s) { return s.path() != L"/b/*"; }, failed);
    EXPECT_EQ(failed, (std::vector<CFailedSentrel>{{1, 11}, {1, 11}}));
    EXPECT_EQ(Ran(engine), (std::vector<DWORD>{11, 12}));  // rule 4's scope did not match
}

TEST_F(SentrelScopeRules, ScopesMatchTheResourceUri)
{
    const SentrelScopes scopes = {Scope(L"/shop/*", {1}), Scope(L"http://www\\.example\\.com/a.*", {2}, L"1"),
                                  Scope(L"/other/*", {4})};
    struct Case
    {
        const wchar_t* uri;
        std::vector<CFailedSentrel> failed;
        std::vector<DWORD> ran;
    };
    const Case cases[] = {
        {L"http://www.example.com/shop/cart.htm", {{1, 11}}, {11}},
        {L"http://www.example.com/about.htm", {}, {12}},
        {L"http://www.example.com/index.htm", {}, {}},
    };
    for (const Case& c : cases) {
        const auto uri = createURIObject(c.uri, L"", false, false, 0);
        ASSERT_TRUE(uri);
        CSentrelEngine engine;
        std::vector<CFailedSentrel> failed;
        engine.evaluateAll(kPlainTexts, *uri, scopes, failed);
        EXPECT_EQ(failed, c.failed) << c.uri;
        EXPECT_EQ(Ran(engine), c.ran) << c.uri;
    }
}

TEST_F(SentrelScopeRules, MissingRuleIsWarnedAndSkipped)
{
    LogCapture log;
    CSentrelEngine engine;
    std::vector<CFailedSentrel> failed;
    engine.evaluateScopes(kPlainTexts, {Scope(L"*", {99, 1})}, All, failed);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Sentrel with ID of \"99\" was not found!"));
    EXPECT_EQ(failed, (std::vector<CFailedSentrel>{{1, 11}}));
}

TEST_F(SentrelScopeRules, FailedSiteRuleIsNotEvaluatedAgain)
{
    bool hasId = true;
    EXPECT_TRUE(CSentrelEngine::isSiteRule(3, &hasId));
    EXPECT_FALSE(hasId);
    EXPECT_FALSE(CSentrelEngine::isSiteRule(1));
    EXPECT_FALSE(CSentrelEngine::isSiteRule(50));
    EXPECT_FALSE(CSentrelEngine::setSiteRuleResourceId(1, 5));
    EXPECT_FALSE(CSentrelEngine::setSiteRuleResourceId(50, 5));

    CSentrelEngine first;
    std::vector<CFailedSentrel> failed;
    first.evaluateScopes(kPlainTexts, {Scope(L"*", {3})}, All, failed);
    ASSERT_EQ(failed, (std::vector<CFailedSentrel>{{3, 11}}));
    EXPECT_TRUE(CSentrelEngine::setSiteRuleResourceId(3, 1234));
    EXPECT_TRUE(CSentrelEngine::isSiteRule(3, &hasId));
    EXPECT_TRUE(hasId);

    CSentrelEngine later;
    failed.clear();
    later.evaluateScopes(kPlainTexts, {Scope(L"*", {3})}, All, failed);
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(later.results().empty());
}

TEST_F(SentrelScopeRules, ClaimingASiteRuleIsOneStep)
{
    EXPECT_FALSE(CSentrelEngine::claimSiteRule(1, 5));   // no site rule
    EXPECT_FALSE(CSentrelEngine::claimSiteRule(50, 5));  // not loaded
    EXPECT_FALSE(CSentrelEngine::claimSiteRule(3, 0));   // 0 counts as not set
    EXPECT_TRUE(CSentrelEngine::claimSiteRule(3, 5));
    EXPECT_FALSE(CSentrelEngine::claimSiteRule(3, 6));
    EXPECT_EQ(CSentrelEngine::rules().at(3).siteRuleResourceId(), 5u);
}

// Six workers claim two hundred site rules at once: each rule has exactly one
// winner, and it holds the winner's id.
TEST(SentrelSiteRules, SixWorkersClaimEachSiteRuleOnce)
{
    constexpr DWORD kRules = 200;
    SentrelRules rules;
    for (DWORD id = 1; id <= kRules; ++id)
        rules.emplace(id, Rule(id, L"1", L"0"));
    CSentrelEngine::setRuleBase(std::move(rules), {});
    std::array<std::vector<DWORD>, 6> won;
    std::latch start(6);
    std::vector<std::thread> workers;
    for (DWORD worker = 0; worker < 6; ++worker)
        workers.emplace_back([&, worker] {
            start.arrive_and_wait();
            for (DWORD id = 1; id <= kRules; ++id)
                if (CSentrelEngine::claimSiteRule(id, 100 + worker))
                    won[worker].push_back(id);
        });
    for (std::thread& worker : workers)
        worker.join();
    std::size_t wins = 0;
    for (DWORD worker = 0; worker < 6; ++worker) {
        wins += won[worker].size();
        for (const DWORD id : won[worker])
            EXPECT_EQ(CSentrelEngine::rules().at(id).siteRuleResourceId(), 100 + worker);
    }
    EXPECT_EQ(wins, kRules);
    CSentrelEngine::setRuleBase({}, {});
}

TEST_F(SentrelScopeRules, CatastrophicExpressionIsAbandonedAtTheLimit)
{
    SentrelRules rules;
    for (CSentrel r : {Rule(1, L"21"), Rule(2, L"22")})
        rules.emplace(r.id(), r);
    CSentrelEngine::setRuleBase(std::move(rules), Tests({CSentrelTest(21, L"", L"(a+)+b", 1, 0, 0, false, 0),
                                                         CSentrelTest(22, L"", L"<p>", 1, 1, 0, false, 0)}));
    CSentrelEngine::setTestTimeLimit(std::chrono::milliseconds(50));
    LogCapture log;

    // Long enough that the search runs for seconds before Boost gives up.
    const SentrelResourceTexts hostile(std::wstring(20000, L'a') + L"c", L"", L"");
    const auto started = std::chrono::steady_clock::now();
    CSentrelEngine engine;
    std::vector<CFailedSentrel> failed;
    engine.evaluateScopes(hostile, {Scope(L"*", {1, 2})}, All, failed);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(failed, (std::vector<CFailedSentrel>{{1, 21}, {2, 22}}));
    EXPECT_TRUE(log.containsError(L"SentrelTest failed to terminate properly and was killed."));
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    EXPECT_FALSE(IsInSkipList(21));

    // The next resource is checked as usual, on a fresh helper (with room to
    // spare, so a busy machine cannot make it time out).
    CSentrelEngine::setTestTimeLimit(std::chrono::milliseconds(15000));
    const SentrelResourceTexts page(L"<p>ok</p>", L"", L"");
    CSentrelEngine next;
    failed.clear();
    next.evaluateScopes(page, {Scope(L"*", {1, 2})}, All, failed);
    EXPECT_TRUE(failed.empty());

    // The abandoned search stops by itself and lets go of the page.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hostile.text(0).use_count() > 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(hostile.text(0).use_count(), 2);
}
