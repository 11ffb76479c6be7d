#include "common/db/ScriptDetailsRow.h"

CScriptDetailsRow::CScriptDetailsRow()
{
    // The task id names the row: written with the new row, then only read.
    addField(std::make_unique<CRefDataField<DWORD>>(m_taskLogId, L"TaskLogId", L"ScriptDetails", 2));
    addField(std::make_unique<CRefTStringField>(m_scriptName, 100, L"ScriptName", L"ScriptDetails", 1));
    addField(std::make_unique<CRefTStringField>(m_ieVersion, 50, L"IEVersion", L"ScriptDetails", 1));
    addField(std::make_unique<CRefTStringField>(m_failedOperation, 200, L"FailedOperation", L"ScriptDetails", 1));
    addField(std::make_unique<CRefTStringField>(m_failedOperationDetails, 400, L"FailedOperationDetails",
                                                L"ScriptDetails", 1));
    addField(std::make_unique<CRefDateField>(m_timeOfFailedOperation, L"TimeOfFailedOperation", L"ScriptDetails", 1));
    addField(std::make_unique<CRefTStringField>(m_logFile, -1, L"LogFile", L"ScriptDetails", 1));
}
