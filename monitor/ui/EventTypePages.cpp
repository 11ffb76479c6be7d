#include "monitor/ui/EventTypePages.h"

#include "common/startup/StartupParms2.h"
#include "monitor/ui/TarnocDialog.h"
#include "platform/core/TextConv.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace kirva::monitor::ui {

namespace {

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

bool ExtendedFlag(const CStartupParms2& settings, const wchar_t* name)
{
    const CXTreeNode* node = CXTree::findChild(settings.extended_settings.root(), name);
    return node && node->asBool();
}

std::string ExtendedText(const CStartupParms2& settings, const wchar_t* name)
{
    const CXTreeNode* node = CXTree::findChild(settings.extended_settings.root(), name);
    return node ? WideToAnsi(node->text()) : std::string();
}

// A side of a comparison starts from a site map when its settings say so;
// an event without settings, when its text names one.
bool SideIsSiteMap(const CEventSite& site)
{
    if (site.settings.empty())
        return IsSiteMapName(site.site);
    CStartupParms2 settings;
    site.LoadSettings(settings);
    return settings.home_page_type == 3 || IsSiteMapName(WideToAnsi(settings.start_URI));
}

}  // namespace

std::string FormatPageText(const char* format, const std::string& text)
{
    std::string out = format;
    if (const std::size_t at = out.find("%s"); at != std::string::npos)
        out.replace(at, 2, text);
    return out;
}

