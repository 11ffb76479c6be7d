#include "scanner/store/RecordIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace {

using store_index::kNone;
using store_index::NumberTable;
using store_index::TextArena;
using store_index::TextBlocks;

TEST(TextArenaTest, TextsComeBackAsTheyWentIn)
{
    const std::wstring large(300000, L'k');  // larger than a block
    const std::wstring cases[] = {L"",
                                  L"http://127.0.0.1/a/b.html",
                                  L"caf\u00e9 \u00ff",
                                  L"\u0100 wide",
                                  L"\U0001F600 beyond the plane",
                                  std::wstring(1, L'\0') + L"after a nul",
                                  large,
                                  L"after the large one",
                                  L"0123456789abcdef0123456789abcdef",  // a digest: half a byte a character
                                  L"abc",
                                  L"0123456789ABCDEF",
                                  L"http://127.0.0.1/a/c.html",  // the folder of the second text
                                  L"http://127.0.0.1/a/\u0100.html",
                                  L"http://h\u0100st/dir/x",
                                  L"http://127.0.0.1/a/",
                                  L"ab/cd"};
    TextArena arena;
    std::vector<std::uint32_t> handles;
    for (const auto& text : cases)
        handles.push_back(arena.add(text));
    EXPECT_EQ(handles[0], 0u);
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        EXPECT_EQ(arena.text(handles[i]), cases[i]) << i;
        EXPECT_TRUE(arena.equals(handles[i], cases[i])) << i;
        EXPECT_EQ(arena.hash(handles[i]), TextArena::Hash(cases[i])) << i;
    }
    EXPECT_FALSE(arena.equals(handles[1], L"http://127.0.0.1/a/b.htm"));
    EXPECT_FALSE(arena.equals(handles[2], L"caf\u00e9 \u01ff"));  // not a byte's worth
    EXPECT_FALSE(arena.equals(handles[4], L"\U0001F601 beyond the plane"));
    EXPECT_FALSE(arena.equals(handles[8], L"0123456789abcdef0123456789abcdee"));
    EXPECT_FALSE(arena.equals(handles[9], L"abd"));
    EXPECT_FALSE(arena.equals(handles[11], L"http://127.0.0.2/a/c.html"));  // another folder
    EXPECT_FALSE(arena.equals(handles[11], L"http://127.0.0.1/a/d.html"));
}

// A text of bytes is told from one that differs in any single character,
// at any place of the run it is compared in, before and after its folder.
TEST(TextArenaTest, ByteTextsDifferingInOneCharacter)
{
    TextArena arena;
    for (const std::wstring folder : {L"", L"http://127.0.0.1/dir/"})
        for (std::size_t length = 1; length <= 20; ++length)
        {
            std::wstring text = folder;
            for (std::size_t i = 0; i < length; ++i)
                text += static_cast<wchar_t>(L'a' + i % 26);
            const std::uint32_t handle = arena.add(text);
            EXPECT_TRUE(arena.equals(handle, text)) << text;
            for (std::size_t at = 0; at < text.size(); ++at)
                for (const wchar_t other : {L'A', L'\u00e9', L'\u0161'})
                {
                    std::wstring changed = text;
                    changed[at] = other;
                    EXPECT_FALSE(arena.equals(handle, changed)) << text << " at " << at;
                }
        }
}

// Every other text in a folder of its own: the shared folders are many too.
TEST(TextArenaTest, FillsManyBlocks)
{
    const auto text = [](int n) {
        return L"http://127.0.0.1:18105/guides/" + (n % 2 ? std::to_wstring(n) + L"/" : L"") + L"page-" + std::to_wstring(n) + L".html";
    };
    TextArena arena;
    std::vector<std::uint32_t> handles;
    std::optional<TextBlocks> early;  // the first half's texts
    for (int n = 0; n < 40000; ++n)
    {
        if (n == 20000)
            early = arena.blocks();
        handles.push_back(arena.add(text(n)));
    }
    for (int n = 0; n < 40000; n += 997)
    {
        EXPECT_EQ(arena.text(handles[n]), text(n));
        EXPECT_TRUE(arena.equals(handles[n], text(n)));
    }
    EXPECT_GT(arena.memory(), std::size_t(1) << 20);
    arena.clear();
    EXPECT_EQ(arena.memory(), 0u);
    // The copy holds its blocks while the arena goes on and after it is cleared.
    for (int n = 0; n < 20000; n += 997)
        EXPECT_EQ(early->text(handles[n]), text(n));
}

// The table against a set, with hashes from a small range so that runs of
// colliding slots (wrapping round the end of the table) are erased from in
// every position.
TEST(NumberTableTest, RandomInsertsAndErasesOfCollidingHashes)
{
    for (const std::uint32_t hashes : {1u, 5u, 64u, 100000u})
    {
        std::mt19937 random(hashes);
        NumberTable table;
        std::map<std::uint32_t, std::uint32_t> model;  // number -> hash
        const auto hashOf = [&](std::uint32_t number) { return (number * 2654435761u) % hashes + 0xFFFFFFF0u; };
        // One home slot for all makes every lookup walk the whole run: fewer numbers then.
        const std::uint32_t numbers = hashes == 1 ? 150 : 3000;
        for (int step = 0; step < 20000; ++step)
        {
            const std::uint32_t number = random() % numbers;
            if (model.count(number))
            {
                table.erase(hashOf(number), number);
                model.erase(number);
            }
            else
            {
                table.insert(hashOf(number), number);
                model.emplace(number, hashOf(number));
            }
            if (step % 1000 == 0 || hashes == 1)
                for (std::uint32_t probe = 0; probe < numbers; ++probe)
                {
                    const std::uint32_t found = table.find(hashOf(probe), [&](std::uint32_t n) { return n == probe; });
                    ASSERT_EQ(found, model.count(probe) ? probe : kNone) << hashes << " " << step << " " << probe;
                }
        }
        EXPECT_EQ(table.size(), model.size());
        std::set<std::uint32_t> visited;
        table.forEach([&](std::uint32_t n) { visited.insert(n); });
        EXPECT_EQ(visited.size(), model.size());
    }
}

