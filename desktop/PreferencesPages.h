// The four pages of the "Preferences" sheet without their windows: what each
// page loads, which field it refuses first, and what it writes. The sheet
// checks every page before it saves any, so a refusal saves nothing.
#pragma once

#include "desktop/ProgramSettings.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

class CXTree;

namespace kirva::desktop {

// Page numbers, in the sheet's order.
enum PreferencesPage : int {
    kPrefsGeneralPage = 0,
    kPrefsViewOptions = 1,
    kPrefsFileLocationsPage = 2,
    kPrefsMessagesPage = 3,
};

// A page's refusal: the control to put the focus on and the text to show.
struct PrefsRefusal
{
    int page = 0;
    int control = 0;
    std::string message;
};

// The GLOBAL component preferences of the scans database, where the proxy
// detection level lives.
class IGlobalPreferences
{
public:
    virtual ~IGlobalPreferences() = default;
    virtual bool Reachable() = 0;
    virtual bool Read(CXTree& tree) = 0;
    virtual bool Write(const CXTree& tree) = 0;
};
// The database's own (through the component-preferences accessor).
IGlobalPreferences& DatabaseGlobalPreferences();

class CDlgPrefGeneral
{
public:
    static constexpr int kIdShowWelcome = 1224;
    static constexpr int kIdIntegratedBrowser = 1260;
    static constexpr int kIdIntegratedReports = 1263;
    static constexpr int kIdProxyLevel = 1456;

    explicit CDlgPrefGeneral(IGlobalPreferences* global) : m_global(global) {}
    void OnInitDialog();
    // Writes the page; the text of a failure to show (empty: none). The
    // check boxes are written whatever the database said.
    std::string OnApply();

    bool showWelcome = false;
    bool useIntegratedBrowser = true;
    bool useIntegratedBrowserForReports = true;
    int proxyLevel = 1;
    bool modified = false;
    // The main window follows the browser choice at once.
    std::function<void(bool)> setIntegratedBrowser;

private:
    IGlobalPreferences* m_global;
};

class CDlgPrefViewOptions
{
public:
    // Controls in field order: Template, Images, Path and Name, Settings and
    // Properties style sheets.
    static constexpr std::array<int, 5> kFieldIds = {1010, 1011, 1012, 1045, 1048};

    // `field` the one to focus (0 to 4).
    void OnInitDialog(int field = 0);
    std::optional<PrefsRefusal> Validate() const;
    // Writes the report options (and the open document's copy, when given).
    bool OnApply(ReportOptions* documentCopy);

    std::array<std::string, 5> values;
    int focusField = 0;
    bool modified = false;

private:
    ReportOptions m_read;
};

class CDlgPrefFileLocations
{
public:
    static constexpr int kIdUseDefaultHtml = 1380;
    static constexpr int kIdUseDefaultImage = 1381;
    static constexpr int kIdUseMapi = 1383;
    static constexpr int kIdMailReaderRadio = 1384;
    static constexpr int kIdHtmlEditor = 1385;
    static constexpr int kIdImageEditor = 1386;
    static constexpr int kIdMailReader = 1387;
    static constexpr const char* kProgramFilter = "Program Files(*.exe)|*.exe|All files (*.*)|*.*||";

    void OnInitDialog();
    bool HtmlEditorEnabled() const { return !useDefaultHtmlEditor; }
    bool ImageEditorEnabled() const { return !useDefaultImageEditor; }
    bool MailReaderEnabled() const { return !useMapi; }
    std::optional<PrefsRefusal> Validate() const;
    bool OnApply();

    bool useDefaultHtmlEditor = true;
    std::string htmlEditor;
    bool useDefaultImageEditor = true;
    std::string imageEditor;
    bool useMapi = true;
    std::string mailReader;
    bool modified = false;
};

class CDlgPrefMessages
{
public:
    static constexpr int kIdStopWarning = 1389;
    static constexpr int kIdReportWarning = 1390;

    void OnInitDialog();
    bool OnApply();

    bool stopWarning = true;
    bool stopGenerateReportWarning = true;
    bool modified = false;
};

// The sheet: its four pages, loaded together, checked in page order and
// saved only when none refuses.
class CPreferencesSheet
{
public:
    static constexpr const char* kCaption = "Preferences";

    explicit CPreferencesSheet(IGlobalPreferences* global) : general(global) {}
    void Load(int page, int field);
    // The first refusal of any page (nothing written), else every page is
    // written and the result carries the General page's warning, if any.
    std::optional<PrefsRefusal> Apply(ReportOptions* documentCopy);
    // The General page's warning of the last Apply ("" when none).
    const std::string& Warning() const { return m_warning; }

    int startPage = 0;
    CDlgPrefGeneral general;
    CDlgPrefViewOptions viewOptions;
    CDlgPrefFileLocations fileLocations;
    CDlgPrefMessages messages;

private:
    std::string m_warning;
};

}  // namespace kirva::desktop