std::string TrimmedText(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsSiteMapName(const std::string& text)
{
    if (text.size() < 5)
        return false;
    std::string tail = text.substr(text.size() - 5);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".xkvt";
}

// The rules.

std::vector<std::string> ServerSiteRules::HistoryUrls()
{
    SiteHistory history("History-");
    history.Load();
    std::vector<std::string> urls;
    for (const std::string& entry : history.entries())
        if (IsHttpUrl(entry))
            urls.push_back(entry);
    return urls;
}

std::string ServerSiteRules::Load(const CEventInfo& event)
{
    const bool ownType = event.type == CEventInfo::typeCheckServer || event.type == CEventInfo::typeAnalyzeLogs ||
                         event.type == CEventInfo::typeNotSet;
    return ownType || IsHttpUrl(event.site.site) ? event.site.site : std::string();
}

PageCheck ServerSiteRules::Save(const std::string& text, CEventInfo& event)
{
    std::string url = text;
    if (url.empty())
        return PageCheck::Refused(kTextEnterSiteUrl, "eventSite");
    NormalizeUrlCase(url, false);
    desktop::ReplaceBackslashes(url);
    if (!IsHttpUrl(url))
        url = "http://" + url;
    event.site.site = url;
    return PageCheck::Passed();
}

AnalyzeSiteState AnalyzeSiteRules::Load(const CEventInfo& event)
{
    AnalyzeSiteState state;
    state.site = event.site;
    state.htmlReports = event.htmlReports;
    state.reportFolder = event.reportFolder;
    state.reportFolderCopy = event.reportFolderCopy;
    return state;
}

void AnalyzeSiteRules::Select(AnalyzeSiteState& state, const std::function<bool(CStartupParms2&)>& edit)
{
    if (!edit)
        return;
    CStartupParms2 settings;
    state.site.LoadSettings(settings);
    // Whether the sheet was cancelled or not, the page shows the settings as they are now.
    edit(settings);
    state.htmlReports = ExtendedFlag(settings, L"generate_HTMLReports") ? 1 : 0;
    state.reportFolder = state.reportFolderCopy = ExtendedText(settings, L"html_reportlocation");
    state.site.site = WideToAnsi(settings.start_URI);
    state.site.StoreSettings(settings);
}

PageCheck AnalyzeSiteRules::Save(const AnalyzeSiteState& state, CEventInfo& event)
{
    if (state.site.site.empty())
        return PageCheck::Refused(kTextSelectSiteToAnalyze, "analyzeSelect");
    event.site.site = state.site.site;
    event.site.settings = state.site.settings;
    event.htmlReports = state.htmlReports;
    event.reportFolder = state.reportFolder;
    event.reportFolderCopy = state.reportFolderCopy;
    return PageCheck::Passed();
}

CompareSitesState CompareSitesRules::Load(const CEventInfo& event, const std::string& defaultFolder)
{
    CompareSitesState state;
    state.baseline.site = event.site;
    state.baseline.storedSite = event.site.site;
    state.baseline.siteMap = SideIsSiteMap(event.site);
    state.comparison.site = event.comparisonSite;
    state.comparison.storedSite = event.comparisonSite.site;
    state.comparison.siteMap = SideIsSiteMap(event.comparisonSite);
    state.folder = event.reportFolder.empty() ? defaultFolder : event.reportFolder;
    return state;
}

void CompareSitesRules::SetSiteMap(CompareSide& side, bool siteMap)
{
    side.siteMap = siteMap;
    side.site.site = siteMap ? side.storedSite : std::string();
}

void CompareSitesRules::Select(CompareSide& side, bool baseline, const std::function<bool(CStartupParms2&)>& edit)
{
    if (!edit)
        return;
    CStartupParms2 settings;
    if (baseline) {
        settings.site_map = L"baseline.xkvt";
        side.site.LoadSettings(settings);
    } else {
        side.site.LoadSettings(settings);
        settings.site_map = L"comparision.xkvt";
    }
    edit(settings);
    side.site.site = WideToAnsi(settings.start_URI);
    side.site.StoreSettings(settings);
}

PageCheck CompareSitesRules::Save(CompareSitesState& state, CEventInfo& event,
                                  const std::function<bool(const std::string&)>& ask)
{
    const std::string& baseline = state.baseline.site.site;
    const std::string& comparison = state.comparison.site.site;
    if (baseline.empty() || comparison.empty())
        return PageCheck::Refused(kTextSelectBothSites, baseline.empty() ? "baselineSite" : "comparisonSite");
    if (baseline == comparison)
        return PageCheck::Refused(kTextSitesSame, "comparisonSite");
    for (const CompareSide* side : {&state.baseline, &state.comparison}) {
        std::error_code error;
        if (side->siteMap && !fs::is_regular_file(side->site.site, error))
            return PageCheck::Refused(FormatPageText(kTextFileMissing, side->site.site),
                                      side == &state.baseline ? "baselineSite" : "comparisonSite");
    }
    std::string folder = state.folder;
    if (folder.empty())
        return PageCheck::Refused(kTextNeedReportFolder, "reportFolder", desktop::kMbIconStop);
    desktop::ReplaceBackslashes(folder);
    if (folder.back() != '/')
        folder += '/';
    // A folder is an absolute path other than the root itself.
    if (folder.size() <= 1 || folder[0] != '/')
        return PageCheck::Refused(kTextReportFolderInvalid, "reportFolder");
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        if (!ask || !ask(FormatPageText(kTextCreateFolder, folder))) {
            PageCheck kept;
            kept.kept = true;
            kept.field = "reportFolder";
            return kept;
        }
        MakeFolderPath(folder);
        if (!fs::is_directory(folder, error))
            return PageCheck::Refused(FormatPageText(kTextCannotCreateFolder, folder), "reportFolder");
    }
    state.folder = folder;
    const struct
    {
        CompareSide& side;
        const char* notMarked;
        const char* notAMap;
        const char* field;
    } sides[] = {{state.baseline, kTextBaselineNotMarkedMap, kTextBaselineNotAMap, "baselineSite"},
                 {state.comparison, kTextComparisonNotMarkedMap, kTextComparisonNotAMap, "comparisonSite"}};
    for (const auto& s : sides) {
        const bool named = IsSiteMapName(s.side.site.site);
        if (!s.side.siteMap && named)
            return PageCheck::Refused(s.notMarked, s.field, desktop::kMbIconStop);
        if (s.side.siteMap && !named)
            return PageCheck::Refused(s.notAMap, s.field, desktop::kMbIconStop);
    }
    event.reportFolder = event.reportFolderCopy = folder;
    for (CompareSide* side : {&state.baseline, &state.comparison}) {
        if (!side->siteMap)
            continue;
        // Fresh settings that start from the map, so the side opens as a site map again.
        CStartupParms2 fresh;
        fresh.setDefaults();
        fresh.start_URI = AnsiToWide(side->site.site);
        fresh.home_page_type = 3;
        side->site.StoreSettings(fresh);
    }
    event.site.site = state.baseline.site.site;
    event.site.settings = state.baseline.site.settings;
    event.comparisonSite.site = state.comparison.site.site;
    event.comparisonSite.settings = state.comparison.site.settings;
    return PageCheck::Passed();
}

