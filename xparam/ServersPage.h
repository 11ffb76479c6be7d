// The Servers page: the server names (host names or regular expressions over
// them) that count as the site. It edits a working copy of the list, which
// goes back to the settings only when the sheet is confirmed, and only when
// the page changed it.
#pragma once

#include "common/startup/StartupParmLists.h"
#include "xparam/XparamPage.h"

namespace xparam {

namespace servers_id {
constexpr int kPatternType = 1008;
constexpr int kOptions = 330;
constexpr int kServer = 39;
constexpr int kList = 236;
constexpr int kAdd = 336;
constexpr int kEdit = 334;
constexpr int kRemove = 335;
constexpr int kHelp = 9;
}  // namespace servers_id

class CServersPage2 final : public CXparamPage
{
public:
    CServersPage2(XparamDlg& sheet, CStartupParms2& params);
    void OnCommand(int id, Notify notify) override;
    void CommitToSettings() override;
    void OnSettingsReplaced() override;

    // The regular-expression options of the entry being typed.
    DWORD* flagWord() { return &m_flags; }
    const MatchPatternList& working() const { return m_working; }

protected:
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;

private:
    void OnAdd();
    // Edit (true) or Remove of the selected line.
    void TakeSelected(bool edit);
    void UpdateOptionButton();

    MatchPatternList m_working;
    DWORD m_flags = 0;
    int m_type = 0;
    bool m_changed = false;
    std::wstring m_server;
};

}  // namespace xparam
