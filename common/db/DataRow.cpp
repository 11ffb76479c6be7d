#include "common/db/DataRow.h"

#include "common/runtime/KirvaRunTime.h"

namespace {
constexpr DWORD kDbCategory = 0x1000;  // G-13
}

void CDataRow::addField(std::unique_ptr<CDataFieldBase> field)
{
    field->setPosition(static_cast<int>(m_fields.size()));
    m_fields.push_back(std::move(field));
}

void CDataRow::Pull(const CAdoRecordset& record, long recordPosition)
{
    CKirvaRunTime::Trace(kDbCategory, L"CDataRow::Pull(record) called.");
    m_recordPosition = recordPosition;
    CKirvaRunTime::Trace(kDbCategory, L"CDataRow::Pull(record) reading fields from record...");
    for (auto& field : m_fields)
        field->pull(record);
    CKirvaRunTime::Trace(kDbCategory, L"CDataRow::Pull(record) finished.");
}

void CDataRow::Push(CAdoRecordset& record)
{
    CKirvaRunTime::Trace(kDbCategory, L"CDataRow::Push(record) called.");
    CKirvaRunTime::Trace(kDbCategory, L"CDataRow::Push(record) writing fields to recordset...");
    for (auto& field : m_fields)
        field->push(record);
    CKirvaRunTime::Trace(kDbCategory, L"CDataRow::Push(record) finished.");
}
