// CBulkExec runs a series of statements on the second scans catalog in one
// transaction, begun at once; the caller commits, or the object rolls back
// when it was made so and is destroyed without a commit. On SQLite another
// catalog can be attached under its own name first (the transaction cannot
// attach one later); on PostgreSQL such a catalog is a schema of the same
// database and needs nothing.
#pragma once

#include "common/db/AdoDatabase.h"
#include "common/db/BulkLoad.h"
#include "common/db/PrefConnString.h"

#include <memory>
#include <thread>

class CBulkExec
{
public:
    // On SQLite a commit copies what it wrote from the write-ahead log into
    // the catalog before it returns (a second write of every page); with
    // kDeferred this connection's commits leave that to a CCatalogCheckpoint
    // (and the sync of the log, which the checkpoint makes first).
    enum class Checkpoint { kAtCommit, kDeferred };

    explicit CBulkExec(bool rollbackOnDestroy, const CStdStr& attachCatalog = {},
                       Checkpoint checkpoint = Checkpoint::kAtCommit);
    virtual ~CBulkExec();
    CBulkExec(const CBulkExec&) = delete;
    CBulkExec& operator=(const CBulkExec&) = delete;

    bool isOpen() const;
    // Runs one statement; true when it ran. One that adds rows to a table
    // may name it (IDbDriver::executeFilling).
    bool exec(const CStdStr& sql, const CStdStr& filledTable = {});
    // Runs one statement with its parameters bound; true when it ran.
    bool exec(const CStdStr& sql, const kvtdb::DbParams& params);
    // Streams a local data file (UTF-16LE, tab between fields, CR LF after
    // each row) into the table through the driver's bulk path, all rows or
    // none; no path or name enters an SQL text. True when it loaded.
    bool load(const CStdStr& table, const CStdStr& path);
    // The same for a data file read as it is written (kvtdb::LoadDataStream).
    bool loadStream(const CStdStr& table, const kvtdb::DataFileReader& read);
    // Runs a query in the transaction; false (the driver's error logged) when it failed.
    bool query(const CStdStr& sql, const kvtdb::DbParams& params, kvtdb::DbRows& rows);
    // True when the catalog holds a table of that name.
    bool hasTable(const CStdStr& table);
    // On SQLite: the connection's page cache from now on; false when it was
    // not set (another back end, or the statement failed).
    bool setCacheKiB(int kib);
    void beginTransaction();
    // Raises CKirvaRunTime::CRuntimeException when the commit fails.
    void commit();
    void rollback();

    DWORD pending() const { return m_pending; }
    // The back end of the connection (SQLite when none is open).
    kvtdb::DbBackEnd backEnd();
    // The catalog the statements run on.
    const CStdStr& catalog() const { return m_connString.catalog(); }
    kvtdb::DbConnectParams connectParams() const { return m_connString.connectParams(); }

private:
    void attachSqliteCatalog(const CStdStr& name);
    // Runs a statement (logged with its time), which sets the rows it changed.
    bool run(const CStdStr& sql, const std::function<bool(long& rows)>& statement);
    // Before the transaction: SQLite refuses to change the sync inside one.
    void deferCheckpoint();
    // Runs a load; false (the driver's error logged) when it failed.
    bool bulk(const std::function<void(kvtdb::IDbDriver&)>& load);
    // Runs work on the driver of the open connection; as bulk.
    bool drive(const std::function<void(kvtdb::IDbDriver&)>& work);

    CPrefConnString m_connString{CPrefConnString::kScans2};
    kvtdb::ConnectionPtr m_database;
    DWORD m_pending = 0;
    bool m_rollbackOnDestroy;
};

// Copies the committed pages of a SQLite catalog's write-ahead log into the
// catalog on a thread of its own while the caller goes on; a passive
// checkpoint, which never waits for nor blocks the connections at work. Made
// while the connection that deferred its checkpoint is still open (the last
// connection to close does the whole checkpoint itself). Nothing on
// PostgreSQL. The destructor waits for the copy.
class CCatalogCheckpoint
{
public:
    explicit CCatalogCheckpoint(CBulkExec& committed);
    ~CCatalogCheckpoint();
    CCatalogCheckpoint(const CCatalogCheckpoint&) = delete;
    CCatalogCheckpoint& operator=(const CCatalogCheckpoint&) = delete;

private:
    std::unique_ptr<kvtdb::IDbDriver> m_driver;
    std::thread m_thread;
};
