#include "common/db/BulkExec.h"

#include "common/db/ComError.h"
#include "common/db/SqlIdentifier.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <chrono>

namespace {
constexpr DWORD kDbCategory = 0x1000;  // G-13
}

CBulkExec::CBulkExec(bool rollbackOnDestroy, const CStdStr& attachCatalog, Checkpoint checkpoint)
    : m_rollbackOnDestroy(rollbackOnDestroy)
{
    m_database.reset(new CAdoDatabase(m_connString));
    if (!m_database->connection())
        return;
    if (!m_database->OpenConnection(0)) {
        m_database.reset();
        return;
    }
    if (backEnd() == kvtdb::DbBackEnd::Sqlite) {
        // Bulk work updates indexes all over the scan's tables: with the
        // default cache of 2 MiB most of their pages are read again and again.
        // A scan's export writes far more than any cache holds: 64 MiB filled
        // up whole and added 50 MB to the engine's peak without making the
        // export any faster than 16 MiB.
        try {
            m_database->connection()->driver().execute(L"PRAGMA cache_size = -16384", {}, 0);  // KiB
        } catch (const kvtdb::CDbError& e) {
            TrapComError(e, nullptr, 0);
        }
        if (!attachCatalog.empty() && attachCatalog != catalog())
            attachSqliteCatalog(attachCatalog);
        if (checkpoint == Checkpoint::kDeferred)
            deferCheckpoint();
    }
    beginTransaction();
}

kvtdb::DbBackEnd CBulkExec::backEnd()
{
    return isOpen() ? m_database->connection()->driver().backEnd() : kvtdb::DbBackEnd::Sqlite;
}

void CBulkExec::attachSqliteCatalog(const CStdStr& name)
{
    if (!kvtdb::IsPlainName(name)) {
        CKirvaRunTime::Error(L"CBulkExec: invalid catalog name \"%s\".", name);
        return;
    }
    try {
        // Opening it once creates a missing catalog with the schema.
        kvtdb::DbConnectParams params = m_connString.connectParams();
        params.catalog = name;
        kvtdb::OpenDriver(params);
        const std::string file = kvtdb::CatalogFolder() + "/" + kirva::WideToUtf8(name) + ".sqlite";
        m_database->connection()->driver().execute(L"ATTACH DATABASE ? AS " + name, {std::wstring(kirva::AnsiToWide(file))}, 0);
    } catch (const kvtdb::CDbError& error) {
        CKirvaRunTime::Error(L"CBulkExec: cannot attach the catalog \"%s\": %s", name, CStdStr(error.description()));
    }
}

CBulkExec::~CBulkExec()
{
    if (isOpen() && m_rollbackOnDestroy && m_pending > 0)
        rollback();
}

bool CBulkExec::isOpen() const
{
    return m_database && m_database->connection() && m_database->connection()->isOpen();
}

bool CBulkExec::exec(const CStdStr& sql, const CStdStr& filledTable)
{
    return run(sql, [&](long& rows) {
        return filledTable.empty() ? m_database->ExecuteSql(sql, &rows, 0) : drive([&](kvtdb::IDbDriver& driver) {
            rows = static_cast<long>(driver.executeFilling(filledTable, sql, 0));
        });
    });
}

bool CBulkExec::exec(const CStdStr& sql, const kvtdb::DbParams& params)
{
    return run(sql, [&](long& rows) { return m_database->ExecuteSql(sql, params, &rows, 0); });
}

