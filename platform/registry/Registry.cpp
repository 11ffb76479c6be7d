#include "platform/registry/Registry.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace kirva::reg {

struct KeyHandle
{
    sqlite3_int64 id;
    DWORD access;
    bool predefined;
};

namespace {

KeyHandle g_classesRoot{1, KEY_ALL_ACCESS, true};
KeyHandle g_currentUser{2, KEY_ALL_ACCESS, true};
KeyHandle g_localMachine{3, KEY_ALL_ACCESS, true};

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS reg_values(
  key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB,
  PRIMARY KEY(key, name));
CREATE TABLE IF NOT EXISTS reg_meta(id INTEGER PRIMARY KEY, changes INTEGER NOT NULL);
INSERT OR IGNORE INTO reg_keys(id, parent, name) VALUES (1, 0, 'HKEY_CLASSES_ROOT'),
  (2, 0, 'HKEY_CURRENT_USER'), (3, 0, 'HKEY_LOCAL_MACHINE');
INSERT OR IGNORE INTO reg_meta(id, changes) VALUES (1, 0);
)";

// How long a writer waits for another process's write, and how often it asks
// again after that. Writes take milliseconds; the wait covers a registration
// of many keys on a slow disk beside a crowd of other writers.
constexpr int kBusyTimeoutMs = 60000;
constexpr int kWriteAttempts = 3;

// The Win32 error of a failed SQLite call; `otherwise` for faults of the store.
DWORD ErrorOf(int rc, DWORD otherwise)
{
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_TIMEOUT;
    default: return otherwise;
    }
}

// Runs `sql`, asking again while another process holds the write lock longer
// than the busy time-out.
int ExecWaiting(sqlite3* db, const char* sql)
{
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kWriteAttempts && (rc & 0xFF) == SQLITE_BUSY; ++attempt)
        rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    return rc;
}

// A write transaction: it takes the write lock at once (BEGIN IMMEDIATE), so
// it never fails half-way for a lock; it rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(sqlite3* db) : m_db(db) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    DWORD begin()
    {
        const int rc = ExecWaiting(m_db, "BEGIN IMMEDIATE;");
        m_open = rc == SQLITE_OK;
        return ErrorOf(rc, ERROR_WRITE_FAULT);
    }
    DWORD commit()
    {
        const int rc = ExecWaiting(m_db, "COMMIT;");
        if (rc == SQLITE_OK)
            m_open = false;
        return ErrorOf(rc, ERROR_WRITE_FAULT);
    }
    ~Transaction()
    {
        if (m_open && !sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db;
    bool m_open = false;
};

// The tables and roots exist once the meta row does: they are made together.
bool HasSchema(sqlite3* db)
{
    sqlite3_stmt* s = nullptr;
    const bool found = sqlite3_prepare_v2(db, "SELECT 1 FROM reg_meta WHERE id = 1;", -1, &s, nullptr) == SQLITE_OK &&
                       sqlite3_step(s) == SQLITE_ROW;
    sqlite3_finalize(s);
    return found;
}

// Write-ahead logging lets readers go on beside a writer. Only the first
// connection to a new file switches it; later ones read that it is set.
int UseWriteAheadLog(sqlite3* db)
{
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode;", -1, &s, nullptr);
    const bool wal = rc == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
                     sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal") == 0;
    sqlite3_finalize(s);
    if (rc != SQLITE_OK || wal)
        return rc;
    return ExecWaiting(db, "PRAGMA journal_mode=WAL;");
}

// One connection per process, reopened when the registry folder changes. A
// new connection only reads unless the file is new: readers never wait for
// another process's writer.
class Store
{
public:
    static Store& instance()
    {
        static Store store;
        return store;
    }

    std::mutex mutex;

    DWORD open(sqlite3*& db)
    {
        db = nullptr;
        const std::string folder = RegistryFolder();
        if (m_db && folder == m_folder) {
            db = m_db;
            return ERROR_SUCCESS;
        }
        close();
        // The machine's settings stay where they are: a folder another user
        // could have prepared is refused, never swapped for an empty one.
        if (kernel::PrivateFolder(folder, kernel::Fallback::None).empty())
            return ERROR_ACCESS_DENIED;
        const std::string file = folder + "/registry.db";
        // The registry file is the user's alone; SQLite gives its journal the file's mode.
        if (const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); fd >= 0)
            ::close(fd);
        int rc = sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
        if (rc == SQLITE_OK) {
            ::chmod(file.c_str(), 0600);
            sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
            rc = UseWriteAheadLog(m_db);
        }
        if (rc == SQLITE_OK && !HasSchema(m_db)) {
            Transaction tx(m_db);
            DWORD error = tx.begin();
            if (!error)
                error = ErrorOf(sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr), ERROR_WRITE_FAULT);
            if (!error)
                error = tx.commit();
            if (error) {
                close();
                return error;
            }
        }
        if (rc != SQLITE_OK) {
            close();
            return ErrorOf(rc, ERROR_ACCESS_DENIED);
        }
        m_folder = folder;
        db = m_db;
        return ERROR_SUCCESS;
    }

