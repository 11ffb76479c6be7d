#include "common/webio/Charsets.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "platform/core/TextConv.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

namespace {

struct CharsetRow
{
    const wchar_t* name;
    int codePage;
    int family;
};

// In this order; a name listed twice keeps its first row.
const CharsetRow kCharsetRows[] = {
    {L"ASMO-708", 708, 1256}, {L"DOS-720", 720, 1256}, {L"iso-8859-6", 28596, 1256},
    {L"x-mac-arabic", 10004, 1256}, {L"windows-1256", 1256, 1256}, {L"ibm775", 775, 1257},
    {L"iso-8859-4", 28594, 1257}, {L"windows-1257", 1257, 1257}, {L"ibm852", 852, 1250},
    {L"iso-8859-2", 28592, 1250}, {L"x-mac-ce", 10029, 1250}, {L"windows-1250", 1250, 1250},
    {L"EUC-CN", 51936, 936}, {L"gb2312", 936, 936}, {L"hz-gb-2312", 52936, 936},
    {L"x-mac-chinesesimp", 10008, 936}, {L"big5", 950, 950}, {L"x-Chinese-CNS", 20000, 950},
    {L"x-Chinese-Eten", 20002, 950}, {L"x-mac-chinesetrad", 10002, 950}, {L"cp866", 866, 1251},
    {L"iso-8859-5", 28595, 1251}, {L"koi8-r", 20866, 1251}, {L"koi8-u", 21866, 1251},
    {L"x-mac-cyrillic", 10007, 1251}, {L"windows-1251", 1251, 1251}, {L"x-Europa", 29001, 1252},
    {L"x-IA5-German", 20106, 1252}, {L"ibm737", 737, 1253}, {L"iso-8859-7", 28597, 1253},
    {L"x-mac-greek", 10006, 1253}, {L"windows-1253", 1253, 1253}, {L"ibm869", 869, 1253},
    {L"DOS-862", 862, 1255}, {L"iso-8859-8-i", 38598, 1255}, {L"iso-8859-8", 28598, 1255},
    {L"x-mac-hebrew", 10005, 1255}, {L"windows-1255", 1255, 1255}, {L"x-EBCDIC-Arabic", 20420, 1256},
    {L"x-EBCDIC-CyrillicRussian", 20880, 1251}, {L"x-EBCDIC-CyrillicSerbianBulgarian", 21025, 1251},
    {L"x-EBCDIC-DenmarkNorway", 20277, 1252}, {L"x-ebcdic-denmarknorway-euro", 1142, 1252},
    {L"x-EBCDIC-FinlandSweden", 20278, 1252}, {L"x-ebcdic-finlandsweden-euro", 1143, 1252},
    {L"x-ebcdic-finlandsweden-euro", 1143, 1252}, {L"x-ebcdic-france-euro", 1147, 1252},
    {L"x-EBCDIC-Germany", 20273, 1252}, {L"x-ebcdic-germany-euro", 1141, 1252},
    {L"x-EBCDIC-GreekModern", 875, 1253}, {L"x-EBCDIC-Greek", 20423, 1253}, {L"x-EBCDIC-Hebrew", 20424, 1255},
    {L"x-EBCDIC-Icelandic", 20871, 1252}, {L"x-ebcdic-icelandic-euro", 1149, 1252},
    {L"x-ebcdic-international-euro", 1148, 1252}, {L"x-EBCDIC-Italy", 20280, 1252},
    {L"x-ebcdic-italy-euro", 1144, 1252}, {L"x-EBCDIC-JapaneseAndKana", 50930, 932},
    {L"x-EBCDIC-JapaneseAndJapaneseLatin", 50939, 932}, {L"x-EBCDIC-JapaneseAndUSCanada", 50931, 932},
    {L"x-EBCDIC-JapaneseKatakana", 20290, 932}, {L"x-EBCDIC-KoreanAndKoreanExtended", 50933, 949},
    {L"x-EBCDIC-KoreanExtended", 20833, 949}, {L"CP870", 870, 1250}, {L"x-EBCDIC-SimplifiedChinese", 50935, 936},
    {L"x-EBCDIC-Spain", 20284, 1252}, {L"x-ebcdic-spain-euro", 1145, 1252}, {L"x-EBCDIC-Thai", 20838, 874},
    {L"x-EBCDIC-TraditionalChinese", 50937, 950}, {L"CP1026", 1026, 1254}, {L"x-EBCDIC-Turkish", 20905, 1254},
    {L"x-EBCDIC-UK", 20285, 1252}, {L"x-ebcdic-uk-euro", 1146, 1252}, {L"ebcdic-cp-us", 37, 1252},
    {L"x-ebcdic-cp-us-euro", 1140, 1252}, {L"ibm861", 861, 1252}, {L"x-mac-icelandic", 10079, 1252},
    {L"x-iscii-as", 57006, 57006}, {L"x-iscii-be", 57003, 57003}, {L"x-iscii-de", 57002, 57002},
    {L"x-iscii-gu", 57010, 57010}, {L"x-iscii-ka", 57008, 57008}, {L"x-iscii-ma", 57009, 57009},
    {L"x-iscii-or", 57007, 57007}, {L"x-iscii-pa", 57011, 57011}, {L"x-iscii-ta", 57004, 57004},
    {L"x-iscii-te", 57005, 57005}, {L"euc-jp", 51932, 932}, {L"iso-2022-jp", 50220, 932},
    {L"iso-2022-jp", 50222, 932}, {L"csISO2022JP", 50221, 932}, {L"x-mac-japanese", 10001, 932},
    {L"shift_jis", 932, 932}, {L"ks_c_5601-1987", 949, 949}, {L"euc-kr", 51949, 949},
    {L"iso-2022-kr", 50225, 949}, {L"Johab", 1361, 1361}, {L"x-mac-korean", 10003, 949},
    {L"iso-8859-3", 28593, 1254}, {L"iso-8859-15", 28605, 1252}, {L"x-IA5-Norwegian", 20108, 1252},
    {L"IBM437", 437, 1252}, {L"x-IA5-Swedish", 20107, 1252}, {L"windows-874", 874, 874},
    {L"ibm857", 857, 1254}, {L"iso-8859-9", 28599, 1254}, {L"x-mac-turkish", 10081, 1254},
    {L"windows-1254", 1254, 1254}, {L"unicode", 1200, 1200}, {L"unicodeFFFE", 1201, 1200},
    {L"utf-7", 65000, 1200}, {L"utf-8", 65001, 1200}, {L"us-ascii", 20127, 1252},
    {L"windows-1258", 1258, 1258}, {L"ibm850", 850, 1252}, {L"x-IA5", 20105, 1252},
    {L"iso-8859-1", 28591, 1252}, {L"macintosh", 10000, 1252}, {L"Windows-1252", 1252, 1252},
};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether the bytes hold the lower-case ASCII word in any case. The word's
// letter at `anchor` is found by memchr in each of its cases, not byte by
// byte: a letter that pages seldom hold gives few places to compare.
bool HoldsAsciiNoCase(const char* begin, const char* end, std::string_view lowerWord, std::size_t anchor)
{
    if (lowerWord.empty())
        return true;
    if (static_cast<std::size_t>(end - begin) < lowerWord.size())
        return false;
    // The anchor letter stands in [first, last] when the whole word fits.
    const char* first = begin + anchor;
    const char* last = end - (lowerWord.size() - anchor);
    const auto whole = [&](const char* at) {
        for (std::size_t k = 0; k < lowerWord.size(); ++k)
            if (AsciiLower(at[k]) != lowerWord[k])
                return false;
        return true;
    };
    const char lower = lowerWord[anchor];
    const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - ('a' - 'A')) : lower;
    for (const char letter : {lower, upper}) {
        for (const char* at = first; at <= last;) {
            const auto* hit = static_cast<const char*>(std::memchr(at, letter, static_cast<std::size_t>(last - at) + 1));
            if (!hit)
                break;
            if (whole(hit - anchor))
                return true;
            at = hit + 1;
        }
        if (upper == lower)
            break;
    }
    return false;
}

