#include "adaptor/RovIvirovi.h"

#include "adaptor/AdaptorTranslations.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/com/Com.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

using kirva::com::ComPtr;

namespace {

constexpr DWORD kCategoryEvents = 0x1;          // G-01
constexpr DWORD kCategoryDelivery = 0x2;        // G-02
constexpr DWORD kCategoryConnection = 0x4;      // G-03
constexpr DWORD kCategoryRelease = 0x8000000;   // G-28

void VerifyFailed(int line)
{
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", L"RovIvirovi", line);
}

}  // namespace

// ---- CEngineEventQueue

CEngineEventQueue::CEngineEventQueue() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CEngineEventQueue::~CEngineEventQueue()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CEngineEventQueue::push(const CStdStr& record)
{
    {
        std::lock_guard guard(m_lock);
        m_records.push_back(record);
    }
    m_arrived.notify_one();
    const std::uint64_t one = 1;
    if (m_fd >= 0)
        (void)!::write(m_fd, &one, sizeof one);
}

std::deque<CStdStr> CEngineEventQueue::take(LONG timeoutMs)
{
    std::unique_lock guard(m_lock);
    const auto ready = [this] { return !m_records.empty(); };
    if (timeoutMs < 0)
        m_arrived.wait(guard, ready);
    else if (timeoutMs > 0)
        m_arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    std::uint64_t count = 0;
    if (m_fd >= 0)
        (void)!::read(m_fd, &count, sizeof count);  // no longer readable: nothing waits
    return std::exchange(m_records, {});
}

// ---- CScannerFeedBack

HRESULT CScannerFeedBack::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IKIRVAScriptableSink::iid)
        return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IKIRVAScriptableSink*>(this);
    return S_OK;
}

ULONG CScannerFeedBack::AddRef()
{
    const ULONG n = ++m_refs;
    if (n == 2)
        kirva::com::ModuleLock();
    return n;
}

ULONG CScannerFeedBack::Release()
{
    const ULONG n = --m_refs;
    if (n == 1)
        kirva::com::ModuleUnlock();
    if (n == 0)
        delete this;
    return n;
}

HRESULT CScannerFeedBack::OnEvent(const BSTR& record)
{
    m_queue->push(record);
    return S_OK;
}

// ---- CRovIvirovi: connection and release

CRovIvirovi::CRovIvirovi() = default;

HRESULT CRovIvirovi::FinalConstruct() { return ConnectToEngine(); }

HRESULT CRovIvirovi::ConnectToEngine()
{
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(engine_identity::kClassId, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                  factory.putVoid());
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, IKIRVAScriptable::iid, m_pScriptable.putVoid());
        CKirvaRunTime::Warning(kCategoryConnection, L"pFactory->Release() returned %d",
                               static_cast<int>(factory.detach()->Release()));
    }
    if (SUCCEEDED(hr))
        hr = m_pScriptable.as(m_pVantrel);
    if (SUCCEEDED(hr))
        hr = m_pScriptable.as(m_pEngineFields);
    if (SUCCEEDED(hr) && FAILED(m_pScriptable.as(m_pEngineRows)))
        m_pEngineRows.reset();
    if (SUCCEEDED(hr) && FAILED(m_pScriptable.as(m_pEngineClients)))
        m_pEngineClients.reset();
    ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(hr)) {
        m_pScannerFeedBackObject = ComPtr<CScannerFeedBack>(new CScannerFeedBack(m_events));
        ComPtr<IConnectionPointContainer> container;
        hr = m_pScriptable.as(container);
        if (SUCCEEDED(hr))
            hr = container->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put());
    }
    if (SUCCEEDED(hr))
        hr = point->Advise(m_pScannerFeedBackObject.get(), &m_dwEngineCookie);
    if (SUCCEEDED(hr))
        hr = m_pVantrel->DontUseDB();
    if (SUCCEEDED(hr))
        return S_OK;

    const CStdStr text = CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr));
    if (hr == E_PENDING)
        CKirvaRunTime::Warning(kCategoryConnection, L"Scanner already in use:\n%s", text);
    else
        CKirvaRunTime::Error(L"%s", text);
    if (point && m_dwEngineCookie)
        point->Unadvise(std::exchange(m_dwEngineCookie, 0));
    ReleaseEngine(hr != E_PENDING);
    return hr;
}

