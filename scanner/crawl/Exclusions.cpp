// The shared state of the exclusion evaluator and the reading of robots.txt.
#include "scanner/crawl/Exclusions.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"
#include "common/webio/WebIOSettings.h"

#include <boost/regex.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

namespace {

constexpr DWORD kCategoryExclude = 0x80000000;
constexpr DWORD kCategoryRobots = 0x2000000;

struct RobotsRule
{
    bool allow = false;
    CStdStr path;
    CStdStr lowerPath;  // for case-insensitive scans, made once per rule
};

// Every worker reads this for every link; only the master thread writes it.
// Readers share the lock, so matching never queues the workers behind each
// other; writers hold it only to swap in what they prepared outside it.
struct ExclusionState
{
    std::shared_mutex lock;
    CStartupParms2* parameters = nullptr;
    CStdStr localSiteRoot;
    MatchPatternList excludes;
    MatchPatternList exceptions;
    std::map<CStdStr, std::vector<RobotsRule>> robotsRules;
    std::set<CStdStr> processedHosts;
};

ExclusionState& State()
{
    static ExclusionState state;
    return state;
}

// The file path of a file URI keeps its leading "/": "file:///home/site"
// names "/home/site" (and "file:///C:/site" the parsed "/C:/site").
CStdStr LocalRootOf(const CStdStr& siteRoot)
{
    CStdStr root = siteRoot;
    if (root.compare(0, 8, L"file:///") == 0)
        root.erase(0, 7);
    root.Replace(L'\\', L'/');
    if (!root.empty() && root.back() == L'/')
        root.pop_back();
    return root;
}

bool RobotsExcludedLocked(const ExclusionState& state, const CUri& uri, bool caseSensitive)
{
    const auto found = state.robotsRules.find(uri.host());
    if (found == state.robotsRules.end())
        return false;
    CStdStr path = uri.path();
    if (!caseSensitive)
        LowerInPlace(path);
    for (const RobotsRule& rule : found->second) {
        const CStdStr& prefix = caseSensitive ? rule.path : rule.lowerPath;
        if (path.compare(0, prefix.size(), prefix) == 0)
            return !rule.allow;
    }
    return false;
}

bool MatchesAny(const MatchPatternList& patterns, const CUri& uri, const CStdStr& prefix)
{
    for (const MatchPattern& entry : patterns)
        if (uriUtils::uriMatches(uri, entry.pattern, static_cast<int>(entry.type), entry.flags, prefix))
            return true;
    return false;
}

bool ReportNullUri(const CUri* uri)
{
    if (uri)
        return false;
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CExclusionEvaluator::IsException() - a null CURI was passed to the method.");
    return true;
}

bool ExceptionLocked(const ExclusionState& state, const CUri& uri) { return MatchesAny(state.exceptions, uri, {}); }

bool ExcludedLocked(const ExclusionState& state, const CUri& uri)
{
    const bool local = state.parameters && state.parameters->home_page_type == 2;
    return MatchesAny(state.excludes, uri, local ? state.localSiteRoot : CStdStr());
}

// Case-insensitive; ^ at every line start; the dot takes line breaks too.
constexpr auto kRobotsSyntax = boost::regex::perl | boost::regex::icase | boost::regex::mod_s;

// A rule's value stops at white space or "#", and never runs on into the
// next line: "Disallow:" without a value adds nothing.
const boost::wregex& DisallowExpression()
{
    static const boost::wregex expression(LR"(^Disallow:[ \t\f\v]*([^\s#]+))", kRobotsSyntax);
    return expression;
}

const boost::wregex& AllowExpression()
{
    static const boost::wregex expression(LR"(^Allow:[ \t\f\v]*([^\s#]+))", kRobotsSyntax);
    return expression;
}

// The file as the expressions read it: at most the web layer's download
// limit, without a byte-order mark, every line ending a line feed.
CStdStr RobotsText(const CStdStr& text, const CStartupParms2* parameters)
{
    long limit = parameters && parameters->max_download_size > 0 ? parameters->max_download_size
                                                                 : CWebIOSettings{}.max_download_size;
    std::wstring_view view(text);
    if (view.size() > static_cast<std::size_t>(limit))
        view = view.substr(0, static_cast<std::size_t>(limit));
    if (!view.empty() && view.front() == L'\xFEFF')
        view.remove_prefix(1);
    CStdStr out;
    out.reserve(view.size());
    for (std::size_t i = 0; i < view.size(); ++i) {
        const wchar_t c = view[i];
        if (c == L'\r') {
            out += L'\n';
            if (i + 1 < view.size() && view[i + 1] == L'\n')
                ++i;
        } else if (c == L'\0') {
            out += L' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The blocks are found line by line, as the rule expressions read the file:
// white space and letter case as those expressions class them, a line
// start wherever their "^" matches.
const boost::regex_traits<wchar_t>& Traits()
{
    static const boost::regex_traits<wchar_t> traits;
    return traits;
}

bool IsSpace(wchar_t c)
{
    static const auto space = [] {
        const wchar_t name[] = L"s";
        return Traits().lookup_classname(name, name + 1);
    }();
    return Traits().isctype(c, space);
}

bool IsLineStart(const CStdStr& text, std::size_t at)
{
    if (at == 0)
        return true;
    const wchar_t c = text[at - 1];
    const auto low = static_cast<std::uint16_t>(c);
    return c == L'\n' || c == L'\r' || c == L'\f' || low == 0x2028u || low == 0x2029u || low == 0x85u;
}

constexpr std::wstring_view kAgentField = L"user-agent:";

bool AgentFieldAt(const CStdStr& text, std::size_t at)
{
    if (text.size() - at < kAgentField.size())
        return false;
    for (std::size_t i = 0; i < kAgentField.size(); ++i)
        if (Traits().translate_nocase(text[at + i]) != kAgentField[i])
            return false;
    return true;
}

struct AgentField
{
    std::size_t lineStart;  // where the white space before the field begins at a line start
    std::size_t at;         // the field's first character
};

// The first "User-agent:" from `from` on with only white space between it and a line start.
std::optional<AgentField> FindAgentField(const CStdStr& text, std::size_t from)
{
    std::size_t lineStart = std::wstring::npos;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (lineStart == std::wstring::npos && IsLineStart(text, i))
            lineStart = i;
        if (lineStart == std::wstring::npos)
            continue;
        if (AgentFieldAt(text, i))
            return AgentField{lineStart, i};
        if (!IsSpace(text[i]))
            lineStart = std::wstring::npos;
    }
    return std::nullopt;
}

// Where the agent's value ends when the text after the field names it.
using AgentValue = std::function<std::optional<std::size_t>(const CStdStr& text, std::size_t afterField)>;

// A block runs from the first line that names the agent to the next
// "User-agent:" field (that field's name included) or the end of the file.
bool FindAgentBlock(const CStdStr& text, const AgentValue& value, CStdStr& block)
{
    for (auto field = FindAgentField(text, 0); field; field = FindAgentField(text, field->at + 1)) {
        const auto valueEnd = value(text, field->at + kAgentField.size());
        if (!valueEnd)
            continue;
        const auto next = FindAgentField(text, *valueEnd);
        const std::size_t end = next ? next->at + kAgentField.size() : text.size();
        block = text.substr(field->lineStart, end - field->lineStart);
        return true;
    }
    return false;
}

// The agent's block, else the "*" block; false when neither is there.
bool FindBlock(const CStdStr& text, const CStdStr& agent, CStdStr& block)
{
    try {
        // The agent is an expression, tried after as much white space as there is, then less.
        const boost::wregex named(LR"(\s*)" + agent, kRobotsSyntax);
        const AgentValue namedValue = [&named](const CStdStr& t, std::size_t afterField) -> std::optional<std::size_t> {
            boost::wsmatch match;
            if (!boost::regex_search(t.begin() + static_cast<std::ptrdiff_t>(afterField), t.end(), match, named,
                                     boost::match_continuous | boost::match_prev_avail))
                return std::nullopt;
            return static_cast<std::size_t>(match[0].second - t.begin());
        };
        if (FindAgentBlock(text, namedValue, block))
            return true;
    } catch (const std::exception&) {
        // An agent that is no valid expression, or a search the engine gave
        // up on: the "*" block serves.
    }
    const AgentValue star = [](const CStdStr& t, std::size_t at) -> std::optional<std::size_t> {
        while (at < t.size() && IsSpace(t[at]))
            ++at;
        return at < t.size() && t[at] == L'*' ? std::optional<std::size_t>(at + 1) : std::nullopt;
    };
    return FindAgentBlock(text, star, block);
}

void CollectRules(const CStdStr& block, const boost::wregex& expression, bool allow, const wchar_t* traceFormat,
                  std::vector<RobotsRule>& rules)
{
    auto start = block.cbegin();
    boost::wsmatch match;
    try {
        while (boost::regex_search(start, block.cend(), match, expression,
                                   start == block.cbegin() ? boost::match_default : boost::match_prev_avail)) {
            if (match[0].second == start)
                break;
            RobotsRule rule;
            rule.allow = allow;
            rule.path = match.str(1);
            rule.lowerPath = rule.path;
            LowerInPlace(rule.lowerPath);
            CKirvaRunTime::Trace(kCategoryRobots, traceFormat, rule.path);
            rules.push_back(std::move(rule));
            start = match[0].second;
        }
    } catch (const std::exception& e) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CExclusionEvaluator::ProcessRobotsTextFile() - %S", e.what());
    }
}

}  // namespace

void CExclusionEvaluator::setStartupParameters(CStartupParms2* parameters)
{
    ExclusionState& state = State();
    std::unique_lock guard(state.lock);
    state.parameters = parameters;
    state.localSiteRoot.clear();
    if (parameters && parameters->home_page_type == 2) {
        CStdStr root;
        parameters->getSiteRoot(root);
        state.localSiteRoot = LocalRootOf(root);
    }
    state.robotsRules.clear();
    state.excludes.clear();
    state.exceptions.clear();
    state.processedHosts.clear();
}

void CExclusionEvaluator::setExcludes(const MatchPatternList& excludes)
{
    MatchPatternList copy = excludes;
    ExclusionState& state = State();
    std::unique_lock guard(state.lock);
    state.excludes.swap(copy);
}

void CExclusionEvaluator::setExceptions(const MatchPatternList& exceptions)
{
    MatchPatternList copy = exceptions;
    ExclusionState& state = State();
    std::unique_lock guard(state.lock);
    state.exceptions.swap(copy);
}

LONG CExclusionEvaluator::Exclude(const CUri* uri, bool caseSensitive, const CStdStr&)
{
    CRunTimeScope scope(kCategoryExclude, L"CExclusionEvaluator::Exclude()");
    ExclusionState& state = State();
    std::shared_lock guard(state.lock);
    if (uri && RobotsExcludedLocked(state, *uri, caseSensitive))
        return kExcludedByRobots;
    if (ReportNullUri(uri) || ExceptionLocked(state, *uri))
        return kMayFetch;
    if (ExcludedLocked(state, *uri))
        return kExcludedByPath;
    return kMayFetch;
}

bool CExclusionEvaluator::IsRobotsExcluded(const CUri* uri, bool caseSensitive)
{
    if (!uri)
        return false;
    ExclusionState& state = State();
    std::shared_lock guard(state.lock);
    return RobotsExcludedLocked(state, *uri, caseSensitive);
}

bool CExclusionEvaluator::IsException(const CUri* uri, bool)
{
    if (ReportNullUri(uri))
        return false;
    ExclusionState& state = State();
    std::shared_lock guard(state.lock);
    return ExceptionLocked(state, *uri);
}

bool CExclusionEvaluator::IsExcluded(const CUri* uri, bool)
{
    if (ReportNullUri(uri))
        return false;
    ExclusionState& state = State();
    std::shared_lock guard(state.lock);
    return ExcludedLocked(state, *uri);
}

bool CExclusionEvaluator::ProcessRobotsTextFile(const CUri& robotsUri, const CStdStr& textIn, const CStdStr& agent)
{
    ExclusionState& state = State();
    // The expressions run outside the lock: the workers go on matching links.
    CStartupParms2* parameters;
    {
        std::shared_lock guard(state.lock);
        parameters = state.parameters;
    }
    const CStdStr text = RobotsText(textIn, parameters);
    CKirvaRunTime::Trace(kCategoryRobots,
                         L"CExclusionEvaluator::ProcessRobotsTextFile() parsing %s using user agent string: %s", text,
                         agent);
    CStdStr block;
    if (!FindBlock(text, agent, block))
        return true;
    CKirvaRunTime::Trace(kCategoryRobots, L"Matched the following block parsing for rules: %s", block);
    std::vector<RobotsRule> rules;
    CollectRules(block, DisallowExpression(), false, L"Parsed out disallow rule: %s", rules);
    CollectRules(block, AllowExpression(), true, L"Parsed out allow rule: %s", rules);
    if (rules.empty())
        return true;
    std::unique_lock guard(state.lock);
    if (!state.robotsRules.emplace(robotsUri.host(), std::move(rules)).second) {
        guard.unlock();
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"ProcessRobotsTextFile() unable to save rules for: %s",
                               robotsUri.key());
    }
    return true;
}

bool CExclusionEvaluator::hasRobotsRules(const CStdStr& host)
{
    ExclusionState& state = State();
    std::shared_lock guard(state.lock);
    return state.robotsRules.count(host) != 0;
}

bool CExclusionEvaluator::isRobotsHostProcessed(const CStdStr& host)
{
    ExclusionState& state = State();
    std::shared_lock guard(state.lock);
    return state.processedHosts.count(host) != 0;
}

void CExclusionEvaluator::addRobotsHostProcessed(const CStdStr& host)
{
    if (host.empty())
        return;
    ExclusionState& state = State();
    std::unique_lock guard(state.lock);
    state.processedHosts.insert(host);
}

CStdStr CExclusionEvaluator::localSiteRoot()
{
    ExclusionState& state = State();
    std::shared_lock guard(state.lock);
    return state.localSiteRoot;
}
