// kirva-dialogs: opens one named dialog or page on sample settings, to look at
// it or to save its picture (under Xvfb or offscreen) as a PNG. Each dialog
// of the libraries and the program adds its entry to the table below.
#include "common/runtime/Registry.h"
#include "common/startup/StartupParms2.h"
#include "ftp/FtpTableLink.h"
#include "ftp/dialogs/FtpDialogs.h"
#include "platform/core/TextConv.h"
#include "xparam/CorviskScripts.h"
#include "xparam/EntryListPages.h"
#include "xparam/FtpPage.h"
#include "xparam/ReportsPage.h"
#include "xparam/ServersPage.h"
#include "xparam/SentrelsPage.h"
#include "siteprobe/ComparisonDialog.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"
#include "xparam/ui/SheetWidgets.h"
#include "widgets/ui/RuleWidgets.h"
#include "common/fileio/PrivateProfile.h"
#include "reporter/ReportTypes.h"
#include "reporter/ui/ReportDialogWidgets.h"
#ifdef KIRVA_DIALOGS_DESKTOP
#include "desktop/ui/SentrelCenterWindow.h"
#include "sentrels/SentrelLoader.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#endif
#ifdef KIRVA_DIALOGS_DESKTOP
#include "desktop/ui/FileOpsDialogs.h"
#include "desktop/ui/FixLinkDialog.h"
#include "desktop/ui/LenvixDialogs.h"
#include "desktop/ui/RegexMatchWindow.h"
#include "desktop/ui/SourceView.h"
#endif

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include <deque>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: kirva-dialogs --list\n"
    "       kirva-dialogs NAME [--settings web|local|FILE] [--tips shown|hidden] [--flags N] [--png FILE]\n"
    "Opens the dialog NAME on sample settings; with --png its picture is saved and the program ends.\n"
    "Without KIRVA_HOME a temporary home holds the registry and the sample site.\n";

struct Options
{
    std::string settings = "web";
    std::string tips;
    int flags = 0;
    std::string png;
};

// What an entry opens: a window, and what keeps its presenters alive.
struct Opened
{
    std::unique_ptr<QWidget> window;
    std::shared_ptr<void> keep;
    // Run once the window shows; popups it opens are top-level windows of
    // their own, so its picture is then taken of the screen around it.
    std::function<QRect()> afterShow;
};

// The sample settings: a web site, or a local folder made in the home.
std::wstring SampleSettings(const Options& options)
{
    if (options.settings != "web" && options.settings != "local") {
        CStartupParms2 params;
        params.setDefaults();
        if (!params.readFile(CStdStr(kirva::AnsiToWide(options.settings)))) {
            std::fprintf(stderr, "kirva-dialogs: cannot read %s\n", options.settings.c_str());
            std::exit(2);
        }
        CStdStr text;
        params.writeText(text);
        return text;
    }
    CStartupParms2 params;
    params.setDefaults();
    if (options.settings == "local") {
        const std::string site = std::string(std::getenv("KIRVA_HOME")) + "/sample-site";
        std::filesystem::create_directories(site);
        std::ofstream(site + "/index.htm") << "<html><body><a href=\"a.htm\">a</a></body></html>";
        params.start_URI = kirva::AnsiToWide("file://" + site + "/index.htm");
        params.internet_site_root = L"http://www.sample.example/";
    } else {
        params.start_URI = L"http://www.sample.example/";
        params.level_limit = 5;
    }
    params.site_map = L"sample.xkvt";
    CStdStr text;
    params.writeText(text);
    return text;
}

// The sheet of the scan-parameters editor opened on one page; `fill` acts on
// that page as a user would before the picture is taken.
Opened ScanParametersSheet(const Options& options, int page,
                           const std::function<void(xparam::CXparamPage&)>& fill = nullptr)
{
    xparam::WriteProfileString(L"Settings", L"URI http", L"|www.sample.example/|www.other.example/docs/");
    if (!options.tips.empty()) {
        CRegistry key(L"software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0\\Scan Parameters Dialog Options",
                      kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_CURRENT_USER);
        key.setDword(L"tips", options.tips == "hidden" ? 0 : 1);
    }
    struct Parts
    {
        Parts(const std::wstring& document, int flags) : sheet(document, flags, L"") {}
        xparam::XparamDlg sheet;
        xparam::ui::QtUiServices services;
        std::unique_ptr<xparam::ui::QtPoster> poster;
    };
    auto parts = std::make_shared<Parts>(SampleSettings(options), options.flags);
    auto dialog = std::make_unique<xparam::ui::XparamDialog>(parts->sheet);
    parts->poster = std::make_unique<xparam::ui::QtPoster>(dialog.get());
    parts->sheet.SetPorts(parts->services, *parts->poster);
    if (!parts->sheet.OnInitDialog()) {
        std::fputs("kirva-dialogs: the sheet could not be built\n", stderr);
        std::exit(3);
    }
    if (page > 0)
        parts->sheet.SetActivePage(page);
    if (fill && parts->sheet.activePage()) {
        fill(*parts->sheet.activePage());
        dialog->sync();
    }
    return {std::move(dialog), parts, {}};
}