PageCheck LaunchAppRules::Save(const std::string& path, const std::string& arguments, CEventInfo& event)
{
    if (path.empty())
        return PageCheck::Refused(kTextEnterApplicationPath, "programPath");
    std::error_code error;
    if (!fs::exists(path, error) || fs::is_directory(path, error))
        return PageCheck::Refused(kTextInvalidApplicationPath, "programPath");
    event.launchCommand.programPath = path;
    event.launchCommand.arguments = arguments;
    return PageCheck::Passed();
}

std::string EventTypeRules::Caption(int type)
{
    switch (type) {
    case CEventInfo::typeCheckServer: return "Check server response";
    case CEventInfo::typeAnalyzeSite: return "Analyze site";
    case CEventInfo::typeCompareSites: return "Compare site maps";
    case CEventInfo::typeLaunch: return "Launch Application";
    default: return {};
    }
}

PageCheck EventTypeRules::Save(const std::string& typedName, int type, CEventInfo& event,
                               const CEventInfoList* list, const std::string& dataFolder)
{
    event.type = type;
    if (type != CEventInfo::typeAnalyzeLogs) {
        event.logServer.server.clear();
        event.logServer.userName.clear();
        event.logServer.password.clear();
    }
    const std::string name = TrimmedText(typedName);
    if (name.empty())
        return PageCheck::Refused(kTextEnterEventName, "eventName");
    if (list)
        for (const CEventInfo& other : *list)
            if (other.id != event.id && other.name == name)
                return PageCheck::Refused(kTextNameExists, "eventName");
    if (name.find('"') != std::string::npos)
        return PageCheck::Refused(kTextNameQuotes, "eventName");
    event.name = name;
    if (event.reportFolder.empty()) {
        std::string folderName = name;
        for (char& c : folderName)
            if (IsInvalidFileNameChar(c))
                c = '_';
        event.reportFolder = dataFolder + "Reports/" + folderName + (IsHttpUrl(event.site.site) ? "/HTTP/" : "/File/");
    }
    return PageCheck::Passed();
}

bool ShowPageCheck(const PageCheck& check, QWidget* page)
{
    if (check.ok())
        return true;
    if (!check.message.empty())
        EventPageBox().Show(check.message, desktop::kMbOk | check.icon);
    if (page && !check.field.empty())
        if (auto* field = page->findChild<QWidget*>(Q(check.field)))
            field->setFocus();
    return false;
}

// The sub-pages.

QWidget* CServerSitePage::widget()
{
    if (m_widget)
        return m_widget;
    m_widget = new QWidget;
    m_widget->setObjectName("serverSitePage");
    auto* layout = new QVBoxLayout(m_widget);
    auto* label = new QLabel("Site &URL");
    m_url = new QComboBox;
    m_url->setObjectName("siteUrlList");
    m_url->setEditable(true);
    m_url->setInsertPolicy(QComboBox::NoInsert);
    m_url->lineEdit()->setObjectName("eventSite");
    m_url->setMinimumContentsLength(40);
    label->setBuddy(m_url);
    layout->addWidget(label);
    layout->addWidget(m_url);
    layout->addStretch();
    return m_widget;
}

void CServerSitePage::Load(const CEventInfo& event)
{
    widget();
    if (m_url->count() == 0)
        for (const std::string& url : ServerSiteRules::HistoryUrls())
            m_url->addItem(Q(url));
    m_url->setEditText(Q(ServerSiteRules::Load(event)));
}

PageCheck CServerSitePage::Save(CEventInfo& event) const
{
    return ServerSiteRules::Save(m_url->currentText().toStdString(), event);
}

QWidget* CAnalyzeSitePage::widget()
{
    if (m_widget)
        return m_widget;
    m_widget = new QWidget;
    m_widget->setObjectName("analyzeSitePage");
    auto* layout = new QGridLayout(m_widget);
    auto* heading = new QLabel("Site to Analyze");
    auto* label = new QLabel("Site URL");
    m_url = new QLineEdit;
    m_url->setObjectName("analyzeSite");
    m_url->setReadOnly(true);
    auto* select = new QPushButton("Se&lect...");
    select->setObjectName("analyzeSelect");
    layout->addWidget(heading, 0, 0, 1, 2);
    layout->addWidget(label, 1, 0, 1, 2);
    layout->addWidget(m_url, 2, 0);
    layout->addWidget(select, 2, 1);
    layout->setRowStretch(3, 1);
    layout->setColumnStretch(0, 1);
    QObject::connect(select, &QPushButton::clicked, m_widget, [this] { OnSelect(); });
    return m_widget;
}

void CAnalyzeSitePage::Load(const CEventInfo& event)
{
    widget();
    m_state = AnalyzeSiteRules::Load(event);
    Show();
}

