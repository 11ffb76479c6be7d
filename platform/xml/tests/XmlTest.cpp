// XML documents and XSL transformations: parse errors with their line, the
// parameter kinds, and what a document or style sheet may not do (read an
// external entity, write a file).
#include "platform/xml/Xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace kirva::xml;

namespace {

struct TempFolder
{
    TempFolder()
    {
        std::string templ = (fs::temp_directory_path() / "kirva-xml-XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

std::shared_ptr<XslStylesheet> Compile(const std::wstring& text)
{
    XmlDocument document;
    EXPECT_TRUE(document.loadXml(text));
    std::wstring error;
    auto sheet = XslStylesheet::Compile(document, error);
    EXPECT_TRUE(sheet) << std::string(error.begin(), error.end());
    return sheet;
}

const std::wstring kParameterSheet =
    L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    L"<xsl:output method='text'/><xsl:param name='p' select='\"default\"'/>"
    L"<xsl:template match='/'><xsl:value-of select='$p'/>|<xsl:value-of select='/r'/></xsl:template>"
    L"</xsl:stylesheet>";

}  // namespace

TEST(XmlDocument, ParseErrorGivesLineAndReasonAndKeepsNothing)
{
    XmlDocument document;
    EXPECT_FALSE(document.loadXml(L"<a>\n<b>\n</a>"));
    EXPECT_EQ(document.parseError().line, 3);
    EXPECT_FALSE(document.parseError().reason.empty());
    EXPECT_TRUE(document.empty());
    EXPECT_EQ(document.xml(), L"");

    EXPECT_FALSE(document.load(L"/no/such/file.xml"));
    EXPECT_FALSE(document.parseError().reason.empty());
    EXPECT_FALSE(document.load(L"http://127.0.0.1:1/x.xml")) << "no fetcher: no address";
}

TEST(XmlDocument, TextIgnoresItsDeclaredEncodingAndFilesReadAsPathsOrFileUris)
{
    TempFolder folder;
    XmlDocument document;
    ASSERT_TRUE(document.loadXml(L"<?xml version='1.0' encoding='ISO-8859-1'?><r>\u00e9\u20ac</r>"));
    EXPECT_NE(document.xml().find(L"<r>\u00e9\u20ac</r>"), std::wstring::npos);

    const fs::path file = folder.path / "d.xml";
    std::ofstream(file) << "<r>file</r>";
    for (const std::wstring& location : {file.wstring(), L"file://" + file.wstring(), L"file://localhost" + file.wstring()}) {
        XmlDocument fromFile;
        ASSERT_TRUE(fromFile.load(location));
        EXPECT_NE(fromFile.xml().find(L"<r>file</r>"), std::wstring::npos);
    }
}

TEST(XmlDocument, ExternalEntitiesAreNeverRead)
{
    TempFolder folder;
    const fs::path secret = folder.path / "secret.txt";
    std::ofstream(secret) << "SECRET";
    XmlDocument document;
    document.loadXml(L"<!DOCTYPE r [<!ENTITY e SYSTEM 'file://" + secret.wstring() + L"'>]><r>&e;</r>");
    EXPECT_EQ(document.xml().find(L"SECRET"), std::wstring::npos);
}

TEST(XslProcessor, ParametersOfEachKindReplaceTheDefaultAndCanBeRemoved)
{
    auto sheet = Compile(kParameterSheet);
    ASSERT_TRUE(sheet);
    XmlDocument input;
    ASSERT_TRUE(input.loadXml(L"<r>x</r>"));
    XslProcessor processor(sheet);
    EXPECT_FALSE(processor.transform()) << "no input yet";
    processor.setInput(&input);

    const struct
    {
        XslValue value;
        std::wstring expected;
    } cases[] = {{std::wstring(L"it's \"quoted\""), L"it's \"quoted\"|x"},
                 {42.0, L"42|x"},
                 {2.5, L"2.5|x"},
                 {true, L"true|x"},
                 {false, L"false|x"}};
    for (const auto& c : cases) {
        processor.addParameter(L"p", c.value);
        ASSERT_TRUE(processor.transform()) << std::string(processor.error().begin(), processor.error().end());
        EXPECT_EQ(processor.output(), c.expected);
    }
    processor.removeParameter(L"p");
    ASSERT_TRUE(processor.transform());
    EXPECT_EQ(processor.output(), L"default|x");
}

TEST(XslStylesheet, InvalidSheetIsRefusedWithTheCompilerMessage)
{
    for (const std::wstring& text :
         {std::wstring(L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                       L"<xsl:template match='a[['/></xsl:stylesheet>"),
          std::wstring(L"<notasheet/>")}) {
        XmlDocument document;
        ASSERT_TRUE(document.loadXml(text));
        std::wstring error;
        EXPECT_FALSE(XslStylesheet::Compile(document, error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(document.empty()) << "the document stays loaded";
    }
}

TEST(XslProcessor, StyleSheetCannotWriteFiles)
{
    TempFolder folder;
    const fs::path target = folder.path / "sub" / "written.txt";
    auto sheet = Compile(L"<xsl:stylesheet version='1.1' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                         L"<xsl:template match='/'><xsl:document href='" + target.wstring() +
                         L"'>x</xsl:document>done</xsl:template></xsl:stylesheet>");
    ASSERT_TRUE(sheet);
    XmlDocument input;
    ASSERT_TRUE(input.loadXml(L"<r/>"));
    XslProcessor processor(sheet);
    processor.setInput(&input);
    processor.transform();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST(XslProcessor, HtmlOutputKeepsCharactersWhateverTheDeclaredEncoding)
{
    auto sheet = Compile(L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                         L"<xsl:output method='html' encoding='ISO-8859-1'/>"
                         L"<xsl:template match='/'><p><xsl:value-of select='/r'/></p></xsl:template></xsl:stylesheet>");
    ASSERT_TRUE(sheet);
    XmlDocument input;
    ASSERT_TRUE(input.loadXml(L"<r>\u00e9\u00a0\u4e2d</r>"));
    XslProcessor processor(sheet);
    processor.setInput(&input);
    ASSERT_TRUE(processor.transform());
    EXPECT_NE(processor.output().find(L"<p>\u00e9"), std::wstring::npos) << std::string(processor.output().begin(), processor.output().end());
}

// Outside documents built to cost: many errors in one comment, many
// attributes on one element, and what a plain count must not mistake for
// attributes. Each is read (or refused) with the same result at any size.
TEST(XmlDocument, CraftedDocumentsAreReadOrRefusedAsTheyShould)
{
    auto repeated = [](const std::string& piece, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    auto attributes = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += " a" + std::to_string(i) + "=\"\"";
        return text;
    };
    struct Case
    {
        const char* description;
        std::string bytes;
        bool loads;
        long line;             // of the reason, when refused (0: any)
        std::wstring reason;   // when refused (empty: any)
    };
    const Case cases[] = {
        {"a comment of many double hyphens", "<r><!--" + repeated("--x", 20000) + "--></r>", false, 1, L""},
        {"many errors of different kinds", "<r>" + repeated("<a b=1>&;</c>", 5000) + "</r>", false, 1, L""},
        {"many elements of an unknown prefix", "<r>" + repeated("<x:a/>", 5000) + "</r>", true, 0, L""},
        {"as many attributes as allowed", "<r" + attributes(1024) + "/>", true, 0, L""},
        {"one attribute more", "<r>\n<e" + attributes(1025) + "/></r>", false, 2,
         L"Too many attributes in one element (more than 1024)."},
        {"many attributes each on its own element", "<r>" + repeated("<e a=\"1\" b=\"2\"/>", 5000) + "</r>", true, 0, L""},
        {"equal signs in values, comments, sections and instructions",
         "<r v=\"" + repeated("=", 5000) + "\" w='" + repeated("=>", 5000) + "'><!--" + repeated("=", 5000) +
             "--><![CDATA[" + repeated("<e a=1", 2000) + "]]><?pi " + repeated("=", 5000) + "?>" +
             repeated("a=b ", 2000) + "</r>",
         true, 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        XmlDocument document;
        EXPECT_EQ(document.loadBytes(c.bytes), c.loads);
        EXPECT_EQ(document.empty(), !c.loads);
        if (c.loads)
            continue;
        EXPECT_FALSE(document.parseError().reason.empty());
        if (c.line != 0) {
            EXPECT_EQ(document.parseError().line, c.line);
        }
        if (!c.reason.empty()) {
            EXPECT_EQ(document.parseError().reason, c.reason);
        }
    }
    // The attributes that are read are all there.
    XmlDocument document;
    ASSERT_TRUE(document.loadBytes("<r" + attributes(1024) + "/>"));
    EXPECT_NE(document.xml().find(L" a1023=\"\"/>"), std::wstring::npos);
}

// Errors past the first few are not read, and the next document starts afresh.
TEST(XmlDocument, ADocumentAfterAFailedOneIsReadWhole)
{
    XmlDocument broken;
    std::string many = "<r>";
    for (int i = 0; i < 100; ++i)
        many += "</x>";
    EXPECT_FALSE(broken.loadBytes(many));
    XmlDocument good;
    EXPECT_TRUE(good.loadBytes("<r><!-- fine --><a b='1'/></r>"));
    EXPECT_NE(good.xml().find(L"<a b=\"1\"/>"), std::wstring::npos);
    EXPECT_FALSE(good.loadXml(L"<a>\n<b>\n</a>"));
    EXPECT_EQ(good.parseError().line, 3);
}
