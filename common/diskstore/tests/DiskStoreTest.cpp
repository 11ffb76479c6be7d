#include "common/diskstore/DiskStore.h"

#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string kSignature = "KIRVA_Data_Store_v100";

struct Entry
{
    std::int64_t position;
    std::uint32_t capacity;
    std::uint32_t size;
    bool operator==(const Entry&) const = default;
};
struct Block
{
    std::uint32_t position;
    std::uint32_t capacity;
    bool operator==(const Block&) const = default;
};

// The index as the file holds it, read independently of the store's code.
struct FileIndex
{
    std::int64_t position = 0;
    std::map<std::wstring, Entry> entries;
    std::vector<Block> freeBlocks;
};

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class T>
T At(const std::string& bytes, std::size_t& at)
{
    T v;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    at += sizeof v;
    return v;
}

std::int64_t IndexPositionField(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string header(29, '\0');
    in.read(header.data(), 29);
    std::size_t at = 21;
    return At<std::int64_t>(header, at);
}

// Reads from the index position to the end only (stores may be sparse and huge).
FileIndex ReadIndex(const std::string& path)
{
    FileIndex index;
    index.position = IndexPositionField(path);
    std::ifstream in(path, std::ios::binary);
    in.seekg(index.position);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t at = 0;
    for (std::uint32_t n = At<std::uint32_t>(bytes, at); n > 0; --n) {
        std::u16string key(At<std::uint32_t>(bytes, at), u'\0');
        std::memcpy(key.data(), bytes.data() + at, key.size() * 2);
        at += key.size() * 2;
        Entry e{};
        e.position = At<std::int64_t>(bytes, at);
        e.capacity = At<std::uint32_t>(bytes, at);
        e.size = At<std::uint32_t>(bytes, at);
        index.entries[kirva::Utf16ToWide(key)] = e;
    }
    for (std::uint32_t n = At<std::uint32_t>(bytes, at); n > 0; --n) {
        Block b{};
        b.position = At<std::uint32_t>(bytes, at);
        b.capacity = At<std::uint32_t>(bytes, at);
        index.freeBlocks.push_back(b);
    }
    EXPECT_EQ(at, bytes.size()) << "the index runs to the end of the file";
    return index;
}

std::string Pattern(std::size_t size, char seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i % 23);
    return s;
}

std::string ReadValue(DiskStore& store, const CStdStr& key)
{
    DWORD size = 0;
    if (!store.getSize(key, size))
        return "<missing>";
    std::string value(size, '\0');
    DWORD room = size;
    EXPECT_EQ(store.read(key, value.data(), room), size);
    return value;
}

// Lets files grow to `bytes` only while it lives (writes past it fail
// instead of raising SIGXFSZ); the old limit comes back afterwards.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(std::size_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit tight = m_old;
        tight.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
};

class DiskStoreTest : public ::testing::Test
{
protected:
    void write(DiskStore& store, const CStdStr& key, const std::string& value)
    {
        ASSERT_EQ(store.write(key, value.data(), static_cast<DWORD>(value.size())), value.size()) << kirva::WideToUtf8(key);
    }
    kirva::testing::TempHome m_home;
    const std::string m_path = m_home.path() + "/site.xkvt";
    const CStdStr m_widePath = kirva::AnsiToWide(m_path);
};

}  // namespace

TEST_F(DiskStoreTest, LayoutOfBlocksAndReuseOfFreedOnes)
{
    DiskStore store(1.5);
    ASSERT_TRUE(store.open(m_widePath));
    EXPECT_EQ(FileBytes(m_path), kSignature + std::string(8, '\0'));

    write(store, L"page", Pattern(100, 'a'));
    std::string file = FileBytes(m_path);
    ASSERT_EQ(file.size(), 29u + 151u);
    EXPECT_EQ(file.substr(29, 100), Pattern(100, 'a'));
    EXPECT_EQ(file.substr(129), std::string(51, 'S'));

    write(store, L"page", Pattern(140, 'b'));  // fits its block of 151
    file = FileBytes(m_path);
    EXPECT_EQ(file.substr(29, 140), Pattern(140, 'b'));
    EXPECT_EQ(file.substr(169, 11), std::string(11, 'S'));

    write(store, L"page", Pattern(160, 'c'));  // frees (29, 151), appends 241 at 180
    file = FileBytes(m_path);
    ASSERT_EQ(file.size(), 180u + 241u);
    EXPECT_EQ(file.substr(180, 160), Pattern(160, 'c'));
    EXPECT_EQ(file.substr(340), std::string(81, 'S'));

    write(store, L"big", Pattern(120, 'd'));    // R = 181: appended at 421
    write(store, L"small", Pattern(50, 'e'));   // R = 76: takes the free block at 29
    file = FileBytes(m_path);
    EXPECT_EQ(file.substr(29, 50), Pattern(50, 'e'));
    EXPECT_EQ(file.substr(79, 90), Pattern(140, 'b').substr(50)) << "no padding in a reused block";
    store.remove(L"big");
    store.close();

    const FileIndex index = ReadIndex(m_path);
    EXPECT_EQ(index.position, 421 + 181);
    const std::map<std::wstring, Entry> expected = {{L"page", {180, 241, 160}}, {L"small", {29, 151, 50}}};
    EXPECT_EQ(index.entries, expected);
    EXPECT_EQ(index.freeBlocks, (std::vector<Block>{{421, 181}}));
}

