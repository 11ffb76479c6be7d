#include "parser/html/HtmlElement.h"

#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace msHtm {
namespace {

CStdStr Wide(const std::string& text)
{
    CStdStr out;
    kirva::AsciiToWide(text, out);
    return out;
}

// A page whose tree takes several of the arena's blocks.
std::string PageOfLinks(const std::string& prefix, int count)
{
    std::string page = "<html><body>";
    for (int i = 0; i < count; ++i)
        page += "<a href=\"" + prefix + std::to_string(i) + ".htm\">" + prefix + "</a>";
    return page + "</body></html>";
}

// The last link of the document, which lives in its last block.
CStdStr LastLink(const CHtmlDocument& document)
{
    CStdStr last;
    for (const CHtmlElement& element : document.all())
        if (element.hasAttribute("href"))
            last = element.attribute("href");
    return last;
}

// Pages parsed one after another on a thread use the blocks the one before
// left: a document still alive keeps its own, whatever is parsed meanwhile.
TEST(ParseArena, DocumentsAliveAtOnceKeepTheirOwnTrees)
{
    struct Case
    {
        const char* what;
        int links;
    };
    const Case cases[] = {{"one block", 10}, {"several blocks", 4000}, {"a large page", 20000}};
    for (const Case& c : cases) {
        const std::string first = PageOfLinks("first", c.links);
        const std::string second = PageOfLinks("second", c.links / 2 + 1);
        const std::string third = PageOfLinks("third", c.links * 2);
        // The spare blocks of an earlier page.
        CHtmlDocument(PageOfLinks("warm", c.links));
        const auto kept = std::make_unique<CHtmlDocument>(first);
        {
            const CHtmlDocument inner(second);
            EXPECT_EQ(LastLink(inner), Wide("second" + std::to_string(c.links / 2) + ".htm")) << c.what;
        }
        const CHtmlDocument later(third);
        EXPECT_EQ(LastLink(later), Wide("third" + std::to_string(c.links * 2 - 1) + ".htm")) << c.what;
        EXPECT_EQ(LastLink(*kept), Wide("first" + std::to_string(c.links - 1) + ".htm")) << c.what;
    }
}

}  // namespace
}  // namespace msHtm
