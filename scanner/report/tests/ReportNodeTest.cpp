// Report nodes and links: value semantics, compact column texts and the
// byte form of the site map.
#include "scanner/report/ReportNode.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace vt_reports;

namespace {

Link MakeLink(const wchar_t* target, LONG count, unsigned long bits)
{
    Link link{SharedText(target)};
    link.count_ = count;
    link.attributes_ = LinkAttributes(bits);
    return link;
}

// A node with something in every field; its URL and an inbound link's
// source hold a character beyond the basic plane and a lone surrogate half,
// which come back unit for unit.
ReportNode FullNode()
{
    ReportNode node;
    node.key_ = SharedText(L"http://127.0.0.1/docs/a.htm");
    node.url_ = SharedText(L"http://127.0.0.1/docs/A\U0001F600.htm");
    node.columns_.set(kColPath, node.url());
    node.columns_.set(kColTitle, L"A title");
    node.columns_.setNotApplicable(kColBackground);
    node.columns_.setNumber(kColTotalSize, 23040);
    node.columns_.setSeconds(kColSpeed288, 10);
    node.extras_ = {SharedText(L"refused"), SharedText(L"32"), SharedText(L"abc")};
    node.metaTags_.emplace(L"author", SharedText(L"Ann"));
    node.metaTags_.emplace(L"generator", SharedText(L"ed"));
    Link image = MakeLink(L"http://127.0.0.1/docs/i.gif", 2, 1u << kLinkContained);
    Link anchor = MakeLink(L"http://127.0.0.1/docs/b.htm", 3, 1u << kLinkFragment);
    anchor.fragments_.set(L"#top", 3);
    node.outbound_.findOrInsert(image.target_) = image;
    node.outbound_.findOrInsert(anchor.target_) = anchor;
    node.contained_.push_back(image.target_);
    const std::wstring lone = std::wstring(L"http://127.0.0.1/docs/index") + static_cast<wchar_t>(0xDC00) + L".htm";
    Link in = MakeLink(lone.c_str(), 1, 1u << kLinkFragment);
    in.fragments_.set(L"x", 1);
    node.inbound_.findOrInsert(in.target_) = in;
    node.inboundCount_ = 1;
    node.inboundAnchorCount_ = 1;
    node.outboundCount_ = 5;
    node.outboundAnchorCount_ = 3;
    node.externalCount_ = 0;
    node.status_ = 1;
    node.location_ = 0;
    node.kind_ = 1;
    node.contents_.set(3).set(12);
    node.defects_.set(kDefectSlow);
    node.attributes_.set(kNodeHasRules);
    node.failedSentrels_.push_back({L"Rule", L"Description", L"Value"});
    node.brokenAnchors_ = {{L"http://127.0.0.1/docs/b.htm", L"top"}, {L"http://127.0.0.1/docs/b.htm", L"end"}};
    node.missingAnchors_ = {L"x", L"y"};
    return node;
}

ReportNode RoundTrip(const ReportNode& node)
{
    CDynBinBuffer buffer;
    node.add_to_buffer(buffer);
    buffer.buffer(0);
    ReportNode read;
    read.read_from_buffer(buffer);
    return read;
}

TEST(ReportNodeTest, WrittenAndReadBackIsEqual)
{
    const ReportNode node = FullNode();
    const ReportNode read = RoundTrip(node);
    EXPECT_EQ(read, node);
    EXPECT_EQ(read.url(), node.url());
    EXPECT_EQ(read.column(kColTotalSize), L"23040");
    EXPECT_EQ(read.column(kColSpeed288), L"10.00");
    EXPECT_EQ(read.column(kColBackground), L"n/a");
    EXPECT_EQ(read.columns_.size(), 68u);
    ASSERT_EQ(read.containedLinks().size(), 1u);
    EXPECT_EQ(read.containedLinks()[0]->count_, 2);
}

std::vector<BYTE> Bytes(const CDynBinBuffer& buffer) { return {buffer.data(), buffer.data() + buffer.size()}; }

// A node read apart from its links holds the rest of the node it was made of.
void ExpectAllButLinksRead(const ReportNode& apart, const ReportNode& node)
{
    EXPECT_TRUE(apart.outbound_.empty());
    EXPECT_TRUE(apart.contained_.empty());
    EXPECT_EQ(apart.url(), node.url());
    EXPECT_EQ(apart.columns_, node.columns_);
    EXPECT_EQ(apart.metaTags_, node.metaTags_);
    EXPECT_EQ(apart.missingAnchors_, node.missingAnchors_);
    EXPECT_EQ(apart.failedSentrels_, node.failedSentrels_);
    EXPECT_EQ(apart.defects_, node.defects_);
    EXPECT_EQ(apart.inboundCount_, node.inboundCount_);
    EXPECT_EQ(apart.status_, node.status_);
}

// A node finished from its stored bytes: its outbound links stay bytes, the
// rest is read and changed, and the bytes written are those of the whole
// node changed alike.
TEST(ReportNodeTest, NodeReadWithoutItsOutboundLinksWritesThemAsStored)
{
    ReportNode node = FullNode();
    node.inbound_ = LinkMap();
    node.inboundCount_ = 0;
    CDynBinBuffer stored;
    node.add_to_buffer(stored);

    ReportNode apart;
    DWORD at = 0;
    DWORD end = 0;
    ASSERT_TRUE(apart.read_from_buffer(stored, at, end));
    ASSERT_LT(at, end);
    ExpectAllButLinksRead(apart, node);
    for (ReportNode* changed : {&node, &apart})
    {
        changed->inbound_.appendMerged(MakeLink(L"http://127.0.0.1/docs/c.htm", 2, 0));
        changed->inboundCount_ = 2;
        changed->columns_.setNumber(kColLinksIn, 2);
        changed->missingAnchors_.insert(L"z");
    }
    CDynBinBuffer whole;
    node.add_to_buffer(whole);
    CDynBinBuffer finished;
    apart.add_to_buffer(finished, std::span<const BYTE>(stored.data() + at, end - at));
    EXPECT_EQ(Bytes(finished), Bytes(whole));

    // Bytes that end before the links do are not a node's.
    for (const DWORD size : {DWORD{6}, at + 2, end - 1})
    {
        CDynBinBuffer cut;
        cut.append(stored.data(), size);
        ReportNode wrong;
        EXPECT_FALSE(wrong.read_from_buffer(cut, at, end)) << size;
    }
}

// A problem row of a node set aside is written from the node read without
// any of its links: the row's bytes (its own columns and defects) are those
// of the node read whole, and bytes cut before the links end are no node's.
TEST(ReportNodeTest, ProblemRowOfANodeReadWithoutItsLinksHasTheBytesOfTheWholeNode)
{
    const ReportNode node = FullNode();
    ASSERT_FALSE(node.outbound_.empty());
    ASSERT_FALSE(node.inbound_.empty());
    CDynBinBuffer stored;
    node.add_to_buffer(stored);

    ReportNode apart;
    DWORD at = 0;
    DWORD end = 0;
    ASSERT_TRUE(apart.read_without_links(stored, at, end));
    ASSERT_LT(at, end);
    ExpectAllButLinksRead(apart, node);
    EXPECT_TRUE(apart.inbound_.empty());

    struct Case
    {
        const char* what;
        std::function<CStdStr(const ReportNode&, int)> column;
        DefectBits defects;
    };
    DefectBits ruleBit = node.defects_;
    ruleBit.set(kDefectFailedRule, !ruleBit.test(kDefectFailedRule));
    const Case cases[] = {
        {"the node's own", [](const ReportNode& of, int id) { return of.column(id); }, node.defects_},
        {"a row's column and rule bit",
         [](const ReportNode& of, int id) { return id == kColFileName ? CStdStr(L"row \u00e9") : of.column(id); },
         ruleBit},
    };
    for (const Case& c : cases)
    {
        CDynBinBuffer whole;
        node.add_to_buffer(whole, [&](int id) { return c.column(node, id); }, c.defects);
        CDynBinBuffer row;
        apart.add_to_buffer(row, [&](int id) { return c.column(apart, id); }, c.defects,
                            std::span<const BYTE>(stored.data() + at, end - at));
        EXPECT_EQ(Bytes(row), Bytes(whole)) << c.what;
    }

    // Cut anywhere before its links end (inside a text, its zero unit, a
    // number), the bytes are no node's; the links' places are found again
    // in the whole.
    DWORD outboundAt = 0;
    DWORD outboundEnd = 0;
    ASSERT_TRUE(OutboundPlaces(stored.data(), stored.size(), outboundAt, outboundEnd));
    EXPECT_EQ(outboundAt, at);
    for (DWORD size = 0; size < end; ++size)
    {
        CDynBinBuffer cut;
        cut.append(stored.data(), size);
        ReportNode wrong;
        EXPECT_FALSE(wrong.read_without_links(cut, at, end)) << size;
        DWORD cutAt = 0;
        DWORD cutEnd = 0;
        if (size < outboundEnd) {
            EXPECT_FALSE(OutboundPlaces(cut.data(), cut.size(), cutAt, cutEnd)) << size;
        }
    }
}

// The node's own columns are written from their kept values; the bytes are
// those of the texts the node reads back, whatever form a column keeps.
TEST(ReportNodeTest, ColumnsWrittenFromTheirValuesGiveTheBytesOfTheirTexts)
{
    ReportNode node = FullNode();
    node.columns_.set(kColFileName, L"caf\u00e9 \U0001F600.htm");
    node.columns_.setNumber(kColSize, -42);
    node.columns_.setNumber(kColLinksIn, 0);
    node.columns_.setNumber(kColLinksOut, 9223372036854775807LL);
    node.columns_.setSeconds(kColSpeedIsdn, 2.5449);
    node.columns_.setNotApplicable(kFirstCustomColumn + 3);
    node.columns_.set(kFirstCustomColumn + 4, L"custom");
    node.metaTags_.emplace(L"\U0001F600", SharedText(L"\U0001F601"));
    CDynBinBuffer fast;
    node.add_to_buffer(fast);
    CDynBinBuffer texts;
    node.add_to_buffer(texts, [&node](int id) { return node.column(id); }, node.defects_);
    ASSERT_EQ(fast.size(), texts.size());
    EXPECT_EQ(std::memcmp(fast.data(), texts.data(), fast.size()), 0);
    const ReportNode read = RoundTrip(node);
    EXPECT_EQ(read.column(kColFileName), L"caf\u00e9 \U0001F600.htm");
    EXPECT_EQ(read.column(kColSize), L"-42");
    EXPECT_EQ(read.column(kColLinksIn), L"0");
    EXPECT_EQ(read.column(kColLinksOut), L"9223372036854775807");
    EXPECT_EQ(read.column(kColSpeedIsdn), L"2.54");
    EXPECT_EQ(read.column(kFirstCustomColumn + 3), L"n/a");
    EXPECT_EQ(read.column(kFirstCustomColumn + 4), L"custom");
    EXPECT_EQ(read.column(kColCreated), L"");
    EXPECT_EQ(read.metaTags_.size(), 3u);
    EXPECT_EQ(read, node);
}

TEST(ReportNodeTest, SecondsWrittenFromTheirValuesGiveTheBytesOfTheirTexts)
{
    // Halves that round down and up in binary, long and negative values,
    // one too long for a short form, and values that are not finite.
    const std::vector<double> cases = {0.0,    -0.0,    0.005,   0.125,  0.375,     2.675, 1.005, -3.3349,
                                       1e15 + 0.125, 1e20, 1e300, -1e300, 5e-324,
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN()};
    for (const double seconds : cases)
    {
        ReportNode node = FullNode();
        node.columns_.setSeconds(kColSpeedT1, seconds);
        CDynBinBuffer fast;
        node.add_to_buffer(fast);
        CDynBinBuffer texts;
        node.add_to_buffer(texts, [&node](int id) { return node.column(id); }, node.defects_);
        ASSERT_EQ(fast.size(), texts.size()) << seconds;
        EXPECT_EQ(std::memcmp(fast.data(), texts.data(), fast.size()), 0) << seconds;
    }
}

TEST(ReportNodeTest, ReadContainedListHoldsEachContainedLinkOnceInKeyOrder)
{
    ReportNode node;
    node.url_ = SharedText(L"http://h/p");
    for (const wchar_t* target : {L"http://h/z.gif", L"http://h/a.gif"})
        node.outbound_.findOrInsert(SharedText(target)) = MakeLink(target, 1, 1u << kLinkContained);
    // Added twice while building: the byte form names each link once.
    node.contained_ = {SharedText(L"http://h/z.gif"), SharedText(L"http://h/a.gif"), SharedText(L"http://h/z.gif")};
    const ReportNode read = RoundTrip(node);
    EXPECT_EQ(read.contained_, (std::vector{SharedText(L"http://h/a.gif"), SharedText(L"http://h/z.gif")}));
}

TEST(ReportNodeTest, NodeWithoutLinksWritesTwoZeroCounts)
{
    ReportNode node;
    node.key_ = SharedText(L"k");
    CDynBinBuffer withLinks, without;
    node.add_to_buffer(without);
    ReportNode linked = node;
    linked.outbound_.findOrInsert(SharedText(L"t")) = MakeLink(L"t", 1, 0);
    linked.add_to_buffer(withLinks);
    // One link: count, attributes, "t" and its zero, no fragments.
    EXPECT_EQ(withLinks.size() - without.size(), 4u + 4 + 4 + 4);
    without.buffer(0);
    ReportNode read;
    read.read_from_buffer(without);
    EXPECT_TRUE(read.outbound_.empty());
    EXPECT_TRUE(read.inbound_.empty());
    EXPECT_TRUE(read.contained_.empty());
    EXPECT_EQ(read.key(), L"k");
}

// A node of thousands of links (a page every page links to) has its buffer
// made at the size its links take before they are written: it reads back
// the same, its bytes are those a buffer of room enough gets, and the
// buffer holds little beyond them (a grown one holds up to a half more).
TEST(ReportNodeTest, NodeOfManyLinksIsWrittenIntoABufferOfItsSize)
{
    struct Case
    {
        const char* name;
        int outbound;
        int inbound;
        bool full;  // rules, anchors, meta tags and a character beyond the basic plane
    };
    const Case cases[] = {
        {"many inbound", 5, 3000, false},
        {"many outbound", 2000, 0, false},
        {"both, every field", 700, 700, true},
        {"few links", 3, 4, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReportNode node = c.full ? FullNode() : ReportNode();
        node.key_ = SharedText(L"http://127.0.0.1/hub.htm");
        for (int n = 0; n < c.outbound; ++n)
        {
            Link& link = node.outbound_.findOrInsert(SharedText(L"http://127.0.0.1/out/" + std::to_wstring(n) + L".htm"));
            link.count_ = 1 + n % 3;
            if (n % 5 == 0)
                link.fragments_.set(n % 10 == 0 ? L"#p\U0001F600" : L"#top", 2);
        }
        for (int n = 0; n < c.inbound; ++n)
        {
            Link& link = node.inbound_.findOrInsert(SharedText(L"http://127.0.0.1/in/page-" + std::to_wstring(n) + L".htm"));
            link.count_ = 1;
            if (n % 7 == 0)
                link.fragments_.set(L"x" + std::to_wstring(n), 1);
        }
        CDynBinBuffer sized;
        node.add_to_buffer(sized);
        CDynBinBuffer roomy(sized.size() * 2 + 1024);
        node.add_to_buffer(roomy);
        ASSERT_EQ(sized.size(), roomy.size());
        EXPECT_EQ(std::memcmp(sized.data(), roomy.data(), sized.size()), 0);
        if (c.outbound + c.inbound >= 1024) {
            EXPECT_LE(sized.capacity() - sized.size(), 1024u);
        }
        sized.buffer(0);
        ReportNode read;
        read.read_from_buffer(sized);
        EXPECT_EQ(read, node);
    }
}

TEST(ReportNodeTest, LinkBitsAboveTheWidthAreDroppedAndTraced)
{
    kirva::testing::LogCapture log;
    CDynBinBuffer buffer;
    MakeLink(L"t", 1, 0).add_to_buffer(buffer);
    // Overwrite the attributes word with 0x7FF.
    const DWORD bits = 0x7FF;
    std::memcpy(buffer.data() + 4, &bits, 4);
    buffer.buffer(0);
    Link read;
    read.read_from_buffer(buffer);
    EXPECT_EQ(read.attributes_.to_ulong(), 0x3FFu);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Link::read_from_buffer() bits == 2047, attributes_.to_ulong() == 1023"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Link::add_to_buffer() attributes_.to_ulong() == 0"));
}