TEST_F(DiskStoreTest, ReopenKeepsKeysAndFreeBlocksAndAppendsAtTheOldIndex)
{
    {
        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath));
        write(store, L"a", Pattern(10, 'a'));
        write(store, L"b", Pattern(20, 'b'));
        write(store, L"c", Pattern(30, 'c'));
        store.remove(L"b");
    }
    const FileIndex before = ReadIndex(m_path);
    EXPECT_EQ(before.freeBlocks, (std::vector<Block>{{29 + 16, 31}}));

    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    EXPECT_EQ(ReadValue(store, L"a"), Pattern(10, 'a'));
    EXPECT_EQ(ReadValue(store, L"c"), Pattern(30, 'c'));
    EXPECT_EQ(ReadValue(store, L"b"), "<missing>");
    write(store, L"reuses", Pattern(20, 'r'));  // R = 31 fits the freed block
    write(store, L"appends", Pattern(40, 'p'));
    store.close();

    const FileIndex after = ReadIndex(m_path);
    EXPECT_EQ(after.entries.at(L"reuses").position, 29 + 16);
    EXPECT_EQ(after.entries.at(L"appends").position, before.position);
    EXPECT_TRUE(after.freeBlocks.empty());
}

TEST_F(DiskStoreTest, ReadsEnumerationAndClosedStore)
{
    kirva::testing::LogCapture log;
    DiskStore store;
    CStdStr key;
    DWORD size = 0;
    char room[8];
    DWORD roomSize = sizeof room;
    EXPECT_EQ(store.read(L"x", room, roomSize), 0u);
    EXPECT_TRUE(log.containsError(L"DiskStore::CSI::read() - read called on closed file."));
    EXPECT_EQ(store.write(L"x", "1", 1), 0u);
    EXPECT_TRUE(log.containsError(L"DiskStore::CSI::write() - write called on closed file."));

    ASSERT_TRUE(store.open(m_widePath));
    EXPECT_FALSE(store.nextKey(key, size)) << "no enumeration begun";
    write(store, L"b", Pattern(30, 'b'));
    write(store, L"a", Pattern(10, 'a'));
    write(store, L"c", Pattern(20, 'c'));
    write(store, L"b", Pattern(90, 'B'));  // moves behind c

    EXPECT_EQ(store.read(L"b", room, roomSize), 0u);
    EXPECT_EQ(roomSize, 90u) << "a small buffer gets the stored size";
    EXPECT_EQ(store.read(L"nothing", room, roomSize), 0u);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Invalid key passed to DiskStore::CSI::read(): nothing"));

    // The start of an entry: as much as the room holds, with the stored size.
    struct StartCase
    {
        const wchar_t* key;
        DWORD room;
        std::string bytes;
        DWORD size;
    };
    char start[16];
    for (const StartCase& c : {StartCase{L"b", 8, Pattern(90, 'B').substr(0, 8), 90},
                               StartCase{L"a", 16, Pattern(10, 'a'), 10}, StartCase{L"nothing", 16, "", 0}}) {
        DWORD stored = 0;
        const DWORD got = store.readStart(c.key, start, c.room, stored);
        EXPECT_EQ(std::string(start, got), c.bytes) << kirva::WideToUtf8(c.key);
        EXPECT_EQ(stored, c.size) << kirva::WideToUtf8(c.key);
    }

    store.beginEnumeration();
    std::vector<std::pair<CStdStr, DWORD>> walked;
    while (store.nextKey(key, size))
        walked.emplace_back(key, size);
    const std::vector<std::pair<CStdStr, DWORD>> inFileOrder = {{L"a", 10}, {L"c", 20}, {L"b", 90}};
    EXPECT_EQ(walked, inFileOrder);
    EXPECT_FALSE(store.nextKey(key, size));
}

// Keys of every length (a record's, a report node's, long and wide ones)
// come back whole and in the file's order, each enumeration alike, one made
// after a change with the change.
TEST_F(DiskStoreTest, EnumerationGivesEveryKeyWholeInFileOrder)
{
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    std::vector<std::pair<CStdStr, DWORD>> written;
    for (int n = 0; n < 300; ++n)
    {
        CStdStr key = n % 3 == 0 ? kirva::fmt::Wide(L"%d", n) : kirva::fmt::Wide(L"rn(%d)", n);
        if (n % 7 == 0)
            key += CStdStr(static_cast<std::size_t>(n), L'k');
        if (n % 11 == 0)
            key += L"\u00e9\U0001F600";
        write(store, key, Pattern(static_cast<std::size_t>(n % 17 + 1), 'v'));
        written.emplace_back(key, static_cast<DWORD>(n % 17 + 1));
    }
    const auto walk = [&store] {
        std::vector<std::pair<CStdStr, DWORD>> walked;
        store.beginEnumeration();
        CStdStr key;
        DWORD size = 0;
        while (store.nextKey(key, size))
            walked.emplace_back(key, size);
        EXPECT_FALSE(store.nextKey(key, size));
        return walked;
    };
    EXPECT_EQ(walk(), written);
    EXPECT_EQ(walk(), written);
    write(store, L"last", Pattern(5, 'l'));
    written.emplace_back(L"last", 5);
    EXPECT_EQ(walk(), written);
}

TEST_F(DiskStoreTest, RefusesDamagedFiles)
{
    struct Case
    {
        const char* name;
        std::string content;
        const wchar_t* error;
    };
    auto withPosition = [](std::int64_t position, const std::string& rest) {
        std::string bytes = kSignature;
        bytes.append(reinterpret_cast<const char*>(&position), 8);
        return bytes + rest;
    };
    const Case cases[] = {
        {"signature", "KIRVA_Data_Store_v099" + std::string(8, '\0'), L"DiskStore::CSI::open() - Invalid file content"},
        {"short", kSignature + std::string(2, '\0'), L"DiskStore::CSI::open() - Invalid file content"},
        {"position past the end", withPosition(500, std::string(10, 'S')), L"Corrupted cache file! "},
        {"truncated index", withPosition(29, std::string("\x05\0\0\0\x01\0\0\0", 8)),
         L"Exception thrown while trying to load index! "},
        {"stale index without journal", withPosition(0, std::string(40, 'S')), L"Corrupted cache file! "},
    };
    for (const auto& c : cases) {
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << c.content;
        kirva::testing::LogCapture log;
        DiskStore store;
        EXPECT_FALSE(store.open(m_widePath)) << c.name;
        EXPECT_TRUE(log.containsError(c.error)) << c.name;
        EXPECT_EQ(store.write(L"k", "v", 1), 0u) << "refused stores stay closed";
        EXPECT_EQ(FileBytes(m_path), c.content) << "a refused file is left alone";
    }
}