private:
    void close()
    {
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
        m_folder.clear();
    }
    ~Store() { close(); }
    sqlite3* m_db = nullptr;
    std::string m_folder;
};

// A prepared statement; a statement that cannot be prepared fails its step
// with the reason.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql) : m_rc(sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr)) {}
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& bind(int i, sqlite3_int64 v)
    {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, const std::string& v)
    {
        sqlite3_bind_text(m_stmt, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bindBlob(int i, const void* data, std::size_t size)
    {
        sqlite3_bind_blob(m_stmt, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc; }
    sqlite3_stmt* get() { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc;
};

// A statement that changes the store; ERROR_SUCCESS when it ran to the end.
DWORD Write(Statement& s)
{
    const int rc = s.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc, ERROR_WRITE_FAULT);
}

// The error of a query's last step (SQLITE_DONE: none).
DWORD ReadError(int rc) { return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc, ERROR_READ_FAULT); }

std::vector<std::string> SplitPath(const std::wstring& path)
{
    std::vector<std::string> parts;
    std::wstring part;
    for (wchar_t c : path) {
        if (c == L'\\') {
            if (!part.empty())
                parts.push_back(WideToUtf8(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty())
        parts.push_back(WideToUtf8(part));
    return parts;
}

DWORD BumpChanges(sqlite3* db)
{
    Statement s(db, "UPDATE reg_meta SET changes = changes + 1 WHERE id = 1;");
    return Write(s);
}

// Finds (and with `create`, makes) the key below `parent`; `id` is 0 when it
// is missing.
DWORD FindKey(sqlite3* db, sqlite3_int64 parent, const std::vector<std::string>& parts, bool create,
              sqlite3_int64& id, bool& created)
{
    id = 0;
    created = false;
    for (const auto& name : parts) {
        Statement find(db, "SELECT id FROM reg_keys WHERE parent = ? AND name = ?;");
        find.bind(1, parent).bind(2, name);
        const int rc = find.step();
        if (rc == SQLITE_ROW) {
            parent = sqlite3_column_int64(find.get(), 0);
            continue;
        }
        if (rc != SQLITE_DONE)
            return ReadError(rc);
        if (!create)
            return ERROR_SUCCESS;
        Statement insert(db, "INSERT INTO reg_keys(parent, name) VALUES (?, ?);");
        insert.bind(1, parent).bind(2, name);
        if (const DWORD error = Write(insert))
            return error;
        parent = sqlite3_last_insert_rowid(db);
        created = true;
    }
    id = parent;
    return ERROR_SUCCESS;
}

// The key below `parent`, never made; `id` is 0 when it is missing.
DWORD LookUpKey(sqlite3* db, sqlite3_int64 parent, const std::vector<std::string>& parts, sqlite3_int64& id)
{
    bool created = false;
    return FindKey(db, parent, parts, false, id, created);
}

// ERROR_SUCCESS when the key exists, ERROR_FILE_NOT_FOUND when it is gone.
DWORD KeyExists(sqlite3* db, sqlite3_int64 id)
{
    Statement s(db, "SELECT 1 FROM reg_keys WHERE id = ?;");
    s.bind(1, id);
    const int rc = s.step();
    return rc == SQLITE_ROW ? ERROR_SUCCESS : rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ReadError(rc);
}

bool CanWrite(DWORD access) { return (access & 0x6) != 0; }  // KEY_SET_VALUE | KEY_CREATE_SUB_KEY

// One call's use of the store: checks the handle (and with `forWriting` its
// access), then holds the store's lock and connection for the call.
class Session
{
public:
    explicit Session(HKEY key, bool forWriting = false)
    {
        if (!key) {
            m_error = ERROR_INVALID_HANDLE;
            return;
        }
        if (forWriting && !CanWrite(key->access)) {
            m_error = ERROR_ACCESS_DENIED;
            return;
        }
        auto& store = Store::instance();
        m_lock = std::unique_lock(store.mutex);
        m_error = store.open(m_db);
    }
    // ERROR_SUCCESS when the call may go on.
    DWORD error() const { return m_error; }
    sqlite3* db() const { return m_db; }

private:
    std::unique_lock<std::mutex> m_lock;
    sqlite3* m_db = nullptr;
    DWORD m_error = ERROR_SUCCESS;
};

constexpr bool kForWriting = true;

}  // namespace

const HKEY HKEY_CLASSES_ROOT = &g_classesRoot;
const HKEY HKEY_CURRENT_USER = &g_currentUser;
const HKEY HKEY_LOCAL_MACHINE = &g_localMachine;

std::string RegistryFolder()
{
    return kirva::kernel::SettingsFolder();
}

DWORD RegCreateKeyEx(HKEY root, const std::wstring& path, DWORD access, HKEY& key, bool* existed)
{
    key = nullptr;
    const Session session(root);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    const auto parts = SplitPath(path);
    sqlite3_int64 id = 0;
    bool created = false;
    // Opening a key that exists only reads.
    if (const DWORD error = LookUpKey(db, root->id, parts, id))
        return error;
    if (id == 0) {
        if (!CanWrite(root->access) && !root->predefined)
            return ERROR_ACCESS_DENIED;
        Transaction tx(db);
        DWORD error = tx.begin();
        if (!error)
            error = FindKey(db, root->id, parts, true, id, created);
        if (!error && created)
            error = BumpChanges(db);
        if (!error)
            error = tx.commit();
        if (error)
            return error;
    }
    if (existed)
        *existed = !created;
    key = new KeyHandle{id, access, false};
    return ERROR_SUCCESS;
}

DWORD RegOpenKeyEx(HKEY root, const std::wstring& path, DWORD access, HKEY& key)
{
    key = nullptr;
    const Session session(root);
    if (session.error())
        return session.error();
    sqlite3_int64 id = 0;
    if (const DWORD error = LookUpKey(session.db(), root->id, SplitPath(path), id))
        return error;
    if (id == 0)
        return ERROR_FILE_NOT_FOUND;
    key = new KeyHandle{id, access, false};
    return ERROR_SUCCESS;
}

DWORD RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!key->predefined)
        delete key;
    return ERROR_SUCCESS;
}

DWORD RegQueryValueEx(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data)
{
    const Session session(key);
    if (session.error())
        return session.error();
    Statement s(session.db(), "SELECT type, data FROM reg_values WHERE key = ? AND name = ?;");
    s.bind(1, key->id).bind(2, WideToUtf8(name));
    const int rc = s.step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ReadError(rc);
    type = static_cast<DWORD>(sqlite3_column_int64(s.get(), 0));
    const auto* blob = static_cast<const BYTE*>(sqlite3_column_blob(s.get(), 1));
    const int size = sqlite3_column_bytes(s.get(), 1);
    data.assign(blob, blob + size);
    return ERROR_SUCCESS;
}

namespace {

// Runs `change` in one write transaction that also moves the change counter;
// nothing of it stays when a step fails.
template <class Change>
DWORD WriteChange(sqlite3* db, Change change)
{
    Transaction tx(db);
    DWORD error = tx.begin();
    if (!error)
        error = change();
    if (!error)
        error = BumpChanges(db);
    if (!error)
        error = tx.commit();
    return error;
}

}  // namespace

DWORD RegSetValueEx(HKEY key, const std::wstring& name, DWORD type, const void* data, std::size_t size)
{
    const Session session(key, kForWriting);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    return WriteChange(db, [&] {
        if (const DWORD error = KeyExists(db, key->id))
            return error;
        Statement s(db, "INSERT OR REPLACE INTO reg_values(key, name, type, data) VALUES (?, ?, ?, ?);");
        s.bind(1, key->id).bind(2, WideToUtf8(name)).bind(3, type).bindBlob(4, data, size);
        return Write(s);
    });
}

DWORD RegDeleteValue(HKEY key, const std::wstring& name)
{
    const Session session(key, kForWriting);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    return WriteChange(db, [&] {
        Statement s(db, "DELETE FROM reg_values WHERE key = ? AND name = ?;");
        s.bind(1, key->id).bind(2, WideToUtf8(name));
        const DWORD error = Write(s);
        return error ? error : sqlite3_changes(db) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    });
}

namespace {

// The key and every key below it, each parent before its children.
DWORD Subtree(sqlite3* db, sqlite3_int64 top, std::vector<sqlite3_int64>& ids)
{
    ids.clear();
    Statement s(db, R"(WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL
                        SELECT k.id FROM reg_keys k JOIN sub ON k.parent = sub.id)
                      SELECT id FROM sub;)");
    s.bind(1, top);
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s.get(), 0));
    return ReadError(rc);
}

