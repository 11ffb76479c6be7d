#include "dralcet/player/ScriptLogger.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/Clock.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace dralcet;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScriptLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kirva-logger-XXXXXX";
        m_folder = ::mkdtemp(tmpl);
        // 4 July 2005 09:05:03.007 local time.
        m_clock.SetEpochMs(kirva::kernel::FromLocalTime({2005, 7, 4, 9, 5, 3, 7}));
        kirva::kernel::SetProcessClock(&m_clock);
    }
    void TearDown() override
    {
        kirva::kernel::SetProcessClock(nullptr);
        SetFreeSpaceProbe(nullptr);
        fs::remove_all(m_folder);
    }
    std::wstring In(const std::string& name) const { return kirva::AnsiToWide((m_folder / name).string()); }

    fs::path m_folder;
    kirva::kernel::ManualClock m_clock;
};

struct EscapeCase
{
    const wchar_t* input;
    const wchar_t* value;     // as an inserted value
    const wchar_t* fixed;     // as a fixed template of the program
};

TEST_F(ScriptLoggerTest, EscapingOfValuesAndTemplates)
{
    const EscapeCase cases[] = {
        {L"a<b&c", L"a&lt;b&amp;c", L"a&lt;b&amp;c"},
        {L"a&&b", L"a&amp;&amp;b", L"a&amp;&amp;b"},
        // Outside text keeps its backslashes and cannot smuggle markup in.
        {L"a\\<b", L"a\\&lt;b", L"a<b"},
        {L"C:\\temp\\x", L"C:\\temp\\x", L"C:tempx"},
        {L"end\\", L"end\\", L"end"},
        {L"say \"hi\" 'x'", L"say &quot;hi&quot; &apos;x&apos;", L"say &quot;hi&quot; 'x'"},
        // Characters are kept as they are, not cut to a byte.
        {L"Köln \u2603 \u4e2d", L"Köln \u2603 \u4e2d", L"Köln \u2603 \u4e2d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeXmlValue(c.input), c.value) << kirva::WideToUtf8(c.input);
        EXPECT_EQ(EscapeTemplate(c.input), c.fixed) << kirva::WideToUtf8(c.input);
    }
}

TEST_F(ScriptLoggerTest, StampsAndNamesOfTheFixedClock)
{
    EXPECT_EQ(FileNameStamp(), L"0407200509050307");
    EXPECT_EQ(ElementStamp(), L"4-7-2005 09:05:03.007 ");
    EXPECT_EQ(GmtStamp(), L"4-7-2005 09:05:03.007(GMT)");

    std::wstring name = In("log.xml");
    CScriptLogger stamped(name, true);
    EXPECT_EQ(name, In("log0407200509050307.xml"));
    stamped.CloseLog();
    std::wstring plain = In("logfile");
    CScriptLogger noDot(plain, true);
    EXPECT_EQ(plain, In("logfile0407200509050307"));
    noDot.CloseLog();

    CMasterExecutionLog master(In("MasterRunLog.csv"), L"KIRVADralcetMasterRun");
    EXPECT_EQ(master.fileName(), In("MasterRunLog01072005.csv"));
}

TEST_F(ScriptLoggerTest, XmlWritersSpacingAndEscaping)
{
    std::wstring name = In("run.xml");
    CScriptLogger log(name, false);
    EXPECT_TRUE(log.WriteXMLTag(L"ScriptResult", L"Failed"));
    EXPECT_TRUE(log.WriteXMLTag(L"Script", L"", {{L"Name", L"a\"<b>&c"}}));
    EXPECT_TRUE(log.WriteXMLTag(L"InternalError location=\"Unable to create Main Thread\"", L"", {}, true));
    EXPECT_TRUE(log.WriteActionTag(L"Click a\\<b", false, L"", L"12"));
    EXPECT_TRUE(log.WriteXMLComment(L"closed dialog"));
    EXPECT_FALSE(log.WriteXMLComment(L""));
    EXPECT_TRUE(log.WriteTimeStamp(L"Start"));
    EXPECT_TRUE(log.WriteXMLTag(L"/Script"));
    log.CloseLog();
    EXPECT_EQ(ReadAll(m_folder / "run.xml"),
              "<ScriptResult> Failed</ScriptResult>\n"
              "<Script Name=\"a&quot;&lt;b&gt;&amp;c\" > \n"
              "<InternalError location=\"Unable to create Main Thread\"/>\n"
              "\t<Action>\n\t\t<TypeTarget>Click a\\&lt;b</TypeTarget>\n\t\t<Result>Failed</Result>\n"
              "\t\t<ResponseTime>12</ResponseTime>\n\t</Action>\n"
              "<!-- closed dialog -->\n"
              "<Start>4-7-2005 09:05:03.007 </Start>\n"
              "</Script> \n");
}

TEST_F(ScriptLoggerTest, CorviskHeaderOnlyForANewFile)
{
    std::wstring name = In("ScriptTaskLogFile.xml");
    {
        CScriptLogger first(name, false, true);
        first.LogResult(L"<KIRVALog> ");
        first.CloseLog();
        CScriptLogger second(name, false, true);
        second.LogResult(L"</KIRVALog> ");
        second.CloseLog();
    }
    EXPECT_EQ(ReadAll(m_folder / "ScriptTaskLogFile.xml"),
              "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"ScriptTaskLogFile.xsl\"?>\n"
              "<KIRVALog> \n</KIRVALog> \n");
}

TEST_F(ScriptLoggerTest, FullDiskKeepsWhatWasWrittenAndStops)
{
    kirva::testing::LogCapture capture;
    std::uint64_t free = 1000;
    SetFreeSpaceProbe([&](const std::string&) { return free; });
    std::wstring name = In("full.xml");
    CScriptLogger log(name, false);
    EXPECT_TRUE(log.WriteXMLTag(L"KIRVALog"));
    EXPECT_TRUE(log.WriteActionTag(L"Browse to x", true, L"t", L"1"));
    const std::string before = ReadAll(m_folder / "full.xml");
    free = 10;
    EXPECT_FALSE(log.WriteActionTag(L"Browse to y", true, L"t", L"1"));
    EXPECT_TRUE(log.diskFull());
    free = 1000;
    EXPECT_FALSE(log.WriteXMLTag(L"/KIRVALog"));  // later writes find no file
    EXPECT_FALSE(log.ReOpenLogFile());
    EXPECT_EQ(ReadAll(m_folder / "full.xml"), before);
    EXPECT_TRUE(capture.containsError(L"CScriptLogger::LogResult() - Out of disk space to write log entry"));
}

TEST_F(ScriptLoggerTest, NoNameOrNoFileLogsNothing)
{
    kirva::testing::LogCapture capture;
    std::wstring empty;
    CScriptLogger none(empty, false);
    EXPECT_FALSE(none.LogResult(L"x"));
    EXPECT_TRUE(capture.contains(kirva::log::WARNING,
                                 L"CScriptLogger::Initialize() - Failed. No Logfile location was specified!"));
    std::wstring missing = In("no/such/folder/x.xml");
    CScriptLogger unopened(missing, false);
    EXPECT_FALSE(unopened.LogResult(L"x"));
}

TEST_F(ScriptLoggerTest, MasterLogIsUtf16WithQuotedFieldsAndLineFeedsBetween)
{
    CMasterExecutionLog master(In("logs/MasterRunLog.csv"), L"KIRVADralcetMasterRun");
    EXPECT_TRUE(master.WriteFields({L"login, main", L"Passed"}));
    EXPECT_TRUE(master.WriteFields({L"say \"x\"", L"Failed"}));
    const std::string bytes = ReadAll(m_folder / "logs/MasterRunLog01072005.csv");
    EXPECT_EQ(kirva::Utf16LEToWide(bytes.data(), bytes.size()),
              L"\"login, main\",Passed\n\"say \"\"x\"\"\",Failed");
    EXPECT_EQ(bytes.substr(0, 2), std::string("\"\0", 2));  // no byte-order mark
}

TEST_F(ScriptLoggerTest, SystemFailureContactsNeedThreeTexts)
{
    EXPECT_FALSE(AddToSystemFailureContactList({L"a", L"", L"c", L""}));
    EXPECT_TRUE(AddToSystemFailureContactList({L"a", L"b", L"c", L""}));
    std::vector<std::wstring> seen;
    SetSystemFailureWatcher([&](const std::wstring& w) { seen.push_back(w); });
    EXPECT_TRUE(NotifySystemFailure(L"warn"));
    SetSystemFailureWatcher(nullptr);
    EXPECT_EQ(seen, std::vector<std::wstring>{L"warn"});
}

}  // namespace
