#include "monitor/ui/TarnocDialog.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/EventStore.h"
#include "monitor/core/MonitorApp.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/Schedule.h"
#include "platform/registry/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kirva::monitor::ui {

namespace {

constexpr DWORD kTrace = 0x2;
constexpr int kHistoryLimit = 20;

std::string TimeOrNever(std::int64_t moment) { return moment == 0 ? "Never" : FormatEventTime(moment); }

// The comma-separated fields of a profile value as integers; false when one
// is not a number.
bool Numbers(const std::string& text, std::vector<long long>& out)
{
    out.clear();
    if (text.empty())
        return true;
    std::stringstream in(text);
    std::string field;
    while (std::getline(in, field, ',')) {
        char* end = nullptr;
        const long long value = std::strtoll(field.c_str(), &end, 10);
        if (field.empty() || end == field.c_str() || *end != '\0')
            return false;
        out.push_back(value);
    }
    if (!text.empty() && text.back() == ',')
        return false;
    return true;
}

bool IsScan(const CEventInfo& event)
{
    return event.type == CEventInfo::typeAnalyzeSite || event.type == CEventInfo::typeCompareSites;
}

}  // namespace

int EventRows::FindRow(const std::string& name) const
{
    for (int row = 0; row < GetItemCount(); ++row)
        if (GetCellText(row, 0) == name)
            return row;
    return -1;
}

bool ParseWindowPlacement(const std::string& text, WindowPlacement& out)
{
    std::vector<long long> n;
    if (!Numbers(text, n) || n.size() != 10)
        return false;
    out.flags = static_cast<unsigned>(n[0]);
    out.showCommand = static_cast<unsigned>(n[1]);
    out.minX = static_cast<int>(n[2]);
    out.minY = static_cast<int>(n[3]);
    out.maxX = static_cast<int>(n[4]);
    out.maxY = static_cast<int>(n[5]);
    out.left = static_cast<int>(n[6]);
    out.top = static_cast<int>(n[7]);
    out.right = static_cast<int>(n[8]);
    out.bottom = static_cast<int>(n[9]);
    return true;
}

std::string FormatWindowPlacement(const WindowPlacement& p)
{
    char text[160];
    std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCommand, p.minX, p.minY, p.maxX,
                  p.maxY, p.left, p.top, p.right, p.bottom);
    return text;
}

std::array<int, 6> ParseColumnWidths(const std::string& text)
{
    std::vector<long long> defaults;
    Numbers(kDefaultColumnWidths, defaults);
    std::vector<long long> n;
    if (!Numbers(text, n))
        n.clear();
    std::array<int, 6> widths{};
    // Stored as columns 1..5, then 0.
    for (int i = 0; i < 6; ++i) {
        const int column = i == 5 ? 0 : i + 1;
        const long long value = i < static_cast<int>(n.size()) ? n[static_cast<std::size_t>(i)] : defaults[static_cast<std::size_t>(i)];
        widths[static_cast<std::size_t>(column)] = static_cast<int>(value < 0 ? 0 : value);
    }
    if (widths[0] == 0)
        widths[0] = 150;
    return widths;
}

std::string FormatColumnWidths(const std::array<int, 6>& widths)
{
    std::string text;
    for (int i = 0; i < 6; ++i) {
        const int column = i == 5 ? 0 : i + 1;
        const int width = widths[static_cast<std::size_t>(column)];
        text += (i ? "," : "") + std::to_string(width == 0 ? 5 : width);
    }
    return text;
}

void SiteHistory::Load()
{
    m_entries.clear();
    for (int i = 0; i < kHistoryLimit; ++i) {
        const std::string value = GetProfileString("Settings", m_prefix + std::to_string(i), "");
        if (value.empty())
            break;
        m_entries.push_back(value);
    }
}

void SiteHistory::Add(const std::string& entry)
{
    if (!m_entries.empty() && m_entries.front() == entry)
        return;
    std::erase(m_entries, entry);
    m_entries.insert(m_entries.begin(), entry);
}

void SiteHistory::Save() const
{
    if (m_prefix == "History-")
        CKirvaRunTime::Trace(kTrace, L"SaveHistory");
    for (std::size_t i = 0; i < m_entries.size() && i < kHistoryLimit; ++i) {
        std::string value = m_entries[i];
        for (char& c : value)
            if (c == '\\')
                c = '/';
        WriteProfileString("Settings", m_prefix + std::to_string(i), value);
    }
}

