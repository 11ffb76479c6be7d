#include "scanner/vh/VirtualHierarchy.h"

#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <optional>
#include <thread>

using kirva::testing::LogCapture;

namespace {

std::unique_ptr<CUri> Uri(const CStdStr& text, bool caseInsensitive = true)
{
    return createURIObject(text, {}, caseInsensitive, false, 0);
}

struct Item
{
    CStdStr displayName, path, key;
    bool hasChildren = false;
};

class VirtualHierarchyTest : public ::testing::Test
{
protected:
    VirtualHierarchyTest() { CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server"); }
    ~VirtualHierarchyTest() override { CKirvaRunTime::StopRuntime(); }

    void web(const CStdStr& root = L"http://h.test/")
    {
        m_tree.setFlags(false, false);
        m_tree.setRootFromUri(root);
    }
    void local(const CStdStr& root = L"/site/")
    {
        m_tree.setFlags(true, false);
        m_tree.setRootFromUri(root);
    }
    bool add(const CStdStr& uri) { return m_tree.addItem(CStdStr(), Uri(uri).get()); }
    std::optional<Item> item(const CStdStr& path) const
    {
        Item out;
        if (!m_tree.getItemInfo(path, nullptr, out.displayName, out.path, out.key, out.hasChildren))
            return std::nullopt;
        return out;
    }
    std::vector<CStdStr> children(const CStdStr& path)
    {
        std::vector<CStdStr> paths;
        if (!m_tree.beginChildren(path))
            return paths;
        Item child;
        while (m_tree.nextChild(child.displayName, child.path, child.key, child.hasChildren))
            paths.push_back(child.path);
        return paths;
    }
    static std::string bytes(const CVirtualHierarchy& tree)
    {
        CDynBinBuffer buffer;
        EXPECT_TRUE(tree.writeToBuffer(buffer));
        return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    }

    // The tree read from the byte form, which it writes again unchanged.
    static void readBack(const std::string& written, CVirtualHierarchy& copy)
    {
        CDynBinBuffer buffer;
        buffer.append(written.data(), static_cast<DWORD>(written.size()));
        buffer.buffer(0);
        ASSERT_TRUE(copy.readFromBuffer(buffer));
        EXPECT_EQ(bytes(copy), written);
    }

    kirva::testing::TempHome m_home;
    CVirtualHierarchy m_tree;
};

TEST_F(VirtualHierarchyTest, AWebPageBringsEveryFolderAboveIt)
{
    web();
    ASSERT_TRUE(add(L"http://h.test/a/b/c.htm"));
    EXPECT_EQ(m_tree.size(), 5u);
    EXPECT_EQ(item(L"/")->displayName, L"/");
    EXPECT_EQ(item(L"/h.test")->displayName, L"h.test");
    for (const wchar_t* folder : {L"/", L"/h.test", L"/h.test/a", L"/h.test/a/b"})
    {
        EXPECT_TRUE(item(folder)->key.empty()) << folder;
        EXPECT_TRUE(item(folder)->hasChildren) << folder;
    }
    const auto page = item(L"/h.test/a/b/c.htm");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->displayName, L"c.htm");
    EXPECT_EQ(page->key, Uri(L"http://h.test/a/b/c.htm")->key());
    EXPECT_EQ(children(L"/"), std::vector<CStdStr>{L"/h.test"});

    EXPECT_FALSE(add(L"http://h.test/a/b/c.htm"));
    EXPECT_EQ(m_tree.size(), 5u);

