#include "reporter/ReportDialogs.h"

#include "common/fileio/PrivateProfile.h"
#include "platform/core/TextConv.h"
#include "reporter/ReportTypes.h"
#include "xparam/helpers/ScanParmsHelpers.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace rd = report_dialogs;

namespace {

constexpr const wchar_t* kHtmlCaption = L"HTML Reports";
constexpr const wchar_t* kEditorCaption = L"Report Editor";

bool IsMetaField(int id) { return id >= ColumnInfoArray::kFirstCustomField && id <= ColumnInfoArray::kLastCustomField; }

// Base report entries and the types they stand for; the last eight only when
// an existing layout is edited.
struct BaseEntry
{
    const wchar_t* text;
    int type;
};
constexpr BaseEntry kBaseEntries[] = {
    {L"All Files and Links", 1}, {L"All Files", 2}, {L"HTML Pages", 3}, {L"Flash Files", 4},
    {L"Image Files", 5}, {L"Video Files", 6}, {L"Sound Files", 7}, {L"Java Applets", 8},
    {L"ActiveX Controls", 9}, {L"Adobe Acrobat Documents", 10}, {L"Image Maps", 11},
    {L"Cascading Style Sheets", 12}, {L"Links to External Sites", 13}, {L"Mailto Links", 14},
    {L"All Problems", 15}, {L"Pages with Broken Links", 16}, {L"Links Not Found", 17},
    {L"Broken Links - Details", 18}, {L"Broken Anchors", 19}, {L"Pages with Broken Anchors", 20},
    {L"Failed Sentrels", 21}, {L"Permanently Moved Pages", 22}, {L"Slow Downloading Pages", 23},
    {L"Orphan Files", 24}, {L"Pages with Sentrels", 25}, {L"Pages with Java", 27},
    {L"Pages With Java Script", 28}, {L"Pages With ActiveX", 29}, {L"Pages With VB Script", 30},
    {L"Pages With Frames", 31}, {L"Pages With Forms", 32},
    // edit mode only
    {L"(HTML) Broken Links", 33}, {L"(HTML) Pages with Broken Links", 34}, {L"(HTML) Broken Anchors", 35},
    {L"(HTML) Pages with Broken Anchors", 36}, {L"(HTML) Slow Downloading Pages", 37},
    {L"(HTML) Failed Sentrels", 38}, {L"(HTML) Permanently Moved Pages", 39}, {L"(HTML) Orphan Files", 40},
};
constexpr std::size_t kNewModeEntries = 31;

// An absolute POSIX folder without the characters that the report pages'
// links and the shell would read otherwise.
bool IsValidReportFolder(const CStdStr& path)
{
    if (path.size() < 2 || path[0] != L'/')
        return false;
    return path.find_first_of(L"*?<>\"|@#$%^&+=,;[]") == std::wstring::npos;
}

// The layout of a report type stored under its section, else its default.
void LoadLayout(ColumnInfoArray& columns, int type, const CStdStr& iniFile, bool requiredAfterLoad)
{
    if (columns.LoadFromIni(report_types::SectionName(type), iniFile)) {
        if (requiredAfterLoad)
            report_types::SetRequiredFieldsForReport(columns, type);
    } else {
        report_types::SetDefaultColumns(columns, type, true);
    }
}

// Deletes the entry of that title from every layout section the file can hold.
void RemoveFromStoredLayouts(const CStdStr& title, const CStdStr& iniFile)
{
    for (int type = 1; type <= report_types::kLastCustom; ++type) {
        const CStdStr section = report_types::SectionName(type);
        if (section.empty())
            continue;
        kirva::profile::ProfileEntries entries = kirva::profile::GetPrivateProfileSection(section, iniFile);
        const auto kept = std::remove_if(entries.begin(), entries.end(), [&](const auto& entry) {
            const std::wstring& value = entry.second;
            const std::size_t first = value.find(L'~');
            if (first == std::wstring::npos)
                return false;
            const std::size_t second = value.find(L'~', first + 1);
            return value.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1) ==
                   title;
        });
        if (kept == entries.end())
            continue;
        entries.erase(kept, entries.end());
        kirva::profile::WritePrivateProfileSection(section, entries, iniFile);
    }
}

}  // namespace

