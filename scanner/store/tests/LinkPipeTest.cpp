#include "StoreFixture.h"

#include "common/diskstore/DiskStore.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using namespace store_tests;
using kirva::testing::LogCapture;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> PipeFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kirva::WideToUtf8(LinkPipe::pipeFolder())))
        if (entry.path().extension() != ".owner")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class LinkPipeTest : public StoreTest
{
protected:
    LinkPipeTest()
    {
        for (const auto& file : PipeFiles())
            fs::remove(file);
    }
};

TEST_F(LinkPipeTest, MemoryLinksComeFirstAndBytesCountTheLength)
{
    LinkPipe pipe(1);
    for (LONG n = 1; n <= 3; ++n)
        pipe.putLink(MakeLink(n), false);
    pipe.putLink(MakeLink(10), true);
    pipe.putLink(MakeLink(11), true);
    EXPECT_EQ(pipe.unknownLinkCount(), 5);
    CDynBinBuffer one;
    MakeLink(1).writeBinary(one);
    CDynBinBuffer all;
    for (LONG n = 1; n <= 3; ++n)
        MakeLink(n).writeBinary(all);
    EXPECT_EQ(pipe.pipeByteCount(), static_cast<std::int64_t>(all.size() + 12));

    std::vector<LONG> order;
    for (LinkProperty link; pipe.getLink(link);)
        order.push_back(link.m_nResourceId);
    EXPECT_EQ(order, (std::vector<LONG>{10, 11, 1, 2, 3}));
    EXPECT_EQ(pipe.unknownLinkCount(), 0);
    EXPECT_EQ(pipe.pipeByteCount(), 0);
    LinkProperty untouched = MakeLink(7);
    EXPECT_FALSE(pipe.getLink(untouched));
    EXPECT_EQ(untouched.m_nResourceId, 7);
}

TEST_F(LinkPipeTest, SecondFileAboveTheSwitchSizeAndFilesGoAsRead)
{
    LinkPipe pipe(2);
    LONG written = 0;
    while (pipe.pipeByteCount() <= static_cast<std::int64_t>(LinkPipe::kSwitchSize) + 4096)
        pipe.putLink(MakeLink(++written), false);
    auto files = PipeFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "KIRVARoviviroviLinks_2_1.pipe");
    EXPECT_EQ(files[1].filename(), "KIRVARoviviroviLinks_2_2.pipe");
    LONG expected = 0;
    LinkProperty link;
    while (fs::exists(files[0]))
    {
        ASSERT_TRUE(pipe.getLink(link));
        ASSERT_EQ(link.m_nResourceId, ++expected);
    }
    EXPECT_LT(expected, written);
    while (pipe.getLink(link))
        ASSERT_EQ(link.m_nResourceId, ++expected);
    EXPECT_EQ(expected, written);
}

// A page's links written in one go make the same pipe as the links put one
// at a time: the same records in the same order, the same switch to a second file.
TEST_F(LinkPipeTest, LinksWrittenAPageAtATimeMakeTheSamePipeAsOneByOne)
{
    const auto fill = [](LinkPipe& pipe, bool batched) {
        LinkRecords page;
        LONG written = 0;
        for (int size = 0; pipe.pipeByteCount() <= static_cast<std::int64_t>(LinkPipe::kSwitchSize) + 4096;
             size = (size + 7) % 50) {
            page.clear();
            for (int i = 0; i < size; ++i) {
                LinkProperty link = MakeLink(++written);
                link.m_strOutUri = kirva::fmt::Wide(L"http://h/%d", written);
                if (batched)
                    page.add(link);
                else
                    pipe.putLink(link, false);
            }
            pipe.putLinkRecords(page);
        }
        return written;
    };
    const auto filesOf = [](const char* prefix) {
        std::vector<std::string> names;
        for (const auto& file : PipeFiles())
            if (file.filename().string().starts_with(prefix))
                names.push_back(file.filename().string());
        return names;
    };
    LinkPipe single(4);
    LinkPipe batched(5);
    const LONG written = fill(single, false);
    EXPECT_EQ(fill(batched, true), written);
    EXPECT_EQ(filesOf("KIRVARoviviroviLinks_4_"),
              (std::vector<std::string>{"KIRVARoviviroviLinks_4_1.pipe", "KIRVARoviviroviLinks_4_2.pipe"}));
    EXPECT_EQ(filesOf("KIRVARoviviroviLinks_5_"),
              (std::vector<std::string>{"KIRVARoviviroviLinks_5_1.pipe", "KIRVARoviviroviLinks_5_2.pipe"}));
    EXPECT_EQ(batched.unknownLinkCount(), single.unknownLinkCount());
    EXPECT_EQ(batched.pipeByteCount(), single.pipeByteCount());
    LONG read = 0;
    CDynBinBuffer one(1024);
    CDynBinBuffer other(1024);
    while (single.getLinkRecord(one)) {
        ASSERT_TRUE(batched.getLinkRecord(other)) << read;
        ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(other.data()), other.size()),
                  std::string_view(reinterpret_cast<const char*>(one.data()), one.size()))
            << read;
        ++read;
    }
    EXPECT_FALSE(batched.getLinkRecord(other));
    EXPECT_EQ(read, written);
}