void CAnalyzeSitePage::Show() { m_url->setText(Q(m_state.site.site)); }

void CAnalyzeSitePage::OnSelect()
{
    AnalyzeSiteRules::Select(m_state, EventPageServices().editStartupParms);
    Show();
}

PageCheck CAnalyzeSitePage::Save(CEventInfo& event) const { return AnalyzeSiteRules::Save(m_state, event); }

QWidget* CCompareSitesPage::widget()
{
    if (m_widget)
        return m_widget;
    m_widget = new QWidget;
    m_widget->setObjectName("compareSitesPage");
    auto* grid = new QGridLayout(m_widget);
    auto side = [&](int row, const char* label, const char* name, const char* button, QLineEdit*& edit,
                    QPushButton*& select, QCheckBox*& map) {
        auto* text = new QLabel(label);
        edit = new QLineEdit;
        edit->setObjectName(QString(name) + "Site");
        select = new QPushButton(button);
        select->setObjectName(QString(name) + "Select");
        map = new QCheckBox("Site map");
        map->setObjectName(QString(name) + "Map");
        text->setBuddy(edit);
        grid->addWidget(text, row, 0, 1, 3);
        grid->addWidget(edit, row + 1, 0);
        grid->addWidget(select, row + 1, 1);
        grid->addWidget(map, row + 1, 2);
    };
    side(0, "Baseline site", "baseline", "&Select...", m_baseline, m_baselineSelect, m_baselineMap);
    side(2, "Comparison site", "comparison", "S&elect...", m_comparison, m_comparisonSelect, m_comparisonMap);
    auto* folderLabel = new QLabel("&HTML Report Location");
    m_folder = new QLineEdit;
    m_folder->setObjectName("reportFolder");
    folderLabel->setBuddy(m_folder);
    auto* browse = new QPushButton("Bro&wse...");
    browse->setObjectName("reportBrowse");
    grid->addWidget(folderLabel, 4, 0, 1, 3);
    grid->addWidget(m_folder, 5, 0);
    grid->addWidget(browse, 5, 1);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(0, 1);
    QObject::connect(m_baselineSelect, &QPushButton::clicked, m_widget, [this] { OnSelect(true); });
    QObject::connect(m_comparisonSelect, &QPushButton::clicked, m_widget, [this] { OnSelect(false); });
    QObject::connect(m_baselineMap, &QCheckBox::clicked, m_widget, [this] { OnSiteMap(true); });
    QObject::connect(m_comparisonMap, &QCheckBox::clicked, m_widget, [this] { OnSiteMap(false); });
    QObject::connect(browse, &QPushButton::clicked, m_widget, [this] { OnBrowse(); });
    return m_widget;
}

void CCompareSitesPage::Load(const CEventInfo& event)
{
    widget();
    m_state = CompareSitesRules::Load(event, EventPageDataFolder() + "Compare");
    Show();
}

void CCompareSitesPage::Show()
{
    const struct
    {
        const CompareSide& side;
        QLineEdit* edit;
        QPushButton* button;
        QCheckBox* map;
    } sides[] = {{m_state.baseline, m_baseline, m_baselineSelect, m_baselineMap},
                 {m_state.comparison, m_comparison, m_comparisonSelect, m_comparisonMap}};
    for (const auto& s : sides) {
        s.edit->setText(Q(s.side.site.site));
        s.edit->setEnabled(s.side.siteMap);
        s.map->setChecked(s.side.siteMap);
        const bool baseline = &s.side == &m_state.baseline;
        s.button->setText(s.side.siteMap ? "Browse..." : baseline ? "&Select..." : "S&elect...");
    }
    m_folder->setText(Q(m_state.folder));
}

// The edits typed into, into the state.
void CCompareSitesPage::Read()
{
    if (m_state.baseline.siteMap)
        m_state.baseline.site.site = Text(m_baseline);
    if (m_state.comparison.siteMap)
        m_state.comparison.site.site = Text(m_comparison);
    m_state.folder = Text(m_folder);
}

void CCompareSitesPage::OnSiteMap(bool baseline)
{
    Read();
    CompareSide& side = baseline ? m_state.baseline : m_state.comparison;
    CompareSitesRules::SetSiteMap(side, (baseline ? m_baselineMap : m_comparisonMap)->isChecked());
    Show();
}

