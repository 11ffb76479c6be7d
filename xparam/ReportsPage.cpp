#include "xparam/ReportsPage.h"

#include "common/startup/StartupParms2.h"
#include "common/util/Folders.h"
#include "common/xtree/XTree.h"
#include "platform/kernel/Folders.h"
#include "platform/core/TextConv.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"
#include "xparam/helpers/ScanParmsHelpers.h"

#include <cwctype>

namespace xparam {

using namespace reports_id;

namespace {

struct Box
{
    int id;
    const wchar_t* caption;
    const wchar_t* setting;
};
constexpr Box kBoxes[11] = {
    {kBrokenInternal, L"Broken &internal links", L"display_brokeninternal"},
    {kBrokenExternal, L"Broken e&xternal links", L"display_brokenexternal"},
    {kPagesWithBroken, L"Pages &with broken links", L"display_pageswithbroken"},
    {kBrokenAnchors, L"Broken &anchors", L"display_brokenanchors"},
    {kPagesWithBrokenAnchors, L"Pages with broken a&nchors", L"display_hasbrokenanchors"},
    {kMoved, L"Permanently &moved pages", L"display_moved"},
    {kSentrels, L"Failed S&entrels", L"display_sentrels"},
    {kSlowDownloads, L"&Slow downloading pages", L"display_slowdownloads"},
    {kOrphans, L"&Orphans", L"display_orphans"},
    {kGenerate, L"&Generate HTML report", L"generate_HTMLReports"},
    {kEventLog, L"Write to &Event Log", L"write_eventlog"},
};
constexpr int kOrphansIndex = 8;
constexpr int kMovedIndex = 5;
constexpr int kExternalIndex = 1;

CXTreeNode* Extended(CStartupParms2& p, const wchar_t* name, bool create)
{
    CXTree& x = p.extended_settings;
    CXTreeNode* node = CXTree::findChild(x.root(), name);
    if (!node && create) {
        CXTreeNode* top = CXTree::findChild(x.root(), L"extended_settings", nullptr, nullptr, nullptr, true);
        if (!top)
            top = x.insertElement(L"extended_settings", L"", x.ensureRoot(), true);
        node = x.insertElement(name, L"", top, true);
    }
    return node;
}

std::wstring ExtendedText(CStartupParms2& p, const wchar_t* name)
{
    const CXTreeNode* node = Extended(p, name, false);
    return node ? std::wstring(node->text()) : std::wstring();
}

void SetExtended(CStartupParms2& p, const wchar_t* name, const std::wstring& text)
{
    if (CXTreeNode* node = Extended(p, name, true))
        node->setText(std::wstring(text));
}

std::wstring Trimmed(const std::wstring& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && std::iswspace(text[b]))
        ++b;
    while (e > b && std::iswspace(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

}  // namespace

bool IsValidReportPath(const std::wstring& path)
{
    for (const wchar_t* scheme : {L"http:", L"https:", L"ftp:", L"file:"})
        if (path.find(scheme) != std::wstring::npos)
            return false;
    if (path.size() < 2 || path[0] != L'/')
        return false;
    return path.find_first_of(L"*?<>\"|@#$%^&+=,;[]\\") == std::wstring::npos;
}

CReportsPage::CReportsPage(XparamDlg& sheet, CStartupParms2& params) : CXparamPage(214, L"Reports", sheet, params)
{
    auto& c = m_controls;
    for (const Box& box : kBoxes)
        c.add(box.id, ControlKind::CheckBox, box.caption);
    c.add(kPathLabel, ControlKind::Static, L"Pat&h");
    c.add(kFolder, ControlKind::Edit);
    c.add(kBrowse, ControlKind::Button, L"&Browse...");
    c.add(kThreshold, ControlKind::NumberEdit);
    c.add(kProblemsPerPage, ControlKind::NumberEdit);
    c.add(kHelp, ControlKind::Button, L"He&lp");
}

bool CReportsPage::local() const { return m_sheet.localSite() != 0; }

bool CReportsPage::DoDataExchange(bool save)
{
    CStartupParms2& p = *m_params;
    auto& c = m_controls;
    if (!save) {
        for (int i = 0; i < 11; ++i)
            m_boxes[i] = ExtendedText(p, kBoxes[i].setting) == L"true";
        if (!local())
            m_boxes[kOrphansIndex] = 0;
        else
            m_boxes[kMovedIndex] = 0;
        if (!p.check_external_links)
            m_boxes[kExternalIndex] = 0;
        c.enable(kBrokenExternal, p.check_external_links);
        m_folder = ExtendedText(p, L"html_reportlocation");
        for (int i = 0; i < 11; ++i)
            c.setCheck(kBoxes[i].id, m_boxes[i]);
        c.setText(kFolder, m_folder);
        c.setText(kThreshold, std::to_wstring(p.slow_threshold));
        c.setText(kProblemsPerPage, std::to_wstring(EditNumber(ExtendedText(p, L"problems_perpage"))));
        AfterExchange();
        return true;
    }

    for (int i = 0; i < 11; ++i)
        m_boxes[i] = c.check(kBoxes[i].id);
    m_folder = c.text(kFolder);
    if (!local())
        m_boxes[kOrphansIndex] = 0;
    else
        m_boxes[kMovedIndex] = 0;
    for (int i = 0; i < 11; ++i)
        SetExtended(p, kBoxes[i].setting, m_boxes[i] ? L"true" : L"false");
    SetExtended(p, L"html_reportlocation", m_folder);
    AfterExchange();
    if (m_boxes[9] && !CheckFolder())
        return false;
    const int threshold = EditNumber(c.text(kThreshold));
    if (threshold < 1)
        return Refuse(L"Please enter a positive value for the slow downloading threshold.", kThreshold);
    p.slow_threshold = threshold;
    const int perPage = EditNumber(c.text(kProblemsPerPage));
    if (perPage < 1)
        return Refuse(L"Please enter a positive value for the number of problems per page.", kProblemsPerPage);
    SetExtended(p, L"problems_perpage", std::to_wstring(perPage));
    return true;
}

bool CReportsPage::CheckFolder()
{
    if (m_folder.empty())
        return Refuse(L"You must specify a folder where the HTML reports will be created.", kFolder);
    std::wstring folder = Trimmed(m_folder);
    if (!folder.empty() && folder.back() != L'/' && folder.find(L'/') != std::wstring::npos)
        folder += L'/';
    if (!IsValidReportPath(folder))
        return Refuse(L"Please enter a valid path.\n", kFolder);
    const int answer = scanparms::ConfirmFolderCreation(folder, false, [this](const CStdStr& text, unsigned style) {
        return ShowMessage(m_sheet.ui(), text, style);
    });
    if (answer < 0) {
        m_controls.focus(kFolder);
        return false;
    }
    if (answer == 1 && !CreateFolderPath(folder, false, kServedFolderMode))
        return Refuse(L"Unable to create directory in specified location.\n", kFolder);
    // Stored as a folder, so the report generator can append its page names.
    SetExtended(*m_params, L"html_reportlocation", folder);
    return true;
}

void CReportsPage::AfterExchange()
{
    m_controls.enable(kOrphans, local());
    m_controls.enable(kMoved, !local());
}

void CReportsPage::EnableDependents()
{
    auto& c = m_controls;
    c.enable(kThreshold, c.check(kSlowDownloads) != 0);
    const bool generate = c.check(kGenerate) != 0;
    for (int id : {kPathLabel, kFolder, kBrowse})
        c.enable(id, generate);
}

void CReportsPage::OnInitDialog()
{
    UpdateData(false);
    EnableDependents();
    if (m_controls.text(kFolder).empty())
        m_controls.setText(kFolder, kirva::AnsiToWide(kirva::kernel::DataFolder()) + L"/HTML Reports");
}

void CReportsPage::OnCommand(int id, Notify notify)
{
    if (notify != Notify::Clicked)
        return;
    switch (id) {
    case kGenerate:
    case kSlowDownloads:
        EnableDependents();
        break;
    case kBrowse: {
        FileDialogSpec spec;
        spec.folder = true;
        spec.title = L"Please choose the folder where your site HTML reports will be placed.";
        const std::wstring chosen = m_sheet.ui().FileDialog(spec);
        if (!chosen.empty())
            m_controls.setText(kFolder, chosen);
        break;
    }
    default:
        CXparamPage::OnCommand(id, notify);
        break;
    }
}

}  // namespace xparam
