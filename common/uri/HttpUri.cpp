#include "common/uri/Uri.h"
#include "common/uri/UriText.h"
#include "common/util/TextUtils.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> g_sessionHandling{false};

// Lotus database paths carry their file name behind a folder with a dot:
// ".+[/\\]([^.]+\.nsf.*)" without case, written out. Some ".nsf" must
// follow a separator that is not the path's first unit, with no other dot
// between them and at least one unit in between.
bool IsLotusPath(std::wstring_view path)
{
    for (std::size_t dot = path.find(L'.'); dot != std::wstring_view::npos; dot = path.find(L'.', dot + 1)) {
        if (!StartsWithLowered(path.substr(dot + 1), L"nsf"))
            continue;
        for (std::size_t at = dot - 1; at != std::wstring_view::npos && at >= 1 && path[at] != L'.'; --at)
            if ((path[at] == L'/' || path[at] == L'\\') && at + 1 < dot)
                return true;
    }
    return false;
}

// Most texts hold no `from`: the search reads them without writing them back.
void ReplaceAll(std::wstring& text, wchar_t from, wchar_t to)
{
    const std::size_t first = text.find(from);
    if (first != std::wstring::npos)
        std::replace(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(), from, to);
}

}  // namespace

CHttpUri::CHttpUri() = default;

CHttpUri::CHttpUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive,
                   std::uint32_t requestSetId)
{
    m_nRequestSetId = requestSetId;
    m_bCaseInsensitive = caseInsensitive;
    m_strOriginal.assign(text);
    ReplaceAll(m_strOriginal, L'\\', L'/');
    if (m_strOriginal.empty()) {
        m_nKind = knone;
        setInvalid(507);
        return;
    }
    m_nKind = khttp;
    // An absolute form that is the text with its backslashes replaced holds
    // none: it is taken from the text without a search of its own.
    if (absolute.empty() || absolute == std::wstring_view(m_strOriginal)) {
        m_strAbsolute = m_strOriginal;
        m_nState = kValid;
    } else {
        m_strAbsolute.assign(absolute);
        m_nState = kValidWithAbsolute;
        ReplaceAll(m_strAbsolute, L'\\', L'/');
    }
    parse(m_strAbsolute);
    cutAbsoluteAtFragment();
    splitQuery();
    if (m_strPort == L"80")
        m_strPort.clear();
    m_strKey = compose(caseInsensitive ? kLowerPath : 0);
    deriveFileName();
}

CHttpUri::~CHttpUri() { freeQueryGroups(); }

void CHttpUri::deriveFileName()
{
    // A path parse kept as it was (a plain one, without backslashes as the
    // absolute form has none) got its file name there: after the last '/',
    // when a dot follows it, as the rule below would name it.
    if (m_bPlainPath && !m_strFileName.empty())
        return;
    std::size_t lastSeparator = m_strPath.size();
    while (lastSeparator > 0 && m_strPath[lastSeparator - 1] != L'/' && m_strPath[lastSeparator - 1] != L'\\')
        --lastSeparator;
    lastSeparator = lastSeparator == 0 ? std::wstring::npos : lastSeparator - 1;
    const std::size_t firstDot = m_strPath.find(L'.');
    if (lastSeparator != std::wstring::npos && firstDot != std::wstring::npos) {
        if (firstDot > lastSeparator || IsLotusPath(m_strPath))
            m_strFileName.assign(m_strPath, lastSeparator + 1);
    }
    if (m_strFileName.empty())
        m_strFileName = L"<default>";
}

void CHttpUri::splitQuery()
{
    if (m_strQuery.empty())
        return;
    freeQueryGroups();
    const std::wstring_view query(m_strQuery);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = query.find(L';', start);
        UriParamGroup group;
        parseParams(query.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start), group);
        m_queryGroups.push_back(std::move(group));
        if (end == std::wstring_view::npos)
            break;
        start = end + 1;
    }
}

void CHttpUri::freeQueryGroups() { m_queryGroups.clear(); }

CStdStr CHttpUri::composeQuery(unsigned pieceFlags) const
{
    CStdStr out;
    appendQuery(out, pieceFlags);
    return out;
}

void CHttpUri::appendQuery(CStdStr& out, unsigned pieceFlags) const
{
    const unsigned pieces = (pieceFlags & kDecodePieces) ? kDecodePieces : (pieceFlags & kEncodePieces);
    std::vector<std::pair<std::size_t, std::size_t>> written;  // texts of this group, as ranges of out
    written.reserve(8);
    for (std::size_t g = 0; g < m_queryGroups.size(); ++g) {
        written.clear();
        for (const auto& [name, value] : m_queryGroups[g].params()) {
            const std::size_t mark = out.size();
            const bool first = written.empty();
            if (!first)
                out += L'&';
            const std::size_t start = out.size();
            AppendPiece(out, name, pieces, false);
            if (value == L"=") {
                out += L'=';
            } else if (!value.empty()) {
                out += L'=';
                AppendPiece(out, value, pieces, false);
            }
            const std::wstring_view text = std::wstring_view(out).substr(start);
            const bool repeat = std::any_of(written.begin(), written.end(), [&](const auto& range) {
                return std::wstring_view(out).substr(range.first, range.second) == text;
            });
            if (repeat)
                out.erase(mark);
            else
                written.emplace_back(start, out.size() - start);
        }
        if (g + 1 < m_queryGroups.size())
            out += L';';
    }
}

CStdStr CHttpUri::compose(unsigned flags) const
{
    CStdStr out;
    out.reserve(m_strAbsolute.size() + 8);
    composeScheme(out, flags);
    if (!m_strAuthority.empty() && !(flags & kNoAuthority)) {
        out.append(L"//");
        if (!m_strUserInfo.empty()) {
            AppendDecoded(out, m_strUserInfo);
            out += L'@';
        }
        AppendDecoded(out, m_strHost);
        if (!m_strPort.empty()) {
            out += L':';
            AppendDecoded(out, m_strPort);
        }
    }
    if (!m_strPath.empty())
        appendPath(out, flags, kDecodePieces);
    if (!m_strQuery.empty() && !(flags & kNoQuery)) {
        out += L'?';
        appendQuery(out, kDecodePieces);
    }
    composeFragment(out, flags);
    return out;
}

void CHttpUri::setCookieContext(std::uint32_t requestSetId, std::uint32_t responseSetId, std::uint32_t outboundSetId)
{
    m_nRequestSetId = requestSetId;
    m_nResponseSetId = responseSetId;
    m_nOutboundSetId = outboundSetId;
}

void CHttpUri::enableSessionHandling(bool on) { g_sessionHandling.store(on, std::memory_order_relaxed); }

bool CHttpUri::sessionHandlingEnabled() { return g_sessionHandling.load(std::memory_order_relaxed); }
