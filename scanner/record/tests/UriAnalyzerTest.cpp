#include "scanner/record/tests/RecordFixture.h"

#include "common/db/ComponentPrefs.h"
#include "common/webio/MimeTypes.h"

namespace {

using record_tests::MakeLink;
using record_tests::MakeUri;
using record_tests::RecordTest;

constexpr LONG kUndecided = 0;

struct AnalysisCase
{
    const wchar_t* uri;
    bool contained;
    LONG requestTypeIn;
    LONG kind;
    LONG requestType;
    LONG outboundType;
    bool known;
};

class UriAnalyzerTest : public RecordTest
{
protected:
    void expectAnalysis(const AnalysisCase& c)
    {
        UriAnalyzer analyzer(m_parameters);
        auto uri = MakeUri(c.uri);
        ASSERT_TRUE(uri) << c.uri;
        LONG kind = -7;
        LONG requestType = c.requestTypeIn;
        LONG outboundType = -7;
        EXPECT_EQ(analyzer.analyze(*uri, kind, requestType, outboundType, c.contained), c.known) << c.uri;
        EXPECT_EQ(kind, c.kind) << c.uri;
        EXPECT_EQ(requestType, c.requestType) << c.uri;
        EXPECT_EQ(outboundType, c.outboundType) << c.uri;
    }
};

TEST_F(UriAnalyzerTest, KindLocationAndRequestType)
{
    using C = CDataCaddy;
    const AnalysisCase cases[] = {
        // Extension case is folded; pages inside the site are fetched.
        {L"http://127.0.0.1/docs/A.HTM", false, kUndecided, kkhtml, C::kGet, C::kOutInternal, true},
        {L"http://127.0.0.1/docs/sub/page.cfm?x=1", false, kUndecided, kkhtml, C::kGet, C::kOutInternal, true},
        // Outside the site only a HEAD request, for pages and images alike.
        {L"http://127.0.0.2/page.htm", false, kUndecided, kkhtml, C::kHead, C::kOutExternal, true},
        {L"http://127.0.0.2/pic.gif", false, kUndecided, kkgif, C::kHead, C::kOutExternal, true},
        // Inside: kinds with a plug-in are fetched, others are not.
        {L"http://127.0.0.1/docs/pic.gif", false, kUndecided, kkgif, C::kGet, C::kOutInternal, true},
        {L"http://127.0.0.1/docs/pic.png", false, kUndecided, kkpng, C::kHead, C::kOutInternal, true},
        {L"http://127.0.0.1/docs/movie.avi", false, kUndecided, kkvideo, C::kHead, C::kOutInternal, true},
        {L"http://127.0.0.1/docs/song.mp3", false, kUndecided, kksound, C::kHead, C::kOutInternal, true},
        {L"http://127.0.0.1/docs/image.bmp", false, kUndecided, 54, C::kHead, C::kOutInternal, true},
        // Contained resources.
        {L"http://127.0.0.1/docs/pic.gif", true, kUndecided, kkgif, C::kGet, C::kOutContained, true},
        {L"http://127.0.0.2/pic.gif", true, kUndecided, kkgif, C::kHead, C::kOutContainedExternal, true},
        // A Notes database path without extension takes the "nsf" row.
        {L"http://127.0.0.1/docs/names.nsf/view", false, kUndecided, kkunknown, C::kHead, C::kOutInternal, true},
        // No extension, or one the table does not know.
        {L"http://127.0.0.1/docs/folder/", false, kUndecided, kkunknown, C::kHead, C::kOutInternal, false},
        {L"http://127.0.0.1/docs/a.unknownext", false, kUndecided, kkunknown, C::kHead, C::kOutInternal, false},
        // A decided request type stays.
        {L"http://127.0.0.1/docs/form.asp", false, C::kPost, kkhtml, C::kPost, C::kOutInternal, true},
        {L"http://127.0.0.1/docs/folder/", false, C::kGet, kkunknown, C::kGet, C::kOutInternal, false},
        // Other schemes: kind by scheme, request type untouched.
        {L"mailto:someone@example.org", false, kUndecided, kkmail_to, kUndecided, C::kOutExternal, true},
        {L"ftp://127.0.0.2/file.zip", false, kUndecided, kkftp, kUndecided, C::kOutExternal, true},
        {L"news:comp.lang.c", false, C::kHead, kknews, C::kHead, C::kOutExternal, true},
        // A folder that only shares a prefix with the start folder is outside.
        {L"http://127.0.0.1/docs2/a.html", false, kUndecided, kkhtml, C::kHead, C::kOutExternal, true},
        {L"http://127.0.0.1/docs", false, kUndecided, kkunknown, C::kHead, C::kOutInternal, false},
    };
    for (const auto& c : cases)
        expectAnalysis(c);
}

TEST_F(UriAnalyzerTest, DownloadExternalFetchesOutsidePagesOnly)
{
    m_parameters.download_external = true;
    using C = CDataCaddy;
    const AnalysisCase cases[] = {
        {L"http://127.0.0.2/page.htm", false, kUndecided, kkhtml, C::kGet, C::kOutExternal, true},
        {L"http://127.0.0.2/frame.htm", true, kUndecided, kkhtml, C::kHead, C::kOutContainedExternal, true},
        {L"http://127.0.0.2/pic.gif", false, kUndecided, kkgif, C::kHead, C::kOutExternal, true},
    };
    for (const auto& c : cases)
        expectAnalysis(c);
}

TEST_F(UriAnalyzerTest, ServerNamesCountAsInside)
{
    m_parameters.server_names2.push_back({L"http://127.0.0.3/*", 0, 0});
    using C = CDataCaddy;
    expectAnalysis({L"http://127.0.0.3/other/p.htm", false, kUndecided, kkhtml, C::kGet, C::kOutInternal, true});
    expectAnalysis({L"http://127.0.0.4/p.htm", false, kUndecided, kkhtml, C::kHead, C::kOutExternal, true});
}

TEST_F(UriAnalyzerTest, LevelLimit)
{
    m_parameters.level_limit = 2;
    UriAnalyzer analyzer(m_parameters);
    struct Case
    {
        const wchar_t* uri;
        bool contained;
        LONG level;
        LONG outboundType;
        LONG requestType;
    };
    using C = CDataCaddy;
    const Case cases[] = {
        {L"http://127.0.0.1/docs/a.htm", false, 2, C::kOutInternal, C::kGet},
        {L"http://127.0.0.1/docs/a.htm", false, 3, 5, C::kHead},
        {L"http://127.0.0.1/docs/pic.gif", true, 3, 6, C::kHead},
        {L"http://127.0.0.2/a.htm", false, 3, C::kOutExternal, C::kHead},
        {L"http://127.0.0.2/pic.gif", true, 3, C::kOutContainedExternal, C::kHead},
    };
    for (const auto& c : cases) {
        LinkProperty link = MakeLink(c.uri);
        link.m_nLevelFound = c.level;
        analyzer.analyzeLink(link, c.contained);
        EXPECT_EQ(link.m_nOutboundType, c.outboundType) << c.uri << " " << c.level;
        EXPECT_EQ(link.m_nRequestType, c.requestType) << c.uri << " " << c.level;
        EXPECT_EQ(link.m_strOutUri, link.m_pUri->key());
    }
    // Without a limit the depth does not matter.
    m_parameters.level_limit = -1;
    LinkProperty deep = MakeLink(L"http://127.0.0.1/docs/a.htm");
    deep.m_nLevelFound = 1000;
    analyzer.analyzeLink(deep, false);
    EXPECT_EQ(deep.m_nOutboundType, C::kOutInternal);
}

TEST_F(UriAnalyzerTest, ExtensionTable)
{
    UriAnalyzer analyzer(m_parameters);
    struct Row
    {
        LONG kind;
        std::vector<const wchar_t*> extensions;
    };
    const Row rows[] = {
        {kkhtml, {L"htm", L"html", L"shtm", L"shtml", L"htp", L"stm", L"stml", L"sml", L"asp", L"cfm", L"cgi", L"pl"}},
        {kkunknown, {L"nsf"}},
        {kkgif, {L"gif"}},
        {kkjpeg, {L"jpeg", L"jpg", L"jfif", L"jpe"}},
        {kkpng, {L"png"}},
        {kkxbm, {L"xbm"}},
        {54, {L"bmp"}},
        {kkpdf, {L"pdf"}},
        {kkmap, {L"map"}},
        {kksound,
         {L"ra", L"ram", L"rm", L"wav", L"au", L"snd", L"mid", L"mmm", L"rmi", L"aif", L"aiff", L"aifc", L"mp3"}},
        {kkvideo, {L"avi", L"mpg", L"mpeg", L"mov", L"qt", L"asf"}},
        {kkcss, {L"css"}},
        {kkjava, {L"class", L"jar"}},
        {kkjavascript_kind, {L"js", L"ls", L"mocha"}},
        {kkexecutable, {L"exe", L"bin"}},
        {kkzip, {L"zip"}},
        {kkgzip, {L"gz"}},
        {kkcompressed, {L"z"}},
        {kktext, {L"txt"}},
        {kkactivex_kind, {L"vb", L"cab"}},
        {kkpostscript, {L"ps"}},
        {kkkvt_sitemap, {L"kvt"}},
        {kkword_document, {L"doc"}},
        {kkexcel_document, {L"xls"}},
        {kkpowerpoint_document, {L"ppt"}},
        {kkwordperfect_document, {L"wpd"}},
        {kkflash_document, {L"swf"}},
        {kkjavaserver_page, {L"jsp", L"jspf", L"jsf"}},
        {kkdotnetwebservice, {L"asmx"}},
        {kkopenoffice_writer, {L"sxw"}},
        {kkopenoffice_calc, {L"sxc"}},
        {kkopenoffice_impress, {L"sxi"}},
    };
    std::size_t count = 0;
    for (const auto& row : rows) {
        for (const wchar_t* extension : row.extensions) {
            EXPECT_EQ(UriAnalyzer::kindFromExtension(extension), row.kind) << extension;
            ++count;
        }
    }
    EXPECT_EQ(count, 70u);  // 71 rows, "sml" twice
    // Exact, case-sensitive lookup.
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"HTM"), kkunknown);
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"tiff"), kkunknown);
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L""), kkunknown);
}

