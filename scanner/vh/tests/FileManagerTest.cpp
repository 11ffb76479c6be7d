#include "FileManagerFixture.h"

#include "common/crypt/MD5.h"

using namespace vh_tests;
using kirva::testing::LogCapture;

namespace {

TEST_F(FileManagerTest, ANewFileGetsItsRecordItemAndNodeAndItsDuplicate)
{
    write("a.htm", "same content");
    write("Copy Of A.HTM", "same content");
    ASSERT_TRUE(m_manager->AddNewFile(path("a.htm")));
    ASSERT_EQ(m_manager->AddFile1(path("Copy Of A.HTM")), S_OK);

    const auto original = record("a.htm");
    const auto copy = record("Copy Of A.HTM");
    ASSERT_TRUE(original && copy);
    EXPECT_EQ(original->md5, MD5DigestOfBytes("same content", 12).toHex());
    EXPECT_EQ(copy->md5, original->md5);
    EXPECT_EQ(original->duplicate, 0);
    EXPECT_EQ(copy->duplicate, original->id);
    EXPECT_NE(copy->id, original->id);
    EXPECT_EQ(copy->status, 1);
    EXPECT_EQ(copy->kind, 1);  // by the extension, whatever its case
    EXPECT_EQ(copy->location, 0);
    EXPECT_EQ(copy->level, 0);
    EXPECT_TRUE(inTree("Copy Of A.HTM"));
    EXPECT_EQ(m_reports.nodes.count(key("Copy Of A.HTM")), 1u);

    // The tree went to the site map with the change.
    CDynBinBuffer saved;
    ASSERT_TRUE(m_store.readEntry(L"KIRVA_VH", saved));
    saved.buffer(0);
    CVirtualHierarchy reread;
    reread.setFlags(true, false);
    reread.setRootFromUri(tree().rootPath());
    ASSERT_TRUE(reread.readFromBuffer(saved));
    EXPECT_EQ(reread.size(), tree().size());
    EXPECT_TRUE(reread.exists(tree().getKey(path("copy of a.htm"), nullptr), nullptr));
}

TEST_F(FileManagerTest, AddingIsRefusedInAWebScanAndForUnreadableFiles)
{
    write("a.htm", "x");
    const std::size_t items = tree().size();
    {
        LogCapture log;
        EXPECT_FALSE(m_manager->AddNewFile(path("missing.htm")));
        EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CVantrelFileManager::GetContentMd5() -- Read File: "));
        std::filesystem::create_directories(m_site / "folder.htm");
        EXPECT_EQ(m_manager->AddFile1(path("folder.htm")), E_FAIL);
        std::vector<CStdStr> recheck;
        EXPECT_FALSE(m_manager->AddNewFileWithDuplicateContent(*createURIObject(path("gone.htm"), {}, true, false, 0),
                                                               recheck));
        EXPECT_TRUE(recheck.empty());
    }
    m_parameters.start_URI = L"http://127.0.0.1/docs/index.htm";
    m_store.storeStartupParameters(m_parameters);
    EXPECT_EQ(m_manager->AddFile1(path("a.htm")), E_FAIL);
    std::vector<CStdStr> recheck;
    EXPECT_FALSE(m_manager->AddNewFileWithDuplicateContent(*createURIObject(path("a.htm"), {}, true, false, 0), recheck));
    LONG count = -1;
    EXPECT_EQ(m_manager->DeleteFile1(path("a.htm"), &count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m_store.count(), 0u);
    EXPECT_EQ(tree().size(), items);
    // A folder may be added to any scan.
    EXPECT_EQ(m_manager->NewFolder1(L"http://127.0.0.1/docs/new"), S_OK);
    EXPECT_TRUE(tree().exists(L"/127.0.0.1/docs/new", nullptr));
}

TEST_F(FileManagerTest, ANewFolderAndItsParentsEnterTheTree)
{
    EXPECT_EQ(m_manager->NewFolder1(path("one/two")), S_OK);
    EXPECT_EQ(tree().numChildren(path("one"), nullptr), 1);
    EXPECT_EQ(tree().numChildren(path("one/two"), nullptr), 0);
    EXPECT_EQ(m_manager->NewFolder1(path("one/two")), E_FAIL);
    EXPECT_EQ(m_store.count(), 0u);
}

TEST_F(FileManagerTest, DeletingALinkedFileKeepsItsRecordForTheRecheck)
{
    scanned("a.htm");
    linkTo("a.htm", {"index.htm"});
    LONG count = -1;
    EXPECT_EQ(m_manager->DeleteFile1(path("a.htm"), &count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(m_owner.requests.size(), 1u);
    EXPECT_EQ(m_owner.requests[0], std::vector<CStdStr>{key("a.htm")});
    EXPECT_EQ(m_owner.xml[0], L"<c><n>" + key("a.htm") + L"</n></c>");
    EXPECT_TRUE(record("a.htm"));
    EXPECT_EQ(m_reports.nodes.count(key("a.htm")), 1u);
    EXPECT_FALSE(inTree("a.htm"));

    m_owner.answer = E_ACCESSDENIED;
    scanned("b.htm");
    linkTo("b.htm", {"index.htm"});
    EXPECT_EQ(m_manager->DeleteFile1(path("b.htm"), &count), E_ACCESSDENIED);
}

TEST_F(FileManagerTest, DeletingAnUnlinkedFileRemovesEverything)
{
    scanned("a.htm");
    scanned("b.htm");
    {
        // b.htm links somewhere: its links leave the report data first.
        CDataCaddy* b = nullptr;
        ASSERT_TRUE(m_store.find(nullptr, key("b.htm").c_str(), b));
        b->getTree().getElement(L"outbound_links")->setAttribute(L"count", L"2");
        m_store.releaseCaddy(b);
    }
    for (const char* file : {"a.htm", "b.htm"})
    {
        LONG count = -1;
        EXPECT_EQ(m_manager->DeleteFile1(path(file), &count), S_OK) << file;
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(record(file)) << file;
        EXPECT_EQ(m_reports.nodes.count(key(file)), 0u) << file;
        EXPECT_FALSE(inTree(file)) << file;
    }
    EXPECT_EQ(m_reports.broken, std::vector<CStdStr>{key("b.htm")});
    EXPECT_TRUE(m_owner.requests.empty());
    LONG count = -1;
    EXPECT_EQ(m_manager->DeleteFile1(path("a.htm"), &count), E_FAIL);
}

TEST_F(FileManagerTest, PropertiesOfAPage)
{
    scanned("a.htm");
    FakeReports::Node& node = m_reports.nodes[key("a.htm")];
    node.facts.m_nInboundCount = 2;
    node.facts.m_nOutboundCount = 1;
    node.facts.m_columns = {{3, L"200"}, {7, L"1234"}, {8, L"2026-01-02"}, {9, L"2026-01-01"}, {10, L"5678 bytes"},
                            {16, L"9"}, {17, L"1.2"}, {26, L"n/a"}};
    node.facts.m_strConnectFailure = L"none";
    node.facts.m_strAttributes = L"32";
    CStdStr xml;
    EXPECT_EQ(m_manager->GetPropertiesForPath(path("a.htm"), xml), S_OK);
    const CStdStr expected =
        L"<FILEPROPERTIES><URL>" + key("a.htm") + L"</URL><EXISTS>1</EXISTS><TOTALSIZE>5678</TOTALSIZE>"
        L"<HOMEDIRECTORY>" + m_store.getStartupParameters()->site_root + L"</HOMEDIRECTORY><REDIRECTDATA>n/a</REDIRECTDATA>"
        L"<NOCONNECTREASON>none</NOCONNECTREASON><ATTRIBUTES>32</ATTRIBUTES><LENGTH>1234</LENGTH><288SPEED>1.2</288SPEED>"
        L"<DATECREATED>2026-01-01</DATECREATED><DATEMOD>2026-01-02</DATEMOD><HTTPRETCODE>200</HTTPRETCODE>"
        L"<NUMINBOUNDS>2</NUMINBOUNDS><NUMOUTBOUNDS>1</NUMOUTBOUNDS><NUMEXTERNALS>0</NUMEXTERNALS><METADATA/>"
        L"<ISEXTERNAL>0</ISEXTERNAL><STATUS>1</STATUS><FILETYPE>1</FILETYPE><ISVALID>1</ISVALID>"
        L"<ISDIRECTORY>0</ISDIRECTORY></FILEPROPERTIES>";
    EXPECT_EQ(kirva::WideToUtf8(xml), kirva::WideToUtf8(expected));

    node.facts.m_metaTags = {{L"release-date", L"2026"}, {L"group", L"docs"}, {L"author", L"me"}};
    node.facts.m_columns[5] = L"Ann";
    node.facts.m_nLocation = 2;
    node.facts.m_nStatus = 3;
    m_manager->GetPropertiesXml(path("a.htm"), xml);
    for (const wchar_t* part :
         {L"<METADATA>author = me\r\ngroup = docs\r\nrelease-date = 2026\r\n</METADATA><AUTHOR>Ann</AUTHOR>"
          L"<GROUP>docs</GROUP><RELEASEDATE>2026</RELEASEDATE><ISEXTERNAL>1</ISEXTERNAL><STATUS>3</STATUS>",
          L"<ISVALID>0</ISVALID>"})
        EXPECT_NE(xml.find(part), std::wstring::npos) << part;
    EXPECT_EQ(xml.find(L"<GENERATOR>"), std::wstring::npos);
}

TEST_F(FileManagerTest, PropertiesOfAFolderAndOfUnknownPaths)
{
    scanned("docs/one.htm");
    scanned("docs/two.htm");
    scanned("docs/sub/three.htm");
    m_reports.nodes[key("docs/one.htm")].facts.m_columns[7] = L"100";
    m_reports.nodes[key("docs/two.htm")].facts.m_columns[7] = L"250";
    m_reports.nodes[key("docs/sub/three.htm")].facts.m_columns[7] = L"50";
    CStdStr xml;
    m_manager->GetPropertiesXml(path("docs"), xml);
    EXPECT_EQ(xml, L"<FILEPROPERTIES><URL>" + key("docs") +
                       L"</URL><EXISTS>0</EXISTS><ISDIRECTORY>1</ISDIRECTORY><STATUS>1</STATUS><FILETYPE>20</FILETYPE>"
                       L"<NUMSUBFOLDERS>1</NUMSUBFOLDERS><NUMFILESINFOLDER>3</NUMFILESINFOLDER><DATECREATED>0</DATECREATED>"
                       L"<DATEMOD>0</DATEMOD><DIRSIZE>400.000000</DIRSIZE></FILEPROPERTIES>");

    // A folder that is also a node carries its status and kind twice.
    m_reports.nodes[key("docs")].facts.m_nStatus = 2;
    m_manager->GetPropertiesXml(path("docs"), xml);
    EXPECT_NE(xml.find(L"<STATUS>2</STATUS><FILETYPE>0</FILETYPE><ISVALID>0</ISVALID><ISDIRECTORY>1</ISDIRECTORY>"
                       L"<STATUS>1</STATUS><FILETYPE>20</FILETYPE>"),
              std::wstring::npos);

    m_manager->GetPropertiesXml(path("nothing.htm"), xml);
    EXPECT_EQ(xml, L"<FILEPROPERTIES><URL>" + key("nothing.htm") + L"</URL><EXISTS>0</EXISTS></FILEPROPERTIES>");
    m_manager->GetPropertiesXml(CStdStr(), xml);
    EXPECT_EQ(xml, L"");
}

TEST_F(FileManagerTest, TheStoreRebuildsSavesAndReloadsTheTree)
{
    scanned("a.htm");
    scanned("sub/b.htm");
    scanned("c.htm");
    {
        CDataCaddy* c = nullptr;
        ASSERT_TRUE(m_store.find(nullptr, key("c.htm").c_str(), c));
        c->setStatus(2);  // not fetched: no item
        ASSERT_TRUE(m_store.updateCaddy(c->getResourceId()));
        m_store.releaseCaddy(c);
    }
    m_store.rebuildVirtualHierarchy();
    EXPECT_TRUE(inTree("a.htm"));
    EXPECT_TRUE(inTree("sub/b.htm"));
    EXPECT_FALSE(inTree("c.htm"));
    const std::size_t items = tree().size();
    EXPECT_EQ(tree().rootPath(), tree().getKey(path(""), nullptr));

    tree().clear();
    ASSERT_TRUE(m_store.loadVirtualHierarchy());
    EXPECT_EQ(tree().size(), items);
    EXPECT_TRUE(inTree("sub/b.htm"));

    CDynBinBuffer damaged;
    damaged.appendDWord(3);
    damaged.appendDWord(5);
    ASSERT_TRUE(m_store.writeEntry(L"KIRVA_VH", damaged));
    LogCapture log;
    EXPECT_FALSE(m_store.loadVirtualHierarchy());
    EXPECT_TRUE(log.containsError(L"Failed to reconstruct virtual hierarchy"));
}

}  // namespace
