#include "scanner/server/KirvaScanner.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "scanner/server/EngineEvents.h"
#include "scanner/server/EngineStatics.h"
#include "scanner/server/ReportColumns.h"
#include "scanner/server/Rivodarozu2Module.h"
#include "scanner/server/ScannerQueue.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/DataStoreUtilities.h"

#include <algorithm>
#include <cstdlib>

using kirva::com::ComPtr;

namespace {

constexpr DWORD kQueueCategory = 0x10;      // G-05
constexpr DWORD kConstructCategory = 0x100;  // G-09
constexpr DWORD kReleaseCategory = 0x200;    // G-10
constexpr DWORD kGitCategory = 0x8000000;    // G-28

// Scanner ids are unique among the live objects of the process.
DWORD NextScannerId()
{
    static std::atomic<DWORD> next{1};
    return next++;
}

void ReportEventThunk(int id, const CStdStr& text, void* context)
{
    static_cast<CKirvaScanner*>(context)->ReportEvent(id, text);
}

bool WantsEventThunk(int id, void* context) { return static_cast<CKirvaScanner*>(context)->wantsEvent(id); }

}  // namespace

CKirvaScanner::RuntimeReference::RuntimeReference() { CKirvaRunTime::StartRuntime(engine_statics::kEngineApplicationKey, L"server"); }
CKirvaScanner::RuntimeReference::~RuntimeReference() { CKirvaRunTime::StopRuntime(); }

CKirvaScanner::CKirvaScanner()
    : m_scannerId(NextScannerId()),
      m_point(*this, IKIRVAScriptableSink::iid),
      m_fileReports(*m_engine.getDataStore()->getReports(),
                    [this](CDataCaddy& record) { return CDataStoreUtilties(m_engine.getDataStore()).BreakLinks(record); }),
      m_fileManager(m_fileOwner, *m_engine.getDataStore(), m_fileReports)
{
}

HRESULT CKirvaScanner::FinalConstruct()
{
    CRunTimeScope scope(kConstructCategory,
                        kirva::fmt::Wide(L"CKirvaScanner::FinalConstruct() for scanner %u", m_scannerId).c_str());
    CScannerQueue::queue(m_scannerId);
    if (!CScannerQueue::isFirst(m_scannerId)) {
        CKirvaRunTime::Warning(kQueueCategory, L"Instance of scanner already exists: %u", CScannerQueue::firstId());
        return E_PENDING;
    }
    FillDefaultColumns();
    m_engine.setCallback(&ReportEventThunk, this, &WantsEventThunk);
    return RegisterInGIT();
}

CKirvaScanner::~CKirvaScanner()
{
    CRunTimeScope scope(kReleaseCategory,
                        kirva::fmt::Wide(L"CKirvaScanner::FinalRelease() for scanner %u", m_scannerId).c_str());
    m_engine.setCallback(nullptr, nullptr);
    CScannerQueue::unqueue(m_scannerId);
}

