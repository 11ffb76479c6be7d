#include "sentrels/Sentrels.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "common/startup/StartupParms2.h"
#include "sentrels/SentrelTestWorker.h"
#include "sentrels/StatementTokenizer.h"

#include <cwchar>
#include <mutex>
#include <set>

namespace {

// The process-wide rule base: filled before the workers start, then only read,
// except for the site-rule resource ids (guarded by siteRuleLock).
struct RuleBase
{
    SentrelRules rules;
    SentrelTests tests;
    std::atomic<bool> loaded{false};
    std::atomic<DWORD> source{0};
    std::atomic<long long> timeLimitMs{15000};
    std::mutex siteRuleLock;
    std::mutex loadLock;
};

// The source name of the engine's exceptions.
constexpr char kSource[] = "Sentrels";

// Every rule the scopes refer to must be loaded, with every test it uses.
void CheckReferencedRules(const RuleBase& base, const SentrelScopes& scopes)
{
    std::set<DWORD> ruleIds;
    for (const SentrelScope& scope : scopes)
        for (const SentrelRef& ref : scope.m_refs)
            ruleIds.insert(static_cast<DWORD>(ref.id));
    for (const DWORD ruleId : ruleIds) {
        const auto rule = base.rules.find(ruleId);
        if (rule == base.rules.end())
            ThrowRuntimeError(kirva::fmt::Wide(L"Startup parameters reference Sentrel %d which was not found.", ruleId),
                              kSource, __LINE__);
        std::vector<DWORD> testIds;
        rule->second.parseStatement(testIds);
        for (auto id = testIds.rbegin(); id != testIds.rend(); ++id)
            if (base.tests.find(*id) == base.tests.end())
                ThrowRuntimeError(kirva::fmt::Wide(L"Invalid Sentrels configuration: Sentrel(%d) references "
                                                   L"nonexistant Sentrel test(%d)",
                                                   ruleId, *id),
                                  kSource, __LINE__);
    }
}

RuleBase& Base()
{
    static RuleBase base;
    return base;
}

struct SkipList
{
    TCriticalSection lock;
    std::set<DWORD> ids;
};

SkipList& Skipped()
{
    static SkipList list;
    return list;
}

}  // namespace

SentrelResourceTexts::SentrelResourceTexts(std::wstring body, std::wstring requestHeaders,
                                           std::wstring responseHeaders)
    : m_body(std::make_shared<const std::wstring>(std::move(body))),
      m_requestHeaders(std::make_shared<const std::wstring>(std::move(requestHeaders))),
      m_responseHeaders(std::make_shared<const std::wstring>(std::move(responseHeaders)))
{
}

std::shared_ptr<const std::wstring> SentrelResourceTexts::text(int target) const
{
    switch (target) {
    case 0:
        return m_body;
    case 1:
        return m_requestHeaders;
    case 2:
        return m_responseHeaders;
    default:
        return nullptr;
    }
}

bool IsInSkipList(DWORD testId)
{
    SkipList& list = Skipped();
    TCriticalSectionLock lock(list.lock);
    return list.ids.count(testId) != 0;
}

void AddToSkipList(DWORD testId)
{
    SkipList& list = Skipped();
    TCriticalSectionLock lock(list.lock);
    list.ids.insert(testId);
}

void CSentrelEngine::init(bool reload, const CStartupParms2* startup, const CXTree* startupDocument,
                          SentrelProgressCallback callback, void* userData)
{
    m_results.clear();
    m_callback = callback;
    m_userData = userData;
    m_countAll = false;

    RuleBase& base = Base();
    if (base.loaded && !reload)
        return;
    std::lock_guard lock(base.loadLock);
    if (base.loaded && !reload)
        return;  // another worker loaded it meanwhile
    base.loaded = false;
    base.rules.clear();
    base.tests.clear();
    SentrelNextIds nextIds;
    if (base.source == 1) {
        if (!startup || !startupDocument || LoadSentrelsFromTree(*startupDocument, base.rules, base.tests, nextIds) != 0)
            ThrowRuntimeError(L"Failed to retrieve Sentrels from startup parameters", kSource, __LINE__);
    } else {
        // A rule base that cannot be read leaves the scan without rules.
        LoadSentrelsFromPreferences(base.rules, base.tests, nextIds, nullptr, nullptr);
    }
    if (startup)
        CheckReferencedRules(base, startup->Sentrels);
    base.loaded = true;
}

