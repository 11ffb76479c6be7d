// The recorder's target table: which ids it takes, window numbers, and an id
// added twice.
#include "dralcet/browser/MemoryBrowser.h"
#include "dralcet/recorder/MasterTargetIndex.h"
#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

namespace dralcet::recorder {
namespace {

std::unique_ptr<CSIEobject> Window(CMasterTargetIdTable& table, const std::wstring& id)
{
    auto object = std::make_unique<CSIEobject>();
    EXPECT_TRUE(object->Initialize(std::make_shared<browser::MemoryWindow>(), &table, nullptr, id));
    return object;
}

TEST(RecorderTargetTable, IdsAreValidWhenThePartsBeforeTheLastDotAreNumbers)
{
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"0", true},    {L"10.2", true}, {L"0.1.5", true}, {L"12", true},  {L"a", true},
        {L"a.1", false}, {L"00.1", false}, {L".1", false},  {L"", false},   {L"0..1", false},
        {L"1.x", true},  {L"3.00.1", false},
    };
    for (const auto& [id, valid] : cases)
        EXPECT_EQ(CMasterTargetIdTable::IsValidTargetId(id), valid) << kirva::WideToUtf8(id);
}

TEST(RecorderTargetTable, AddToIndexRefusesInvalidIdsAndReplacesAnEntry)
{
    CMasterTargetIdTable table(nullptr);
    for (const wchar_t* id : {L"a.1", L"00.1", L".1", L""}) {
        auto object = Window(table, L"9");
        EXPECT_FALSE(table.AddToIndex(id, object)) << kirva::WideToUtf8(id);
        EXPECT_NE(object, nullptr) << "a refused object stays with the caller";
    }
    for (const wchar_t* id : {L"0", L"10.2", L"0.1.5"}) {
        auto object = Window(table, id);
        EXPECT_TRUE(table.AddToIndex(id, object)) << kirva::WideToUtf8(id);
    }
    auto again = Window(table, L"0");
    CSIEobject* replacement = again.get();
    EXPECT_TRUE(table.AddToIndex(L"0", again));
    EXPECT_EQ(table.FindInIndex(L"0"), replacement);
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.windowCount(), 1);
}

TEST(RecorderTargetTable, ANewWindowTakesTheNumberAboveTheHighest)
{
    CMasterTargetIdTable table(nullptr);
    EXPECT_EQ(table.HighestWindowNumber(), 0);
    for (const wchar_t* id : {L"0", L"0.3", L"1"}) {
        auto object = Window(table, id);
        table.AddToIndex(id, object);
    }
    EXPECT_EQ(table.HighestWindowNumber(), 1) << "frames do not count";
    auto twelve = Window(table, L"12");
    table.AddToIndex(L"12", twelve);
    EXPECT_EQ(table.HighestWindowNumber(), 12);
    EXPECT_TRUE(table.RemoveFromIndex(L"12"));
    EXPECT_FALSE(table.RemoveFromIndex(L"12"));
    EXPECT_FALSE(table.RemoveFromIndex(L"00.1"));
    EXPECT_EQ(table.HighestWindowNumber(), 1);
}

}  // namespace
}  // namespace dralcet::recorder
