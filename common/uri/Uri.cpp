// CUri: parsing into parts and the generic composition, from which the key is
// built.
#include "common/uri/Uri.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/ResourceStrings.h"
#include "common/uri/UriText.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <stdexcept>

namespace {

constexpr DWORD kCatUri = 4;
constexpr DWORD kCatAll = 0xFFFFFFFF;

// Parameter names order by UTF-16 code units, as the stored keys were made:
// characters above U+FFFF sort by their lead surrogate.
unsigned FirstUtf16Unit(wchar_t c)
{
    const auto v = static_cast<unsigned>(c);
    return v >= 0x10000 ? 0xD800 + ((v - 0x10000) >> 10) : v;
}

bool Utf16Less(std::wstring_view a, std::wstring_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        const unsigned ua = FirstUtf16Unit(a[i]);
        const unsigned ub = FirstUtf16Unit(b[i]);
        if (ua != ub)
            return ua < ub;
        return a[i] < b[i];
    }
    return a.size() < b.size();
}

const wchar_t* DefaultErrorText(unsigned id)
{
    switch (id) {
    case 501: return L"Failed to parse URI.";
    case 502: return L"No scheme present.";
    case 503: return L"No authority present.";
    case 504: return L"URI contains dot folders (/./ or /../)";
    case 505: return L"URI contains dubious characters.";
    case 506: return L"URI format not accepted by user agent.";
    case 507: return L"No original URI present.";
    case kUriCloneErrorId: return L"Exception thrown during cloning.";
    default: return L"";
    }
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool HasDotFolder(std::wstring_view path)
{
    // Only a '.' after a separator starts one. The dots are found by a
    // search: most paths hold one, and fewer dots than separators.
    for (std::size_t p = path.find(L'.', 1); p != std::wstring_view::npos; p = path.find(L'.', p + 1)) {
        if (!IsSeparator(path[p - 1]))
            continue;
        const wchar_t after = p + 1 < path.size() ? path[p + 1] : 0;
        const wchar_t next = p + 2 < path.size() ? path[p + 2] : 0;
        if (IsSeparator(after) || (after == L'.' && IsSeparator(next)))
            return true;
    }
    return false;
}

// A quote, or a backslash next to a separator ("\\\\", "/\\", "\\/").
bool HasDubiousCharacters(std::wstring_view path)
{
    // Each takes a quote or a backslash: most paths hold neither.
    if (path.find(L'"') == std::wstring_view::npos && path.find(L'\\') == std::wstring_view::npos)
        return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const wchar_t c = path[i];
        if (c == L'"')
            return true;
        const wchar_t next = i + 1 < path.size() ? path[i + 1] : 0;
        if ((c == L'\\' && IsSeparator(next)) || (c == L'/' && next == L'\\'))
            return true;
    }
    return false;
}

// Calls visit with each piece of a path that starts with '/', after each '/'.
template <class Visit>
void ForEachPlainSegment(std::wstring_view path, Visit visit)
{
    for (std::size_t slash = 0; slash != std::wstring_view::npos;) {
        const std::size_t next = path.find(L'/', slash + 1);
        visit(path.substr(slash + 1, next == std::wstring_view::npos ? std::wstring_view::npos : next - slash - 1));
        slash = next;
    }
}

}  // namespace

void AppendPiece(CStdStr& out, std::wstring_view piece, unsigned pieceFlags, bool lower)
{
    const std::size_t start = out.size();
    if (pieceFlags & CUri::kEncodePieces) {
        std::wstring text(piece);
        if (pieceFlags & CUri::kDecodePieces)
            uriUtils::percentDecode(text);
        uriUtils::percentEncode(text);
        out.append(text);
    } else if ((pieceFlags & CUri::kDecodePieces) && piece.find(L'%') != std::wstring_view::npos) {
        AppendPercentDecoded(out, piece);
    } else {
        out.append(piece);
    }
    if (lower)
        LowerInPlace(out, start);
}

void AppendDecoded(CStdStr& out, std::wstring_view text) { AppendPiece(out, text, CUri::kDecodePieces, false); }

CStdStr UriErrorText(unsigned id)
{
    CStdStr text;
    if (!LoadResourceString(id, text))
        text = DefaultErrorText(id);
    return text;
}

void UriParamGroup::insert(CStdStr name, CStdStr value)
{
    const auto at = std::upper_bound(m_params.begin(), m_params.end(), name,
                                     [](const CStdStr& n, const Param& p) { return Utf16Less(n, p.first); });
    m_params.emplace(at, std::move(name), std::move(value));
}

