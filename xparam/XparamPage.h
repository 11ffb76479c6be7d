// One page of the "Scan Parameters" sheet: built with the sheet's one
// startup-parameters object, which it edits in its data exchange. Its window
// exists only once the page has been shown; an arrangement of the sheet
// destroys every page window.
#pragma once

#include "xparam/DialogModel.h"

#include <string>

class CStartupParms2;

namespace xparam {

class XparamDlg;

class CXparamPage
{
public:
    CXparamPage(int dialogId, std::wstring caption, XparamDlg& sheet, CStartupParms2& params);
    virtual ~CXparamPage() = default;
    CXparamPage(const CXparamPage&) = delete;
    CXparamPage& operator=(const CXparamPage&) = delete;

    int dialogId() const { return m_dialogId; }
    const std::wstring& caption() const { return m_caption; }
    DialogModel& controls() { return m_controls; }
    const DialogModel& controls() const { return m_controls; }

    bool hasWindow() const { return m_hasWindow; }
    // The page's window is made the first time it is shown (its
    // initialisation runs then); each showing reloads it and tells the sheet.
    void Show();
    void DestroyWindow() { m_hasWindow = false; }
    // The page is being left (or the sheet confirmed): save and check its
    // values; false keeps the page open.
    virtual bool OnKillActive() { return UpdateData(true); }
    // The data exchange: towards the controls (false) or back (true); false
    // when a value was refused.
    bool UpdateData(bool save) { return DoDataExchange(save); }

    // The user acted on a control (the control model holds its new value).
    virtual void OnCommand(int id, Notify notify);

    // The selected-page text of flag 0x1000 (the Corvisk scripts page uses it).
    virtual void SetSelectedPage(const std::wstring& text) { m_selectedPage = text; }
    const std::wstring& selectedPage() const { return m_selectedPage; }
    // Called on a confirmed sheet before the settings are written (the Servers
    // page commits its working list there).
    virtual void CommitToSettings() {}
    // The sheet's settings were replaced as a whole (an import): a page that
    // keeps a working copy of them drops it.
    virtual void OnSettingsReplaced() {}

protected:
    virtual void OnInitDialog() { UpdateData(false); }
    virtual bool DoDataExchange(bool save) = 0;
    // Shows a message and puts the focus on the control; always false.
    bool Refuse(const std::wstring& text, int focusId);
    void OpenHelp();

    XparamDlg& m_sheet;
    CStartupParms2* m_params;
    DialogModel m_controls;

private:
    int m_dialogId;
    std::wstring m_caption;
    bool m_hasWindow = false;
    std::wstring m_selectedPage;
};

// A page that a later part of the editor fills: it stands at its position,
// shows its caption and changes nothing.
class CPendingPage final : public CXparamPage
{
public:
    CPendingPage(int dialogId, std::wstring caption, XparamDlg& sheet, CStartupParms2& params);

protected:
    bool DoDataExchange(bool) override { return true; }
};

}  // namespace xparam
