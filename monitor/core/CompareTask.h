// A site comparison: each side a site to scan or a site-map file; the scans
// run one after the other through the scanner adaptor, their maps are copied
// into the monitor's temporary folder, and the engine writes the comparison
// report into the event's report folder. The window drives the phases.
#pragma once

#include "monitor/core/ScanControl.h"

#include <string>

namespace kirva::monitor {

class CCompareTask final : public CProcessTask, public CScanHolder
{
public:
    CCompareTask(CEventInfo& event, CEventListCtrl* list, ScanControl& control);
    ~CCompareTask() override;

    // The next phase; the window calls it when a scan of this event completes.
    void OnScanComplete();
    bool StartScan(CStartupParms2& settings);
    // Gives the adaptor object back and copies the map off the window's
    // thread; `done` (window's thread) learns whether it was copied.
    void SaveSiteMapAs(const std::string& source, const std::string& destination, std::function<void(bool)> done);
    HRESULT doSiteComparison(const std::string& baseline, const std::string& comparison,
                             const std::string& templateFolder, const std::string& outputFolder,
                             const std::string& homePage);

    int phase = 0;  // 0 none, 1 baseline scan, 2 comparison scan, 3 report
    std::string baselineMap;
    std::string comparisonMap;

private:
    void AfterMapSaved(int savedPhase, bool copied);
    // Every end of the task: the scanner, the scan lock and the scan-task id go back.
    void Finish();
    ScanControl& m_control;
};

// The comparison task of the event, or null.
CCompareTask* FindCompareTask(std::uint32_t eventId);

}  // namespace kirva::monitor
