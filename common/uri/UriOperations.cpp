// Operations on built URIs: comparison, scope, user agent, case rule, copies,
// memory estimate and rebasing.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriText.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"

#include <algorithm>

namespace {

constexpr DWORD kCatAll = 0xFFFFFFFF;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The host without its first label, when it has at least two dots.
std::wstring_view Domain(std::wstring_view host)
{
    const std::size_t firstDot = host.find(L'.');
    if (firstDot == std::wstring_view::npos || host.find(L'.', firstDot + 1) == std::wstring_view::npos)
        return host;
    return host.substr(firstDot + 1);
}

void ReplaceSpaces(std::wstring& text)
{
    for (std::size_t at = text.find(L' '); at != std::wstring::npos; at = text.find(L' ', at + 3))
        text.replace(at, 1, L"%20");
}

void EncodeFragmentSpaces(std::wstring& fragment)
{
    ReplaceSpaces(fragment);
    LowerInPlace(fragment);
}

std::size_t TextBytes(const std::wstring& text) { return text.capacity() * sizeof(wchar_t); }

}  // namespace

std::unique_ptr<CUri> createEmptyUriOfKind(std::int32_t kind)
{
    switch (kind) {
    case CUri::khttp: return std::make_unique<CHttpUri>();
    case CUri::kmailto: return std::make_unique<CMailtoUri>();
    case CUri::kfile: return std::make_unique<CFileUri>();
    case CUri::kftp: return std::make_unique<CFtpUri>();
    case CUri::kgopher: return std::make_unique<CGopherUri>();
    case CUri::knews: return std::make_unique<CNewsUri>();
    case CUri::ktelnet: return std::make_unique<CTelnetUri>();
    case CUri::knone:
    case CUri::kunknown: return std::make_unique<CUri>();
    default:
        CKirvaRunTime::Warning(kCatAll, L"Unhandled scheme = %d", kind);
        return std::make_unique<CUri>();
    }
}

void CUri::copyFieldsTo(CUri& copy) const
{
    copy.m_strOriginal = m_strOriginal;
    copy.m_strAbsolute = m_strAbsolute;
    copy.m_strKey = m_strKey;
    copy.m_nErrorId = m_nErrorId;
    copy.m_bHasSessionId = m_bHasSessionId;
    copy.m_bCaseInsensitive = m_bCaseInsensitive;
    copy.m_strScheme = m_strScheme;
    copy.m_nKind = m_nKind;
    copy.m_nState = m_nState;
    copy.m_strAuthority = m_strAuthority;
    copy.m_strUserInfo = m_strUserInfo;
    copy.m_strHost = m_strHost;
    copy.m_strPort = m_strPort;
    copy.m_strPath = m_strPath;
    copy.m_strFileName = m_strFileName;
    copy.m_strQuery = m_strQuery;
    copy.m_strFragment = m_strFragment;
    copy.m_nRequestSetId = m_nRequestSetId;
    copy.m_nResponseSetId = m_nResponseSetId;
    copy.m_nOutboundSetId = m_nOutboundSetId;
}

std::unique_ptr<CUri> CUri::clone() const
{
    try {
        std::unique_ptr<CUri> copy = createEmptyUriOfKind(m_nKind);
        copyFieldsTo(*copy);
        // Segments are rebuilt from the copied path (file and address kinds have none).
        if (m_nKind != kfile && m_nKind != kmailto && m_nKind != knews)
            copy->parsePath();
        return copy;
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception thrown in CUri::clone() - Creating invalid URI");
        auto invalid = std::make_unique<CUri>();
        invalid->m_strOriginal = m_strOriginal;
        invalid->m_strAbsolute = m_strAbsolute;
        invalid->m_nErrorId = static_cast<std::uint16_t>(kUriCloneErrorId);
        return invalid;
    }
}

std::unique_ptr<CUri> CHttpUri::clone() const
{
    std::unique_ptr<CUri> copy = CUri::clone();
    if (auto* http = dynamic_cast<CHttpUri*>(copy.get()))
        http->splitQuery();
    return copy;
}

bool CUri::equalsText(std::wstring_view text, unsigned flags) const
{
    const std::unique_ptr<CUri> other = createURIObject(text, {}, m_bCaseInsensitive != 0, false, 0);
    return other && equals(*other, flags);
}

bool CUri::equals(const CUri& other, unsigned flags) const
{
    if (&other == this)
        return true;
    if (other.m_nKind != m_nKind)
        return false;
    if (flags != 0)
        return compose(flags) == other.compose(flags);
    return m_strKey == other.m_strKey;
}

void CUri::applyUserAgent(int /*agent*/) {}

void CHttpUri::applyUserAgent(int agent)
{
    if (agent == 0 || agent == 5) {
        if (m_strAbsolute.find(L' ') != std::wstring::npos)
            setInvalid(506);
    } else if (agent == 4 || agent == 6 || agent == 7) {
        // The segments keep the path as it was parsed.
        if (m_strPath.find(L' ') != std::wstring::npos)
            keepSegmentsApart();
        for (std::wstring* text : {&m_strAbsolute, &m_strAuthority, &m_strUserInfo, &m_strHost, &m_strPath,
                                   &m_strFileName, &m_strQuery})
            ReplaceSpaces(*text);
    }
    EncodeFragmentSpaces(m_strFragment);
}

void CFileUri::applyUserAgent(int /*agent*/) { EncodeFragmentSpaces(m_strFragment); }

