// Column widths of the scans database: per table, the maximum length of each
// limited text column, in UTF-16 code units. Row writers cut a record's texts
// to these widths just before they format a data-file line.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <map>

class CXTreeNode;

namespace validation {

// A named bound on a value's length; the name is kept lower-cased.
class range_check
{
public:
    range_check(ULONG lower, ULONG upper, const CStdStr& field);
    virtual ~range_check() = default;

    const CStdStr& field() const { return m_strField; }
    ULONG upper() const { return m_nUpper; }
    ULONG lower() const { return m_nLower; }

private:
    CStdStr m_strField;
    ULONG m_nUpper;
    ULONG m_nLower;
};

// A bound whose values are cut to the upper bound instead of being refused.
class truncate : public range_check
{
public:
    using range_check::range_check;
};

}  // namespace validation

class CDB_FieldSizer
{
public:
    using Truncators = std::map<CStdStr, validation::truncate>;

    // The registry's sizer of the table; an unknown table gets an empty one.
    static CDB_FieldSizer& getTableSizer(const CStdStr& table);
    // Sets (or replaces) a limit in the registry.
    static void addFieldLimit(const CStdStr& table, const CStdStr& field, ULONG maximum);
    // One truncating bound (0 to the limit) per limited field of the table.
    static void getTruncators(const CStdStr& table, Truncators& out);

    void setLimit(const CStdStr& field, ULONG maximum);
    bool getLimit(const CStdStr& field, ULONG& maximum) const;
    // Cuts over-long texts of first and its following siblings up to stop,
    // and of their descendants down to depth levels in all.
    void truncateFields(CXTreeNode* first, const CXTreeNode* stop, int depth) const;
    const std::map<CStdStr, ULONG>& limits() const { return m_limits; }

private:
    std::map<CStdStr, ULONG> m_limits;  // by lower-cased field name
};

// Fills the registry with the widths of the scan tables.
void RegisterScanDbFieldLimits(std::map<CStdStr, CDB_FieldSizer>& registry);
