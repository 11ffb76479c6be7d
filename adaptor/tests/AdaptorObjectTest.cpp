// The adaptor object against the real engine executable, started through
// activation in a registry and runtime folder of its own per test.
#include "adaptor/RovIvirovi.h"

#include "common/runtime/Registry.h"
#include "common/uri/Uri.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"
#include "testing/HttpTestServer.h"
#include "testing/ComServers.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <thread>

using namespace kirva::com;
using namespace std::chrono_literals;
using kirva::testing::ExitStatus;
using kirva::testing::Spawn;
using kirva::testing::WaitForExit;

namespace {

pid_t EnginePid() { return kirva::testing::LocalServerPid(engine_identity::kClassId); }

struct Notification
{
    INT message;      // -1 for progress details
    CStdStr text;     // the description or the document
    bool operator==(const Notification&) const = default;
};

void PrintTo(const Notification& n, std::ostream* os) { *os << n.message << " \"" << kirva::WideToUtf8(n.text) << '"'; }

class RecordingSubscriber final : public ComObject<NoLateBinding<ISubscriber2>>
{
public:
    HRESULT SentSubscriberEvent(LONG window, INT message, const BSTR& description, LONG lParam2) override
    {
        EXPECT_EQ(window, 0);
        EXPECT_EQ(lParam2, 0);
        m_seen.push_back({message, description});
        m_threads.push_back(std::this_thread::get_id());
        return S_OK;
    }
    HRESULT SentProgressDetails(const BSTR& details) override
    {
        m_seen.push_back({-1, details});
        m_threads.push_back(std::this_thread::get_id());
        return S_OK;
    }
    bool saw(INT message) const
    {
        return std::any_of(m_seen.begin(), m_seen.end(), [&](const Notification& n) { return n.message == message; });
    }
    std::vector<Notification> m_seen;
    std::vector<std::thread::id> m_threads;
};

class Adaptor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        SetCallTimeout(10s);
        SetActivationTimeout(10s);
        ASSERT_EQ(ExitStatus(Spawn({KIRVA_ENGINE_SERVER, "-RegServer"})), 0);
    }

    static HRESULT Create(ComPtr<IRivOdarozu2>& adaptor)
    {
        static const auto factory = MakeComObject<ClassFactory<CRovIvirovi>>();
        return factory->CreateInstance(nullptr, IRivOdarozu2::iid, adaptor.putVoid());
    }

    // Advises a new sink (cookie 1); the connection point goes to *kept when asked.
    static ComPtr<RecordingSubscriber> Advise(const ComPtr<IRivOdarozu2>& adaptor,
                                              ComPtr<IConnectionPoint>* kept = nullptr)
    {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(adaptor.as(container), S_OK);
        EXPECT_EQ(container->FindConnectionPoint(ISubscriber2::iid, point.put()), S_OK);
        auto sink = MakeComObject<RecordingSubscriber>();
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(sink.get(), &cookie), S_OK);
        EXPECT_EQ(cookie, 1u);
        if (kept)
            *kept = point;
        return sink;
    }

    // Delivers events until the sink has seen the message (or 60 s passed).
    static void DeliverUntil(const ComPtr<IRivOdarozu2>& adaptor, const ComPtr<RecordingSubscriber>& sink,
                             INT message)
    {
        ComPtr<IAdaptorEvents> events;
        ASSERT_EQ(adaptor.as(events), S_OK);
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!sink->saw(message) && std::chrono::steady_clock::now() < end) {
            ULONG delivered = 0;
            ASSERT_EQ(events->DeliverEvents(200, &delivered), S_OK);
        }
    }

    kirva::testing::TempHomeForChildren m_home;
};

