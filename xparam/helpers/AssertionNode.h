// Assertions joined by AND and OR, as the archives of the scan settings, the
// program and the report generator hold them: assertion nodes, operators, a
// list of nodes, and named expressions over the nodes that evaluate to pass
// or fail. Operators apply from left to right, without precedence.
#pragma once

#include "platform/archive/Archive.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CExpressionElement : public CArchiveObject
{
public:
    enum Kind : std::int32_t { kAssertion = 0, kOperator = 1, kPlain = 2 };
    CExpressionElement() = default;
    const char* ClassName() const override { return "CExpressionElement"; }
    std::uint16_t Schema() const override { return 1; }
    void Serialize(CArchive& archive) override;

    std::int32_t m_nKind = kPlain;
};

class CExpressionOperator : public CExpressionElement
{
public:
    enum Operator : std::int32_t { kAnd = 0, kOr = 1, kNone = 2 };
    CExpressionOperator() { m_nKind = kOperator; }
    explicit CExpressionOperator(std::int32_t op) : CExpressionOperator() { m_nOperator = op; }
    const char* ClassName() const override { return "CExpressionOperator"; }
    void Serialize(CArchive& archive) override;

    std::int32_t m_nOperator = kNone;
};

class CAssertionNode : public CExpressionElement
{
public:
    enum State : std::int32_t { kFailed = 1, kPassed = 2, kNotEvaluated = 3 };
    // The node holds when its count is zero.
    static constexpr std::int32_t kPassWhenNone = 0x4000;

    CAssertionNode();
    CAssertionNode(const CAssertionNode& other);
    CAssertionNode& operator=(const CAssertionNode& other);
    const char* ClassName() const override { return "CAssertionNode"; }
    void Serialize(CArchive& archive) override;
    // Name, flags and both texts; state and count do not count.
    bool operator==(const CAssertionNode& other) const;
    // The element's value in an expression.
    bool Holds() const;
    // What an expression written by this process calls the node (no address).
    std::uint32_t Reference() const { return m_reference; }

    std::wstring m_strName;
    std::wstring m_strText;
    std::wstring m_strText2;
    std::int32_t m_nFlags = 0;
    std::int32_t m_nState = kNotEvaluated;
    std::int32_t m_nCount = 0;

private:
    std::uint32_t m_reference;
};

class CAssertionNodeList : public CArchiveObject
{
public:
    using Nodes = std::list<CAssertionNode*>;
    CAssertionNodeList() = default;
    ~CAssertionNodeList() override;
    CAssertionNodeList(const CAssertionNodeList&) = delete;
    CAssertionNodeList& operator=(const CAssertionNodeList&) = delete;
    const char* ClassName() const override { return "CAssertionNodeList"; }
    std::uint16_t Schema() const override { return 1; }
    // Loading replaces the nodes held (with a warning when there were some).
    void Serialize(CArchive& archive) override;
    Nodes::iterator FindNode(const CAssertionNode& node);
    void DeleteNodes();

    Nodes m_nodes;
    bool m_bOwnsNodes = false;
};

// The result of an evaluated expression: its name, its text, "pass" or "fail".
struct AssertionResult
{
    std::wstring name;
    std::wstring text;
    std::wstring verdict;
};

class AssertionExpression
{
public:
    // An element of the expression: an operator (shared by the copies of the
    // expression, freed with the last), or an assertion that refers to a node
    // of a node list. A loaded assertion knows only the writer's reference
    // until Bind gives it its node.
    struct Element
    {
        std::int32_t kind = CExpressionElement::kPlain;
        std::shared_ptr<CExpressionOperator> op;
        CAssertionNode* node = nullptr;
        std::uint32_t reference = 0;
    };

    void AddAssertion(CAssertionNode& node);
    void AddOperator(std::int32_t op);
    void Serialize(CArchive& archive);
    // Sets the state to passed or failed.
    void Evaluate();
    // Each node's name and each operator, with a blank after each.
    std::wstring GetText() const;
    AssertionResult GetResult() const;
    bool IsEqual(const AssertionExpression& other) const;
    // Gives each loaded assertion its node (null: it stays unbound and holds no value).
    void Bind(const std::function<CAssertionNode*(std::uint32_t reference)>& find);

    std::vector<Element> m_lstElements;
    std::wstring m_strName;
    std::int32_t m_nState = CAssertionNode::kNotEvaluated;
};

class AssertionExpressionArray
{
public:
    using Expressions = std::vector<AssertionExpression>;
    // Loading appends to the expressions held.
    void Serialize(CArchive& archive);
    Expressions::iterator FindByName(const std::wstring& name);
    Expressions::iterator FindEqual(const AssertionExpression& expression);
    bool FindUsingNode(const std::wstring& nodeName, std::wstring& expressionName) const;
    // Selection 0: the passed, 1: the failed, 2: all, anything else: none.
    void SelectByState(AssertionExpressionArray& target, int selection) const;

    Expressions m_expressions;
};
