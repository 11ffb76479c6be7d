#include "monitor/core/ScanControl.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/fileio/WriteAll.h"
#include "common/xtree/XTree.h"
#include "desktop/AdaptorScanner.h"
#include "desktop/ProcessUtils.h"
#include "desktop/XprmEditors.h"
#include "monitor/core/CompareTask.h"
#include "monitor/core/ScanTask.h"
#include "monitor/core/TarnocController.h"
#include "platform/com/LocalServer.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kirva::monitor {

namespace {

constexpr DWORD kAllCategories = 0xFFFFFFFF;
constexpr DWORD kCatG01 = 0x1;
constexpr DWORD kCatG07 = 0x40;
constexpr DWORD kCatG08 = 0x80;
constexpr long kExpansionComplete = 9;
constexpr long kProgress = 8;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Folder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The bytes of `in` into `out` from their starts: a clone where the
// filesystem shares blocks, else copies in the kernel, else read and write.
bool CopyBytes(int in, int out, off_t size)
{
    if (::ioctl(out, FICLONE, in) == 0)
        return true;
    off_t left = size;
    bool kernelCopy = true;
    while (left > 0 && kernelCopy) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            kernelCopy = false;
            break;
        }
        if (copied <= 0)
            return copied == 0 && left == 0;
        left -= copied;
    }
    if (left == 0)
        return true;
    std::vector<char> buffer(1 << 20);
    const off_t start = size - left;
    if (::lseek(in, start, SEEK_SET) != start || ::lseek(out, start, SEEK_SET) != start)
        return false;
    while (left > 0) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || !kirva::WriteAll(out, buffer.data(), static_cast<std::size_t>(got)))
            return false;
        left -= got;
    }
    return true;
}

}  // namespace

std::string BuildProgramName(const std::string& knownAs)
{
    for (const auto& entry : kProgramFileNames)
        if (Lower(knownAs) == Lower(entry.knownAs))
            return entry.fileName;
    return knownAs;
}

bool EndsWithSiteMapExtension(const std::string& text)
{
    return text.size() >= 5 && text.compare(text.size() - 5, 5, ".xkvt") == 0;
}

bool CopySiteMapFile(const std::string& source, const std::string& target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    const std::string folder = Folder(target);
    struct statvfs space {};
    // A clone needs no room, but where it is not possible the copy needs all of it.
    if (::statvfs(folder.c_str(), &space) == 0 &&
        static_cast<unsigned long long>(space.f_bavail) * space.f_frsize <
            static_cast<unsigned long long>(info.st_size) + (1u << 20)) {
        struct stat targetInfo {};
        const bool sameDevice = ::stat(folder.c_str(), &targetInfo) == 0 && targetInfo.st_dev == info.st_dev;
        if (!sameDevice) {
            ::close(in);
            errno = ENOSPC;
            return false;
        }
    }
    std::string temporary = target + ".part-XXXXXX";
    const int out = ::mkstemp(temporary.data());
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = CopyBytes(in, out, info.st_size) && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    ok = ok && ::chmod(temporary.c_str(), 0644) == 0 && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// ---- sink

HRESULT CScanEventSink::SentSubscriberEvent(long window, UINT message, const wchar_t*, desktop::LPARAM lParam2)
{
    // Every window handle reaches the monitor's own window: it has no other.
    (void)window;
    m_control.Post(message, 0, lParam2);
    return S_OK;
}

HRESULT CScanEventSink::SentProgressDetails(const wchar_t* text)
{
    std::string details = WideToAnsi(text ? text : L"");
    if (!details.empty())
        details = Lower(details);
    CXTree tree;
    if (tree.parse(AnsiToWide(details))) {
        CXTreeNode* kind = tree.findFirst(L"k");
        if (kind && kind->asInt() == 1) {
            const auto number = [&](const wchar_t* name) {
                CXTreeNode* node = tree.findFirst(name);
                return node ? node->asInt() : 0;
            };
            char line[160];
            std::snprintf(line, sizeof line, "Scanning Done: %d To Do: %d Level: %d", number(L"d"), number(L"t"),
                          number(L"l"));
            m_control.SetStatus(line);
        }
    }
    CKirvaRunTime::Trace(0x40000000, L"%s", details);
    return S_OK;
}

// ---- the window's side

CScanHolder* HolderOf(CActiveTask& task) { return dynamic_cast<CScanHolder*>(&task); }

ScanControl::ScanControl(TarnocController& window, MonitorLoop& loop)
    : m_window(window), m_loop(loop), m_ownScanners(std::make_unique<desktop::AdaptorScannerFactory>()),
      m_ownEditors(std::make_unique<desktop::XprmEditorFactory>())
{
    scanners = m_ownScanners.get();
    editors = m_ownEditors.get();
    engineProcess = [] { return kirva::com::LocalServerPid(engine_identity::kClassId); };
    auto& ports = ActiveTasks().ports;
    ports.scanTasks = [this](CEventInfo& event, CEventListCtrl* list) -> CActiveTask* {
        if (event.type == CEventInfo::typeCompareSites)
            return new CCompareTask(event, list, *this);
        return new CExternalTask(event, list, *this);
    };
    ports.shutDownScanner = [this](CActiveTask& task) {
        // A task deleted while it scans stops its own scan first; this is
        // for a stop asked by the window.
        if (HolderOf(task) && task.state == TASK_WAITING)
            StopRunningScan(task);
    };
    m_window.scanMessage = [this](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
        return OnMessage(message, wParam, lParam);
    };
    m_window.scanTick = [this] { DeliverScanEvents(); };
}

ScanControl::~ScanControl()
{
    m_window.scanMessage = nullptr;
    m_window.scanTick = nullptr;
    auto& ports = ActiveTasks().ports;
    ports.scanTasks = nullptr;
    ports.shutDownScanner = nullptr;
    WaitForBackground();
}

bool ScanControl::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    switch (message) {
    case TARNOC_MSG_SITE_EXPANSION_COMPLETE: OnSiteExpansionComplete(); return true;
    case TARNOC_MSG_CHECKING_NEW_LINK: OnCheckingNewLink(lParam); return true;
    case TARNOC_MSG_SCAN_WORK_DONE: JobDone(static_cast<unsigned>(wParam)); return true;
    default: return false;
    }
}

