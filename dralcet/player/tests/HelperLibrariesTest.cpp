// The crash trapper and the dialog detector as the player loads them: from
// its folder, by their exports' names, with the record forms a reader (the
// player or the recorder) parses.
#include "dralcet/crashtrapper/CrashTrapper.h"
#include "dralcet/dialogdetector/DialogDetector.h"
#include "dralcet/player/HelperLibraries.h"

#include "platform/kernel/DatagramMailslot.h"
#include "platform/kernel/NamedEvent.h"
#include "platform/kernel/NamedSemaphore.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dralcet;

namespace {

TEST(DialogRecords, PlayerRecordIsTheHandleInEightHexDigitsWithItsZero)
{
    const std::string record = dialogdetector::PlayerRecord(0x1a2b3c);
    EXPECT_EQ(record, kirva::WideToUtf16LE(std::wstring(L"IEDD:9997 0x001a2b3c") + L'\0'));
    EXPECT_EQ(dialogdetector::ParsePlayerRecord(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()),
              0x1a2b3cu);
}

TEST(DialogRecords, PlayerRecordsThatDoNotReadAreDropped)
{
    struct Case
    {
        std::wstring text;
        bool read;
    } cases[] = {
        {std::wstring(L"IEDD:9997 0x0000abcd") + L'\0', true},
        {L"IEDD:9997 0x0000abcd", true},
        {L"IEDD:9997 0xa", false},  // 26 bytes and less are not looked at
        {std::wstring(L"IEDD:9998 0x0000abcd") + L'\0', false},
        {std::wstring(L"IEDD:9997 0x0000abcdzz") + L'\0', false},
        {L"Message from webpage;1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.text));
        const std::string bytes = kirva::WideToUtf16LE(c.text);
        const auto handle = dialogdetector::ParsePlayerRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                              bytes.size());
        EXPECT_EQ(handle.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(*handle, 0xabcdu);
        }
    }
}

TEST(DialogRecords, RecorderRecordIsTitleAndIdWithoutTerminator)
{
    const std::string record = dialogdetector::RecorderRecord(L"Pay; now", 6);
    EXPECT_EQ(record, kirva::WideToUtf16LE(L"Pay; now;6"));
    const auto click =
        dialogdetector::ParseRecorderRecord(reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
    ASSERT_TRUE(click);
    EXPECT_EQ(click->title, L"Pay; now");
    EXPECT_EQ(click->controlId, 6);
    // The title is cut at 1000 characters.
    const std::string longRecord = dialogdetector::RecorderRecord(std::wstring(1200, L'x'), 2);
    EXPECT_EQ(longRecord.size(), (1000 + 2) * 2);
    for (const std::wstring bad : {L"no id", L"title;", L"title;1x"}) {
        const std::string bytes = kirva::WideToUtf16LE(bad);
        EXPECT_FALSE(dialogdetector::ParseRecorderRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size()))
            << kirva::WideToUtf8(bad);
    }
}

class HelperLibraries : public ::testing::Test
{
protected:
    void SetUp() override { SetHelperLibraryFolder(KIRVA_PLAYER_LIBRARY_FOLDER); }
    void TearDown() override { SetHelperLibraryFolder({}); }
    template <class Proc>
    Proc Export(const std::string& library, const char* name)
    {
        std::string path;
        void* handle = LoadHelperLibrary(library, path);
        EXPECT_TRUE(handle) << path;
        return handle ? reinterpret_cast<Proc>(::dlsym(handle, name)) : nullptr;
    }
};

TEST_F(HelperLibraries, AreFoundWithoutRegardToCaseAndOnlyInTheirFolder)
{
    std::string path;
    EXPECT_TRUE(LoadHelperLibrary("kirvaiect.SO", path)) << path;
    EXPECT_TRUE(LoadHelperLibrary("KIRVAIEDD.so", path)) << path;
    SetHelperLibraryFolder("/nonexistent");
    EXPECT_FALSE(LoadHelperLibrary(dialogdetector::kLibraryName, path));
    EXPECT_EQ(path, "/nonexistent/KirvaIEDD.so");
}

TEST_F(HelperLibraries, DialogDetectorWritesBothFormsAndSetsTheEvent)
{
    auto detect = Export<dialogdetector::DetectIEDialogProc>(dialogdetector::kLibraryName, dialogdetector::kDetectIEDialog);
    auto click = Export<dialogdetector::RecorderReportDialogClickProc>(dialogdetector::kLibraryName,
                                                                       dialogdetector::kRecorderReportDialogClick);
    ASSERT_TRUE(detect && click);
    // No reader: the player's form fails. (The event is one name for the
    // user, which runs side by side share: records are what is checked.)
    EXPECT_EQ(detect(0xabcd), 0);

    auto slot = kirva::kernel::DatagramMailslot::Create(dialogdetector::kDialogMailslot, 1000);
    ASSERT_TRUE(slot);
    EXPECT_EQ(detect(0xabcd), 1);
    std::vector<std::uint8_t> message;
    ASSERT_TRUE(slot->Read(message));
    EXPECT_EQ(dialogdetector::ParsePlayerRecord(message.data(), message.size()), 0xabcdu);

    EXPECT_EQ(click(L"Message from webpage", 2), 1);
    ASSERT_TRUE(slot->Read(message));
    const auto read = dialogdetector::ParseRecorderRecord(message.data(), message.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, L"Message from webpage");
    EXPECT_EQ(read->controlId, 2);
}

// A process to trap: it waits until it is killed.
pid_t Sleeper()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::pause();
        ::_exit(0);
    }
    return pid;
}

