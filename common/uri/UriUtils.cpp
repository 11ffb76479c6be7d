#include "common/uri/UriUtils.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/PathSegments.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace uriUtils {

namespace {

constexpr DWORD kCatUri = 4;
constexpr DWORD kCatParseScope = 0x100000;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

void Replace(std::wstring& text, wchar_t from, wchar_t to)
{
    for (auto& c : text)
        if (c == from)
            c = to;
}

// Site roots written on Windows (drive letters, backslashes) keep the
// backslash form of their file paths; POSIX site roots keep '/'.
bool IsWindowsStylePath(std::wstring_view path)
{
    if (path.find(L'\\') != std::wstring_view::npos)
        return true;
    if (path.size() >= 2 && path[1] == L':')
        return true;
    return path.size() >= 3 && IsSeparator(path[0]) && path[2] == L':';
}

void ToWindowsFilePath(std::wstring& path)
{
    Replace(path, L'/', L'\\');
    if (!path.empty())
        path[0] = L'/';
}

// A ".." that would climb above the root of a rooted path goes, as a
// browser drops it: "/../legal/c.html" is requested as "/legal/c.html".
void DropStepsAboveRoot(std::wstring& path)
{
    std::size_t steps = 0;
    while (path.size() >= steps + 3 && IsSeparator(path[steps]) && path[steps + 1] == L'.' &&
           path[steps + 2] == L'.' && (path.size() == steps + 3 || IsSeparator(path[steps + 3])))
        steps += 3;
    if (steps == 0)
        return;
    path.erase(0, steps);
    if (path.empty())
        path = L"/";
}

// The dot segments of a path go; a rooted path stays rooted (a "/..x" that
// the removal takes as a step must not join the rest to the host name).
void RemoveDotSegmentsBelowRoot(std::wstring& path)
{
    const bool rooted = !path.empty() && IsSeparator(path[0]);
    removeDotSegments(path);
    if (!rooted)
        return;
    if (path.empty() || !IsSeparator(path[0]))
        path.insert(0, 1, L'/');
    DropStepsAboveRoot(path);
}

}  // namespace

// The split of "^(?:([^:/?#]+):)?(?://([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?"
// (RFC 2396 appendix B), which matches every text, written out by hand: it
// runs for every link of a scan.
void splitUri(std::wstring_view text, UriComponentViews& components)
{
    components = {};
    const std::size_t n = text.size();
    auto scan = [&](std::size_t from, auto stops) {
        while (from < n && !stops(text[from]))
            ++from;
        return from;
    };
    std::size_t at = 0;
    const std::size_t schemeEnd =
        scan(0, [](wchar_t c) { return c == L':' || c == L'/' || c == L'?' || c == L'#'; });
    if (schemeEnd < n && schemeEnd > 0 && text[schemeEnd] == L':') {
        components[kscheme] = text.substr(0, schemeEnd);
        at = schemeEnd + 1;
    }
    if (n - at >= 2 && text[at] == L'/' && text[at + 1] == L'/') {
        const std::size_t end = scan(at + 2, [](wchar_t c) { return c == L'/' || c == L'?' || c == L'#'; });
        components[kauthority] = text.substr(at + 2, end - at - 2);
        at = end;
    }
    // The path, the longest part, ends at the first '?' or '#': two searches
    // of one character each run many times faster than a scan for either.
    const std::size_t pathEnd = std::min({text.find(L'?', at), text.find(L'#', at), n});
    components[kpath] = text.substr(at, pathEnd - at);
    at = pathEnd;
    if (at < text.size() && text[at] == L'?') {
        const std::size_t end = std::min(text.find(L'#', at), text.size());
        components[kquery] = text.substr(at + 1, end - at - 1);
        at = end;
    }
    if (at < text.size())
        components[kfragment] = text.substr(at + 1);
}

int parseUri(std::wstring_view text, UriComponents& components)
{
    // The scope traces only in a process whose log is running.
    std::optional<CRunTimeScope> scope;
    if (CKirvaRunTime::HasRunTime())
        scope.emplace(kCatParseScope, L"parseUri()");
    try {
        UriComponentViews views;
        splitUri(text, views);
        for (std::size_t i = 0; i < views.size(); ++i)
            components[i].assign(views[i]);
        return 1;
    } catch (const std::exception& e) {
        CKirvaRunTime::Error(L"uriUtils::parseUri() caught exception \"%S\".\n", e.what());
    } catch (...) {
        CKirvaRunTime::Error(L"uriUtils::parseUri() - Unknown exception thrown in parseUri()");
    }
    return -2;
}

int parseUriString(const wchar_t* text, UriComponents& components)
{
    return parseUri(text ? std::wstring_view(text) : std::wstring_view(), components);
}

CBaseSplit& CBaseSplit::operator=(const CBaseSplit&)
{
    m_text.clear();
    m_parts = {};
    m_plain = true;
    return *this;
}

const UriComponentViews& CBaseSplit::of(std::wstring_view base)
{
    if (base != m_text) {
        m_text.assign(base);
        splitUri(m_text, m_parts);
        m_plain = isPlainText(m_text);
    }
    return m_parts;
}

int resolveRelativePath(std::wstring_view base, std::wstring_view relative, CStdStr& result,
                        std::wstring_view siteRoot)
{
    UriComponentViews baseParts;
    splitUri(base, baseParts);
    return resolveRelativePath(baseParts, relative, result, siteRoot);
}

