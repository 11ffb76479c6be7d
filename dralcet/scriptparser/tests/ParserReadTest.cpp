// Reading a package through the parser object: loading, the walk rules, the
// attribute lists, the searches and VerifyXML.
#include "dralcet/scriptparser/Parser.h"
#include "dralcet/scriptparser/tests/ParserTesting.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using kirva::testing::LogCapture;
using scriptparser_testing::Dump;

namespace {

class ParserRead : public scriptparser_testing::ParserTest
{
protected:
    LONG Load(const std::wstring& text)
    {
        LONG root = 0;
        EXPECT_EQ(parser->Initialize(text, &root), S_OK);
        return root;
    }
    // The child of node reached by GetChild: its handle, name, attribute list.
    struct Reached
    {
        HRESULT hr;
        LONG node;
        std::wstring name;
        INT more;
        LONG attributes;
    };
    Reached Child(LONG node)
    {
        Reached r{E_FAIL, 0, L"", 1, 0};
        r.hr = parser->GetChild(node, &r.node, &r.name, &r.more, &r.attributes);
        return r;
    }
    Reached Sibling(LONG node)
    {
        Reached r{E_FAIL, 0, L"", 1, 0};
        r.hr = parser->GetNextSibling(node, &r.node, &r.name, &r.more, &r.attributes);
        return r;
    }
};

const wchar_t* const kPackage =
    L"<Package>\n  <SCRIPT NAME=\"Testing Recording\" SCRIPT_ATTEMPTS=\"1\">\n    <ACTION>"
    L"<!--first--><BROWSETO TARGETID=\"\" URLREFERENCE=\"http://a.test/\"/>"
    L"<Form Pos=\"0\" TargetId=\"f\" extra=\"x\"><TextInput Pos=\"1\">value</TextInput></Form>"
    L"<test><!--only comments--><!--here--></test><empty/><text>words</text><!--last-->\n    </ACTION>\n"
    L"  </SCRIPT>\n</Package>";

TEST_F(ParserRead, InitializeRefusesWhatIsNoPackageText)
{
    for (const wchar_t* text : {L"", L"not xml", L"<Package>", L"<a></b>", L"<a/><b/>"}) {
        LogCapture log;
        LONG root = 77;
        EXPECT_EQ(parser->Initialize(text, &root), E_FAIL) << text;
        EXPECT_EQ(root, 77) << "not written: " << text;
        EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CParser::Initialize() - failed to load document.")) << text;
    }
}

TEST_F(ParserRead, RootIsTheDocumentUnlessCorviskScriptsComesFirst)
{
    const struct
    {
        const wchar_t* text;
        const wchar_t* firstChild;
    } cases[] = {
        {L"<Package><SCRIPT/></Package>", L"Package"},
        {L"<CCorviskScripts><Package/></CCorviskScripts>", L"Package"},
        {L"<ccorviskscripts><Package/></ccorviskscripts>", L"ccorviskscripts"},
        {L"<!--c--><CCorviskScripts><Package/></CCorviskScripts>", L"CCorviskScripts"},
        // The declaration is the document's first child: the root stays the document.
        {L"<?xml version=\"1.0\"?><CCorviskScripts><Package/></CCorviskScripts>", L"xml"},
    };
    for (const auto& c : cases) {
        const LONG root = Load(c.text);
        ASSERT_NE(root, 0);
        const Reached child = Child(root);
        EXPECT_EQ(child.hr, S_OK) << c.text;
        EXPECT_EQ(child.name, c.firstChild) << c.text;
    }
}

TEST_F(ParserRead, DeclarationComesFirstThenTheDocumentElement)
{
    const LONG root = Load(L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Package><SCRIPT/></Package>");
    const Reached declaration = Child(root);
    ASSERT_EQ(declaration.hr, S_OK);
    EXPECT_EQ(declaration.name, L"xml");
    EXPECT_EQ(declaration.attributes, 0);
    BSTR value;
    ASSERT_EQ(parser->GetNodeValue(declaration.node, &value), S_OK);
    EXPECT_EQ(value, L"version=\"1.0\" encoding=\"UTF-16\"");
    const Reached package = Sibling(declaration.node);
    EXPECT_EQ(package.name, L"Package");
    EXPECT_EQ(package.more, 1);
    EXPECT_EQ(Dump(*parser, root), L"xml Package{SCRIPT}");
    BSTR text;
    ASSERT_EQ(parser->SaveXMLFile(&text), S_OK);
    EXPECT_EQ(text, L"<Package><SCRIPT/></Package>") << "saved without a declaration";
}

TEST_F(ParserRead, IndentedPackageWalksAsUnindented)
{
    const std::wstring walked = Dump(*parser, Load(kPackage));
    EXPECT_EQ(walked, L"Package{SCRIPT[NAME=Testing Recording,SCRIPT_ATTEMPTS=1]{ACTION{"
                      L"BROWSETO[TARGETID=,URLREFERENCE=http://a.test/] "
                      L"Form[Pos=0,TargetId=f,extra=x]{TextInput[Pos=1]{#text\"value\"}} "
                      L"test empty text{#text\"words\"}}}}");
}

TEST_F(ParserRead, WalkRules)
{
    const LONG root = Load(kPackage);
    const LONG package = Child(root).node;
    const LONG script = Child(package).node;
    const LONG action = Child(script).node;

    // The first comment is skipped by GetChild.
    const Reached browse = Child(action);
    EXPECT_EQ(browse.name, L"BROWSETO");
    const Reached form = Sibling(browse.node);
    const Reached test = Sibling(form.node);
    const Reached empty = Sibling(test.node);
    const Reached text = Sibling(empty.node);
    ASSERT_EQ(text.name, L"text");

    const struct
    {
        const char* what;
        LONG node;
        HRESULT hr;
        INT more;
    } children[] = {
        {"leaf", empty.node, E_FAIL, 0},
        {"comments only", test.node, E_FAIL, 0},
        {"text only", text.node, S_OK, 1},
    };
    for (const auto& c : children) {
        const Reached r = Child(c.node);
        EXPECT_EQ(r.hr, c.hr) << c.what;
        EXPECT_EQ(r.more, c.more) << c.what;
    }

    // Only a comment follows the last element: no node, and the comment's name.
    const Reached last = Sibling(text.node);
    EXPECT_EQ(last.hr, S_OK);
    EXPECT_EQ(last.more, 0);
    EXPECT_EQ(last.name, L"#comment");
    EXPECT_EQ(last.node, 0) << "untouched";
    const Reached afterPackage = Sibling(package);
    EXPECT_EQ(afterPackage.hr, S_OK);
    EXPECT_EQ(afterPackage.more, 0);

    // GetChild(0) goes to the sibling of the last first child, which does not move.
    Child(action);
    const Reached again1 = Child(0);
    const Reached again2 = Child(0);
    EXPECT_EQ(again1.name, L"BROWSETO") << "the comment was the first child";
    EXPECT_EQ(again1.node, again2.node);
    EXPECT_EQ(again1.node, browse.node) << "one handle per node";

    const struct
    {
        const char* what;
        LONG node;
        LONG has;
    } hasChildren[] = {
        {"text only", text.node, 0}, {"comments", test.node, 1}, {"elements", form.node, 1},
        {"leaf", empty.node, 0},     {"no node", 0, 0},
    };
    for (const auto& c : hasChildren) {
        LONG has = 7;
        EXPECT_EQ(parser->HasChildren(c.node, &has), S_OK) << c.what;
        EXPECT_EQ(has, c.has) << c.what;
    }
}

TEST_F(ParserRead, GetChildOfNothingBeforeAnyChildReportsNoNode)
{
    Load(kPackage);
    const Reached r = Child(0);
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_EQ(r.more, 0);
}

TEST_F(ParserRead, AttributeListIsReadOnceThenDead)
{
    const LONG root = Load(kPackage);
    const LONG action = Child(Child(Child(root).node).node).node;
    const Reached form = Sibling(Child(action).node);
    ASSERT_NE(form.attributes, 0);

    const auto readAll = [&](LONG list) {
        std::wstring pairs;
        for (;;) {
            BSTR name, value;
            INT more = 7;
            EXPECT_EQ(parser->GetAttribNameandValue(list, &name, &value, &more), S_OK);
            if (!more)
                return pairs;
            pairs += name + L"=" + value + L";";
        }
    };
    EXPECT_EQ(readAll(form.attributes), L"Pos=0;TargetId=f;extra=x;");
    BSTR name, value;
    INT more = 7;
    EXPECT_NE(parser->GetAttribNameandValue(form.attributes, &name, &value, &more), S_OK) << "the handle is dead";
    EXPECT_EQ(more, 0);

    LONG fresh = 0;
    ASSERT_EQ(parser->SetPosition(form.node, &fresh), S_OK);
    ASSERT_NE(fresh, 0);
    EXPECT_EQ(readAll(fresh), L"Pos=0;TargetId=f;extra=x;");

    const Reached empty = Sibling(Sibling(form.node).node);
    EXPECT_EQ(empty.attributes, 0);
    LONG none = 5;
    EXPECT_EQ(parser->SetPosition(empty.node, &none), S_OK);
    EXPECT_EQ(none, 0);
}

TEST_F(ParserRead, FindNextPackageMatchesTheAddressExactly)
{
    Load(L"<CCorviskScripts>"
         L"<BROWSETO URLREFERENCE=\"http://out.test/\"/>"
         L"<Package><metadata><PackageName>one</PackageName></metadata><SCRIPT><ACTION>"
         L"<BROWSETO URLREFERENCE=\"http://a.test/login\"/><browseto URLREFERENCE=\"http://lower.test/\"/>"
         L"</ACTION></SCRIPT></Package>"
         L"<Package><metadata><PackageName>two</PackageName></metadata><SCRIPT><ACTION>"
         L"<BROWSETO URLREFERENCE=\"http://out.test/\"/><BROWSETO URLREFERENCE=\"http://b.test/\"/>"
         L"<BROWSETO URLREFERENCE=\"http://a.test/login\"/>"
         L"</ACTION></SCRIPT></Package></CCorviskScripts>");
    const auto packageName = [&](LONG package) {
        BSTR text;
        const LONG metadata = Child(package).node;
        parser->GetNodeValue(Child(metadata).node, &text);
        return text;
    };
    const struct
    {
        const wchar_t* url;
        HRESULT hr;
        const wchar_t* package;
    } cases[] = {
        {L"http://a.test/login", S_OK, L"one"},  // the first step to it decides
        {L"http://b.test/", S_OK, L"two"},
        {L"http://A.test/login", S_FALSE, nullptr},
        {L"http://b.test", S_FALSE, nullptr},
        {L"http://lower.test/", S_FALSE, nullptr},  // only BROWSETO as written
        {L"http://out.test/", S_FALSE, nullptr},    // outside any Package: later steps are not looked at
        {L"", S_FALSE, nullptr},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            LONG package = 0;
            EXPECT_EQ(parser->FindNextPackage(c.url, &package), c.hr) << c.url;
            if (c.package)
                EXPECT_EQ(packageName(package), c.package) << c.url;
            else
                EXPECT_EQ(package, 0) << c.url;
        }
}

TEST_F(ParserRead, FindAllSentrelsListsTheBlocksInOrder)
{
    const struct
    {
        const wchar_t* text;
        std::vector<std::wstring> blocks;
    } cases[] = {
        {L"<Package><SCRIPT><ACTION><BROWSETO/></ACTION></SCRIPT></Package>", {}},
        {L"<Package><SCRIPT><ACTION><sentrels><P/></sentrels></ACTION></SCRIPT></Package>", {}},
        {L"<Package><SCRIPT><ACTION><Sentrels><A Path=\"/\"/></Sentrels><BROWSETO/>"
         L"<Sentrels><B Path=\"/x\"/></Sentrels></ACTION></SCRIPT></Package>",
         {L"A", L"B"}},
    };
    for (const auto& c : cases) {
        Load(c.text);
        EXPECT_EQ(parser->FindAllSentrels(), c.blocks.empty() ? S_FALSE : S_OK);
        std::vector<std::wstring> found;
        for (;;) {
            LONG block = 0;
            const HRESULT hr = parser->GetNextSentrel(&block);
            if (!block) {
                EXPECT_EQ(hr, S_FALSE);
                break;
            }
            found.push_back(Child(block).name);
        }
        EXPECT_EQ(found, c.blocks) << c.text;
    }
}

TEST_F(ParserRead, VerifyXMLParsesIntoTheObjectsDocument)
{
    EXPECT_EQ(parser->VerifyXML(L"<Package/>"), E_FAIL) << "no document yet";
    Load(L"<Package><SCRIPT/></Package>");
    const struct
    {
        const wchar_t* text;
        HRESULT hr;
        const wchar_t* saved;
    } cases[] = {
        {L"<Package><SCRIPT><ACTION/></SCRIPT></Package>", S_OK, L"<Package><SCRIPT><ACTION/></SCRIPT></Package>"},
        {L"<Package><SCRIPT></Package>", E_FAIL, L""},
        {L"", E_FAIL, L""},
        {L"<a>&undefined;</a>", E_FAIL, L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parser->VerifyXML(c.text), c.hr) << c.text;
        BSTR saved;
        EXPECT_EQ(parser->SaveXMLFile(&saved), S_OK);
        EXPECT_EQ(saved, c.saved) << c.text;
    }
}

TEST_F(ParserRead, HandlesOfAReplacedDocumentStayValid)
{
    const LONG first = Load(L"<Package><SCRIPT A=\"1\"/></Package>");
    const LONG script = Child(Child(first).node).node;
    Load(L"<Other/>");
    EXPECT_EQ(Dump(*parser, first), L"Package{SCRIPT[A=1]}");
    LONG has = 0;
    EXPECT_EQ(parser->HasChildren(Child(first).node, &has), S_OK);
    EXPECT_EQ(has, 1);
    EXPECT_NE(script, 0);
}

TEST_F(ParserRead, RepeatedWalksMakeNoNewHandles)
{
    const LONG root = Load(kPackage);
    const std::wstring first = Dump(*parser, root);
    LONG probe = 0;
    parser->SetPosition(Child(root).node, &probe);
    std::wstring again;
    for (int i = 0; i < 50; ++i)
        again = Dump(*parser, root);
    EXPECT_EQ(again, first);
    const Reached browse = Child(Child(Child(Child(root).node).node).node);
    LONG handle = 0;
    parser->FindNextPackage(L"http://a.test/", &handle);
    EXPECT_LT(browse.node, 40) << "one handle per node, whatever the number of walks";
    EXPECT_LT(browse.attributes, 10);
}

TEST_F(ParserRead, NodeNamesOfTextCommentsAndSections)
{
    const LONG root = Load(L"<a>t<![CDATA[<raw>]]><?pi data?><!--c--><b/></a>");
    EXPECT_EQ(Dump(*parser, Child(root).node), L"#text\"t\" #cdata-section\"<raw>\" pi b");
}

}  // namespace
