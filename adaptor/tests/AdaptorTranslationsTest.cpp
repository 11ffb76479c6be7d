// What the adaptor makes of the engine's texts and records.
#include "adaptor/AdaptorTranslations.h"

#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace adaptor;

namespace {

struct EventCase
{
    CStdStr record;
    std::optional<CStdStr> details;  // the progress document, or none
    INT message;                     // the window message when there is no document
};

TEST(AdaptorTranslations, EventRecordsBecomeProgressDocumentsOrMessages)
{
    const EventCase cases[] = {
        {L"<E><C>3</C><D/></E>", std::nullopt, 1133},
        {L"<E><C>1</C><D>Starting scan</D></E>", std::nullopt, 1124},
        {L"<E><C>4</C><D>x</D></E>", std::nullopt, 1142},
        {L"<E><C>5</C><D>x</D></E>", std::nullopt, 1143},
        {L"<E><C>6</C><D>x</D></E>", std::nullopt, 1134},
        {L"<E><C>29</C><D>x</D></E>", std::nullopt, 1139},
        {L"<E><C>30</C><D>x</D></E>", std::nullopt, 1140},
        {L"<E><C>0</C><D>x</D></E>", std::nullopt, -1},
        {L"<E><C>2</C><D>x</D></E>", std::nullopt, -1},
        {L"<E><C>77</C><D>x</D></E>", std::nullopt, -1},
        {L"<E><D>x</D></E>", std::nullopt, -1},  // no code: 0
        {L"not a record", std::nullopt, -1},
        {L"<E><C>25</C><D>5,index.html,3</D></E>", L"<P><K>2</K><I>3</I><U>index.html</U><S>3</S></P>", -1},
        {L"<E><C>25</C><D>1,,x</D></E>", L"<P><K>2</K><I>x</I><U>x</U><S>1</S></P>", -1},
        {L"<E><C>25</C><D>,,16,a&amp;b.html,,7,</D></E>", L"<P><K>2</K><I>7</I><U>a&amp;b.html</U><S>5</S></P>", -1},
        {L"<E><C>25</C><D>9,p,2</D></E>", L"<P><K>2</K><I>2</I><U>p</U><S>9</S></P>", -1},
        {L"<E><C>26</C><D>120,35,4,9</D></E>", L"<P><K>1</K><D>120</D><T>35</T><L>4</L><B>9</B></P>", -1},
        {L"<E><C>26</C><D>120,35,4</D></E>", L"<P><K>1</K><D>120</D><T>35</T><L>4</L><B>0</B></P>", -1},
        {L"<E><C>26</C><D>7</D></E>", L"<P><K>1</K><D>7</D><T>0</T><L>0</L><B>0</B></P>", -1},
        {L"<E><C>27</C><D>Reading, robots.txt</D></E>", L"<P><K>4</K><T>Reading, robots.txt</T></P>", -1},
        {L"<E><C>28</C><D>not xml &lt;</D></E>", L"not xml <", -1},
    };
    for (const auto& c : cases) {
        const EngineEvent event = ParseEventRecord(c.record);
        EXPECT_EQ(ProgressDetails(event), c.details) << kirva::WideToUtf8(c.record);
        if (!c.details) {
            EXPECT_EQ(MessageOfEngineCode(event.code), c.message) << kirva::WideToUtf8(c.record);
        }
    }
    EXPECT_EQ(ParseEventRecord(L"<E><C>3</C><D/></E>").text, L"");
    EXPECT_EQ(ParseEventRecord(L"<E><C>1</C><D>a &amp; b</D></E>").text, L"a & b");
    EXPECT_EQ(MessageOfEngineCode(-1), -1);
    EXPECT_EQ(MessageOfEngineCode(50), -1);
}

TEST(AdaptorTranslations, SubscriberIdsBecomeEngineCodesWithAWarningPerUnknownId)
{
    kirva::testing::LogCapture log;
    const std::vector<INT> program = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 15, 23};
    EXPECT_EQ(EngineCodesOfSubscription(program, 19), (std::vector<LONG>{1, 25, 27, 26, 28, 3, 6, 29, 30, 4}));
    std::vector<CStdStr> warnings;
    for (const auto& r : log.records())
        if (r.level == kirva::log::WARNING && r.category == 0x1)
            warnings.push_back(r.text);
    std::vector<CStdStr> expected;
    for (int id : {1, 2, 3, 5, 6, 7, 11, 12, 13, 14, 15})
        expected.push_back(L"Vantrel subscribed to unsupported event: " + std::to_wstring(id));
    EXPECT_EQ(warnings, expected);

