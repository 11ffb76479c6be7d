// Assertion nodes and their expressions in archives: the three record
// versions, lists, expressions and arrays, and the left-to-right evaluation.
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"
#include "xparam/helpers/AssertionNode.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::string Int(std::int32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

// A narrow counted text, as older writers stored them.
std::string Narrow(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }

std::string Wide(const std::wstring& text)
{
    return std::string("\xFF\xFE\xFF", 3) + static_cast<char>(text.size()) + kirva::WideToUtf16LE(text);
}

std::string Tag(const std::string& text)
{
    std::string tag = text;
    tag.resize(20, '\0');
    return tag;
}

CAssertionNode Node(const std::wstring& name, std::int32_t state, std::int32_t flags = 0, std::int32_t count = 0)
{
    CAssertionNode node;
    node.m_strName = name;
    node.m_strText = L"text of " + name;
    node.m_strText2 = L"second " + name;
    node.m_nState = state;
    node.m_nFlags = flags;
    node.m_nCount = count;
    return node;
}

TEST(AssertionNode, AWrittenNodeReadsBackWholeInVersionTwo)
{
    CAssertionNode node = Node(L"Größe", CAssertionNode::kPassed, 0x4001, 7);
    CArchive out;
    node.Serialize(out);
    EXPECT_EQ(out.stored(), Tag("assertion2") + Int(0) + Int(0x4001) + Wide(L"text of Größe") + Int(2) + Int(7) +
                                Wide(L"Größe") + Wide(L"second Größe"));
    CArchive in(out.stored());
    CAssertionNode back;
    back.Serialize(in);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_TRUE(back == node);
    EXPECT_EQ(back.m_nKind, 0);
    EXPECT_EQ(back.m_nState, 2);
    EXPECT_EQ(back.m_nCount, 7);
    EXPECT_EQ(back.m_strText2, L"second Größe");
}

TEST(AssertionNode, OlderRecordsAndFalseTagsRead)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::wstring nodeName;
        std::int32_t flags;
        std::wstring text;
    };
    const std::string body = Int(0x10) + Narrow("body") + Int(1) + Int(3);
    // "assertion2" followed by other bytes is not a tag: the record starts
    // where it does, so "asse" is the flags word and 'r' (114) the text's length.
    const std::string falseTag = "assertion2XXXXXXXXXX" + std::string(99, 't');
    const std::int32_t asse = 'a' | ('s' << 8) | ('s' << 16) | ('e' << 24);
    const Case cases[] = {
        {"version 0", body, L"", 0x10, L"body"},
        {"version 1", Tag("assertion1") + Int(0) + body + Narrow("one"), L"one", 0x10, L"body"},
        {"false tag", falseTag + Int(1) + Int(3), L"", asse, kirva::AnsiToWide(falseTag.substr(5))},
    };
    for (const Case& c : cases) {
        CArchive in(c.bytes);
        CAssertionNode node;
        node.m_strText2 = L"left over";
        node.Serialize(in);
        EXPECT_EQ(in.remaining(), 0u) << c.name;
        EXPECT_EQ(node.m_nFlags, c.flags) << c.name;
        EXPECT_EQ(node.m_strText, c.text) << c.name;
        EXPECT_EQ(node.m_nState, 1) << c.name;
        EXPECT_EQ(node.m_nCount, 3) << c.name;
        EXPECT_EQ(node.m_strName, c.nodeName) << c.name;
        EXPECT_EQ(node.m_strText2, L"") << c.name;
    }
}

TEST(AssertionNodeList, WritesItsCountAndReplacesItsNodesOnLoading)
{
    CAssertionNodeList empty;
    CArchive none;
    empty.Serialize(none);
    EXPECT_EQ(none.stored(), Int(0));

    CAssertionNodeList list;
    list.m_bOwnsNodes = true;
    list.m_nodes.push_back(new CAssertionNode(Node(L"a", 2)));
    list.m_nodes.push_back(new CAssertionNode(Node(L"b", 1)));
    CArchive out;
    list.Serialize(out);

    kirva::testing::LogCapture log;
    CAssertionNodeList back;
    back.m_bOwnsNodes = true;
    back.m_nodes.push_back(new CAssertionNode(Node(L"old", 3)));
    CArchive in(out.stored());
    back.Serialize(in);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Deleting in CAssertionNodeList::Serialize()\nFile: AssertionNode"));
    ASSERT_EQ(back.m_nodes.size(), 2u);
    EXPECT_EQ(back.m_nodes.front()->m_strName, L"a");
    EXPECT_EQ(back.m_nodes.back()->m_strName, L"b");
    CAssertionNode probe = Node(L"b", 3);
    probe.m_nCount = 99;  // state and count do not count
    EXPECT_EQ(back.FindNode(probe), std::prev(back.m_nodes.end()));
    probe.m_strText = L"TEXT OF b";
    EXPECT_EQ(back.FindNode(probe), back.m_nodes.end());
}