CUri::CUri() = default;

CUri::CUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive, std::uint32_t requestSetId,
           UriKind kind)
{
    m_bCaseInsensitive = caseInsensitive;
    m_nKind = kind;
    m_nRequestSetId = requestSetId;
    m_strOriginal = text;
    if (absolute.empty()) {
        m_strAbsolute = text;
        m_nState = kValid;
    } else {
        m_strAbsolute = absolute;
        m_nState = kValidWithAbsolute;
    }
    parse(m_strAbsolute);
    cutAbsoluteAtFragment();
    m_strKey = compose(caseInsensitive ? kLowerPath : 0);
}

CUri::~CUri() = default;

CStdStr CUri::getErrorText() const { return m_nErrorId ? UriErrorText(m_nErrorId) : CStdStr(); }

bool CUri::isHttps() const { return m_nKind == khttp && m_strScheme == L"https"; }

void CUri::setInvalid(unsigned errorId)
{
    m_nState = kInvalid;
    m_nErrorId = static_cast<std::uint16_t>(errorId);
}

void CUri::cutAbsoluteAtFragment()
{
    const std::size_t hash = LastHashMark(m_strAbsolute);
    if (hash != std::wstring::npos)
        m_strAbsolute.erase(hash);
}

void CUri::recomputeKey() { m_strKey = compose(m_bCaseInsensitive ? kLowerPath : 0); }

void CUri::parse(std::wstring_view text)
{
    // text is the absolute form, which is changed only at the end.
    uriUtils::UriComponentViews parts;
    uriUtils::splitUri(text, parts);
    const bool addressKind = m_nKind == kmailto || m_nKind == knews;
    m_strScheme.assign(parts[uriUtils::kscheme]);
    LowerInPlace(m_strScheme);
    if (m_strScheme.empty()) {
        m_nKind = knone;
        setInvalid(502);
    }
    m_strAuthority.assign(parts[uriUtils::kauthority]);
    LowerInPlace(m_strAuthority);
    parseAuthority();
    if (m_strAuthority.empty() && !addressKind)
        setInvalid(503);

    m_strPath.assign(parts[uriUtils::kpath]);
    if (addressKind) {
        m_strAuthority = m_strPath;
        LowerInPlace(m_strAuthority);
        parseAuthority();
        m_strPath.clear();
    }
    if (m_strPath.empty())
        m_strPath = L"/";
    else if (HasDotFolder(m_strPath))
        setInvalid(504);

    const std::size_t lastSlash = m_strPath.rfind(L'/');
    const std::size_t lastDot = m_strPath.rfind(L'.');
    if (lastDot != std::wstring::npos) {
        if (lastSlash == std::wstring::npos)
            m_strFileName = m_strPath;
        else if (lastSlash < lastDot)
            m_strFileName.assign(m_strPath, lastSlash + 1);
    }

    if (HasDubiousCharacters(m_strPath)) {
        CKirvaRunTime::Warning(kCatAll, L"CUri::parse() Dubious character sequence in path.\nMarking URI as invalid: %s",
                               m_strPath);
        setInvalid(505);
    }
    if (!addressKind)
        parsePath();
    m_strQuery.assign(parts[uriUtils::kquery]);
    m_strFragment.assign(parts[uriUtils::kfragment]);

    if (m_nKind == khttp && m_strQuery.empty() && m_strPath == L"/") {
        // The '/' goes before a fragment, which is cut off afterwards.
        const std::size_t end = std::min(m_strAbsolute.rfind(L'#'), m_strAbsolute.size());
        if (end == 0 || m_strAbsolute[end - 1] != L'/')
            m_strAbsolute.insert(end, 1, L'/');
    }
    if (m_nState == kInvalid)
        CKirvaRunTime::Warning(kCatUri, L"Invalid URI:\nOriginal = %s", m_strOriginal);
    if (m_nKind == knone)
        CKirvaRunTime::Warning(kCatUri, L"Unknown scheme in URI: %s", m_strOriginal);
}

