#include "common/webio/ProxyDetectLevel.h"

#include "common/db/ComponentPrefs.h"
#include "common/db/ConnString.h"
#include "common/runtime/Registry.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using kirva::webio::ReadProxyDetectLevel;

TEST(ReadProxyDetectLevel, FromTheScannerSettings)
{
    kirva::testing::TempHome home;
    kvtprefs::resetProcessState();
    CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"webio_prefs");
    CComponentPrefs prefs;
    EXPECT_EQ(ReadProxyDetectLevel(), std::nullopt);  // no section yet: read again later
    ASSERT_EQ(prefs.setPreferences(11, L"GLOBAL",
                                   L"<scan_db_settings><free_disk>0</free_disk><proxy_detect_level>2</proxy_detect_level>"
                                   L"</scan_db_settings>"),
              kvtprefs::kOk);
    EXPECT_EQ(ReadProxyDetectLevel(), 2);
    ASSERT_EQ(prefs.setPreferences(11, L"GLOBAL", L"<scan_db_settings/>"), kvtprefs::kOk);
    EXPECT_EQ(ReadProxyDetectLevel(), 1);
    kvtprefs::resetProcessState();
}

TEST(ReadProxyDetectLevel, UnreachableDatabaseMeansLevelOne)
{
    kirva::testing::TempHome home;
    kvtprefs::resetProcessState();
    CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"");
    EXPECT_EQ(ReadProxyDetectLevel(), 1);
}