TEST_F(HelperLibraries, CrashTrapperReleasesTheSemaphoreOnceForATrappedBrowserOnly)
{
    auto trap = Export<crashtrapper::TrapBrowserProc>(crashtrapper::kLibraryName, crashtrapper::kTrapBrowser);
    auto crashed = Export<crashtrapper::BrowserCrashedProc>(crashtrapper::kLibraryName, crashtrapper::kBrowserCrashed);
    auto release = Export<crashtrapper::ReleaseBrowserProc>(crashtrapper::kLibraryName, crashtrapper::kReleaseBrowser);
    ASSERT_TRUE(trap && crashed && release);
    const std::wstring name = L"KIRVADRALCETIECRASHEDMUTEX-trap-" + std::to_wstring(::getpid());
    bool existed = false;
    auto semaphore = kirva::kernel::NamedSemaphore::Create(name, 0, 1, existed);
    ASSERT_TRUE(semaphore);

    // The process ends under the trap: one release.
    pid_t browser = Sleeper();
    ASSERT_EQ(trap(browser, name.c_str()), 1);
    ::kill(browser, SIGKILL);
    ::waitpid(browser, nullptr, 0);
    EXPECT_EQ(semaphore->Wait(5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(semaphore->Wait(300), static_cast<DWORD>(WAIT_TIMEOUT));

    // The player ends it itself: no release.
    browser = Sleeper();
    ASSERT_EQ(trap(browser, name.c_str()), 1);
    release(browser);
    ::kill(browser, SIGKILL);
    ::waitpid(browser, nullptr, 0);
    EXPECT_EQ(semaphore->Wait(500), static_cast<DWORD>(WAIT_TIMEOUT));

    // A crashed page: the release comes at once and the browser is ended.
    browser = Sleeper();
    ASSERT_EQ(trap(browser, name.c_str()), 1);
    EXPECT_EQ(crashed(browser), 1);
    EXPECT_EQ(semaphore->Wait(5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_GT(kirva::testing::ExitWithin(browser, std::chrono::seconds(10)), 128) << "ended by a signal";
    EXPECT_EQ(semaphore->Wait(500), static_cast<DWORD>(WAIT_TIMEOUT));
    // A browser it never trapped is left alone.
    EXPECT_EQ(crashed(browser), 0);
}

}  // namespace