std::string AfterEventText(const std::string& name)
{
    char text[1200];
    std::snprintf(text, sizeof text, kTextAfterEvent, name.c_str());
    return text;
}

bool HasResultData(const CEventInfo& event)
{
    if (event.successes != 0 || event.failures != 0 || event.warnings != 0)
        return true;
    const int r = event.lastResult;
    return r == 2 || r == 3 || r == 8 || r == 9 || r == 12;
}

CTarnocDialog::CTarnocDialog(TarnocController& controller, EventRows& rows, MonitorWindow& window,
                             desktop::IMessageBox& box, MonitorDialogs dialogs, IProgramStarter* starter,
                             std::string programFolder)
    : m_controller(controller), m_rows(rows), m_window(window), m_box(box), m_dialogs(dialogs), m_starter(starter),
      m_programFolder(std::move(programFolder))
{
    m_controller.setupLogEvent = [this] { SetupLogEvent(); };
    m_controller.runLogEvent = [this] { RunLogEvent(); };
    m_controller.offerPreviousEvents = [this] { OfferPreviousEvents(); };
    ActiveTasks().ports.saveTasks = [this] { SaveTasks(); };
}

CTarnocDialog::~CTarnocDialog()
{
    ActiveTasks().ports.saveTasks = nullptr;
    m_controller.setupLogEvent = nullptr;
    m_controller.runLogEvent = nullptr;
    m_controller.offerPreviousEvents = nullptr;
}

void CTarnocDialog::SetSwitches(bool hide, bool setupLogEvent, bool runLogEvent)
{
    hideFlag = hide;
    m_controller.setupFlag = setupLogEvent;
    m_controller.runFlag = runLogEvent;
}

bool CTarnocDialog::RestoredPlacement(WindowPlacement& out) const
{
    return ParseWindowPlacement(GetProfileString("Settings", "MonitorWindowPos", ""), out);
}

void CTarnocDialog::OnInitDialog()
{
    urlHistory.Load();
    statsHistory.Load();
    LoadList();
    m_controller.Start();
    if (hideFlag)
        m_window.PostClose();
    if (HasOldSchedulingKey())
        m_controller.loop().setTimer(UPDATE_REGISTRY_EVENT_ID, 500);
}

void CTarnocDialog::LoadList()
{
    const std::array<int, 6> widths =
        ParseColumnWidths(GetProfileString("MonitorSettings", "MonitorColumnWidth", kDefaultColumnWidths));
    if (EventList().empty())
        LoadTasks(EventList());
    for (int column = 0; column < 6; ++column)
        m_rows.AddColumn(column, kColumnHeadings[column], widths[static_cast<std::size_t>(column)]);
    int row = 0;
    for (const CEventInfo& event : EventList()) {
        m_rows.AddItem(event.name, event.id, 0, false);
        WriteRow(row++, event, 1, 3);
    }
    m_controller.ScheduleNextEvent();
}

CEventInfo* CTarnocDialog::EventAt(int row)
{
    if (row < 0)
        return nullptr;
    int index = 0;
    for (CEventInfo& event : EventList())
        if (index++ == row)
            return &event;
    return nullptr;
}

CEventInfo* CTarnocDialog::SelectedEvent() { return EventAt(selectedRow()); }

void CTarnocDialog::WriteRow(int row, const CEventInfo& event, int firstColumn, int lastColumn)
{
    for (int column = firstColumn; column <= lastColumn; ++column) {
        std::string text;
        switch (column) {
        case 0: text = event.name; break;
        case 1:
            if (event.type == CEventInfo::typeLaunch)
                event.GetLaunchPath(text);
            else
                event.GetTarget(text);
            break;
        case 2: text = event.GetTypeName(); break;
        case 3: event.GetScheduleText(text); break;
        case 4: text = TimeOrNever(event.lastStart); break;
        default: text = TimeOrNever(event.lastEnd); break;
        }
        m_rows.SetCellText(row, column, text);
    }
}

void CTarnocDialog::SetActiveItem(int row)
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::SetActiveItem(%d)", row);
    if (row == m_controller.selectedRow)
        return;
    m_controller.selectedRow = row;
    if (row == -1) {
        m_controller.statusLine.clear();
        AfterStatusTick();
    } else {
        m_controller.refresh = true;
    }
}

bool CTarnocDialog::HasResultData(const CEventInfo& event) const { return ui::HasResultData(event); }

