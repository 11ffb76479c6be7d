// CSentrelEngine: applies the content rules to one fetched resource. It picks
// the rule scopes whose URI pattern matches the resource, evaluates each
// rule's statement strictly left to right with short-circuit, runs every test
// at most once per resource with a time limit, and lists the rules that
// failed with the test that made each fail. The rule base is loaded once per
// process and shared by every worker; an engine is cheap and built per
// resource.
#pragma once

#include "sentrels/Sentrel.h"
#include "sentrels/SentrelLoader.h"
#include "sentrels/SentrelScope.h"
#include "sentrels/SentrelTest.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

// Per chain index, the (start, end) offsets into the whole target text of
// each counted match.
using SentrelPositionMap = std::map<int, std::vector<std::pair<DWORD, DWORD>>>;
using SentrelProgressCallback = void (*)(void* userData);

class CXTree;
class CStartupParms2;

// The texts a resource's tests look at. They are shared with the test runs,
// which may outlive the caller when they overstay their time limit.
class SentrelResourceTexts
{
public:
    SentrelResourceTexts(std::wstring body, std::wstring requestHeaders, std::wstring responseHeaders);
    // The text of a target number (0 body, 1 request headers, 2 response
    // headers); null for any other number.
    std::shared_ptr<const std::wstring> text(int target) const;

private:
    std::shared_ptr<const std::wstring> m_body;
    std::shared_ptr<const std::wstring> m_requestHeaders;
    std::shared_ptr<const std::wstring> m_responseHeaders;
};

// One test run, owned jointly by the caller and the helper thread.
struct SentrelTestRun
{
    CSentrelTest test;  // a copy: a run that overstays must not depend on the rule base
    std::shared_ptr<const std::wstring> text;
    DWORD matchCount = 0;
    bool countAll = false;
    bool wantPositions = false;
    SentrelPositionMap positions;
    bool result = false;
    bool invalid = false;  // the test raised an error
    std::atomic<bool> abandoned{false};  // the caller stopped waiting
};

class CSentrelEngine
{
public:
    // Resets the engine for a resource and, the first time or on reload, loads
    // the rule base and checks the rules the scopes of the startup parameters
    // refer to. The settings record keeps no rule base, so a scan without the
    // database also passes the document its settings were read from. Throws
    // CKirvaRunTime::CRuntimeException when the rules the scan needs are not
    // there.
    void init(bool reload, const CStartupParms2* startup, const CXTree* startupDocument,
              SentrelProgressCallback callback, void* userData);

    // Appends a failed-rule entry for each rule of each scope that matches the
    // URI and fails on the resource.
    void evaluateAll(const SentrelResourceTexts& texts, const CUri& uri, const SentrelScopes& scopes,
                     std::vector<CFailedSentrel>& failed);
    // The same with the scope test given.
    void evaluateScopes(const SentrelResourceTexts& texts, const SentrelScopes& scopes,
                        const std::function<bool(const SentrelScope&)>& inScope,
                        std::vector<CFailedSentrel>& failed);

    // False when the rule is not loaded; otherwise whether it is a site rule,
    // and in `hasResourceId` whether its site resource id is set.
    static bool isSiteRule(DWORD ruleId, bool* hasResourceId = nullptr);
    static bool setSiteRuleResourceId(DWORD ruleId, DWORD resourceId);
    // Makes a resource the site resource of a site rule that has none yet, as
    // one step across workers (compare-and-set from 0): true only for the call
    // that set it; false for a rule that is not loaded, not a site rule or
    // already set, and for resource id 0, which counts as not set.
    static bool claimSiteRule(DWORD ruleId, DWORD resourceId);

    // 0 when the statement is satisfied, else the id of the test that failed.
    DWORD evaluate(const CStdStr& statement, const SentrelResourceTexts& texts, const SentrelTests& tests);
    bool runTest(const CSentrelTest& test, const std::shared_ptr<const std::wstring>& text, DWORD& matchCount,
                 SentrelPositionMap* positions);
    static bool runTestWithTimeout(const std::shared_ptr<SentrelTestRun>& run);
    // Counts the matches of the run's test in [begin, end); the last three
    // arguments are null in a top-level call and carry a chain's state below.
    static bool processSentrelTest(SentrelTestRun& run, const wchar_t* begin, const wchar_t* end, int* chainIndex,
                                   DWORD* chainOffset, bool* reachedLastPart);

    // Test id -> satisfied, for every test run on the resource at hand.
    const std::map<DWORD, bool>& results() const { return m_results; }

    // Count every match instead of stopping once the outcome is decided.
    void setCountAll(bool countAll) { m_countAll = countAll; }

    // 1: the rules come from the startup parameters; anything else: from the
    // preferences.
    static void setRuleSource(DWORD source);
    static DWORD ruleSource();
    // How long a test may run (15000 ms unless changed).
    static void setTestTimeLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds testTimeLimit();

    // Replaces the process's rule base and marks it loaded; only while no
    // worker evaluates.
    static void setRuleBase(SentrelRules rules, SentrelTests tests);
    // A new scan of this process loads its own rules: the last scan's rule
    // base, the site resources its site rules claimed and the tests it gave
    // up on go. Only while no worker evaluates.
    static void forgetRuleBase();
    static const SentrelRules& rules();
    static const SentrelTests& tests();
    static bool rulesLoaded();

    // How deeply a statement may nest parentheses; a deeper one is malformed and
    // is satisfied (the rule is not applied).
    static constexpr int kMaxStatementDepth = 64;

private:
    struct StatementTooDeep
    {
    };
    DWORD evaluateStatement(std::wstring_view statement, const SentrelResourceTexts& texts, const SentrelTests& tests,
                            int depth);
    DWORD evaluateTest(DWORD testId, const SentrelResourceTexts& texts, const SentrelTests& tests);

    std::map<DWORD, bool> m_results;  // test id -> satisfied, for the resource at hand
    SentrelProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    bool m_countAll = false;
};

// Tests that raised an error count as satisfied for the rest of the process.
bool IsInSkipList(DWORD testId);
void AddToSkipList(DWORD testId);
