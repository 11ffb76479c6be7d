#include "xparam/helpers/AssertionNode.h"

#include "common/runtime/KirvaRunTime.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr std::size_t kTagSize = 20;
constexpr char kTag2[] = "assertion2";
constexpr char kTag1[] = "assertion1";

std::atomic<std::uint32_t> g_nextReference{1};

const bool g_registered = [] {
    CArchiveClasses::Register("CExpressionElement", 1, [] { return std::make_unique<CExpressionElement>(); });
    CArchiveClasses::Register("CExpressionOperator", 1, [] { return std::make_unique<CExpressionOperator>(); });
    CArchiveClasses::Register("CAssertionNode", 1, [] { return std::make_unique<CAssertionNode>(); });
    CArchiveClasses::Register("CAssertionNodeList", 1, [] { return std::make_unique<CAssertionNodeList>(); });
    return true;
}();

void Exchange(CArchive& archive, std::int32_t& value)
{
    if (archive.IsStoring())
        archive.WriteInt32(value);
    else
        value = archive.ReadInt32();
}

}  // namespace

void CExpressionElement::Serialize(CArchive& archive) { Exchange(archive, m_nKind); }

void CExpressionOperator::Serialize(CArchive& archive)
{
    Exchange(archive, m_nKind);
    Exchange(archive, m_nOperator);
}

CAssertionNode::CAssertionNode() : m_reference(g_nextReference++) { m_nKind = kAssertion; }

CAssertionNode::CAssertionNode(const CAssertionNode& other) : CAssertionNode() { *this = other; }

CAssertionNode& CAssertionNode::operator=(const CAssertionNode& other)
{
    m_nKind = kAssertion;
    m_strName = other.m_strName;
    m_strText = other.m_strText;
    m_strText2 = other.m_strText2;
    m_nFlags = other.m_nFlags;
    m_nState = other.m_nState;
    m_nCount = other.m_nCount;
    return *this;
}

bool CAssertionNode::operator==(const CAssertionNode& other) const
{
    return m_strName == other.m_strName && m_nFlags == other.m_nFlags && m_strText == other.m_strText &&
           m_strText2 == other.m_strText2;
}

bool CAssertionNode::Holds() const { return (m_nFlags & kPassWhenNone) ? m_nCount == 0 : m_nState == kPassed; }

void CAssertionNode::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        std::string tag(kTag2);
        tag.resize(kTagSize, '\0');
        archive.WriteBytes(tag);
        archive.WriteInt32(m_nKind);
        archive.WriteInt32(m_nFlags);
        archive.WriteWideText(m_strText);
        archive.WriteInt32(m_nState);
        archive.WriteInt32(m_nCount);
        archive.WriteWideText(m_strName);
        archive.WriteWideText(m_strText2);
        return;
    }
    // The tag, when there is one, holds the record's version; older records have none.
    const std::size_t start = archive.position();
    const std::string bytes = archive.ReadBytes(std::min(kTagSize, archive.remaining()));
    const std::string tag = bytes.substr(0, bytes.find('\0'));
    const int version = tag == kTag2 ? 2 : tag == kTag1 ? 1 : 0;
    if (version == 0)
        archive.seek(start);
    m_nKind = version > 0 ? archive.ReadInt32() : kAssertion;
    m_nFlags = archive.ReadInt32();
    m_strText = archive.ReadText();
    m_nState = archive.ReadInt32();
    m_nCount = archive.ReadInt32();
    m_strName = version > 0 ? archive.ReadText() : std::wstring();
    m_strText2 = version > 1 ? archive.ReadText() : std::wstring();
}

CAssertionNodeList::~CAssertionNodeList()
{
    if (m_bOwnsNodes)
        DeleteNodes();
}

void CAssertionNodeList::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteInt32(static_cast<std::int32_t>(m_nodes.size()));
        for (CAssertionNode* node : m_nodes)
            node->Serialize(archive);
        return;
    }
    if (!m_nodes.empty()) {
        CKirvaRunTime::Warning(4, L"Deleting in CAssertionNodeList::Serialize()\nFile: %s\nLine: %d",
                               L"AssertionNode", __LINE__);
        DeleteNodes();
    }
    const std::int32_t count = archive.ReadInt32();
    for (std::int32_t i = 0; i < count; ++i) {
        auto node = std::make_unique<CAssertionNode>();
        node->Serialize(archive);
        m_nodes.push_back(node.release());
    }
}

CAssertionNodeList::Nodes::iterator CAssertionNodeList::FindNode(const CAssertionNode& node)
{
    return std::find_if(m_nodes.begin(), m_nodes.end(), [&](const CAssertionNode* n) { return *n == node; });
}

void CAssertionNodeList::DeleteNodes()
{
    // Every element is a node this list made or was given, whatever kind a record gave it.
    for (CAssertionNode* node : m_nodes)
        delete node;
    m_nodes.clear();
}

void AssertionExpression::AddAssertion(CAssertionNode& node)
{
    Element element;
    element.kind = CExpressionElement::kAssertion;
    element.node = &node;
    element.reference = node.Reference();
    m_lstElements.push_back(element);
}

void AssertionExpression::AddOperator(std::int32_t op)
{
    Element element;
    element.kind = CExpressionElement::kOperator;
    element.op = std::make_shared<CExpressionOperator>(op);
    m_lstElements.push_back(element);
}

