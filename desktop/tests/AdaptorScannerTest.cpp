// The document connected through the adaptor's interfaces to a test adaptor
// of this file, registered as the adaptor class of this process.
#include "adaptor/AdaptorInterfaces.h"
#include "desktop/AdaptorScanner.h"
#include "desktop/VantrelDoc.h"
#include "platform/com/Com.h"
#include "platform/com/ConnectionPoint.h"
#include "DesktopTestSupport.h"
#include "testing/AdaptorStubs.h"

namespace kirva::desktop {
namespace {

using kirva::com::ComObject;
using kirva::com::ComPtr;
using testing::DesktopTest;

// What the next test adaptor does, and what the live one was asked.
struct Script
{
    HRESULT construct = S_OK;
    IID refused{};
    HRESULT subscribe = S_OK;
    int status = 3;
    std::vector<INT> subscribed;
    int cancelled = 0;
    std::vector<std::wstring> maps;
};
Script g_script;

class TestAdaptor;
TestAdaptor* g_live = nullptr;

class TestAdaptor final : public ComObject<kirva::testing::ScannerStub, kirva::testing::SiteManagerStub,
                                            kirva::testing::SiteModifiedStub, IConnectionPointContainer>
{
public:
    TestAdaptor() { g_live = this; }
    ~TestAdaptor() override { g_live = nullptr; }
    HRESULT FinalConstruct() { return g_script.construct; }
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == g_script.refused) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, object);
    }
    HRESULT SetSubscribeList(LONG, LONG count, const std::vector<INT>& ids) override
    {
        g_script.subscribed = ids;
        return count == static_cast<LONG>(ids.size()) ? g_script.subscribe : E_INVALIDARG;
    }
    HRESULT CancelSubscription(LONG, LONG) override
    {
        ++g_script.cancelled;
        return S_OK;
    }
    HRESULT GetScanStatus(INT* status) override
    {
        *status = g_script.status;
        return S_OK;
    }
    HRESULT OpenSiteMap(const BSTR& name) override
    {
        g_script.maps.push_back(name);
        return S_OK;
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        return kirva::com::FindConnectionPointIn({&m_events}, iid, point);
    }
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        return kirva::com::EnumConnectionPointsOf({&m_events}, points);
    }
    void Fire(INT message, const BSTR& text)
    {
        for (auto& sink : m_events.sinks<ISubscriber2>())
            sink->SentSubscriberEvent(0, message, text, 0);
    }
    std::size_t SinkCount() const { return m_events.sinks<ISubscriber2>().size(); }

private:
    kirva::com::ConnectionPoint m_events{*this, ISubscriber2::iid};
};

class AdaptorScannerTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        g_script = Script{};
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ComPtr<IClassFactory> factory(new kirva::com::ClassFactory<TestAdaptor>());
        ASSERT_EQ(CoRegisterClassObject(adaptor_identity::kClassId, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
    }
    void TearDown() override
    {
        CoRevokeClassObject(m_cookie);
        CoUninitialize();
        DesktopTest::TearDown();
    }
    DWORD m_cookie = 0;
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    AdaptorScannerFactory adaptors;
};

TEST_F(AdaptorScannerTest, ConnectsSubscribesAndReleasesEverything)
{
    {
        KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
        ASSERT_TRUE(doc.SetupScanner());
        ASSERT_TRUE(doc.IsScannerConnected());
        ASSERT_NE(g_live, nullptr);
        EXPECT_EQ(g_script.subscribed, (std::vector<INT>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 15, 23}));
        EXPECT_EQ(g_live->SinkCount(), 1u);

        poster.queue.clear();
        g_live->Fire(adaptor_identity::kScanPausing, L"Scan paused waiting for Corvisk script to run.");
        ASSERT_EQ(poster.queue.size(), 1u);
        EXPECT_EQ(poster.queue[0].id, 1142u);
        EXPECT_EQ(*poster.queue[0].text, L"Scan paused waiting for Corvisk script to run.");

        doc.UpdateScanStatus();
        EXPECT_EQ(doc.ScanStatus(), 3);
        EXPECT_TRUE(doc.CloseScanner());
        EXPECT_EQ(g_script.cancelled, 19);
        // Every reference went: the adaptor object is gone.
        EXPECT_EQ(g_live, nullptr);
        EXPECT_TRUE(Logged(L"Release done, triggering done event"));
    }
    EXPECT_TRUE(exit.codes.empty());
}

TEST_F(AdaptorScannerTest, CreationAndInterfaceFailures)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::wstring fatal;
        std::vector<int> exits;
    };
    const std::vector<Case> cases = {
        {"busy engine", [] { g_script.construct = E_PENDING; }, L"Failed to setup scanning engine:\n", {1}},
        {"no scanner", [] { g_script.refused = IRivOdarozu2::iid; }, L"Failed to setup scanning engine:\n", {1}},
        {"no site manager", [] { g_script.refused = ISite1Manager2::iid; }, L"No ISite1Manager2: ", {}},
        {"no site modified", [] { g_script.refused = IWebSiteModified2::iid; }, L"No IWebSiteModified: ", {}},
        {"no events", [] { g_script.refused = IConnectionPointContainer::iid; }, L"Failed to advise subscriber.", {1}},
        {"subscribe", [] { g_script.subscribe = E_FAIL; }, L"Failed to subscribe to scanner events", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = Script{};
        c.arrange();
        log.clear();
        testing::RecordingExit ends;
        {
            KVTLDoc doc(DocumentPorts{&box, &ends, &poster, &adaptors});
            doc.SetupScanner();
            EXPECT_FALSE(doc.IsScannerConnected());
            EXPECT_TRUE(log.contains(kirva::log::FATAL, c.fatal));
            EXPECT_EQ(ends.codes, c.exits);
        }
        EXPECT_EQ(g_live, nullptr);
    }
}

}  // namespace
}  // namespace kirva::desktop
