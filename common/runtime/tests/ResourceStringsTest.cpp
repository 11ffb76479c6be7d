#include "common/runtime/ResourceStrings.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using kirva::log::TRACE;

namespace {

const ResourceStringTable kStrings{{17, L"Seventeen %d"}, {18, L""}, {101, L"Unable to open %s"}};

TEST(ResourceStrings, LoadById)
{
    EXPECT_EQ(ResourceTString(17).str(), L"Seventeen %d");
    CStdStr text;
    text.FormatResource(101, L"a.htm");
    EXPECT_EQ(text, L"Unable to open a.htm");
    CStdStr unchanged(L"keep");
    unchanged.FormatResource(999, 1);
    EXPECT_EQ(unchanged, L"keep");
}

struct MissingCase
{
    unsigned id;
    const wchar_t* reason;  // the record between the place records; null: none
};

class MissingStrings : public ::testing::TestWithParam<MissingCase>
{
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.id; }

TEST_P(MissingStrings, GiveAnEmptyTextAndTraces)
{
    const MissingCase& c = GetParam();
    kirva::testing::LogCapture capture;
    const ResourceTString text(c.id);
    EXPECT_TRUE(text.str().empty());
    if (!c.reason) {
        EXPECT_TRUE(capture.records().empty());
        return;
    }
    const auto records = capture.records();
    ASSERT_EQ(records.size(), c.reason[0] ? 4u : 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.level, TRACE);
        EXPECT_EQ(r.category, 1u);
    }
    EXPECT_EQ(records.front().text.rfind(L"File: ", 0), 0u);
    if (c.reason[0]) {
        EXPECT_EQ(records[1].text, c.reason);
    }
    EXPECT_EQ(records.back().text, L"String not loaded 0x716\n");
}

// Block 2 (ids 16-31) exists through 17 and 18; block 3 has nothing.
INSTANTIATE_TEST_SUITE_P(Cases, MissingStrings,
                         ::testing::Values(MissingCase{0, nullptr}, MissingCase{18, L""}, MissingCase{19, L""},
                                           MissingCase{40, L"Cannot find resource 40: 0x716"}));

TEST(ResourceStrings, TextFromAnId)
{
    kirva::testing::LogCapture capture;
    EXPECT_EQ(CStdStr(ResourceId{17}), L"Seventeen %d");
    EXPECT_TRUE(CStdStr(ResourceId{0}).empty());
    EXPECT_TRUE(capture.records().empty());
    EXPECT_TRUE(CStdStr(ResourceId{33}).empty());
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[1].text, L"Can't load string 33\n");
}

TEST(ResourceStrings, RuntimeExceptionFromId)
{
    CKirvaRunTime::CRuntimeException e(101u, "x.cpp", 1);
    EXPECT_EQ(e.message(), L"Unable to open %s");
}

}  // namespace