TEST_F(DiskStoreTest, EntriesOutsideTheDataAreDropped)
{
    {
        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath));
        write(store, L"good", Pattern(10, 'g'));
        write(store, L"bad", Pattern(10, 'x'));
    }
    // Point "bad" (the first entry in key order) past the index.
    std::string bytes = FileBytes(m_path);
    const FileIndex index = ReadIndex(m_path);
    const std::size_t badPosition = static_cast<std::size_t>(index.position) + 4 + 4 + 6;
    const std::int64_t farAway = 1 << 20;
    std::memcpy(bytes.data() + badPosition, &farAway, 8);
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << bytes;

    kirva::testing::LogCapture log;
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    EXPECT_EQ(ReadValue(store, L"bad"), "<missing>");
    EXPECT_EQ(ReadValue(store, L"good"), Pattern(10, 'g'));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"that lie outside the data:\nbad\n"));
}

namespace {

struct CraftedEntry
{
    const char16_t* key;
    Entry entry;
};

// A store file with the given data after the header and the index exactly as
// listed (duplicates and all), as a damaged or hostile file may hold it.
std::string CraftedStore(const std::string& data, const std::vector<CraftedEntry>& entries, const std::vector<Block>& blocks)
{
    auto raw = [](std::string& out, const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    std::string bytes = kSignature;
    raw(bytes, std::int64_t(29 + data.size()));
    bytes += data;
    raw(bytes, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [key, entry] : entries) {
        const std::u16string k = key;
        raw(bytes, static_cast<std::uint32_t>(k.size()));
        bytes.append(reinterpret_cast<const char*>(k.data()), 2 * k.size());
        raw(bytes, entry.position);
        raw(bytes, entry.capacity);
        raw(bytes, entry.size);
    }
    raw(bytes, static_cast<std::uint32_t>(blocks.size()));
    for (const auto& block : blocks) {
        raw(bytes, block.position);
        raw(bytes, block.capacity);
    }
    return bytes;
}

}  // namespace

// Blocks from 29: good (20 bytes), dup (20, then 20 of a second dup), a sound
// free block of 40 up to the index at 129. The index also lists entries that
// do not fit and free blocks that overlap live data or another free block.
TEST_F(DiskStoreTest, DamagedIndexIsReadWithoutRewritingAndNeverHandsOutLiveBlocks)
{
    const std::string data = Pattern(10, 'g') + std::string(10, 'S') + Pattern(10, 'A') + std::string(10, 'S') +
                             Pattern(10, 'B') + std::string(10, 'S') + std::string(40, 'F');
    const std::string crafted = CraftedStore(data,
                                             {{u"dup", {49, 20, 10}},
                                              {u"dup", {69, 20, 10}},
                                              {u"good", {29, 20, 10}},
                                              {u"inHeader", {10, 10, 5}},
                                              {u"pastTheEnd", {1000, 10, 5}},
                                              {u"tooLarge", {29, 5, 10}}},
                                             {{35, 18}, {89, 40}, {95, 25}});
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << crafted;
    {
        kirva::testing::LogCapture log;
        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath));
        EXPECT_EQ(ReadValue(store, L"good"), Pattern(10, 'g'));
        EXPECT_EQ(ReadValue(store, L"dup"), Pattern(10, 'A'));
        for (const wchar_t* key : {L"inHeader", L"pastTheEnd", L"tooLarge"})
            EXPECT_EQ(ReadValue(store, key), "<missing>") << kirva::WideToUtf8(key);
        store.remove(L"absent");
        std::vector<CStdStr> warnings;
        for (const auto& record : log.records())
            if (record.level == kirva::log::WARNING)
                warnings.push_back(record.text);
        ASSERT_EQ(warnings.size(), 3u);
        EXPECT_NE(warnings[0].find(L"lists 1 keys more than once; the first entry of each is kept:\ndup\n"),
                  std::wstring::npos);
        EXPECT_NE(warnings[1].find(L"dropped 3 entries of " + m_widePath +
                                   L" that lie outside the data:\ninHeader\npastTheEnd\ntooLarge\n"),
                  std::wstring::npos);
        EXPECT_NE(warnings[2].find(L"dropped 2 free blocks of " + m_widePath +
                                   L" that overlap stored data or each other:\n35 (18 bytes)\n95 (25 bytes)\n"),
                  std::wstring::npos);
    }
    EXPECT_EQ(FileBytes(m_path), crafted) << "a session that only reads leaves the file alone";

    {
        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath));
        write(store, L"new", Pattern(10, 'n'));  // needs 16 bytes: only the sound block may serve
        EXPECT_EQ(ReadValue(store, L"good"), Pattern(10, 'g'));
        EXPECT_EQ(ReadValue(store, L"dup"), Pattern(10, 'A'));
    }
    const FileIndex index = ReadIndex(m_path);
    EXPECT_EQ(index.entries.at(L"new"), (Entry{89, 40, 10}));
    EXPECT_EQ(index.entries.at(L"good"), (Entry{29, 20, 10}));
    EXPECT_EQ(index.entries.size(), 3u);
    EXPECT_TRUE(index.freeBlocks.empty());
}

