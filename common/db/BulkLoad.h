// Bulk loads of the engine's data files. A "BULK INSERT table FROM 'file'
// WITH ( DATAFILETYPE = 'widechar', FIELDTERMINATOR = '\t', ...,
// ROWTERMINATOR = '\n' )" statement is not sent to the server: the layer
// reads the local UTF-16 file itself (tab between fields, CR LF after each
// row) and streams its rows to the driver, all or nothing.
#pragma once

#include "common/db/DbDriver.h"

#include <cstddef>
#include <functional>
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

// The bytes of a data file as they come: up to `size` of them into `buffer`;
// 0 at the end. The byte-order mark may be left out.
using DataFileReader = std::function<std::size_t(char* buffer, std::size_t size)>;

// Loads a data file (tab between fields, CR LF after each row) that is read
// as it is written; as LoadDataFile.
long long LoadDataStream(IDbDriver& driver, const std::wstring& table, const DataFileReader& read);

}  // namespace kvtdb
