// The event record: its 43-field text, the password field, the text
// escaping, ids, the settings blocks, and the record through the registry.
#include "monitor/core/EventInfo.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/shared/StoredPassword.h"

#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"
#include "testing/LogCapture.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kirva::monitor;

namespace {

std::string LegacyPasswordField(const std::string& password)
{
    std::string bytes = password;
    EncryptPassword(LegacyRecordKey(), bytes);
    return PasswordFieldDigits(bytes);
}

std::vector<std::string> Fields(const std::string& record)
{
    std::vector<std::string> fields;
    std::stringstream in(record);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(field);
    if (!record.empty() && record.back() == ',')
        fields.push_back("");
    return fields;
}

CEventInfo Sample()
{
    CEventInfo e;
    e.site.site = "http://www.example.com/";
    e.comparisonSite.site = "http://b.example.com/";
    e.smtpServer = "smtp.example.com";
    e.sender = "from@example.com";
    e.recipient = "to@example.com";
    e.reportFolder = "/srv/reports/";
    e.reportsUrl = "http://www.example.com/reports/";
    e.htmlReports = 1;
    e.id = 0x1a;
    e.stopIfLonger = 1;
    e.timeLimit = 3600;
    e.useSmtp = 1;
    e.mailRule = 2;
    e.type = 2;
    e.scheduleKind = 1;
    e.scheduleTime = 0x5f5e1000;
    e.intervalCount = 2;
    e.intervalUnit = 1;
    e.weekDays = {1, 0, 1, 0, 1, 0, 0};
    e.successes = 5;
    e.failures = 3;
    e.alert = 1;
    e.lastStart = 0x60000000;
    e.lastEnd = 0x60000010;
    e.lastResult = 4;
    e.previousResult = 0;
    e.resultSum = 0xdeadbeef;
    e.previousResultSum = 0xff;
    e.name = "Home page";
    e.reportFolderCopy = "/srv/reports/";
    e.logServer.server = "ftp.example.com";
    e.logServer.userName = "logs";
    e.missingLogs = "";
    e.launchCommand.programPath = "/usr/bin/true";
    e.launchCommand.arguments = "-v";
    e.warnings = 9;
    return e;
}

}  // namespace

TEST(EventRecord, ToRecordWritesTheFortyThreeFields)
{
    kirva::testing::TempHome home;
    std::string record;
    Sample().ToRecord(record);
    EXPECT_EQ(record,
              "http://www.example.com/,http://b.example.com/,smtp.example.com,from@example.com,to@example.com,"
              "/srv/reports/,http://www.example.com/reports/,1,1a,1,e10,1,2,2,1,5f5e1000,2,1,1,0,1,0,1,0,0,5,3,1,"
              "60000000,60000010,4,0,deadbeef,ff,Home page,/srv/reports/,ftp.example.com,logs,,,/usr/bin/true,-v,9");
    EXPECT_EQ(Fields(record).size(), 43u);

    CEventInfo back;
    back.FromRecord(record);
    std::string again;
    back.ToRecord(again);
    EXPECT_EQ(again, record);
}

TEST(EventRecord, ShortAndOddRecordsRead)
{
    CEventInfo e;
    e.FromRecord("s,c,smtp,from,to,rep,url,1,FFFF,0,-1,1,3,2,1,10,4,2,1,1");
    EXPECT_EQ(e.id, 65535u) << "upper-case hexadecimal digits count";
    EXPECT_EQ(e.timeLimit, 1) << "a minus sign counts as the digit 0";
    EXPECT_EQ(e.scheduleTime, 16);
    EXPECT_EQ(e.weekDays[0], 1);
    EXPECT_EQ(e.weekDays[1], 1);
    EXPECT_EQ(e.weekDays[2], 0);
    EXPECT_EQ(e.lastResult, 0);
    EXPECT_EQ(e.previousResult, 0);
    EXPECT_EQ(e.name, "");
    EXPECT_EQ(e.warnings, 0);
    EXPECT_EQ(e.logServer.password, "");

    // A time of day east of UTC lies before 1970: the 32-bit field reads back negative.
    CEventInfo east;
    east.scheduleKind = 2;
    east.scheduleTime = -3600;
    std::string record;
    east.ToRecord(record);
    EXPECT_EQ(Fields(record)[15], "fffff1f0");
    CEventInfo back;
    back.FromRecord(record);
    EXPECT_EQ(back.scheduleTime, -3600);
}