TEST_F(LinkPipeTest, ReadingWhileTheWriterSwitchesFilesLosesNothing)
{
    LinkPipe pipe(3);
    LONG written = 0;
    LONG expected = 0;
    LinkProperty link;
    // Reads keep up with part of the writes, so the reader is inside the
    // first file when the writer moves on to the second.
    for (int round = 0; PipeFiles().size() < 2; ++round)
    {
        ASSERT_LT(round, 10000) << "the writer never moved to a second file";
        for (int i = 0; i < 300; ++i)
            pipe.putLink(MakeLink(++written), false);
        for (int i = 0; i < 100; ++i)
        {
            ASSERT_TRUE(pipe.getLink(link));
            ASSERT_EQ(link.m_nResourceId, ++expected);
        }
    }
    for (int i = 0; i < 1000; ++i)
        pipe.putLink(MakeLink(++written), false);
    while (pipe.getLink(link))
        ASSERT_EQ(link.m_nResourceId, ++expected);
    EXPECT_EQ(expected, written);
    EXPECT_EQ(pipe.unknownLinkCount(), 0);
}

// The writer hands each full buffer to a thread of its own: a reader that
// catches up right away reads bytes that thread may not have written yet,
// then those still in the buffer.
TEST_F(LinkPipeTest, AReaderThatCatchesUpWithTheWriterGetsEveryLinkInOrder)
{
    LinkPipe pipe(9);
    LONG written = 0;
    LONG expected = 0;
    LinkProperty link;
    for (int round = 0; round < 20; ++round)
    {
        const std::int64_t target = pipe.pipeByteCount() + 300 * 1024 + round * 7919;
        while (pipe.pipeByteCount() < target)
            pipe.putLink(MakeLink(++written), false);
        while (pipe.getLink(link))
            ASSERT_EQ(link.m_nResourceId, ++expected) << "round " << round;
        ASSERT_EQ(expected, written) << "round " << round;
    }
    EXPECT_EQ(pipe.unknownLinkCount(), 0);
}

// Engines without a temporary folder of their own share the user's, and the
// store numbers of two processes can be equal: a pipe writes only files it
// made itself, never one another engine is writing or a killed one left.
TEST_F(LinkPipeTest, PipesOfTheSameNumberNeverShareAFile)
{
    const fs::path left = fs::path(kirva::WideToUtf8(LinkPipe::pipeFolder())) / "KIRVARoviviroviLinks_6_1.pipe";
    const std::string junk(1000, 'x');
    std::ofstream(left, std::ios::binary) << junk;
    LinkPipe first(5);
    LinkPipe second(5);
    LinkPipe third(6);
    constexpr LONG kLinks = 3000;  // more than a write buffer each
    for (LONG n = 1; n <= kLinks; ++n)
    {
        first.putLink(MakeLink(n), false);
        second.putLink(MakeLink(kLinks + n), false);
        third.putLink(MakeLink(2 * kLinks + n), false);
    }
    LinkPipe* pipes[] = {&first, &second, &third};
    for (LONG p = 0; p < 3; ++p)
    {
        LONG expected = p * kLinks;
        LinkProperty link;
        while (pipes[p]->getLink(link))
            ASSERT_EQ(link.m_nResourceId, ++expected) << "pipe " << p;
        EXPECT_EQ(expected, (p + 1) * kLinks) << "pipe " << p;
    }
    std::ifstream kept(left, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), junk);
}

