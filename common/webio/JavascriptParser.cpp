#include "common/webio/JavascriptParser.h"

#include "common/runtime/KirvaRunTime.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

// The links are those of three expressions:
//   script element  <\s*script[^>]*>(.*?)<\s*/script\s*>   (1: the body)
//   src attribute   <\s*script[^>]* src\s*=\s*['"]([^'">]*)['"]\s*[^+>]*>   (1: the address)
//   link in code    a line comment (skipped), or .href, .location, .src, .hash, .anchor,
//                   .link, .load or .replace given a quoted constant by "=" or "(" in a
//                   statement that ends at a line end or ';' with no '+' before it, or
//                   window.open's quoted first argument.
// Matched as written, each of them reads on to the end of the text from every candidate
// start that fails (a page of unclosed script tags, code of unfinished assignments), so
// a few hundred kilobytes take minutes. Here the expressions keep only their bounded
// heads; the parts that may run far (to the first '>', to the closing tag, to the end
// of the statement) are found once and shared by every start that reaches them.
namespace {

// Case-insensitive Perl syntax: escapes in brackets and character classes are on.
constexpr auto kFlags = boost::regex::perl | boost::regex::icase;

const boost::wregex& ScriptOpening()
{
    static const boost::wregex ex(L"<\\s*script", kFlags);
    return ex;
}

const boost::wregex& ScriptClosing()
{
    static const boost::wregex ex(L"<\\s*/script\\s*>", kFlags);
    return ex;
}

// From the blank before "src" to the closing quote of the address (1).
const boost::wregex& SrcValue()
{
    static const boost::wregex ex(L" src\\s*=\\s*['\"]([^'\">]*)['\"]", kFlags);
    return ex;
}

// A line comment (1), an assignment or call up to the closing quote of its constant
// (2), or window.open with its quoted first argument (3) and what must follow it.
std::wstring LinkInCodeText(const wchar_t* openEnd)
{
    return std::wstring(L"(//[^\\n]*)"
                        L"|\\.(?:href|location|src|hash|anchor|link|load|replace)\\s*[=\\(]\\s*[\"']([^\"'\\n]*)[\"']"
                        L"|window\\.open\\s*\\(\\s*[\"']([^\"'\\n]*)[\"']\\s*") +
           openEnd;
}

const boost::wregex& LinkInCode(bool openWithArgumentList)
{
    static const boost::wregex closed(LinkInCodeText(L"\\)"), kFlags);
    static const boost::wregex listed(LinkInCodeText(L"[,\\)]"), kFlags);
    return openWithArgumentList ? listed : closed;
}

struct ScriptElement
{
    const wchar_t* begin;
    const wchar_t* end;
    std::wstring body;
};

// Each element is the earliest start tag whose '>' has a closing tag after it, the
// body running to the first such closing tag. A start without either means none of
// the later starts has one, so the walk ends there.
std::vector<ScriptElement> ScriptElements(const wchar_t* text, const wchar_t* end)
{
    std::vector<ScriptElement> elements;
    boost::wcmatch opening, closing;
    for (const wchar_t* from = text; boost::regex_search(from, end, opening, ScriptOpening());) {
        const wchar_t* gt = std::find(opening[0].second, end, L'>');
        if (gt == end || !boost::regex_search(gt + 1, end, closing, ScriptClosing()))
            break;
        elements.push_back({opening[0].first, closing[0].second, std::wstring(gt + 1, closing[0].first)});
        from = closing[0].second;
    }
    return elements;
}

// The src address of the first start tag in [begin, end) that has one: the last
// " src=" before the tag's first '>' whose quoted address is followed by no '+'
// up to that '>'. Start tags nested in one another share their '>', and so the
// address found for it.
bool SrcAddress(const wchar_t* begin, const wchar_t* end, std::wstring& address)
{
    boost::wcmatch opening, src;
    const wchar_t* gt = nullptr;
    const wchar_t* foundAt = nullptr;  // the " src" found for gt, if any
    for (const wchar_t* from = begin; boost::regex_search(from, end, opening, ScriptOpening());
         from = opening[0].first + 1) {
        const wchar_t* afterName = opening[0].second;
        if (!gt || gt < afterName) {
            gt = std::find(afterName, end, L'>');
            if (gt == end)
                return false;
            const auto plus = std::find(std::make_reverse_iterator(gt), std::make_reverse_iterator(afterName), L'+');
            const wchar_t* lastPlus = plus.base() == afterName ? nullptr : plus.base() - 1;
            foundAt = nullptr;
            for (const wchar_t* at = gt; !foundAt && at-- > afterName;) {
                if (*at == L' ' && boost::regex_search(at, gt, src, SrcValue(), boost::match_continuous) &&
                    (!lastPlus || lastPlus < src[0].second)) {
                    foundAt = at;
                    address = src.str(1);
                }
            }
        }
        if (foundAt && foundAt >= afterName)
            return true;
    }
    return false;
}

}  // namespace

void TJavascriptParser::forEachLinkInCode(const wchar_t* begin, const wchar_t* end, bool openWithArgumentList,
                                          const std::function<void(std::wstring&&)>& found)
{
    const boost::wregex& expression = LinkInCode(openWithArgumentList);
    // The first of "+\n;" at or after askedFrom (end when there is none): the end of
    // the statement of an assignment, or the '+' that makes it a concatenation.
    const wchar_t* askedFrom = nullptr;
    const wchar_t* statementEnd = nullptr;
    boost::wcmatch m;
    for (const wchar_t* from = begin; boost::regex_search(from, end, m, expression);) {
        if (!m[2].matched) {
            if (m[3].matched)
                found(m.str(3));
            from = m[0].second;
            continue;
        }
        const wchar_t* quoteEnd = m[0].second;
        if (!askedFrom || quoteEnd < askedFrom || quoteEnd > statementEnd) {
            askedFrom = quoteEnd;
            statementEnd = std::find_if(quoteEnd, end, [](wchar_t c) { return c == L'+' || c == L'\n' || c == L';'; });
        }
        if (statementEnd == end || *statementEnd == L'+') {
            from = m[0].first + 1;
            continue;
        }
        found(m.str(2));
        from = statementEnd + 1;
    }
}

namespace {

// Appends the links of script code; may throw what the matcher throws.
void AppendLinksInCode(std::list<CStdStr>& links, const wchar_t* code)
{
    TJavascriptParser::forEachLinkInCode(code, code + std::wcslen(code), false, [&links](std::wstring&& link) {
        if (!link.empty())
            links.push_back(std::move(link));
    });
}

}  // namespace

TJavascriptParser::TJavascriptParser(const wchar_t* text)
{
    if (text)
        parseBuffer(text, false);
}

void TJavascriptParser::parseBuffer(const wchar_t* text, bool clear)
{
    if (clear && !empty())
        this->clear();
    if (!text)
        return;
    try {
        const auto elements = ScriptElements(text, text + std::wcslen(text));
        for (const auto& element : elements) {
            std::wstring address;
            if (SrcAddress(element.begin, element.end, address) && !address.empty())
                push_back(address);
        }
        for (const auto& element : elements) {
            if (!element.body.empty())
                AppendLinksInCode(*this, element.body.c_str());
        }
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception thrown in TJavascriptParser::parseBuffer()");
    }
}

void TJavascriptParser::extractLinks(const wchar_t* code)
{
    if (!code)
        return;
    try {
        AppendLinksInCode(*this, code);
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception thrown in TJavascriptParser::extractLinks()");
    }
}