TEST(ReportNodeTest, RepeatedFragmentKeepsTheLaterCount)
{
    CDynBinBuffer buffer;
    buffer.appendDWord(5);
    buffer.appendDWord(1);
    buffer.appendString(L"http://h/b");
    buffer.appendDWord(2);
    buffer.appendString(L"#a");
    buffer.appendDWord(2);
    buffer.appendString(L"#a");
    buffer.appendDWord(3);
    buffer.buffer(0);
    Link link;
    link.read_from_buffer(buffer);
    EXPECT_EQ(link.fragments_.size(), 1u);
    EXPECT_EQ(link.fragments_.get(L"#a"), 3);
}

TEST(ReportNodeTest, CopyKeepsWorkingAfterItsSourceIsGone)
{
    ReportNode copy;
    {
        auto source = std::make_unique<ReportNode>(FullNode());
        copy = *source;
        ReportNode assigned(*source);
        copy.swap(assigned);
    }
    ASSERT_EQ(copy.containedLinks().size(), 1u);
    EXPECT_EQ(copy.containedLinks()[0]->target_.wide(), L"http://127.0.0.1/docs/i.gif");
    EXPECT_EQ(copy, FullNode());
}

TEST(ReportNodeTest, TruncatedRecordReadsEmptyTrailingFields)
{
    CDynBinBuffer full;
    FullNode().add_to_buffer(full);
    CDynBinBuffer cut;
    cut.append(full.data(), full.size() / 3);
    cut.buffer(0);
    ReportNode read;
    read.read_from_buffer(cut);
    EXPECT_EQ(read.key(), L"http://127.0.0.1/docs/a.htm");
    EXPECT_EQ(read.status_, 0);
    EXPECT_TRUE(read.failedSentrels_.empty());
    EXPECT_TRUE(read.missingAnchors_.empty());
}

