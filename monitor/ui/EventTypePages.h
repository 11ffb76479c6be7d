// The event editor's first page, "Select Sites and Event Type": the event's
// name, its type and, in one sub-page per type, what the type needs (the site
// to check, the site to analyse with its scan settings, the two sites to
// compare and their report folder, the program to launch). The rules of each
// page sit in a plain class over CEventInfo; the Qt classes only show them.
#pragma once

#include "monitor/ui/EventPages.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;

namespace kirva::monitor::ui {

inline constexpr const char* kTextEnterEventName = "Please enter a name for this event";
inline constexpr const char* kTextNameExists =
    "The event with the same name already exists. Please select another name.";
inline constexpr const char* kTextNameQuotes = "Event names cannot contain quotes. Please enter another name.";
inline constexpr const char* kTextEnterSiteUrl = "Please enter a value for Site URL.";
inline constexpr const char* kTextSelectSiteToAnalyze = "Please select a site to analyze.";
inline constexpr const char* kTextSelectBothSites = "Please select both Baseline and Comparison Sites.";
inline constexpr const char* kTextSitesSame = "The baseline and comparison sites cannot be the same.";
inline constexpr const char* kTextFileMissing = "File %s does not exist.";
inline constexpr const char* kTextNeedReportFolder =
    "You must specify a folder where the Comparison HTML reports will be created.";
inline constexpr const char* kTextReportFolderInvalid =
    "The directory that you specified for creating the HTML reports is not valid.  Please enter a valid path.";
inline constexpr const char* kTextCreateFolder =
    "The Folder:\n\n%s\n\ndoes not exist.  Do you want the folder to be created?";
inline constexpr const char* kTextCannotCreateFolder =
    "KIRVA Tarnoc was unable to create folder %s. Please enter another path.";
inline constexpr const char* kTextBaselineNotMarkedMap =
    "If you want to specify a site map as basline site, you have to check corresponding \"Site map\" check box.";
inline constexpr const char* kTextBaselineNotAMap =
    "The \"Site map\" option is checked for your baseline site. Please select a site map (.kvt) file.\n";
inline constexpr const char* kTextComparisonNotMarkedMap =
    "If you want to specify a site map as  the comparison site, you have to check corresponding \"Site map\" "
    "check box.";
inline constexpr const char* kTextComparisonNotAMap =
    "The \"Site map\" option is checked for your comparison site. Please select a site map (.kvt) file.\n";
inline constexpr const char* kTextChooseCompareFolder =
    "Please choose the folder where your comparison HTML reports will be placed.";
inline constexpr const char* kTextEnterApplicationPath = "Please enter a value for Application Path.";
inline constexpr const char* kTextInvalidApplicationPath = "Invalid Application Path";

// The outcome of a page's save: passed, refused with a message, or kept
// open without one (the user answered a question that way).
struct PageCheck
{
    std::string message;
    UINT icon = desktop::kMbIconExclamation;
    std::string field;  // object name of the control that gets the focus
    bool kept = false;
    bool ok() const { return message.empty() && !kept; }
    static PageCheck Passed() { return {}; }
    static PageCheck Refused(std::string text, std::string control, UINT icon = desktop::kMbIconExclamation)
    {
        PageCheck check;
        check.message = std::move(text);
        check.field = std::move(control);
        check.icon = icon;
        return check;
    }
};

// "%s" of a message filled with one text.
std::string FormatPageText(const char* format, const std::string& text);
// Without blanks, tabs and line ends at either end.
std::string TrimmedText(const std::string& text);
// True when the text ends in ".xkvt" in any letter case.
bool IsSiteMapName(const std::string& text);

class ServerSiteRules
{
public:
    // The main program's URL history, web addresses only, in its order.
    static std::vector<std::string> HistoryUrls();
    // The site shown: the event's, unless that is not a web address of an
    // event of another type (a local folder or a site map to analyse).
    static std::string Load(const CEventInfo& event);
    // Writes the site URL: scheme and host lower-cased, "/" for "\", and
    // "http://" in front of a text without a web scheme.
    static PageCheck Save(const std::string& text, CEventInfo& event);
};

struct AnalyzeSiteState
{
    CEventSite site;
    std::int32_t htmlReports = 0;
    std::string reportFolder;
    std::string reportFolderCopy;
};

class AnalyzeSiteRules
{
public:
    static AnalyzeSiteState Load(const CEventInfo& event);
    // "Select...": the site's settings through `edit`; the start address,
    // the HTML report choice and folder come back from them.
    static void Select(AnalyzeSiteState& state, const std::function<bool(CStartupParms2&)>& edit);
    static PageCheck Save(const AnalyzeSiteState& state, CEventInfo& event);
};

struct CompareSide
{
    CEventSite site;         // the text shown and the side's settings
    std::string storedSite;  // as the event had it
    bool siteMap = false;
};

struct CompareSitesState
{
    CompareSide baseline;
    CompareSide comparison;
    std::string folder;
};

class CompareSitesRules
{
public:
    // `defaultFolder`: the folder an event without one starts with.
    static CompareSitesState Load(const CEventInfo& event, const std::string& defaultFolder);
    // The "Site map" box: checking shows the side's stored site, unchecking clears it.
    static void SetSiteMap(CompareSide& side, bool siteMap);
    // "Select..." of a side that is no site map: its settings through `edit`.
    static void Select(CompareSide& side, bool baseline, const std::function<bool(CStartupParms2&)>& edit);
    // `ask` puts a Yes/No question and answers true for Yes.
    static PageCheck Save(CompareSitesState& state, CEventInfo& event,
                          const std::function<bool(const std::string&)>& ask);
};

class LaunchAppRules
{
public:
    static PageCheck Save(const std::string& path, const std::string& arguments, CEventInfo& event);
};

class EventTypeRules
{
public:
    // The type group's caption ("" for the log analysis and no type).
    static std::string Caption(int type);
    // Steps after the sub-page: the log fields, the name and the default
    // report folder ("<data folder>Reports/<name>/HTTP/" or ".../File/").
    static PageCheck Save(const std::string& name, int type, CEventInfo& event, const CEventInfoList* list,
                          const std::string& dataFolder);
};

// The sub-pages. Each shows one type's part of the event and saves it into
// an event when that type is chosen.
class CServerSitePage
{
public:
    QWidget* widget();
    void Load(const CEventInfo& event);
    PageCheck Save(CEventInfo& event) const;

private:
    QWidget* m_widget = nullptr;
    QComboBox* m_url = nullptr;
};

class CAnalyzeSitePage
{
public:
    QWidget* widget();
    void Load(const CEventInfo& event);
    PageCheck Save(CEventInfo& event) const;
    void OnSelect();

private:
    void Show();
    QWidget* m_widget = nullptr;
    QLineEdit* m_url = nullptr;
    AnalyzeSiteState m_state;
};

class CCompareSitesPage
{
public:
    QWidget* widget();
    void Load(const CEventInfo& event);
    PageCheck Save(CEventInfo& event);
    void OnSelect(bool baseline);
    void OnSiteMap(bool baseline);
    void OnBrowse();

private:
    void Show();
    void Read();
    QWidget* m_widget = nullptr;
    QLineEdit* m_baseline = nullptr;
    QLineEdit* m_comparison = nullptr;
    QPushButton* m_baselineSelect = nullptr;
    QPushButton* m_comparisonSelect = nullptr;
    QCheckBox* m_baselineMap = nullptr;
    QCheckBox* m_comparisonMap = nullptr;
    QLineEdit* m_folder = nullptr;
    CompareSitesState m_state;
};

class CLaunchAppPage
{
public:
    QWidget* widget();
    void Load(const CEventInfo& event);
    PageCheck Save(CEventInfo& event) const;
    void OnBrowse();

private:
    QWidget* m_widget = nullptr;
    QLineEdit* m_path = nullptr;
    QLineEdit* m_arguments = nullptr;
};

class CEventTypePage final : public EventSheetPage
{
public:
    QString title() const override { return "Select Sites and Event Type"; }
    QWidget* widget() override;
    void load(const CEventInfo& event, const EventEditorRequest& request) override;
    bool validate(QString& message) override;
    void store(CEventInfo& event) override;
    bool allowsNext() const override { return m_type != CEventInfo::typeNotSet; }

    void OnType(int type);
    CServerSitePage& serverPage() { return m_server; }
    CAnalyzeSitePage& analyzePage() { return m_analyze; }
    CCompareSitesPage& comparePage() { return m_compare; }
    CLaunchAppPage& launchPage() { return m_launch; }

private:
    QWidget* m_widget = nullptr;
    QButtonGroup* m_types = nullptr;
    QGroupBox* m_typeBox = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_name = nullptr;
    CServerSitePage m_server;
    CAnalyzeSitePage m_analyze;
    CCompareSitesPage m_compare;
    CLaunchAppPage m_launch;
    CEventInfo m_event;
    CEventInfo m_saved;  // the event as the last validation wrote it
    const CEventInfoList* m_list = nullptr;
    int m_type = CEventInfo::typeNotSet;
};

// A failed check on its page: the message and the focus on its field.
bool ShowPageCheck(const PageCheck& check, QWidget* page);

}  // namespace kirva::monitor::ui