void CRovIvirovi::ReleaseEngine(bool detach)
{
    if (m_pScriptable && detach)
        m_pScriptable->Detach();
    m_pScriptable.reset();
    m_pVantrel.reset();
    m_pScannerFeedBackObject.reset();
    m_pEngineFields.reset();
    m_pEngineRows.reset();
    m_pEngineClients.reset();
}

CRovIvirovi::~CRovIvirovi()
{
    if (m_pScriptable) {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        HRESULT hr = m_pScriptable.as(container);
        if (SUCCEEDED(hr))
            hr = container->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put());
        if (SUCCEEDED(hr))
            hr = point->Unadvise(m_dwEngineCookie);
        if (FAILED(hr))
            VerifyFailed(__LINE__);
    }
    if (m_pScannerFeedBackObject)
        CKirvaRunTime::Trace(kCategoryRelease, L"m_pScannerFeedBackObject->release() returned %d",
                             static_cast<int>(m_pScannerFeedBackObject.detach()->Release()));
    if (m_pScriptable && FAILED(m_pScriptable->Detach()))
        VerifyFailed(__LINE__);
    if (m_pEngineFields)
        CKirvaRunTime::Trace(kCategoryRelease, L"IFields::release() returned %d",
                             static_cast<int>(m_pEngineFields.detach()->Release()));
    m_pEngineRows.reset();
    m_pEngineClients.reset();
    if (m_pVantrel)
        CKirvaRunTime::Trace(kCategoryRelease, L"IVantrel::release() returned %d",
                             static_cast<int>(m_pVantrel.detach()->Release()));
    if (m_pScriptable)
        CKirvaRunTime::Trace(kCategoryRelease, L"IKIRVAScriptable::release() returned %d",
                             static_cast<int>(m_pScriptable.detach()->Release()));
}

// ---- Notifications

HRESULT CRovIvirovi::GetEventDescriptor(INT* fd)
{
    if (!fd)
        return E_POINTER;
    *fd = m_events->descriptor();
    return S_OK;
}

HRESULT CRovIvirovi::DeliverEvents(LONG timeoutMs, ULONG* delivered)
{
    // Keeps the object while a sink releases its last outside reference.
    ComPtr<IRivOdarozu2> self(this);
    const auto records = m_events->take(timeoutMs);
    for (const auto& record : records)
        OnEngineEvent(record);
    if (delivered)
        *delivered = static_cast<ULONG>(records.size());
    return S_OK;
}

void CRovIvirovi::OnEngineEvent(const CStdStr& record)
{
    const adaptor::EngineEvent event = adaptor::ParseEventRecord(record);
    CKirvaRunTime::Trace(kCategoryDelivery, L"FireEvent %d %s", event.code, event.text);
    if (const auto details = adaptor::ProgressDetails(event)) {
        FireProgressDetails(*details);
        return;
    }
    const INT message = adaptor::MessageOfEngineCode(event.code);
    if (message < 0) {
        CKirvaRunTime::Warning(kCategoryEvents, L"Received code we can't convert to Vantrel notification (%d)",
                               event.code);
        return;
    }
    FireSubscriberEvent(message, event.text);
}

void CRovIvirovi::FireSubscriberEvent(INT message, const CStdStr& text)
{
    for (const auto& sink : m_point.sinks<ISubscriber2>()) {
        CKirvaRunTime::Trace(kCategoryDelivery, L"SentSubscriberEvent %lx %d %d",
                             static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(sink.get())), 0, message);
        sink->SentSubscriberEvent(0, message, text, 0);
    }
}

void CRovIvirovi::FireProgressDetails(const CStdStr& details)
{
    for (const auto& sink : m_point.sinks<ISubscriber2>())
        sink->SentProgressDetails(details);
}

HRESULT CRovIvirovi::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    return kirva::com::EnumConnectionPointsOf({&m_point}, points);
}

HRESULT CRovIvirovi::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    return kirva::com::FindConnectionPointIn({&m_point}, iid, point);
}

// ---- IRivOdarozu2

HRESULT CRovIvirovi::SetSubscribeList(LONG, LONG count, const std::vector<INT>& ids)
{
    const std::vector<LONG> codes = adaptor::EngineCodesOfSubscription(ids, count);
    if (codes.empty())
        return S_OK;
    return m_pVantrel->SetSubscribeList(static_cast<LONG>(codes.size()), codes);
}