// Case-insensitive narrow expressions (Perl syntax: escapes in brackets and character
// classes are on, and a dot also matches line ends). A page declares its charset
//   in a meta element   <\s*meta[^>]+http-equiv\s*=\s*"\s*content-type\s*"\s+content\s*=\s*"[^"]*charset\s*=\s*([^ "]+)\s*"[^>]*>
//   or else in a tag of its head, <head[^<>]*>(.*)</head[^<>]*>, comments skipped
//   ((<!--.*?-->)|(<[^<>]*>)), as charset\s*=\s*['"]?\s*([^\s'"<>]*).
// Searched as written, those expressions read on to the end of the page from every
// start that fails (unclosed heads, unclosed comments, unfinished meta elements), so
// a page of a few hundred kilobytes takes seconds. The searches below keep only the
// bounded parts as expressions and find the far ends (the first '>', the last closing
// head tag, the end of a comment) once for all the starts that share them.
struct CharsetExpressions
{
    static constexpr boost::regex::flag_type kFlags = boost::regex::perl | boost::regex::icase;
    const boost::regex metaStart{boost::regex("<\\s*meta", kFlags)};
    // From http-equiv to the quote that closes the content attribute.
    const boost::regex metaRest{boost::regex(
        "http-equiv\\s*=\\s*\"\\s*content-type\\s*\"\\s+content\\s*=\\s*\"[^\"]*charset\\s*=\\s*([^ \"]+)\\s*\"",
        kFlags)};
    const boost::regex charset{boost::regex("charset\\s*=\\s*['\"]?\\s*([^\\s'\"<>]*)", kFlags)};
};

