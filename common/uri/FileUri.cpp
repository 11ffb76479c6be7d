// File URIs: POSIX paths, drive-letter paths, UNC paths and the file: forms of
// each. A file URI has no segments; its key never holds a query.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriText.h"
#include "common/util/TextUtils.h"

#include <algorithm>

namespace {

constexpr DWORD kCatUri = 4;

std::wstring Backslashed(std::wstring_view text)
{
    std::wstring out(text);
    std::replace(out.begin(), out.end(), L'/', L'\\');
    return out;
}

// A path that follows "file://" or "file://localhost" and is a POSIX path:
// it begins with '/' and is neither a drive path ("/c:...") nor a UNC path.
bool IsPosixPathAfterScheme(std::wstring_view rest)
{
    if (rest.empty() || rest[0] != L'/')
        return false;
    if (rest.size() >= 3 && rest[2] == L':')
        return false;
    return !(rest.size() >= 3 && rest[1] == L'\\' && rest[2] == L'\\');
}

}  // namespace

CFileUri::CFileUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive)
{
    m_nKind = kfile;
    m_strScheme = L"file";
    m_bCaseInsensitive = caseInsensitive;
    m_strOriginal = text;
    std::wstring location;
    if (absolute.empty()) {
        location = text;
        m_nState = kValid;
    } else {
        location = absolute;
        m_nState = absolute == text ? kValid : kValidWithAbsolute;
    }
    const std::size_t hash = location.find(L'#');
    if (hash != std::wstring::npos) {
        m_strFragment = location.substr(hash + 1);
        location.erase(hash);
    }
    if (location == L"file:///" || location == L"file://") {
        m_strAbsolute = location;
        m_strKey = location;
        m_nKind = knone;
        setInvalid(501);
        CKirvaRunTime::Warning(kCatUri, L"Invalid URI or parsing failure: %s", location);
        return;
    }
    splitLocation(location);

    const std::size_t question = m_strAbsolute.find(L'?');
    if (question != std::wstring::npos) {
        m_strQuery = m_strAbsolute.substr(question + 1);
        m_strAbsolute.erase(question);
    }
    // The path loses its query before the key is made: a file key has none.
    const std::size_t pathQuestion = m_strPath.find(L'?');
    if (pathQuestion != std::wstring::npos)
        m_strPath.erase(pathQuestion);
    m_strKey = compose(caseInsensitive ? kLowerPath : 0);
    if (!m_strPath.empty()) {
        const bool posix = m_strPath[0] == L'/';
        const std::size_t separator = posix ? m_strPath.rfind(L'/') : m_strPath.rfind(L'\\');
        m_strFileName = separator == std::wstring::npos ? m_strPath : m_strPath.substr(separator + 1);
    }
}

void CFileUri::splitLocation(std::wstring& t)
{
    const std::wstring_view v(t);
    if (v.starts_with(L"/")) {
        m_strAuthority = L"localhost";
        m_strPath = t;
        m_strAbsolute = CStdStr(L"file://") + CStdStr(t);
        return;
    }
    if (v.starts_with(L"file://") && IsPosixPathAfterScheme(v.substr(7))) {
        m_strAuthority = L"localhost";
        m_strPath = t.substr(7);
        m_strAbsolute = t;
        return;
    }
    if (v.starts_with(L"file://localhost/") && IsPosixPathAfterScheme(v.substr(16))) {
        m_strAuthority = L"localhost";
        m_strPath = t.substr(16);
        m_strAbsolute = CStdStr(L"file://") + m_strPath;
        return;
    }
    if (v.starts_with(L"\\\\")) {
        if (v.find(L'\\', 2) != std::wstring_view::npos) {
            m_strPath = Backslashed(v);
            m_strAbsolute = CStdStr(L"file:///") + m_strPath;
        } else {
            m_strPath = t;
            m_strAbsolute = t;
            m_nKind = knone;
            setInvalid(501);
        }
        return;
    }
    if (v.find(L':') == 1) {
        m_strAuthority = L"localhost";
        m_strPath = Backslashed(v);
        m_strAbsolute = CStdStr(L"file:///") + m_strPath;
        return;
    }
    if (v.find(L"file:///") != std::wstring_view::npos) {
        const bool unc = v.size() > 9 && v[8] == L'\\' && v[9] == L'\\' && v.find(L'\\', 10) != std::wstring_view::npos;
        if (!unc)
            m_strAuthority = L"localhost";
        m_strPath = Backslashed(v.substr(std::min<std::size_t>(8, v.size())));
        m_strAbsolute = CStdStr(L"file:///") + m_strPath;
        return;
    }
    const bool hasDoubleSlash = v.find(L"file://") != std::wstring_view::npos;
    if (hasDoubleSlash && v.size() > 8 && v[7] == L'\\' && v[8] == L'\\') {
        const std::size_t end = std::min(v.find_first_of(L"/\\", 9), v.size());
        m_strAuthority = t.substr(9, end - 9);
        m_strPath = Backslashed(v.substr(7));
        m_strAbsolute = CStdStr(L"file://") + m_strPath;
        return;
    }
    if (hasDoubleSlash) {
        std::size_t slash = v.find(L'/', 7);
        if (slash == std::wstring_view::npos) {
            m_strAuthority = t.substr(std::min<std::size_t>(7, t.size()));
            t.insert(std::min<std::size_t>(7, t.size()), 1, L'/');
            m_strAbsolute = t;
            return;
        }
        m_strAuthority = slash == 7 ? std::wstring(L"localhost") : t.substr(7, slash - 7);
        m_strPath = Backslashed(v.substr(slash + 1));
        m_strAbsolute = CStdStr(t.substr(0, slash + 1)) + m_strPath;
        return;
    }
    if (v.find(L"file:\\") != std::wstring_view::npos) {
        if (v.find(L':', 5) == 7) {
            m_strAuthority = L"localhost";
            m_strPath = Backslashed(v.substr(6));
            m_strAbsolute = CStdStr(L"file:///") + m_strPath;
        }
        return;
    }
    m_strAbsolute = t;
}

CStdStr CFileUri::compose(unsigned flags) const
{
    CStdStr out;
    out.reserve(m_strAuthority.size() + m_strPath.size() + 12);
    composeScheme(out, flags);
    if (m_strAuthority.empty()) {
        out.append(L"///");
    } else if (!(flags & kNoAuthority)) {
        out.append(L"//");
        out.append(m_strAuthority);
        // A POSIX path brings its own leading '/'.
        if (m_strPath.empty() || m_strPath[0] != L'/')
            out += L'/';
    }
    if (!m_strPath.empty())
        AppendPiece(out, m_strPath, kDecodePieces, (flags & kLowerPath) != 0);
    composeFragment(out, flags);
    return out;
}