void CUri::parseAuthority()
{
    if (m_strAuthority.empty() || m_nState == kInvalid)
        return;
    const std::size_t at = m_strAuthority.find(L'@');
    const std::size_t hostStart = at == std::wstring::npos ? 0 : at + 1;
    if (at == std::wstring::npos)
        m_strUserInfo.clear();
    else
        m_strUserInfo.assign(m_strAuthority, 0, at);
    const std::size_t colon = m_strAuthority.find(L':', hostStart);
    if (colon == std::wstring::npos) {
        m_strPort.clear();
        m_strHost.assign(m_strAuthority, hostStart);
    } else {
        m_strPort.assign(m_strAuthority, colon + 1);
        m_strHost.assign(m_strAuthority, hostStart, colon - hostStart);
    }
}

void CUri::parsePath()
{
    if (m_strPath.empty())
        return;
    try {
        m_segments.clear();
        m_bPlainPath = 0;
        const std::wstring_view path(m_strPath);
        // Only parameters (sorted, session ids dropped) or text before the
        // first '/' can make the rebuilt path differ; a path without either
        // is its own split, read in place.
        if (path.starts_with(L"/") && path.find(L';') == std::wstring_view::npos) {
            m_bPlainPath = 1;
            return;
        }
        std::size_t slash = path.find(L'/');
        if (slash != std::wstring_view::npos)
            m_segments.reserve(static_cast<std::size_t>(std::count(path.begin() + slash, path.end(), L'/')));
        while (slash != std::wstring_view::npos) {
            const std::size_t next = path.find(L'/', slash + 1);
            const std::wstring_view piece =
                path.substr(slash + 1, next == std::wstring_view::npos ? std::wstring_view::npos : next - slash - 1);
            UriSegment segment;
            std::size_t semicolon = piece.find(L';');
            segment.m_strText.assign(piece.substr(0, semicolon));
            if (semicolon != std::wstring_view::npos) {
                segment.m_pParamGroups = std::make_unique<std::vector<UriParamGroup>>();
                while (semicolon != std::wstring_view::npos) {
                    const std::size_t end = piece.find(L';', semicolon + 1);
                    UriParamGroup group;
                    parseParams(piece.substr(semicolon + 1, end == std::wstring_view::npos ? std::wstring_view::npos
                                                                                            : end - semicolon - 1),
                                group);
                    segment.m_pParamGroups->push_back(std::move(group));
                    semicolon = end;
                }
            }
            m_segments.push_back(std::move(segment));
            slash = next;
        }
        CStdStr rebuilt = getPath(0, 0);
        if (!rebuilt.empty())
            m_strPath = std::move(rebuilt);
    } catch (...) {
        CKirvaRunTime::Error(L"Exception thrown parsing URI path: %s\n\nfile: %S\nLine: %d", m_strPath, __FILE__,
                             __LINE__);
        m_segments.clear();
        m_bPlainPath = 0;
        m_strPath.clear();
    }
}

void CUri::keepSegmentsApart()
{
    if (!m_bPlainPath)
        return;
    m_segments.reserve(segmentCount());
    ForEachPlainSegment(m_strPath, [this](std::wstring_view piece) { m_segments.push_back({CStdStr(piece), nullptr}); });
    m_bPlainPath = 0;
}

std::size_t CUri::segmentCount() const
{
    return m_bPlainPath ? static_cast<std::size_t>(std::count(m_strPath.begin(), m_strPath.end(), L'/'))
                        : m_segments.size();
}

std::wstring_view CUri::segmentText(std::size_t index) const
{
    if (!m_bPlainPath)
        return m_segments.at(index).m_strText;
    const std::wstring_view path(m_strPath);
    std::size_t slash = 0;
    for (std::size_t i = 0; i < index && slash != std::wstring_view::npos; ++i)
        slash = path.find(L'/', slash + 1);
    if (slash == std::wstring_view::npos)
        throw std::out_of_range("CUri::segmentText");
    const std::size_t next = path.find(L'/', slash + 1);
    return path.substr(slash + 1, next == std::wstring_view::npos ? std::wstring_view::npos : next - slash - 1);
}