    EXPECT_EQ(m_tree.numChildren(L"/h.test/a/b", nullptr), 1);
    EXPECT_EQ(m_tree.numChildren(L"/h.test/nowhere", nullptr), -1);
    LogCapture log;
    EXPECT_EQ(m_tree.numChildren(L"/h.test/a/b", Uri(L"http://h.test/a/b/c.htm").get()), -2);
    EXPECT_TRUE(log.containsError(L"CVirtualHierarchy::getKey() Bad input:\nszItemName = /h.test/a/b\npUri = "));
    EXPECT_EQ(m_tree.numChildren(CStdStr(), nullptr), -2);
}

TEST_F(VirtualHierarchyTest, Keys)
{
    struct Case
    {
        const wchar_t* name;  // a name, or with uri set the text of a URI
        bool uri;
        bool keepDriveLetter;
        bool caseSensitive;
        const wchar_t* key;
    } const cases[] = {
        {L"http://H.test/A.asp?Id=X", false, false, false, L"/h.test/a.asp?Id=X"},
        {L"https://h.test/Dir/Page.htm#top", false, false, false, L"/h.test/dir/page.htm"},
        {L"http://h.test/Dir/Page.htm", false, false, true, L"/h.test/Dir/Page.htm"},
        {L"http://h.test/x/../y.htm", false, false, false, L"/h.test/y.htm"},
        {L"d:\\Site\\A.htm", false, true, false, L"/d:/site/a.htm"},
        {L"d:\\Site\\A.htm", false, false, false, L"/site/a.htm"},
        {L"/home/u/Site/A.htm", false, true, false, L"/home/u/site/a.htm"},
        {L"/h.test/a/", false, false, false, L"/h.test/a"},
        {L"http://h.test/Dir/Page.htm", true, false, false, L"/h.test/dir/page.htm"},
        {L"http://h.test/dir/", true, false, false, L"/h.test/dir/<default>"},
        {L"http://h.test/a.asp?Id=X", true, false, false, L"/h.test/a.asp?Id=X"},
        {L"file:///home/u/Site/A.htm", true, true, false, L"/home/u/site/a.htm"},
        {L"/home/u/Site/A.htm", true, true, true, L"/home/u/Site/A.htm"},
    };
    for (const Case& c : cases)
    {
        m_tree.setFlags(c.keepDriveLetter, c.caseSensitive);
        const auto uri = c.uri ? Uri(c.name, !c.caseSensitive) : nullptr;
        EXPECT_EQ(m_tree.getKey(c.uri ? CStdStr() : CStdStr(c.name), uri.get()), c.key) << c.name;
    }
}

TEST_F(VirtualHierarchyTest, APageThatGetsAChildBecomesAFolder)
{
    local();
    ASSERT_TRUE(add(L"/site/a"));
    EXPECT_FALSE(item(L"/site/a")->key.empty());
    EXPECT_EQ(item(L"/site")->displayName, L"site");
    ASSERT_TRUE(add(L"/site/a/x.htm"));
    EXPECT_TRUE(item(L"/site/a")->key.empty());
    EXPECT_TRUE(item(L"/site/a")->hasChildren);
}

TEST_F(VirtualHierarchyTest, RemovingAFolderRemovesEverythingBelowIt)
{
    web();
    for (const wchar_t* page : {L"http://h.test/a/b/c.htm", L"http://h.test/a/b/d/e.htm", L"http://h.test/a/f.htm"})
        ASSERT_TRUE(add(page));
    ASSERT_TRUE(m_tree.removeItem(L"/h.test/a/b", nullptr));
    for (const wchar_t* gone : {L"/h.test/a/b", L"/h.test/a/b/c.htm", L"/h.test/a/b/d", L"/h.test/a/b/d/e.htm"})
        EXPECT_FALSE(item(gone)) << gone;
    EXPECT_EQ(children(L"/h.test/a"), std::vector<CStdStr>{L"/h.test/a/f.htm"});
    ASSERT_TRUE(m_tree.removeItem(CStdStr(), Uri(L"http://h.test/a/f.htm").get()));
    const auto folder = item(L"/h.test/a");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->key.empty());
    EXPECT_EQ(m_tree.numChildren(L"/h.test/a", nullptr), 0);
    EXPECT_FALSE(m_tree.removeItem(L"/h.test/a/f.htm", nullptr));
}

