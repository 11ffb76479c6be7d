#include "common/startup/StartupParms2.h"

#include "common/util/BinaryFile.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using kirva::testing::TempHome;

namespace {

CStdStr Row(CStartupParms2& parms, ColumnSizes sizes, const TextFilter& filter = {})
{
    TempHome home;
    const CStdStr path = kirva::AnsiToWide(home.path() + "/row.dat");
    {
        CBinaryFile file(path, CBinaryFile::kWrite);
        parms.writeDbRow(file, 42, L"\t", L"\r\n", sizes, filter);
    }
    std::ifstream in(kirva::WideToAnsi(path), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return kirva::Utf16LEToWide(bytes.data(), bytes.size());
}

std::vector<CStdStr> Fields(const CStdStr& row)
{
    std::vector<CStdStr> fields;
    std::size_t start = 0;
    for (std::size_t tab = row.find(L'\t'); tab != std::wstring::npos; tab = row.find(L'\t', start)) {
        fields.push_back(row.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(row.substr(start));
    return fields;
}

}  // namespace

TEST(StartupRowTest, EmptyListsAndFiftyFourSeparators)
{
    CStartupParms2 parms;
    parms.start_URI = L"http://h/";
    const CStdStr row = Row(parms, {});
    const auto fields = Fields(row);
    ASSERT_EQ(fields.size(), 55u);
    EXPECT_EQ(fields[0], L"42");
    EXPECT_EQ(fields[1], L"http://h/");
    EXPECT_EQ(fields[10], L"6");
    EXPECT_EQ(fields[25], L"5242880");
    EXPECT_EQ(fields[29], L"<orphans_to_ignore/>");
    EXPECT_EQ(fields[30], L"");
    EXPECT_EQ(fields[33], L"");
    EXPECT_EQ(fields[50], L"<CompanionScripts/>");
    EXPECT_EQ(fields[53], L"");
    EXPECT_EQ(fields[54], L"0\r\n");
}

TEST(StartupRowTest, WidthsFilterAndListForms)
{
    TempHome home;
    CStartupParms2 parms;
    parms.start_URI = L"http://host/a/very/long/start/page.htm";
    parms.select_name = L"tab\there";
    parms.HTML_extensions = {L"htm"};
    parms.corvisk = {{L"k", {{L"/p", L"about", L"GET"}}}};
    parms.ftp_password = L"secret";
    parms.resolveStartLocation();
    ColumnSizes sizes{{L"startingpage", {10, 0}}, {L"selectonchange", {5, 3}}};
    const CStdStr row = Row(parms, sizes, [](CStdStr& v) { v.Replace(L'\t', L' '); });
    const auto fields = Fields(row);
    ASSERT_EQ(fields.size(), 55u);
    EXPECT_EQ(fields[1], L"http://hos");
    EXPECT_EQ(fields[2], L"http://host/");  // not in the table: whole
    EXPECT_EQ(fields[27], L"tab here");
    EXPECT_EQ(fields[28], CStdStr(3, L'\0'));
    EXPECT_EQ(fields[35], L"<HTML_extensions><path>htm</path></HTML_extensions>");
    EXPECT_EQ(fields[49], L"<corvisk><corvisk_entry key=\"k\"><corvisk_path method=\"GET\">/p</corvisk_path></corvisk_entry></corvisk>");
    EXPECT_EQ(fields[46].rfind(L"UCPSD_FU", 0), 0u);
    EXPECT_EQ(row.find(L"secret"), std::wstring::npos);
}
