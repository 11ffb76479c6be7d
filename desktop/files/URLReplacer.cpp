#include "desktop/files/URLReplacer.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"
#include "desktop/LogCategories.h"

#include <algorithm>
#include <boost/regex.hpp>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

namespace kirva::desktop {

namespace {

// Case-insensitive Perl syntax: escapes inside bracket lists and named
// character classes are always on in it, and nothing else is asked for.
constexpr auto kSyntax = boost::regex::perl | boost::regex::icase;

// The pairs of adjacent characters of a text, hashed into 1024 bits: a key
// whose pairs are not all there cannot occur in the text.
class PairSet
{
public:
    static unsigned Hash(unsigned char a, unsigned char b) { return (a * 31u + b) & 1023u; }
    void clear() { std::fill(std::begin(m_bits), std::end(m_bits), 0); }
    void add(unsigned hash) { m_bits[hash >> 6] |= std::uint64_t(1) << (hash & 63); }
    bool has(unsigned hash) const { return (m_bits[hash >> 6] >> (hash & 63)) & 1; }

private:
    std::uint64_t m_bits[16] = {};
};

struct ElementExpression
{
    std::string_view key;
    boost::regex expression;
    std::vector<unsigned> pairs;  // PairSet hashes of the key
    std::string opening;          // "<" and the element's name, where every match starts
};

// The expressions, compiled once for the process (the table in key order).
struct Expressions
{
    boost::regex startTag{"<[^!|^/)]([^>]+)>", kSyntax};
    std::vector<ElementExpression> elements;
    Expressions()
    {
        static const char* const table[][2] = {
            {"a ", R"(<a\s*((?:href|urn)\s*=\s*["']([^'"]+)["']))"},
            {"applet", R"(<applet\s*((?:code|codebase|archive|src)\s*=\s*["']([^'"]+)["']))"},
            {"area", R"(<area\s*(href\s*=\s*["']([^'"]+)["']))"},
            {"base", R"(<base\s*(href\s*=\s*["']([^'"]+)["']))"},
            {"bgsound", R"(<bgsound\s*(src\s*=\s*["']([^'"]+)["']))"},
            {"blockquote", R"(<blockquote\s*(cite\s*=\s*["']([^'"]+)["']))"},
            {"body", R"(<body\s*(background\s*=\s*["']([^'"]+)["']))"},
            {"del", R"(<del\s*(cite\s*=\s*["']([^'"]+)["']))"},
            {"embed", R"(<embed\s*((?:code|codebase|src|pluginspage)\s*=\s*["']([^'"]+)["']))"},
            {"form", R"(<form\s*(action\s*=\s*["']([^'"]+)["']))"},
            {"frame", R"(<frame\s*(src\s*=\s*["']([^'"]+)["']))"},
            {"head", R"(<head\s*(profile\s*=\s*["']([^'"]+)["']))"},
            {"hr", R"(<hr\s*(src\s*=\s*["']([^'"]+)["']))"},
            {"html", R"(<html\s*(version\s*=\s*["']([^'"]+)["']))"},
            {"iframe", R"(<iframe\s*((?:longdesc|src)\s*=\s*["']([^'"]+)["']))"},
            {"ilayer", R"(<ilayer\s*((?:background|src)\s*=\s*["']([^'"]+)["']))"},
            {"img", R"(<img\s*((?:longdesc|src|dynsrc|lowsrc)\s*=\s*["']([^'"]+)["']))"},
            {"input", R"(<input\s*((?:src|usemap|borderimage)\s*=\s*["']([^'"]+)["']))"},
            {"ins", R"(<ins\s*(cite\s*=\s*["']([^'"]+)["']))"},
            {"isindex", R"(<isindex\s*(href\s*=\s*["']([^'"]+)["']))"},
            {"layer", R"(<layer\s*((?:background|src)\s*=\s*["']([^'"]+)["']))"},
            {"link", R"(<link\s*(href\s*=\s*["']([^'"]+)["']))"},
            {"meta", R"(<meta\s*[^>]*(url\s*=\s*([^'"]+)['"]))"},
            {"object", R"(<object\s*((?:archive|codebase|usemap)\s*=\s*["']([^'"]+)["']))"},
            {"script", R"(<script\s*(src\s*=\s*["']([^'"]+)["']))"},
            {"table", R"(<table\s*(background\s*=\s*["']([^'"]+)["']))"},
            {"td", R"(<td\s*(background\s*=\s*["']([^'"]+)["']))"},
            {"th", R"(<th\s*(background\s*=\s*["']([^'"]+)["']))"},
        };
        elements.reserve(std::size(table));
        for (const auto& row : table) {
            const std::string_view key = row[0];
            ElementExpression element{key, boost::regex(row[1], kSyntax), {},
                                      "<" + std::string(key.substr(0, key.find(' ')))};
            for (std::size_t i = 0; i + 1 < element.key.size(); ++i)
                element.pairs.push_back(PairSet::Hash(static_cast<unsigned char>(element.key[i]),
                                                      static_cast<unsigned char>(element.key[i + 1])));
            elements.push_back(std::move(element));
        }
    }
};

const Expressions& CompiledExpressions()
{
    static const Expressions expressions;
    return expressions;
}

// The lowered copy of a tag and the pairs of its characters.
void LowerAscii(std::string_view text, std::string& lower, PairSet& pairs)
{
    lower.assign(text);
    pairs.clear();
    unsigned char previous = 0;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        const auto current = static_cast<unsigned char>(c);
        if (&c != lower.data())
            pairs.add(PairSet::Hash(previous, current));
        previous = current;
    }
}

CStdStr Wide(const std::string& narrow)
{
    CStdStr wide;
    AssignAnsiToWide(wide, narrow.c_str());
    return wide;
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A local folder names the site by its file URI.
CStdStr RootUri(const std::string& siteRoot)
{
    CStdStr root = Wide(siteRoot);
    if (!root.empty() && root[0] == L'/')
        root = CStdStr(L"file://") + root;
    if (!root.empty() && !IsSeparator(root.back()))
        root += L'/';
    return root;
}

// The page's own URI: an absolute local path as a file URI, else resolved
// below the site root.
CStdStr PageUri(const CStdStr& root, const std::string& pagePath)
{
    if (!pagePath.empty() && pagePath[0] == '/')
        return CStdStr(L"file://") + Wide(pagePath);
    CStdStr page;
    uriUtils::resolveRelativePath(root, Wide(pagePath), page, root);
    return page;
}

bool IsAscii(std::wstring_view text)
{
    for (wchar_t c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool EndsWithNoCase(std::string_view text, std::wstring_view tail)
{
    if (tail.size() > text.size())
        return false;
    const std::string_view end = text.substr(text.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char a = end[i];
        const auto b = static_cast<char>(tail[i]);
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a) != lower(b) && !(IsSeparator(static_cast<wchar_t>(a)) && IsSeparator(tail[i])))
            return false;
    }
    return true;
}

// The last segment of a target's path, lowered, without a trailing separator.
std::string LastSegment(std::wstring_view path)
{
    while (!path.empty() && IsSeparator(path.back()))
        path.remove_suffix(1);
    const std::size_t slash = path.find_last_of(L"/\\");
    const std::wstring_view segment = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
    std::string lower;
    for (wchar_t c : segment) {
        if (c >= 0x80)
            return std::string();
        lower.push_back(static_cast<char>(c >= L'A' && c <= L'Z' ? c + 32 : c));
    }
    return lower;
}

// Whether a link (lowered) may name a file whose last segment is the given
// one, without resolving it. A link that cleaning or decoding could change,
// or that ends in a dot segment, is always resolved.
bool MayNameFile(std::string_view link, std::string_view segment)
{
    for (char c : link)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '%' || c == '&')
            return true;
    link = link.substr(0, link.find_first_of("?#"));
    while (!link.empty() && (link.back() == '/' || link.back() == '\\'))
        link.remove_suffix(1);
    const std::size_t slash = link.find_last_of("/\\");
    const std::string_view last = slash == std::string_view::npos ? link : link.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return true;
    return last == segment;
}

}  // namespace

URLReplacer::URLReplacer(IFileSystem& fs) : m_fs(fs) {}

bool URLReplacer::LoadFile(const std::string& path)
{
    std::string content;
    if (!m_fs.Exists(path) || !m_fs.ReadFile(path, content))
        return false;
    m_strText = std::move(content);
    // Such a page would be cut at its first NUL byte or mangled: it is left alone.
    const bool utf16 = m_strText.size() >= 2 && ((m_strText[0] == '\xFF' && m_strText[1] == '\xFE') ||
                                                 (m_strText[0] == '\xFE' && m_strText[1] == '\xFF'));
    m_bRefused = utf16 || std::memchr(m_strText.data(), 0, m_strText.size()) != nullptr;
    m_strOutput.clear();
    m_bBuilt = false;
    m_strPath = path;
    return true;
}

URLReplacer::Spans URLReplacer::FindLinks(const std::string& target, const std::string& siteRoot,
                                          bool targetIsFolder) const
{
    Spans spans;
    if (m_bRefused)
        return spans;
    const Expressions& expressions = CompiledExpressions();
    const CStdStr root = RootUri(siteRoot);
    const CStdStr pageUri = PageUri(root, m_strPath);
    const CStdStr wideTarget = Wide(target);
    // Paths on this system differ by case: the target is compared without
    // case, as the links are lowered before the comparison.
    const std::unique_ptr<CUri> targetUri = createURIObject(root, wideTarget, true, false, 0);
    if (!targetUri)
        return spans;
    std::wstring_view folderPath = targetUri->path();
    while (folderPath.size() > 1 && IsSeparator(folderPath.back()))
        folderPath.remove_suffix(1);
    const bool rootFolder = folderPath.size() == 1 && IsSeparator(folderPath[0]);
    // Most links of a page name other files: in file mode those are passed over before any URI is made.
    const std::string targetSegment = targetIsFolder ? std::string() : LastSegment(targetUri->path());
    uriUtils::CBaseSplit base;
    const CStdStr wideNone;

    const char* const begin = m_strText.data();
    const char* const end = begin + m_strText.size();
    boost::cmatch tagMatch;
    std::string lowerTag;
    PairSet tagPairs;
    const char* at = begin;
    while (at < end && boost::regex_search(at, end, tagMatch, expressions.startTag)) {
        const std::size_t tagPos = static_cast<std::size_t>(tagMatch[0].first - begin);
        LowerAscii(std::string_view(tagMatch[0].first, static_cast<std::size_t>(tagMatch[0].length())), lowerTag,
                   tagPairs);
        at = tagMatch[0].second;
        for (const ElementExpression& element : expressions.elements) {
            if (!std::all_of(element.pairs.begin(), element.pairs.end(),
                             [&tagPairs](unsigned hash) { return tagPairs.has(hash); }) ||
                lowerTag.find(element.key) == std::string::npos)
                continue;
            CKirvaRunTime::Trace(kCatG01, L"Found element type:%s in tag: %s", element.key, lowerTag);
            if (lowerTag.find(element.opening) == std::string::npos)
                continue;
            bool matched = false;
            for (boost::sregex_iterator it(lowerTag.begin(), lowerTag.end(), element.expression), last; it != last;
                 ++it) {
                matched = true;
                const boost::smatch& m = *it;
                try {
                    const std::string linkText = m.str(2);
                    if (!targetSegment.empty() && !MayNameFile(linkText, targetSegment))
                        continue;
                    CStdStr cleaned = Wide(linkText);
                    uriUtils::cleanUri(cleaned, true);
                    CStdStr resolved;
                    const int status = uriUtils::resolveRelativePath(base.of(pageUri), cleaned, resolved, root);
                    if (status & uriUtils::kResolveFailureMask)
                        continue;
                    LowerInPlace(resolved);
                    const std::unique_ptr<CUri> linkUri = createURIObject(cleaned, resolved, false, false, 0);
                    if (!linkUri)
                        continue;
                    std::size_t length = linkText.size();
                    if (!targetIsFolder) {
                        if (!targetUri->isInScope(*linkUri, CUri::kSamePath, wideNone))
                            continue;
                    } else {
                        if (rootFolder || !targetUri->isInScope(*linkUri, CUri::kInFolder, wideNone))
                            continue;
                        // The leading part of the link that names the folder: the text
                        // less what its resolved path holds after the folder.
                        const std::wstring_view rest = std::wstring_view(linkUri->path()).substr(folderPath.size());
                        std::string_view written(linkText);
                        written = written.substr(0, written.find_first_of("?#"));
                        if (!IsAscii(rest) || !EndsWithNoCase(written, rest))
                            continue;
                        length = written.size() - rest.size();
                    }
                    CKirvaRunTime::Trace(kCatG06, L"URLReplacer found url (%s) to be replaced in file: %s ",
                                         linkUri->absolute(), m_strPath);
                    spans.emplace_back(tagPos + static_cast<std::size_t>(m.position(2)), length);
                } catch (...) {
                    // One link that cannot be read does not stop the page.
                }
            }
            if (matched)
                CKirvaRunTime::Trace(kCatG01, L"matched elementtype: %s in tag: %s ", element.key, lowerTag);
        }
    }
    return spans;
}

int URLReplacer::ReplaceLinks(const std::string& target, const std::string& newLink, const std::string& siteRoot,
                              bool targetIsFolder)
{
    Spans spans = FindLinks(target, siteRoot, targetIsFolder);
    // Spans of one tag come in element-key order: the output is built in page order.
    std::sort(spans.begin(), spans.end());
    m_strOutput.clear();
    m_bBuilt = false;
    if (spans.empty())
        return 0;
    m_strOutput.reserve(m_strText.size() + spans.size() * newLink.size());
    std::size_t from = 0;
    int replaced = 0;
    for (const auto& [position, length] : spans) {
        // Two element keys may find the same attribute; each text is replaced once.
        if (position < from || (replaced > 0 && position == from && length == 0))
            continue;
        m_strOutput.append(m_strText, from, position - from);
        m_strOutput += newLink;
        from = position + length;
        ++replaced;
    }
    m_strOutput.append(m_strText, from, std::string::npos);
    m_bBuilt = true;
    return replaced;
}

int URLReplacer::CountLinks(const std::string& target, const std::string& siteRoot)
{
    return static_cast<int>(FindLinks(target, siteRoot, false).size());
}

bool URLReplacer::SaveFile(const std::string& path)
{
    if (m_bRefused || !m_bBuilt)
        return false;
    return WriteFileAtomic(m_fs, path, m_strOutput);
}

}  // namespace kirva::desktop
