#include "scanner/record/tests/RecordFixture.h"

#include "common/util/DateTime.h"
#include "scanner/record/FieldSizer.h"

#include <stdexcept>

namespace {

using record_tests::MakeLink;

class SubtablesTest : public record_tests::RecordTest
{
protected:
    SubtablesTest() { CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server"); }
    ~SubtablesTest() override { CKirvaRunTime::StopRuntime(); }

    static CXTree Definition(const wchar_t* table, const wchar_t* columns, const wchar_t* multirow)
    {
        CXTree tree;
        CStdStr text;
        text.Format(L"<plugin><subtable table_name=\"%s\" columns=\"%s\" multirow=\"%s\"><columns>"
                    L"<column column_name=\"ResourceID\" autofill=\"ResourceID\"/>"
                    L"<column column_name=\"value\" data_type=\"nvarchar\"/></columns></subtable></plugin>",
                    table, columns, multirow);
        EXPECT_TRUE(tree.parse(text));
        return tree;
    }
    static CXTree Row(const wchar_t* table, const wchar_t* value)
    {
        CXTree tree;
        CXTreeNode* row = tree.addElement(table, CStdStr(), CStdStr(), true);
        tree.insertElement(L"value", value, row, true);
        return tree;
    }
    // The exception's text, or empty when none was thrown.
    template <class F>
    static CStdStr Thrown(F&& action)
    {
        try {
            action();
        } catch (const CKirvaRunTime::CRuntimeException& e) {
            return e.message();
        }
        return {};
    }
    static std::vector<CStdStr> Values(const std::vector<CXTreeNode*>& rows)
    {
        std::vector<CStdStr> values;
        for (const CXTreeNode* row : rows)
            values.push_back(row->firstChild() ? row->firstChild()->text() : CStdStr());
        return values;
    }

    kirva::testing::LogCapture m_log;
};

TEST_F(SubtablesTest, TheEngineRegistersItsProcessingErrorTable)
{
    std::map<CStdStr, CXTreeNode*> index;
    CDataCaddy::indexSubtables(index);
    ASSERT_EQ(index.count(L"ProcessingError"), 1u);
    const CXTreeNode* definition = index[L"ProcessingError"];
    EXPECT_EQ(CStdStr(definition->getAttribute(L"columns")), L"6");
    EXPECT_EQ(CStdStr(definition->getAttribute(L"multirow")), L"1");
    CStdStr names;
    for (const CXTreeNode* column = definition->firstChild()->firstChild(); column; column = column->nextSibling())
        names += CStdStr(column->getAttribute(L"column_name")) + L" ";
    EXPECT_EQ(names, L"ResourceID errorID plugin_guid plugin_name error_severity error_message ");

    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    record.addProcessingError(L"guid", L"plug-in", 2, L"first");
    record.addProcessingError(L"guid", L"plug-in", 3, L"second");
    std::vector<CXTreeNode*> rows;
    record.registeredSubtableRows(L"ProcessingError", rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(CXTree::findChild(rows[1], L"error_message")->text(), L"second");
}

TEST_F(SubtablesTest, DefinitionsMustAgreeWithTheRegisteredOnes)
{
    EXPECT_TRUE(CDataCaddy::defineSubtable(Definition(L"Agree", L"2", L"0")));
    EXPECT_TRUE(CDataCaddy::defineSubtable(Definition(L"Agree", L"2", L"0")));
    EXPECT_EQ(Thrown([] { CDataCaddy::defineSubtable(Definition(L"Agree", L"3", L"0")); }),
              L"Datacaddy subtable mismatch: columns");
    EXPECT_EQ(Thrown([] { CDataCaddy::defineSubtable(Definition(L"Agree", L"2", L"1")); }),
              L"Datacaddy subtable mismatch: multirow");
    EXPECT_TRUE(m_log.containsError(L"Datacaddy subtable mismatch: columns"));
    EXPECT_TRUE(m_log.containsError(L"Datacaddy subtable mismatch: multirow"));
    std::map<CStdStr, CXTreeNode*> index;
    CDataCaddy::indexSubtables(index);
    EXPECT_EQ(CStdStr(index[L"Agree"]->getAttribute(L"columns")), L"2");
}

TEST_F(SubtablesTest, ASingleRowTableTakesOneRowAndExportsOnlyTheFirst)
{
    CDataCaddy::defineSubtable(Definition(L"Single", L"2", L"0"));
    CDataCaddy::defineSubtable(Definition(L"Multi", L"2", L"1"));
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    record.addSubtableRow(Row(L"Single", L"one"));
    EXPECT_EQ(Thrown([&] { record.addSubtableRow(Row(L"Single", L"two")); }),
              L"This datacaddy subtable supports a SINGLE row.");
    EXPECT_TRUE(m_log.containsError(L"This datacaddy subtable supports a SINGLE row."));
    // Rows added as a group reach a single-row table too; only the first is written.
    record.addSubtableRows(Row(L"Multi", L"m1"));
    record.addSubtableRows(Row(L"Multi", L"m2"));
    CDataCaddy other(MakeLink(L"http://127.0.0.1/docs/b.htm"));
    other.addSubtableRows(Row(L"Single", L"s1"));
    other.addSubtableRows(Row(L"Single", L"s2"));
    // A row for a table nobody defined is kept and never exported.
    record.addSubtableRow(Row(L"Undefined", L"x"));

    std::vector<CXTreeNode*> rows;
    record.registeredSubtableRows(L"Single", rows);
    EXPECT_EQ(Values(rows), std::vector<CStdStr>{L"one"});
    record.registeredSubtableRows(L"Multi", rows);
    EXPECT_EQ(Values(rows), (std::vector<CStdStr>{L"m1", L"m2"}));
    other.registeredSubtableRows(L"Single", rows);
    EXPECT_EQ(Values(rows), std::vector<CStdStr>{L"s1"});
    other.registeredSubtableRows(L"Multi", rows);
    EXPECT_TRUE(rows.empty());

    EXPECT_EQ(Thrown([&] { record.registeredSubtableRows(L"Undefined", rows); }),
              L"BCP: Attempting to get subtable that is not defined.");
    EXPECT_TRUE(m_log.containsError(
        L"getRegisteredSubtableBCP: Attempting to use undefined subtable.\nTable name \"Undefined\" is not defined."));
}

TEST_F(SubtablesTest, RegisteredRowsAreExportedCutToTheirColumns)
{
    CXTree definition;
    ASSERT_TRUE(definition.parse(
        L"<subtable table_name=\"Export\" columns=\"4\" multirow=\"1\"><columns>"
        L"<column column_name=\"ResourceID\" autofill=\"ResourceID\"/><column column_name=\"rowID\" autofill=\"TableID\"/>"
        L"<column column_name=\"ScanID\" autofill=\"ScanID\"/><column column_name=\"value\" data_type=\"nvarchar\"/>"
        L"</columns></subtable>"));
    CDataCaddy::defineSubtable(definition);
    CDB_FieldSizer::addFieldLimit(L"Export", L"value", 3);
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    record.addSubtableRows(Row(L"Export", L"first"));
    record.addSubtableRows(Row(L"Export", L"ab"));
    record_tests::LineFile out(m_home.path());
    LONG counter = 0;
    record.getRegisteredSubtableBCP(out.file(), L"Export", 12, counter, 77);
    EXPECT_EQ(out.text(), L"12\t1\t77\tfir\r\n12\t2\t77\tab\r\n");
    EXPECT_EQ(counter, 2);
}

// Cookies and the privacy class.

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour = 0)
{
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    return time;
}

CStdStr Text(CDataCaddy& record, const wchar_t* name)
{
    CStdStr text;
    record.getField(name, &text, kFieldString);
    return text;
}

TEST_F(SubtablesTest, ThePrivacyClassFollowsTheCompactPolicyAndTheCookies)
{
    const wchar_t* withPolicy = L"HTTP/1.1 200 OK\r\nP3P: CP=\"NOI DSP COR\"\r\n";
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    record.setHeaders(L"GET / HTTP/1.1\r\n", L"HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(Text(record, L"policy_class"), L"5");
    record.setCookieType(0);
    EXPECT_EQ(Text(record, L"policy_class"), L"3");
    record.setHeaders(L"", withPolicy);
    EXPECT_EQ(Text(record, L"policy_class"), L"4");
    record.setCookieType(1);
    EXPECT_EQ(Text(record, L"policy_class"), L"4");
    record.setHeaders(L"", L"p3p:CP=\"NOI SAMi\"\r\n");
    EXPECT_EQ(Text(record, L"policy_class"), L"2");

    CDataCaddy thirdParty(MakeLink(L"http://127.0.0.1/docs/b.htm"));
    thirdParty.insertCookie(L"t", L"/", L".other", false, true, L"v", Time(0, 0, 0));
    EXPECT_EQ(Text(thirdParty, L"policy_class"), L"1");
    EXPECT_EQ(Text(thirdParty, L"privacy_classification"), L"1");
    EXPECT_TRUE(thirdParty.hasCookieType(1));
    thirdParty.reset();
    EXPECT_FALSE(thirdParty.hasCookieType(1));
}

// Where the compact policy stands in the response headers and how it is spelt.
TEST_F(SubtablesTest, TheCompactPolicyIsFoundWhereverItStands)
{
    struct Case
    {
        const wchar_t* headers;
        const wchar_t* policyClass;  // 2: the policy judged, 1: no policy
    };
    const Case cases[] = {
        {L"P3P: CP=\"NOI SAMi\"", L"2"},
        {L"HTTP/1.1 200 OK\r\np3P:CP=\"NOI SAMi\"\r\n", L"2"},
        {L"HTTP/1.1 200 OK\r\nX-P3P: cp=\"NOI SAMi\"\r\n", L"2"},
        {L"HTTP/1.1 200 OK\r\nServer: 3\r\nP3P:\t CP=\"NOI SAMi\"", L"2"},
        {L"HTTP/1.1 200 OK\r\nP3P : CP=\"NOI SAMi\"\r\n", L"1"},
        {L"3P: CP=\"NOI SAMi\"", L"1"},
        {L"HTTP/1.1 200 OK\r\nP33P: CP=\"NOI SAMi\"\r\n", L"1"},
        {L"HTTP/1.1 200 OK\r\nP3P:", L"1"},
        {L"HTTP/1.1 200 OK\r\n", L"1"},
    };
    for (const auto& c : cases) {
        // Third-party cookies: the class then depends on the policy.
        CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
        record.setCookieType(1);
        record.setHeaders(L"", c.headers);
        EXPECT_EQ(Text(record, L"policy_class"), c.policyClass) << c.headers;
    }
}

TEST_F(SubtablesTest, ACookieTypeIsTracedOnceAndOnlyFourExist)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    record.setCookieType(2);
    record.setCookieType(2);
    int traces = 0;
    for (const auto& r : m_log.records())
        traces += r.text == L"Setting First Party Persistent cookie for http://127.0.0.1/docs/a.htm\n";
    EXPECT_EQ(traces, 1);
    EXPECT_TRUE(record.hasCookieType(2));
    EXPECT_THROW(record.setCookieType(4), std::out_of_range);
    EXPECT_THROW(record.setCookieType(-1), std::out_of_range);
}

TEST_F(SubtablesTest, CookiesAreStoredWithTheirClassAndExpiry)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    record.setHeaders(L"", L"P3P: CP=\"NOI DSP COR\"\r\n");
    record.insertCookie(L"a", L"/docs", L"127.0.0.1", true, false, L"secret", Time(2030, 1, 2, 3));
    record.insertCookie(L"b", L"/", L"127.0.0.1", true, false, L"v", Time(1900, 5, 5));
    EXPECT_TRUE(m_log.contains(kirva::log::WARNING, L"CDataCaddy::insertCookie: Invalid SYSTEMTIME.wYear value!"));
    record.insertCookie(L"c", L"/", L"127.0.0.1", false, false, L"v", Time(2030, 2, 30));
    EXPECT_TRUE(m_log.contains(kirva::log::WARNING, L"CDataCaddy::insertCookie zeroing cookie expiry value because it "
                                                    L"contains invalid datetime."));

