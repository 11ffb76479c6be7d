// A fresh catalog per test on each back end: SQLite in a temporary KIRVA_HOME,
// PostgreSQL as a new database on the server that KIRVA_TEST_PG names (libpq
// settings; testing/pg/start-postgres.sh starts one). The connection key of
// the registry is pointed at the catalog, as an installation would set it.
#pragma once

#include "common/db/ComponentPrefs.h"
#include "common/db/ConnString.h"
#include "common/db/PostgresDriver.h"
#include "common/runtime/Registry.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace kvtdb::testing {

inline const char* BackEndName(DbBackEnd b)
{
    return b == DbBackEnd::Postgres ? "PostgreSQL" : "SQLite";
}

// The server settings of KIRVA_TEST_PG; false when none is given.
inline bool PostgresServer(DbConnectParams& params)
{
    const char* text = std::getenv("KIRVA_TEST_PG");
    if (!text || !*text)
        return false;
    PQconninfoOption* options = PQconninfoParse(text, nullptr);
    if (!options)
        return false;
    params.backEnd = DbBackEnd::Postgres;
    for (auto* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const std::wstring value = kirva::AnsiToWide(o->val);
        const std::string key = o->keyword;
        if (key == "host")
            params.machine = value;
        else if (key == "port")
            params.port = value;
        else if (key == "user")
            params.user = value;
    }
    PQconninfoFree(options);
    return true;
}

class TestCatalog
{
public:
    explicit TestCatalog(DbBackEnd backEnd)
        : m_params{}
    {
        static std::atomic<int> counter{0};
        m_params.backEnd = backEnd;
        m_params.catalog = L"kirva_t" + std::to_wstring(::getpid()) + L"_" + std::to_wstring(++counter);
        if (backEnd == DbBackEnd::Postgres) {
            if (!PostgresServer(m_params))
                return;
            SetupPostgresCatalog(m_params);
        }
        m_ready = true;
        CRegistry key(kDefaultConnectionKey);
        key.setString(L"DbCatalogName", m_params.catalog);
        if (backEnd == DbBackEnd::Postgres) {
            key.setString(L"DbBackEnd", L"PostgreSQL");
            key.setString(L"DbMachineIP", m_params.machine);
            if (!m_params.port.empty())
                key.setString(L"DbPort", m_params.port);
        }
    }
    ~TestCatalog()
    {
        if (!m_ready || m_params.backEnd != DbBackEnd::Postgres)
            return;
        try {
            DbConnectParams server = m_params;
            server.catalog = L"postgres";
            OpenPostgresDriver(server)->execute(
                L"DROP DATABASE IF EXISTS " + m_params.catalog + L" WITH (FORCE)", {}, 0);
        } catch (...) {}
    }
    bool ready() const { return m_ready; }
    const DbConnectParams& params() const { return m_params; }

private:
    DbConnectParams m_params;
    bool m_ready = false;
};

// Names the second scans catalog (the one bulk work runs on) in the GLOBAL
// preferences, on the server of the connection settings.
inline bool NameSecondScansCatalog(const DbConnectParams& params, const std::wstring& catalog2)
{
    const std::wstring machine = params.machine.empty() ? L"localhost" : params.machine;
    return CComponentPrefs().setPreferences(3, L"GLOBAL",
               L"<NVXCentralTask_Preferences><ScanDbCatalogName2>" + catalog2 +
                   L"</ScanDbCatalogName2><ScanDbMachineName>" + machine +
                   L"</ScanDbMachineName></NVXCentralTask_Preferences>") == kvtprefs::kOk;
}

// Base of the tests that run once per back end.
class BackEndTest : public ::testing::TestWithParam<DbBackEnd>
{
protected:
    void SetUp() override
    {
        // The preferences' caches and digests belong to the process: each test starts clean.
        kvtprefs::resetProcessState();
        m_catalog = std::make_unique<TestCatalog>(GetParam());
        if (!m_catalog->ready())
            GTEST_SKIP() << "No PostgreSQL server given (set KIRVA_TEST_PG to libpq settings, "
                            "e.g. from testing/pg/start-postgres.sh); the PostgreSQL cases are skipped.";
    }
    void TearDown() override
    {
        m_catalog.reset();
        kvtprefs::resetProcessState();
    }

    kirva::testing::TempHome m_home;
    std::unique_ptr<TestCatalog> m_catalog;
};

inline std::string ParamName(const ::testing::TestParamInfo<DbBackEnd>& info)
{
    return BackEndName(info.param);
}

#define KIRVA_DB_BACKENDS(suite)                                                                                       \
    INSTANTIATE_TEST_SUITE_P(BackEnds, suite,                                                                          \
        ::testing::Values(::kvtdb::DbBackEnd::Sqlite, ::kvtdb::DbBackEnd::Postgres), ::kvtdb::testing::ParamName)

}  // namespace kvtdb::testing