TEST_F(Adaptor, AnswersItsInterfacesAndDeliversTheEnginesEventsOnTheCallersThread)
{
    kirva::testing::LogCapture log;
    ComPtr<IRivOdarozu2> adaptor;
    ASSERT_EQ(Create(adaptor), S_OK);
    ComPtr<ISite1Manager2> site;
    ComPtr<IFields2> fields;
    ComPtr<IWebSiteModified2> files;
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(adaptor.as(site), S_OK);
    EXPECT_EQ(adaptor.as(fields), S_OK);
    EXPECT_EQ(adaptor.as(files), S_OK);
    EXPECT_EQ(adaptor.as(dispatch), E_NOINTERFACE);
    const auto sink = Advise(adaptor);

    BSTR before;
    ASSERT_EQ(site->GetStartupParams(&before), S_OK);
    CStdStr defaults;
    CStartupParms2().writeText(defaults);
    EXPECT_EQ(before, defaults);

    const std::vector<INT> ids = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 15, 23};
    EXPECT_EQ(adaptor->SetSubscribeList(0, static_cast<LONG>(ids.size()), ids), S_OK);
    INT status = -7;
    EXPECT_EQ(adaptor->GetScanStatus(&status), S_OK);
    EXPECT_EQ(status, 0);

    // The engine's records as the client's thread takes them.
    auto* object = static_cast<CRovIvirovi*>(adaptor.get());
    for (const wchar_t* record :
         {L"<E><C>3</C><D/></E>", L"<E><C>2</C><D>Scan is pausing.</D></E>", L"<E><C>0</C><D>x</D></E>",
          L"<E><C>77</C><D>x</D></E>", L"<E><C>25</C><D>5,index.html,3</D></E>", L"<E><C>6</C><D>a &amp; b</D></E>",
          L"<E><C>28</C><D>&lt;P&gt;&lt;K&gt;3&lt;/K&gt;&lt;/P&gt;</D></E>"})
        object->OnEngineEvent(record);
    const std::vector<Notification> expected = {{1133, L""},
                                                {-1, L"<P><K>2</K><I>3</I><U>index.html</U><S>3</S></P>"},
                                                {1134, L"a & b"},
                                                {-1, L"<P><K>3</K></P>"}};
    EXPECT_EQ(sink->m_seen, expected);
    for (int code : {2, 0, 77})
        EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Received code we can't convert to Vantrel notification (" +
                                                          std::to_wstring(code) + L")"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"FireEvent 6 a & b"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"SentSubscriberEvent "));

    EXPECT_EQ(adaptor->StartScan(L"http://127.0.0.1:1/"), S_OK);
    EXPECT_EQ(adaptor->StopScan(), S_OK);

    // A plain start address changes only the address and what follows from it.
    CStartupParms2 held;
    held.readText(before);
    held.start_URI = L"http://127.0.0.1:1/";
    held.resolveStartLocation();
    CStdStr expectedSettings;
    held.writeText(expectedSettings);
    EXPECT_NE(expectedSettings, CStdStr(before));
    BSTR after;
    ASSERT_EQ(site->GetStartupParams(&after), S_OK);
    EXPECT_EQ(kirva::WideToUtf8(after), kirva::WideToUtf8(expectedSettings));
}