    CXTree& tree = record.getTree();
    CXTreeNode* cookies = tree.getElement(L"SetCookies");
    std::vector<CStdStr> rows;
    for (CXTreeNode* row = cookies->firstChild(); row; row = row->nextSibling()) {
        CStdStr line;
        for (CXTreeNode* child = row->firstChild(); child; child = child->nextSibling())
            line += child->name() + L"=" + child->text() + L";";
        rows.push_back(line);
    }
    const std::vector<CStdStr> expected = {
        L"name=a;path=/docs;domain=127.0.0.1;privacy_classification=4;is_persistent=1;is_third_party=0;"
        L"expires=2030-01-02 03:00:00;value=;",
        L"name=b;path=/;domain=127.0.0.1;privacy_classification=4;is_persistent=1;is_third_party=0;expires=;value=;",
        L"name=c;path=/;domain=127.0.0.1;privacy_classification=4;is_persistent=0;is_third_party=0;expires=;value=;",
    };
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(record.hasCookieType(2));
    EXPECT_TRUE(record.hasCookieType(0));
}

TEST_F(SubtablesTest, StoredHeadersKeepNoCredentials)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    record.setHeaders(L"GET /docs/a.htm HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"
                      L"Proxy-Authorization: Basic cHJveHk6cHc=\r\nCookie: SID=abc; lang=en\r\nHost: 127.0.0.1\r\n",
                      L"HTTP/1.1 200 OK\r\nSet-Cookie: SID=abc123; path=/; HttpOnly\r\nP3P: CP=\"NOI DSP COR\"\r\n");
    EXPECT_EQ(Text(record, L"request_header"),
              L"GET /docs/a.htm HTTP/1.1\r\nAuthorization: (hidden)\r\nProxy-Authorization: (hidden)\r\n"
              L"Cookie: (hidden)\r\nHost: 127.0.0.1\r\n");
    EXPECT_EQ(Text(record, L"response_header"),
              L"HTTP/1.1 200 OK\r\nSet-Cookie: SID=(hidden); path=/; HttpOnly\r\nP3P: CP=\"NOI DSP COR\"\r\n");
    EXPECT_EQ(Text(record, L"policy_class"), L"5");
}