const CharsetExpressions& Expressions()
{
    static const CharsetExpressions expressions;
    return expressions;
}

// The charset of the first meta element that declares one. Its http-equiv is the
// last one before the element's first '>' from which the declaration reads on, and
// a '>' must follow the declaration. Meta starts nested in one another share that
// first '>', and so the http-equiv found for it.
bool MetaCharset(const char* begin, const char* end, std::string& found)
{
    // Every declaration reads from an http-equiv; most pages have none, and
    // their meta elements need no expression.
    constexpr std::string_view kHttpEquiv = "http-equiv";
    constexpr std::size_t kRareLetter = kHttpEquiv.find('q');
    if (!HoldsAsciiNoCase(begin, end, kHttpEquiv, kRareLetter))
        return false;
    const auto& ex = Expressions();
    const char* lastGt = std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(begin), '>').base();
    if (lastGt == begin)
        return false;
    --lastGt;
    boost::cmatch start, rest;
    const char* gt = nullptr;
    const char* foundAt = nullptr;
    std::string charset;
    for (const char* from = begin; boost::regex_search(from, end, start, ex.metaStart); from = start[0].first + 1) {
        const char* afterName = start[0].second;
        if (!gt || gt < afterName) {
            gt = std::find(afterName, end, '>');
            if (gt == end)
                return false;
            foundAt = nullptr;
            // At least one character stands between "meta" and http-equiv.
            for (const char* at = gt; !foundAt && --at > afterName;) {
                if ((*at == 'h' || *at == 'H') && boost::regex_search(at, end, rest, ex.metaRest, boost::match_continuous) &&
                    rest[0].second <= lastGt) {
                    foundAt = at;
                    charset = rest.str(1);
                }
            }
        }
        if (foundAt && foundAt > afterName) {
            found = charset;
            return true;
        }
    }
    return false;
}

// Past the '>' of a head tag (`<head[^<>]*>` or `</head[^<>]*>`, by the
// opening given) that starts at `at`; null when none starts there.
const char* HeadTagEnd(const char* at, const char* end, std::string_view lowerOpening)
{
    if (!StartsWithNoCase(std::string_view(at, static_cast<std::size_t>(end - at)), lowerOpening))
        return nullptr;
    const char* stop = std::find_if(at + lowerOpening.size(), end, [](char c) { return c == '<' || c == '>'; });
    return stop != end && *stop == '>' ? stop + 1 : nullptr;
}

constexpr std::string_view kHeadOpening = "<head";
constexpr std::string_view kHeadClosing = "</head";

// The first '<' from `from` on that begins a head tag of the opening given,
// with the end of that tag; nulls when none does.
std::pair<const char*, const char*> FirstHeadTag(const char* from, const char* end, std::string_view lowerOpening)
{
    for (const char* at = from; at < end; ++at) {
        at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
        if (!at)
            break;
        if (const char* tagEnd = HeadTagEnd(at, end, lowerOpening))
            return {at, tagEnd};
    }
    return {nullptr, nullptr};
}

