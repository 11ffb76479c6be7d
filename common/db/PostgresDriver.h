// The PostgreSQL driver over libpq. Connection settings go to the server as
// keyword/value pairs (never a spliced connection text); bulk loads stream
// through COPY FROM STDIN.
#pragma once

#include "common/db/DbDriver.h"

#include <string>
#include <vector>

namespace kvtdb {

std::unique_ptr<IDbDriver> OpenPostgresDriver(const DbConnectParams& params);

// The libpq keyword/value pairs for the settings (empty values left out).
std::vector<std::pair<std::string, std::string>> PostgresConnectPairs(const DbConnectParams& params);

// Creates the database of `params.catalog` with the schema when it does not
// exist (the setup step of a PostgreSQL catalog); connects to the server's
// "postgres" database to do it. Throws CDbError.
void SetupPostgresCatalog(const DbConnectParams& params);

// Portable SQL in PostgreSQL's spelling: "?" parameters become $1, $2 ...
std::string PostgresSql(const std::string& portable);

}  // namespace kvtdb
