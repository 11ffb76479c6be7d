#include "parser/script/JSPDataParser.h"
#include "parser/script/tests/ScriptFixture.h"

#include "common/webio/MimeTypes.h"

#include <random>

using namespace script_tests;
using kirva::testing::LogCapture;

namespace {

constexpr const wchar_t* kName = L"JSP Parser";
constexpr DWORD kJspCategory = 0x40000000;

std::vector<std::wstring> LinksOf(const std::wstring& page, int* result = nullptr)
{
    CLinkRecord record(kName);
    CDataCaddy::CaddyBufferImpl buffer(&record);
    SetText(buffer, page, kkjavaserver_page);
    const int r = Parse<parser::CJSPDataParser>(buffer, record);
    if (result)
        *result = r;
    return record.calls;
}

}  // namespace

TEST(JSPParser, DirectivesAndActionsThatNameAddresses)
{
    using Links = std::vector<std::wstring>;
    struct Case
    {
        const wchar_t* page;
        Links links;
    };
    const Case cases[] = {
        {L"", {}},
        {L"<html><body><p>no tags</p></body></html>", {}},
        {L"<%@ include file='header.jsp' %>", {L"header.jsp"}},
        {L"<%@include file='header.jsp'%>", {L"header.jsp"}},
        {L"<%@ page contentType='text/html' errorPage='error.jsp' %>", {L"error.jsp"}},
        {L"<%@ taglib uri='/WEB-INF/x.tld' prefix='x' %>", {L"/WEB-INF/x.tld"}},
        {L"<jsp:forward page='next.jsp'/>", {L"next.jsp"}},
        {L"<jsp:include page=\"a.jsp\" flush='true' />", {L"a.jsp"}},
        {L"<jsp:include page='a.jsp'><jsp:param name='p' value='v'></jsp:param></jsp:include>", {}},
        {L"<jsp:plugin type='applet' code='X.class' archive='x.jar' iepluginurl='ie.cab' nspluginurl='ns.htm'/>",
         {L"ie.cab", L"ns.htm", L"x.jar"}},
        {L"<jsp:useBean id='b' class='Bean'/>", {}},
        {L"<JSP:FORWARD page='x.jsp'/>", {}},
        {L"<%@ Page errorPage='e.jsp' %>", {}},
        {L"<%@\tinclude file='tab.jsp' %>", {}},  // only blanks may follow "<%@"
        {L"<jsp:forward page='next.jsp' extra='f()'/>", {}},
        {L"<jsp:forward page = 'spaced.jsp'/>", {L"spaced.jsp"}},
        {L"<jsp:forward page\t=\t'tabbed.jsp'/>", {}},
        {L"<jsp:forward page=\n'broken.jsp'/>", {}},
        {L"<jsp:forward page='first.jsp' page='last.jsp'/>", {L"last.jsp"}},
        {L"<jsp:include ERRORPAGE='suffix.jsp'/>", {L"suffix.jsp"}},
        {L"<jsp:forward page='b.jsp'/><%@ include file='a.jsp' %><jsp:forward page='b.jsp'/>"
         L"<jsp:forward page='b.jsp'/><jsp:forward page='b.jsp'/><jsp:forward page='b.jsp'/>",
         {L"a.jsp", L"b.jsp"}},
        {L"<jsp:forward page='Z.jsp'/><jsp:forward page='a.jsp'/><jsp:forward page='B.jsp'/>",
         {L"B.jsp", L"Z.jsp", L"a.jsp"}},
    };
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_EQ(LinksOf(c.page, &result), c.links) << testing::PrintToString(std::wstring(c.page));
        EXPECT_EQ(result, 1);
    }
}