TEST_F(UriAnalyzerTest, HtmlExtensionsFromSettingsAtMost99)
{
    for (int i = 0; i < 120; ++i)
        m_parameters.HTML_extensions.push_back(L"x" + std::to_wstring(i));
    m_parameters.HTML_extensions.insert(m_parameters.HTML_extensions.begin(), L"gif");
    UriAnalyzer analyzer(m_parameters);
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"gif"), kkgif);  // a known extension keeps its kind
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"x0"), kkhtml);
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"x97"), kkhtml);
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"x98"), kkunknown);  // the 100th entry of the list
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"x119"), kkunknown);

    // The tables stay until reset; then the next analyzer reads its own settings.
    m_parameters.HTML_extensions = {L"y1"};
    UriAnalyzer same(m_parameters);
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"y1"), kkunknown);
    UriAnalyzer::reset();
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"htm"), kkunknown);
    UriAnalyzer rebuilt(m_parameters);
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"y1"), kkhtml);
    EXPECT_EQ(UriAnalyzer::kindFromExtension(L"x0"), kkunknown);
}

TEST_F(UriAnalyzerTest, PluginKinds)
{
    UriAnalyzer analyzer(m_parameters);
    EXPECT_TRUE(UriAnalyzer::isPluginKind(kkhtml));
    EXPECT_TRUE(UriAnalyzer::isPluginKind(kkgif));  // from a comma list
    EXPECT_FALSE(UriAnalyzer::isPluginKind(kkunknown));
    EXPECT_FALSE(UriAnalyzer::isPluginKind(kkpng));
    UriAnalyzer::addPluginKind(kkpng);
    EXPECT_TRUE(UriAnalyzer::isPluginKind(kkpng));
    UriAnalyzer::reset();
    EXPECT_FALSE(UriAnalyzer::isPluginKind(kkpng));
}