void CCompareSitesPage::OnSelect(bool baseline)
{
    Read();
    CompareSide& side = baseline ? m_state.baseline : m_state.comparison;
    if (side.siteMap) {
        const std::string chosen = ChoosePageFile("KVT SiteMaps (*.xkvt *.XKVT)");
        if (!chosen.empty())
            side.site.site = chosen;
    } else {
        CompareSitesRules::Select(side, baseline, EventPageServices().editStartupParms);
    }
    Show();
}

void CCompareSitesPage::OnBrowse()
{
    Read();
    const std::string chosen = ChoosePageFolder(kTextChooseCompareFolder);
    if (!chosen.empty())
        m_folder->setText(Q(chosen));
}

PageCheck CCompareSitesPage::Save(CEventInfo& event)
{
    Read();
    CompareSitesState state = m_state;
    const PageCheck check = CompareSitesRules::Save(state, event, [](const std::string& question) {
        return EventPageBox().Show(question, desktop::kMbYesNo | kMbIconQuestion) == desktop::kIdYes;
    });
    if (check.ok())
        m_folder->setText(Q(state.folder));
    return check;
}

QWidget* CLaunchAppPage::widget()
{
    if (m_widget)
        return m_widget;
    m_widget = new QWidget;
    m_widget->setObjectName("launchAppPage");
    auto* grid = new QGridLayout(m_widget);
    auto* pathLabel = new QLabel("Application Pa&th");
    m_path = new QLineEdit;
    m_path->setObjectName("programPath");
    pathLabel->setBuddy(m_path);
    auto* browse = new QPushButton("B&rowse...");
    browse->setObjectName("programBrowse");
    auto* argumentsLabel = new QLabel("Comman&d Line Parameters");
    m_arguments = new QLineEdit;
    m_arguments->setObjectName("programArguments");
    argumentsLabel->setBuddy(m_arguments);
    grid->addWidget(pathLabel, 0, 0, 1, 2);
    grid->addWidget(m_path, 1, 0);
    grid->addWidget(browse, 1, 1);
    grid->addWidget(argumentsLabel, 2, 0, 1, 2);
    grid->addWidget(m_arguments, 3, 0);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);
    QObject::connect(browse, &QPushButton::clicked, m_widget, [this] { OnBrowse(); });
    return m_widget;
}

void CLaunchAppPage::Load(const CEventInfo& event)
{
    widget();
    m_path->setText(Q(event.launchCommand.programPath));
    m_arguments->setText(Q(event.launchCommand.arguments));
}

void CLaunchAppPage::OnBrowse()
{
    // Programs here carry no extension: the list shows every file.
    const std::string chosen = ChoosePageFile("Applications (*);;All files (*)");
    if (!chosen.empty())
        m_path->setText(Q(chosen));
}

PageCheck CLaunchAppPage::Save(CEventInfo& event) const
{
    return LaunchAppRules::Save(Text(m_path), Text(m_arguments), event);
}

// The type page.

QWidget* CEventTypePage::widget()
{
    if (m_widget)
        return m_widget;
    m_widget = new QWidget;
    auto* layout = new QGridLayout(m_widget);
    auto* choose = new QGroupBox("Choose event type");
    auto* radios = new QVBoxLayout(choose);
    m_types = new QButtonGroup(m_widget);
    const struct
    {
        int type;
        const char* text;
        const char* name;
    } types[] = {{CEventInfo::typeCheckServer, "Check &server response", "typeServer"},
                 {CEventInfo::typeAnalyzeSite, "Analy&ze site", "typeAnalyze"},
                 {CEventInfo::typeCompareSites, "&Compare sites", "typeCompare"},
                 {CEventInfo::typeLaunch, "Launch &application", "typeLaunch"},
                 {CEventInfo::typeAnalyzeLogs, "Analyze log files", "typeLogs"}};
    for (const auto& t : types) {
        auto* radio = new QRadioButton(t.text);
        radio->setObjectName(t.name);
        m_types->addButton(radio, t.type);
        radios->addWidget(radio);
    }
    // The log analysis is never offered as a choice; its set-up checks it.
    m_types->button(CEventInfo::typeAnalyzeLogs)->hide();
    radios->addStretch();
    m_typeBox = new QGroupBox;
    m_typeBox->setObjectName("typeGroup");
    auto* frame = new QVBoxLayout(m_typeBox);
    m_stack = new QStackedWidget;
    m_stack->setObjectName("typeFrame");
    m_stack->addWidget(m_server.widget());
    m_stack->addWidget(m_analyze.widget());
    m_stack->addWidget(m_compare.widget());
    m_stack->addWidget(m_launch.widget());
    frame->addWidget(m_stack);
    auto* nameRow = new QHBoxLayout;
    m_nameLabel = new QLabel("&Event name:");
    m_nameLabel->setObjectName("eventNameLabel");
    m_name = new QLineEdit;
    m_name->setObjectName("eventName");
    m_nameLabel->setBuddy(m_name);
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow, 0, 0, 1, 2);
    layout->addWidget(choose, 1, 0);
    layout->addWidget(m_typeBox, 1, 1);
    layout->setColumnStretch(1, 1);
    QObject::connect(m_types, &QButtonGroup::idClicked, m_widget, [this](int type) { OnType(type); });
    return m_widget;
}

