// Counting the matches of a test's expression, or of its chain of expressions,
// in a target text.
#include "common/runtime/KirvaRunTime.h"
#include "sentrels/CancellableIterator.h"
#include "sentrels/Sentrels.h"

namespace {

using Match = boost::match_results<CancellableIterator>;

bool Satisfied(DWORD matches, int count, int op)
{
    const auto n = static_cast<long long>(matches);
    switch (op) {
    case 0:
        return n < count;
    case 2:
        return n > count;
    default:
        return n == count;
    }
}

// Beyond this number of matches the outcome cannot change.
long long Limit(int count, int op)
{
    return op == 0 ? count : static_cast<long long>(count) + 1;
}

// Where a sub-match lies in the whole text, given where [begin, ...) starts.
std::pair<DWORD, DWORD> Span(const boost::sub_match<CancellableIterator>& sub, const wchar_t* begin, DWORD offset)
{
    const auto start = offset + static_cast<DWORD>(sub.first.get() - begin);
    return {start, start + static_cast<DWORD>(sub.second.get() - sub.first.get())};
}

// Calls onMatch for each non-empty match, left to right, until the limit is
// reached (unless every match is counted) or onMatch returns false. An
// abandoned run throws SearchCancelled.
template <class OnMatch>
void SearchMatches(const SentrelTestRun& run, const boost::wregex* expression, const wchar_t* begin,
                   const wchar_t* end, long long limit, OnMatch onMatch)
{
    if (!expression)
        return;
    boost::match_flag_type flags = boost::match_default;
    CancellableIterator from(begin, &run.abandoned);
    const CancellableIterator last(end, &run.abandoned);
    Match m;
    while ((run.countAll || run.matchCount < limit) && expression->status() == 0) {
        if (!boost::regex_search(from, last, m, *expression, flags))
            return;
        if (!m[0].matched || m[0].first == m[0].second)
            return;
        if (!onMatch(m))
            return;
        from = m[0].second;
        flags = boost::match_default | boost::match_not_bol | boost::match_prev_avail;
        if (from == last)
            return;
    }
}

}  // namespace

bool CSentrelEngine::processSentrelTest(SentrelTestRun& run, const wchar_t* begin, const wchar_t* end,
                                        int* chainIndex, DWORD* chainOffset, bool* reachedLastPart)
{
    const CSentrelTest& test = run.test;
    int index = 0;
    DWORD offset = 0;
    bool reached = false;
    try {
        bool chained = false;
        DWORD expressions = 0;
        int count = 0, op = 0, part = 0;
        const boost::wregex* expression = test.regex(chained, expressions, count, op, part, 0);
        const long long limit = Limit(count, op);
        if (!chained) {
            run.matchCount = 0;
            SearchMatches(run, expression, begin, end, limit, [&](const Match& m) {
                const auto& sub = m[part];
                if (sub.matched && sub.first != sub.second) {
                    if (run.wantPositions)
                        run.positions[0].push_back(Span(sub, begin, 0));
                    ++run.matchCount;
                }
                return true;
            });
            return Satisfied(run.matchCount, count, op);
        }

        const bool top = chainIndex == nullptr;
        if (top) {
            chainIndex = &index;
            chainOffset = &offset;
            reachedLastPart = &reached;
            run.matchCount = 0;
        }
        if (*chainIndex >= static_cast<int>(expressions)) {
            *chainIndex = -1;  // every part matched
            return false;
        }
        expression = test.regex(chained, expressions, count, op, part, *chainIndex);
        bool aborted = false;
        SearchMatches(run, expression, begin, end, limit, [&](const Match& m) {
            if (*chainIndex == static_cast<int>(expressions) - 2)
                *reachedLastPart = true;
            const auto& sub = m[part];
            if (!sub.matched || sub.first == sub.second)
                return true;
            const auto span = Span(sub, begin, *chainOffset);
            if (run.wantPositions)
                run.positions[*chainIndex].push_back(span);
            const int savedIndex = *chainIndex;
            const DWORD savedOffset = *chainOffset;
            ++*chainIndex;
            *chainOffset = span.first;
            processSentrelTest(run, sub.first.get(), sub.second.get(), chainIndex, chainOffset, reachedLastPart);
            if (*chainIndex == -2) {
                aborted = true;
                return false;
            }
            if (*chainIndex == -1)
                ++run.matchCount;
            *chainIndex = savedIndex;
            *chainOffset = savedOffset;
            return true;
        });
        if (aborted || !top)
            return false;
        // A chain that never got as far as its last part is satisfied.
        return !*reachedLastPart || Satisfied(run.matchCount, count, op);
    } catch (const SearchCancelled&) {
        // abandoned at its time limit: nobody waits for the result
    } catch (const boost::regex_error&) {
        CKirvaRunTime::Warning(1, L"CSentrelEngine::processSentrelTest threw a bad regex exception on test %d",
                               test.id());
    } catch (const std::runtime_error&) {
        // Also Boost's guard against runaway backtracking.
        CKirvaRunTime::Error(L"CSentrelEngine::processSentrelTest threw an exception on regex test %d", test.id());
    } catch (...) {
        CKirvaRunTime::Error(L"CSentrelEngine::processSentrelTest threw an unspecified exception and aborted.");
    }
    if (chainIndex)
        *chainIndex = -2;
    run.invalid = true;
    return false;
}
