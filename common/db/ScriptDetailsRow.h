// CScriptDetailsRow: one row of ScriptDetails, the outcome of a script
// player's package run for a database task.
#pragma once

#include "common/db/DataInterface.h"

class CScriptDetailsRow : public CDataRow
{
public:
    CScriptDetailsRow();

    DWORD m_taskLogId = 0;
    CStdStr m_scriptName;
    CStdStr m_ieVersion;
    CStdStr m_failedOperation;
    CStdStr m_failedOperationDetails;
    TDateTime m_timeOfFailedOperation;
    CStdStr m_logFile;
};

using CScriptDetailsTable = CBasicTable<CScriptDetailsRow>;
