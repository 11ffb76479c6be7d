// Shared set-up of the report tests: a fresh KIRVA_HOME, a data store of the
// test's own folder with scan settings for a site at http://127.0.0.1/docs/,
// and resource records made with the record class and inserted into it.
#pragma once

#include "common/db/ComponentPrefs.h"
#include "common/db/ConnString.h"
#include "common/runtime/Registry.h"
#include "common/uri/Uri.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "common/util/DateTime.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStore.h"
#include "sentrels/Sentrel.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <list>
#include <mutex>
#include <span>

namespace report_tests {

using namespace vt_reports;

inline CStdStr Page(const wchar_t* name) { return CStdStr(L"http://127.0.0.1/docs/") + name; }

inline std::unique_ptr<CUri> MakeUri(const CStdStr& text) { return createURIObject(text, {}, true, false, 0); }

inline CStdStr KeyOf(const CStdStr& text) { return MakeUri(text)->key(); }

class ReportTest : public ::testing::Test
{
protected:
    ReportTest()
    {
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server");
        kvtprefs::resetProcessState();
        CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"report_prefs");
        m_parameters.start_URI = L"http://127.0.0.1/docs/index.htm";
        m_parameters.slow_threshold = 9;
        m_parameters.resolveStartLocation();
        CDataCaddy::setStartupParameters(&m_parameters);
        UriAnalyzer::reset();
        m_store.open(CStdStr(m_home.path().c_str()) + L"/site.kdb");
    }
    ~ReportTest() override
    {
        m_store.close();
        CDataCaddy::setStartupParameters(nullptr);
        UriAnalyzer::reset();
        kvtprefs::resetProcessState();
        CKirvaRunTime::StopRuntime();
    }

    // The store opened again as the home's file `name`, with a cache of
    // three records: most of a site's records are then only in the file.
    bool reopenWithThreeCachedRecords(const CStdStr& name)
    {
        m_store.close();
        return CComponentPrefs().setPreferences(
                   8, L"GLOBAL",
                   L"<datastore_metrics><MaxCaddies>3</MaxCaddies><DataShare>x</DataShare></datastore_metrics>") ==
                   kvtprefs::kOk &&
               m_store.open(CStdStr(m_home.path().c_str()) + L"/" + name);
    }

