#include "monitor/core/ScanTask.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"

#include <unistd.h>

namespace kirva::monitor {

namespace {
constexpr DWORD kAllCategories = 0xFFFFFFFF;
}

CExternalTask::CExternalTask(CEventInfo& event, CEventListCtrl* list, ScanControl& control)
    : CProcessTask(event, 0, 1, list), m_control(control)
{
    std::string statusFile;
    try {
        CKirvaRunTime::Trace(0x1, L"*** Scan website task ***\n");
        event.GetStatusFilePath(statusFile);
        ::unlink(statusFile.c_str());
        event.previousResult = event.lastResult;
        event.lastResult = 7;

        CKirvaRunTime::Trace(0x40, L"CExternalTask::CExternalTask() - calling CoCreateInstanceEx(CLSID_RovIvirovi)");
        if (!m_control.CreateScanner(*this)) {
            CKirvaRunTime::Warning(kAllCategories,
                                   L"CExternalTask::CExternalTask() - CoCreateInstanceEx(CLSID_RovIvirovi) failed:\n");
            event.RecordOutcome(100);
            writeTaskStatus(statusFile, "Unable to create scanner.");
            EndFailedStart();
            return;
        }
        if (m_array.findTaskIndex(event.id) == -1) {
            CKirvaRunTime::Warning(kAllCategories, L"CExternalTask::CExternalTask() - failed to start the scan.");
            EndFailedStart();
            return;
        }
        m_array.setScanTaskID(static_cast<int>(event.id));
        if (!m_control.AdviseSink(*this)) {
            CKirvaRunTime::Warning(kAllCategories, L"Failed to advise subscriber.");
            EndFailedStart();
            return;
        }
        if (FAILED(m_control.Subscribe(*this))) {
            CKirvaRunTime::Warning(kAllCategories, L"CExternalTask::CExternalTask() - SetSubscribeList() failed:\n");
            EndFailedStart();
            return;
        }
        CStartupParms2 settings;
        event.site.LoadSettings(settings);
        event.site.scanFlag = 0;
        settings.task_id = static_cast<LONG>(event.id);
        CStdStr text;
        settings.writeText(text);
        if (SUCCEEDED(scanner->StartScan(text))) {
            CKirvaRunTime::Trace(0x1, L"CExternalTask() - scan started.");
            return;
        }
        CKirvaRunTime::Warning(kAllCategories, L"CExternalTask::CExternalTask() - StartScan() failed:\n");
        event.RecordOutcome(100);
        EndFailedStart();
    } catch (...) {
        event.RecordOutcome(100);
        if (!statusFile.empty())
            writeTaskStatus(statusFile, "Fatal Error.");
        EndFailedStart();
    }
}

CExternalTask::~CExternalTask()
{
    // The base's destructor takes a still running task for stopped; the
    // scanner goes first, while this task still holds it.
    if (state == TASK_WAITING) {
        m_control.StopRunningScan(*this);
        state = TASK_WAITING;
    }
}

void CExternalTask::EndFailedStart() { m_control.EndScanTask(*this, *this, false); }

}  // namespace kirva::monitor
