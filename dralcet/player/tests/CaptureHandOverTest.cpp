// The navigation wait over the count records, and the collection that turns
// the transaction records into the engine's hand-over text.
#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/NavigationWait.h"

#include "common/cookie/CookieManager.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

using namespace dralcet;
using dralcet::playback::CMasterTargetIdTable;

namespace {

TEST(NavigationWait, CountsQuietCyclesAfterTheLastReport)
{
    struct Case
    {
        const char* name;
        std::map<int, std::wstring> feed;  // cycle -> records arriving in it
        int idleLimit;
        int result;
        int cycles;
    };
    const std::vector<Case> cases{
        {"2, then 0, then silence: done in the 6th quiet cycle after the 2",
         {{1, L"<count>2</count>"}, {2, L"<count>0</count>"}}, 5, kNavigationDone, 8},
        {"3, 1 and 0 in one cycle: the 3 is read, so requests stay open",
         {{1, L"<count>3</count><count>1</count><count>0</count>"}}, 5, kNavigationNotDone, 7},
        {"no report at all", {}, 5, kNavigationNotDone, 7},
        {"idle limit 0", {{1, L"<count>0</count>"}}, 0, kNavigationDone, 3},
        {"a record that holds no count is activity", {{1, L"junk"}}, 1, kNavigationNotDone, 3},
        {"late reports keep it waiting", {{1, L"<count>1</count>"}, {3, L"<count>0</count>"}}, 2, kNavigationDone, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMasterTargetIdTable table(nullptr);
        table.SetIdleLimit(c.idleLimit);
        kirva::kernel::Event stop(true);
        int last = 0;
        const int result = WaitForNavigation(table, &stop, 0, 0, [&](int cycle) {
            last = cycle;
            if (auto it = c.feed.find(cycle); it != c.feed.end())
                table.AppendReqResp(it->second);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(last, c.cycles);
    }
}

TEST(NavigationWait, AStopEndsTheWaitWithinACycle)
{
    CMasterTargetIdTable table(nullptr);
    kirva::kernel::Event stop(true);
    int last = 0;
    const int result = WaitForNavigation(table, &stop, 0, 0, [&](int cycle) {
        last = cycle;
        table.AppendReqResp(L"<count>1</count>");
        if (cycle == 2)
            stop.Set();
    });
    EXPECT_EQ(result, kNavigationNotDone);
    EXPECT_EQ(last, 2);
}

TEST(NavigationWait, FirstCountOfTheRecords)
{
    EXPECT_EQ(FirstCount(L"<count>3</count><count>0</count>"), 3);
    EXPECT_EQ(FirstCount(L"<count>-2</count>"), -2);
    EXPECT_EQ(FirstCount(L""), -1);
    EXPECT_EQ(FirstCount(L"<count>7"), -1);
}

std::wstring Transaction(const std::wstring& url, const std::wstring& request, const std::wstring& response)
{
    return L"<transaction url=\"" + url + L"\"><request Method=\"GET\">" + request + L"</request>" + response +
           L"</transaction>";
}

struct Collected
{
    CXTree tree;
    std::vector<CXTreeNode*> nodes;
};

Collected Parse(const std::wstring& text)
{
    Collected c;
    EXPECT_TRUE(c.tree.parse(text)) << kirva::WideToUtf8(text);
    for (CXTreeIterator it = c.tree.begin(); it != c.tree.end(); it = it->nextSibling())
        c.nodes.push_back(it.node());
    return c;
}

std::vector<std::wstring> ChildNames(const CXTreeNode* node)
{
    std::vector<std::wstring> names;
    for (const CXTreeNode* child = node ? node->firstChild() : nullptr; child; child = child->nextSibling())
        names.push_back(child->name());
    return names;
}

TEST(HandOver, RedirectsAndPlayedPagesGoOverWithTheirCookies)
{
    TCookieManager::getInstance().clear();
    CMasterTargetIdTable table(nullptr);
    const std::wstring site = L"http://127.0.0.1:8123";
    table.AddScannedPage({site + L"/members.html", L"<html><body>members</body></html>"});
    table.AppendPilfer(
        Transaction(site + L"/upload", L"POST /upload HTTP/1.1\r\n",
                    L"<response statusMsg=\"Continue\" code=\"100\">HTTP/1.1 100 Continue\r\n</response>") +
        Transaction(site + L"/login?user=a", L"GET /login?user=a HTTP/1.1\r\n",
                    L"<response code=\"302\" redirecturl=\"" + site +
                        L"/members.html\">HTTP/1.1 302 Found\r\nSet-Cookie: session=s1; Path=/\r\nLocation: "
                        L"&quot;&gt;&lt;transaction url=&quot;x\r\n</response>\n\r") +
        Transaction(site + L"/members.html", L"GET /members.html HTTP/1.1\r\nCookie: session=s1\r\n",
                    L"<response statusMsg=\"OK\" code=\"200\">HTTP/1.1 200 OK\r\n</response>") +
        Transaction(site + L"/logo.gif", L"GET /logo.gif HTTP/1.1\r\n",
                    L"<response statusMsg=\"OK\" code=\"200\">HTTP/1.1 200 OK\r\n</response>"));
    table.GetReqResponseBuffersForScanner();
    EXPECT_EQ(table.PilferLength(), 0u);

    Collected first = Parse(table.HandOverText());
    ASSERT_EQ(first.nodes.size(), 1u);
    ASSERT_TRUE(first.nodes[0]->isNamed(L"nodes"));
    std::vector<CXTreeNode*> transactions;
    for (CXTreeNode* t = first.nodes[0]->firstChild(); t; t = t->nextSibling())
        transactions.push_back(t);
    ASSERT_EQ(transactions.size(), 2u) << kirva::WideToUtf8(table.HandOverText());

    // The redirect: its cookies after the response, no page.
    EXPECT_STREQ(transactions[0]->getAttribute(L"url"), (site + L"/login?user=a").c_str());
    EXPECT_EQ(ChildNames(transactions[0]), (std::vector<std::wstring>{L"request", L"response", L"cookie_set"}));
    const CXTreeNode* redirect = transactions[0]->firstChild()->nextSibling();
    EXPECT_NE(redirect->text().find(L"Location: \"><transaction url=\"x"), std::wstring::npos)
        << "a forged location stays a header text";
    // The page: its HTML, then its cookies.
    EXPECT_STREQ(transactions[1]->getAttribute(L"url"), (site + L"/members.html").c_str());
    EXPECT_EQ(ChildNames(transactions[1]),
              (std::vector<std::wstring>{L"request", L"response", L"HTMLBuffer", L"cookie_set"}));
    const CXTreeNode* html = CXTree::findChild(transactions[1], L"HTMLBuffer", nullptr, nullptr, nullptr, true);
    EXPECT_EQ(html->text(), L"<html><body>members</body></html>");
    const CXTreeNode* cookies = CXTree::findChild(transactions[1], L"cookie_set", nullptr, nullptr, nullptr, true);
    CXTree cookieTree;
    CStdStr cookieText;
    first.tree.copySubtree(cookies, cookieTree);
    cookieTree.getXML(cookieText, false);
    EXPECT_NE(cookieText.find(L"session"), std::wstring::npos) << kirva::WideToUtf8(cookieText);
    EXPECT_NE(cookieText.find(L"s1"), std::wstring::npos);
    EXPECT_NE(std::wcstoul(cookies->getAttribute(L"ID"), nullptr, 10), 0u);

    // A second collection adds a second element; the first stays.
    table.AppendPilfer(Transaction(site + L"/again", L"GET /again HTTP/1.1\r\n",
                                   L"<response code=\"301\" redirecturl=\"" + site + L"/x\">HTTP/1.1 301\r\n</response>"));
    table.GetReqResponseBuffersForScanner();
    Collected second = Parse(table.HandOverText());
    ASSERT_EQ(second.nodes.size(), 2u);
    EXPECT_EQ(ChildNames(second.nodes[0]).size(), 2u);
    EXPECT_EQ(ChildNames(second.nodes[1]).size(), 1u);
}

TEST(HandOver, ACaptureThatDoesNotParseStillAddsAnEmptyElement)
{
    CMasterTargetIdTable table(nullptr);
    table.AppendPilfer(L"<transaction url=\"http://h/\"><request");
    table.GetReqResponseBuffersForScanner();
    Collected c = Parse(table.HandOverText());
    ASSERT_EQ(c.nodes.size(), 1u);
    EXPECT_EQ(ChildNames(c.nodes[0]).size(), 0u);
}

}  // namespace
