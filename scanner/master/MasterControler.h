// CMasterControler: the one scan of an engine object. It owns the scan's
// settings, its engine state, the control events through which clients stop,
// pause and resume it, the master thread that runs the scan, the monitor that
// fails a scan whose threads all stopped making progress, the workflow workers
// and the scan store. Every progress text leaves the engine through its event
// callback.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <memory>
#include <set>

class CDataStore;
class CStagedExport;
class CStartupParms2;
struct SiteProperties;

class CMasterControler
{
public:
    // Engine states (the site properties' scan_status).
    enum EngineState : LONG {
        kIdle = 0,
        kInitialising = 1,
        kRunning = 2,
        kStopping = 3,
        kStopped = 4,
        kPausing = 5,
        kPaused = 6,
        kCompleted = 7,
        kFailed = 8,
        kResuming = 9,
    };
    // What a run does: a new crawl (or a crash resume), a recheck of the links
    // a command put into the store, or the links of active content.
    enum ScanMode : LONG { kScan = 0, kRecheck = 1, kActiveContent = 2 };
    // The URIs of a recheck and the pages that link to them.
    using UriSet = std::set<CStdStr>;
    // Called on any engine thread.
    using EventCallback = void (*)(int id, const CStdStr& text, void* context);
    // Whether a client wants an event of that id; asked before an optional
    // event's text is made, so unwanted ones cost nothing. Null: every id.
    using EventFilter = bool (*)(int id, void* context);

    CMasterControler();
    ~CMasterControler();
    CMasterControler(const CMasterControler&) = delete;
    CMasterControler& operator=(const CMasterControler&) = delete;

    // A new crawl with the settings (the store's copy, not owned). False when
    // a scan is under way.
    bool start(DWORD taskId, CStartupParms2* parameters);
    // A run over the links of unknown fate that a command put into the store,
    // with the store's settings. False when a scan is under way.
    bool recheckLinks(UriSet rechecked, UriSet referrers);
    bool processCorviskLinks();
    void stop(DWORD timeoutMs);
    void pause();
    void resume();
    LONG getState() const;
    SiteProperties* getSiteProperties();
    // The site properties as tag text.
    void getResults(CStdStr& text);
    void setCallback(EventCallback callback, void* context, EventFilter filter = nullptr);
    void fireEvent(int id, const CStdStr& text);
    void dontUseDB();
    bool usesDatabase() const;
    // Without the database: whether the caller asks for the export after
    // each scan, which the scan's end then begins (see CStagedExport).
    void exportFollowsScans(bool follows);
    // What a completed scan's end staged of its export (null: none), once.
    std::shared_ptr<CStagedExport> takeStagedExport();
    CDataStore* getDataStore();
    // The store's saved site properties; a state that is not final becomes idle.
    bool loadSiteProperties();

    struct MC;

private:
    std::unique_ptr<MC> m_pMC;
};
