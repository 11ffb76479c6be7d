#include "common/xtree/XTree.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/util/BinaryFile.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using kirva::testing::LogCapture;

namespace {

// settings(a(x), a(y), b) with the second a holding c.
void Fill(CXTree& tree)
{
    tree.addElement(L"settings", L"", L"", true);
    tree.addElement(L"a", L"x", L"settings", true);
    tree.addElement(L"a", L"", L"settings", true);
    tree.addElement(L"c", L"1", L"a", true);  // below the last a
    tree.addElement(L"b", L"", L"settings", true);
}

}  // namespace

TEST(XTreeTest, GetElementGivesTheFirstAndThrowsWhenMissing)
{
    LogCapture log;
    CXTree tree;
    Fill(tree);
    EXPECT_EQ(tree.getElement(L"a")->text(), L"x");
    EXPECT_EQ(tree.getElement(L"c")->parent(), tree.getElement(L"a")->nextSibling());
    EXPECT_EQ(tree.findIndexEntry(L"a"), tree.getElement(L"c")->parent());
    EXPECT_THROW(tree.getElement(L"x"), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"Could not find element with name \"x\""));
    EXPECT_EQ(tree.findFirst(L"x"), nullptr);
    EXPECT_EQ(tree.count(), 5u);
}

// A shared name finds the elements named by their own text as well as those
// made with it, and throws as the text does when there is none.
TEST(XTreeTest, GetElementByASharedNameFindsWhatItsTextFinds)
{
    LogCapture log;
    CXTree tree;
    Fill(tree);
    CXTreeNode* made = tree.insertElement(XTreeProgramName(L"shared_d"), L"d", tree.getElement(L"settings"), true);
    EXPECT_EQ(tree.getElement(XTreeProgramName(L"a")), tree.getElement(L"a"));
    EXPECT_EQ(tree.getElement(XTreeProgramName(L"c"))->text(), L"1");
    EXPECT_EQ(tree.getElement(XTreeProgramName(L"shared_d")), made);
    EXPECT_EQ(tree.getElement(L"shared_d"), made);
    EXPECT_THROW(tree.getElement(XTreeProgramName(L"x_missing")), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"Could not find element with name \"x_missing\""));
}

TEST(XTreeTest, IndexOnInsertKeepsInsertionOrder)
{
    CXTree tree(true);
    tree.addElement(L"r", L"", L"", true);
    CXTreeNode* first = tree.addElement(L"a", L"1", L"r", true);
    CXTreeNode* second = tree.insertElement(L"a", L"2", first, false);
    EXPECT_EQ(tree.findFirst(L"a"), first);
    EXPECT_EQ(tree.findNext(), second);
    EXPECT_EQ(tree.findNext(), nullptr);
    EXPECT_EQ(tree.countElements(L"a", false), 2u);
    EXPECT_EQ(tree.countElements(L"r", true), 2u);
}

TEST(XTreeTest, FindFirstWithAttributesGivesTheLastMatch)
{
    CXTree tree;
    tree.addElement(L"r", L"", L"", true);
    for (const wchar_t* v : {L"1", L"2", L"1", L"1"})
        tree.addElement(L"e", L"", L"r", true, {{L"k", v}});
    tree.addElement(L"e", L"", L"r", true, {{L"k", L"1"}, {L"j", L"2"}});
    CXTreeNode* found = tree.findFirstWithAttributes(L"e", {{L"k", L"1"}, {L"missing", L""}});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getAttribute(L"j"), std::wstring(L"2"));
    EXPECT_EQ(tree.findNext(), nullptr);
    EXPECT_EQ(tree.findFirstWithAttributes(L"e", {{L"k", L"3"}}), nullptr);
}

TEST(XTreeTest, InsertionsAndTheirFailures)
{
    LogCapture log;
    CXTree tree;
    CXTreeNode* a = tree.addElement(L"a", L"", L"", false);
    CXTreeNode* b = tree.insertElement(L"b", L"", a, false);
    EXPECT_EQ(b->parent(), tree.root());
    EXPECT_EQ(a->nextSibling(), b);
    EXPECT_EQ(tree.addElement(L"z", L"", L"nobody", true), nullptr);
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(tree.insertElement(L"n", L"t", tree.root(), false), nullptr);
    EXPECT_TRUE(log.containsError(L"Failed to insert CXTreeElement*:\nPrevious(CXTree) - \nChild - false\nElement(n) - t"));
    EXPECT_EQ(tree.count(), 2u);
    EXPECT_EQ(a->getPath(), L"CXTree/a");
}

