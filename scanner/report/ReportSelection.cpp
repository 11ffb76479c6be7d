// Report selection (the resource, problem and page reports with their sort
// and filter) and the row enumeration of each client.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "platform/core/TextConv.h"
#include "scanner/report/ReportTexts.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStore.h"
#include "sentrels/SentrelScope.h"
#include "sentrels/SentrelShortDescription.h"

#include <algorithm>
#include <cwctype>

namespace vt_reports {

namespace {

constexpr DWORD kCategorySelection = 2;

bool IsColumn(LONG id) { return id >= 0 && id < kColumnCount; }

template <std::size_t N>
std::bitset<N> Bits(std::initializer_list<int> bits)
{
    std::bitset<N> set;
    for (int bit : bits)
        set.set(static_cast<std::size_t>(bit));
    return set;
}

template <std::size_t N>
std::bitset<N> AllBut(std::initializer_list<int> bits)
{
    return ~Bits<N>(bits);
}

std::wstring Folded(const CStdStr& text)
{
    std::wstring folded(text);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return folded;
}

// The filter flags 4 and 8 on one column text.
bool Rejects(const CStdStr& text, LONG filterColumn, const CStdStr& filterText, LONG flags)
{
    if (!(flags & (kKeepEqual | kDropEqual)) || !IsColumn(filterColumn))
        return false;
    const bool equal = kirva::EqualsNoCase(text, filterText);
    return (equal && (flags & kDropEqual)) || (!equal && (flags & kKeepEqual));
}

}  // namespace

bool ReportCriteria::matches(const ReportNode& node) const
{
    return !node.url_.empty() && !Rejects(node.column(filterColumn), filterColumn, filterText, flags) &&
           matchesFields(node.status_, node.location_, node.kind_, node.contents_);
}

bool ReportCriteria::filters() const { return (flags & (kKeepEqual | kDropEqual)) && IsColumn(filterColumn); }

bool ReportCriteria::matchesFields(LONG status, LONG location, LONG kind, const ContentBits& nodeContents) const
{
    if (location < 0 || location > 4 || status < 0 || status > 6 || kind < 0 || kind > 54)
        return false;
    if (!locations.test(static_cast<std::size_t>(location)) || !statuses.test(static_cast<std::size_t>(status)) ||
        !kinds.test(static_cast<std::size_t>(kind)))
        return false;
    if (kind == 1 && contents.any())
    {
        for (std::size_t bit = 0; bit < 12; ++bit)
            if (contents.test(bit) && !nodeContents.test(bit))
                return false;
        if (contents.test(kContentActive))
        {
            const ContentBits& c = nodeContents;
            if (c.test(kContentFrame) || c.test(kContentPassword) || c.test(kContentForbidden))
                return false;
            if (!(c.test(0) || c.test(2) || c.test(3) || c.test(4) || c.test(5)))
                return false;
        }
    }
    return true;
}

CVantrelReports::Selection& CVantrelReports::selection(ClientId client) { return m_selections[client]; }

void CVantrelReports::releaseClient(ClientId client)
{
    std::lock_guard guard(m_lock);
    m_selections.erase(client);
}

LONG CVantrelReports::selectedType(ClientId client)
{
    std::lock_guard guard(m_lock);
    return selection(client).type;
}

void CVantrelReports::startSelection(Selection& selection, LONG type)
{
    refreshSettings();
    selection.type = type;
    std::vector<Selection::Entry>().swap(selection.rows);
    selection.pageRows.clear();
    selection.cursor = 0;
}

bool CVantrelReports::filterRejects(const Selection::Entry& row, LONG filterColumn, const CStdStr& filterText, LONG flags)
{
    if (!(flags & (kKeepEqual | kDropEqual)) || !IsColumn(filterColumn))
        return false;
    return Rejects(column(row, filterColumn), filterColumn, filterText, flags);
}

CVantrelReports::NodePtr CVantrelReports::nodeOf(const Row& row)
{
    return row.owned ? NodePtr(row.owned) : nodeOf(*row.entry);
}

CVantrelReports::NodePtr CVantrelReports::nodeOf(const Selection::Entry& row)
{
    return row.row ? nodeOf(*row.row) : nodeOf(*row.node);
}

CVantrelReports::NodePtr CVantrelReports::textsOf(const Selection::Entry& row)
{
    const Row* own = row.row;
    return own && own->owned ? NodePtr(own->owned) : textsOf(own ? *own->entry : *row.node);
}

CStdStr CVantrelReports::column(const Selection::Entry& row, int id)
{
    // A row's own column needs no read of its node.
    if (row.row)
        for (const auto& [column, text] : row.row->columns)
            if (column == id)
                return text.wide();
    return textsOf(row)->column(id);
}

CStdStr CVantrelReports::column(const Selection::Entry& row, const ReportNode& texts, int id)
{
    return row.row ? row.row->column(texts, id) : texts.column(id);
}

DefectBits CVantrelReports::defects(const Selection::Entry& row) const
{
    const Row* own = row.row;
    const DefectBits node = own && own->owned ? own->owned->defects_ : summaryOf(*row.node).defects;
    return own ? own->defects(node) : node;
}

void CVantrelReports::sortRows(Selection& selection, LONG sortColumn, LONG flags)
{
    const bool ascending = flags & kSortAscending;
    if (!(ascending || (flags & kSortDescending)) || !IsColumn(sortColumn))
        return;
    // The folded texts are made once per row, not once per comparison.
    std::vector<std::pair<std::wstring, Selection::Entry>> keyed;
    keyed.reserve(selection.rows.size());
    for (const Selection::Entry& row : selection.rows)
        keyed.emplace_back(Folded(column(row, sortColumn)), row);
    std::sort(keyed.begin(), keyed.end(),
              [ascending](const auto& a, const auto& b) { return ascending ? a.first < b.first : b.first < a.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        selection.rows[i] = keyed[i].second;
}

void CVantrelReports::appendNodes(Selection& selection, const ReportCriteria& criteria, bool withRuleBit)
{
    CRunTimeScope scope(kCategorySelection, L"CVantrelReports::GetNodes()");
    // The summary decides first: a stored node is read only for the filter's column.
    for (const NodeEntry& entry : m_nodes)
    {
        const Summary summary = summaryOf(entry);
        if (!summary.hasUrl || !criteria.matchesFields(summary.status, summary.location, summary.kind, summary.contents) ||
            (withRuleBit && !summary.attributes.test(kNodeHasRules)))
            continue;
        if (criteria.filters() &&
            Rejects(textsOf(entry)->column(criteria.filterColumn), criteria.filterColumn, criteria.filterText, criteria.flags))
            continue;
        selection.rows.push_back({&entry, nullptr});
    }
}

void CVantrelReports::appendProblems(Selection& selection, std::size_t list, const ReportCriteria& filter)
{
    const std::vector<CStdStr>* ignored = list == 8 && m_pSettings ? &m_pSettings->orphans_to_ignore : nullptr;
    for (const Row& row : m_problems[list])
    {
        const Selection::Entry entry{row.entry, &row};
        if (filterRejects(entry, filter.filterColumn, filter.filterText, filter.flags))
            continue;
        // An empty entry of the ignore list would match every orphan: it names none.
        if (ignored && std::any_of(ignored->begin(), ignored->end(), [this, &entry](const CStdStr& part) {
                return !part.empty() && textsOf(entry)->url().find(part) != CStdStr::npos;
            }))
            continue;
        selection.rows.push_back(entry);
    }
}

void CVantrelReports::QueryNodes(LONG type, LONG sortColumn, LONG filterColumn, const wchar_t* filterText, LONG flags,
                                 ClientId client)
{
    std::lock_guard guard(m_lock);
    Selection& selection = this->selection(client);
    startSelection(selection, type);

    ReportCriteria criteria;
    criteria.filterText = filterText ? filterText : L"";
    criteria.filterColumn = filterColumn;
    criteria.flags = flags;
    const auto common = Bits<7>({0, 1, 2, 6});
    const auto allStatuses = ~std::bitset<7>();
    const auto allLocations = ~std::bitset<5>();
    const auto allKinds = ~std::bitset<55>();
    const auto resources = [&](std::bitset<7> statuses, std::bitset<5> locations, std::bitset<55> kinds) {
        criteria.statuses = statuses;
        criteria.locations = locations;
        criteria.kinds = kinds;
        appendNodes(selection, criteria, false);
        selection.rowMode = 0;
    };
    const auto inside = [&](std::initializer_list<int> kinds) { resources(common, Bits<5>({0}), Bits<55>(kinds)); };
    const auto pages = [&](std::size_t content, LONG rowMode) {
        criteria.contents.set(content);
        resources(Bits<7>({1}), Bits<5>({0}), Bits<55>({1}));
        selection.rowMode = rowMode;
    };
    const auto problems = [&](std::initializer_list<std::size_t> lists, LONG rowMode) {
        for (std::size_t list : lists)
            appendProblems(selection, list, criteria);
        selection.rowMode = rowMode;
    };

    switch (type)
    {
    case 1: resources(allStatuses, allLocations, allKinds); break;
    case 2: resources(common, allLocations, AllBut<55>({9, 17, 20, 21, 22})); break;
    case 3: resources(common, Bits<5>({0, 3}), Bits<55>({1, 19})); break;
    case 4: inside({43}); break;
    case 5: inside({3, 4, 5, 30, 47, 48, 49, 54}); break;
    case 6: inside({7}); break;
    case 7: inside({8}); break;
    case 8: inside({14}); break;
    case 9: inside({15}); break;
    case 10: inside({6}); break;
    case 11: inside({18}); break;
    case 12: inside({31}); break;
    case 13: resources(common, Bits<5>({1, 2}), AllBut<55>({9, 21, 22})); break;
    case 14: resources(allStatuses, allLocations, Bits<55>({9})); break;
    case 15:
    {
        const CStartupParms2* s = m_pSettings;
        const auto flag = [s](const wchar_t* name) {
            const CXTreeNode* node = s ? s->extended_settings.findIndexEntry(name) : nullptr;
            return node && node->asBool();
        };
        const wchar_t* const preferences[9] = {L"display_sentrels",      L"display_pageswithbroken",
                                               L"display_hasbrokenanchors", L"display_brokenanchors",
                                               L"display_slowdownloads", L"display_brokeninternal",
                                               L"display_brokenexternal", L"display_moved",
                                               L"display_orphans"};
        for (std::size_t list = 0; list < 9; ++list)
            if (flag(preferences[list]))
                appendProblems(selection, list, criteria);
        selection.rowMode = 5;
        break;
    }
    case 16: problems({1}, 0); break;
    case 17: case 33: problems({5, 6}, 0); break;
    case 18: case 34: problems({9}, 0); break;
    case 19: case 35: problems({3}, 0); break;
    case 20: case 36: problems({2}, 0); break;
    case 21: case 38: problems({0}, 4); break;
    case 22: case 39: problems({7}, 0); break;
    case 23: case 37: problems({4}, 0); break;
    case 24: case 40: problems({8}, 0); break;
    case 25:
        if (!m_pSettings || !m_pSettings->extended_settings.findIndexEntry(L"sentrels_prefs"))
        {
            CKirvaRunTime::Trace(1, L"No Sentrels in startup parameters");
            return;
        }
        criteria.statuses = Bits<7>({1});
        criteria.locations = Bits<5>({0});
        criteria.kinds = Bits<55>({1, 2});
        appendNodes(selection, criteria, true);
        selection.rowMode = 3;
        break;
    case 26: pages(kContentActive, 2); break;
    case 27: pages(5, 0); break;
    case 28: pages(3, 0); break;
    case 29: pages(4, 0); break;
    case 30: pages(2, 0); break;
    case 31: pages(1, 0); break;
    case 32: pages(0, 0); break;
    default: return;  // types 0, 41 to 44 (page reports) and above select nothing
    }
    sortRows(selection, sortColumn, flags);
}

void CVantrelReports::selectPageReport(LONG type, LONG sortColumn, LONG /*filterColumn*/, const wchar_t* /*filterText*/,
                                       const CStdStr& key, LONG flags, ClientId client)
{
    std::lock_guard guard(m_lock);
    Selection& selection = this->selection(client);
    startSelection(selection, type);
    const NodeEntry* entry = findEntry(key);
    if (!entry || type < 41 || type > 44)
        return;
    const NodePtr node = nodeOf(*entry);
    if (type == 44)
    {
        if (node->attributes_.test(kNodeHasRules))
            pageRules(selection, *entry, *node);
        sortRows(selection, sortColumn, flags);
        return;
    }
    std::vector<CStdStr> texts;
    if (type == 41)
        for (const Link& link : node->inbound_)
            texts.push_back(link.target_.wide());
    else if (type == 42)
        for (const Link& link : node->outbound_)
            texts.push_back(link.target_.wide());
    else
        for (const SharedText& target : node->contained_)
            texts.push_back(target.wide());
    const bool caseInsensitive = !(m_pSettings && m_pSettings->case_sensitive);
    for (const CStdStr& text : texts)
    {
        const std::unique_ptr<CUri> uri = createURIObject(text, {}, caseInsensitive, false, 0);
        if (const NodeEntry* related = uri ? findEntry(uri->key()) : nullptr)
            selection.rows.push_back({related, nullptr});
    }
    sortRows(selection, sortColumn, flags);
}

void CVantrelReports::pageRules(Selection& selection, const NodeEntry& entry, const ReportNode& node)
{
    if (!m_pSettings)
        return;
    CXTreeNode* prefs = m_pSettings->extended_settings.findIndexEntry(L"sentrels_prefs");
    const std::unique_ptr<CUri> uri = createURIObject(node.url(), {}, !m_pSettings->case_sensitive, false, 0);
    if (!uri || !prefs)
        return;
    for (const SentrelScope& scope : m_pSettings->Sentrels)
    {
        if (!uriMatchesMatchPair(scope, *uri))
            continue;
        for (const SentrelRef& ref : scope.m_refs)
        {
            CXTreeNode* rule = CXTree::findChild(prefs, L"sentrel_id", std::to_wstring(ref.id).c_str(), nullptr, nullptr, false);
            if (!rule)
                continue;
            auto row = std::make_unique<Row>();
            row->entry = &entry;
            const CStdStr name = NodeText(SiblingAfter(rule, 2));
            const CStdStr description = NodeText(SiblingAfter(rule, 3));
            const CStdStr statement = NodeText(SiblingAfter(rule, 4));
            CStdStr type = description, value = statement;
            if (NodeText(SiblingAfter(rule, 5)) == L"~Vantrel~")
            {
                if (!SentrelTestShortDescription(description, type, value))
                {
                    type = description;
                    value = statement;
                }
                else if (value.empty())
                {
                    CXTreeNode* test = CXTree::findChild(prefs, L"sentrelt_id", statement.c_str(), nullptr, nullptr, false);
                    value = NodeText(SiblingAfter(test, 2));
                }
            }
            row->set(kColRuleName, SharedText::single(name));
            row->set(kColRuleType, SharedText::single(type));
            row->set(kColRuleValue, SharedText::single(value));
            row->failedRule = std::any_of(node.failedSentrels_.begin(), node.failedSentrels_.end(),
                                          [&name](const FailedRule& failed) { return failed.name == name; });
            selection.rows.push_back({&entry, row.get()});
            selection.pageRows.push_back(std::move(row));
        }
    }
    selection.rowMode = 3;
}

bool CVantrelReports::sortAndFilter(LONG sortColumn, LONG filterColumn, const wchar_t* filterText, LONG flags,
                                    ClientId client)
{
    std::lock_guard guard(m_lock);
    if (flags == 0)
        return true;
    Selection& selection = this->selection(client);
    const CStdStr text = filterText ? filterText : L"";
    std::erase_if(selection.rows,
                  [&](const Selection::Entry& row) { return filterRejects(row, filterColumn, text, flags); });
    selection.cursor = std::min(selection.cursor, selection.rows.size());
    sortRows(selection, sortColumn, flags);
    return true;
}

// Enumeration.

ReportColumns AllBuiltInColumns()
{
    ReportColumns columns;
    for (int id = 0; id < kFirstCustomColumn; ++id)
        columns.push_back({id, ColumnTitle(id), true});
    return columns;
}

void CVantrelReports::setColumns(const ReportColumns& columns, ClientId client)
{
    std::lock_guard guard(m_lock);
    selection(client).columns = columns;
}

void CVantrelReports::resetEnumeration(LONG index, ClientId client)
{
    std::lock_guard guard(m_lock);
    Selection& selection = this->selection(client);
    // An index outside the rows puts the cursor at the end.
    selection.cursor = index < 0 || static_cast<std::size_t>(index) > selection.rows.size()
                           ? selection.rows.size()
                           : static_cast<std::size_t>(index);
}

bool CVantrelReports::enumNext(std::vector<CStdStr>* row, LONG& image, ClientId client)
{
    std::lock_guard guard(m_lock);
    Selection& selection = this->selection(client);
    if (selection.cursor >= selection.rows.size())
        return false;
    const Selection::Entry& entry = selection.rows[selection.cursor++];
    const DefectBits defects = this->defects(entry);
    const bool notFound = defects.test(kDefectInternalNotFound) || defects.test(kDefectExternalNotFound);
    switch (selection.rowMode)
    {
    case 3:
    case 4:
        image = defects.test(kDefectFailedRule) ? 12 : 0;
        break;
    case 5:
        image = defects.test(kDefectFailedRule) ? 12 : defects.test(kDefectBrokenAnchor) ? 17 : notFound ? 4 : 0;
        break;
    default:
        image = defects.test(kDefectBrokenAnchor) ? 17
                : notFound                        ? 4
                : defects.test(kDefectNotVerified) ? 6
                : selection.rowMode == 2          ? 7
                                                  : 0;
        break;
    }
    if (row)
        buildRow(entry, selection.columns, *row);
    return true;
}

void CVantrelReports::buildRow(const Selection::Entry& row, const ReportColumns& columns, std::vector<CStdStr>& out)
{
    // The display position of an id is its place in the model.
    const auto column = [&columns](int id) -> const ReportColumn* {
        const auto it = std::find_if(columns.begin(), columns.end(), [id](const ReportColumn& c) { return c.id == id; });
        return it == columns.end() ? nullptr : &*it;
    };
    const int count = static_cast<int>(columns.size());
    // The node is read once for the whole row, without its links.
    const NodePtr texts = textsOf(row);
    std::vector<CStdStr> scratch(columns.size());
    for (int id = 0; id < kFirstCustomColumn; ++id)
        if (const ReportColumn* c = column(id); c && (id == 0 || c->selected))
            scratch[static_cast<std::size_t>(c - columns.data())] = this->column(row, *texts, id);
    for (int id = kFirstCustomColumn; id < kColumnCount && id < count; ++id)
    {
        const ReportColumn* c = column(id);
        if (!c || !c->selected)
            continue;
        const SharedText* meta = texts->metaTags_.find(LowerText(c->title));
        scratch[static_cast<std::size_t>(c - columns.data())] = meta ? meta->wide() : CStdStr();
    }
    out.clear();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].selected)
            out.push_back(std::move(scratch[i]));
}

LONG CVantrelReports::getNodeCount(ClientId client)
{
    std::lock_guard guard(m_lock);
    return static_cast<LONG>(selection(client).rows.size());
}

LONG CVantrelReports::findNodeIndex(const CStdStr& key, ClientId client)
{
    std::lock_guard guard(m_lock);
    const auto& rows = selection(client).rows;
    const std::u16string units = kirva::WideToUtf16(key);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].node ? rows[i].node->first == std::u16string_view(units) : rows[i].row->owned->key_.utf16() == units)
            return static_cast<LONG>(i);
    return -1;
}