// A large index whose free list names live blocks throughout: every one is
// refused, and writes that follow leave every live entry intact.
TEST_F(DiskStoreTest, LargeHostileFreeListIsRefused)
{
    constexpr int kEntries = 20000;
    std::string data;
    std::vector<std::u16string> keys;
    std::vector<CraftedEntry> entries;
    std::vector<Block> blocks;
    keys.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        data += Pattern(16, static_cast<char>('a' + i % 20));
        keys.push_back(u"k" + kirva::WideToUtf16(std::to_wstring(100000 + i)));
        entries.push_back({keys.back().c_str(), {29 + 16 * i, 16, 16}});
        blocks.push_back({static_cast<std::uint32_t>(29 + 16 * i + 8), 16});
    }
    data += std::string(8, 'S');  // the last block ends inside the data
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << CraftedStore(data, entries, blocks);
    kirva::testing::LogCapture log;
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, kirva::fmt::Wide(L"dropped %d free blocks of ", kEntries)));
    for (int i = 0; i < 100; ++i)
        write(store, L"new" + std::to_wstring(i), Pattern(8, 'z'));
    for (int i = 0; i < kEntries; ++i)
        ASSERT_EQ(ReadValue(store, kirva::Utf16ToWide(keys[i])), Pattern(16, static_cast<char>('a' + i % 20))) << i;
}

// The old fault: a checkpointed index that later appends overwrote, left
// behind by a process that ended without closing.
TEST_F(DiskStoreTest, WriterThatEndsWithoutClosingLosesNothing)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DiskStore store;
        bool ok = store.open(m_widePath);
        ok = ok && store.write(L"a", Pattern(100, 'a').data(), 100) == 100;
        ok = ok && store.write(L"b", Pattern(100, 'b').data(), 100) == 100;
        ok = ok && store.flushIndex();
        ok = ok && store.write(L"c", Pattern(300, 'c').data(), 300) == 300;  // over the saved index
        ok = ok && store.write(L"a", Pattern(120, 'A').data(), 120) == 120;  // in place
        store.remove(L"b");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(IndexPositionField(m_path), 0) << "the overwritten index is marked stale";

    kirva::testing::LogCapture log;
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    EXPECT_EQ(ReadValue(store, L"a"), Pattern(120, 'A'));
    EXPECT_EQ(ReadValue(store, L"b"), "<missing>");
    EXPECT_EQ(ReadValue(store, L"c"), Pattern(300, 'c'));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"was not closed; its last changes were recovered."));
    EXPECT_NE(IndexPositionField(m_path), 0) << "the recovered index is saved at once";
    EXPECT_NE(::access((m_path + "-journal").c_str(), F_OK), 0);
    write(store, L"d", Pattern(100, 'd'));  // takes the block b left free
    store.close();
    EXPECT_EQ(ReadIndex(m_path).entries.at(L"d").position, 29 + 151);
}

namespace {

// Operations of the killed writer: new keys, rewrites in place and by moving,
// removals, and a checkpoint now and then.
struct Op
{
    enum Kind { Write, Remove, Checkpoint } kind;
    std::wstring key;
    int version = 0;
    std::size_t size = 0;
};

Op MakeOp(int round, int i)
{
    const auto key = [round](int n) { return L"r" + std::to_wstring(round) + L"-" + std::to_wstring(n); };
    if (i % 50 == 49)
        return {Op::Checkpoint, {}};
    if (i % 5 == 4 && i > 10)
        return {Op::Write, key(i - 7), i, 900};  // fits the first block (sizes from 1000)
    if (i % 5 == 3 && i > 10)
        return {Op::Write, key(i - 6), i, 20000};
    if (i % 7 == 6 && i > 10)
        return {Op::Remove, key(i - 9)};
    return {Op::Write, key(i), i, 1000 + static_cast<std::size_t>(i * 37 % 9000)};
}

std::string Content(const std::wstring& key, int version, std::size_t size)
{
    std::string s(size, '\0');
    std::uint32_t x = static_cast<std::uint32_t>(version * 2654435761u + key.size());
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

using Model = std::map<std::wstring, std::pair<int, std::size_t>>;

void Apply(Model& model, const Op& op)
{
    if (op.kind == Op::Write)
        model[op.key] = {op.version, op.size};
    else if (op.kind == Op::Remove)
        model.erase(op.key);
}

std::map<std::wstring, std::string> ReadAll(DiskStore& store)
{
    std::map<std::wstring, std::string> all;
    store.beginEnumeration();
    CStdStr key;
    DWORD size = 0;
    while (store.nextKey(key, size))
        all[key] = ReadValue(store, key);
    return all;
}

// Runs `work` in a child process, which calls its `done(n)` after each
// operation n; the child is killed once `reports` operations are done and
// `wait` more microseconds have passed. The last n reported, or why the
// child ended on its own (as a failure of the test).
struct Killed
{
    int last = -1;
    std::string failure;
};

Killed KillWriterAfter(int reports, useconds_t wait, const std::function<void(const std::function<void(int)>&)>& work)
{
    Killed killed;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        killed.failure = "no pipe";
        return killed;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        work([fd = pipeFds[1]](int n) {
            if (::write(fd, &n, sizeof n) != sizeof n)
                ::_exit(3);
        });
        ::_exit(4);
    }
    ::close(pipeFds[1]);
    for (int count = 0; child > 0 && count < reports && ::read(pipeFds[0], &killed.last, sizeof killed.last) ==
                                                              sizeof killed.last;)
        ++count;
    ::usleep(wait);
    int status = 0;
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(pipeFds[0]);
    if (child < 0 || !WIFSIGNALED(status))
        killed.failure = "writer failed on its own: " + std::to_string(WEXITSTATUS(status));
    return killed;
}

bool Matches(const std::map<std::wstring, std::string>& stored, const Model& model)
{
    if (stored.size() != model.size())
        return false;
    for (const auto& [key, value] : model) {
        const auto it = stored.find(key);
        if (it == stored.end() || it->second != Content(key, value.first, value.second))
            return false;
    }
    return true;
}

}  // namespace

