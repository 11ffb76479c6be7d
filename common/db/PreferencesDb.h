// CPreferencesDb: one row of the Preferences table, bound to a recordset:
// PreferenceId, MachineName (at most 63 characters) and the section text,
// which CVarLenField carries apart from the fixed columns.
#pragma once

#include "common/db/AdoBindingRoot.h"

// A text column read from the owner's current row when asked.
class CVarLenField
{
public:
    explicit CVarLenField(const wchar_t* name)
        : m_name(name)
    {}
    void setOwner(const CAdoBindingRoot* owner) { m_owner = owner; }
    bool isOpen() const { return m_owner && m_owner->getFields() && m_owner->getFields()->isOpen(); }
    void set(const CStdStr& value) { m_value = value; }
    // The value, read again from the current row first when `refresh` is set.
    const CStdStr& value(bool refresh);
    const CStdStr& name() const { return m_name; }
    void readFrom(const CAdoRecordset& recordset);

private:
    const CAdoBindingRoot* m_owner = nullptr;
    CStdStr m_value;
    CStdStr m_name;
};

class CPreferencesDb : public CAdoBindingRoot
{
public:
    static constexpr int kAddRow = 1;

    CPreferencesDb() { m_preferences.setOwner(this); }
    const wchar_t* tableName() const override { return L"Preferences"; }
    const wchar_t* keyColumnName() const override { return L"PreferenceId"; }

    CStdStr value() { return m_preferences.value(true); }
    void setValue(const CStdStr& text) { m_preferences.set(text); }
    void setKey(long id, const CStdStr& machineName);
    // Writes the row (a new one with kAddRow); false after a failure, which
    // is logged.
    bool saveRow(int flags);

private:
    long m_preferenceId = 0;
    CStdStr m_machineName;
    CVarLenField m_preferences{L"Preferences"};
};
