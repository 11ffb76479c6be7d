#include "common/db/ScriptTaskRow.h"

CScriptTaskRow::CScriptTaskRow()
{
    addField(std::make_unique<CRefDataField<DWORD>>(m_scriptTaskId, L"ScriptTaskId", L"ScriptTasks", 0));
    addField(std::make_unique<CRefDataField<DWORD>>(
        m_taskConfigId, L"TaskConfigId", L"ScriptTasks", 1, L"TaskConfiguration"));
    addField(std::make_unique<CRefTStringField>(m_script, -1, L"XMLScript", L"ScriptTasks", 1));
    addField(std::make_unique<CRefTStringField>(m_description, 128, L"TaskDesc", L"TaskConfiguration", 3));
    addField(std::make_unique<CRefDataField<DWORD>>(m_maxTaskTime, L"MaxTaskTime", L"TaskConfiguration", 3));
    addField(std::make_unique<CRefDateField>(m_lastModified, L"LastModifiedDate", L"TaskConfiguration", 3));
}

CDataKey CScriptTaskRow::makeKey(int field, int op) const
{
    static constexpr int kPositions[] = {1, 0, 3, 2, 4};  // field number -> place in the field list
    CDataKey key;
    if (field >= 0 && field < static_cast<int>(std::size(kPositions)))
        key.AddConstraint(*fields()[kPositions[field]], op);
    return key;
}