HRESULT CRovIvirovi::CancelSubscription(LONG, LONG) { return S_OK; }

HRESULT CRovIvirovi::StartScan(const BSTR& startup)
{
    if (CStartupParms2::isStartupParmsText(startup))
        m_startupParms.readText(startup);
    else
        m_startupParms.start_URI = startup;
    m_startupParms.resolveStartLocation();
    // A refused start must not look like one whose events are still to come.
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr = m_pScriptable->Start(startup, 0, &ok);
    return SUCCEEDED(hr) && ok != VARIANT_FALSE ? S_OK : E_FAIL;
}

HRESULT CRovIvirovi::StopScan()
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    return m_pScriptable->Stop(-1, &ok);
}

HRESULT CRovIvirovi::GetScanStatus(INT* status)
{
    LONG engineStatus = 0;
    const HRESULT hr = m_pScriptable->GetStatus(&engineStatus);
    if (SUCCEEDED(hr) && status)
        *status = adaptor::ScanStatusOfEngineStatus(engineStatus);
    return hr;
}

HRESULT CRovIvirovi::GetXParams(BSTR* startup)
{
    const HRESULT hr = m_pVantrel->GetXParams(startup);
    if (SUCCEEDED(hr) && startup)
        m_startupParms.readText(*startup);
    return hr;
}

HRESULT CRovIvirovi::OpenSiteMap(const BSTR& mapName)
{
    const HRESULT hr = m_pVantrel->OpenSiteMap(mapName);
    if (SUCCEEDED(hr)) {
        BSTR settings;
        if (SUCCEEDED(m_pVantrel->GetXParams(&settings)))
            m_startupParms.readText(settings);
    }
    return hr;
}

HRESULT CRovIvirovi::StoreSiteMap(const BSTR&) { return S_OK; }
HRESULT CRovIvirovi::DoContinueScan() { return S_OK; }
HRESULT CRovIvirovi::CanContinueScan(INT*) { return S_OK; }

HRESULT CRovIvirovi::GetNumTreeBranchChildren(const BSTR& branchPath, INT* children)
{
    return m_pVantrel->GetNumChildrenOfPath(branchPath, children);
}

HRESULT CRovIvirovi::GetTreeBranchChildren(const BSTR& branchPath, INT count, std::vector<tagFileViewInfo>* children)
{
    BSTR xml;
    if (FAILED(m_pVantrel->GetChildrenOfFolder(branchPath, &xml)) &&
        FAILED(m_pVantrel->GetChildrenOfFolder(branchPath, &xml))) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                               L"CRovIvirovi::GetTreeBranchChildren() - GetChildrenOfFolder() for %s has failed",
                               branchPath);
        return S_FALSE;
    }
    std::vector<tagFileViewInfo> scratch;
    return adaptor::ReadFolderChildren(xml, branchPath, count, children ? *children : scratch);
}

HRESULT CRovIvirovi::GetSourceForFile(const BSTR& fileName, BSTR* source)
{
    return m_pVantrel->GetSourceForFile(fileName, source);
}

HRESULT CRovIvirovi::GetURIs(tagUriInfo* siteRoot, tagUriInfo* root, tagUriInfo* startPage)
{
    return m_pVantrel->GetURIs(siteRoot, root, startPage);
}

HRESULT CRovIvirovi::GetNodesForURI(INT type, const BSTR& key, INT urlStatus, INT location, INT* count,
                                    std::vector<tagPageViewInfo>* nodes)
{
    // A fragment never names a node.
    const BSTR node = key.substr(0, key.find(L'#'));
    if (nodes)
        nodes->clear();
    std::vector<tagCaddyInfo> engineNodes;
    if (FAILED(m_pVantrel->GetNodesForURI(type, node, urlStatus, location, count, &engineNodes)) || !nodes)
        return S_OK;
    nodes->resize(engineNodes.size());
    for (std::size_t i = 0; i < engineNodes.size(); ++i)
        adaptor::ConvertToVantrelNodeInfo(engineNodes[i], (*nodes)[i]);
    return S_OK;
}