// The last closing head tag that starts at or after `from`, which begins one.
// From the end back, '<' by '<' (memrchr finds each).
const char* LastHeadClosing(const char* from, const char* end)
{
    for (const char* at = end; at > from;) {
        at = static_cast<const char*>(::memrchr(from, '<', static_cast<std::size_t>(at - from)));
        if (HeadTagEnd(at, end, kHeadClosing))
            return at;
    }
    return from;
}

// The first charset= in a tag from content to contentEnd, comments skipped:
// true when found, false when none is there, none (the walk given up) when
// it reaches a '<' at or after giveUpAt.
std::optional<bool> CharsetInTags(const char* content, const char* contentEnd, const char* giveUpAt, std::string& found)
{
    static constexpr std::string_view kCommentOpening = "<!--";
    static constexpr std::string_view kCommentClosing = "-->";
    // The first "-->" at or after askedFrom (contentEnd when there is none).
    const char* askedFrom = nullptr;
    const char* commentClosing = nullptr;
    for (const char* at = std::find(content, contentEnd, '<');;) {
        if (at >= giveUpAt)
            return std::nullopt;
        if (at == contentEnd)
            return false;
        if (std::string_view(at, static_cast<std::size_t>(contentEnd - at)).starts_with(kCommentOpening)) {
            const char* after = at + kCommentOpening.size();
            if (!askedFrom || after < askedFrom || after > commentClosing) {
                askedFrom = after;
                commentClosing = std::search(after, contentEnd, kCommentClosing.begin(), kCommentClosing.end());
            }
            if (commentClosing != contentEnd) {
                at = std::find(commentClosing + kCommentClosing.size(), contentEnd, '<');
                continue;
            }
        }
        const char* close = std::find_if(at + 1, contentEnd, [](char c) { return c == '<' || c == '>'; });
        if (close == contentEnd)
            return false;
        if (*close == '<') {
            at = close;
            continue;
        }
        boost::cmatch charset;
        if (boost::regex_search(at, close + 1, charset, Expressions().charset)) {
            found = charset.str(1);
            return true;
        }
        at = std::find(close + 1, contentEnd, '<');
    }
}

// The first charset= in a tag of the head, comments skipped; false when none.
// The head runs from the end of the first opening tag to the last closing tag
// after it, which only a search from the page's end back over every tag of
// the body finds. A walk to the page's end that finds a declaration before
// the first closing tag finds what the walk over the head finds (the head
// reaches at least that far, and every search on the way ended before it);
// only a walk that gets past it needs the head's true end.
bool CharsetInHeads(const char* begin, const char* end, std::string& found)
{
    const char* content = FirstHeadTag(begin, end, kHeadOpening).second;
    if (!content)
        return false;
    const char* firstClosing = FirstHeadTag(content, end, kHeadClosing).first;
    if (!firstClosing)
        return false;
    if (const std::optional<bool> early = CharsetInTags(content, end, firstClosing, found))
        return *early;
    return *CharsetInTags(content, LastHeadClosing(firstClosing, end), end, found);
}

}  // namespace

CharsetTable::CharsetTable()
{
    for (const auto& row : kCharsetRows) {
        CStdStr name = row.name;
        m_charsets.emplace(name.MakeLower(), std::make_pair(row.codePage, row.family));
    }
}

const CharsetTable& CharsetTable::getInstance()
{
    static const CharsetTable table;
    return table;
}

bool CharsetTable::lookup(const CStdStr& name, int* codePage, int* familyCodePage) const
{
    CStdStr key = name;
    auto it = m_charsets.find(key.MakeLower());
    if (it == m_charsets.end())
        return false;
    if (codePage)
        *codePage = it->second.first;
    if (familyCodePage)
        *familyCodePage = it->second.second;
    return true;
}

void DetectHtmlCharset(CStdStr& charset, const char* body)
{
    charset.clear();
    if (!body)
        return;
    const char* end = body + std::strlen(body);
    std::string found;
    try {
        if (!MetaCharset(body, end, found) || found.empty())
            CharsetInHeads(body, end, found);
    } catch (const std::exception& e) {
        // Pathological pages can exceed the matcher's limits; they then declare nothing.
        CKirvaRunTime::Warning(0x2000, L"Charset detection failed: %S", e.what());
        found.clear();
    }
    charset = kirva::AnsiToWide(found);
}