TEST(NumberTableTest, ReplaceKeepsTheSlot)
{
    NumberTable table;
    table.insert(7, 1);
    table.insert(7, 2);
    table.replace(7, 1, 3);
    EXPECT_EQ(table.find(7, [](std::uint32_t n) { return n == 3; }), 3u);
    EXPECT_EQ(table.find(7, [](std::uint32_t n) { return n == 1; }), kNone);
    EXPECT_EQ(table.size(), 2u);
}

// The order of the records with one text, as the index gives it.
std::vector<LONG> Chain(RecordIndex& index, const std::wstring& md5)
{
    std::vector<LONG> ids;
    for (const RecordIndex::Record* r = index.firstByMd5(md5); r; r = index.nextByMd5(*r))
        ids.push_back(r->m_nResourceId);
    return ids;
}

TEST(RecordIndexTest, LookupsByIdDigestAndKey)
{
    RecordIndex index;
    ASSERT_TRUE(index.add(5, L"d1", L"http://h/a"));
    ASSERT_TRUE(index.add(3, L"", L"http://h/b"));
    ASSERT_TRUE(index.add(9, L"d1", L""));
    EXPECT_EQ(index.add(3, L"d2", L"http://h/c"), nullptr);  // the id is there

    EXPECT_EQ(index.byId(3)->m_nResourceId, 3);
    EXPECT_EQ(index.byId(4), nullptr);
    EXPECT_EQ(index.firstByUri(L"http://h/b")->m_nResourceId, 3);
    EXPECT_EQ(index.firstByUri(L"http://h/c"), nullptr);
    EXPECT_EQ(index.firstByUri(L""), nullptr);
    EXPECT_EQ(index.firstByMd5(L""), nullptr);
    EXPECT_EQ(Chain(index, L"d1"), (std::vector<LONG>{5, 9}));
    EXPECT_EQ(index.text(index.byId(9)->m_md5), L"d1");
    EXPECT_EQ(index.byId(9)->m_md5, index.byId(5)->m_md5);  // one copy of the text
    EXPECT_EQ(index.text(index.byId(9)->m_uriKey), L"");
    EXPECT_EQ(index.ids(), (std::vector<LONG>{3, 5, 9}));
    EXPECT_EQ(index.byId(5)->m_nCacheSlot, -1);

    EXPECT_TRUE(index.remove(5));
    EXPECT_FALSE(index.remove(5));
    EXPECT_EQ(index.firstByUri(L"http://h/a"), nullptr);
    EXPECT_EQ(Chain(index, L"d1"), (std::vector<LONG>{9}));
    // The removed record's place is taken by the next.
    ASSERT_TRUE(index.add(-2, L"d1", L"http://h/a"));
    EXPECT_EQ(Chain(index, L"d1"), (std::vector<LONG>{9, -2}));
    EXPECT_EQ(index.firstByUri(L"http://h/a")->m_nResourceId, -2);
    EXPECT_EQ(index.ids(), (std::vector<LONG>{-2, 3, 9}));
    EXPECT_EQ(index.size(), 3u);

    index.clear();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.byId(3), nullptr);
    EXPECT_EQ(index.firstByMd5(L"d1"), nullptr);
}

// Adds and removes against a model of insertion-ordered lists per text.
TEST(RecordIndexTest, ChainsKeepInsertionOrderThroughRemovals)
{
    std::mt19937 random(29);
    RecordIndex index;
    std::map<LONG, std::wstring> texts;
    std::map<std::wstring, std::list<LONG>> chains;
    for (int step = 0; step < 20000; ++step)
    {
        const LONG id = static_cast<LONG>(random() % 2000) + 1;
        if (texts.count(id))
        {
            ASSERT_TRUE(index.remove(id));
            chains[texts[id]].remove(id);
            texts.erase(id);
        }
        else
        {
            const std::wstring md5 = L"digest-" + std::to_wstring(random() % 40);
            ASSERT_TRUE(index.add(id, md5, L"http://h/" + std::to_wstring(id)));
            texts[id] = md5;
            chains[md5].push_back(id);
        }
    }
    for (const auto& [md5, ids] : chains)
        EXPECT_EQ(Chain(index, md5), std::vector<LONG>(ids.begin(), ids.end())) << md5;
    for (const auto& [id, md5] : texts)
    {
        ASSERT_EQ(index.firstByUri(L"http://h/" + std::to_wstring(id))->m_nResourceId, id);
        EXPECT_EQ(index.text(index.byId(id)->m_md5), md5);
    }
    std::vector<LONG> ids;
    for (const auto& item : texts)
        ids.push_back(item.first);
    EXPECT_EQ(index.ids(), ids);
}

}  // namespace
