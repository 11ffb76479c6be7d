// Scans through the engine's front in this process, without a database unless
// a test says otherwise: the events each scan sends, its records and its
// site properties.
#pragma once

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/server/EngineStatics.h"
#include "scanner/server/EngineStrings.h"
#include "scanner/server/ScanEngine.h"
#include "scanner/store/DataStore.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace master_tests {

using namespace std::chrono_literals;

struct Event
{
    int id;
    std::wstring text;
    bool operator==(const Event&) const = default;
};

inline void PrintTo(const Event& e, std::ostream* out) { *out << e.id << " " << kirva::WideToUtf8(e.text); }

// Base: the fixture of the test's other needs (a scans database, for one).
template <class Base>
class ScanFixtureOn : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (::testing::Test::IsSkipped())
            return;
        ASSERT_TRUE(CKirvaRunTime::StartRuntime(engine_statics::kEngineApplicationKey, L"server"));
        RegisterEngineStrings();
        if (m_bNoDatabase)
            kvtprefs::setNoDatabase();
        m_engine = std::make_unique<CScanEngine>();
        m_engine->setCallback(&ScanFixtureOn::OnEvent, this);
    }
    void TearDown() override
    {
        if (m_engine) {
            m_engine.reset();
            CKirvaRunTime::StopRuntime();
        }
        Base::TearDown();
    }

    static void OnEvent(int id, const CStdStr& text, void* self)
    {
        auto& fixture = *static_cast<ScanFixtureOn*>(self);
        std::lock_guard guard(fixture.m_lock);
        fixture.m_events.push_back({id, text});
        fixture.m_changed.notify_all();
    }

    CStartupParms2 Settings(const std::string& url, int threads = 2)
    {
        CStartupParms2 parameters;
        parameters.start_URI = kirva::AnsiToWide(url);
        parameters.num_scanning_threads = threads;
        parameters.site_map = kirva::AnsiToWide(m_home.path() + "/site.xkvt");
        parameters.resolveStartLocation();
        return parameters;
    }

    // Waits for the first event that satisfies the test; false on time-out.
    template <class Test>
    bool WaitFor(Test test, std::chrono::seconds limit = 60s)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] {
            for (const Event& e : m_events)
                if (test(e))
                    return true;
            return false;
        });
    }
    bool WaitForEvent(int id, std::chrono::seconds limit = 60s)
    {
        return WaitFor([id](const Event& e) { return e.id == id; }, limit);
    }
    // The final event (4, 7 or 8) of the scan.
    Event Final(std::chrono::seconds limit = 60s)
    {
        if (!WaitFor([](const Event& e) { return e.id == 4 || e.id == 7 || e.id == 8; }, limit))
            return {-1, L"no final event"};
        std::lock_guard guard(m_lock);
        for (const Event& e : m_events)
            if (e.id == 4 || e.id == 7 || e.id == 8)
                return e;
        return {-1, L""};
    }
    void ClearEvents()
    {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }
    std::vector<Event> Events()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    std::vector<int> EventIds()
    {
        std::vector<int> ids;
        for (const Event& e : Events())
            ids.push_back(e.id);
        return ids;
    }

    // The engine's store unless a test scans with a store of its own.
    CDataStore& Store() { return m_pStore ? *m_pStore : *m_engine->getDataStore(); }
    const SiteProperties& Site() { return *m_engine->getSiteProperties(); }

    // A field of the stored record of that address; -1 when there is none.
    LONG Field(const std::string& url, const wchar_t* name)
    {
        const auto uri = createURIObject(kirva::AnsiToWide(url), L"", true, true, 0);
        ResourceIndexEntry entry;
        if (!uri || !Store().getIndexEntryByUri(uri->key(), entry))
            return -1;
        CDataCaddy* record = nullptr;
        if (!Store().findById(entry.m_nResourceId, record))
            return -1;
        LONG value = 0;
        record->getField(name, &value, kFieldLong);
        Store().releaseCaddy(record);
        return value;
    }
    bool Stored(const std::string& url) { return Field(url, L"resource_id") > 0; }
    // The target of each outbound row of the stored record: an id, or the
    // target's key while its id is not known.
    std::vector<std::wstring> OutboundTargets(const std::string& url)
    {
        std::vector<std::wstring> targets;
        const auto uri = createURIObject(kirva::AnsiToWide(url), L"", true, true, 0);
        ResourceIndexEntry entry;
        CDataCaddy* record = nullptr;
        if (!uri || !Store().getIndexEntryByUri(uri->key(), entry) || !Store().findById(entry.m_nResourceId, record))
            return targets;
        CXTreeNode* list = nullptr;
        if (record->getTree().findFirstElement(L"outbound_links", list))
            for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
                if (row->firstChild())
                    targets.push_back(row->firstChild()->text());
        Store().releaseCaddy(record);
        return targets;
    }

    static void SetLimit(DWORD limit)
    {
        CRegistry keys(L"SOFTWARE\\KIRVA Software Inc.\\Debug Keys");
        ASSERT_TRUE(keys.Open());
        ASSERT_TRUE(keys.setDword(L"LimitScanTo", limit));
    }

    void WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream(m_home.path() + "/" + path, std::ios::binary) << text;
    }
    std::string FileUrl(const std::string& path) const { return "file://" + m_home.path() + "/" + path; }

    kirva::testing::TempHome m_home;
    bool m_bNoDatabase = true;  // set before SetUp
    std::unique_ptr<CScanEngine> m_engine;
    CDataStore* m_pStore = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

using ScanFixture = ScanFixtureOn<::testing::Test>;

}  // namespace master_tests
