// The built-in parser of script text: finds the addresses that script code
// names in three fixed shapes (a line comment, which is passed over; a quoted
// address assigned or passed to .href, .location, .src, .hash, .anchor, .link,
// .load or .replace; the quoted first argument of window.open) and hands each
// to the record as it is found. It runs no script.
#pragma once

#include "scanner/ParserPlugin.h"

namespace parser {

class CJavaScriptDataParser final : public CDataParser
{
public:
    using CDataParser::CDataParser;
    // 1, also when nothing was found or the search stopped on an error; 5
    // when the content could not be had.
    int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record,
                      const wchar_t* outputMimeSet) override;

    static CDataParser* create(IJobManagement* jobs);
    static const wchar_t* getGuid();
    static ParserStatics statics();
};

// The link search of the JavaScript parser.
class TJavascriptParser
{
public:
    // Inserts every link of the text into the record, in text order; an
    // exception ends the search with an ERROR record, keeping what went in.
    static void parseBuffer(IAggregateData* record, const std::wstring& text);
};

}  // namespace parser
