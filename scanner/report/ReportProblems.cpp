// The ten problem lists, the monitor's scan summary and the defect texts of
// one page for the functional-test tool.
#include "common/runtime/KirvaRunTime.h"
#include "common/util/DateTime.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/report/InParallel.h"
#include "scanner/report/ReportTexts.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStore.h"

namespace vt_reports {

namespace {

constexpr DWORD kCategoryProblems = 32;
constexpr LONG kScanCompleted = 7;

CStdStr FormatText(unsigned id, const CStdStr& text, LONG number)
{
    return kirva::fmt::Wide(LoadText(id).c_str(), text, number);
}

CStdStr FormatText(unsigned id, LONG number) { return kirva::fmt::Wide(LoadText(id).c_str(), number); }

}  // namespace

CStdStr CVantrelReports::Row::column(const ReportNode& node, int id) const
{
    for (const auto& [column, text] : columns)
        if (column == id)
            return text.wide();
    return node.column(id);
}

DefectBits CVantrelReports::Row::defects(DefectBits defects) const
{
    if (failedRule)
        defects.set(kDefectFailedRule, *failedRule);
    return defects;
}

void CVantrelReports::Row::set(int id, SharedText text)
{
    for (auto& [column, value] : columns)
        if (column == id)
        {
            value = std::move(text);
            return;
        }
    columns.emplace_back(id, std::move(text));
}

CVantrelReports::Row CVantrelReports::makeRow(const ReportNode& node, const NodeEntry* entry, std::size_t defectBit,
                                              std::optional<SharedText> info)
{
    Row row;
    row.entry = entry;
    // A node of no report object's map files a copy that the row keeps.
    if (!entry)
        row.owned = std::make_shared<ReportNode>(node);
    row.set(kColDefect, SharedText(DefectTexts()[defectBit]));
    if (info)
        row.set(kColDefectInfo, std::move(*info));
    return row;
}

const CVantrelReports::NodeEntry* CVantrelReports::heldEntry(const ReportNode& node)
{
    const NodeEntry* entry = findEntry(node.key());
    return entry && entry->second.node.get() == &node ? entry : nullptr;
}

void CVantrelReports::file(std::size_t list, const ReportNode& node, std::size_t defectBit,
                           std::optional<SharedText> info)
{
    m_problems[list].push_back(makeRow(node, heldEntry(node), defectBit, std::move(info)));
}

void CVantrelReports::fileProblems(NodeEntry& entry)
{
    FiledRows rows;
    fileAll(resident(entry), &entry, rows);
    addRows(rows);
    entry.second.filed = true;
}

void CVantrelReports::addRows(FiledRows& rows)
{
    for (auto& [list, row] : rows)
        m_problems[list].push_back(std::move(row));
}

void CVantrelReports::DoAllProblems(ReportNode& node)
{
    std::lock_guard guard(m_lock);
    FiledRows rows;
    fileAll(node, heldEntry(node), rows);
    addRows(rows);
}

void CVantrelReports::fileAll(ReportNode& node, const NodeEntry* entry, FiledRows& rows)
{
    const auto file = [&](std::size_t list, std::size_t defectBit, std::optional<SharedText> info) -> Row& {
        rows.emplace_back(list, makeRow(node, entry, defectBit, std::move(info)));
        return rows.back().second;
    };
    const DefectBits& defects = node.defects_;
    if (defects.test(kDefectFailedRule))
        for (const FailedRule& rule : node.failedSentrels_)
        {
            Row& row = file(0, kDefectFailedRule, SharedText(rule.name));
            row.set(kColRuleType, SharedText::single(rule.description));
            row.set(kColRuleValue, SharedText::single(rule.value));
        }
    if (defects.test(kDefectBrokenLink))
    {
        LONG broken = 0;
        SharedText first;
        for (const Link& link : node.outbound_)
        {
            if (!link.attributes_.test(kLinkBroken))
                continue;
            if (++broken == 1)
                first = link.target_;
            // The target's own text is shared with the link.
            file(9, kDefectBrokenLink,
                 link.count_ > 1 ? SharedText::single(FormatText(kTextOccurrences, link.target_.wide(), link.count_))
                                 : link.target_);
        }
        if (broken == 0)
        {
            CKirvaRunTime::Warning(kCategoryProblems,
                                   L"Report node looks out of joint in DoAllProblems() Pages with broken section.");
            node.defects_.reset(kDefectBrokenLink);
        }
        else
            file(1, kDefectBrokenLink, broken == 1 ? first : SharedText(FormatText(kTextBrokenLinks, broken)));
    }
    if (defects.test(kDefectHasBrokenAnchor))
    {
        const auto& pairs = node.brokenAnchors_;
        file(2, kDefectHasBrokenAnchor,
             SharedText::single(pairs.size() == 1 ? pairs.begin()->first + L"#" + pairs.begin()->second
                                                  : FormatText(kTextBrokenAnchors, static_cast<LONG>(pairs.size()))));
    }
    if (defects.test(kDefectBrokenAnchor))
        for (const CStdStr& label : node.missingAnchors_)
            file(3, kDefectBrokenAnchor, SharedText::single(label));
    if (defects.test(kDefectSlow))
        file(4, kDefectSlow, SharedText::single(kirva::fmt::Wide(L"%s s @ 28.8 Kbps", node.column(kColSpeed288))));
    if (defects.test(kDefectInternalNotFound))
        file(5, kDefectInternalNotFound, std::nullopt);
    if (defects.test(kDefectExternalNotFound))
        file(6, kDefectExternalNotFound, std::nullopt);
    if (defects.test(kDefectMoved))
        file(7, kDefectMoved, std::nullopt);
    if (defects.test(kDefectOrphan))
        file(8, kDefectOrphan, SharedText());
}

std::vector<ReportNode> CVantrelReports::problemNodes(std::size_t list)
{
    std::lock_guard guard(m_lock);
    std::vector<ReportNode> nodes;
    if (list >= m_problems.size())
        return nodes;
    for (const Row& row : m_problems[list])
    {
        ReportNode copy(*nodeOf(row));
        for (const auto& [id, text] : row.columns)
            copy.columns_.set(id, text.wide());
        copy.defects_ = row.defects(copy.defects_);
        nodes.push_back(std::move(copy));
    }
    return nodes;
}

void CVantrelReports::forEachProblemBuffer(
    unsigned threads, const std::function<void(std::size_t list, std::size_t first, std::span<const CDynBinBuffer>)>& visit)
{
    std::lock_guard guard(m_lock);
    // Rows of several threads share nodes: the nodes' links are merged
    // first, so that the threads only read them.
    for (auto& [key, slot] : m_nodes)
        if (slot.node)
        {
            slot.node->outbound_.compact();
            slot.node->inbound_.compact();
        }
    std::size_t before = 0;  // rows of the lists before
    for (std::size_t list = 0; list < m_problems.size(); ++list)
    {
        std::deque<Row>& rows = m_problems[list];
        for (Row& row : rows)
            if (row.owned)
            {
                row.owned->outbound_.compact();
                row.owned->inbound_.compact();
            }
        BuffersMadeInParallel(
            rows.size(), threads,
            [this, &rows] {
                // A node set aside is read on this thread, once for its rows
                // that follow each other, its links left in its bytes: the
                // rows write them as they were stored.
                return [this, &rows, read = static_cast<const NodeEntry*>(nullptr), node = ReportNode(),
                        stored = CDynBinBuffer(), linksAt = DWORD(0), linksEnd = DWORD(0),
                        apart = false](std::size_t n, CDynBinBuffer& buffer) mutable {
                    const Row& row = rows[n];
                    const ReportNode* held = row.owned ? row.owned.get() : row.entry->second.node.get();
                    if (!held && read != row.entry)
                    {
                        read = row.entry;
                        apart = readBytes(row.entry->second, stored) && node.read_without_links(stored, linksAt, linksEnd);
                        if (!apart)
                            node = readStored(*row.entry);
                    }
                    const ReportNode& of = held ? *held : node;
                    const auto column = [&row, &of](int id) { return row.column(of, id); };
                    if (!held && apart)
                        of.add_to_buffer(buffer, column, row.defects(of.defects_),
                                         std::span<const BYTE>(stored.data() + linksAt, linksEnd - linksAt));
                    else
                        of.add_to_buffer(buffer, column, row.defects(of.defects_));
                };
            },
            [&](std::size_t first, std::span<const CDynBinBuffer> buffers) { visit(list, before + first, buffers); });
        before += rows.size();
    }
}

void CVantrelReports::addStoredProblem(std::size_t list, const ReportNode& copy)
{
    std::lock_guard guard(m_lock);
    if (list >= m_problems.size())
        return;
    Row row;
    row.entry = findEntry(copy.key());
    if (!row.entry)
        row.owned = std::make_shared<ReportNode>(copy);
    else
    {
        const NodePtr node = nodeOf(*row.entry);
        // The copy differs from its node only in the problem's own columns.
        for (std::size_t id = 0; id < copy.columns_.size(); ++id)
        {
            const CStdStr text = copy.column(static_cast<int>(id));
            if (text != node->column(static_cast<int>(id)))
                row.set(static_cast<int>(id), SharedText::single(text));
        }
        if (copy.defects_.test(kDefectFailedRule) != node->defects_.test(kDefectFailedRule))
            row.failedRule = copy.defects_.test(kDefectFailedRule);
    }
    m_problems[list].push_back(std::move(row));
}

void CVantrelReports::writeSummaryText(const CStdStr& fileName, LONG& state)
{
    std::lock_guard guard(m_lock);
    if (!m_pSettings)
        refreshSettings();
    if (!m_pSettings)
        return;
    const CStartupParms2& settings = *m_pSettings;
    const bool internal = settings.displayBrokenInternal();
    const bool external = settings.displayBrokenExternal();
    const bool moved = settings.displayMoved();
    const bool orphans = settings.displayOrphans();
    const bool slow = settings.displaySlowDownloads();
    if (!internal && !external && !moved && !orphans && !slow && !settings.displaySentrels())
        return;

    CStdStr internalSection, externalSection, movedSection, slowSection, orphanSection;
    for (const NodeEntry& entry : m_nodes)
    {
        const Summary summary = summaryOf(entry);
        const bool links = (internal || external) && summary.status == 1;
        const bool isMoved = moved && summary.location == 0 && summary.defects.test(kDefectMoved);
        const bool isSlow = slow && summary.status == 1 && summary.location == 0 && summary.defects.test(kDefectSlow);
        const bool isOrphan = orphans && summary.attributes.test(kNodeOrphan);
        // A stored node is read only when it has a line here.
        if (!links && !isMoved && !isSlow && !isOrphan)
            continue;
        const NodePtr node = nodeOf(entry);
        const CStdStr path = node->column(kColPath);
        if (links)
        {
            CStdStr internalList, externalList;
            for (const Link& link : node->outbound_)
            {
                if (!link.attributes_.test(kLinkBroken))
                    continue;
                const bool isExternal = link.attributes_.test(kLinkExternal);
                if (isExternal ? external : internal)
                    (isExternal ? externalList : internalList) += kirva::fmt::Wide(L"\t\t%s\r\n", link.target_.wide());
            }
            if (internal && !internalList.empty())
                internalSection += kirva::fmt::Wide(L"\t%s -- refers to\r\n%s", path, internalList);
            if (external && !externalList.empty())
                externalSection += kirva::fmt::Wide(L"\t%s -- refers to\r\n%s", path, externalList);
        }
        if (isMoved)
            movedSection += kirva::fmt::Wide(L"\t%s\r\n", path);
        if (isSlow)
            slowSection += kirva::fmt::Wide(L"\t%s\r\n", path);
        if (isOrphan)
            orphanSection += kirva::fmt::Wide(L"\t%s\r\n", path);
    }

    SiteProperties properties;
    if (m_pStore)
        m_pStore->loadSiteProperties(properties);
    CStdStr endTime;
    FormatDbDate(endTime, properties.scan_end_time.time);
    CStdStr text = kirva::fmt::Wide(L"Scan Status: Completed at %s\r\n", endTime);
    const bool clean = internalSection.empty() && externalSection.empty() && movedSection.empty() &&
                       slowSection.empty() && orphanSection.empty();
    const wchar_t* result = L"Failed";
    state = 2;
    if (properties.scan_status == kScanCompleted)
    {
        result = clean ? L"Passed" : L"Warning";
        state = clean ? 103 : 104;
    }
    text += kirva::fmt::Wide(L"Result: %s\r\nThe following problems were detected:\r\n", result);
    if (!internalSection.empty())
        text += L"\r\nPages with Broken Internal Links\r\n" + internalSection;
    if (!externalSection.empty())
        text += L"\r\nPages with Broken External Links\r\n" + externalSection;
    if (!orphanSection.empty())
        text += L"\r\nOrphan Files\r\n" + orphanSection;
    if (!movedSection.empty())
        text += L"\r\nPermanetly Moved Pages (HTTP Return code = 301)\r\n" + movedSection;
    if (!slowSection.empty())
        text += CStdStr(kirva::fmt::Wide(L"\r\nSlow Downloading Pages (threshold %d seconds)\r\n",
                                         settings.slow_threshold)) +
                slowSection;

    CDynBinBuffer buffer(1024);
    const std::string bytes = kirva::WideToUtf16LE(text);
    buffer.append(bytes.data(), static_cast<DWORD>(bytes.size()));
    buffer.saveToFile(fileName.c_str(), false);
}

void CVantrelReports::getDefectInfo(const wchar_t* key, CStdStr& shortText, CStdStr& longText)
{
    std::lock_guard guard(m_lock);
    shortText.clear();
    longText.clear();
    const NodeEntry* entry = key ? findEntry(key) : nullptr;
    if (const NodePtr node = entry ? nodeOf(*entry) : nullptr)
    {
        const CStdStr path = node->column(kColPath);
        // A further defect makes the short text "Multiple Defects".
        const auto shortFor = [&shortText](const wchar_t* text) { shortText = shortText.empty() ? text : L"Multiple Defects"; };
        const auto separate = [&longText] {
            if (!longText.empty())
                longText += L"\r\n";
        };
        if (node->status_ == 0)
        {
            shortText = node->location_ == 0 ? L"link not found" : L"external link not found";
            for (const Link& link : node->inbound_)
                longText += kirva::fmt::Wide(L"%s\r\n", link.target_.wide());
        }
        else if (node->defects_.test(kDefectBrokenLink))
        {
            shortText = L"Page has broken links";
            longText = kirva::fmt::Wide(L"%s has broken links to:\r\n\r\n", path);
            for (const Link& link : node->outbound_)
                if (link.attributes_.test(kLinkBroken))
                    longText += kirva::fmt::Wide(L"%s\r\n", link.target_.wide());
        }
        if (node->attributes_.test(kNodeOrphan))
        {
            shortFor(L"Orphan File");
            longText += kirva::fmt::Wide(L"%s is an orphan file.\r\n", path);
        }
        if (node->defects_.test(kDefectSlow))
        {
            shortFor(L"Slowly downloading page");
            separate();
            longText += kirva::fmt::Wide(L"%s takes %s seconds to load at 28.8 Kbps.\r\n\r\n", path,
                                         node->column(kColSpeed288));
        }
        if (node->defects_.test(kDefectMoved))
        {
            shortFor(L"Page Has Moved");
            separate();
            longText += kirva::fmt::Wide(L"%s has moved\r\n\r\n", path);
        }
        if (node->defects_.test(kDefectFailedRule))
        {
            shortFor(L"Page Has Failed Assertions");
            separate();
            for (const FailedRule& rule : node->failedSentrels_)
                longText += kirva::fmt::Wide(L"The sentrel: %s (%s) has failed.\r\n", rule.description, rule.value);
        }
        if (shortText.empty())
        {
            shortText = L"Enter Defect Here";
            longText = kirva::fmt::Wide(L"Defect found for %s", path);
        }
    }
    shortText.Trim();
    longText.Trim();
}

}  // namespace vt_reports
