#include "common/util/PathSegments.h"

#include <algorithm>
#include <vector>

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring WithoutParentSteps(std::wstring_view text)
{
    // Each search goes on after the text it dropped, so one copy that skips
    // every "../" of the text gives the same.
    std::wstring out;
    out.reserve(text.size());
    std::size_t kept = 0;
    for (std::size_t at = text.find(L"../"); at != std::wstring_view::npos; at = text.find(L"../", kept)) {
        out.append(text.substr(kept, at - kept));
        kept = at + 3;
    }
    out.append(text.substr(kept));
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

// A path being rewritten in place with a gap at the point of work: the text
// is m_text[0, m_front) followed by m_text[m_back, end). Each erasure below
// happens at or just before the point of work and moves the point back by at
// most two places, so every unit of the path is moved a bounded number of
// times: one pass, however many segments go.
class GapPath
{
public:
    explicit GapPath(std::wstring& text) : m_text(text), m_back(0) {}
    ~GapPath() { finish(); }

    std::size_t size() const { return m_front + (m_text.size() - m_back); }
    wchar_t operator[](std::size_t at) const { return at < m_front ? m_text[at] : m_text[at - m_front + m_back]; }

    // The first unit c at or after from; npos when none.
    std::size_t find(wchar_t c, std::size_t from) const
    {
        for (; from < m_front; ++from)
            if (m_text[from] == c)
                return from;
        const std::size_t found = m_text.find(c, from - m_front + m_back);
        return found == std::wstring::npos ? std::wstring::npos : found - m_back + m_front;
    }

    void erase(std::size_t at, std::size_t count)
    {
        moveGapTo(at);
        m_back += count;
    }

    void finish()
    {
        moveGapTo(size());
        m_text.resize(m_front);
    }

private:
    void moveGapTo(std::size_t at)
    {
        if (at < m_front) {
            const std::size_t moved = m_front - at;
            std::copy_backward(m_text.begin() + static_cast<std::ptrdiff_t>(at),
                               m_text.begin() + static_cast<std::ptrdiff_t>(m_front),
                               m_text.begin() + static_cast<std::ptrdiff_t>(m_back));
            m_back -= moved;
            m_front = at;
        } else if (at > m_front) {
            const std::size_t moved = at - m_front;
            if (m_front != m_back)
                std::copy(m_text.begin() + static_cast<std::ptrdiff_t>(m_back),
                          m_text.begin() + static_cast<std::ptrdiff_t>(m_back + moved),
                          m_text.begin() + static_cast<std::ptrdiff_t>(m_front));
            m_front = at;
            m_back += moved;
        }
    }

    std::wstring& m_text;
    std::size_t m_front = 0;
    std::size_t m_back;
};

// The line ends of the expressions' '^' and '$', compared one by one (a
// search for any of a set looks the set up for each character of the path).
bool IsLineEnd(wchar_t c)
{
    if (c > L'\r' && c < L'\x85')  // printable ASCII, most of any path
        return false;
    return c == L'\n' || c == L'\r' || c == L'\f' || c == L'\x85' || c == L'\u2028' || c == L'\u2029';
}

// The two expressions below, written out: they run for every resolved link.
// First "(?:([/\\]\.)$)|(^\.[/\\])|(?:[/\\](\.[/\\]))": erase a "/." at the
// end of a line, a "./" at the start of one or the "./" of an inner "/./",
// leftmost first. Each match holds a dot, which a search finds; an erasure
// changes no text more than two places before it, so the next search starts
// there.
void EraseSingleDots(GapPath& path)
{
    std::size_t from = 0;
    for (std::size_t dot = path.find(L'.', from); dot != std::wstring::npos; dot = path.find(L'.', from)) {
        const std::size_t n = path.size();
        const bool lineStart = dot == 0 || IsLineEnd(path[dot - 1]);
        const bool lineEnd = dot + 1 == n || IsLineEnd(path[dot + 1]);
        std::size_t erased = std::wstring::npos;
        if (lineStart) {
            if (dot + 1 < n && IsSeparator(path[dot + 1]))
                erased = dot;
        } else if (IsSeparator(path[dot - 1])) {
            if (lineEnd)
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
void EraseParentSteps(GapPath& path)
{
    std::size_t from = 0;
    for (std::size_t dots = path.find(L'.', from); dots != std::wstring::npos; dots = path.find(L'.', from)) {
        // Two dots, the separator before them, with a segment before it.
        if (dots + 1 >= path.size() || path[dots + 1] != L'.' || dots < 2 || !IsSeparator(path[dots - 1]) ||
            IsSeparator(path[dots - 2])) {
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

}  // namespace

void removeDotSegments(std::wstring& path)
{
    if (!MayHoldDotSegment(path))
        return;
    {
        GapPath gap(path);
        EraseSingleDots(gap);
    }
    GapPath gap(path);
    EraseParentSteps(gap);
}

}  // namespace uriUtils