void CTarnocDialog::OnDblclkEventlist(int hitRow)
{
    if (selectedRow() != -1 && hitRow == -1)
        m_rows.SelectItem(selectedRow(), false);
    SetActiveItem(hitRow);
    if (CEventInfo* event = SelectedEvent(); event && HasResultData(*event))
        OnDetails();
}

void CTarnocDialog::OnAdd()
{
    if (EventList().size() > 9) {
        m_box.Show(kTextTooManyEvents, desktop::kMbOk | desktop::kMbIconExclamation);
        return;
    }
    CEventInfo event;
    if (Edit(event, false) != 0) {
        AddEvent(event);
        SaveTasks();
    }
}

int CTarnocDialog::Edit(CEventInfo& event, bool logSetup)
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::Edit()");
    if (!m_dialogs.editor)
        return 0;
    EventEditorRequest request;
    request.logSetup = logSetup;
    const int logIndex = DoesLogEventExist();
    request.offerLogType = logSetup || logIndex == -1 || event.type == CEventInfo::typeAnalyzeLogs;
    request.events = &EventList();
    if (!m_dialogs.editor->Edit(event, request))
        return 0;
    MonitorSettings& settings = Settings();
    settings.useSmtp = event.useSmtp;
    settings.smtpServer = event.smtpServer;
    settings.fromAddress = event.sender;
    settings.mailMode = event.mailRule;
    settings.recipient = event.recipient;
    switch (event.type) {
    case CEventInfo::typeAnalyzeSite:
    case CEventInfo::typeCompareSites:
        urlHistory.Add(event.site.site);
        if (event.type == CEventInfo::typeCompareSites)
            urlHistory.Add(event.comparisonSite.site);
        urlHistory.Save();
        break;
    case CEventInfo::typeAnalyzeLogs:
        statsHistory.Add(event.site.site);
        statsHistory.Save();
        break;
    case CEventInfo::typeNotSet:
    case CEventInfo::typeCheckServer:
        urlHistory.Add(event.site.site);
        urlHistory.Save();
        break;
    default: break;
    }
    return IsScan(event) ? 2 : 1;
}

void CTarnocDialog::AddEvent(const CEventInfo& event)
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::AddEvent");
    if (selectedRow() != -1)
        m_rows.SelectItem(selectedRow(), false);
    const int row = m_rows.AddItem(event.name, event.id, 0, false);
    EventList().AddTail(event);
    WriteRow(row, EventList().back(), 1, 3);
    m_controller.ScheduleNextEvent();
    m_rows.SelectItem(row, true);
    SetActiveItem(row);
}

void CTarnocDialog::OnEdit()
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::OnEdit()");
    const int row = selectedRow();
    CEventInfo* stored = SelectedEvent();
    if (!stored)
        return;
    if (row > 9) {
        m_box.Show(kTextOnlyFirstTen, desktop::kMbOk | desktop::kMbIconExclamation);
        return;
    }
    CEventInfo copy(*stored);
    if (Edit(copy, false) == 0)
        return;
    if (copy.site.site != stored->site.site || copy.comparisonSite.site != stored->comparisonSite.site ||
        copy.type != stored->type || !(copy.launchCommand == stored->launchCommand)) {
        copy.successes = copy.failures = copy.alert = copy.warnings = 0;
        copy.lastResult = 7;
        copy.previousResult = 1;
        copy.lastStart = copy.lastEnd = 0;
        stored->DeleteEventFiles();
        MarkEventLogDeleted(stored->id);
    }
    const std::string oldName = stored->name;
    {
        std::lock_guard lock(stored->lock);
        *stored = copy;
    }
    WriteRow(row, *stored);
    if (oldName != copy.name) {
        const std::string before = AfterEventText(oldName);
        const std::string after = AfterEventText(copy.name);
        for (int r = 0; r < m_rows.GetItemCount(); ++r)
            if (m_rows.GetCellText(r, 3) == before)
                m_rows.SetCellText(r, 3, after);
    }
    m_controller.ScheduleNextEvent();
    SaveTasks();
}