// Sample rules made on the Sentrels page, the last one's kind left in the fields.
void FillSentrelsPage(xparam::CXparamPage& page)
{
    using namespace xparam::sentrels_id;
    auto* shown = dynamic_cast<xparam::CSentrelsPage*>(&page);
    if (!shown)
        return;
    auto& sentrels = *shown;
    const struct
    {
        int style, type;
        const wchar_t *name, *value, *path;
        bool caseSensitive;
    } rules[] = {
        {1, 7, L"NoApplets", L"", L"/shop", false},
        {0, 0, L"Copyright", L"(c) Sample Ltd.", L"/", true},
        {1, 2, L"NoOldShop", L"/old-shop/", L"/shop", false},
        {0, 5, L"PriceTags", L"[0-9]+\\.[0-9]{2}", L"/shop/items", false},
    };
    xparam::DialogModel& c = sentrels.controls();
    for (const auto& r : rules) {
        c.at(kStyle).selection = r.style;
        c.at(kType).selection = r.type;
        sentrels.OnTypeChanged();
        c.setText(kName, r.name);
        c.setText(kValue, r.value);
        c.setText(kPath, r.path);
        c.setCheck(kCase, r.caseSensitive ? 1 : 0);
        sentrels.OnAdd();
    }
    c.at(kType).selection = 1;
    sentrels.OnTypeChanged();
    c.setText(kName, L"NoMarquee");
    c.setText(kValue, L"marquee");
    c.setText(kPath, L"/news");
}

// Two recorded scripts on the Corvisk page (the recorder's part played by a
// stand-in), the first selected.
void FillCorviskPage(xparam::CXparamPage& page)
{
    using namespace xparam::corvisk_id;
    // A local site's sheet has no Corvisk page.
    auto* shown = dynamic_cast<xparam::CCorviskScripts*>(&page);
    if (!shown)
        return;
    auto& corvisk = *shown;
    std::wstring url;
    corvisk.SetRecorder([&url](const std::wstring&, DWORD, const std::wstring& name, const std::wstring&,
                               std::wstring& script, std::wstring&) {
        script = L"<Package><metadata><PackageName>" + name +
                 L"</PackageName></metadata><SCRIPT NAME=\"s\"><ACTION><BROWSETO TARGETID=\"0\" URLREFERENCE=\"" + url +
                 L"\"/></ACTION></SCRIPT></Package>";
        return true;
    });
    for (const auto& [name, address] : {std::pair{L"Log in to the shop", L"http://www.sample.example/shop/login.htm"},
                                        std::pair{L"Open the product menu", L"http://www.sample.example/products/"}}) {
        url = address;
        corvisk.controls().setText(kDescription, name);
        corvisk.OnRecord();
    }
    corvisk.SetRecorder(nullptr);
    corvisk.controls().setText(kDescription, L"enter description now for  http://www.sample.example/");
    corvisk.controls().at(kStatus).caption = L"Playback has completed.";
    corvisk.SelectRow(0);
}

