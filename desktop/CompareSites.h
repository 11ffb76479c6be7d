// The Compare Sites dialog's rules: the two sides (a saved site map, or a
// scan to run with settings of its own) and the report folder, checked
// before the dialog may end with OK. The Qt dialog draws them.
#pragma once

#include "common/startup/StartupParms2.h"

#include <functional>
#include <string>

namespace kirva::desktop {

class IFileDialog;
class IMessageBox;
class IXprmFactory;

class CCompareSitesDlg
{
public:
    CCompareSitesDlg(IMessageBox* messageBox, IFileDialog* files, IXprmFactory* editors);

    struct Side
    {
        bool isSiteMap = true;
        std::string text;  // the site-map path, or the start URL of the settings
        CStartupParms2 params;
    };
    Side baseline, comparison;
    std::string location;

    // A checked side edits its map path ("Browse..."); an unchecked one its
    // settings ("Select..."), whose start URL the edit shows, disabled.
    static const char* ButtonText(const Side& side) { return side.isSiteMap ? "Browse..." : "Select..."; }
    static bool EditEnabled(const Side& side) { return side.isSiteMap; }

    void OnBaselineButton() { OnSideButton(baseline, "baseline.xkvt"); }
    void OnComparisonButton() { OnSideButton(comparison, "comparision.xkvt"); }
    // The folder browser's choice (empty: cancelled).
    void OnBrowse(const std::string& folder);
    // True when the dialog may end with OK; otherwise a box said why.
    bool OnOK();
    // One side's settings through the scan-parameters editor; unchanged
    // unless it answers OK with a text.
    void EditScanParameters(CStartupParms2& params);

    static constexpr const char* kBrowseTitle =
        "Please choose the folder where your comparison HTML reports will be placed.";
    static constexpr const char* kMapFilter = "KVT SiteMaps (*.xkvt)|*.xkvt||";

private:
    void OnSideButton(Side& side, const char* mapFile);
    void Say(const char* text);
    IMessageBox* m_box;
    IFileDialog* m_files;
    IXprmFactory* m_editors;
};

// The dialog on screen: true when it ended with OK.
class ICompareSitesDialog
{
public:
    virtual ~ICompareSitesDialog() = default;
    virtual bool Run(CCompareSitesDlg& dialog) = 0;
};

}  // namespace kirva::desktop
