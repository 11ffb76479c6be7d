#include "dralcet/recorder/RecordingSession.h"

#include "dralcet/browser/CdpBrowser.h"
#include "dralcet/recorder/IEEvents.h"
#include "dralcet/recorder/RecordingFlags.h"
#include "dralcet/recorder/TrapperHost.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace dralcet::recorder {

namespace {

constexpr DWORD kSessionTraces = 0x80;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
// How long a dialog's record may take through the detector thread.
constexpr DWORD kDialogRecordWaitMs = 1000;
constexpr int kStepButtons[] = {IDC_TEXT, IDC_IMAGE, IDC_DATE, IDC_SLEEP, IDC_SENTRELS};

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

static_assert(capture::kNotifyClick == kNotifyClick && capture::kNotifyMouseOver == kNotifyMouseOver &&
                  capture::kNotifyImageTest == kNotifyImageTest,
              "the capture's notices are the window objects' codes");

// The capture's notices go to the window object of their document.
class RecordingSession::CaptureSink : public CaptureOwner
{
public:
    explicit CaptureSink(RecordingSession& session) : m_session(session) {}
    void Notify(CDomEvents& document, int code, std::unique_ptr<CEventRecord> record) override
    {
        CMasterTargetIdTable* table = m_session.m_pTable.get();
        if (!table || !record)
            return;
        CSIEobject* window = table->OfDocument(document.key().session, document.key().frame);
        m_session.OnCaptureNotice(window, code, std::move(record));
    }
    bool AskYesNo(const std::wstring& text, const std::wstring& caption) override
    {
        return m_session.m_ports.askYesNo && m_session.m_ports.askYesNo(text, caption);
    }

private:
    RecordingSession& m_session;
};

HRESULT CreateScriptParser(kirva::com::ComPtr<IParser>& parser)
{
    return kirva::com::CreateInstance(scriptparser_identity::kClassId, CLSCTX_INPROC_SERVER, parser);
}

bool WriteOutputFile(const std::wstring& path, const std::wstring& text)
{
    const std::string target = kirva::WideToUtf8(path);
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, kirva::WideToUtf16LE(text)) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // The reader finds the old file or the whole new one, never a part.
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

RecordingSession::RecordingSession(RecordingParameters parameters, RecorderPorts ports)
    : m_parameters(std::move(parameters)), m_ports(std::move(ports))
{
    for (int button : {IDC_STOP, IDC_SENTRELS, IDC_TEXT, IDC_IMAGE, IDC_DATE, IDC_SLEEP, IDC_HELP})
        m_enabled[button] = true;
    if (!m_ports.createParser)
        m_ports.createParser = &CreateScriptParser;
    SetMessageBoxPort(m_ports.messageBox);
}

RecordingSession::~RecordingSession()
{
    StopDialogDetector();
    // The window objects quit their browsers before the browser goes.
    if (m_pTable)
        m_pTable->DestroyCollection();
    m_pTable.reset();
    m_firstWindow.reset();
    m_capture.reset();
    m_engine.reset();
    TrapperLink::Instance().SetModeApplier(nullptr);
    Flags().newTopWindow = nullptr;
    Flags().beforeNavigate = nullptr;
    SetMessageBoxPort(nullptr);
}

bool RecordingSession::IsEnabled(int button) const
{
    auto it = m_enabled.find(button);
    return it != m_enabled.end() && it->second;
}

std::wstring RecordingSession::CurrentTargetId() const
{
    CElementRecord* click = m_pTable ? m_pTable->pendingClick() : nullptr;
    return click && !click->targetId.empty() ? click->targetId : std::wstring(L"0");
}

void RecordingSession::OnInitDialog()
{
    m_recordingDone = kirva::kernel::NamedEvent::CreateAutoReset(m_ports.doneEventName);
    CKirvaRunTime::Trace(kSessionTraces, L"start recording with parms %d %s %s %s ", m_parameters.options,
                         m_parameters.packageName, m_parameters.domainUser, m_parameters.sessionVariables);
    StartRecording();
}

bool RecordingSession::StartRecording()
{
    try {
        if (restricted()) {
            for (int button : kStepButtons)
                m_enabled[button] = false;
            Changed();
        }
        RecordingFlags& flags = Flags();
        flags = RecordingFlags{};
        flags.confirmContents = (m_parameters.options & kOptionConfirmContents) != 0;
        flags.recorderWindow = kirva::kernel::CurrentThreadId();
        flags.corvisk = m_parameters.domainUser == kCorviskAccount;
        flags.sessionVariables = m_parameters.sessionVariables;

        if (FAILED(m_ports.createParser(m_parser)) || !m_parser) {
            m_parser.reset();
            if (restricted())
                RecorderMessageBox(L"Could not create Kirva Script parser component", L"Recorder");
            CKirvaRunTime::Trace(kSessionTraces, L"CoCreateInstance Parser failed hr=%lx", E_FAIL);
            return false;
        }
        if (FAILED(m_parser->InitializeForOutput(m_parameters.packageName, m_parameters.domainUser,
                                                 m_parameters.options, flags.corvisk ? 1 : 0,
                                                 m_parameters.sessionVariables))) {
            CKirvaRunTime::Trace(kSessionTraces, L"Parser->InitializeForOutput failed");
            return false;
        }
        CKirvaRunTime::Trace(kSessionTraces, L"StartRecording called and Parser initialized");
        m_pTable = std::make_unique<CMasterTargetIdTable>(m_parser.get());
        auto top = std::make_unique<CSIEobject>();
        if (!AutoMateInternetExplorer()) {
            if (restricted())
                RecorderMessageBox(L"Could not automate IE .. recording failed", L"Recorder");
            return false;
        }
        CKirvaRunTime::Trace(kSessionTraces, L"instance of IE launced and ready to record");
        SetupBrowserPages();
        if (!top->Initialize(m_firstWindow, m_pTable.get(), m_parser.get(), L"0"))
            return false;
        m_firstWindow->SetVisible(true);
        CSIEobject* first = top.get();
        m_pTable->AddToIndex(L"0", top);
        m_detector = std::make_unique<DialogDetectorThread>();
        m_detector->Start(kirva::kernel::CurrentThreadId(), m_pTable->threadDoneEvent());
        TrapperLink& link = TrapperLink::Instance();
        link.SetUiThread(kirva::kernel::CurrentThreadId());
        link.CreateEvents();
        first->InjectIEMsgBlocker();
        m_recording = true;
        return true;
    } catch (...) {
        CKirvaRunTime::Error(L"CKSPlayBack::FinalConstruct() - Critical Failure.");
        return false;
    }
}

bool RecordingSession::AutoMateInternetExplorer()
{
    std::string error;
    m_engine = m_ports.startBrowser ? m_ports.startBrowser(error) : nullptr;
    m_firstWindow = m_engine ? m_engine->FirstWindow() : nullptr;
    if (!m_firstWindow) {
        CKirvaRunTime::Error(L"Unable to Automate Internet Explorer.");
        CKirvaRunTime::Trace(kSessionTraces, L"%s", kirva::AnsiToWide(error));
        return false;
    }
    CKirvaRunTime::Trace(kSessionTraces, L"AutoMateInternetExplorer new Browser instance %lx iUnknown %lx ",
                         reinterpret_cast<uintptr_t>(m_firstWindow.get()), reinterpret_cast<uintptr_t>(m_engine.get()));
    const std::wstring& start = m_parameters.startUrl;
    if (!start.empty() && start != L"NONE") {
        m_firstWindow->NavigateNoCache(kirva::WideToUtf8(start));
        m_parser->CreateBrowseToNode(start, L"0");
        m_pTable->SetBrowseTo(false);
    }
    return true;
}

// With Chromium: the capture in every page, the trapper's blocker following
// each view's mode, and in a Corvisk recording the navigations heard with
// their post data.
void RecordingSession::SetupBrowserPages()
{
    auto* cdp = dynamic_cast<browser::CdpBrowser*>(m_engine.get());
    if (!cdp)
        return;
    m_captureSink = std::make_unique<CaptureSink>(*this);
    m_capture = std::make_unique<CRecorderCapture>(cdp->browser().client(), *m_captureSink,
                                                   static_cast<unsigned>(m_parameters.options),
                                                   m_parameters.sessionVariables);
    if (!m_ports.selectedText)
        m_ports.selectedText = [cdp](const browser::WindowPtr& window) {
            // Only a selection of the page's text: one inside a control reads as none.
            auto value = cdp->CallInWindow(
                window, "function(){var s=window.getSelection();return s&&s.type==='Range'?String(s):'';}");
            return value && value->is_string() ? kirva::AnsiToWide(value->get<std::string>()) : std::wstring();
        };
    Flags().newTopWindow = [this](const browser::WindowPtr& top) {
        std::string error;
        if (!m_capture->AttachPage(top->SessionId(), &error))
            CKirvaRunTime::Trace(kSessionTraces, L"capture not attached: %s", kirva::AnsiToWide(error));
    };
    Flags().beforeNavigate = [this](const browser::WindowPtr& window) {
        if (!window || !m_capture)
            return false;
        if (!window->IsFrame()) {
            // The page's documents go when the new one comes: their forms are
            // written now, ahead of the click that submitted them.
            const std::string session = window->SessionId();
            m_capture->GeneratePendingScriptOutput(session);
            for (CDomEvents* document : m_capture->Documents(session)) {
                CSIEobject* object = m_pTable ? m_pTable->OfDocument(session, document->key().frame) : nullptr;
                if (object && m_parser)
                    document->WriteForms(*m_parser, object->targetId());
            }
        }
        if (m_capture->ImageTestArmed() && m_capture->PendingImage() >= 0) {
            m_capture->EndImageTest();
            return true;
        }
        return false;
    };
    m_pTable->SetFormWriter([this](CSIEobject& window, bool compare) {
        // The comparing pass is the capture's, when a navigation starts.
        const browser::WindowPtr& browser = window.browser();
        if (compare || !browser || !m_parser)
            return;
        if (CDomEvents* document = m_capture->Document(browser->SessionId(), browser->FrameId()))
            document->WriteForms(*m_parser, window.targetId());
    });
    TrapperLink::Instance().SetModeApplier([this, cdp](const browser::WindowPtr& top, uint8_t mode) {
        const std::string script = TrapperLink::Instance().PageScript(mode);
        if (script.empty())
            return;
        // The next documents of the page start in the mode the view is in now.
        auto it = m_trapperScripts.find(top.get());
        if (it != m_trapperScripts.end())
            cdp->RemovePageScript(top, it->second);
        if (auto id = cdp->AddPageScript(top, "", script))
            m_trapperScripts[top.get()] = *id;
        // The blocker's listener comes first in the next documents: a click
        // it swallows reaches no capture.
        m_capture->RenewPageScript(top->SessionId());
    });
    if (!Flags().corvisk)
        return;
    Flags().navigationsFromNetwork = true;
    cdp->SetNetworkListener([this, cdp](const std::string& session, const std::string& method, const browser::Json& params) {
        if (method != "Network.requestWillBeSent" || params.value("type", "") != "Document" ||
            params.contains("redirectResponse") || !m_pTable)
            return;
        CSIEobject* object = m_pTable->InTable(cdp->WindowOfSession(session));
        if (!object || !object->events())
            return;
        const browser::Json& request = params["request"];
        std::optional<std::string> postData;
        if (request.contains("postData"))
            postData = request.value("postData", "");
        bool cancel = false;
        object->events()->OnBeforeNavigate2(kirva::AnsiToWide(request.value("url", "")), postData, cancel);
        if (cancel)
            object->browser()->Stop();
    });
}

void RecordingSession::OnCaptureNotice(CSIEobject* window, int code, std::unique_ptr<CEventRecord> record)
{
    if (!window || !record)
        return;
    auto element = std::make_unique<CElementRecord>();
    element->tagName = record->tagName;
    element->position = record->position;
    element->id = record->id;
    element->imageSource = record->imageSource;
    element->hash = record->hash;
    element->window = window->browser();
    window->notify(code, NotifyData{std::move(element), nullptr});
}

void RecordingSession::End(int result)
{
    m_endResult = result;
    Changed();
}

void RecordingSession::OnStopRecording()
{
    try {
        if (m_parser) {
            std::wstring text;
            m_parser->SaveXMLFile(&text);
            const HRESULT verified = m_parser->VerifyXML(text);
            CKirvaRunTime::Trace(kSessionTraces, L"verify XML %lx", verified);
            CKirvaRunTime::Trace(kSessionTraces, L"OnStopRecording release was called");
            m_parser.reset();
            TrapperLink::Instance().CloseEvents();
            if (!WriteOutputFile(m_parameters.outputFile, text))
                CKirvaRunTime::Trace(kSessionTraces, L"could not write %s", m_parameters.outputFile);
        }
        StopDialogDetector();
        if (m_pTable) {
            m_pTable->DestroyCollection();
            m_pTable.reset();
        }
    } catch (...) {
        CKirvaRunTime::Warning(0xFFFFFFFF, L"exception thrown in ~CRecorder");
    }
    m_recording = false;
    End(kIdOk);
    if (m_recordingDone)
        m_recordingDone->Set();
}

void RecordingSession::StopDialogDetector()
{
    if (m_detector)
        m_detector->Stop();
    m_detector.reset();
}

void RecordingSession::OnClose()
{
    StopDialogDetector();
    m_recording = false;
    End(kIdCancel);
}

void RecordingSession::OnEnableButtons(bool enable)
{
    m_enabled[IDC_STOP] = enable;
    m_enabled[IDC_HELP] = enable;
    if (!restricted())
        for (int button : kStepButtons)
            m_enabled[button] = enable;
    Changed();
}

void RecordingSession::OnDialogPopped(const std::wstring& text)
{
    CKirvaRunTime::Trace(0x40000000, L"OnDialogPopped %s", text);
    const std::size_t separator = text.find(L';');
    if (separator == std::wstring::npos || separator == 0 || !m_pTable)
        return;
    m_pTable->SetDialogTitle(text.substr(0, separator));
    const std::wstring button = text.substr(separator + 1);
    if (!button.empty())
        m_pTable->SetDialogButton(button);
}

void RecordingSession::OnCommand(int button)
{
    if (!IsEnabled(button))
        return;
    const std::wstring target = CurrentTargetId();
    CSIEobject* window = m_pTable ? m_pTable->FindInIndex(target) : nullptr;
    switch (button) {
    case IDC_STOP:
        OnStopRecording();
        return;
    case IDC_IMAGE:
        if (m_capture)
            m_capture->ArmImageTest();
        return;
    case IDC_HELP:
        if (m_ports.help) {
            const std::wstring folder = kirva::AnsiToWide(kirva::kernel::ProgramFolder());
            if (restricted())
                m_ports.help(folder + L"/VANTRL.hlp", 0x2100F);
            else
                m_ports.help(folder + L"/KirvaCentral.hlp", 0x22004);
        }
        return;
    case IDC_TEXT: {
        std::wstring text;
        if (window && m_ports.selectedText)
            text = m_ports.selectedText(window->browser());
        if (m_ports.stepDialog && m_parser)
            m_ports.stepDialog(button, m_parser.get(), target, text);
        return;
    }
    case IDC_SENTRELS: {
        const std::wstring url = window && window->browser() ? kirva::AnsiToWide(window->browser()->DocumentUrl()) : L"";
        if (m_ports.stepDialog && m_parser)
            m_ports.stepDialog(button, m_parser.get(), target, url);
        return;
    }
    case IDC_DATE:
    case IDC_SLEEP:
        if (m_ports.stepDialog && m_parser)
            m_ports.stepDialog(button, m_parser.get(), target, L"");
        return;
    default:
        return;
    }
}

bool RecordingSession::HandleMessage(const kirva::kernel::ThreadMessage& message)
{
    // A page dialog the user answered goes to the dialog detector; the
    // browser still takes the message.
    const bool reported = ReportAnsweredDialog(message);
    const bool handled = Handle(message);
    if (reported)
        AwaitDialogRecord();
    return handled;
}

// The record comes back through the detector thread. What the browser says
// meanwhile waits for it, so that the click the dialog followed (written
// when its page completes) is not written without it.
void RecordingSession::AwaitDialogRecord()
{
    auto* queue = kirva::kernel::ThreadMessageQueue::Current();
    if (!queue)
        return;
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(kDialogRecordWaitMs);
    std::vector<kirva::kernel::ThreadMessage> held;
    for (;;) {
        kirva::kernel::ThreadMessage message;
        if (queue->PeekMessage(message)) {
            if (message.message == WM_RECORDER_DIALOG_POPPED) {
                Handle(message);
                break;
            }
            held.push_back(std::move(message));
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            break;
        queue->MsgWaitForMultipleObjects({}, static_cast<DWORD>(left));
    }
    // Older than anything still queued: handled now, in their order.
    for (const auto& message : held)
        HandleMessage(message);
}

bool RecordingSession::Handle(const kirva::kernel::ThreadMessage& message)
{
    if (m_capture && m_capture->Dispatch(message))
        return true;
    if (m_engine && m_engine->Dispatch(message))
        return true;
    switch (message.message) {
    case WM_RECORDER_DIALOG_POPPED:
        // The detector thread leaves the table to this thread: the pending click is traced here.
        CKirvaRunTime::Trace(0x20000000, L"dialog detected m_pClickCausingNavigation %d",
                             m_pTable && m_pTable->pendingClick() ? 1 : 0);
        OnDialogPopped(message.text);
        return true;
    case WM_RECORDER_DETECTION_FAILED:
        RecorderMessageBox(message.text, L"Recorder");
        return true;
    case WM_RECORDER_ENABLE_BUTTONS:
        OnEnableButtons(message.wParam != 0);
        return true;
    case WM_RECORDER_VIEW_MODE:
        TrapperLink::Instance().ApplyViewMode(static_cast<uint32_t>(message.wParam),
                                              static_cast<uint8_t>(message.lParam));
        return true;
    default:
        return false;
    }
}

void RecordingSession::PumpMessages()
{
    auto* queue = kirva::kernel::ThreadMessageQueue::Current();
    if (!queue)
        return;
    kirva::kernel::ThreadMessage message;
    while (m_endResult == 0 && queue->PeekMessage(message))
        HandleMessage(message);
}

}  // namespace dralcet::recorder
