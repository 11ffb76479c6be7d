// The end of a scan for its store: the site-map file is brought up to date,
// then the scan is exported to the scans database or, without one, the
// engine computes what the database would (the site's counts, its folder
// tree, the report nodes with their inbound links) and keeps it in the
// site-map file, which is then the scan's only result.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <functional>
#include <memory>

class CDataStore;
class CStagedExport;

class CScanPostProcess
{
public:
    // Where the progress goes: wants is asked before a per-record text is made.
    struct Events
    {
        std::function<bool(int id)> wants;
        std::function<void(int id, const CStdStr& text)> fire;
    };

    CScanPostProcess(CDataStore& store, Events events);

    // Runs once, after the workers stopped, with the store lock held
    // throughout. A failed export throws CKirvaRunTime::CRuntimeException
    // with the failure's text; without the database every failure is
    // logged and the processing goes on.
    void DoPostProcess(bool noDatabase);

    // The summaries the store makes of the records it writes during a scan
    // that ends without the database (see CDataStore::summariseWrites): the
    // end walk reads them in place of the records.
    static void SummariseWrites(CDataStore& store);

    // Without the database, an export asked for after the scan: the end
    // walk stages it (see CStagedExport), taken after DoPostProcess.
    void stageExport(bool on) { m_bStageExport = on; }
    std::shared_ptr<CStagedExport> takeStagedExport() { return std::move(m_staged); }

private:
    void exportToDatabase();
    void postProcessWithoutDatabase();
    void storeReportNodes();
    bool wants(int id) const;
    void progress(const CStdStr& text, LONG first, LONG second);
    void event(int id, const CStdStr& text);

    CDataStore& m_store;
    Events m_events;
    bool m_bStageExport = false;
    std::shared_ptr<CStagedExport> m_staged;
};