bool rd::IsStorableReportName(const CStdStr& name)
{
    if (name.empty())
        return true;
    if (name.find_first_of(L"~[]=\r\n") != std::wstring::npos)
        return false;
    // Blanks alone would be a section without a name once the file is read.
    return name.find_first_not_of(L" \t") != std::wstring::npos;
}

// --- HTML Reports -------------------------------------------------------------

const std::array<HtmlReportsPresenter::List, 8>& HtmlReportsPresenter::Lists()
{
    static const std::array<List, 8> lists = {{
        {33, &HTMLReportSettings::BrokenLinks, "Broken &links"},
        {34, &HTMLReportSettings::PagesWithBrokenLinks, "Pages with b&roken links"},
        {35, &HTMLReportSettings::BrokenAnchors, "Broken &Anchors"},
        {36, &HTMLReportSettings::PagesWithBrokenAnchors, "&Pages with Broken Anchors"},
        {38, &HTMLReportSettings::FaileSentrels, "&Failed Sentrels"},
        {37, &HTMLReportSettings::SlowPages, "&Slow downloading pages"},
        {39, &HTMLReportSettings::PermanentlyMovedPages, "Permanently &moved pages"},
        {40, &HTMLReportSettings::OrphanedFiles, "&Orphans"},
    }};
    return lists;
}

HtmlReportsPresenter::HtmlReportsPresenter(HTMLReportSettings& settings, bool webScan, ColumnInfoArray& columns,
                                           CStdStr iniFile, IReportDialogUi& ui)
    : path(settings.PathToReport)
    , problems(std::to_wstring(settings.NumProblemsPerPage))
    , m_settings(settings)
    , m_webScan(webScan)
    , m_columns(columns)
    , m_iniFile(std::move(iniFile))
    , m_ui(ui)
{
    for (std::size_t i = 0; i < Lists().size(); ++i)
        checked[i] = settings.*(Lists()[i].flag) != 0;
    // A web scan has no orphans to find; a local one sees no redirections.
    checked[webScan ? kOrphans : kPermanentlyMoved] = false;
}

bool HtmlReportsPresenter::IsEnabled(std::size_t list) const
{
    return list != (m_webScan ? kOrphans : kPermanentlyMoved);
}

void HtmlReportsPresenter::Browse()
{
    const std::optional<CStdStr> folder =
        m_ui.BrowseFolder(L"Please choose the folder where your site HTML reports will be placed.");
    if (!folder)
        return;
    path = html_reports::WithTrailingSeparator(*folder);
}

void HtmlReportsPresenter::CustomizeSelected()
{
    for (std::size_t i = 0; i < Lists().size(); ++i) {
        if (!checked[i])
            continue;
        int type = Lists()[i].reportType;
        LoadLayout(m_columns, type, m_iniFile, false);
        ReportEditorPresenter editor(m_columns, nullptr, type, ReportEditorPresenter::kEditLayout, m_iniFile, m_ui);
        if (m_ui.RunReportEditor(editor))
            m_columns.SaveToIni(report_types::SectionName(Lists()[i].reportType), m_iniFile);
    }
}

bool HtmlReportsPresenter::Refuse(const CStdStr& text, const CStdStr& caption, unsigned style, int focus)
{
    if (!text.empty())
        m_ui.Message(text, caption, style);
    m_focus = focus;
    return false;
}