TEST_F(UriAnalyzerTest, PluginKindsFromGlobalPreferencesWhenTheScanHasNone)
{
    m_parameters.extended_settings.parse(L"<extended_settings><plugin_scripts/></extended_settings>");
    kvtprefs::setNoDatabase();  // the built-in preferences document of a scan without database
    UriAnalyzer analyzer(m_parameters);
    // The built-in preferences run parsers for pages, text and Flash.
    EXPECT_TRUE(UriAnalyzer::isPluginKind(kkhtml));
    EXPECT_TRUE(UriAnalyzer::isPluginKind(kktext));
    EXPECT_TRUE(UriAnalyzer::isPluginKind(kkflash_document));
}

TEST_F(UriAnalyzerTest, StartFolderTest)
{
    UriAnalyzer analyzer(m_parameters);
    struct Case
    {
        const wchar_t* uri;
        bool outside;
    };
    const Case cases[] = {
        {L"http://127.0.0.1/docs/sub/a.html", false},
        {L"http://127.0.0.1/docs/", false},
        {L"http://127.0.0.1/docs", false},  // the folder itself without its slash
        {L"http://127.0.0.1/docs2/a.html", true},  // shares only a prefix of characters
        {L"http://127.0.0.1/doc", true},
        {L"http://127.0.0.2/docs/a.html", true},
        {L"https://127.0.0.1:8443/docs/a.html", true},
    };
    for (const auto& c : cases) {
        auto owned = MakeUri(c.uri);
        CUri* uri = owned.get();
        EXPECT_EQ(analyzer.isOutsideStartFolder(uri), c.outside) << c.uri;
        EXPECT_EQ(uri, owned.get());
    }
    // A URI outside keeps the case of its path from then on.
    auto owned = MakeUri(L"http://127.0.0.1/Other/Page.HTML");
    CUri* uri = owned.get();
    ASSERT_NE(uri->key().find(L"/other/page.html"), std::wstring::npos);
    EXPECT_TRUE(analyzer.isOutsideStartFolder(uri));
    EXPECT_NE(uri->key().find(L"/Other/Page.HTML"), std::wstring::npos);
    CUri* none = nullptr;
    EXPECT_FALSE(analyzer.isOutsideStartFolder(none));
}

