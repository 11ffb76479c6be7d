// The recorder's command line as the scan-parameters sheet passes it.
#include "dralcet/recorder/RecorderCommandLine.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <gtest/gtest.h>

namespace dralcet::recorder {
namespace {

struct Case
{
    const char* name;
    std::vector<std::wstring> arguments;
    LONG options;
    std::wstring url, package, account, session;
};

TEST(RecorderCommandLine, ValuesOptionBitsAndShifts)
{
    const std::wstring values = L"http://127.0.0.1:8/start.html\n\"Shop\"\nDOM\\user\nsid|&|0";
    const Case cases[] = {
        {"as the sheet passes it", {L"/t/out.xml", L"4", values}, 4, L"http://127.0.0.1:8/start.html", L"Shop",
         L"DOM\\user", L"sid|&|0"},
        {"runs of line feeds and outer ones",
         {L"/t/out.xml", L"68", L"\n\nhttp://a.test/\n\n\n\"Shop\"\nDOM\\user\n\nsid\n\n"},
         68, L"http://a.test/", L"Shop", L"DOM\\user", L"sid"},
        {"an empty first value moves the others up",
         {L"/t/out.xml", L"0", L"\n\"Shop\"\nDOM\\user\nsid"}, 0, L"Shop", L"DOM\\user", L"sid", L""},
        {"a fifth value is left out", {L"/t/out.xml", L"0", L"u\nn\na\ns\nfifth"}, 0, L"u", L"n", L"a", L"s"},
        {"bits without digits are 0", {L"/t/out.xml", L"x12", values}, 0, L"http://127.0.0.1:8/start.html", L"Shop",
         L"DOM\\user", L"sid|&|0"},
        {"leading blanks, a sign and trailing text", {L"/t/out.xml", L"  +36abc"}, 36, L"", L"", L"", L""},
        {"a negative word", {L"/t/out.xml", L"-1"}, -1, L"", L"", L"", L""},
        {"no values", {L"/t/out.xml"}, 0, L"", L"", L"", L""},
        {"a name without quotes stays", {L"/t/out.xml", L"0", L"u\nName"}, 0, L"u", L"Name", L"", L""},
    };
    for (const Case& c : cases) {
        const RecordingParameters p = ParseRecorderArguments(c.arguments);
        EXPECT_EQ(p.outputFile, c.arguments[0]) << c.name;
        EXPECT_EQ(p.options, c.options) << c.name;
        EXPECT_EQ(p.startUrl, c.url) << c.name;
        EXPECT_EQ(p.packageName, c.package) << c.name;
        EXPECT_EQ(p.domainUser, c.account) << c.name;
        EXPECT_EQ(p.sessionVariables, c.session) << c.name;
    }
}

TEST(RecorderCommandLine, WithoutArgumentsThePackageGoesToTheDataFolder)
{
    const RecordingParameters p = ParseRecorderArguments({});
    EXPECT_EQ(p.outputFile, kirva::AnsiToWide(kirva::kernel::DataFolder()) + L"/RecordingOutputFile.xml");
    EXPECT_EQ(p.options, 0);
    EXPECT_TRUE(p.startUrl.empty() && p.packageName.empty() && p.domainUser.empty() && p.sessionVariables.empty());
}

}  // namespace
}  // namespace dralcet::recorder