TEST_F(LinkPipeTest, CrashFilesAndRecoveryResumeAtTheFirstUnreadLink)
{
    {
        CDataStore store;
        ASSERT_TRUE(store.open(m_path));
        m_parameters.crash_file = L"/var/lib/kirva/scan.crash";
        store.storeStartupParameters(m_parameters);
        for (LONG n = 1; n <= 10; ++n)
            store.putLink(MakeLink(n), false);
        LinkProperty link;
        for (LONG n = 1; n <= 4; ++n)
            ASSERT_TRUE(store.getLink(link));
        store.storeUnknownLinks();
        store.setKeepFile(true);
    }
    auto files = PipeFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".crash");

    CDataStore reopened;
    ASSERT_TRUE(reopened.open(m_path));
    reopened.loadIndex();
    EXPECT_EQ(reopened.unknownLinkCount(), 6);
    std::vector<LONG> order;
    for (LinkProperty link; reopened.getLink(link);)
        order.push_back(link.m_nResourceId);
    EXPECT_EQ(order, (std::vector<LONG>{5, 6, 7, 8, 9, 10}));
    reopened.putLink(MakeLink(11), false);  // appends behind the recovered links
    LinkProperty link;
    ASSERT_TRUE(reopened.getLink(link));
    EXPECT_EQ(link.m_nResourceId, 11);
}

// A checkpoint's files outlive a pipe that only recovered them (a crash
// file opened to be listed), and go with one that went on with the scan.
TEST_F(LinkPipeTest, ARecoveredPipeDeletesItsFilesOnlyOnceTheScanWentOn)
{
    auto killed = std::make_unique<LinkPipe>(4);
    for (LONG n = 1; n <= 10; ++n)
        killed->putLink(MakeLink(n), false);
    CDynBinBuffer info(1024);
    killed->checkpointInfo(info);
    killed->checkpointDone();
    const auto files = PipeFiles();
    ASSERT_EQ(files.size(), 1u);
    {
        LinkPipe listed(5);
        ASSERT_TRUE(listed.recoverLinkPipe(info, {}));
        EXPECT_EQ(listed.unknownLinkCount(), 10);
    }
    EXPECT_EQ(PipeFiles(), files);
    {
        LinkPipe resumed(6);
        ASSERT_TRUE(resumed.recoverLinkPipe(info, {}));
        LinkProperty link;
        ASSERT_TRUE(resumed.getLink(link));
        EXPECT_EQ(link.m_nResourceId, 1);
    }
    EXPECT_TRUE(PipeFiles().empty());
}

TEST_F(LinkPipeTest, WithoutCrashFileTheFilesAreDeleted)
{
    CDataStore store;
    ASSERT_TRUE(store.open(m_path));
    store.putLink(MakeLink(1), false);
    ASSERT_EQ(PipeFiles().size(), 1u);
    LogCapture log;
    store.storeUnknownLinks();
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Saving of LinkPipe info to datastore file has been skipped."));
    EXPECT_TRUE(PipeFiles().empty());
    EXPECT_EQ(store.unknownLinkCount(), 0);
}

// A "LinkpipeInfo" record with one pipe file; `edit` damages it.
CDynBinBuffer InfoFor(const CStdStr& path, DWORD size)
{
    CDynBinBuffer info;
    info.appendString(L"7BD35B93-306B-4d30-9CF2-51680CBDDF91");
    const WORD reserved = 0;
    info.append(&reserved, 2);
    for (DWORD value : {2u, 1u, 10u, 0u, 1u})
        info.appendDWord(value);
    info.appendString(path);
    info.appendDWord(size);
    return info;
}

