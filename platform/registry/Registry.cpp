#include "platform/registry/Registry.h"

#include "platform/core/TextConv.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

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

// One connection per process, reopened when the registry folder changes.
class Store
{
public:
    static Store& instance()
    {
        static Store store;
        return store;
    }

    std::mutex mutex;

    sqlite3* db()
    {
        const std::string folder = RegistryFolder();
        if (m_db && folder == m_folder)
            return m_db;
        close();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
        const std::string file = folder + "/registry.db";
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            close();
            return nullptr;
        }
        ::chmod(file.c_str(), 0600);
        sqlite3_busy_timeout(m_db, 10000);
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
        if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
            close();
            return nullptr;
        }
        m_folder = folder;
        return m_db;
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

class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        if (db)
            sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    bool ok() const { return m_stmt != nullptr; }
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
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    sqlite3_stmt* get() { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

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

void BumpChanges(sqlite3* db)
{
    sqlite3_exec(db, "UPDATE reg_meta SET changes = changes + 1 WHERE id = 1;", nullptr, nullptr, nullptr);
}

// Finds (and with `create`, makes) the key below `parent`; 0 when missing.
sqlite3_int64 FindKey(sqlite3* db, sqlite3_int64 parent, const std::vector<std::string>& parts, bool create,
                      bool& created)
{
    created = false;
    for (const auto& name : parts) {
        Statement find(db, "SELECT id FROM reg_keys WHERE parent = ? AND name = ?;");
        find.bind(1, parent).bind(2, name);
        if (find.step() == SQLITE_ROW) {
            parent = sqlite3_column_int64(find.get(), 0);
            continue;
        }
        if (!create)
            return 0;
        Statement insert(db, "INSERT INTO reg_keys(parent, name) VALUES (?, ?);");
        insert.bind(1, parent).bind(2, name);
        if (insert.step() != SQLITE_DONE)
            return 0;
        parent = sqlite3_last_insert_rowid(db);
        created = true;
    }
    return parent;
}

// The key below `parent`, never made; 0 when missing.
sqlite3_int64 LookUpKey(sqlite3* db, sqlite3_int64 parent, const std::vector<std::string>& parts)
{
    bool created = false;
    return FindKey(db, parent, parts, false, created);
}

bool KeyExists(sqlite3* db, sqlite3_int64 id)
{
    Statement s(db, "SELECT 1 FROM reg_keys WHERE id = ?;");
    s.bind(1, id);
    return s.step() == SQLITE_ROW;
}

bool CanWrite(DWORD access) { return (access & 0x6) != 0; }  // KEY_SET_VALUE | KEY_CREATE_SUB_KEY

struct Transaction
{
    explicit Transaction(sqlite3* db) : m_db(db)
    {
        sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    }
    void commit()
    {
        sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr);
        m_done = true;
    }
    ~Transaction()
    {
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
    }
    sqlite3* m_db;
    bool m_done = false;
};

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
        m_db = store.db();
        if (!m_db)
            m_error = ERROR_ACCESS_DENIED;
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
    if (const char* home = std::getenv("KIRVA_HOME"); home && *home)
        return home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/kirva";
    const char* userHome = std::getenv("HOME");
    return std::string(userHome && *userHome ? userHome : "/tmp") + "/.config/kirva";
}

DWORD RegCreateKeyEx(HKEY root, const std::wstring& path, DWORD access, HKEY& key, bool* existed)
{
    key = nullptr;
    const Session session(root);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    Transaction tx(db);
    const auto parts = SplitPath(path);
    bool created = false;
    sqlite3_int64 id = LookUpKey(db, root->id, parts);
    if (id == 0) {
        if (!CanWrite(root->access) && !root->predefined)
            return ERROR_ACCESS_DENIED;
        id = FindKey(db, root->id, parts, true, created);
        if (id == 0)
            return ERROR_WRITE_FAULT;
        BumpChanges(db);
    }
    tx.commit();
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
    const sqlite3_int64 id = LookUpKey(session.db(), root->id, SplitPath(path));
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
    if (!s.ok())
        return ERROR_ACCESS_DENIED;
    s.bind(1, key->id).bind(2, WideToUtf8(name));
    if (s.step() != SQLITE_ROW)
        return ERROR_FILE_NOT_FOUND;
    type = static_cast<DWORD>(sqlite3_column_int64(s.get(), 0));
    const auto* blob = static_cast<const BYTE*>(sqlite3_column_blob(s.get(), 1));
    const int size = sqlite3_column_bytes(s.get(), 1);
    data.assign(blob, blob + size);
    return ERROR_SUCCESS;
}

DWORD RegSetValueEx(HKEY key, const std::wstring& name, DWORD type, const void* data, std::size_t size)
{
    const Session session(key, kForWriting);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    Transaction tx(db);
    if (!KeyExists(db, key->id))
        return ERROR_FILE_NOT_FOUND;
    Statement s(db, "INSERT OR REPLACE INTO reg_values(key, name, type, data) VALUES (?, ?, ?, ?);");
    s.bind(1, key->id).bind(2, WideToUtf8(name)).bind(3, type).bindBlob(4, data, size);
    if (s.step() != SQLITE_DONE)
        return ERROR_WRITE_FAULT;
    BumpChanges(db);
    tx.commit();
    return ERROR_SUCCESS;
}

DWORD RegDeleteValue(HKEY key, const std::wstring& name)
{
    const Session session(key, kForWriting);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    Statement s(db, "DELETE FROM reg_values WHERE key = ? AND name = ?;");
    if (!s.ok())
        return ERROR_ACCESS_DENIED;
    s.bind(1, key->id).bind(2, WideToUtf8(name));
    if (s.step() != SQLITE_DONE)
        return ERROR_WRITE_FAULT;
    if (sqlite3_changes(db) == 0)
        return ERROR_FILE_NOT_FOUND;
    BumpChanges(db);
    return ERROR_SUCCESS;
}

DWORD RegDeleteTree(HKEY root, const std::wstring& path)
{
    const Session session(root);
    if (session.error())
        return session.error();
    sqlite3* db = session.db();
    Transaction tx(db);
    const sqlite3_int64 top = LookUpKey(db, root->id, SplitPath(path));
    if (top == 0)
        return ERROR_FILE_NOT_FOUND;
    if (top <= 3)
        return ERROR_ACCESS_DENIED;  // the roots stay
    Statement s(db, R"(WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL
                        SELECT k.id FROM reg_keys k JOIN sub ON k.parent = sub.id)
                      SELECT id FROM sub;)");
    s.bind(1, top);
    std::vector<sqlite3_int64> ids;
    while (s.step() == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(s.get(), 0));
    for (auto id : ids) {
        Statement dv(db, "DELETE FROM reg_values WHERE key = ?;");
        dv.bind(1, id).step();
        Statement dk(db, "DELETE FROM reg_keys WHERE id = ?;");
        dk.bind(1, id).step();
    }
    BumpChanges(db);
    tx.commit();
    return ERROR_SUCCESS;
}

namespace {
DWORD EnumNames(HKEY key, const char* sql, std::vector<std::wstring>& names)
{
    names.clear();
    const Session session(key);
    if (session.error())
        return session.error();
    Statement s(session.db(), sql);
    if (!s.ok())
        return ERROR_ACCESS_DENIED;
    s.bind(1, key->id);
    while (s.step() == SQLITE_ROW)
        names.push_back(AnsiToWide(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))));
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
    Statement s(store.db(), "SELECT changes FROM reg_meta WHERE id = 1;");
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
