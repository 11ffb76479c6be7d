// The test tool's verification points: the driver's command line, the
// controller's rules over a stub desktop program found through the test
// tool's install folder, and the real driver and controller library run as
// the test tool runs them.
#include "siteprobe/DriverCommand.h"
#include "siteprobe/SiteProbeRules.h"

#include "common/startup/StartupParms2.h"
#include "common/xtree/XTree.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kirva::siteprobe;
namespace fs = std::filesystem;
namespace reg = kirva::reg;

namespace {

// Programs started without waiting write their arguments a moment later.
template <class F>
bool Eventually(F condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(DriverCommandLine, VerbsTakeTheirArgumentsInOrder)
{
    using V = DriverVerb;
    const struct
    {
        std::vector<std::string> args;
        DriverVerb verb;
        std::vector<std::string> arguments;
    } cases[] = {
        {{}, V::None, {}},
        {{"a.cfg"}, V::None, {}},
        {{"/PLAYBACK", "a.cfg", "b.xkvt"}, V::Playback, {"a.cfg", "b.xkvt"}},
        {{"-record", "s.xprm"}, V::Record, {"s.xprm"}},
        {{"/compare_record", "cmp.xprm", "base.xkvt"}, V::CompareRecord, {"cmp.xprm", "base.xkvt"}},
        {{"/open", "a.xkvt", "b.xkvt"}, V::Open, {"b.xkvt"}},
        {{"/wp_open", "/record", "x"}, V::Record, {"x"}},
        {{"/compare_playback", "c", "b", "r"}, V::ComparePlayback, {"c", "b", "r"}},
        {{"/unknown", "x"}, V::None, {}},
        {{"/open", "/home/a/site.xkvt"}, V::Open, {"/home/a/site.xkvt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const DriverCommand command = ParseDriverCommand(c.args);
        EXPECT_EQ(command.verb, c.verb);
        EXPECT_EQ(command.arguments, c.arguments);
    }
}

void SetValue(reg::HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& value)
{
    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyEx(root, path, reg::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    const std::vector<BYTE> data = reg::StringData(value);
    reg::RegSetValueEx(key, name, reg::REG_SZ, data.data(), data.size());
    reg::RegCloseKey(key);
}

std::string Slurp(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A settings file as the settings editor writes it.
void WriteSettings(const fs::path& file, const std::wstring& start)
{
    CStartupParms2 parameters;
    parameters.setDefaults();
    parameters.start_URI = start;
    ASSERT_TRUE(parameters.writeFile(file.wstring()));
}

// The test tool's install folder with a stub desktop program that writes its
// arguments one a line into STUB_ARGS and exits with STUB_EXIT (default 1).
class SiteProbeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("kirva-siteprobe-test-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        m_install = m_folder / "install";
        fs::create_directories(m_install);
        m_stub = m_install / "KIRVAVantrel701";
        std::ofstream(m_stub) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$STUB_ARGS\"\nexit ${STUB_EXIT:-1}\n";
        ::chmod(m_stub.c_str(), 0755);
        SetValue(reg::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tessaro Software\\Tessaro Test\\8", L"Install Directory",
                 m_install.wstring());
        m_args = m_folder / "args.txt";
        ::setenv("STUB_ARGS", m_args.c_str(), 1);
        ::unsetenv("STUB_EXIT");
    }
    void TearDown() override
    {
        ::unsetenv("STUB_ARGS");
        ::unsetenv("STUB_EXIT");
        fs::remove_all(m_folder);
    }
    // The rules with the real program starts and a recording editor and comparison.
    SiteProbeRules Rules()
    {
        SiteProbeRules::Ports ports = SiteProbeRules::RealPorts();
        ports.editSettings = [this](int flags, const std::wstring& settings) {
            edits.push_back({flags, settings});
            return answer;
        };
        ports.compareSites = [this](const std::wstring& baseline, const std::wstring& result, const std::wstring& templates,
                                    const std::wstring&, const std::wstring& page) {
            compared.push_back({baseline, result, templates, page});
            return adaptorAvailable;
        };
        ports.chooseComparison = [this](std::wstring& baseline, std::wstring& comparison) {
            baseline = chosen.first;
            comparison = chosen.second;
            return !baseline.empty() && !comparison.empty();
        };
        return SiteProbeRules(std::move(ports));
    }
    std::vector<std::string> StubArgs()
    {
        std::vector<std::string> lines;
        std::istringstream in(Slurp(m_args));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path m_folder, m_install, m_stub, m_args;
    std::wstring answer;
    std::vector<std::pair<int, std::wstring>> edits;
    std::vector<std::vector<std::wstring>> compared;
    bool adaptorAvailable = true;
    std::pair<std::wstring, std::wstring> chosen;
};

TEST_F(SiteProbeFixture, PlaybackScansACopyOfTheSettingsAndSucceedsOnlyOnExitCodeOne)
{
    const fs::path settings = m_folder / "shop.cfg";
    WriteSettings(settings, L"http://127.0.0.1:1/");
    const std::string map = (m_folder / "shop.xkvt").string();
    for (const auto& [exit, code] : std::vector<std::pair<const char*, long>>{{"1", 0}, {"0", -1}, {"7", -1}}) {
        SCOPED_TRACE(exit);
        ::setenv("STUB_EXIT", exit, 1);
        EXPECT_EQ(Rules().AnalyzeSitePlayBack(settings.string(), map), code);
        EXPECT_EQ(StubArgs(), (std::vector<std::string>{"/nodialog", "/scan:" + (m_folder / "shop.xprm").string(),
                                                         "/savemap:" + map, "/tescodes"}));
        EXPECT_FALSE(fs::exists(m_folder / "shop.xprm")) << "the copy is removed after the scan";
    }
}

TEST_F(SiteProbeFixture, PlaybackRefusesWhatItCannotCopyOrPassOnSafely)
{
    const fs::path settings = m_folder / "shop.xprm";
    WriteSettings(settings, L"http://127.0.0.1:1/");
    WriteSettings(m_folder / "a\".cfg", L"http://127.0.0.1:1/");
    const struct
    {
        std::string settings, map;
    } cases[] = {
        {settings.string(), (m_folder / "m.xkvt").string()},  // its own copy
        {"", (m_folder / "m.xkvt").string()},
        {settings.string(), ""},
        {(m_folder / "missing.cfg").string(), (m_folder / "m.xkvt").string()},
        {settings.string(), (m_folder / "a\" /report:x.xkvt").string()},
        {(m_folder / "a\".cfg").string(), (m_folder / "m.xkvt").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings + " | " + c.map);
        EXPECT_EQ(Rules().AnalyzeSitePlayBack(c.settings, c.map), -2);
    }
    EXPECT_FALSE(fs::exists(m_args)) << "the program was never started";
}

TEST_F(SiteProbeFixture, RecordSavesTheEditedSettingsAndOpeningASettingsFileRecordsIt)
{
    const fs::path settings = m_folder / "sub" / "site.xprm";
    answer = L"";
    EXPECT_EQ(Rules().AnalyzeSiteRecord(settings.string()), -1) << "nothing came back from the editor";
    EXPECT_EQ(Rules().AnalyzeSiteRecord(""), -1);

    CStartupParms2 parameters;
    parameters.setDefaults();
    parameters.start_URI = L"http://127.0.0.1:8/shop/";
    CStdStr text;
    parameters.writeText(text);
    answer = text;
    EXPECT_EQ(Rules().AnalyzeSiteRecord(settings.string()), 0);
    ASSERT_TRUE(SiteProbeRules::IsXPRMFile(settings.string()));
    CStartupParms2 saved;
    ASSERT_TRUE(saved.readFile(settings.wstring()));
    EXPECT_EQ(saved.start_URI, L"http://127.0.0.1:8/shop/");
    EXPECT_EQ(Slurp(settings).substr(0, 2), "\xFF\xFE") << "UTF-16LE behind its byte-order mark";

    // Opening a settings file edits it again, starting from its text.
    edits.clear();
    EXPECT_EQ(Rules().AnalyzeSiteOpen(settings.string()), 0);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, 2);
    EXPECT_NE(edits[0].second.find(L"http://127.0.0.1:8/shop/"), std::wstring::npos);
    EXPECT_FALSE(fs::exists(m_args));
}

TEST_F(SiteProbeFixture, OpeningASiteMapStartsTheProgramOnAPrivateCopy)
{
    const fs::path map = m_folder / "shop.xkvt";
    std::ofstream(map) << "not a settings file";
    EXPECT_EQ(Rules().AnalyzeSiteOpen(map.string()), 0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(m_args) && !StubArgs().empty(); }));
    const std::vector<std::string> args = StubArgs();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "/nodialog");
    EXPECT_EQ(args[1], "/showproblems");
    EXPECT_EQ(Slurp(args[2]), "not a settings file");
    struct stat st{};
    ASSERT_EQ(::stat(fs::path(args[2]).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::remove_all(fs::path(args[2]).parent_path());

    fs::remove(m_stub);
    EXPECT_EQ(Rules().AnalyzeSiteOpen(map.string()), -2) << "no program to open it";
}

TEST_F(SiteProbeFixture, ComparisonPlaybackComparesOnlyAfterASuccessfulScan)
{
    const fs::path settings = m_folder / "compare.cfg";
    WriteSettings(settings, L"http://127.0.0.1:1/");
    const std::string baseline = (m_folder / "base.xkvt").string(), result = (m_folder / "result.xkvt").string();
    EXPECT_EQ(Rules().CSPlayBack(baseline, settings.string(), result), -1);
    ASSERT_EQ(compared.size(), 1u);
    EXPECT_EQ(compared[0][0], kirva::AnsiToWide(baseline));
    EXPECT_EQ(compared[0][1], kirva::AnsiToWide(result));
    EXPECT_EQ(compared[0][2], m_install.wstring() + L"/HTMLTemplates");
    EXPECT_TRUE(compared[0][3].ends_with(L"/comparison.html"));

    ::setenv("STUB_EXIT", "0", 1);
    compared.clear();
    EXPECT_EQ(Rules().CSPlayBack(baseline, settings.string(), result), -1);
    EXPECT_TRUE(compared.empty()) << "a failed scan is not compared";

    ::setenv("STUB_EXIT", "1", 1);
    adaptorAvailable = false;
    EXPECT_EQ(Rules().CSPlayBack(baseline, settings.string(), result), -2);
    EXPECT_EQ(Rules().CSPlayBack(baseline, (m_folder / "missing.cfg").string(), result), -2);
}

TEST_F(SiteProbeFixture, ComparisonRecordSavesBothSettingsAndScansTheBaseline)
{
    CStdStr base, compare;
    CStartupParms2 parameters;
    parameters.setDefaults();
    parameters.start_URI = L"http://127.0.0.1:1/base/";
    parameters.writeText(base);
    parameters.start_URI = L"http://127.0.0.1:1/new/";
    parameters.writeText(compare);
    const fs::path comparison = m_folder / "cmp.xprm";
    const std::string baseline = (m_folder / "base.xkvt").string();

    chosen = {L"", compare};
    EXPECT_EQ(Rules().CSRecord(baseline, comparison.string()), -1) << "the dialog ended without both";
    chosen = {base, compare};
    EXPECT_EQ(Rules().CSRecord(baseline, comparison.string()), 0);
    CStartupParms2 saved;
    ASSERT_TRUE(saved.readFile(comparison.wstring()));
    EXPECT_EQ(saved.start_URI, L"http://127.0.0.1:1/new/");
    const std::vector<std::string> args = StubArgs();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "/nodialog");
    EXPECT_TRUE(args[1].starts_with("/scan:") && args[1].ends_with("/baselinetemp.xprm"));
    EXPECT_FALSE(fs::exists(args[1].substr(6))) << "the baseline's settings go after the scan";
    EXPECT_EQ(args[2], "/savemap:" + baseline);
    EXPECT_EQ(Rules().CSRecord("", comparison.string()), -2);
}

TEST_F(SiteProbeFixture, ComparisonOpenNeedsBothMapsAndTheProgram)
{
    const fs::path base = m_folder / "base.xkvt", result = m_folder / "result.xkvt";
    std::ofstream(base) << "b";
    EXPECT_EQ(Rules().CSOpen(base.string(), result.string()), -1);
    std::ofstream(result) << "r";
    EXPECT_EQ(Rules().CSOpen(base.string(), result.string()), 0);
    ASSERT_TRUE(Eventually([&] { return StubArgs().size() == 2; }));
    EXPECT_EQ(StubArgs(), (std::vector<std::string>{"/baseline:" + base.string(), "/compare:" + result.string()}));
    fs::remove(m_stub);
    EXPECT_EQ(Rules().CSOpen(base.string(), result.string()), -1) << "a missing program is a failure";
}

TEST_F(SiteProbeFixture, WebPageRecordEditsSettingsForTheOnePage)
{
    answer = L"";
    EXPECT_EQ(Rules().WebPageRecord("not a url", (m_folder / "p.xprm").string()), -1);
    EXPECT_TRUE(edits.empty());
    EXPECT_EQ(Rules().WebPageRecord("http://127.0.0.1:8/page.html", (m_folder / "p.xprm").string()), -1);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].first, 66);
    CStartupParms2 offered;
    offered.setDefaults();
    offered.readText(edits[0].second);
    EXPECT_EQ(offered.start_URI, L"http://127.0.0.1:8/page.html");
    EXPECT_EQ(offered.home_page_type, 1);
    answer = edits[0].second;
    EXPECT_EQ(Rules().WebPageRecord("http://127.0.0.1:8/page.html", (m_folder / "p.xprm").string()), 0);
    EXPECT_TRUE(SiteProbeRules::IsXPRMFile((m_folder / "p.xprm").string()));
}

// The driver program and the controller library as the test tool runs them.
class DriverRun : public SiteProbeFixture
{
protected:
    void SetUp() override
    {
        SiteProbeFixture::SetUp();
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SITEPROBE_LIBRARY), S_OK);
    }
    int Drive(std::vector<std::string> args)
    {
        args.insert(args.begin(), KIRVA_DUNVASK_DRIVER);
        return kirva::testing::ExitStatus(kirva::testing::Spawn(args));
    }
};

