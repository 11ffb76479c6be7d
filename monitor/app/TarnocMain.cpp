// The program Tarnoc: the site monitor, a Qt application around KVTLApp whose
// only window is the monitor's main window.
#include "monitor/core/ActiveTasks.h"
#include "monitor/core/DialupTask.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/ScanControl.h"
#include "monitor/core/SoundScheme.h"
#include "monitor/ui/DetailsDialog.h"
#include "monitor/ui/DialupDlg.h"
#include "monitor/ui/EventHistoryDlg.h"
#include "monitor/ui/EventPages.h"
#include "monitor/ui/EventSheet.h"
#include "monitor/ui/PreferencesDlg.h"
#include "monitor/ui/TarnocWindow.h"
#include "platform/kernel/Folders.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>
#include <string>

using namespace kirva::monitor;
using namespace kirva::monitor::ui;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    // Closing the window hides it; only the exit commands end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? " " : "") + std::string(argv[i]);

    KVTLApp app;
    app.showMessage = [](const std::string& text) {
        TarnocMessageBox().Show(text, kirva::desktop::kMbOk | kirva::desktop::kMbIconStop);
    };
    SystemSound sound;
    sound.fileOf = [&app](const std::string& alias) { return SchemeSoundFile(app.programName, alias); };
    int status = 0;
    app.runDialog = [&](KVTLApp& running) {
        // The ports the window does not set itself: the failure sound here;
        // the site scans and comparisons (types 2 and 3) come through
        // ActiveTasks().ports.scanTasks, without which they make no task.
        ActiveTasks().ports.sound = &sound;
        EventSheet editor(nullptr, MakeEventPages);
        ProcessStarter starter;
        TarnocWindowOptions options;
        options.dialogs.editor = &editor;
        TarnocMessageBox preferencesBox;
        PreferencesOptions preferencesOptions;
        preferencesOptions.programName = running.programName;
        preferencesOptions.programFolder = running.folders.program;
        preferencesOptions.shortcutPath = running.startupShortcut;
        preferencesOptions.box = &preferencesBox;
        // "Play" goes through the same sound port as a failing event, with the chosen file.
        preferencesOptions.playFile = [](const std::string& file) {
            SystemSound chosen;
            chosen.fileOf = [file](const std::string&) { return file; };
            chosen.PlayAlias("EventFailure");
        };
        CPreferencesDlg preferences(preferencesOptions);
        options.dialogs.preferences = &preferences;
        options.starter = &starter;
        options.programFolder = running.folders.program;
        // Details, the event log and dial-up: the dial-up binding and the
        // texts of its states are loaded once, before the window starts.
        LoadDialupTexts(kirva::kernel::InstallDataFolder() + "/monitor/dialup-texts.txt");
        LoadRasLibrary();
        CDialupSession dialupSession;
        ActiveTasks().ports.dialup = &dialupSession;
        DetailsOptions detailsOptions;
        detailsOptions.programFolder = running.folders.program;
        DetailsDialogs details(detailsOptions);
        EventHistoryDialogs history;
        CDialupDlg dialup;
        options.dialogs.details = &details;
        options.dialogs.history = &history;
        options.dialogs.dialup = &dialup;
        TarnocWindow window(options);
        window.controller().dialupStateText = [] { return CurrentDialupStateText(); };
        // The site analyses and comparisons over the scanner adaptor.
        ScanControl scans(window.controller(), window.loop());
        scans.onStatus = [&window](const std::string& text) { window.SetStatusText(text); };
        // The editor's "Select..." buttons edit a site's settings in the scan-parameters sheet.
        EventPageServices().editStartupParms = [&scans](CStartupParms2& settings) {
            return scans.EditStartupParms(settings);
        };
        EventPageServices().dataFolder = running.folders.data;
        window.ListenForInstances(running.instance.fd(), [&running] { return running.instance.TakeRequest(); });
        window.Start(running.switches.hide, running.switches.setupLogEvent, running.switches.runLogEvent);
        status = application.exec();
        // The scan tasks still there go while the scan control they use does.
        while (ActiveTasks().GetSize() > 0)
            delete ActiveTasks().GetAt(ActiveTasks().GetSize() - 1);
        ActiveTasks().ports.sound = nullptr;
        EventPageServices() = EventPagePorts();
        ActiveTasks().ports.dialup = nullptr;
        UnloadRasLibrary();
    };
    app.InitInstance(commandLine);
    const int exitCode = app.ExitInstance();
    return status != 0 ? status : exitCode;
}