void CTarnocDialog::OnRemove()
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::OnRemove()");
    CEventInfo* event = SelectedEvent();
    if (!event || ActiveTasks().isWaitingForDialup(event->id))
        return;
    if (m_box.Show(kTextConfirmDelete, desktop::kMbYesNo | desktop::kMbIconExclamation) != desktop::kIdYes)
        return;
    CActiveTaskArray& tasks = ActiveTasks();
    const int index = tasks.findTaskIndex(event->id);
    if (index != -1)
        delete tasks.GetAt(index);
    event->DeleteEventFiles();
    const int row = selectedRow();
    auto it = EventList().begin();
    std::advance(it, row);
    EventList().erase(it);
    m_rows.DeleteItem(row);
    m_controller.selectedRow = -1;
    int next = row;
    if (next >= m_rows.GetItemCount())
        next = m_rows.GetItemCount() - 1;
    if (next >= 0) {
        m_rows.SelectItem(next, true);
        SetActiveItem(next);
    } else {
        SetActiveItem(-1);
    }
    m_controller.ScheduleNextEvent();
    SaveTasks();
}

void CTarnocDialog::OnDetails()
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::OnDetails() ");
    CEventInfo* event = SelectedEvent();
    if (!event || !m_dialogs.details)
        return;
    m_dialogs.details->Show(*event);
    WriteRow(selectedRow(), *event, 4, 5);
    SaveTasks();
}

void CTarnocDialog::OnEnable()
{
    CEventInfo* event = SelectedEvent();
    if (!event || event->scheduleKind == 0)
        return;
    event->scheduleKind = -event->scheduleKind;
    if (event->scheduleKind < 0)
        event->nextRun = 0;
    m_controller.ScheduleNextEvent();
    WriteRow(selectedRow(), *event, 3, 3);
}

void CTarnocDialog::OnStartNow()
{
    CEventInfo* event = SelectedEvent();
    if (!event || ActiveTasks().isWaitingForDialup(event->id))
        return;
    if (selectedRow() > 9) {
        m_box.Show(kTextOnlyFirstTen, desktop::kMbOk | desktop::kMbIconExclamation);
        return;
    }
    CActiveTaskArray& tasks = ActiveTasks();
    if (tasks.findTaskIndex(event->id) != -1)
        return;  // a run of it is alive: Stop is the command now
    if (IsScan(*event) && (tasks.getScanTaskID() != -1 || !m_controller.TryScanLock())) {
        m_box.Show(kTextScanBusy, desktop::kMbOk | desktop::kMbIconExclamation);
        return;
    }
    event->ComputeNextRun();
    tasks.activateOrQueue(*event, &m_rows);
    m_controller.ScheduleNextEvent();
}

CActiveTask* CTarnocDialog::RunTaskOf(std::uint32_t id) const
{
    CActiveTaskArray& tasks = ActiveTasks();
    for (int i = 0; i < tasks.GetSize(); ++i)
        if (tasks.GetAt(i)->eventId == id && tasks.GetAt(i)->runKind == 0)
            return tasks.GetAt(i);
    return nullptr;
}

bool CTarnocDialog::SelectedHasRunTask() const
{
    const CEventInfo* event = const_cast<CTarnocDialog*>(this)->SelectedEvent();
    return event && RunTaskOf(event->id) != nullptr;
}

void CTarnocDialog::OnStopNow()
{
    CEventInfo* event = SelectedEvent();
    if (!event)
        return;
    CActiveTaskArray& tasks = ActiveTasks();
    const int index = tasks.findTaskIndex(event->id);
    if (index == -1)
        return;
    m_window.SetWaitCursor(true);
    CActiveTask* task = tasks.GetAt(index);
    if (IsScan(*event)) {
        if (tasks.ports.shutDownScanner)
            tasks.ports.shutDownScanner(*task);
        tasks.setScanTaskID(-1);
        WriteRow(selectedRow(), *event, 3, 3);
    }
    // The task may be gone once the scanner was shut down.
    const int again = tasks.findTaskIndex(event->id);
    if (again != -1 && tasks.GetAt(again)->runKind == 0)
        delete tasks.GetAt(again);
    m_window.SetWaitCursor(false);
}

void CTarnocDialog::OnEventHistory()
{
    if (!m_dialogs.history)
        return;
    if (m_dialogs.history->Show() == kHistoryClearLog)
        DeleteEventLog();
}

std::string CTarnocDialog::MainProgramPath() const
{
    std::string folder = m_programFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + kMainProgramName;
}

void CTarnocDialog::OnLaunchMainApp()
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::OnLaunchMainApp()");
    if (m_starter && m_starter->Start(MainProgramPath()))
        return;
    std::string text = kTextUnableToRun;
    text.replace(text.find("%1"), 2, kMainProgramName);
    m_box.Show(text, desktop::kMbOk | desktop::kMbIconExclamation);
}

