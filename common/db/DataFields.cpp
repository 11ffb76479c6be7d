#include "common/db/DataFields.h"

#include "platform/core/TextConv.h"

CDataFieldBase::CDataFieldBase(
    const wchar_t* column, const wchar_t* table, int kind, const wchar_t* join1, const wchar_t* join2)
    : m_column(column)
    , m_table(table)
    , m_join1(join1 ? join1 : L"")
    , m_join2(join2 ? join2 : L"")
{
    static constexpr DWORD kFlags[] = {
        kReadable, kReadable | kChanged, kReadable | kChanged | kCleanAfterTransfer, kReadable | kChangedAfterTransfer};
    m_flags = kind >= 0 && kind <= 3 ? kFlags[kind] : kReadable;
}

void CDataFieldBase::transferred()
{
    if (m_flags & kCleanAfterTransfer)
        m_flags &= ~static_cast<DWORD>(kChanged);
    else if (m_flags & kChangedAfterTransfer)
        m_flags |= kChanged;
}

void CDataFieldBase::assignVariant(const kvtdb::DbValue& value)
{
    if ((m_flags & kReadable) && !kvtdb::IsNull(value) && take(value))
        transferred();
}

void CDataFieldBase::pull(const CAdoRecordset& record)
{
    if (!(m_flags & kReadable))
        return;
    // A column that cannot be read leaves the member as it is.
    try {
        const kvtdb::DbValue& value = record.value(m_position);
        if (kvtdb::IsNull(value) ? takeNull() : take(value))
            transferred();
    } catch (const kvtdb::CDbError&) {}
}

void CDataFieldBase::push(CAdoRecordset& record)
{
    if (!(m_flags & kChanged))
        return;
    record.setValue(m_position, give());
    transferred();
}

void CRefTStringField::copyFrom(const CDataFieldBase& other)
{
    if (auto* o = dynamic_cast<const CRefTStringField*>(&other))
        m_member = o->m_member;
}

bool CRefTStringField::take(const kvtdb::DbValue& value)
{
    m_member = kvtdb::ValueText(value);
    return true;
}

kvtdb::DbValue CRefTStringField::give()
{
    if (m_maxLength >= 0 && m_member.size() > static_cast<std::size_t>(m_maxLength))
        m_member = CStdStr(kirva::Utf16Prefix(m_member, static_cast<std::size_t>(m_maxLength)));
    return std::wstring(m_member);
}

void CDataKey::AddConstraint(const CDataFieldBase& field, int op)
{
    static constexpr const wchar_t* kOperators[] = {
        L" = ", L" != ", L" > ", L" < ", L" >= ", L" <= ", L" LIKE ", L" NOT LIKE "};
    if (op < eq || op > notLike)
        return;
    CStdStr text = CStdStr(L"(") + field.table() + L"." + field.column() + kOperators[op] + L"?";
    if (op == like || op == notLike) {
        // "_" and "[" stand for themselves, "%" stays the wildcard.
        std::wstring pattern;
        for (wchar_t c : kvtdb::ValueText(field.toValue())) {
            if (c == L'_' || c == L'\\')
                pattern += L'\\';
            pattern += c;
        }
        text += L" ESCAPE '\\'";
        params.push_back(pattern);
    } else
        params.push_back(field.toValue());
    constraints.push_back(text + L")");
}

kvtdb::DbValue CRefDateField::toValue() const
{
    if (m_member.isNull())
        return std::monostate{};
    CStdStr text;
    m_member.format(text, false);
    return std::wstring(text);
}

void CRefDateField::copyFrom(const CDataFieldBase& other)
{
    if (auto* o = dynamic_cast<const CRefDateField*>(&other))
        m_member = o->m_member;
}

bool CRefDateField::take(const kvtdb::DbValue& value)
{
    const std::int64_t seconds = ParseDbDate(kvtdb::ValueText(value).c_str());
    m_member.setTime64(seconds > 0 ? seconds : 0);
    return true;
}

bool CRefDateField::takeNull()
{
    m_member = TDateTime();
    return true;
}