// Texts come back exactly as set, whichever form keeps them.
TEST(ReportNodeTest, ColumnTextsKeepEveryTextAsSet)
{
    for (const wchar_t* text : {L"n/a", L"0", L"200", L"-5", L"007", L"-0", L"1.50", L"12345678901234567890", L"abc",
                                L"N/A", L"+3", L" 4"})
    {
        ColumnTexts columns;
        columns.set(7, text);
        EXPECT_EQ(columns.text(7), text);
    }
    ColumnTexts columns;
    columns.set(3, L"x");
    columns.set(3, L"");
    EXPECT_TRUE(columns.isEmpty(3));
    columns.set(70, L"beyond");  // ids past the count are not stored
    EXPECT_EQ(columns.text(70), L"");
}

// A column text found in the node's URL is kept as a place in it: the text,
// its written bytes, copies and cells moved by later inserts stay as set,
// and so does a text the URL does not hold.
TEST(ReportNodeTest, ColumnPartsOfTheUrlKeepTheirTexts)
{
    const SharedText url(L"http://h/docs/page.htm?from=index.htm#top");
    struct Case
    {
        const wchar_t* part;
        const wchar_t* text;
    };
    for (const Case& c : {Case{L"index.htm", L"index.htm"}, Case{L".htm", L".htm"}, Case{L"page.htm", L"page.htm"},
                          Case{L"other.htm", L"other.htm"}, Case{L"n/a", L"n/a"}, Case{L"2024", L"2024"},
                          Case{L"", L""}})
    {
        ColumnTexts columns;
        columns.setNumber(kColSize, 7);
        columns.setPart(kColFileName, url, c.part);
        columns.setNumber(kColPath, 1);  // inserted before the part: the cells move
        columns.set(kColExtension, SharedText(L".x"));
        const ColumnTexts copy = columns;
        columns.setNumber(kColLinksIn, 3);
        for (const ColumnTexts* texts : {static_cast<const ColumnTexts*>(&columns), &copy})
        {
            EXPECT_EQ(texts->text(kColFileName), c.text) << c.part;
            EXPECT_EQ(texts->text(kColExtension), L".x");
            EXPECT_EQ(texts->text(kColSize), L"7");
            CDynBinBuffer bytes;
            texts->appendText(bytes, kColFileName);
            CDynBinBuffer expected;
            expected.appendString(c.text);
            ASSERT_EQ(bytes.size(), expected.size());
            EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0) << c.part;
        }
        ColumnTexts texts;
        texts.set(kColFileName, c.text);
        EXPECT_EQ(copy.text(kColFileName), texts.text(kColFileName));
        columns.setNumber(kColFileName, 9);  // a value replaces the part
        EXPECT_EQ(columns.text(kColFileName), L"9");
    }
}

