// FTPInfo: the FTP Information and browse dialogs for other programs. The
// dialogs need a display and Qt, both found only when a dialog is asked for.
#include "common/runtime/KirvaRunTime.h"
#include "ftp/FTPFileOps.h"
#include "ftp/FtpBrowse.h"
#include "ftp/FtpDialogEntry.h"
#include "platform/core/TextConv.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace {

bool HaveDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// The dialog library beside the library holding this code; null (traced) when it cannot load.
void* DialogLibrary()
{
    static void* library = [] () -> void* {
        Dl_info self{};
        if (!::dladdr(reinterpret_cast<void*>(&HaveDisplay), &self) || !self.dli_fname)
            return nullptr;
        const std::string path = (std::filesystem::path(self.dli_fname).parent_path() / kFtpDialogLibrary).string();
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            CKirvaRunTime::Trace(1, L"FTPInfo: the dialogs cannot be loaded: %s",
                                 CStdStr(kirva::AnsiToWide(::dlerror())));
        return handle;
    }();
    return library;
}

template <typename Entry>
Entry DialogEntry(const char* name)
{
    if (!HaveDisplay()) {
        CKirvaRunTime::Trace(1, L"FTPInfo: no display, no dialog is shown");
        return nullptr;
    }
    void* library = DialogLibrary();
    return library ? reinterpret_cast<Entry>(::dlsym(library, name)) : nullptr;
}

std::string Narrow(const BSTR* text) { return text ? kirva::WideToAnsi(*text) : std::string(); }

}  // namespace

HRESULT CFTPInfo::ShowBrowseDialog(BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, BSTR* bstrStartingPath)
{
    const auto entry = DialogEntry<FtpBrowseDialogEntry>(kFtpBrowseDialogEntryName);
    if (!entry)
        return S_OK;
    const std::string server = kirva::WideToAnsi(bstrServer), user = kirva::WideToAnsi(bstrUserName),
                      password = kirva::WideToAnsi(bstrPassword);
    std::string path = Narrow(bstrStartingPath);
    CFtpServerBrowseLink link;
    // After Cancel (or a failed connection) the caller's path is left alone.
    if (entry(&link, &server, &user, &password, &path) == 1 && bstrStartingPath)
        *bstrStartingPath = kirva::AnsiToWide(path);
    return S_OK;
}

HRESULT CFTPInfo::SetInitialFtpInfo(BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, BSTR bstrStartingPath)
{
    m_initial = {bstrServer, bstrUserName, bstrPassword, bstrStartingPath};
    return S_OK;
}

HRESULT CFTPInfo::ShowFtpInfoDialog(BSTR* bstrServer, BSTR* bstrUserName, BSTR* bstrPassword, BSTR* bstrStartingPath)
{
    const auto entry = DialogEntry<FtpInfoDialogEntry>(kFtpInfoDialogEntryName);
    if (!entry)
        return 2;  // as after Cancel: nothing changes
    CFtpInfoModel info{Narrow(bstrServer), Narrow(bstrUserName), Narrow(bstrPassword), Narrow(bstrStartingPath)};
    CFtpServerBrowseLink link;
    const int code = entry(&link, &info);
    if (code == 1) {
        for (auto [out, value] : {std::pair{bstrServer, &info.server}, std::pair{bstrUserName, &info.userName},
                                  std::pair{bstrPassword, &info.password}, std::pair{bstrStartingPath, &info.startingPath}})
            if (out)
                *out = kirva::AnsiToWide(*value);
    }
    return code;
}