// The rule widgets on sample rules: the display tree, the selection tree with
// site rules and some checks, and the option button of a pattern field with
// its menu open.
Opened RuleWidgets(const Options& options)
{
    struct Parts
    {
        std::deque<CSentrel> rules;
        DWORD flags = 0x2107;
    };
    auto parts = std::make_shared<Parts>();
    parts->flags = options.flags ? static_cast<DWORD>(options.flags) : 0x2107;
    const struct
    {
        DWORD id;
        const wchar_t* name;
        const wchar_t* category;
        bool site;
    } samples[] = {
        {1, L"Page has a title", L"Accessibility", false},
        {2, L"Images carry alternative text", L"Accessibility", false},
        {3, L"No applets", L"Obsolete markup", false},
        {4, L"No font tags", L"Obsolete markup", false},
        {5, L"Site has a contact page", L"Site", true},
        {6, L"Privacy policy linked", L"Site", true},
        {7, L"Server header hidden", L"Headers", false},
    };
    for (const auto& sample : samples) {
        CSentrel::Fields f;
        f.id = std::to_wstring(sample.id);
        f.name = sample.name;
        f.category = sample.category;
        f.statement = L"1";
        f.siteRule = sample.site ? L"0" : L"";
        parts->rules.emplace_back(f);
    }
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Rule widgets"));
    auto* layout = new QGridLayout(window.get());
    layout->addWidget(new QLabel(QStringLiteral("Rules")), 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Rules of this set")), 0, 1);
    auto* display = new widgets::ui::CSentrelTree;
    auto* selection = new widgets::ui::CSentrelSelectionTree(true);
    for (const CSentrel& rule : parts->rules) {
        display->model().AddRule(&rule);
        selection->model().AddRule(&rule);
    }
    selection->model().CheckRules({1, 3, 4, 5});
    display->model().SelectRule(3);
    layout->addWidget(display, 1, 0);
    layout->addWidget(selection, 1, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Regular expression:")));
    auto* pattern = new QLineEdit(QStringLiteral("<\\s*applet[^<]*>"));
    row->addWidget(pattern, 1);
    auto* button = new widgets::ui::RegexOptionMenuButton(&parts->flags);
    row->addWidget(button);
    row->addStretch();
    layout->addLayout(row, 2, 0, 1, 2);
    window->resize(620, 300);
    QWidget* shown = window.get();
    return {std::move(window), parts, [shown, button] {
                button->ShowMenu();
                QApplication::processEvents();
                return shown->frameGeometry().united(button->menu()->geometry()).adjusted(0, 0, 8, 8);
            }};
}

// An FTP server of a few sample folders, in memory.
struct SampleFtpLink : CFtpTableLink
{
    SampleFtpLink()
    {
        folders["/"] = {{"pub", 1, 0}, {"www", 1, 0}, {"docs -> /www/docs", 1, 1}, {"welcome.msg", 0, 0}};
        folders["/pub"] = {};
        folders["/www"] = {{"docs", 1, 0}, {"images", 1, 0}, {"index.htm", 0, 0}, {"about.htm", 0, 0}};
        folders["/www/docs"] = {{"manual.htm", 0, 0}, {"faq.htm", 0, 0}};
        folders["/www/images"] = {};
    }
};

Opened FtpInfoDialog(const Options&)
{
    struct Parts
    {
        SampleFtpLink link;
        CFtpInfoModel info{"ftp.sample.example", "webmaster", "secret", "/www/index.htm"};
    };
    auto parts = std::make_shared<Parts>();
    auto dialog = std::make_unique<CFtpInfoDlg>(parts->info, parts->link);
    return {std::move(dialog), parts, {}};
}

// The browse tree once it has descended to /www/docs/.
Opened FtpBrowseDialog(const Options&)
{
    auto link = std::make_shared<SampleFtpLink>();
    auto dialog = std::make_unique<CFtpBrowseDlg>(*link);
    dialog->model().server = "ftp.sample.example";
    dialog->model().userName = "webmaster";
    dialog->model().currentPath = "/www/docs/";
    dialog->showWithoutLoop();
    CFtpBrowseDlg* shown = dialog.get();
    return {std::move(dialog), link, [shown] {
                for (int i = 0; i < 100 && shown->model().root()->text != "/"; ++i) {
                    QApplication::processEvents(QEventLoop::AllEvents, 10);
                    ::usleep(10000);
                }
                QApplication::processEvents();
                return shown->frameGeometry().adjusted(0, 0, 1, 1);
            }};
}

// The report generator's dialogs over the fields a scan offers and two
// custom reports, Reports.ini in the temporary home.
struct ReportSample
{
    ReportSample()
    {
        const std::vector<CStdStr> titles = {
            L"Path", L"File Name", L"Extension", L"HTTP Code", L"Title", L"Author", L"Background", L"Size",
            L"Last Modified", L"Created", L"Total Size", L"Links In Count", L"Links Out Count", L"External Links",
            L"Anchors In Count", L"Anchors Out Count", L"28.8 bps Speed", L"ISDN Speed", L"T1 Speed", L"Width",
            L"Height", L"Sentrel Name", L"Sentrel Type", L"Sentrel Value", L"Defect", L"Defect Info",
            L"Redirection Location", L"Generator"};
        std::vector<int> aligns(titles.size(), 0), ids;
        for (std::size_t i = 0; i < titles.size(); ++i)
            ids.push_back(static_cast<int>(i));
        columns.SetFromFields(titles, aligns, ids);
        ColumnInfo keywords;
        keywords.title = L"keywords";
        columns.AddCustomField(keywords);
        definitions.definitions().push_back({L"Big images", L"Images over 50 KB, with their sizes", 5, 45});
        definitions.definitions().push_back({L"Java pages", L"Pages that use Java applets", 27, 46});
        settings.Load(iniFile);
        settings.PathToReport = L"/home/webmaster/reports/sample-site/";
    }
    CStdStr iniFile = kirva::profile::SettingsFilePath(L"Reports.ini");
    QtReportDialogUi ui;
    ColumnInfoArray columns;
    CustomReportArray definitions{iniFile};
    HTMLReportSettings settings;
    int reportType = 45;
};

Opened HtmlReportsDialog(const Options& options)
{
    auto sample = std::make_shared<ReportSample>();
    auto presenter = std::make_shared<HtmlReportsPresenter>(sample->settings, options.settings != "local",
                                                            sample->columns, sample->iniFile, sample->ui);
    auto dialog = std::make_unique<CHTMLReportsDlg>(*presenter);
    return {std::move(dialog), std::make_shared<std::pair<decltype(sample), decltype(presenter)>>(sample, presenter), {}};
}

// Editing a custom report based on Pages with Java, its meta-tag field shown.
Opened ReportEditorDialog(const Options&)
{
    auto sample = std::make_shared<ReportSample>();
    report_types::SetDefaultColumns(sample->columns, 27, true);
    sample->columns.SetSelectedByTitle(L"keywords", true);
    sample->reportType = 46;
    auto presenter = std::make_shared<ReportEditorPresenter>(sample->columns, &sample->definitions, sample->reportType,
                                                             ReportEditorPresenter::kEditLayout, sample->iniFile,
                                                             sample->ui);
    presenter->metaTag = L"keywords";
    auto dialog = std::make_unique<CReportEditorDlg>(*presenter);
    return {std::move(dialog), std::make_shared<std::pair<decltype(sample), decltype(presenter)>>(sample, presenter), {}};
}

Opened CustomReportsDialog(const Options&)
{
    auto sample = std::make_shared<ReportSample>();
    auto presenter = std::make_shared<CustomReportsPresenter>(sample->definitions, sample->columns, sample->reportType,
                                                              sample->iniFile, sample->ui);
    auto dialog = std::make_unique<CCustomReportsDlg>(*presenter);
    return {std::move(dialog), std::make_shared<std::pair<decltype(sample), decltype(presenter)>>(sample, presenter), {}};
}

#ifdef KIRVA_DIALOGS_DESKTOP
// The Sentrel centre on sample rules, tests and sets, over a sample page.
struct SentrelSample
{
    SentrelSample()
    {
        auto& editor = *this->editor;
        editor.setPlainText(QStringLiteral(
            "<html><head><title>Sample</title></head>\n<body>\n<div class=\"news\"><b>Applets</b> are gone:\n"
            "<applet code=\"old.class\"></applet>\n<font color=\"red\">Old</font> <font size=\"2\">markup</font>\n"
            "<img src=\"logo.gif\"> <img src=\"photo.jpg\" alt=\"Photo\">\n</div>\n</body></html>\n"));
        editor.resize(640, 220);
        SentrelRules rules;
        SentrelTests tests;
        const struct
        {
            DWORD id;
            const wchar_t *description, *expression;
            int count, op;
            bool chained;
        } testSamples[] = {
            {1, L"Applets", L"<applet", 0, 1, false},
            {2, L"Font tags", L"<font[^>]*>", 0, 1, false},
            {3, L"Alternative texts of images", L"/<img[^>]*>/alt=\"[^\"]*\"/[A-Za-z]+/", 0, 2, true},
            {10, L"Page has a title", L"<title>[^<]+</title>", 0, 2, false},
        };
        for (const auto& t : testSamples)
            tests.emplace(t.id, CSentrelTest(t.id, t.description, t.expression, t.count, t.op, 8193, t.chained, 0));
        const struct
        {
            DWORD id;
            const wchar_t *name, *statement, *category, *severity;
        } ruleSamples[] = {
            {1, L"No applets", L"1", L"Obsolete markup", L"3"},
            {2, L"No font tags", L"2", L"Obsolete markup", L"2"},
            {3, L"Images carry alternative text", L"3", L"Accessibility", L"4"},
            {4, L"Clean page", L"(1 & 2) | 10", L"Accessibility", L"5"},
        };
        for (const auto& r : ruleSamples) {
            CSentrel::Fields f;
            f.id = std::to_wstring(r.id);
            f.name = r.name;
            f.statement = r.statement;
            f.category = r.category;
            f.severity = r.severity;
            f.description = L"A sample rule";
            rules.emplace(r.id, CSentrel(f));
        }
        SaveSentrelsToPreferences(params, rules, tests, SentrelNextIds{5, 11});
        const struct
        {
            const wchar_t* path;
            std::vector<LONG> ids;
        } setSamples[] = {{L"*/docs/*", {1, 2}}, {L"*/news/*.htm", {3, 4}}};
        for (const auto& s : setSamples) {
            SentrelScope set;
            set.matchPair().setAttributeString(L"path", s.path);
            for (LONG id : s.ids)
                set.m_refs.push_back({id, rules.at(static_cast<DWORD>(id)).fields().name});
            params.Sentrels.insert(set);
        }
    }
    CStartupParms2 params;
    std::unique_ptr<QTextEdit> editor = std::make_unique<QTextEdit>();
};

Opened SentrelCenter(int page)
{
    auto sample = std::make_shared<SentrelSample>();
    auto dialog = std::make_unique<kirva::desktop::ui::CSentrelCenterDialog>(
        &sample->params, std::make_unique<kirva::desktop::ui::QtSentrelEditor>(sample->editor.get()), nullptr);
    auto& centre = dialog->centre();
    dialog->sheet()->setCurrentIndex(page);
    if (page == 0) {
        centre.OnTestSelected(3);
        centre.testPage().OnTest();
    } else if (page == 1) {
        dialog->ruleTree()->setCurrentItem(dialog->ruleTree()->ItemOf(centre.ruleTree().FindRuleItem(4)));
        centre.rulePage().OnEdit();
    } else {
        centre.ruleTree().CheckRules({1, 3});
        centre.setsPage().path() = "*/archive/*";
        centre.Changed();
        dialog->setsPage()->tree()->setCurrentItem(dialog->setsPage()->tree()->topLevelItem(0));
    }
    return {std::move(dialog), sample, {}};
}

// The sample page after a chained test: each expression's matches in its colour.
Opened SentrelSource(const Options&)
{
    auto sample = std::make_shared<SentrelSample>();
    auto dialog = std::make_shared<kirva::desktop::ui::CSentrelCenterDialog>(
        &sample->params, std::make_unique<kirva::desktop::ui::QtSentrelEditor>(sample->editor.get()), nullptr);
    auto& page = dialog->centre().testPage();
    page.fields().expression = "/<div[^>]*>.*div>/<font[^>]*>[^<]*/[a-z]+/";
    page.fields().chained = true;
    page.fields().count = "9";
    page.OnTest();
    // The editor is the window; the centre stays behind it.
    std::unique_ptr<QWidget> window(sample->editor.release());
    window->setWindowTitle(QString::fromStdString(page.fields().status));
    struct Parts
    {
        std::shared_ptr<SentrelSample> sample;
        std::shared_ptr<QWidget> dialog;
    };
    return {std::move(window), std::make_shared<Parts>(Parts{sample, dialog}), {}};
}

Opened SentrelProgress(const Options&)
{
    auto dialog = std::make_unique<kirva::desktop::ui::CSentrelTestProgress>(0, 400);
    dialog->SetText("Processing 400 selections...");
    dialog->bar()->setValue(150);
    return {std::move(dialog), nullptr, {}};
}

Opened LogicalOp(const Options&)
{
    return {std::make_unique<kirva::desktop::ui::CLogicalOpDlg>("(1 & 2) | 10", 3), nullptr, {}};
}

Opened TestToDelete(const Options&)
{
    auto dialog = std::make_unique<kirva::desktop::ui::CSentrelWithTestToDelete>();
    dialog->SetList("No applets (1)\r\nClean page (4)\r\n");
    return {std::move(dialog), nullptr, {}};
}
#endif

// A publishing account typed on the FTP page.
void FillFtpPage(xparam::CXparamPage& page)
{
    // A local site has fewer pages: another one may stand at this position.
    if (page.dialogId() != 217)
        return;
    using namespace xparam::ftp_id;
    xparam::DialogModel& c = page.controls();
    c.setText(kServer, L"ftp.sample.example");
    c.setText(kUserName, L"publisher");
    c.setText(kPassword, L"secret12");
    c.setText(kStartingPath, L"/public_html/site/");
}

// The Reports page with the HTML report turned on.
void FillReportsPage(xparam::CXparamPage& page)
{
    // A local site has fewer pages: another one may stand at this position.
    if (page.dialogId() != 214)
        return;
    using namespace xparam::reports_id;
    page.controls().setCheck(kGenerate, 1);
    page.controls().setText(kFolder, L"/home/user/Kirva/HTML Reports/");
    page.OnCommand(kGenerate, xparam::Notify::Clicked);
}

// Servers of the site, a regular expression typed last and not yet added.
void FillServersPage(xparam::CXparamPage& page)
{
    // A local site has fewer pages: another one may stand at this position.
    if (page.dialogId() != 226)
        return;
    using namespace xparam::servers_id;
    xparam::DialogModel& c = page.controls();
    for (const wchar_t* server : {L"www.sample.example", L"sample.example", L"static.sample.example"}) {
        c.setText(kServer, server);
        page.OnCommand(kAdd, xparam::Notify::Clicked);
    }
    c.at(kPatternType).selection = 1;
    page.OnCommand(kPatternType, xparam::Notify::SelChange);
    c.setText(kServer, L"^cdn[0-9]+\\.sample\\.example$");
}

// Realms typed on the Realms page, the last one's fields left filled.
void FillRealmsPage(xparam::CXparamPage& page)
{
    // A local site has fewer pages: another one may stand at this position.
    if (page.dialogId() != 208)
        return;
    using namespace xparam::realms_id;
    xparam::DialogModel& c = page.controls();
    const wchar_t* realms[][3] = {{L"ROOT", L"webmaster", L"secret12"}, {L"Members area", L"member", L"pw"},
                                  {L"Staff", L"editor", L"longer password"}};
    for (const auto& r : realms) {
        c.setText(kRealmName, r[0]);
        c.setText(kUserName, r[1]);
        c.setText(kPassword, r[2]);
        page.OnCommand(kAdd, xparam::Notify::Clicked);
    }
    c.setText(kRealmName, L"Shop");
    c.setText(kUserName, L"buyer");
}

void FillSessionIdPage(xparam::CXparamPage& page)
{
    // A local site has fewer pages: another one may stand at this position.
    if (page.dialogId() != 210)
        return;
    using namespace xparam::session_id;
    xparam::DialogModel& c = page.controls();
    for (const wchar_t* name : {L"PHPSESSID", L"jsessionid", L"sid"}) {
        c.setText(kName, name);
        page.OnCommand(kAdd, xparam::Notify::Clicked);
    }
    c.setText(kName, L"token");
    c.setText(kScope, L"/shop/");
}

// The Aliases page on its own (the sheet does not show it), with two aliases.
Opened AliasPage(const Options& options)
{
    struct Parts
    {
        explicit Parts(const std::wstring& document) : sheet(document, 0, L"") {}
        xparam::XparamDlg sheet;
        xparam::ui::QtUiServices services;
        std::unique_ptr<xparam::ui::QtPoster> poster;
        std::unique_ptr<xparam::CAliasPage> page;
    };
    auto parts = std::make_shared<Parts>(SampleSettings(options));
    auto dialog = std::make_unique<QDialog>();
    dialog->setWindowTitle("Aliases");
    parts->poster = std::make_unique<xparam::ui::QtPoster>(dialog.get());
    parts->sheet.SetPorts(parts->services, *parts->poster);
    parts->page = std::make_unique<xparam::CAliasPage>(parts->sheet, parts->sheet.params());
    xparam::CAliasPage& page = *parts->page;
    page.Show();
    using namespace xparam::alias_id;
    xparam::DialogModel& c = page.controls();
    const wchar_t* aliases[][2] = {{L"/srv/www/images", L"/img/"}, {L"/srv/shared/downloads", L"/files/"}};
    for (const auto& a : aliases) {
        c.setText(kLocation, a[0]);
        c.setText(kAlias, a[1]);
        page.OnCommand(kAdd, xparam::Notify::Clicked);
    }
    c.setText(kLocation, L"/srv/www/docs");
    auto* layout = new QVBoxLayout(dialog.get());
    xparam::ui::PageWidget* shown = nullptr;
    shown = new xparam::ui::PageWidget(page, [&shown] {}, dialog.get());
    layout->addWidget(shown);
    dialog->resize(820, 330);
    return {std::move(dialog), parts, {}};
}

// The comparison verification point with its baseline made already.
Opened ComparisonVerificationDialog(const Options& options)
{
    const std::wstring sample = SampleSettings(options);
    auto point = std::make_shared<kirva::siteprobe::ComparisonVerificationPoint>(
        [sample](int, const std::wstring&) { return sample; });
    point->EditBaseline();
    return {kirva::siteprobe::MakeComparisonDialog(*point), point, {}};
}

#ifdef KIRVA_DIALOGS_DESKTOP
// The site file operations' dialogs on sample values.
template <class Rules, class Window>
Opened RulesWindow(std::shared_ptr<Rules> rules)
{
    auto window = std::make_unique<Window>(*rules, nullptr);
    return {std::move(window), rules, {}};
}

struct SampleDeploySite : kirva::desktop::IDeploySite
{
    std::string Server() const override { return server; }
    std::string Folder() const override { return "/www"; }
    int Configure() override { return 2; }
    std::string server;
};

Opened DeployDialog(bool configured)
{
    struct Parts
    {
        SampleDeploySite site;
        kirva::desktop::CDeployDlg rules{&site};
    };
    auto parts = std::make_shared<Parts>();
    parts->site.server = configured ? "ftp.sample.example" : "";
    parts->rules.SetFileCount(configured ? 12 : 1);
    parts->rules.OnInitDialog();
    auto window = std::make_unique<kirva::desktop::ui::DeployWindow>(parts->rules, nullptr);
    return {std::move(window), parts, {}};
}

// The Regular Expression Match dialog beside a sample page in a source view:
// the second of three links shown (search), or the whole page matched.
Opened RegexMatch(bool search)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle("Regular Expression Match");
    auto* layout = new QHBoxLayout(window.get());
    auto* source = new kirva::desktop::ui::CSourceView(window.get());
    source->edit().StreamInText("<html><head><title>News</title></head>\n<body>\n<p><a href=\"index.html\">Home</a>"
                                " | <a href=\"about.html\">About</a></p>\n<h1>News</h1>\n<p>See the <a "
                                "href=\"docs/guide.html#start\">guide</a>.</p>\n</body></html>\n");
    source->setMinimumSize(460, 300);
    layout->addWidget(source, 1);
    auto* dialog = new kirva::desktop::ui::RegexMatchWindow(nullptr, source, window.get());
    dialog->setWindowFlags(Qt::Widget);
    layout->addWidget(dialog, 0, Qt::AlignTop);
    window->show();
    QApplication::processEvents();
    kirva::desktop::CRegexMatchDlg& rules = dialog->rules();
    if (search) {
        rules.OnExpressionChanged("href=\"([^\"]*)\"");
        rules.OnSubExpressionDropDown();
        rules.OnSubExpressionChosen(1);
        rules.OnNextMatch();
        rules.OnNextMatch();
    } else {
        rules.SetSearchMode(false);
        rules.OnExpressionChanged("<html>.*</html>\\s*");
        rules.OnNextMatch();
    }
    return {std::move(window), nullptr, {}};
}

Opened OrphansDialog(const Options&)
{
    auto adopted = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"/site/old/banner.gif"});
    struct Parts
    {
        std::shared_ptr<std::vector<std::string>> adopted;
        kirva::desktop::CManageOrphansDlg rules{adopted.get()};
    };
    auto parts = std::make_shared<Parts>(Parts{adopted});
    for (const char* path : {"/site/drafts/plan.html", "/site/images/unused.png", "/site/old/banner.gif",
                             "/site/test.html", "/site/docs/2019/notes.html"}) {
        parts->rules.m_lstAll.push_back({path, {}, {}});
        if (std::string(path) != "/site/old/banner.gif")
            parts->rules.m_lstDisplayed.push_back({path, {}, {}});
    }
    parts->rules.OnInitDialog();
    auto window = std::make_unique<kirva::desktop::ui::ManageOrphansWindow>(parts->rules, nullptr);
    return {std::move(window), parts, {}};
}