    // A record of the store to be: fetched with status, location and kind.
    CDataCaddy& add(LONG id, const CStdStr& url, int status = 1, int location = 0, LONG kind = 1, LONG size = 0)
    {
        LinkProperty link;
        link.m_pUri = MakeUri(url);
        link.m_nKind = kind;
        CDataCaddy& record = m_records.emplace_back(link);
        record.setResourceId(id);
        record.setStatus(status);
        record.setField(L"location", &location, kFieldInt);
        record.setFileSize(static_cast<ULONG>(size));
        record.setMd5(kirva::fmt::Wide(L"%032d", id));
        return record;
    }
    // One occurrence of a link on the page (again for a higher count).
    static void link(CDataCaddy& page, LONG targetId, const CStdStr& url, LONG type = CDataCaddy::kOutInternal,
                     int times = 1)
    {
        for (int i = 0; i < times; ++i)
        {
            LinkProperty out;
            out.m_pUri = MakeUri(url);
            out.m_nResourceId = targetId;
            out.m_nOutboundType = type;
            page.addOutbound(out);
        }
    }
    static void request(CDataCaddy& record, LONG code, const CStdStr& error = {})
    {
        record.addRemoteRequest(CDataCaddy::kGet, code, 0, error, {}, {}, {}, {});
    }
    // Stores the settings and every record made so far.
    void store()
    {
        m_store.storeStartupParameters(m_parameters);
        for (CDataCaddy& record : m_records)
            ASSERT_TRUE(m_store.insert(record));
        m_records.clear();
    }
    // The report data as the store's end of scan builds it; on the stored
    // road its nodes then go to their entries and are read from there.
    CVantrelReports& build()
    {
        store();
        m_reports.buildFromStore();
        if (m_bStored)
        {
            EXPECT_TRUE(m_reports.storeEntries(4));
            EXPECT_EQ(m_reports.residentCount(), 0u);
        }
        return m_reports;
    }
    ReportNode node(const CStdStr& url)
    {
        auto found = m_reports.findNode(KeyOf(url));
        EXPECT_TRUE(found) << kirva::WideToUtf8(url);
        return found ? *found : ReportNode();
    }
    std::vector<CStdStr> problemColumn(std::size_t list, int column)
    {
        std::vector<CStdStr> texts;
        for (const ReportNode& copy : m_reports.problemNodes(list))
            texts.push_back(copy.column(column));
        return texts;
    }
    // Each problem row written without a copy has the bytes of its copy.
    void expectProblemBytesOfTheCopies()
    {
        const auto bytes = [](const CDynBinBuffer& buffer) {
            return std::vector<BYTE>(buffer.data(), buffer.data() + buffer.size());
        };
        std::vector<std::vector<BYTE>> all;  // every list's, list after list
        std::vector<std::size_t> lists;
        for (std::size_t list = 0; list < CVantrelReports::kProblemLists; ++list)
        {
            std::vector<std::vector<BYTE>> copies;
            for (const ReportNode& copy : m_reports.problemNodes(list))
            {
                CDynBinBuffer buffer;
                copy.add_to_buffer(buffer);
                copies.push_back(bytes(buffer));
            }
            all.insert(all.end(), copies.begin(), copies.end());
            lists.insert(lists.end(), copies.size(), list);
        }
        // Made on several threads, each row is given once with its list and place.
        std::vector<std::vector<BYTE>> written(all.size());
        std::vector<std::size_t> writtenLists(all.size());
        std::mutex lock;
        m_reports.forEachProblemBuffer(4, [&](std::size_t list, std::size_t first, std::span<const CDynBinBuffer> buffers) {
            std::lock_guard guard(lock);
            ASSERT_LE(first + buffers.size(), written.size());
            for (std::size_t n = first; n < first + buffers.size(); ++n)
            {
                EXPECT_TRUE(written[n].empty()) << n;
                written[n] = bytes(buffers[n - first]);
                writtenLists[n] = list;
            }
        });
        EXPECT_EQ(written, all);
        EXPECT_EQ(writtenLists, lists);
    }
    // The bytes of every node, then of every problem row, list after list.
    std::vector<std::vector<BYTE>> reportBytes()
    {
        std::vector<std::vector<BYTE>> bytes;
        const auto keep = [&bytes](const ReportNode& node) {
            CDynBinBuffer buffer;
            node.add_to_buffer(buffer);
            bytes.emplace_back(buffer.data(), buffer.data() + buffer.size());
        };
        m_reports.forEachNode(keep);
        for (std::size_t list = 0; list < CVantrelReports::kProblemLists; ++list)
            for (const ReportNode& row : m_reports.problemNodes(list))
                keep(row);
        return bytes;
    }
    // The rows of a selection: one column of each.
    std::vector<CStdStr> rows(int column = kColPath, ClientId client = 0)
    {
        std::vector<CStdStr> texts;
        m_reports.setColumns(AllBuiltInColumns(), client);
        m_reports.resetEnumeration(0, client);
        std::vector<CStdStr> row;
        LONG image = 0;
        while (m_reports.enumNext(&row, image, client))
            texts.push_back(row[static_cast<std::size_t>(column)]);
        return texts;
    }

    kirva::testing::TempHome m_home;
    CStartupParms2 m_parameters;
    CDataStore m_store;
    CVantrelReports m_reports{&m_store};
    std::list<CDataCaddy> m_records;
    bool m_bStored = false;  // build() lets the nodes go to their entries
};

// A test run on both roads of a built report: its nodes read from the
// build's temporary file ("Built"), or written to their entries of the site
// map and read from there ("Stored").
class BothRoadsTest : public ReportTest, public ::testing::WithParamInterface<bool>
{
protected:
    BothRoadsTest() { m_bStored = GetParam(); }
};

inline std::string RoadName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Stored" : "Built"; }

}  // namespace report_tests
