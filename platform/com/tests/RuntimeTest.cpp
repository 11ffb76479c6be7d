#include "RecordingSink.h"
#include "TestObject.h"

#include "platform/com/Com.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/InprocServer.h"
#include "platform/com/Registration.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

using namespace kirva::com;

namespace {

// The library's own answer, asked through a handle of our own.
HRESULT CanUnloadNow(const std::string& library)
{
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    const HRESULT hr = canUnload ? canUnload() : E_FAIL;
    ::dlclose(handle);
    return hr;
}

TEST(Guid, TextFormsRoundTrip)
{
    constexpr GUID g = GuidLiteral("{58ade2bc-4745-4a0c-9D03-43604E186683}");
    EXPECT_EQ(GuidToString(g), L"{58ADE2BC-4745-4A0C-9D03-43604E186683}");
    EXPECT_EQ(GuidFromString(L"{58ADE2BC-4745-4a0c-9D03-43604E186683}"), g);
    for (const wchar_t* bad : {L"", L"58ADE2BC-4745-4A0C-9D03-43604E186683", L"{58ADE2BC-4745-4A0C-9D03-43604E18668G}",
                               L"{58ADE2BC-4745-4A0C-9D0343604E186683-}"})
        EXPECT_FALSE(GuidFromString(bad)) << bad;
}

TEST(ServerCommandLine, RegistrationWordsAfterDashOrSlash)
{
    struct Case
    {
        const wchar_t* line;
        ServerCommand expected;
    };
    const Case cases[] = {
        {L"/opt/kirva/bin/server -RegServer", ServerCommand::Register},
        {L"server /regserver", ServerCommand::Register},
        {L"server /REGSERVER", ServerCommand::Register},
        {L"server -UnRegServer", ServerCommand::Unregister},
        {L"server /RegServerX", ServerCommand::Run},
        {L"server -UnregServer /RegServer", ServerCommand::Unregister},
        {L"/usr/lib/RegServer/server-x", ServerCommand::Run},
        {L"server\t/RegServer\t", ServerCommand::Register},
        {L"server RegServer", ServerCommand::Run},
        {L"server -Embedding", ServerCommand::Run},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseServerCommandLine(c.line), c.expected) << c.line;
}

// Stands for a connection where no interface reference may be read.
class NoInterfaces final : public wire::Context
{
public:
    void writeInterface(wire::Writer&, IUnknown*, REFIID) override { ADD_FAILURE(); }
    void readInterface(wire::Reader&, REFIID, void**) override { throw wire::WireError("an item was read"); }
};

// A connection takes at least 5 bytes (a reference and a cookie): 1 Mi of
// them cannot be in 4 MiB, and none is made.
TEST(Wire, CountsAreCheckedAgainstTheLeastAnItemTakes)
{
    EXPECT_EQ(wire::MinWireSize<CONNECTDATA>(), 5u);
    EXPECT_EQ(wire::MinWireSize<TestRecord>(), 4u + 4 + 8 + 1 + 4 + 4 + 12);
    std::string bytes(4, '\0');
    const std::uint32_t count = 1u << 20;
    std::memcpy(bytes.data(), &count, sizeof count);
    bytes.append(4u << 20, '\0');
    wire::Reader r(bytes.data(), bytes.size());
    NoInterfaces context;
    SafeArray<CONNECTDATA> items;
    try {
        wire::Get(r, context, items);
        ADD_FAILURE() << "read " << items.size() << " connections";
    } catch (const wire::WireError& e) {
        EXPECT_STREQ(e.what(), "count beyond the data");
    }
}

TEST(ConnectionPoint, CookiesArePositionsAndFreedOnesAreReused)
{
    const auto object = MakeComObject<CTestObject>();
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(object->FindConnectionPoint(ITestSink::iid, point.put()), S_OK);
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(object->FindConnectionPoint(ITestServer::iid, none.put()), CONNECT_E_NOCONNECTION);

    const auto a = MakeComObject<RecordingSink>(), b = MakeComObject<RecordingSink>();
    DWORD first = 0, second = 0, again = 0;
    ASSERT_EQ(point->Advise(a.get(), &first), S_OK);
    ASSERT_EQ(point->Advise(b.get(), &second), S_OK);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(point->Unadvise(first), S_OK);
    EXPECT_EQ(point->Unadvise(first), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(7), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(point->Advise(a.get(), &again), S_OK);
    EXPECT_EQ(again, 1u);

    DWORD refused = 5;
    EXPECT_EQ(point->Advise(static_cast<ITestServer*>(object.get()), &refused), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(point->Advise(nullptr, &refused), E_POINTER);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.put()), S_OK);
    SafeArray<CONNECTDATA> items;
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(5, &items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(items[0].dwCookie, 1u);
    EXPECT_EQ(items[1].dwCookie, 2u);

    EXPECT_EQ(object->FireFromThreads(2, 3), S_OK);
    LONG holders = 5;
    EXPECT_EQ(object->CountConnections(&holders), S_OK);
    EXPECT_EQ(holders, 0);  // no other process holds it
    EXPECT_EQ(a->events().size(), 6u);
    EXPECT_EQ(b->events().size(), 6u);
}

TEST(GlobalInterfaceTable, InterfacesComeBackByCookieUntilRevoked)
{
    ComPtr<IGlobalInterfaceTable> git;
    ASSERT_EQ(CreateInstance(CLSID_StdGlobalInterfaceTable, CLSCTX_INPROC_SERVER, git), S_OK);
    const auto object = MakeComObject<CTestObject>();
    DWORD cookie = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(static_cast<ITestServer*>(object.get()), ITestServer::iid, &cookie), S_OK);
    ComPtr<ITestServer> back;
    ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, ITestServer::iid, back.putVoid()), S_OK);
    EXPECT_EQ(back.get(), static_cast<ITestServer*>(object.get()));
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, ITestServer::iid, back.putVoid()), E_INVALIDARG);
    EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
}

