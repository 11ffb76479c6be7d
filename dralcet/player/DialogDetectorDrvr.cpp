#include "dralcet/player/DialogDetectorDrvr.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/player/HelperLibraries.h"
#include "dralcet/player/PlayBackMain.h"
#include "dralcet/player/ScriptLogger.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/NamedEvent.h"

#include <chrono>
#include <cwchar>

#include <dlfcn.h>

namespace dralcet {
namespace {

using kirva::kernel::ThreadMessage;

std::atomic<int>& HooksInstalled()
{
    static std::atomic<int> hooks{0};
    return hooks;
}

constexpr const wchar_t* kUnexpectedDialogText = L"Playback detected a unexpected dialog titled \"%s\" and %s closed it.";
constexpr const wchar_t* kMissingDialogText = L"Expected a dialog which never appeared so I'm exiting.";
constexpr int kDialogLooks = 30;

}  // namespace

bool DialogHookInstalled() { return HooksInstalled() > 0; }

CDialogDetectorDrvr::~CDialogDetectorDrvr()
{
    if (m_hook)
        Unhook();
    m_stop = true;
    if (m_bridge.joinable())
        m_bridge.join();
    if (m_mailSlot) {
        CKirvaRunTime::Group1Trace(L"Removing m_hMailSlot %lx", static_cast<unsigned long>(1));
        m_mailSlot.reset();
        CKirvaRunTime::Group1Trace(L"Handle closed result is %d", 1);
    }
}

bool CDialogDetectorDrvr::Init()
{
    m_mailSlot = kirva::kernel::DatagramMailslot::Create(dialogdetector::kDialogMailslot, INFINITE);
    if (!m_mailSlot) {
        CKirvaRunTime::Group1Trace(L"CDialogDetectorDrvr::Init() - failed to create mailslot.");
        return false;
    }
    CKirvaRunTime::Group1Trace(L"CDialogDetectorDrvr::Init() - mailslot created %lx", static_cast<unsigned long>(1));
    m_stop = false;
    m_bridge = std::thread([this] { Bridge(); });
    return true;
}

// The library's event is a named one, which the worker's wait cannot hold:
// this thread turns it into the worker's own. The mailslot is looked at too,
// so a record whose event another reader of the same name took is still seen.
void CDialogDetectorDrvr::Bridge()
{
    auto event = kirva::kernel::NamedEvent::Open(dialogdetector::kDialogEvent);
    if (!event)
        event = kirva::kernel::NamedEvent::CreateAutoReset(dialogdetector::kDialogEvent);
    while (!m_stop) {
        if (event)
            event->Wait(50);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (m_mailSlot && m_mailSlot->NextMessageSize())
            m_ready.Set();
    }
}

bool CDialogDetectorDrvr::InstallHook()
{
    std::string path;
    m_library = LoadHelperLibrary(dialogdetector::kLibraryName, path);
    if (!m_library) {
        CKirvaRunTime::Group1Trace(L"Failed to load KirvaIEDD.dll library.");
        return false;
    }
    m_hook = reinterpret_cast<dialogdetector::DetectIEDialogProc>(::dlsym(m_library, dialogdetector::kDetectIEDialog));
    if (!m_hook) {
        CKirvaRunTime::Group1Trace(L"Failed to find DetectIEDialog in KirvaIEDD.dll library.");
        return false;
    }
    ++HooksInstalled();
    CKirvaRunTime::Group1Trace(L"IEDialog detecting enabled");
    return true;
}

bool CDialogDetectorDrvr::Unhook()
{
    if (!m_hook)
        return false;
    m_hook = nullptr;
    --HooksInstalled();
    return true;
}

void CDialogDetectorDrvr::Attach(browser::BrowserEngine& engine)
{
    if (!m_hook)
        return;
    const auto hook = m_hook;
    engine.SetDialogHook([hook](unsigned handle) { hook(handle); });
}

void CDialogDetectorDrvr::ReadUnexpectedDialog(browser::BrowserEngine* engine, const std::wstring& logName)
{
    if (!m_mailSlot)
        return;
    std::vector<std::uint8_t> message;
    bool read = false;
    for (int attempt = 0; attempt < 50 && !read; ++attempt)
        read = m_mailSlot->NextMessageSize() && m_mailSlot->Read(message);
    // More records may wait: each gets its own turn.
    if (m_mailSlot->NextMessageSize())
        m_ready.Set();
    if (!read)
        return;
    const auto handle = dialogdetector::ParsePlayerRecord(message.data(), message.size());
    if (!handle || !engine)
        return;
    // A dialog that a step's expected dialog answered already is gone: nothing to note.
    const auto title = engine->DialogTitle(*handle);
    if (!title)
        return;
    const bool closed = engine->AnswerDialog(*handle, false);
    std::wstring name = logName;
    CScriptLogger log(name, false);
    log.ReOpenLogFile();
    log.WriteXMLComment(kirva::fmt::Wide(kUnexpectedDialogText, kirva::AnsiToWide(*title),
                                         closed ? L"successfully" : L"Failed to"));
    log.CloseLog();
}

void CDialogDetectorDrvr::HandleExpectedDialogEvent(const std::wstring& title, const std::wstring& button,
                                                    kirva::kernel::Event* done, const std::wstring& logName,
                                                    CPlayBackMain* playback, kirva::kernel::ThreadMessageQueue& queue,
                                                    browser::BrowserEngine* engine, const Dispatch& dispatch)
{
    CKirvaRunTime::Group1Trace(L"HandleExpectedDialogEvent");
    const int buttonId = static_cast<int>(std::wcstol(button.c_str(), nullptr, 10));
    const std::string wanted = kirva::WideToUtf8(title);
    const auto find = [&]() -> std::optional<unsigned> { return engine ? engine->FindDialog(wanted) : std::nullopt; };
    using Clock = std::chrono::steady_clock;
    int loop = 0;
    std::optional<unsigned> dialog = find();
    auto lastLook = Clock::now();
    while (!dialog && loop < kDialogLooks) {
        CKirvaRunTime::Group1Trace(L"loop %d dialog=%lx %s", loop, 0ul, title);
        const DWORD result = queue.MsgWaitForMultipleObjects({}, Waits().dialogLookMs);
        if (result == WAIT_OBJECT_0) {
            ThreadMessage message;
            if (queue.PeekMessage(message)) {
                if (message.message == WM_SETCOMPLETIONTEXT_MSG) {
                    if (auto* event = reinterpret_cast<kirva::kernel::Event*>(message.lParam))
                        event->Set();
                    return;
                }
                if (message.message == WM_ENDDIALOGWAIT_MSG) {
                    CKirvaRunTime::Group1Trace(L"HandleExpectedDialogEvent() - interpreter is terminating dialog loop");
                    return;
                }
                dispatch(message);
            }
        } else if (result == WAIT_TIMEOUT) {
            CKirvaRunTime::Group1Trace(L"timeout");
        } else {
            CKirvaRunTime::Group1Trace(L"HandleExpectedDialogEvent() - UnExpected Case???");
        }
        CKirvaRunTime::Group1Trace(L"MsgWaitForMultipleObjectsEx popped %d", static_cast<int>(result));
        dialog = find();
        // A look is one second, however many messages came meanwhile.
        if (Clock::now() - lastLook >= std::chrono::milliseconds(Waits().dialogLookMs)) {
            ++loop;
            lastLook = Clock::now();
        }
    }
    if (dialog) {
        CKirvaRunTime::Group1Trace(L"RunMainWorkerThread() found dialog titled: \"%s\"", title);
        // The buttons a JavaScript dialog has: OK, Cancel, Yes, No.
        const bool control = buttonId == IDOK || buttonId == 2 || buttonId == IDYES || buttonId == 7;
        if (control && engine->AnswerDialog(*dialog, buttonId == IDOK || buttonId == IDYES))
            CKirvaRunTime::Group1Trace(L"Message sent");
        if (done)
            done->Set();
        return;
    }
    std::wstring name = logName;
    CScriptLogger log(name, false);
    log.ReOpenLogFile();
    log.WriteActionTag(kMissingDialogText, false, L"", L"n/a");
    log.WriteXMLTag(L"ScriptResult", L"Failed");
    log.WriteXMLTag(L"/Script");
    log.WriteXMLTag(L"PackageResult", L"Failed");
    log.WriteXMLTag(L"/KIRVALog");
    log.CloseLog();
    if (playback)
        playback->PassInfoToHost(kMissingDialogText, 2);
    if (done)
        done->Set();
}

}  // namespace dralcet