TEST_F(LinkPipeTest, DamagedOrHostileRecoveryRecordsFail)
{
    const CStdStr own = LinkPipe::pipeFolder() + L"KIRVARoviviroviLinks_9_1.pipe";
    {
        std::FILE* f = std::fopen(kirva::WideToUtf8(own).c_str(), "wb");
        std::fwrite("0123456789", 1, 10, f);
        std::fclose(f);
    }
    const CStdStr outside = CStdStr(m_home.path().c_str()) + L"/victim.txt";
    struct Case
    {
        const char* name;
        CDynBinBuffer info;
        const wchar_t* error;
    };
    std::vector<Case> cases;
    cases.push_back({"short", InfoFor(own, 10), nullptr});
    cases.back().info.setSize(95);
    cases.push_back({"signature", InfoFor(own, 10), nullptr});
    cases.back().info.data()[0] = 'X';
    cases.push_back({"size", InfoFor(own, 11), L"Unknown Link pipes on disk do not match the crash-recovery saved information!"});
    cases.push_back({"cut path", InfoFor(own, 10), L"Crash-recovery: LinkPipe information corrupt!"});
    cases.back().info.setSize(100);
    cases.push_back({"outside", InfoFor(outside + L".crash", 10), L"refused a pipe file"});
    cases.push_back({"climbing", InfoFor(LinkPipe::pipeFolder() + L"../KIRVARoviviroviLinks_1_1.pipe", 10),
                     L"refused a pipe file"});
    for (const Case& c : cases)
    {
        LogCapture log;
        LinkPipe pipe(3);
        EXPECT_FALSE(pipe.recoverLinkPipe(c.info, {})) << c.name;
        if (c.error)
        {
            EXPECT_TRUE(log.containsError(c.error)) << c.name;
        }
        EXPECT_EQ(pipe.unknownLinkCount(), 0) << c.name;
    }
    EXPECT_FALSE(fs::exists(kirva::WideToUtf8(outside)));
    EXPECT_TRUE(fs::exists(kirva::WideToUtf8(own)));  // a failed recovery deletes nothing

    // A site map with such a record stops loading.
    {
        DiskStore raw;
        ASSERT_TRUE(raw.open(m_path));
        CDynBinBuffer info = InfoFor(own, 11);
        raw.write(L"LinkpipeInfo", info.data(), info.size());
        raw.close();
    }
    CDataStore store;
    ASSERT_TRUE(store.open(m_path));
    LogCapture log;
    EXPECT_THROW(store.loadIndex(), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"Unable to restore unknown links / LinkPipe information"));
}

// A scan store killed during a run of inserts and pipe writes: everything
// written before its last checkpoint comes back.
TEST_F(LinkPipeTest, KilledStoreRecoversEverythingBeforeTheLastCheckpoint)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(ready[0]);
        CDataStore store;
        if (!store.open(m_path))
            ::_exit(2);
        LONG n = 0;
        LinkProperty link;
        for (int round = 1;; ++round)
        {
            for (int i = 0; i < 500; ++i)
            {
                ++n;
                CDataCaddy record = MakeRecord(n);
                store.insert(record);
                store.putLink(MakeLink(n), false);
                if (n % 3 == 0)
                    store.getLink(link);
            }
            store.checkpoint();
            if (round == 4)
            {
                // Tell the parent how far the checkpoint reached, then go on.
                const LONG reached[2] = {n, store.unknownLinkCount()};
                if (::write(ready[1], reached, sizeof reached) != sizeof reached)
                    ::_exit(3);
            }
        }
    }
    ::close(ready[1]);
    LONG reached[2] = {};
    ASSERT_EQ(::read(ready[0], reached, sizeof reached), static_cast<ssize_t>(sizeof reached));
    ::usleep(20000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    CDataStore store;
    ASSERT_TRUE(store.open(m_path));
    store.loadIndex();
    EXPECT_GE(store.count(), static_cast<DWORD>(reached[0]));
    for (LONG id : {LONG{1}, reached[0] / 2, reached[0]})
    {
        CDataCaddy* record = nullptr;
        ASSERT_TRUE(store.findById(id, record)) << id;
        EXPECT_EQ(record->getMd5(), Md5Of(id));
        store.releaseCaddy(record);
    }
    // The links unread at some checkpoint at or after the reported one are
    // all there, in order and without a gap, up to the reported last link.
    const LONG unread = store.unknownLinkCount();
    EXPECT_GE(unread, reached[1]);
    LinkProperty link;
    ASSERT_TRUE(store.getLink(link));
    LONG previous = link.m_nResourceId;
    LONG taken = 1;
    while (store.getLink(link))
    {
        ASSERT_EQ(link.m_nResourceId, previous + 1);
        previous = link.m_nResourceId;
        ++taken;
    }
    EXPECT_EQ(taken, unread);
    EXPECT_GE(previous, reached[0]);
}

}  // namespace
