#include "scanner/report/TextKeyMap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using vt_reports::TextKeyMap;

// Many keys (past one block of characters, with a long one), erased and made
// again: the map finds what a tree map finds, walks its keys in the order of
// their code units, and keeps each entry where it was made.
TEST(TextKeyMapTest, FindsWalksAndErasesLikeATreeMap)
{
    TextKeyMap<int> map;
    std::map<std::u16string, int> expected;
    std::map<std::u16string, const TextKeyMap<int>::value_type*> places;
    const auto add = [&](const std::u16string& key, int value) {
        auto [entry, added] = map.try_emplace(key);
        ASSERT_TRUE(added);
        entry->second = value;
        expected[key] = value;
        places[key] = entry;
    };
    for (int n = 0; n < 20000; ++n)
        add(u"http://127.0.0.1/docs/page" + std::u16string(1, static_cast<char16_t>(u'a' + n % 26)) +
                std::u16string(n % 7, u'x') + std::u16string(1, static_cast<char16_t>(0x4E00 + n)),
            n);
    add(std::u16string(40000, u'z'), -1);  // longer than a block
    add(u"\U0001F600", -2);                 // a surrogate pair sorts before U+FF01 by its units
    add(u"\uFF01", -3);
    add(u"", -4);
    for (int n = 0; n < 20000; n += 3)
    {
        const std::u16string key = expected.begin()->first;
        map.erase(*map.find(key));
        expected.erase(key);
        places.erase(key);
        EXPECT_EQ(map.find(key), nullptr);
    }
    add(u"made again", 7);
    EXPECT_FALSE(map.try_emplace(u"made again").second);

    ASSERT_EQ(map.size(), expected.size());
    auto want = expected.begin();
    for (const auto& entry : map)
    {
        ASSERT_NE(want, expected.end());
        EXPECT_EQ(entry.first.utf16(), want->first);
        EXPECT_EQ(entry.second, want->second);
        EXPECT_EQ(&entry, places[want->first]);
        ++want;
    }
    EXPECT_EQ(want, expected.end());
    for (const auto& [key, value] : expected)
    {
        const auto* found = map.find(key);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->second, value);
    }
}

}  // namespace
