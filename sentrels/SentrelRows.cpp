// Bulk-load rows of the rule tables, written at the end of a scan.
#include "sentrels/Sentrel.h"
#include "sentrels/SentrelTest.h"

#include "common/util/BinaryFile.h"
#include "platform/core/TextConv.h"

#include <initializer_list>

namespace {
CStdStr JoinRow(std::initializer_list<CStdStr> fields, const CStdStr& fieldTerminator, const CStdStr& rowTerminator)
{
    CStdStr row;
    for (const CStdStr& field : fields) {
        if (&field != fields.begin())
            row.append(fieldTerminator);
        row.append(field);
    }
    row.append(rowTerminator);
    return row;
}

bool AppendUtf16(CBinaryFile& file, const CStdStr& row)
{
    const std::string bytes = kirva::WideToUtf16LE(row);
    return file.write(bytes.data(), 1, bytes.size());
}
}  // namespace

CStdStr CSentrel::bcpRow(long scanId, const CStdStr& fieldTerminator, const CStdStr& rowTerminator,
                         const ColumnSizes& sizes, const TextFilter& filter, DWORD resourceIdOffset) const
{
    CStdStr siteRule;
    if (isSiteRule()) {
        const DWORD stored = siteRuleResourceId();
        siteRule = kirva::fmt::Wide(L"%u", stored == 0 ? 0 : stored + resourceIdOffset);
    }
    return JoinRow({Filtered(m_fields.id, filter), kirva::fmt::Wide(L"%d", scanId), siteRule,
                    Filtered(m_fields.severity, filter),
                    Filtered(LimitToColumn(m_fields.name, sizes, L"sentrelname"), filter),
                    Filtered(LimitToColumn(m_fields.description, sizes, L"sentreldescription"), filter),
                    Filtered(LimitToColumn(m_fields.statement, sizes, L"sentrelstatement"), filter),
                    Filtered(LimitToColumn(m_fields.category, sizes, L"sentrelcategory"), filter)},
                   fieldTerminator, rowTerminator);
}

CStdStr CSentrelTest::bcpRow(long scanId, const CStdStr& fieldTerminator, const CStdStr& rowTerminator,
                             const ColumnSizes& sizes, const TextFilter& filter) const
{
    return JoinRow({Filtered(m_fields.id, filter), kirva::fmt::Wide(L"%d", scanId),
                    Filtered(LimitToColumn(m_fields.description, sizes, L"testdescription"), filter), m_fields.count,
                    m_fields.op, m_fields.flags, m_fields.chained,
                    Filtered(LimitToColumn(m_fields.expression, sizes, L"regularexpression"), filter),
                    kirva::fmt::Wide(L"%d", target())},
                   fieldTerminator, rowTerminator);
}

bool CSentrel::appendBcpRow(CBinaryFile& file, long scanId, const CStdStr& fieldTerminator,
                            const CStdStr& rowTerminator, const ColumnSizes& sizes, const TextFilter& filter,
                            DWORD resourceIdOffset) const
{
    return AppendUtf16(file, bcpRow(scanId, fieldTerminator, rowTerminator, sizes, filter, resourceIdOffset));
}

bool CSentrelTest::appendBcpRow(CBinaryFile& file, long scanId, const CStdStr& fieldTerminator,
                                const CStdStr& rowTerminator, const ColumnSizes& sizes,
                                const TextFilter& filter) const
{
    return AppendUtf16(file, bcpRow(scanId, fieldTerminator, rowTerminator, sizes, filter));
}
