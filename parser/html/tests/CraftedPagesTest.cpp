// Crafted pages of many repeated elements, read whole: the links after the
// crafted part are found, and the elements that matter are each read once.
// The sizes are modest; their times are measured in bench/.
#include "HtmlFixture.h"

#include <algorithm>
#include <functional>

namespace html_tests {
namespace {

struct CraftedCase
{
    const char* name;
    std::string (*fragment)(int);
    const char* before;
    const char* after;
    int count;
    // Events the page must hold, each as many times as given.
    std::vector<std::pair<std::wstring, int>> expected;
};

void PrintTo(const CraftedCase& c, std::ostream* out) { *out << c.name; }

class CraftedPageTest : public HtmlTest, public ::testing::WithParamInterface<CraftedCase>
{
};

std::string N(int i) { return std::to_string(i); }

TEST_P(CraftedPageTest, IsReadToItsEnd)
{
    const CraftedCase& c = GetParam();
    std::string page = c.before;
    for (int i = 0; i < c.count; ++i)
        page += c.fragment(i);
    page += c.after;
    EXPECT_EQ(parse(page), parser::kNotProcessed);
    for (const auto& [event, times] : c.expected)
        EXPECT_EQ(std::count(m_record.events.begin(), m_record.events.end(), event), times) << event;
}

constexpr int kDeep = 1200;  // well past the nesting bound

INSTANTIATE_TEST_SUITE_P(
    Table, CraftedPageTest,
    ::testing::Values(
        CraftedCase{"SelfClosedDivs", [](int) { return std::string("<div/>"); }, "<body>", "<a href=end.htm>e</a>",
                    kDeep, {{L"link A HREF = end.htm", 1}}},
        CraftedCase{"DivsAfterAnEmptyComment", [](int) { return std::string("<div>"); }, "<body><!-->",
                    "<a href=end.htm>e</a>", kDeep, {{L"link A HREF = end.htm", 1}}},
        CraftedCase{"DivsAfterAnEmptyDashComment", [](int) { return std::string("<div>"); }, "<body><!--->",
                    "<a href=end.htm>e</a>", kDeep, {{L"link A HREF = end.htm", 1}}},
        CraftedCase{"NestedMaps", [](int i) { return "<map name=m" + N(i) + "><area href=a" + N(i) + ".htm>"; },
                    "<body>", "<a href=end.htm>e</a>", kDeep,
                    {{L"link AREA HREF = a0.htm", 1}, {L"link AREA HREF = a1199.htm", 1}, {L"link A HREF = end.htm", 1}}},
        CraftedCase{"NestedApplets", [](int i) { return "<applet code=c" + N(i) + ".class>"; }, "<body>",
                    "<a href=end.htm>e</a>", kDeep, {{L"link A HREF = end.htm", 1}}},
        CraftedCase{"NestedFramesets", [](int i) { return "<frameset><frame src=f" + N(i) + ".htm>"; }, "<html>", "",
                    kDeep, {{L"link FRAME SRC = f0.htm contained", 1}, {L"link FRAME SRC = f1199.htm contained", 1}}},
        // Each object reads its own parameter, not those of the objects inside
        // it; each holds the next one (the last, the link) as alternative content.
        CraftedCase{"NestedObjects",
                    [](int i) { return "<object><param name=movie value=m" + N(i) + ".swf>"; }, "<body>",
                    "<a href=end.htm>e</a>", 300,
                    {{L"link EMBED SRC = m0.swf contained", 1}, {L"link EMBED SRC = m299.swf contained", 1},
                     {L"missing alt m0.swf", 0}, {L"missing alt m299.swf", 0}, {L"link A HREF = end.htm", 1}}},
        CraftedCase{"DistinctFrames", [](int i) { return "<frame src=f" + N(i) + ".htm>"; }, "<frameset>",
                    "</frameset>", 2000, {{L"link FRAME SRC = f1999.htm contained", 1}}},
        CraftedCase{"ImageInputForms",
                    [](int i) { return "<form action=f" + N(i) + ".cgi><input type=image src=i" + N(i) + ".gif></form>"; },
                    "<body>", "", 2000,
                    {{L"link FORM ACTION = f1999.cgi", 1}, {L"link INPUT TYPE=\"image\" SRC = i1999.gif contained", 1}}},
        CraftedCase{"ScriptLinks", [](int) { return std::string("<a href=\"javascript:window.open('w.htm')\">w</a>"); },
                    "<body>", "<a href=end.htm>e</a>", 2000, {{L"link A HREF = end.htm", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace html_tests
