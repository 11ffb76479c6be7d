// The self-contained texts of a rule and of a test that carry the task that
// uses them: the script player writes them into a played package's result
// log.
#include "common/xtree/Entities.h"
#include "common/xtree/XTree.h"
#include "platform/core/Format.h"
#include "sentrels/Sentrel.h"
#include "sentrels/SentrelTest.h"

#include <cwchar>

namespace {

CStdStr Encoded(CStdStr text)
{
    EncodeReservedSymbols(text);
    return text;
}

int Integer(const CStdStr& text)
{
    return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

}  // namespace

CStdStr CSentrelTest::toTaskXml(int task) const
{
    CStdStr xml = L"<SentrelTest>";
    xml += L"<SentrelTestID>" + Encoded(m_fields.id) + L"</SentrelTestID>";
    xml += kirva::fmt::Wide(L"<taskID>%d</taskID>", task);
    xml += L"<TestDescription>" + Encoded(m_fields.description) + L"</TestDescription>";
    xml += L"<RegularExpressionCount>" + Encoded(m_fields.count) + L"</RegularExpressionCount>";
    xml += L"<RegularExpressionOp>" + Encoded(m_fields.op) + L"</RegularExpressionOp>";
    xml += L"<RegularExpressionFlags>" + Encoded(m_fields.flags) + L"</RegularExpressionFlags>";
    xml += L"<ChainedExpression>" + Encoded(m_fields.chained) + L"</ChainedExpression>";
    xml += L"<RegularExpression>" + Encoded(m_fields.expression) + L"</RegularExpression>";
    xml += L"</SentrelTest>";
    return xml;
}

CStdStr CSentrelTest::toText() const
{
    // Op 3, not 2, reads "more than" here: the player's logs have always shown it so.
    CStdStr operation;
    switch (Integer(m_fields.op)) {
    case 0: operation = L"less than"; break;
    case 1: operation = L"equal to"; break;
    case 3: operation = L"more than"; break;
    default: operation = m_fields.op; break;
    }
    return kirva::fmt::Wide(L"ID          = %s\nDescription = %s\nRegex       = %s\n#matches    = %d\noperation   = "
                            L"%s\nregex flags = %d\nchained expr= %d",
                            m_fields.id, m_fields.description, m_fields.expression, Integer(m_fields.count), operation,
                            Integer(m_fields.flags), Integer(m_fields.chained));
}

CStdStr CSentrel::toTaskXml(int task) const
{
    CXTree tree;
    CXTreeNode* top = tree.insertElement(L"Sentrel", L"", tree.ensureRoot(), true);
    const std::pair<const wchar_t*, CStdStr> children[] = {
        {L"SentrelID", m_fields.id},
        {L"SentrelName", m_fields.name},
        {L"SentrelDescription", m_fields.description},
        {L"SentrelCategory", m_fields.category},
        {L"SentrelStatement", m_fields.statement},
        {L"taskID", kirva::fmt::Wide(L"%d", task)},
    };
    for (const auto& [name, text] : children)
        tree.insertElement(name, text, top, true);
    CStdStr xml;
    tree.getXML(xml, true);
    return xml;
}