bool CUri::isInScope(const CUri& other, unsigned flags, std::wstring_view /*altSite*/) const
{
    if (m_nState == kInvalid || other.m_nState == kInvalid)
        return false;
    if ((flags & kSameKind) && m_nKind != other.m_nKind)
        return false;
    if ((flags & kSameAuthority) && m_strAuthority != other.m_strAuthority)
        return false;
    if (flags & kSameDomain) {
        const std::wstring_view mine = Domain(m_strHost);
        if (mine.empty() || mine != Domain(other.m_strHost))
            return false;
    }
    // Paths compare as their lowered forms when this URI ignores case; the
    // separators and dots the folder is cut at are the same in both forms.
    const bool lower = m_bCaseInsensitive != 0;
    const auto same = [lower](std::wstring_view a, std::wstring_view b) {
        if (!lower)
            return a == b;
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
                   return LowerChar(x) == LowerChar(y);
               });
    };
    const auto withoutTrailingSeparator = [](std::wstring_view path) {
        if (path.size() > 1 && IsSeparator(path.back()))
            path.remove_suffix(1);
        return path;
    };
    const std::wstring_view theirs = other.m_strPath;
    if ((flags & kSamePath) && !same(withoutTrailingSeparator(m_strPath), withoutTrailingSeparator(theirs)))
        return false;
    if (flags & kInFolder) {
        std::wstring_view folder = m_strPath;
        const std::size_t slash = folder.find_last_of(L"/\\");
        const std::size_t dot = folder.rfind(L'.');
        if (slash != std::wstring_view::npos && dot != std::wstring_view::npos && dot > slash)
            folder = folder.substr(0, slash + 1);
        folder = withoutTrailingSeparator(folder);
        if (theirs.size() < folder.size() || !same(theirs.substr(0, folder.size()), folder))
            return false;
        if (folder != L"/" && folder != L"\\" && theirs.size() > folder.size() && !IsSeparator(theirs[folder.size()]))
            return false;
    }
    return true;
}

bool CFileUri::isInScope(const CUri& other, unsigned flags, std::wstring_view altSite) const
{
    if (other.kind() == kfile)
        return CUri::isInScope(other, flags, {});
    if (altSite.empty())
        return false;
    const std::unique_ptr<CUri> site = createURIObject(altSite, {}, m_bCaseInsensitive != 0, false, 0);
    return site && site->isInScope(other, flags, {});
}

void CUri::setCaseInsensitive()
{
    if (m_bCaseInsensitive)
        return;
    m_bCaseInsensitive = 1;
    m_strKey = compose(m_nKind == kfile && m_nState != kValid ? 25 : kLowerPath);
}

void CUri::setCaseSensitive()
{
    if (!m_bCaseInsensitive)
        return;
    m_bCaseInsensitive = 0;
    m_strKey = compose(m_nKind == kfile && m_nState != kValid ? 24 : 0);
}

void CUri::useOriginalAsAbsolute()
{
    if (m_strOriginal == m_strAbsolute)
        return;
    m_strAbsolute = m_strOriginal;
    if (m_nState != kInvalid)
        m_nState = kValid;
    recomputeKey();
}

std::size_t CUri::getMemoryUsage() const
{
    std::size_t bytes = sizeof(*this);
    for (const std::wstring* text :
         {&m_strOriginal, &m_strAbsolute, &m_strKey, &m_strScheme, &m_strAuthority, &m_strUserInfo, &m_strHost,
          &m_strPort, &m_strPath, &m_strFileName, &m_strQuery, &m_strFragment})
        bytes += TextBytes(*text);
    bytes += m_segments.capacity() * sizeof(UriSegment);
    for (const auto& segment : m_segments) {
        bytes += TextBytes(segment.m_strText);
        if (!segment.m_pParamGroups)
            continue;
        for (const auto& group : *segment.m_pParamGroups)
            for (const auto& [name, value] : group.params())
                bytes += sizeof(UriParamGroup::Param) + TextBytes(name) + TextBytes(value);
    }
    return bytes;
}

bool CUri::isValidObject() const
{
    for (const std::wstring* text :
         {&m_strOriginal, &m_strAbsolute, &m_strKey, &m_strScheme, &m_strAuthority, &m_strUserInfo, &m_strHost,
          &m_strPort, &m_strPath, &m_strFileName, &m_strQuery, &m_strFragment})
        if (text->data() == nullptr || text->size() > text->capacity() || (*text)[text->size()] != L'\0')
            return false;
    return true;
}

std::unique_ptr<CUri> CUri::rebase(int mode, const CUri& fromSiteRoot, const CUri& toSiteRoot) const
{
    // A root is taken without a trailing separator (the scan settings keep one).
    const auto rootKey = [](const CUri& root) {
        CStdStr key = root.key();
        if (!key.empty() && IsSeparator(key.back()))
            key.pop_back();
        return key;
    };
    CStdStr rest = m_strAbsolute;
    CStdStr text;
    if (mode == 2) {
        uriUtils::stripSchemeAndHost(rest);
        text = rootKey(toSiteRoot) + rest;
    } else {
        rest.erase(0, std::min(rest.size(), m_strScheme.size() + 3));
        if (rest.starts_with(L"/")) {
            std::wstring from = rootKey(fromSiteRoot);
            uriUtils::stripSchemeAndHost(from);
            rest.erase(0, std::min(rest.size(), from.size() + 1));
            // The separator taken off with the old root goes back in.
            text = rootKey(toSiteRoot);
            if (!text.empty() && !IsSeparator(text.back()) && !rest.empty())
                text += L'/';
            text += rest;
        }
    }
    return createURIObject(text, {}, false, false, 0);
}