void CTarnocDialog::OnPreferences()
{
    if (m_dialogs.preferences)
        m_dialogs.preferences->Show();
}

void CTarnocDialog::OnDialUp()
{
    if (m_dialogs.dialup && m_dialogs.dialup->Available())
        m_dialogs.dialup->Show();
}

void CTarnocDialog::OnOpenCloseWindow()
{
    if (m_window.IsVisible())
        m_window.HideWindow();
    else
        m_window.ShowAndRaise();
}

void CTarnocDialog::OnExit()
{
    const int scheduled = EventList().CountScheduled();
    if (scheduled > 0) {
        char text[400];
        std::snprintf(text, sizeof text, kTextExitQuestion, scheduled);
        if (m_box.Show(text, desktop::kMbYesNo | desktop::kMbIconExclamation) != desktop::kIdYes)
            return;
    }
    OnExitNoWarning();
}

void CTarnocDialog::OnExitNoWarning()
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::OnExitNoWarning()");
    m_window.RemoveTrayIcon();
    m_exit = true;
    m_window.PostClose();
}

bool CTarnocDialog::OnClose(const WindowPlacement& placement)
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::OnClose()");
    SaveTasks();
    if (!m_exit) {
        m_window.HideWindow();
        return false;
    }
    WriteProfileString("Settings", "MonitorWindowPos", FormatWindowPlacement(placement));
    std::array<int, 6> widths{};
    bool all = true;
    for (int column = 0; column < 6; ++column) {
        const int width = m_rows.GetColumnWidth(column);
        all = all && width >= 0;
        widths[static_cast<std::size_t>(column)] = width;
    }
    if (all)
        WriteProfileString("MonitorSettings", "MonitorColumnWidth", FormatColumnWidths(widths));
    m_window.EndDialog();
    return true;
}

void CTarnocDialog::OnCommand(int id)
{
    if (!StateOf(id, false).enabled && id != ID_START_NOW && id != ID_STOP_NOW)
        return;
    switch (id) {
    case ID_ADD_EVENT: OnAdd(); break;
    case ID_EDIT_EVENT: OnEdit(); break;
    case ID_DELETE_EVENT: OnRemove(); break;
    case ID_REPORT: OnDetails(); break;
    case ID_ENABLE_EVENT: OnEnable(); break;
    case ID_START_NOW: OnStartNow(); break;
    case ID_STOP_NOW: OnStopNow(); break;
    case ID_EVENT_HISTORY: OnEventHistory(); break;
    case ID_DIALUP: OnDialUp(); break;
    case ID_LAUNCH_MAIN_APP: OnLaunchMainApp(); break;
    case ID_PREFERENCES: OnPreferences(); break;
    case ID_HELP_TOPICS: m_window.OpenHelp(); break;
    case ID_ABOUT: m_window.ShowAbout(); break;
    case ID_OPEN_CLOSE_WINDOW: OnOpenCloseWindow(); break;
    case ID_EXIT: OnExit(); break;
    default: break;
    }
}

CommandState CTarnocDialog::StateOf(int id, bool inMenu) const
{
    CommandState state;
    state.id = id;
    const CEventInfo* event = const_cast<CTarnocDialog*>(this)->SelectedEvent();
    const bool waiting = event && ActiveTasks().isWaitingForDialup(event->id);
    switch (id) {
    case ID_EDIT_EVENT: state.enabled = event != nullptr; break;
    case ID_DELETE_EVENT: state.enabled = event && !waiting; break;
    case ID_REPORT: state.enabled = event && selectedRow() <= 9 && ui::HasResultData(*event); break;
    case ID_ENABLE_EVENT:
        state.enabled = event && event->scheduleKind != 0;
        state.text = event && event->scheduleKind < 0 ? "Ena&ble" : "Disa&ble";
        break;
    case ID_START_NOW:
    case ID_STOP_NOW: {
        const bool running = SelectedHasRunTask();
        if (inMenu) {
            state.id = running ? ID_STOP_NOW : ID_START_NOW;
            state.text = running ? "Stop &Now" : "Start &Now";
            state.enabled = event && (running || !waiting);
        } else {
            state.enabled = id == ID_STOP_NOW ? running : event && !waiting;
        }
        break;
    }
    case ID_DIALUP: state.enabled = m_dialogs.dialup && m_dialogs.dialup->Available(); break;
    case ID_LAUNCH_MAIN_APP: state.enabled = m_starter && m_starter->Exists(MainProgramPath()); break;
    case ID_OPEN_CLOSE_WINDOW: state.text = m_window.IsVisible() ? "&Close Window" : "&Open Window"; break;
    default: break;
    }
    return state;
}