HRESULT CRovIvirovi::GetPropertiesForPath(const BSTR& url, tagFileProperties* properties)
{
    BSTR xml;
    if (properties && SUCCEEDED(m_pVantrel->GetPropertiesForPath(url, &xml)))
        adaptor::ReadFileProperties(xml, *properties);
    return S_OK;
}

HRESULT CRovIvirovi::GenerateTessaroDefectInfo(const BSTR& url, BSTR* shortDescription, BSTR* longDescription)
{
    return m_pVantrel->GenerateTessaroDefectInfo(url, shortDescription, longDescription);
}

HRESULT CRovIvirovi::GetIndividualNodeInfo(const BSTR& key, tagPageViewInfo* node)
{
    tagCaddyInfo engineNode;
    const HRESULT hr = m_pVantrel->GetIndividualNodeInfo(key, &engineNode);
    if (SUCCEEDED(hr) && node)
        adaptor::ConvertToVantrelNodeInfo(engineNode, *node);
    return hr;
}

HRESULT CRovIvirovi::IsOutboundOf(const BSTR& parentKey, const BSTR& childKey, INT* result)
{
    return m_pVantrel->IsOutboundOf(parentKey, childKey, result);
}

HRESULT CRovIvirovi::ProcessActiveEntries(const BSTR& startup) { return m_pVantrel->ProcessCorviskLinks(startup); }
HRESULT CRovIvirovi::DoSmartRescan(LONG) { return S_OK; }
HRESULT CRovIvirovi::GetSmartRescanProperties(INT*, INT*) { return S_OK; }
HRESULT CRovIvirovi::StopHTTPSmartRescan() { return S_OK; }

HRESULT CRovIvirovi::UpdateOrphansToIgnore(const BSTR& xmlOrphans, INT* count)
{
    return m_pVantrel->UpdateOrphansToIgnore(xmlOrphans, count);
}

// Nothing writes the XML form yet; saying so keeps an older file of that name
// from passing for the new one.
HRESULT CRovIvirovi::StoreSiteMapAsXml(const BSTR&) { return E_NOTIMPL; }

HRESULT CRovIvirovi::refresh2(const BSTR& filesToRefresh) { return m_pVantrel->RecheckLinks(filesToRefresh); }
HRESULT CRovIvirovi::ChangeLink(const BSTR&, const BSTR&, const BSTR&) { return S_OK; }
HRESULT CRovIvirovi::VerifyExternals() { return m_pVantrel->VerifyExternals(); }

HRESULT CRovIvirovi::GetFullOriginalFromKey(const BSTR& key, BSTR* fullOriginal)
{
    return m_pVantrel->GetFullOriginalFromKey(key, fullOriginal);
}

HRESULT CRovIvirovi::PauseScan()
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    return m_pScriptable->Pause(&ok);
}

HRESULT CRovIvirovi::ResumeScan()
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    return m_pScriptable->Resume(&ok);
}

HRESULT CRovIvirovi::GetInBoundURLs(const BSTR& key, BOOL textFiles, BSTR* xmlUrls)
{
    return m_pVantrel->GetInBoundURLs(key, textFiles, xmlUrls);
}

HRESULT CRovIvirovi::GetOrphansList(BSTR* orphans) { return m_pVantrel->GetOrphansList(orphans); }
HRESULT CRovIvirovi::EnumWebServices(BSTR* services) { return m_pVantrel->EnumWebServices(services); }
HRESULT CRovIvirovi::WebServiceQuery(const BSTR& query, BSTR* xml) { return m_pVantrel->WebServiceQuery(query, xml); }
HRESULT CRovIvirovi::PersistWebTestinSitemap(const BSTR& testsXml)
{
    return m_pVantrel->PersistWebTestinSitemap(testsXml);
}
HRESULT CRovIvirovi::GenerateTarnocScanReport(const BSTR& fileName, INT* state)
{
    return m_pVantrel->GenerateTarnocScanReport(fileName, state);
}
HRESULT CRovIvirovi::ExportToDB()
{
    // The export's time grows with the scan (minutes for a large one): it
    // is waited for while the engine lives, and an engine that ends fails it.
    const kirva::com::UntimedCalls untimed;
    return m_pVantrel->ExportToDB();
}

HRESULT CRovIvirovi::ExportAfterScans(BOOL follows) { return m_pVantrel->ExportAfterScans(follows); }