// Inside a write transaction.
DWORD DeleteSubtree(sqlite3* db, sqlite3_int64 top)
{
    std::vector<sqlite3_int64> ids;
    if (const DWORD error = Subtree(db, top, ids))
        return error;
    for (auto id : ids) {
        Statement dv(db, "DELETE FROM reg_values WHERE key = ?;");
        dv.bind(1, id);
        Statement dk(db, "DELETE FROM reg_keys WHERE id = ?;");
        dk.bind(1, id);
        DWORD error = Write(dv);
        if (!error)
            error = Write(dk);
        if (error)
            return error;
    }
    return ERROR_SUCCESS;
}

// Inside a write transaction: the values of `from` into `to`, then each
// subkey of `from` into the subkey of the same name below `to`.
DWORD CopyKeyContent(sqlite3* db, sqlite3_int64 from, sqlite3_int64 to)
{
    Statement values(db, "INSERT OR REPLACE INTO reg_values(key, name, type, data) "
                         "SELECT ?, name, type, data FROM reg_values WHERE key = ?;");
    values.bind(1, to).bind(2, from);
    if (const DWORD error = Write(values))
        return error;
    std::vector<std::pair<sqlite3_int64, std::string>> children;
    {
        Statement s(db, "SELECT id, name FROM reg_keys WHERE parent = ?;");
        s.bind(1, from);
        int rc = SQLITE_ROW;
        while ((rc = s.step()) == SQLITE_ROW)
            children.emplace_back(sqlite3_column_int64(s.get(), 0),
                                  reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1)));
        if (const DWORD error = ReadError(rc))
            return error;
    }
    for (const auto& [child, name] : children) {
        sqlite3_int64 target = 0;
        bool created = false;
        if (const DWORD error = FindKey(db, to, {name}, true, target, created))
            return error;
        if (const DWORD error = CopyKeyContent(db, child, target))
            return error;
    }
    return ERROR_SUCCESS;
}

