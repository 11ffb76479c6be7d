// The engine's reliance on the shared string and registry utilities: the
// cases that the engine's callers depend on and the shared tests leave open.
#include "common/runtime/Registry.h"
#include "platform/core/StdStr.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(EngineUtilities, MidReplaceAndLowerCase)
{
    const CStdStr s(L"abc");
    EXPECT_EQ(s.Mid(1), L"bc");
    EXPECT_EQ(s.Mid(1, 10), L"bc");
    EXPECT_EQ(s.Mid(3), L"");
    EXPECT_THROW(s.Mid(4), std::out_of_range);
    EXPECT_THROW(s.Mid(4, 1), std::out_of_range);

    CStdStr path(L"a\\b\\c");
    EXPECT_EQ(path.Replace(L'\\', L'/'), 2);
    EXPECT_EQ(path, L"a/b/c");
    CStdStr empty;
    EXPECT_EQ(empty.Replace(L'a', L'b'), 0);

    CStdStr mixed(L"AbC\u00C4Z");
    EXPECT_EQ(mixed.MakeLower(), L"abc\u00C4z");  // only A to Z change
}

TEST(EngineUtilities, PathPartsWithTheSlash)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* part;
        const wchar_t* expected;
    };
    const Case cases[] = {{L"/x/", L"/y", L"/x/y"}, {L"/x", L"y", L"/x/y"}, {L"", L"y", L"/y"},
                          {L"", L"/y", L"/y"},       {L"/x", L"", L"/x/"},  {L"", L"", L"/"}};
    for (const auto& c : cases) {
        CStdStr p(c.path);
        EXPECT_EQ(AppendPathPart(p, c.part, L'/'), c.expected) << c.path << " + " << c.part;
    }
    const CStdStr folder(L"d:\\x"), name(L"y");
    EXPECT_EQ(appendPath(folder, name), L"d:\\x\\y");
    EXPECT_EQ(folder, L"d:\\x");
}

TEST(EngineUtilities, QueryDwordOnlyForDwordValues)
{
    kirva::testing::TempHome home;
    CRegistry key(L"Software\\KIRVA Software Inc.\\Debug Keys", kirva::reg::KEY_ALL_ACCESS,
                  kirva::reg::HKEY_LOCAL_MACHINE, true);
    ASSERT_TRUE(key.setDword(L"LimitScanTo", 25));
    ASSERT_TRUE(key.setString(L"Text", L"25"));
    DWORD value = 7;
    EXPECT_TRUE(key.queryDword(L"LimitScanTo", value));
    EXPECT_EQ(value, 25u);
    value = 7;
    EXPECT_FALSE(key.queryDword(L"Text", value));
    EXPECT_FALSE(key.queryDword(L"Missing", value));
    EXPECT_EQ(value, 7u);
    CRegistry none(nullptr);
    EXPECT_FALSE(none.queryDword(L"LimitScanTo", value));
}

}  // namespace
