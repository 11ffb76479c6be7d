// Link texts pulled out of script by pattern matching, without running it:
// the src addresses of script elements and the quoted constants that code
// assigns to locations or opens in windows.
#pragma once

#include "platform/core/StdStr.h"

#include <list>

class TJavascriptParser : public std::list<CStdStr>
{
public:
    // With a text, parses it as HTML at once.
    explicit TJavascriptParser(const wchar_t* text = nullptr);

    // Every script element: its src address, then (after all elements) the links of each body.
    void parseBuffer(const wchar_t* text, bool clear);
    // Appends the links found in bare script code.
    void extractLinks(const wchar_t* code);
};
