// The "Scan Parameters" sheet: one startup-parameters object for the session,
// its pages on a page host that asks the page being left to save, the tips
// pane for the active page, the re-arrangement when the site changes between
// a web address and a local folder, and the output document on OK or Start.
#pragma once

#include "common/startup/StartupParms2.h"
#include "common/xtree/XTree.h"
#include "xparam/DialogModel.h"
#include "xparam/XparamPage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xparam {

class CURLPage;
class CSettingsPage;

// The dialog's own controls.
namespace sheet_id {
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kStart = 261;
constexpr int kSetAsDefault = 256;
constexpr int kShowAtStartup = 254;
constexpr int kTipsButton = 258;
constexpr int kTips = 255;
}  // namespace sheet_id

// Messages the pages post to the sheet.
constexpr unsigned kMsgPageActivated = 2557;  // wParam: the page's dialog id
constexpr unsigned kMsgSiteKindChanged = 2558;

// The thirteen pages in their standard order.
enum class PageSlot {
    Url, Settings, Plugins, Reports, Excludes, Sentrels, Corvisk, Servers, Realms, SessionIds, Extensions, Proxy, Ftp
};
constexpr int kPageCount = 13;
struct PageInfo
{
    PageSlot slot;
    int dialogId;
    const wchar_t* caption;
    int tipResource;
};
const PageInfo& StandardPage(PageSlot slot);
// The tip resource of a page's dialog id (the Aliases page 211 gives 204,
// any other id 213).
int TipResourceOf(int dialogId);

class XparamDlg
{
public:
    // Makes the page of a slot; the standard pages unless a test or a later
    // part puts its own in.
    using PageFactory = std::function<std::unique_ptr<CXparamPage>(PageSlot, XparamDlg&, CStartupParms2&)>;

    XparamDlg(const std::wstring& document, int flags, const std::wstring& selectedPage);
    ~XparamDlg();
    XparamDlg(const XparamDlg&) = delete;
    XparamDlg& operator=(const XparamDlg&) = delete;

    void SetPorts(IUiServices& ui, IPoster& poster);
    void SetPageFactory(PageFactory factory) { m_pageFactory = std::move(factory); }
    IUiServices& ui() { return *m_ui; }

    // The dialog's start-up; false when it failed and ended with 3.
    bool OnInitDialog();

    // The page host.
    int pageCount() const { return static_cast<int>(m_arranged.size()); }
    CXparamPage& pageAt(int position) { return *m_arranged.at(position); }
    int activePosition() const { return m_active; }
    CXparamPage* activePage() { return m_active >= 0 ? m_arranged.at(m_active) : nullptr; }
    // Shows the page at a position; false (the active page stays) when the
    // page being left refuses its values.
    bool SetActivePage(int position);
    std::vector<std::wstring> pageCaptions() const;
    CXparamPage* page(PageSlot slot) { return m_pages[static_cast<int>(slot)].get(); }
    CURLPage* urlPage();
    CSettingsPage* settingsPage();

    // Posts a message from a page; it runs after the current handler.
    void PostMessage(unsigned message, int wParam);
    // Posts a call of a page (from any thread); the view is told after it ran.
    void PostCall(std::function<void()> call);
    void OnMessage(unsigned message, int wParam);

    // The dialog's buttons and closing.
    void OnCommand(int id);
    void OnOK();
    void OnStart();
    void OnCancel();
    void OnShowHideTips();
    // The Enter key: the default button's command.
    void OnDefaultCommand() { OnCommand(m_defaultButton); }
    int defaultButton() const { return m_defaultButton; }

    bool ended() const { return m_ended; }
    int result() const { return m_result; }
    // The input before a confirmation, the output document after one.
    const std::wstring& document() const { return m_document; }

    DialogModel& controls() { return m_controls; }
    CStartupParms2& params() { return m_params; }
    int flags() const { return m_flags; }
    int localSite() const { return m_localSite; }
    void SetLocalSite(int local) { m_localSite = local; }
    bool tipsShown() const { return m_tipsShown; }
    // The rich text of the tip shown now.
    const std::wstring& tipText() const { return m_tipText; }
    int tipResource() const { return m_tipResource; }
    // Reloads every open page from the settings (after an import).
    void ReloadPages();

    // Told after anything the widgets show has changed: the page list (true)
    // or only values, enabling, the tip or the size.
    std::function<void(bool pagesChanged)> viewChanged;

private:
    void ArrangePages();
    bool CollectOutput();
    bool SaveAllPages();
    void EndDialog(int result);
    void ShowTip(int dialogId);
    void ApplyTipsState();
    void NotifyView(bool pagesChanged);

    std::wstring m_document;
    int m_flags;
    std::wstring m_selectedPage;
    int m_showAtStartup = 1;
    int m_localSite = 0;
    int m_localAtArrangement = 0;
    CXTree m_tree;
    CStartupParms2 m_params;
    std::unique_ptr<CXparamPage> m_pages[kPageCount];
    std::vector<CXparamPage*> m_arranged;
    int m_active = -1;
    int m_allPagesValid = 1;
    bool m_tipsShown = true;
    std::wstring m_tipText;
    int m_tipResource = 0;
    int m_defaultButton = sheet_id::kOk;
    DialogModel m_controls;
    bool m_ended = false;
    int m_result = 0;
    IUiServices* m_ui = nullptr;
    IPoster* m_poster = nullptr;
    PageFactory m_pageFactory;
};

}  // namespace xparam
