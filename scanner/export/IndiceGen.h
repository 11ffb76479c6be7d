// CIndiceGen: reserves blocks of keys for one keyed table of the scans
// database (scan ids for "SiteProperties", resource ids for
// "ResourceProperties"). The table `ValidIndicies` holds each keyed table's
// next free key; a reservation moves it by exactly the count asked, in one
// transaction, so two engines never get the same keys.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <utility>

class CBulkExec;

class CIndiceGen
{
public:
    // (first key, last key); (0, 0) when nothing was reserved.
    using Keys = std::pair<DWORD, DWORD>;

    explicit CIndiceGen(const CStdStr& tableName);
    virtual ~CIndiceGen() = default;

    // Reserves count consecutive keys. A count of 0 or less, an empty table
    // name, an unreachable database or a failed write gives (0, 0); the row
    // is then as it was.
    Keys getNewKeys(int count);
    // The same in a transaction of the caller's (kept, or rolled back, with
    // the rest of it); (0, 0) when the reservation failed.
    Keys getNewKeys(int count, CBulkExec& transaction);

    const CStdStr& tableName() const { return m_strTableName; }
    DWORD firstKey() const { return m_nFirstKey; }
    DWORD lastKey() const { return m_nLastKey; }

private:
    CStdStr m_strTableName;
    DWORD m_nFirstKey = 0;
    DWORD m_nLastKey = 0;
};
