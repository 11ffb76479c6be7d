#include "desktop/CompareSites.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/Ports.h"
#include "desktop/ProgramPaths.h"
#include "desktop/ScanParamsEditing.h"
#include "desktop/TextHelpers.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/TextConv.h"

#include <filesystem>

namespace kirva::desktop {

namespace {

constexpr DWORD kCatG29 = 0x10000000;

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

CCompareSitesDlg::CCompareSitesDlg(IMessageBox* messageBox, IFileDialog* files, IXprmFactory* editors) :
    location(SitesFolder()), m_box(messageBox), m_files(files), m_editors(editors)
{
    baseline.params.setDefaults();
    comparison.params.setDefaults();
}

void CCompareSitesDlg::Say(const char* text)
{
    if (m_box)
        m_box->Show(text, kMbOk | kMbIconExclamation);
}

void CCompareSitesDlg::OnSideButton(Side& side, const char* mapFile)
{
    if (side.isSiteMap) {
        if (const std::string chosen = m_files ? m_files->OpenFile(kMapFilter) : ""; !chosen.empty())
            side.text = chosen;
        return;
    }
    side.params.site_map = AnsiToWide(mapFile);
    EditScanParameters(side.params);
    side.text = WideToAnsi(side.params.start_URI);
}

void CCompareSitesDlg::OnBrowse(const std::string& folder)
{
    if (!folder.empty())
        location = folder;
}

bool CCompareSitesDlg::OnOK()
{
    // The folder is kept without a final separator.
    while (location.size() > 1 && location.back() == '/')
        location.pop_back();
    if (baseline.text.empty()) {
        Say("Please configure a Baseline site.");
        return false;
    }
    if (comparison.text.empty()) {
        Say("Please configure a Comparison site.");
        return false;
    }
    if (baseline.isSiteMap && !FileExists(baseline.text)) {
        Say("The Baseline sitemap no longer exists. Please Reconfigure.");
        return false;
    }
    if (comparison.isSiteMap && !FileExists(comparison.text)) {
        Say("The Comparison sitemap no longer exists. Please Reconfigure.");
        return false;
    }
    std::error_code ec;
    if (location.empty() ||
        (!std::filesystem::is_directory(location, ec) && !std::filesystem::create_directories(location, ec))) {
        Say("Please specify a report location.");
        return false;
    }
    return true;
}

void CCompareSitesDlg::EditScanParameters(CStartupParms2& params)
{
    std::unique_ptr<IXprm2> editor;
    if (!m_editors || FAILED(m_editors->Create(editor)) || !editor)
        return;
    CXTree tree;
    tree.addElement(L"scan_parameters_dialog", L"", L"", true);
    tree.addElement(L"XPRM", L"", L"scan_parameters_dialog", true);
    params.writeXml(tree, L"XPRM");
    CStdStr text;
    tree.getXML(text, false);
    std::wstring xml = text;
    int result = 2;
    if (FAILED(editor->GetXParams2(3, xml, result, L"")) || xml.empty() || result != kXpOk)
        return;
    CXTree answer;
    CStartupParms2 edited;
    if (answer.parse(xml) && ReadStartupParameters(answer, edited))
        params = edited;
}

// ---- the document's phases ----

void KVTLDoc::ResetForComparisonScan(const CStartupParms2& settings)
{
    DeleteContents();
    SetupScanner();
    m_params = settings;
    WriteScanSettingsXML(m_strParamsXmlFile);
    m_bModified = true;
}

void KVTLDoc::OnCompareSites()
{
    CCompareSitesDlg dialog(m_ports.messageBox, m_ports.fileDialog, m_ports.editors);
    if (!m_ports.compareSites || !m_ports.compareSites->Run(dialog))
        return;
    m_strLastHtmlReport.clear();
    m_bComparisonIsSiteMap = dialog.comparison.isSiteMap;
    m_strComparisonFolder = dialog.location;
    if (m_pFrame)
        m_pFrame->SetOperationState(kOpComparison);
    ShowTab(kViewScanParameters);
    if (dialog.baseline.isSiteMap && dialog.comparison.isSiteMap) {
        m_strBaselineMap = dialog.baseline.text;
        m_strComparisonMap = dialog.comparison.text;
        DoComparisonPhase3();
        return;
    }
    if (dialog.baseline.isSiteMap) {
        m_strBaselineMap = dialog.baseline.text;
        ResetForComparisonScan(dialog.comparison.params);
        m_nComparisonPhase = 2;
        m_strSiteMapTarget = WideToAnsi(m_params.site_map);
        m_strComparisonMap = m_strSiteMapTarget;
        OnScanStart();
        return;
    }
    SetStatusText("Scanning Baseline Site.");
    ResetForComparisonScan(dialog.baseline.params);
    m_nComparisonPhase = 1;
    m_strSiteMapTarget = WideToAnsi(m_params.site_map);
    m_strBaselineMap = m_strSiteMapTarget;
    if (dialog.comparison.isSiteMap) {
        m_strComparisonMap = dialog.comparison.text;
    } else {
        m_comparisonParams = dialog.comparison.params;
        // Both scans naming one map would write the second over the first.
        if (m_comparisonParams.site_map == m_params.site_map) {
            std::wstring& map = m_comparisonParams.site_map;
            const auto slash = map.find_last_of(L"/\\");
            const std::size_t name = slash == std::wstring::npos ? 0 : slash + 1;
            map.insert(name, L"compare_");
        }
    }
    OnScanStart();
}

void KVTLDoc::DoComparisonPhase2()
{
    CRunTimeScope scope(kCatG29, L"KVTLDoc::DoComparisonPhase2()");
    if (m_bComparisonIsSiteMap) {
        DoComparisonPhase3();
        return;
    }
    SetStatusText("Scanning Comparison site.");
    const CStartupParms2 settings = m_comparisonParams;
    ResetForComparisonScan(settings);
    m_strSiteMapTarget = WideToAnsi(m_params.site_map);
    m_strComparisonMap = m_strSiteMapTarget;
    m_nComparisonPhase = 2;
    OnScanStart();
    m_progress.Reset(CScanProgressDlg::kThreadList, true);
}

void KVTLDoc::DoComparisonPhase3()
{
    CRunTimeScope scope(kCatG29, L"KVTLDoc::DoComparisonPhase3()");
    SetStatusText("Generating Comparison Report.");
    m_nComparisonPhase = 3;
    GenerateComparisonReport(m_strBaselineMap, m_strComparisonMap, m_strComparisonFolder);
    SetStatusText("Done.");
}

}  // namespace kirva::desktop