const CVantrelReports::Selection::Entry* CVantrelReports::nextRow(ClientId client)
{
    Selection& selection = this->selection(client);
    return selection.cursor < selection.rows.size() ? &selection.rows[selection.cursor] : nullptr;
}

bool CVantrelReports::getOutboundKeys(std::vector<CStdStr>& keys, ClientId client)
{
    std::lock_guard guard(m_lock);
    keys.clear();
    if (const Selection::Entry* row = nextRow(client))
        for (const Link& link : nodeOf(*row)->outbound_)
            keys.push_back(link.target_.wide());
    return !keys.empty();
}

bool CVantrelReports::getInboundKeys(std::vector<CStdStr>& keys, ClientId client)
{
    std::lock_guard guard(m_lock);
    keys.clear();
    if (const Selection::Entry* row = nextRow(client))
        for (const Link& link : nodeOf(*row)->inbound_)
            keys.push_back(link.target_.wide());
    return !keys.empty();
}

bool CVantrelReports::getContainedKeys(std::vector<CStdStr>& keys, ClientId client)
{
    std::lock_guard guard(m_lock);
    keys.clear();
    if (const Selection::Entry* row = nextRow(client))
        for (const SharedText& target : nodeOf(*row)->contained_)
            keys.push_back(target.wide());
    return !keys.empty();
}

