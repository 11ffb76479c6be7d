// The engine object: one per client connection, and only the first live one
// of the process works (any later one is refused with E_PENDING). It drives
// one scan task and sends the engine's events to the advised sinks through
// its own IKirvaScanner, fetched from the Global Interface Table.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "scanner/EngineInterfaces.h"
#include "scanner/report/SiteReportDataAdapter.h"
#include "scanner/server/ReportFieldsClient.h"
#include "scanner/server/EngineEvents.h"
#include "scanner/server/ScanEngine.h"
#include "scanner/vh/VantrelFileManager.h"

#include <atomic>
#include <mutex>
#include <bitset>
#include <vector>

class LinkProperty;
namespace vt_reports {
class CVantrelReports;
}

class CKirvaScanner final
    : public kirva::com::ComObject<kirva::com::NoLateBinding<IKIRVAScriptable>, kirva::com::NoLateBinding<IKirvaScanner>,
                                   ISupportErrorInfo, IConnectionPointContainer, IVantrel, IExternalConnection,
                                   IFields2, IFieldRows, IFieldClients>
{
public:
    CKirvaScanner();
    ~CKirvaScanner() override;
    HRESULT FinalConstruct();

    HRESULT QueryInterface(REFIID riid, void** object) override;

    HRESULT Start(const BSTR& startup, LONG taskId, VARIANT_BOOL* ok) override;
    HRESULT Stop(LONG timeoutMs, VARIANT_BOOL* ok) override;
    HRESULT Pause(VARIANT_BOOL* ok) override;
    HRESULT Resume(VARIANT_BOOL* ok) override;
    HRESULT GetResults(BSTR* results) override;
    HRESULT GetStatus(LONG* status) override;
    HRESULT GetReturnCode(LONG* code) override;
    HRESULT Terminate() override;
    HRESULT Detach() override;

    HRESULT FireEvents(const BSTR& message) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // A client that goes away without Detach lets the object go with it.
    DWORD AddConnection(DWORD type, DWORD reserved) override;
    DWORD ReleaseConnection(DWORD type, DWORD reserved, BOOL lastReleaseCloses) override;

    // Optional events the client wants: those of the first `count` ids that
    // are optional event ids join the set, which only grows.
    HRESULT SetSubscribeList(LONG count, const std::vector<LONG>& ids) override;
    // Works without the scans database from now on, for the whole process.
    HRESULT DontUseDB() override;

    // The views (SiteMapQueries.cpp) and the commands (EngineCommands.cpp, WebServices.cpp).
    HRESULT GetSourceForFile(const BSTR& fileName, BSTR* source) override;
    HRESULT OpenSiteMap(const BSTR& mapName) override;
    HRESULT GetXParams(BSTR* startup) override;
    HRESULT GetURIs(tagUriInfo* siteRoot, tagUriInfo* root, tagUriInfo* startPage) override;
    HRESULT GetInBoundURLs(const BSTR& key, BOOL editableOnly, BSTR* xml) override;
    HRESULT IsOutboundOf(const BSTR& parentKey, const BSTR& childKey, INT* result) override;
    HRESULT GetPropertiesForPath(const BSTR& path, BSTR* xml) override;
    HRESULT GetNumChildrenOfPath(const BSTR& path, INT* count) override;
    HRESULT GetChildrenOfFolder(const BSTR& path, BSTR* xml) override;
    HRESULT GetFullOriginalFromKey(const BSTR& key, BSTR* fullOriginal) override;
    HRESULT GetIndividualNodeInfo(const BSTR& key, tagCaddyInfo* node) override;
    HRESULT GetNodesForURI(INT type, const BSTR& key, INT urlStatus, INT location, INT* count,
                           std::vector<tagCaddyInfo>* nodes) override;
    HRESULT DoSiteComparison(const BSTR& baseline, const BSTR& compared, const BSTR& templateDir,
                             const BSTR& outputPath, const BSTR& homePage) override;
    HRESULT GenerateTessaroDefectInfo(const BSTR& url, BSTR* shortDescription, BSTR* longDescription) override;
    HRESULT AddFile1(const BSTR& url) override;
    HRESULT DeleteFile1(const BSTR& url, INT* linksRechecked) override;
    HRESULT NewFolder1(const BSTR& path) override;
    HRESULT setMoveRenameDelete(const BSTR& filesOrDirs, const BSTR& newNames, INT* linksAffected,
                                BSTR* affectedFilesXml, BSTR* details) override;
    HRESULT commitAbortMoveRenameDelete(INT operation, INT leavePlaceHolder, INT deleteSource,
                                        INT* linksRechecked) override;
    HRESULT RecheckLinks(const BSTR& uris) override;
    HRESULT VerifyExternals() override;
    HRESULT ProcessCorviskLinks(const BSTR& startup) override;
    HRESULT GetOrphansList(BSTR* orphans) override;
    HRESULT UpdateOrphansToIgnore(const BSTR& xml, INT* count) override;
    HRESULT EnumWebServices(BSTR* services) override;
    HRESULT WebServiceQuery(const BSTR& query, BSTR* answer) override;
    HRESULT PersistWebTestinSitemap(const BSTR& testsXml) override;
    HRESULT GenerateTarnocScanReport(const BSTR& fileName, INT* state) override;
    HRESULT ExportToDB() override;
    HRESULT ExportAfterScans(BOOL follows) override;

    // Report columns and rows (ReportFields.cpp).
#define KIRVA_DETAIL_SCANNER_FIELDS(name, params, args) HRESULT name params override;
    KIRVA_IFIELDS2(KIRVA_DETAIL_SCANNER_FIELDS)
    KIRVA_IFIELDROWS(KIRVA_DETAIL_SCANNER_FIELDS)
    KIRVA_IFIELDCLIENTS(KIRVA_DETAIL_SCANNER_FIELDS)
#undef KIRVA_DETAIL_SCANNER_FIELDS

    // The subscribed ids, in order.
    std::vector<LONG> subscriptions();

    // The engine's event callback, on any engine thread.
    void ReportEvent(int id, const CStdStr& text);
    // Optional events only for clients that subscribed to them.
    bool wantsEvent(int id);

private:
    friend class CReportFields;
    struct RuntimeReference
    {
        RuntimeReference();
        ~RuntimeReference();
    };
    HRESULT RegisterInGIT();
    void RevokeFromGIT();
    // Commands that replace or change the store: refused (with a log text)
    // while a scan runs, pauses or is paused.
    bool refusedWhileBusy(const wchar_t* command);
    // Runs the operation with the text on a thread of its own, which holds a
    // reference to the object until it ends. False when it cannot be started.
    bool runOnThread(void (CKirvaScanner::*operation)(const CStdStr&), const CStdStr& text);
    // Takes a resource out of the store for a new fetch: its link record, its
    // referring pages (added to the set), its links broken and its record
    // removed. The removed record's id; 0 when the store has none for the URI.
    LONG takeForRecheck(const CStdStr& uri, LinkProperty& link, CMasterControler::UriSet& referrers,
                        bool traceMissing);
    // The site-map loader: closes the engine's store, opens the file in it and
    // reports event 29 or 30 (on the loader thread of OpenSiteMap, or on the
    // calling thread of DoSiteComparison).
    void loadSiteMap(const CStdStr& path);
    // A local file of the scanned folder, named by a file URI or path.
    bool isSiteFile(const CStdStr& text);
    // The views' report data and folder tree (SiteMapQueries.cpp): a finished
    // scan whose end made none gets them from its records on first use.
    vt_reports::CVantrelReports* siteReports();
    // Whether the scan's URIs fold case (its settings are not case-sensitive).
    bool caseInsensitive();

    // Released last, after the engine is gone, so the process cannot end while
    // the engine still closes its store.
    kirva::com::ModuleLockHolder m_moduleLock;
    RuntimeReference m_runtime;
    const DWORD m_scannerId;
    std::atomic<DWORD> m_gitCookie{0};
    std::mutex m_lock;  // subscriptions and the table
    std::bitset<kLastEvent - kFirstOptionalEvent + 1> m_subscribed;  // by id - kFirstOptionalEvent
    kirva::com::ComPtr<IGlobalInterfaceTable> m_git;
    std::atomic<DWORD> m_connections{0};
    CScanEngine m_engine;
    kirva::com::ConnectionPoint m_point;
    std::mutex m_loadLock;  // one site-map load, comparison or start at a time
    std::mutex m_siteDataLock;  // the views' one-time build and folder enumeration
    // The site file operations; their pending moves live from call to call.
    struct FileManagerOwner final : IFileManagerOwner
    {
        explicit FileManagerOwner(CKirvaScanner& object) : m_object(object) {}
        HRESULT RecheckLinks(const CStdStr& uriList) override { return m_object.RecheckLinks(uriList); }
        CKirvaScanner& m_object;
    };
    FileManagerOwner m_fileOwner{*this};
    vt_reports::CSiteReportDataAdapter m_fileReports;
    CVantrelFileManager m_fileManager;
    // The object's own IFields2 is one report client (keyed by the object).
    CReportFields m_fields{*this, reinterpret_cast<vt_reports::ClientId>(this)};
};