    EXPECT_TRUE(EngineCodesOfSubscription({1, 2, 3}, 3).empty());
    EXPECT_TRUE(EngineCodesOfSubscription({0, 4}, 0).empty());
    EXPECT_TRUE(EngineCodesOfSubscription({0, 4}, -1).empty());
    EXPECT_EQ(EngineCodesOfSubscription({0, 4}, 1), std::vector<LONG>{1});  // only the first cMax ids
}

TEST(AdaptorTranslations, EngineStatusMapsToTheCallersScanStatus)
{
    const std::pair<LONG, INT> cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 5}, {6, 8}, {4, -1}, {5, -1}, {99, -1}};
    for (const auto& [engine, status] : cases)
        EXPECT_EQ(ScanStatusOfEngineStatus(engine), status) << engine;
}

CStdStr Child(const wchar_t* display, const wchar_t* key, const wchar_t* dir, const wchar_t* flag)
{
    return CStdStr(L"<child_info><display_string>") + display + L"</display_string><key>" + key + L"</key><dir>" +
           dir + L"</dir><flag>" + flag + L"</flag></child_info>";
}

TEST(AdaptorTranslations, FolderChildrenFillTheCallersRecordsByPosition)
{
    kirva::testing::LogCapture log;
    const CStdStr three = L"<vh_children>" + Child(L"a", L"/a/", L"1", L"0") + Child(L"b.html", L"k-b", L"0", L"4") +
                          Child(L"c", L"/c/", L"1", L"0") + L"</vh_children>";
    std::vector<tagFileViewInfo> records(5);
    for (auto& r : records)
        r.m_URI.m_Fragment = L"keep";
    records[3].m_nFileFlags = 77;
    EXPECT_EQ(ReadFolderChildren(three, L"/", 5, records), S_FALSE);
    EXPECT_EQ(records[0].m_URI.m_URLOriginal, L"a");
    EXPECT_EQ(records[0].m_URI.m_URLFullOriginal, L"/a/");
    EXPECT_EQ(records[0].m_nDirectory, 1);
    EXPECT_EQ(records[1].m_URI.m_URLOriginal, L"b.html");
    EXPECT_EQ(records[1].m_URI.m_URLFullOriginal, L"k-b");
    EXPECT_EQ(records[1].m_nDirectory, 0);
    EXPECT_EQ(records[1].m_nFileFlags, 4);
    EXPECT_EQ(records[2].m_URI.m_URLOriginal, L"c");
    EXPECT_EQ(records[3].m_nFileFlags, 77);  // beyond the filled ones: untouched
    for (const auto& r : records)
        EXPECT_EQ(r.m_URI.m_Fragment, L"keep");

    std::vector<tagFileViewInfo> two;
    EXPECT_EQ(ReadFolderChildren(three, L"/", 2, two), S_OK);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].m_URI.m_URLOriginal, L"b.html");

    // Taken by position: the element names do not matter.
    std::vector<tagFileViewInfo> renamed(1);
    EXPECT_EQ(ReadFolderChildren(L"<x><y><p>d</p><q>k</q><r>1</r><s>2</s></y></x>", L"/", 1, renamed), S_OK);
    EXPECT_EQ(renamed[0].m_URI.m_URLFullOriginal, L"k");
    EXPECT_EQ(renamed[0].m_nFileFlags, 2);

    std::vector<tagFileViewInfo> partial(3);
    const CStdStr shortChild = L"<vh_children>" + Child(L"a", L"/a/", L"1", L"0") +
                               L"<child_info><display_string>b</display_string><key>k</key><dir>0</dir></child_info>"
                               L"</vh_children>";
    EXPECT_EQ(ReadFolderChildren(shortChild, L"/", 3, partial), E_UNEXPECTED);
    EXPECT_EQ(partial[0].m_URI.m_URLOriginal, L"a");  // the earlier record stays filled

    for (const CStdStr bad : {L"", L"no list at all"}) {
        log.clear();
        std::vector<tagFileViewInfo> none(1);
        EXPECT_EQ(ReadFolderChildren(bad, L"/dir/", 1, none), E_UNEXPECTED);
        EXPECT_TRUE(log.contains(kirva::log::WARNING,
                                 L"CRovIvirovi::GetTreeBranchChildren() - Unexpectd no children for: /dir/"));
    }
}

