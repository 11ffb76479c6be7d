// XPath selections with bound prefixes, the node texts they give, and the
// namespace operations on a parsed document.
#include "platform/xml/XmlXPath.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kirva::xml;

namespace {

std::unique_ptr<XmlDocument> Parse(const std::string& text)
{
    auto document = std::make_unique<XmlDocument>();
    EXPECT_TRUE(document->loadBytes(text));
    return document;
}

}  // namespace

TEST(XmlXPath, SelectsWithBoundPrefixes)
{
    const auto document = Parse(
        "<r xmlns='urn:a' xmlns:q='urn:q'><e k='1' q:z='2'>x<![CDATA[<y>]]><i>z</i></e><q:e>w</q:e></r>");
    XmlXPath xpath(*document);
    xpath.bindPrefix(L"a", L"urn:a");
    xpath.bindPrefix(L"p", L"urn:q");
    const auto elements = xpath.select(L"//a:e | //p:e");
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2u);
    const XPathNode& e = (*elements)[0];
    EXPECT_EQ(e.name, L"e");
    EXPECT_EQ(e.text, L"x<y>z");
    EXPECT_EQ(e.attribute(L"k"), L"1");
    EXPECT_EQ(e.attribute(L"z"), L"2");
    EXPECT_EQ(e.attribute(L"none"), std::nullopt);
    ASSERT_EQ(e.children.size(), 1u);
    EXPECT_EQ(e.children[0].localName, L"i");
    EXPECT_EQ((*elements)[1].name, L"q:e") << "the name keeps the document's prefix";
    EXPECT_EQ((*elements)[1].localName, L"e");

    const auto attributes = xpath.select(L"//a:e/@k");
    ASSERT_TRUE(attributes);
    ASSERT_EQ(attributes->size(), 1u);
    EXPECT_EQ((*attributes)[0].name, L"k");
    EXPECT_EQ((*attributes)[0].text, L"1");

    EXPECT_EQ(xpath.select(L"//x:e"), std::nullopt) << "an unbound prefix";
    EXPECT_EQ(xpath.select(L"//a:e["), std::nullopt);
    EXPECT_EQ(xpath.select(L"count(//a:e)"), std::nullopt) << "not a node set";
    const XmlDocument empty;
    EXPECT_EQ(XmlXPath(empty).select(L"/"), std::nullopt);
}

TEST(XmlXPath, NamespacesRootAndEntities)
{
    const auto document = Parse("<r xmlns='urn:a'><s xmlns:b='urn:b' xmlns:c='urn:a'/></r>");
    EXPECT_EQ(DeclaredNamespaces(*document), (std::vector<std::wstring>{L"urn:a", L"urn:b"}));
    EXPECT_EQ(RootLocalName(*document), L"r");
    const XmlDocument empty;
    EXPECT_EQ(RootLocalName(empty), std::nullopt);
    EXPECT_FALSE(DeclaresEntities(*document));
    const auto entities = Parse("<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>");
    EXPECT_TRUE(DeclaresEntities(*entities));
    EXPECT_EQ(XmlXPath(*entities).select(L"/r")->at(0).text, L"") << "entity references are not followed";
    entities->clear();
    EXPECT_TRUE(entities->empty());
}

TEST(XmlXPath, UnprefixedElementsMoveIntoANamespace)
{
    const struct
    {
        const char* text;
        std::size_t inNew;
    } cases[] = {
        {"<r><e/><p:e xmlns:p='urn:p'/><f xmlns='urn:inner'/></r>", 2},  // r and e
        {"<r xmlns='urn:old'><e/><f xmlns='urn:inner'/></r>", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = Parse(c.text);
        MoveUnprefixedIntoNamespace(*document, L"urn:new");
        XmlXPath xpath(*document);
        xpath.bindPrefix(L"n", L"urn:new");
        EXPECT_EQ(xpath.select(L"//n:*")->size(), c.inNew);
        EXPECT_EQ(xpath.select(L"//n:e")->at(0).name, L"e") << "no prefix is added";
        EXPECT_NE(DeclaredNamespaces(*document).front().find(L"urn:new"), std::wstring::npos);
    }
}

TEST(XmlXPath, BytesFollowTheirDeclaredEncoding)
{
    const auto latin = Parse("<?xml version='1.0' encoding='ISO-8859-1'?><r>\xe9</r>");
    const auto utf8 = Parse("<r>\xc3\xa9</r>");
    EXPECT_EQ(XmlXPath(*latin).select(L"/r")->at(0).text, L"\u00e9");
    EXPECT_EQ(XmlXPath(*utf8).select(L"/r")->at(0).text, L"\u00e9");
    XmlDocument broken;
    EXPECT_FALSE(broken.loadBytes("<r>"));
    EXPECT_FALSE(broken.parseError().reason.empty());
}