TEST(EventRecord, DisabledScheduleKeepsItsValues)
{
    CEventInfo e = Sample();
    e.scheduleKind = -1;
    std::string record;
    e.ToRecord(record);
    EXPECT_EQ(Fields(record)[14], "-1");
    CEventInfo back;
    back.FromRecord(record);
    EXPECT_EQ(back.scheduleKind, -1);
    EXPECT_EQ(back.intervalCount, 2);
    EXPECT_EQ(back.intervalUnit, 1);
    EXPECT_EQ(back.scheduleTime, 0x5f5e1000);
}

TEST(EventRecord, PasswordFieldIsSealedAndTheOlderFormIsRead)
{
    kirva::testing::TempHome home;
    // The older form: three bytes give 13 digits beginning with 0006; a byte
    // equal to the key's is written 000.
    const std::string legacy = LegacyPasswordField("Eab");
    ASSERT_EQ(legacy.size(), 13u);
    EXPECT_EQ(legacy.substr(0, 7), "0006000");
    CEventInfo e = Sample();
    std::string record;
    e.ToRecord(record);
    std::vector<std::string> f = Fields(record);
    f[38] = legacy;
    std::string old;
    for (std::size_t i = 0; i < f.size(); ++i)
        old += (i ? "," : "") + f[i];
    CEventInfo loaded;
    loaded.FromRecord(old);
    EXPECT_EQ(loaded.logServer.password, "Eab");
    EXPECT_TRUE(loaded.LoadedLegacyPassword());

    // Saved again, the field carries the sealed bytes in the same digits.
    loaded.ToRecord(record);
    const std::string sealed = Fields(record)[38];
    EXPECT_EQ(sealed.substr(0, 4), "0064");  // 32 bytes: marker, nonce, 3 bytes, tag
    EXPECT_EQ(sealed.size(), 4 + 3 * 32u);
    EXPECT_EQ(sealed.substr(4, 3), "165");   // the marker byte
    CEventInfo back;
    back.FromRecord(record);
    EXPECT_EQ(back.logServer.password, "Eab");
    EXPECT_FALSE(back.LoadedLegacyPassword());

    CEventInfo none;
    none.ToRecord(record);
    EXPECT_EQ(Fields(record)[38], "");
}

TEST(EventRecord, TextsWithCommasPercentsAndLineBreaksRoundTrip)
{
    kirva::testing::TempHome home;
    CEventInfo e = Sample();
    e.name = "Shop, north, 100%";
    e.site.site = "http://www.example.com/a,b?x=1%2C2";
    e.reportFolder = "/srv/reports, old/";
    e.missingLogs = "a.log\r\nb.log";
    e.launchCommand.arguments = "--list=a,b";
    std::string record;
    e.ToRecord(record);
    EXPECT_EQ(Fields(record).size(), 43u);
    EXPECT_NE(record.find("Shop%2C north%2C 100%25"), std::string::npos);
    EXPECT_EQ(record.find('\n'), std::string::npos);
    CEventInfo back;
    back.FromRecord(record);
    EXPECT_EQ(back.name, e.name);
    EXPECT_EQ(back.site.site, e.site.site);
    EXPECT_EQ(back.reportFolder, e.reportFolder);
    EXPECT_EQ(back.missingLogs, e.missingLogs);
    EXPECT_EQ(back.launchCommand.arguments, e.launchCommand.arguments);
    EXPECT_EQ(back.warnings, 9);

    // Long texts have no limit.
    e.name = std::string(5000, 'n');
    e.ToRecord(record);
    back.FromRecord(record);
    EXPECT_EQ(back.name, e.name);
    // An older record's own percent codes stay as they were.
    EXPECT_EQ(DecodeRecordText("a%20b%2c%zz%"), "a%20b,%zz%");
}

TEST(EventRecord, IdsAreDrawnAroundTheListedOnes)
{
    EventList().RemoveAll();
    CEventInfo first;
    CEventInfo listed;  // takes the next value, then the registry's id replaces it
    char hexId[16];
    std::snprintf(hexId, sizeof hexId, "%x", first.id + 3);  // the record holds ids in hexadecimal
    listed.FromRecord(std::string("s,,,,,,,0,") + hexId);
    EXPECT_EQ(listed.id, first.id + 3);
    EventList().AddTail(listed);
    CEventInfo second;
    EXPECT_EQ(second.id, first.id + 2);
    CEventInfo third;
    EXPECT_EQ(third.id, first.id + 4) << "the listed id is skipped";
    CEventInfo* found = nullptr;
    EXPECT_EQ(EventList().FindById(listed.id, found), 0);
    EXPECT_EQ(found->id, listed.id);
    EXPECT_EQ(EventList().IndexOfId(third.id), -1);
    EventList().RemoveAll();
}

