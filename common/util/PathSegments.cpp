#include "common/util/PathSegments.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <vector>

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring WithoutParentSteps(std::wstring_view text)
{
    std::wstring out(text);
    for (std::size_t at = out.find(L"../"); at != std::wstring::npos; at = out.find(L"../", at))
        out.erase(at, 3);
    return out;
}

std::vector<std::wstring_view> Segments(std::wstring_view path)
{
    std::vector<std::wstring_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (i > start)
                out.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// Only a '.' next to a separator (or leading) can take part in a dot segment.
// The dots are found by a search: most paths hold one or two.
bool MayHoldDotSegment(std::wstring_view path)
{
    for (std::size_t i = path.find(L'.'); i != std::wstring_view::npos; i = path.find(L'.', i + 1))
        if (i == 0 || IsSeparator(path[i - 1]) || (i + 1 < path.size() && IsSeparator(path[i + 1])))
            return true;
    return false;
}

}  // namespace

CStdStr& JoinPathSegments(CStdStr& result, std::wstring_view base, std::wstring_view further, int* parentSteps)
{
    if (base.empty() || base == L"/") {
        result = WithoutParentSteps(further);
        return result;
    }
    if (further.empty()) {
        result = WithoutParentSteps(base);
        return result;
    }
    if (base == further) {
        result = std::wstring(further);
        return result;
    }
    std::vector<std::wstring_view> baseSegments = Segments(base);
    std::vector<std::wstring_view> furtherSegments = Segments(further);

    if (baseSegments.size() > 1) {
        if (baseSegments.back() == L".") {
            baseSegments.pop_back();
        } else if (baseSegments.back() == L"..") {
            baseSegments.resize(baseSegments.size() - 2);
            if (parentSteps && !baseSegments.empty())
                ++*parentSteps;
        }
    }

    std::size_t first = 0;
    for (; first < furtherSegments.size(); ++first) {
        if (furtherSegments[first] == L".")
            continue;
        if (furtherSegments[first] != L"..")
            break;
        if (!baseSegments.empty())
            baseSegments.pop_back();
        if (parentSteps)
            ++*parentSteps;
    }

    if (!baseSegments.empty()) {
        for (std::size_t i = furtherSegments.size(); i-- > first;) {
            if (furtherSegments[i] == baseSegments.back()) {
                baseSegments.pop_back();
                first = i;
                break;
            }
        }
    }

    // A POSIX base keeps its root.
    result.clear();
    if (base.starts_with(L"/"))
        result.push_back(L'/');
    for (const auto& segment : baseSegments) {
        result.append(segment);
        result.push_back(L'/');
        if (result == L"http:/" || result == L"https:/")
            result.push_back(L'/');
    }
    for (std::size_t i = first; i < furtherSegments.size(); ++i) {
        result.append(furtherSegments[i]);
        result.push_back(L'/');
    }
    if (!result.empty())
        result.pop_back();
    return result;
}

namespace uriUtils {

namespace {

// The two expressions below, written out: they run for every resolved link.
// First "(?:([/\\]\.)$)|(^\.[/\\])|(?:[/\\](\.[/\\]))": erase a trailing "/.",
// a leading "./" or the "./" of an inner "/./", leftmost first. Each match
// holds a dot, which a search finds; an erasure changes no text more than
// two places before it, so the next search starts there.
void EraseSingleDots(std::wstring& path)
{
    std::size_t from = 0;
    for (std::size_t dot = path.find(L'.', from); dot != std::wstring::npos; dot = path.find(L'.', from)) {
        const std::size_t n = path.size();
        std::size_t erased = std::wstring::npos;
        if (dot == 0) {
            if (n >= 2 && IsSeparator(path[1]))
                erased = 0;
        } else if (IsSeparator(path[dot - 1])) {
            if (dot + 1 == n)
                erased = dot - 1;
            else if (IsSeparator(path[dot + 1]))
                erased = dot;
        }
        if (erased == std::wstring::npos) {
            from = dot + 1;
            continue;
        }
        path.erase(erased, 2);
        from = erased >= 2 ? erased - 2 : 0;
    }
}

// Then "([/\\]?[^/\\]+[/\\]\.\.)[/\\]?": erase a segment (with the separator
// before it) followed by "/..", leftmost first, while one is left. Each
// match ends with a "..", which a search finds; the segments stand in the
// order of their "..". An erasure makes a new ".." after a separator at most
// two places before it, where the next search starts.
void EraseParentSteps(std::wstring& path)
{
    std::size_t from = 0;
    for (std::size_t dots = path.find(L"..", from); dots != std::wstring::npos; dots = path.find(L"..", from)) {
        // The separator before the dots, with a segment before it.
        if (dots < 2 || !IsSeparator(path[dots - 1]) || IsSeparator(path[dots - 2])) {
            from = dots + 1;
            continue;
        }
        std::size_t start = dots - 2;
        while (start > 0 && !IsSeparator(path[start - 1]))
            --start;
        const std::size_t erased = start > 0 ? start - 1 : start;
        path.erase(erased, dots + 2 - erased);
        from = erased >= 2 ? erased - 2 : 0;
    }
}

// The line ends of the expressions' '^' and '$', compared one by one (a
// search for any of a set looks the set up for each character of the path).
bool IsLineEnd(wchar_t c)
{
    if (c > L'\r' && c < L'\x85')  // printable ASCII, most of any path
        return false;
    return c == L'\n' || c == L'\r' || c == L'\f' || c == L'\x85' || c == L'\u2028' || c == L'\u2029';
}

// Line ends change what '^' and '$' match: such paths go through the expressions.
void RemoveDotSegmentsByExpression(std::wstring& path)
{
    static const boost::wregex singleDot(LR"((?:([/\\]\.)$)|(^\.[/\\])|(?:[/\\](\.[/\\])))");
    static const boost::wregex parentStep(LR"(([/\\]?[^/\\]+[/\\]\.\.)[/\\]?)");
    std::wstring work = path;
    try {
        boost::wsmatch m;
        while (boost::regex_search(work, m, singleDot)) {
            for (int g = 1; g <= 3; ++g) {
                if (m[g].matched) {
                    work.erase(static_cast<std::size_t>(m.position(g)), static_cast<std::size_t>(m.length(g)));
                    break;
                }
            }
        }
        while (boost::regex_search(work, m, parentStep))
            work.erase(static_cast<std::size_t>(m.position(1)), static_cast<std::size_t>(m.length(1)));
    } catch (const std::exception&) {
        return;  // an expression that cannot run leaves the path as it was
    }
    path = std::move(work);
}

}  // namespace

void removeDotSegments(std::wstring& path)
{
    if (!MayHoldDotSegment(path))
        return;
    if (std::any_of(path.begin(), path.end(), [](wchar_t c) { return IsLineEnd(c); })) {
        RemoveDotSegmentsByExpression(path);
        return;
    }
    EraseSingleDots(path);
    EraseParentSteps(path);
}

}  // namespace uriUtils
