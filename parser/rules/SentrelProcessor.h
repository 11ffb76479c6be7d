// The built-in parser that applies the content rules: it evaluates the rules
// of the scopes that match a page on the page's text and its request and
// response headers, records the rules that failed, makes the page the site
// resource of each site rule it satisfies first, and asks the store to keep
// the body of a page on which a rule failed.
#pragma once

#include "scanner/ParserPlugin.h"

namespace parser {

class CSentrelProcessor final : public CDataParser
{
public:
    using CDataParser::CDataParser;
    // 1 when the rules were applied, 8 when the buffer has no content, 5 when
    // an exception ended it (what was added to the record before stays).
    int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record,
                      const wchar_t* outputMimeSet) override;

    static CDataParser* create(IJobManagement* jobs);
    static const wchar_t* getGuid();
    // The rule engine takes the rules from the database unless the first
    // "source" element (of the scan's settings, else of the global ones)
    // names anything else. True; no subtables.
    static bool configure(const CXTree& globalSettings, const CXTree& scanSettings, CXTree& subtables);
    static ParserStatics statics();

private:
    // The rule engine calls it before each rule, so that a long evaluation
    // does not make the worker look hung.
    static void keepAlive(void* processor);
};

}  // namespace parser
