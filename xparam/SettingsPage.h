// The Settings page: the crawler's switches (external links, case
// sensitivity, robots.txt, form actions, option values of one selection
// list), the robots.txt agent name, the number of connections and the hidden
// slow-download threshold. A local site (the sheet's local-site flag) has no
// robots.txt and may parse orphans.
#pragma once

#include "xparam/XparamPage.h"

namespace xparam {

namespace settings_id {
constexpr int kExternalLinks = 355;
constexpr int kHonorRobots = 358;
constexpr int kCaseSensitive = 1259;
constexpr int kParseOrphans = 368;
constexpr int kFormAction = 362;
constexpr int kOptionValue = 294;
constexpr int kSelectLabel = 297;
constexpr int kSelectQuote = 298;
constexpr int kSelectName = 42;
constexpr int kOnchangeLabel = 299;
constexpr int kOnchangeEnd = 300;
constexpr int kSelectOnchange = 43;
constexpr int kRobotsAgent = 320;
constexpr int kConnections = 212;
constexpr int kSlowLabel = 352;
constexpr int kSlowThreshold = 221;
constexpr int kSecondsLabel = 353;  // a static without an id of its own
constexpr int kHelp = 9;
}  // namespace settings_id

inline constexpr const wchar_t* kEngineAgentName = L"KIRVA Scanning Engine";

class CSettingsPage final : public CXparamPage
{
public:
    CSettingsPage(XparamDlg& sheet, CStartupParms2& params);
    void OnCommand(int id, Notify notify) override;

protected:
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;

private:
    void AfterExchange();
    bool local() const;

    int m_bExternalLinks = 0;
    int m_bCaseSensitive = 0;
    int m_bHonorRobots = 0;
    int m_bParseOrphans = 0;
    int m_bFormAction = 0;
    int m_bOptionValue = 0;
};

}  // namespace xparam
