// The engine object's commands: open a stored site map, recheck links and
// external links, feed the links of active content back into a scan, compare
// two site maps, keep the site data in step with file operations on the
// scanned folder and export to the database. Each runs on the calling thread
// except the site-map load of OpenSiteMap.
#include "scanner/server/KirvaScanner.h"

#include "common/fileio/LocalFiles.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/compare/SiteComparison.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/DataStoreUtilities.h"
#include "scanner/vh/StringListXml.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

namespace {

constexpr DWORD kEngineCategory = 0x10;       // G-05
constexpr DWORD kUnknownLinkCategory = 0x40;   // G-07
constexpr DWORD kRecheckCategory = 0x10000000;  // G-29
constexpr int kLoadedEvent = 29;
constexpr int kLoadFailedEvent = 30;
constexpr int kStatusEvent = 27;
constexpr const wchar_t* kUnfinishedScanText =
    L"The site map is of a scan that did not end: resume it from its crash file or scan the site again.";
constexpr unsigned kLoadedText = 228;
constexpr unsigned kLoadFailedText = 229;

void VerifyFailed(int line)
{
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, line);
}

// A folder the client names: absolute, and there.
bool IsFolder(const CStdStr& path)
{
    std::error_code ec;
    const std::filesystem::path folder(kirva::WideToUtf8(path));
    return folder.is_absolute() && std::filesystem::is_directory(folder, ec);
}

void StoreProgress(LONG code, const CStdStr& text, void* engine)
{
    static_cast<CKirvaScanner*>(engine)->ReportEvent(static_cast<int>(code), text);
}

// The record of a URI text: as the store keys it, or as given.
bool FindByUri(CDataStore& store, const CStdStr& uri, CDataCaddy*& record)
{
    const CStdStr key = CDataStoreUtilties(&store).getNormalizedUri(uri);
    if (!key.empty() && store.find(nullptr, key.c_str(), record))
        return true;
    return key != uri && store.find(nullptr, uri.c_str(), record);
}

}  // namespace

bool CKirvaScanner::refusedWhileBusy(const wchar_t* command)
{
    if (m_engine.isIdleOrFinal())
        return false;
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"%s refused: a scan is under way or paused (engine state %d).",
                           command, m_engine.getState());
    return true;
}

bool CKirvaScanner::runOnThread(void (CKirvaScanner::*operation)(const CStdStr&), const CStdStr& text)
{
    // The thread's reference keeps the object (and the process) alive until it ends.
    kirva::com::ComPtr<IUnknown> keep(static_cast<IConnectionPointContainer*>(this));
    try {
        std::thread([this, keep, operation, text] { (this->*operation)(text); }).detach();
        return true;
    } catch (const std::system_error& e) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Failed to launch thread:\n%s", kirva::AnsiToWide(e.what()));
        return false;
    }
}

HRESULT CKirvaScanner::OpenSiteMap(const BSTR& mapName)
{
    if (refusedWhileBusy(L"OpenSiteMap"))
        return E_FAIL;
    return runOnThread(&CKirvaScanner::loadSiteMap, mapName) ? S_OK : E_UNEXPECTED;
}

void CKirvaScanner::loadSiteMap(const CStdStr& path)
{
    // The event goes out after the lock: a client may start a scan as it comes.
    std::vector<CStdStr> warnings;
    const bool loaded = [&] {
        std::lock_guard guard(m_loadLock);
        // A scan started between the command and this thread keeps its store.
        if (refusedWhileBusy(L"OpenSiteMap"))
            return false;
        // Only a site-map file is opened: the store would make any other path one.
        if (!CScanEngine::isSiteMapFile(path)) {
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Not a site map: %s", path);
            return false;
        }
        CDataStore& store = *m_engine.getDataStore();
        store.close();
        if (!store.open(path))
            return false;
        // The client's file is never deleted when the store is closed again.
        store.setKeepFile(true);
        try {
            if (!m_engine.openSiteMap())
                VerifyFailed(__LINE__);
            store.loadIndex();
            // Without a stored folder tree the views build one from the records.
            store.loadVirtualHierarchy();
            // What the map lacks is said, not shown as a smaller clean scan.
            if (const DWORD unread = store.unreadRecords())
                warnings.push_back(CDataStore::UnreadRecordsText(unread, store.storedRecords()));
            if (store.scanEnd() == CDataStore::ScanEnd::kUnfinished)
                warnings.push_back(kUnfinishedScanText);
        } catch (const CKirvaRunTime::CRuntimeException& e) {
            CKirvaRunTime::Error(L"%s", e.message());
            store.close();
            return false;
        }
        return true;
    }();
    for (const CStdStr& warning : warnings) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"%s: %s", path, warning);
        ReportEvent(kStatusEvent, warning);
    }
    if (loaded)
        ReportEvent(kLoadedEvent, CStdStr(ResourceId{kLoadedText}));
    else
        ReportEvent(kLoadFailedEvent, CStdStr(ResourceId{kLoadFailedText}));
}

