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

// Folders share their own folders: texts at every depth of one tree, the
// folders themselves, deeper trees than a text's parts go (stored whole
// from there), and texts that end one character before or after a folder.
TEST(TextArenaTest, FoldersOfFoldersAreSharedAtEveryDepth)
{
    std::vector<std::wstring> texts;
    for (const std::wstring host : {L"http://127.0.0.1:18105/", L"https://h\u0100st.invalid/", L"ab/"})
    {
        std::wstring folder = host;
        for (int level = 0; level < 40; ++level)
        {
            texts.push_back(folder);
            texts.push_back(folder + L"page-" + std::to_wstring(level) + L".html");
            texts.push_back(folder + L"\u20ac" + std::to_wstring(level));
            texts.push_back(folder.substr(0, folder.size() - 1));  // the folder without its '/'
            texts.push_back(folder + L"0123456789abcdef0123456789abcdef");  // a digest after a folder
            folder += L"level" + std::to_wstring(level % 3) + L"/";
        }
        texts.push_back(folder + L"/");  // an empty level
        texts.push_back(folder + L"//x");
    }
    texts.push_back(std::wstring(40, L'/'));
    texts.push_back(L"/");
    texts.push_back(L"x/");
    TextArena arena;
    std::vector<std::uint32_t> handles;
    for (const std::wstring& text : texts)
        handles.push_back(arena.add(text));
    const TextBlocks copy = arena.blocks();
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ(arena.text(handles[i]), texts[i]) << i;
        EXPECT_EQ(copy.text(handles[i]), texts[i]) << i;
        EXPECT_TRUE(arena.equals(handles[i], texts[i])) << i;
        EXPECT_EQ(arena.hash(handles[i]), TextArena::Hash(texts[i])) << i;
        // Every other text is told apart, whatever part of it differs.
        for (std::size_t j = 0; j < texts.size(); j += 7)
            EXPECT_EQ(arena.equals(handles[i], texts[j]), texts[j] == texts[i]) << i << " " << j;
        std::wstring changed = texts[i];
        changed[changed.size() / 2] ^= 1;
        EXPECT_FALSE(arena.equals(handles[i], changed)) << i;
    }
    // A text equal to a folder shared before is that folder's copy.
    EXPECT_EQ(arena.add(texts[0]), handles[0]);
    EXPECT_EQ(arena.add(L"http://127.0.0.1:18105/level0/level1/"), arena.add(L"http://127.0.0.1:18105/level0/level1/"));
}

// An address's copy holds what differs from its site's other addresses:
// pages each in a folder of its own, of one host among many, take a few
// bytes more than their last two levels.
TEST(TextArenaTest, AddressesTakeLittleMoreThanTheirLastLevels)
{
    constexpr int kAddresses = 40000;
    TextArena arena;
    std::size_t own = 0;  // the characters of the last two levels
    for (int n = 0; n < kAddresses; ++n)
    {
        const std::wstring levels = L"topic-" + std::to_wstring(n) + L"/page-" + std::to_wstring(n % 7) + L".html";
        own += levels.size();
        const std::wstring address = L"http://www" + std::to_wstring(n % 600) + L".vendor.invalid/" + levels;
        EXPECT_TRUE(arena.equals(arena.add(address), address));
    }
    // A byte a character, eight of header and folder for each level, the
    // hosts once, a 256 KiB block partly filled and the folders' table
    // (eight bytes a slot, at most two and a half a folder).
    EXPECT_LT(arena.memory(), own + 16 * kAddresses + 600 * 40 + (std::size_t(1) << 18) + 20 * (kAddresses + 600));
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
