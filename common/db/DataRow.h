// CDataRow: base of the row classes of the generic tables. A row declares its
// fields once, in the order of the SELECT list.
#pragma once

#include "common/db/DataFields.h"

#include <memory>
#include <vector>

class CDataRow
{
public:
    CDataRow() = default;
    virtual ~CDataRow() = default;
    CDataRow(const CDataRow&) = delete;
    CDataRow& operator=(const CDataRow&) = delete;

    virtual void Pull(const CAdoRecordset& record, long recordPosition);
    virtual void Push(CAdoRecordset& record);

    const std::vector<std::unique_ptr<CDataFieldBase>>& fields() const { return m_fields; }
    long recordPosition() const { return m_recordPosition; }
    void setRecordPosition(long position) { m_recordPosition = position; }

protected:
    // Appends a field; its column position is its place in the list.
    void addField(std::unique_ptr<CDataFieldBase> field);

private:
    std::vector<std::unique_ptr<CDataFieldBase>> m_fields;
    long m_recordPosition = -1;
};
