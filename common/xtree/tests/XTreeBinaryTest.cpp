#include "common/buffer/DynBinBuffer.h"
#include "common/xtree/XTree.h"

#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

using kirva::testing::LogCapture;
using kirva::testing::TempHome;

namespace {

// The units of a stream written as letters, with '0' for each zero unit.
std::u16string Units(const char16_t* letters)
{
    std::u16string units = u"XTREE_B_001";
    for (const char16_t* p = letters; *p; ++p)
        if (*p != u' ')
            units.push_back(*p == u'0' ? u'\0' : *p);
    return units;
}

std::string Bytes(const std::u16string& units)
{
    std::string bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

std::string Binary(const CXTree& tree)
{
    CDynBinBuffer buffer;
    tree.getBinary(buffer);
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

CStdStr Written(const CXTree& tree)
{
    CStdStr out;
    tree.getXML(out, false);
    return out;
}

// a (b with text x, c with k="v"), d
void FillExample(CXTree& tree)
{
    tree.addElement(L"a", L"", L"", true);
    tree.addElement(L"b", L"x", L"a", true);
    tree.addElement(L"c", L"", L"a", true, {{L"k", L"v"}});
    tree.addElement(L"d", L"", L"", true);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(XTreeBinaryTest, WritesUnitForUnit)
{
    CXTree one;
    one.addElement(L"a", L"", L"", true);
    EXPECT_EQ(Binary(one), Bytes(Units(u"C N a 0 E")));
    EXPECT_EQ(Binary(one).size(), 32u);

    CXTree example;
    FillExample(example);
    EXPECT_EQ(Binary(example), Bytes(Units(u"C Na0 C Nb0 Tx0 E S Nc0 Ak0 Vv0 E E S Nd0 E")));

    CXTree empty;
    EXPECT_EQ(Binary(empty), Bytes(Units(u"C")));
    empty.setHeader(L"<?h?>");
    EXPECT_EQ(Binary(empty), Bytes(Units(u"H<?h?>0 C")));

    CXTree wide;
    wide.addElement(L"\u00E9", L"\U0001F600", L"", true);
    EXPECT_EQ(Binary(wide), Bytes(Units(u"C N\u00E90 T\xD83D\xDE00" u"0 E")));
}

TEST(XTreeBinaryTest, ReadsBackTheSameTree)
{
    CXTree example;
    FillExample(example);
    example.setHeader(L"<?xml version=\"1.0\"?>");
    CXTreeNode* withBoth = example.addElement(L"both", L"text", L"", true);
    example.insertElement(L"dropped", L"", withBoth, true);
    const std::string binary = Binary(example);

    CXTree read;
    ASSERT_TRUE(read.parseBinary(binary.data(), binary.size()));
    EXPECT_EQ(read.header(), L"<?xml version=\"1.0\"?>");
    EXPECT_EQ(Written(read), L"<?xml version=\"1.0\"?><a><b>x</b><c k=\"v\"/></a><d/><both>text</both>");
    EXPECT_EQ(read.count(), 5u);
    EXPECT_EQ(read.getElement(L"both")->firstChild(), nullptr);
    EXPECT_EQ(Binary(read), Binary([&] {
                  CXTree expected;
                  FillExample(expected);
                  expected.setHeader(example.header());
                  expected.addElement(L"both", L"text", L"", true);
                  return expected;
              }()));
}

TEST(XTreeBinaryTest, RefusesWrongMagicAndUnknownTags)
{
    LogCapture log;
    CXTree tree;
    tree.addElement(L"keep", L"", L"", true);
    const std::string text = Bytes(u"<keep/>");
    EXPECT_FALSE(tree.parseBinary(text.data(), text.size()));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Invalid binary content passed in to parseBinary()"));
    EXPECT_EQ(Written(tree), L"<keep/>");

    const std::string bad = Bytes(Units(u"C Na0 E S Nb0 X E"));
    EXPECT_FALSE(tree.parseBinary(bad.data(), bad.size()));
    EXPECT_TRUE(log.containsError(L"Invalid tag type value in parseBinary()"));
    EXPECT_EQ(Written(tree), L"<a/><b/>");
}

TEST(XTreeBinaryTest, ValueGoesToTheAttributeItsNameBegan)
{
    // Names may repeat: each value belongs to the attribute just begun, and
    // a value without one is dropped.
    const std::pair<const char16_t*, const wchar_t*> cases[] = {
        {u"C Na0 Ak0 V10 Ak0 V20 E", L"<a k=\"1\" k=\"2\"/>"},
        {u"C Na0 Ak0 Ak0 Vv0 E", L"<a k=\"\" k=\"v\"/>"},
        {u"C Na0 Vv0 Ak0 E", L"<a k=\"\"/>"},
        {u"C Na0 Ak0 E S Nb0 Vv0 E", L"<a k=\"\"/><b/>"},
    };
    for (const auto& [units, written] : cases) {
        CXTree tree;
        const std::string data = Bytes(Units(units));
        ASSERT_TRUE(tree.parseBinary(data.data(), data.size()));
        EXPECT_EQ(Written(tree), written);
    }
    // A string cut by the end of the data ends there.
    CXTree tree;
    const std::string cut = Bytes(Units(u"C Nab"));
    ASSERT_TRUE(tree.parseBinary(cut.data(), cut.size()));
    EXPECT_EQ(Written(tree), L"<ab/>");
}

TEST(XTreeBinaryTest, OddTextsAndShapesComeBackTheSame)
{
    const std::wstring lone{static_cast<wchar_t>(0xDC00), L'x', static_cast<wchar_t>(0xD800)};
    const std::wstring longName(300, L'n');
    struct Case
    {
        const char* what;
        std::function<void(CXTree&)> fill;
    };
    const Case cases[] = {
        {"empty texts and values",
         [](CXTree& t) {
             t.addElement(L"a", L"", L"", true, {{L"k", L""}, {L"", L"v"}});
             t.addElement(L"b", L"", L"a", true);
             t.addElement(L"c", L"", L"", true);
         }},
        {"surrogate pairs and lone halves",
         [&](CXTree& t) {
             t.setHeader(L"<?h \U0001F4D8?>");
             t.addElement(L"\u00E9l\U0001F600", L"\U00010000 \U0010FFFF \U0001F600", L"", true, {{L"\U0001F4D8", lone}});
             t.addElement(L"t", lone, L"", true);
         }},
        {"repeated attribute names",
         [](CXTree& t) { t.addElement(L"a", L"x", L"", true, {{L"k", L"1"}, {L"k", L""}, {L"k", L"3"}}); }},
        {"long names and many equal ones",
         [&](CXTree& t) {
             CXTreeNode* list = t.addElement(longName, L"", L"", true);
             for (int i = 0; i < 500; ++i) {
                 CXTreeNode* row = t.insertElement(L"row", L"", list, true);
                 t.insertElement(L"id", std::to_wstring(i), row, true);
                 t.insertElement(longName + std::to_wstring(i % 3), L"u", row, true);
             }
         }},
        {"texts of every length, plain and with a pair anywhere",
         [](CXTree& t) {
             CXTreeNode* list = t.addElement(L"texts", L"", L"", true);
             for (std::size_t length = 1; length <= 40; ++length)
                 for (std::size_t at = 0; at <= length; ++at) {
                     std::wstring text(length, L'\u0416');
                     if (at < length)
                         text[at] = static_cast<wchar_t>(0x1F4D8);
                     CXTreeNode* row = t.insertElement(L"row", text, list, true);
                     row->addAttribute(text, text);
                 }
         }},
        {"long texts",
         [](CXTree& t) {
             t.addElement(L"page", std::wstring(100000, L'x') + L"\U0001F600", L"", true);
             t.addElement(std::wstring(5000, L'\u00e9'), std::wstring(70000, L'\u20ac'), L"", true);
         }},
        {"many siblings",
         [](CXTree& t) {
             CXTreeNode* at = t.addElement(L"first", L"", L"", true);
             for (int i = 0; i < 20000; ++i)
                 at = t.insertElement(i % 2 ? L"odd" : L"even", i % 3 ? L"" : L"t", at, false);
         }},
        {"nesting at the depth limit",
         [](CXTree& t) {
             CXTreeNode* at = t.addElement(L"d0", L"", L"", true);
             for (std::size_t i = 1; i < kMaxTreeDepth; ++i)
                 at = t.insertElement(L"d" + std::to_wstring(i % 7), i + 1 == kMaxTreeDepth ? L"bottom" : L"", at, true);
             t.addElement(L"after", L"", L"", true);
         }},
    };
    for (const Case& c : cases) {
        CXTree tree;
        c.fill(tree);
        const std::string binary = Binary(tree);
        CXTree read;
        read.addElement(L"stale", L"", L"", true);
        ASSERT_TRUE(read.parseBinary(binary.data(), binary.size())) << c.what;
        EXPECT_EQ(Binary(read), binary) << c.what;
        EXPECT_EQ(Written(read), Written(tree)) << c.what;
        EXPECT_EQ(read.count(), tree.count()) << c.what;
        EXPECT_EQ(read.findFirst(L"stale"), nullptr) << c.what;
    }
    // Names read back answer to their own name, shared or not.
    CXTree tree;
    cases[3].fill(tree);
    const std::string binary = Binary(tree);
    CXTree read;
    ASSERT_TRUE(read.parseBinary(binary.data(), binary.size()));
    EXPECT_TRUE(read.findFirst(longName)->isNamed(longName.c_str()));
    EXPECT_TRUE(read.findFirst(L"row")->isNamed(L"row"));
    EXPECT_FALSE(read.findFirst(L"row")->isNamed(L"ro"));
}

TEST(XTreeBinaryTest, NamesAreReadAsWrittenWhateverCameBefore)
{
    // A name that follows the one it followed before is compared where it
    // stands: one that only begins the same, or is cut by the end of the
    // data, is still read as it is.
    const std::pair<const char16_t*, const wchar_t*> cases[] = {
        {u"C Nrow0 C Nab0 E E S Nrow0 C Nabc0 E E S Nrow0 C Na0 E E S Nrow0 C Nab0 E E",
         L"<row><ab/></row><row><abc/></row><row><a/></row><row><ab/></row>"},
        {u"C Nrow0 C Nab0 E E S Nrow0 C Nab", L"<row><ab/></row><row><ab/></row>"},
        {u"C Nrow0 C Nab0 E E S Nrow0 C Na", L"<row><ab/></row><row><a/></row>"},
        {u"C Nab0 E S Nrow0 E S Nab0 E S Nrows0 E", L"<ab/><row/><ab/><rows/>"},
        {u"C Nab0 E S Nrows0 E S Nab0 E S Nrow0 Tx0 E", L"<ab/><rows/><ab/><row>x</row>"},
    };
    for (const auto& [units, written] : cases) {
        CXTree tree;
        const std::string data = Bytes(Units(units));
        ASSERT_TRUE(tree.parseBinary(data.data(), data.size()));
        EXPECT_EQ(Written(tree), written);
        // Read twice on one thread, in one tree and in another.
        CXTree again;
        ASSERT_TRUE(again.parseBinary(data.data(), data.size()));
        EXPECT_EQ(Written(again), written);
    }
}

TEST(XTreeBinaryTest, ATreeParsedIntoAgainShowsNothingOfTheTreeBefore)
{
    // One tree takes stream after stream, larger and smaller, as a store
    // walk's record does; each reads as it does into a new tree.
    const std::u16string longName(70, u'q');  // not a shared name
    const std::u16string streams[] = {
        u"C Nrow0 Ak0 Vv0 Aj0 Vw0 Tfirst row text0 C Nfield0 Tabcdefghij0 E S N" + longName +
            u"0 Tvalue0 E E S Nrow0 Tsecond0 E",
        u"C Nfield0 Ak0 E",
        u"C Nrow0 E S N" + longName + u"0 E S Nfield0 C Nrow0 Aj0 E E",
        u"C",
        u"C Nfield0 Ta0 E S Nfield0 Tb0 E S Nfield0 Tc0 E S Nfield0 Td0 E S Nfield0 Te0 E S Nrow0 E",
        u"C Nrow0 Tx0 E",
    };
    const std::wstring names[] = {L"row", L"field", std::wstring(longName.begin(), longName.end()), L"added"};
    CXTree tree(true);
    for (const std::u16string& units : streams) {
        const std::string data = Bytes(Units(units.c_str()));
        ASSERT_TRUE(tree.parseBinary(data.data(), data.size()));
        CXTree fresh(true);
        ASSERT_TRUE(fresh.parseBinary(data.data(), data.size()));
        EXPECT_EQ(Written(tree), Written(fresh));
        EXPECT_EQ(Binary(tree), Binary(fresh));
        EXPECT_EQ(tree.count(), fresh.count());
        for (const std::wstring& name : names)
            EXPECT_EQ(tree.countElements(name, false), fresh.countElements(name, false)) << kirva::WideToUtf8(Written(fresh));
        // What a reader adds goes with the next parse as well.
        if (CXTreeNode* first = tree.begin().node())
            first->appendChild(L"added", L"by hand", nullptr);
        tree.insertElement(L"added", L"too", tree.root(), true);
    }
}

TEST(XTreeBinaryTest, AnElementAppendsItsStartBehindTheBytes)
{
    CXTree tree;
    FillExample(tree);
    tree.addElement(L"\U0001F600", L"", L"", true);
    const std::string binary = Binary(tree);
    CXTree read;  // with shared names
    ASSERT_TRUE(read.parseBinary(binary.data(), binary.size()));
    for (const CXTree* source : {&tree, &read}) {
        CDynBinBuffer buffer;  // no room yet: it grows as the elements are written
        buffer.append("ZZ", 2);
        std::vector<bool> complete;
        for (CXTreeIterator it = source->begin(); it != source->end(); ++it)
            complete.push_back(it->appendToByteBuffer(buffer));
        EXPECT_EQ(complete, (std::vector<bool>{false, true, true, true, true}));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
                  "ZZ" + Bytes(u"Na") + std::string(2, '\0') + Bytes(u"Nb") + std::string(2, '\0') + Bytes(u"Tx") +
                      std::string(2, '\0') + Bytes(u"ENc") + std::string(2, '\0') + Bytes(u"Ak") + std::string(2, '\0') +
                      Bytes(u"Vv") + std::string(2, '\0') + Bytes(u"ENd") + std::string(2, '\0') + Bytes(u"E") +
                      Bytes(u"N\U0001F600") + std::string(2, '\0') + Bytes(u"E"));
        EXPECT_EQ(buffer.data()[buffer.size()], 0);
        EXPECT_EQ(buffer.data()[buffer.size() + 1], 0);
    }
}

TEST(XTreeBinaryTest, FilesOfEveryFormLoadToTheSameTree)
{
    TempHome home;
    LogCapture log;
    CXTree example;
    FillExample(example);
    example.getElement(L"b")->setText(L"x \u00E9 & y");
    const std::string utf16Path = home.path() + "/utf16.xml", ansiPath = home.path() + "/ansi.xml",
                      binaryPath = home.path() + "/tree.bin";
    ASSERT_TRUE(example.SaveXTreeToFile(kirva::AnsiToWide(utf16Path).c_str(), true, false));
    ASSERT_TRUE(example.SaveXTreeToFile(kirva::AnsiToWide(ansiPath).c_str(), false, true));
    CDynBinBuffer binary;
    example.getBinary(binary);
    ASSERT_TRUE(binary.saveToFile(kirva::AnsiToWide(binaryPath).c_str(), false));

    EXPECT_EQ(ReadFile(utf16Path).substr(0, 4), std::string("\xFF\xFE<\0", 4));
    EXPECT_EQ(ReadFile(ansiPath).substr(0, 3), "<a>");
    EXPECT_NE(ReadFile(ansiPath).find("\xC3\xA9"), std::string::npos);

    for (const auto& path : {utf16Path, ansiPath, binaryPath}) {
        CXTree loaded;
        ASSERT_TRUE(loaded.LoadXTreeFromFile(kirva::AnsiToWide(path).c_str())) << path;
        EXPECT_EQ(Written(loaded), Written(example)) << path;
    }
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Invalid binary content passed in to parseBinary()"));
}

TEST(XTreeBinaryTest, LoadingFailuresLeaveTheTree)
{
    TempHome home;
    CXTree tree;
    tree.addElement(L"keep", L"", L"", true);
    EXPECT_FALSE(tree.LoadXTreeFromFile(kirva::AnsiToWide(home.path() + "/missing.xml").c_str()));
    EXPECT_EQ(Written(tree), L"<keep/>");
    EXPECT_FALSE(tree.SaveXTreeToFile(kirva::AnsiToWide(home.path() + "/no/such/folder.xml").c_str(), true, false));

    // A damaged binary file is not read as text.
    WriteFile(home.path() + "/bad.bin", Bytes(Units(u"C Na0 E S Q")));
    EXPECT_FALSE(tree.LoadXTreeFromFile(kirva::AnsiToWide(home.path() + "/bad.bin").c_str()));
    EXPECT_EQ(Written(tree), L"<a/>");
}

TEST(XTreeBinaryTest, CutsOneListsRowsApart)
{
    struct Case
    {
        const wchar_t* xml;
        bool cut;
        const wchar_t* rest;    // the form without the rows, as XML
        const wchar_t* leaves;  // row:name=text, in order
        std::uint32_t rows;
    };
    const Case cases[] = {
        {L"<r><a>1</a><L n=\"2\"><row><id>5</id><o_uri>x</o_uri></row><row><id>6</id></row></L><b/></r>", true,
         L"<r><a>1</a><L n=\"2\"/><b/></r>", L"0:id=5 0:o_uri=x 1:id=6 ", 2},
        {L"<r><L><row><id>1</id></row></L></r><z/>", true, L"<r><L/></r><z/>", L"0:id=1 ", 1},
        {L"<L><row><id>1</id><deep><x>9</x></deep><t>a</t></row></L>", true, L"<L/>", L"0:id=1 0:deep= 0:t=a ", 1},
        {L"<L><row>t</row><row><id>2</id></row></L><after>y</after>", true, L"<L/><after>y</after>", L"1:id=2 ", 2},
        {L"<r><t>L</t><L><row><id>3</id></row></L></r>", true, L"<r><t>L</t><L/></r>", L"0:id=3 ", 1},
        {L"<r><a/></r>", false, L"", L"", 0},
        // A list without rows: the rows of a later list are not taken for its own.
        {L"<r><L k=\"v\"/><M><row><id>1</id></row></M></r>", false, L"", L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        CXTree tree;
        ASSERT_TRUE(tree.parse(c.xml));
        CDynBinBuffer buffer;
        tree.getBinary(buffer);
        std::string rest;
        CXTreeBinaryRows rows;
        ASSERT_EQ(CutXTreeBinaryList(buffer.data(), buffer.size(), L"L", rest, rows), c.cut);
        if (!c.cut)
            continue;
        CXTree read;
        ASSERT_TRUE(read.parseBinary(rest.data(), rest.size()));
        EXPECT_EQ(Written(read), c.rest);
        CStdStr leaves;
        std::wstring text;
        for (const CXTreeBinaryRows::Leaf& leaf : rows.leaves) {
            std::wstring name;
            for (const wchar_t* n : {L"id", L"o_uri", L"deep", L"t"})
                if (rows.nameIs(leaf, n))
                    name = n;
            rows.text(leaf, text);
            leaves += std::to_wstring(leaf.row) + L":" + name + L"=" + text + L" ";
        }
        EXPECT_EQ(leaves, c.leaves);
        EXPECT_EQ(rows.rows, c.rows);
    }
    // A damaged form is not cut.
    CXTree tree;
    ASSERT_TRUE(tree.parse(L"<L><row><id>1</id></row></L>"));
    CDynBinBuffer buffer;
    tree.getBinary(buffer);
    std::string rest;
    CXTreeBinaryRows rows;
    EXPECT_FALSE(CutXTreeBinaryList(buffer.data(), buffer.size() - 6, L"L", rest, rows));
    EXPECT_FALSE(CutXTreeBinaryList(buffer.data(), 10, L"L", rest, rows));
}

// The rows cut apart go back into the form the rest gives once it is changed
// elsewhere (an element's text, an element added before or after the
// list): the bytes are those of the whole tree changed alike.
TEST(XTreeBinaryTest, PutsCutRowsBackIntoTheRestChangedElsewhere)
{
    struct Case
    {
        const wchar_t* xml;
        const wchar_t* changed;  // the whole tree with the change
    };
    const Case cases[] = {
        {L"<r><a>1</a><L n=\"2\"><row><id>5</id><o_uri>x</o_uri></row><row><id>6</id></row></L><b/></r>",
         L"<r><a>10</a><L n=\"2\"><row><id>5</id><o_uri>x</o_uri></row><row><id>6</id></row></L><b/></r>"},
        {L"<r><L><row><id>1</id></row></L></r><z/>", L"<r><f>1</f><L><row><id>1</id></row></L></r><z/>"},
        {L"<L><row><id>1</id><deep><x>9</x></deep><t>a</t></row></L>",
         L"<L><row><id>1</id><deep><x>9</x></deep><t>a</t></row></L><after k=\"v\">y</after>"},
        {L"<r><t>L</t><L><row><id>3</id></row></L></r>", L"<r><t>LL</t><L><row><id>3</id></row></L></r>"},
    };
    const auto bytes = [](const CXTree& tree) {
        CDynBinBuffer buffer;
        tree.getBinary(buffer);
        return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        CXTree tree;
        ASSERT_TRUE(tree.parse(c.xml));
        const std::string original = bytes(tree);
        std::string rest;
        CXTreeBinaryRows rows;
        ASSERT_TRUE(CutXTreeBinaryList(original.data(), original.size(), L"L", rest, rows));
        std::string whole;
        // Unchanged, the form comes back as it was.
        ASSERT_TRUE(PutXTreeBinaryListBack(rest.data(), rest.size(), L"L", rows, whole));
        EXPECT_EQ(whole, original);
        // Changed: the rest read, changed and written as the tree would be.
        CXTree expected;
        ASSERT_TRUE(expected.parse(c.changed));
        const std::string expectedBytes = bytes(expected);
        CXTree changedRest;
        ASSERT_TRUE(changedRest.parseBinary(expectedBytes.data(), expectedBytes.size()));
        CXTreeNode* list = changedRest.findFirst(L"L");
        ASSERT_NE(list, nullptr);
        while (CXTreeNode* row = list->firstChild())
            changedRest.unlinkNode(row);
        const std::string changedBytes = bytes(changedRest);
        ASSERT_TRUE(PutXTreeBinaryListBack(changedBytes.data(), changedBytes.size(), L"L", rows, whole));
        EXPECT_EQ(whole, expectedBytes);
    }
    // A rest without the list, or with rows in it, or damaged takes nothing back.
    CXTree tree;
    ASSERT_TRUE(tree.parse(L"<r><L><row><id>1</id></row></L></r>"));
    const std::string original = bytes(tree);
    std::string rest;
    CXTreeBinaryRows rows;
    ASSERT_TRUE(CutXTreeBinaryList(original.data(), original.size(), L"L", rest, rows));
    std::string whole = "x";
    for (const std::string& other : {bytes(CXTree()), original, rest.substr(0, 10)}) {
        EXPECT_FALSE(PutXTreeBinaryListBack(other.data(), other.size(), L"L", rows, whole));
        EXPECT_TRUE(whole.empty());
    }
    EXPECT_FALSE(PutXTreeBinaryListBack(rest.data(), rest.size(), L"M", rows, whole));
}

TEST(XTreeBinaryTest, NamesAndAttributesHeldApartWriteAsTheyDid)
{
    // A node's name is a shared one or its own (kept apart on the heap, none
    // for an empty name), its attributes a list apart or none: each shape
    // writes the same units, through a copy of the tree, an assignment from
    // a node of every other shape and a parse into a tree read before.
    const std::wstring longName(70, L'q');  // beyond the shared names' length
    struct Shape
    {
        const char* label;
        bool shared;
        std::wstring name;
        XTreeAttributes attributes;
        std::u16string units;  // the element's records
    };
    const std::u16string longUnits(longName.begin(), longName.end());
    const std::vector<Shape> shapes = {
        {"own, empty", false, L"", {}, u"N0 Tt0 E"},
        {"own, short", false, L"a", {}, u"Na0 Tt0 E"},
        {"own, long", false, longName, {}, u"N" + longUnits + u"0 Tt0 E"},
        {"own, attributes", false, L"row", {{L"k", L"v"}, {L"k", L""}}, u"Nrow0 Ak0 Vv0 Ak0 V0 Tt0 E"},
        {"shared", true, L"uri", {}, u"Nuri0 Tt0 E"},
        {"shared, attributes", true, L"uri", {{L"ckRequest", L"12"}}, u"Nuri0 AckRequest0 V120 Tt0 E"},
    };
    const auto build = [](const Shape& shape, CXTree& tree) {
        CXTreeNode* node = shape.shared ? tree.insertElement(XTreeProgramName(shape.name), L"t", tree.ensureRoot(), true,
                                                             shape.attributes)
                                        : tree.insertElementWithAttributes(shape.name, L"t", tree.ensureRoot(), true,
                                                                           shape.attributes);
        return node;
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.label);
        const std::string expected = Bytes(Units((u"C " + shape.units).c_str()));
        CXTree tree(true);
        CXTreeNode* node = build(shape, tree);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->name(), shape.name);
        EXPECT_EQ(node->sharedName() != nullptr, shape.shared);
        EXPECT_EQ(node->attributes(), shape.attributes);
        EXPECT_EQ(Binary(tree), expected);
        const CXTree copy(tree);
        EXPECT_EQ(Binary(copy), expected);
        CXTree read(true);
        const std::string earlier = Bytes(Units(u"C Nother0 Ax0 Vy0 Tlong text of a row0 E S Nfield0 Tmore0 E"));
        ASSERT_TRUE(read.parseBinary(earlier.data(), earlier.size()));
        const std::string bytes = Binary(tree);
        ASSERT_TRUE(read.parseBinary(bytes.data(), bytes.size()));
        EXPECT_EQ(Binary(read), expected);
        for (const Shape& other : shapes) {
            SCOPED_TRACE(other.label);
            CXTree into(true);
            CXTreeNode* target = build(other, into);
            target->assign(*node);
            EXPECT_EQ(target->name(), shape.name);
            EXPECT_EQ(target->attributes(), shape.attributes);
            EXPECT_EQ(Binary(into), expected);
            target->setAttributes({});
            target->addAttribute(L"n", L"1");
            EXPECT_EQ(target->getAttribute(L"n"), std::wstring(L"1"));
        }
    }
}
