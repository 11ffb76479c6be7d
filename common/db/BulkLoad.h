// Bulk loads of the engine's data files. A "BULK INSERT table FROM 'file'
// WITH ( DATAFILETYPE = 'widechar', FIELDTERMINATOR = '\t', ...,
// ROWTERMINATOR = '\n' )" statement is not sent to the server: the layer
// reads the local UTF-16 file itself (tab between fields, CR LF after each
// row) and streams its rows to the driver, all or nothing.
#pragma once

#include "common/db/DbDriver.h"

#include <optional>
#include <string>

namespace kvtdb {

struct BulkInsert
{
    std::wstring table;
    std::wstring path;
    std::wstring fieldTerminator;  // as the statement spells it ("\t")
    std::wstring rowTerminator;    // "\n" stands for CR LF
};

// The parts of a BULK INSERT statement; none for any other text.
std::optional<BulkInsert> ParseBulkInsert(const std::wstring& sql);

// Loads the file into the table; returns the rows loaded. Throws CDbError
// (nothing is loaded then).
long long LoadDataFile(IDbDriver& driver, const BulkInsert& load);

}  // namespace kvtdb
