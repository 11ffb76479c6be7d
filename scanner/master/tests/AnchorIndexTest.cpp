#include "scanner/master/AnchorIndex.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint64_t> Hashes(std::initializer_list<const wchar_t*> labels)
{
    std::vector<std::uint64_t> hashes;
    for (const wchar_t* label : labels)
        hashes.push_back(AnchorIndex::Hash(label));
    return hashes;
}

TEST(AnchorIndexTest, PagesInAnyOrderKeepTheirOwnLabels)
{
    AnchorIndex index;
    index.add(10, Hashes({L"sec-2", L"sec-1"}));
    index.add(30, {});
    index.add(20, Hashes({L"intro"}));
    index.add(5, Hashes({L"sec-1", L"end"}));
    struct Case
    {
        LONG page;
        const wchar_t* label;
        std::optional<bool> has;
    } const cases[] = {{10, L"sec-1", true}, {10, L"sec-2", true}, {10, L"intro", false}, {20, L"intro", true},
                       {20, L"sec-1", false}, {30, L"sec-1", false}, {5, L"end", true},    {5, L"sec-2", false},
                       {15, L"sec-1", std::nullopt}, {40, L"intro", std::nullopt}, {1, L"end", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(index.has(c.page, c.label), c.has) << c.page << " " << c.label;

    index.add(10, Hashes({L"other"}));  // the page's labels are replaced
    EXPECT_EQ(index.has(10, L"sec-1"), false);
    EXPECT_EQ(index.has(10, L"other"), true);
    EXPECT_EQ(index.has(20, L"intro"), true);

    index.clear();
    EXPECT_EQ(index.has(10, L"other"), std::nullopt);
}

TEST(AnchorIndexTest, ClearGivesBackTheRoomOfAWholeSite)
{
    // The end of a scan empties the index before its largest phase.
    AnchorIndex index;
    for (LONG page = 1; page <= 1000; ++page)
        index.add(page, Hashes({L"sec-1", L"sec-2", L"sec-3", L"content"}));
    EXPECT_GE(index.memory(), 1000 * 4 * sizeof(std::uint64_t));
    index.clear();
    EXPECT_EQ(index.memory(), 0u);
    EXPECT_EQ(index.has(1, L"sec-1"), std::nullopt);
}

}  // namespace
