// The main function of a test's local server: registers or unregisters the
// class as its command line says, otherwise serves it from this executable
// until its last object is gone.
#pragma once

#include "platform/com/Com.h"
#include "platform/com/Registration.h"
#include "platform/com/ServerModule.h"
#include "platform/core/TextConv.h"

#include <filesystem>

namespace kirva::testing {

// Exit code 0, or 1 when registration or serving failed.
template <class Object>
int ServeLocalClass(int argc, char** argv, REFCLSID clsid, const wchar_t* description, const wchar_t* progId,
                    const wchar_t* versionIndependentProgId)
{
    using namespace kirva::com;
    std::error_code ec;
    const ClassRegistration registration{clsid,
                                         description,
                                         progId,
                                         versionIndependentProgId,
                                         kirva::AnsiToWide(std::filesystem::canonical("/proc/self/exe", ec).string()),
                                         true,
                                         {},
                                         {},
                                         {}};
    switch (ParseServerCommandLine(JoinCommandLine(argc, argv))) {
    case ServerCommand::Register:
        return FAILED(RegisterClassEntries(registration)) ? 1 : 0;
    case ServerCommand::Unregister:
        return FAILED(UnregisterClassEntries(registration)) ? 1 : 0;
    case ServerCommand::Run:
        break;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CComServerModule module;
    const auto factory = MakeComObject<ClassFactory<Object>>();
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(clsid, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED,
                                     &cookie)) ||
        FAILED(CoResumeClassObjects()))
        return 1;
    module.RunMessageLoop();
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}

}  // namespace kirva::testing