bool CBulkExec::run(const CStdStr& sql, const std::function<bool(long& rows)>& statement)
{
    const auto start = std::chrono::steady_clock::now();
    bool result = false;
    if (isOpen()) {
        ++m_pending;  // a failed statement counts too
        long rows = 0;
        result = statement(rows);
        if (rows == 0)
            CKirvaRunTime::Trace(kDbCategory, L"BCP CBulkExec::exec affected zero rows on execution of:\n%s", sql);
    } else {
        CKirvaRunTime::Warning(kDbCategory, L"CBulkExec::exec was called on a none-open connection.");
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    CKirvaRunTime::Warning(kDbCategory, L"CBulkExec::exec() elapsed time: %f", elapsed.count() / 1000.0);
    return result;
}

bool CBulkExec::load(const CStdStr& table, const CStdStr& path)
{
    return bulk([&](kvtdb::IDbDriver& driver) {
        kvtdb::LoadDataFile(driver, kvtdb::BulkInsert{table, path, L"\\t", L"\\n"});
    });
}

bool CBulkExec::loadStream(const CStdStr& table, const kvtdb::DataFileReader& read)
{
    return bulk([&](kvtdb::IDbDriver& driver) { kvtdb::LoadDataStream(driver, table, read); });
}

bool CBulkExec::bulk(const std::function<void(kvtdb::IDbDriver&)>& load)
{
    if (!isOpen()) {
        CKirvaRunTime::Warning(kDbCategory, L"CBulkExec::load was called on a none-open connection.");
        return false;
    }
    ++m_pending;
    return drive(load);
}

bool CBulkExec::drive(const std::function<void(kvtdb::IDbDriver&)>& work)
{
    try {
        work(m_database->connection()->driver());
        return true;
    } catch (const kvtdb::CDbError& e) {
        TrapComError(e, nullptr, 0);
    }
    return false;
}

bool CBulkExec::query(const CStdStr& sql, const kvtdb::DbParams& params, kvtdb::DbRows& rows)
{
    return isOpen() && drive([&](kvtdb::IDbDriver& driver) { rows = driver.query(sql, params, 0); });
}

bool CBulkExec::setCacheKiB(int kib)
{
    kvtdb::DbRows rows;
    return backEnd() == kvtdb::DbBackEnd::Sqlite && query(kirva::fmt::Wide(L"PRAGMA cache_size = -%d", kib), {}, rows);
}

bool CBulkExec::hasTable(const CStdStr& table)
{
    if (!isOpen() || !kvtdb::IsPlainName(table))
        return false;
    try {
        return !m_database->connection()->driver().tableColumns(table).empty();
    } catch (const kvtdb::CDbError& e) {
        TrapComError(e, nullptr, 0);
    }
    return false;
}

void CBulkExec::deferCheckpoint()
{
    try {
        kvtdb::IDbDriver& driver = m_database->connection()->driver();
        const kvtdb::DbRows mode = driver.query(L"PRAGMA journal_mode", {}, 0);
        if (mode.rows.empty() || kvtdb::ValueText(mode.rows[0][0]) != L"wal")
            return;
        // Nor does the commit wait for the log to reach the disk: the
        // checkpoint syncs it first. With a write-ahead log a power loss before
        // that can lose the transaction, never leave the catalog damaged.
        driver.execute(L"PRAGMA wal_autocheckpoint = 0; PRAGMA synchronous = NORMAL", {}, 0);
    } catch (const kvtdb::CDbError& e) {
        TrapComError(e, nullptr, 0);
    }
}

void CBulkExec::beginTransaction()
{
    if (!isOpen()) {
        CKirvaRunTime::Warning(kDbCategory, L"CBulkExec::beginTransaction was called on a none-open connection.");
        return;
    }
    if (!exec(L"BEGIN TRANSACTION"))
        CKirvaRunTime::Fatal(L"CBulkExec::beginTransaction operation failed.");
}

void CBulkExec::commit()
{
    if (!isOpen()) {
        CKirvaRunTime::Warning(kDbCategory, L"CBulkExec::commit() was called on a none-open connection.");
        return;
    }
    if (!exec(L"COMMIT TRANSACTION"))
        KIRVA_THROW(L"Database commit operation failed.");
    m_pending = 0;
}

void CBulkExec::rollback()
{
    if (!isOpen()) {
        CKirvaRunTime::Warning(kDbCategory, L"CBulkExec::rollback() was called on a none-open connection.");
        return;
    }
    if (!exec(L"ROLLBACK TRANSACTION"))
        CKirvaRunTime::Trace(kDbCategory,
            L"CBulkExec::rollback returned false. This probably means the DB has already initiated a rollback.");
    m_pending = 0;
}

CCatalogCheckpoint::CCatalogCheckpoint(CBulkExec& committed)
{
    if (!committed.isOpen() || committed.backEnd() != kvtdb::DbBackEnd::Sqlite)
        return;
    try {
        m_driver = kvtdb::OpenDriver(committed.connectParams());
    } catch (const kvtdb::CDbError& e) {
        TrapComError(e, nullptr, 0);
        return;
    }
    m_thread = std::thread([driver = m_driver.get()] {
        try {
            driver->execute(L"PRAGMA wal_checkpoint(PASSIVE)", {}, 0);
        } catch (const kvtdb::CDbError& e) {
            // The pages stay in the log, where every connection reads them;
            // a later checkpoint copies them.
            TrapComError(e, nullptr, 0);
        }
    });
}

CCatalogCheckpoint::~CCatalogCheckpoint()
{
    if (m_thread.joinable())
        m_thread.join();
}
