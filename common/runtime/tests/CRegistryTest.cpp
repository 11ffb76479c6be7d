#include "common/runtime/Registry.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace kirva::reg;

TEST(CRegistryTest, OpensOnDemandAndFallsBackToReadAccess)
{
    kirva::testing::TempHome home;
    CRegistry noPath(nullptr);
    EXPECT_FALSE(noPath.Open());

    CRegistry writable(L"Software\\Kirva\\Open", KEY_ALL_ACCESS, HKEY_CURRENT_USER);
    ASSERT_TRUE(writable.Open());
    EXPECT_TRUE(writable.Open());  // already open
    EXPECT_TRUE(writable.setDword(L"v", 7));
    EXPECT_EQ(writable.access(), KEY_ALL_ACCESS);

    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva", KEY_READ, readOnly), ERROR_SUCCESS);
    // Creating below a key opened for reading is denied: the wrapper asks again for reading only.
    CRegistry missing(L"Missing", KEY_ALL_ACCESS, readOnly);
    EXPECT_FALSE(missing.Open());
    EXPECT_EQ(missing.access(), KEY_READ);
    EXPECT_FALSE(missing.IsOpen());

    CRegistry existing(L"Open", KEY_ALL_ACCESS, readOnly);
    ASSERT_TRUE(existing.Open());
    DWORD value = 0;
    EXPECT_TRUE(existing.queryDword(L"v", value));
    EXPECT_EQ(value, 7u);
    RegCloseKey(readOnly);
}
