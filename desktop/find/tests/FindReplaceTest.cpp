// The search engine of Find and Replace over a text, a local file and an FTP
// file: the ranges each option records, replacing, fetching, writing back,
// and a search that runs out of time.
#include "desktop/find/FindReplace.h"

#include "desktop/files/tests/FaultyFileSystem.h"
#include "ftp/FtpInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using findr::CFindReplace;
using findr::MatchList;
using findr::MatchRange;
namespace fs = std::filesystem;

namespace {

struct TableCase
{
    const char* name;
    const char* text;
    const char* find;
    bool escape;  // the user did not ask for expression syntax
    bool ignoreCase, wholeWords, outsideTags, insideTags;
    MatchList expected;
};

const TableCase kTable[] = {
    {"WholeWordsSkipsThePartOfAWord", "cat concat cat.", "cat", false, false, true, false, false, {{0, 3}, {11, 14}}},
    {"OutsideTagsSkipsTheTags", "<b>b</b>", "b", false, false, false, true, false, {{3, 4}}},
    {"InsideTagsRecordsTheLastInTheTag", "<a href=x href=y>href</a>", "href", false, false, false, false, true,
     {{10, 14}}},
    {"WholeWordsOutsideTagsRecordsTheWordOnly", "<cat> cat,cats", "cat", false, false, true, true, false, {{6, 9}}},
    {"BothTagOptionsSearchPlainly", "<b>b</b>", "b", false, false, false, true, true, {{1, 2}, {3, 4}, {6, 7}}},
    {"EscapedPlusMatchesItself", "a+b aab ab", "a+b", true, false, false, false, false, {{0, 3}}},
    {"UnescapedPlusIsARepetition", "a+b aab ab", "a+b", false, false, false, false, false, {{4, 7}, {8, 10}}},
    {"IgnoreCase", "Cat CAT", "cat", false, true, false, false, false, {{0, 3}, {4, 7}}},
    {"CaseMatters", "Cat CAT cat", "cat", false, false, false, false, false, {{8, 11}}},
    {"EmptyMatchesRecordNothing", "abc", "x*", false, false, false, false, false, {}},
};

void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << c.name;
}

class FindTable : public ::testing::TestWithParam<TableCase>
{
};

}  // namespace

