// CScriptTaskRow: one row of ScriptTasks joined with TaskConfiguration, the
// stored script of a script task and its configuration.
#pragma once

#include "common/db/DataInterface.h"

class CScriptTaskRow : public CDataRow
{
public:
    // Field numbers of makeKey.
    enum KeyField : int { keyTaskConfigId = 0, keyScriptTaskId, keyTaskDesc, keyXmlScript, keyMaxTaskTime };

    CScriptTaskRow();
    // A key with one constraint on the row's current value of the field.
    CDataKey makeKey(int field, int op) const;

    DWORD m_scriptTaskId = 0xFFFFFFFF;
    DWORD m_taskConfigId = 0xFFFFFFFF;
    CStdStr m_script;
    CStdStr m_description;
    DWORD m_maxTaskTime = 0;
    TDateTime m_lastModified;
};

using CScriptTaskTable = CBasicTable<CScriptTaskRow>;
