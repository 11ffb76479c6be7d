// A site analysis: the scan of the event's site through the scanner adaptor,
// started when the task is made; the window finishes it when the engine
// reports the site expansion complete (ScanControl).
#pragma once

#include "monitor/core/ScanControl.h"

namespace kirva::monitor {

class CExternalTask final : public CProcessTask, public CScanHolder
{
public:
    CExternalTask(CEventInfo& event, CEventListCtrl* list, ScanControl& control);
    ~CExternalTask() override;

private:
    void EndFailedStart();
    ScanControl& m_control;
};

}  // namespace kirva::monitor
