#include "monitor/core/CompareTask.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/util/TempFolder.h"
#include "desktop/ProgramSettings.h"
#include "platform/core/TextConv.h"

#include <cstdio>

namespace kirva::monitor {

namespace {

constexpr DWORD kAllCategories = 0xFFFFFFFF;
constexpr DWORD kCatCompare = 0x8000;

std::string TempMapPath(const wchar_t* name)
{
    CStdStr path;
    GetTempFolder().makeTempFileName(path, 1, L"Tarnoc", name);
    return WideToAnsi(path);
}

std::string WithSite(const char* format, const std::string& site)
{
    std::vector<char> text(std::char_traits<char>::length(format) + site.size() + 1);
    std::snprintf(text.data(), text.size(), format, site.c_str());
    return text.data();
}

}  // namespace

CCompareTask* FindCompareTask(std::uint32_t eventId)
{
    CActiveTaskArray& tasks = ActiveTasks();
    const int index = tasks.findTaskIndex(eventId);
    return index < 0 ? nullptr : dynamic_cast<CCompareTask*>(tasks.GetAt(index));
}

CCompareTask::CCompareTask(CEventInfo& event, CEventListCtrl* list, ScanControl& control)
    : CProcessTask(event, 0, 1, list), m_control(control)
{
    std::string statusFile;
    try {
        baselineMap = TempMapPath(L"baseline.xkvt");
        comparisonMap = TempMapPath(L"comparison.xkvt");
        CKirvaRunTime::Trace(kCatCompare, L"CCompareTask::CCompareTask()");
        phase = 0;
        event.GetStatusFilePath(statusFile);
        if (m_array.findTaskIndex(event.id) == -1) {
            CKirvaRunTime::Warning(kAllCategories, L"CCompareTask::CCompareTask() - Unable to find active comparison task.");
            Finish();
            return;
        }
        CStartupParms2 baseline;
        CStartupParms2 comparison;
        event.site.LoadSettings(baseline);
        event.comparisonSite.LoadSettings(comparison);
        const bool baselineIsMap = EndsWithSiteMapExtension(event.site.site);
        const bool comparisonIsMap = EndsWithSiteMapExtension(event.comparisonSite.site);
        if (baselineIsMap && comparisonIsMap) {
            CKirvaRunTime::Trace(kCatCompare, L"CCompareTask::CCompareTask() - Comparing two sitemaps.");
            baselineMap = event.site.site;
            comparisonMap = event.comparisonSite.site;
            phase = 3;
            state = TASK_RUNNING;
            OnScanComplete();
            state = TASK_DONE;
        } else if (baselineIsMap) {
            baselineMap = event.site.site;
            CKirvaRunTime::Trace(kCatCompare, L"CCompareTask::CCompareTask() - Start scanning comparison site.");
            if (StartScan(comparison)) {
                m_array.setScanTaskID(static_cast<int>(event.id));
                phase = 2;
            } else {
                writeTaskStatus(statusFile, "Unable to create scanner.");
                CKirvaRunTime::Warning(kAllCategories,
                                       L"CCompareTask::CCompareTask() - Unable to start scan of comparison site.");
                Finish();
            }
        } else {
            CKirvaRunTime::Trace(kCatCompare, L"CCompareTask::CCompareTask() - Start scanning baseline site.");
            if (StartScan(baseline)) {
                m_array.setScanTaskID(static_cast<int>(event.id));
                phase = 1;
                m_control.SetStatus(WithSite("Scanning Baseline site: %s", event.site.site));
            } else {
                CKirvaRunTime::Warning(kAllCategories,
                                       L"CCompareTask::CCompareTask() - Unable to start scan of baseline site.");
                writeTaskStatus(statusFile, "Unable to create scanner.");
                Finish();
            }
        }
    } catch (...) {
        CKirvaRunTime::Warning(kAllCategories, L"CCompareTask::CCompareTask() - Unable to start scan of comparison site.");
        if (!statusFile.empty())
            writeTaskStatus(statusFile, "Fatal Error.");
        event.RecordOutcome(100);
        Finish();
    }
}

CCompareTask::~CCompareTask()
{
    if (state == TASK_WAITING) {
        m_control.StopRunningScan(*this);
        state = TASK_WAITING;
    }
}

void CCompareTask::Finish() { m_control.EndScanTask(*this, *this, true); }

bool CCompareTask::StartScan(CStartupParms2& settings)
{
    CKirvaRunTime::Trace(kCatCompare, L"CCompareTask::StartScan()");
    const wchar_t* failure = nullptr;
    if (!m_control.CreateScanner(*this))
        failure = L"CCompareTask::StartScan() - unable to create scanner. Registration problem?";
    else if (!m_control.AdviseSink(*this))
        failure = L"CCompareTask::StartScan() - unable to ATL subscribe.";
    else if (FAILED(m_control.Subscribe(*this)))
        failure = L"CCompareTask::StartScan() - unable to subscribe.";
    if (!failure) {
        CStdStr text;
        settings.writeText(text);
        if (SUCCEEDED(scanner->StartScan(text)))
            return true;
        failure = L"CCompareTask::StartScan() - StartScan() has failed.";
    }
    CKirvaRunTime::Warning(kAllCategories, failure);
    Finish();
    return false;
}

void CCompareTask::SaveSiteMapAs(const std::string& source, const std::string& destination,
                                 std::function<void(bool)> done)
{
    // The scan lock stays with the comparison until its report is written.
    const ScannerRelease release = m_control.GiveBack(*this, *this, false, false);
    m_control.EndEngineThen(
        eventId, release,
        [source, destination] {
            if (source == destination)
                return false;
            if (CopySiteMapFile(source, destination))
                return true;
            CKirvaRunTime::Trace(0x1, L"SaveSiteMapAs unable to save site map: %s", destination);
            return false;
        },
        std::move(done));
}

void CCompareTask::OnScanComplete()
{
    CEventInfo& event = *this->event;
    std::string statusFile;
    event.GetStatusFilePath(statusFile);
    switch (phase) {
    case 1:
    case 2: {
        CStartupParms2 settings;
        (phase == 1 ? event.site : event.comparisonSite).LoadSettings(settings);
        m_control.SetStatus("Saving SiteMap...");
        const int savedPhase = phase;
        const std::uint32_t id = eventId;
        // The copy ends after this call; the task may be gone by then.
        SaveSiteMapAs(WideToAnsi(settings.site_map), phase == 1 ? baselineMap : comparisonMap,
                      [id, savedPhase](bool copied) {
                          if (CCompareTask* task = FindCompareTask(id); task && task->phase == savedPhase)
                              task->AfterMapSaved(savedPhase, copied);
                      });
        break;
    }
    case 3: {
        std::string templates = desktop::ComparisonTemplates(desktop::ReportOptions::Read().templateFolder);
        std::string output = event.reportFolder;
        if (!output.empty() && output.back() != '/' && output.back() != '\\')
            output += '/';
        const std::string homePage = output + "comparison.html";
        m_control.SetStatus("Generating comparison report...");
        const bool bothMaps =
            EndsWithSiteMapExtension(event.site.site) && EndsWithSiteMapExtension(event.comparisonSite.site);
        const HRESULT hr = bothMaps ? doSiteComparison(event.site.site, event.comparisonSite.site, templates, output,
                                                       homePage)
                                    : doSiteComparison(baselineMap, comparisonMap, templates, output, homePage);
        if (!bothMaps)
            GetTempFolder().removeFolder(1, L"Tarnoc", true);
        state = TASK_DONE;
        if (SUCCEEDED(hr)) {
            event.RecordOutcome(104);
            m_control.SetStatus("Done.");
        } else {
            writeTaskStatus(statusFile, "Unable to generate the comparison report.");
            event.RecordOutcome(100);
            m_control.SetStatus("Unable to generate the comparison report!");
        }
        m_control.RestartStatusTimer();
        break;
    }
    default: break;
    }
    if (state == TASK_DONE)
        Finish();
}

void CCompareTask::AfterMapSaved(int savedPhase, bool copied)
{
    CEventInfo& event = *this->event;
    std::string statusFile;
    event.GetStatusFilePath(statusFile);
    if (savedPhase == 1) {
        if (!copied) {
            m_control.SetStatus("Unable to save Basline site map!");
            writeTaskStatus(statusFile, "Unable to save Basline site map.");
            state = TASK_DONE;
            event.RecordOutcome(100);
        } else if (EndsWithSiteMapExtension(event.comparisonSite.site)) {
            comparisonMap = event.comparisonSite.site;
            phase = 3;
            OnScanComplete();
            return;
        } else {
            phase = 2;
            m_control.SetStatus(WithSite("Scanning Comparison site: %s", event.comparisonSite.site));
            CStartupParms2 comparison;
            event.comparisonSite.LoadSettings(comparison);
            if (!StartScan(comparison)) {
                CKirvaRunTime::Warning(kAllCategories,
                                       L"CCompareTask::CCompareTask() - Unable to start scan of comparison site.");
                writeTaskStatus(statusFile, "Unable to create scanner.");
                state = TASK_DONE;
            }
        }
    } else {
        if (!copied) {
            m_control.SetStatus("Unable to save Comparison site map!");
            writeTaskStatus(statusFile, "Unable to save Comparison site map.");
            state = TASK_DONE;
        } else {
            phase = 3;
            OnScanComplete();
            return;
        }
    }
    if (state == TASK_DONE)
        Finish();
}

HRESULT CCompareTask::doSiteComparison(const std::string& baseline, const std::string& comparison,
                                       const std::string& templateFolder, const std::string& outputFolder,
                                       const std::string& homePage)
{
    HRESULT hr = REGDB_E_CLASSNOTREG;
    if (m_control.CreateScanner(*this)) {
        hr = scanner->DoSiteComparison(AnsiToWide(baseline), AnsiToWide(comparison), AnsiToWide(templateFolder),
                                       AnsiToWide(outputFolder), AnsiToWide(homePage));
    }
    const int keep = state;
    m_control.EndScanTask(*this, *this, false);
    state = keep;  // the caller ends the task
    return hr;
}

}  // namespace kirva::monitor
