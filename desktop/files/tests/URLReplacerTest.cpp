#include "desktop/files/URLReplacer.h"
#include "desktop/files/tests/FaultyFileSystem.h"
#include "testing/LogCapture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace kirva::desktop;
namespace fs = std::filesystem;

namespace {

class SiteFolder
{
public:
    SiteFolder()
    {
        std::string templ = kirva::testing::TemporaryFolderTemplate("kirva-links");
        m_root = ::mkdtemp(templ.data());
    }
    ~SiteFolder()
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    const std::string& root() const { return m_root; }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    std::string write(const std::string& relative, const std::string& content) const
    {
        const std::string file = path(relative);
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    std::string read(const std::string& relative) const
    {
        std::ifstream in(path(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::size_t entries(const std::string& relative) const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(path(relative)), {}));
    }

private:
    std::string m_root;
};

struct LinkCase
{
    const char* name;
    const char* page;    // below the site root
    const char* text;
    const char* target;  // below the site root
    const char* newLink;
    bool folder;
    int count;
    const char* output;  // "" when nothing is replaced
};

class URLReplacerTable : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(URLReplacerTable, ReplacesTheLinksToTheTarget)
{
    const LinkCase& c = GetParam();
    SiteFolder site;
    const std::string page = site.write(c.page, c.text);
    URLReplacer replacer;
    ASSERT_TRUE(replacer.LoadFile(page));
    EXPECT_EQ(replacer.ReplaceLinks(site.path(c.target), c.newLink, site.root(), c.folder), c.count);
    EXPECT_EQ(replacer.Output(), c.output);
    // The caller saves only after a replacement; a save without one writes nothing.
    EXPECT_EQ(replacer.SaveFile(page), c.count > 0);
    EXPECT_EQ(site.read(c.page), c.count > 0 ? std::string(c.output) : std::string(c.text));
    EXPECT_EQ(site.entries(fs::path(c.page).parent_path().string()), 1u) << "no temporary file is left";
    URLReplacer counter;
    ASSERT_TRUE(counter.LoadFile(page));
    if (!c.folder) {
        EXPECT_EQ(counter.CountLinks(site.path(c.target), site.root()), 0) << "the saved page links elsewhere";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, URLReplacerTable,
    ::testing::Values(
        LinkCase{"AnotherAttributeFirst", "p/index.htm", "<a class=\"x\" href=\"s.css\">x</a>", "p/s.css", "t.css",
                 false, 0, ""},
        LinkCase{"UnquotedValue", "p/index.htm", "<a href=s.css>x</a>", "p/s.css", "t.css", false, 0, ""},
        LinkCase{"MetaRefreshUpToTheNextQuote", "p/index.htm",
                 "<meta http-equiv=\"refresh\" content=\"5; url=old.htm\">", "p/old.htm", "new.htm", false, 1,
                 "<meta http-equiv=\"refresh\" content=\"5; url=new.htm\">"},
        LinkCase{"UpperCaseLink", "p/index.htm", "<A HREF=\"S.CSS\">x</A>", "p/s.css", "t.css", false, 1,
                 "<A HREF=\"t.css\">x</A>"},
        LinkCase{"MixedCaseTarget", "p/index.htm", "<link href=\"Css/Site.css\" rel=\"stylesheet\">",
                 "p/Css/Site.css", "Css/New.css", false, 1, "<link href=\"Css/New.css\" rel=\"stylesheet\">"},
        LinkCase{"EntityInTheLink", "p/index.htm", "<a href=\"s&#46;css\">x</a><a href=\"./s.css?v=2#top\">y</a>",
                 "p/s.css", "t.css", false, 2, "<a href=\"t.css\">x</a><a href=\"t.css\">y</a>"},
        LinkCase{"LinkToTheFolderItself", "p/a/index.htm", "<a href=\"..\">up</a><a href=\"../\">up</a>", "p",
                 "/", false, 2, "<a href=\"/\">up</a><a href=\"/\">up</a>"},
        LinkCase{"FolderMode", "p/index.htm", "<a href=\"old/sub/x.htm\">x</a>", "p/old", "new", true, 1,
                 "<a href=\"new/sub/x.htm\">x</a>"},
        LinkCase{"FolderModeLeavesALikeNamedFolder", "p/index.htm", "<a href=\"older/x.htm\">x</a>", "p/old", "new",
                 true, 0, ""},
        LinkCase{"FolderModeKeepsTheQuery", "p/index.htm", "<a href=\"old/x.htm?a=1\">x</a>", "p/old", "new", true,
                 1, "<a href=\"new/x.htm?a=1\">x</a>"},
        LinkCase{"ImgSrcBeforeLowsrc", "p/index.htm", "<img src=\"a.gif\" lowsrc=\"s.gif\">", "p/s.gif", "t.gif",
                 false, 0, ""},
        LinkCase{"ImgLowsrcFirst", "p/index.htm", "<img lowsrc=\"s.gif\" src=\"a.gif\">", "p/s.gif", "t.gif", false,
                 1, "<img lowsrc=\"t.gif\" src=\"a.gif\">"},
        LinkCase{"RelativeAndRootRelative", "d/e/page.htm",
                 "<a href=\"../../s.css\">1</a><a href='/s.css'>2</a><a href=\"s.css\">3</a>", "s.css", "x.css",
                 false, 2, "<a href=\"x.css\">1</a><a href='x.css'>2</a><a href=\"s.css\">3</a>"},
        LinkCase{"BytesOutsideTheSpansKept", "p/index.htm",
                 "<html>\r\n<p>s.css &amp; \xe9t\xe9</p>\r\n<!DOCTYPE x><link href=\"s.css\">\r\n</p><td "
                 "background='s.css'>\r\n",
                 "p/s.css", "n.css", false, 2,
                 "<html>\r\n<p>s.css &amp; \xe9t\xe9</p>\r\n<!DOCTYPE x><link href=\"n.css\">\r\n</p><td "
                 "background='n.css'>\r\n"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(URLReplacer, RootFolderTargetNeverMatches)
{
    SiteFolder site;
    const std::string page = site.write("index.htm", "<a href=\"x.htm\">x</a>");
    URLReplacer replacer;
    ASSERT_TRUE(replacer.LoadFile(page));
    EXPECT_EQ(replacer.ReplaceLinks("/", "y", site.root(), true), 0);
}

TEST(URLReplacer, MissingPageIsNotLoaded)
{
    SiteFolder site;
    URLReplacer replacer;
    EXPECT_FALSE(replacer.LoadFile(site.path("none.htm")));
}

struct RefusedCase
{
    const char* name;
    std::string text;
};

class URLReplacerRefused : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(URLReplacerRefused, PageIsLeftWhole)
{
    SiteFolder site;
    const std::string& text = GetParam().text;
    const std::string page = site.write("index.htm", text);
    URLReplacer replacer;
    ASSERT_TRUE(replacer.LoadFile(page));
    EXPECT_TRUE(replacer.IsRefused());
    EXPECT_EQ(replacer.Text(), text) << "the whole buffer is kept";
    EXPECT_EQ(replacer.ReplaceLinks(site.path("s.css"), "t.css", site.root(), false), 0);
    EXPECT_EQ(replacer.CountLinks(site.path("s.css"), site.root()), 0);
    EXPECT_FALSE(replacer.SaveFile(page));
    EXPECT_EQ(site.read("index.htm"), text);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, URLReplacerRefused,
    ::testing::Values(RefusedCase{"NulByte", std::string("<a href=\"s.css\">x</a>\0<a href=\"s.css\">y</a>", 42)},
                      RefusedCase{"Utf16", std::string("\xFF\xFE<\0a\0 \0h\0r\0e\0f\0=\0\"\0s\0.\0c\0s\0s\0\"\0>\0", 36)}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(URLReplacer, SaveFailingMidwayLeavesThePageIntact)
{
    SiteFolder site;
    const std::string text = "<link href=\"s.css\">\n" + std::string(200000, 'x');
    const std::string page = site.write("index.htm", text);
    ::chmod(page.c_str(), 0640);
    kirva::desktop::testing::FaultyFileSystem faulty;
    URLReplacer replacer(faulty);
    ASSERT_TRUE(replacer.LoadFile(page));
    ASSERT_EQ(replacer.ReplaceLinks(site.path("s.css"), "t.css", site.root(), false), 1);
    faulty.FailWritesAfter(70000);
    EXPECT_FALSE(replacer.SaveFile(page));
    EXPECT_EQ(site.read("index.htm"), text);
    EXPECT_EQ(site.entries(""), 1u) << "the temporary file is removed";

    faulty.FailWritesAfter(static_cast<std::size_t>(-1));
    EXPECT_TRUE(replacer.SaveFile(page));
    EXPECT_EQ(site.read("index.htm"), "<link href=\"t.css\">\n" + std::string(200000, 'x'));
    struct stat st;
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the page keeps its mode";
}

TEST(URLReplacer, TracesTheLinksFound)
{
    SiteFolder site;
    const std::string page = site.write("index.htm", "<a href=\"s.css\">x</a>");
    kirva::testing::LogCapture log;
    URLReplacer replacer;
    ASSERT_TRUE(replacer.LoadFile(page));
    ASSERT_EQ(replacer.ReplaceLinks(site.path("s.css"), "t.css", site.root(), false), 1);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Found element type:a  in tag: <a href=\"s.css\">"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"matched elementtype: a  in tag: <a href=\"s.css\"> "));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"URLReplacer found url (file://"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"/s.css) to be replaced in file: " + CStdStr(page.c_str()) + L" "));
}

}  // namespace