TEST_F(DiskStoreTest, KilledWriterLosesAtMostTheUnfinishedOperation)
{
    std::map<std::wstring, std::string> survivors;
    for (int round = 0; round < 4; ++round) {
        const Killed killed =
            KillWriterAfter(151 + 40 * round, static_cast<useconds_t>(round * 300), [&](const auto& done) {
                DiskStore store;
                if (!store.open(m_widePath))
                    ::_exit(1);
                for (int i = 0;; ++i) {
                    const Op op = MakeOp(round, i);
                    if (op.kind == Op::Checkpoint)
                        store.flushIndex();
                    else if (op.kind == Op::Remove)
                        store.remove(op.key);
                    else {
                        const std::string value = Content(op.key, op.version, op.size);
                        if (store.write(op.key, value.data(), static_cast<DWORD>(value.size())) != value.size())
                            ::_exit(2);
                    }
                    done(i);
                }
            });
        ASSERT_EQ(killed.failure, "");
        const int done = killed.last;

        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath)) << "round " << round;
        auto stored = ReadAll(store);
        std::map<std::wstring, std::string> ofThisRound;
        const std::wstring prefix = L"r" + std::to_wstring(round) + L"-";
        for (auto it = stored.begin(); it != stored.end();) {
            if (it->first.starts_with(prefix)) {
                ofThisRound.insert(*it);
                it = stored.erase(it);
            } else {
                ++it;
            }
        }
        EXPECT_EQ(stored, survivors) << "earlier rounds are untouched";

        // Some prefix of the operations, at least all that were reported done,
        // or that prefix without the key whose in-place rewrite was cut short.
        Model model;
        for (int i = 0; i <= done; ++i)
            Apply(model, MakeOp(round, i));
        bool found = false;
        for (int n = done + 1; n < done + 2000 && !found; ++n) {
            const Op next = MakeOp(round, n);
            Model cut = model;
            if (next.kind == Op::Write)
                cut.erase(next.key);
            found = Matches(ofThisRound, model) || Matches(ofThisRound, cut);
            Apply(model, next);
        }
        EXPECT_TRUE(found) << "round " << round << ": no prefix of the operations matches after op " << done;
        for (auto& kept : ofThisRound)
            survivors.insert(kept);
    }
}

TEST_F(DiskStoreTest, FailedWriteLeavesNoEntry)
{
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    write(store, L"before", Pattern(100, 'b'));

    kirva::testing::LogCapture log;
    {
        // The file grows by a few bytes only, so that the next append fails.
        const FileSizeLimit limit(FileBytes(m_path).size() + 50);
        const std::string big = Pattern(1000, 'x');
        EXPECT_EQ(store.write(L"failed", big.data(), 1000), 0u);
    }

    EXPECT_TRUE(log.containsError(L"DiskStore::CSI::write() - Failed to write failed:"));
    DWORD size = 0;
    EXPECT_FALSE(store.getSize(L"failed", size));
    // The failure is kept for the store's owner, whatever later writes do.
    EXPECT_EQ(store.writeError(), EFBIG);
    write(store, L"after", Pattern(10, 'a'));
    EXPECT_EQ(store.writeError(), EFBIG);
    store.close();
    const FileIndex index = ReadIndex(m_path);
    EXPECT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(index.entries.at(L"after").position, 29 + 151) << "the failed append reserved nothing";
}

// A rewrite aside goes to another block and frees its old one only once it
// is in: a failed one (the file may not grow) leaves the value it had, where
// a rewrite in place would have removed the key first.
TEST_F(DiskStoreTest, FailedRewriteAsideKeepsTheOldValue)
{
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    const std::string old = Pattern(1000, 'o');
    write(store, L"page", old);
    store.flushIndex();

    kirva::testing::LogCapture log;
    {
        const FileSizeLimit limit(FileBytes(m_path).size() + 50);
        const std::string smaller = Pattern(900, 'n');
        EXPECT_EQ(store.writeAside(L"page", smaller.data(), 900), 0u);
    }
    EXPECT_EQ(ReadValue(store, L"page"), old);
    store.close();
    DiskStore again;
    ASSERT_TRUE(again.open(m_widePath));
    EXPECT_EQ(ReadValue(again, L"page"), old);
}

// A writer killed at any moment while it rewrites every key aside, smaller
// (as the end of a scan rewrites its records), leaves each key whole: its old
// value or its new one, never none. The values are large, so that most kills
// land in the middle of a copy.
TEST_F(DiskStoreTest, KilledRewritesAsideLeaveEveryKeyWhole)
{
    constexpr int kKeys = 24;
    const auto oldSize = [](int n) { return std::size_t{1} << 21 | static_cast<std::size_t>(n) * 4096; };
    const auto newSize = [](int n) { return std::size_t{3} << 19 | static_cast<std::size_t>(n) * 4096; };
    const auto key = [](int n) { return L"k" + std::to_wstring(n); };
    {
        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath));
        for (int n = 0; n < kKeys; ++n) {
            const std::string value = Content(key(n), 0, oldSize(n));
            ASSERT_EQ(store.write(key(n), value.data(), static_cast<DWORD>(value.size())), value.size());
        }
        store.close();
    }
    for (int round = 1; round <= 6; ++round) {
        const Killed killed = KillWriterAfter(2 * round, static_cast<useconds_t>(round * 70), [&](const auto& done) {
            std::vector<std::string> values;
            for (int n = 0; n < kKeys; ++n)
                values.push_back(Content(key(n), round, newSize(n)));
            DiskStore store;
            if (!store.open(m_widePath))
                ::_exit(1);
            for (int n = 0;; n = (n + 1) % kKeys) {
                const std::string& value = values[n];
                if (store.writeAside(key(n), value.data(), static_cast<DWORD>(value.size())) != value.size())
                    ::_exit(2);
                done(n);
            }
        });
        ASSERT_EQ(killed.failure, "");

        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath)) << "round " << round;
        const auto stored = ReadAll(store);
        ASSERT_EQ(stored.size(), static_cast<std::size_t>(kKeys)) << "round " << round;
        for (int n = 0; n < kKeys; ++n) {
            const std::string& value = stored.at(key(n));
            bool whole = false;
            for (int version = 0; version <= round && !whole; ++version)
                whole = value == Content(key(n), version, version == 0 ? oldSize(n) : newSize(n));
            EXPECT_TRUE(whole) << "round " << round << ": " << kirva::WideToUtf8(key(n)) << " is torn";
        }
    }
}

