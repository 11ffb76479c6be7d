// The adaptor against an engine of the test's own, registered as the engine
// class in this process: the engine answers the test chooses, and what the
// adaptor asks of it.
#include "adaptor/RovIvirovi.h"

#include "platform/com/Com.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <deque>

using namespace kirva::com;

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KIRVA_TEST_NOT_SERVED(name, params, args) \
    HRESULT name params override { return E_NOTIMPL; }

// Every engine operation refused; the fake below answers what the tests use.
class RefusingEngine : public ComObject<NoLateBinding<IKIRVAScriptable>, IVantrel, IFields2, IConnectionPointContainer>
{
public:
    KIRVA_IKIRVASCRIPTABLE(KIRVA_TEST_NOT_SERVED)
    KIRVA_IVANTREL(KIRVA_TEST_NOT_SERVED)
    KIRVA_IFIELDS2(KIRVA_TEST_NOT_SERVED)
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override
    {
        return EnumConnectionPointsOf({&m_point}, points);
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        return FindConnectionPointIn({&m_point}, iid, point);
    }

protected:
    ConnectionPoint m_point{*this, IKIRVAScriptableSink::iid};
};
#undef KIRVA_TEST_NOT_SERVED
#pragma GCC diagnostic pop

class FakeEngine final : public RefusingEngine
{
public:
    HRESULT DontUseDB() override { return S_OK; }
    HRESULT Detach() override { return S_OK; }
    HRESULT Start(const BSTR& startup, LONG, VARIANT_BOOL* ok) override
    {
        m_started = startup;
        *ok = m_startOk;
        return m_startResult;
    }
    HRESULT GetStatus(LONG* status) override
    {
        *status = 3;
        return m_statusResult;
    }
    HRESULT GetChildrenOfFolder(const BSTR&, BSTR* xml) override
    {
        const auto [hr, text] = m_children.front();
        m_children.pop_front();
        *xml = text;
        return hr;
    }
    HRESULT GetNodesForURI(INT, const BSTR& key, INT, INT, INT* count, std::vector<tagCaddyInfo>* nodes) override
    {
        m_keys.push_back(key);
        *count = static_cast<INT>(m_nodes.size());
        *nodes = m_nodes;
        return S_OK;
    }
    HRESULT GetIndividualNodeInfo(const BSTR&, tagCaddyInfo* node) override
    {
        *node = m_nodes.at(0);
        return S_OK;
    }
    HRESULT DoSiteComparison(const BSTR&, const BSTR&, const BSTR&, const BSTR&, const BSTR&) override
    {
        return E_FAIL;
    }

    CStdStr m_started;
    VARIANT_BOOL m_startOk = VARIANT_TRUE;
    HRESULT m_startResult = S_OK;
    HRESULT m_statusResult = S_OK;
    std::deque<std::pair<HRESULT, CStdStr>> m_children;
    std::vector<tagCaddyInfo> m_nodes;
    std::vector<CStdStr> m_keys;
};

class OneObjectFactory final : public ComObject<IClassFactory>
{
public:
    explicit OneObjectFactory(ComPtr<FakeEngine> engine) : m_engine(std::move(engine)) {}
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override
    {
        return m_engine->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ComPtr<FakeEngine> m_engine;
};

class AdaptorOnFakeEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoRegisterClassObject(engine_identity::kClassId, MakeComObject<OneObjectFactory>(m_engine).get(),
                                        CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
        static const auto factory = MakeComObject<ClassFactory<CRovIvirovi>>();
        ASSERT_EQ(factory->CreateInstance(nullptr, IRivOdarozu2::iid, m_adaptor.putVoid()), S_OK);
    }
    void TearDown() override
    {
        m_adaptor.reset();
        CoRevokeClassObject(m_cookie);
    }

    kirva::testing::TempHome m_home;
    ComPtr<FakeEngine> m_engine = MakeComObject<FakeEngine>();
    DWORD m_cookie = 0;
    ComPtr<IRivOdarozu2> m_adaptor;
};