// Header names in any case are hidden; headers without credentials are stored as they came.
TEST_F(SubtablesTest, CredentialHeadersInAnyCaseAreHiddenAndOthersKept)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    record.setHeaders(L"GET / HTTP/1.1\r\nproxy-AUTHORIZATION: Basic cHJveHk6cHc=\r\ncOOKIE2: $Version=1\r\n",
                      L"HTTP/1.1 200 OK\r\nX-Cookies: none\r\nX-Auth: authorization pending\r\n\r\n");
    EXPECT_EQ(Text(record, L"request_header"), L"GET / HTTP/1.1\r\nproxy-AUTHORIZATION: (hidden)\r\ncOOKIE2: (hidden)\r\n");
    EXPECT_EQ(Text(record, L"response_header"), L"HTTP/1.1 200 OK\r\nX-Cookies: none\r\nX-Auth: authorization pending\r\n\r\n");
    record.setHeaders(L"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", L"");
    EXPECT_EQ(Text(record, L"request_header"), L"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_EQ(Text(record, L"response_header"), L"");
}

// Credential headers wherever they stand in the text, and names that only look like theirs.
TEST_F(SubtablesTest, CredentialHeadersAreHiddenWhereverTheyStand)
{
    struct Case
    {
        const wchar_t* headers;
        const wchar_t* stored;
    };
    const Case cases[] = {
        {L"Cookie: a=1", L"Cookie: (hidden)"},
        {L"GET / HTTP/1.0\r\nAuthorization:x", L"GET / HTTP/1.0\r\nAuthorization: (hidden)"},
        {L"set-cookie2:a=1;b", L"set-cookie2:a=(hidden);b"},
        {L"HTTP/1.0 200 OK\r\nSET-COOKIE: a=1\r\nSet-Cookie: b=2; path=/\r\n",
         L"HTTP/1.0 200 OK\r\nSET-COOKIE: a=(hidden)\r\nSet-Cookie: b=(hidden); path=/\r\n"},
        {L"X-Cookie: a=1\r\nCookie3: b\r\nCookie : c\r\n", L"X-Cookie: a=1\r\nCookie3: b\r\nCookie : c\r\n"},
        {L"Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n", L"Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"},
        {L":", L":"},
    };
    for (const auto& c : cases) {
        CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
        record.setHeaders(c.headers, c.headers);
        EXPECT_EQ(Text(record, L"request_header"), c.stored) << c.headers;
        EXPECT_EQ(Text(record, L"response_header"), c.stored) << c.headers;
    }
}

TEST_F(SubtablesTest, AFailedCookieInsertionIsReportedAndTheCallReturns)
{
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm"));
    CXTree& tree = record.getTree();
    tree.unlinkNode(tree.getElement(L"SetCookies"));
    EXPECT_NO_THROW(record.insertCookie(L"a", L"/", L"127.0.0.1", false, false, L"v", Time(0, 0, 0)));
    EXPECT_TRUE(m_log.contains(kirva::log::FATAL, L"CDataCaddy::insertCookie() failed:\n"));
}

}  // namespace