TEST_F(Adaptor, FixedAnswersAndHiddenEngineFailures)
{
    kirva::testing::LogCapture log;
    ComPtr<IRivOdarozu2> adaptor;
    ASSERT_EQ(Create(adaptor), S_OK);
    ComPtr<ISite1Manager2> site;
    ASSERT_EQ(adaptor.as(site), S_OK);

    BSTR text = L"mine";
    INT n = 41;
    double size = 2.5;
    EXPECT_EQ(site->GetSitePropInt(1, &n), E_NOTIMPL);
    EXPECT_EQ(site->fetch_site_properties(nullptr), E_NOTIMPL);
    EXPECT_EQ(site->GetSiteRoot(&text), E_NOTIMPL);
    EXPECT_EQ(site->GetTotalSiteSize(&size), E_NOTIMPL);
    EXPECT_EQ(site->GetHomePage(&text), E_NOTIMPL);
    EXPECT_EQ(site->GetStartTime(1, &text), E_NOTIMPL);
    EXPECT_EQ(site->GetScanDuration(&text), E_NOTIMPL);
    EXPECT_EQ(site->ServerTypeString(&text), E_NOTIMPL);
    EXPECT_EQ(site->GetUserAgent(&n), E_NOTIMPL);
    EXPECT_EQ(site->GetRobotsText(&n, &text), E_NOTIMPL);
    EXPECT_EQ(site->GetSiteString(&text), E_NOTIMPL);
    EXPECT_EQ(site->GetSiteProp(2, &text), E_NOTIMPL);
    EXPECT_EQ(site->GetEndTime(0, &text), E_NOTIMPL);
    EXPECT_EQ(text, L"mine");
    EXPECT_EQ(n, 41);
    EXPECT_EQ(size, 2.5);
    LONG version = 9;
    EXPECT_EQ(site->GetSiteMapVersion(&version), S_OK);
    EXPECT_EQ(version, 0);
    INT stage = 3;
    UINT done = 4, left = 5;
    EXPECT_EQ(site->GetScanInfo(&stage, &done, &left), S_OK);
    EXPECT_EQ(std::tuple(stage, done, left), std::tuple(3, 4u, 5u));
    EXPECT_EQ(adaptor->CanContinueScan(&n), S_OK);
    INT filesDone = 6, filesLeft = 7;
    EXPECT_EQ(adaptor->GetSmartRescanProperties(&filesDone, &filesLeft), S_OK);
    EXPECT_EQ(std::tuple(n, filesDone, filesLeft), std::tuple(41, 6, 7));

    // The engine's refusals that the adaptor passes on, and those it hides.
    EXPECT_EQ(adaptor->StoreSiteMapAsXml(L"/tmp/none.xml"), E_NOTIMPL);
    EXPECT_EQ(site->DoSiteComparison(L"a", L"b", L"t", L"o", L"h"), E_FAIL);  // no site maps there
    {
        // Two files that only begin as site maps: the engine's reason comes through.
        const std::string home = m_home.path();
        std::filesystem::create_directories(home + "/tpl");
        std::filesystem::create_directories(home + "/out");
        for (const char* name : {"/one.xkvt", "/two.xkvt"}) {
            std::ofstream file(home + name, std::ios::binary);
            file << "KIRVA_Data_Store_v100 and not the rest of a site map";
        }
        const CStdStr folder = kirva::AnsiToWide(home);
        EXPECT_EQ(site->DoSiteComparison(folder + L"/one.xkvt", folder + L"/two.xkvt", folder + L"/tpl",
                                         folder + L"/out", L""),
                  HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    }
    std::vector<tagFileViewInfo> children(2);
    EXPECT_EQ(adaptor->GetTreeBranchChildren(L"/dir/", 2, &children), S_FALSE);
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"CRovIvirovi::GetTreeBranchChildren() - GetChildrenOfFolder() for /dir/ has failed"));
    std::vector<tagPageViewInfo> nodes(1);
    INT count = 0;
    EXPECT_EQ(adaptor->GetNodesForURI(1, L"page.html#top", 2, 2, &count, &nodes), S_OK);
    EXPECT_TRUE(nodes.empty());
    tagFileProperties properties;
    properties.m_nStatus = 12;
    EXPECT_EQ(adaptor->GetPropertiesForPath(L"/x", &properties), S_OK);
    EXPECT_EQ(properties.m_nStatus, 12);
}

// Creation and release as the engine sees them: one live engine object, and
// the engine process gone once the last adaptor is released.
TEST_F(Adaptor, SecondAdaptorIsRefusedWhileOneLivesAndReleaseTakesTheEngineDownInOrder)
{
    kirva::testing::LogCapture log;
    ComPtr<IRivOdarozu2> first;
    ASSERT_EQ(Create(first), S_OK);
    const pid_t pid = EnginePid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"pFactory->Release() returned "));
    const LONG locks = ModuleLockCount();

    ComPtr<IRivOdarozu2> second;
    EXPECT_EQ(Create(second), E_PENDING);
    EXPECT_FALSE(second);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Scanner already in use:\n"));
    EXPECT_EQ(ModuleLockCount(), locks) << "the refused adaptor holds nothing";

    log.clear();
    first.reset();
    std::vector<CStdStr> traces;
    for (const auto& r : log.records())
        if (r.category == 0x8000000 && r.level == kirva::log::TRACE)
            traces.push_back(r.text.substr(0, r.text.find(L" returned")));
    EXPECT_EQ(traces, (std::vector<CStdStr>{L"m_pScannerFeedBackObject->release()", L"IFields::release()",
                                            L"IVantrel::release()", L"IKIRVAScriptable::release()"}));
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"Verify failed"));

    ComPtr<IRivOdarozu2> next;
    ASSERT_EQ(Create(next), S_OK);
    const pid_t nextPid = EnginePid();
    next.reset();
    EXPECT_EQ(WaitForExit(nextPid, 10s), 0);
    if (nextPid != pid) {
        EXPECT_EQ(WaitForExit(pid, 10s), 0);
    }
}

