// CJSProxyWrap: the process-wide part of the script lookup (the helper table,
// the script's address, the downloaded script file) and the per-thread engine
// records. Each calling thread runs its own interpreter on the one file.
#pragma once

#include "pac/PacHostCallbacks.h"
#include "pac/PacScriptEngine.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kirva::pac {

// Finds the script's address: true with it, false with an error code.
using DiscoveryFunction = std::function<bool(std::string& url, DWORD& error)>;

class CJSProxyWrap
{
public:
    // Created on first use (with its temporary script file); throws
    // CKirvaRunTime::CRuntimeException when it cannot be.
    static CJSProxyWrap& instance();
    ~CJSProxyWrap();
    CJSProxyWrap(const CJSProxyWrap&) = delete;
    CJSProxyWrap& operator=(const CJSProxyWrap&) = delete;

    const AutoProxyHelperFunctions& helpers() const { return *m_helpers; }
    const std::string& tempFolder() const { return m_tempFolder; }
    const std::string& scriptFile() const { return m_scriptFile; }
    std::string scriptUrl() const;

    // Discovery and download when no script is known yet (serialised between
    // threads). True when the calling thread may go on to run the script.
    bool fetchScript();

private:
    CJSProxyWrap();

    const AutoProxyHelperFunctions* m_helpers;
    mutable std::mutex m_lock;  // the script address and the file
    std::string m_scriptUrl;    // empty until discovery and download succeeded
    std::string m_tempFolder;
    std::string m_scriptFile;
};

// The calling thread's engine record.
struct PacEngineRecord
{
    std::unique_ptr<CPacScriptEngine> engine;
    bool setUp = false;
};
PacEngineRecord& ThreadEngineRecord();

// Sets the thread's engine up when it is not (see the .cpp for the steps).
void SetUpEngine(PacEngineRecord& record);
// FindProxyForURL of the thread's engine: true with its tidied answer.
bool ScriptLookup(PacEngineRecord& record, const std::string& url, const std::string& host, std::string& answer);
// Removes leading white space and trailing blanks, tabs and semicolons, then
// everything before the first blank or tab that is left.
std::string TidyProxyAnswer(std::string answer);

// Set-ups of the process, before the first lookup (tests use them).
void SetDiscovery(DiscoveryFunction discovery);  // empty: DetectAutoProxyUrl
void SetScriptLimits(ScriptLimits limits);

// What unloading the library does: every engine record, then the wrapper
// and its file, go.
void UnloadPac();

}  // namespace kirva::pac