TEST(EventRecord, NewEventsTakeTheMailDefaults)
{
    Settings().smtpServer = "smtp.example.org";
    Settings().recipient = "ops@example.org";
    Settings().mailMode = 3;
    Settings().useSmtp = 1;
    CEventInfo e;
    EXPECT_EQ(e.smtpServer, "smtp.example.org");
    EXPECT_EQ(e.recipient, "ops@example.org");
    EXPECT_EQ(e.mailRule, 3);
    EXPECT_EQ(e.useSmtp, 1);
    EXPECT_EQ(e.lastResult, 7);
    EXPECT_EQ(e.previousResult, 1);
    EXPECT_EQ(e.timeLimit, 3600);
    Settings() = MonitorSettings();
}

TEST(EventRecord, NamesTargetsAndLaunchPaths)
{
    CEventInfo e = Sample();
    const char* names[] = {"Not set", "Check server response", "Analyze site", "Compare site maps",
                           "Analyze log files", "Launch Application", "Perform Crash Recovery", ""};
    for (int type = 0; type <= 7; ++type) {
        e.type = type;
        EXPECT_EQ(e.GetTypeName(), names[type]);
    }
    std::string out = "unchanged";
    e.type = 3;
    e.GetTarget(out);
    EXPECT_EQ(out, "http://www.example.com/; http://b.example.com/");
    e.type = 4;
    e.GetTarget(out);
    EXPECT_EQ(out, "ftp.example.com");
    out = "unchanged";
    e.GetLaunchPath(out);
    EXPECT_EQ(out, "unchanged");
    e.type = 5;
    e.GetLaunchPath(out);
    EXPECT_EQ(out, "/usr/bin/true");
}

TEST(EventRecord, SettingsBlockIsOneCountedText)
{
    CEventSite site;
    std::string text = "kept";
    EXPECT_FALSE(site.LoadSettingsText(text));
    EXPECT_EQ(text, "kept");
    site.StoreSettingsText("<scan/>");
    EXPECT_EQ(site.settings, std::string("\x07<scan/>"));
    const std::string big(300, 'x');
    site.StoreSettingsText(big);
    EXPECT_EQ(site.settings.substr(0, 3), "\xFF\x2C\x01");
    EXPECT_EQ(site.settings.size(), 303u);
    ASSERT_TRUE(site.LoadSettingsText(text));
    EXPECT_EQ(text, big);
    site.settings = "\xFF\x2C";  // damaged
    EXPECT_FALSE(site.LoadSettingsText(text));

    // Copies own their blocks.
    CEventInfo a;
    a.site.StoreSettingsText("<one/>");
    CEventInfo b(a);
    a.site.StoreSettingsText("<two/>");
    ASSERT_TRUE(b.site.LoadSettingsText(text));
    EXPECT_EQ(text, "<one/>");
}

TEST(EventRecord, RecordsThroughTheRegistryKeepCommasAndNoPasswordInClear)
{
    kirva::testing::TempHome home;
    using namespace kirva::reg;
    const std::wstring store = L"Software\\KIRVA Software Inc.\\KIRVA Tarnoc\\7.0\\Scheduling Information";
    CEventInfo e = Sample();
    e.type = 4;
    e.name = "Logs, main";
    e.site.site = "http://www.example.com/x,y/";
    e.reportFolder = "/srv/a,b/";
    e.logServer.password = "UnguessableSecret42";
    std::string record;
    e.ToRecord(record);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, store, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    const auto data = StringData(kirva::AnsiToWide(record));
    ASSERT_EQ(RegSetValueEx(key, L"Task0000", REG_SZ, data.data(), data.size()), ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, store, KEY_READ, key), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> read;
    ASSERT_EQ(RegQueryValueEx(key, L"Task0000", type, read), ERROR_SUCCESS);
    RegCloseKey(key);
    CEventInfo back;
    back.FromRecord(kirva::WideToAnsi(DataToString(read)));
    EXPECT_EQ(back.name, "Logs, main");
    EXPECT_EQ(back.site.site, e.site.site);
    EXPECT_EQ(back.reportFolder, e.reportFolder);
    EXPECT_EQ(back.logServer.password, "UnguessableSecret42");

    // Nothing of the registry's files (the database and its journal) holds the password.
    const std::wstring secret = L"UnguessableSecret42";
    const auto wide = StringData(secret);
    const std::string utf16(wide.begin(), wide.end() - 2);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(RegistryFolder())) {
        if (entry.path().filename().string().rfind("registry", 0) != 0)
            continue;
        ++files;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        const std::string bytes = content.str();
        EXPECT_EQ(bytes.find(utf16), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(kirva::WideToAnsi(secret)), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 0);
}