TEST_F(VirtualHierarchyTest, ChildrenAreFoundOnlyUnderTheExactKey)
{
    web();
    ASSERT_TRUE(add(L"http://h.test/a/one.htm"));
    ASSERT_TRUE(add(L"http://h.test/a/two.htm"));
    ASSERT_TRUE(add(L"http://h.test/a/sub/three.htm"));
    ASSERT_TRUE(m_tree.beginChildren(L"/h.test/a"));
    Item child;
    ASSERT_TRUE(m_tree.nextChild(child.displayName, child.path, child.key, child.hasChildren));
    EXPECT_EQ(child.path, L"/h.test/a/one.htm");
    // A failed start leaves the running enumeration alone.
    EXPECT_FALSE(m_tree.beginChildren(L"/h.test/a/"));
    EXPECT_FALSE(m_tree.beginChildren(L"/H.test/a"));
    EXPECT_FALSE(m_tree.beginChildren(L"/h.test/a/one.htm"));
    ASSERT_TRUE(m_tree.nextChild(child.displayName, child.path, child.key, child.hasChildren));
    EXPECT_EQ(child.path, L"/h.test/a/two.htm");
    EXPECT_FALSE(child.hasChildren);
    ASSERT_TRUE(m_tree.nextChild(child.displayName, child.path, child.key, child.hasChildren));
    EXPECT_EQ(child.displayName, L"sub");
    EXPECT_TRUE(child.hasChildren);
    EXPECT_FALSE(m_tree.nextChild(child.displayName, child.path, child.key, child.hasChildren));
    EXPECT_FALSE(m_tree.nextChild(child.displayName, child.path, child.key, child.hasChildren));
}

TEST_F(VirtualHierarchyTest, FilesBelowAFolderAreCollectedAndCounted)
{
    web();
    for (const wchar_t* page : {L"http://h.test/a/one.htm", L"http://h.test/a/sub/two.htm",
                                L"http://h.test/a/sub/deeper/three.htm", L"http://h.test/b.htm"})
        ASSERT_TRUE(add(page));
    std::vector<CStdStr> keys;
    m_tree.collectFileUris(L"/h.test/a", keys, false);
    EXPECT_EQ(keys, std::vector<CStdStr>{Uri(L"http://h.test/a/one.htm")->key()});
    keys.clear();
    m_tree.collectFileUris(L"http://h.test/a", keys, true);
    EXPECT_EQ(keys.size(), 3u);
    LONG folders = 1, files = 1;  // the counters are added to
    m_tree.countItems(L"/h.test/a", folders, files);
    EXPECT_EQ(folders, 3);
    EXPECT_EQ(files, 4);
}

TEST_F(VirtualHierarchyTest, EachHierarchyKeepsItsOwnRoot)
{
    web(L"http://h.test/docs/");
    CVirtualHierarchy other;
    other.setRootFromUri(L"http://other.test/");
    ASSERT_TRUE(add(L"http://h.test/docs/a.htm"));
    EXPECT_EQ(m_tree.rootPath(), L"/h.test/docs");
    EXPECT_EQ(other.rootPath(), L"/other.test");
    // The root folder hangs below the top item directly, shown by its whole path.
    EXPECT_FALSE(item(L"/h.test"));
    EXPECT_EQ(item(L"/h.test/docs")->displayName, L"h.test/docs");
    EXPECT_EQ(children(L"/"), std::vector<CStdStr>{L"/h.test/docs"});
    // A page outside the root makes the levels it needs.
    ASSERT_TRUE(add(L"http://h.test/img/x.gif"));
    EXPECT_EQ(children(L"/h.test"), std::vector<CStdStr>{L"/h.test/img"});
}

