#include "dralcet/recorder/TrapperHost.h"

#include "dralcet/recorder/RecorderMessages.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/kernel/Folders.h"

#include <cstring>
#include <dlfcn.h>

namespace dralcet::recorder {

struct TrapperHostCalls
{
    static void* OpenEvent(const char* name)
    {
        TrapperLink& link = TrapperLink::Instance();
        std::lock_guard guard(link.m_lock);
        if (std::strcmp(name, kTrapperEventName) == 0)
            return link.m_trapper.get();
        if (std::strcmp(name, kTrapperBufferFreeName) == 0)
            return link.m_bufferFree.get();
        return nullptr;
    }
    static void SetEvent(void* event) { static_cast<kirva::kernel::Event*>(event)->Set(); }
    static int WaitEvent(void* event, uint32_t timeoutMs)
    {
        return static_cast<kirva::kernel::Event*>(event)->Wait(timeoutMs) == WAIT_OBJECT_0 ? 0 : 1;
    }
    static void EnumChildWindows(uint32_t main, void (*found)(uint32_t, const char*, void*), void* context)
    {
        // A browser window holds its tab strip and its page view.
        if (!TrapperLink::Instance().Known(main))
            return;
        found(main + 1, kTrapperViewClass, context);
    }
    static void ViewMode(uint32_t view, uint8_t mode)
    {
        TrapperLink& link = TrapperLink::Instance();
        DWORD thread = 0;
        {
            std::lock_guard guard(link.m_lock);
            thread = link.m_uiThread;
        }
        // The trapper thread never waits for the page: the user-interface
        // thread may be waiting for the trapper.
        kirva::kernel::PostThreadMessage(thread, WM_RECORDER_VIEW_MODE, view, mode);
    }
};

namespace {
// The events live as long as the library's thread may wait on them.
const KirvaTrapperHost kHost{&TrapperHostCalls::OpenEvent, &TrapperHostCalls::SetEvent, &TrapperHostCalls::WaitEvent,
                             &TrapperHostCalls::EnumChildWindows, &TrapperHostCalls::ViewMode};
}  // namespace

TrapperLink& TrapperLink::Instance()
{
    static TrapperLink* link = new TrapperLink;
    return *link;
}

std::string TrapperLink::LibraryPath() const
{
    if (!m_libraryPath.empty())
        return m_libraryPath;
    const std::string folder = kirva::kernel::ProgramFolder();
    return folder.empty() ? std::string("KIRVAIEMT.so") : folder + "/KIRVAIEMT.so";
}

MsgTrapperRequest* TrapperLink::Load()
{
    if (m_request)
        return m_request;
    if (!m_library) {
        m_library = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_library) {
            CKirvaRunTime::Trace(4, L"could not load %s", ::dlerror());
            return nullptr;
        }
    }
    auto start = reinterpret_cast<MsgTrapperRequest* (*)(const KirvaTrapperHost*)>(::dlsym(m_library, "KirvaTrapperStart"));
    m_pageScript = reinterpret_cast<const char* (*)(uint8_t)>(::dlsym(m_library, "KirvaTrapperPageScript"));
    if (!start || !m_pageScript)
        return nullptr;
    m_request = start(&kHost);
    return m_request;
}

void TrapperLink::CreateEvents()
{
    std::lock_guard guard(m_lock);
    // A library thread started earlier keeps the events it opened.
    if (!m_trapper)
        m_trapper = std::make_shared<kirva::kernel::Event>(false);
    if (!m_bufferFree)
        m_bufferFree = std::make_shared<kirva::kernel::Event>(false);
    m_trapper->Reset();
    m_bufferFree->Reset();
}

void TrapperLink::CloseEvents()
{
    // The library's thread keeps waiting on its event: it stays, unset.
}

uint32_t TrapperLink::HandleOf(const browser::WindowPtr& top)
{
    std::lock_guard guard(m_lock);
    for (auto& [handle, window] : m_windows)
        if (window.lock() == top)
            return handle;
    const uint32_t handle = m_nextHandle;
    m_nextHandle += 2;
    m_windows[handle] = top;
    return handle;
}

bool TrapperLink::Known(uint32_t mainWindow)
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(mainWindow);
    return it != m_windows.end() && !it->second.expired();
}

browser::WindowPtr TrapperLink::WindowOfView(uint32_t view)
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(view - 1);
    return it == m_windows.end() ? nullptr : it->second.lock();
}

void TrapperLink::ApplyViewMode(uint32_t view, uint8_t mode)
{
    auto window = WindowOfView(view);
    if (window && m_applier)
        m_applier(window, mode);
}

std::string TrapperLink::PageScript(uint8_t mode) const { return m_pageScript ? m_pageScript(mode) : std::string(); }

}  // namespace dralcet::recorder
