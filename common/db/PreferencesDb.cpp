#include "common/db/PreferencesDb.h"

#include "common/db/ComError.h"
#include "platform/core/TextConv.h"

const CStdStr& CVarLenField::value(bool refresh)
{
    if (refresh && isOpen())
        readFrom(*m_owner->getFields());
    return m_value;
}

void CVarLenField::readFrom(const CAdoRecordset& recordset)
{
    const int at = recordset.fieldIndex(m_name);
    m_value = at >= 0 ? CStdStr(kvtdb::ValueText(recordset.value(at))) : CStdStr();
}

void CPreferencesDb::setKey(long id, const CStdStr& machineName)
{
    m_preferenceId = id;
    m_machineName = CStdStr(kirva::Utf16Prefix(machineName, 63));
}

bool CPreferencesDb::saveRow(int flags)
{
    CAdoRecordset* rs = getFields();
    if (!rs)
        return false;
    try {
        if (flags & kAddRow)
            rs->AddNew();
        rs->setValue(rs->fieldIndex(L"PreferenceId"), static_cast<long long>(m_preferenceId));
        rs->setValue(rs->fieldIndex(L"MachineName"), std::wstring(m_machineName));
        rs->setValue(rs->fieldIndex(L"Preferences"), std::wstring(m_preferences.value(false)));
        if (rs->editMode() != adEditDelete)
            rs->Update();
        return true;
    } catch (const kvtdb::CDbError& e) {
        rs->CancelUpdate();
        if (!LogAdoErrors(rs))
            TrapComError(kvtdb::CDbError(e.code(), L"componentPreferences", e.description()), nullptr, 0);
        return false;
    }
}