TEST_F(AdaptorOnFakeEngine, RefusedStartIsAFailureAndTheStartTextIsPassedUnchanged)
{
    EXPECT_EQ(m_adaptor->StartScan(L"http://x/"), S_OK);
    EXPECT_EQ(m_engine->m_started, L"http://x/");
    m_engine->m_startOk = VARIANT_FALSE;
    EXPECT_EQ(m_adaptor->StartScan(L"http://x/"), E_FAIL);
    m_engine->m_startOk = VARIANT_TRUE;
    m_engine->m_startResult = E_UNEXPECTED;
    EXPECT_EQ(m_adaptor->StartScan(L"http://x/"), E_FAIL);
}

TEST_F(AdaptorOnFakeEngine, StatusFailureLeavesTheCallersValueAndComparisonFailureIsPassedOn)
{
    INT status = 42;
    EXPECT_EQ(m_adaptor->GetScanStatus(&status), S_OK);
    EXPECT_EQ(status, 5);
    status = 42;
    m_engine->m_statusResult = RPC_E_DISCONNECTED;
    EXPECT_EQ(m_adaptor->GetScanStatus(&status), RPC_E_DISCONNECTED);
    EXPECT_EQ(status, 42);
    ComPtr<ISite1Manager2> site;
    ASSERT_EQ(m_adaptor.as(site), S_OK);
    EXPECT_EQ(site->DoSiteComparison(L"a", L"b", L"t", L"o", L"h"), E_FAIL);
}

TEST_F(AdaptorOnFakeEngine, FolderListIsAskedOnceMoreAfterAFailure)
{
    kirva::testing::LogCapture log;
    const CStdStr list = L"<vh_children><child_info><display_string>a</display_string><key>/a/</key><dir>1</dir>"
                         L"<flag>0</flag></child_info></vh_children>";
    m_engine->m_children = {{E_FAIL, L""}, {S_OK, list}};
    std::vector<tagFileViewInfo> records(1);
    EXPECT_EQ(m_adaptor->GetTreeBranchChildren(L"/", 1, &records), S_OK);
    EXPECT_EQ(records[0].m_URI.m_URLFullOriginal, L"/a/");
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"has failed"));

    m_engine->m_children = {{E_FAIL, L""}, {E_FAIL, L""}};
    EXPECT_EQ(m_adaptor->GetTreeBranchChildren(L"/b/", 1, &records), S_FALSE);
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"CRovIvirovi::GetTreeBranchChildren() - GetChildrenOfFolder() for /b/ has failed"));
    EXPECT_TRUE(m_engine->m_children.empty());
}

TEST_F(AdaptorOnFakeEngine, NodesAreAskedWithoutTheFragmentAndConverted)
{
    tagCaddyInfo node;
    node.m_URLOriginal = L"page.html";
    node.m_Type = 4;
    node.m_hasActiveContent = 1;
    node.m_kind = 1;
    m_engine->m_nodes = {node, node};
    std::vector<tagPageViewInfo> nodes;
    INT count = 0;
    EXPECT_EQ(m_adaptor->GetNodesForURI(1, L"page.html#top", 2, 2, &count, &nodes), S_OK);
    EXPECT_EQ(m_engine->m_keys, std::vector<CStdStr>{L"page.html"});
    EXPECT_EQ(count, 2);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].m_URI.m_URLOriginal, L"page.html");
    EXPECT_EQ(nodes[1].m_Type, 0);
    EXPECT_EQ(nodes[1].m_hasActiveContent, 0);
    EXPECT_EQ(nodes[1].m_kind, 1);

    tagPageViewInfo one;
    one.m_Type = 7;
    EXPECT_EQ(m_adaptor->GetIndividualNodeInfo(L"page.html", &one), S_OK);
    EXPECT_EQ(one.m_Type, 7);
    EXPECT_EQ(one.m_URI.m_URLOriginal, L"page.html");
}

}  // namespace