// The library as programs reach it: registration, creation by ProgID,
// unloading only while no object lives, and unregistration.
TEST_F(Adaptor, LibraryRegistersCreatesByProgIdAndUnregisters)
{
    ASSERT_EQ(RegisterInprocServer(KIRVA_ADAPTOR_LIBRARY), S_OK);
    const std::wstring classKey = L"CLSID\\{7CDA9D41-D354-426B-8F6D-3211A20F12D6}";
    const std::wstring appId = L"{1F7153E8-13C8-4729-8C3F-F4F823621EE5}";
    const struct
    {
        std::wstring key, name, value;
    } entries[] = {
        {L"adaptor.RovIvirovi", L"", L"RovIvirovi Class"},
        {L"adaptor.RovIvirovi\\CurVer", L"", L"adaptor.RovIvirovi.1"},
        {L"adaptor.RovIvirovi\\CLSID", L"", L"{7CDA9D41-D354-426B-8F6D-3211A20F12D6}"},
        {L"adaptor.RovIvirovi.1", L"", L"RovIvirovi Class"},
        {L"adaptor.RovIvirovi.1\\CLSID", L"", L"{7CDA9D41-D354-426B-8F6D-3211A20F12D6}"},
        {classKey, L"", L"RovIvirovi Class"},
        {classKey, L"AppID", appId},
        {classKey + L"\\ProgID", L"", L"adaptor.RovIvirovi.1"},
        {classKey + L"\\Programmable", L"", L""},
        {classKey + L"\\VersionIndependentProgID", L"", L"adaptor.RovIvirovi"},
        {classKey + L"\\InprocServer32", L"", kirva::AnsiToWide(KIRVA_ADAPTOR_LIBRARY)},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\TypeLib", L"", L"{F3F5992E-085B-4867-9971-401CE8903D9F}"},
        {L"AppID\\" + appId, L"", L"adaptor"},
        {L"AppID\\adaptor.DLL", L"AppID", appId},
    };
    for (const auto& e : entries) {
        CRegistry key(e.key.c_str(), kirva::reg::KEY_READ, kirva::reg::HKEY_CLASSES_ROOT);
        CStdStr value;
        ASSERT_TRUE(key.queryString(e.name.c_str(), value)) << kirva::WideToUtf8(e.key + L" " + e.name);
        EXPECT_EQ(value, e.value) << kirva::WideToUtf8(e.key);
    }

    void* library = ::dlopen(KIRVA_ADAPTOR_LIBRARY, RTLD_NOW);
    ASSERT_NE(library, nullptr);
    const auto canUnload = reinterpret_cast<HRESULT (*)()>(::dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(L"adaptor.RovIvirovi", &clsid), S_OK);
        EXPECT_EQ(clsid, adaptor_identity::kClassId);
        ComPtr<IRivOdarozu2> adaptor;
        ASSERT_EQ(CreateInstance(clsid, CLSCTX_INPROC_SERVER, adaptor), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE);
        EXPECT_EQ(canUnload(), S_FALSE) << "repeated polls change nothing";
        INT status = -7;
        EXPECT_EQ(adaptor->GetScanStatus(&status), S_OK) << "the log still runs after the polls";
        EXPECT_EQ(status, 0);
    }
    // The engine lets go of the adaptor's event sink with a release call of
    // its own, which may arrive just after the adaptor's end.
    HRESULT unload = canUnload();
    for (int i = 0; i < 200 && unload != S_OK; ++i) {
        std::this_thread::sleep_for(50ms);
        unload = canUnload();
    }
    EXPECT_EQ(unload, S_OK);
    ::dlclose(library);

    ASSERT_EQ(RegisterInprocServer(KIRVA_ADAPTOR_LIBRARY, true), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"adaptor.RovIvirovi", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(L"adaptor.RovIvirovi.1", &clsid), CO_E_CLASSSTRING);
    for (const std::wstring& gone : {classKey, std::wstring(L"AppID\\adaptor.DLL"), L"AppID\\" + appId})
        EXPECT_FALSE(kirva::testing::ClassesKeyExists(gone)) << kirva::WideToUtf8(gone);
    for (const wchar_t* kept : {L"AppID", L"CLSID"})
        EXPECT_TRUE(kirva::testing::ClassesKeyExists(kept)) << kirva::WideToUtf8(kept);
}