TEST_F(VirtualHierarchyTest, ByteFormRoundTrips)
{
    EXPECT_EQ(bytes(m_tree), std::string(4, '\0'));
    m_tree.insertItem([] {
        VHItem top;
        top.Set(L"/", L"/", CStdStr());
        return top;
    }());
    const std::string top{"\x01\0\0\0" "\x01\0\0\0" "/\0" "\x01\0\0\0" "/\0" "\0\0\0\0", 20};
    EXPECT_EQ(bytes(m_tree), top);

    web();
    ASSERT_TRUE(add(L"http://h.test/a/b/c.htm"));
    ASSERT_TRUE(add(L"http://h.test/\u00e9t\u00e9/\U0001F600.htm"));
    const std::string written = bytes(m_tree);
    CVirtualHierarchy copy;
    ASSERT_NO_FATAL_FAILURE(readBack(written, copy));
    CStdStr name, path, key;
    bool hasChildren = false;
    ASSERT_TRUE(copy.getItemInfo(L"/h.test/a/b/c.htm", nullptr, name, path, key, hasChildren));
    EXPECT_EQ(key, Uri(L"http://h.test/a/b/c.htm")->key());
    EXPECT_EQ(copy.numChildren(L"/h.test/a/b", nullptr), 1);
    // A character beyond the 16-bit range takes two code units.
    EXPECT_NE(written.find(kirva::WideToUtf16LE(L"\U0001F600")), std::string::npos);
}

// Most items' display names are the last level of their paths; the others
// keep their own, in the tree and through its byte form.
TEST_F(VirtualHierarchyTest, DisplayNamesThatAreNotThePathsEnd)
{
    web();
    struct Case
    {
        const wchar_t* uri;  // null: the item is inserted with its display name
        const wchar_t* path;
        const wchar_t* displayName;
    } const cases[] = {
        {L"http://h.test/d/page.htm", L"/h.test/d/page.htm", L"page.htm"},
        {L"http://h.test/d/Other.htm", L"/h.test/d/other.htm", L"Other.htm"},  // the path is lower-cased
        {L"http://h.test/d/a.asp?Id=X", L"/h.test/d/a.asp?Id=X", L"a.asp?Id=X"},
        {L"http://h.test/d/a.asp?p=x/y", L"/h.test/d/a.asp?p=x/y", L"a.asp?p=x/y"},
        {L"http://h.test/e/", L"/h.test/e/<default>", L"<default>"},
        {nullptr, L"/h.test/f/unnamed.htm", L""},
        {nullptr, L"/h.test/f/named.htm", L"Named elsewhere"},
    };
    for (const Case& c : cases)
        if (c.uri)
            ASSERT_TRUE(add(c.uri)) << c.uri;
        else
        {
            VHItem item;
            item.Set(c.displayName, c.path, L"http://h.test/key");
            ASSERT_TRUE(m_tree.insertItem(item)) << c.path;
        }
    const std::string written = bytes(m_tree);
    CVirtualHierarchy copy;
    ASSERT_NO_FATAL_FAILURE(readBack(written, copy));
    for (const Case& c : cases)
    {
        const auto stored = item(c.path);
        ASSERT_TRUE(stored) << c.path;
        EXPECT_EQ(stored->displayName, c.displayName) << c.path;
        CStdStr name, path, key;
        bool hasChildren = false;
        ASSERT_TRUE(copy.getItemInfo(c.path, nullptr, name, path, key, hasChildren)) << c.path;
        EXPECT_EQ(name, c.displayName) << c.path;
    }
    EXPECT_EQ(item(L"/h.test/f")->displayName, L"f");
    ASSERT_TRUE(m_tree.beginChildren(L"/h.test/f"));
    Item child;
    ASSERT_TRUE(m_tree.nextChild(child.displayName, child.path, child.key, child.hasChildren));
    EXPECT_EQ(child.displayName, L"");
    ASSERT_TRUE(m_tree.nextChild(child.displayName, child.path, child.key, child.hasChildren));
    EXPECT_EQ(child.displayName, L"Named elsewhere");
}