Opened TransferFailureDialog(bool error)
{
    struct Parts
    {
        kirva::desktop::CError error{40, "/www/docs/faq.html - timed out"};
        kirva::desktop::CTransferFailureDlg rules;
    };
    auto parts = std::make_shared<Parts>();
    if (error) {
        parts->rules.m_pError = &parts->error;
    } else {
        parts->rules.m_nFailedFiles = 2;
        parts->rules.m_strFailedFiles = "/docs/faq.html\r\n/images/logo.png\r\n";
    }
    parts->rules.OnInitDialog();
    auto window = std::make_unique<kirva::desktop::ui::TransferFailureWindow>(parts->rules, nullptr);
    return {std::move(window), parts, {}};
}

#endif

struct Entry
{
    const char* name;
    const char* description;
    std::function<Opened(const Options&)> open;
};

const std::vector<Entry>& Entries()
{
    static const std::vector<Entry> entries = {
        {"xparam.url", "Scan Parameters sheet, URL page", [](const Options& o) { return ScanParametersSheet(o, 0); }},
        {"xparam.settings", "Scan Parameters sheet, Settings page",
         [](const Options& o) { return ScanParametersSheet(o, 1); }},
        {"xparam.sentrels", "Scan Parameters sheet, Sentrels page with sample rules",
         [](const Options& o) { return ScanParametersSheet(o, 5, FillSentrelsPage); }},
        {"xparam.corvisk", "Scan Parameters sheet, Corvisk page with two scripts",
         [](const Options& o) { return ScanParametersSheet(o, 6, FillCorviskPage); }},
        {"xparam.reports", "Scan Parameters sheet, Reports page writing the HTML report",
         [](const Options& o) { return ScanParametersSheet(o, 3, FillReportsPage); }},
        {"xparam.servers", "Scan Parameters sheet, Servers page with three servers",
         [](const Options& o) { return ScanParametersSheet(o, 7, FillServersPage); }},
        {"xparam.realms", "Scan Parameters sheet, Realms page with three realms",
         [](const Options& o) { return ScanParametersSheet(o, 8, FillRealmsPage); }},
        {"xparam.sessionids", "Scan Parameters sheet, Session IDs page with three parameters",
         [](const Options& o) { return ScanParametersSheet(o, 9, FillSessionIdPage); }},
        {"xparam.aliases", "Aliases page on its own, with two aliases", AliasPage},
        {"xparam.ftp", "Scan Parameters sheet, FTP page with an account",
         [](const Options& o) { return ScanParametersSheet(o, 12, FillFtpPage); }},
        {"widgets.rules", "Rule trees and the regular-expression option button, its menu open", RuleWidgets},
        {"ftp.info", "FTP Information, with sample values", FtpInfoDialog},
        {"ftp.browse", "FTP Browse for Folder, descended to a sample folder", FtpBrowseDialog},
        {"reporter.html", "HTML Reports (web scan; --settings local for a local one)", HtmlReportsDialog},
        {"reporter.editor", "Report Editor, editing a custom report with a meta-tag field", ReportEditorDialog},
        {"reporter.custom", "Custom Reports with two definitions", CustomReportsDialog},
#ifdef KIRVA_DIALOGS_DESKTOP
        {"sentrels.center.tests", "Sentrels Center, Create Tests page after a chained test",
         [](const Options&) { return SentrelCenter(0); }},
        {"sentrels.center.rules", "Sentrels Center, Create Sentrels page editing a rule",
         [](const Options&) { return SentrelCenter(1); }},
        {"sentrels.center.sets", "Sentrels Center, Sentrel Sets page with rules ticked",
         [](const Options&) { return SentrelCenter(2); }},
        {"sentrels.source", "The sample page coloured by a chained test", SentrelSource},
        {"sentrels.progress", "Coloring matches ... (the colouring's progress)", SentrelProgress},
        {"sentrels.logicalop", "Logical Association", LogicalOp},
        {"sentrels.testdelete", "Sentrels with test you are about to delete", TestToDelete},
#endif
        {"siteprobe.compare", "SiteProbe Comparison Verification Point, its baseline set",
         ComparisonVerificationDialog},
#ifdef KIRVA_DIALOGS_DESKTOP
        {"files.lenvix", "Lenvix, a rename affecting 5 links in 2 files",
         [](const Options&) {
             auto rules = std::make_shared<kirva::desktop::CLenvixDlg>(
                 kirva::desktop::LenvixRequest{2, 0, 5, true, "index.html\r\ndocs/faq.html\r\n"});
             rules->OnInitDialog();
             return RulesWindow<kirva::desktop::CLenvixDlg, kirva::desktop::ui::LenvixWindow>(rules);
         }},
        {"files.lenvix-delete", "Lenvix, a deletion affecting 3 links in 1 file",
         [](const Options&) {
             auto rules = std::make_shared<kirva::desktop::CLenvixDlg>(
                 kirva::desktop::LenvixRequest{1, 1, 3, true, ""});
             rules->OnInitDialog();
             return RulesWindow<kirva::desktop::CLenvixDlg, kirva::desktop::ui::LenvixWindow>(rules);
         }},
        {"files.details", "Details of a Lenvix question",
         [](const Options&) {
             auto rules = std::make_shared<kirva::desktop::CDetailsDlg>(
                 "/site/index.html\r\n  about.html\r\n/site/docs/faq.html\r\n  ../about.html\r\n");
             auto window = std::make_unique<kirva::desktop::ui::DetailsWindow>(*rules, nullptr);
             return Opened{std::move(window), rules, {}};
         }},
        {"files.undo", "Confirm Undo of a rename",
         [](const Options&) {
             auto rules = std::make_shared<kirva::desktop::CConfirmUndoDlg>();
             rules->SetMessage("Are you sure you want to undo the operation:",
                               "Rename from /site/about.html to /site/about-us.html");
             auto window = std::make_unique<kirva::desktop::ui::ConfirmUndoWindow>(*rules, nullptr);
             return Opened{std::move(window), rules, {}};
         }},
        {"files.fixlink", "Fix Link on a page's path",
         [](const Options&) {
             auto rules = std::make_shared<kirva::desktop::CFixLinkDlg>();
             rules->SetUrl("/site/docs/missing.html");
             return RulesWindow<kirva::desktop::CFixLinkDlg, kirva::desktop::ui::FixLinkWindow>(rules);
         }},
        {"files.unabletoread", "Unable To Fix Links In Files, two pages listed",
         [](const Options&) {
             return RulesWindow<kirva::desktop::CUnableToReadDlg, kirva::desktop::ui::UnableToReadWindow>(
                 std::make_shared<kirva::desktop::CUnableToReadDlg>(
                     "Unable To Fix Links In Files",
                     "KIRVA Vantrel was unable to fix links in the following files\r\ndue to errors in opening or "
                     "writing to the files:\r\n\r\n/site/docs/faq.html (read only permission)\r\n/site/news.html\r\n"));
         }},
        {"files.replacelinks", "Replace Links, the site option chosen",
         [](const Options&) {
             auto rules = std::make_shared<kirva::desktop::CReplaceLinksDlg>(
                 kirva::desktop::ReplaceLinksRequest{"images/logo.png", "images/new-logo.png", 3, 12, 5, false});
             rules->OnInitDialog();
             rules->Select(kirva::desktop::CReplaceLinksDlg::kWholeSite);
             return RulesWindow<kirva::desktop::CReplaceLinksDlg, kirva::desktop::ui::ReplaceLinksWindow>(rules);
         }},
        {"files.orphans", "Manage Orphans, four displayed and one adopted", OrphansDialog},
        {"desktop.regex.search", "Regular Expression Match, the second link's target found",
         [](const Options&) { return RegexMatch(true); }},
        {"desktop.regex.match", "Regular Expression Match, the whole page matched",
         [](const Options&) { return RegexMatch(false); }},
        {"files.deploy", "Deploy Files to Server, a server configured", [](const Options&) { return DeployDialog(true); }},
        {"files.deploy-none", "Deploy Files to Server, no server configured",
         [](const Options&) { return DeployDialog(false); }},
        {"files.transferfailure", "Failure to transfer file, error code 40",
         [](const Options&) { return TransferFailureDialog(true); }},
        {"files.transferfailure-files", "Failure to transfer file, two files failed",
         [](const Options&) { return TransferFailureDialog(false); }},
#endif
    };
    return entries;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "--list") {
        for (const Entry& e : Entries())
            std::printf("%-20s %s\n", e.name, e.description);
        return 0;
    }
    Options options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--settings" && hasValue)
            options.settings = args[++i];
        else if (args[i] == "--tips" && hasValue)
            options.tips = args[++i];
        else if (args[i] == "--flags" && hasValue)
            options.flags = static_cast<int>(std::stol(args[++i], nullptr, 0));
        else if (args[i] == "--png" && hasValue)
            options.png = args[++i];
        else {
            std::fprintf(stderr, "kirva-dialogs: unknown option \"%s\"\n%s", args[i].c_str(), kUsage);
            return 2;
        }
    }
    const Entry* entry = nullptr;
    for (const Entry& e : Entries())
        if (args[0] == e.name)
            entry = &e;
    if (!entry) {
        std::fprintf(stderr, "kirva-dialogs: no dialog named \"%s\" (see --list)\n", args[0].c_str());
        return 2;
    }

    // A temporary home unless the caller chose one.
    std::string temporaryHome;
    if (const char* home = std::getenv("KIRVA_HOME"); !home || !*home) {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/kirva-dialogs-XXXXXX";
        temporaryHome = ::mkdtemp(pattern.data()) ? pattern : std::string();
        if (temporaryHome.empty())
            return 1;
        ::setenv("KIRVA_HOME", temporaryHome.c_str(), 1);
    }
    int code = 0;
    {
        QApplication application(argc, argv);
        Opened opened = entry->open(options);
        if (options.png.empty()) {
            opened.window->show();
            if (opened.afterShow)
                QTimer::singleShot(200, [&opened] { opened.afterShow(); });
            code = application.exec();
        } else {
            opened.window->show();
            // Let the posted page messages (the tip) and the layout settle first.
            for (int i = 0; i < 5; ++i) {
                QApplication::processEvents();
                ::usleep(20000);
            }
            QPixmap picture;
            if (opened.afterShow) {
                const QRect area = opened.afterShow();
                for (int i = 0; i < 5; ++i) {
                    QApplication::processEvents();
                    ::usleep(20000);
                }
                picture = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                                       area.height());
            } else {
                picture = opened.window->grab();
            }
            if (!picture.save(QString::fromStdString(options.png), "PNG")) {
                std::fprintf(stderr, "kirva-dialogs: cannot write %s\n", options.png.c_str());
                code = 1;
            }
        }
        opened.window.reset();
    }
    if (!temporaryHome.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(temporaryHome, ec);
    }
    return code;
}
