// The recorder's object of one browser window or frame: it hears the
// window's browser and page events and turns them into script steps through
// the package writer, names new windows and frames, and drives the message
// trapper of its browser window. Not the player's class of the same name.
#pragma once

#include "dralcet/browser/BrowserWindow.h"
#include "dralcet/msgtrapper/MsgTrapper.h"
#include "dralcet/scriptparser/ParserInterfaces.h"

#include <memory>
#include <string>
#include <vector>

namespace dralcet::recorder {

class CIEEvents;
class CMasterTargetIdTable;

// What the capture read of an element, or the browser sink of a navigation
// (URL and post data only).
struct CElementRecord
{
    std::wstring tagName;
    LONG position = -1;
    std::wstring id;
    browser::WindowPtr window;
    std::wstring imageSource;
    std::wstring targetId;
    std::wstring hash;
    std::wstring url;
    std::wstring postData;
};

// Notification codes of the recorder's window objects (the capture's codes
// of clicks, mouse-overs and image tests are the same values).
enum RecorderNotify : int {
    kNotifyClick = 0,
    kNotifyBeforeNavigate = 2,
    kNotifyNewWindow = 3,
    kNotifyFrameComplete = 4,
    kNotifyNavigateComplete = 5,
    kNotifyMouseOver = 6,
    kNotifyImageTest = 7,
};
// State notifications.
enum RecorderState : int { kStateDocumentComplete = 1, kStateDownloadComplete = 6 };

// The argument of a notification: a record (its ownership passes) or a browser.
struct NotifyData
{
    std::unique_ptr<CElementRecord> record;
    browser::WindowPtr browser;
};

class CNotification
{
public:
    virtual ~CNotification() = default;
    virtual void notify(int code, NotifyData data) = 0;
    virtual void OnStateChange(int code) = 0;
};

// Trapper states.
enum TrapperState : int { kTrapperNotAttached = 0, kTrapperAttached = 1, kTrapperFailed = 2 };

class CSIEobject : public CNotification
{
public:
    CSIEobject();
    ~CSIEobject() override;
    CSIEobject(const CSIEobject&) = delete;
    CSIEobject& operator=(const CSIEobject&) = delete;

    bool Initialize(const browser::WindowPtr& browser, CMasterTargetIdTable* table, IParser* parser,
                    const std::wstring& targetId);
    void notify(int code, NotifyData data) override;
    void OnStateChange(int code) override;

    uint32_t GetIEHWND();
    bool InjectIEMsgBlocker();
    void SetupIESubclassing();
    void ToggleIOForExplorer_Server(uint8_t command);
    void RecordPendingClick();
    CSIEobject* GetTopWindowObject();
    // Frames are marked by their parent, so that window numbers of any length stay top level.
    bool IsTopLevel() const { return m_pParent == nullptr; }

    const std::wstring& targetId() const { return m_tstrTargetId; }
    void SetTargetId(const std::wstring& id) { m_tstrTargetId = id; }
    const browser::WindowPtr& browser() const { return m_pWebBrowser; }
    CIEEvents* events() const { return m_pIEEvents.get(); }
    CSIEobject* parent() const { return m_pParent; }
    const std::string& documentId() const { return m_documentId; }
    const std::wstring& url() const { return m_strURL; }

    bool m_bDocumentLoaded = false;
    bool m_bOutputPending = false;
    int m_nTrapperState = kTrapperNotAttached;
    bool m_bFrameCompleted = false;
    bool m_bNewWindow = false;
    bool m_bNavigationPending = false;
    bool m_bDownloadComplete = false;
    MsgTrapperRequest m_request{};

private:
    void OnClick(std::unique_ptr<CElementRecord> click);
    void OnBeforeNavigate2(std::unique_ptr<CElementRecord> navigation);
    void OnNewWindow2(const browser::WindowPtr& window);
    void OnFrameDocumentComplete(const browser::WindowPtr& frame);
    void OnTopDocumentComplete();
    bool ConnectDocument(const std::string& documentId);

    std::vector<LONG> m_clickedPositions;
    std::unique_ptr<CIEEvents> m_pIEEvents;
    std::string m_documentId;  // the current document, empty without one
    browser::WindowPtr m_pWebBrowser;
    CMasterTargetIdTable* m_pTable = nullptr;
    std::wstring m_tstrTargetId;
    IParser* m_pParser = nullptr;
    std::wstring m_strURL;
    CSIEobject* m_pParent = nullptr;
    friend class CMasterTargetIdTable;
};

}  // namespace dralcet::recorder