TEST(AssertionExpression, OperatorsApplyFromLeftToRight)
{
    struct Case
    {
        std::vector<std::pair<const wchar_t*, bool>> nodes;  // name, holds
        std::vector<std::int32_t> operators;                   // between the nodes
        std::int32_t state;
        const wchar_t* text;
    };
    using Op = CExpressionOperator;
    const Case cases[] = {
        {{{L"x", true}, {L"y", false}, {L"z", true}}, {Op::kAnd, Op::kOr}, 2, L"x AND y OR z "},
        {{{L"x", true}, {L"y", true}, {L"z", false}}, {Op::kOr, Op::kAnd}, 1, L"x OR y AND z "},
        {{{L"x", false}, {L"y", true}}, {Op::kOr}, 2, L"x OR y "},
        {{{L"x", true}, {L"y", false}}, {Op::kAnd}, 1, L"x AND y "},
        {{{L"x", false}, {L"y", true}}, {Op::kNone}, 2, L"x y "},  // nothing combined: the last one's value
        {{{L"x", true}}, {}, 2, L"x "},
        {{{L"x", false}}, {}, 1, L"x "},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CAssertionNode>> nodes;
        AssertionExpression expression;
        expression.m_strName = L"e";
        for (std::size_t i = 0; i < c.nodes.size(); ++i) {
            if (i > 0)
                expression.AddOperator(c.operators[i - 1]);
            nodes.push_back(std::make_unique<CAssertionNode>(Node(c.nodes[i].first, c.nodes[i].second ? 2 : 1)));
            expression.AddAssertion(*nodes.back());
        }
        EXPECT_EQ(expression.m_nState, 3);
        expression.Evaluate();
        EXPECT_EQ(expression.m_nState, c.state) << kirva::WideToUtf8(c.text);
        EXPECT_EQ(expression.GetText(), c.text);
        const AssertionResult result = expression.GetResult();
        EXPECT_EQ(result.verdict, c.state == 2 ? L"pass" : L"fail");
    }

    // A node that holds when none was counted.
    CAssertionNode none = Node(L"n", 1, CAssertionNode::kPassWhenNone, 0);
    EXPECT_TRUE(none.Holds());
    none.m_nCount = 2;
    none.m_nState = 2;
    EXPECT_FALSE(none.Holds());
}

TEST(AssertionExpressionArray, WritesReadsAndSelects)
{
    CAssertionNode x = Node(L"x", 2), y = Node(L"y", 1);
    AssertionExpressionArray array;
    AssertionExpression passed;
    passed.m_strName = L"passed";
    passed.AddAssertion(x);
    passed.AddOperator(CExpressionOperator::kOr);
    passed.AddAssertion(y);
    passed.Evaluate();
    AssertionExpression failed = passed;
    failed.m_strName = L"failed";
    failed.m_lstElements[1].op = std::make_shared<CExpressionOperator>(CExpressionOperator::kAnd);
    failed.Evaluate();
    array.m_expressions = {passed, failed};

    CArchive out;
    array.Serialize(out);
    const std::string first = Int(3) + Int(0) + Int(static_cast<std::int32_t>(x.Reference())) + Int(1) + Int(1) +
                              Int(1) + Int(0) + Int(static_cast<std::int32_t>(y.Reference())) + Wide(L"passed") +
                              Int(2);
    EXPECT_EQ(out.stored().substr(0, 4 + first.size()), Int(2) + first);

    AssertionExpressionArray back;
    back.m_expressions.push_back(AssertionExpression{});
    CArchive in(out.stored());
    back.Serialize(in);
    ASSERT_EQ(back.m_expressions.size(), 3u) << "loading appends";
    AssertionExpression& loaded = back.m_expressions[1];
    EXPECT_EQ(loaded.m_strName, L"passed");
    EXPECT_EQ(loaded.m_nState, 2);
    EXPECT_EQ(loaded.GetText(), L"OR ") << "unbound references name nothing";
    loaded.Bind([&](std::uint32_t reference) {
        return reference == x.Reference() ? &x : reference == y.Reference() ? &y : nullptr;
    });
    EXPECT_EQ(loaded.GetText(), L"x OR y ");
    EXPECT_TRUE(loaded.IsEqual(passed));
    EXPECT_FALSE(loaded.IsEqual(failed));
    EXPECT_EQ(back.FindEqual(failed), back.m_expressions.end()) << "an unbound expression equals no bound one";
    back.m_expressions[2].Bind([&](std::uint32_t reference) { return reference == x.Reference() ? &x : &y; });
    EXPECT_EQ(back.FindEqual(failed) - back.m_expressions.begin(), 2);
    EXPECT_EQ(array.FindByName(L"failed") - array.m_expressions.begin(), 1);
    EXPECT_EQ(array.FindByName(L"FAILED"), array.m_expressions.end());

    std::wstring name = L"before";
    EXPECT_TRUE(array.FindUsingNode(L"y", name));
    EXPECT_EQ(name, L"passed");
    EXPECT_FALSE(array.FindUsingNode(L"z", name));
    EXPECT_EQ(name, L"");

    const std::pair<int, std::vector<std::wstring>> selections[] = {
        {0, {L"passed"}}, {1, {L"failed"}}, {2, {L"passed", L"failed"}}, {3, {}}, {-1, {}}};
    for (const auto& [selection, names] : selections) {
        AssertionExpressionArray target;
        array.SelectByState(target, selection);
        std::vector<std::wstring> got;
        for (const AssertionExpression& e : target.m_expressions)
            got.push_back(e.m_strName);
        EXPECT_EQ(got, names) << selection;
    }
}

TEST(AssertionClasses, AnArchiveMakesThemByName)
{
    CAssertionNode node = Node(L"n", 2);
    CArchive out;
    out.WriteObject(&node);
    CArchive in(out.stored());
    std::shared_ptr<CArchiveObject> back = in.ReadObject();
    auto* read = dynamic_cast<CAssertionNode*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(*read == node);
    std::uint16_t schema = 0;
    for (const char* name : {"CExpressionElement", "CExpressionOperator", "CAssertionNode", "CAssertionNodeList"}) {
        EXPECT_TRUE(CArchiveClasses::SchemaOf(name, schema)) << name;
        EXPECT_EQ(schema, 1) << name;
    }
}

}  // namespace
