// The test local server: registers itself from its command line, otherwise
// serves CLSID_TestLocal until its last object is gone.
#include "TestObject.h"

#include "platform/com/Registration.h"
#include "platform/com/ServerModule.h"
#include "platform/core/TextConv.h"

#include <filesystem>

int main(int argc, char** argv)
{
    using namespace kirva::com;
    std::error_code ec;
    const ClassRegistration registration{CLSID_TestLocal,
                                         L"KirvaTest LocalServer Class",
                                         L"KirvaTest.LocalServer.1",
                                         L"KirvaTest.LocalServer",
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
    const auto factory = MakeComObject<ClassFactory<CTestObject>>();
    DWORD cookie = 0;
    if (FAILED(CoRegisterClassObject(CLSID_TestLocal, factory.get(), CLSCTX_LOCAL_SERVER,
                                     REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie)) ||
        FAILED(CoResumeClassObjects()))
        return 1;
    module.RunMessageLoop();
    CoRevokeClassObject(cookie);
    CoUninitialize();
    return 0;
}