TEST(XTreeTest, RemovalKeepsCountAndIndexTrue)
{
    LogCapture log;
    CXTree tree;
    Fill(tree);
    CXTreeNode* second = tree.findIndexEntry(L"a");
    tree.unlinkNode(second);
    EXPECT_EQ(tree.count(), 3u);
    EXPECT_EQ(tree.countElements(L"c", false), 0u);
    EXPECT_EQ(tree.findIndexEntry(L"a"), tree.getElement(L"a"));
    tree.unlinkNode(tree.root());
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at\n"));
    tree.removeChildren(tree.getElement(L"settings"));
    EXPECT_EQ(tree.count(), 1u);
    tree.removeAllElements();
    EXPECT_EQ(tree.count(), 0u);
    EXPECT_NE(tree.root(), nullptr);
}

TEST(XTreeTest, SearchesBelowAParent)
{
    CXTree tree;
    Fill(tree);
    CXTreeNode* settings = tree.getElement(L"settings");
    EXPECT_EQ(CXTree::findChild(settings, L"c", nullptr, nullptr, nullptr, true), nullptr);
    EXPECT_EQ(CXTree::findChild(settings, L"c"), tree.getElement(L"c"));
    EXPECT_EQ(CXTree::findChild(settings, L"a", L""), tree.findIndexEntry(L"a"));
    tree.getElement(L"b")->addAttribute(L"k", L"v");
    EXPECT_EQ(CXTree::findChild(settings, L"b", nullptr, L"k", L"w"), nullptr);
    EXPECT_EQ(CXTree::findChildByAttributes(settings, L"b", {{L"k", L"v"}}), tree.getElement(L"b"));
    // The walk stays inside the parent's subtree.
    EXPECT_EQ(CXTree::findChild(tree.getElement(L"a"), L"c"), nullptr);
}

TEST(XTreeTest, CheckIterator)
{
    LogCapture log;
    CXTree tree;
    Fill(tree);
    EXPECT_THROW(CXTree::checkIterator(L"a", tree.end()), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"Trying to use an end iterator"));
    CXTree::checkIterator(L"a", tree.begin());
    EXPECT_TRUE(log.containsError(L"Tag names don't match: a - settings"));
}

TEST(XTreeTest, IteratorWalksInDocumentOrder)
{
    CXTree tree;
    Fill(tree);
    std::wstring names;
    for (CXTreeIterator it = tree.begin(); it != tree.end(); it.increment())
        names += it->name();
    EXPECT_EQ(names, L"settingsaacb");
    CXTreeIterator it = tree.begin();
    EXPECT_EQ(it.postIncrement()->name(), L"settings");
    EXPECT_EQ(it->name(), L"a");
}

