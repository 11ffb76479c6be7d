// The setup helpers as the setup program calls them: ShellAssist's exports
// loaded from the library, and the uninstall clean-up over a fixture program
// folder, the registry store and recorded answers and process starts.
#include "setup/SetupSteps.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace kirva::setup;
namespace fs = std::filesystem;
namespace reg = kirva::reg;

namespace {

fs::path FreshFolder(const std::string& name)
{
    const fs::path folder = fs::temp_directory_path() / ("kirva-setup-" + std::to_string(::getpid())) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void Touch(const fs::path& file, const std::string& text = "x")
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string Slurp(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ShellAssist as the setup program loads it.
class ShellAssistLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_library = ::dlopen(KIRVA_SHELLASSIST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << ::dlerror();
        start = reinterpret_cast<StartFn>(::dlsym(m_library, "StartExternalApp"));
        ensure = reinterpret_cast<EnsureFn>(::dlsym(m_library, "EnsureDirectoryExists"));
        pick = reinterpret_cast<PickFn>(::dlsym(m_library, "GetFolderName"));
        ASSERT_TRUE(start && ensure && pick);
    }
    void TearDown() override
    {
        if (m_library)
            ::dlclose(m_library);
    }
    using StartFn = int (*)(const char*, const char*, int, int);
    using EnsureFn = int (*)(void*, const char*);
    using PickFn = int (*)(void*, char*);
    StartFn start = nullptr;
    EnsureFn ensure = nullptr;
    PickFn pick = nullptr;

private:
    void* m_library = nullptr;
};

TEST_F(ShellAssistLibrary, EnsureDirectoryExistsMakesEveryLevelBeforeTheLastSeparator)
{
    const fs::path base = FreshFolder("ensure");
    const struct
    {
        std::string path;
        std::vector<std::string> made, notMade;
    } cases[] = {
        {"A/B/", {"A", "A/B"}, {}},
        {"C/D", {"C"}, {"C/D"}},
        {"E//F/", {"E", "E/F"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ensure(nullptr, (base.string() + "/" + c.path).c_str()), 1);
        for (const std::string& m : c.made)
            EXPECT_TRUE(fs::is_directory(base / m)) << m;
        for (const std::string& m : c.notMade)
            EXPECT_FALSE(fs::exists(base / m)) << m;
    }
    // A level that cannot be made: a file stands in its place.
    Touch(base / "file");
    EXPECT_EQ(ensure(nullptr, (base.string() + "/file/sub/").c_str()), 0);
}

TEST_F(ShellAssistLibrary, ANetworkPathNeverMakesItsServerLevel)
{
    const std::string server = "kirva-no-such-server-" + std::to_string(::getpid());
    ensure(nullptr, ("//" + server + "/share/folder/").c_str());
    EXPECT_FALSE(fs::exists("/" + server));
}

TEST_F(ShellAssistLibrary, StartExternalAppRunsInTheProgramsFolderAndWaitsWhenAsked)
{
    const fs::path folder = FreshFolder("start");
    const fs::path script = folder / "tool.sh";
    Touch(script, "#!/bin/sh\npwd > \"$1\"\nexit \"$2\"\n");
    ::chmod(script.c_str(), 0755);
    const fs::path out = folder / "out dir" / "pwd.txt";
    fs::create_directories(out.parent_path());
    // 259 was the old "still running" code: it must end the wait like any other.
    for (const char* code : {"0", "259"}) {
        SCOPED_TRACE(code);
        fs::remove(out);
        const std::string parameters = "\"" + out.string() + "\" " + code;
        EXPECT_EQ(start(script.c_str(), parameters.c_str(), 1, 1), 1);
        EXPECT_EQ(Slurp(out), folder.string() + "\n");
    }
    // A program without a folder is found on PATH and runs where the caller is.
    fs::remove(out);
    EXPECT_EQ(start("sh", ("-c \"pwd > '" + out.string() + "'\"").c_str(), 1, 1), 1);
    EXPECT_EQ(Slurp(out), fs::current_path().string() + "\n");
    EXPECT_EQ(start((folder / "missing").c_str(), "", 1, 1), 0);
}

TEST_F(ShellAssistLibrary, NoFolderIsPickedWithoutAWindowToPickIn)
{
    char buffer[260] = "unchanged";
    EXPECT_EQ(pick(nullptr, buffer), 0);
    EXPECT_STREQ(buffer, "unchanged");
}

TEST(SetupSteps, ParametersSplitAtBlanksOutsideQuotes)
{
    using kirva::kernel::SplitCommandLine;
    EXPECT_EQ(SplitCommandLine(R"(/s  "a b" c"d e"f "")"), (std::vector<std::string>{"/s", "a b", "cd ef", ""}));
    EXPECT_TRUE(SplitCommandLine("   ").empty());
}

TEST(SetupSteps, LockHolderIsTheProcessHoldingTheLock)
{
    EXPECT_FALSE(LockHolder(L"KirvaSetupTestLock").has_value());
    bool existed = false;
    DWORD error = 0;
    auto lock = kirva::kernel::NamedMutex::Create(L"KirvaSetupTestLock", existed, error);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(LockHolder(L"KirvaSetupTestLock").has_value());
    ASSERT_EQ(lock->Lock(0), WAIT_OBJECT_0);
    EXPECT_EQ(LockHolder(L"KirvaSetupTestLock"), ::getpid());
    lock->Unlock();
    EXPECT_FALSE(LockHolder(L"KirvaSetupTestLock").has_value());
}

TEST(SetupSteps, DeleteFolderTreeRemovesReadOnlyFilesAndFolders)
{
    const fs::path folder = FreshFolder("tree");
    Touch(folder / "a.txt");
    Touch(folder / ".hidden");
    Touch(folder / "sub" / "locked" / "ro.txt");
    ::chmod((folder / "sub" / "locked" / "ro.txt").c_str(), 0444);
    ::chmod((folder / "sub" / "locked").c_str(), 0555);
    fs::create_symlink("/etc", folder / "link");
    EXPECT_TRUE(DeleteFolderTree(folder.string()));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists("/etc/hostname") || fs::exists("/etc/passwd")) << "a link is removed, not followed";
}

// The uninstall clean-up over a fixture program folder.
class UninstallRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = FreshFolder("program");
        Touch(m_folder / kProgramMarker);
        Touch(m_folder / "kirva.prvt");
        Touch(m_folder / "sites" / "shop.xkvt");
        Touch(m_folder / "Template" / "page.xsl");
        ::chmod((m_folder / "sites" / "shop.xkvt").c_str(), 0444);
        SetValue(L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0", L"AppPath", m_folder.wstring());
    }
    void TearDown() override
    {
        for (const wchar_t* key : {L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0", kShared, kOld})
            reg::RegDeleteTree(reg::HKEY_LOCAL_MACHINE, key);
    }
    static void SetValue(const std::wstring& path, const std::wstring& name, const std::wstring& value)
    {
        reg::HKEY key = nullptr;
        ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, path, reg::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
        const std::vector<BYTE> data = reg::StringData(value);
        reg::RegSetValueEx(key, name, reg::REG_SZ, data.data(), data.size());
        reg::RegCloseKey(key);
    }
    // Runs the clean-up with the answers given in order; the result.
    int Run(std::vector<bool> answers, std::optional<pid_t> running = std::nullopt)
    {
        Uninstaller::Ports ports;
        ports.ask = [this, answers](const std::string& text, const std::string& caption) {
            questions.push_back(caption + ": " + text);
            return questions.size() <= answers.size() && answers[questions.size() - 1];
        };
        ports.runningMainProgram = [running] { return running; };
        ports.closeMainProgram = [this](pid_t pid) { closed.push_back(pid); };
        ports.start = [this](const std::vector<std::string>& argv) { started.push_back(argv); };
        return Uninstaller(std::move(ports)).Run();
    }
    std::vector<std::string> Unregistered() const
    {
        std::vector<std::string> names;
        for (const auto& argv : started)
            if (argv.size() == 4 && argv[0] == "kirvaregsvr" && argv[1] == "/u" && argv[2] == "/s")
                names.push_back(fs::path(argv[3]).filename().string());
        return names;
    }

    static constexpr const wchar_t* kShared =
        L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KIRVA Quellon 4.0 Schedule Service";
    static constexpr const wchar_t* kOld = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KIRVA Vantrel 6.0";
    fs::path m_folder;
    std::vector<std::string> questions;
    std::vector<pid_t> closed;
    std::vector<std::vector<std::string>> started;
};

TEST_F(UninstallRun, KeepingTheRunningProgramChangesNothing)
{
    EXPECT_EQ(Run({false}, 4242), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "KIRVA Vantrel Is Active: KIRVA Vantrel is currently active.  Do you want to close it "
                            "down and continue the uninstall process?");
    EXPECT_TRUE(closed.empty());
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(fs::exists(m_folder / "kirva.prvt"));
}

TEST_F(UninstallRun, ClosingTheProgramAndDeletingAllRemovesTheFolderAndUnregistersTheComponents)
{
    EXPECT_EQ(Run({true, true}, 4242), 1);
    EXPECT_EQ(closed, std::vector<pid_t>{4242});
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1], "Delete All Files: Do you want to delete all files under " + m_folder.string() + "?");
    EXPECT_EQ(Unregistered(), (std::vector<std::string>{"KirvaScanTask", "adaptor.so", "KIRVAVT7ScanParms.so"}));
    EXPECT_FALSE(fs::exists(m_folder)) << "the read-only site map went too";
}

TEST_F(UninstallRun, KeepingTheFilesDeletesOnlyThePrivateSettings)
{
    EXPECT_EQ(Run({false}), 1);
    EXPECT_FALSE(fs::exists(m_folder / "kirva.prvt"));
    EXPECT_TRUE(fs::exists(m_folder / "sites" / "shop.xkvt"));
    EXPECT_TRUE(fs::exists(m_folder / kProgramMarker));
}

TEST_F(UninstallRun, AnotherProductUsingTheEngineKeepsItRegistered)
{
    SetValue(kShared, L"DisplayName", L"Schedule Service");
    EXPECT_EQ(Run({false}), 1);
    EXPECT_EQ(Unregistered(), (std::vector<std::string>{"adaptor.so", "KIRVAVT7ScanParms.so"}));
}

TEST_F(UninstallRun, OnlyTheProductsOwnFolderIsEverDeletedWhole)
{
    const fs::path stranger = FreshFolder("stranger");
    Touch(stranger / "precious.txt");
    const char* home = std::getenv("HOME");
    for (const std::wstring& appPath : {std::wstring(L"/"), std::wstring(), stranger.wstring(),
                                        fs::path(home ? home : "/root").wstring()}) {
        SCOPED_TRACE(kirva::WideToUtf8(appPath));
        SetValue(L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0", L"AppPath", appPath);
        EXPECT_EQ(Run({true}), 1);
    }
    EXPECT_TRUE(fs::exists(stranger / "precious.txt"));
    EXPECT_TRUE(fs::exists("/etc"));
    // No program folder at all: nothing is done.
    reg::RegDeleteTree(reg::HKEY_LOCAL_MACHINE, L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0");
    started.clear();
    EXPECT_EQ(Run({true}), 0);
    EXPECT_TRUE(started.empty());
}

TEST_F(UninstallRun, AnOlderVersionStillInstalledIsRegisteredAgain)
{
    const fs::path old = FreshFolder("old");
    SetValue(kOld, L"DisplayIcon", old.wstring() + L"/vantrel.ico,0");
    EXPECT_EQ(Run({false}), 1);
    ASSERT_GE(started.size(), 2u);
    EXPECT_EQ(started[started.size() - 2],
              (std::vector<std::string>{"kirvaregsvr", "/s", old.string() + "/kirvaRovIvirovips.so"}));
    EXPECT_EQ(started.back(), (std::vector<std::string>{old.string() + "/kirvaRovIvirovi", "-RegServer"}));
    // Its folder gone: nothing to register.
    fs::remove_all(old);
    started.clear();
    Run({false});
    EXPECT_EQ(started.size(), 3u);
}

TEST_F(UninstallRun, TheLibraryWithoutAWindowToAskInAnswersNo)
{
    void* library = ::dlopen(KIRVA_UNINSTALL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto initialize = reinterpret_cast<int (*)()>(::dlsym(library, "UninstInitialize"));
    auto uninitialize = reinterpret_cast<int (*)()>(::dlsym(library, "UninstUnInitialize"));
    ASSERT_TRUE(initialize && uninitialize);
    EXPECT_EQ(initialize(), 1);
    EXPECT_FALSE(fs::exists(m_folder / "kirva.prvt"));
    EXPECT_TRUE(fs::exists(m_folder / kProgramMarker));
    EXPECT_EQ(uninitialize(), 1);
    ::dlclose(library);
}

}  // namespace
