#include "sentrels/SentrelTest.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/RegexSyntax.h"
#include "sentrels/ChainedExpression.h"

#include <cwchar>

namespace {
long Number(const CStdStr& text)
{
    return std::wcstol(text.c_str(), nullptr, 10);
}
}  // namespace

CSentrelTest::CSentrelTest()
{
    initTags();
}

CSentrelTest::CSentrelTest(DWORD id, const CStdStr& description, const CStdStr& expression, int count, int op,
                           DWORD flags, bool chained, int target)
{
    initTags();
    if (id != 0)
        m_fields.id = kirva::fmt::Wide(L"%u", id);
    if (!description.empty())
        m_fields.description = description;
    if (const wchar_t* text = TargetText(target))
        m_fields.target = text;
    if (!expression.empty()) {
        m_fields.expression = expression;
        m_fields.count = kirva::fmt::Wide(L"%d", count);
        m_fields.op = kirva::fmt::Wide(L"%d", op);
        m_fields.flags = kirva::fmt::Wide(L"%u", flags);
        m_fields.chained = chained ? L"1" : L"0";
        compile();
    }
}

CSentrelTest::CSentrelTest(Fields fields) : m_fields(std::move(fields))
{
    if (m_fields.chained.empty())
        m_fields.chained = L"0";
    if (m_fields.target.empty())
        m_fields.target = L"buffer";
    compile();
}

void CSentrelTest::initTags()
{
    m_fields = Fields{};
    m_regexes.clear();
    m_partNumbers.clear();
}

DWORD CSentrelTest::id() const
{
    return static_cast<DWORD>(Number(m_fields.id));
}

int CSentrelTest::target() const
{
    return TargetNumber(m_fields.target);
}

bool CSentrelTest::chained() const
{
    return m_fields.chained == L"1" || m_fields.chained == L"true";
}

int CSentrelTest::count() const
{
    return static_cast<int>(Number(m_fields.count));
}

int CSentrelTest::op() const
{
    return static_cast<int>(Number(m_fields.op));
}

DWORD CSentrelTest::syntaxFlags() const
{
    return static_cast<DWORD>(Number(m_fields.flags));
}

int CSentrelTest::TargetNumber(const CStdStr& text)
{
    if (text == L"request_header")
        return 1;
    if (text == L"response_header")
        return 2;
    return 0;
}

const wchar_t* CSentrelTest::TargetText(int target)
{
    switch (target) {
    case 0:
        return L"buffer";
    case 1:
        return L"request_header";
    case 2:
        return L"response_header";
    default:
        return nullptr;
    }
}

// Compiled once, before the test is shared between threads: the engine's
// workers only read the expressions.
void CSentrelTest::compile()
{
    m_regexes.clear();
    m_partNumbers.clear();
    const auto flags = kirva::regex::SyntaxOptions(syntaxFlags());
    if (!chained()) {
        m_regexes.emplace_back(m_fields.expression, flags);
        m_partNumbers.push_back(0);
        return;
    }
    for (const ChainedPart& part : ParseChainedExpression(m_fields.expression)) {
        m_regexes.emplace_back(part.expression, flags);
        m_partNumbers.push_back(part.number);
    }
}

const boost::wregex* CSentrelTest::regex(bool& isChained, DWORD& expressionCount, int& testCount, int& testOp,
                                         int& partNumber, int chainIndex) const
{
    testCount = count();
    testOp = op();
    isChained = chained();
    expressionCount = static_cast<DWORD>(m_regexes.size());
    partNumber = 0;
    if (m_regexes.empty())
        return nullptr;
    if (!isChained)
        return &m_regexes.front();
    if (chainIndex < 0 || static_cast<std::size_t>(chainIndex) >= m_regexes.size()) {
        CKirvaRunTime::Error(L"CSentrelTest::regex() called with invalid ChainIndex!");
        return &m_regexes.front();
    }
    partNumber = m_partNumbers[chainIndex];
    return &m_regexes[chainIndex];
}