// True when `id` is `top` or lies below it.
DWORD IsWithin(sqlite3* db, sqlite3_int64 id, sqlite3_int64 top, bool& within)
{
    std::vector<sqlite3_int64> ids;
    if (const DWORD error = Subtree(db, top, ids))
        return error;
    within = std::find(ids.begin(), ids.end(), id) != ids.end();
    return ERROR_SUCCESS;
}

}  // namespace

DWORD RegDeleteTree(HKEY root, const std::wstring& path)
{
    const Session session(root);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    const auto parts = SplitPath(path);
    return WriteChange(db, [&] {
        sqlite3_int64 top = 0;
        if (const DWORD error = LookUpKey(db, root->id, parts, top))
            return error;
        if (top == 0)
            return ERROR_FILE_NOT_FOUND;
        if (top <= 3)
            return ERROR_ACCESS_DENIED;  // the roots stay
        return DeleteSubtree(db, top);
    });
}

DWORD RegCopyTree(HKEY sourceRoot, const std::wstring& sourcePath, HKEY targetRoot, const std::wstring& targetPath)
{
    if (!targetRoot)
        return ERROR_INVALID_HANDLE;
    if (!CanWrite(targetRoot->access) && !targetRoot->predefined)
        return ERROR_ACCESS_DENIED;
    const Session session(sourceRoot);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    return WriteChange(db, [&] {
        sqlite3_int64 source = 0;
        if (const DWORD error = LookUpKey(db, sourceRoot->id, SplitPath(sourcePath), source))
            return error;
        if (source == 0)
            return ERROR_FILE_NOT_FOUND;
        if (const DWORD error = KeyExists(db, targetRoot->id))
            return error;
        sqlite3_int64 target = 0;
        bool created = false;
        if (const DWORD error = FindKey(db, targetRoot->id, SplitPath(targetPath), true, target, created))
            return error;
        bool within = false;
        if (const DWORD error = IsWithin(db, target, source, within))
            return error;
        if (within)
            return ERROR_INVALID_PARAMETER;
        return CopyKeyContent(db, source, target);
    });
}