TEST(AdaptorTranslations, FilePropertiesAreReadByElementAndMissingOnesKeepTheCallersValue)
{
    kirva::testing::LogCapture log;
    tagFileProperties p;
    p.m_bExists = 9;
    p.m_sAuthor = L"caller";
    p.m_lTotalSize = 123;
    p.m_bHasActiveContent = 5;
    const CStdStr xml =
        L"<PROPERTIES><ISDIRECTORY>0</ISDIRECTORY><DATECREATED></DATECREATED>"
        L"<DATEMOD>2004-03-01 12:00:00</DATEMOD><ATTRIBUTES>32</ATTRIBUTES><ISEXTERNAL>1</ISEXTERNAL>"
        L"<HOMEDIRECTORY>/srv/site</HOMEDIRECTORY><NUMOUTBOUNDS>12</NUMOUTBOUNDS><NUMINBOUNDS>-3</NUMINBOUNDS>"
        L"<NUMEXTERNALS>2x</NUMEXTERNALS><FILETYPE>1</FILETYPE><ISVALID>true</ISVALID><288SPEED>1.25</288SPEED>"
        L"<NUMSUBFOLDERS>70000</NUMSUBFOLDERS><NUMFILESINFOLDER>4</NUMFILESINFOLDER><GENERATOR>gen</GENERATOR>"
        L"<GROUP>g</GROUP><RELEASEDATE>r</RELEASEDATE><DIRSIZE>4000000000</DIRSIZE><LENGTH>512</LENGTH>"
        L"<HTTPRETCODE>200</HTTPRETCODE><NOCONNECTREASON>0</NOCONNECTREASON><METADATA>m</METADATA>"
        L"<REDIRECTDATA>d</REDIRECTDATA><STATUS>7</STATUS></PROPERTIES>";
    ASSERT_TRUE(ReadFileProperties(xml, p));
    EXPECT_EQ(p.m_bExists, 9);
    EXPECT_EQ(p.m_lDateCreated, -1);
    EXPECT_EQ(p.m_lDateModified, 1078142400);
    EXPECT_EQ(p.m_nAttributes, 32);
    EXPECT_EQ(p.m_lTotalSize, 123);
    EXPECT_EQ(p.m_bIsExternal, 1);
    EXPECT_EQ(p.m_strHomeDirectory, L"/srv/site");
    EXPECT_EQ(p.m_lOutboundLinks, 12);
    EXPECT_EQ(p.m_lInboundLinks, -3);
    EXPECT_EQ(p.m_lExternalboundLinks, 2);
    EXPECT_EQ(p.m_bIsValid, 1);
    EXPECT_DOUBLE_EQ(p.m_d288Speed, 1.25);
    EXPECT_EQ(p.m_sNumSubFolders, 4464);
    EXPECT_EQ(p.m_sNumFilesInFolder, 4);
    EXPECT_EQ(p.m_sAuthor, L"caller");
    EXPECT_EQ(p.m_sGenerator, L"gen");
    EXPECT_EQ(p.m_lDirSize, 4000000000u);
    EXPECT_EQ(p.m_lReturnCode, 200u);
    EXPECT_EQ(p.m_sRedirectionData, L"d");
    EXPECT_EQ(p.m_bHasActiveContent, 5);
    EXPECT_EQ(p.m_nStatus, 7);

    const std::pair<const wchar_t*, LONG> valid[] = {{L"1", 1}, {L"true", 1}, {L"TRUE", 0}, {L"yes", 0}, {L"0", 0}};
    for (const auto& [text, expected] : valid) {
        tagFileProperties q;
        q.m_bIsValid = 3;
        ASSERT_TRUE(ReadFileProperties(CStdStr(L"<P><ISVALID>") + text + L"</ISVALID></P>", q));
        EXPECT_EQ(q.m_bIsValid, expected) << text;
    }
    tagFileProperties untouched;
    untouched.m_nStatus = 4;
    EXPECT_FALSE(ReadFileProperties(L"no properties", untouched));
    EXPECT_EQ(untouched.m_nStatus, 4);
}

