// The engine object in this process: event delivery to the advised sinks,
// subscriptions, Detach and the refusal of a second live object.
#include "EngineSink.h"

#include "scanner/server/KirvaScanner.h"
#include "scanner/server/ScannerQueue.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace kirva::com;

namespace {

void KeepTheTestProcess(int) {}

// A sink that fails every call after recording it.
class FailingSink final : public ComObject<NoLateBinding<IKIRVAScriptableSink>>
{
public:
    HRESULT OnEvent(const BSTR&) override
    {
        ++calls;
        return E_FAIL;
    }
    int calls = 0;
};

class EngineObject : public ::testing::Test
{
protected:
    // The watchdog of an idle process must not end the test program.
    void SetUp() override { CScannerQueue::setWatchdog(600000, &KeepTheTestProcess); }
    // The table holds each accepted object until its client detaches.
    void TearDown() override
    {
        for (const auto& engine : m_created)
            engine->Detach();
    }

    ComPtr<IKIRVAScriptable> Create(HRESULT expected = S_OK)
    {
        const auto factory = MakeComObject<ClassFactory<CKirvaScanner>>();
        ComPtr<IKIRVAScriptable> engine;
        EXPECT_EQ(factory->CreateInstance(nullptr, IKIRVAScriptable::iid, engine.putVoid()), expected);
        if (engine)
            m_created.push_back(engine);
        return engine;
    }
    static CKirvaScanner& Object(const ComPtr<IKIRVAScriptable>& engine)
    {
        return *static_cast<CKirvaScanner*>(engine.get());
    }
    static ComPtr<IConnectionPoint> Point(const ComPtr<IKIRVAScriptable>& engine)
    {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(engine.as(container), S_OK);
        EXPECT_EQ(container->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put()), S_OK);
        return point;
    }

    kirva::testing::TempHome m_home;
    std::vector<ComPtr<IKIRVAScriptable>> m_created;
};

// A client that lists a million ids, twice, holds no more than the optional
// event ids among them.
TEST_F(EngineObject, SubscriptionsAreBoundedByTheEventIds)
{
    const auto engine = Create();
    ASSERT_TRUE(engine);
    ComPtr<IVantrel> views;
    ASSERT_EQ(engine.as(views), S_OK);
    std::vector<LONG> ids(1000000);
    std::iota(ids.begin(), ids.end(), -500000);
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(views->SetSubscribeList(static_cast<LONG>(ids.size()), ids), S_OK);
    EXPECT_EQ(Object(engine).subscriptions(), (std::vector<LONG>{25, 26, 27, 28, 29, 30}));
}

TEST_F(EngineObject, EventsReachEverySinkAndOptionalOnesOnlyWhenSubscribed)
{
    const auto engine = Create();
    ASSERT_TRUE(engine);
    const auto point = Point(engine);
    const auto first = MakeComObject<EngineSink>();
    const auto second = MakeComObject<EngineSink>();
    DWORD firstCookie = 0, secondCookie = 0;
    ASSERT_EQ(point->Advise(first.get(), &firstCookie), S_OK);
    ASSERT_EQ(point->Advise(second.get(), &secondCookie), S_OK);
    EXPECT_EQ(firstCookie, 1u);
    EXPECT_EQ(secondCookie, 2u);

    ComPtr<IVantrel> views;
    ASSERT_EQ(engine.as(views), S_OK);
    CKirvaScanner& object = Object(engine);
    object.ReportEvent(3, L"a&b<c");
    object.ReportEvent(11, L"");
    object.ReportEvent(27, L"not subscribed");
    EXPECT_EQ(views->SetSubscribeList(2, {27, 27}), S_OK);
    EXPECT_EQ(views->SetSubscribeList(0, {28}), S_OK);      // a count below 1 adds nothing
    EXPECT_EQ(views->SetSubscribeList(1, {29, 30}), S_OK);  // only the first id counts
    object.ReportEvent(27, L"subscribed");
    object.ReportEvent(28, L"never");
    object.ReportEvent(30, L"never");
    object.ReportEvent(29, L"loaded");
    object.ReportEvent(24, L"below the optional ids");

    const std::vector<BSTR> expected = {L"<E><C>2</C><D>a&amp;b&lt;c</D></E>", L"<E><C>5</C><D/></E>",
                                        L"<E><C>27</C><D>subscribed</D></E>", L"<E><C>29</C><D>loaded</D></E>",
                                        L"<E><C>24</C><D>below the optional ids</D></E>"};
    EXPECT_EQ(first->records(), expected);
    EXPECT_EQ(second->records(), expected);

    // Unadvising the first keeps the second's cookie; the next advise reuses position 1.
    ASSERT_EQ(point->Unadvise(firstCookie), S_OK);
    const auto third = MakeComObject<EngineSink>();
    DWORD thirdCookie = 0;
    ASSERT_EQ(point->Advise(third.get(), &thirdCookie), S_OK);
    EXPECT_EQ(thirdCookie, 1u);
    object.ReportEvent(0, L"idle");
    EXPECT_EQ(first->records().size(), expected.size());
    EXPECT_EQ(second->records().back(), L"<E><C>0</C><D>idle</D></E>");
    EXPECT_EQ(third->records(), std::vector<BSTR>{L"<E><C>0</C><D>idle</D></E>"});
    EXPECT_EQ(point->Unadvise(secondCookie), S_OK);
    EXPECT_EQ(point->Unadvise(secondCookie), CONNECT_E_NOCONNECTION);
}

