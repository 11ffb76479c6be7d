#include "desktop/DlgProgress.h"

#include "common/runtime/KirvaRunTime.h"

#include <mutex>

namespace kirva::desktop {

namespace {
std::mutex g_lock;
std::unique_ptr<CDlgProgress> g_dialog;
bool g_inUse = false;
ProgressWindowHooks g_hooks;
}  // namespace

void SetProgressWindowHooks(ProgressWindowHooks hooks)
{
    std::lock_guard lock(g_lock);
    g_hooks = std::move(hooks);
}

CDlgProgress* GetProgressDialog()
{
    std::lock_guard lock(g_lock);
    if (g_inUse)
        return nullptr;
    try {
        if (!g_dialog) {
            g_dialog = std::make_unique<CDlgProgress>();
            if (g_hooks.create)
                g_hooks.create(*g_dialog);
        }
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception in GetProgressDialog().");
        g_dialog.reset();
        return nullptr;
    }
    g_inUse = true;
    return g_dialog.get();
}

void DestroyProgressDialog(CDlgProgress*& holder)
{
    std::lock_guard lock(g_lock);
    if (g_dialog && g_hooks.destroy)
        g_hooks.destroy(*g_dialog);
    g_dialog.reset();
    holder = nullptr;
    g_inUse = false;
}

}  // namespace kirva::desktop
