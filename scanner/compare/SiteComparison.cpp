#include "scanner/compare/SiteComparison.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/ResourceStrings.h"
#include "common/uri/Uri.h"
#include "common/util/DateTime.h"
#include "common/xtree/Entities.h"
#include "common/xtree/XTree.h"
#include "common/xtree/XTreeNode.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <iterator>

namespace vt_compare {

using vt_reports::kColHttpCode;
using vt_reports::kColLastModified;
using vt_reports::kColPath;
using vt_reports::kColSize;

namespace {

constexpr DWORD kTraceCategory = 0x20000000;
// The maker's web site behind "<KIRVAWEBSITE>".
const wchar_t kMakerWebSite[] = L"http://www.kirva.example/";

enum : unsigned {
    kTextNotApplicable = 8105,
    kTextSummary = 8129,
    kTextAddedFiles = 8130,
    kTextModifiedFiles = 8131,
    kTextDeletedFiles = 8132,
    kTextAddedToolbar = 8133,
    kTextAddedTitle = 8134,
    kTextDeletedToolbar = 8135,
    kTextDeletedTitle = 8136,
    kTextComparison = 8137,
    kTextBaseline = 8138,
    kTextTwoLines = 8142,
};

CStdStr Text(unsigned id)
{
    // Registered on first use: a table object alone in this file would be
    // left out of programs by the linker.
    static const ResourceStringTable texts{
        {kTextNotApplicable, L"n/a"},
        {kTextSummary, L"Summary"},
        {kTextAddedFiles, L"Added Files"},
        {kTextModifiedFiles, L"Modified Files"},
        {kTextDeletedFiles, L"Deleted Files"},
        {kTextAddedToolbar, L"<strong>Added Files</strong>&nbsp; <COMPARISONDELETED>&nbsp;"},
        {kTextAddedTitle, L"Added Files"},
        {kTextDeletedToolbar, L"<COMPARISONADDED>&nbsp; <strong>Deleted Files</strong>&nbsp;"},
        {kTextDeletedTitle, L"Deleted Files"},
        {kTextComparison, L"Comparison"},
        {kTextBaseline, L"Baseline"},
        {kTextTwoLines, L"%s<br>%s"},
    };
    CStdStr text;
    LoadResourceString(id, text);
    return text;
}

// Text from the scanned site as HTML text.
CStdStr Encoded(CStdStr text)
{
    EncodeReservedSymbols(text);
    return text;
}

bool IsImageKind(LONG kind) { return kind == 3 || kind == 4 || kind == 5 || kind == 30; }

Category CategoryOf(const CSiteComparison::Node& node)
{
    if (node.location_ == 1)
        return kExternal;
    if (node.kind_ == 1)
        return kHtml;
    return IsImageKind(node.kind_) ? kImages : kOther;
}

bool NotFetched(LONG status) { return status == 3 || status == 4 || status == 5; }

struct CategoryMarkers
{
    const wchar_t* name;  // of the summary's count placeholders
    const wchar_t* open;
    const wchar_t* close;
    const wchar_t* headOpen;
    const wchar_t* headClose;
    const wchar_t* footOpen;
    const wchar_t* footClose;
    const wchar_t* link;
};

const CategoryMarkers kMarkers[kCategoryCount] = {
    {L"HTML", L"<DOHTML>", L"</DOHTML>", L"<!--HEADHTML-->", L"<!--/HEADHTML-->", L"<!--FOOTHTML-->",
     L"<!--/FOOTHTML-->", L"<HTMLLINK>"},
    {L"IMAGES", L"<DOIMAGES>", L"</DOIMAGES>", L"<!--HEADIMAGES-->", L"<!--/HEADIMAGES-->", L"<!--FOOTIMAGES-->",
     L"<!--/FOOTIMAGES-->", L"<IMAGELINK>"},
    {L"ORPHAN", L"<DOORPHAN>", L"</DOORPHAN>", L"<!--HEADORPHAN-->", L"<!--/HEADORPHAN-->", L"<!--FOOTORPHAN-->",
     L"<!--/FOOTORPHAN-->", L"<ORPHANLINK>"},
    {L"EXTERNAL", L"<DOEXTERNAL>", L"</DOEXTERNAL>", L"<!--HEADEXTERNAL-->", L"<!--/HEADEXTERNAL-->",
     L"<!--FOOTEXTERNAL-->", L"<!--/FOOTEXTERNAL-->", L"<EXTERNALLINK>"},
    {L"OTHER", L"<DOOTHER>", L"</DOOTHER>", L"<!--HEADOTHER-->", L"<!--/HEADOTHER-->", L"<!--FOOTOTHER-->",
     L"<!--/FOOTOTHER-->", L"<OTHERLINK>"},
};

CStdStr Section(CStdStr& text, const wchar_t* open, const wchar_t* close)
{
    CStdStr section;
    std::size_t position = 0;
    CHtmlTemplate::extractSection(text, open, close, section, position);
    return section;
}

CStdStr Decimal(long long value) { return CStdStr(std::to_wstring(value)); }

// The two values, both in red when they differ.
void ReplacePair(CStdStr& text, const CStdStr& baselineTag, const CStdStr& baseline, const CStdStr& comparedTag,
                 const CStdStr& compared)
{
    const bool differ = baseline != compared;
    CHtmlTemplate::replaceFirst(text, baselineTag, differ ? CHtmlTemplate::redText(baseline) : baseline);
    CHtmlTemplate::replaceFirst(text, comparedTag, differ ? CHtmlTemplate::redText(compared) : compared);
}

void CollectPaths(const CXTreeNode* node, std::vector<CStdStr>& paths)
{
    for (; node; node = node->nextSibling())
    {
        if (node->isNamed(L"path"))
            paths.push_back(node->text());
        CollectPaths(node->firstChild(), paths);
    }
}

std::int64_t DateOf(const CSiteComparison::Node& node)
{
    return ParseDbDate(node.column(kColLastModified).c_str());
}

CStdStr SizeText(std::int32_t size)
{
    if (size <= 0)
        return Text(kTextNotApplicable);
    CStdStr text;
    FormatByteSize(size, text, true);
    return text;
}

CStdStr DateText(std::int64_t date)
{
    if (date <= 0)
        return Text(kTextNotApplicable);
    CStdStr text;
    TDateTime().setTime64(date).formatOrUnknown(text, true);
    return text;
}

}  // namespace

CSiteComparison::CSiteComparison(CDataStore* baselineStore, CDataStore* comparedStore,
                                 vt_reports::CVantrelReports* baselineReports,
                                 vt_reports::CVantrelReports* comparedReports, CStartupParms2* baselineSettings,
                                 CStartupParms2* comparedSettings, const CStdStr& outputPath)
    : m_pBaselineReports(baselineReports),
      m_pComparedReports(comparedReports),
      m_pBaselineStore(baselineStore),
      m_pComparedStore(comparedStore),
      m_pBaselineSettings(baselineSettings),
      m_pComparedSettings(comparedSettings),
      m_strOutputPath(outputPath)
{
    if (!m_pBaselineStore || !m_pComparedStore || !m_pBaselineStore->loadSiteProperties(m_baselineProperties) ||
        !m_pComparedStore->loadSiteProperties(m_comparedProperties))
        return;
    m_strBaselineStart = formatTime(m_baselineProperties.scan_start_time.time);
    m_strComparedStart = formatTime(m_comparedProperties.scan_start_time.time);
    m_strBaselineEnd = formatTime(m_baselineProperties.scan_end_time.time);
    m_strComparedEnd = formatTime(m_comparedProperties.scan_end_time.time);
    initPageNames();
}

void CSiteComparison::initPageNames()
{
    JoinPath(m_strOutputPath, L"comparison.htm", m_strMainPage);
    derivePageNames();
}

void CSiteComparison::derivePageNames()
{
    const std::size_t dot = m_strMainPage.rfind(L'.');
    CStdStr base = m_strMainPage;
    if (dot == CStdStr::npos)
        m_strMainPage += L".htm";
    else
        base = m_strMainPage.substr(0, dot);
    m_strAddedPage = base + L"_a.htm";
    m_strDeletedPage = base + L"_d.htm";
    m_strModifiedPage = base + L"_m.htm";
}

void CSiteComparison::setReportHomePage(const CStdStr& homePage)
{
    m_strMainPage = homePage;
    if (const std::size_t slash = m_strMainPage.rfind(L'/'); slash != CStdStr::npos)
        m_strOutputPath = m_strMainPage.substr(0, slash + 1);
    else
        JoinPath(m_strOutputPath, homePage, m_strMainPage);
    m_strReportFolder = m_strOutputPath;
    derivePageNames();
}

CStdStr CSiteComparison::formatTime(std::int64_t time)
{
    if (time == 0)
        return {};
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return L"1969-12-31 23:59:59";
    // Room for the longest weekday and month names.
    wchar_t text[128];
    const std::size_t length = std::wcsftime(text, std::size(text), L"%A, %B %d, %Y %I:%M %p", &local);
    return CStdStr(std::wstring_view(text, length));
}

CStdStr CSiteComparison::makeLink(const CStdStr& address, const CStdStr& label)
{
    CStdStr href = address;
    href.ReplaceAll(L"\"", L"%22");
    href.ReplaceAll(L"'", L"%27");
    if (std::unique_ptr<CUri> uri = createURIObjectFromBase(href, L"", true, false, 0, L""); uri && !uri->absolute().empty())
        href = uri->absolute();
    // The address comes from the scanned site: it must not leave the attribute.
    href.ReplaceAll(L"&", L"&amp;");
    href.ReplaceAll(L"\"", L"%22");
    href.ReplaceAll(L"'", L"%27");
    href.ReplaceAll(L"<", L"%3C");
    href.ReplaceAll(L">", L"%3E");
    return L"<a href = \"" + href + L"\">" + Encoded(label.empty() ? address : label) + L"</a>";
}

std::int32_t CSiteComparison::nodeFileSize(const Node& node)
{
    const CStdStr text = node.column(kColSize);
    wchar_t* end = nullptr;
    errno = 0;
    const long value = std::wcstol(text.c_str(), &end, 10);
    if (text.empty() || end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(value);
}

CStdStr CSiteComparison::lookupKey(const Node& node, CStartupParms2* from, CStartupParms2* to) const
{
    if (from->home_page_type == to->home_page_type || node.location_ == 1 || node.location_ == 2)
        return node.key();
    CStdStr key;
    // Both directions take the case rule of the baseline site.
    const std::unique_ptr<CUri> uri =
        createURIObject(node.url(), {}, !m_pBaselineSettings->case_sensitive, false, 0);
    const CUri* fromRoot = from->getSiteRootUri();
    const CUri* toRoot = to->getSiteRootUri();
    if (uri && fromRoot && toRoot)
    {
        if (const std::unique_ptr<CUri> rebased = uri->rebase(to->home_page_type, *fromRoot, *toRoot))
            key = rebased->key();
    }
    CKirvaRunTime::Trace(kTraceCategory, L"converted to %s ", key);
    return key;
}

CStdStr CSiteComparison::compareSites(const CStdStr& templateFolder)
{
    m_failedPages.clear();
    if (!m_pBaselineStore || !m_pComparedStore || !m_pBaselineReports || !m_pComparedReports ||
        !m_pBaselineSettings || !m_pComparedSettings)
        return {};

    // Baseline against compared: deleted and modified.
    m_pBaselineReports->forEachNode([&](const Node& node) {
        if (node.status_ != 1)
            return;
        const CStdStr key = lookupKey(node, m_pBaselineSettings, m_pComparedSettings);
        const std::optional<Node> compared = m_pComparedReports->findNode(key);
        if (!compared || NotFetched(compared->status_))
        {
            CKirvaRunTime::Trace(kTraceCategory, L"report node  not found in site2: %s", key);
            addDeleted(node);
        }
        else
            compareNodes(node, *compared);
    });

    m_pComparedStore->beginEnumeration();
    const std::vector<CStdStr> orphans = comparedOrphanPaths();

    // Compared against baseline: added.
    m_pComparedReports->forEachNode([&](const Node& node) {
        const CStdStr path = node.column(kColPath);
        if (node.status_ != 1 || std::find(orphans.begin(), orphans.end(), path) != orphans.end())
            return;
        CKirvaRunTime::Trace(kTraceCategory, L"compare looking for %s in baseline site", node.key());
        const CStdStr key = lookupKey(node, m_pComparedSettings, m_pBaselineSettings);
        const std::optional<Node> baseline = m_pBaselineReports->findNode(key);
        if (!baseline || NotFetched(baseline->status_))
        {
            CKirvaRunTime::Trace(kTraceCategory, L"not found");
            addAdded(node);
        }
    });

    writePages(templateFolder);
    return m_strMainPage;
}

std::vector<CStdStr> CSiteComparison::comparedOrphanPaths()
{
    std::vector<CStdStr> paths;
    if (m_pComparedSettings->home_page_type != 2)
        return paths;
    const CStdStr text = m_pComparedStore->loadOrphans();
    CXTree tree;
    if (!text.empty() && tree.parse(text) && tree.root())
        CollectPaths(tree.root()->firstChild(), paths);
    return paths;
}

void CSiteComparison::compareNodes(const Node& baseline, const Node& compared)
{
    if (baseline.status_ != 1 || compared.status_ != 1)
        return;
    const std::int32_t sb = nodeFileSize(baseline);
    const std::int32_t sc = nodeFileSize(compared);
    bool modified = false;
    if (sb == 0 && sc == 0)
        modified = false;
    else if (sb == 0 || sb != sc)
        modified = true;
    else
    {
        const std::int64_t db = DateOf(baseline);
        if (db > 0 && db == DateOf(compared))
            modified = false;
        else if (baseline.kind_ == 1)
            modified = baseline.extra(2) != compared.extra(2);
        else
            modified = true;
    }
    if (modified)
        m_modified[CategoryOf(baseline)].emplace_back(baseline, compared);
}

void CSiteComparison::addAdded(const Node& node) { m_added[CategoryOf(node)].push_back(node); }

void CSiteComparison::addDeleted(const Node& node) { m_deleted[CategoryOf(node)].push_back(node); }

CStdStr CSiteComparison::siteLink(const CStartupParms2* settings, const CStdStr& time) const
{
    return makeLink(settings->start_URI, settings->start_URI + L" - " + time);
}

void CSiteComparison::replaceCommonTags(CStdStr& text, const CHtmlTemplate&) const
{
    CHtmlTemplate::replaceAll(text, L"<KIRVAWEBSITE>", makeLink(kMakerWebSite, L""));
    CHtmlTemplate::replaceAll(text, L"<TEXT_COLOR>", L"\"104A7B\"");
    CHtmlTemplate::replaceAll(text, L"<TABLE_HEADER_COLOR>", L"\"428494\"");
    CHtmlTemplate::replaceAll(text, L"<SITECOMPARISON>", makeLink(m_strMainPage, Text(kTextSummary)));
    CHtmlTemplate::replaceAll(text, L"<COMPARISONADDED>", makeLink(m_strAddedPage, Text(kTextAddedFiles)));
    CHtmlTemplate::replaceAll(text, L"<COMPARISONMODIFIED>", makeLink(m_strModifiedPage, Text(kTextModifiedFiles)));
    CHtmlTemplate::replaceAll(text, L"<COMPARISONDELETED>", makeLink(m_strDeletedPage, Text(kTextDeletedFiles)));
    CHtmlTemplate::replaceAll(text, L"<TIMEGENERATED>", formatTime(std::time(nullptr)));
}

void CSiteComparison::writePages(const CStdStr& templateFolder)
{
    m_strTemplateFolder = templateFolder;
    writeSummaryPage();
}

void CSiteComparison::replaceCountRow(CStdStr& text, const wchar_t* name, ULONG baseline, ULONG compared) const
{
    ReplacePair(text, CStdStr(L"<BASELINE_") + name + L">", FormatThousands(baseline),
                CStdStr(L"<COMPARISON_") + name + L">", FormatThousands(compared));
}

void CSiteComparison::writeSummaryPage()
{
    const CHtmlTemplate context(m_strReportFolder, m_strTemplateFolder);
    context.copyHeaderImage();
    CStdStr text = context.load(L"tplcompare.htm");
    replaceCommonTags(text, context);
    CHtmlTemplate::replaceHeaderTags(text);

    std::array<std::size_t, kCategoryCount> totals{};
    const auto counts = [&](const wchar_t* group, const auto& lists) {
        std::size_t sum = 0;
        for (std::size_t c = 0; c < kCategoryCount; ++c)
        {
            CHtmlTemplate::replaceFirst(text, CStdStr(L"<") + group + L"_" + kMarkers[c].name + L">",
                                        Decimal(static_cast<long long>(lists[c].size())));
            sum += lists[c].size();
            totals[c] += lists[c].size();
        }
        CHtmlTemplate::replaceFirst(text, CStdStr(L"<") + group + L"_TOTAL>", Decimal(static_cast<long long>(sum)));
        return sum;
    };
    std::size_t total = counts(L"ADDED", m_added);
    total += counts(L"DELETED", m_deleted);
    total += counts(L"MODIFIED", m_modified);
    for (std::size_t c = 0; c < kCategoryCount; ++c)
        CHtmlTemplate::replaceFirst(text, CStdStr(L"<TOTAL_") + kMarkers[c].name + L">",
                                    Decimal(static_cast<long long>(totals[c])));
    CHtmlTemplate::replaceFirst(text, L"<TOTAL_TOTAL>", Decimal(static_cast<long long>(total)));

    // The links hold no "<": the replacement cannot go on for ever.
    const CStdStr comparedLink = siteLink(m_pComparedSettings, m_strComparedStart);
    while (CHtmlTemplate::replaceAll(text, L"<COMPARISONSITE2>", comparedLink) == CHtmlTemplate::kMaxReplacements)
    {
    }
    const CStdStr baselineLink = siteLink(m_pBaselineSettings, m_strBaselineStart);
    while (CHtmlTemplate::replaceAll(text, L"<COMPARISONSITE1>", baselineLink) == CHtmlTemplate::kMaxReplacements)
    {
    }

    ReplacePair(text, L"<BASELINE_STARTTIME>", m_strBaselineStart, L"<COMPARISON_STARTTIME>", m_strComparedStart);
    ReplacePair(text, L"<BASELINE_LEVELS>", Decimal(m_baselineProperties.num_levels), L"<COMPARISON_LEVELS>",
                Decimal(m_comparedProperties.num_levels));
    ReplacePair(text, L"<BASELINE_FILES>", Decimal(m_pBaselineStore->count()), L"<COMPARISON_FILES>",
                Decimal(m_pComparedStore->count()));
    CStdStr baselineSize;
    CStdStr comparedSize;
    FormatByteSize(m_baselineProperties.size_of_site, baselineSize, true);
    FormatByteSize(m_comparedProperties.size_of_site, comparedSize, true);
    ReplacePair(text, L"<BASELINE_SIZE>", baselineSize, L"<COMPARISON_SIZE>", comparedSize);

    const SiteProperties& b = m_baselineProperties;
    const SiteProperties& c = m_comparedProperties;
    enum : std::size_t { kKindHtml = 1, kKindGif = 3, kKindJpeg = 4, kKindMailTo = 9 };
    replaceCountRow(text, L"HTML", b.kind_counters[kKindHtml], c.kind_counters[kKindHtml]);
    replaceCountRow(text, L"JPEGS", b.kind_counters[kKindJpeg], c.kind_counters[kKindJpeg]);
    replaceCountRow(text, L"GIFS", b.kind_counters[kKindGif], c.kind_counters[kKindGif]);
    replaceCountRow(text, L"MAILTO", b.kind_counters[kKindMailTo], c.kind_counters[kKindMailTo]);
    replaceCountRow(text, L"EXTERNAL", b.external_links, c.external_links);
    replaceCountRow(text, L"BROKEN", b.broken_links, c.broken_links);
    replaceCountRow(text, L"JAVA", b.pages_with_java, c.pages_with_java);
    replaceCountRow(text, L"JAVASCRIPT", b.pages_with_java_script, c.pages_with_java_script);
    replaceCountRow(text, L"ACTIVEX", b.pages_with_activex, c.pages_with_activex);
    replaceCountRow(text, L"VBSCRIPT", b.pages_with_vbscript, c.pages_with_vbscript);
    replaceCountRow(text, L"FORMS", b.pages_with_forms, c.pages_with_forms);
    replaceCountRow(text, L"FRAMES", b.pages_with_frames, c.pages_with_frames);

    if (!CHtmlTemplate::writeHtmlFile(text, m_strMainPage))
        m_failedPages.push_back(m_strMainPage);
    writeAddedOrDeletedPage(m_strAddedPage);
    writeAddedOrDeletedPage(m_strDeletedPage);
    writeModifiedPage();
}

void CSiteComparison::openPage(const CStdStr& page)
{
    if (!m_outputFile.create(page))
        m_failedPages.push_back(page);
}

void CSiteComparison::closePage(const CStdStr& page)
{
    if (!m_outputFile.close())
    {
        CKirvaRunTime::Error(L"The comparison page %s could not be written.", page);
        m_failedPages.push_back(page);
    }
}

template <class List, class Rows>
void CSiteComparison::writeCategories(CStdStr& text, const std::array<List, kCategoryCount>& lists,
                                      const CHtmlTemplate& context, const CStdStr& page, Rows writeRows)
{
    for (std::size_t c = 0; c < kCategoryCount; ++c)
    {
        CStdStr section = Section(text, kMarkers[c].open, kMarkers[c].close);
        if (lists[c].empty())
            continue;
        m_outputFile.write(Section(section, kMarkers[c].headOpen, kMarkers[c].headClose));
        writeRows(lists[c], kMarkers[c].link, Section(section, L"<REPEAT>", L"</REPEAT>"));
        m_outputFile.write(Section(section, kMarkers[c].footOpen, kMarkers[c].footClose));
    }
    CStdStr footer = Section(text, L"<!--FOOTER-->", L"<!--/FOOTER-->");
    replaceCommonTags(footer, context);
    m_outputFile.write(footer);
    closePage(page);
}

void CSiteComparison::writeAddedOrDeletedPage(const CStdStr& page)
{
    const bool added = page == m_strAddedPage;
    openPage(page);
    if (!m_outputFile.isOpen())
        return;
    const CHtmlTemplate context(m_strReportFolder, m_strTemplateFolder);
    CStdStr text = context.load(L"tplcompadded.htm");
    replaceCommonTags(text, context);
    CStdStr header = Section(text, L"<!--HEADER-->", L"<!--/HEADER-->");
    CHtmlTemplate::replaceHeaderTags(text);
    CHtmlTemplate::replaceHeaderTags(header);
    CHtmlTemplate::replaceFirst(header, L"<COMPARISONSUMMARY>", makeLink(m_strMainPage, Text(kTextSummary)));
    CHtmlTemplate::replaceFirst(header, L"<TOOLBARTAG>", Text(added ? kTextAddedToolbar : kTextDeletedToolbar));
    CHtmlTemplate::replaceFirst(header, L"<TITLESTRING>", Text(added ? kTextAddedTitle : kTextDeletedTitle));
    CHtmlTemplate::replaceAll(header, L"<COMPARISONSITE1>", siteLink(m_pBaselineSettings, m_strBaselineEnd));
    CHtmlTemplate::replaceAll(header, L"<COMPARISONSITE2>", siteLink(m_pComparedSettings, m_strComparedEnd));
    CHtmlTemplate::replaceAll(header, L"<SITE1>", Text(added ? kTextComparison : kTextBaseline));
    CHtmlTemplate::replaceAll(header, L"<SITE2>", Text(added ? kTextBaseline : kTextComparison));
    replaceCommonTags(header, context);
    m_outputFile.write(header);
    writeCategories(text, added ? m_added : m_deleted, context, page,
                    [this](const std::vector<Node>& nodes, const wchar_t* link, const CStdStr& row) {
                        writeLinkRows(nodes, link, row);
                    });
}

void CSiteComparison::writeModifiedPage()
{
    openPage(m_strModifiedPage);
    if (!m_outputFile.isOpen())
        return;
    const CHtmlTemplate context(m_strReportFolder, m_strTemplateFolder);
    CStdStr text = context.load(L"tplcompmodified.htm");
    replaceCommonTags(text, context);
    CStdStr header = Section(text, L"<!--HEADER-->", L"<!--/HEADER-->");
    CHtmlTemplate::replaceHeaderTags(text);
    CHtmlTemplate::replaceHeaderTags(header);
    CHtmlTemplate::replaceFirst(header, L"<COMPARISONSUMMARY>", makeLink(m_strMainPage, Text(kTextSummary)));
    replaceCommonTags(header, context);
    CHtmlTemplate::replaceAll(header, L"<COMPARISONSITE1>", siteLink(m_pBaselineSettings, m_strBaselineStart));
    CHtmlTemplate::replaceAll(header, L"<COMPARISONSITE2>", siteLink(m_pComparedSettings, m_strComparedStart));
    m_outputFile.write(header);
    writeCategories(text, m_modified, context, m_strModifiedPage,
                    [this](const std::vector<NodePair>& pairs, const wchar_t*, const CStdStr& row) {
                        writeModifiedRows(pairs, row);
                    });
}

void CSiteComparison::writeLinkRows(const std::vector<Node>& nodes, const CStdStr& placeholder, const CStdStr& row)
{
    const bool caseInsensitive = !m_pBaselineSettings->case_sensitive;
    for (const Node& node : nodes)
    {
        CStdStr text = row;
        CHtmlTemplate::replaceFirst(text, placeholder, makeLink(node.key(), node.column(kColPath)));
        bool found = false;
        const std::size_t at = CHtmlTemplate::findTag(text, L"<REFERENCES>", found);
        if (found)
        {
            CHtmlTemplate::cut(text, at, 12);
            CStdStr references;
            for (const vt_reports::Link& link : node.inbound_)
            {
                // The inbound link names the page that holds it by its address.
                const std::unique_ptr<CUri> source = createURIObject(link.target_.wide(), {}, caseInsensitive, false, 0);
                const std::optional<Node> page =
                    source ? m_pBaselineReports->findNode(source->key()) : std::optional<Node>();
                if (page)
                    references += makeLink(page->key(), page->column(kColPath)) + L"<br>\n";
                else
                    references += L"This is an orphan.<br>\n";
            }
            CHtmlTemplate::insert(text, at, references);
        }
        CHtmlTemplate::replaceFirst(text, L"<LINKSIZE>", SizeText(nodeFileSize(node)));
        m_outputFile.write(text + L"\n");
    }
}

void CSiteComparison::writeModifiedRows(const std::vector<NodePair>& pairs, const CStdStr& row)
{
    for (const auto& [baseline, compared] : pairs)
    {
        CStdStr text = row;
        CHtmlTemplate::replaceFirst(text, L"<HTMLLINK>", Encoded(baseline.url()));
        CHtmlTemplate::replaceFirst(text, L"<SITE>",
                                    makeLink(baseline.url(), Text(kTextBaseline)) + L"<br>" +
                                        makeLink(compared.url(), Text(kTextComparison)));

        const std::int64_t db = std::max<std::int64_t>(DateOf(baseline), 0);
        const std::int64_t dc = std::max<std::int64_t>(DateOf(compared), 0);
        const CStdStr dates = DateText(db) + L"<br>" + DateText(dc);
        CHtmlTemplate::replaceFirst(text, L"<LASTMODCHANGE>", db != dc ? CHtmlTemplate::redText(dates) : dates);

        const std::int32_t sb = nodeFileSize(baseline);
        const std::int32_t sc = nodeFileSize(compared);
        const CStdStr sizes = SizeText(sb) + L"<br>" + SizeText(sc);
        CHtmlTemplate::replaceFirst(text, L"<SIZECHANGE>", sb != sc ? CHtmlTemplate::redText(sizes) : sizes);

        const CStdStr codeB = baseline.column(kColHttpCode);
        const CStdStr codeC = compared.column(kColHttpCode);
        CStdStr codes;
        codes.Format(Text(kTextTwoLines).c_str(), Encoded(codeB), Encoded(codeC));
        CHtmlTemplate::replaceFirst(text, L"<RETURNCODECHANGE>", codeB != codeC ? CHtmlTemplate::redText(codes) : codes);
        m_outputFile.write(text + L"\n");
    }
}

}  // namespace vt_compare