TEST_F(EngineObject, AFailingSinkShowsOnlyWhenItWasCalledLast)
{
    const auto engine = Create();
    ASSERT_TRUE(engine);
    const auto point = Point(engine);
    const auto failing = MakeComObject<FailingSink>();
    const auto working = MakeComObject<EngineSink>();
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(failing.get(), &cookie), S_OK);
    ASSERT_EQ(point->Advise(working.get(), &cookie), S_OK);

    kirva::testing::LogCapture log;
    Object(engine).ReportEvent(2, L"Starting scan");
    EXPECT_EQ(failing->calls, 1);
    EXPECT_EQ(working->records().size(), 1u);
    EXPECT_FALSE(log.containsError(L"FireEvents() failed:"));

    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    Object(engine).ReportEvent(2, L"Starting scan");
    EXPECT_EQ(failing->calls, 2);
    EXPECT_TRUE(log.containsError(L"FireEvents() failed:\nUnspecified error"));
}

TEST_F(EngineObject, AfterDetachEventsAreLostWithTheFailureLogged)
{
    const auto engine = Create();
    ASSERT_TRUE(engine);
    const auto sink = MakeComObject<EngineSink>();
    DWORD cookie = 0;
    ASSERT_EQ(Point(engine)->Advise(sink.get(), &cookie), S_OK);
    EXPECT_EQ(engine->Detach(), S_OK);

    kirva::testing::LogCapture log;
    Object(engine).ReportEvent(2, L"Starting scan");
    EXPECT_TRUE(sink->records().empty());
    EXPECT_TRUE(log.containsError(L"Failed to get sink interface from GIT:\nThe parameter is incorrect."));
    EXPECT_EQ(engine->Detach(), S_OK);  // a second Detach has nothing left to revoke
}

TEST_F(EngineObject, OnlyTheFirstLiveObjectIsAccepted)
{
    auto first = Create();
    ASSERT_TRUE(first);
    const DWORD firstId = CScannerQueue::firstId();
    {
        kirva::testing::LogCapture log;
        EXPECT_FALSE(Create(E_PENDING));
        EXPECT_TRUE(log.contains(kirva::log::WARNING, kirva::fmt::Wide(L"Instance of scanner already exists: %u", firstId)));
    }
    EXPECT_EQ(CScannerQueue::firstId(), firstId);  // the refused object left the queue again
    // Until Detach the table's reference keeps the object alive.
    EXPECT_EQ(first->Detach(), S_OK);
    first.reset();
    m_created.clear();
    EXPECT_EQ(CScannerQueue::firstId(), 0u);
    EXPECT_TRUE(Create());
}

TEST_F(EngineObject, AnswersItsInterfacesAndErrorInfoOnlyForTheDispatchInterface)
{
    const auto engine = Create();
    ASSERT_TRUE(engine);
    ComPtr<IUnknown> unknown, dispatch, scanner;
    ASSERT_EQ(engine->QueryInterface(IID_IUnknown, unknown.putVoid()), S_OK);
    ASSERT_EQ(engine->QueryInterface(IID_IDispatch, dispatch.putVoid()), S_OK);
    ASSERT_EQ(engine->QueryInterface(IKirvaScanner::iid, scanner.putVoid()), S_OK);
    EXPECT_EQ(dispatch.get(), scanner.get());
    ComPtr<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(engine.as(errorInfo), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IKirvaScanner::iid), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IKIRVAScriptable::iid), S_FALSE);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(engine.as(container), S_OK);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IKirvaScanner::iid, point.put()), CONNECT_E_NOCONNECTION);
}

}  // namespace
