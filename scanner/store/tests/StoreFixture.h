// Shared set-up of the store tests: a fresh KIRVA_HOME whose preferences give
// the store a cache of three records, current scan settings, and records and
// links made from numbers.
#pragma once

#include "common/db/ComponentPrefs.h"
#include "common/db/ConnString.h"
#include "common/runtime/Registry.h"
#include "common/uri/Uri.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/LinkPipe.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace store_tests {

inline CStdStr PageUri(LONG n) { return kirva::fmt::Wide(L"http://127.0.0.1/docs/page%d.htm", n); }
inline CStdStr Md5Of(LONG n) { return kirva::fmt::Wide(L"%032d", n); }

inline LinkProperty MakeLink(LONG n)
{
    LinkProperty link;
    link.m_pUri = createURIObject(PageUri(n), {}, true, false, 0);
    link.m_nResourceId = n;
    link.m_nParentId = n / 2;
    return link;
}

// A record of id n whose MD5 text is Md5Of(md5) (n when 0).
inline CDataCaddy MakeRecord(LONG n, LONG md5 = 0)
{
    CDataCaddy record(MakeLink(n));
    record.setResourceId(n);
    record.setMd5(Md5Of(md5 ? md5 : n));
    return record;
}

// The store's progress texts (callback code 28) go into `progress`.
inline void CollectProgress(CDataStore& store, std::vector<CStdStr>& progress)
{
    store.setCallback([](LONG code, const CStdStr& text, void* context) {
        if (code == 28)
            static_cast<std::vector<CStdStr>*>(context)->push_back(text);
    }, &progress);
}

class StoreTest : public ::testing::Test
{
protected:
    StoreTest()
    {
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server");
        kvtprefs::resetProcessState();
        CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"store_prefs");
        setCapacity(3);
        m_parameters.start_URI = L"http://127.0.0.1/docs/index.htm";
        m_parameters.resolveStartLocation();
        CDataCaddy::setStartupParameters(&m_parameters);
        UriAnalyzer::reset();
        m_path = CStdStr(m_home.path().c_str()) + L"/site.kdb";
    }
    ~StoreTest() override
    {
        CDataCaddy::setStartupParameters(nullptr);
        UriAnalyzer::reset();
        kvtprefs::resetProcessState();
        CKirvaRunTime::StopRuntime();
    }
    static void setCapacity(int capacity)
    {
        ASSERT_EQ(CComponentPrefs().setPreferences(
                      8, L"GLOBAL",
                      kirva::fmt::Wide(L"<datastore_metrics><MaxCaddies>%d</MaxCaddies><DataShare>x</DataShare>"
                                       L"</datastore_metrics>",
                                       capacity)),
                  kvtprefs::kOk);
    }
    std::filesystem::path file() const { return kirva::WideToUtf8(m_path); }

    kirva::testing::TempHome m_home;
    CStartupParms2 m_parameters;
    CStdStr m_path;
};

}  // namespace store_tests
