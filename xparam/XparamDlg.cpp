#include "xparam/XparamDlg.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "xparam/CorviskScripts.h"
#include "xparam/SentrelsPage.h"
#include "xparam/ExcludePage.h"
#include "xparam/ExtensionsPage.h"
#include "xparam/PluginConfigPage.h"
#include "xparam/ProxyPage.h"
#include "xparam/SettingsPage.h"
#include "xparam/URLPage.h"
#include "xparam/XparamApp.h"
#include "xparam/XprmInterfaces.h"

namespace xparam {

namespace {

constexpr const wchar_t* kTipsKey = L"software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0\\Scan Parameters Dialog Options";

constexpr PageInfo kPages[kPageCount] = {
    {PageSlot::Url, 107, L"URL", 203},
    {PageSlot::Settings, 203, L"Settings", 212},
    {PageSlot::Plugins, 148, L"Plug-ins", 239},
    {PageSlot::Reports, 214, L"Reports", 215},
    {PageSlot::Excludes, 229, L"Excludes", 205},
    {PageSlot::Sentrels, 236, L"Sentrels", 238},
    {PageSlot::Corvisk, 401, L"Corvisk", 235},
    {PageSlot::Servers, 226, L"Servers", 210},
    {PageSlot::Realms, 208, L"Realms", 209},
    {PageSlot::SessionIds, 210, L"Session IDs", 211},
    {PageSlot::Extensions, 206, L"Extensions", 206},
    {PageSlot::Proxy, 204, L"Proxy", 208},
    {PageSlot::Ftp, 217, L"FTP", 218},
};

// The order in which a confirmation asks the open pages for their values.
constexpr PageSlot kSavingOrder[] = {PageSlot::Extensions, PageSlot::Proxy,    PageSlot::Realms,  PageSlot::SessionIds,
                                     PageSlot::Settings,   PageSlot::Url,      PageSlot::Excludes, PageSlot::Servers,
                                     PageSlot::Ftp,        PageSlot::Reports,  PageSlot::Sentrels, PageSlot::Plugins,
                                     PageSlot::Corvisk};

std::unique_ptr<CXparamPage> StandardPageFactory(PageSlot slot, XparamDlg& sheet, CStartupParms2& params)
{
    switch (slot) {
    case PageSlot::Url:
        return std::make_unique<CURLPage>(sheet, params);
    case PageSlot::Settings:
        return std::make_unique<CSettingsPage>(sheet, params);
    case PageSlot::Sentrels:
        return std::make_unique<CSentrelsPage>(sheet, params);
    case PageSlot::Corvisk:
        return std::make_unique<CCorviskScripts>(sheet, params);
    case PageSlot::Plugins:
        return std::make_unique<CPluginConfigPage>(sheet, params);
    case PageSlot::Excludes:
        return std::make_unique<CExclude2Page>(sheet, params);
    case PageSlot::Extensions:
        return std::make_unique<CHTMLExtensionsPage>(sheet, params);
    case PageSlot::Proxy:
        return std::make_unique<CProxyPage>(sheet, params);
    default: {
        const PageInfo& info = StandardPage(slot);
        return std::make_unique<CPendingPage>(info.dialogId, info.caption, sheet, params);
    }
    }
}

}  // namespace

const PageInfo& StandardPage(PageSlot slot) { return kPages[static_cast<int>(slot)]; }

int TipResourceOf(int dialogId)
{
    for (const PageInfo& info : kPages)
        if (info.dialogId == dialogId)
            return info.tipResource;
    return dialogId == 211 ? 204 : 213;
}

XparamDlg::XparamDlg(const std::wstring& document, int flags, const std::wstring& selectedPage)
    : m_document(document), m_flags(flags), m_selectedPage(selectedPage), m_pageFactory(&StandardPageFactory)
{
    m_params.setDefaults();
    m_controls.add(sheet_id::kOk, ControlKind::Button, L"OK");
    m_controls.add(sheet_id::kCancel, ControlKind::Button, L"Cancel");
    m_controls.add(sheet_id::kStart, ControlKind::Button, L"Sta&rt");
    m_controls.add(sheet_id::kSetAsDefault, ControlKind::CheckBox, L"Set as &default");
    m_controls.add(sheet_id::kShowAtStartup, ControlKind::CheckBox, L"Show at startu&p").visible = false;
    m_controls.add(sheet_id::kTipsButton, ControlKind::Button, L"Show/Hide Tips");
    m_controls.add(sheet_id::kTips, ControlKind::RichText);

    if (!m_document.empty()) {
        m_tree.parse(m_document);
        if (const CXTreeNode* startup = m_tree.findFirst(L"startup_parameters")) {
            CXTree settings;
            m_tree.copySubtree(startup, settings);
            m_params.readXml(settings);
        } else {
            m_params.readXml(m_tree);  // logs the missing version and keeps the defaults
        }
        m_params.resolveStartLocation();
        m_params.parse_orphans = true;
        if (m_params.home_page_type == 2) {
            m_localSite = 1;
        } else {
            if (m_params.home_page_type != 1)
                m_params.home_page_type = 1;
            m_localSite = 0;
        }
    }
    m_localAtArrangement = m_localSite;
    m_showAtStartup = 1;
}

XparamDlg::~XparamDlg() = default;

void XparamDlg::SetPorts(IUiServices& ui, IPoster& poster)
{
    m_ui = &ui;
    m_poster = &poster;
}

CURLPage* XparamDlg::urlPage() { return dynamic_cast<CURLPage*>(page(PageSlot::Url)); }
CSettingsPage* XparamDlg::settingsPage() { return dynamic_cast<CSettingsPage*>(page(PageSlot::Settings)); }

bool XparamDlg::OnInitDialog()
{
    int first = 0;
    try {
        CRegistry tipsKey(kTipsKey, kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_CURRENT_USER);
        DWORD tips = 1;
        m_tipsShown = !tipsKey.queryDword(L"tips", tips) || tips != 0;

        if (m_flags & xprm_flags::kHideShowAtStartup)
            m_controls.show(sheet_id::kShowAtStartup, false);
        if (m_flags & xprm_flags::kHideStart)
            m_controls.show(sheet_id::kStart, false);
        if (m_flags & xprm_flags::kMeridalName)
            SetAppName(kMeridalName);

        // The pages read preferences from the local file, never the database.
        kvtprefs::setNoDatabase();
        for (int i = 0; i < kPageCount; ++i)
            m_pages[i] = m_pageFactory(static_cast<PageSlot>(i), *this, m_params);

        if ((m_flags & xprm_flags::kLockSite) && urlPage())
            urlPage()->SetSiteLocked(true);
        ArrangePages();
        if ((m_flags & xprm_flags::kShowImport) && urlPage())
            urlPage()->SetImportShown(true);

        if (m_flags & xprm_flags::kSentrelPage) {
            first = 5;
        } else if (m_flags & xprm_flags::kCorviskPage) {
            if (CXparamPage* corvisk = page(PageSlot::Corvisk))
                corvisk->SetSelectedPage(m_selectedPage);
            first = 6;
        }
        if (first >= pageCount())
            first = 0;
        SetActivePage(first);
        ApplyTipsState();
    } catch (const std::exception&) {
        CKirvaRunTime::Fatal(L"Exception thrown in:\nFile %s\nLine %d", L"XparamDlg", __LINE__);
        EndDialog(xprm_result::kFailed);
        return false;
    } catch (...) {
        CKirvaRunTime::Fatal(L"Exception thrown in:\nFile %s\nLine %d", L"XparamDlg", __LINE__);
        EndDialog(xprm_result::kFailed);
        return false;
    }
    m_defaultButton = sheet_id::kStart;
    m_controls.setCheck(sheet_id::kShowAtStartup, m_showAtStartup);
    NotifyView(true);
    return true;
}

void XparamDlg::ArrangePages()
{
    for (auto it = m_arranged.rbegin(); it != m_arranged.rend(); ++it)
        (*it)->DestroyWindow();
    m_arranged.clear();
    m_active = -1;
    for (int i = 0; i < kPageCount; ++i) {
        const auto slot = static_cast<PageSlot>(i);
        if (slot == PageSlot::Corvisk && m_params.home_page_type == 2)
            continue;
        if ((slot == PageSlot::Servers || slot == PageSlot::Realms || slot == PageSlot::SessionIds) && m_localSite)
            continue;
        if (m_pages[i])
            m_arranged.push_back(m_pages[i].get());
    }
}

std::vector<std::wstring> XparamDlg::pageCaptions() const
{
    std::vector<std::wstring> captions;
    for (const CXparamPage* p : m_arranged)
        captions.push_back(p->caption());
    return captions;
}

bool XparamDlg::SetActivePage(int position)
{
    if (position < 0 || position >= pageCount())
        return false;
    if (position == m_active)
        return true;
    if (CXparamPage* leaving = activePage(); leaving && leaving->hasWindow() && !leaving->OnKillActive()) {
        NotifyView(false);
        return false;
    }
    m_active = position;
    m_arranged[position]->Show();
    NotifyView(false);
    return true;
}

void XparamDlg::PostMessage(unsigned message, int wParam)
{
    if (m_poster)
        m_poster->Post([this, message, wParam] { OnMessage(message, wParam); });
}

void XparamDlg::PostCall(std::function<void()> call)
{
    if (m_poster)
        m_poster->Post([this, call = std::move(call)] {
            if (m_ended)
                return;
            call();
            NotifyView(false);
        });
}

void XparamDlg::OnMessage(unsigned message, int wParam)
{
    if (m_ended)
        return;
    if (message == kMsgPageActivated) {
        ShowTip(wParam);
    } else if (message == kMsgSiteKindChanged && m_localSite != m_localAtArrangement) {
        m_localAtArrangement = m_localSite;
        m_params.case_sensitive = !m_localSite;
        // Removing the pages would make the URL page save: it does so first,
        // so the arrangement sees the new site kind.
        if (CURLPage* url = urlPage(); url && url->hasWindow())
            url->UpdateData(true);
        ArrangePages();
        SetActivePage(0);
        NotifyView(true);
    }
}

void XparamDlg::ShowTip(int dialogId)
{
    m_tipResource = TipResourceOf(dialogId);
    m_tipText = TipDocument(m_tipResource);
    m_controls.setText(sheet_id::kTips, m_tipText);
    NotifyView(false);
}

void XparamDlg::ApplyTipsState()
{
    m_controls.show(sheet_id::kTips, m_tipsShown);
    m_controls.at(sheet_id::kTipsButton).caption = m_tipsShown ? L"&Hide Tips <<" : L"S&how Tips >>";
    NotifyView(false);
}

void XparamDlg::OnShowHideTips()
{
    m_tipsShown = !m_tipsShown;
    CRegistry tipsKey(kTipsKey, kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_CURRENT_USER);
    tipsKey.setDword(L"tips", m_tipsShown ? 1 : 0);
    ApplyTipsState();
}

void XparamDlg::OnCommand(int id)
{
    switch (id) {
    case sheet_id::kOk:
        OnOK();
        break;
    case sheet_id::kCancel:
        OnCancel();
        break;
    case sheet_id::kStart:
        OnStart();
        break;
    case sheet_id::kTipsButton:
        OnShowHideTips();
        break;
    default:
        break;
    }
}

bool XparamDlg::SaveAllPages()
{
    m_showAtStartup = m_controls.check(sheet_id::kShowAtStartup);
    m_allPagesValid = 1;
    for (PageSlot slot : kSavingOrder) {
        CXparamPage* p = page(slot);
        if (p && p->hasWindow() && m_allPagesValid && !p->UpdateData(true))
            m_allPagesValid = 0;
    }
    return m_allPagesValid != 0;
}

bool XparamDlg::CollectOutput()
{
    if (!SaveAllPages()) {
        NotifyView(false);
        return false;
    }
    m_tree.clear();
    m_tree.addElement(L"scan_parameters_dialog", L"", L"", true);
    m_tree.addElement(L"show_at_startup", std::to_wstring(m_showAtStartup), L"scan_parameters_dialog", true);
    m_tree.addElement(L"set_as_default", m_controls.check(sheet_id::kSetAsDefault) ? L"1" : L"0",
                      L"scan_parameters_dialog", true);
    m_tree.addElement(L"XPRM", L"", L"scan_parameters_dialog", true);
    if (CXparamPage* servers = page(PageSlot::Servers))
        servers->CommitToSettings();
    // No Corvisk scripts are kept for a local site.
    if (m_params.home_page_type == 2)
        if (CXTreeNode* scripts = CXTree::findChild(m_params.extended_settings.root(), L"CCorviskScripts"))
            m_params.extended_settings.unlinkNode(scripts);
    m_params.writeXml(m_tree, L"XPRM");
    CStdStr text;
    m_tree.getXML(text, false);
    m_document = text;
    return true;
}

void XparamDlg::OnOK()
{
    if (CollectOutput())
        EndDialog(xprm_result::kOk);
}

void XparamDlg::OnStart()
{
    if (!m_controls.at(sheet_id::kStart).visible)
        return;
    if (CollectOutput())
        EndDialog(xprm_result::kStart);
}

void XparamDlg::OnCancel() { EndDialog(xprm_result::kCancel); }

void XparamDlg::EndDialog(int result)
{
    if (m_ended)
        return;
    m_ended = true;
    m_result = result;
    NotifyView(false);
}

void XparamDlg::ReloadPages()
{
    for (CXparamPage* p : m_arranged)
        if (p->hasWindow())
            p->UpdateData(false);
    NotifyView(false);
}

void XparamDlg::NotifyView(bool pagesChanged)
{
    if (viewChanged)
        viewChanged(pagesChanged);
}

// The page conventions.

CXparamPage::CXparamPage(int dialogId, std::wstring caption, XparamDlg& sheet, CStartupParms2& params)
    : m_sheet(sheet), m_params(&params), m_dialogId(dialogId), m_caption(std::move(caption))
{
}

void CXparamPage::Show()
{
    if (!m_hasWindow) {
        m_hasWindow = true;
        OnInitDialog();
    } else {
        UpdateData(false);
    }
    m_sheet.PostMessage(kMsgPageActivated, m_dialogId);
}

void CXparamPage::OnCommand(int id, Notify notify)
{
    if (id == 9 && notify == Notify::Clicked)
        OpenHelp();
}

bool CXparamPage::Refuse(const std::wstring& text, int focusId)
{
    ShowMessage(m_sheet.ui(), text, kMbIconExclamation);
    m_controls.focus(focusId);
    return false;
}

void CXparamPage::OpenHelp() { m_sheet.ui().Help(kHelpContextBase + static_cast<unsigned long>(m_dialogId)); }

CPendingPage::CPendingPage(int dialogId, std::wstring caption, XparamDlg& sheet, CStartupParms2& params)
    : CXparamPage(dialogId, std::move(caption), sheet, params)
{
}

}  // namespace xparam