void CTarnocDialog::OnListMessage(unsigned message)
{
    if (message == TARNOC_MSG_DELETE)
        OnRemove();
    else if (message == TARNOC_MSG_ADD)
        OnAdd();
}

void CTarnocDialog::OnInstanceMessage(int message)
{
    if (message != kMsgShow && message != kMsgSetupLogEvent && message != kMsgRunLogEvent)
        return;
    m_window.ShowAndRaise();
    if (message == kMsgSetupLogEvent)
        SetupLogEvent();
    else if (message == kMsgRunLogEvent)
        RunLogEvent();
}

void CTarnocDialog::OnTrayDoubleClick(bool /*minimised*/)
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::OnIconClicked");
    m_window.ShowAndRaise();
}

void CTarnocDialog::AfterStatusTick()
{
    if (m_controller.statusLine != m_shownStatus) {
        m_shownStatus = m_controller.statusLine;
        m_window.SetStatusText(m_shownStatus);
    }
}

int CTarnocDialog::DoesLogEventExist() const
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::DoesLogEventExist()");
    int index = 0;
    for (const CEventInfo& event : EventList()) {
        if (event.type == CEventInfo::typeAnalyzeLogs)
            return index;
        ++index;
    }
    return -1;
}

void CTarnocDialog::SetupLogEvent()
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::SetupLogEvent()");
    const int index = DoesLogEventExist();
    if (index != -1) {
        if (m_box.Show(kTextLogEventExists, desktop::kMbYesNo | desktop::kMbIconExclamation | 0x100) ==
            desktop::kIdNo)
            return;
        m_rows.DeselectAll();
        m_rows.SelectItem(index, true);
        SetActiveItem(index);
        OnEdit();
        return;
    }
    // The same bound as Add: an 11th event could be neither edited nor started.
    if (EventList().size() > 9) {
        m_box.Show(kTextTooManyEvents, desktop::kMbOk | desktop::kMbIconExclamation);
        return;
    }
    CEventInfo event;
    event.type = CEventInfo::typeAnalyzeLogs;
    if (Edit(event, true) != 0) {
        AddEvent(event);
        SaveTasks();
    }
}

void CTarnocDialog::RunLogEvent()
{
    CKirvaRunTime::Trace(kTrace, L"CTarnocDialog::RunLogEvent()");
    const int index = DoesLogEventExist();
    if (index == -1)
        return;
    m_window.SetWaitCursor(true);
    if (m_window.IsVisible()) {
        m_rows.DeselectAll();
        m_rows.SelectItem(index, true);
        SetActiveItem(index);
        m_rows.EnsureVisible(index);
    }
    CEventInfo* event = EventAt(index);
    event->ComputeNextRun();
    ActiveTasks().activateOrQueue(*event, &m_rows);
    m_controller.ScheduleNextEvent();
    m_window.SetWaitCursor(false);
}

void CTarnocDialog::OfferPreviousEvents()
{
    if (!HasOldSchedulingKey())
        return;
    if (m_box.Show(kTextCopyOldEvents, desktop::kMbYesNo | desktop::kMbIconInformation) != desktop::kIdYes)
        return;
    m_window.SetWaitCursor(true);
    // The older key holds records of the same form: copied into the store
    // and read from there.
    if (reg::RegCopyTree(reg::HKEY_CURRENT_USER, kOldStoreKey, reg::HKEY_CURRENT_USER, kStoreKey) == ERROR_SUCCESS) {
        CEventInfoList loaded;
        LoadTasks(loaded);
        for (const CEventInfo& event : loaded) {
            const int row = m_rows.AddItem(event.name, event.id, 0, false);
            EventList().AddTail(event);
            WriteRow(row, EventList().back(), 1, 3);
        }
        m_controller.ScheduleNextEvent();
        SaveTasks();
    }
    m_window.SetWaitCursor(false);
}

bool CTarnocDialog::SaveTasks() { return ::kirva::monitor::SaveTasks(EventList(), &m_box); }

}  // namespace kirva::monitor::ui
