// The Reports page: which problem lists the reports show, whether the HTML
// report is written after the scan and into which folder, the event-log entry,
// the slow-download threshold and the problems per report page. All but the
// threshold are extended settings, which the report generator reads.
#pragma once

#include "xparam/XparamPage.h"

namespace xparam {

namespace reports_id {
constexpr int kBrokenInternal = 254;
constexpr int kBrokenExternal = 262;
constexpr int kPagesWithBroken = 263;
constexpr int kBrokenAnchors = 270;
constexpr int kPagesWithBrokenAnchors = 265;
constexpr int kMoved = 266;
constexpr int kSentrels = 268;
constexpr int kSlowDownloads = 267;
constexpr int kOrphans = 264;
constexpr int kGenerate = 269;
constexpr int kPathLabel = 276;
constexpr int kFolder = 42;
constexpr int kBrowse = 275;
constexpr int kEventLog = 271;
constexpr int kThreshold = 221;
constexpr int kProblemsPerPage = 223;
constexpr int kHelp = 9;
}  // namespace reports_id

// The report folder test of this system: an absolute path ("/" first) holding
// none of * ? < > " | @ # $ % ^ & + = , ; [ ]. Addresses ("http:", "ftp:", ...)
// are no folders.
bool IsValidReportPath(const std::wstring& path);

class CReportsPage final : public CXparamPage
{
public:
    CReportsPage(XparamDlg& sheet, CStartupParms2& params);
    void OnCommand(int id, Notify notify) override;

protected:
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;

private:
    bool local() const;
    void AfterExchange();
    void EnableDependents();
    bool CheckFolder();

    // The eleven boxes in the order of the settings below.
    int m_boxes[11] = {};
    std::wstring m_folder;
};

}  // namespace xparam