bool HtmlReportsPresenter::Ok()
{
    CStdStr digits = problems;
    digits.Trim();
    int rows = 0;
    if (!digits.empty() && digits.size() <= 4 && digits.find_first_not_of(L"0123456789") == std::wstring::npos)
        rows = std::stoi(digits);
    if (rows <= 0)
        return Refuse(L"You must have at least 1 problem per HTML page.\n", kHtmlCaption, rd::kMbIconExclamation,
                      rd::kProblemsControl);
    if (path.empty())
        return Refuse(L"You must specify a folder where the HTML reports will be created.", kHtmlCaption, rd::kMbOk,
                      rd::kPathControl);
    CStdStr folder = html_reports::WithTrailingSeparator(path);
    if (!IsValidReportFolder(folder))
        return Refuse(L"Please enter a valid path.\n", kHtmlCaption, rd::kMbOk, rd::kPathControl);
    const int missing = scanparms::ConfirmFolderCreation(
        folder, false, [this](const CStdStr& text, unsigned style) { return m_ui.Message(text, kHtmlCaption, style); });
    if (missing < 0)
        return Refuse(L"", L"", 0, rd::kPathControl);
    if (missing > 0) {
        std::error_code ec;
        std::filesystem::create_directories(kirva::WideToUtf8(folder), ec);
        if (ec || !std::filesystem::is_directory(kirva::WideToUtf8(folder), ec))
            return Refuse(L"Unable to create directory in specified location.\n", kHtmlCaption, rd::kMbOk,
                          rd::kPathControl);
    }
    path = folder;
    m_settings.PathToReport = folder;
    for (std::size_t i = 0; i < Lists().size(); ++i)
        m_settings.*(Lists()[i].flag) = checked[i] ? 1 : 0;
    m_settings.NumProblemsPerPage = rows;
    return true;
}

// --- Report Editor --------------------------------------------------------------

ReportEditorPresenter::ReportEditorPresenter(ColumnInfoArray& columns, CustomReportArray* definitions,
                                             int& reportType, Mode mode, CStdStr iniFile, IReportDialogUi& ui)
    : m_columns(columns)
    , m_definitions(definitions)
    , m_reportType(reportType)
    , m_mode(mode)
    , m_iniFile(std::move(iniFile))
    , m_ui(ui)
{
    m_working.CopyFrom(columns);
    const std::size_t count = mode == kNewReport ? kNewModeEntries : std::size(kBaseEntries);
    for (std::size_t i = 0; i < count; ++i) {
        m_baseTexts.push_back(kBaseEntries[i].text);
        m_baseTypes.push_back(kBaseEntries[i].type);
    }
    m_type = reportType;
    int baseType = m_type;
    if (report_types::IsCustom(m_type)) {
        const CustomReportDef def = m_definitions ? m_definitions->GetDefinition(m_type) : CustomReportDef{};
        name = def.name;
        description = def.description;
        baseType = def.baseReportType;
    }
    const auto found = std::find(m_baseTypes.begin(), m_baseTypes.end(), baseType);
    baseIndex = found == m_baseTypes.end() ? -1 : static_cast<int>(found - m_baseTypes.begin());
}

CStdStr ReportEditorPresenter::caption() const
{
    if (m_mode == kNewReport)
        return kEditorCaption;
    const CStdStr shown = !name.empty() ? name : baseIndex >= 0 ? m_baseTexts[baseIndex] : CStdStr();
    return L"Editing " + shown;
}

bool ReportEditorPresenter::applyToHtmlEnabled() const { return report_types::HtmlTwin(m_type) != 0; }

int ReportEditorPresenter::baseTypeAt(int index) const
{
    return index >= 0 && index < static_cast<int>(m_baseTypes.size()) ? m_baseTypes[index] : 0;
}

std::vector<ReportEditorPresenter::Item> ReportEditorPresenter::items(bool selected) const
{
    std::vector<Item> result;
    for (const ColumnInfo& column : m_working.InDisplayOrder()) {
        if (column.hidden)
            break;
        if (column.selected != selected)
            continue;
        CStdStr text = IsMetaField(column.id) ? L"<" + column.title + L">" : column.title;
        if (column.required)
            text += L"*";
        result.push_back({text, column.title});
    }
    return result;
}

std::vector<ReportEditorPresenter::Item> ReportEditorPresenter::availableItems() const { return items(false); }
std::vector<ReportEditorPresenter::Item> ReportEditorPresenter::selectedItems() const { return items(true); }

CStdStr ReportEditorPresenter::moveButtonText() const
{
    return m_focus == Focus::Selected ? L"<< Dese&lect" : L"Se&lect >>";
}