LONG CKirvaScanner::takeForRecheck(const CStdStr& uri, LinkProperty& link, CMasterControler::UriSet& referrers,
                                   bool traceMissing)
{
    CDataStore& store = *m_engine.getDataStore();
    siteReports();  // the inbound lists and the links to break
    CDataCaddy* record = nullptr;
    if (!FindByUri(store, uri, record)) {
        if (traceMissing)
            CKirvaRunTime::Trace(kRecheckCategory, L"RecheckLinks() caddy for uri: %s not found", uri);
        return 0;
    }
    record->toLinkProperty(link);
    // The pages that link to the resource name it by key until its new id is known.
    CDataStoreUtilties utilities(&store);
    std::vector<CStdStr> pages;
    if (record->getUri())
        utilities.GetInboundList(pages, record->getUri()->key());
    for (const CStdStr& page : pages) {
        referrers.insert(page);
        CDataCaddy* referrer = nullptr;
        if (!store.find(nullptr, page.c_str(), referrer)) {
            CKirvaRunTime::Trace(kRecheckCategory, L"RecheckLinks caddy was not found");
            continue;
        }
        utilities.replaceResourceIdWithKey(*referrer, *record);
        store.releaseCaddy(referrer);
    }
    utilities.BreakLinks(*record);
    const LONG id = record->getResourceId();
    store.releaseCaddy(record);
    if (!store.remove(id))
        VerifyFailed(__LINE__);
    return id;
}

HRESULT CKirvaScanner::RecheckLinks(const BSTR& uris)
{
    std::vector<CStdStr> list;
    ReadStringListXml(uris, list);
    // Sorted, each URI once.
    const CMasterControler::UriSet wanted(list.begin(), list.end());
    if (wanted.empty() || refusedWhileBusy(L"RecheckLinks"))
        return E_FAIL;
    CMasterControler::UriSet rechecked, referrers;
    std::vector<LinkProperty> links;
    for (const CStdStr& uri : wanted) {
        LinkProperty link;
        if (takeForRecheck(uri, link, referrers, true) == 0)
            continue;
        CKirvaRunTime::Trace(kUnknownLinkCategory, L"Rechecklinks ... place %s on unknownLink list", uri);
        links.push_back(std::move(link));
        rechecked.insert(uri);
    }
    if (links.empty())
        return E_FAIL;
    CDataStore& store = *m_engine.getDataStore();
    for (const LinkProperty& link : links)
        store.putLink(link, false);
    m_engine.recheckLinks(std::move(rechecked), std::move(referrers));
    return S_OK;
}

HRESULT CKirvaScanner::VerifyExternals()
{
    if (refusedWhileBusy(L"VerifyExternals"))
        return E_FAIL;
    CDataStore& store = *m_engine.getDataStore();
    CStartupParms2 parameters;
    if (store.loadStartupParameters(parameters))
        m_engine.updateStartupParameters(&parameters);
    CMasterControler::UriSet externals, referrers;
    store.beginEnumeration();
    for (CDataCaddy* record = nullptr; store.nextCaddy(record);) {
        const int location = record->getLocation();
        if ((location == 1 || location == 2) && record->getKind() != 9 && record->getUri())
            externals.insert(record->getUri()->key());
        store.releaseCaddy(record);
    }
    for (const CStdStr& uri : externals) {
        LinkProperty link;
        const LONG id = takeForRecheck(uri, link, referrers, false);
        if (id == 0)
            continue;
        CKirvaRunTime::Trace(kEngineCategory, L"Removing resource: %u", static_cast<unsigned>(id));
        store.putLink(link, false);
    }
    m_engine.recheckLinks(std::move(externals), std::move(referrers));
    return S_OK;
}