TEST(XTreeTest, CopiesAndMerges)
{
    CXTree tree;
    Fill(tree);
    tree.setHeader(L"<?xml version=\"1.0\"?>");
    CXTree copy(tree, true);
    CStdStr a, b;
    tree.getXML(a, false);
    copy.getXML(b, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(copy.count(), tree.count());
    CXTree assigned;
    assigned = tree;
    assigned.getXML(b, false);
    EXPECT_EQ(a, b);

    CXTree part;
    tree.copySubtree(tree.findIndexEntry(L"a"), part);
    part.getXML(b, false);
    EXPECT_EQ(b, L"<a><c>1</c></a>");
    EXPECT_EQ(part.count(), 2u);

    CXTree target;
    target.addElement(L"t", L"", L"", true);
    EXPECT_EQ(target.mergeAt(part, L"none", true)->parent()->name(), L"t");
    target.mergeTree(part, nullptr, false);
    target.getXML(b, false);
    EXPECT_EQ(b, L"<t><a><c>1</c></a></t><a><c>1</c></a>");
    EXPECT_EQ(target.count(), 5u);
    EXPECT_EQ(target.countElements(L"c", false), 2u);

    tree.copySubtreeInto(tree.getElement(L"b"), target, target.getElement(L"t"), true);
    target.getXML(b, false);
    EXPECT_EQ(b, L"<t><a><c>1</c></a><b/></t><a><c>1</c></a>");

    CXTree empty;
    EXPECT_EQ(empty.mergeTree(part, nullptr, true), nullptr);
}

TEST(XTreeTest, SwapExchangesContentAndRebuildsIndexes)
{
    CXTree one(true), two;
    one.addElement(L"one", L"", L"", true);
    two.addElement(L"two", L"", L"", true);
    two.addElement(L"three", L"", L"", true);
    one.swap(two);
    EXPECT_EQ(one.getElement(L"two")->name(), L"two");
    EXPECT_EQ(two.getElement(L"one")->name(), L"one");
    EXPECT_EQ(one.count(), 2u);
}

TEST(XTreeTest, TypedValuesAndClamps)
{
    CXTree tree;
    CXTreeNode* n = tree.addElement(L"file_size", L"", L"", true);
    CXTreeNode* plain = tree.addElement(L"size", L"", L"", true);
    n->setUInt(3000000000u);
    plain->setUInt(3000000000u);
    EXPECT_EQ(n->text(), L"2147483647");
    EXPECT_EQ(plain->text(), L"3000000000");
    n->setULong(0x80000000u);
    EXPECT_EQ(n->text(), L"2147483647");
    n->setAttributeUInt(L"k", 4000000000u);
    plain->setAttributeULong(L"k", 4000000000u);
    EXPECT_EQ(n->getAttribute(L"k"), std::wstring(L"2147483647"));
    EXPECT_EQ(plain->getAttribute(L"k"), std::wstring(L"4000000000"));

    struct Case
    {
        const wchar_t* text;
        int asInt;
        bool asBool;
    };
    const Case cases[] = {{L"1", 1, true},    {L"true", 0, true},         {L"True", 0, false},
                          {L"yes", 0, false}, {L"  -42x", -42, false},    {L"99999999999", 2147483647, false}};
    for (const auto& c : cases) {
        plain->setText(c.text);
        EXPECT_EQ(plain->asInt(), c.asInt) << c.text;
        EXPECT_EQ(plain->asBool(), c.asBool) << c.text;
    }
    plain->setInt64(-9000000000LL);
    EXPECT_EQ(plain->asInt64(), -9000000000LL);
    plain->setDouble(1.5);
    EXPECT_EQ(plain->text(), L"1.500000");
    EXPECT_DOUBLE_EQ(plain->asDouble(), 1.5);
    plain->setBool(false);
    EXPECT_TRUE(plain->equalsText(L"0"));
    plain->setShort(-7);
    EXPECT_TRUE(plain->equalsInt(-7));
}

// The typed readers take what the C library's readers take, whether the text
// is a short plain number or anything else.
TEST(XTreeTest, NumbersReadAsTheLibraryReadsThem)
{
    struct Case
    {
        const wchar_t* text;
        long long asInt64;
        int asInt;
        ULONG attributeULong;
    };
    const Case cases[] = {
        {L"0", 0, 0, 0u},
        {L"7", 7, 7, 7u},
        {L"-42", -42, -42, 4294967254u},
        {L"+5", 5, 5, 5u},
        {L"12ab", 12, 12, 12u},
        {L"007", 7, 7, 7u},
        {L"-0", 0, 0, 0u},
        {L"", 0, 0, 0u},
        {L"-", 0, 0, 0u},
        {L"+", 0, 0, 0u},
        {L"x1", 0, 0, 0u},
        {L" \t3", 3, 3, 3u},
        {L"4294967297", 4294967297LL, 2147483647, 1u},
        {L"-2147483649", -2147483649LL, -2147483647 - 1, 2147483647u},
        {L"123456789012345678", 123456789012345678LL, 2147483647, 2788225870u},
        {L"1234567890123456789", 1234567890123456789LL, 2147483647, 2112454933u},
        {L"-9223372036854775808", -9223372036854775807LL - 1, -2147483647 - 1, 0u},
        {L"99999999999999999999", 9223372036854775807LL, 2147483647, 4294967295u},
    };
    CXTreeNode node(L"n", L"");
    for (const Case& c : cases) {
        node.setText(c.text);
        node.setAttribute(L"v", c.text);
        LONG attributeLong = 1;
        EXPECT_EQ(node.asInt64(), c.asInt64) << c.text;
        EXPECT_EQ(node.asInt(), c.asInt) << c.text;
        EXPECT_EQ(node.asLong(), c.asInt) << c.text;
        EXPECT_EQ(node.getAttributeLong(L"v", attributeLong), c.asInt) << c.text;
        EXPECT_EQ(node.getAttributeULong(L"v"), c.attributeULong) << c.text;
    }
}

// The decimal text of every number, a single digit as well as the ends of the range.
TEST(XTreeTest, DecimalTextOfNumbers)
{
    struct Case
    {
        long long value;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, L"0"},
        {1, L"1"},
        {9, L"9"},
        {10, L"10"},
        {99, L"99"},
        {-1, L"-1"},
        {-9, L"-9"},
        {-10, L"-10"},
        {1234567890123LL, L"1234567890123"},
        {9223372036854775807LL, L"9223372036854775807"},
        {-9223372036854775807LL - 1, L"-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XTreeDecimal(c.value), c.text) << c.value;
}

// A count taken one up in place must read as the number one more than the
// old text read, whatever that text was; only the first of the name changes.
TEST(XTreeTest, IncrementAttributeCountsAsTheNumberReadPlusOne)
{
    struct Case
    {
        const wchar_t* text;  // null: no such attribute
        const wchar_t* after;
    };
    const Case cases[] = {
        {nullptr, L"1"},
        {L"0", L"1"},
        {L"9", L"10"},
        {L"199", L"200"},
        {L"909", L"910"},
        {L"999999999", L"1000000000"},
        {L"1000000000", L"1000000001"},
        {L"4294967295", L"0"},
        {L"007", L"8"},
        {L"-1", L"0"},
        {L" 5", L"6"},
        {L"12ab", L"13"},
        {L"", L"1"},
    };
    for (const Case& c : cases) {
        CXTreeNode node(L"n", L"");
        node.addAttribute(L"other", L"9");
        if (c.text) {
            node.addAttribute(L"k", c.text);
            node.addAttribute(L"k", L"5");
        }
        node.incrementAttribute(L"k");
        EXPECT_STREQ(node.getAttribute(L"k"), c.after) << (c.text ? c.text : L"(none)");
        EXPECT_STREQ(node.getAttribute(L"other"), L"9");
        ASSERT_EQ(node.attributes().size(), c.text ? 3u : 2u);
        if (c.text) {
            EXPECT_EQ(node.attributes()[2].second, L"5");
        }
    }
}

TEST(XTreeTest, Attributes)
{
    CXTreeNode n(L"e", L"");
    bool flag = true;
    EXPECT_FALSE(n.getAttributeBool(L"absent", flag));
    EXPECT_FALSE(flag);
    n.addAttribute(L"k", L"1");
    n.addAttribute(L"k", L"2");
    n.setAttribute(L"k", L"3");
    n.setAttributeInt(L"n", -5);
    n.setAttributeBool(L"b", true);
    int number = 0;
    EXPECT_EQ(n.getAttributeInt(L"n", number), -5);
    EXPECT_TRUE(n.getAttributeBool(L"b", flag));
    CStdStr name, value, all;
    for (bool more = n.getFirstAttribute(name, value); more; more = n.getNextAttribute(name, value))
        all += name + L"=" + value + L";";
    EXPECT_EQ(all, L"k=3;k=2;n=-5;b=1;");
    CXTreeNode copy(L"x", L"y");
    copy.assign(n);
    EXPECT_EQ(copy.name(), L"e");
    EXPECT_EQ(copy.attributes().size(), 4u);
    EXPECT_TRUE(copy.isValid());
    EXPECT_FALSE(CXTreeNode(L"", L"").isValid());
}

TEST(XTreeTest, AppendCSVTakesLeafChildren)
{
    LogCapture log;
    CXTree tree;
    tree.addElement(L"list", L"", L"", true);
    tree.addElement(L"v", L"1", L"list", true);
    tree.addElement(L"v", L"2", L"list", true);
    tree.addElement(L"x", L"", L"list", true);
    tree.addElement(L"y", L"3", L"x", true);
    CStdStr text;
    EXPECT_EQ(AppendCSV(text, tree.getElement(L"list"), tree.end(), L","), 2u);
    EXPECT_EQ(text, L"1,2,");

    text.clear();
    EXPECT_EQ(AppendCSV(text, tree.getElement(L"list"), tree.end(), L";", [](CStdStr& v) { v += L"!"; }, 1), 1u);
    EXPECT_EQ(text, L"1!;");
    EXPECT_EQ(AppendCSV(text, tree.end(), tree.end(), L","), 0u);
    EXPECT_TRUE(log.containsError(L"End iterator passed in to AppendCSV()"));
}

TEST(XTreeTest, AppendCSVRowWritesOneUtf16Row)
{
    kirva::testing::TempHome home;
    CXTree tree;
    tree.addElement(L"list", L"", L"", true);
    tree.addElement(L"v", L"1", L"list", true);
    tree.addElement(L"v", L"\u00E9", L"list", true);
    tree.addElement(L"x", L"", L"list", true);
    tree.addElement(L"y", L"3", L"x", true);
    const std::string path = home.path() + "/rows.dat";
    {
        CBinaryFile file(kirva::AnsiToWide(path), CBinaryFile::kWrite);
        EXPECT_EQ(AppendCSVRow(file, tree.getElement(L"list"), tree.end(), L"\t", L"\r\n"), 2u);
        EXPECT_EQ(AppendCSVRow(file, tree.end(), tree.end(), L"\t", L"\r\n"), 0u);
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, kirva::WideToUtf16LE(L"1\t\u00E9\r\n"));
}

TEST(XTreeTest, LongSiblingChainsAndDeepNestingDeleteWithoutRecursion)
{
    CXTree tree(true);
    CXTreeNode* top = tree.addElement(L"top", L"", L"", true);
    CXTreeNode* deep = top;
    for (int i = 0; i < 100000; ++i)
        deep = tree.insertElement(L"d", L"", deep, true);
    EXPECT_EQ(tree.count(), 100001u);
    tree.clear();
    EXPECT_EQ(tree.count(), 0u);
}

TEST(XTreeTest, RootElementIsTheRootOnceTheTreeHasOne)
{
    CXTree tree;
    EXPECT_EQ(tree.rootElement(), tree.end());
    ASSERT_TRUE(tree.parse(L"<a><b/></a>"));
    ASSERT_NE(tree.rootElement(), tree.end());
    EXPECT_EQ(tree.rootElement().node(), tree.root());
    EXPECT_EQ(tree.rootElement()->firstChild(), tree.begin().node());
}

TEST(XTreeTest, ElementsStayWithTheTreeThatHoldsThem)
{
    CXTree target;
    target.addElement(L"t", L"", L"", true);
    CStdStr text;
    {
        CXTree source;
        Fill(source);
        target.mergeTree(source, target.getElement(L"t"), true);
        CXTree copy(source);
        CXTree assigned;
        assigned = copy;
        copy.clear();
        assigned.getXML(text, false);
        EXPECT_EQ(text, L"<settings><a>x</a><a><c>1</c></a><b/></settings>");
        target.swap(assigned);
        target.swap(assigned);
        // Elements appended below a node of the tree go with the tree.
        source.getElement(L"b")->appendChild(L"below", L"");
        target.getElement(L"b")->appendChild(L"below", L"kept")->appendSibling(L"next", L"");
    }
    target.getXML(text, false);
    EXPECT_EQ(text, L"<t><settings><a>x</a><a><c>1</c></a><b><below>kept</below><next/></b></settings></t>");

    // Removed elements make room for new ones; what stays is untouched.
    CXTreeNode* room = target.addElement(L"room", L"", L"", true);
    for (int round = 0; round < 50; ++round) {
        target.removeChildren(room);
        for (int i = 0; i < 40; ++i)
            target.insertElement(L"n" + std::to_wstring(i), std::to_wstring(round), room, true);
    }
    EXPECT_EQ(target.countElements(L"n39", false), 1u);
    EXPECT_EQ(target.getElement(L"n0")->text(), L"49");
    EXPECT_EQ(target.count(), 6u + 1u + 40u);
    target.getXML(text, false);
    EXPECT_EQ(text.find(L"<t><settings><a>x</a><a><c>1</c></a><b><below>kept</below><next/></b></settings></t><room><n0>49</n0>"),
              0u);

    // A node on its own keeps what is appended to it.
    CXTreeNode alone(L"alone", L"");
    alone.appendChild(L"child", L"1")->appendChild(L"grandchild", L"2");
    EXPECT_EQ(alone.firstChild()->firstChild()->text(), L"2");
    EXPECT_EQ(alone.appendSibling(L"none", L""), nullptr);
}

TEST(XTreeTest, IndexFindsEveryNameAmongManyDistinctOnes)
{
    // Enough names to make the index grow several times; every name twice
    // but the odd ones, and the empty name too.
    for (bool indexOnInsert : {false, true}) {
        CXTree tree(indexOnInsert);
        CXTreeNode* list = tree.addElement(L"list", L"", L"", true);
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < 300; ++i)
                if (round == 0 || i % 2 == 0)
                    tree.insertElement(L"name" + std::to_wstring(i), std::to_wstring(round), list, true);
        tree.insertElement(L"", L"empty", list, true);
        for (int i = 0; i < 300; ++i) {
            const CStdStr name = L"name" + std::to_wstring(i);
            ASSERT_NE(tree.findFirst(name), nullptr) << i;
            EXPECT_EQ(tree.findFirst(name)->text(), L"0");
            CXTreeNode* next = tree.findNext();
            EXPECT_EQ(next ? next->text() : L"none", i % 2 == 0 ? L"1" : L"none") << i;
            EXPECT_EQ(tree.findIndexEntry(name)->text(), i % 2 == 0 ? L"1" : L"0");
            EXPECT_EQ(tree.countElements(name, false), i % 2 == 0 ? 2u : 1u);
        }
        EXPECT_EQ(tree.findFirst(L"")->text(), L"empty");
        EXPECT_TRUE(tree.findFirst(L"name5")->isNamed(L"name5"));
        EXPECT_FALSE(tree.findFirst(L"name5")->isNamed(L"name50"));
        EXPECT_EQ(tree.findFirst(L"name300"), nullptr);
        EXPECT_EQ(tree.findFirst(L"nam"), nullptr);
        tree.unlinkNode(tree.findFirst(L"name7"));
        EXPECT_EQ(tree.findFirst(L"name7"), nullptr);
        EXPECT_EQ(tree.findFirst(L"name8")->text(), L"0");
    }
}

// Children appended in one pass are entered as inserts one by one would be:
// counted, in order, chained in the index behind the elements of their names
// already there (by a shared name or by the same text), with the index grown
// for a run of many new names, and found again when the index was stale.
TEST(XTreeTest, AppendedChildrenAreCountedAndIndexedInOrder)
{
    std::vector<const CXTreeName*> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(&XTreeProgramName(L"run_name" + std::to_wstring(i)));
    const CXTreeName& uri = XTreeProgramName(L"uri");
    for (bool indexOnInsert : {false, true}) {
        CXTree tree(indexOnInsert);
        CXTreeNode* list = tree.addElement(L"list", L"", L"", true);
        CXTreeNode* byText = tree.insertElement(L"uri", L"text", list, true);
        CXTreeNode* byShared = tree.insertElement(uri, L"shared", list, true);
        EXPECT_EQ(tree.findIndexEntry(L"uri"), byShared);
        CXTreeNode* row = tree.insertElement(L"row", L"", list, true);
        const std::vector<const CXTreeName*> names{&uri, many[0], &uri};
        CXTreeNode* first = tree.appendChildren(*row, names);
        ASSERT_NE(first, nullptr);
        CXTreeNode* second = first->nextSibling();
        ASSERT_NE(second, nullptr);
        CXTreeNode* third = second->nextSibling();
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(third->nextSibling(), nullptr);
        EXPECT_EQ(row->firstChild(), first);
        EXPECT_EQ(row->lastChild(), third);
        EXPECT_TRUE(first->isNamed(L"uri") && second->isNamed(L"run_name0") && third->isNamed(L"uri"));
        EXPECT_TRUE(first->text().empty() && first->attributes().empty() && third->parent() == row);
        EXPECT_EQ(tree.count(), 7u);
        std::vector<CXTreeNode*> chain{tree.findFirst(L"uri")};
        while (CXTreeNode* next = tree.findNext())
            chain.push_back(next);
        EXPECT_EQ(chain, (std::vector<CXTreeNode*>{byText, byShared, first, third}));
        EXPECT_EQ(tree.getElement(uri), byText);
        EXPECT_EQ(tree.findIndexEntry(L"uri"), third);

        CXTreeNode* run = tree.appendChildren(*tree.insertElement(L"run", L"", list, true), many);
        EXPECT_EQ(tree.count(), 8u + many.size());
        EXPECT_EQ(tree.countElements(L"run_name0", false), 2u);
        EXPECT_EQ(tree.findIndexEntry(L"run_name0"), run);
        for (int i = 1; i < 200; ++i) {
            ASSERT_NE(run = run->nextSibling(), nullptr) << i;
            EXPECT_EQ(tree.findFirst(L"run_name" + std::to_wstring(i)), run) << i;
            EXPECT_EQ(tree.findNext(), nullptr) << i;
        }
        EXPECT_EQ(run->nextSibling(), nullptr);
        EXPECT_EQ(tree.appendChildren(*row, {}), nullptr);
        EXPECT_EQ(tree.count(), 8u + many.size());
    }
}

TEST(XTreeTest, SharedNamesAreRightOnEveryThreadAndStayBounded)
{
    // Threads reading trees at once, with names common to all and names of
    // their own: more distinct names than are ever shared.
    constexpr int kThreads = 4;
    constexpr int kOwnNames = 1500;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            for (int round = 0; round < 3; ++round) {
                CXTree tree;
                CXTreeNode* list = tree.addElement(L"list", L"", L"", true);
                for (int i = 0; i < kOwnNames; ++i) {
                    CXTreeNode* row = tree.insertElement(L"row", L"", list, true);
                    tree.insertElement(L"own" + std::to_wstring(t) + L"_" + std::to_wstring(i + round * kOwnNames),
                                       std::to_wstring(i), row, true);
                }
                CDynBinBuffer binary;
                tree.getBinary(binary);
                CXTree read;
                read.parseBinary(binary.data(), binary.size());
                int i = 0;
                for (CXTreeNode* row = read.getElement(L"list")->firstChild(); row; row = row->nextSibling(), ++i)
                    if (row->name() != L"row" ||
                        row->firstChild()->name() != L"own" + std::to_wstring(t) + L"_" + std::to_wstring(i + round * kOwnNames))
                        ++wrong;
                if (i != kOwnNames || !read.findFirst(L"own" + std::to_wstring(t) + L"_" + std::to_wstring(round * kOwnNames)))
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    // The table is full now: a new name is not shared, a shared one still is.
    EXPECT_EQ(InternXTreeName(L"never seen before"), nullptr);
    ASSERT_NE(InternXTreeName(L"row"), nullptr);
    EXPECT_EQ(InternXTreeName(L"row"), InternXTreeName(std::wstring(L"row")));
    EXPECT_EQ(InternXTreeName(L"row")->text, L"row");
    EXPECT_EQ(InternXTreeName(std::wstring(65, L'x')), nullptr);
}

// An index emptied for the next record (removeAllElements, a parse, a swap)
// holds none of the names before: a tree emptied after each way of filling
// it (few names, names enough to grow the table, a stale index rebuilt)
// finds exactly what the next filling put in, as a fresh tree does.
TEST(XTreeTest, AnIndexEmptiedForTheNextRecordKeepsNoNameOfTheLast)
{
    const auto fill = [](CXTree& tree, const std::wstring& prefix, int names, bool staleFirst) {
        CXTreeNode* list = tree.addElement(L"list", L"", L"", true);
        for (int i = 0; i < names; ++i)
            tree.insertElement(prefix + std::to_wstring(i), std::to_wstring(i), list, true);
        if (staleFirst)
            tree.removeChildren(tree.findFirst(prefix + L"0"));  // marks the index stale
    };
    struct Filling
    {
        const wchar_t* prefix;
        int names;
        bool staleFirst;
    };
    const Filling fillings[] = {{L"a", 3, false}, {L"b", 400, false}, {L"c", 2, true}, {L"d", 150, true}, {L"a", 1, false}};
    for (const std::string way : {"removeAllElements", "parseBinary", "swap"}) {
        SCOPED_TRACE(way);
        CXTree tree(true);
        const Filling* last = nullptr;
        for (const Filling& filling : fillings) {
            if (last) {
                if (way == "removeAllElements") {
                    tree.removeAllElements();
                } else if (way == "parseBinary") {
                    CXTree one(true);
                    one.addElement(L"list", L"", L"", true);
                    CDynBinBuffer bytes;
                    one.getBinary(bytes);
                    ASSERT_TRUE(tree.parseBinary(bytes.data(), bytes.size()));
                    tree.removeChildren(tree.findFirst(L"list"));
                    tree.unlinkNode(tree.findFirst(L"list"));
                } else {
                    CXTree empty(true);
                    tree.swap(empty);
                }
            }
            fill(tree, filling.prefix, filling.names, filling.staleFirst);
            CXTree fresh(true);
            fill(fresh, filling.prefix, filling.names, filling.staleFirst);
            EXPECT_EQ(tree.count(), fresh.count());
            EXPECT_EQ(tree.countElements(L"list", false), 1u);
            for (const wchar_t* prefix : {L"a", L"b", L"c", L"d"})
                for (int i = 0; i < 400; i += (i < 4 ? 1 : 37)) {
                    const std::wstring name = prefix + std::to_wstring(i);
                    const CXTreeNode* found = tree.findFirst(name);
                    const CXTreeNode* expected = fresh.findFirst(name);
                    ASSERT_EQ(found != nullptr, expected != nullptr) << kirva::WideToUtf8(name);
                    if (found) {
                        EXPECT_EQ(found->text(), expected->text());
                    }
                    EXPECT_EQ(tree.countElements(name, false), fresh.countElements(name, false));
                }
            last = &filling;
        }
    }
}

#if defined(__GLIBC__)
// A tree emptied for the next record frees what its nodes own (texts, names
// of their own, attributes) and takes their rooms back, whatever the shape:
// emptied and filled again many times, it holds no more memory than after
// the first time. Nodes made apart and hung in by hand are freed too.
TEST(XTreeTest, ATreeEmptiedAgainAndAgainHoldsNoMoreThanOnce)
{
    const std::wstring longText(300, L'x');
    const std::wstring longName(80, L'n');  // a name of the node's own
    const std::function<void(CXTree&)> shapes[] = {
        [&](CXTree& tree) {  // rows of a record
            CXTreeNode* list = tree.addElement(L"list", L"", L"", true);
            for (int row = 0; row < 200; ++row) {
                CXTreeNode* r = tree.insertElement(L"row", L"", list, true);
                tree.insertElement(L"uri", longText, r, true);
                tree.insertElementWithAttributes(longName, longText, r, true, {{L"ckRequest", longText}, {L"k", L"1"}});
            }
        },
        [&](CXTree& tree) {  // deep nesting
            CXTreeNode* deep = tree.addElement(L"top", L"", L"", true);
            for (int i = 0; i < 3000; ++i)
                deep = tree.insertElement(L"d", longText, deep, true);
        },
        [&](CXTree& tree) {  // nodes made on their own, hung in by hand, with a child each
            CXTreeNode* top = tree.addElement(L"top", L"", L"", true);
            for (int i = 0; i < 50; ++i) {
                CXTreeNode* apart = top->adoptChild(CXTreeNode::Owned(new CXTreeNode(longName, longText)));
                apart->appendChild(L"below", longText)->addAttribute(L"a", longText);
                tree.insertElement(L"after", longText, top, true);
            }
        },
    };
    const auto inUse = [] { return static_cast<long long>(mallinfo2().uordblks); };
    for (std::size_t shape = 0; shape < std::size(shapes); ++shape) {
        SCOPED_TRACE(shape);
        CXTree tree(true);
        for (int round = 0; round < 2; ++round) {
            shapes[shape](tree);
            tree.removeAllElements();
        }
        const long long once = inUse();
        for (int round = 0; round < 30; ++round) {
            shapes[shape](tree);
            EXPECT_GT(tree.count(), 50u);
            tree.removeAllElements();
            EXPECT_EQ(tree.count(), 0u);
            EXPECT_EQ(tree.begin(), tree.end());
        }
        // A leak of one text a round would be 30 times 1,200 bytes.
        EXPECT_LT(inUse() - once, 16 * 1024);
        shapes[shape](tree);
        EXPECT_EQ(tree.findFirst(L"top") != nullptr || tree.findFirst(L"list") != nullptr, true);
    }
}
#endif
