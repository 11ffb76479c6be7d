// The SQLite driver: one file per catalog in the per-user catalog folder,
// created with the schema on first open; WAL so several processes share it.
#pragma once

#include "common/db/DbDriver.h"

namespace kvtdb {

std::unique_ptr<IDbDriver> OpenSqliteDriver(const DbConnectParams& params);

}  // namespace kvtdb
