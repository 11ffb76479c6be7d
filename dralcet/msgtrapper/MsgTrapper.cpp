#include "dralcet/msgtrapper/MsgTrapper.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr DWORD kTrapperTraces = 0x40000000;

// One record per attach, kept for the process's life: the window thread may
// read a record while the trapper thread appends the next (a deque keeps
// their addresses).
struct TrappedWindow
{
    uint32_t mainWindow = 0;
    uint32_t view = 0;
    bool subclassed = false;
    uint8_t mode = 0;
};

std::mutex g_lock;
std::deque<TrappedWindow> g_windows;
MsgTrapperRequest g_request{};
const KirvaTrapperHost* g_host = nullptr;
std::once_flag g_started;
bool g_running = false;

void FoundChild(uint32_t window, const char* className, void* context)
{
    CKirvaRunTime::Trace(kTrapperTraces, L"IEnumChildProc %s", kirva::AnsiToWide(className ? className : ""));
    if (className && std::strcmp(className, kTrapperViewClass) == 0)
        static_cast<TrappedWindow*>(context)->view = window;
}

void Subclass(TrappedWindow& record)
{
    g_host->enumChildWindows(record.mainWindow, &FoundChild, &record);
    if (!record.view) {
        CKirvaRunTime::Trace(kTrapperTraces, L"could not find Internet Explorer_Server window ");
        return;
    }
    record.subclassed = true;
    CKirvaRunTime::Trace(kTrapperTraces, L"SetWindowLongPtr for window %lx IE proc %lx", record.view, 0);
    // A freshly attached view blocks clicks until the first enable.
    g_host->viewMode(record.view, record.mode);
}

void TrapperThread(void* trapperEvent, void* bufferFree)
{
    CKirvaRunTime::Trace(kTrapperTraces, L"start IeMsgTrapping create memory mapped file");
    CKirvaRunTime::Trace(kTrapperTraces, L"GrabIEThread thread started %d", 0);
    for (;;) {
        g_host->waitEvent(trapperEvent, 0xFFFFFFFF);
        CKirvaRunTime::Trace(kTrapperTraces, L"TrapIEThread signalled");
        MsgTrapperRequest request;
        {
            std::lock_guard guard(g_lock);
            request = g_request;
        }
        CKirvaRunTime::Trace(kTrapperTraces, L"event signalled window %lx %d ", request.mainWindow,
                             static_cast<int>(request.command));
        if (request.command == kTrapperAttach) {
            TrappedWindow* record = nullptr;
            {
                std::lock_guard guard(g_lock);
                record = &g_windows.emplace_back();
                record->mainWindow = request.mainWindow;
            }
            Subclass(*record);
            CKirvaRunTime::Trace(kTrapperTraces, L"setting event hFreeBufferEvent &lx");
            g_host->setEvent(bufferFree);
        } else if (request.command == kTrapperEnable || request.command == kTrapperDisable) {
            TrappedWindow* found = nullptr;
            {
                std::lock_guard guard(g_lock);
                for (TrappedWindow& record : g_windows)
                    if (record.mainWindow == request.mainWindow) {
                        found = &record;
                        break;
                    }
                if (found)
                    found->mode = request.command;
            }
            if (!found) {
                CKirvaRunTime::Trace(kTrapperTraces, L"failed to find window %lx ", request.mainWindow);
                continue;
            }
            CKirvaRunTime::Trace(kTrapperTraces,
                                 request.command == kTrapperDisable ? L"disablingfor main window %lx  "
                                                                    : L"enabling main window %lx  ",
                                 request.mainWindow);
            if (found->subclassed)
                g_host->viewMode(found->view, request.command);
        }
    }
}

// The script is the trapper procedure of the page: modes 0 and 2 swallow the
// clicks before any handler of the page sees them (it is the first listener
// of the window's capture phase), mode 2 also shows the wait cursor.
constexpr const char* kPageScript = R"JS((function(initial){
  if (window.__kirvaTrapper) { window.__kirvaTrapper.setMode(initial); return; }
  var mode = initial, style = null;
  function swallow(e) { if (mode === 1) return; e.preventDefault(); e.stopImmediatePropagation(); }
  ['mousedown','mouseup','click','dblclick','auxclick','contextmenu'].forEach(function(type) {
    window.addEventListener(type, swallow, true);
  });
  function cursor() {
    var root = document.documentElement;
    if (mode === 2 && root) {
      if (!style) { style = document.createElement('style'); style.textContent = '*{cursor:wait !important}'; }
      if (!style.isConnected) root.appendChild(style);
    } else if (style && style.isConnected) {
      style.remove();
    }
  }
  window.__kirvaTrapper = { setMode: function(m) { mode = m; cursor(); }, mode: function() { return mode; } };
  document.addEventListener('DOMContentLoaded', cursor);
  cursor();
})(%d);)JS";

std::string g_script;

}  // namespace

// The class the library carries its name with; used by loading the library.
class __attribute__((visibility("default"))) CIEMsgTrapper
{
public:
    CIEMsgTrapper& operator=(const CIEMsgTrapper&);
};
CIEMsgTrapper& CIEMsgTrapper::operator=(const CIEMsgTrapper&) { return *this; }

__attribute__((constructor)) static void TrapperLoaded()
{
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\IEMsgTrapperDLL", L"desktop");
}

extern "C" __attribute__((visibility("default"))) MsgTrapperRequest* KirvaTrapperStart(const KirvaTrapperHost* host)
{
    std::call_once(g_started, [host] {
        if (!host || !host->openEvent || !host->setEvent || !host->waitEvent || !host->enumChildWindows ||
            !host->viewMode)
            return;
        void* trapper = host->openEvent(kTrapperEventName);
        void* bufferFree = host->openEvent(kTrapperBufferFreeName);
        if (!trapper || !bufferFree)
            return;
        g_host = host;
        g_running = true;
        // It runs until the process ends, as the browser's window does.
        std::thread(&TrapperThread, trapper, bufferFree).detach();
    });
    return g_running ? &g_request : nullptr;
}

extern "C" __attribute__((visibility("default"))) const char* KirvaTrapperPageScript(uint8_t mode)
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    g_script = kPageScript;
    const std::size_t at = g_script.rfind("%d");
    g_script.replace(at, 2, std::to_string(static_cast<int>(mode)));
    return g_script.c_str();
}