HRESULT CKirvaScanner::ProcessCorviskLinks(const BSTR& startup)
{
    if (refusedWhileBusy(L"ProcessCorviskLinks"))
        return E_FAIL;
    CStartupParms2 given;
    given.readText(startup);
    given.resolveStartLocation();
    m_engine.updateStartupParameters(&given);
    CDataStore& store = *m_engine.getDataStore();
    CStartupParms2& parameters = *store.getStartupParameters();
    CDataStoreUtilties utilities(&store);
    for (const auto& [page, requests] : given.corvisk) {
        CDataCaddy* record = nullptr;
        if (!FindByUri(store, page, record))
            continue;
        const CStdStr pageKey = record->getUri() ? record->getUri()->key() : CStdStr();
        for (const CorviskPath& request : requests) {
            std::unique_ptr<CUri> uri = createURIObject(request.path, L"", !parameters.case_sensitive, true, 0);
            if (!uri || utilities.isOutboundOf(uri->key(), pageKey))
                continue;
            LinkProperty link;
            link.m_nLevelFound = record->getLevelFound() + 1;
            link.m_nRequestType = request.method.CompareNoCase(L"POST") == 0 ? CDataCaddy::kPost : CDataCaddy::kHead;
            link.m_pUri = uri->clone();
            link.m_pReferrer = record->getUri() ? record->getUri()->clone() : nullptr;
            link.m_nParentId = record->getResourceId();
            UriAnalyzer(parameters).analyzeLink(link, false);
            store.putLink(link, false);
            const CStdStr method = link.m_nRequestType == CDataCaddy::kPost ? L"POST" : L"HEAD";
            record->insertLink(uri.release(), 0, 0, 0, &method, nullptr, nullptr);
        }
        store.releaseCaddy(record);
    }
    m_engine.processCorviskLinks();
    return S_OK;
}

HRESULT CKirvaScanner::DoSiteComparison(const BSTR& baseline, const BSTR& compared, const BSTR& templateDir,
                                        const BSTR& outputPath, const BSTR& homePage)
{
    CKirvaRunTime::Trace(kEngineCategory, L"comparing %s to %s", baseline, compared);
    if (refusedWhileBusy(L"DoSiteComparison"))
        return E_FAIL;
    // A home page with a folder puts the pages there.
    const std::size_t slash = homePage.rfind(L'/');
    const CStdStr homeFolder = slash == BSTR::npos ? CStdStr() : CStdStr(homePage.substr(0, slash));
    if (!CScanEngine::isSiteMapFile(baseline) || !CScanEngine::isSiteMapFile(compared) || !IsFolder(templateDir) ||
        !IsFolder(outputPath) || (!homeFolder.empty() && !IsFolder(homeFolder))) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"DoSiteComparison() refused: a site map, template folder or "
                                                    L"output folder is missing");
        return E_FAIL;
    }
    CDataStore& own = *m_engine.getDataStore();
    bool ownIsBaseline = true;
    if (own.count() == 0)
        loadSiteMap(baseline);
    else
        ownIsBaseline = own.getStartupParameters()->site_map == baseline;

    std::lock_guard guard(m_loadLock);
    CDataStore other;
    CStartupParms2 otherParameters;
    const CStdStr otherPath = ownIsBaseline ? compared : baseline;
    errno = 0;
    if (!other.open(otherPath)) {
        // A site map that cannot be read is no empty site to compare with.
        const int error = errno;
        const DWORD code = error == ENOENT   ? ERROR_FILE_NOT_FOUND
                           : error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED
                                                               : ERROR_INVALID_DATA;
        CKirvaRunTime::Error(L"DoSiteComparison() refused: the site map %s could not be opened: %s", otherPath,
                             CKirvaRunTime::Win32ErrorText(code));
        return HRESULT_FROM_WIN32(code);
    }
    other.setKeepFile(true);
    other.loadStartupParameters(otherParameters);
    other.setCallback(&StoreProgress, this);
    other.loadIndex();
    other.getReports()->buildFromStore();
    struct Side
    {
        CDataStore* store;
        vt_reports::CVantrelReports* reports;
        CStartupParms2* settings;
    };
    const Side mine{&own, siteReports(), own.getStartupParameters()};
    const Side second{&other, other.getReports(), &otherParameters};
    const Side& base = ownIsBaseline ? mine : second;
    const Side& next = ownIsBaseline ? second : mine;
    vt_compare::CSiteComparison comparison(base.store, next.store, base.reports, next.reports, base.settings,
                                           next.settings, outputPath);
    if (!homePage.empty())
        comparison.setReportHomePage(homePage);
    comparison.compareSites(templateDir);
    other.close();
    if (comparison.failedPages().empty())
        return S_OK;
    for (const CStdStr& page : comparison.failedPages())
        CKirvaRunTime::Error(L"DoSiteComparison(): the comparison page %s could not be written.", page);
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

