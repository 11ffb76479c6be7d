#include "xparam/helpers/ScanParmsHelpers.h"

#include "common/runtime/Registry.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using kirva::testing::LogCapture;
using kirva::testing::ScopedEnvironment;
using namespace scanparms;

namespace {

TEST(IsUsableRegex, RefusesBrokenPatternsAndThoseThatMatchNothingAtTheStart)
{
    struct Case
    {
        const wchar_t* pattern;
        bool usable;
    };
    const Case cases[] = {
        {L"[abc", false},        // unclosed bracket
        {L"z*", false},          // the empty text at the start of the sample
        {L"(a)?", false},
        {L"W*", true},           // matches "W", which ends after the first character
        {L"Test", true},
        {L"nowhere in it", true},
        {L"(?i)welcome", true},  // Perl constructs are the syntax
        {L"(a)\\1", true},       // back references are on
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUsableRegex(c.pattern), c.usable) << c.pattern;
}

TEST(CountSubExpressions, CountsUnescapedParentheses)
{
    LogCapture log;
    struct Case
    {
        const wchar_t* pattern;
        int count;
    };
    const Case cases[] = {
        {L"", 0}, {L"abc", 0}, {L"(a)(b)", 2}, {L"((a)b)", 2}, {L"\\(a\\)", 0}, {L"(\\))", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountSubExpressions(c.pattern), c.count) << c.pattern;
    EXPECT_TRUE(log.records().empty());

    EXPECT_EQ(CountSubExpressions(L"\\(a)"), -1);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Unbalanced sub-expression in regular expression:\n\\(a)"));
}

class ShellCommand : public ::testing::Test
{
protected:
    static void SetDefault(const std::wstring& path, const std::wstring& value)
    {
        CRegistry key(path.c_str(), kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_CLASSES_ROOT);
        ASSERT_TRUE(key.Open());
        ASSERT_TRUE(key.setString(L"", value));
    }
    // No desktop fallback in these cases: the registry alone answers.
    ShellCommand() : m_environment("PATH", "/nonexistent") {}
    ScopedEnvironment m_environment;
};

TEST_F(ShellCommand, ReadsTheRegistryCommandOfTheFileType)
{
    ScopedEnvironment root("SystemRoot", "/opt/Win");
    SetDefault(L".htm", L"htmlfile");
    SetDefault(L"htmlfile\\shell\\open\\command", L"\"C:\\Program Files\\Browser\\Browse.EXE\" \"%1\"");
    SetDefault(L"htmlfile\\shell\\edit\\command", L"%SystemRoot%\\Notepad.exe %1");
    SetDefault(L".txt", L"txtfile");
    SetDefault(L"txtfile\\shell\\open\\command", L"%SystemRoot%\\system32\\NOTEPAD.EXE");
    SetDefault(L".odd", L"oddfile");
    SetDefault(L"oddfile\\shell\\open\\command", L"\"/usr/bin/viewer -x");
    SetDefault(L".empty", L"emptyfile");
    SetDefault(L"emptyfile\\shell\\open\\command", L"");
    SetDefault(L".noopen", L"noopenfile");
    SetDefault(L"noopenfile\\shell\\edit\\command", L"editor.exe");

    struct Case
    {
        const wchar_t* className;
        bool edit;
        const wchar_t* argumentsIn;
        bool found;
        const wchar_t* program;
        const wchar_t* arguments;
    };
    const Case cases[] = {
        {L".htm", false, L"C:\\site\\index.htm", true, L"c:\\program files\\browser\\browse.exe",
         L"\"C:\\site\\index.htm\""},
        {L".htm", true, L"page.htm", true, L"/opt/win\\notepad.exe", L"page.htm"},
        {L".htm", false, L"", true, L"c:\\program files\\browser\\browse.exe", L""},
        // Without "%1" the file follows the command's own arguments after a blank.
        {L".txt", false, L"a.txt", true, L"/opt/win\\system32\\notepad.exe", L" a.txt"},
        // Prefer edit, but the class has no edit command: the open command.
        {L".txt", true, L"a.txt", true, L"/opt/win\\system32\\notepad.exe", L" a.txt"},
        // No closing quote: the rest is the program and the arguments stay.
        {L".odd", false, L"f", true, L"/usr/bin/viewer -x", L"f"},
        {L".empty", false, L"f", false, L"", L"f"},
        {L".noopen", false, L"f", false, L"", L"f"},
        {L".unknown", false, L"f", false, L"", L"f"},
    };
    for (const Case& c : cases) {
        CStdStr program, arguments = c.argumentsIn;
        EXPECT_EQ(FindShellCommand(c.className, program, arguments, c.edit), c.found) << c.className;
        EXPECT_EQ(program, c.program) << c.className;
        EXPECT_EQ(arguments, c.arguments) << c.className;
    }
}

TEST_F(ShellCommand, TheArgumentVectorHoldsTheFileAsOneArgument)
{
    SetDefault(L".kvt", L"kvtfile");
    SetDefault(L"kvtfile\\shell\\open\\command", L"\"/opt/Kirva/bin/Viewer\" --Site /open:\"%1\"");
    SetDefault(L".log", L"logfile");
    SetDefault(L"logfile\\shell\\open\\command", L"/usr/bin/less");
    std::vector<std::wstring> argv;
    // A name a shell would read as two commands stays one argument.
    ASSERT_TRUE(FindShellCommand(L".kvt", L"/tmp/a b\"; rm -rf x.kvt", false, argv));
    EXPECT_EQ(argv, (std::vector<std::wstring>{L"/opt/Kirva/bin/Viewer", L"--Site", L"/open:/tmp/a b\"; rm -rf x.kvt"}));
    ASSERT_TRUE(FindShellCommand(L".log", L"/tmp/$(x).log", false, argv));
    EXPECT_EQ(argv, (std::vector<std::wstring>{L"/usr/bin/less", L"/tmp/$(x).log"}));
}

// Without a registry entry, the desktop's default application of the type.
TEST(ShellCommandDesktop, FallsBackToTheDesktopEntryOfTheFileType)
{
    kirva::testing::TempHome home;
    const std::string bin = home.path() + "/bin", apps = home.path() + "/data/applications";
    fs::create_directories(bin);
    fs::create_directories(apps);
    {
        std::ofstream script(bin + "/xdg-mime");
        script << "#!/bin/sh\n"
                  "case \"$2\" in\n"
                  "filetype) echo text/html ;;\n"
                  "default) [ \"$3\" = text/html ] && echo viewer.desktop ;;\n"
                  "esac\n";
    }
    ::chmod((bin + "/xdg-mime").c_str(), 0755);
    std::ofstream(apps + "/viewer.desktop") << "[Desktop Entry]\nName=Viewer\nExec=/usr/bin/viewer --new %U\n"
                                               "[Desktop Action x]\nExec=/usr/bin/other %f\n";
    ScopedEnvironment environment("PATH", (bin + ":/usr/bin:/bin").c_str());
    environment.set("XDG_DATA_HOME", (home.path() + "/data").c_str());
    environment.set("XDG_DATA_DIRS", "/nonexistent");
    std::vector<std::wstring> argv;
    ASSERT_TRUE(FindShellCommand(L".nothing", L"/site/my page.htm", false, argv));
    EXPECT_EQ(argv, (std::vector<std::wstring>{L"/usr/bin/viewer", L"--new", L"/site/my page.htm"}));

    environment.set("XDG_DATA_HOME", (home.path() + "/elsewhere").c_str());
    EXPECT_FALSE(FindShellCommand(L".nothing", L"/site/my page.htm", false, argv));
}

TEST(ConfirmFolderCreation, AsksOnlyForAMissingFolder)
{
    kirva::testing::TempHome home;
    std::vector<std::pair<CStdStr, unsigned>> asked;
    int answer = kIdYes;
    const AskUser ask = [&](const CStdStr& text, unsigned style) {
        asked.emplace_back(text, style);
        return answer;
    };
    const CStdStr existing(home.path().c_str());
    EXPECT_EQ(ConfirmFolderCreation(existing, false, ask), 0);
    EXPECT_EQ(ConfirmFolderCreation(existing + L"/report.html", true, ask), 0);
    EXPECT_TRUE(asked.empty());

    const CStdStr missing = existing + L"/reports";
    EXPECT_EQ(ConfirmFolderCreation(missing + L"/index.html", true, ask), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first,
              L"The Folder:\n\n" + missing + L"\n\ndoes not exist.  Do you want the folder to be created?");
    EXPECT_EQ(asked[0].second, kMbYesNo | kMbIconInformation);
    answer = kIdNo;
    EXPECT_EQ(ConfirmFolderCreation(missing, false, ask), -1);
    EXPECT_FALSE(fs::exists(home.path() + "/reports"));  // the caller makes it

    // Any other error is shown as it is.
    std::ofstream(home.path() + "/file") << "x";
    asked.clear();
    EXPECT_EQ(ConfirmFolderCreation(existing + L"/file/below", false, ask), -1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, CStdStr(L"The following error occured:") + CStdStr(std::strerror(ENOTDIR)) + L"\n");
    EXPECT_EQ(asked[0].second, kMbIconExclamation);
}

TEST(GetSystemErrorText, CapacityRules)
{
    const CStdStr expected(std::strerror(ENOENT));
    wchar_t buffer[128] = L"untouched";
    DWORD capacity = 10;
    EXPECT_FALSE(GetSystemErrorText(ENOENT, buffer, capacity));
    EXPECT_EQ(capacity, expected.size() + 2);
    EXPECT_STREQ(buffer, L"untouched");

    // Exactly the text and its two spare characters fit; one fewer does not.
    capacity = static_cast<DWORD>(expected.size() + 1);
    EXPECT_FALSE(GetSystemErrorText(ENOENT, buffer, capacity));
    capacity = static_cast<DWORD>(expected.size() + 2);
    EXPECT_TRUE(GetSystemErrorText(ENOENT, buffer, capacity));
    EXPECT_EQ(CStdStr(buffer), expected);

    capacity = 128;
    EXPECT_FALSE(GetSystemErrorText(987654, buffer, capacity));
    EXPECT_EQ(capacity, 0u);
    EXPECT_STREQ(buffer, L"FormatMessage() failed on error: 987654\n");
    // A small buffer gets what fits of that text.
    wchar_t small[8];
    capacity = 8;
    EXPECT_FALSE(GetSystemErrorText(987654, small, capacity));
    EXPECT_STREQ(small, L"FormatM");

    CStdStr text;
    EXPECT_TRUE(GetSystemErrorString(EACCES, text));
    EXPECT_EQ(text, CStdStr(std::strerror(EACCES)));
    EXPECT_FALSE(GetSystemErrorString(987654, text));
}

}  // namespace
