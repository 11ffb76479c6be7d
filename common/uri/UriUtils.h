// Operations on URI texts: splitting into the five components of RFC 2396,
// resolving a reference against a base and a site root, cleaning link texts
// found in pages, percent coding, the session-id rules and pattern matching.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

class CUri;

namespace uriUtils {

// The log category of resolveRelativePath's traces.
constexpr DWORD kCatResolveTrace = 0x4000000;

enum UriComponent { kscheme = 0, kauthority = 1, kpath = 2, kquery = 3, kfragment = 4 };
using UriComponents = std::array<CStdStr, 5>;
using UriComponentViews = std::array<std::wstring_view, 5>;

// The five components as views into text (which every text splits into).
void splitUri(std::wstring_view text, UriComponentViews& components);

// 1 when the text splits (every text does), -2 after an exception.
int parseUri(std::wstring_view text, UriComponents& components);
int parseUriString(const wchar_t* text, UriComponents& components);

// Status bits of resolveRelativePath.
enum : int {
    kResolveFailed = 0x01,
    kResolveSameDocument = 0x04,
    kResolveAlreadyAbsolute = 0x08,
    kResolveNoScheme = 0x20,
    // Any of these makes the result unusable.
    kResolveFailureMask = 0x01 | 0x02 | 0x10 | 0x20,
};
// The result is built while the texts are read: it is never one of them.
int resolveRelativePath(std::wstring_view base, std::wstring_view relative, CStdStr& result,
                        std::wstring_view siteRoot);
// The same against a base already split (by CBaseSplit).
int resolveRelativePath(const UriComponentViews& baseParts, std::wstring_view relative, CStdStr& result,
                        std::wstring_view siteRoot);

// The split of the last base a page's links were resolved against, made
// again only for another text: most links of a page share one base. A copy
// starts empty, as its views could not point into another's text.
class CBaseSplit
{
public:
    CBaseSplit() = default;
    CBaseSplit(const CBaseSplit&) {}
    CBaseSplit& operator=(const CBaseSplit&);
    const UriComponentViews& of(std::wstring_view base);
    // Whether the last base is a plain text (isPlainText).
    bool plain() const { return m_plain; }

private:
    std::wstring m_text;
    UriComponentViews m_parts;  // into m_text
    bool m_plain = true;  // of the empty text
};

// Cleans a link text in place; true when anything was removed or replaced.
bool cleanUri(CStdStr& text, bool convertEntities);
// False when cleanUri would leave the text as it is (most links).
bool needsCleaning(std::wstring_view text);
// Printable ASCII without blanks, '%' and the characters cleaning converts
// or removes: nothing made of such texts' pieces and the separators of a
// URI ('/', ':', '?', '#') needs cleaning, nor does the text itself.
bool isPlainText(std::wstring_view text);
// Counts of removed characters; -1 for an empty text.
int removeControlCharacters(std::wstring& text);
int removeTheseCharactersFromString(std::wstring_view characters, std::wstring& text);
bool collapseSpaces(std::wstring& text);
bool convertEntitiesToChar(std::wstring& text);
bool convertEntityNumbersToChar(std::wstring& text);

// Removes the file name after the last separator when it holds a dot.
bool removeFileName(std::wstring& path);
// Keeps the text from the first '/' after "://" on.
bool stripSchemeAndHost(std::wstring& text);

// %XX to the single UTF-16 unit U+00XX; anything else is copied.
void percentDecode(std::wstring& text);
// Each unit by its low byte: '$', '.', digits and ASCII letters as they are,
// everything else as "%xx".
void percentEncode(std::wstring& text);

// Session-id rules: "name|delimiter|scope||" entries; replaces the process's rules.
void setSessionIdRules(const wchar_t* text);
bool hasSessionIdRules();
struct SessionIdRule
{
    CStdStr m_strName;
    CStdStr m_strDelimiter;
    CStdStr m_strScope;  // wildcard pattern for the path, ending with '*'
    CStdStr m_strSearch;
};
struct SessionIdLookup
{
    SessionIdRule rule;
    std::size_t position = std::wstring::npos;  // npos: no rule decides
    bool found() const { return position != std::wstring::npos; }
};
SessionIdLookup findSessionIdRule(std::wstring_view parameter, std::wstring_view path, bool caseSensitive);

// Pattern types of uriMatches.
enum : int { kPatternStandard = 0, kPatternRegex = 1 };
// Whether the URI matches a wildcard (type 0) or regular-expression (type 1)
// pattern; prefix (may be empty) is a site-root path to take off the target.
bool uriMatches(const CUri& uri, std::wstring_view pattern, int type, unsigned expressionFlags,
                std::wstring_view prefix);

}  // namespace uriUtils
