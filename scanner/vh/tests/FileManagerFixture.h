// Shared set-up of the file manager tests: a real store (three cached
// records, the rest on disk) for a scan of a temporary site folder of real
// files, report data that keeps plain nodes, and an owner that records the
// recheck requests.
#pragma once

#include "scanner/store/tests/StoreFixture.h"
#include "scanner/vh/StringListXml.h"
#include "scanner/vh/VantrelFileManager.h"

#include <fstream>
#include <optional>

namespace vh_tests {

class FakeReports : public ISiteReportData
{
public:
    struct Node
    {
        ReportNodeFacts facts;
        std::vector<CStdStr> inbound;  // URLs of the linking pages
    };

    bool getNode(const CStdStr& key, ReportNodeFacts& facts) override
    {
        const auto it = nodes.find(key);
        if (it == nodes.end())
            return false;
        facts = it->second.facts;
        return true;
    }
    std::vector<CStdStr> getInboundUrls(const CStdStr& key) override
    {
        const auto it = nodes.find(key);
        return it == nodes.end() ? std::vector<CStdStr>() : it->second.inbound;
    }
    bool addNode(CDataCaddy& record) override
    {
        Node& node = nodes[record.getUri()->key()];
        node.facts.m_nStatus = record.getStatus();
        node.facts.m_nKind = record.getKind();
        node.facts.m_nLocation = record.getLocation();
        return true;
    }
    bool breakLinks(CDataCaddy& record) override
    {
        broken.push_back(record.getUri()->key());
        return true;
    }
    void eraseNode(const CStdStr& key) override { nodes.erase(key); }

    std::map<CStdStr, Node> nodes;
    std::vector<CStdStr> broken;
};

class FakeOwner : public IFileManagerOwner
{
public:
    HRESULT RecheckLinks(const CStdStr& uriList) override
    {
        xml.push_back(uriList);
        requests.emplace_back();
        ReadStringListXml(uriList, requests.back());
        return answer;
    }
    std::vector<CStdStr> xml;
    std::vector<std::vector<CStdStr>> requests;
    HRESULT answer = S_OK;
};

// What a test reads of a stored record.
struct RecordFacts
{
    LONG id = 0;
    int status = 0;
    LONG kind = 0;
    int location = -1;
    LONG level = -1;
    LONG duplicate = 0;
    CStdStr md5;
};

class FileManagerTest : public store_tests::StoreTest
{
protected:
    FileManagerTest() : m_site(m_home.path() + "/site")
    {
        std::filesystem::create_directories(m_site);
        write("index.htm", "<a href=a.htm>a</a>");
        m_parameters.start_URI = path("index.htm");
        m_parameters.resolveStartLocation();
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_store.open(m_path));
        m_store.storeStartupParameters(m_parameters);
        m_store.rebuildVirtualHierarchy();  // an empty tree with the scan's root and flags
        m_manager = std::make_unique<CVantrelFileManager>(m_owner, m_store, m_reports);
    }
    void TearDown() override { m_manager.reset(); }

    void write(const std::string& relative, const std::string& content)
    {
        const std::filesystem::path file = m_site / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    CStdStr path(const std::string& relative) const { return kirva::AnsiToWide((m_site / relative).string()); }
    // The store's key of a site file.
    CStdStr key(const std::string& relative) const { return createURIObject(path(relative), {}, true, false, 0)->key(); }
    // A file of the site that the scan found.
    void scanned(const std::string& relative, const std::string& content = "x")
    {
        write(relative, content);
        ASSERT_TRUE(m_manager->AddNewFile(path(relative))) << relative;
    }
    // Pages that link to a file, by their URLs.
    void linkTo(const std::string& target, const std::vector<std::string>& pages)
    {
        FakeReports::Node& node = m_reports.nodes[key(target)];
        node.inbound.clear();
        for (const std::string& page : pages)
            node.inbound.push_back(path(page));
        node.facts.m_nInboundCount = static_cast<LONG>(pages.size());
    }
    std::optional<RecordFacts> record(const std::string& relative)
    {
        CDataCaddy* found = nullptr;
        if (!m_store.find(nullptr, key(relative).c_str(), found))
            return std::nullopt;
        RecordFacts facts;
        facts.id = found->getResourceId();
        facts.status = found->getStatus();
        facts.kind = found->getKind();
        facts.location = found->getLocation();
        facts.level = found->getLevelFound();
        found->getField(L"duplicate", &facts.duplicate, kFieldLong);
        facts.md5 = found->getMd5();
        m_store.releaseCaddy(found);
        return facts;
    }
    CVirtualHierarchy& tree() { return m_store.getVirtualHierarchy(); }
    bool inTree(const std::string& relative) { return tree().exists(path(relative), nullptr); }

    std::filesystem::path m_site;
    CDataStore m_store;
    FakeReports m_reports;
    FakeOwner m_owner;
    std::unique_ptr<CVantrelFileManager> m_manager;
};

}  // namespace vh_tests
