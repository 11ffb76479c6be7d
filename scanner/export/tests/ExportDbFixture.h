// Shared set-up of the export tests that use the scans database: a fresh
// catalog per test on each back end, named by the GLOBAL preferences as the
// scans catalog of the keys and the bulk loads, and a way to read it back.
#pragma once

#include "common/db/AdoDatabase.h"
#include "common/db/ComponentPrefs.h"
#include "common/db/tests/DbTestCatalog.h"

#include <gtest/gtest.h>

namespace export_tests {

class ExportDbTest : public kvtdb::testing::BackEndTest
{
protected:
    void SetUp() override
    {
        BackEndTest::SetUp();
        if (IsSkipped())
            return;
        nameCatalog(m_catalog->params().catalog);
    }
    // Points the scans catalog of the GLOBAL preferences at a catalog (on
    // the test's server unless a machine is given).
    void nameCatalog(const std::wstring& catalog, std::wstring machine = {})
    {
        const auto& p = m_catalog->params();
        if (machine.empty())
            machine = p.machine.empty() ? L"localhost" : p.machine;
        ASSERT_EQ(CComponentPrefs().setPreferences(
                      3, L"GLOBAL",
                      L"<NVXCentralTask_Preferences><ScanDbCatalogName>" + catalog + L"</ScanDbCatalogName>"
                          L"<ScanDbCatalogName2>" + catalog + L"</ScanDbCatalogName2><ScanDbMachineName>" + machine +
                          L"</ScanDbMachineName></NVXCentralTask_Preferences>"),
                  kvtprefs::kOk);
    }
    kvtdb::DbRows query(const std::wstring& sql, const kvtdb::DbParams& params = {})
    {
        CConnString connString(true);
        CAdoDatabase database(connString);
        EXPECT_TRUE(database.OpenConnection(30));
        return database.connection()->driver().query(sql, params, 0);
    }
    void execute(const std::wstring& sql)
    {
        CConnString connString(true);
        CAdoDatabase database(connString);
        ASSERT_TRUE(database.OpenConnection(30));
        database.connection()->driver().execute(sql, {}, 0);
    }
    long long number(const std::wstring& sql, const kvtdb::DbParams& params = {})
    {
        const auto rows = query(sql, params);
        return rows.rows.empty() ? -1 : kvtdb::ValueInteger(rows.rows[0][0]);
    }
    bool postgres() const { return GetParam() == kvtdb::DbBackEnd::Postgres; }
};

}  // namespace export_tests
