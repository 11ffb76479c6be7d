// The sweeper of a worker's leftovers: the blank record it hands out is a
// reset record, it is made blank again after each use whatever it took in,
// and the links it is given go, also when it is stopped at once.
#include "scanner/crawl/RecordSweeper.h"

#include "common/uri/Uri.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

LinkProperty LinkTo(const wchar_t* url)
{
    LinkProperty link;
    link.m_pUri = createURIObject(url, L"", false, false, 0);
    link.m_nLevelFound = 2;
    return link;
}

CStdStr XmlOf(CDataCaddy& record)
{
    CStdStr xml;
    record.getTree().getXML(xml, false);
    return xml;
}

CDataCaddy& ReadyBlank(RecordSweeper& sweeper)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    CDataCaddy* blank = nullptr;
    while (!(blank = sweeper.blank()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!blank)
        throw std::runtime_error("the sweeper made no blank record");
    return *blank;
}

TEST(RecordSweeper, BlankRecordsAreResetRecordsAfterEveryUse)
{
    CDataCaddy reset;
    reset.reset();
    CDataCaddy fromLink;
    fromLink.resetFromLink(LinkTo(L"http://example.test/next.html"));

    RecordSweeper sweeper;
    std::vector<LinkProperty> none;
    sweeper.sweepLinks(none);  // as a worker does before its first record
    CDataCaddy record;
    // More pages than the sweeper keeps blank records: each is handed out again only once reset.
    for (const wchar_t* page : {L"http://example.test/a.html", L"http://example.test/b.html",
                                L"http://example.test/c.html", L"http://example.test/d.html",
                                L"http://example.test/e.html"}) {
        CDataCaddy& blank = ReadyBlank(sweeper);
        EXPECT_EQ(XmlOf(blank), XmlOf(reset));
        EXPECT_EQ(blank.getBufferCount(), reset.getBufferCount());
        // The record of a page, with what its fetch and parse leave.
        record.resetFromLink(LinkTo(page));
        record.setStatus(1);
        CDynBinBuffer content;
        content.append("<a href=\"x.html\">x</a>", 22);
        record.resetContent(content);
        CStdStr anchor = L"x";
        record.addAnchor(anchor);
        record.resetFromLink(LinkTo(L"http://example.test/next.html"), blank);
        sweeper.sweepBlank();
        sweeper.sweepLinks(none);
        EXPECT_EQ(XmlOf(record), XmlOf(fromLink));
    }
    EXPECT_EQ(XmlOf(ReadyBlank(sweeper)), XmlOf(reset));
}

// A record made with a blank one is the same whether the link is kept (its
// URI object cloned) or given up (its URI object taken over).
TEST(RecordSweeper, ARecordFromAGivenUpLinkIsTheSameAsFromAKeptOne)
{
    const std::shared_ptr<const CUri> referrer = createURIObject(L"http://example.test/", L"", false, false, 0);
    const auto linkTo = [&] {
        LinkProperty link = LinkTo(L"http://example.test/docs/next.html?q=1");
        link.m_pReferrer = referrer;
        link.m_nParentId = 7;
        return link;
    };
    const LinkProperty kept = linkTo();
    LinkProperty given = linkTo();
    CDataCaddy blankForKept;
    CDataCaddy blankForGiven;
    blankForKept.reset();
    blankForGiven.reset();
    CDataCaddy fromKept;
    CDataCaddy fromGiven;
    fromKept.resetFromLink(kept, blankForKept);
    fromGiven.resetFromLink(std::move(given), blankForGiven);
    EXPECT_EQ(XmlOf(fromGiven), XmlOf(fromKept));
    ASSERT_TRUE(kept.m_pUri);
    EXPECT_EQ(kept.m_pUri->absolute(), L"http://example.test/docs/next.html?q=1");
    ASSERT_TRUE(fromGiven.getUri() && fromKept.getUri());
    EXPECT_EQ(fromGiven.getUri()->absolute(), fromKept.getUri()->absolute());
    ASSERT_TRUE(fromGiven.getReferrerUri());
    EXPECT_EQ(fromGiven.getReferrerUri()->absolute(), referrer->absolute());
}

TEST(RecordSweeper, LinksGoOffTheCallersThread)
{
    const std::shared_ptr<const CUri> referrer = createURIObject(L"http://example.test/", L"", false, false, 0);
    std::weak_ptr<const CUri> watched = referrer;
    std::vector<LinkProperty> links;
    {
        RecordSweeper sweeper;
        for (const wchar_t* url : {L"http://example.test/a.html", L"http://example.test/b.html"}) {
            links.push_back(LinkTo(url));
            links.back().m_pReferrer = referrer;
        }
        sweeper.sweepLinks(links);
        EXPECT_TRUE(links.empty());
        links.push_back(LinkTo(L"http://example.test/c.html"));
        links.back().m_pReferrer = referrer;
        sweeper.sweepLinks(links);
        EXPECT_TRUE(links.empty());
        std::vector<LinkProperty> none;
        sweeper.sweepLinks(none);
    }
    // Stopped at once, it still swept them all: only the test holds the referrer.
    EXPECT_EQ(watched.use_count(), 1);
}

// Links given while blank records are left (a record reset without one) do
// not pile up until the end: they go at the latest with the next call's.
TEST(RecordSweeper, LinksGoWhileNoBlankRecordIsUsed)
{
    const std::shared_ptr<const CUri> referrer = createURIObject(L"http://example.test/", L"", false, false, 0);
    std::weak_ptr<const CUri> watched = referrer;
    RecordSweeper sweeper;
    std::vector<LinkProperty> none;
    sweeper.sweepLinks(none);
    ReadyBlank(sweeper);
    std::vector<LinkProperty> links;
    links.push_back(LinkTo(L"http://example.test/a.html"));
    links.back().m_pReferrer = referrer;
    sweeper.sweepLinks(links);
    sweeper.sweepLinks(none);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (watched.use_count() > 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(watched.use_count(), 1);
}

}  // namespace
