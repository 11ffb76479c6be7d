#include "dralcet/recorder/IEObject.h"

#include "dralcet/recorder/IEEvents.h"
#include "dralcet/recorder/MasterTargetIndex.h"
#include "dralcet/recorder/RecorderMessages.h"
#include "dralcet/recorder/RecordingFlags.h"
#include "dralcet/recorder/TrapperHost.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>

#include <unistd.h>

namespace dralcet::recorder {

namespace {

constexpr DWORD kObjectTraces = 4;
constexpr DWORD kTrapperTraces = 0x40000000;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

CSIEobject::CSIEobject() = default;

CSIEobject::~CSIEobject()
{
    bool disconnected = false;
    if (m_pIEEvents) {
        CKirvaRunTime::Trace(kObjectTraces, L"CSIEobject::~CSIEobject() - Destroying the IEEvents Object %x",
                             Address(m_pIEEvents.get()));
        if (IsTopLevel() && m_tstrTargetId != L"placeholder")
            disconnected = m_pIEEvents->ManageConnection(true);
        m_pIEEvents.reset();
    }
    if (disconnected && m_pWebBrowser && !m_pWebBrowser->Quit())
        CKirvaRunTime::Trace(kObjectTraces, L"CSIEobject::~CSIEobject() - IE not going away gracefully %lx",
                             Address(m_pWebBrowser.get()));
}

bool CSIEobject::Initialize(const browser::WindowPtr& browser, CMasterTargetIdTable* table, IParser* parser,
                            const std::wstring& targetId)
{
    if (!browser || targetId.empty() || !table) {
        CKirvaRunTime::Trace(kObjectTraces, L"CSIEobject::Initialize ptrWebBrowser ||tstrId.empty() || !ptrTable");
        return false;
    }
    m_pWebBrowser = browser;
    m_pParser = parser;
    m_pTable = table;
    m_bNewWindow = false;
    m_pParent = nullptr;
    m_bDownloadComplete = false;
    m_tstrTargetId = targetId;
    m_pIEEvents = std::make_unique<CIEEvents>(this, browser);
    if (!m_pIEEvents->ManageConnection(false)) {
        CKirvaRunTime::Trace(kObjectTraces, L"CSIEobject::Initialize ManageConnection advise failed");
        m_pIEEvents.reset();
        return false;
    }
    m_pIEEvents->SetNavigationsFromNetwork(Flags().corvisk && Flags().navigationsFromNetwork);
    if (!browser->IsFrame() && Flags().newTopWindow)
        Flags().newTopWindow(browser);
    return true;
}

void CSIEobject::notify(int code, NotifyData data)
{
    switch (code) {
    case kNotifyClick:
        if (data.record)
            OnClick(std::move(data.record));
        break;
    case kNotifyBeforeNavigate:
        if (data.record)
            OnBeforeNavigate2(std::move(data.record));
        break;
    case kNotifyNewWindow:
        OnNewWindow2(data.browser);
        break;
    case kNotifyFrameComplete:
        OnFrameDocumentComplete(data.browser);
        break;
    case kNotifyNavigateComplete:
        --Flags().navigationsOutstanding;
        CKirvaRunTime::Trace(kObjectTraces,
                             L"NavigationComplete IEObject = %lx  %s block state %d navsoutstanding %d", Address(this),
                             m_tstrTargetId, m_nTrapperState, Flags().navigationsOutstanding);
        break;
    case kNotifyMouseOver:
        if (data.record) {
            CKirvaRunTime::Trace(0x80000000, L"onMouseOver %lx %s %d", Address(this), data.record->tagName,
                                 data.record->position);
            if (m_pParser)
                m_pParser->CreateMouseOverNode(data.record->tagName, data.record->position, m_tstrTargetId);
            m_bNewWindow = false;
        }
        break;
    case kNotifyImageTest:
        if (data.record && m_pParser)
            m_pParser->ImageTest(m_tstrTargetId, data.record->imageSource);
        break;
    default:
        break;
    }
}

void CSIEobject::OnClick(std::unique_ptr<CElementRecord> click)
{
    if (std::find(m_clickedPositions.begin(), m_clickedPositions.end(), click->position) != m_clickedPositions.end())
        return;
    m_clickedPositions.push_back(click->position);
    click->targetId = m_tstrTargetId;
    CKirvaRunTime::Trace(0x40, L"OnSingleClick %s position = %d id=%s window %lx %s", click->tagName, click->position,
                         click->id, Address(click->window.get()), m_tstrTargetId);
    m_bNewWindow = false;
    m_pTable->SetClickTaken(true);
    m_pTable->SetPendingClick(std::move(click));
}

void CSIEobject::RecordPendingClick()
{
    m_pTable->OutputAllForms();
    CElementRecord* click = m_pTable->pendingClick();
    if (!click)
        return;
    if (m_pParser) {
        m_pParser->CreateSingleClickNode(click->tagName, click->position, click->targetId, m_bNewWindow ? 1 : 0,
                                         click->hash, L"");
        if (!m_pTable->dialogTitle().empty()) {
            CKirvaRunTime::Trace(kObjectTraces, L"Generate Dialog event");
            m_pParser->DialogClick(m_pTable->dialogTitle(), m_pTable->dialogButton());
            // A dialog is clicked once: later clicks of the session are not followed by it.
            m_pTable->SetDialogTitle(L"");
            m_pTable->SetDialogButton(L"");
        }
    }
    m_pTable->SetPendingClick(nullptr);
}

void CSIEobject::OnBeforeNavigate2(std::unique_ptr<CElementRecord> navigation)
{
    m_bDownloadComplete = false;
    if (m_pTable->browseTo()) {
        if (m_pParser)
            m_pParser->CreateBrowseToNode(navigation->url, m_tstrTargetId);
        m_pTable->SetBrowseTo(false);
    }
    m_bNavigationPending = true;
    CKirvaRunTime::Trace(kObjectTraces, L"IEObject=%lx CIEObject::OnBeforeNavigate2()   %s ", Address(this),
                         navigation->url);
    if (Flags().corvisk && !navigation->postData.empty()) {
        if (m_pParser)
            m_pParser->CorviskTarget(navigation->url + L"?" + navigation->postData);
        return;
    }
    if (IsTopLevel()) {
        if (m_nTrapperState == kTrapperNotAttached)
            SetupIESubclassing();
        ToggleIOForExplorer_Server(kTrapperDisable);
        m_pTable->GeneratePendingOutput();
        ++Flags().navigationsOutstanding;
    }
}

void CSIEobject::OnNewWindow2(const browser::WindowPtr& window)
{
    m_bNavigationPending = false;
    auto created = std::make_unique<CSIEobject>();
    CKirvaRunTime::Trace(kObjectTraces, L"CSIEobject::notify %lx NewWindow2 WebBrowser2 %lx new IEOBject %lx",
                         Address(this), Address(window.get()), Address(created.get()));
    const std::wstring id = kirva::fmt::Wide(L"%d", static_cast<int>(m_pTable->HighestWindowNumber() + 1));
    if (created->Initialize(window, m_pTable, m_pParser, id)) {
        created->m_bNewWindow = true;
        m_pTable->AddToIndex(id, created);
    } else {
        CKirvaRunTime::Trace(kObjectTraces, L" initialization of NewWindow2 IEObject failed");
    }
    if (m_pTable->pendingClick()) {
        m_pTable->GeneratePendingOutput();
        CKirvaRunTime::Trace(kObjectTraces, L"NewWindow .. recording SINGLECLICK");
        RecordPendingClick();
    }
}

bool CSIEobject::ConnectDocument(const std::string& documentId)
{
    // The document's clicks reach the object from the session's capture.
    if (documentId.empty())
        return false;
    // Positions name elements of one document: a new document starts a new list.
    if (documentId != m_documentId)
        m_clickedPositions.clear();
    m_documentId = documentId;
    return true;
}

void CSIEobject::OnFrameDocumentComplete(const browser::WindowPtr& frameBrowser)
{
    if (!frameBrowser) {
        CKirvaRunTime::Trace(kObjectTraces, L"could not obtain dispatch interface for this Frame browser");
        return;
    }
    const std::string document = frameBrowser->DocumentId();
    if (document.empty()) {
        CKirvaRunTime::Trace(kObjectTraces, L"could not obtain DOM interface for this Frame browser");
        return;
    }
    CSIEobject* frame = m_pTable->InTable(frameBrowser);
    if (!frame) {
        auto created = std::make_unique<CSIEobject>();
        created->Initialize(frameBrowser, m_pTable, m_pParser, L"placeholder");
        if (m_nTrapperState == kTrapperFailed)
            created->m_nTrapperState = kTrapperFailed;
        created->m_bDownloadComplete = m_bDownloadComplete;
        created->m_pParent = this;
        frame = created.get();
        m_pTable->AddToNewFrameList(created.release());
        CKirvaRunTime::Trace(kObjectTraces, L"new Frame id %s parent  frameID %s", frame->m_tstrTargetId,
                             m_tstrTargetId);
    } else {
        CKirvaRunTime::Trace(kObjectTraces, L"reloading an existing frame id=%s  %lx parent IEobject = %lx %s",
                             frame->m_tstrTargetId, Address(frame), Address(this),
                             kirva::AnsiToWide(frameBrowser->DocumentUrl()));
        if (m_pTable->pendingClick()) {
            CKirvaRunTime::Trace(kObjectTraces, L"newframe ..recording SINGLECLICK");
            RecordPendingClick();
        } else {
            m_pTable->OutputAllForms();
        }
    }
    frame->m_bFrameCompleted = true;
    frame->m_bDocumentLoaded = true;
    if (!frame->ConnectDocument(document))
        CKirvaRunTime::Trace(kObjectTraces, L"no document for frame window");
}

void CSIEobject::OnStateChange(int code)
{
    if (code == kStateDownloadComplete) {
        CKirvaRunTime::Trace(kObjectTraces, L"DownLoadCompleted ieobject = %lx %s", Address(this), m_tstrTargetId);
        m_bDownloadComplete = true;
        return;
    }
    if (code == kStateDocumentComplete)
        OnTopDocumentComplete();
}

void CSIEobject::OnTopDocumentComplete()
{
    if (!m_pWebBrowser) {
        CKirvaRunTime::Trace(kObjectTraces, L"could not obtain lpDispatch for this browser's document");
        return;
    }
    const std::string document = m_pWebBrowser->DocumentId();
    std::wstring url = kirva::AnsiToWide(m_pWebBrowser->DocumentUrl());
    if (document.empty()) {
        CKirvaRunTime::Trace(kObjectTraces, L"pDispatch = NULL");
        return;
    }
    if (!m_documentId.empty()) {
        CKirvaRunTime::Trace(kObjectTraces, L" replacing current document in browser   new doc object = %lx new doc name %s",
                             0, url);
        if (m_pTable->pendingClick())
            RecordPendingClick();
        else
            m_pTable->OutputAllForms();
    }
    if (!ConnectDocument(document)) {
        CKirvaRunTime::Trace(kObjectTraces, L"no document for window");
        return;
    }
    const std::size_t embedded = m_pWebBrowser->EmbeddedObjects().size();
    CKirvaRunTime::Trace(kObjectTraces,
                         L"IEOBject %lx Document Loaded.. browser=%lx target %s readystate %d contains %d frames, navs %d",
                         Address(this), Address(m_pWebBrowser.get()), m_tstrTargetId, 4, static_cast<int>(embedded),
                         Flags().navigationsOutstanding);
    m_bDocumentLoaded = true;
    if (embedded > 0)
        m_pTable->SynchronizeNewFrames();
    m_strURL = url;
    const std::wstring& sessionVariables = Flags().sessionVariables;
    if (!sessionVariables.empty()) {
        uriUtils::setSessionIdRules(sessionVariables.c_str());
        if (auto uri = createURIObject(url, L"", false, true, 0); uri && !uri->absolute().empty()) {
            CKirvaRunTime::Trace(64, L"url %s uri minus session stuff %s", url, uri->absolute());
            url = uri->absolute();
        }
    }
    if (m_bDownloadComplete || (m_pParent && m_pParent->m_bDownloadComplete)) {
        if (m_pParser)
            m_pParser->DocumentComplete(url, m_tstrTargetId);
    }
    m_pTable->SetClickTaken(false);
    if (!IsTopLevel()) {
        if (CSIEobject* top = GetTopWindowObject())
            top->ToggleIOForExplorer_Server(kTrapperEnable);
    } else {
        ToggleIOForExplorer_Server(kTrapperEnable);
    }
}

CSIEobject* CSIEobject::GetTopWindowObject()
{
    if (!m_pTable)
        return nullptr;
    return m_pTable->FindInIndex(m_tstrTargetId.substr(0, m_tstrTargetId.find(L'.')));
}

uint32_t CSIEobject::GetIEHWND()
{
    if (!IsTopLevel() && !m_request.mainWindow) {
        CSIEobject* top = GetTopWindowObject();
        const uint32_t handle = top ? top->GetIEHWND() : 0;
        CKirvaRunTime::Trace(kObjectTraces, L"GetIEHWND for frame uses containing IEMain %lx", handle);
        return handle;
    }
    if (!m_pWebBrowser || m_pWebBrowser->Handle().empty()) {
        CKirvaRunTime::Trace(kObjectTraces, L"could not get the IE main window");
        return 0;
    }
    return TrapperLink::Instance().HandleOf(m_pWebBrowser);
}

bool CSIEobject::InjectIEMsgBlocker()
{
    const uint32_t window = GetIEHWND();
    if (!window) {
        RecorderMessageBox(L"InjectIEMsgBlocker() - Unable to obtain handle IE main window ",
                           L"InjectIEMsgBlocker failure");
        return false;
    }
    TrapperLink& link = TrapperLink::Instance();
    const std::string path = link.LibraryPath();
    CKirvaRunTime::Trace(kObjectTraces, L"injecting %s  into process %lx window %lx ", kirva::AnsiToWide(path),
                         static_cast<long>(::getpid()), window);
    if (!link.Load()) {
        RecorderMessageBox(L"InjectIEMsgBlocker() - Unable to load DLL  ", L"InjectIEMsgBlocker failure");
        m_nTrapperState = kTrapperFailed;
        return false;
    }
    CKirvaRunTime::Trace(kObjectTraces, L"CreateRemoteThread created");
    return true;
}

void CSIEobject::SetupIESubclassing()
{
    TrapperLink& link = TrapperLink::Instance();
    MsgTrapperRequest* shared = link.request();
    if (!shared || !link.trapperEvent() || !link.bufferFreeEvent()) {
        m_nTrapperState = kTrapperFailed;
        return;
    }
    if (!m_request.mainWindow)
        m_request.mainWindow = GetIEHWND();
    CKirvaRunTime::Trace(kTrapperTraces, L"setup IE subclassing for window %lx event = %lx", m_request.mainWindow,
                         Address(link.trapperEvent()));
    m_request.command = kTrapperAttach;
    *shared = m_request;
    link.trapperEvent()->Set();
    if (link.bufferFreeEvent()->Wait(link.attachTimeoutMs) != WAIT_OBJECT_0) {
        RecorderMessageBox(L"Timeout Could not setup IEMsgBoxTrapper .. probably wrong version",
                           L"InjectIEMsgBlocker failure");
        m_nTrapperState = kTrapperFailed;
        return;
    }
    m_nTrapperState = kTrapperAttached;
}

void CSIEobject::ToggleIOForExplorer_Server(uint8_t command)
{
    CKirvaRunTime::Trace(kTrapperTraces, L"ToggleIOForExplorer_Server %lx m_IEBlocker %lx", Address(this),
                         m_nTrapperState);
    if (m_nTrapperState != kTrapperAttached)
        return;
    kirva::kernel::PostThreadMessage(Flags().recorderWindow, WM_RECORDER_ENABLE_BUTTONS,
                                     command == kTrapperEnable ? 1 : 0);
    TrapperLink& link = TrapperLink::Instance();
    MsgTrapperRequest* shared = link.request();
    if (!shared || !link.trapperEvent())
        return;
    if (!m_request.mainWindow)
        m_request.mainWindow = GetIEHWND();
    m_request.command = command;
    *shared = m_request;
    link.trapperEvent()->Set();
    CKirvaRunTime::Trace(kTrapperTraces, L"ToggleIOForExplorer_Server %d", static_cast<int>(command));
}

}  // namespace dralcet::recorder