void ReportEditorPresenter::SelectionChanged(bool inSelected, const std::vector<int>& rows)
{
    metaTag.clear();
    if (rows.size() != 1)
        return;
    const std::vector<Item> list = items(inSelected);
    if (rows[0] < 0 || rows[0] >= static_cast<int>(list.size()))
        return;
    if (IsMetaField(m_working.GetIdByTitle(list[rows[0]].title)))
        metaTag = list[rows[0]].title;
}

void ReportEditorPresenter::MoveItems(const std::vector<int>& rows)
{
    if (m_focus == Focus::None)
        return;
    const bool fromAvailable = m_focus == Focus::Available;
    const std::vector<Item> list = items(!fromAvailable);
    for (int row : rows) {
        if (row < 0 || row >= static_cast<int>(list.size()))
            continue;
        if (fromAvailable)
            m_working.SetSelectedByTitle(list[row].title, true);
        else if (!m_working.IsRequiredByTitle(list[row].title))
            m_working.SetSelectedByTitle(list[row].title, false);
    }
}

std::vector<int> ReportEditorPresenter::Up(const std::vector<int>& rows)
{
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> result;
    int top = 0;  // rows from here up cannot move
    for (int row : sorted) {
        const std::vector<Item> list = items(true);
        if (row < 0 || row >= static_cast<int>(list.size()))
            continue;
        if (row == top) {
            result.push_back(row);
            ++top;
            continue;
        }
        const int position = m_working.GetPosition(m_working.GetIdByTitle(list[row].title));
        m_working.Move(position, position - 1);
        result.push_back(row - 1);
    }
    return result;
}

std::vector<int> ReportEditorPresenter::Down(const std::vector<int>& rows)
{
    std::vector<int> sorted = rows;
    std::sort(sorted.rbegin(), sorted.rend());
    std::vector<int> result;
    int bottom = static_cast<int>(items(true).size()) - 1;
    for (int row : sorted) {
        const std::vector<Item> list = items(true);
        if (row < 0 || row >= static_cast<int>(list.size()))
            continue;
        if (row == bottom) {
            result.push_back(row);
            --bottom;
            continue;
        }
        const int position = m_working.GetPosition(m_working.GetIdByTitle(list[row].title));
        m_working.Move(position, position + 1);
        result.push_back(row + 1);
    }
    std::sort(result.begin(), result.end());
    return result;
}

bool ReportEditorPresenter::UpEnabled(const std::vector<int>& rows) const
{
    return rows.size() > 1 || (rows.size() == 1 && rows[0] > 0);
}

bool ReportEditorPresenter::DownEnabled(const std::vector<int>& rows) const
{
    return rows.size() > 1 || (rows.size() == 1 && rows[0] + 1 < static_cast<int>(items(true).size()));
}

int ReportEditorPresenter::ruleType() const
{
    if (!report_types::IsCustom(m_type))
        return m_type;
    if (baseIndex >= 0)
        return baseTypeAt(baseIndex);
    return m_definitions ? m_definitions->GetDefinition(m_type).baseReportType : m_type;
}

void ReportEditorPresenter::ResetDefaults() { report_types::SetDefaultColumns(m_working, ruleType(), true); }

void ReportEditorPresenter::ChooseBase(int index)
{
    if (index < 0 || index >= static_cast<int>(m_baseTypes.size()))
        return;
    baseIndex = index;
    m_type = m_baseTypes[index];
    LoadLayout(m_working, m_type, m_iniFile, true);
}

void ReportEditorPresenter::AddMetaTag()
{
    for (const ColumnInfo& column : m_working.Columns()) {
        if (column.title.CompareNoCase(metaTag) == 0) {
            m_ui.Message(L"This tag already exists in the list. Please choose another name.", L"Information",
                         rd::kMbIconInformation);
            return;
        }
    }
    if (metaTag.empty())
        return;
    ColumnInfo column;
    column.title = metaTag;
    if (m_working.AddCustomField(column) != ColumnInfo::kNoField)
        m_working.Dump();
}

void ReportEditorPresenter::RemoveMetaTag()
{
    if (metaTag.empty() || !IsMetaField(m_working.GetIdByTitle(metaTag)))
        return;
    if (!m_working.RemoveCustomField(metaTag))
        return;
    RemoveFromStoredLayouts(metaTag, m_iniFile);
    m_working.Dump();
}

