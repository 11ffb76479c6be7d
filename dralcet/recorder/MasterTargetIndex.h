// The recording session's target table: every window object by its target
// id, the frames still waiting for their id, the pending click and the last
// browser-dialog click. Not the player's class of the same name.
#pragma once

#include "dralcet/browser/BrowserWindow.h"
#include "dralcet/recorder/IEObject.h"
#include "platform/kernel/Event.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace dralcet::recorder {

class CMasterTargetIdTable
{
public:
    explicit CMasterTargetIdTable(IParser* parser);
    ~CMasterTargetIdTable();
    CMasterTargetIdTable(const CMasterTargetIdTable&) = delete;
    CMasterTargetIdTable& operator=(const CMasterTargetIdTable&) = delete;

    // The table owns what it indexes: the object is taken when it is added.
    bool AddToIndex(const std::wstring& id, std::unique_ptr<CSIEobject>& object);
    bool RemoveFromIndex(const std::wstring& id);
    CSIEobject* FindInIndex(const std::wstring& id) const;
    static bool IsValidTargetId(const std::wstring& id);
    LONG HighestWindowNumber() const;
    CSIEobject* InTable(const browser::WindowPtr& browser, std::wstring* id = nullptr) const;
    // The object of the window (top or frame) showing a document of the
    // browser page `session` in its frame `frame`.
    CSIEobject* OfDocument(const std::string& session, const std::string& frame) const;

    void AddToNewFrameList(CSIEobject* frame);
    CSIEobject* FindMatchingFramePlaceHolder(const std::string& documentId) const;
    void SynchronizeNewFrames();
    void TraverseFrameSet(const browser::WindowPtr& browser, const std::wstring& id);
    void GeneratePendingOutput();
    void OutputAllForms();
    void DestroyCollection();

    // The form capture that writes a window's pending form steps (`compare`:
    // the pass that compares the forms with what was written before).
    using FormWriter = std::function<void(CSIEobject& window, bool compare)>;
    void SetFormWriter(FormWriter writer) { m_formWriter = std::move(writer); }

    CElementRecord* pendingClick() const { return m_pPendingClick.get(); }
    void SetPendingClick(std::unique_ptr<CElementRecord> click) { m_pPendingClick = std::move(click); }
    void SetBrowseTo(bool wanted) { m_bBrowseTo = wanted; }
    bool browseTo() const { return m_bBrowseTo; }
    void SetDialogTitle(const std::wstring& title) { m_strDialogTitle = title; }
    void SetDialogButton(const std::wstring& button) { m_strDialogButton = button; }
    const std::wstring& dialogTitle() const { return m_strDialogTitle; }
    const std::wstring& dialogButton() const { return m_strDialogButton; }
    void SetClickTaken(bool taken) { m_bClickTaken = taken; }
    bool clickTaken() const { return m_bClickTaken; }
    kirva::kernel::Event& threadDoneEvent() { return m_threadDone; }
    IParser* parser() const { return m_pParser; }
    std::size_t size() const { return m_index.size(); }
    int windowCount() const { return m_nWindowCount; }

private:
    std::unique_ptr<CElementRecord> m_pPendingClick;
    bool m_bOutputRunning = false;
    bool m_bClickTaken = false;
    kirva::kernel::Event m_threadDone{false};
    std::wstring m_strDialogTitle;
    std::wstring m_strDialogButton;
    IParser* m_pParser;
    bool m_bBrowseTo = true;
    std::map<std::wstring, std::unique_ptr<CSIEobject>> m_index;
    std::list<std::unique_ptr<CSIEobject>> m_newFrames;
    int m_nWindowCount = 0;
    FormWriter m_formWriter;
};

}  // namespace dralcet::recorder
