// The built-in parser of JSP pages: finds the addresses that directives
// (include, page, taglib) and self-closing standard actions (jsp:forward,
// jsp:include, jsp:plugin) name, and hands each distinct one to the record,
// in ascending character order.
#pragma once

#include "scanner/ParserPlugin.h"

#include <boost/regex.hpp>

#include <map>
#include <set>

namespace parser {

using JspCandidates = std::set<CStdStr>;

class CJSPDataParser final : public CDataParser
{
public:
    using CDataParser::CDataParser;
    // 1, also when nothing was found or the tag search stopped on an error;
    // 5 when an exception ended the call.
    int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record,
                      const wchar_t* outputMimeSet) override;

    static CDataParser* create(IJobManagement* jobs);
    static const wchar_t* getGuid();
    static ParserStatics statics();
};

// The match handler of the tag search: adds the addresses of one tag.
class JSPTagPredicate
{
public:
    explicit JSPTagPredicate(JspCandidates* candidates);
    // Always true: the search goes on.
    bool operator()(const boost::wcmatch& what);

private:
    std::map<CStdStr, std::set<CStdStr>> m_tags;  // tag name (exact case) -> attributes holding addresses
    JspCandidates* m_pCandidates;                 // not owned
};

class CJSPParser
{
public:
    explicit CJSPParser(JspCandidates* candidates) : m_pCandidates(candidates) {}
    // Searches a zero-terminated text for tags; null yields nothing.
    void ParserBuffer(const wchar_t* text);

private:
    JspCandidates* m_pCandidates;  // not owned
};

}  // namespace parser
