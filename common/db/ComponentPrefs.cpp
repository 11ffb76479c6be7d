#include "common/db/ComponentPrefs.h"

#include "common/crypt/MD5.h"
#include "common/db/AdoDatabase.h"
#include "common/db/PreferencesDb.h"
#include "common/db/PreferencesFile.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"

#include <atomic>
#include <map>
#include <memory>

namespace {

constexpr DWORD kDbCategory = 0x1000;  // G-13
constexpr const char* kSourceName = "componentPreferences";
constexpr const wchar_t* kSelect = L"SELECT * FROM Preferences WHERE PreferenceId=? AND MachineName=?";

struct CacheEntry
{
    int result = kvtprefs::kNotFound;
    CStdStr text;
    CStdStr digest;
};

struct PrefsState
{
    std::atomic<bool> caching{false};
    std::atomic<bool> noDatabase{false};
    TCriticalSection cacheLock{L"CComponentPrefs ReadCache"};
    std::map<long, std::map<std::wstring, CacheEntry>> cache;
    int cached = 0;
    int uncached = 0;
    TCriticalSection digestLock{L"CComponentPrefs Collision MD5 store"};
    std::map<std::pair<long, std::wstring>, CStdStr> digests;
};

PrefsState& State()
{
    static PrefsState* state = new PrefsState;  // used until the process ends
    return *state;
}

CStdStr Digest(const CStdStr& text)
{
    return MD5HexOfText(text.c_str());
}

// The connection settings of the accessor's key.
std::unique_ptr<CConnString> ConnStringFor(const CStdStr& key)
{
    return key.empty() ? std::make_unique<CConnString>() : std::make_unique<CConnString>(key.c_str());
}

// A stored machine name has at most 63 characters; a longer one names the
// same row.
kvtdb::DbParams KeyParams(long id, const wchar_t* machineName)
{
    return {static_cast<long long>(id), std::wstring(kirva::Utf16Prefix(machineName ? machineName : L"", 63))};
}

}  // namespace

namespace kvtprefs {

void enableReadCache()
{
    State().caching = true;
}
void setNoDatabase()
{
    State().noDatabase = true;
}
bool readCacheEnabled()
{
    return State().caching;
}
bool noDatabase()
{
    return State().noDatabase;
}

int cachedReads()
{
    TCriticalSectionLock lock(State().cacheLock, kSourceName, __LINE__);
    return State().cached;
}

int uncachedReads()
{
    TCriticalSectionLock lock(State().cacheLock, kSourceName, __LINE__);
    return State().uncached;
}

void resetProcessState()
{
    PrefsState& s = State();
    s.caching = false;
    s.noDatabase = false;
    {
        TCriticalSectionLock lock(s.cacheLock, kSourceName, __LINE__);
        s.cache.clear();
        s.cached = s.uncached = 0;
    }
    TCriticalSectionLock lock(s.digestLock, kSourceName, __LINE__);
    s.digests.clear();
}

}  // namespace kvtprefs

int CComponentPrefs::getPreferences(long id, const wchar_t* machineName, CXTree& tree)
{
    CStdStr text;
    const int result = getPreferences(id, machineName, text);
    if (result == kvtprefs::kOk)
        tree.parse(text);
    return result;
}

int CComponentPrefs::getPreferences(long id, const wchar_t* machineName, CStdStr& text)
{
    PrefsState& s = State();
    if (!s.caching)
        return readFromDb(id, machineName, text);
    const std::wstring machine = machineName ? machineName : L"";
    TCriticalSectionLock lock(s.cacheLock, kSourceName, __LINE__);
    auto& byMachine = s.cache[id];
    auto it = byMachine.find(machine);
    int result;
    if (it != byMachine.end()) {
        text = it->second.text;
        ++s.cached;
        result = it->second.result;
    } else {
        // A failed read is kept too: the same section is not asked for again.
        CacheEntry& entry = byMachine[machine];
        entry.result = readFromDb(id, machineName, entry.text);
        if (entry.result == kvtprefs::kOk) {
            entry.digest = Digest(entry.text);
            text = entry.text;
        }
        ++s.uncached;
        result = entry.result;
    }
    CKirvaRunTime::Trace(kDbCategory, L"CachedPreferences: %d, Uncached: %d", s.cached, s.uncached);
    return result;
}