void ScanControl::DeliverScanEvents()
{
    CActiveTaskArray& tasks = ActiveTasks();
    // A sink may end a task; the array is read again each time.
    for (int i = 0; i < tasks.GetSize(); ++i)
        if (CScanHolder* holder = HolderOf(*tasks.GetAt(i)); holder && holder->scanner)
            holder->scanner->DeliverEvents();
}

void ScanControl::SetStatus(const std::string& text)
{
    m_window.statusLine = text;
    if (onStatus)
        onStatus(text);
}

void ScanControl::RestartStatusTimer() { m_loop.setTimer(UPDATE_STATUS_EVENT_ID, 200); }

void ScanControl::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    m_loop.post(message, wParam, lParam);
}

std::string ScanControl::ReportTemplates() const
{
    return htmlTemplates.empty() ? kernel::InstallDataFolder() + "/reports" : htmlTemplates;
}

void ScanControl::OnCheckingNewLink(std::intptr_t lParam)
{
    const bool second = lParam >= 4000;
    const auto id = static_cast<std::uint32_t>(second ? lParam - 4000 : lParam >= 3000 ? lParam - 3000 : lParam);
    CActiveTaskArray& tasks = ActiveTasks();
    const int index = tasks.findTaskIndex(id);
    if (index < 0)
        return;
    CActiveTask* task = tasks.GetAt(index);
    CEventInfo& event = *task->event;
    if (event.inNewLinkHandler) {
        CKirvaRunTime::Trace(kCatG07, L"CTarnocDialog::OnCheckingNewLink() - fired before the previous exited");
        return;
    }
    event.inNewLinkHandler = 1;
    CScanHolder* holder = HolderOf(*task);
    if (event.unsubscribed) {
        CKirvaRunTime::Trace(kCatG07, L"CTarnocDialog::OnCheckingNewLink() - fired after subscription was canceled");
    } else if (!holder || !holder->scanner) {
        CKirvaRunTime::Trace(kCatG07, L"CTarnocDialog::OnCheckingNewLink - pISiteManager is NULL");
    } else {
        int stage = second ? task->stage2.load() : task->stage.load();
        unsigned done = static_cast<unsigned>(second ? task->filesDone2.load() : task->filesDone.load());
        unsigned left = static_cast<unsigned>(second ? task->filesLeft2.load() : task->filesLeft.load());
        CKirvaRunTime::Trace(kCatG07, second ? L"CTarnocDialog::OnCheckingNewLink() - Calling Second RovIvirovi(GetScanInfo)"
                                             : L"CTarnocDialog::OnCheckingNewLink() - Calling RovIvirovi(GetScanInfo)");
        const HRESULT hr = holder->scanner->GetScanInfo(stage, done, left);
        if (SUCCEEDED(hr)) {
            (second ? task->stage2 : task->stage) = stage;
            (second ? task->filesDone2 : task->filesDone) = static_cast<int>(done);
            (second ? task->filesLeft2 : task->filesLeft) = static_cast<int>(left);
            task->changed = 1;
        }
        CKirvaRunTime::Trace(kCatG07, second ? L"CTarnocDialog::OnCheckingNewLink(): Second GetScanInfo() returned hr = %d"
                                             : L"CTarnocDialog::OnCheckingNewLink(): GetScanInfo() returned hr = %d",
                             static_cast<int>(hr));
        CKirvaRunTime::Trace(kCatG08, L"stage: %d files done: %d files left %d\n", stage, static_cast<int>(done),
                             static_cast<int>(left));
    }
    event.inNewLinkHandler = 0;
}

