#include "parser/script/JSPDataParser.h"

#include "common/runtime/KirvaRunTime.h"
#include "parser/chain/BuiltInParsers.h"
#include "parser/script/BufferText.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>

namespace parser {

namespace {

constexpr const wchar_t* kParserName = L"JSP Parser";
constexpr DWORD kJspCategory = 0x40000000;
constexpr auto kFlags = boost::regex::perl | boost::regex::icase;

// A self-closing action (1: its name) or a directive (2: "<%@", 3: the blanks
// behind it, 4: its name, 5: the rest up to "%>").
const boost::wregex& TagExpression()
{
    static const boost::wregex ex(L"<(jsp:[a-zA-Z]*)[^>)]*/>|(<%@)( *)([a-zA-Z]*)([^%>]*)%>", kFlags);
    return ex;
}

// The tag expression up to where its runs begin. Matched as a whole, the
// expression reads from every start to the first '>' (or ')', or '%') behind
// it, so a page of unclosed tags takes quadratic time; the search below finds
// each such stop once and shares it between the starts that reach it.
const boost::wregex& TagHead()
{
    static const boost::wregex ex(L"<jsp:[a-zA-Z]*|<%@ *[a-zA-Z]*", kFlags);
    return ex;
}

// The first character of `stops` at or after a position, remembered between
// calls with positions that only grow.
class NextStop
{
public:
    NextStop(const wchar_t* stops, const wchar_t* end) : m_stops(stops), m_end(end) {}
    const wchar_t* from(const wchar_t* position)
    {
        if (!m_askedFrom || position < m_askedFrom || position > m_found) {
            m_askedFrom = position;
            m_found = std::find_if(position, m_end, [this](wchar_t c) { return c != 0 && std::wcschr(m_stops, c); });
        }
        return m_found;
    }

private:
    const wchar_t* m_stops;
    const wchar_t* m_end;
    const wchar_t* m_askedFrom = nullptr;
    const wchar_t* m_found = nullptr;
};

// The attribute expression of each attribute name of the tag table, compiled
// once; the names are the table's own, never the page's.
const boost::wregex& AttributeExpression(const CStdStr& name)
{
    static const std::map<CStdStr, boost::wregex> expressions = [] {
        std::map<CStdStr, boost::wregex> made;
        for (const wchar_t* attribute :
             {L"file", L"errorPage", L"uri", L"page", L"archive", L"iepluginurl", L"nspluginurl"}) {
            CStdStr text;
            text.Format(L"%s *= *[\"']([^'\"]*)['\"]", attribute);
            made.emplace(attribute, boost::wregex(text, kFlags));
        }
        return made;
    }();
    return expressions.at(name);
}

}  // namespace

int CJSPDataParser::processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record, const wchar_t*)
{
    JspCandidates candidates;
    try {
        const std::wstring text(BufferText(*buffer));
        CJSPParser(&candidates).ParserBuffer(text.c_str());
        for (const CStdStr& candidate : candidates) {
            CStdStr link = candidate;
            record->resolveLinkAndInsert(link, CStdStr(), false, 0, 0, 0, nullptr, L"", kParserName);
        }
    } catch (...) {
        CKirvaRunTime::Error(L"CJSPDataParser::processBuffer threw an exception and aborted.");
        return kFailed;
    }
    return kProcessed;
}

CDataParser* CJSPDataParser::create(IJobManagement* jobs) { return new (std::nothrow) CJSPDataParser(jobs); }

const wchar_t* CJSPDataParser::getGuid() { return kJspParserGuid; }

ParserStatics CJSPDataParser::statics() { return {create, nullptr, getGuid, nullptr}; }

JSPTagPredicate::JSPTagPredicate(JspCandidates* candidates)
    : m_tags{{L"include", {L"file"}},
             {L"page", {L"errorPage"}},
             {L"taglib", {L"uri"}},
             {L"jsp:forward", {L"page"}},
             {L"jsp:include", {L"page"}},
             {L"jsp:plugin", {L"archive", L"iepluginurl", L"nspluginurl"}}},
      m_pCandidates(candidates)
{
}

bool JSPTagPredicate::operator()(const boost::wcmatch& what)
{
    try {
        const std::wstring tag = what.str(0);
        if (tag.empty())
            return true;
        CKirvaRunTime::Trace(kJspCategory, L"JSPTagPredicate() JSPTag found: %s", tag);
        const CStdStr name = what.length(4) > 0 ? what.str(4) : what.str(1);
        if (name.empty())
            return true;
        const auto row = m_tags.find(name);
        if (row == m_tags.end())
            return true;
        for (const CStdStr& attribute : row->second) {
            bool found = false;
            CStdStr value;
            const boost::wregex& expression = AttributeExpression(attribute);
            for (boost::wsregex_iterator it(tag.begin(), tag.end(), expression), none; it != none; ++it) {
                value = it->str(1);  // the last occurrence counts
                found = true;
            }
            if (!found)
                continue;
            CKirvaRunTime::Trace(kJspCategory, L"Candidate URL found: %s in tag: %s", value, tag);
            m_pCandidates->insert(value);
        }
    } catch (...) {
        CKirvaRunTime::Warning(kJspCategory, L"JSPTagPredicate::Operator() - Exception Thrown.");
    }
    return true;
}

void CJSPParser::ParserBuffer(const wchar_t* text)
{
    if (!text)
        return;
    try {
        JSPTagPredicate predicate(m_pCandidates);
        const std::wstring page(text);
        const wchar_t* const end = page.data() + page.size();
        NextStop actionStop(L">)", end);
        NextStop directiveStop(L"%>", end);
        boost::wcmatch head, tag;
        for (const wchar_t* from = page.data(); boost::regex_search(from, end, head, TagHead());) {
            const wchar_t* start = head[0].first;
            const wchar_t* afterHead = head[0].second;
            // Where a match of the whole expression from this start would end.
            const wchar_t* matchEnd = nullptr;
            if (start[1] == L'%') {
                const wchar_t* stop = directiveStop.from(afterHead);
                if (stop != end && *stop == L'%' && stop + 1 != end && stop[1] == L'>')
                    matchEnd = stop + 2;
            } else {
                const wchar_t* stop = actionStop.from(afterHead);
                if (stop != end && *stop == L'>' && stop > afterHead && stop[-1] == L'/')
                    matchEnd = stop + 1;
            }
            // The whole expression, held to that one start and end, gives the groups.
            if (!matchEnd || !boost::regex_match(start, matchEnd, tag, TagExpression())) {
                from = start + 1;
                continue;
            }
            predicate(tag);
            from = matchEnd;
        }
    } catch (...) {
        CKirvaRunTime::Warning(kJspCategory, L"CJSPParser::ParserBuffer() An exception has been thrown");
    }
}

}  // namespace parser