// ---- ISite1Manager2

// The engine's answer is passed on: a failed comparison leaves no fresh report.
// Like the export, a comparison of two large scans takes minutes: it is
// waited for while the engine lives.
HRESULT CRovIvirovi::DoSiteComparison(const BSTR& name, const BSTR& name2, const BSTR& templateDir,
                                      const BSTR& outputPath, const BSTR& homePage)
{
    const kirva::com::UntimedCalls untimed;
    return m_pVantrel->DoSiteComparison(name, name2, templateDir, outputPath, homePage);
}

HRESULT CRovIvirovi::GetScanInfo(INT*, UINT*, UINT*) { return S_OK; }
HRESULT CRovIvirovi::LoadSiteMap(const BSTR&) { return S_OK; }

HRESULT CRovIvirovi::GetStartupParams(BSTR* parameters)
{
    if (!parameters)
        return E_POINTER;
    CStdStr text;
    m_startupParms.writeText(text);
    *parameters = text;
    return S_OK;
}

HRESULT CRovIvirovi::GetSitePropInt(INT, INT*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::fetch_site_properties(IUnknown**) { return E_NOTIMPL; }
HRESULT CRovIvirovi::GetSiteRoot(BSTR*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::GetTotalSiteSize(double*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::GetHomePage(BSTR*) { return E_NOTIMPL; }

HRESULT CRovIvirovi::GetSiteMapVersion(LONG* version)
{
    if (version)
        *version = 0;
    return S_OK;
}

HRESULT CRovIvirovi::GetStartTime(INT, BSTR*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::GetScanDuration(BSTR*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::ServerTypeString(BSTR*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::GetUserAgent(INT*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::GetRobotsText(INT*, BSTR*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::GetSiteString(BSTR*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::GetSiteProp(INT, BSTR*) { return E_NOTIMPL; }
HRESULT CRovIvirovi::GetEndTime(INT, BSTR*) { return E_NOTIMPL; }

// ---- IFields2 and IWebSiteModified2: the engine's own answers.

#define KIRVA_DETAIL_ADAPTOR_FILES(name, params, args) \
    HRESULT CRovIvirovi::name params { return m_pVantrel->name args; }
KIRVA_IWEBSITEMODIFIED2(KIRVA_DETAIL_ADAPTOR_FILES)

HRESULT CRovIvirovi::QueryInterface(REFIID riid, void** object)
{
    if (riid != IFields2::iid && riid != IFieldRows::iid)
        return ComObject::QueryInterface(riid, object);
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!m_pEngineFields)
        return E_NOINTERFACE;
    ComPtr<IFields2> fields = m_pEngineFields;
    ComPtr<IFieldRows> rows = m_pEngineRows;
    if (m_pEngineClients) {
        fields.reset();
        if (const HRESULT hr = m_pEngineClients->NewFieldsClient(fields.put()); FAILED(hr) || !fields)
            return FAILED(hr) ? hr : E_UNEXPECTED;
        if (FAILED(fields.as(rows)))
            rows.reset();
    }
    ComPtr<IUnknown> self;
    ComObject::QueryInterface(IID_IUnknown, self.putVoid());
    ComPtr<CAdaptorFields> client;
    try {
        client = ComPtr<CAdaptorFields>(new CAdaptorFields(std::move(self), std::move(fields), std::move(rows)));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return client->QueryInterface(riid, object);
}

// ---- CAdaptorFields

CAdaptorFields::CAdaptorFields(ComPtr<IUnknown> adaptor, ComPtr<IFields2> fields, ComPtr<IFieldRows> rows)
    : m_adaptor(std::move(adaptor)), m_fields(std::move(fields)), m_rows(std::move(rows))
{
}

HRESULT CAdaptorFields::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IFields2::iid)
        *object = static_cast<IFields2*>(this);
    else if (riid == IFieldRows::iid)
        *object = static_cast<IFieldRows*>(this);
    else
        return m_adaptor->QueryInterface(riid, object);
    AddRef();
    return S_OK;
}

ULONG CAdaptorFields::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CAdaptorFields::EnumNextRows(LONG maxRows, VARIANT* cells, VARIANT* widths)
{
    return m_rows ? m_rows->EnumNextRows(maxRows, cells, widths) : E_NOTIMPL;
}