TEST_F(UriAnalyzerTest, FindMatchingEntry)
{
    const MatchPatternList patterns = {{L"", 0, 0}, {L"http://127.0.0.3/*", 0, 0}, {L"http://127.0.0.3/a*", 0, 0}};
    auto uri = MakeUri(L"http://127.0.0.3/a.htm");
    const auto found = UriAnalyzer::findMatchingEntry(patterns.begin(), patterns.end(), uri.get());
    ASSERT_NE(found, patterns.end());
    EXPECT_EQ(found->pattern, L"http://127.0.0.3/*");
    EXPECT_EQ(UriAnalyzer::findMatchingEntry(patterns.begin(), patterns.end(), nullptr), patterns.end());
    auto other = MakeUri(L"http://127.0.0.4/a.htm");
    EXPECT_EQ(UriAnalyzer::findMatchingEntry(patterns.begin(), patterns.end(), other.get()), patterns.end());
    const MatchPatternList empty;
    EXPECT_EQ(UriAnalyzer::findMatchingEntry(empty.begin(), empty.end(), uri.get()), empty.end());
    const MatchPatternList onlyEmpty = {{L"", 0, 0}};
    EXPECT_EQ(UriAnalyzer::findMatchingEntry(onlyEmpty.begin(), onlyEmpty.end(), uri.get()), onlyEmpty.end());
}

}  // namespace

namespace {

TEST_F(UriAnalyzerTest, LocalScanUsesPosixPaths)
{
    m_parameters = CStartupParms2();
    m_parameters.start_URI = L"file:///home/site/index.htm";
    m_parameters.internet_site_root = L"http://127.0.0.1/site/";
    m_parameters.resolveStartLocation();
    m_parameters.extended_settings.parse(
        L"<extended_settings><plugin_scripts><mime_type name=\"text/html\"/></plugin_scripts></extended_settings>");
    using C = CDataCaddy;
    expectAnalysis({L"file:///home/site/sub/a.htm", false, kUndecided, kkhtml, C::kGet, C::kOutInternal, true});
    expectAnalysis({L"file:///home/site2/a.htm", false, kUndecided, kkhtml, C::kHead, C::kOutExternal, true});
    // The web address at which the folder is served belongs to the site.
    expectAnalysis({L"http://127.0.0.1/site/b.htm", false, kUndecided, kkhtml, C::kGet, C::kOutInternal, true});
    expectAnalysis({L"http://127.0.0.1/other/b.htm", false, kUndecided, kkhtml, C::kHead, C::kOutExternal, true});
}

}  // namespace
