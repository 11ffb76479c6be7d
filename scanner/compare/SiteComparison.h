// CSiteComparison: compares two finished scans of a site, the baseline and
// the compared scan, node by node (added, deleted, modified by size, date and
// digest), and writes the four comparison pages (summary, added, deleted,
// modified) from the templates of its template folder. One object serves one
// comparison: construct, setReportHomePage, compareSites, destroy.
#pragma once

#include "common/startup/StartupParms2.h"
#include "scanner/compare/HtmlTemplate.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/report/ReportNode.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class CDataStore;
namespace vt_reports {
class CVantrelReports;
}

namespace vt_compare {

// The categories of each group, in the order the pages treat them.
enum Category : std::size_t { kHtml, kImages, kOrphans, kExternal, kOther, kCategoryCount };

class CSiteComparison
{
public:
    using Node = vt_reports::ReportNode;
    using NodePair = std::pair<Node, Node>;  // baseline, compared

    // The report objects hold each store's nodes (built or read back with the site map).
    CSiteComparison(CDataStore* baselineStore, CDataStore* comparedStore, vt_reports::CVantrelReports* baselineReports,
                    vt_reports::CVantrelReports* comparedReports, CStartupParms2* baselineSettings,
                    CStartupParms2* comparedSettings, const CStdStr& outputPath);
    CSiteComparison(const CSiteComparison&) = delete;
    CSiteComparison& operator=(const CSiteComparison&) = delete;

    void setReportHomePage(const CStdStr& homePage);
    // Compares, writes the pages and returns the summary page path; an
    // empty text (and no page) when a store or report object is missing.
    CStdStr compareSites(const CStdStr& templateFolder);

    // The pages that could not be written by the last compareSites.
    const std::vector<CStdStr>& failedPages() const { return m_failedPages; }

    const CStdStr& mainPage() const { return m_strMainPage; }
    const CStdStr& addedPage() const { return m_strAddedPage; }
    const CStdStr& deletedPage() const { return m_strDeletedPage; }
    const CStdStr& modifiedPage() const { return m_strModifiedPage; }
    const CStdStr& reportFolder() const { return m_strReportFolder; }
    const std::array<std::vector<Node>, kCategoryCount>& added() const { return m_added; }
    const std::array<std::vector<Node>, kCategoryCount>& deleted() const { return m_deleted; }
    const std::array<std::vector<NodePair>, kCategoryCount>& modified() const { return m_modified; }

    // The time text of a scan time; empty for 0.
    static CStdStr formatTime(std::int64_t time);
    // <a href = "address">label</a>, the address and label encoded for HTML.
    static CStdStr makeLink(const CStdStr& address, const CStdStr& label);
    // The "Size" column as a number; 0 for a text that is not one.
    static std::int32_t nodeFileSize(const Node& node);

private:
    void compareNodes(const Node& baseline, const Node& compared);
    void addAdded(const Node& node);
    void addDeleted(const Node& node);
    void initPageNames();
    void derivePageNames();
    CStdStr lookupKey(const Node& node, CStartupParms2* from, CStartupParms2* to) const;
    std::vector<CStdStr> comparedOrphanPaths();

    void writePages(const CStdStr& templateFolder);
    void writeSummaryPage();
    void writeAddedOrDeletedPage(const CStdStr& page);
    void writeModifiedPage();
    void writeLinkRows(const std::vector<Node>& nodes, const CStdStr& placeholder, const CStdStr& row);
    void writeModifiedRows(const std::vector<NodePair>& pairs, const CStdStr& row);
    void replaceCountRow(CStdStr& text, const wchar_t* name, ULONG baseline, ULONG compared) const;
    void replaceCommonTags(CStdStr& text, const CHtmlTemplate& context) const;
    CStdStr siteLink(const CStartupParms2* settings, const CStdStr& time) const;
    // Writes the list sections of one group and the footer, then closes the page.
    template <class List, class Rows>
    void writeCategories(CStdStr& text, const std::array<List, kCategoryCount>& lists, const CHtmlTemplate& context,
                         const CStdStr& page, Rows writeRows);
    void openPage(const CStdStr& page);
    void closePage(const CStdStr& page);

    vt_reports::CVantrelReports* m_pBaselineReports;
    vt_reports::CVantrelReports* m_pComparedReports;
    CDataStore* m_pBaselineStore;
    CDataStore* m_pComparedStore;
    CStartupParms2* m_pBaselineSettings;
    CStartupParms2* m_pComparedSettings;
    SiteProperties m_baselineProperties;
    SiteProperties m_comparedProperties;
    CStdStr m_strTemplateFolder;
    CStdStr m_strOutputPath;
    CStdStr m_strMainPage = L"comparison.htm";
    CStdStr m_strAddedPage = L"comparison_a.htm";
    CStdStr m_strModifiedPage = L"comparison_m.htm";
    CStdStr m_strDeletedPage = L"comparison_d.htm";
    CStdStr m_strReportFolder;
    std::array<std::vector<Node>, kCategoryCount> m_added;
    std::array<std::vector<Node>, kCategoryCount> m_deleted;
    std::array<std::vector<NodePair>, kCategoryCount> m_modified;
    CStdStr m_strBaselineStart;
    CStdStr m_strComparedStart;
    CStdStr m_strComparedEnd;
    CStdStr m_strBaselineEnd;
    CPageFile m_outputFile;
    std::vector<CStdStr> m_failedPages;
};

}  // namespace vt_compare