void CUri::parseParams(std::wstring_view text, UriParamGroup& group)
{
    const bool rules = uriUtils::hasSessionIdRules();
    auto take = [&](std::wstring_view parameter) {
        if (parameter.empty())
            return;
        if (rules && uriUtils::findSessionIdRule(parameter, m_strPath, !m_bCaseInsensitive).found()) {
            m_bHasSessionId = 1;
            return;
        }
        const std::size_t equals = parameter.find(L'=');
        if (equals == std::wstring_view::npos) {
            group.insert(CStdStr(parameter), CStdStr());
            return;
        }
        CStdStr value(parameter.substr(equals + 1));
        if (value.empty())
            value = L"=";
        group.insert(CStdStr(parameter.substr(0, equals)), std::move(value));
    };

    if (text.find(L'"') == std::wstring_view::npos) {
        // Without a quote only the plain '&'-separated form can match.
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t amp = std::min(text.find(L'&', start), text.size());
            take(text.substr(start, amp - start));
            start = amp + 1;
        }
        return;
    }
    // A quoted part may hold an '&' that belongs to the value.
    static const boost::wregex parameterExpression(LR"((?:&?([^"&]*"[^"&]+&[^"]*"[^&"]*)&?)|(?:&?([^&]+)&?))");
    const wchar_t* begin = text.data();
    const wchar_t* const end = text.data() + text.size();
    boost::wcmatch m;
    while (begin < end && boost::regex_search(begin, end, m, parameterExpression)) {
        if (m[1].matched && m[1].length() > 0)
            take(std::wstring_view(m[1].first, static_cast<std::size_t>(m[1].length())));
        else if (m[2].matched && m[2].length() > 0)
            take(std::wstring_view(m[2].first, static_cast<std::size_t>(m[2].length())));
        if (m[0].second == begin)
            break;
        begin = m[0].second;
    }
}

CStdStr CUri::getPath(unsigned flags, unsigned pieceFlags) const
{
    CStdStr out;
    appendPath(out, flags, pieceFlags);
    return out;
}

void CUri::appendPath(CStdStr& out, unsigned flags, unsigned pieceFlags) const
{
    const bool lower = (flags & kLowerPath) != 0;
    // The pieces joined by '/' are the path itself, and decoding and lowering
    // read no '/': only encoding, which writes "%2f" for it, goes piece by piece.
    if (m_bPlainPath && !(pieceFlags & kEncodePieces)) {
        AppendPiece(out, m_strPath, pieceFlags, lower);
        return;
    }
    if (m_bPlainPath) {
        ForEachPlainSegment(m_strPath, [&](std::wstring_view piece) {
            out += L'/';
            AppendPiece(out, piece, pieceFlags, lower);
        });
        return;
    }
    for (const auto& segment : m_segments) {
        out += L'/';
        AppendPiece(out, segment.m_strText, pieceFlags, lower);
        if ((flags & kNoPathParams) || !segment.m_pParamGroups)
            continue;
        for (const auto& group : *segment.m_pParamGroups) {
            bool first = true;
            for (const auto& [name, value] : group.params()) {
                out += first ? L';' : L'&';
                first = false;
                AppendPiece(out, name, pieceFlags, false);
                if (value.empty())
                    continue;
                out += L'=';
                if (value != L"=")
                    AppendPiece(out, value, pieceFlags, false);
            }
        }
    }
}

void CUri::composeScheme(CStdStr& out, unsigned flags) const
{
    if (!m_strScheme.empty() && !(flags & kNoScheme)) {
        AppendDecoded(out, m_strScheme);
        out += L':';
    }
}

void CUri::composeFragment(CStdStr& out, unsigned flags) const
{
    if (m_strFragment.empty() || !(flags & kWithFragment))
        return;
    out += L'#';
    const std::size_t start = out.size();
    out.append(m_strFragment);
    if (!(flags & kFragmentCase)) {
        std::wstring lowered = out.substr(start);
        LowerInPlace(lowered);
        out.replace(start, std::wstring::npos, lowered);
    }
}

CStdStr CUri::compose(unsigned flags) const
{
    const bool addressKind = m_nKind == kmailto || m_nKind == knews;
    CStdStr out;
    out.reserve(m_strAbsolute.size() + 8);
    composeScheme(out, flags);
    if (!m_strAuthority.empty() && !(flags & kNoAuthority)) {
        if (!addressKind)
            out.append(L"//");
        if (!m_strUserInfo.empty()) {
            AppendDecoded(out, m_strUserInfo);
            out += L'@';
        }
        out.append(m_strHost);
        if (!m_strPort.empty()) {
            out += L':';
            AppendDecoded(out, m_strPort);
        }
    }
    if (!m_strPath.empty() && !addressKind)
        appendPath(out, flags, kDecodePieces);
    if (!m_strQuery.empty() && !(flags & kNoQuery)) {
        out += L'?';
        AppendDecoded(out, m_strQuery);
    }
    composeFragment(out, flags);
    return out;
}

tagUriInfo MakeUriInfo(const CUri& uri) { return {uri.original(), uri.absolute(), uri.fragment()}; }