TEST_F(DriverRun, ThePlaybackVerbScansThroughTheControllerAndEndsWithItsCode)
{
    const fs::path settings = m_folder / "a.cfg";
    WriteSettings(settings, L"http://127.0.0.1:1/");
    const std::string map = (m_folder / "b.xkvt").string();
    EXPECT_EQ(Drive({"/PLAYBACK", settings.string(), map}), 0);
    EXPECT_EQ(StubArgs(), (std::vector<std::string>{"/nodialog", "/scan:" + (m_folder / "a.xprm").string(),
                                                     "/savemap:" + map, "/tescodes"}));
    ::setenv("STUB_EXIT", "3", 1);
    EXPECT_EQ(Drive({"-playback", settings.string(), map}), 255) << "-1";
    EXPECT_EQ(Drive({"/compare_open", map, (m_folder / "none.xkvt").string()}), 255);
    EXPECT_EQ(Drive({"a.cfg"}), 0) << "no verb, no call";

    reg::HKEY key = nullptr;
    ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER,
                                L"Software\\Tessaro Software\\Tessaro Test\\8\\Tessaro SiteProbe\\Settings",
                                reg::KEY_READ, key),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(reg::RegQueryValueEx(key, L"AppPath", type, data), ERROR_SUCCESS);
    reg::RegCloseKey(key);
    EXPECT_EQ(fs::path(reg::DataToString(data)), fs::canonical(KIRVA_DUNVASK_DRIVER));
}

}  // namespace
