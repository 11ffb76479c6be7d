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
        NestingCase{"SelfClosedOpenNoLevel", "<div><x/><x/><x/><x/>y</div>", nullptr},
        NestingCase{"TextLessThansCountNoLevel", "<div><div>1 < 2 < 3 < 4 < 5</div></div>", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace msHtm
