// Matching a URI against the patterns of exclusions and content rules.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/util/RegexSyntax.h"
#include "common/util/TextUtils.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <map>
#include <utility>

namespace uriUtils {

namespace {

// The same few patterns are tried on every link of a scan: each thread keeps
// the expressions it compiled (bounded, so odd patterns cannot pile up).
const boost::wregex& CompiledPattern(const std::wstring& pattern, unsigned flags)
{
    thread_local std::map<std::pair<std::wstring, unsigned>, boost::wregex> cache;
    auto key = std::make_pair(pattern, flags);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    boost::wregex compiled(pattern, kirva::regex::SyntaxOptions(flags));
    if (cache.size() >= 256)
        cache.clear();
    return cache.emplace(std::move(key), std::move(compiled)).first->second;
}

}  // namespace

bool uriMatches(const CUri& uri, std::wstring_view patternIn, int type, unsigned expressionFlags,
                std::wstring_view prefixIn)
{
    std::wstring pattern(patternIn);
    std::wstring target = pattern.starts_with(L"/") ? uri.path() : uri.absolute();
    if (!prefixIn.empty()) {
        std::wstring prefix(prefixIn);
        std::replace(target.begin(), target.end(), L'\\', L'/');
        std::replace(pattern.begin(), pattern.end(), L'\\', L'/');
        if (pattern.starts_with(L"/") && target.starts_with(prefix))
            target.erase(0, prefix.size());
    }
    if (type == kPatternStandard) {
        if (pattern == L"/")
            return true;
        LowerInPlace(target);
        LowerInPlace(pattern);
        return WildcardMatch(target, pattern, true);
    }
    if (type != kPatternRegex) {
        CKirvaRunTime::Error(L"Incorrect type passed to uriMatches(): %d\nOnly 0 (standard) or 1 (regex) are valid.",
                             type);
        return false;
    }
    try {
        return boost::regex_match(target, CompiledPattern(pattern, expressionFlags));
    } catch (const boost::regex_error& e) {
        CKirvaRunTime::Error(L"uriUtils::uriMatches() - Bad regular expression:\nwhat: %S", e.what());
    } catch (...) {
        CKirvaRunTime::Error(L"uriUtils::uriMatches() - Exception caught with expression!");
    }
    return false;
}

}  // namespace uriUtils
