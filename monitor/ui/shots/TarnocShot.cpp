// Pictures of the monitor's windows for a developer to look at: the main
// window with events in each state (never run, success, warning, failure,
// running, postponed, disabled, after another event), the tray menu, the
// event menu, both pages of the event sheet, Preferences, the Details dialog
// with both pages, the Event History, the Dial-Up Connection and the About box.
//   tarnoc-window-shot OUTPUT-FOLDER   (run under xvfb-run; KIRVA_HOME set)
#include "monitor/core/DialupTask.h"
#include "monitor/core/EventFiles.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/Schedule.h"
#include "monitor/ui/DetailsDialog.h"
#include "monitor/ui/DialupDlg.h"
#include "monitor/ui/EventHistoryDlg.h"
#include "monitor/ui/EventPages.h"
#include "monitor/ui/EventSheet.h"
#include "monitor/ui/MailNotifyPage.h"
#include "common/startup/StartupParms2.h"
#include "monitor/ui/PreferencesDlg.h"
#include "monitor/ui/TarnocWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace kirva::monitor;
using namespace kirva::monitor::ui;

namespace {

CEventInfo& Add(int type, const std::string& name, const std::string& site, int result)
{
    CEventInfo event;
    event.type = type;
    event.name = name;
    event.site.site = site;
    event.scheduleKind = 1;
    event.intervalCount = 1;
    event.intervalUnit = 2;
    event.scheduleTime = MonitorNow() - 3 * 86400;
    event.lastResult = result;
    if (result != 7) {
        event.lastStart = MonitorNow() - 3600;
        event.lastEnd = MonitorNow() - 3590;
        event.successes = 1;
    }
    return EventList().AddTail(event);
}

// Dial-up entries for the dial-up dialog's picture.
class ShotDialup final : public DialupProvider
{
public:
    bool Has(const std::string&) const override { return true; }
    unsigned Dial(const DialParams&, std::uintptr_t&, DialNotify) override { return 1; }
    unsigned GetEntryParams(DialParams& params) override
    {
        params.user = params.entry == "Office line" ? "ann.smith" : "guest";
        params.domain = params.entry == "Office line" ? "EXAMPLE" : "";
        return 0;
    }
    unsigned EnumEntries(std::vector<std::string>& entries) override
    {
        entries = {"Office line", "Home ISP", "Backup modem"};
        return 0;
    }
    unsigned HangUp(std::uintptr_t) override { return 0; }
};

void Save(QWidget& widget, const std::string& folder, const char* name)
{
    const std::string path = folder + "/" + name;
    if (!widget.grab().save(QString::fromStdString(path)))
        std::fprintf(stderr, "cannot save %s\n", path.c_str());
    else
        std::printf("%s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const std::string out = argc > 1 ? argv[1] : "/tmp/kirva-screenshots";
    std::filesystem::create_directories(out);
    SetEventsFolder(out + "/events/");
    std::filesystem::create_directories(EventsFolder());

    Add(CEventInfo::typeCheckServer, "Home page alive", "http://www.example.com/", 0);
    Add(CEventInfo::typeCheckServer, "Shop server", "http://shop.example.com/", 4);
    Add(CEventInfo::typeAnalyzeSite, "Nightly site analysis", "http://www.example.com/", 1);
    CEventInfo& queued = Add(CEventInfo::typeAnalyzeSite, "Second site analysis", "http://docs.example.com/", 7);
    // A server that takes the connection and never answers keeps its check running.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(silent, 4);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    CEventInfo& running = Add(CEventInfo::typeCheckServer, "Slow server",
                              "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", 7);
    CEventInfo& disabled = Add(CEventInfo::typeCheckServer, "Old mirror", "http://mirror.example.com/", 7);
    disabled.scheduleKind = -1;
    CEventInfo& after = Add(CEventInfo::typeLaunch, "Clean up afterwards", "", 0);
    after.launchCommand.programPath = "/usr/bin/true";
    after.scheduleKind = 4;
    after.scheduleTime = running.id;
    Add(CEventInfo::typeAnalyzeLogs, "Analyze Logs", "/var/log/apache2", 7);

    EventSheet sheet(nullptr, MakeEventPages);
    PreferencesOptions preferencesOptions;
    preferencesOptions.programFolder = "/opt/kirva/";
    preferencesOptions.shortcutPath = out + "/autostart/KIRVA Tarnoc.desktop";
    CPreferencesDlg preferences(preferencesOptions);
    TarnocWindowOptions options;
    options.dialogs.editor = &sheet;
    options.dialogs.preferences = &preferences;
    options.trayAvailable = 0;
    TarnocWindow window(options);
    window.resize(1100, 330);
    window.Start(false, false, false);
    window.list().setColumnWidth(3, 330);
    window.list().SelectItem(4, true);
    window.dialog().SetActiveItem(4);
    window.dialog().OnStartNow();
    ActiveTasks().postpone(queued, &window.list());
    QTest::qWait(1200);
    Save(window, out, "tarnoc-main.png");

    for (const auto& [menu, name] : {std::pair{window.trayMenu(), "tarnoc-tray-menu.png"},
                                     std::pair{window.eventMenu(), "tarnoc-event-menu.png"}}) {
        window.UpdateMenu(menu);
        menu->popup(QPoint(100, 100));
        QTest::qWait(300);
        Save(*menu, out, name);
        menu->hide();
    }

    QTimer::singleShot(300, [&] {
        EventSheet* open = EventSheet::Open();
        if (!open)
            return;
        open->findChild<QRadioButton*>("typeServer")->click();
        open->findChild<QLineEdit*>("eventName")->setText("Front page check");
        open->findChild<QLineEdit*>("eventSite")->setText("http://www.example.com/");
        Save(*open, out, "tarnoc-sheet-type.png");
        open->nextButton()->click();
        QTest::qWait(200);
        Save(*open, out, "tarnoc-sheet-schedule.png");
        open->reject();
    });
    window.dialog().OnAdd();

    // The four type pages, the mail page with its banner, and the SMTP Server dialog.
    EventPageServices().editStartupParms = [](CStartupParms2& settings) {
        settings.start_URI = L"http://www.example.com/";
        return true;
    };
    QTimer::singleShot(300, [&] {
        EventSheet* open = EventSheet::Open();
        if (!open)
            return;
        auto text = [open](const char* name, const char* value) {
            if (auto* edit = open->findChild<QLineEdit*>(name))
                edit->setText(value);
        };
        auto click = [open](const char* name) {
            if (auto* button = open->findChild<QAbstractButton*>(name))
                button->click();
        };
        click("typeServer");
        text("eventName", "Front page check");
        text("eventSite", "http://www.example.com/");
        QTest::qWait(100);
        Save(*open, out, "tarnoc-type-server.png");
        click("typeAnalyze");
        text("eventName", "Nightly site analysis");
        click("analyzeSelect");
        QTest::qWait(100);
        Save(*open, out, "tarnoc-type-analyze.png");
        click("typeCompare");
        text("eventName", "Monday against Tuesday");
        click("baselineMap");
        text("baselineSite", "/home/owner/maps/monday.xkvt");
        text("comparisonSite", "http://www.example.com/");
        QTest::qWait(100);
        Save(*open, out, "tarnoc-type-compare.png");
        click("typeLaunch");
        text("eventName", "Copy the site");
        text("programPath", "/usr/bin/cp");
        text("programArguments", "-a /srv/www/ /srv/backup/");
        QTest::qWait(100);
        Save(*open, out, "tarnoc-type-launch.png");
        open->nextButton()->click();
        open->nextButton()->click();
        click("mailRule1");
        text("recipients", "owner@example.com; web@example.com");
        click("useSmtp");
        text("smtpServer", "mail.example.com");
        text("fromAddress", "tarnoc@example.com");
        QTest::qWait(100);
        Save(*open, out, "tarnoc-sheet-mail.png");
        if (QWidget* mail = open->findChild<QWidget*>("mailExplanation")) {
            CBannerWnd banner(mail->parentWidget(), kTextVerifyingSmtp);
            QTest::qWait(100);
            Save(*open, out, "tarnoc-sheet-banner.png");
        }
        CSmtpServerDlg smtp("mail.example.com", open);
        smtp.show();
        QTest::qWait(200);
        Save(smtp, out, "tarnoc-smtp-server.png");
        smtp.hide();
        open->reject();
    });
    window.dialog().OnAdd();
    EventPageServices() = EventPagePorts();

    Settings().playSound = 1;
    Settings().playDefault = 0;
    QTimer::singleShot(300, [&] {
        CPreferencesDlg* open = CPreferencesDlg::Open();
        if (!open)
            return;
        open->findChild<QLineEdit*>("soundPath")->setText("/usr/share/sounds/alarm.wav");
        Save(*open, out, "tarnoc-preferences.png");
        open->reject();
    });
    window.dialog().OnPreferences();

    // Details of a site analysis (its status file) and of a server check (its
    // centred result), with both pages; the event log and the dial-up dialog.
    CEventInfo& analysis = *std::next(EventList().begin(), 2);
    CEventInfo& check = *std::next(EventList().begin(), 1);
    std::string statusFile;
    analysis.GetStatusFilePath(statusFile);
    std::ofstream(statusFile) << "Task Status: 2026-07-01 02:00:14\r\n\tResult: Completed with problems\r\n"
                                 "\tPages checked: 1284\r\n\tBroken links: 7\r\n\tSlow pages: 3\r\n";
    analysis.warnings = 2;
    for (const CEventInfo* event : {&check, &analysis}) {
        AppendEventLog(event->id, FormatEventTime(MonitorNow() - 7200) + ",Starting," + event->GetTypeName() + "," + event->name);
        AppendEventLog(event->id, FormatEventTime(MonitorNow() - 7100) + ",Completed with warnings," +
                                      event->GetTypeName() + "," + event->name);
    }
    LogDialupStatus("Connection established");
    DetailsOptions detailsOptions;
    detailsOptions.programFolder = "/opt/kirva/";
    for (const auto& [event, name] : {std::pair{&analysis, "tarnoc-details-scan.png"},
                                      std::pair{&check, "tarnoc-details-results.png"}}) {
        CDetailsDialog details(*event, detailsOptions, &window);
        details.show();
        QTest::qWait(300);
        Save(details, out, name);
        if (event == &analysis) {
            details.sheet()->setCurrentIndex(1);
            QTest::qWait(200);
            Save(details, out, "tarnoc-details-history.png");
        }
        details.close();
    }
    {
        CEventHistoryDlg history(&window);
        history.show();
        QTest::qWait(300);
        Save(history, out, "tarnoc-event-history.png");
        history.close();
    }
    LoadRasLibrary(std::make_shared<ShotDialup>());
    Settings().useDialup = 1;
    Settings().dialupConnectionName = "Office line";
    Settings().dialupPassword = "secret";
    {
        CDialupDlg dialup(&window);
        dialup.Load();
        dialup.show();
        QTest::qWait(300);
        Save(dialup, out, "tarnoc-dialup.png");
        dialup.close();
    }
    UnloadRasLibrary();

    AboutBox about(&window);
    about.show();
    QTest::qWait(200);
    Save(about, out, "tarnoc-about.png");

    ActiveTasks().applicationClosing = true;
    while (ActiveTasks().GetSize() > 0)
        delete ActiveTasks().GetAt(0);
    return 0;
}
