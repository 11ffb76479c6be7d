// Bound columns of the generic tables: each field stands for one member of a
// row object and one column of one table (optionally joined to others on a
// column of the same name), and moves the value between member and record.
#pragma once

#include "common/db/AdoRecordset.h"
#include "common/util/DateTime.h"
#include "platform/core/StdStr.h"

#include <vector>

class CDataFieldBase
{
public:
    enum Flags : DWORD { kReadable = 1, kChanged = 2, kCleanAfterTransfer = 4, kChangedAfterTransfer = 8 };

    // Access kinds: 0 read only, 1 read and always written, 2 written until
    // the first transfer, then only read, 3 read and written after the first.
    CDataFieldBase(
        const wchar_t* column, const wchar_t* table, int kind, const wchar_t* join1 = L"", const wchar_t* join2 = L"");
    virtual ~CDataFieldBase() = default;

    // The value as the bound parameter of a constraint (constraints never
    // carry values as SQL text).
    virtual kvtdb::DbValue toValue() const = 0;
    void assignVariant(const kvtdb::DbValue& value);
    // Reads the member from the current record (readable fields only).
    void pull(const CAdoRecordset& record);
    // Writes the member into the current record (changed fields only).
    void push(CAdoRecordset& record);
    virtual void copyFrom(const CDataFieldBase& other) = 0;

    const wchar_t* column() const { return m_column; }
    const wchar_t* table() const { return m_table; }
    const wchar_t* joinTable(int which) const { return which == 0 ? m_join1 : m_join2; }
    DWORD flags() const { return m_flags; }
    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }

protected:
    // Take the value (not NULL) into the member; false when it does not convert.
    virtual bool take(const kvtdb::DbValue& value) = 0;
    // A NULL column; false leaves the member as it is.
    virtual bool takeNull() { return false; }
    // The member as the value to write.
    virtual kvtdb::DbValue give() = 0;

private:
    void transferred();

    const wchar_t* m_column;
    const wchar_t* m_table;
    const wchar_t* m_join1;
    const wchar_t* m_join2;
    DWORD m_flags;
    int m_position = -1;
};

class CRefTStringField : public CDataFieldBase
{
public:
    CRefTStringField(CStdStr& member, long maxLength, const wchar_t* column, const wchar_t* table, int kind,
        const wchar_t* join1 = L"", const wchar_t* join2 = L"")
        : CDataFieldBase(column, table, kind, join1, join2)
        , m_member(member)
        , m_maxLength(maxLength)
    {}
    kvtdb::DbValue toValue() const override { return std::wstring(m_member); }
    void copyFrom(const CDataFieldBase& other) override;

protected:
    bool take(const kvtdb::DbValue& value) override;
    kvtdb::DbValue give() override;

private:
    CStdStr& m_member;
    long m_maxLength;
};

template <class T> class CRefDataField : public CDataFieldBase
{
public:
    CRefDataField(T& member, const wchar_t* column, const wchar_t* table, int kind, const wchar_t* join1 = L"",
        const wchar_t* join2 = L"")
        : CDataFieldBase(column, table, kind, join1, join2)
        , m_member(member)
    {}
    kvtdb::DbValue toValue() const override { return static_cast<long long>(m_member); }
    void copyFrom(const CDataFieldBase& other) override
    {
        if (auto* o = dynamic_cast<const CRefDataField*>(&other))
            m_member = o->m_member;
    }

protected:
    bool take(const kvtdb::DbValue& value) override
    {
        if (std::holds_alternative<std::wstring>(value))
            return false;
        m_member = static_cast<T>(kvtdb::ValueInteger(value));
        return true;
    }
    kvtdb::DbValue give() override { return static_cast<long long>(m_member); }

private:
    T& m_member;
};

// A key: SQL conditions with the values they bind.
struct CDataKey
{
    enum Operator : int { eq = 0, ne, gt, lt, ge, le, like, notLike };
    std::vector<CStdStr> constraints;
    kvtdb::DbParams params;

    // Appends "(table.column <op> ?)" bound to the field's current value.
    void AddConstraint(const CDataFieldBase& field, int op);
};

// A date column: NULL is the null date and the null date is written as NULL.
class CRefDateField : public CDataFieldBase
{
public:
    CRefDateField(TDateTime& member, const wchar_t* column, const wchar_t* table, int kind, const wchar_t* join1 = L"",
        const wchar_t* join2 = L"")
        : CDataFieldBase(column, table, kind, join1, join2)
        , m_member(member)
    {}
    // "YYYY-MM-DD hh:mm:ss" (UTC, no milliseconds), or NULL.
    kvtdb::DbValue toValue() const override;
    void copyFrom(const CDataFieldBase& other) override;

protected:
    bool take(const kvtdb::DbValue& value) override;
    bool takeNull() override;
    kvtdb::DbValue give() override { return toValue(); }

private:
    TDateTime& m_member;
};