TEST(AdaptorTranslations, DatabaseDates)
{
    kirva::testing::LogCapture log;
    EXPECT_EQ(DatabaseDateToSeconds(L"2004-03-01 12:00:00"), 1078142400);
    EXPECT_EQ(DatabaseDateToSeconds(L"2004-03-01 12:00:00.000"), 1078142400);
    EXPECT_EQ(DatabaseDateToSeconds(L"1970-01-01 00:00:01.250"), 1);
    EXPECT_EQ(DatabaseDateToSeconds(L""), -1);
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"Failed to convert"));
    EXPECT_EQ(DatabaseDateToSeconds(L"junk"), 0);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Failed to convert database input string \"junk\""));
}

TEST(AdaptorTranslations, NodeConversionMovesTheTextsAndKeepsTheCallersType)
{
    kirva::testing::LogCapture log;
    tagCaddyInfo engine;
    engine.m_TimesOnPage = 2;
    engine.m_URLOriginal = L"page.html";
    engine.m_URLFullOriginal = L"http://x/page.html";
    engine.m_Fragment = L"top";
    engine.m_Type = 3;
    engine.m_Title = L"T";
    engine.m_VHKey = L"k";
    engine.m_kind = 1;
    engine.m_status = 4;
    engine.m_Location = 2;
    engine.m_SentrelStatus = 5;
    engine.m_ContentTypes = 6;
    engine.m_isrobotstxtexcluded = 1;
    engine.m_bHasOutBoundLinks = 1;
    engine.m_bHasInBoundLinks = 1;
    engine.m_hasActiveContent = 1;
    engine.m_IsRedirected = 1;
    engine.m_bHasBrokenLinks = 1;
    tagPageViewInfo node;
    node.m_Type = 9;
    ConvertToVantrelNodeInfo(engine, node);
    EXPECT_EQ(node.m_URI.m_URLOriginal, L"page.html");
    EXPECT_EQ(node.m_URI.m_URLFullOriginal, L"http://x/page.html");
    EXPECT_EQ(node.m_URI.m_Fragment, L"top");
    EXPECT_EQ(node.m_TimesOnPage, 2);
    EXPECT_EQ(node.m_Type, 9);
    EXPECT_EQ(node.m_Title, L"T");
    EXPECT_EQ(node.m_VHKey, L"k");
    EXPECT_EQ(node.m_kind, 1);
    EXPECT_EQ(node.m_status, 4);
    EXPECT_EQ(node.m_Location, 2);
    EXPECT_EQ(node.m_SentrelStatus, 5);
    EXPECT_EQ(node.m_ContentTypes, 6);
    EXPECT_EQ(node.m_isrobotstxtexcluded, 1);
    EXPECT_EQ(node.m_bHasOutBoundLinks, 1);
    EXPECT_EQ(node.m_bHasInBoundLinks, 1);
    EXPECT_EQ(node.m_hasActiveContent, 0);
    EXPECT_EQ(node.m_IsRedirected, 1);
    EXPECT_EQ(node.m_bHasBrokenLinks, 1);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"ConvertToVantrelNodeInfo page.html "));
}

}  // namespace
