#include "common/webio/JavascriptParser.h"

#include "common/runtime/KirvaRunTime.h"

#include <boost/regex.hpp>

#include <cwchar>
#include <vector>

namespace {

// Case-insensitive Perl syntax: escapes in brackets and character classes are on, and
// a dot also matches line ends.
constexpr auto kFlags = boost::regex::perl | boost::regex::icase;

const boost::wregex& ScriptElement()
{
    static const boost::wregex ex(L"<\\s*script[^>]*>(.*?)<\\s*/script\\s*>", kFlags);
    return ex;
}

const boost::wregex& SrcAttribute()
{
    static const boost::wregex ex(L"<\\s*script[^>]* src\\s*=\\s*['\"]([^'\">]*)['\"]\\s*[^+>]*>", kFlags);
    return ex;
}

// A line comment (skipped, no capture), a quoted constant assigned to or passed
// to a location member and not concatenated (1), or window.open's first argument (2).
const boost::wregex& LinkInCode()
{
    static const boost::wregex ex(
        L"(?://[^\\n]*)"
        L"|(?:\\.(?:href|location|src|hash|anchor|link|load|replace)\\s*[=\\(]\\s*[\"']([^\"'\\n]*)[\"'][^+\\n;]*[\\n;])"
        L"|(?:window\\.open\\s*\\(\\s*[\"']([^\"'\\n]*)[\"'])\\s*\\)",
        kFlags);
    return ex;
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
        const wchar_t* end = text + std::wcslen(text);
        std::vector<std::wstring> bodies;
        for (boost::wcregex_iterator it(text, end, ScriptElement()), none; it != none; ++it) {
            const auto& element = (*it)[0];
            boost::wcmatch src;
            if (boost::regex_search(element.first, element.second, src, SrcAttribute()) && src.length(1) > 0)
                push_back(src.str(1));
            if ((*it)[1].length() > 0)
                bodies.push_back((*it).str(1));
        }
        for (const auto& body : bodies)
            extractLinks(body.c_str());
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception thrown in TJavascriptParser::parseBuffer()");
    }
}

void TJavascriptParser::extractLinks(const wchar_t* code)
{
    if (!code)
        return;
    const wchar_t* end = code + std::wcslen(code);
    for (boost::wcregex_iterator it(code, end, LinkInCode()), none; it != none; ++it) {
        const auto& m = *it;
        std::wstring link = m[1].length() > 0 ? m.str(1) : m.str(2);
        if (!link.empty())
            push_back(link);
    }
}