bool CVantrelReports::getAnchoredLinks(std::vector<CStdStr>& tags, std::vector<CStdStr>& labels,
                                       std::vector<CStdStr>& states, std::vector<CStdStr>& sources, ClientId client)
{
    std::lock_guard guard(m_lock);
    tags.clear();
    labels.clear();
    states.clear();
    sources.clear();
    const Selection::Entry* row = nextRow(client);
    const NodePtr held = row ? nodeOf(*row) : nullptr;
    if (!held || held->outbound_.empty())
        return false;
    const ReportNode& node = *held;
    const CStdStr path = node.column(kColPath);
    for (const Link& link : node.outbound_)
    {
        if (!link.attributes_.test(kLinkFragment))
            continue;
        const CStdStr target = link.target_.wide();
        const auto [first, last] = node.brokenAnchors_.equal_range(target);
        for (const auto& [fragment, count] : link.fragments_.entries())
        {
            const std::wstring_view label =
                std::wstring_view(fragment).substr(!fragment.empty() && fragment[0] == L'#' ? 1 : 0);
            const bool broken =
                std::any_of(first, last, [label](const auto& pair) { return kirva::EqualsNoCase(pair.second, label); });
            tags.push_back(target);
            labels.push_back(fragment);
            states.push_back(broken ? L"0" : L"1");
            sources.push_back(path);
        }
    }
    return true;
}

bool CVantrelReports::getMetaData(std::vector<CStdStr>& names, std::vector<CStdStr>& contents, ClientId client)
{
    std::lock_guard guard(m_lock);
    names.clear();
    contents.clear();
    if (const Selection::Entry* row = nextRow(client))
        for (const auto& [name, content] : nodeOf(*row)->metaTags_)
        {
            names.push_back(name);
            contents.push_back(content);
        }
    return !names.empty();
}

}  // namespace vt_reports
