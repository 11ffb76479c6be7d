// The report generator's dialogs as plain presenters: the HTML Reports
// dialog (which lists to write, rows per page, the report folder), the Report
// Editor (one report's columns and meta-tag fields, a custom report's name and
// base report) and Custom Reports (the user's definitions). The widgets over
// them only show their values and pass the user's actions on; everything the
// dialogs say or open goes through the port IReportDialogUi, which tests
// script.
#pragma once

#include "common/reports/ColumnInfo.h"
#include "platform/core/StdStr.h"
#include "reporter/CustomReports.h"
#include "reporter/HtmlReportSettings.h"
#include "xparam/helpers/ScanParmsHelpers.h"

#include <array>
#include <optional>
#include <vector>

class HtmlReportsPresenter;
class ReportEditorPresenter;
class CustomReportsPresenter;

namespace report_dialogs {

// Message box styles and answers: those of the folder question, and the rest.
using scanparms::kIdNo;
using scanparms::kIdYes;
using scanparms::kMbIconExclamation;
using scanparms::kMbIconInformation;
using scanparms::kMbYesNo;
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbOkCancel = 0x1;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Control ids the presenters name as the one to take the focus.
constexpr int kPathControl = 11247;
constexpr int kProblemsControl = 11399;
constexpr int kNameControl = 11089;

inline constexpr const wchar_t* kNoMoreIds =
    L"There are no more custom report identifiers available.  Please delete one or more custom report "
    L"definitions before creating a new one.";

// A custom report name that Reports.ini cannot keep (it names a section and
// is one of the "~"-joined names); an empty name is allowed, it means no
// custom report.
bool IsStorableReportName(const CStdStr& name);

}  // namespace report_dialogs

// What the dialogs need from the screen.
class IReportDialogUi
{
public:
    virtual ~IReportDialogUi() = default;
    // The button chosen (report_dialogs::kId*).
    virtual int Message(const CStdStr& text, const CStdStr& caption, unsigned style) = 0;
    // A folder the user picked, or nothing.
    virtual std::optional<CStdStr> BrowseFolder(const CStdStr& title) = 0;
    // Each runs its dialog modally; true when it ended with OK.
    virtual bool RunHtmlReports(HtmlReportsPresenter& dialog) = 0;
    virtual bool RunReportEditor(ReportEditorPresenter& dialog) = 0;
    virtual bool RunCustomReports(CustomReportsPresenter& dialog) = 0;
};

// "HTML Reports": edits a settings record; the caller stores it.
class HtmlReportsPresenter
{
public:
    struct List
    {
        int reportType;
        int HTMLReportSettings::*flag;
        const char* label;
    };
    // The eight boxes in the order of the group "Reports to generate".
    static const std::array<List, 8>& Lists();
    static constexpr std::size_t kPermanentlyMoved = 6;
    static constexpr std::size_t kOrphans = 7;

    HtmlReportsPresenter(HTMLReportSettings& settings, bool webScan, ColumnInfoArray& columns, CStdStr iniFile,
                         IReportDialogUi& ui);

    CStdStr path;
    std::array<bool, 8> checked{};
    CStdStr problems;  // the rows per page as typed

    bool IsEnabled(std::size_t list) const;
    // The focus control after a refused OK.
    int focus() const { return m_focus; }

    void Browse();
    // The Report Editor over each checked list's layout, which is stored at
    // once on OK.
    void CustomizeSelected();
    // Validates; true when the settings record has the values.
    bool Ok();

private:
    bool Refuse(const CStdStr& text, const CStdStr& caption, unsigned style, int focus);

    HTMLReportSettings& m_settings;
    bool m_webScan;
    ColumnInfoArray& m_columns;
    CStdStr m_iniFile;
    IReportDialogUi& m_ui;
    int m_focus = 0;
};

// "Report Editor": works on its own copy of the caller's columns.
class ReportEditorPresenter
{
public:
    enum Mode
    {
        kNewReport = 0,
        kEditLayout = 1
    };
    enum class Focus
    {
        None,
        Available,
        Selected
    };
    struct Item
    {
        CStdStr text;   // as the list shows it
        CStdStr title;  // the field's title
    };

    // definitions: absent for the HTML lists.
    ReportEditorPresenter(ColumnInfoArray& columns, CustomReportArray* definitions, int& reportType, Mode mode,
                          CStdStr iniFile, IReportDialogUi& ui);

    CStdStr name;
    CStdStr description;
    CStdStr metaTag;
    int baseIndex = -1;
    bool applyToHtml = false;

    Mode mode() const { return m_mode; }
    CStdStr caption() const;
    bool nameEnabled() const { return m_mode == kNewReport; }
    bool descriptionEnabled() const { return m_mode == kNewReport || m_reportType > 44; }
    bool baseEnabled() const { return descriptionEnabled(); }
    bool applyToHtmlEnabled() const;
    const std::vector<CStdStr>& baseEntries() const { return m_baseTexts; }
    int baseTypeAt(int index) const;
    int reportType() const { return m_type; }
    const ColumnInfoArray& working() const { return m_working; }

    std::vector<Item> availableItems() const;
    std::vector<Item> selectedItems() const;

    Focus lastFocus() const { return m_focus; }
    void FocusAvailable() { m_focus = Focus::Available; }
    void FocusSelected() { m_focus = Focus::Selected; }
    CStdStr moveButtonText() const;

    // Rows selected in the list that changed.
    void SelectionChanged(bool inSelected, const std::vector<int>& rows);
    // "Se&lect >>" / "<< Dese&lect" with the rows selected in the list that
    // had the focus last.
    void MoveItems(const std::vector<int>& rows);
    // The rows to select again.
    std::vector<int> Up(const std::vector<int>& rows);
    std::vector<int> Down(const std::vector<int>& rows);
    bool UpEnabled(const std::vector<int>& rows) const;
    bool DownEnabled(const std::vector<int>& rows) const;
    void ResetDefaults();
    void ChooseBase(int index);
    void AddMetaTag();
    void RemoveMetaTag();
    // False while the dialog stays open.
    bool Ok();

private:
    std::vector<Item> items(bool selected) const;
    int ruleType() const;

    ColumnInfoArray& m_columns;
    ColumnInfoArray m_working;
    CustomReportArray* m_definitions;
    int& m_reportType;
    int m_type;  // the caller's gets it on OK
    Mode m_mode;
    CStdStr m_iniFile;
    IReportDialogUi& m_ui;
    Focus m_focus = Focus::None;
    std::vector<CStdStr> m_baseTexts;
    std::vector<int> m_baseTypes;
};

// "Custom Reports": the definitions, each opened in the Report Editor.
class CustomReportsPresenter
{
public:
    CustomReportsPresenter(CustomReportArray& definitions, ColumnInfoArray& columns, int& reportType,
                           CStdStr iniFile, IReportDialogUi& ui);

    int selectedRow = -1;
    bool rowActionsEnabled() const { return selectedRow >= 0 && selectedRow < static_cast<int>(rows().size()); }
    const std::vector<CustomReportDef>& rows() const { return m_definitions.definitions(); }

    void New();
    void Edit();
    void Remove();
    // "&View": OK.
    void View();

private:
    void RunEditor(ColumnInfoArray& working, ReportEditorPresenter::Mode mode, int ownSection);

    CustomReportArray& m_definitions;
    ColumnInfoArray& m_columns;
    int& m_reportType;
    CStdStr m_iniFile;
    IReportDialogUi& m_ui;
};
