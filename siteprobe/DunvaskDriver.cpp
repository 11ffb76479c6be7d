// DunvaskDriver: the program the outside test tool starts for each step of a
// verification point. It makes the one call its verb names on the controller
// object and ends with that call's code.
#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"
#include "siteprobe/DriverCommand.h"
#include "siteprobe/SiteProbeInterfaces.h"

#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <memory>

using namespace kirva::siteprobe;

namespace {

constexpr DWORD kCategory = 32;

// The test tool finds the driver through the path it leaves in its settings.
void RegisterOwnPath()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    kirva::reg::HKEY key = nullptr;
    if (kirva::reg::RegCreateKeyEx(kirva::reg::HKEY_CURRENT_USER,
                                   L"Software\\Tessaro Software\\Tessaro Test\\8\\Tessaro SiteProbe\\Settings",
                                   kirva::reg::KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
        return;
    const std::vector<BYTE> data = kirva::reg::StringData(kirva::AnsiToWide(std::string(self, n)));
    kirva::reg::RegSetValueEx(key, L"AppPath", kirva::reg::REG_SZ, data.data(), data.size());
    kirva::reg::RegCloseKey(key);
}

LONG Call(IAutomateSiteProbe& probe, const DriverCommand& c)
{
    const auto s = [&](std::size_t i) { return BSTR(kirva::AnsiToWide(c.arguments[i])); };
    const auto w = [&](std::size_t i) { return kirva::AnsiToWide(c.arguments[i]); };
    LONG code = 0;
    HRESULT hr = S_OK;
    const wchar_t* failure = nullptr;
    switch (c.verb) {
    case DriverVerb::None:
        break;
    case DriverVerb::Record:
        CKirvaRunTime::Trace(kCategory, L"CDunvaskDriver analyze site record. SiteMap: %s", w(0));
        hr = probe.AnalyzeSiteRecord(s(0), &code);
        failure = L"Calling AnalyzeSiteRecord() has failed.";
        break;
    case DriverVerb::Playback:
        CKirvaRunTime::Trace(kCategory, L"DunvaskDriver Playback Scan Settings: %s , SiteMap: %s", w(0), w(1));
        hr = probe.AnalyzeSitePlayBack(s(0), s(1), BSTR(), &code);
        failure = L"Calling AnalyzeSitePlayBack has failed.";
        break;
    case DriverVerb::Open:
        CKirvaRunTime::Trace(kCategory, L"DunvaskDriver open SiteMap %s", w(0));
        hr = probe.AnalyzeSiteOpen(s(0), &code);
        failure = L"Calling AnalyzeSiteOpen has failed.";
        break;
    case DriverVerb::CompareRecord:
        CKirvaRunTime::Trace(kCategory, L"DunvaskDriver Compare Site Record. Baseline: %s , Compare: %s", w(1), w(0));
        hr = probe.CSRecord(s(1), s(0), &code);
        failure = L"Calling CSRecord() has failed.";
        break;
    case DriverVerb::ComparePlayback:
        CKirvaRunTime::Trace(kCategory,
                             L"DunvaskDriver Compare Site playback Baseline: %s , Compare: %s Compare SiteMap: %s",
                             w(1), w(0), w(2));
        hr = probe.CSPlayBack(s(1), s(0), s(2), BSTR(), &code);
        failure = L"Calling CSPlayBack() failed.";
        break;
    case DriverVerb::CompareOpen:
        CKirvaRunTime::Trace(kCategory, L"DunvaskDriver Compare Site Open. Baseline: %s , Compare: %s", w(0), w(1));
        hr = probe.CSOpen(s(0), s(1), &code);
        failure = L"Calling CSOpen() has failed.";
        break;
    case DriverVerb::WpRecord:
        hr = probe.WebPageRecord(s(0), s(1), &code);
        break;
    case DriverVerb::WpPlayback:
        hr = probe.WebPagePlayBack(s(0), s(1), &code);
        break;
    case DriverVerb::WpOpen:
        hr = probe.WebPageOpen(s(0), &code);
        break;
    }
    if (FAILED(hr) && failure)
        CKirvaRunTime::Error(L"%s", std::wstring(failure));
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\DunvaskDriver", L"desktop");
    RegisterOwnPath();
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? " " : "") + std::string(argv[i]);
    CKirvaRunTime::Trace(kCategory, L"CDunvaskDriver() command line: %s", kirva::AnsiToWide(line));
    const DriverCommand command = ParseDriverCommand(std::vector<std::string>(argv + 1, argv + argc));

    // The record steps show the settings editor: with a display the program has windows to show.
    std::unique_ptr<QApplication> windows;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value && !windows)
            windows = std::make_unique<QApplication>(argc, argv);

    LONG code = 0;
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        CLSID clsid{};
        kirva::com::ComPtr<IAutomateSiteProbe> probe;
        if (command.verb != DriverVerb::None &&
            SUCCEEDED(CLSIDFromProgID(siteprobe_identity::kVersionIndependentProgId, &clsid)) &&
            SUCCEEDED(kirva::com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, probe)))
            code = Call(*probe, command);
        probe.reset();
        CoUninitialize();
    }
    CKirvaRunTime::Trace(kCategory, L"Exiting with error code: %d", static_cast<int>(code));
    CKirvaRunTime::StopRuntime();
    return static_cast<int>(code);
}
