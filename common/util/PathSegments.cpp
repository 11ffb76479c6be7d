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
bool MayHoldDotSegment(std::wstring_view path)
{
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == L'.' && (i == 0 || IsSeparator(path[i - 1]) || (i + 1 < path.size() && IsSeparator(path[i + 1]))))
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
// a leading "./" or the "./" of an inner "/./", leftmost first.
bool EraseSingleDot(std::wstring& path)
{
    const std::size_t n = path.size();
    for (std::size_t p = 0; p < n; ++p) {
        if (IsSeparator(path[p]) && p + 1 < n && path[p + 1] == L'.') {
            if (p + 2 == n) {
                path.erase(p, 2);
                return true;
            }
            if (IsSeparator(path[p + 2])) {
                path.erase(p + 1, 2);
                return true;
            }
        } else if (p == 0 && n >= 2 && path[0] == L'.' && IsSeparator(path[1])) {
            path.erase(0, 2);
            return true;
        }
    }
    return false;
}

// Then "([/\\]?[^/\\]+[/\\]\.\.)[/\\]?": erase a segment (with the separator
// before it) followed by "/..", leftmost first, while one is left. A segment
// that ends three or more places before an erasure reads nothing it changed:
// the search goes on from the segment just before those places, not from the start.
void EraseParentSteps(std::wstring& path)
{
    std::size_t start = 0;
    while (start < path.size()) {
        if (IsSeparator(path[start])) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        if (end + 2 < path.size() && path[end + 1] == L'.' && path[end + 2] == L'.') {
            const std::size_t from = start > 0 ? start - 1 : start;
            path.erase(from, end + 3 - from);
            start = from >= 3 ? from - 3 : 0;
            while (start > 0 && !IsSeparator(path[start - 1]))
                --start;
            continue;
        }
        start = end;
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
    if (std::any_of(path.begin(), path.end(), IsLineEnd)) {
        RemoveDotSegmentsByExpression(path);
        return;
    }
    while (EraseSingleDot(path)) {
    }
    EraseParentSteps(path);
}

}  // namespace uriUtils