HRESULT CKirvaScanner::ExportToDB() { return m_engine.exportToDB() ? S_OK : E_FAIL; }

HRESULT CKirvaScanner::ExportAfterScans(BOOL follows)
{
    m_engine.exportAfterScans(follows != 0);
    return S_OK;
}

bool CKirvaScanner::isSiteFile(const CStdStr& text)
{
    CStartupParms2& parameters = *m_engine.getDataStore()->getStartupParameters();
    const CUri* root = parameters.getSiteRootUri();
    const auto uri = createURIObject(text, L"", caseInsensitive(), true, 0);
    return root && root->kind() == CUri::kfile && uri && uri->kind() == CUri::kfile &&
           kirva::IsBelow(kirva::LocalPath(*uri), kirva::LocalPath(*root));
}

HRESULT CKirvaScanner::AddFile1(const BSTR& url)
{
    // The file's content is read: only a file of the scanned folder.
    if (!isSiteFile(url))
        return E_FAIL;
    siteReports();
    return m_fileManager.AddFile1(url);
}

HRESULT CKirvaScanner::NewFolder1(const BSTR& path)
{
    siteReports();
    return m_fileManager.NewFolder1(path);
}

HRESULT CKirvaScanner::DeleteFile1(const BSTR& url, INT* linksRechecked)
{
    siteReports();
    LONG count = 0;
    const HRESULT hr = m_fileManager.DeleteFile1(url, &count);
    if (linksRechecked)
        *linksRechecked = count;
    return hr;
}

HRESULT CKirvaScanner::setMoveRenameDelete(const BSTR& filesOrDirs, const BSTR& newNames, INT* linksAffected,
                                           BSTR* affectedFilesXml, BSTR* details)
{
    if (linksAffected)
        *linksAffected = 0;
    // A new name is a place in the scanned folder (or empty: a deletion).
    std::vector<CStdStr> names;
    ReadStringListXml(newNames, names);
    for (const CStdStr& name : names)
        if (!name.empty() && !isSiteFile(name)) {
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"setMoveRenameDelete() refused a target outside the site: %s",
                                   name);
            return E_FAIL;
        }
    siteReports();
    LONG count = 0;
    CStdStr xml, text;
    const HRESULT hr = m_fileManager.SetMoveRenameDelete(filesOrDirs, newNames, &count, xml, text);
    if (linksAffected)
        *linksAffected = count;
    if (SUCCEEDED(hr)) {
        if (affectedFilesXml)
            *affectedFilesXml = xml;
        if (details)
            *details = text;
    }
    return hr;
}

HRESULT CKirvaScanner::commitAbortMoveRenameDelete(INT operation, INT leavePlaceHolder, INT deleteSource,
                                                   INT* linksRechecked)
{
    siteReports();
    LONG count = 0;
    const HRESULT hr = m_fileManager.CommitAbortMoveRenameDelete(operation, leavePlaceHolder, deleteSource, &count);
    if (linksRechecked)
        *linksRechecked = count;
    return hr;
}