int CComponentPrefs::setPreferences(long id, const wchar_t* machineName, const CStdStr& text)
{
    const int result = writeToDb(id, machineName, text);
    PrefsState& s = State();
    if (s.caching && result == kvtprefs::kOk) {
        TCriticalSectionLock lock(s.cacheLock, kSourceName, __LINE__);
        CacheEntry& entry = s.cache[id][machineName ? machineName : L""];
        entry.result = kvtprefs::kOk;
        entry.text = text;
        entry.digest = Digest(text);
    }
    return result;
}

bool CComponentPrefs::canConnect(HRESULT& error)
{
    if (State().noDatabase)
        return true;
    try {
        auto connString = ConnStringFor(m_connectionKey);
        connString->readSettings();
        if (connString->machine().empty() || connString->catalog().empty())
            return false;
        CAdoDatabase database(*connString);
        if (database.OpenConnection(30))
            return true;
        error = database.lastError();
    } catch (...) {}
    return false;
}

CStdStr CComponentPrefs::defaultsFilePath()
{
    return kvtprefs::PreferencesFilePath();
}

int CComponentPrefs::readFromDb(long id, const wchar_t* machineName, CStdStr& text)
{
    PrefsState& s = State();
    try {
        if (s.noDatabase)
            return kvtprefs::ReadPreferencesFile(id, text);
        auto connString = ConnStringFor(m_connectionKey);
        CAdoDatabase database(*connString);
        CPreferencesDb row;
        if (!database.OpenConnection(30) ||
            !OpenBoundRecordset(&database, row, kSelect, KeyParams(id, machineName), adLockReadOnly))
            return kvtprefs::kNotFound;
        if (row.getFields()->IsBOF() || row.getFields()->IsEOF())
            return kvtprefs::kMissing;
        text = row.value();
        if (!s.caching) {
            TCriticalSectionLock lock(s.digestLock, kSourceName, __LINE__);
            s.digests[{id, machineName ? machineName : L""}] = Digest(text);
        }
        return kvtprefs::kOk;
    } catch (...) {
        return kvtprefs::kException;
    }
}

int CComponentPrefs::writeToDb(long id, const wchar_t* machineName, const CStdStr& text)
{
    PrefsState& s = State();
    const std::wstring machine = machineName ? machineName : L"";
    try {
        if (s.noDatabase)
            return kvtprefs::WritePreferencesFile(id, text);
        auto connString = ConnStringFor(m_connectionKey);
        CAdoDatabase database(*connString);
        CPreferencesDb row;
        if (!database.OpenConnection(30) ||
            !OpenBoundRecordset(&database, row, kSelect, KeyParams(id, machineName), adLockOptimistic))
            return kvtprefs::kNotFound;
        row.setKey(id, machine);
        if (row.getFields()->IsBOF() || row.getFields()->IsEOF()) {
            row.setValue(text);
            return row.saveRow(CPreferencesDb::kAddRow) ? kvtprefs::kOk : kvtprefs::kNotFound;
        }
        const CStdStr storedDigest = Digest(row.value());
        if (s.caching) {
            TCriticalSectionLock lock(s.cacheLock, kSourceName, __LINE__);
            auto byId = s.cache.find(id);
            if (byId != s.cache.end() && byId->second[machine].digest != storedDigest)
                return kvtprefs::kNotFound;
        } else {
            TCriticalSectionLock lock(s.digestLock, kSourceName, __LINE__);
            auto it = s.digests.find({id, machine});
            if (it != s.digests.end()) {
                if (it->second != storedDigest)
                    return kvtprefs::kNotFound;
                it->second = Digest(text);
            }
        }
        // The row is written only while it still holds what was just read.
        row.setValue(text);
        return row.saveRow(0) ? kvtprefs::kOk : kvtprefs::kNotFound;
    } catch (...) {
        return kvtprefs::kException;
    }
}
