#include "scanner/report/TextKeyMap.h"

#include <gtest/gtest.h>

#include "platform/core/TextConv.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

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

// Keys lent by shared texts (a build's targets) are found and walked like
// the map's own, the texts are held until ownKeys copies the keys, and
// after it the texts go with their last holder while the keys stay.
TEST(TextKeyMapTest, KeysLentBySharedTextsBecomeTheMapsOwn)
{
    const std::size_t pooled = SharedText::poolSize();
    TextKeyMap<int> map;
    std::vector<std::u16string> keys;
    {
        std::vector<SharedText> texts;
        for (int n = 0; n < 3000; ++n)
        {
            keys.push_back(u"http://127.0.0.1/lent/" + std::u16string(1, static_cast<char16_t>(u'a' + n % 26)) +
                           std::u16string(n % 5, u'q') + std::u16string(1, static_cast<char16_t>(0x4E00 + n)));
            texts.push_back(SharedText::fromUtf16(keys.back()));
        }
        const SharedText other = SharedText::fromUtf16(u"not the key");
        for (int n = 0; n < 3000; ++n)
        {
            // Every third is given a text that is not its key: that one is copied.
            auto [entry, added] = map.try_emplace(keys[n], n % 3 == 2 ? &other : &texts[n]);
            ASSERT_TRUE(added);
            entry->second = n;
            EXPECT_EQ(entry->first.chars == texts[n].utf16().data(), n % 3 != 2);
            EXPECT_EQ(entry->first.utf16(), keys[n]);
        }
        map.erase(*map.find(keys[0]));
        EXPECT_EQ(map.find(keys[0]), nullptr);
        texts.clear();
        // The map holds the texts of its lent keys (but the erased one's).
        EXPECT_EQ(SharedText::poolSize(), pooled + 1 + 1999);
        map.ownKeys();
        EXPECT_EQ(SharedText::poolSize(), pooled + 1);
    }
    EXPECT_EQ(SharedText::poolSize(), pooled);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::find(keys.begin(), keys.end(), u"http://127.0.0.1/lent/a\u4E00"));
    ASSERT_EQ(map.size(), keys.size());
    std::size_t at = 0;
    for (const auto& entry : map)
    {
        EXPECT_FALSE(entry.first.lent);
        EXPECT_EQ(entry.first.utf16(), keys[at++]);
    }
    for (const std::u16string& key : keys)
        ASSERT_NE(map.find(key), nullptr) << at;
}

// The map's own keys are kept in fewer bytes than their units, yet each is
// found, given back and ordered as the units it was made of: texts of every
// width, lone surrogates (which no UTF-8 text holds) and the units beyond
// U+D000, whose order differs from that of the code points.
TEST(TextKeyMapTest, OwnKeysComeBackAsTheirUnitsInTheirUnitsOrder)
{
    const std::vector<std::u16string> keys = {
        u"http://127.0.0.1/a", u"http://127.0.0.1/a/", u"http://127.0.0.1/\u00E9t\u00E9", u"http://127.0.0.1/\u0800",
        u"http://127.0.0.1/\u4E2D\u6587", u"http://127.0.0.1/\uD7FF", u"http://127.0.0.1/\uE000",
        u"http://127.0.0.1/\uFFFD", u"http://127.0.0.1/\U0001F600", u"http://127.0.0.1/\U0010FFFF",
        std::u16string(u"http://127.0.0.1/") + char16_t(0xD800), std::u16string(u"http://127.0.0.1/") + char16_t(0xDFFF),
        std::u16string(u"http://127.0.0.1/") + char16_t(0xD83D) + u"x", std::u16string(1, char16_t(0xDC00)) + char16_t(0xD800),
        u"", u"\u00FF", u"\u0100", u"z"};
    TextKeyMap<std::size_t> map;
    for (std::size_t n = 0; n < keys.size(); ++n)
    {
        auto [entry, added] = map.try_emplace(keys[n]);
        ASSERT_TRUE(added) << n;
        entry->second = n;
        EXPECT_FALSE(entry->first.lent);
        EXPECT_EQ(entry->first.utf16(), keys[n]) << n;
        EXPECT_TRUE(entry->first == std::u16string_view(keys[n])) << n;
        EXPECT_EQ(entry->first.wide(), kirva::Utf16ToWide(keys[n])) << n;
    }
    for (std::size_t n = 0; n < keys.size(); ++n)
    {
        const auto* found = map.find(keys[n]);
        ASSERT_NE(found, nullptr) << n;
        EXPECT_EQ(found->second, n);
        EXPECT_FALSE(map.try_emplace(keys[n]).second) << n;
        // A key that only begins or ends alike is another key.
        EXPECT_EQ(map.find(keys[n] + u"!"), nullptr) << n;
        if (!keys[n].empty())
        {
            EXPECT_EQ(map.find(keys[n].substr(0, keys[n].size() - 1) + u"!"), nullptr) << n;
        }
    }
    std::vector<std::u16string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());  // by code units
    std::size_t at = 0;
    for (const auto& entry : map)
        EXPECT_EQ(entry.first.utf16(), sorted[at++]);
    EXPECT_EQ(at, sorted.size());
}

// A key is equal to a wide text of the same code points only.
TEST(TextKeyMapTest, KeysAreComparedWithWideTexts)
{
    TextKeyMap<int> map;
    const SharedText lent = SharedText::fromUtf16(u"http://127.0.0.1/lent\U0001F600");
    const auto* own = map.try_emplace(u"http://127.0.0.1/own\U0001F600\u00E9").first;
    const auto* borrowed = map.try_emplace(lent.utf16(), &lent).first;
    ASSERT_TRUE(borrowed->first.lent);
    EXPECT_TRUE(own->first == std::wstring_view(L"http://127.0.0.1/own\U0001F600\u00E9"));
    EXPECT_TRUE(borrowed->first == std::wstring_view(L"http://127.0.0.1/lent\U0001F600"));
    for (const wchar_t* other : {L"http://127.0.0.1/own\U0001F600", L"http://127.0.0.1/own\U0001F600\u00E9x",
                                 L"http://127.0.0.1/own\U0001F601\u00E9", L""})
        EXPECT_FALSE(own->first == std::wstring_view(other)) << other;
    EXPECT_FALSE(borrowed->first == std::wstring_view(L"http://127.0.0.1/lent"));
}

}  // namespace