bool ReportEditorPresenter::Ok()
{
    if (!rd::IsStorableReportName(name)) {
        m_ui.Message(L"A report name cannot hold \"~\", \"[\", \"]\", \"=\" or a line break, nor blanks alone. "
                     L"Please choose another name.",
                     kEditorCaption, rd::kMbIconExclamation);
        return false;
    }
    int type = m_type;
    if (!name.empty() && m_definitions) {
        auto& defs = m_definitions->definitions();
        const auto existing = std::find_if(defs.rbegin(), defs.rend(), [&](const CustomReportDef& d) { return d.name == name; });
        if (existing == defs.rend()) {
            const int id = m_definitions->GetNewCustomID();
            if (id == report_types::kNoDefinition) {
                m_ui.Message(rd::kNoMoreIds, kEditorCaption, rd::kMbOk);
                return false;
            }
            defs.push_back({name, description, baseTypeAt(baseIndex), id});
            type = id;
        } else {
            existing->baseReportType = baseTypeAt(baseIndex);
            existing->description = description;
            type = existing->customId;
        }
    } else if (name.empty() && baseIndex >= 0) {
        type = baseTypeAt(baseIndex);
    }
    m_columns.CopyFrom(m_working);
    m_reportType = type;
    return true;
}

// --- Custom Reports ------------------------------------------------------------

CustomReportsPresenter::CustomReportsPresenter(CustomReportArray& definitions, ColumnInfoArray& columns,
                                               int& reportType, CStdStr iniFile, IReportDialogUi& ui)
    : m_definitions(definitions)
    , m_columns(columns)
    , m_reportType(reportType)
    , m_iniFile(std::move(iniFile))
    , m_ui(ui)
{}

void CustomReportsPresenter::New()
{
    if (m_definitions.GetNewCustomID() == report_types::kNoDefinition) {
        m_ui.Message(rd::kNoMoreIds, L"Custom Reports", rd::kMbOk);
        return;
    }
    ColumnInfoArray working;
    working.CopyFrom(m_columns);
    int type = report_types::IsCustom(m_reportType) ? m_definitions.GetDefinition(m_reportType).baseReportType
                                                    : m_reportType;
    working.LoadFromIni(report_types::SectionName(type), m_iniFile);
    ReportEditorPresenter editor(working, &m_definitions, type, ReportEditorPresenter::kNewReport, m_iniFile, m_ui);
    if (!m_ui.RunReportEditor(editor))
        return;
    working.SaveToIni(report_types::SectionName(type), m_iniFile);
    m_definitions.Store();
    m_columns.CopyFrom(working);
}

void CustomReportsPresenter::Edit()
{
    if (!rowActionsEnabled())
        return;
    const CustomReportDef def = rows()[selectedRow];
    ColumnInfoArray working;
    working.CopyFrom(m_columns);
    if (!working.LoadFromIni(report_types::SectionName(def.customId), m_iniFile))
        working.LoadFromIni(report_types::SectionName(def.baseReportType), m_iniFile);
    int type = def.customId;
    ReportEditorPresenter editor(working, &m_definitions, type, ReportEditorPresenter::kEditLayout, m_iniFile, m_ui);
    if (!m_ui.RunReportEditor(editor))
        return;
    working.SaveToIni(report_types::SectionName(def.customId), m_iniFile);
    m_definitions.Store();
    m_columns.CopyFrom(working);
}

void CustomReportsPresenter::Remove()
{
    if (!rowActionsEnabled())
        return;
    const CStdStr text = L"Remove \"" + rows()[selectedRow].name + L"\" ?";
    if (m_ui.Message(text, L"Delete custom report?", rd::kMbOkCancel | rd::kMbIconQuestion) != rd::kIdOk)
        return;
    m_definitions.definitions().erase(m_definitions.definitions().begin() + selectedRow);
    m_definitions.Store();
    selectedRow = -1;
}

void CustomReportsPresenter::View()
{
    if (rowActionsEnabled())
        m_reportType = rows()[selectedRow].customId;
}
