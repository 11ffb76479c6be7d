#include "scanner/record/tests/RecordFixture.h"

#include "common/webio/MimeTypes.h"
#include "platform/core/TextConv.h"
#include "sentrels/Sentrel.h"

namespace {

using record_tests::MakeLink;
using record_tests::MakeUri;
using record_tests::RecordTest;

// The template every record starts from.
const wchar_t* const kFreshTree =
    L"<caddy_v1>\n"
    L"\t<keep_buffer>0</keep_buffer>\n"
    L"\t<resource_id>0</resource_id>\n"
    L"\t<web_service_res/>\n"
    L"\t<has_broken_links>0</has_broken_links>\n"
    L"\t<is_orphan>0</is_orphan>\n"
    L"\t<properties>\n"
    L"\t\t<md5/>\n"
    L"\t\t<request_type>2</request_type>\n"
    L"\t\t<kind>0</kind>\n"
    L"\t\t<status>2</status>\n"
    L"\t\t<location>4</location>\n"
    L"\t\t<level_found>0</level_found>\n"
    L"\t\t<robot_exclude/>\n"
    L"\t\t<throughHttp/>\n"
    L"\t\t<redirection_count/>\n"
    L"\t\t<attributes/>\n"
    L"\t\t<i_width/>\n"
    L"\t\t<i_height/>\n"
    L"\t\t<i_components/>\n"
    L"\t\t<i_precision/>\n"
    L"\t\t<i_bit_depth/>\n"
    L"\t\t<policy_class/>\n"
    L"\t\t<has_form_content>0</has_form_content>\n"
    L"\t\t<has_frame_content>0</has_frame_content>\n"
    L"\t\t<has_vbscript_content>0</has_vbscript_content>\n"
    L"\t\t<has_javascript_content>0</has_javascript_content>\n"
    L"\t\t<has_activex_content>0</has_activex_content>\n"
    L"\t\t<has_java_content>0</has_java_content>\n"
    L"\t\t<has_flash_content>0</has_flash_content>\n"
    L"\t\t<has_pwdprotc_content>0</has_pwdprotc_content>\n"
    L"\t\t<has_forbidacc_content>0</has_forbidacc_content>\n"
    L"\t\t<has_css_content>0</has_css_content>\n"
    L"\t\t<has_xml_content>0</has_xml_content>\n"
    L"\t\t<has_xsl_content>0</has_xsl_content>\n"
    L"\t\t<has_bad_base_href>0</has_bad_base_href>\n"
    L"\t\t<has_invalid_uri>0</has_invalid_uri>\n"
    L"\t\t<request_time/>\n"
    L"\t\t<last_modified/>\n"
    L"\t\t<created/>\n"
    L"\t\t<file_size/>\n"
    L"\t\t<parent>0</parent>\n"
    L"\t\t<duplicate>0</duplicate>\n"
    L"\t\t<policy_id/>\n"
    L"\t\t<policy_name/>\n"
    L"\t\t<prf_id/>\n"
    L"\t\t<title/>\n"
    L"\t\t<background/>\n"
    L"\t\t<redirected_to/>\n"
    L"\t\t<content_location/>\n"
    L"\t\t<base_href/>\n"
    L"\t\t<gzip_file/>\n"
    L"\t\t<short_uri/>\n"
    L"\t\t<uri/>\n"
    L"\t\t<o_uri/>\n"
    L"\t\t<request_header/>\n"
    L"\t\t<response_header/>\n"
    L"\t</properties>\n"
    L"\t<requests/>\n"
    L"\t<meta_tags/>\n"
    L"\t<anchors/>\n"
    L"\t<outbound_links/>\n"
    L"\t<br_anchors/>\n"
    L"\t<missing_alt/>\n"
    L"\t<failed_Sentrels/>\n"
    L"\t<SetCookies/>\n"
    L"\t<subtables/>\n"
    L"</caddy_v1>\n";

CStdStr XmlOf(CDataCaddy& record)
{
    CStdStr xml;
    record.getTree().getXML(xml, true);
    return xml;
}

CStdStr Text(CDataCaddy& record, const wchar_t* name)
{
    CStdStr text;
    EXPECT_TRUE(record.getField(name, &text, kFieldString)) << name;
    return text;
}

using DataCaddyTest = RecordTest;

TEST_F(DataCaddyTest, FreshRecordHasTheTemplate)
{
    CDataCaddy record;
    EXPECT_EQ(XmlOf(record), kFreshTree);
    EXPECT_EQ(record.getBufferCount(), 0);
    EXPECT_EQ(record.getUri(), nullptr);
    // reset lays the same tree again after changes.
    record.setTitle(L"Title");
    record.addMetaTag(L"n", L"c");
    record.reset();
    EXPECT_EQ(XmlOf(record), kFreshTree);
}

TEST_F(DataCaddyTest, GetFieldByType)
{
    CDataCaddy record;
    const LONG level = 70000;
    record.setField(L"level_found", &level, kFieldLong);
    short cut = 0;
    EXPECT_TRUE(record.getField(L"level_found", &cut, kFieldShort));
    EXPECT_EQ(cut, 4464);  // the low 16 bits of 70000
    unsigned short ucut = 0;
    EXPECT_TRUE(record.getField(L"level_found", &ucut, kFieldUShort));
    EXPECT_EQ(ucut, 4464);
    LONG whole = 0;
    EXPECT_TRUE(record.getField(L"level_found", &whole, kFieldLong));
    EXPECT_EQ(whole, 70000);

    record.setHasCssContent();
    bool css = false;
    EXPECT_TRUE(record.getField(L"has_css_content", &css, kFieldBool));
    EXPECT_TRUE(css);

    const double ratio = 0.5;
    record.setField(L"request_time", &ratio, kFieldDouble);
    double back = 0;
    EXPECT_TRUE(record.getField(L"request_time", &back, kFieldDouble));
    EXPECT_DOUBLE_EQ(back, 0.5);

    const std::wstring title = L"A page";
    record.setField(L"title", &title, kFieldBstr);
    EXPECT_EQ(Text(record, L"title"), L"A page");
    const ULONG big = 4000000000u;
    record.setField(L"prf_id", &big, kFieldULong);
    ULONG bigBack = 0;
    record.getField(L"prf_id", &bigBack, kFieldULong);
    EXPECT_EQ(bigBack, 4000000000u);

    // An element never written reads as 0; unknown names give false and
    // leave the variable; unknown codes leave it and give true.
    int untouched = 17;
    EXPECT_TRUE(record.getField(L"i_width", &untouched, kFieldInt));
    EXPECT_EQ(untouched, 0);
    untouched = 17;
    EXPECT_FALSE(record.getField(L"no_such_field", &untouched, kFieldInt));
    EXPECT_TRUE(record.getField(L"kind", &untouched, 11));
    EXPECT_EQ(untouched, 17);
    EXPECT_THROW(record.setField(L"no_such_field", &level, kFieldLong), CKirvaRunTime::CRuntimeException);
    record.setField(L"no_such_field", &level, 0);  // no type: nothing happens
}

TEST_F(DataCaddyTest, GetFieldOfAListOnlyNameReadsTheFirstRow)
{
    CDataCaddy record;
    CXTree& tree = record.getTree();
    CXTreeNode* requests = tree.getElement(L"requests");
    for (const wchar_t* code : {L"404", L"200"}) {
        CXTreeNode* row = tree.insertElement(L"request", L"", requests, true);
        tree.insertElement(L"request_type", L"1", row, true);
        tree.insertElement(L"http_ret_code", code, row, true);
    }
    int code = 0;
    EXPECT_TRUE(record.getField(L"http_ret_code", &code, kFieldInt));
    EXPECT_EQ(code, 404);
    // The single field wins over list rows of the same name.
    int type = 0;
    EXPECT_TRUE(record.getField(L"request_type", &type, kFieldInt));
    EXPECT_EQ(type, CDataCaddy::kGet);
}

TEST_F(DataCaddyTest, RecordFromLink)
{
    std::wstring longUri = L"http://127.0.0.1/docs/";
    longUri.append(300 - longUri.size() - 4, L'a');
    longUri += L".htm";
    ASSERT_EQ(longUri.size(), 300u);

    LinkProperty link = MakeLink(longUri.c_str(), CDataCaddy::kOutContained);
    link.m_pReferrer = MakeUri(L"http://127.0.0.1/docs/index.htm");
    link.m_nRequestType = CDataCaddy::kGet;
    link.m_nKind = kkhtml;
    link.m_nLevelFound = 3;
    link.m_nRedirectionCount = 1;
    link.m_nParentId = 12;
    link.m_bOrphan = true;
    CDataCaddy record(link);

    EXPECT_EQ(Text(record, L"location"), L"0");
    EXPECT_EQ(Text(record, L"level_found"), L"3");
    EXPECT_EQ(Text(record, L"redirection_count"), L"1");
    EXPECT_EQ(Text(record, L"request_type"), L"2");
    EXPECT_EQ(Text(record, L"kind"), L"1");
    EXPECT_EQ(Text(record, L"parent"), L"12");
    EXPECT_EQ(Text(record, L"is_orphan"), L"1");
    EXPECT_EQ(Text(record, L"has_invalid_uri"), L"0");
    EXPECT_EQ(Text(record, L"uri"), longUri);
    EXPECT_EQ(Text(record, L"o_uri"), longUri);
    EXPECT_EQ(Text(record, L"short_uri"), longUri.substr(0, 260));
    const CXTreeNode* uri = record.getTree().getElement(L"uri");
    EXPECT_TRUE(uri->hasAttribute(L"ckRequest"));
    EXPECT_TRUE(uri->hasAttribute(L"ckSet"));
    EXPECT_TRUE(uri->hasAttribute(L"ckOut"));
    // Own clones of the URI objects.
    ASSERT_NE(record.getUri(), nullptr);
    EXPECT_NE(record.getUri(), link.m_pUri.get());
    ASSERT_NE(record.getReferrerUri(), nullptr);
    EXPECT_NE(record.getReferrerUri(), link.m_pReferrer.get());
    ASSERT_EQ(record.getBufferCount(), 1);
    IAggregateData::CaddyBuffer* buffer = nullptr;
    ASSERT_TRUE(record.getBuffer(0, buffer));
    EXPECT_EQ(buffer->kind(), kkhtml);
    EXPECT_EQ(buffer->owner(), nullptr);
}

TEST_F(DataCaddyTest, ShortUriCountsUtf16Units)
{
    // 259 units of ASCII, then a character outside the basic plane: the cut
    // never splits its surrogate pair.
    std::wstring text = L"http://127.0.0.1/docs/";
    text.append(259 - text.size(), L'b');
    text += L'\U0001F600';
    text += L"tail.htm";
    CDataCaddy record(MakeLink(text.c_str()));
    const CStdStr shortUri = Text(record, L"short_uri");
    EXPECT_EQ(shortUri.size(), 259u);
}

TEST_F(DataCaddyTest, InvalidUriHasNoCookieContext)
{
    CDataCaddy record(MakeLink(L"file://"));
    ASSERT_NE(record.getUri(), nullptr);
    ASSERT_FALSE(record.getUri()->isValid());
    EXPECT_EQ(Text(record, L"has_invalid_uri"), L"1");
    EXPECT_TRUE(record.getTree().getElement(L"uri")->attributes().empty());

    LinkProperty none;
    CDataCaddy withoutUri(none);
    EXPECT_EQ(Text(withoutUri, L"has_invalid_uri"), L"1");
    EXPECT_EQ(Text(withoutUri, L"uri"), L"");
}

TEST_F(DataCaddyTest, LocationFromOutboundType)
{
    const std::pair<LONG, const wchar_t*> cases[] = {{0, L"0"}, {1, L"0"}, {2, L"0"}, {3, L"1"}, {4, L"2"},
                                                     {5, L"3"}, {6, L"3"}, {7, L"4"}, {-1, L"4"}};
    for (const auto& [type, location] : cases) {
        CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/a.htm", type));
        EXPECT_EQ(Text(record, L"location"), location) << type;
        record.resetFromLink(MakeLink(L"http://127.0.0.1/docs/b.htm", type));
        EXPECT_EQ(Text(record, L"location"), location) << type;
    }
}

TEST_F(DataCaddyTest, ResetFromLinkReplacesUrisAndClearsTheRest)
{
    LinkProperty first = MakeLink(L"http://127.0.0.1/docs/a.htm");
    first.m_pReferrer = MakeUri(L"http://127.0.0.1/docs/index.htm");
    CDataCaddy record(first);
    record.setTitle(L"old");
    CDynBinBuffer content;
    content.append("abc", 3);
    record.resetContent(content);

    LinkProperty second = MakeLink(L"http://127.0.0.1/docs/b.htm");
    second.m_nParentId = 5;
    record.resetFromLink(second);
    EXPECT_EQ(Text(record, L"title"), L"");
    EXPECT_EQ(Text(record, L"uri"), L"http://127.0.0.1/docs/b.htm");
    EXPECT_EQ(Text(record, L"parent"), L"5");
    EXPECT_EQ(record.getReferrerUri(), nullptr);
    EXPECT_EQ(record.getContent()->size(), 0u);
    EXPECT_EQ(record.getContent()->capacity(), 1024u);

    // reset alone keeps both URI objects.
    CDataCaddy kept(first);
    kept.reset();
    ASSERT_NE(kept.getUri(), nullptr);
    EXPECT_NE(kept.getReferrerUri(), nullptr);
    EXPECT_EQ(Text(kept, L"uri"), L"");
}

TEST_F(DataCaddyTest, CopyAssignAndSwapKeepWhatBelongsToEachRecord)
{
    LinkProperty linkA = MakeLink(L"http://127.0.0.1/docs/a.htm");
    linkA.m_pReferrer = MakeUri(L"http://127.0.0.1/docs/ref-a.htm");
    LinkProperty linkB = MakeLink(L"http://127.0.0.1/docs/b.htm");
    linkB.m_pReferrer = MakeUri(L"http://127.0.0.1/docs/ref-b.htm");
    CDataCaddy a(linkA);
    CDataCaddy b(linkB);
    b.setTitle(L"B");
    CDynBinBuffer content;
    content.append("<p>b</p>", 8);
    b.resetContent(content);

    // A copy takes tree, buffers and URI, but no referrer.
    CDataCaddy copy(b);
    EXPECT_EQ(Text(copy, L"title"), L"B");
    EXPECT_EQ(copy.getContent()->size(), 8u);
    EXPECT_NE(copy.getContent(), b.getContent());
    ASSERT_NE(copy.getUri(), nullptr);
    EXPECT_NE(copy.getUri(), b.getUri());
    EXPECT_EQ(copy.getReferrerUri(), nullptr);

    // After a = b, a keeps its own referrer.
    a = b;
    EXPECT_EQ(Text(a, L"title"), L"B");
    EXPECT_EQ(a.getUri()->absolute(), L"http://127.0.0.1/docs/b.htm");
    ASSERT_NE(a.getReferrerUri(), nullptr);
    EXPECT_EQ(a.getReferrerUri()->absolute(), L"http://127.0.0.1/docs/ref-a.htm");
    EXPECT_EQ(a.getContent()->size(), 8u);

    // swap exchanges tree, buffers and URI; the referrers stay.
    CDataCaddy c(linkA);
    c.swap(b);
    EXPECT_EQ(Text(c, L"title"), L"B");
    EXPECT_EQ(Text(b, L"title"), L"");
    EXPECT_EQ(c.getUri()->absolute(), L"http://127.0.0.1/docs/b.htm");
    EXPECT_EQ(b.getUri()->absolute(), L"http://127.0.0.1/docs/a.htm");
    EXPECT_EQ(c.getReferrerUri()->absolute(), L"http://127.0.0.1/docs/ref-a.htm");
    EXPECT_EQ(b.getReferrerUri()->absolute(), L"http://127.0.0.1/docs/ref-b.htm");
    EXPECT_EQ(c.getContent()->size(), 8u);
    EXPECT_EQ(b.getContent()->size(), 0u);
    // The swapped trees keep their name index.
    c.setTitle(L"C");
    EXPECT_EQ(Text(c, L"title"), L"C");
}

TEST_F(DataCaddyTest, SubtableRowsStayTogether)
{
    CDataCaddy record;
    auto rowOf = [](const wchar_t* table, const wchar_t* value) {
        CXTree row;
        CXTreeNode* top = row.addElement(table, L"", L"", true);
        row.insertElement(L"value", value, top, true);
        return row;
    };
    record.addSubtableRows(rowOf(L"Words", L"A"));
    record.addSubtableRows(rowOf(L"Links", L"X"));
    record.addSubtableRows(rowOf(L"Words", L"B"));
    record.addSubtableRows(rowOf(L"Words", L"C"));
    record.addProcessingError(L"{guid}", L"Plug", 2, L"broken");
    CStdStr xml;
    record.getTree().getXML(xml, false);
    EXPECT_NE(xml.find(L"<subtables><list><Words><value>A</value></Words><Words><value>B</value></Words>"
                       L"<Words><value>C</value></Words></list><list><Links><value>X</value></Links></list>"
                       L"<list><ProcessingError><plugin_guid>{guid}</plugin_guid><plugin_name>Plug</plugin_name>"
                       L"<error_severity>2</error_severity><error_message>broken</error_message>"
                       L"</ProcessingError></list></subtables>"),
              std::wstring::npos)
        << kirva::WideToUtf8(xml);

    record.addSubtableRow(rowOf(L"Single", L"1"));
    EXPECT_THROW(record.addSubtableRow(rowOf(L"Single", L"2")), CKirvaRunTime::CRuntimeException);
    EXPECT_EQ(record.getTree().countElements(L"Single", false), 1u);
}

TEST_F(DataCaddyTest, ListAdders)
{
    CDataCaddy record;
    CStdStr anchor = L"#Section 1";
    record.addAnchor(anchor);
    EXPECT_EQ(anchor, L"section%201");
    CStdStr again = L"#SECTION 1";
    record.addAnchor(again);
    EXPECT_EQ(record.getTree().countElements(L"label", false), 1u);

    record.addMissingAlt(L"a.gif");
    record.addMissingAlt(L"a.gif");
    record.addMissingAlt(L"b.gif");
    EXPECT_EQ(record.getTree().countElements(L"img_link", false), 2u);

    record.addMetaTag(L"keywords", L"one");
    record.addMetaTag(L"keywords", L"one");  // no duplicate test for meta tags
    EXPECT_EQ(record.getTree().countElements(L"meta_tag", false), 2u);

    record.addFailedRule(CFailedSentrel(7, 4000000000u));
    ULONG testId = 0;
    EXPECT_TRUE(record.getField(L"sentreltestid", &testId, kFieldULong));
    EXPECT_EQ(testId, 4000000000u);
}

TEST_F(DataCaddyTest, FieldWritersAndScanSettings)
{
    m_parameters.case_sensitive = true;
    m_parameters.select_name = L"sel";
    CDataCaddy record(MakeLink(L"http://127.0.0.1/docs/dir/page.htm"));
    record.setBaseHref(L"http://bad", true);
    EXPECT_TRUE(record.hasBadBaseHref());
    EXPECT_EQ(Text(record, L"base_href"), L"http://bad");
    record.setRedirectedTo(L"../Moved.htm");
    EXPECT_EQ(Text(record, L"redirected_to"), L"http://127.0.0.1/docs/Moved.htm");
    record.setImageWidth(640);
    EXPECT_EQ(Text(record, L"i_width"), L"640");
    record.markProcessingFailed();
    EXPECT_EQ(Text(record, L"status"), L"6");
    record.setKind(kkcss);
    EXPECT_EQ(record.getKind(), kkcss);
    IAggregateData::CaddyBuffer* buffer = nullptr;
    ASSERT_TRUE(record.getBuffer(0, buffer));
    EXPECT_EQ(buffer->kind(), kkcss);

    EXPECT_TRUE(record.isCaseSensitive());
    EXPECT_TRUE(record.isWebScan());
    EXPECT_FALSE(record.isLocalScan());
    CStdStr name;
    record.getSelectName(name);
    EXPECT_EQ(name, L"sel");
    EXPECT_EQ(record.getStartupParameters(), &m_parameters);
    EXPECT_FALSE(record.hasCookieType(0));
    EXPECT_THROW(record.hasCookieType(4), std::out_of_range);
}

TEST(ResourceTexts, KindsRequestAndOutboundTypes)
{
    EXPECT_EQ(ResourceKindText(kkhtml), L"scanner::kkhtml");
    EXPECT_EQ(ResourceKindText(kkdotnetwebservice), L"scanner::kkdotnetwebservice");
    EXPECT_EQ(ResourceKindText(kkopenoffice_impress), L"scanner::kkopenoffice_impress");
    for (LONG unnamed : {47, 48, 49, 53, 54, 99, -1})
        EXPECT_EQ(ResourceKindText(unnamed), L"") << unnamed;
    EXPECT_EQ(RequestTypeText(CDataCaddy::kDoNotRequest), L"CDataCaddy::kDoNotRequest");
    EXPECT_EQ(RequestTypeText(0), L"");
    EXPECT_EQ(OutboundTypeText(CDataCaddy::kOutContainedExternal), L"CDataCaddy::kOutContainedExternal");
    EXPECT_EQ(OutboundTypeText(5), L"");
}

}  // namespace

