#include "HtmlFixture.h"

namespace html_tests {
namespace {

using Events = std::vector<std::wstring>;

struct SnippetCase
{
    const char* name;
    const char* html;
    Events events;
    Events jobs = {};
    // Scan settings: "parse_option_value", select name, "ignore_action_tag".
    bool parseOptions = false;
    const wchar_t* selectName = L"";
    bool ignoreAction = false;
};

void PrintTo(const SnippetCase& c, std::ostream* out) { *out << c.name; }

class SnippetTest : public HtmlTest, public ::testing::WithParamInterface<SnippetCase>
{
};

TEST_P(SnippetTest, RecordsWhatThePageHolds)
{
    const SnippetCase& c = GetParam();
    m_record.m_parameters.parse_option_value = c.parseOptions;
    m_record.m_parameters.select_name = c.selectName;
    m_record.m_parameters.ignore_action_tag = c.ignoreAction;
    EXPECT_EQ(parse(c.html), parser::kNotProcessed);
    EXPECT_EQ(m_record.events, c.events);
    EXPECT_EQ(m_jobs.jobs, c.jobs);
}

const wchar_t* const kHtmlGuid = L"61579814-984E-4823-A47B-A272E763E284";

INSTANTIATE_TEST_SUITE_P(
    Table, SnippetTest,
    ::testing::Values(
        // Elements.
        SnippetCase{"Title", "<title>Home page</title>", {L"title Home page"}},
        SnippetCase{"AnchorNameAndHrefAsWritten", "<a name=N href=rel.htm>x</a>",
                    {L"anchor N", L"link A HREF = rel.htm"}},
        SnippetCase{"AnchorWithoutHref", "<a>x</a>", {}},
        // gumbo gives attribute names in lower case however written; on SVG
        // and MathML elements some in another case, and namespaced ones by
        // their local name.
        SnippetCase{"AttributeNamesInAnyCase",
                    "<A NAME=N HREF=up.htm Id=i>x</A><IMG SRC=i.gif ALT=a WIDTH=3><Body BackGround=b.gif>",
                    {L"background b.gif", L"link BODY BACKGROUND = b.gif contained", L"anchor N",
                     L"link A HREF = up.htm", L"anchor i", L"link IMG SRC = i.gif contained h=-1 w=3"}},
        SnippetCase{"AttributesOfForeignElements",
                    "<svg viewBox='0 0 1 1' ID=s><a xlink:href=x.htm HREF=h.htm>x</a></svg>"
                    "<math definitionURL=d.htm><mi Id=m>x</mi></math>",
                    {L"anchor s", L"link A HREF = x.htm", L"anchor m"}},
        SnippetCase{"AttributeAfterARepeatedOne", "<a name=n name=m href=after.htm>x</a>",
                    {L"anchor n", L"link A HREF = after.htm"}},
        SnippetCase{"ReadAttributesAmongUnreadOnes",
                    "<body class=c background=bg.gif style=s><div class=d id=top title='t'></div>"
                    "<img class=i src=x.gif lang=en alt=a width=7 data-x=1>"
                    "<link class=l rel=stylesheet media=print href=s.css>"
                    "<form class=\"f\"action=f.cgi style=x method=post></form>",
                    {L"background bg.gif", L"link BODY BACKGROUND = bg.gif contained", L"anchor top",
                     L"link IMG SRC = x.gif contained h=-1 w=7", L"link LINK REL=\"stylesheet\" HREF = s.css contained",
                     L"flag css", L"link FORM ACTION = f.cgi method=post", L"flag form"}},
        SnippetCase{"BodyBackground", "<body background=bg.gif>", {L"background bg.gif",
                                                                    L"link BODY BACKGROUND = bg.gif contained"}},
        SnippetCase{"ImageWithoutAlt", "<img src=x.gif height=50px>",
                    {L"missing alt x.gif", L"link IMG SRC = x.gif contained h=50 w=-1"}},
        SnippetCase{"ImageAboutBlankStripped", "<img src=about:blankpic.gif alt=pic width=7>",
                    {L"link IMG SRC = pic.gif contained h=-1 w=7"}},
        SnippetCase{"ImageWithoutSrc", "<img alt=nothing>", {}},
        SnippetCase{"ScriptSrcVbscript", "<script src=a.js language=VBScript></script>",
                    {L"link SCRIPT SRC = a.js contained", L"flag vbscript"}},
        SnippetCase{"ScriptSrcJavascript", "<script src=b.js></script>",
                    {L"link SCRIPT SRC = b.js contained", L"flag javascript"}},
        SnippetCase{"InlineJscriptRecordsNothing", "<script language=JScript>go('x.htm')</script>", {}},
        SnippetCase{"InlineScriptBecomesABuffer",
                    "<script>window.open('w.htm')</script>",
                    {L"flag javascript"},
                    {L"29 " + std::wstring(kHtmlGuid) + L" window.open('w.htm')"}},
        SnippetCase{"InlineVbs", "<script language=vbs>x</script>", {L"flag vbscript"}},
        SnippetCase{"LinkIcon", "<link rel=icon href=i.ico>", {L"link LINK REL=\"icon\" HREF = i.ico", L"flag css"}},
        SnippetCase{"LinkStyleSheet", "<link rel=StyleSheet href=s.css>",
                    {L"link LINK REL=\"stylesheet\" HREF = s.css contained", L"flag css"}},
        SnippetCase{"Frame", "<frameset><frame src=f.htm></frameset>",
                    {L"link FRAME SRC = f.htm contained", L"flag frame"}},
        SnippetCase{"EmptyFrameSrcStillSetsTheFlag", "<iframe src=''></iframe>", {L"flag frame"}},
        SnippetCase{"Area", "<map><area href=a.htm></map>", {L"link AREA HREF = a.htm"}},
        SnippetCase{"FormWithMethod", "<form action=f.cgi method=POST></form>",
                    {L"link FORM ACTION = f.cgi method=POST", L"flag form"}},
        SnippetCase{"FormWithoutMethodPassesNone", "<form action=f.cgi></form>",
                    {L"link FORM ACTION = f.cgi", L"flag form"}},
        SnippetCase{"FormIgnored", "<form action=f.cgi method=get></form>", {}, {}, false, L"", true},
        SnippetCase{"ImageInput", "<input type=image src=go.gif><input type=text>",
                    {L"link INPUT TYPE=\"image\" SRC = go.gif contained"}},
        SnippetCase{"OptionsNeedTheSetting", "<select><option value=o.htm>o</select>", {}},
        SnippetCase{"Options", "<select name=Nav><option value=o.htm>o<option> p.htm </select>",
                    {L"link OPTION VALUE = o.htm", L"link OPTION VALUE = p.htm"}, {}, true},
        SnippetCase{"OptionsOfTheNamedSelectOnly",
                    "<select name=Other><option value=x.htm></select><select name=NAV><option value=o.htm></select>",
                    {L"link OPTION VALUE = o.htm"}, {}, true, L"nav"},
        SnippetCase{"FirstBaseOnly", "<base href=http://a.test/d/><base href=http://b.test/><a href=x.htm>x</a>",
                    {L"base http://a.test/d/", L"link A HREF = x.htm base=http://a.test/d/"}},
        SnippetCase{"AboutBlankBaseEndsTheSearch", "<base href=about:blank><base href=http://b.test/><a href=x>x</a>",
                    {L"link A HREF = x"}},
        SnippetCase{"IdsAreAnchors", "<div id=top><p id=end>x</p></div>", {L"anchor top", L"anchor end"}},
        SnippetCase{"EmbedPassRunsBeforeTheWalk", "<p id=a></p><embed src=m.swf>",
                    {L"link EMBED SRC = m.swf contained", L"anchor a"}},
        // META tags.
        SnippetCase{"MetaRefresh", "<base href=http://a.test/><meta http-equiv=Refresh content=\"5; URL=next.html\">",
                    {L"meta refresh = 5; URL=next.html", L"redirect META HTTP-Equiv=\"Refresh\" CONTENT = next.html",
                     L"base http://a.test/"}},
        SnippetCase{"MetaRefreshSingleQuoted", "<meta http-equiv=\"refresh\" content=\"0;url='other.html'\">",
                    {L"meta refresh = 0;url='other.html'",
                     L"redirect META HTTP-Equiv=\"Refresh\" CONTENT = other.html"}},
        SnippetCase{"MetaRefreshWithoutAddress", "<meta http-equiv=refresh content=10>", {L"meta refresh = 10"}},
        SnippetCase{"MetaKeywordsNormalised", "<meta name=Keywords content=\"pear, apple,  fig , apple\">",
                    {L"meta keywords = apple, fig, pear"}},
        SnippetCase{"MetaKeywordsTrailingComma", "<meta name=keywords content=\"apple,pear,\">",
                    {L"meta keywords = apple, pear"}},
        SnippetCase{"MetaDescriptionKept", "<meta name=Description content=\"b,  a\">",
                    {L"meta description = b,  a"}},
        SnippetCase{"MetaEmptyContent", "<meta name=keywords content=\"\">", {L"meta keywords = "}},
        SnippetCase{"MetaHttpEquivWins", "<meta name=n http-equiv=Expires content=0>", {L"meta expires = 0"}},
        SnippetCase{"MetaInCommentsAndScripts",
                    "<!-- <meta name=a content=1> --><script>x='<meta name=b content=2>'</script>",
                    {L"meta a = 1", L"meta b = 2", L"flag javascript"},
                    {L"29 " + std::wstring(kHtmlGuid) + L" x='<meta name=b content=2>'"}},
        SnippetCase{"MetaWithoutNameOrEquiv", "<meta charset=utf-8>", {}},
        SnippetCase{"MetaAfterCharactersOfSeveralBytes",
                    "<p>\xc3\xa9\xe2\x82\xac</p><meta name=a content=\"\xc3\xa9t\xc3\xa9\"><meta name=b content=2>",
                    {L"meta a = \u00e9t\u00e9", L"meta b = 2"}},
        SnippetCase{"MetaAttributeNamesInAnyCase",
                    "<META NAME=Author CONTENT=\"A b\"><meta Http-Equiv=Expires cOnTeNt=0><meta nAmE=x>",
                    {L"meta author = A b", L"meta expires = 0", L"meta x = "}},
        SnippetCase{"MetaTagEndsAtItsFirstGreaterThan", "<meta name=a content=\"x>y\"><meta name=b content=2",
                    {L"meta a = \"x"}},
        SnippetCase{"MetaNeedsItsWholeName", "<met name=a content=1><metaname=b content=2><mEtA\nname=c content=3>",
                    {L"meta b = 2", L"meta c = 3"}},
        SnippetCase{"MetaAfterWhiteSpaceAndBeforeOtherTags", "<p>< \tMeta name=A content=1><meta name=b <meta name=c content=3>",
                    {L"meta a = 1", L"meta c = 3"}},
        // OBJECT and APPLET.
        SnippetCase{"AppletCodeAndCodebase", "<applet code=A.class codebase=classes/></applet>",
                    {L"link APPLET CODE = A.class contained", L"flag java",
                     L"link APPLET CODEBASE = classes/ contained", L"flag java"}},
        SnippetCase{"AppletOnlyCodebase", "<applet codebase=classes/></applet>", {}},
        SnippetCase{"ObjectClsidWithParamAndEmbed",
                    "<object classid=\"clsid:D27CDB6E\" codebase=\"http://d.test/swflash.cab\">"
                    "<param name=movie value=\"intro.swf\">"
                    "<embed src=\"intro.swf\" type=\"application/x-shockwave-flash\"></embed></object>",
                    {L"link EMBED SRC = intro.swf contained", L"link OBJECT CODEBASE = http://d.test/swflash.cab contained",
                     L"flag activex", L"link EMBED SRC = intro.swf contained", L"flag flash",
                     L"missing alt intro.swf"}},
        SnippetCase{"ObjectWithAlternativeContent",
                    "<object><param name=src value=m.mov>A movie</object>",
                    {L"link EMBED SRC = m.mov contained"}},
        SnippetCase{"ObjectJavaClassId", "<object classid=\"java:Clock.class\"></object>",
                    {L"flag java", L"link OBJECT CLASSID = Clock.class contained"}},
        SnippetCase{"ObjectDataSwf", "<object data=movie.swf></object>",
                    {L"link OBJECT DATA = movie.swf contained", L"flag flash"}},
        SnippetCase{"ObjectCodeCab", "<object code=setup.cab></object>",
                    {L"link OBJECT CODE = setup.cab contained", L"flag activex"}},
        SnippetCase{"ObjectParamTypeGivesTheKind",
                    "<object><param name='movie' value='a.swf'><param name=type value=application/x-shockwave-flash>"
                    "</object>",
                    {L"link EMBED SRC = a.swf contained", L"flag flash", L"missing alt a.swf"}},
        SnippetCase{"ObjectWithoutParamOrEmbed", "<object></object>", {}},
        SnippetCase{"NestedObjectsReadTheirOwnChildren",
                    "<object><param name=movie value=outer.swf><object><param name=movie value=inner.swf>"
                    "<embed type=application/x-shockwave-flash></object></object>",
                    {L"link EMBED SRC =  contained", L"link EMBED SRC = outer.swf contained",
                     L"link EMBED SRC = inner.swf contained", L"flag flash", L"missing alt inner.swf"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HtmlTest, EveryElementRefreshesTheAliveTime)
{
    parse("<p>a</p><p>b</p>");
    // html, head, body and two P elements.
    EXPECT_EQ(m_jobs.keepAlives, 5);
}

TEST(CommaList, SplitsSortsAndJoins)
{
    using msHtm::CMSHTMLCore;
    EXPECT_EQ(CMSHTMLCore::JoinCommaList(CMSHTMLCore::SplitCommaList(L" b  c ,a,,b\t")), L"a, b, b c");
    EXPECT_EQ(CMSHTMLCore::JoinCommaList(CMSHTMLCore::SplitCommaList(L"")), L"");
}

}  // namespace
}  // namespace html_tests