void ScanControl::OnSiteExpansionComplete()
{
    CKirvaRunTime::Trace(kCatG01, L"CTarnocDialog::OnSiteExpansionComplete()");
    CActiveTaskArray& tasks = ActiveTasks();
    const int id = tasks.getScanTaskID();
    if (id == -1)
        return;
    const int index = tasks.findTaskIndex(static_cast<std::uint32_t>(id));
    if (index < 0) {
        CKirvaRunTime::Trace(kCatG01, L"SetTimer( UPDATE_STATUS_EVENT_ID)");
        RestartStatusTimer();
        return;
    }
    CActiveTask* task = tasks.GetAt(index);
    CEventInfo& event = *task->event;
    CScanHolder* holder = HolderOf(*task);
    if (auto* comparison = dynamic_cast<CCompareTask*>(task)) {
        comparison->scanEnded = true;
        comparison->OnScanComplete();
        return;
    }
    if (event.inExpansionHandler) {
        CKirvaRunTime::Trace(kCatG01, L"CTarnocDialog::OnSiteExpansionComplete() - fired before the previous exited");
        return;
    }
    event.inExpansionHandler = 1;
    if (event.unsubscribed) {
        CKirvaRunTime::Trace(kCatG01, L"CTarnocDialog::OnSiteExpansionComplete() - fired after subscription was canceled");
        event.inExpansionHandler = 0;
        return;
    }
    if (holder)
        holder->scanEnded = true;
    m_loop.killTimer(UPDATE_STATUS_EVENT_ID);
    CEventInfo* listed = nullptr;
    EventList().FindById(event.id, listed);
    CStartupParms2 settings;
    event.site.LoadSettings(settings);

    const std::uint32_t eventId = event.id;
    if (event.type == CEventInfo::typeAnalyzeSite && holder && holder->scanner) {
        if (event.htmlReports) {
            SetStatus("Generating HTML Report...");
            std::string report;
            GenerateHtmlReport(*task, settings, report);
        }
        SetStatus("Generating Tarnoc Report...");
        std::string statusFile;
        event.GetStatusFilePath(statusFile);
        int state = 0;
        const HRESULT hr = holder->scanner->GenerateTarnocScanReport(AnsiToWide(statusFile), state);
        if (FAILED(hr)) {
            std::wstring reason = CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr));
            reason.resize(std::min<std::size_t>(reason.size(), 127));
            CKirvaRunTime::Error(L"Failed to generate report:\n%s", reason);
            // Without the report there is no result of the scan to record.
            CActiveTask::writeTaskStatus(statusFile, "Unable to generate the scan report.");
            event.RecordOutcome(100);
        } else {
            event.RecordOutcome(static_cast<unsigned>(state));
        }
        SetStatus("Saving Site Map...");
        std::string target;
        event.GetSiteMapPath(target);
        SaveSiteMapAs(task, WideToAnsi(settings.site_map), target, [](bool) {});
    } else {
        event.RecordOutcome(0);
        ShutDownScanner(*task);
    }
    RestartStatusTimer();
    event.inExpansionHandler = 0;
    ReleaseScanTaskId(eventId);
    if (m_window.list()) {
        const int row = m_window.list()->FindRow(event.name);
        if (row >= 0) {
            std::string text;
            event.GetScheduleText(text);
            m_window.list()->SetCellText(row, 3, text);
        }
    }
}

bool ScanControl::GenerateHtmlReport(CActiveTask& task, const CStartupParms2& settings, std::string& reportPath)
{
    CScanHolder* holder = HolderOf(task);
    if (!holder || !holder->scanner)
        return false;
    std::unique_ptr<desktop::IReportGenerator> reporter = holder->scanner->CreateReporter();
    if (!reporter)
        return false;
    std::string folder = task.event->reportFolder;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    std::wstring root = AnsiToWide(folder + "summary.html");
    const HRESULT hr = reporter->GenerateHTMLReports(2, AnsiToWide(ReportTemplates()), root);
    if (SUCCEEDED(hr))
        reportPath = WideToAnsi(root);
    const CXTreeNode* eventLog = CXTree::findChild(settings.extended_settings.root(), L"write_eventlog");
    if (eventLog && eventLog->asBool())
        reporter->WriteEventLog();
    reporter->ReleaseScanningObject();
    reporter->Release();
    return SUCCEEDED(hr);
}

