// The front of one engine object to its scan: it picks and opens the
// site-map file, holds the scan's settings (the store's copy) and forwards
// task control to the one master controller. Events reach the engine object
// in order on a delivery thread of their own, so a slow client never holds
// up the crawl (nor, through its backlog of progress events, fills memory).
#pragma once

#include "common/startup/StartupParms2.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"
#include "scanner/master/MasterControler.h"
#include "scanner/server/EventQueue.h"

#include <memory>
#include <mutex>
#include <thread>

class CDataStore;
struct SiteProperties;

class CScanEngine
{
public:
    using EventCallback = CMasterControler::EventCallback;
    using EventFilter = CMasterControler::EventFilter;

    CScanEngine();
    ~CScanEngine();
    CScanEngine(const CScanEngine&) = delete;
    CScanEngine& operator=(const CScanEngine&) = delete;

    // Once this returns, the previous callback is never called again.
    void setCallback(EventCallback callback, void* context, EventFilter filter = nullptr);
    // True when the scan was started.
    bool start(DWORD taskId, const CStartupParms2& parameters);
    void stop(LONG timeoutMs);
    void pause();
    void resume();
    // Engine states 0 idle ... 9 resuming.
    LONG getState() const;
    // No run under way: idle, stopped, completed or failed (not paused).
    bool isIdleOrFinal() const;
    SiteProperties* getSiteProperties();
    CStdStr getResults();
    // A listed problem counter is not zero, or the site is 51 levels deep or more.
    bool siteHasProblems();
    void dontUseDB();
    CDataStore* getDataStore();
    // Replaces every setting but the start URI; nothing while a scan runs.
    void updateStartupParameters(const CStartupParms2* parameters);
    // The settings and site properties saved in the (opened) store; false
    // when the store holds no settings.
    bool openSiteMap();
    // Runs over the links of unknown fate that a command put into the store.
    bool recheckLinks(CMasterControler::UriSet rechecked, CMasterControler::UriSet referrers);
    bool processCorviskLinks();
    // Exports the open store to the scans database; false when nothing was
    // exported (also while a scan runs on the store).
    bool exportToDB();
    // The client asks for the export after each scan (the desktop program
    // does): a completed scan's end then stages it, off the client's wait.
    void exportAfterScans(bool follows);
    // An absolute path of a regular file that begins as a store file does.
    static bool isSiteMapFile(const CStdStr& path);
    // The site-map file the last start chose.
    const CStdStr& siteMapPath() const { return m_strSiteMap; }

private:
    // The events on their way to the engine object. Shared with the delivery
    // thread: the engine object may be released, and this front destroyed, by
    // the delivery thread itself while it hands over an event.
    struct Delivery
    {
        EventQueue events;
        std::recursive_mutex callbackLock;  // held while the engine object's callback runs
        // Held while the filter is asked (and by setCallback beside the
        // other): an engine thread asking whether an event is wanted does
        // not wait for a callback that is running.
        std::mutex filterLock;
        EventCallback callback = nullptr;
        EventFilter filter = nullptr;
        void* context = nullptr;
    };
    static void Enqueue(int id, const CStdStr& text, void* delivery);
    static bool Wants(int id, void* delivery);
    static void Deliver(std::shared_ptr<Delivery> delivery);

    // Declared before the controller, which fires events while it ends.
    std::shared_ptr<Delivery> m_pDelivery;
    std::thread m_delivery;

    CStartupParms2* m_pParameters = nullptr;  // the store's copy
    CStdStr m_strSiteMap;
    CMasterControler m_controller;
};
