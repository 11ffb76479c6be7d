// The report object's life and the building of the report nodes from the
// resource records of the store.
#include "scanner/report/VantrelReports.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/KillPoint.h"
#include "common/uri/Uri.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/FreedMemory.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/report/InParallel.h"
#include "scanner/report/ReportTexts.h"
#include "scanner/store/DataStore.h"
#include "sentrels/SentrelScope.h"
#include "sentrels/SentrelShortDescription.h"

#include <algorithm>
#include <cwchar>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <semaphore>
#include <set>
#include <thread>
#include <unordered_map>

namespace vt_reports {

namespace {

constexpr DWORD kCategoryBuild = 16;
constexpr DWORD kCategorySizes = 4;
constexpr unsigned kCompactThreads = 4;

bool IsOneOf(LONG value, std::initializer_list<LONG> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The children of a list element of the record.
template <class Visit>
void ForEachRow(CXTree& tree, const wchar_t* list, Visit visit)
{
    CXTreeNode* parent = tree.findIndexEntry(list);
    for (CXTreeNode* row = parent ? parent->firstChild() : nullptr; row; row = row->nextSibling())
        visit(*row);
}

CStdStr ListAttribute(CXTree& tree, const wchar_t* list, const wchar_t* name)
{
    const CXTreeNode* node = tree.findIndexEntry(list);
    return node ? CStdStr(node->getAttribute(name)) : CStdStr();
}

// The "o_uri" child of an outbound row: a row of the current shape holds it
// tenth, one of the earlier shape (no "tag" and "plugin") eighth. Looking
// there first spares comparing the names of every child of millions of rows.
CXTreeNode* OriginalOf(CXTreeNode& row)
{
    for (int at : {9, 7})
        if (CXTreeNode* node = SiblingAfter(row.firstChild(), at); node && node->isNamed(L"o_uri"))
            return node;
    return CXTree::findChild(&row, L"o_uri", nullptr, nullptr, nullptr, true);
}

// The records' file sizes by id, indexed directly (a hash map costs about
// 40 bytes an id, 12 MB at 100,000 pages); an id beyond limit (a damaged
// record) is kept apart.
class FileSizes
{
public:
    FileSizes(std::size_t records, std::size_t limit) : m_sizes(records + 1, kNone), m_nLimit(limit) {}
    void set(LONG id, LONG size)
    {
        if (id <= 0 || static_cast<std::size_t>(id) > m_nLimit)
        {
            m_other[id] = size;
            return;
        }
        if (static_cast<std::size_t>(id) >= m_sizes.size())
            m_sizes.resize(static_cast<std::size_t>(id) + 1, kNone);
        m_sizes[static_cast<std::size_t>(id)] = size;
    }
    std::optional<LONG> find(LONG id) const
    {
        if (id > 0 && static_cast<std::size_t>(id) <= m_nLimit)
        {
            if (static_cast<std::size_t>(id) < m_sizes.size() && m_sizes[static_cast<std::size_t>(id)] != kNone)
                return static_cast<LONG>(m_sizes[static_cast<std::size_t>(id)]);
            return std::nullopt;
        }
        const auto it = m_other.find(id);
        return it == m_other.end() ? std::nullopt : std::optional<LONG>(it->second);
    }

private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();  // no LONG's value
    std::vector<std::int64_t> m_sizes;
    std::size_t m_nLimit;
    std::unordered_map<LONG, LONG> m_other;
};

bool SameText(std::u16string_view units, std::wstring_view text)
{
    return units.size() == text.size() &&
           std::equal(units.begin(), units.end(), text.begin(),
                      [](char16_t unit, wchar_t c) { return static_cast<wchar_t>(unit) == c; });
}

// The place of each text among the distinct texts in their order.
std::vector<std::uint32_t> TextRanks(const std::vector<SharedText>& texts)
{
    std::vector<std::uint32_t> order(texts.size());
    for (std::uint32_t n = 0; n < order.size(); ++n)
        order[n] = n;
    std::sort(order.begin(), order.end(), [&texts](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
    std::vector<std::uint32_t> ranks(texts.size());
    std::uint32_t rank = 0;
    for (std::size_t n = 0; n < order.size(); ++n)
    {
        if (n > 0 && texts[order[n - 1]] < texts[order[n]])
            ++rank;
        ranks[order[n]] = rank;
    }
    return ranks;
}

CStdStr NodeEntryName(std::uint32_t n) { return kirva::fmt::Wide(L"rn(%d)", static_cast<int>(n)); }

// The items of one node in a list sorted by node.
template <class Item>
std::span<const std::pair<std::uint32_t, Item>> OfNode(const std::vector<std::pair<std::uint32_t, Item>>& list,
                                                       std::uint32_t index)
{
    const auto first =
        std::partition_point(list.begin(), list.end(), [index](const auto& item) { return item.first < index; });
    const auto last = std::partition_point(first, list.end(), [index](const auto& item) { return item.first == index; });
    return {first, last};
}

LONG Number(const CStdStr& text) { return static_cast<LONG>(std::wcstol(text.c_str(), nullptr, 10)); }

void SetOrNotApplicable(ColumnTexts& columns, int id, const CStdStr& text)
{
    if (text.empty())
        columns.setNotApplicable(id);
    else
        columns.set(id, text);
}

// A rule element of the scan's rule base by its id element ("sentrel_id" or
// "sentrelt_id"); null when the base has none.
CXTreeNode* FindById(CXTreeNode* prefs, const wchar_t* idElement, const CStdStr& id)
{
    return prefs ? CXTree::findChild(prefs, idElement, id.c_str(), nullptr, nullptr, false) : nullptr;
}

// The part of a record's node that the record gives alone (its URL, texts,
// columns, counts and bits): the build's readers make it, several at once,
// while the walking thread makes the part that other nodes and the store
// give. The record's URI has its normalised form.
void FillFromRecord(ReportNode& node, CDataCaddy& record, const CStartupParms2* settings)
{
    CXTree& tree = record.getTree();
    const CUri* uri = record.getUri();
    node.url_ = SharedText(uri->absolute());
    node.kind_ = record.getKind();
    const LONG kind = node.kind_;
    const LONG status = record.getStatus();
    const LONG location = record.getLocation();
    ColumnTexts& columns = node.columns_;
    columns.reserve(16);

    if (settings && settings->home_page_type == 2)
    {
        const bool orphan = FieldText(tree, L"is_orphan") == L"1" || FieldText(tree, L"is_orphan") == L"true";
        node.attributes_.set(kNodeOrphan, orphan);
        node.defects_.set(kDefectOrphan, orphan);
    }

    ForEachRow(tree, L"meta_tags", [&node](CXTreeNode& row) {
        CXTreeNode* name = row.firstChild();
        if (name)
            node.metaTags_.emplace(LowerText(name->text()), SharedText::single(NodeText(name->nextSibling())));
    });

    node.extras_ = {SharedText::single(FieldText(tree, L"connect_failure")),
                    SharedText::single(FieldText(tree, L"attributes")), SharedText::single(FieldText(tree, L"md5"))};

    // Column 0 is always the node's URL text, and shares it.
    columns.set(kColPath, node.url_);
    columns.setPart(kColFileName, node.url_, uri->fileName());
    columns.setNotApplicable(kColExtension);
    if (uri->kind() == CUri::khttp || (uri->kind() == CUri::kfile && !uri->fileName().empty()))
    {
        const std::size_t dot = uri->fileName().rfind(L'.');
        if (dot != CStdStr::npos)
            columns.setPart(kColExtension, node.url_, uri->fileName().substr(dot));
    }
    if (!uri->fragment().empty())
        node.attributes_.set(kNodeFragment);

    if (!IsOneOf(kind, {9, 16, 17, 21, 44}))
    {
        // A resource never requested (an unchecked external link) has an
        // empty list: nothing is set then either.
        CXTreeNode* requests = tree.findIndexEntry(L"requests");
        if (requests && requests->firstChild())
        {
            // The entry of the last request made, or the last one present.
            CXTreeNode* entry = nullptr;
            DWORD position = 0;
            for (CXTreeNode* row = requests->firstChild(); row; row = row->nextSibling())
            {
                entry = row;
                if (++position == record.getRequestCount())
                    break;
            }
            CXTreeNode* code = CXTree::findChild(entry, L"http_ret_code", nullptr, nullptr, nullptr, true);
            if (!code)
                CKirvaRunTime::Error(L"Invalid requests collection in datacaddy");
            else
            {
                columns.set(kColHttpCode, code->text());
                if (code->text() == L"301")
                    node.defects_.set(kDefectMoved);
                if (code->text() != L"200")
                    columns.set(kColDefectInfo,
                                NodeText(CXTree::findChild(entry, L"request_error", nullptr, nullptr, nullptr, true)));
            }
        }
    }

    CStdStr title = FieldText(tree, L"title");
    title.Trim();
    std::erase(title, L'\r');
    std::replace(title.begin(), title.end(), L'\n', L' ');
    SetOrNotApplicable(columns, kColTitle, title);
    if (const SharedText* author = node.metaTags_.find(L"author"))
        columns.set(kColAuthor, *author);

    SetOrNotApplicable(columns, kColBackground, FieldText(tree, L"background"));
    SetOrNotApplicable(columns, kColSize, FieldText(tree, L"file_size"));
    SetOrNotApplicable(columns, kColLastModified, FieldText(tree, L"last_modified"));
    SetOrNotApplicable(columns, kColCreated, FieldText(tree, L"created"));

    const CStdStr linksOut = ListAttribute(tree, L"outbound_links", L"count");
    const CStdStr external = ListAttribute(tree, L"outbound_links", L"ext");
    const CStdStr anchorsOut = ListAttribute(tree, L"outbound_links", L"anchors");
    columns.set(kColLinksOut, linksOut);
    columns.set(kColExternal, external);
    columns.set(kColAnchorsOut, anchorsOut);
    node.outboundCount_ = Number(linksOut);
    node.outboundAnchorCount_ = Number(anchorsOut);
    node.externalCount_ = Number(external);

    if (IsOneOf(kind, {3, 4, 30, 47, 48}))
    {
        SetOrNotApplicable(columns, kColWidth, FieldText(tree, L"i_width"));
        SetOrNotApplicable(columns, kColHeight, FieldText(tree, L"i_height"));
    }
    else
    {
        columns.setNotApplicable(kColWidth);
        columns.setNotApplicable(kColHeight);
    }
    columns.setNotApplicable(kColRuleType);
    columns.setNotApplicable(kColRuleValue);
    columns.setNotApplicable(kColDefect);
    if (const SharedText* generator = node.metaTags_.find(L"generator"))
        columns.set(kColGenerator, *generator);

    node.status_ = status;
    node.location_ = location;
    if (status == 0 && (location == 0 || location == 3))
        node.defects_.set(kDefectInternalNotFound);
    else if (status == 0 && (location == 1 || location == 2))
        node.defects_.set(kDefectExternalNotFound);
    else if (status == 2)
        node.defects_.set(kDefectNotVerified);
    else if (status == 3)
        node.attributes_.set(kNodeStatus3);
    else if (status == 4)
        node.attributes_.set(kNodeStatus4);
    else if (status == 5)
        node.attributes_.set(kNodeStatus5);
    else if (status == 6)
        node.attributes_.set(kNodeStatus6);

    const bool flags[12] = {record.hasFormContent(),       record.hasFrameContent(),   record.hasVbscriptContent(),
                            record.hasJavascriptContent(), record.hasActivexContent(), record.hasJavaContent(),
                            record.hasFlashContent(),      record.hasPwdprotcContent(), record.hasForbidaccContent(),
                            record.hasCssContent(),        record.hasXmlContent(),     record.hasXslContent()};
    for (std::size_t bit = 0; bit < 12; ++bit)
        node.contents_.set(bit, flags[bit]);
    node.contents_.set(kContentActive, flags[0] || flags[2] || flags[3] || flags[4] || flags[5]);
}

}  // namespace

const std::array<CStdStr, 13>& DefectTexts()
{
    static const std::array<CStdStr, 13> texts = [] {
        std::array<CStdStr, 13> t;
        const std::pair<std::size_t, unsigned> ids[] = {{1, 8075}, {2, 8076}, {3, 8077}, {4, 8079}, {5, 8074},
                                                        {7, 8085}, {9, 8084}, {10, 8080}, {11, 8082}};
        for (const auto& [bit, id] : ids)
            t[bit] = LoadText(id);
        return t;
    }();
    return texts;
}

CVantrelReports* CreateVantrelReports(CDataStore* store) { return new (std::nothrow) CVantrelReports(store); }

CVantrelReports::CVantrelReports(CDataStore* store) : m_pStore(store), m_problems(kProblemLists) {}

CVantrelReports::~CVantrelReports() = default;

void CVantrelReports::reset()
{
    std::lock_guard guard(m_lock);
    m_selections.clear();
    m_problems.clear();
    m_problems.resize(kProblemLists);
    m_cache.clear();
    m_nodes.clear();
    m_pSpill.reset();
}

void CVantrelReports::refreshSettings()
{
    if (m_pStore)
        m_pSettings = m_pStore->getStartupParameters();
}

CStartupParms2* CVantrelReports::settings()
{
    std::lock_guard guard(m_lock);
    return m_pSettings;
}

CVantrelReports::NodeEntry* CVantrelReports::findEntry(const CStdStr& key)
{
    return m_nodes.find(kirva::WideToUtf16(key));
}

ReportNode* CVantrelReports::find(const CStdStr& key)
{
    NodeEntry* entry = findEntry(key);
    return entry ? &resident(*entry) : nullptr;
}

CVantrelReports::NodeEntry& CVantrelReports::entryFor(const CStdStr& key, const SharedText* same)
{
    auto [it, added] = m_nodes.try_emplace(kirva::WideToUtf16(key), same);
    if (added && m_pDeferred)
    {
        it->second.blank = true;
        it->second.index = static_cast<std::uint32_t>(m_pDeferred->nodes.size());
        m_pDeferred->nodes.push_back(it);
    }
    else if (added)
    {
        it->second.node = std::make_unique<ReportNode>();
        it->second.node->key_ = SharedText::fromUtf16(it->first.utf16());
    }
    return *it;
}

CVantrelReports::Summary CVantrelReports::Summary::Of(const ReportNode& node)
{
    return {node.status_,  node.location_, node.kind_, node.contents_, node.attributes_,
            node.defects_, !node.url_.empty()};
}

CVantrelReports::Summary CVantrelReports::summaryOf(const NodeEntry& entry) const
{
    return entry.second.node ? Summary::Of(*entry.second.node) : entry.second.summary;
}

ReportNode CVantrelReports::readStored(const NodeEntry& entry, bool whole) const
{
    ReportNode node;
    CDynBinBuffer buffer;
    const Slot& slot = entry.second;
    if (!readBytes(slot, buffer))
    {
        CKirvaRunTime::Error(L"Report node %s could not be read back", entry.first.wide());
        node.key_ = SharedText::fromUtf16(entry.first.utf16());
        return node;
    }
    if (!whole)
    {
        node.read_texts_from_buffer(buffer);
        return node;
    }
    node.read_from_buffer(buffer);
    orderContained(node, slot);
    return node;
}

void CVantrelReports::orderContained(ReportNode& node, const Slot& slot)
{
    if (!slot.containedOrder)
        return;
    std::vector<SharedText> sorted;
    sorted.swap(node.contained_);
    for (const std::uint32_t at : *slot.containedOrder)
        if (at < sorted.size())
            node.contained_.push_back(sorted[at]);
}

bool CVantrelReports::readBytes(const Slot& slot, CDynBinBuffer& buffer) const
{
    // While a build runs, a node has its entry's n before it is written.
    if (slot.spilled >= 0)
        return m_pSpill && m_pSpill->read(static_cast<std::uint64_t>(slot.spilled), slot.spilledSize, buffer);
    if (slot.entry == 0 || !m_pStore || !m_pStore->readEntry(NodeEntryName(slot.entry), buffer))
        return false;
    buffer.buffer(0);
    return true;
}

void CVantrelReports::nodeBytes(NodeEntry& entry, CDynBinBuffer& buffer) const
{
    if (ReportNode* node = entry.second.node.get())
    {
        // Its links merged first: no other thread touches the node.
        node->outbound_.compact();
        node->inbound_.compact();
        node->add_to_buffer(buffer);
    }
    // A node set aside gives the bytes it was set aside with.
    else if (!readBytes(entry.second, buffer))
        readStored(entry).add_to_buffer(buffer);  // reports the failure
}

CVantrelReports::NodePtr CVantrelReports::nodeOf(const NodeEntry& entry) { return cachedNode(entry, true); }

CVantrelReports::NodePtr CVantrelReports::textsOf(const NodeEntry& entry) { return cachedNode(entry, false); }

CVantrelReports::NodePtr CVantrelReports::cachedNode(const NodeEntry& entry, bool whole)
{
    if (const ReportNode* held = entry.second.node.get())
        return NodePtr(NodePtr(), held);  // not owned: the map holds it
    const auto found = std::find_if(m_cache.begin(), m_cache.end(),
                                    [&entry](const CachedNode& cached) { return cached.entry == &entry; });
    if (found != m_cache.end() && (found->whole || !whole))
        return found->node;
    if (found != m_cache.end())
        m_cache.erase(found);
    // A few nodes are kept: a row's columns are read one call at a time.
    constexpr std::size_t kCached = 64;
    if (m_cache.size() >= kCached)
        m_cache.pop_front();
    m_cache.push_back({&entry, std::make_shared<const ReportNode>(readStored(entry, whole)), whole});
    return m_cache.back().node;
}

void CVantrelReports::forget(const NodeEntry& entry)
{
    std::erase_if(m_cache, [&entry](const CachedNode& cached) { return cached.entry == &entry; });
}

ReportNode& CVantrelReports::resident(NodeEntry& entry)
{
    Slot& slot = entry.second;
    if (!slot.node)
    {
        slot.node = std::make_unique<ReportNode>(heldAgain(entry));
        slot.blank = false;
        forget(entry);
    }
    return *slot.node;
}

ReportNode CVantrelReports::heldAgain(const NodeEntry& entry) const
{
    if (!entry.second.blank)
        return readStored(entry);
    ReportNode node;
    node.key_ = SharedText::fromUtf16(entry.first.utf16());
    return node;
}

void CVantrelReports::OutboundRows::read(CXTree& tree)
{
    rows.clear();
    texts.clear();
    shared.clear();
    ForEachRow(tree, L"outbound_links", [this](CXTreeNode& row) {
        CXTreeNode* outId = row.firstChild();
        CXTreeNode* type = SiblingAfter(outId, 2);
        CXTreeNode* original = OriginalOf(row);
        if (!type || !original)
            return;
        const CStdStr& originalText = original->text();
        const CStdStr& targetText = original->nextSibling() ? original->nextSibling()->text() : CStdStr();
        // Found once here: the node's outbound links and their targets'
        // inbound ones both take the fragment.
        const std::size_t hash = originalText.find(L'#');
        rows.push_back({IsResourceIdText(outId->text()) ? outId->asLong() : 0, SiblingAfter(outId, 1)->asLong(),
                        type->asLong(), static_cast<std::uint32_t>(texts.size()),
                        static_cast<std::uint32_t>(originalText.size()),
                        static_cast<std::uint32_t>(texts.size() + originalText.size()),
                        static_cast<std::uint32_t>(targetText.size()),
                        static_cast<std::uint32_t>(hash == CStdStr::npos ? originalText.size() : hash)});
        texts += originalText;
        texts += targetText;
    });
}

void CVantrelReports::OutboundRows::read(CDataCaddy& record)
{
    const CXTreeBinaryRows* apart = record.rowsApart();
    if (!apart)
        return read(record.getTree());
    rows.clear();
    texts.clear();
    shared.clear();
    // As read(tree) takes the rows' elements: the first child names the
    // target, the next two hold the count and the type, the "o_uri" child
    // the original reference and the one after it the target's text.
    std::wstring text;
    const auto number = [&](const CXTreeBinaryRows::Leaf& leaf) {
        apart->text(leaf, text);
        return XTreeTextToLong(text.c_str());
    };
    const std::span<const CXTreeBinaryRows::Leaf> leaves(apart->leaves);
    for (std::size_t first = 0; first < leaves.size();)
    {
        std::size_t end = first + 1;
        while (end < leaves.size() && leaves[end].row == leaves[first].row)
            ++end;
        const std::span<const CXTreeBinaryRows::Leaf> row = leaves.subspan(first, end - first);
        first = end;
        if (row.size() < 3)
            continue;
        std::size_t original = row.size();
        for (const std::size_t at : {std::size_t{9}, std::size_t{7}})
            if (original == row.size() && at < row.size() && apart->nameIs(row[at], L"o_uri"))
                original = at;
        for (std::size_t at = 0; original == row.size() && at < row.size(); ++at)
            if (apart->nameIs(row[at], L"o_uri"))
                original = at;
        if (original == row.size())
            continue;
        apart->text(row[0], text);
        const LONG targetId = IsResourceIdText(text) ? XTreeTextToLong(text.c_str()) : 0;
        const LONG count = number(row[1]);
        const LONG type = number(row[2]);
        const std::size_t at = texts.size();
        apart->text(row[original], text);
        const std::size_t originalSize = text.size();
        const std::size_t hash = text.find(L'#');
        texts += text;
        if (original + 1 < row.size())
            apart->text(row[original + 1], text);
        else
            text.clear();
        texts += text;
        rows.push_back({targetId, count, type, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(originalSize),
                        static_cast<std::uint32_t>(at + originalSize), static_cast<std::uint32_t>(text.size()),
                        static_cast<std::uint32_t>(hash == std::wstring::npos ? originalSize : hash)});
    }
}

void CVantrelReports::OutboundRows::write(CDynBinBuffer& bytes) const
{
    bytes.appendDWord(static_cast<DWORD>(rows.size()));
    for (const Row& row : rows)
    {
        for (const LONG value : {row.targetId, row.count, row.type})
            bytes.appendDWord(static_cast<DWORD>(value));
        // The texts as UTF-16, each whole: the places are found again on reading.
        bytes.appendString(std::wstring(original(row)));
        bytes.appendString(std::wstring(target(row)));
    }
}

void CVantrelReports::OutboundRows::readFrom(CDynBinBuffer& bytes)
{
    rows.clear();
    texts.clear();
    shared.clear();
    DWORD count = 0;
    bytes.readDWord(count);
    rows.reserve(count);
    CStdStr original;
    CStdStr target;
    for (DWORD n = 0; n < count; ++n)
    {
        DWORD values[3] = {};
        for (DWORD& value : values)
            bytes.readDWord(value);
        bytes.readString(original);
        bytes.readString(target);
        const std::size_t at = texts.size();
        const std::size_t hash = original.find(L'#');
        texts += original;
        texts += target;
        rows.push_back({static_cast<LONG>(values[0]), static_cast<LONG>(values[1]), static_cast<LONG>(values[2]),
                        static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(original.size()),
                        static_cast<std::uint32_t>(at + original.size()), static_cast<std::uint32_t>(target.size()),
                        static_cast<std::uint32_t>(hash == CStdStr::npos ? original.size() : hash)});
    }
}

bool CVantrelReports::RecordFacts::read(CDataCaddy& record, const CStartupParms2* settings)
{
    const CUri* uri = record.getUri();
    if (!uri || uri->key().empty())
        return false;
    CXTree& tree = record.getTree();
    id = record.getResourceId();
    fileSize = record.getFileSize();
    key = uri->key();
    url = uri->absolute();
    redirected = FieldText(tree, L"redirected_to");
    brokenAnchors.clear();
    ForEachRow(tree, L"br_anchors", [this](CXTreeNode& row) {
        if (CXTreeNode* pageId = row.firstChild())
            brokenAnchors.emplace_back(pageId->asLong(), NodeText(pageId->nextSibling()));
    });
    failedRules = false;
    failed.clear();
    ruleBound = false;
    const LONG kind = record.getKind();
    if (record.getLocation() == 0 && record.getStatus() == 1 && (kind == 1 || kind == 2))
    {
        const CXTreeNode* list = tree.findIndexEntry(L"failed_Sentrels");
        failedRules = list && list->firstChild();
        if (failedRules)
            ForEachRow(tree, L"failed_Sentrels", [this](CXTreeNode& row) {
                CXTreeNode* ruleId = row.firstChild();
                failed.emplace_back(ruleId != nullptr, NodeText(ruleId), NodeText(SiblingAfter(ruleId, 1)));
            });
        else if (settings)
            ruleBound = std::any_of(settings->Sentrels.begin(), settings->Sentrels.end(),
                                    [uri](const SentrelScope& scope) { return uriMatchesMatchPair(scope, *uri); });
    }
    return true;
}

void CVantrelReports::RecordFacts::write(CDynBinBuffer& bytes) const
{
    bytes.appendDWord(static_cast<DWORD>(fileSize));
    bytes.appendString(key);
    bytes.appendString(url);
    bytes.appendString(redirected);
    bytes.appendDWord(static_cast<DWORD>(brokenAnchors.size()));
    for (const auto& [page, label] : brokenAnchors)
    {
        bytes.appendDWord(static_cast<DWORD>(page));
        bytes.appendString(label);
    }
    bytes.appendDWord((failedRules ? 1u : 0u) | (ruleBound ? 2u : 0u));
    bytes.appendDWord(static_cast<DWORD>(failed.size()));
    for (const auto& [present, rule, test] : failed)
    {
        bytes.appendDWord(present ? 1 : 0);
        bytes.appendString(rule);
        bytes.appendString(test);
    }
}

void CVantrelReports::RecordFacts::readFrom(CDynBinBuffer& bytes)
{
    DWORD value = 0;
    bytes.readDWord(value);
    fileSize = static_cast<LONG>(value);
    bytes.readString(key);
    bytes.readString(url);
    bytes.readString(redirected);
    brokenAnchors.clear();
    DWORD count = 0;
    bytes.readDWord(count);
    for (DWORD n = 0; n < count; ++n)
    {
        bytes.readDWord(value);
        CStdStr label;
        bytes.readString(label);
        brokenAnchors.emplace_back(static_cast<LONG>(value), std::move(label));
    }
    bytes.readDWord(value);
    failedRules = (value & 1) != 0;
    ruleBound = (value & 2) != 0;
    failed.clear();
    bytes.readDWord(count);
    for (DWORD n = 0; n < count; ++n)
    {
        bytes.readDWord(value);
        CStdStr rule;
        CStdStr test;
        bytes.readString(rule);
        bytes.readString(test);
        failed.emplace_back(value != 0, std::move(rule), std::move(test));
    }
}

bool CVantrelReports::SummariseRecord(CDataCaddy& record, const CStartupParms2* settings, CDynBinBuffer& bytes)
{
    CXTree& tree = record.getTree();
    // Final rows only: every row names its target by id (the end of the
    // scan would rewrite any other), the redirection an id or none.
    bool final = true;
    ForEachRow(tree, L"outbound_links", [&final](CXTreeNode& row) {
        const CXTreeNode* target = row.firstChild();
        final = final && target && !target->text().empty() && IsResourceIdText(target->text());
    });
    const CStdStr redirected = FieldText(tree, L"redirected_to");
    if (!final || !(redirected.empty() || IsResourceIdText(redirected)))
        return false;
    RecordFacts facts;
    if (!facts.read(record, settings))
        return false;
    ReportNode node;
    FillFromRecord(node, record, settings);
    OutboundRows links;
    links.read(tree);
    const DWORD start = bytes.size();
    try
    {
        node.add_to_buffer(bytes);
        links.write(bytes);
        facts.write(bytes);
    }
    catch (...)
    {
        bytes.setSize(start);
        throw;
    }
    return true;
}

void CVantrelReports::OutboundRows::shareTargets(std::vector<SharedText>& known, std::size_t limit)
{
    shared.clear();
    shared.reserve(rows.size());
    for (const Row& row : rows)
    {
        const std::wstring_view text = target(row);
        const auto id = static_cast<std::size_t>(row.targetId);
        if (row.targetId <= 0 || id > limit)
        {
            shared.emplace_back(text);
            continue;
        }
        if (id >= known.size())
            known.resize(id + 1);
        if (!SameText(known[id].utf16(), text))
            known[id] = SharedText(text);
        shared.push_back(known[id]);
    }
}

bool CVantrelReports::addNode(CDataCaddy& record)
{
    std::lock_guard guard(m_lock);
    OutboundRows links;
    links.read(record.getTree());
    refreshSettings();
    RecordFacts facts;
    if (!facts.read(record, m_pSettings))
    {
        CKirvaRunTime::Error(L"CORRUPTED URI - no normalized value available.");
        return false;
    }
    return buildNode(&record, facts, nullptr, links) != nullptr;
}

CVantrelReports::NodeEntry* CVantrelReports::buildNode(CDataCaddy* record, const RecordFacts& facts, PendingSize* pending,
                                                       const OutboundRows& links, RecordPart* recordPart)
{
    refreshSettings();
    // During a store build the node is mostly made already, by a page that
    // links to the record: its id names it without a search of the node map.
    const Target* own = m_pTargets ? m_pTargets->find(facts.id) : nullptr;
    NodeEntry& built =
        own && own->node && own->node->first == std::wstring_view(facts.key) ? *own->node : entryFor(facts.key);
    // A node nothing was held of yet takes the record's part as the reader
    // made it; any other gets it over what it holds.
    const bool fresh = recordPart && built.second.blank;
    if (m_pAside && !built.second.blank)  // a node read twice
        m_pAside->drain();
    if (fresh)
    {
        // Its key made by the reader: no text is made of the map's key here.
        built.second.node = std::make_unique<ReportNode>(std::move(recordPart->node));
        built.second.blank = false;
    }
    ReportNode& node = resident(built);
    // A summarised record is read only for a node that holds more already.
    CDataCaddy* stored = nullptr;
    struct Release
    {
        CDataStore* store;
        CDataCaddy*& record;
        ~Release()
        {
            if (record)
                store->releaseCaddy(record);
        }
    } release{m_pStore, stored};
    if (!fresh)
    {
        if (!record && (!m_pStore || !m_pStore->findById(facts.id, stored) || !stored->getUri()))
        {
            CKirvaRunTime::Error(L"find() Failed to reconstruct caddy %d from file", facts.id);
            return nullptr;
        }
        FillFromRecord(node, record ? *record : *stored, m_pSettings);
    }
    const LONG kind = node.kind_;
    const LONG status = node.status_;
    const LONG location = node.location_;
    ColumnTexts& columns = node.columns_;

    if (location == 0 && status == 1 && (kind == 1 || kind == 2))
    {
        if (facts.failedRules)
            addFailedRules(node, facts);
        else if (facts.ruleBound)
            node.attributes_.set(kNodeHasRules);
    }

    CStdStr redirected = facts.redirected;
    // A target that arrived during the scan is named by its resource id (0: none).
    if (IsResourceIdText(redirected) && m_pStore)
    {
        CDataCaddy* target = nullptr;
        const LONG id = std::wcstol(redirected.c_str(), nullptr, 10);
        redirected.clear();
        if (id != 0 && m_pStore->findById(id, target))
        {
            if (const CUri* uri = target->getUri())
                redirected = uri->absolute();
            m_pStore->releaseCaddy(target);
        }
    }
    if (redirected.empty())
        columns.setNotApplicable(kColRedirection);
    else if (m_pStore)
    {
        std::unique_ptr<CUri> target =
            createURIObject(redirected, {}, !(m_pSettings && m_pSettings->case_sensitive), false, 0);
        ResourceIndexEntry entry;
        if (target && !target->key().empty() && m_pStore->getIndexEntryByUri(target->key(), entry))
        {
            // The index names the target: its URL text is the one the
            // record was made with.
            columns.set(kColRedirection, SharedText(target->absolute()));
            NodeEntry& targetEntry = entryFor(target->key());
            if (m_pDeferred)  // the target may be set aside already
                m_pDeferred->redirections.emplace_back(targetEntry.second.index, node.url_);
            else
                resident(targetEntry).inbound_.findOrInsert(node.url_).target_ = node.url_;
        }
        else if (target && target->key().empty())
            CKirvaRunTime::Warning(kCategoryBuild, L"Tried to add report node with empty url. ln 579");
    }

    if (pending)
    {
        pending->node = &built;
        if (fresh)
            pending->contained = std::move(recordPart->contained);
    }
    std::vector<SharedText> made;
    if (!fresh)
    {
        made.reserve(links.rows.size());
        for (const OutboundRows::Row& row : links.rows)
            made.push_back(targetText(row.targetId, links.target(row)));
        addOutbound(node, links, made, facts.id, [this](LONG id) { return targetStatus(id); },
                    pending ? &pending->contained : nullptr);
    }
    if (location == 0 && status == 1)
    {
        if (pending)
            pending->ownSize = facts.fileSize;
        else if (record)
            applyTotalSize(node, storeTotalSize(*record), status, location, kind);
    }
    else
    {
        if (pending)
            pending->node = nullptr;
        applyTotalSize(node, 0, status, location, kind);
    }

    for (const auto& [pageId, label] : facts.brokenAnchors)
    {
        if (!m_pStore)
            break;
        CDataCaddy* page = nullptr;
        if (!m_pStore->findById(pageId, page))
            continue;
        const CUri* pageUri = page->getUri();
        node.brokenAnchors_.emplace(pageUri ? pageUri->absolute() : CStdStr(), label);
        node.defects_.set(kDefectHasBrokenAnchor);
        if (!pageUri || pageUri->key().empty())
            CKirvaRunTime::Warning(kCategoryBuild, L"Tried to add empty report node. ln 801");
        else
        {
            NodeEntry& anchored = entryFor(pageUri->key());
            if (m_pDeferred)
                m_pDeferred->missingAnchors.emplace_back(anchored.second.index, label);
            else
                addMissingAnchor(anchored, label);
        }
        m_pStore->releaseCaddy(page);
    }

    node.outbound_.compact();
    node.contained_.shrink_to_fit();
    // A store build writes more columns once every record is read.
    if (!pending)
    {
        node.columns_.compact();
        fileProblems(built);
    }
    return &built;
}

void CVantrelReports::addOutbound(ReportNode& node, const OutboundRows& links, std::span<const SharedText> targets,
                                  LONG ownId, const TargetStatusOf& statusOf,
                                  std::vector<std::pair<LONG, LONG>>* contained)
{
    node.outbound_.reserve(node.outbound_.size() + links.rows.size());
    for (std::size_t n = 0; n < links.rows.size(); ++n)
    {
        const OutboundRows::Row& row = links.rows[n];
        const LONG targetId = row.targetId;
        const LONG count = row.count;
        const LONG outboundType = row.type;
        LinkAttributes attributes;
        if (targetId != 0 && targetId != ownId && statusOf(targetId) == 0)
        {
            attributes.set(kLinkBroken);
            node.defects_.set(kDefectBrokenLink);
        }
        if (outboundType == 1 || outboundType == 4)
            attributes.set(kLinkContained);
        if (outboundType == 3 || outboundType == 4)
            attributes.set(kLinkExternal);
        if (contained && targetId != 0 && IsOneOf(outboundType, {1, 4, 6}))
            contained->emplace_back(targetId, count);
        if (attributes.test(kLinkContained))
            node.contained_.push_back(targets[n]);

        // Merged into the target's link, made bare when it is new: the
        // target's text, which other threads' links share, is counted once.
        Link& stored = node.outbound_.findOrInsert(targets[n]);
        stored.count_ += count;
        stored.attributes_ |= attributes;
        if (const std::wstring_view fragment = links.fragment(row); !fragment.empty())
        {
            stored.fragments_.add(fragment, count);
            stored.attributes_.set(kLinkFragment);
        }
    }
}

LONG CVantrelReports::targetStatus(LONG id)
{
    Target* cached = m_pTargets ? m_pTargets->find(id) : nullptr;
    if (cached && cached->status >= 0)
        return cached->status;
    ResourceNumbers numbers;
    const LONG status = m_pStore && m_pStore->getResourceNumbers(id, numbers) ? numbers.m_nStatus : -1;
    if (cached)
        cached->status = status < 0 ? std::numeric_limits<LONG>::max() : status;
    return status;
}

SharedText CVantrelReports::targetText(LONG id, std::wstring_view text)
{
    Target* cached = m_pTargets ? m_pTargets->find(id) : nullptr;
    if (cached && SameText(cached->url.utf16(), text))
        return cached->url;
    SharedText made(text);
    if (cached)
        cached->url = made;
    return made;
}

void CVantrelReports::applyTotalSize(ReportNode& node, double total, LONG status, LONG location, LONG kind)
{
    ColumnTexts& columns = node.columns_;
    const bool inside = location == 0 && status == 1;
    if (inside)
        columns.setNumber(kColTotalSize, static_cast<std::int64_t>(total));
    else
        columns.setNotApplicable(kColTotalSize);
    const double bits = total * 10;
    if (inside && kind == 1)
    {
        const double seconds = bits / 23040;
        columns.setSeconds(kColSpeed288, seconds);
        if (m_pSettings && seconds > m_pSettings->slow_threshold)
            node.defects_.set(kDefectSlow);
    }
    else
        columns.setNotApplicable(kColSpeed288);
    if (inside)
    {
        columns.setSeconds(kColSpeedIsdn, bits / 90560);
        columns.setSeconds(kColSpeedT1, bits / 1200000);
    }
    else
    {
        columns.setNotApplicable(kColSpeedIsdn);
        columns.setNotApplicable(kColSpeedT1);
    }
}

LONG CVantrelReports::storeTotalSize(CDataCaddy& record)
{
    LONG total = record.getFileSize();
    if (!m_pStore)
        return total;
    ForEachRow(record.getTree(), L"outbound_links", [&](CXTreeNode& row) {
        CXTreeNode* outId = row.firstChild();
        CXTreeNode* type = SiblingAfter(outId, 2);
        if (!type || !IsOneOf(type->asLong(), {1, 4, 6}))
            return;
        // The index knows each target's size: no target record is loaded.
        ResourceIndexEntry target;
        if (!IsResourceIdText(outId->text()) || !m_pStore->getResourceIndexEntry(outId->asLong(), target))
        {
            CKirvaRunTime::Warning(kCategorySizes, L"Failed to find outbound with ResourceID %s", outId->text());
            return;
        }
        total += target.m_nFileSize * SiblingAfter(outId, 1)->asLong();
    });
    return total;
}

void CVantrelReports::addFailedRules(ReportNode& node, const RecordFacts& facts)
{
    node.defects_.set(kDefectFailedRule);
    node.attributes_.set(kNodeHasRules);
    CXTreeNode* prefs = m_pSettings ? m_pSettings->extended_settings.findIndexEntry(L"sentrels_prefs") : nullptr;
    for (const auto& [present, ruleId, testId] : facts.failed)
    {
        CXTreeNode* rule = FindById(prefs, L"sentrel_id", ruleId);
        CXTreeNode* test = FindById(prefs, L"sentrelt_id", testId);
        if (!present || !rule || !test)
        {
            CKirvaRunTime::Error(L"Corrupted Sentrel IDs");
            continue;
        }
        FailedRule failed;
        failed.name = NodeText(SiblingAfter(rule, 2));
        failed.description = NodeText(SiblingAfter(rule, 3));
        const CStdStr testDescription = NodeText(SiblingAfter(test, 1));
        if (NodeText(SiblingAfter(rule, 5)) == L"~Vantrel~")
        {
            CStdStr label, value;
            if (!SentrelTestShortDescription(failed.description, label, value))
                failed.value = testDescription;
            else
            {
                failed.description = label;
                failed.value = value.empty() ? NodeText(SiblingAfter(test, 2)) : value;
            }
        }
        else
            failed.value = testDescription;
        node.failedSentrels_.push_back(std::move(failed));
    }
}

void CVantrelReports::addMissingAnchor(NodeEntry& page, const CStdStr& label)
{
    ReportNode& node = resident(page);
    node.defects_.set(kDefectBrokenAnchor);
    // A page already filed files the new label at once: its broken-anchor
    // rows would otherwise depend on the order the pages were built in.
    if (node.missingAnchors_.insert(label).second && page.second.filed)
        file(3, node, kDefectBrokenAnchor, SharedText::single(label));
}

bool CVantrelReports::AddInbound(const CStdStr& targetKey, const wchar_t* sourceUrl, const wchar_t* fragment,
                                 LONG count, LinkAttributes attributes)
{
    std::lock_guard guard(m_lock);
    addInboundLocked(targetKey, sourceUrl, fragment, count, attributes);
    return true;
}

void CVantrelReports::addInboundLocked(const CStdStr& targetKey, const wchar_t* sourceUrl, const wchar_t* fragment,
                                       LONG count, LinkAttributes attributes)
{
    if (targetKey.empty())
    {
        CKirvaRunTime::Warning(kCategoryBuild, L"CVantrelReports::AddInbound() tried to add with empty key. ln 988");
        return;
    }
    if (!sourceUrl || !*sourceUrl)
        return;
    ReportNode& node = nodeFor(targetKey);
    const SharedText fragmentText =
        attributes.test(kLinkFragment) && fragment ? SharedText(std::wstring_view(fragment)) : SharedText();
    addInboundTo(node, SharedText(sourceUrl), fragmentText, count, attributes);
    writeInboundCounts(node, attributes.test(kLinkFragment));
}

void CVantrelReports::addInboundTo(ReportNode& node, const SharedText& source, const SharedText& fragment, LONG count,
                                   LinkAttributes attributes)
{
    Link link{source};
    link.attributes_ = attributes;
    link.count_ = count;
    node.inboundCount_ += count;
    if (attributes.test(kLinkFragment))
    {
        link.fragments_.add(fragment, count);
        ++node.inboundAnchorCount_;
    }
    node.inbound_.appendMerged(std::move(link));
}

void CVantrelReports::writeInboundCounts(ReportNode& node, bool anchors)
{
    node.columns_.setNumber(kColLinksIn, node.inboundCount_);
    if (anchors)
        node.columns_.setNumber(kColAnchorsIn, node.inboundAnchorCount_);
}

// The inbound links a record's outbound entries give their targets.
void CVantrelReports::addInboundOf(const RecordFacts& record, const OutboundRows& links, SharedText source)
{
    const LONG ownId = record.id;
    const bool caseInsensitive = !(m_pSettings && m_pSettings->case_sensitive);
    if (source.empty())
        source = SharedText(record.url);
    // The rows' target texts, held while the records are read: a new node's
    // key is mostly the text of the link that made it.
    const bool shared = links.shared.size() == links.rows.size();
    // The record's place among the sources, taken at its first link.
    constexpr std::uint32_t kNoSource = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t sourceAt = kNoSource;
    std::u16string fragmentUnits;
    for (std::size_t n = 0; n < links.rows.size(); ++n)
    {
        const OutboundRows::Row& row = links.rows[n];
        const LONG targetId = row.targetId;
        if (targetId == 0)
            continue;
        // The target's node: the store's index names the key of a stored
        // target, which is the key of a URI made from the link's text.
        Target* cached = m_pTargets ? m_pTargets->find(targetId) : nullptr;
        const bool known = cached && cached->node;
        std::uint32_t index = known ? cached->index : 0;
        if (!known)
        {
            CStdStr key = record.key;
            ResourceIndexEntry entry;
            if (targetId != ownId && m_pStore->getResourceIndexEntry(targetId, entry) &&
                !entry.m_strUriKey.empty())
                key = entry.m_strUriKey;
            else if (targetId != ownId)
            {
                std::unique_ptr<CUri> made = createURIObject(CStdStr(links.target(row)), {}, caseInsensitive, false, 0);
                key = made ? made->key() : CStdStr();
            }
            if (key.empty())
            {
                CKirvaRunTime::Warning(kCategoryBuild, L"CVantrelReports::AddInbound() tried to add with empty key. ln 988");
                continue;
            }
            NodeEntry& target = entryFor(key, shared ? &links.shared[n] : nullptr);
            index = target.second.index;
            if (cached)
            {
                cached->node = &target;
                cached->index = index;
            }
        }
        const std::wstring_view fragment = links.fragment(row);
        LinkAttributes attributes;
        attributes.set(kLinkFragment, !fragment.empty());
        attributes.set(kLinkContained, row.type == 1 || row.type == 4);
        // The target gets the link when it is finished, after the walk.
        Deferred& deferred = *m_pDeferred;
        if (sourceAt == kNoSource)
        {
            if (deferred.sources.empty() || !(deferred.sources.back() == source))
                deferred.sources.push_back(source);
            sourceAt = static_cast<std::uint32_t>(deferred.sources.size() - 1);
        }
        if (!fragment.empty())
            fragmentUnits = SharedText::toUtf16(fragment.substr(1));
        deferred.inbound.add(index, sourceAt, row.count, attributes,
                             fragment.empty() ? std::u16string_view() : std::u16string_view(fragmentUnits));
    }
}

bool CVantrelReports::buildFromStore() { return buildFromStore({}, {}); }

void CVantrelReports::setInboundBound(std::size_t bytes)
{
    std::lock_guard guard(m_lock);
    m_nInboundBound = bytes;
}

bool CVantrelReports::buildFromStore(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                                     const std::function<void(CDataCaddy&, std::any&)>& before, bool toEntries,
                                     const SummaryPrepare& prepareSummary, bool flaggedApart)
{
    std::lock_guard guard(m_lock);
    reset();
    if (!m_pStore)
        return false;
    m_pSpill = std::make_unique<CSpillFile>();
    std::optional<TargetTable> targets(std::in_place, m_pStore->count());
    std::optional<FileSizes> sizes(std::in_place, m_pStore->count(), targets->limit());
    Deferred deferred(m_nInboundBound);
    m_pTargets = &*targets;
    m_pDeferred = &deferred;
    struct Unset
    {
        CVantrelReports& reports;
        ~Unset()
        {
            reports.m_pTargets = nullptr;
            reports.m_pDeferred = nullptr;
            reports.m_pAside = nullptr;
        }
    } unset{*this};
    std::vector<PendingSize> pending;
    std::vector<NodeEntry*> built;
    // The walk is read-only (the store's cache of live records stays as it
    // is); the store's readers take each record's link rows out of its tree.
    // They make the part of its node the record gives alone, too, its
    // outbound links among it.
    // Each reader keeps the target texts it made by target id: the pages
    // of a site link mostly to the same pages, and a text made anew costs a
    // lookup of the shared pool.
    std::mutex knownLock;
    std::map<std::thread::id, std::vector<SharedText>> known;
    struct Prepared
    {
        OutboundRows links;
        RecordPart part;
        std::vector<SharedText>* known = nullptr;  // its reader's
        std::any own;  // the caller's
        std::shared_ptr<NodesGone> gone = std::make_shared<NodesGone>();  // freed by its reader
        bool summarised = false;  // made from the record's summary
        RecordFacts facts;
        bool factsRead = false;  // false: the record has no normalised URI
    };
    refreshSettings();
    // The readers cannot ask the store (the end of a scan holds its lock).
    std::vector<LONG> statuses = m_pStore->statusesById(targets->limit());
    const TargetStatusOf statusOf = [&statuses](LONG id) {
        return id > 0 && static_cast<std::size_t>(id) < statuses.size() ? statuses[static_cast<std::size_t>(id)] : -1;
    };
    // A reader's slot, made on its first record, its last record's nodes freed.
    const auto preparedIn = [&](std::any& slot) -> Prepared& {
        if (!slot.has_value())
        {
            std::lock_guard hold(knownLock);
            std::vector<SharedText>& own = known[std::this_thread::get_id()];
            // Made at the ids' size at once: grown a step at a time, each
            // reader's table kept up to as much again unused (7 MB at 100,000 pages).
            if (own.capacity() < statuses.size())
                own.reserve(statuses.size());
            slot.emplace<Prepared>().known = &own;
        }
        Prepared& prepared = std::any_cast<Prepared&>(slot);
        prepared.gone->freeGiven();
        prepared.summarised = false;
        return prepared;
    };
    const auto read = [&, settings = m_pSettings](CDataCaddy& record, std::any& slot) {
        Prepared& prepared = preparedIn(slot);
        if (prepare)
            prepare(record, prepared.own);
        prepared.links.read(record);
        prepared.part = RecordPart();
        // The walking thread reads the redirection again, once before has resolved it.
        prepared.factsRead = prepared.facts.read(record, settings);
        if (prepared.factsRead)
        {
            prepared.part.node.key_ = SharedText(std::wstring_view(prepared.facts.key));
            FillFromRecord(prepared.part.node, record, settings);
            prepared.links.shareTargets(*prepared.known, targets->limit());
            addOutbound(prepared.part.node, prepared.links, prepared.links.shared, record.getResourceId(), statusOf,
                        &prepared.part.contained);
            // Merged here, not on the walking thread: nothing adds to them there.
            prepared.part.node.outbound_.compact();
            prepared.part.node.contained_.shrink_to_fit();
        }
    };
    // A record summarised as it was written: its part of the node and its
    // rows are read from the summary, and made on as a record's are.
    const std::vector<LONG> gone = m_pStore->givenIdsGone();
    const auto readSummary = [&, settings = m_pSettings](LONG id, CDynBinBuffer& bytes, const std::any& keep,
                                                          std::any& slot) {
        Prepared& prepared = preparedIn(slot);
        bytes.buffer(0);
        if (prepareSummary && !prepareSummary(id, bytes, keep, prepared.own))
            return false;
        prepared.part = RecordPart();
        ReportNode& node = prepared.part.node;
        node.read_from_buffer(bytes);
        prepared.links.readFrom(bytes);
        prepared.facts.readFrom(bytes);
        prepared.facts.id = id;
        prepared.factsRead = true;
        node.key_ = SharedText(std::wstring_view(prepared.facts.key));
        // A row naming an id no record took is dropped from the record: it is read.
        for (const OutboundRows::Row& row : prepared.links.rows)
            if (std::binary_search(gone.begin(), gone.end(), row.targetId))
                return false;
        // The URL text as a record's node has it: of the shared pool, its
        // path column that text.
        node.url_ = SharedText(std::wstring_view(prepared.facts.url));
        node.columns_.set(kColPath, node.url_);
        prepared.links.shareTargets(*prepared.known, targets->limit());
        addOutbound(node, prepared.links, prepared.links.shared, id, statusOf, &prepared.part.contained);
        node.outbound_.compact();
        node.contained_.shrink_to_fit();
        prepared.summarised = true;
        return true;
    };
    std::any cached;  // for the records of the cache, prepared here
    CDynBinBuffer aside;  // each node's bytes in turn
    // Each node made is set aside (its bytes made and appended to the spill
    // file) on a thread of its own while the walk goes on, and given back to
    // its record's reader to be freed; the nodes waiting are a few dozen,
    // fewer of many links.
    constexpr std::size_t kAsideBound = 64;
    constexpr std::size_t kLinksAWeight = 256;
    COrderedStage<AsideNode> asideStage(
        kAsideBound,
        [this, &aside](AsideNode& node) {
            if (std::unique_ptr<ReportNode> gone = setAside(*node.entry, false, aside))
                node.back->give(std::move(gone));
        },
        L"Report aside");
    m_pAside = &asideStage;
    m_pStore->forEachRecordRowsApart(read, [&](CDataCaddy& record, std::any* slot) {
        if (!slot)
        {
            read(record, cached);
            slot = &cached;
        }
        Prepared& prepared = std::any_cast<Prepared&>(*slot);
        const OutboundRows& links = prepared.links;
        if (before)
            before(record, prepared.own);
        RecordFacts& facts = prepared.facts;
        // before may have resolved the redirection.
        if (!prepared.summarised && prepared.factsRead)
            facts.redirected = FieldText(record.getTree(), L"redirected_to");
        if (!prepared.factsRead)
        {
            CKirvaRunTime::Error(L"CORRUPTED URI - no normalized value available.");
            sizes->set(record.getResourceId(), record.getFileSize());
            return;
        }
        sizes->set(facts.id, facts.fileSize);
        PendingSize page{nullptr, 0, {}};
        SharedText source;
        if (NodeEntry* node = buildNode(prepared.summarised ? nullptr : &record, facts, &page, links, &prepared.part))
        {
            built.push_back(node);
            if (page.node)
                pending.push_back(std::move(page));
            source = node->second.node->url_;
            // What reaches the node later waits for the end of the walk.
            asideStage.push({node, prepared.gone}, 1 + node->second.node->outbound_.size() / kLinksAWeight);
        }
        addInboundOf(facts, links, std::move(source));
    }, prepareSummary ? CDataStore::SummaryReader(readSummary) : CDataStore::SummaryReader(), flaggedApart);
    asideStage.finish();
    m_pAside = nullptr;
    for (const PendingSize& page : pending)
    {
        double total = page.ownSize;
        for (const auto& [id, count] : page.contained)
        {
            if (const std::optional<LONG> size = sizes->find(id))
                total += static_cast<double>(*size) * count;
            else
                CKirvaRunTime::Warning(kCategorySizes, L"Failed to find outbound with ResourceID %d", id);
        }
        deferred.totalSizes[page.node->second.index] = total;
    }
    std::vector<PendingSize>().swap(pending);
    sizes.reset();
    // What only the read needs goes too: the targets' tables hold a text
    // for each target, most of them no node's.
    m_pTargets = nullptr;
    targets.reset();
    known.clear();
    cached.reset();
    decltype(statuses)().swap(statuses);
    // The nodes' keys the targets' texts held become the map's own.
    m_nodes.ownKeys();
    // What the readers freed goes back before the nodes are finished: the
    // pages every page links to hold megabytes each, on top of it.
    kirva::kernel::ReturnFreedMemory();
    deferred.sourceRanks = TextRanks(deferred.sources);
    const auto byNode = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(deferred.redirections.begin(), deferred.redirections.end(), byNode);
    std::stable_sort(deferred.missingAnchors.begin(), deferred.missingAnchors.end(), byNode);
    if (toEntries)
    {
        std::uint32_t place = 0;
        for (NodeEntry& entry : m_nodes)
            entry.second.entry = ++place;
    }
    // The problem rows of each node read from a record, by the place of its
    // first reading.
    constexpr std::uint32_t kNoRows = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> rowsOf(deferred.nodes.size(), kNoRows);
    std::size_t records = 0;
    for (const NodeEntry* node : built)
        if (rowsOf[node->second.index] == kNoRows)
            rowsOf[node->second.index] = static_cast<std::uint32_t>(records++);
    std::vector<FiledRows> rows(records);
    // Each node is finished once, on several threads, a chunk at a time in
    // the order of the nodes' indexes: the inbound links come back in that
    // order, so a thread takes its chunk and the chunk's links together.
    // A chunk holds up to kChunk nodes and, past its first, up to
    // kChunkLinks links: the pages every page links to come one after the
    // other, and their links together would be a batch of megabytes.
    constexpr std::size_t kChunk = 16;
    constexpr std::size_t kChunkLinks = 16384;
    const std::size_t count = deferred.nodes.size();
    std::vector<std::size_t> chunkEnds;
    for (std::size_t n = 0, first = 0, links = 0; n < count; ++n)
    {
        const std::size_t own = deferred.inbound.added(static_cast<std::uint32_t>(n));
        if (n > first && (n - first == kChunk || links + own > kChunkLinks))
        {
            chunkEnds.push_back(n);
            first = n;
            links = 0;
        }
        links += own;
    }
    if (count > 0)
        chunkEnds.push_back(count);
    std::mutex takeLock;
    std::size_t taken = 0;
    constexpr std::size_t kManyLinks = 4096;
    std::counting_semaphore<2> many(2);
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kCompactThreads);
    // One call a chunk: each takes the next.
    InParallel(chunkEnds.size(), threads, 1, [&] {
        return [&, buffers = std::vector<CDynBinBuffer>(kChunk), stored = CDynBinBuffer(),
                inbound = CInboundRuns::Batch()](std::size_t, std::size_t) mutable {
            std::size_t first = 0;
            std::size_t last = 0;
            {
                std::lock_guard hold(takeLock);
                first = taken == 0 ? 0 : chunkEnds[taken - 1];
                last = chunkEnds[taken++];
                deferred.inbound.take(static_cast<std::uint32_t>(last), inbound);
            }
            // Written a chunk at a time (the site map takes one write at a
            // time), sooner after a node of thousands of links: the pages
            // every page links to come one after the other.
            constexpr DWORD kLarge = 256 * 1024;
            const std::span<NodeEntry* const> nodes(deferred.nodes);
            std::size_t from = first;
            for (std::size_t n = first; n < last; ++n)
            {
                // The pages every page links to are made two at a time:
                // each holds megabytes until it is written.
                struct Release
                {
                    std::counting_semaphore<2>* held;
                    ~Release()
                    {
                        if (held)
                            held->release();
                    }
                } release{nullptr};
                if (inbound.countOf(static_cast<std::uint32_t>(n)) >= kManyLinks)
                {
                    many.acquire();
                    release.held = &many;
                }
                CDynBinBuffer& buffer = buffers[n - from];
                buffer.setSize(0);
                finishNode(*nodes[n], inbound, rowsOf[n] == kNoRows ? nullptr : &rows[rowsOf[n]], buffer, stored);
                if (n + 1 < last && buffer.size() < kLarge)
                    continue;
                setAside(nodes.subspan(from, n + 1 - from), std::span(buffers).first(n + 1 - from), toEntries);
                // A buffer that took a node of thousands of links is not kept for the small ones.
                for (CDynBinBuffer& used : buffers)
                    if (used.capacity() > 32 * 1024)
                        used.release();
                if (stored.capacity() > 32 * 1024)
                    stored.release();
                from = n + 1;
            }
            if (inbound.links.capacity() > 65536)
                inbound.clear();
        };
    });
    // The problem rows in the order the records were read; a node read
    // twice files its rows twice.
    for (NodeEntry* node : built)
        if (std::uint32_t& place = rowsOf[node->second.index]; place != kNoRows)
        {
            addRows(rows[place]);
            place = kNoRows;
            node->second.filed = true;
        }
        else
        {
            fileProblems(*node);
            setAside(*node, toEntries, aside);
        }
    return !built.empty();
}

void CVantrelReports::finishNode(NodeEntry& entry, const CInboundRuns::Batch& inbound, FiledRows* rows,
                                 CDynBinBuffer& buffer, CDynBinBuffer& stored)
{
    const Deferred& deferred = *m_pDeferred;
    Slot& slot = entry.second;
    const std::uint32_t index = slot.index;
    // Nothing reaches a node's outbound links once it is set aside: they are
    // written again as they were stored, not read into links and made into
    // bytes again (each would be a text of its own meanwhile). The broken
    // ones are filed from the links, read then.
    DWORD outboundAt = 0;
    DWORD outboundEnd = 0;
    if (!slot.node && !slot.blank && !slot.summary.defects.test(kDefectBrokenLink) && readBytes(slot, stored))
    {
        auto held = std::make_unique<ReportNode>();
        if (held->read_from_buffer(stored, outboundAt, outboundEnd))
        {
            slot.node = std::move(held);
            slot.outboundStored = true;
        }
    }
    if (!slot.node)
    {
        slot.node = std::make_unique<ReportNode>(heldAgain(entry));
        slot.blank = false;
    }
    ReportNode& node = *slot.node;
    // The inbound links in the order of their sources' texts, each source's
    // in the order the walk met them (the order the map keeps them in): the
    // batch holds the links in that order, so their places tell it.
    std::vector<const CInboundRuns::Link*> links;
    links.reserve(inbound.countOf(index));
    inbound.forTarget(index, [&links](const CInboundRuns::Link& link) { links.push_back(&link); });
    const std::vector<std::uint32_t>& ranks = deferred.sourceRanks;
    std::sort(links.begin(), links.end(), [&ranks](const CInboundRuns::Link* a, const CInboundRuns::Link* b) {
        return ranks[a->source] < ranks[b->source] || (ranks[a->source] == ranks[b->source] && a < b);
    });
    // A source's links become one: the list is made at the size it ends
    // with, neither grown a step at a time nor shrunk after.
    std::size_t sources = 0;
    for (std::size_t n = 0; n < links.size(); ++n)
        if (n == 0 || ranks[links[n]->source] != ranks[links[n - 1]->source])
            ++sources;
    node.inbound_.reserve(node.inbound_.size() + sources);
    bool anchors = false;
    for (const CInboundRuns::Link* link : links)
    {
        // The fragment's shared text is made from its units as they are kept.
        const SharedText fragment = link->attributes.test(kLinkFragment) ? SharedText::fromUtf16(inbound.fragment(*link))
                                                                          : SharedText();
        addInboundTo(node, deferred.sources[link->source], fragment, link->count, link->attributes);
        anchors = anchors || link->attributes.test(kLinkFragment);
    }
    if (!links.empty())
        writeInboundCounts(node, anchors);
    // A redirection names its source among the inbound links, unless a link
    // of the source is there: that one stays as it is.
    for (const auto& [target, source] : OfNode(deferred.redirections, index))
        node.inbound_.findOrInsert(source).target_ = source;
    // Not filed yet: the labels are filed with the node's other rows.
    for (const auto& [page, label] : OfNode(deferred.missingAnchors, index))
    {
        node.defects_.set(kDefectBrokenAnchor);
        node.missingAnchors_.insert(label);
    }
    if (const auto total = deferred.totalSizes.find(index); total != deferred.totalSizes.end())
        applyTotalSize(node, total->second, 1, 0, node.kind_);
    node.inbound_.compact();
    node.columns_.compact();
    if (rows)
        fileAll(node, &entry, *rows);
    if (slot.outboundStored)
    {
        node.add_to_buffer(buffer, std::span<const BYTE>(stored.data() + outboundAt, outboundEnd - outboundAt));
        return;
    }
    node.outbound_.compact();
    node.add_to_buffer(buffer);
}

std::unique_ptr<ReportNode> CVantrelReports::setAside(NodeEntry& entry, bool toEntry, CDynBinBuffer& buffer)
{
    ReportNode& node = *entry.second.node;
    node.outbound_.compact();
    buffer.setSize(0);
    node.add_to_buffer(buffer);
    NodeEntry* const nodes[] = {&entry};
    std::unique_ptr<ReportNode> gone;
    setAside(nodes, std::span(&buffer, 1), toEntry, std::span(&gone, 1));
    // A page of thousands of links does not keep its megabytes for the next.
    constexpr DWORD kKept = 256 * 1024;
    if (buffer.capacity() > kKept)
        buffer.release();
    return gone;
}

void CVantrelReports::setAside(std::span<NodeEntry* const> nodes, std::span<const CDynBinBuffer> buffers, bool toEntries,
                               std::span<std::unique_ptr<ReportNode>> gone)
{
    std::vector<CStdStr> failed;
    if (toEntries)
    {
        std::vector<CStdStr> names;
        names.reserve(nodes.size());
        for (const NodeEntry* node : nodes)
            names.push_back(NodeEntryName(node->second.entry));
        failed = m_pStore->writeEntries(names, buffers);
        // Some nodes in their entries, the rest not yet: a resume makes them all again.
        kirva::KillPoint("report-entries");
    }
    for (std::size_t n = 0; n < nodes.size(); ++n)
    {
        Slot& slot = nodes[n]->second;
        if (toEntries)
        {
            if (std::find(failed.begin(), failed.end(), NodeEntryName(slot.entry)) != failed.end())
            {
                CKirvaRunTime::Error(L"Report node to disk with ID of %s", NodeEntryName(slot.entry));
                slot.entry = 0;  // held, for storeEntries to try again
                slot.spilled = -1;
                // Whole, its outbound links read from the bytes made of it.
                if (slot.outboundStored)
                {
                    CDynBinBuffer whole(buffers[n]);
                    whole.buffer(0);
                    slot.node->read_from_buffer(whole);
                    orderContained(*slot.node, slot);
                    slot.outboundStored = false;
                }
                continue;
            }
            slot.spilled = -1;
        }
        else
        {
            slot.spilled = static_cast<std::int64_t>(m_pSpill->append(buffers[n].data(), buffers[n].size()));
            slot.spilledSize = buffers[n].size();
        }
        std::unique_ptr<ReportNode> node = letGo(slot);
        if (!gone.empty())
            gone[n] = std::move(node);
    }
}

std::unique_ptr<ReportNode> CVantrelReports::letGo(Slot& slot)
{
    slot.summary = Summary::Of(*slot.node);
    // A node held without its outbound links keeps the order it was set aside with.
    if (!slot.outboundStored)
        keepContainedOrder(slot, *slot.node);
    slot.outboundStored = false;
    return std::move(slot.node);
}

// Access for the store, the comparison and the file manager.

std::optional<ReportNode> CVantrelReports::findNode(const CStdStr& key)
{
    std::lock_guard guard(m_lock);
    const NodeEntry* entry = findEntry(key);
    return entry ? std::optional<ReportNode>(*nodeOf(*entry)) : std::nullopt;
}

void CVantrelReports::forEachNode(const std::function<void(const ReportNode&)>& visit)
{
    std::lock_guard guard(m_lock);
    // Read one at a time: a walk of every node keeps none of the stored ones.
    for (const NodeEntry& entry : m_nodes)
        if (entry.second.node)
            visit(*entry.second.node);
        else
            visit(readStored(entry));
}

void CVantrelReports::forEachNodeBuffer(unsigned threads,
                                        const std::function<void(std::size_t first, std::span<const CDynBinBuffer>)>& visit)
{
    std::lock_guard guard(m_lock);
    std::vector<NodeEntry*> nodes;
    nodes.reserve(m_nodes.size());
    for (NodeEntry& entry : m_nodes)
        nodes.push_back(&entry);
    BuffersInParallel(
        nodes.size(), threads,
        [this, &nodes](std::size_t n, CDynBinBuffer& buffer) { nodeBytes(*nodes[n], buffer); },
        visit);
}

bool CVantrelReports::storeEntries(unsigned threads)
{
    std::lock_guard guard(m_lock);
    if (!m_pStore)
        return false;
    // The nodes not in their entry yet: held, set aside in the spill file,
    // or in the entry of another place (held first: that entry is about to
    // be written over).
    std::vector<std::pair<NodeEntry*, std::uint32_t>> nodes;  // and their entry's n
    std::uint32_t place = 0;
    for (NodeEntry& entry : m_nodes)
    {
        Slot& slot = entry.second;
        if (++place == slot.entry && !slot.node && slot.spilled < 0)
            continue;
        if (!slot.node && slot.spilled < 0 && slot.entry != 0)
            resident(entry);
        nodes.emplace_back(&entry, place);
    }
    std::mutex failedLock;
    std::set<const NodeEntry*> failed;
    bool allWritten = true;
    const auto write = [&](std::span<const CStdStr> names, std::span<const CDynBinBuffer> buffers,
                           const NodeEntry* const* written) {
        for (const CStdStr& name : m_pStore->writeEntries(names, buffers))
        {
            CKirvaRunTime::Error(L"Report node to disk with ID of %s", name);
            std::lock_guard hold(failedLock);
            allWritten = false;
            if (written)
                failed.insert(written[std::find(names.begin(), names.end(), name) - names.begin()]);
        }
    };
    BuffersInParallel(
        nodes.size(), threads,
        [this, &nodes](std::size_t n, CDynBinBuffer& buffer) { nodeBytes(*nodes[n].first, buffer); },
        [&](std::size_t first, std::span<const CDynBinBuffer> buffers) {
            std::vector<CStdStr> names;
            std::vector<const NodeEntry*> written;
            for (std::size_t n = first; n < first + buffers.size(); ++n)
            {
                names.push_back(NodeEntryName(nodes[n].second));
                written.push_back(nodes[n].first);
            }
            write(names, buffers, written.data());
        });
    forEachProblemBuffer(threads, [&](std::size_t list, std::size_t first, std::span<const CDynBinBuffer> buffers) {
        std::vector<CStdStr> names;
        for (std::size_t n = first; n < first + buffers.size(); ++n)
            names.push_back(kirva::fmt::Wide(L"prn(%d~%d)", static_cast<int>(list), static_cast<int>(n) + 1));
        write(names, buffers, nullptr);
    });
    for (const auto& [entry, n] : nodes)
    {
        Slot& slot = entry->second;
        if (failed.count(entry))
            continue;
        slot.entry = n;
        slot.spilled = -1;
        if (slot.node)
            letGo(slot);
    }
    m_cache.clear();
    return allWritten;
}

void CVantrelReports::keepContainedOrder(Slot& slot, const ReportNode& node)
{
    // An entry gives the contained targets back in the order of the links:
    // mostly the order they were met in, told without copying the texts.
    slot.containedOrder.reset();
    auto met = node.contained_.begin();
    const auto inOrder = [&met, &node](const Link& link) {
        return !link.attributes_.test(kLinkContained) || (met != node.contained_.end() && *met++ == link.target_);
    };
    if (std::all_of(node.outbound_.begin(), node.outbound_.end(), inOrder) && met == node.contained_.end())
        return;
    std::vector<const SharedText*> sorted;  // the links' own
    for (const Link& link : node.outbound_)
        if (link.attributes_.test(kLinkContained))
            sorted.push_back(&link.target_);
    auto order = std::make_unique<std::vector<std::uint32_t>>();
    order->reserve(node.contained_.size());
    for (const SharedText& target : node.contained_)
    {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), target,
                                         [](const SharedText* text, const SharedText& sought) { return *text < sought; });
        if (at != sorted.end() && **at == target)
            order->push_back(static_cast<std::uint32_t>(at - sorted.begin()));
    }
    slot.containedOrder = std::move(order);
}

std::size_t CVantrelReports::residentCount()
{
    std::lock_guard guard(m_lock);
    return static_cast<std::size_t>(
        std::count_if(m_nodes.begin(), m_nodes.end(), [](const NodeEntry& entry) { return entry.second.node != nullptr; }));
}

bool CVantrelReports::eraseNode(const CStdStr& key)
{
    std::lock_guard guard(m_lock);
    NodeEntry* entry = findEntry(key);
    if (!entry)
        return false;
    // Selections and problem rows name the node: they go with it.
    m_selections.clear();
    for (auto& list : m_problems)
        std::erase_if(list, [entry](const Row& row) { return row.entry == entry; });
    forget(*entry);
    m_nodes.erase(*entry);
    return true;
}

bool CVantrelReports::changeNode(const CStdStr& key, bool create, const std::function<void(ReportNode&)>& change)
{
    std::lock_guard guard(m_lock);
    NodeEntry* entry = create ? &entryFor(key) : findEntry(key);
    if (!entry)
        return false;
    Slot& slot = entry->second;
    if (slot.node)
    {
        change(*slot.node);
        return true;
    }
    // A node set aside is read, changed and written back when it changed.
    ReportNode node = readStored(*entry);
    CDynBinBuffer before;
    node.add_to_buffer(before);
    change(node);
    CDynBinBuffer after;
    node.add_to_buffer(after);
    if (after.size() == before.size() && std::equal(after.data(), after.data() + after.size(), before.data()))
        return true;
    forget(*entry);
    if (slot.spilled >= 0)
    {
        slot.spilled = static_cast<std::int64_t>(m_pSpill->append(after.data(), after.size()));
        slot.spilledSize = after.size();
    }
    else if (!m_pStore->writeEntry(NodeEntryName(slot.entry), after))
    {
        CKirvaRunTime::Error(L"Report node to disk with ID of %s", NodeEntryName(slot.entry));
        slot.node = std::make_unique<ReportNode>(std::move(node));  // the change is kept in memory
        return true;
    }
    slot.summary = Summary::Of(node);
    keepContainedOrder(slot, node);
    return true;
}

std::size_t CVantrelReports::nodeCount()
{
    std::lock_guard guard(m_lock);
    return m_nodes.size();
}

void CVantrelReports::addStoredNode(const ReportNode& node)
{
    std::lock_guard guard(m_lock);
    nodeFor(node.key()) = node;
}

}  // namespace vt_reports