TEST(JSPParser, TraceRecordsOfTagsAndCandidates)
{
    LogCapture log;
    EXPECT_EQ(LinksOf(L"<jsp:useBean id='b' class='Bean'/><jsp:forward page=''/>"), std::vector<std::wstring>{L""});
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"JSPTagPredicate() JSPTag found: <jsp:useBean id='b' class='Bean'/>"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Candidate URL found:  in tag: <jsp:forward page=''/>"));
    int parserRecords = 0;
    for (const auto& record : log.records())
        if (record.text.find(L"JSPTag found") != std::wstring::npos || record.text.find(L"Candidate URL") != std::wstring::npos) {
            EXPECT_EQ(record.category, kJspCategory) << testing::PrintToString(std::wstring(record.text));
            ++parserRecords;
        }
    EXPECT_EQ(parserRecords, 3);
}

TEST(JSPParser, FailuresOfTheContentAndOfTheRecord)
{
    LogCapture log;
    CLinkRecord record(kName);
    CBrokenBuffer broken;
    EXPECT_EQ(Parse<parser::CJSPDataParser>(broken, record), 5);
    EXPECT_TRUE(log.containsError(L"CJSPDataParser::processBuffer threw an exception and aborted."));

    log.clear();
    record.throwAfter = 1;
    CDataCaddy::CaddyBufferImpl buffer(&record);
    SetText(buffer, L"<jsp:forward page='a.jsp'/><jsp:forward page='b.jsp'/>", kkjavaserver_page);
    EXPECT_EQ(Parse<parser::CJSPDataParser>(buffer, record), 5);
    EXPECT_EQ(record.links, std::vector<std::wstring>{L"a.jsp"});
    EXPECT_TRUE(log.containsError(L"CJSPDataParser::processBuffer threw an exception and aborted."));
}

namespace {

// The tag expression matched as written, each match handed to the predicate:
// the reference for the parser's own search.
parser::JspCandidates ReferenceCandidates(const std::wstring& page)
{
    static const boost::wregex expression(L"<(jsp:[a-zA-Z]*)[^>)]*/>|(<%@)( *)([a-zA-Z]*)([^%>]*)%>",
                                          boost::regex::perl | boost::regex::icase);
    parser::JspCandidates candidates;
    parser::JSPTagPredicate predicate(&candidates);
    for (boost::wcregex_iterator it(page.c_str(), page.c_str() + page.size(), expression), none; it != none; ++it)
        predicate(*it);
    return candidates;
}

std::wstring RandomPage(std::mt19937& random)
{
    static const wchar_t* const pieces[] = {
        L"<",          L">",        L"/>",        L"/",           L")",          L"%",          L"%>",
        L"<%@",        L"<jsp:",    L"jsp:",      L"forward",     L"include",    L"page",       L"Page",
        L" ",          L"\t",       L"=",         L"'",           L"\"",         L"a.jsp",      L"file",
        L"errorPage",  L"x",        L"<%@ include file='i.jsp' %>", L"<jsp:forward page='f.jsp'/>",
        L"<jsp:plugin archive='p.jar'/>", L" page='q.jsp'",
    };
    std::uniform_int_distribution<std::size_t> count(1, 18), piece(0, std::size(pieces) - 1);
    std::wstring text;
    for (std::size_t n = count(random); n > 0; --n)
        text += pieces[piece(random)];
    return text;
}

}  // namespace

TEST(JSPParser, SameCandidatesAsTheExpressionOnRandomPages)
{
    std::mt19937 random(4141);
    for (int i = 0; i < 20000; ++i) {
        const std::wstring page = RandomPage(random);
        parser::JspCandidates candidates;
        parser::CJSPParser(&candidates).ParserBuffer(page.c_str());
        ASSERT_EQ(candidates, ReferenceCandidates(page)) << testing::PrintToString(page);
    }
}

// A megabyte of tags that never close, then one that does.
TEST(JSPParser, MegabytePagesOfUnclosedTags)
{
    for (const wchar_t* unit : {L"<jsp:forward page='x.jsp' ", L"<%@ include file='y.jsp' ", L"<jsp:x/", L"<%@%"}) {
        std::wstring page;
        while (page.size() < (1u << 20))
            page += unit;
        page += L"><jsp:forward page='end.jsp'/>";
        EXPECT_EQ(LinksOf(page), std::vector<std::wstring>{L"end.jsp"}) << testing::PrintToString(std::wstring(unit));
    }
}