DWORD RegRenameKey(HKEY root, const std::wstring& path, const std::wstring& newPath, bool replace)
{
    if (root && !CanWrite(root->access) && !root->predefined)
        return ERROR_ACCESS_DENIED;
    const Session session(root);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    auto newParts = SplitPath(newPath);
    if (newParts.empty())
        return ERROR_INVALID_PARAMETER;
    const std::string newName = newParts.back();
    newParts.pop_back();
    return WriteChange(db, [&] {
        sqlite3_int64 key = 0;
        if (const DWORD error = LookUpKey(db, root->id, SplitPath(path), key))
            return error;
        if (key == 0)
            return ERROR_FILE_NOT_FOUND;
        if (key <= 3)
            return ERROR_ACCESS_DENIED;
        sqlite3_int64 parent = 0;
        bool created = false;
        if (const DWORD error = FindKey(db, root->id, newParts, true, parent, created))
            return error;
        bool within = false;
        if (const DWORD error = IsWithin(db, parent, key, within))
            return error;
        if (within)
            return ERROR_INVALID_PARAMETER;
        sqlite3_int64 existing = 0;
        if (const DWORD error = LookUpKey(db, parent, {newName}, existing))
            return error;
        if (existing == key)
            return ERROR_SUCCESS;  // the same key, written in another letter case
        if (existing != 0) {
            if (!replace)
                return ERROR_ALREADY_EXISTS;
            if (const DWORD error = DeleteSubtree(db, existing))
                return error;
        }
        Statement move(db, "UPDATE reg_keys SET parent = ?, name = ? WHERE id = ?;");
        move.bind(1, parent).bind(2, newName).bind(3, key);
        return Write(move);
    });
}

namespace {
DWORD EnumNames(HKEY key, const char* sql, std::vector<std::wstring>& names)
{
    names.clear();
    const Session session(key);
    if (session.error())
        return session.error();
    Statement s(session.db(), sql);
    s.bind(1, key->id);
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW)
        names.push_back(AnsiToWide(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))));
    if (const DWORD error = ReadError(rc)) {
        names.clear();
        return error;
    }
    return ERROR_SUCCESS;
}
}  // namespace

DWORD RegEnumKeys(HKEY key, std::vector<std::wstring>& names)
{
    return EnumNames(key, "SELECT name FROM reg_keys WHERE parent = ? ORDER BY name;", names);
}

DWORD RegEnumValues(HKEY key, std::vector<std::wstring>& names)
{
    return EnumNames(key, "SELECT name FROM reg_values WHERE key = ? ORDER BY name;", names);
}

unsigned long long RegChangeCounter(HKEY)
{
    auto& store = Store::instance();
    std::lock_guard lock(store.mutex);
    sqlite3* db = nullptr;
    if (store.open(db))
        return 0;
    Statement s(db, "SELECT changes FROM reg_meta WHERE id = 1;");
    return s.step() == SQLITE_ROW ? static_cast<unsigned long long>(sqlite3_column_int64(s.get(), 0)) : 0;
}

std::vector<BYTE> StringData(const std::wstring& text)
{
    std::string bytes = WideToUtf16LE(text);
    bytes.append(2, '\0');
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

std::vector<BYTE> MultiStringData(const std::vector<std::wstring>& texts)
{
    std::string bytes;
    for (const auto& t : texts) {
        bytes += WideToUtf16LE(t);
        bytes.append(2, '\0');
    }
    bytes.append(2, '\0');
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

std::wstring DataToString(const std::vector<BYTE>& data)
{
    std::wstring text = Utf16LEToWide(data.data(), data.size());
    const auto zero = text.find(L'\0');
    if (zero != std::wstring::npos)
        text.resize(zero);
    return text;
}

std::optional<std::wstring> ReadStringValue(HKEY root, const std::wstring& path, const std::wstring& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, KEY_READ, key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    std::vector<BYTE> data;
    const DWORD rc = RegQueryValueEx(key, name, type, data);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    return DataToString(data);
}

std::vector<std::wstring> DataToMultiString(const std::vector<BYTE>& data)
{
    std::vector<std::wstring> out;
    const std::wstring all = Utf16LEToWide(data.data(), data.size());
    std::size_t start = 0;
    while (start < all.size()) {
        const auto zero = all.find(L'\0', start);
        const std::wstring piece = all.substr(start, zero == std::wstring::npos ? std::wstring::npos : zero - start);
        if (piece.empty())
            break;
        out.push_back(piece);
        if (zero == std::wstring::npos)
            break;
        start = zero + 1;
    }
    return out;
}

}  // namespace kirva::reg
