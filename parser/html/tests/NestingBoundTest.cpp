#include "parser/html/NestingBound.h"

#include <gtest/gtest.h>

#include <string>

namespace msHtm {
namespace {

struct NestingCase
{
    const char* name;
    const char* page;
    const char* bounded;  // null: the page is kept as it is
};

void PrintTo(const NestingCase& c, std::ostream* out) { *out << c.name; }

class NestingBoundTest : public ::testing::TestWithParam<NestingCase>
{
};

// Three levels allowed.
TEST_P(NestingBoundTest, DropsTheTagsBelowTheBound)
{
    const NestingCase& c = GetParam();
    std::string storage;
    const std::string_view out = BoundNesting(c.page, storage, 3);
    EXPECT_EQ(out, c.bounded ? c.bounded : c.page);
    if (!c.bounded) {
        EXPECT_EQ(out.data(), c.page);  // no copy
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NestingBoundTest,
    ::testing::Values(
        NestingCase{"AtTheBound", "<div><div><div>x</div></div></div>", nullptr},
        NestingCase{"OneLevelBelow", "<div><div><div><div>x</div></div></div></div>",
                    "<div><div><div>x</div></div></div>"},
        NestingCase{"LinkElementsKeptBelow", "<div><div><div><span><a href=y>x</a><img src=i></span>",
                    "<div><div><div><a href=y>x</a><img src=i>"},
        NestingCase{"ManyTagsButShallow", "<p>a</p><p>b</p><p>c</p><p>d</p><p>e</p>", nullptr},
        NestingCase{"VoidElementsOpenNoLevel", "<div><br><br><br><br><hr></div>", nullptr},
        NestingCase{"CommentsAndRawTextOpenNoLevel",
                    "<div><!-- <b><b><b> --><script>'<i><i><i><i>'</script><div>x</div></div>", nullptr},
        NestingCase{"TextLessThansCountNoLevel", "<div><div>1 < 2 < 3 < 4 < 5</div></div>", nullptr},
        // A self-closed HTML element that is not void nests as gumbo reads it;
        // in SVG it opens nothing.
        NestingCase{"SelfClosedHtmlNests", "<div/><div/><div/><div/><a href=y>x</a>", "<div/><div/><div/><a href=y>x</a>"},
        NestingCase{"SelfClosedSvgOpensNoLevel", "<div><svg><path/><path/><path/><path/></svg></div>", nullptr},
        NestingCase{"HtmlInSvgNests", "<svg><div><x/><x/><x/>", "<svg><div><x/><x/>"},
        // Empty comments end where they start, so the tags after them count.
        NestingCase{"EmptyComment", "<!--><b><b><b><b><!--->", "<!--><b><b><b><!--->"},
        NestingCase{"EmptyDashComment", "<!---><i><i><i><i>-->", "<!---><i><i><i>-->"},
        NestingCase{"CommentEndedByBang", "<!-- x --!><u><u><u><u>", "<!-- x --!><u><u><u>"},
        NestingCase{"DoctypeAndBogusComments", "<!DOCTYPE html><?php x ?><![CDATA[ y ]]></ z><b><b><b></b></b></b>",
                    nullptr},
        // Elements that nest in themselves are cut too; those gumbo never nests are kept.
        NestingCase{"NestedMaps", "<map><map><map><map><area href=a></map>", "<map><map><map><area href=a>"},
        NestingCase{"NestedObjects", "<object><object><object><object><param name=a>",
                    "<object><object><object><param name=a>"},
        NestingCase{"NestedApplets", "<applet><applet><applet><applet>", "<applet><applet><applet>"},
        NestingCase{"NestedFramesets", "<frameset><frameset><frameset><frameset><frame src=f>",
                    "<frameset><frameset><frameset><frame src=f>"},
        NestingCase{"UnknownNamesStartingAsKnownOnes", "<a-b><a-b><a-b><a-b>", "<a-b><a-b><a-b>"},
        // An end tag of an element that is not open closes nothing.
        NestingCase{"StrayEndTags", "<span></x><span></x><span></x><span></x>", "<span></x><span></x><span></x></x>"},
        NestingCase{"EndTagsOfCutElementsGo", "<i><i><i><i><i>x</i></i></i></i></i>", "<i><i><i>x</i></i></i>"},
        NestingCase{"MisnestedFormatting", "<b><div></b><b><div></b><b>", "<b><div></b><b></b><b>"},
        // A '>' in a quoted value does not end the tag.
        NestingCase{"QuotedGreaterThan", "<div title='>'><div title=\">\"><div><div>", "<div title='>'><div title=\">\"><div>"},
        // Paragraphs, items and cells that a new one closes open no level.
        NestingCase{"ImpliedEnds", "<div><p>a<p>b<p>c<p>d<ul><li>a<li>b<li>c<li>d</ul></div>", nullptr},
        NestingCase{"MisnestedBlockEnd", "<div><p>a</div><div><p>b</div><div><p>c</div><div><p>d</div>", nullptr},
        NestingCase{"RawTextInSvgIsMarkup", "<svg><style><g><g><g>", "<svg><style><g>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace msHtm
