// The player's table of the browser windows and frames of a run, by target
// id: "0" the window the run starts, "1", "2" ... the windows its pages open,
// "0.1.0" the first frame of the second frame of window 0. It starts the
// browser, names windows and frames as they appear and counts the document
// completions a step waits for.
#pragma once

#include "dralcet/browsertap/BrowserTap.h"
#include "dralcet/player/BrowserObjects.h"

#include <atomic>

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace dralcet::playback {

// Not empty, and every "."-separated part a decimal number that is either
// "0" or does not read as 0.
bool IsValidTargetId(const std::wstring& id);

struct PageRecord
{
    std::wstring url;
    std::wstring html;
};

class CMasterTargetIdTable
{
public:
    // Starts the run's browser; null with `error` set when it cannot.
    using BrowserStarter = std::function<std::unique_ptr<browser::BrowserEngine>(bool visible, std::string& error)>;
    static BrowserStarter ChromiumStarter();

    explicit CMasterTargetIdTable(BrowserStarter starter = ChromiumStarter());
    ~CMasterTargetIdTable();
    CMasterTargetIdTable(const CMasterTargetIdTable&) = delete;
    CMasterTargetIdTable& operator=(const CMasterTargetIdTable&) = delete;

    // Destroys all windows and starts a new browser as window "0".
    bool ResetCollection(std::wstring& window);
    void DestroyCollection();
    void DestroyCollectionIECrashed();

    // The table takes the object; an object already under the id is deleted.
    bool AddToIndex(const std::wstring& id, std::unique_ptr<CSIEobject> object);
    bool RemoveFromIndex(const std::wstring& id);
    CSIEobject* Find(const std::wstring& id);
    WindowCookie GetWindowFrameCookie(const std::wstring& id);
    bool InTable(const WindowPtr& browser, std::wstring& id);
    bool CreateCSIEObjectForNewWindow(const WindowPtr& browser);
    void AddToNewFrameList(std::unique_ptr<CSIEobject> object);
    CSIEobject* FindMatchingFramePlaceHolder(const std::string& document);
    void SynchronizeNewFrames();
    void TraverseFrameSet(const WindowPtr& browser, const std::wstring& id);

    void SetExpectedDocCompletes(unsigned count);
    void DocumentCompleteRecieved();
    unsigned ExpectedDocCompletes() const;
    int DocCompletesReceived() const;
    void ResetDocCompletesReceived();

    int IdleLimit() const { return m_idleLimit.load(); }
    void SetIdleLimit(int seconds) { m_idleLimit = seconds; }
    void RunSilent(const bool& silent);
    bool RunsSilent() const { return m_runSilent; }
    void SetBrowserVisible(bool visible) { m_visible = visible; }
    bool GetBrowserVisible() const { return m_visible; }
    void SetDumpBuffers(bool dump) { m_dumpBuffers = dump; }

    // Page reading: leaves the document's HTML as the current page text.
    bool GetHTMLBufferForScannerOrSentrel(const WindowPtr& browser);
    std::wstring CurrentPageHtml() const;
    // Scanner mode: a page record per completed top document, newest last,
    // one per URL.
    void AddScannedPage(PageRecord page);
    std::vector<PageRecord> ScannedPages() const;

    // The capture records the worker read from the mailslots: the
    // transactions since the last collection (Pilfer) and the counts since
    // the navigation wait last looked (ReqResp, shared with the interpreter).
    void AppendPilfer(const std::wstring& text);
    std::size_t PilferLength() const;
    // The Pilfer text, which is empty after.
    std::wstring TakePilfer();
    void AppendReqResp(const std::wstring& text);
    std::wstring TakeReqResp();
    // The browser's capture object, when the browser has one: sends what
    // waited for room in the mailslots.
    void FlushCapture();
    // The capture object has seen page requests start that it has not yet
    // reported finished: the browser is still loading.
    bool RequestsInFlight() const;
    browsertap::BrowserTap* Tap() { return m_tap.get(); }
    // One collection: the Pilfer text's transactions that the engine takes
    // (redirects, and pages that playback loaded, with their HTML), each with
    // the cookies in force, as one "nodes" element appended to the hand-over
    // text. Empties the Pilfer text.
    void GetReqResponseBuffersForScanner();
    // Every "nodes" element collected in this run.
    std::wstring HandOverText() const;

    std::vector<std::wstring> Ids() const;
    int TopLevelWindowCount() const;
    std::size_t NewFrameCount() const;
    browser::BrowserEngine* Engine() { return m_engine.get(); }

private:
    using Index = std::map<std::wstring, std::unique_ptr<CSIEobject>>;
    using FrameList = std::list<std::unique_ptr<CSIEobject>>;
    std::pair<Index, FrameList> TakeAll();

    BrowserStarter m_starter;
    std::unique_ptr<browser::BrowserEngine> m_engine;
    mutable std::recursive_mutex m_lock;
    Index m_index;
    // Windows named so far in this browser: the next window's number.
    int m_windowCount = 0;
    FrameList m_newFrames;
    unsigned m_expectedDocCompletes = 0;
    int m_docCompletesReceived = 0;
    std::atomic<int> m_idleLimit{5};
    std::unique_ptr<browsertap::BrowserTap> m_tap;
    std::wstring m_pilfer;
    mutable std::mutex m_reqRespLock;
    std::wstring m_reqResp;
    std::wstring m_handOver;
    bool m_runSilent = true;
    bool m_visible = false;
    bool m_dumpBuffers = false;
    std::wstring m_pageHtml;
    std::vector<PageRecord> m_scannedPages;
};

// The capture object's registration under the browser's helper objects.
bool RegisterCaptureObject();
// The registry store's result code.
DWORD RemoveCaptureObject();

}  // namespace dralcet::playback
