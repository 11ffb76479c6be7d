// Facts about the machine for the log and the browser identification texts.
#include "common/runtime/KirvaRunTime.h"

#include "common/runtime/QCRReg.h"
#include "common/runtime/RunTimeState.h"
#include "platform/core/TextConv.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cwchar>

namespace kirva::runtime {

void InitVersionInfo()
{
    auto& s = State();
    s.windowsVersion.reset();
    const CStdStr record = QCRReg(s.runtimeKey).GetWindowsVersion();
    WindowsVersion v;
    if (!record.empty() && std::swscanf(record.c_str(), L"%u %u %u", &v.platformId, &v.major, &v.minor) == 3)
        s.windowsVersion = v;
}

}  // namespace kirva::runtime

using kirva::runtime::State;

CStdStr CKirvaRunTime::WindowsVersionString(DWORD platformId, DWORD major, DWORD minor)
{
    constexpr DWORD kPlatformNT = 2;
    const bool nt = platformId == kPlatformNT;
    CStdStr text = nt ? L"Windows NT " : L"Windows ";
    if (major == 4) {
        if (minor == 0)
            text += nt ? L"4" : L"95";
        else if (minor == 10)
            text += L"98";
        else if (minor == 90)
            text += L"Me";
        return text;
    }
    text += kirva::fmt::Wide(L"%u", major);
    if (minor != 0)
        text += kirva::fmt::Wide(L".%u", minor);
    if (major == 5 && minor == 1)
        text += L"; .NET";
    return text;
}

CStdStr CKirvaRunTime::GetOSVersionString()
{
    if (const auto& v = State().windowsVersion)
        return WindowsVersionString(v->platformId, v->major, v->minor);
    utsname name{};
    if (::uname(&name) != 0)
        return L"Linux";
    return CStdStr(name.sysname) + L" " + CStdStr(name.machine);
}

CStdStr CKirvaRunTime::GetComputerInfo()
{
    auto& s = State();
    std::lock_guard lock(s.computerLock);
    if (s.computerName.empty()) {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0 && host[0])
            s.computerName = kirva::AnsiToWide(host);
    }
    return s.computerName.empty() ? CStdStr(L"Unknown") : s.computerName;
}

long long CKirvaRunTime::GetMemoryStatus()
{
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize < 0) {
        Error(L"win32 call GlobalMemoryStatusEx failed. Space not available.");
        return -1;
    }
    return static_cast<long long>(pages) * pageSize;
}

long long CKirvaRunTime::GetFreeDiskSpace()
{
    struct statvfs fs{};
    const std::string folder = kirva::WideToUtf8(ModuleFolder().empty() ? CStdStr(L".") : ModuleFolder());
    if (::statvfs(folder.c_str(), &fs) != 0) {
        Error(L"win32 call GetDiskFreeSpaceEx failed. Space not available.");
        return -1;
    }
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}
