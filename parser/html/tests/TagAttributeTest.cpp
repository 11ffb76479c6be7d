#include "parser/html/TagAttribute.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace msHtm {
namespace {

struct AttributeCase
{
    const char* name;
    const wchar_t* tag;
    const wchar_t* word;
    const wchar_t* value;  // null: no value found
};

void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.name; }

class TagAttributeTest : public ::testing::TestWithParam<AttributeCase>
{
};

// The expression the scans used before, the reference of every case.
boost::wregex ExpressionFor(const std::wstring& word)
{
    return boost::wregex(word + LR"re(\s*=\s*(?:(?:"([^"<>]*)")|([^\s<>]+)))re",
                         boost::regex::perl | boost::regex::icase);
}

std::optional<std::wstring> ByExpression(const std::wstring& tag, const boost::wregex& expression)
{
    boost::wsmatch match;
    if (!boost::regex_search(tag, match, expression))
        return std::nullopt;
    if (match[1].matched && match[1].length() > 0)
        return match[1].str();
    if (match[2].matched && match[2].length() > 0)
        return match[2].str();
    return std::wstring();
}

TEST_P(TagAttributeTest, ReadsAsTheExpression)
{
    const AttributeCase& c = GetParam();
    const std::optional<std::wstring_view> found = TagAttribute(c.tag, c.word);
    const std::optional<std::wstring> expected =
        c.value ? std::optional<std::wstring>(c.value) : std::optional<std::wstring>();
    EXPECT_EQ(found ? std::optional<std::wstring>(std::wstring(*found)) : std::nullopt, expected);
    EXPECT_EQ(ByExpression(c.tag, ExpressionFor(c.word)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, TagAttributeTest,
    ::testing::Values(
        AttributeCase{"Quoted", LR"(<meta name="keywords" content="a, b">)", L"content", L"a, b"},
        AttributeCase{"Unquoted", L"<meta name=robots content=noindex>", L"name", L"robots"},
        AttributeCase{"CaseOfTheWordIgnored", LR"(<META NAME="Author">)", L"name", L"Author"},
        AttributeCase{"SpacesAroundEquals", L"<meta http-equiv \t=\n \"refresh\">", L"http-equiv", L"refresh"},
        AttributeCase{"EmptyQuotedValue", LR"(<meta content="" name=x>)", L"content", L""},
        AttributeCase{"NoEquals", L"<meta content name=x>", L"content", nullptr},
        AttributeCase{"WordMissing", LR"(<meta charset="utf-8">)", L"content", nullptr},
        AttributeCase{"WordInsideAnotherName", L"<meta itemname=a>", L"name", L"a"},
        AttributeCase{"FirstPlaceWithAValueWins", L"<meta name content=x name=y>", L"name", L"y"},
        AttributeCase{"WordInAValueComesFirst", LR"(<meta content="name=z" name=y>)", L"name", L"z\""},
        AttributeCase{"QuoteClosedAfterMarkupIsRead", LR"(<meta content="a<b">)", L"content", L"\"a"},
        AttributeCase{"QuoteNeverClosed", LR"(<meta content="a b)", L"content", L"\"a"},
        AttributeCase{"SingleQuotesAreCharacters", L"<meta content='a b'>", L"content", L"'a"},
        AttributeCase{"ValueEndsAtMarkup", L"<meta content=abc>def", L"content", L"abc"},
        AttributeCase{"NothingAfterEquals", L"<meta content=>", L"content", nullptr},
        AttributeCase{"EqualsAtTheEnd", L"content =", L"content", nullptr},
        AttributeCase{"VerticalTabAndFormFeedAreSpace", L"<meta name\v=\f\"x\">", L"name", L"x"},
        AttributeCase{"NoBreakSpaceIsNoSpace", L"<meta name\u00A0=x>", L"name", nullptr},
        AttributeCase{"NoBreakSpaceInAValue", L"<meta name=a\u00A0b>", L"name", L"a\u00A0b"},
        AttributeCase{"NonAsciiLetterIsNotTheWord", L"<meta http-equ\u0130v=x>", L"http-equiv", nullptr}),
    [](const ::testing::TestParamInfo<AttributeCase>& info) { return std::string(info.param.name); });

// Short tags of the pieces that matter, each read both ways.
TEST(TagAttribute, RandomTagsReadAsTheExpression)
{
    const std::wstring pieces[] = {L"name", L"NaMe", L"nam", L"=", L" ", L"\t", L"\v", L"\"", L"<", L">", L"x", L"\u00A0"};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> length(0, 10);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    const boost::wregex expression = ExpressionFor(L"name");
    for (int round = 0; round < 20000; ++round) {
        std::wstring tag;
        for (std::size_t n = length(random); n > 0; --n)
            tag += pieces[pick(random)];
        const std::optional<std::wstring_view> found = TagAttribute(tag, L"name");
        ASSERT_EQ(found ? std::optional<std::wstring>(std::wstring(*found)) : std::nullopt, ByExpression(tag, expression))
            << std::string(tag.begin(), tag.end());
    }
}

}  // namespace
}  // namespace msHtm
