// Link texts pulled out of script by pattern matching, without running it:
// the src addresses of script elements and the quoted constants that code
// assigns to locations or opens in windows.
#pragma once

#include "platform/core/StdStr.h"

#include <functional>
#include <list>
#include <string>

class TJavascriptParser : public std::list<CStdStr>
{
public:
    // With a text, parses it as HTML at once.
    explicit TJavascriptParser(const wchar_t* text = nullptr);

    // Every script element: its src address, then (after all elements) the links of each body.
    void parseBuffer(const wchar_t* text, bool clear);
    // Appends the links found in bare script code.
    void extractLinks(const wchar_t* code);

    // The link search of bare script code in [begin, end), in text order and
    // without overlaps: `found` gets the quoted constant of each assignment or
    // call (possibly empty) and of each window.open, whose quoted first
    // argument is followed by ")" or, with `openWithArgumentList`, also by ",".
    // Line comments are passed over. Throws what the matcher or `found` throws.
    static void forEachLinkInCode(const wchar_t* begin, const wchar_t* end, bool openWithArgumentList,
                                  const std::function<void(std::wstring&&)>& found);
};