// Fragment counts added in any order read back in text order, merged, and
// copied or compacted without change.
TEST(ReportNodeTest, FragmentCountsGrowInTextOrder)
{
    FragmentCounts counts;
    std::vector<std::wstring> names;
    for (int n = 0; n < 40; ++n)
        names.push_back(L"#f" + std::to_wstring((n * 17) % 40));
    for (const std::wstring& name : names)
        counts.add(name, 1);
    counts.add(L"#f3", 2);
    FragmentCounts other;
    other.add(L"#f3", 1);
    other.add(L"#a", 5);
    counts.merge(other);
    FragmentCounts copy = counts;
    copy.compact();
    EXPECT_EQ(copy, counts);
    ASSERT_EQ(counts.size(), 41u);
    EXPECT_EQ(counts.get(L"#f3"), 4);
    EXPECT_EQ(counts.get(L"#a"), 5);
    EXPECT_EQ(counts.get(L"#none"), 0);
    std::wstring previous;
    for (const auto& [text, count] : counts.entries())
    {
        EXPECT_LT(previous, text);
        previous = text;
    }
}

// Links appended for one target join when the map is read: counts and
// fragment counts add up, the later attributes stay; whatever the order they
// come in (in key order already, as a report build appends them, or not;
// after a link of the map or not), the map keeps them in key order.
TEST(ReportNodeTest, AppendedLinksOfOneTargetMerge)
{
    Link first = MakeLink(L"http://h/a", 1, 1u << kLinkFragment);
    first.fragments_.add(L"x", 1);
    const Link other = MakeLink(L"http://h/b", 4, 0);
    Link again = MakeLink(L"http://h/a", 2, 1u << kLinkContained);
    again.fragments_.add(L"x", 2);
    const struct
    {
        std::vector<const Link*> appended;
        const wchar_t* held;  // a link of the map before them, or null
        const wchar_t* firstTarget;
    } cases[] = {
        {{&first, &other, &again}, nullptr, L"http://h/a"},
        {{&first, &again, &other}, nullptr, L"http://h/a"},
        {{&first, &again, &other}, L"http://h/c", L"http://h/a"},
        {{&first, &again, &other}, L"http://h/0", L"http://h/0"},
    };
    for (const auto& [appended, held, firstTarget] : cases)
    {
        LinkMap links;
        if (held)
            links.findOrInsert(SharedText(held));
        for (const Link* link : appended)
            links.appendMerged(*link);
        ASSERT_EQ(links.size(), held ? 3u : 2u) << held;
        const Link* a = links.find(SharedText(L"http://h/a"));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->count_, 3);
        EXPECT_EQ(a->attributes_, LinkAttributes(1u << kLinkContained));
        EXPECT_EQ(a->fragments_.get(L"x"), 3);
        EXPECT_EQ(links.find(SharedText(L"http://h/b"))->count_, 4);
        EXPECT_TRUE(std::is_sorted(links.begin(), links.end(),
                                   [](const Link& x, const Link& y) { return x.target_ < y.target_; }));
        EXPECT_EQ(links.begin()->target_.wide(), firstTarget);
    }
}