void ScanControl::SaveSiteMapAs(CActiveTask* task, const std::string& source, const std::string& target,
                                std::function<void(bool)> done)
{
    CKirvaRunTime::Trace(kCatG01, L"CTarnocDialog::SaveSiteMapAs() - save %s as %s", source, target);
    if (!task) {
        done(false);
        return;
    }
    const ScannerRelease release = ShutDownScanner(*task);
    EndEngineThen(
        task->eventId, release,
        [source, target] {
            if (source == target)
                return false;
            if (CopySiteMapFile(source, target))
                return true;
            CKirvaRunTime::Trace(kCatG01, L"SaveSiteMapAs unable to save site map: %s", target);
            return false;
        },
        std::move(done));
}

ScannerRelease ScanControl::ShutDownScanner(CActiveTask& task)
{
    CKirvaRunTime::Trace(kCatG01, L"CTarnocDialog::ShutDownScanner()");
    m_loop.killTimer(UPDATE_STATUS_EVENT_ID);
    task.state = TASK_DONE;
    ScannerRelease release;
    if (CScanHolder* holder = HolderOf(task))
        release = GiveBack(task, *holder, true, true);
    RestartStatusTimer();
    return release;
}

ScannerRelease ScanControl::GiveBack(CActiveTask& task, CScanHolder& holder, bool stopScan, bool releaseLock)
{
    ScannerRelease release;
    if (holder.scanner) {
        task.event->unsubscribed = 1;
        holder.scanner->CancelSubscription(windowHandle, kExpansionComplete);
        if (stopScan && !holder.scanEnded) {
            // The adaptor does not tell the scan status (E_NOTIMPL): a scan
            // that has not reported its end is taken as still running.
            int status = 0;
            const HRESULT hr = holder.scanner->GetSitePropInt(65, status);
            if (FAILED(hr) || status == 2)
                holder.scanner->StopScan();
        }
        if (holder.advised)
            holder.scanner->Unadvise(holder.cookie);
        holder.advised = false;
        holder.cookie = 0;
        holder.scanner->ReleaseScanner();
        holder.scanner->ReleaseSiteManager();
        release.lastCount = holder.scanner->ReleaseSiteModified();
        holder.scanner.reset();
    }
    release.engine = holder.engine;
    holder.engine = 0;
    if (releaseLock && holder.lockHeld) {
        holder.lockHeld = false;
        if (ActiveTasks().ports.releaseScanLock)
            ActiveTasks().ports.releaseScanLock();
    }
    return release;
}

bool ScanControl::KillLeftoverScanners(pid_t engine, bool waitSkipped) const
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string engineName = Lower(BuildProgramName("KIRVAScanTask_vt.exe"));
    const auto isEngine = [&] {
        return desktop::IsOwnLiveProcess(engine) && Lower(desktop::ProcessImageName(engine)) == engineName;
    };
    if (engine <= 0 || !isEngine())
        return true;
    if (!waitSkipped) {
        const auto deadline = std::chrono::steady_clock::now() + engineExitWait;
        while (isEngine() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!isEngine())
        return true;
    CKirvaRunTime::Trace(kCatG01, L"Ending the scan engine %d", static_cast<int>(engine));
    return desktop::cleanup_processes({static_cast<std::uint32_t>(engine)}, engineGrace);
}

bool ScanControl::EditStartupParms(CStartupParms2& settings)
{
    std::unique_ptr<desktop::IXprm2> editor;
    const HRESULT created = editors ? editors->Create(editor) : REGDB_E_CLASSNOTREG;
    if (FAILED(created) || !editor) {
        CKirvaRunTime::Warning(kAllCategories, L"CoCreateInstance failed in EditStartupParms())");
        return false;
    }
    CXTree tree;
    tree.addElement(L"scan_parameters_dialog", L"", L"", true);
    settings.writeXml(tree, L"scan_parameters_dialog");
    CStdStr text;
    tree.getXML(text, false);
    std::wstring xml = text;
    int operation = 2;
    const HRESULT hr = editor->GetXParams2(7, xml, operation, L"");
    if (FAILED(hr) || (operation != desktop::kXpOk && operation != desktop::kXpOkAndStart))
        return false;
    CXTree edited;
    if (!edited.parse(xml))
        return false;
    CStartupParms2 result;
    if (!desktop::ReadStartupParameters(edited, result))
        return false;
    settings = result;
    return true;
}