namespace {

std::vector<std::wstring> RowTexts(CDataCaddy& record, const wchar_t* list)
{
    std::vector<std::wstring> texts;
    CXTreeNode* rows = CXTree::findChild(record.getTree().begin().node(), list, nullptr, nullptr, nullptr, false);
    for (const CXTreeNode* n = rows ? rows->firstChild() : nullptr; n; n = n->nextSibling())
        texts.push_back(n->text());
    return texts;
}

// Many distinct anchors and images, each met twice: one row each, in the
// order first met, also after the rows moved to another record or were read
// back, or the record was reset.
TEST(DataCaddyLists, AnchorsAndMissingAltsKeepOneRowEach)
{
    CDataCaddy record;
    std::vector<std::wstring> anchors;
    std::vector<std::wstring> images;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2000; ++i) {
            CStdStr anchor = L"#A" + std::to_wstring(i);
            record.addAnchor(anchor);
            record.addMissingAlt(L"i" + std::to_wstring(i) + L".gif");
            if (round == 0) {
                anchors.push_back(anchor);
                images.push_back(L"i" + std::to_wstring(i) + L".gif");
            }
        }
    }
    EXPECT_EQ(RowTexts(record, L"anchors"), anchors);
    EXPECT_EQ(RowTexts(record, L"missing_alt"), images);

    // Rows added past the record's own calls are seen too.
    record.getTree().insertElement(L"label", L"added", CXTree::findChild(record.getTree().begin().node(), L"anchors",
                                                                         nullptr, nullptr, nullptr, false),
                                   true);
    CStdStr added = L"added";
    record.addAnchor(added);
    anchors.push_back(L"added");
    EXPECT_EQ(RowTexts(record, L"anchors"), anchors);

    CDataCaddy other;
    other.swap(record);
    CStdStr again = L"a1";
    other.addAnchor(again);
    EXPECT_EQ(RowTexts(other, L"anchors"), anchors);
    CStdStr fresh = L"a1";
    record.addAnchor(fresh);
    EXPECT_EQ(RowTexts(record, L"anchors"), std::vector<std::wstring>{L"a1"});

    other.reset();
    CStdStr afterReset = L"a1";
    other.addAnchor(afterReset);
    EXPECT_EQ(RowTexts(other, L"anchors"), std::vector<std::wstring>{L"a1"});
}

}  // namespace