void CSentrelEngine::forgetRuleBase()
{
    RuleBase& base = Base();
    {
        std::lock_guard lock(base.loadLock);
        base.loaded = false;
        base.rules.clear();
        base.tests.clear();
    }
    SkipList& list = Skipped();
    TCriticalSectionLock lock(list.lock);
    list.ids.clear();
}

void CSentrelEngine::setRuleSource(DWORD source)
{
    Base().source = source;
}

DWORD CSentrelEngine::ruleSource()
{
    return Base().source;
}

void CSentrelEngine::setTestTimeLimit(std::chrono::milliseconds limit)
{
    Base().timeLimitMs = limit.count();
}

std::chrono::milliseconds CSentrelEngine::testTimeLimit()
{
    return std::chrono::milliseconds(Base().timeLimitMs.load());
}

void CSentrelEngine::setRuleBase(SentrelRules rules, SentrelTests tests)
{
    Base().rules = std::move(rules);
    Base().tests = std::move(tests);
    Base().loaded = true;
}

const SentrelRules& CSentrelEngine::rules()
{
    return Base().rules;
}

const SentrelTests& CSentrelEngine::tests()
{
    return Base().tests;
}

bool CSentrelEngine::rulesLoaded()
{
    return Base().loaded;
}

bool CSentrelEngine::isSiteRule(DWORD ruleId, bool* hasResourceId)
{
    RuleBase& base = Base();
    const auto it = base.rules.find(ruleId);
    if (it == base.rules.end())
        return false;
    std::lock_guard lock(base.siteRuleLock);
    if (hasResourceId)
        *hasResourceId = it->second.siteRuleResourceId() != 0;
    return it->second.isSiteRule();
}

bool CSentrelEngine::setSiteRuleResourceId(DWORD ruleId, DWORD resourceId)
{
    RuleBase& base = Base();
    const auto it = base.rules.find(ruleId);
    if (it == base.rules.end())
        return false;
    std::lock_guard lock(base.siteRuleLock);
    if (!it->second.isSiteRule())
        return false;
    it->second.setSiteRuleResourceId(resourceId);
    return true;
}

bool CSentrelEngine::claimSiteRule(DWORD ruleId, DWORD resourceId)
{
    RuleBase& base = Base();
    const auto it = base.rules.find(ruleId);
    if (it == base.rules.end() || resourceId == 0)
        return false;
    std::lock_guard lock(base.siteRuleLock);
    if (!it->second.isSiteRule() || it->second.siteRuleResourceId() != 0)
        return false;
    it->second.setSiteRuleResourceId(resourceId);
    return true;
}

void CSentrelEngine::evaluateAll(const SentrelResourceTexts& texts, const CUri& uri,
                                 const SentrelScopes& scopes, std::vector<CFailedSentrel>& failed)
{
    evaluateScopes(
        texts, scopes, [&uri](const SentrelScope& scope) { return uriMatchesMatchPair(scope, uri); }, failed);
}

void CSentrelEngine::evaluateScopes(const SentrelResourceTexts& texts, const SentrelScopes& scopes,
                                    const std::function<bool(const SentrelScope&)>& inScope,
                                    std::vector<CFailedSentrel>& failed)
{
    RuleBase& base = Base();
    for (const SentrelScope& scope : scopes) {
        if (!inScope(scope))
            continue;
        for (const SentrelRef& ref : scope.m_refs) {
            const auto it = base.rules.find(static_cast<DWORD>(ref.id));
            if (it == base.rules.end()) {
                CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Sentrel with ID of \"%d\" was not found!", ref.id);
                continue;
            }
            {
                std::lock_guard lock(base.siteRuleLock);
                if (it->second.isSiteRule() && it->second.siteRuleResourceId() != 0)
                    continue;  // its site resource is settled
            }
            if (m_callback)
                m_callback(m_userData);
            if (const DWORD testId = evaluate(it->second.statement(), texts, base.tests))
                failed.emplace_back(it->second.id(), testId);
        }
    }
}

