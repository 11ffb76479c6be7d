// The process's session-id rules. They are replaced as a whole at scan start
// and read by every URI construction on every worker, so readers take an
// immutable snapshot through a per-thread cache instead of the lock.
#include "common/runtime/kirvathreads.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"

#include <atomic>
#include <memory>
#include <vector>

namespace uriUtils {

namespace {

using Rules = std::vector<SessionIdRule>;

struct RuleStore
{
    TCriticalSection section{L"CURI_Containers"};
    std::shared_ptr<const Rules> rules = std::make_shared<const Rules>();
    std::atomic<unsigned> generation{0};
    std::atomic<bool> any{false};
};

RuleStore& Store()
{
    static RuleStore store;
    return store;
}

// The snapshot stays valid until this thread asks again after a change.
const Rules& CurrentRules()
{
    thread_local std::shared_ptr<const Rules> cached;
    thread_local unsigned seen = ~0u;
    RuleStore& store = Store();
    if (store.generation.load(std::memory_order_acquire) != seen || !cached) {
        TCriticalSectionLock lock(store.section, __FILE__, __LINE__);
        cached = store.rules;
        seen = store.generation.load(std::memory_order_relaxed);
    }
    return *cached;
}

CStdStr Trimmed(const CStdStr& text)
{
    CStdStr out = text;
    out.Trim();
    return out;
}

SessionIdRule MakeRule(const std::wstring& entry)
{
    SessionIdRule rule;
    const std::size_t first = entry.find(L'|');
    const std::size_t second = first == std::wstring::npos ? std::wstring::npos : entry.find(L'|', first + 1);
    rule.m_strName = entry.substr(0, first);
    if (first != std::wstring::npos)
        rule.m_strDelimiter = entry.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
    if (second != std::wstring::npos)
        rule.m_strScope = entry.substr(second + 1);
    if (rule.m_strScope.empty() || rule.m_strScope.back() != L'*')
        rule.m_strScope.push_back(L'*');
    rule.m_strSearch = Trimmed(rule.m_strName + rule.m_strDelimiter);
    return rule;
}

}  // namespace

void setSessionIdRules(const wchar_t* text)
{
    auto rules = std::make_shared<Rules>();
    std::wstring rest = text ? text : L"";
    for (std::size_t end = rest.find(L"||"); end != std::wstring::npos; end = rest.find(L"||")) {
        // An entry with an empty scope is written "name|delimiter|||": its
        // third '|' ends the entry and the empty scope means every path.
        std::size_t entryEnd = end;
        if (end + 2 < rest.size() && rest[end + 2] == L'|')
            ++entryEnd;
        SessionIdRule rule = MakeRule(rest.substr(0, entryEnd));
        // A rule without name and delimiter would match every parameter.
        if (!rule.m_strSearch.empty())
            rules->push_back(std::move(rule));
        rest.erase(0, entryEnd + 2);
    }
    RuleStore& store = Store();
    TCriticalSectionLock lock(store.section, __FILE__, __LINE__);
    store.rules = std::move(rules);
    store.any.store(!store.rules->empty(), std::memory_order_relaxed);
    store.generation.fetch_add(1, std::memory_order_release);
}

bool hasSessionIdRules() { return Store().any.load(std::memory_order_relaxed); }

SessionIdLookup findSessionIdRule(std::wstring_view parameter, std::wstring_view path, bool caseSensitive)
{
    SessionIdLookup result;
    if (!hasSessionIdRules())
        return result;
    const Rules& rules = CurrentRules();
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
        if (!WildcardMatch(path, rule->m_strScope, caseSensitive))
            continue;
        const std::size_t at = parameter.find(rule->m_strSearch);
        if (at != std::wstring_view::npos) {
            result.rule = *rule;
            result.position = at;
            return result;
        }
    }
    return result;
}

}  // namespace uriUtils