void AssertionExpression::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteInt32(static_cast<std::int32_t>(m_lstElements.size()));
        for (const Element& element : m_lstElements) {
            archive.WriteInt32(element.kind);
            if (element.kind == CExpressionElement::kOperator)
                element.op->Serialize(archive);
            else
                archive.WriteInt32(static_cast<std::int32_t>(element.node ? element.node->Reference()
                                                                          : element.reference));
        }
        archive.WriteWideText(m_strName);
        archive.WriteInt32(m_nState);
        return;
    }
    const std::int32_t count = archive.ReadInt32();
    std::vector<Element> elements;
    for (std::int32_t i = 0; i < count; ++i) {
        Element element;
        element.kind = archive.ReadInt32();
        if (element.kind == CExpressionElement::kOperator) {
            element.op = std::make_shared<CExpressionOperator>();
            element.op->Serialize(archive);
        } else {
            element.reference = static_cast<std::uint32_t>(archive.ReadInt32());
        }
        elements.push_back(std::move(element));
    }
    m_lstElements = std::move(elements);
    m_strName = archive.ReadText();
    m_nState = archive.ReadInt32();
}

void AssertionExpression::Bind(const std::function<CAssertionNode*(std::uint32_t)>& find)
{
    for (Element& element : m_lstElements)
        if (element.kind == CExpressionElement::kAssertion)
            element.node = find(element.reference);
}

void AssertionExpression::Evaluate()
{
    std::int32_t pending = CExpressionOperator::kNone;
    bool value = false, result = false, combined = false;
    for (const Element& element : m_lstElements) {
        if (element.kind == CExpressionElement::kOperator) {
            pending = element.op->m_nOperator;
            continue;
        }
        if (element.kind != CExpressionElement::kAssertion)
            continue;
        // An assertion not bound to a node has no value: it does not hold.
        const bool holds = element.node && element.node->Holds();
        if (pending == CExpressionOperator::kNone) {
            value = holds;
            continue;
        }
        if (pending == CExpressionOperator::kAnd)
            result = value && holds;
        else if (pending == CExpressionOperator::kOr)
            result = value || holds;
        combined = true;
        value = result;
        pending = CExpressionOperator::kNone;
    }
    // A lone assertion passes or fails on its own value.
    const bool passed = combined ? result : value;
    m_nState = passed ? CAssertionNode::kPassed : CAssertionNode::kFailed;
}

std::wstring AssertionExpression::GetText() const
{
    std::wstring text;
    for (const Element& element : m_lstElements) {
        if (element.kind == CExpressionElement::kAssertion && element.node)
            text += element.node->m_strName + L" ";
        else if (element.kind == CExpressionElement::kOperator && element.op->m_nOperator == CExpressionOperator::kAnd)
            text += L"AND ";
        else if (element.kind == CExpressionElement::kOperator && element.op->m_nOperator == CExpressionOperator::kOr)
            text += L"OR ";
    }
    return text;
}

AssertionResult AssertionExpression::GetResult() const
{
    return {m_strName, GetText(), m_nState == CAssertionNode::kPassed ? L"pass" : L"fail"};
}

bool AssertionExpression::IsEqual(const AssertionExpression& other) const
{
    if (m_lstElements.size() != other.m_lstElements.size())
        return false;
    for (std::size_t i = 0; i < m_lstElements.size(); ++i) {
        const Element& a = m_lstElements[i];
        const Element& b = other.m_lstElements[i];
        if (a.kind != b.kind)
            return false;
        if (a.kind == CExpressionElement::kAssertion) {
            if (a.node && b.node ? !(*a.node == *b.node) : a.node != b.node || a.reference != b.reference)
                return false;
        } else if (a.kind == CExpressionElement::kOperator && a.op->m_nOperator != b.op->m_nOperator) {
            return false;
        }
    }
    return true;
}

void AssertionExpressionArray::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteInt32(static_cast<std::int32_t>(m_expressions.size()));
        for (AssertionExpression& expression : m_expressions)
            expression.Serialize(archive);
        return;
    }
    const std::int32_t count = archive.ReadInt32();
    for (std::int32_t i = 0; i < count; ++i) {
        AssertionExpression expression;
        expression.Serialize(archive);
        m_expressions.push_back(std::move(expression));
    }
}

AssertionExpressionArray::Expressions::iterator AssertionExpressionArray::FindByName(const std::wstring& name)
{
    return std::find_if(m_expressions.begin(), m_expressions.end(),
                        [&](const AssertionExpression& e) { return e.m_strName == name; });
}

AssertionExpressionArray::Expressions::iterator AssertionExpressionArray::FindEqual(const AssertionExpression& expression)
{
    return std::find_if(m_expressions.begin(), m_expressions.end(),
                        [&](const AssertionExpression& e) { return e.IsEqual(expression); });
}

bool AssertionExpressionArray::FindUsingNode(const std::wstring& nodeName, std::wstring& expressionName) const
{
    for (const AssertionExpression& expression : m_expressions)
        for (const AssertionExpression::Element& element : expression.m_lstElements)
            if (element.kind == CExpressionElement::kAssertion && element.node &&
                element.node->m_strName == nodeName) {
                expressionName = expression.m_strName;
                return true;
            }
    expressionName.clear();
    return false;
}

void AssertionExpressionArray::SelectByState(AssertionExpressionArray& target, int selection) const
{
    for (const AssertionExpression& expression : m_expressions) {
        const bool chosen = selection == 2 || (selection == 0 && expression.m_nState == CAssertionNode::kPassed) ||
                            (selection == 1 && expression.m_nState == CAssertionNode::kFailed);
        if (chosen)
            target.m_expressions.push_back(expression);
    }
}
