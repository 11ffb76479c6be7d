// The monitor window on the offscreen platform with scripted dialogs: a
// message box that records and answers from a script, an event editor that
// runs scripted edits, and recording Details, History, Preferences, Dial-Up
// and program starter.
#pragma once

#include "monitor/core/EventFiles.h"
#include "monitor/core/EventInfo.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/Schedule.h"
#include "monitor/ui/EventPages.h"
#include "monitor/ui/TarnocWindow.h"
#include "platform/kernel/Clock.h"
#include "testing/LogCapture.h"
#include "desktop/ui/tests/UiTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kirva::monitor::ui::testing {

using desktop::testing::OffscreenApplication;

class ScriptedBox final : public desktop::IMessageBox
{
public:
    int Show(const std::string& text, UINT flags) override
    {
        shown.push_back(text);
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        }
        const UINT buttons = flags & 0xF;
        return buttons == desktop::kMbYesNo || buttons == desktop::kMbYesNoCancel ? desktop::kIdNo : desktop::kIdOk;
    }
    std::vector<std::string> shown;
    std::deque<int> answers;
};

using EditStep = std::function<bool(CEventInfo&, const EventEditorRequest&)>;

class ScriptedEditor final : public IEventEditor
{
public:
    bool Edit(CEventInfo& event, const EventEditorRequest& request) override
    {
        requests.push_back(request);
        if (script.empty())
            return false;
        EditStep step = script.front();
        script.pop_front();
        return step(event, request);
    }
    std::deque<EditStep> script;
    std::vector<EventEditorRequest> requests;
};

struct RecordingDetails final : IDetailsDialog
{
    void Show(CEventInfo& event) override { shown.push_back(event.id); }
    std::vector<std::uint32_t> shown;
};

struct RecordingHistory final : IHistoryDialog
{
    int Show() override
    {
        ++shown;
        return answer;
    }
    int shown = 0;
    int answer = 0;
};

struct RecordingPreferences final : IPreferencesDialog
{
    void Show() override { ++shown; }
    int shown = 0;
};

struct RecordingDialup final : IDialupDialog
{
    bool Available() const override { return available; }
    void Show() override { ++shown; }
    bool available = false;
    int shown = 0;
};

struct RecordingStarter final : IProgramStarter
{
    bool Exists(const std::string&) const override { return exists; }
    bool Start(const std::string& path) override
    {
        started.push_back(path);
        return starts;
    }
    bool exists = true;
    bool starts = true;
    std::vector<std::string> started;
};

class MonitorWindowTest : public ::testing::Test
{
protected:
    MonitorWindowTest()
    {
        OffscreenApplication();
        SetEventsFolder(home.path() + "/Events/");
        std::filesystem::create_directories(EventsFolder());
        EventList().clear();
        Settings() = MonitorSettings();
        Settings().playSound = 0;
        ActiveTasks().ports = TaskPorts();
    }
    ~MonitorWindowTest() override
    {
        window.reset();
        EventList().clear();
        ActiveTasks().ports = TaskPorts();
        Settings() = MonitorSettings();
        SetEventsFolder("");
    }

    // The window over the events listed so far.
    TarnocWindow& Open(int tray = 1, bool hide = false)
    {
        TarnocWindowOptions options;
        options.box = &box;
        options.dialogs = {&editor, &details, &history, &preferences, &dialup};
        options.starter = &starter;
        options.programFolder = home.path() + "/";
        options.trayAvailable = tray;
        options.endProgram = [this] { ++ended; };
        window = std::make_unique<TarnocWindow>(options);
        window->Start(hide, false, false);
        QCoreApplication::processEvents();
        return *window;
    }
    // The window with real dialogs in place of the scripted ones.
    TarnocWindow& OpenWith(const MonitorDialogs& dialogs)
    {
        TarnocWindowOptions real;
        real.box = &box;
        real.dialogs = dialogs;
        real.trayAvailable = 1;
        real.endProgram = [this] { ++ended; };
        window = std::make_unique<TarnocWindow>(real);
        window->Start(false, false, false);
        return *window;
    }
    // An event that runs once, an hour from now.
    CEventInfo& Add(int type, const std::string& name, const std::string& site = "http://127.0.0.1:1/")
    {
        CEventInfo event;
        event.type = type;
        event.name = name;
        event.site.site = site;
        if (type == CEventInfo::typeLaunch)
            event.launchCommand.programPath = "/bin/true";
        event.scheduleKind = 3;
        event.scheduleTime = MonitorNow() + 3600;
        return EventList().AddTail(event);
    }
    void Select(int row)
    {
        window->list().SelectItem(row, true);
        QCoreApplication::processEvents();
    }
    std::string Cell(int row, int column) { return window->list().GetCellText(row, column); }
    bool Asked(const std::string& text) const
    {
        return std::find(box.shown.begin(), box.shown.end(), text) != box.shown.end();
    }

    kirva::testing::TempHome home;
    ScriptedBox box;
    ScriptedEditor editor;
    RecordingDetails details;
    RecordingHistory history;
    RecordingPreferences preferences;
    RecordingDialup dialup;
    RecordingStarter starter;
    int ended = 0;
    std::unique_ptr<TarnocWindow> window;
};

// The window's tests with the editor's pages answering through the scripted
// box, a data folder of the test's own and a short SMTP wait.
class EventEditorTest : public MonitorWindowTest
{
protected:
    EventEditorTest()
    {
        EventPageServices() = EventPagePorts();
        EventPageServices().box = &box;
        EventPageServices().dataFolder = home.path() + "/data/";
        EventPageServices().smtpWait = std::chrono::milliseconds(400);
    }
    ~EventEditorTest() override { EventPageServices() = EventPagePorts(); }
};

}  // namespace kirva::monitor::ui::testing
