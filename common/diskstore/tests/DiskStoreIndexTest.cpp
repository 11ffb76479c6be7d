#include "common/diskstore/DiskStoreTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

std::u16string Key(std::uint64_t number)
{
    const std::string digits = std::to_string(number);
    return {digits.begin(), digits.end()};
}

// The index against a map of texts: record keys in order and out of it, far
// beyond the count (hashed, then taken into the vector as it grows), near
// misses of record keys and names, numbered keys between texts (a suffix
// that sorts before the digits and one that sorts after, digits in the
// prefix, more forms than the index keeps as families), with removals.
TEST(DiskStoreIndexTest, AgreesWithAMapOfTexts)
{
    std::mt19937 random(7);
    DiskStoreIndex index;
    std::map<std::u16string, DiskStoreEntry> model;
    const auto randomKey = [&]() -> std::u16string {
        switch (random() % 13) {
        case 0: return Key(random() % 50000);
        case 1: return Key(4294967295u - random() % 3);
        case 2: return Key(4294967296ull + random() % 3);
        case 3: return u"0" + Key(random() % 100);
        case 4: return u"Entry" + Key(random() % 100);
        case 5: return Key(random() % 2000) + u"x";
        case 6: return u"rn(" + Key(random() % 3000) + u")";
        case 7: return u"rn(0" + Key(random() % 30) + u")";
        case 8: return u"p" + Key(random() % 1200) + u"x";
        case 9: return u"p" + Key(random() % 1200);
        case 10: return u"f" + Key(random() % 40) + u"-" + Key(random() % 20);
        default: return Key(model.size() + random() % 50);  // about in order
        }
    };
    for (int step = 0; step < 30000; ++step) {
        const std::u16string key = randomKey();
        const DiskStoreEntry entry{static_cast<std::int64_t>(step) + 29, static_cast<std::uint32_t>(step), 1};
        if (random() % 4 == 0) {
            index.erase(key);
            model.erase(key);
        } else {
            const auto [stored, added] = index.try_emplace(key, entry);
            const auto [expected, modelAdded] = model.try_emplace(key, entry);
            ASSERT_EQ(added, modelAdded);
            ASSERT_EQ(stored->position, expected->second.position);
        }
    }
    ASSERT_EQ(index.size(), model.size());
    for (std::uint64_t n = 0; n < 60000; n += 7) {
        const DiskStoreEntry* found = index.find(Key(n));
        const auto expected = model.find(Key(n));
        ASSERT_EQ(found != nullptr, expected != model.end()) << n;
        if (found) {
            EXPECT_EQ(found->position, expected->second.position) << n;
        }
    }
    std::vector<std::u16string> inOrder;
    index.forEachInKeyOrder([&](std::u16string_view key, const DiskStoreEntry& entry) {
        EXPECT_EQ(entry.position, model.at(std::u16string(key)).position);
        inOrder.emplace_back(key);
    });
    std::vector<std::u16string> expected;
    for (const auto& item : model)
        expected.push_back(item.first);
    EXPECT_EQ(inOrder, expected);

    index.eraseIf([](std::u16string_view key, const DiskStoreEntry&) { return key.size() % 2 == 0; });
    std::erase_if(model, [](const auto& item) { return item.first.size() % 2 == 0; });
    std::size_t visited = 0;
    index.forEach([&](std::u16string_view key, const DiskStoreEntry&) {
        EXPECT_TRUE(model.count(std::u16string(key)));
        ++visited;
    });
    EXPECT_EQ(visited, model.size());
    EXPECT_EQ(index.size(), model.size());
}

}  // namespace