TEST_P(FindTable, RecordsTheRangesOfTheUsersText)
{
    const TableCase& c = GetParam();
    CFindReplace engine(findr::kTextInMemory, c.text, c.ignoreCase, c.wholeWords, c.outsideTags, c.insideTags);
    std::string find = c.find;
    if (c.escape)
        CFindReplace::EscapeRegex(find);
    engine.setFindString(find);
    ASSERT_TRUE(engine.operate()) << engine.status();
    EXPECT_TRUE(engine.isSucceeded());
    EXPECT_EQ(engine.getMatches(), c.expected);
    EXPECT_EQ(engine.getMatchCount(), static_cast<int>(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Engine, FindTable, ::testing::ValuesIn(kTable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindReplace, EscapeRegexEscapesTheFourteenCharacters)
{
    std::string text = "\\|()[]{}^$*+?.a-z";
    CFindReplace::EscapeRegex(text);
    EXPECT_EQ(text, "\\\\\\|\\(\\)\\[\\]\\{\\}\\^\\$\\*\\+\\?\\.a-z");
}

TEST(FindReplace, ReplacementIsInsertedLiterally)
{
    CFindReplace engine(findr::kTextInMemory, "xay", false, false, false, false);
    engine.setFindString("(a)");
    engine.setReplaceString("$1\\1");
    ASSERT_TRUE(engine.operate());
    MatchRange range;
    ASSERT_TRUE(engine.iterateReplace(range, true));
    EXPECT_EQ(engine.getBuffer(), "x$1\\1y");
}

TEST(FindReplace, SingleReplaceReportsTheRangeAndShiftsLaterMatches)
{
    CFindReplace engine(findr::kTextInMemory, "aXbXc", false, false, false, false);
    engine.setFindString("X");
    engine.setReplaceString("YY");
    ASSERT_TRUE(engine.operate());
    ASSERT_EQ(engine.getMatches(), (MatchList{{1, 2}, {3, 4}}));
    MatchRange range{-1, -1};
    ASSERT_TRUE(engine.iterateReplace(range, false));
    EXPECT_EQ(range, MatchRange(1, 2));
    EXPECT_EQ(engine.getBuffer(), "aYYbXc");
    EXPECT_EQ(engine.getMatches(), (MatchList{{4, 5}}));
    EXPECT_EQ(engine.getMatchCount(), 1);
    ASSERT_TRUE(engine.iterateReplace(range, false));
    EXPECT_EQ(range, MatchRange(4, 5));
    EXPECT_EQ(engine.getBuffer(), "aYYbYYc");
    EXPECT_FALSE(engine.iterateReplace(range, false));
}

TEST(FindReplace, ReplaceAllFromTheMiddleGivesTheSameTextAsOneByOne)
{
    CFindReplace engine(findr::kTextInMemory, "1a2a3a4", false, false, false, false);
    engine.setFindString("a");
    engine.setReplaceString("<>");
    ASSERT_TRUE(engine.operate());
    engine.setCursor(2);
    MatchRange range;
    ASSERT_TRUE(engine.iterateReplace(range, false));  // the last one, then the cursor wraps
    ASSERT_TRUE(engine.iterateReplace(range, true));
    EXPECT_EQ(engine.getBuffer(), "1<>2<>3<>4");
    EXPECT_EQ(engine.getMatchCount(), 0);
    EXPECT_TRUE(engine.getMatches().empty());
}

TEST(FindReplace, ReplaceAllOnAnEmptyListChangesNothing)
{
    CFindReplace engine(findr::kTextInMemory, "abc", false, false, false, false);
    engine.setFindString("z");
    ASSERT_TRUE(engine.operate());
    MatchRange range{7, 7};
    EXPECT_FALSE(engine.iterateReplace(range, true));
    EXPECT_EQ(engine.getBuffer(), "abc");
    EXPECT_EQ(range, MatchRange(7, 7));
}

TEST(FindReplace, ABadExpressionIsAPatternError)
{
    kirva::testing::LogCapture log;
    CFindReplace engine(findr::kTextInMemory, "a(b", false, false, false, false);
    engine.setFindString("(");
    EXPECT_FALSE(engine.operate());
    EXPECT_EQ(engine.status(), findr::kPatternError);
    EXPECT_TRUE(engine.isPatternError());
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CFindReplace::find failed because of bad regular expression"));
}

TEST(FindReplace, BackReferencesAreNotExpressions)
{
    // The engine's syntax has no back-references: "\1" is not group 1 again.
    CFindReplace engine(findr::kTextInMemory, "aa a1", false, false, false, false);
    engine.setFindString("(a)\\1");
    engine.operate();
    EXPECT_NE(engine.getMatches(), (MatchList{{0, 2}}));
}

TEST(FindReplace, AnEmptyMatchAtEveryPlaceEndsAtOnce)
{
    // Without stepping on after an empty match this search never ends and
    // only the time limit stops it.
    CFindReplace engine(findr::kTextInMemory, std::string(100000, 'b'), false, false, false, false);
    engine.setFindString("a*|^");
    engine.setSearchBudget(std::chrono::seconds(60));
    ASSERT_TRUE(engine.operate());
    EXPECT_EQ(engine.getMatchCount(), 0);
}

TEST(FindReplace, ASearchOverItsBudgetIsAbandoned)
{
    kirva::testing::LogCapture log;
    std::string text;
    // Each piece costs the expression much backtracking before its match, so
    // the whole text takes seconds while the cancel flag is seen at every match.
    for (int i = 0; i < 3000; ++i)
        text += std::string(16, 'x') + " xxy ";
    {
        auto engine = std::make_unique<CFindReplace>(findr::kTextInMemory, text, false, false, false, false);
        engine->setFindString("(x+x+)+y");
        engine->setSearchBudget(std::chrono::milliseconds(200));
        EXPECT_FALSE(engine->operate());
        EXPECT_EQ(engine->status(), findr::kPatternError);
        // Gone while the worker may still run: it holds copies only.
    }
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Regex thread failed with error code 102"));
    EXPECT_TRUE(CFindReplace::WaitForAbandonedWorkers(std::chrono::minutes(1)));
}

TEST(FindReplace, TextIsNotFetchedForKindsWithoutASource)
{
    kirva::testing::LogCapture log;
    CFindReplace http(findr::kHttpFile, "http://example.test/a.html", false, false, false, false);
    http.setFindString("a");
    EXPECT_FALSE(http.operate());
    EXPECT_EQ(http.status(), findr::kFetchFailed);
    EXPECT_TRUE(log.containsError(L"CFindReplace remote file HTTP fetch not implemented"));
    EXPECT_TRUE(log.containsError(L"CFindReplace remote file fetch operation is not supported"));

    CFindReplace unknown(9, "", false, false, false, false);
    unknown.setFindString("a");
    EXPECT_FALSE(unknown.operate());
    EXPECT_TRUE(unknown.isFetchFailed());
}

TEST(FindReplace, LineEndConversion)
{
    std::string text = "a\nb\r\nc\n";
    CFindReplace::NormalizeLineEnds(text);
    EXPECT_EQ(text, "a\r\nb\r\nc\r\n");

    CFindReplace engine(findr::kTextInMemory, "a\nb\r\nc", false, false, false, false);
    engine.setConvertLineEnds();
    engine.setFindString("\r\n");
    ASSERT_TRUE(engine.operate());
    EXPECT_EQ(engine.getMatchCount(), 2);
    EXPECT_EQ(engine.getBuffer(), "a\r\nb\r\nc");
}

TEST(FindReplace, ReplacementsSurviveASecondSearchOfTheSameObject)
{
    CFindReplace engine(findr::kTextInMemory, "one two", false, false, false, false);
    engine.setFindString("one");
    engine.setReplaceString("three");
    ASSERT_TRUE(engine.operate());
    MatchRange range;
    ASSERT_TRUE(engine.iterateReplace(range, true));
    engine.setFindString("t[a-z]+");
    ASSERT_TRUE(engine.operate());
    EXPECT_EQ(engine.getMatches(), (MatchList{{0, 5}, {6, 9}}));
}

class LocalFile : public ::testing::Test
{
protected:
    void SetUp() override { m_path = (fs::path(m_home.path()) / "page.html").string(); }
    void Write(const std::string& content)
    {
        std::ofstream(m_path, std::ios::binary) << content;
    }
    std::string Read() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    kirva::testing::TempHome m_home;
    std::string m_path;
};

TEST_F(LocalFile, SearchedReplacedAndWrittenBack)
{
    Write("<p>old</p>\n<p>old</p>\n");
    CFindReplace engine(findr::kLocalFile, m_path, false, true, true, false);
    engine.setFindString("old");
    engine.setReplaceString("new");
    ASSERT_TRUE(engine.operate());
    EXPECT_EQ(engine.getMatchCount(), 2);
    MatchRange range;
    ASSERT_TRUE(engine.iterateReplace(range, true));
    ASSERT_TRUE(engine.putbuffertolocalfile());
    EXPECT_EQ(Read(), "<p>new</p>\n<p>new</p>\n");
}

TEST_F(LocalFile, FilesThatCannotBeSearched)
{
    struct
    {
        const char* name;
        long long size;  // -1: no file
    } cases[] = {{"missing", -1}, {"empty", 0}, {"exactly the limit", CFindReplace::kLargestFile}};
    for (const auto& c : cases) {
        fs::remove(m_path);
        if (c.size >= 0)
            Write(std::string(static_cast<std::size_t>(c.size), 'a'));
        CFindReplace engine(findr::kLocalFile, m_path, false, false, false, false);
        engine.setFindString("a");
        EXPECT_FALSE(engine.operate()) << c.name;
        EXPECT_EQ(engine.status(), findr::kFetchFailed) << c.name;
    }
    Write(std::string(static_cast<std::size_t>(CFindReplace::kLargestFile - 2), 'b') + "a");
    CFindReplace engine(findr::kLocalFile, m_path, false, false, false, false);
    engine.setFindString("a");
    ASSERT_TRUE(engine.operate()) << engine.status();
    EXPECT_EQ(engine.getMatches(), (MatchList{{9999998, 9999999}})) << "one byte below the limit is read";
}

TEST_F(LocalFile, AFailedWriteLeavesTheOldPage)
{
    const std::string page = "<p>" + std::string(100000, 'o') + "</p>";
    Write(page);
    CFindReplace engine(findr::kLocalFile, m_path, false, false, false, false);
    engine.setFindString("o");
    engine.setReplaceString("new");
    ASSERT_TRUE(engine.operate());
    MatchRange range;
    ASSERT_TRUE(engine.iterateReplace(range, true));
    kirva::desktop::testing::FaultyFileSystem faulty;
    faulty.FailWritesAfter(1000);
    engine.setFileSystem(faulty);
    EXPECT_FALSE(engine.putbuffertolocalfile());
    EXPECT_EQ(Read(), page);
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(m_home.path()))
        entries += e.path().filename().string().find("page") != std::string::npos ? 1 : 0;
    EXPECT_EQ(entries, 1U) << "no temporary file left";
}

TEST(FindReplace, EditorPositionsAndByteOffsets)
{
    // "é" is two bytes and one unit, "€" three bytes and one unit, "𝄞" four bytes and two units.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E" "b";
    const struct
    {
        int units, bytes;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 6}, {5, 10}, {6, 11}};
    for (const auto& c : cases) {
        EXPECT_EQ(findr::Utf16ToByteOffset(text, c.units), c.bytes) << c.units;
        EXPECT_EQ(findr::ByteToUtf16Offset(text, c.bytes), c.units) << c.bytes;
    }
    EXPECT_EQ(findr::Utf16ToByteOffset(text, 4), 6) << "inside the pair: the character's start";
    EXPECT_EQ(findr::ByteToUtf16Offset(text, 2), 1) << "inside a character: its start";
    EXPECT_EQ(findr::ByteToUtf16Offset("\xE9x", 1), 1) << "a stray byte counts as one";

    // A match found in bytes lands on the editor's characters.
    CFindReplace engine(findr::kTextInMemory, text, false, false, false, false);
    engine.setFindString("b");
    ASSERT_TRUE(engine.operate());
    EXPECT_EQ(findr::ByteToUtf16Offset(text, engine.getMatches()[0].first), 5);
}
