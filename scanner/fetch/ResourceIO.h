// CResourceIO: reads one resource for a workflow worker and writes what the
// read tells into the worker's record: status, content, digest, kind, size,
// dates, headers, redirection target, one request row per request and the
// cookies the response set. File URIs are read from disk (regular files only,
// bounded by the maximum download size, below the site root unless external
// links are checked); http and https URIs go through the web I/O with at most
// three requests, switching between HEAD, GET and POST.
#pragma once

#include <atomic>

class CDataCaddy;
class CStartupParms2;

class CResourceIO
{
public:
    explicit CResourceIO(CStartupParms2* parameters);

    // Everything goes into the record.
    void fetch(CDataCaddy& record);

    // A stop flag (owned by the worker) checked between two requests of one
    // resource; null: never stopped.
    void setStopFlag(const std::atomic<bool>* stop) { m_pStop = stop; }

private:
    void localCall(CDataCaddy& record);
    void remoteCall(CDataCaddy& record);
    void addCookies(CDataCaddy& record);
    bool stopped() const { return m_pStop && m_pStop->load(std::memory_order_relaxed); }

    CStartupParms2* m_pParameters;
    const std::atomic<bool>* m_pStop = nullptr;
};