// A client that loads the registered library scans a small site, receives the
// notifications on its own thread, browses the folder tree down to a page and
// the nodes of the pages, and releases everything, after which the engine
// process has ended.
TEST_F(Adaptor, ClientScansASiteThroughTheRegisteredLibraryAndTheEngineEndsAfterRelease)
{
    using kirva::testing::HttpRequest;
    using kirva::testing::HttpResponse;
    kirva::testing::HttpTestServer server;
    server.handle("/", [](const HttpRequest&) {
        return HttpResponse::text(200, "<html><head><title>Home</title></head><body><a href=\"a.html\">a</a>"
                                       "<a href=\"docs/b.html\">b</a><a href=\"missing.html\">m</a></body></html>");
    });
    server.handle("/a.html", [](const HttpRequest&) {
        return HttpResponse::text(200, "<html><head><title>A</title></head><body><a href=\"/\">home</a></body></html>");
    });
    server.handle("/docs/b.html", [](const HttpRequest&) {
        return HttpResponse::text(200, "<html><head><title>B</title></head><body>b</body></html>");
    });
    const auto url = [&](const char* path) { return CStdStr(kirva::AnsiToWide(server.url(path))); };

    ASSERT_EQ(RegisterInprocServer(KIRVA_ADAPTOR_LIBRARY), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"adaptor.RovIvirovi", &clsid), S_OK);
    ComPtr<IRivOdarozu2> adaptor;
    ASSERT_EQ(CreateInstance(clsid, CLSCTX_INPROC_SERVER, adaptor), S_OK);
    const pid_t pid = EnginePid();
    ASSERT_GT(pid, 0);
    ComPtr<IConnectionPoint> point;
    const auto sink = Advise(adaptor, &point);
    ASSERT_TRUE(point);
    const std::vector<INT> ids = {0, 4, 8, 9, 10, 16, 17, 23};
    ASSERT_EQ(adaptor->SetSubscribeList(0, static_cast<LONG>(ids.size()), ids), S_OK);

    ASSERT_EQ(adaptor->StartScan(url("/")), S_OK);
    DeliverUntil(adaptor, sink, 1133);
    ASSERT_TRUE(sink->saw(1133)) << "no end of scan";
    ASSERT_FALSE(sink->m_seen.empty());
    EXPECT_EQ(sink->m_seen.front().message, 1124);
    EXPECT_EQ(sink->m_seen.back().message, 1133) << "the end comes last";
    const bool progress = std::any_of(sink->m_seen.begin(), sink->m_seen.end(), [](const Notification& n) {
        return n.message == -1 && n.text.substr(0, 3) == L"<P>" && n.text.find(L"<K>") != std::wstring::npos;
    });
    EXPECT_TRUE(progress) << "no progress details";
    for (const auto& id : sink->m_threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_GE(server.requestCount(), 4u);
    INT status = -7;
    EXPECT_EQ(adaptor->GetScanStatus(&status), S_OK);
    EXPECT_EQ(status, 5);

    // The folder tree: the site's host is the one folder at the top; asking
    // for more entries than there are gives S_FALSE and leaves the rest.
    INT children = 0;
    EXPECT_EQ(adaptor->GetNumTreeBranchChildren(L"/", &children), S_OK);
    EXPECT_EQ(children, 1);
    std::vector<tagFileViewInfo> records(1);
    EXPECT_EQ(adaptor->GetTreeBranchChildren(L"/", 1, &records), S_OK);
    EXPECT_EQ(records[0].m_nDirectory, 1);
    EXPECT_EQ(records[0].m_URI.m_URLOriginal, kirva::AnsiToWide(server.authority()));
    const CStdStr host = records[0].m_URI.m_URLFullOriginal;  // a folder's key is its path
    EXPECT_EQ(host, L"/" + kirva::AnsiToWide(server.authority()));
    records.resize(4);
    records[3].m_nFileFlags = 77;
    EXPECT_EQ(adaptor->GetTreeBranchChildren(L"/", 4, &records), S_FALSE);
    EXPECT_EQ(records[3].m_nFileFlags, 77) << "records beyond the list are not touched";

    // Down the tree: the host folder holds the pages and the docs folder,
    // which holds b.html under the page's node key.
    const auto branch = [&](const CStdStr& path) {
        INT n = 0;
        EXPECT_EQ(adaptor->GetNumTreeBranchChildren(path, &n), S_OK) << kirva::WideToUtf8(path);
        std::vector<tagFileViewInfo> entries(static_cast<std::size_t>(n));
        EXPECT_EQ(adaptor->GetTreeBranchChildren(path, n, &entries), S_OK) << kirva::WideToUtf8(path);
        std::map<CStdStr, tagFileViewInfo> byName;
        for (const auto& e : entries)
            byName[e.m_URI.m_URLOriginal] = e;
        return byName;
    };
    const auto top = branch(host);
    ASSERT_TRUE(top.count(L"a.html")) << top.size();
    EXPECT_EQ(top.at(L"a.html").m_nDirectory, 0);
    ASSERT_TRUE(top.count(L"docs"));
    EXPECT_EQ(top.at(L"docs").m_nDirectory, 1);
    const auto docs = branch(top.at(L"docs").m_URI.m_URLFullOriginal);
    ASSERT_EQ(docs.size(), 1u);
    ASSERT_TRUE(docs.count(L"b.html"));
    const CStdStr bKey = docs.at(L"b.html").m_URI.m_URLFullOriginal;
    EXPECT_EQ(bKey, createURIObject(url("/docs/b.html"), L"", true, false, 0)->key());

    // The nodes of the home page (its links; a fragment in the key is
    // dropped) and of a page that links back to it.
    const CStdStr homeKey = createURIObject(url("/"), L"", true, false, 0)->key();
    std::vector<tagPageViewInfo> nodes;
    INT count = 0;
    EXPECT_EQ(adaptor->GetNodesForURI(304, homeKey + L"#top", 2, 2, &count, &nodes), S_OK);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(nodes.size(), 3u);
    std::map<CStdStr, const tagPageViewInfo*> links;
    for (const auto& n : nodes) {
        links[n.m_URI.m_URLFullOriginal] = &n;
        EXPECT_EQ(n.m_Type, 0);
        EXPECT_EQ(n.m_hasActiveContent, 0);
        EXPECT_EQ(n.m_TimesOnPage, 1);
    }
    ASSERT_TRUE(links.count(url("/a.html")) && links.count(url("/docs/b.html")) && links.count(url("/missing.html")));
    EXPECT_EQ(links.at(url("/a.html"))->m_Title, L"A");
    EXPECT_EQ(links.at(url("/docs/b.html"))->m_status, 1);
    EXPECT_EQ(links.at(url("/missing.html"))->m_status, 0) << "the missing page could not be read";
    EXPECT_EQ(adaptor->GetNodesForURI(1, homeKey, 2, 2, &count, &nodes), S_OK);
    ASSERT_EQ(count, 1);  // the page that links to the home page
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].m_URI.m_URLFullOriginal, url("/a.html"));

    // One node, keeping the caller's type.
    tagPageViewInfo page;
    page.m_Type = 5;
    EXPECT_EQ(adaptor->GetIndividualNodeInfo(bKey, &page), S_OK);
    EXPECT_EQ(page.m_URI.m_URLFullOriginal, url("/docs/b.html"));
    EXPECT_EQ(page.m_Title, L"B");
    EXPECT_EQ(page.m_Type, 5);

    // Releasing everything: the sink, the connection point, the adaptor.
    EXPECT_EQ(point->Unadvise(1), S_OK);
    point.reset();
    adaptor.reset();
    EXPECT_EQ(WaitForExit(pid, 20s), 0);
}

}  // namespace