HRESULT CKirvaScanner::QueryInterface(REFIID riid, void** object)
{
    // IDispatch is the type library's dispatch interface.
    if (riid == IID_IDispatch && object) {
        AddRef();
        *object = static_cast<IDispatch*>(static_cast<IKirvaScanner*>(this));
        return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
}

HRESULT CKirvaScanner::RegisterInGIT()
{
    CKirvaRunTime::Trace(kGitCategory, L"Refcount before GIT setup: %u", refCount());
    ComPtr<IGlobalInterfaceTable> git;
    if (const HRESULT hr = EngineModule().GetGIT(git.put()); FAILED(hr)) {
        CKirvaRunTime::Error(L"Failed to create Global Interface Table:\n%s", CKirvaRunTime::Win32ErrorText(hr));
        return E_FAIL;
    }
    ComPtr<IKirvaScanner> self;
    if (const HRESULT hr = QueryInterface(IKirvaScanner::iid, self.putVoid()); FAILED(hr)) {
        CKirvaRunTime::Error(L"Failed to get IKirvaScanner interface:\n%s", CKirvaRunTime::Win32ErrorText(hr));
        return E_FAIL;
    }
    DWORD cookie = 0;
    if (const HRESULT hr = git->RegisterInterfaceInGlobal(self.get(), IKirvaScanner::iid, &cookie); FAILED(hr)) {
        CKirvaRunTime::Error(L"Failed to register IKirvaScanner with Global Interface Table:\n%s",
                             CKirvaRunTime::Win32ErrorText(hr));
        return E_FAIL;
    }
    m_gitCookie = cookie;
    {
        std::lock_guard guard(m_lock);
        m_git = git;
    }
    self.reset();
    CKirvaRunTime::Trace(kGitCategory, L"Refcount after GIT setup: %u", refCount());
    return S_OK;
}

void CKirvaScanner::RevokeFromGIT()
{
    ComPtr<IGlobalInterfaceTable> git;
    {
        std::lock_guard guard(m_lock);
        git = std::move(m_git);
    }
    if (!git)
        return;
    // The table may hold the last reference: keep the object until we are done.
    ComPtr<IUnknown> keep(static_cast<IConnectionPointContainer*>(this));
    CKirvaRunTime::Trace(kGitCategory, L"Refcount before RevokeInterfaceFromGlobal: %u", refCount());
    git->RevokeInterfaceFromGlobal(m_gitCookie);
    CKirvaRunTime::Trace(kGitCategory, L"Refcount before GIT release: %u", refCount());
    CKirvaRunTime::Trace(kGitCategory, L"pGIT_->Release() returned %u", git.detach()->Release());
    CKirvaRunTime::Trace(kGitCategory, L"Refcount after GIT release: %u", refCount());
}

HRESULT CKirvaScanner::SetSubscribeList(LONG count, const std::vector<LONG>& ids)
{
    if (count < 1)
        return S_OK;
    const auto end = ids.begin() + std::min<std::size_t>(static_cast<std::size_t>(count), ids.size());
    std::lock_guard guard(m_lock);
    // Other ids are never reported subject to a subscription: they take no room.
    for (auto it = ids.begin(); it != end; ++it)
        if (*it >= kFirstOptionalEvent && *it <= kLastEvent)
            m_subscribed.set(static_cast<std::size_t>(*it - kFirstOptionalEvent));
    return S_OK;
}

HRESULT CKirvaScanner::DontUseDB()
{
    kvtprefs::setNoDatabase();
    m_engine.dontUseDB();
    return S_OK;
}


std::vector<LONG> CKirvaScanner::subscriptions()
{
    std::lock_guard guard(m_lock);
    std::vector<LONG> ids;
    for (std::size_t i = 0; i < m_subscribed.size(); ++i)
        if (m_subscribed.test(i))
            ids.push_back(static_cast<LONG>(kFirstOptionalEvent + i));
    return ids;
}

bool CKirvaScanner::wantsEvent(int id)
{
    if (id < kFirstOptionalEvent)
        return true;
    std::lock_guard guard(m_lock);
    return id <= kLastEvent && m_subscribed.test(static_cast<std::size_t>(id - kFirstOptionalEvent));
}

void CKirvaScanner::ReportEvent(int id, const CStdStr& text)
{
    if (!wantsEvent(id))
        return;
    ComPtr<IGlobalInterfaceTable> git;
    ComPtr<IKirvaScanner> self;
    HRESULT hr = EngineModule().GetGIT(git.put());
    if (SUCCEEDED(hr))
        hr = git->GetInterfaceFromGlobal(m_gitCookie, IKirvaScanner::iid, self.putVoid());
    if (FAILED(hr)) {
        CKirvaRunTime::Error(L"Failed to get sink interface from GIT:\n%s", CKirvaRunTime::Win32ErrorText(hr));
        return;
    }
    if (hr = self->FireEvents(MakeEventRecord(id, text.c_str())); FAILED(hr))
        CKirvaRunTime::Error(L"FireEvents() failed:\n%s", CKirvaRunTime::Win32ErrorText(hr));
}

HRESULT CKirvaScanner::FireEvents(const BSTR& message)
{
    HRESULT last = S_OK;
    for (const auto& sink : m_point.sinks<IKIRVAScriptableSink>())
        last = sink->OnEvent(message);
    return last;
}

HRESULT CKirvaScanner::Start(const BSTR& startup, LONG taskId, VARIANT_BOOL* ok)
{
    // A site map being loaded or compared keeps the store until it is done.
    std::lock_guard load(m_loadLock);
    bool started = false;
    try {
        // A settings document, or else the start URI of the default settings.
        CStartupParms2 parameters;
        if (CStartupParms2::isStartupParmsText(startup))
            parameters.readText(startup);
        else
            parameters.start_URI = startup;
        parameters.task_id = taskId;
        parameters.resolveStartLocation();
        kvtprefs::enableReadCache();
        started = m_engine.start(static_cast<DWORD>(taskId), parameters);
    } catch (const std::exception& e) {
        CKirvaRunTime::Error(L"%S", e.what());
    }
    if (ok)
        *ok = started ? VARIANT_TRUE : VARIANT_FALSE;
    return started ? S_OK : E_FAIL;
}

HRESULT CKirvaScanner::Stop(LONG timeoutMs, VARIANT_BOOL* ok)
{
    m_engine.stop(timeoutMs);
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKirvaScanner::Pause(VARIANT_BOOL* ok)
{
    m_engine.pause();
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKirvaScanner::Resume(VARIANT_BOOL* ok)
{
    m_engine.resume();
    if (ok)
        *ok = VARIANT_TRUE;
    return S_OK;
}

HRESULT CKirvaScanner::GetResults(BSTR* results)
{
    if (!results)
        return E_POINTER;
    *results = m_engine.getResults();
    return S_OK;
}

HRESULT CKirvaScanner::GetStatus(LONG* status) { return StatusOfEngineState(m_engine.getState(), status); }

HRESULT CKirvaScanner::GetReturnCode(LONG* code)
{
    if (!code)
        return E_POINTER;
    *code = ReturnCodeOfEngineState(m_engine.getState(), m_engine.siteHasProblems());
    return S_OK;
}

HRESULT CKirvaScanner::Terminate() { std::exit(3); }

HRESULT CKirvaScanner::Detach()
{
    RevokeFromGIT();
    return S_OK;
}

HRESULT CKirvaScanner::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IKirvaScanner::iid ? S_OK : S_FALSE; }

HRESULT CKirvaScanner::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    return kirva::com::EnumConnectionPointsOf({&m_point}, points);
}

HRESULT CKirvaScanner::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    return kirva::com::FindConnectionPointIn({&m_point}, iid, point);
}

DWORD CKirvaScanner::AddConnection(DWORD type, DWORD) { return type == EXTCONN_STRONG ? ++m_connections : 0; }

DWORD CKirvaScanner::ReleaseConnection(DWORD type, DWORD, BOOL lastReleaseCloses)
{
    if (type != EXTCONN_STRONG)
        return 0;
    const DWORD left = --m_connections;
    if (left == 0 && lastReleaseCloses)
        RevokeFromGIT();
    return left;
}