DWORD CSentrelEngine::evaluate(const CStdStr& statement, const SentrelResourceTexts& texts,
                               const SentrelTests& tests)
{
    try {
        return evaluateStatement(statement, texts, tests, 0);
    } catch (const StatementTooDeep&) {
        CKirvaRunTime::Warning(1, L"CSentrelEngine::evaluate found a statement nested more than %d levels deep. "
                                  L"The rule is malformed and is not applied.",
                               kMaxStatementDepth);
        return 0;
    }
}

DWORD CSentrelEngine::evaluateStatement(std::wstring_view statement, const SentrelResourceTexts& texts,
                                        const SentrelTests& tests, int depth)
{
    // Each level of parentheses is one call: a bound keeps the stack (and the time,
    // each level reading the rest of the statement) small whatever the rule says.
    if (depth > kMaxStatementDepth)
        throw StatementTooDeep();
    std::vector<std::wstring_view> tokens;
    TokenizeStatement(statement, tokens);
    DWORD r = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::wstring_view token = tokens[i];
        if (token[0] == L'(') {
            // An unclosed "(" makes the whole statement one operand, which
            // would come back here unchanged for ever: drop the "(".
            const bool whole = token.size() == TrimStatement(statement).size();
            r = evaluateStatement(whole ? token.substr(1) : token, texts, tests, depth + 1);
        } else if (token[0] == L'|') {
            // A satisfied left side makes the right operand irrelevant.
            if (r == 0) {
                if (tokens.size() - i - 1 < 2)
                    return 0;
                ++i;
            }
        } else if (token[0] == L'&') {
            if (r != 0)
                return r;
        } else {
            r = evaluateTest(static_cast<DWORD>(std::wcstol(std::wstring(token).c_str(), nullptr, 10)), texts, tests);
        }
    }
    return r;
}

DWORD CSentrelEngine::evaluateTest(DWORD testId, const SentrelResourceTexts& texts, const SentrelTests& tests)
{
    const auto it = tests.find(testId);
    if (it == tests.end())
        return testId;
    if (IsInSkipList(testId))
        return 0;
    const auto text = texts.text(it->second.target());
    if (!text)
        return testId;
    try {
        DWORD matches = 0;
        return runTest(it->second, text, matches, nullptr) ? 0 : testId;
    } catch (const boost::regex_error&) {
        AddToSkipList(testId);
        CKirvaRunTime::Trace(1, L"CSentrelEngine::evaluate detected an invalid sentrel test. Adding to skip list.");
    } catch (...) {
        AddToSkipList(testId);
        CKirvaRunTime::Warning(1, L"CSentrelEngine::evaluate caught an unhandled exception from processSentrelTest. "
                                  L"Adding test to skip list.");
    }
    return 0;
}

bool CSentrelEngine::runTest(const CSentrelTest& test, const std::shared_ptr<const std::wstring>& text,
                             DWORD& matchCount, SentrelPositionMap* positions)
{
    const auto cached = m_results.find(test.id());
    if (cached != m_results.end())
        return cached->second;
    auto run = std::make_shared<SentrelTestRun>();
    run->test = test;
    run->text = text;
    run->countAll = m_countAll;
    run->wantPositions = positions != nullptr;
    const bool result = runTestWithTimeout(run);
    if (!run->abandoned) {
        // Only a run that finished may be read: an abandoned one is still busy.
        if (!result && run->invalid)
            throw boost::regex_error("Invalid regular expression.");
        matchCount = run->matchCount;
        if (positions)
            *positions = std::move(run->positions);
    }
    m_results[test.id()] = result;
    return result;
}

bool CSentrelEngine::runTestWithTimeout(const std::shared_ptr<SentrelTestRun>& run)
{
    const auto outcome = SentrelTestWorker::Run(
        [run] {
            const std::wstring& text = *run->text;
            run->result = processSentrelTest(*run, text.data(), text.data() + text.size(), nullptr, nullptr, nullptr);
        },
        testTimeLimit());
    switch (outcome) {
    case SentrelTestWorker::Outcome::Finished:
        return run->result;
    case SentrelTestWorker::Outcome::NotStarted:
        CKirvaRunTime::Error(L"SentrelTest failed to create new thread.");
        return false;
    case SentrelTestWorker::Outcome::TimedOut:
        run->abandoned = true;
        CKirvaRunTime::Error(L"SentrelTest failed to terminate properly and was killed.");
        return false;
    }
    return false;
}