TEST(InprocServer, RegisteredLibraryIsCreatedByProgIdAndFreedWhenIdle)
{
    kirva::testing::TempHome home;
    const std::string library = KIRVA_TEST_INPROC_SERVER;
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"KirvaTest.Inproc", &clsid), CO_E_CLASSSTRING);
    ASSERT_EQ(RegisterInprocServer(library), S_OK);
    ASSERT_EQ(CLSIDFromProgID(L"KirvaTest.Inproc", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestInproc);
    ASSERT_EQ(CLSIDFromProgID(L"KirvaTest.Inproc.1", &clsid), S_OK);
    std::wstring progId;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestInproc, &progId), S_OK);
    EXPECT_EQ(progId, L"KirvaTest.Inproc.1");

    {
        ComPtr<ITestServer> object;
        ASSERT_EQ(CreateInstance(clsid, CLSCTX_INPROC_SERVER, object), S_OK);
        LONG sum = 0;
        EXPECT_EQ(object->Add(2, 3, &sum), S_OK);
        EXPECT_EQ(sum, 5);
        ComPtr<ITestServer> local;
        EXPECT_EQ(CreateInstance(clsid, CLSCTX_LOCAL_SERVER, local), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(CanUnloadNow(library), S_FALSE);
        CoFreeUnusedLibraries();  // the object keeps the library
        EXPECT_EQ(object->Add(1, 1, &sum), S_OK);
    }
    EXPECT_EQ(CanUnloadNow(library), S_OK);
    CoFreeUnusedLibraries();
    ComPtr<ITestServer> reloaded;
    EXPECT_EQ(CreateInstance(clsid, CLSCTX_INPROC_SERVER, reloaded), S_OK);
    reloaded.reset();

    ASSERT_EQ(RegisterInprocServer(library, true), S_OK);
    ComPtr<ITestServer> gone;
    EXPECT_EQ(CreateInstance(CLSID_TestInproc, CLSCTX_INPROC_SERVER, gone), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CLSIDFromProgID(L"KirvaTest.Inproc", &clsid), CO_E_CLASSSTRING);
    CoFreeUnusedLibraries();
}

TEST(Activation, UnknownClassAndMissingLibrary)
{
    kirva::testing::TempHome home;
    ComPtr<ITestServer> object;
    EXPECT_EQ(CreateInstance(CLSID_TestLocal, CLSCTX_ALL, object), REGDB_E_CLASSNOTREG);
    ClassRegistration broken{CLSID_TestInproc, L"x", L"", L"", L"/nonexistent/lib.so", false, L"", {}, {}};
    ASSERT_EQ(RegisterClassEntries(broken), S_OK);
    EXPECT_EQ(CreateInstance(CLSID_TestInproc, CLSCTX_INPROC_SERVER, object), CO_E_DLLNOTFOUND);
    broken.serverPath = L"/nonexistent/server";
    broken.localServer = true;
    ASSERT_EQ(RegisterClassEntries(broken), S_OK);
    EXPECT_EQ(CreateInstance(CLSID_TestInproc, CLSCTX_INPROC_SERVER, object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CreateInstance(CLSID_TestInproc, CLSCTX_LOCAL_SERVER, object), CO_E_SERVER_EXEC_FAILURE);
}

}  // namespace
