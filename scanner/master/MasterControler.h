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

class CDataStore;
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
    CDataStore* getDataStore();
    // The store's saved site properties; a state that is not final becomes idle.
    bool loadSiteProperties();

    struct MC;

private:
    std::unique_ptr<MC> m_pMC;
};