// A batch leaves the file as the same writes one by one do: same blocks,
// padding, free list and index, whether its new keys are appended, take a
// freed block, repeat a key or follow rewrites of keys already stored.
TEST_F(DiskStoreTest, BatchWriteLeavesTheFileAsSeparateWritesDo)
{
    struct Write
    {
        const wchar_t* key;
        std::size_t size;
    };
    struct Case
    {
        const char* name;
        std::vector<Write> before;   // written one by one, then "gone" removed
        std::vector<Write> batch;
        bool reopen;  // the batch goes over an index saved on disk
    };
    const std::vector<Case> cases = {
        {"new keys appended", {{L"old", 40}}, {{L"1", 100}, {L"2", 3000}, {L"3", 0}, {L"4", 70000}}, false},
        {"a freed block taken between appends", {{L"gone", 300}, {L"old", 40}},
         {{L"1", 400}, {L"2", 100}, {L"3", 100}}, false},
        {"a key twice", {}, {{L"1", 100}, {L"1", 120}, {L"2", 50}, {L"1", 400}}, false},
        {"rewrites in place and grown among new keys", {{L"a", 100}, {L"b", 100}},
         {{L"1", 10}, {L"a", 90}, {L"2", 20}, {L"b", 500}, {L"3", 30}}, false},
        {"after a reopen", {{L"a", 100}, {L"gone", 10}}, {{L"1", 10}, {L"a", 200}, {L"2", 20}}, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> files;
        for (const bool batched : {false, true}) {
            const std::string path = m_home.path() + "/" + (batched ? "batch" : "single") + ".xkvt";
            ::unlink(path.c_str());
            DiskStore store(1.5);
            ASSERT_TRUE(store.open(kirva::AnsiToWide(path))) << c.name;
            char seed = 'a';
            for (const Write& w : c.before)
                write(store, w.key, Pattern(w.size, seed++));
            store.remove(L"gone");
            if (c.reopen) {
                store.close();
                ASSERT_TRUE(store.open(kirva::AnsiToWide(path))) << c.name;
            }
            std::vector<std::string> values;
            for (const Write& w : c.batch)
                values.push_back(Pattern(w.size, seed++));
            if (batched) {
                std::vector<DiskStore::Buffer> buffers;
                for (std::size_t n = 0; n < c.batch.size(); ++n)
                    buffers.push_back({c.batch[n].key, values[n].data(), static_cast<DWORD>(values[n].size())});
                EXPECT_EQ(store.write(buffers), std::vector<bool>(c.batch.size(), true)) << c.name;
            } else {
                for (std::size_t n = 0; n < c.batch.size(); ++n)
                    write(store, c.batch[n].key, values[n]);
            }
            for (std::size_t n = 0; n < c.batch.size(); ++n) {
                if (std::none_of(c.batch.begin() + static_cast<std::ptrdiff_t>(n) + 1, c.batch.end(),
                                 [&](const Write& later) { return std::wstring_view(later.key) == c.batch[n].key; })) {
                    EXPECT_EQ(ReadValue(store, c.batch[n].key), values[n]) << c.name;
                }
            }
            store.close();
            files.push_back(FileBytes(path));
        }
        EXPECT_TRUE(files[0] == files[1]) << c.name;
    }
}

// A batch whose appended keys cannot be written stores none of them, and
// the space they were to take is appended to next.
TEST_F(DiskStoreTest, FailedBatchLeavesNoEntryOfItsAppendedKeys)
{
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    write(store, L"before", Pattern(100, 'b'));

    kirva::testing::LogCapture log;
    const std::string rewrite = Pattern(90, 'r');  // in place
    {
        const FileSizeLimit limit(FileBytes(m_path).size() + 200);
        const std::string small = Pattern(60, 's');  // fits the limit alone
        const std::string big = Pattern(1000, 'x');
        const std::vector<DiskStore::Buffer> buffers = {
            {L"small", small.data(), 60}, {L"big", big.data(), 1000}, {L"before", rewrite.data(), 90}};
        EXPECT_EQ(store.write(buffers), (std::vector<bool>{false, false, true}));
    }

    EXPECT_TRUE(log.containsError(L"DiskStore::CSI::write() - Failed to write small:"));
    EXPECT_TRUE(log.containsError(L"DiskStore::CSI::write() - Failed to write big:"));
    DWORD size = 0;
    EXPECT_FALSE(store.getSize(L"small", size));
    EXPECT_FALSE(store.getSize(L"big", size));
    EXPECT_EQ(ReadValue(store, L"before"), rewrite);
    write(store, L"after", Pattern(10, 'a'));
    store.close();
    const FileIndex index = ReadIndex(m_path);
    EXPECT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(index.entries.at(L"after").position, 29 + 151) << "the failed appends reserved nothing";
}

TEST_F(DiskStoreTest, PositionsAbove4GiB)
{
    // A sparse file whose index lies above 4 GiB, with one block there.
    const std::int64_t high = (std::int64_t(1) << 32) + 64;
    const std::int64_t indexAt = high + 16;
    std::string bytes = kSignature;
    bytes.append(reinterpret_cast<const char*>(&indexAt), 8);
    std::string index;
    auto put = [&index](const auto& v) { index.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(std::uint32_t(1));
    put(std::uint32_t(4));
    index.append(reinterpret_cast<const char*>(u"high"), 8);
    put(high);
    put(std::uint32_t(16));
    put(std::uint32_t(10));
    put(std::uint32_t(0));
    {
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    const int fd = ::open(m_path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, Pattern(10, 'h').data(), 10, high), 10);
    ASSERT_EQ(::pwrite(fd, index.data(), index.size(), indexAt), static_cast<ssize_t>(index.size()));
    ::close(fd);

    {
        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath));
        EXPECT_EQ(ReadValue(store, L"high"), Pattern(10, 'h'));
        write(store, L"higher", Pattern(10, 'H'));
        EXPECT_EQ(ReadValue(store, L"higher"), Pattern(10, 'H'));
        store.remove(L"high");
    }
    const FileIndex saved = ReadIndex(m_path);
    EXPECT_EQ(saved.entries.at(L"higher").position, indexAt);
    EXPECT_TRUE(saved.freeBlocks.empty()) << "a block above 4 GiB is never saved as free with 32 bits";
    ::unlink(m_path.c_str());
}