int resolveRelativePath(const UriComponentViews& baseParts, std::wstring_view relative, CStdStr& result,
                        std::wstring_view siteRoot)
{
    result.clear();
    int status = 0;
    // The texts are split into views; only a path that changes is copied.
    UriComponentViews root;
    splitUri(siteRoot, root);
    if (!siteRoot.empty())
        CKirvaRunTime::Trace(1, L"scheme: %s\nAuthority: %s\nPath: %s\nQuery: %s\nFragment:%s", root[kscheme],
                             root[kauthority], root[kpath], root[kquery], root[kfragment]);
    UriComponentViews ref;
    splitUri(relative, ref);
    bool rooted = false;
    std::wstring_view rootPath = root[kpath];
    if (!rootPath.empty()) {
        rooted = !ref[kpath].empty() && IsSeparator(ref[kpath][0]);
        if (IsSeparator(rootPath.back()))
            rootPath.remove_suffix(1);
    }
    UriComponentViews out;
    std::wstring path;  // the resolved path, when it is not one of the texts' own
    bool ownPath = false;
    if (ref[kpath].empty() && ref[kauthority].empty() && ref[kquery].empty() && ref[kscheme].empty()) {
        status |= kResolveSameDocument;
        out = baseParts;
        out[kfragment] = ref[kfragment];
    } else if (!ref[kscheme].empty()) {
        result.assign(relative);
        CKirvaRunTime::Trace(kCatResolveTrace, L"uriUtils::resolveRelativePath() - reconstructed path = %s", result);
        return kResolveAlreadyAbsolute;
    } else {
        out[kscheme] = baseParts[kscheme];
        out[kquery] = ref[kquery];
        out[kfragment] = ref[kfragment];
        if (!ref[kauthority].empty()) {
            out[kauthority] = ref[kauthority];
            out[kpath] = ref[kpath];
        } else {
            out[kauthority] = rooted ? root[kauthority] : baseParts[kauthority];
            ownPath = true;
            const std::wstring_view refPath = ref[kpath];
            const std::wstring_view basePath = baseParts[kpath];
            // A base with backslashes has both paths taken with '/'.
            const bool slashed = basePath.find(L'\\') != std::wstring_view::npos;
            const bool fileSite = out[kscheme] == L"file" && !rootPath.empty();
            const bool windowsSite = fileSite && IsWindowsStylePath(rootPath);
            if (!refPath.empty() && IsSeparator(refPath[0])) {
                path.assign(refPath);
                if (slashed || refPath[0] == L'\\')
                    Replace(path, L'\\', L'/');
                RemoveDotSegmentsBelowRoot(path);
                if (fileSite) {
                    path.insert(0, rootPath);
                    CKirvaRunTime::Trace(1, L"components[kpath] == %s", path);
                    if (windowsSite)
                        ToWindowsFilePath(path);
                }
            } else {
                if (basePath.empty()) {
                    path = L"/";
                } else {
                    // One separator is looked for by rfind, which compares in place;
                    // find_last_of searches its set for every character it passes.
                    const std::size_t slash = slashed ? basePath.find_last_of(L"/\\") : basePath.rfind(L'/');
                    if (slash == std::wstring_view::npos) {
                        CKirvaRunTime::Error(L"BAD Base URI in resolveRelativePath()");
                        return kResolveFailed;
                    }
                    path.reserve(slash + 1 + refPath.size());
                    path.assign(basePath.substr(0, slash + 1));
                    if (slashed)
                        Replace(path, L'\\', L'/');
                }
                // Below a file site the folder is taken relative to the site
                // root, so ".." cannot climb out of it, and put back afterwards.
                std::wstring sitePath;
                bool underSite = false;
                if (fileSite) {
                    sitePath.assign(rootPath);
                    Replace(sitePath, L'\\', L'/');
                    underSite = path.size() > sitePath.size() && path.starts_with(sitePath) &&
                                path[sitePath.size()] == L'/';
                    if (underSite)
                        path.erase(0, sitePath.size() + 1);
                }
                path.append(refPath);
                if (slashed)
                    Replace(path, L'\\', L'/');
                RemoveDotSegmentsBelowRoot(path);
                if (underSite) {
                    path.insert(0, path.starts_with(L"/") ? sitePath : sitePath + L'/');
                    if (windowsSite)
                        ToWindowsFilePath(path);
                }
            }
        }
    }

    const std::wstring_view resolvedPath = ownPath ? std::wstring_view(path) : out[kpath];
    // Room for every part and separator at once: the result grows only once.
    result.reserve(out[kscheme].size() + out[kauthority].size() + resolvedPath.size() + out[kquery].size() +
                   out[kfragment].size() + 5);
    if (!out[kscheme].empty()) {
        result.append(out[kscheme]);
        result += L':';
    } else {
        status |= kResolveNoScheme;
    }
    if (!out[kauthority].empty()) {
        result.append(L"//");
        result.append(out[kauthority]);
    } else if (out[kscheme] == L"file") {
        result.append(L"//");
    }
    result.append(resolvedPath);
    if (!out[kquery].empty()) {
        result += L'?';
        result.append(out[kquery]);
    }
    if (!out[kfragment].empty()) {
        result += L'#';
        result.append(out[kfragment]);
    }
    CKirvaRunTime::Trace(kCatResolveTrace, L"uriUtils::resolveRelativePath() - reconstructed path = %s", result);
    return status;
}

bool removeFileName(std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"/\\");
    const std::size_t dot = path.rfind(L'.');
    if (slash == std::wstring::npos || dot == std::wstring::npos || dot < slash)
        return false;
    path.erase(slash + 1);
    return true;
}

bool stripSchemeAndHost(std::wstring& text)
{
    const std::size_t marker = text.find(L"://");
    if (marker == std::wstring::npos)
        return false;
    const std::size_t slash = text.find(L'/', marker + 3);
    if (slash == std::wstring::npos)
        return false;
    text.erase(0, slash);
    return true;
}

}  // namespace uriUtils