TEST(SharedTextTest, EqualTextsShareOneCopyWhileHeld)
{
    const std::size_t before = SharedText::poolSize();
    {
        SharedText a(L"http://h/shared-text-test");
        SharedText b(L"http://h/shared-text-test");
        EXPECT_EQ(a, b);
        EXPECT_EQ(SharedText::poolSize(), before + 1);
        EXPECT_EQ(b.wide(), L"http://h/shared-text-test");
    }
    EXPECT_EQ(SharedText::poolSize(), before);
    EXPECT_TRUE(SharedText(L"").empty());
}

// The orders and equality compare several units at a time: each differing
// unit, before, within and after the first four, and every prefix must still
// give the order of the units one by one (and of the code points), whatever
// the units' bytes.
TEST(SharedTextTest, OrdersAgreeWithUnitByUnitComparison)
{
    const std::u16string base = u"http://h/abc";
    const char16_t units[] = {0x0001, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0xD800, 0xDFFF, 0xE000, 0xFFFF};
    std::vector<std::u16string> texts;
    for (std::size_t length = 0; length <= base.size(); ++length)
        texts.push_back(base.substr(0, length));
    for (std::size_t at = 0; at < base.size(); ++at)
        for (const char16_t unit : units)
        {
            std::u16string changed = base;
            changed[at] = unit;
            texts.push_back(changed);
            texts.push_back(changed.substr(0, at + 1));
        }
    // A pair for a code point beyond the basic plane, at each place.
    for (std::size_t at = 0; at <= base.size(); ++at)
        texts.push_back(base.substr(0, at) + u"\U0001F600" + base.substr(at));
    // The code points of a text without unpaired surrogates; none for one with.
    const auto codePoints = [](const std::u16string& text) -> std::optional<std::u32string> {
        std::u32string points;
        for (std::size_t n = 0; n < text.size(); ++n)
        {
            const char16_t unit = text[n];
            if (unit < 0xD800 || unit >= 0xE000)
                points.push_back(unit);
            else if (unit < 0xDC00 && n + 1 < text.size() && text[n + 1] >= 0xDC00 && text[n + 1] < 0xE000)
                points.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[++n] - 0xDC00));
            else
                return std::nullopt;
        }
        return points;
    };
    for (const std::u16string& a : texts)
        for (const std::u16string& b : texts)
        {
            const std::u16string_view x = a;
            const std::u16string_view y = b;
            SCOPED_TRACE(testing::Message() << "a " << a.size() << " units, b " << b.size() << " units");
            const std::size_t at = SharedText::mismatch(x, y);
            ASSERT_EQ(x.substr(0, at), y.substr(0, at));
            ASSERT_TRUE(at == std::min(x.size(), y.size()) || x[at] != y[at]);
            EXPECT_EQ(SharedText::unitLess(x, y), x < y);
            EXPECT_EQ(SharedText::sameUnits(x, y), x == y);
            EXPECT_EQ(SharedText::singleUtf16(x) == SharedText::singleUtf16(y), x == y);
            EXPECT_EQ(SharedText::singleUtf16(x) < SharedText::singleUtf16(y), x < y);
            EXPECT_EQ(SharedText::fromUtf16(x) < SharedText::fromUtf16(y), x < y);
            if (const auto first = codePoints(a), second = codePoints(b); first && second)
            {
                EXPECT_EQ(SharedText::codePointLess(x, y), *first < *second);
            }
        }
}

}  // namespace