// The byte form lists the items in the order of their paths' code points: a
// character beyond the 16-bit range comes after one of E000-FFFF, as the
// wide texts order them (their UTF-16 units would not).
TEST_F(VirtualHierarchyTest, ItemsAreWrittenInTheOrderOfTheirCodePoints)
{
    web();
    for (const CStdStr uri : {L"http://h.test/d/\U0001F600.htm", L"http://h.test/d/\uFF21.htm", L"http://h.test/d/z.htm"})
        ASSERT_TRUE(add(uri));
    const std::string written = bytes(m_tree);
    const std::size_t z = written.find(kirva::WideToUtf16LE(L"/d/z.htm"));
    const std::size_t wide = written.find(kirva::WideToUtf16LE(L"/d/\uFF21.htm"));
    const std::size_t beyond = written.find(kirva::WideToUtf16LE(L"/d/\U0001F600.htm"));
    ASSERT_NE(beyond, std::string::npos);
    EXPECT_LT(z, wide);
    EXPECT_LT(wide, beyond);
}

// An item's path is its folder's and the rest: every item still gives its
// whole path, display name and place in the byte form, at any depth (past
// the levels a path shares, too), beside paths that only begin alike, and
// after a folder between them goes and its pages come again.
TEST_F(VirtualHierarchyTest, ItemsKeepTheirWholePathsBesideTheirFolders)
{
    web();
    CStdStr deep = L"http://h.test";
    for (int level = 0; level < 40; ++level)
        deep += kirva::fmt::Wide(L"/l%d", level);
    const std::vector<CStdStr> pages = {
        L"http://h.test/d/a.htm", L"http://h.test/d/ab.htm", L"http://h.test/d/a/b.htm", L"http://h.test/da/b.htm",
        L"http://h.test/d/q.asp?p=x/y", L"http://h.test/d/e/", L"http://h.test/\u00e9t\u00e9/\U0001F600.htm",
        L"http://h.test/d/\uFF21.htm", L"http://h.test/d/\U0001F600/z.htm", deep + L"/p.htm", L"http://h.test/top.htm"};
    const auto pathOf = [this](const CStdStr& uri) { return m_tree.getKey(CStdStr(), Uri(uri).get()); };
    const auto check = [&](const std::vector<CStdStr>& present, const std::vector<CStdStr>& gone) {
        // The byte form: each item's display name, path and key, in the order of the paths.
        const std::string written = bytes(m_tree);
        CDynBinBuffer buffer;
        buffer.append(written.data(), static_cast<DWORD>(written.size()));
        buffer.buffer(0);
        DWORD count = 0;
        ASSERT_EQ(buffer.readDWord(count), 1);
        std::vector<CStdStr> paths;
        for (DWORD n = 0; n < count; ++n)
        {
            CStdStr texts[3];
            for (CStdStr& text : texts)
            {
                DWORD length = 0;
                ASSERT_EQ(buffer.readDWord(length), 1);
                std::u16string units(length, u'\0');
                ASSERT_EQ(buffer.read(units.data(), sizeof(char16_t), length), length);
                text = kirva::Utf16ToWide(units);
            }
            paths.push_back(texts[1]);
            const auto stored = item(texts[1]);
            ASSERT_TRUE(stored) << kirva::WideToUtf8(texts[1]);
            EXPECT_EQ(stored->path, texts[1]);
            EXPECT_EQ(stored->displayName, texts[0]) << kirva::WideToUtf8(texts[1]);
            EXPECT_EQ(stored->key, texts[2]) << kirva::WideToUtf8(texts[1]);
            if (texts[1] != L"/" && texts[1].find(L'?') == CStdStr::npos)
            {
                EXPECT_EQ(texts[0], texts[1].substr(texts[1].rfind(L'/') + 1)) << kirva::WideToUtf8(texts[1]);
            }
            for (const CStdStr& child : children(texts[1]))
            {
                EXPECT_EQ(child.rfind(texts[1] == L"/" ? L"/" : texts[1] + L"/", 0), 0u) << kirva::WideToUtf8(child);
            }
        }
        EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end())) << "in the order of their code points";
        EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end());
        EXPECT_EQ(paths.size(), m_tree.size());
        for (const CStdStr& page : present)
        {
            EXPECT_NE(std::find(paths.begin(), paths.end(), pathOf(page)), paths.end()) << kirva::WideToUtf8(page);
            EXPECT_TRUE(m_tree.exists(CStdStr(), Uri(page).get())) << kirva::WideToUtf8(page);
        }
        for (const CStdStr& page : gone)
            EXPECT_FALSE(m_tree.exists(CStdStr(), Uri(page).get())) << kirva::WideToUtf8(page);
        CVirtualHierarchy copy;
        readBack(written, copy);
    };
    for (const CStdStr& page : pages)
        ASSERT_TRUE(add(page)) << kirva::WideToUtf8(page);
    ASSERT_NO_FATAL_FAILURE(check(pages, {}));
    EXPECT_EQ(children(L"/h.test/d/a"), std::vector<CStdStr>{L"/h.test/d/a/b.htm"});

    ASSERT_TRUE(m_tree.removeItem(L"/h.test/d", nullptr));
    std::vector<CStdStr> kept;
    std::vector<CStdStr> removed;
    for (const CStdStr& page : pages)
        (pathOf(page).rfind(L"/h.test/d/", 0) == 0 ? removed : kept).push_back(page);
    ASSERT_EQ(removed.size(), 7u);
    ASSERT_NO_FATAL_FAILURE(check(kept, removed));
    for (const CStdStr& page : removed)
        ASSERT_TRUE(add(page)) << kirva::WideToUtf8(page);
    ASSERT_NO_FATAL_FAILURE(check(pages, {}));
}