TEST_F(DiskStoreTest, ThreadsShareOneStoreAndDestroyRemovesIt)
{
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&store, t] {
            for (int i = 0; i < 200; ++i) {
                const std::string value = Pattern(50 + static_cast<std::size_t>(i), static_cast<char>('a' + t));
                store.write(L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i), value.data(),
                            static_cast<DWORD>(value.size()));
            }
        });
    // A caller holding the store's section runs several operations as one.
    store.lock();
    store.write(L"held", "1", 1);
    store.remove(L"held");
    store.unlock();
    for (auto& writer : writers)
        writer.join();
    store.waitForIdle();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 200; i += 37)
            EXPECT_EQ(ReadValue(store, L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i)),
                      Pattern(50 + static_cast<std::size_t>(i), static_cast<char>('a' + t)));

    store.destroy();
    EXPECT_NE(::access(m_path.c_str(), F_OK), 0);
    EXPECT_NE(::access((m_path + "-journal").c_str(), F_OK), 0);
    EXPECT_EQ(store.write(L"k", "v", 1), 0u);
}

// Readers copy their bytes side by side while a writer rewrites the same
// entries in place, moves them, rewrites them aside and hands their old
// blocks to other keys: a read never returns a mix of two values.
TEST_F(DiskStoreTest, ReadersRacingAWriterGetWholeValues)
{
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    constexpr int kKeys = 6;
    constexpr std::size_t kLargest = 256 << 10;
    // Each value is one letter throughout; sizes change so that writes go in
    // place, move, and reuse freed blocks.
    const auto value = [](int version) {
        return std::string((32 << 10) + static_cast<std::size_t>(version * 7919) % (kLargest - (32 << 10)),
                           static_cast<char>('A' + version % 26));
    };
    for (int k = 0; k < kKeys; ++k)
        write(store, L"k" + std::to_wstring(k), value(k));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            std::string buffer(kLargest, '\0');
            for (int n = t; !done; ++n) {
                const CStdStr key = L"k" + std::to_wstring(n % kKeys);
                DWORD size = static_cast<DWORD>(buffer.size());
                const DWORD got = n % 2 ? store.read(key, buffer.data(), size)
                                        : store.readStart(key, buffer.data(), 64 << 10, size);
                if (got == 0)
                    continue;
                const std::string_view bytes(buffer.data(), got);
                if (bytes.find_first_not_of(bytes[0]) != std::string_view::npos || bytes[0] < 'A' || bytes[0] > 'Z')
                    ++torn;
                ++reads;
            }
        });
    for (int version = kKeys; version < 1500; ++version) {
        const std::string v = value(version);
        const CStdStr key = L"k" + std::to_wstring(version % kKeys);
        // Every third a rewrite aside, which copies outside the store's section too.
        if (version % 3 == 0)
            store.writeAside(key, v.data(), static_cast<DWORD>(v.size()));
        else
            store.write(key, v.data(), static_cast<DWORD>(v.size()));
    }
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
}

namespace {

// Rewrites by several threads of the same keys, in place, by moving and
// aside, and batches of new keys: each value is one letter throughout, its size set by
// its version.
constexpr int kSharedKeys = 6;
constexpr int kVersions = 1200;

std::string SharedValue(int version)
{
    return std::string(1000 + static_cast<std::size_t>(version * 7919) % (96 << 10),
                       static_cast<char>('A' + version % 26));
}

CStdStr SharedKey(int version) { return L"k" + std::to_wstring(version % kSharedKeys); }

bool IsSharedValue(const std::string& value)
{
    for (int version = 0; version < kVersions; ++version)
        if (value == SharedValue(version))
            return true;
    return false;
}

// Writer t's share of the versions; every fifth step also adds three new keys
// in one batch.
void WriteShare(DiskStore& store, int t, int writers)
{
    for (int version = kSharedKeys + t; version < kVersions; version += writers) {
        const std::string v = SharedValue(version);
        if (version % 3 == 0)
            store.writeAside(SharedKey(version), v.data(), static_cast<DWORD>(v.size()));
        else
            store.write(SharedKey(version), v.data(), static_cast<DWORD>(v.size()));
        if (version % 5 != 0)
            continue;
        std::vector<std::wstring> keys;
        std::vector<std::string> values;
        for (int n = 0; n < 3; ++n) {
            keys.push_back(L"new" + std::to_wstring(version) + L"-" + std::to_wstring(n));
            values.push_back(Pattern(200 + static_cast<std::size_t>(n * 300), static_cast<char>('a' + n)));
        }
        std::vector<DiskStore::Buffer> batch;
        for (int n = 0; n < 3; ++n)
            batch.push_back({keys[n], values[n].data(), static_cast<DWORD>(values[n].size())});
        store.write(batch);
    }
}

// A reopened store's values: shared keys hold a whole value, new keys theirs.
void ExpectWholeValues(const std::map<std::wstring, std::string>& stored)
{
    for (const auto& [key, value] : stored) {
        if (key.starts_with(L"new")) {
            const int n = key.back() - L'0';
            EXPECT_EQ(value, Pattern(200 + static_cast<std::size_t>(n * 300), static_cast<char>('a' + n)))
                << kirva::WideToUtf8(key);
        } else {
            EXPECT_TRUE(IsSharedValue(value)) << kirva::WideToUtf8(key) << " holds a torn value";
        }
    }
}

}  // namespace

