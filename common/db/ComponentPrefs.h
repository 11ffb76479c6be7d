// CComponentPrefs: the global settings of the system's components, one XML
// section per number and machine in the Preferences table. During a scan a
// process-wide read cache serves repeated reads; a write is refused when the
// stored section changed since this process read it.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

namespace kvtprefs {

// Result codes of every read and write.
enum Result : int { kOk = 0, kNotFound = 1, kException = 2, kMissing = 3 };

// Process-wide switches; only ever turned on (the engine does it).
void enableReadCache();
void setNoDatabase();
bool readCacheEnabled();
bool noDatabase();
// Counts of reads served from the cache and from the database.
int cachedReads();
int uncachedReads();
// Forgets every switch, cache entry and digest (for a process that starts over).
void resetProcessState();

}  // namespace kvtprefs

class CXTree;

class CComponentPrefs
{
public:
    CComponentPrefs() = default;
    // Settings from another registry key than the database layer's default.
    explicit CComponentPrefs(const wchar_t* connectionKey)
        : m_connectionKey(connectionKey ? connectionKey : L"")
    {}
    virtual ~CComponentPrefs() = default;

    // The section parsed into the tree (on success only).
    virtual int getPreferences(long id, const wchar_t* machineName, CXTree& tree);
    virtual int getPreferences(long id, const wchar_t* machineName, CStdStr& text);
    virtual int setPreferences(long id, const wchar_t* machineName, const CStdStr& text);

    // True when the settings name a database that opens within 30 seconds;
    // otherwise false with the database's last error, when it has one.
    bool canConnect(HRESULT& error);
    int readFromDb(long id, const wchar_t* machineName, CStdStr& text);
    int writeToDb(long id, const wchar_t* machineName, const CStdStr& text);
    // The local preferences file, created first when it does not exist.
    static CStdStr defaultsFilePath();

private:
    CStdStr m_connectionKey;
};
