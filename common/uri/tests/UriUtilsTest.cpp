#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "testing/LogCapture.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <optional>
#include <random>
#include <string>

using kirva::testing::LogCapture;

namespace {

TEST(ParseUri, SplitsLikeTheRfcExpression)
{
    const boost::wregex rfc(LR"(^(?:([^:/?#]+):)?(?://([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?)",
                            boost::regex::perl | boost::regex::icase);
    const wchar_t* texts[] = {
        L"",
        L"http://host/a/b?q=1#f",
        L"http://user@host:8/",
        L"//host/p",
        L"/a/b",
        L"a.htm",
        L"?q",
        L"#f",
        L"c:\\dir\\a.htm",
        L"javascript:void(0)",
        L"mailto:a@b",
        L":x",
        L"a/b:c",
        L"http:",
        L"http://",
        L"x://h?#",
        L"a#b#c?d",
        L"file:///c:/x?y#z",
        L"http://h/p#line\nnext",
    };
    for (const wchar_t* text : texts) {
        uriUtils::UriComponents parts;
        ASSERT_EQ(uriUtils::parseUriString(text, parts), 1);
        boost::wcmatch m;
        ASSERT_TRUE(boost::regex_match(text, m, rfc)) << text;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(parts[static_cast<std::size_t>(i)], m[i + 1].str()) << text << " component " << i;
    }
}

struct ResolveCase
{
    const wchar_t* base;
    const wchar_t* relative;
    const wchar_t* siteRoot;
    int status;
    const wchar_t* result;
};

class Resolve : public ::testing::TestWithParam<ResolveCase>
{
};

TEST_P(Resolve, GivesStatusAndAbsoluteText)
{
    const ResolveCase& c = GetParam();
    CStdStr result;
    EXPECT_EQ(uriUtils::resolveRelativePath(c.base, c.relative, result, c.siteRoot), c.status);
    EXPECT_EQ(result, c.result);
}

const ResolveCase kResolveCases[] = {
    {L"http://host/dir/x.htm", L"a.htm", L"", 0, L"http://host/dir/a.htm"},
    {L"http://host/dir/x.htm", L"../a.htm", L"", 0, L"http://host/a.htm"},
    {L"http://host/dir/x.htm", L"./sub/../b.htm?q=1#f", L"", 0, L"http://host/dir/b.htm?q=1#f"},
    {L"http://host/dir/x.htm", L"/root.htm", L"", 0, L"http://host/root.htm"},
    {L"http://host/dir/x.htm", L"\\img\\a.gif", L"", 0, L"http://host/img/a.gif"},
    {L"http://host/dir/x.htm?q=1", L"#top", L"", 0x04, L"http://host/dir/x.htm?q=1#top"},
    {L"http://host/dir/x.htm", L"", L"", 0x04, L"http://host/dir/x.htm"},
    {L"http://host/dir/x.htm", L"//other/p", L"", 0, L"http://other/p"},
    {L"http://host/dir/x.htm", L"mailto:x", L"", 0x08, L"mailto:x"},
    {L"http://host", L"a.htm", L"", 0, L"http://host/a.htm"},
    {L"http:x.htm", L"a.htm", L"", 0x01, L""},
    {L"dir/x.htm", L"a.htm", L"", 0x20, L"dir/a.htm"},
    {L"http://host/site/dir/x.htm", L"/a.htm", L"http://other/site/", 0, L"http://other/a.htm"},
    // file sites: rooted references go below the site root's path
    {L"file:///c:/site/dir/x.htm", L"/img/a.gif", L"file:///c:/site", 0, L"file:///c:\\site\\img\\a.gif"},
    {L"file:///c:/site/dir/x.htm", L"a.gif", L"file:///c:/site", 0, L"file:///c:\\site\\dir\\a.gif"},
    {L"file:///c:\\site\\dir\\x.htm", L"..\\a.gif", L"file:///c:/site/", 0, L"file:///c:\\site\\a.gif"},
    {L"file:///home/site/dir/x.htm", L"/img/a.gif", L"file:///home/site", 0, L"file:///home/site/img/a.gif"},
    {L"file:///home/site/dir/x.htm", L"../a.gif", L"file:///home/site/", 0, L"file:///home/site/a.gif"},
    {L"file:///home/site/dir/x.htm", L"b/c.htm", L"", 0, L"file:///home/site/dir/b/c.htm"},
    // bases with backslashes, references without a path or with an authority,
    // steps above the root, site roots of every form, bases without a scheme
    {L"http://host/a\\b\\x.htm", L"a.htm", L"", 0x00, L"http://host/a/b/a.htm"},
    {L"http://host/a\\b\\x.htm", L"..\\a.gif", L"", 0x00, L"http://host/a/a.gif"},
    {L"http://host/a\\b\\x.htm", L"\\img\\a.gif", L"", 0x00, L"http://host/img/a.gif"},
    {L"http://host/dir/x.htm", L"sub\\b.gif", L"", 0x00, L"http://host/dir/sub\\b.gif"},
    {L"http://host/dir/x.htm", L"?q=2", L"", 0x00, L"http://host/dir/?q=2"},
    {L"http://host/dir/x.htm", L"//other", L"", 0x00, L"http://other"},
    {L"http://host/dir/x.htm", L"//other?x#y", L"", 0x00, L"http://other?x#y"},
    {L"http://host/dir/x.htm", L"../../../../a", L"", 0x00, L"http://host/a"},
    // a ".." that would leave the root is dropped, as a browser drops it
    {L"http://host/index.html", L"./../legal/c.html", L"", 0x00, L"http://host/legal/c.html"},
    {L"http://host/a/b.html", L"../../include/x.h", L"", 0x00, L"http://host/include/x.h"},
    {L"http://host/a/b.html", L"/../x/../../y.htm?q#f", L"", 0x00, L"http://host/y.htm?q#f"},
    {L"http://host/a/b.html", L"../..", L"", 0x00, L"http://host/"},
    {L"http://host/a/b.html", L"../../..x/y", L"", 0x00, L"http://host/x/y"},
    {L"http://host/a\\b.html", L"..\\..\\c.htm", L"", 0x00, L"http://host/c.htm"},
    {L"file:///home/site/x.htm", L"/../a.htm", L"file:///home/site/", 0x00, L"file:///home/site/a.htm"},
    {L"http://host/dir/x.htm", L"http:a.htm", L"", 0x08, L"http:a.htm"},
    {L"http://host", L"?", L"", 0x04, L"http://host"},
    {L"dir/x.htm", L"#", L"", 0x24, L"dir/x.htm"},
    {L"file:///home/site/dir/x.htm", L"..\\a.gif", L"file:///home/site/", 0x00, L"file:///home/site/\\a.gif"},
    {L"file:///c:/site/dir/x.htm", L"/root.htm", L"file:///c:\\site\\", 0x00, L"file:///c:\\site\\root.htm"},
    {L"file:///c:\\site\\dir\\x.htm", L"/root.htm", L"file:///c:/site", 0x00, L"file:///c:\\site\\root.htm"},
    {L"FILE:///home/site/x.htm", L"/root.htm", L"file:///home/site/", 0x00, L"FILE:/root.htm"},
    {L"file:d/x.htm", L"a.htm", L"", 0x00, L"file://d/a.htm"},
    {L"http://Host:80/Dir/Sub/X.HTM?q=1#f", L"", L"file:///home/site/", 0x04, L"http://Host:80/Dir/Sub/X.HTM?q=1"},
    {L"http://Host:80/Dir/Sub/X.HTM?q=1#f", L"a.htm", L"http://other/site/", 0x00, L"http://Host:80/Dir/Sub/a.htm"},
    {L"http://Host:80/Dir/Sub/X.HTM?q=1#f", L"/root.htm", L"http://other", 0x00, L"http://Host:80/root.htm"},
    {L"file:///home/site/dir/x.htm", L"a.htm", L"file:///home/site/dir", 0x00, L"file:///home/site/dir/a.htm"},
    {L"file:///home/site/dir/x.htm", L"../../../../a", L"file:///home/site/dir", 0x00, L"file:///home/site/dir/a"},
    {L"/home/site/x.htm", L"a.htm", L"", 0x20, L"/home/site/a.htm"},
    {L"http://host/dir/x.htm", L" sub/./b.htm&amp;c\r\n", L"", 0x00, L"http://host/dir/ sub/b.htm&amp;c\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, Resolve, ::testing::ValuesIn(kResolveCases));

// One split serves every case in turn, its base text rewritten in one buffer
// each time (so that the same address holds other texts), and so does a
// copy of it that outlives the split it was copied from.
TEST(ResolveDetails, SplitBaseGivesWhatTheBaseTextGives)
{
    LogCapture log;
    std::wstring base;
    auto split = std::make_unique<uriUtils::CBaseSplit>();
    std::optional<uriUtils::CBaseSplit> copy;
    for (const bool again : {false, true}) {
        for (const ResolveCase& c : kResolveCases) {
            base.assign(c.base);
            uriUtils::CBaseSplit& used = copy ? *copy : *split;
            CStdStr expected;
            CStdStr result;
            EXPECT_EQ(uriUtils::resolveRelativePath(used.of(base), c.relative, result, c.siteRoot),
                      uriUtils::resolveRelativePath(base, c.relative, expected, c.siteRoot))
                << c.base << " " << c.relative;
            EXPECT_EQ(result, expected) << c.base << " " << c.relative;
        }
        if (!again) {
            copy.emplace(*split);
            split.reset();
        }
    }
}

TEST(ResolveDetails, BaseWithoutFolderIsAnError)
{
    LogCapture log;
    CStdStr result;
    EXPECT_EQ(uriUtils::resolveRelativePath(L"http:x.htm", L"a.htm", result, L""), 0x01);
    EXPECT_TRUE(log.containsError(L"BAD Base URI in resolveRelativePath()"));
}

TEST(ResolveDetails, FactoryFromBase)
{
    LogCapture log;
    auto uri = createURIObjectFromBase(L"../a.htm#s", L"http://host/dir/x.htm", false, false, 0, L"");
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->absolute(), L"http://host/a.htm");
    EXPECT_EQ(uri->original(), L"../a.htm#s");
    EXPECT_EQ(uri->fragment(), L"s");
    EXPECT_EQ(uri->state(), 2);

    auto failed = createURIObjectFromBase(L"a.htm", L"dir/x.htm", false, false, 0, L"");
    EXPECT_EQ(failed->state(), 0);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Failed to resolve URI, creating invalid URI"));

    auto plain = createURIObjectFromBase(L"http://h/a", L"", false, false, 0, L"");
    EXPECT_EQ(plain->state(), 1);
}

TEST(CleanUri, RemovesAndReplaces)
{
    struct Case
    {
        const wchar_t* text;
        bool entities;
        bool changed;
        const wchar_t* result;
    };
    const Case cases[] = {
        {L"http://host/a.htm\r\n", true, true, L"http://host/a.htm"},
        {L"http://host/a%5Cb", true, true, L"http://host/a\\b"},
        {L"&amp;#65;", true, false, L"A"},
        {L"&#8364;", true, false, L"&#8364;"},
        {L"a&amp;lt;b", true, true, L"ab"},
        {L"a&lt;b", false, false, L"a&lt;b"},
        {L"&Eacute;t&eacute;&times;", true, false, L"\u00c9t\u00e9\u00d7"},
        {L"a   b  c", true, true, L"a b c"},
        {L" http://host/ ", true, false, L"http://host/"},
        {L"  http://host/", true, true, L"http://host/"},
        {L"a\tb", true, true, L"ab"},
        {L"&#65&#66;", true, false, L"&#65&#66;"},
        {L"&#65;&#066;", true, false, L"AB"},
        {L"plain", true, false, L"plain"},
    };
    for (const auto& c : cases) {
        CStdStr text = c.text;
        EXPECT_EQ(uriUtils::cleanUri(text, c.entities), c.changed) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
    CStdStr empty;
    EXPECT_FALSE(uriUtils::cleanUri(empty, true));
}

TEST(CleanUri, StepsReportEmptyTexts)
{
    LogCapture log;
    std::wstring empty;
    EXPECT_EQ(uriUtils::removeControlCharacters(empty), -1);
    EXPECT_EQ(uriUtils::removeTheseCharactersFromString(L"<>", empty), -1);
    EXPECT_FALSE(uriUtils::convertEntitiesToChar(empty));
    EXPECT_FALSE(uriUtils::convertEntityNumbersToChar(empty));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Empty string passed to removeControlCharacters()"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Empty string passed to removeTheseCharactersFromString()"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Empty string passed to convertEntityNumbersToChar()"));
    std::wstring text = L"a<b>c";
    EXPECT_EQ(uriUtils::removeTheseCharactersFromString(L"<>", text), 2);
    EXPECT_EQ(text, L"abc");
}

// Both conversions as the simple rule says: replace the first reference and search
// again from the start of the text. Slow on long texts, but the reference.
std::wstring ReferenceEntities(std::wstring text)
{
    static const std::pair<std::wstring_view, wchar_t> entities[] = {
        {L"&amp;", L'&'}, {L"&quot;", L'"'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&Agrave;", 0xC0}, {L"&yuml;", 0xFF}};
    for (const auto& [name, character] : entities) {
        for (std::size_t at = text.find(name); at != std::wstring::npos; at = text.find(name))
            text.replace(at, name.size(), 1, character);
    }
    std::size_t at = text.find(L"&#");
    while (at != std::wstring::npos) {
        const std::size_t semicolon = text.find(L';', at);
        if (semicolon == std::wstring::npos)
            break;
        if (semicolon - at < 6) {
            unsigned value = 0;
            for (std::size_t i = at + 2; i < semicolon && std::iswdigit(static_cast<wint_t>(text[i])); ++i)
                value = value * 10 + static_cast<unsigned>(text[i] - L'0');
            text.replace(at, semicolon - at + 1, 1, static_cast<wchar_t>(value));
            at = text.find(L"&#", at);
        } else {
            at = text.find(L"&#", semicolon);
        }
    }
    return text;
}

TEST(CleanUri, EntitiesAsTheSimpleRuleOnRandomTexts)
{
    static const wchar_t* const pieces[] = {L"&", L"amp;", L"&amp;", L"lt;", L"gt;", L"quot;", L"Agrave;", L"yuml;",
                                            L"&#",  L"#",   L"38;",   L"65;", L"1234;", L"x",    L";",       L"9"};
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> count(1, 20), piece(0, std::size(pieces) - 1);
    for (int i = 0; i < 20000; ++i) {
        std::wstring text;
        for (std::size_t n = count(random); n > 0; --n)
            text += pieces[piece(random)];
        std::wstring converted = text;
        uriUtils::convertEntitiesToChar(converted);
        uriUtils::convertEntityNumbersToChar(converted);
        ASSERT_EQ(converted, ReferenceEntities(text)) << text;
    }
}

// A text said to need no cleaning is one that no step of the cleaning changes,
// and createURIObject takes such a text, fragment and all, as it stands.
TEST(CleanUri, TextsNeedingNoCleaningStayAsTheyAre)
{
    static const wchar_t* const pieces[] = {L"a",  L"/",  L" ",   L"  ", L"%5C", L"%5c", L"&",    L"&amp;", L"<",
                                            L">",  L"\r", L"\t", L"#",  L"\u00e9", L"\x7f", L"\x85", L"?q=1", L"."};
    std::mt19937 random(29);
    std::uniform_int_distribution<std::size_t> count(0, 8), piece(0, std::size(pieces) - 1);
    int plain = 0;
    for (int i = 0; i < 20000; ++i) {
        std::wstring text;
        for (std::size_t n = count(random); n > 0; --n)
            text += pieces[piece(random)];
        if (!uriUtils::needsCleaning(text) && !text.empty()) {
            ++plain;
            std::wstring step = text;
            ASSERT_EQ(uriUtils::removeControlCharacters(step), 0) << text;
            ASSERT_TRUE(uriUtils::convertEntitiesToChar(step) && uriUtils::convertEntityNumbersToChar(step));
            ASSERT_EQ(uriUtils::removeTheseCharactersFromString(L"\r\n<>", step), 0) << text;
            ASSERT_FALSE(uriUtils::collapseSpaces(step)) << text;
            ASSERT_EQ(step, text);
            ASSERT_EQ(text.find(L"%5C"), std::wstring::npos) << text;
            ASSERT_TRUE(text.front() != L' ' && text.back() != L' ') << text;
        }
        const std::size_t hash = text.rfind(L'#');
        if (uriUtils::needsCleaning(std::wstring_view(text).substr(0, hash)))
            continue;
        const std::wstring link = L"http://h/" + text;
        auto cleanedUri = createURIObject(link, L"", false, true, 0);
        auto asMet = createURIObject(link, L"", false, false, 0);
        ASSERT_TRUE(cleanedUri && asMet);
        ASSERT_EQ(cleanedUri->original(), asMet->original()) << text;
        ASSERT_EQ(cleanedUri->key(), asMet->key()) << text;
    }
    EXPECT_GT(plain, 1000);
}

// A plain text has no character cleaning looks at, a blank or a '%' anywhere.
TEST(CleanUri, PlainTextsHoldNothingCleaningLooksAt)
{
    const std::wstring plain = L"http://host.example/some/path/file-name.html?q=1#part\\x";
    ASSERT_TRUE(uriUtils::isPlainText(plain));
    EXPECT_TRUE(uriUtils::isPlainText(L""));
    for (std::size_t at = 0; at < plain.size(); ++at) {
        for (const wchar_t c : {L' ', L'%', L'&', L'<', L'>', L'\x7f', L'\u00e9', L'\r', L'\x1f', static_cast<wchar_t>(-1)}) {
            std::wstring text = plain;
            text[at] = c;
            EXPECT_FALSE(uriUtils::isPlainText(text)) << at << " " << static_cast<int>(c);
        }
    }
}

// A link and a base that are plain texts resolve to an absolute text that
// cleaning would leave as it is, so a URI made of them without cleaning is
// the one made with it. Blanks and '%' are not plain: pieces that meet where
// resolution joins or cuts the texts could make two blanks or a "%5C".
TEST(CleanUri, PlainLinkAndBaseResolveToTextsNeedingNoCleaning)
{
    LogCapture log;
    static const wchar_t* const pieces[] = {L"a", L"/", L"./", L"../", L"..", L".", L" ", L"%", L"5C", L"%5C",
                                            L"&amp;", L"?", L"#", L"x.htm", L":", L"//h"};
    std::mt19937 random(31);
    std::uniform_int_distribution<std::size_t> count(0, 7), piece(0, std::size(pieces) - 1);
    const auto text = [&](std::wstring start) {
        for (std::size_t n = count(random); n > 0; --n)
            start += pieces[piece(random)];
        return start;
    };
    int plainPairs = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::wstring base = text(L"http://h/");
        const std::wstring link = text(L"");
        CStdStr resolved;
        uriUtils::resolveRelativePath(base, link, resolved, L"");
        if (!uriUtils::isPlainText(base) || !uriUtils::isPlainText(link))
            continue;
        ++plainPairs;
        ASSERT_TRUE(uriUtils::isPlainText(resolved)) << base << " " << link;
        auto cleaned = createURIObject(link, resolved, false, true, 0);
        auto asMet = createURIObject(link, resolved, false, false, 0);
        ASSERT_TRUE(cleaned && asMet);
        ASSERT_EQ(cleaned->original(), asMet->original()) << base << " " << link;
        ASSERT_EQ(cleaned->absolute(), asMet->absolute()) << base << " " << link;
        ASSERT_EQ(cleaned->key(), asMet->key()) << base << " " << link;
    }
    EXPECT_GT(plainPairs, 1000);
}

// One character to clean anywhere in a long link makes it need cleaning; a
// single blank inside it does not, two together do.
TEST(CleanUri, OneCharacterAnywhereDecides)
{
    const std::wstring plain = L"http://host.example/some/path/file-name.html?q=1";
    ASSERT_FALSE(uriUtils::needsCleaning(plain));
    for (std::size_t at = 1; at + 1 < plain.size(); ++at) {
        for (const wchar_t c : {L'&', L'<', L'>', L'\x7f', L'\u00e9', L'\r', L'\x1f', static_cast<wchar_t>(-1)}) {
            std::wstring text = plain;
            text[at] = c;
            EXPECT_TRUE(uriUtils::needsCleaning(text)) << at << " " << static_cast<int>(c);
        }
        std::wstring blank = plain;
        blank[at] = L' ';
        EXPECT_FALSE(uriUtils::needsCleaning(blank)) << at;
        blank.insert(at, 1, L' ');
        EXPECT_TRUE(uriUtils::needsCleaning(blank)) << at;
        std::wstring backslash = plain;
        backslash.insert(at, L"%5C");
        EXPECT_TRUE(uriUtils::needsCleaning(backslash)) << at;
    }
}

// Links of a few hundred kilobytes of references, each replacement giving the
// next one its '&'.
TEST(CleanUri, LargeLinksOfReferences)
{
    constexpr std::size_t count = 50000;
    std::wstring link = L"http://example.com/?";
    for (std::size_t i = 0; i < count; ++i)
        link += L"&amp;";
    auto uri = createURIObject(link + L"quot;", L"", false, true, 0);
    ASSERT_TRUE(uri);
    EXPECT_TRUE(uri->original() == L"http://example.com/?" + std::wstring(count - 1, L'&') + L"\"");

    std::wstring numbers;
    for (std::size_t i = 0; i < count; ++i)
        numbers += L"&#38;";
    numbers += L"#65;";
    EXPECT_TRUE(uriUtils::convertEntityNumbersToChar(numbers));
    EXPECT_TRUE(numbers == std::wstring(count - 1, L'&') + L"A");
}

TEST(UriTextHelpers, RemoveFileNameAndStripSchemeAndHost)
{
    std::wstring path = L"/dir/a.htm";
    EXPECT_TRUE(uriUtils::removeFileName(path));
    EXPECT_EQ(path, L"/dir/");
    path = L"/dir.x/sub";
    EXPECT_FALSE(uriUtils::removeFileName(path));
    EXPECT_EQ(path, L"/dir.x/sub");

    std::wstring text = L"http://host:81/a/b?q";
    EXPECT_TRUE(uriUtils::stripSchemeAndHost(text));
    EXPECT_EQ(text, L"/a/b?q");
    text = L"http://host";
    EXPECT_FALSE(uriUtils::stripSchemeAndHost(text));
    EXPECT_EQ(text, L"http://host");
}

}  // namespace