TEST_F(VirtualHierarchyTest, DamagedRecords)
{
    web();
    ASSERT_TRUE(add(L"http://h.test/a.htm"));  // items /, /h.test, /h.test/a.htm
    const std::string good = bytes(m_tree);
    const std::size_t firstEntry = 4 + 3 * 4 + 2 * (1 + 1);  // the item "/"
    struct Case
    {
        const char* what;
        std::string record;
        bool result;
        std::size_t items;
    } const cases[] = {
        {"no bytes", {}, true, 0},
        {"three bytes", good.substr(0, 3), true, 0},
        {"count zero", std::string(4, '\0'), true, 0},
        {"negative count", std::string("\xff\xff\xff\xff", 4), true, 0},
        {"cut inside a length", good.substr(0, firstEntry + 2), false, 1},
        {"cut inside a text", good.substr(0, firstEntry + 4 + 3), false, 1},
        {"cut before the last key", good.substr(0, good.size() - 2), false, 2},
        {"count above the entries", std::string("\x09\0\0\0", 4) + good.substr(4), false, 3},
        {"length beyond the record", std::string("\x01\0\0\0\xff\xff\xff\x7f", 8) + "ab", false, 0},
    };
    for (const Case& c : cases)
    {
        CDynBinBuffer buffer;
        buffer.append(c.record.data(), static_cast<DWORD>(c.record.size()));
        buffer.buffer(0);
        CVirtualHierarchy copy;
        copy.addItem(L"/stale", nullptr);  // reading replaces what was there
        EXPECT_EQ(copy.readFromBuffer(buffer), c.result) << c.what;
        EXPECT_EQ(copy.size(), c.items) << c.what;
        EXPECT_FALSE(copy.exists(L"/stale", nullptr)) << c.what;
    }
}

TEST_F(VirtualHierarchyTest, CallsFromSeveralThreadsKeepTheTreeWhole)
{
    web();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int n = 0; n < 200; ++n)
            {
                const auto page = Uri(kirva::fmt::Wide(L"http://h.test/t%d/p%d.htm", t, n));
                EXPECT_TRUE(m_tree.addItem(CStdStr(), page.get()));
                if (n % 2)
                {
                    EXPECT_TRUE(m_tree.removeItem(CStdStr(), page.get()));
                }
                CStdStr name, path, key;
                bool folder = false;
                if (m_tree.beginChildren(L"/h.test"))
                    while (m_tree.nextChild(name, path, key, folder))
                    {
                    }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_tree.size(), 2u + 4u + 4u * 100u);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(m_tree.numChildren(kirva::fmt::Wide(L"/h.test/t%d", t), nullptr), 100);
}

}  // namespace