// Writers copy their data outside the store's section: readers of the keys
// they rewrite, and the other writers of the same keys, wait for the copies,
// and the store reopens with every value whole.
TEST_F(DiskStoreTest, WritersRacingOnTheSameKeysLeaveWholeValues)
{
    {
        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath));
        for (int version = 0; version < kSharedKeys; ++version)
            write(store, SharedKey(version), SharedValue(version));
        std::atomic<bool> done{false};
        std::atomic<int> torn{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 2; ++t)
            readers.emplace_back([&, t] {
                std::string buffer(100 << 10, '\0');
                for (int n = t; !done; ++n) {
                    DWORD size = static_cast<DWORD>(buffer.size());
                    const DWORD got = store.read(SharedKey(n), buffer.data(), size);
                    if (got == 0 || !IsSharedValue(buffer.substr(0, got)))
                        ++torn;
                }
            });
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&store, t] { WriteShare(store, t, 4); });
        for (auto& writer : writers)
            writer.join();
        done = true;
        for (auto& reader : readers)
            reader.join();
        EXPECT_EQ(torn, 0);
        for (int version = kVersions - kSharedKeys; version < kVersions; ++version)
            EXPECT_TRUE(IsSharedValue(ReadValue(store, SharedKey(version))));
    }
    kirva::testing::LogCapture log;
    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"dropped")) << "no block is given twice";
    const auto stored = ReadAll(store);
    std::size_t batches = 0;
    for (int version = kSharedKeys; version < kVersions; ++version)
        batches += version % 5 == 0;
    EXPECT_EQ(stored.size(), kSharedKeys + 3 * batches);
    ExpectWholeValues(stored);
}

// A writer killed while several of its threads rewrite keys and add new
// ones leaves a store that opens with every value whole; only the keys being
// rewritten in place at that moment may be gone.
TEST_F(DiskStoreTest, KilledWriterOnSeveralThreadsLeavesWholeValues)
{
    for (int round = 0; round < 3; ++round) {
        ::unlink(m_path.c_str());
        ::unlink((m_path + "-journal").c_str());
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            DiskStore store;
            if (!store.open(m_widePath))
                ::_exit(1);
            for (int version = 0; version < kSharedKeys; ++version) {
                const std::string v = SharedValue(version);
                if (store.write(SharedKey(version), v.data(), static_cast<DWORD>(v.size())) != v.size())
                    ::_exit(2);
            }
            store.flushIndex();
            const char ready = 1;
            if (::write(pipeFds[1], &ready, 1) != 1)
                ::_exit(3);
            std::vector<std::thread> writers;
            for (int t = 0; t < 4; ++t)
                writers.emplace_back([&store, t] {
                    for (;;)
                        WriteShare(store, t, 4);
                });
            for (auto& writer : writers)
                writer.join();
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        char ready = 0;
        ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1);
        ::close(pipeFds[0]);
        ::usleep(static_cast<useconds_t>(20000 + round * 15000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own: " << WEXITSTATUS(status);

        kirva::testing::LogCapture log;
        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath)) << "round " << round;
        EXPECT_FALSE(log.contains(kirva::log::WARNING, L"dropped")) << "round " << round;
        const auto stored = ReadAll(store);
        int shared = 0;
        for (const auto& [key, value] : stored)
            shared += key.starts_with(L"k");
        EXPECT_GE(shared, kSharedKeys - 4) << "round " << round;
        ExpectWholeValues(stored);
    }
}

namespace {

// The keys of the saved index in the order the file lists them.
std::vector<std::u16string> IndexKeysInFileOrder(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(IndexPositionField(path));
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::u16string> keys;
    std::size_t at = 0;
    for (std::uint32_t n = At<std::uint32_t>(bytes, at); n > 0; --n) {
        std::u16string key(At<std::uint32_t>(bytes, at), u'\0');
        std::memcpy(key.data(), bytes.data() + at, key.size() * 2);
        at += key.size() * 2 + 16;
        keys.push_back(key);
    }
    return keys;
}

}  // namespace

// Record keys (decimal numbers) and every near miss of one: each keeps its own
// entry, the saved index lists them in the order of their UTF-16 texts, and
// a journal replays them.
TEST_F(DiskStoreTest, NumberKeysAndTextKeysKeepTheirTextsAndOrder)
{
    const std::vector<CStdStr> keys = {L"0",    L"7",          L"10",          L"9",          L"100",   L"4294967295",
                                       L"4294967296", L"99999999999", L"007", L"00", L"-1", L"1a", L"+5",
                                       L"\u0663", L"StartupParameters", L"10 ", L"1000000"};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DiskStore store;
        bool ok = store.open(m_widePath);
        for (std::size_t i = 0; i < keys.size(); ++i)
            ok = ok && store.write(keys[i], Pattern(20 + i, 'a').data(), static_cast<DWORD>(20 + i)) == 20 + i;
        ok = ok && store.flushIndex();
        ok = ok && store.write(L"7", Pattern(300, 'z').data(), 300) == 300;
        store.remove(L"007");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    kirva::testing::LogCapture log;
    {
        DiskStore store;
        ASSERT_TRUE(store.open(m_widePath));  // replays the journal
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string expected = keys[i] == L"7" ? Pattern(300, 'z')
                                         : keys[i] == L"007" ? "<missing>"
                                                             : Pattern(20 + i, 'a');
            EXPECT_EQ(ReadValue(store, keys[i]), expected) << kirva::WideToUtf8(keys[i]);
        }
        EXPECT_EQ(ReadValue(store, L"07"), "<missing>");
        EXPECT_EQ(ReadValue(store, L"1"), "<missing>");
    }
    std::vector<std::u16string> expected;
    for (const CStdStr& key : keys)
        if (key != L"007")
            expected.push_back(kirva::WideToUtf16(key));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(IndexKeysInFileOrder(m_path), expected);

    DiskStore store;
    ASSERT_TRUE(store.open(m_widePath));
    std::vector<std::u16string> enumerated;
    store.beginEnumeration();
    CStdStr key;
    for (DWORD size = 0; store.nextKey(key, size);)
        enumerated.push_back(kirva::WideToUtf16(key));
    std::sort(enumerated.begin(), enumerated.end());
    EXPECT_EQ(enumerated, expected);
}
