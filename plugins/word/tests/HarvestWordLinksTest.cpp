#include "WordFixtures.h"
#include "platform/core/TextConv.h"
#include "plugins/word/WordLinkLister.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace word_tests;

namespace {

class HarvestWordLinksTest : public ::testing::Test
{
protected:
    // The program's exit code for the arguments.
    int run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), KIRVA_TEST_LISTER);
        return kirva::testing::ExitStatus(kirva::testing::Spawn(arguments));
    }
    std::string path(const std::string& name) const { return m_home.path() + "/" + name; }
    // The output as text; it must be UTF-16LE without a byte-order mark.
    std::wstring output(const std::string& name) const
    {
        const Bytes bytes = ReadFile(path(name));
        EXPECT_EQ(bytes.size() % 2, 0u);
        EXPECT_FALSE(bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE);
        return kirva::Utf16LEToWide(bytes.data(), bytes.size());
    }

    kirva::testing::TempHome m_home;
};

}  // namespace

TEST_F(HarvestWordLinksTest, ListsTheLinksOfADocument)
{
    // Blanks in both paths: the arguments reach the program as they are.
    std::filesystem::create_directories(path("a folder"));
    std::filesystem::copy_file(KIRVA_TEST_FIXTURES "/links.doc", path("a folder/the links.doc"));
    ASSERT_EQ(run({path("a folder/the links.doc"), path("a folder/out put.xml")}), 1);
    EXPECT_EQ(output("a folder/out put.xml"),
              L"<wordlinks><link>http://a/</link><link>https://example.test/page?x=1&amp;y=2</link>"
              L"<link>mailto:someone@example.test</link><link>../other/page.html</link>"
              L"<link>http://a/\xE4-caf\xE9</link></wordlinks>");

    ASSERT_EQ(run({KIRVA_TEST_FIXTURES "/nolinks.doc", path("none.xml")}), 1);
    EXPECT_EQ(output("none.xml"), L"<wordlinks/>");

    ASSERT_EQ(run({KIRVA_TEST_FIXTURES "/structured.doc", path("structured.xml")}), 1);
    EXPECT_EQ(output("structured.xml"), L"<wordlinks><link>http://cell.test/one</link>"
                                        L"<link>ftp://files.test/pub/x.zip</link><link/>"
                                        L"<link>../../../srv/share/report%20one.doc</link></wordlinks>");
}

TEST_F(HarvestWordLinksTest, LeavesOutALinkWithoutAddressAndListsTheOthers)
{
    WriteFile(path("cut.doc"), WordFile({{L"\x13 HYPERLINK \"http://a/\" \x14" L"a\x15 \x13 HYPERLINK \"http://", false}}));
    ASSERT_EQ(run({path("cut.doc"), path("cut.xml")}), 1);
    EXPECT_EQ(output("cut.xml"), L"<wordlinks><link>http://a/</link></wordlinks>");
}

TEST_F(HarvestWordLinksTest, UnreadableDocumentsGiveTwoAndNoOutput)
{
    Bytes truncated = ReadFile(KIRVA_TEST_FIXTURES "/links.doc");
    truncated.resize(truncated.size() / 2);
    WriteFile(path("truncated.doc"), truncated);
    WriteFile(path("text.doc"), Bytes(3000, 'a'));
    WriteFile(path("encrypted.doc"), WordFile({{L"x", false}}, 0, 0x0100));
    for (const char* name : {"truncated.doc", "text.doc", "encrypted.doc", "missing.doc"}) {
        EXPECT_EQ(run({path(name), path("out.xml")}), 2) << name;
        EXPECT_FALSE(std::filesystem::exists(path("out.xml"))) << name;
    }
    // An output that cannot be written is no success either.
    EXPECT_EQ(run({KIRVA_TEST_FIXTURES "/links.doc", path("no/such/folder/out.xml")}), 2);
}

TEST_F(HarvestWordLinksTest, WithoutBothPathsItCannotStart)
{
    EXPECT_EQ(run({}), 5);
    EXPECT_EQ(run({KIRVA_TEST_FIXTURES "/links.doc"}), 5);
}

TEST(WordLinksXml, EscapesAddressesAndKeepsEmptyOnes)
{
    EXPECT_EQ(wordlinks::WordLinksXml({L"a<b>&\"c\"", L""}),
              L"<wordlinks><link>a&lt;b&gt;&amp;&quot;c&quot;</link><link/></wordlinks>");
}