void CEventTypePage::load(const CEventInfo& event, const EventEditorRequest& request)
{
    widget();
    m_event = event;
    m_list = request.events;
    m_server.Load(event);
    m_analyze.Load(event);
    m_compare.Load(event);
    m_launch.Load(event);
    m_name->setText(Q(event.name));
    int type = request.logSetup ? CEventInfo::typeAnalyzeLogs : event.type;
    if (type == CEventInfo::typeCrashRecovery)
        type = CEventInfo::typeNotSet;
    m_types->setExclusive(false);
    for (QAbstractButton* button : m_types->buttons())
        button->setChecked(false);
    m_types->setExclusive(true);
    if (QAbstractButton* button = m_types->button(type))
        button->setChecked(true);
    m_types->button(CEventInfo::typeAnalyzeLogs)->setEnabled(request.offerLogType);
    // The log set-up fixes the type.
    for (QAbstractButton* button : m_types->buttons())
        if (m_types->id(button) != CEventInfo::typeAnalyzeLogs)
            button->setEnabled(!request.logSetup);
    OnType(type);
}

void CEventTypePage::OnType(int type)
{
    m_type = type;
    m_typeBox->setTitle(Q(EventTypeRules::Caption(type)));
    switch (type) {
    case CEventInfo::typeAnalyzeSite: m_stack->setCurrentWidget(m_analyze.widget()); break;
    case CEventInfo::typeCompareSites: m_stack->setCurrentWidget(m_compare.widget()); break;
    case CEventInfo::typeLaunch: m_stack->setCurrentWidget(m_launch.widget()); break;
    default: m_stack->setCurrentWidget(m_server.widget()); break;
    }
    m_stack->setVisible(type != CEventInfo::typeNotSet);
    const bool chosen = type != CEventInfo::typeNotSet;
    m_name->setEnabled(chosen);
    m_nameLabel->setEnabled(chosen);
    if (buttonsChanged)
        buttonsChanged();
}

bool CEventTypePage::validate(QString& /*message*/)
{
    CEventInfo saved = m_event;
    PageCheck check;
    switch (m_type) {
    case CEventInfo::typeCheckServer: check = m_server.Save(saved); break;
    case CEventInfo::typeAnalyzeSite: check = m_analyze.Save(saved); break;
    case CEventInfo::typeCompareSites: check = m_compare.Save(saved); break;
    case CEventInfo::typeLaunch: check = m_launch.Save(saved); break;
    case CEventInfo::typeAnalyzeLogs:
        // No check of its own: the log location is kept as typed.
        saved.site.site = m_server.widget()->findChild<QLineEdit*>("eventSite")->text().toStdString();
        break;
    default: break;
    }
    if (check.ok()) {
        const int type = m_type == CEventInfo::typeNotSet ? CEventInfo::typeAnalyzeLogs : m_type;
        check = EventTypeRules::Save(Text(m_name), type, saved, m_list, EventPageDataFolder());
    }
    if (!ShowPageCheck(check, m_widget))
        return false;
    m_saved = saved;
    m_name->setText(Q(saved.name));
    return true;
}

void CEventTypePage::store(CEventInfo& event)
{
    event.type = m_saved.type;
    event.name = m_saved.name;
    event.site.site = m_saved.site.site;
    event.site.settings = m_saved.site.settings;
    event.comparisonSite.site = m_saved.comparisonSite.site;
    event.comparisonSite.settings = m_saved.comparisonSite.settings;
    event.reportFolder = m_saved.reportFolder;
    event.reportFolderCopy = m_saved.reportFolderCopy;
    event.htmlReports = m_saved.htmlReports;
    event.logServer = m_saved.logServer;
    event.launchCommand = m_saved.launchCommand;
}

}  // namespace kirva::monitor::ui