bool ScanControl::CreateScanner(CScanHolder& holder)
{
    const pid_t before = engineProcess ? engineProcess() : -1;
    desktop::ScannerCreation created = scanners ? scanners->Create() : desktop::ScannerCreation{};
    if (FAILED(created.created) || FAILED(created.scanner) || FAILED(created.siteManager) || !created.connection)
        return false;
    holder.scanner = std::move(created.connection);
    holder.scanEnded = false;
    const pid_t after = engineProcess ? engineProcess() : -1;
    holder.engine = after > 0 && after != before ? after : 0;
    return true;
}

bool ScanControl::AdviseSink(CScanHolder& holder)
{
    if (!holder.scanner)
        return false;
    holder.sink = std::make_unique<CScanEventSink>(*this);
    DWORD cookie = 0;
    if (FAILED(holder.scanner->Advise(holder.sink.get(), cookie)))
        return false;
    holder.cookie = cookie;
    holder.advised = true;
    return true;
}

HRESULT ScanControl::Subscribe(CScanHolder& holder)
{
    return holder.scanner ? holder.scanner->SetSubscribeList(windowHandle, {kExpansionComplete, kProgress}) : E_POINTER;
}

void ScanControl::EndEngineThen(std::uint32_t eventId, ScannerRelease release, std::function<bool()> then,
                                std::function<void(bool)> done)
{
    auto job = std::make_unique<Job>();
    job->eventId = eventId;
    job->done = std::move(done);
    Job* raw = job.get();
    unsigned ticket = 0;
    {
        std::lock_guard lock(m_jobsLock);
        ticket = ++m_nextTicket;
        ++m_busy[eventId];
        m_jobs[ticket] = std::move(job);
        raw->worker = std::thread([this, raw, ticket, release, then = std::move(then)] {
            KillLeftoverScanners(release.engine, release.lastCount != 0);
            const bool ok = then ? then() : true;
            {
                std::lock_guard lock(m_jobsLock);
                raw->ok = ok;
                raw->finished = true;
            }
            m_loop.post(TARNOC_MSG_SCAN_WORK_DONE, ticket, 0);
        });
    }
}

void ScanControl::JobDone(unsigned ticket)
{
    std::unique_ptr<Job> job;
    {
        std::lock_guard lock(m_jobsLock);
        const auto found = m_jobs.find(ticket);
        if (found == m_jobs.end())
            return;
        job = std::move(found->second);
        m_jobs.erase(found);
    }
    if (job->worker.joinable())
        job->worker.join();
    const std::uint32_t id = job->eventId;
    if (job->done)
        job->done(job->ok);
    if (--m_busy[id] <= 0) {
        m_busy.erase(id);
        if (m_releaseWanted.erase(id) && ActiveTasks().getScanTaskID() == static_cast<int>(id))
            ActiveTasks().setScanTaskID(-1);
    }
}

void ScanControl::ReleaseScanTaskId(std::uint32_t eventId)
{
    if (m_busy.count(eventId)) {
        m_releaseWanted.insert(eventId);
        return;
    }
    if (ActiveTasks().getScanTaskID() == static_cast<int>(eventId))
        ActiveTasks().setScanTaskID(-1);
}

void ScanControl::EndScanTask(CActiveTask& task, CScanHolder& holder, bool stopScan)
{
    task.state = TASK_DONE;
    const ScannerRelease release = GiveBack(task, holder, stopScan, true);
    if (release.engine > 0)
        EndEngineThen(task.eventId, release, nullptr, nullptr);
    ReleaseScanTaskId(task.eventId);
}

void ScanControl::StopRunningScan(CActiveTask& task)
{
    const ScannerRelease release = ShutDownScanner(task);
    EndEngineThen(task.eventId, release, nullptr, nullptr);
    ReleaseScanTaskId(task.eventId);
}

void ScanControl::WaitForBackground()
{
    std::vector<std::thread*> workers;
    {
        std::lock_guard lock(m_jobsLock);
        for (auto& [ticket, job] : m_jobs)
            if (job->worker.joinable())
                workers.push_back(&job->worker);
    }
    for (std::thread* worker : workers)
        worker->join();
}

bool ScanControl::BackgroundPending() const
{
    std::lock_guard lock(m_jobsLock);
    return !m_jobs.empty();
}

}  // namespace kirva::monitor
