// The document's view of the scanner adaptor: creating it with its three
// interfaces, the event connection point, the subscriptions and the few calls
// the document core makes. The adaptor binding implements it; tests use a
// test engine of their own.
#pragma once

#include "adaptor/AdaptorInterfaces.h"
#include "desktop/Ports.h"
#include "platform/core/WinTypes.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace kirva::desktop {

class IReportGenerator;

// What the adaptor calls on the document's sink (any thread of the adaptor's).
class IScannerEvents
{
public:
    virtual ~IScannerEvents() = default;
    virtual HRESULT SentSubscriberEvent(long window, UINT message, const wchar_t* description, LPARAM lParam2) = 0;
    virtual HRESULT SentProgressDetails(const wchar_t* text) = 0;
};

class IScannerConnection
{
public:
    virtual ~IScannerConnection() = default;
    virtual HRESULT Advise(IScannerEvents* sink, DWORD& cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT SetSubscribeList(long window, const std::vector<long>& events) = 0;
    virtual HRESULT CancelSubscription(long window, long event) = 0;
    virtual HRESULT GetScanStatus(int& status) = 0;
    virtual HRESULT OpenSiteMap(const std::wstring& path) = 0;
    // Scan control: the settings travel as their XML text.
    virtual HRESULT StartScan(const std::wstring& settingsXml) = 0;
    virtual HRESULT StopScan() = 0;
    virtual HRESULT PauseScan() = 0;
    virtual HRESULT ResumeScan() = 0;
    virtual HRESULT VerifyExternals() = 0;
    virtual HRESULT DoContinueScan() = 0;
    virtual HRESULT CanContinueScan(int& linksLeft) = 0;
    virtual HRESULT GetScanInfo(int& stage, unsigned& filesDone, unsigned& filesLeft) = 0;
    // The settings the engine scans (or scanned the open site map) with.
    virtual HRESULT GetXParams(std::wstring& settingsXml) = 0;
    // The scan's site root, start folder and start page, as the engine gives them.
    virtual HRESULT GetURIs(tagUriInfo& siteRoot, tagUriInfo& root, tagUriInfo& startPage) = 0;
    // The same and the reason it could not be fetched (0 when it could): the
    // engine makes the root's properties, a walk of the whole site, for it.
    virtual HRESULT GetSiteRootFailure(std::wstring& siteRoot, unsigned long& failure) = 0;
    virtual HRESULT StoreSiteMapAsXml(const std::wstring& path) = 0;
    // The site tree: the number of entries of a folder ("" the top), then
    // at most `count` of them; S_FALSE when fewer were filled.
    virtual HRESULT GetNumTreeBranchChildren(const std::wstring& folder, int& count) = 0;
    virtual HRESULT GetTreeBranchChildren(const std::wstring& folder, int count,
                                          std::vector<tagFileViewInfo>& children) = 0;
    // Writes the scan the engine holds into the scans database.
    virtual HRESULT ExportToDB() = 0;
    // Says that ExportToDB follows every scan: the engine begins it at the
    // scan's end.
    virtual HRESULT ExportAfterScans(bool follows) = 0;
    // The number of rows of one of the engine's reports.
    virtual HRESULT CountReportItems(int reportType, int& count) = 0;
    // The engine's record of one resource or folder, named by its key text.
    virtual HRESULT GetPropertiesForPath(const std::wstring& key, tagFileProperties& properties) = 0;
    // The comparison report of two site maps: its pages go to `output`, its
    // first page is `homePage`.
    virtual HRESULT DoSiteComparison(const std::wstring& baseline, const std::wstring& compared,
                                     const std::wstring& templateFolder, const std::wstring& output,
                                     const std::wstring& homePage) = 0;
    // The site monitor's one-page report of the scan into `file`; `state`
    // comes back with the scan's completion code.
    virtual HRESULT GenerateTarnocScanReport(const std::wstring& /*file*/, int& /*state*/) { return E_NOTIMPL; }
    // A site property of the scan (65: the scan status).
    virtual HRESULT GetSitePropInt(int /*property*/, int& /*value*/) { return E_NOTIMPL; }
    // A report generator bound to this connection; null when none can be made
    // (the reason is in the run-time log).
    virtual std::unique_ptr<IReportGenerator> CreateReporter() = 0;
    // The engine's events wait until they are delivered on the caller's
    // thread; the descriptor is readable while some wait (-1: none to watch).
    virtual int EventDescriptor() = 0;
    virtual void DeliverEvents() = 0;
    // Drop the document's reference of each interface; each answers the
    // adaptor's remaining count (0 once the adaptor object has gone).
    virtual ULONG ReleaseScanner() = 0;
    virtual ULONG ReleaseSiteManager() = 0;
    virtual ULONG ReleaseSiteModified() = 0;
    // The engine process this connection talks to (0 when unknown).
    virtual pid_t EnginePid() = 0;

    // Local file changes (the site-modified interface). Path lists travel as
    // path-list XML (root "c", one "n" per path).
    virtual HRESULT AddFile1(const std::wstring& path) = 0;
    virtual HRESULT DeleteFile1(const std::wstring& path, int& linksRechecked) = 0;
    virtual HRESULT NewFolder1(const std::wstring& path) = 0;
    virtual HRESULT setMoveRenameDelete(const std::wstring& fileOrDirXml, const std::wstring& newNameXml,
                                        int& linksAffected, std::wstring& affectedFilesXml,
                                        std::wstring& details) = 0;
    virtual HRESULT commitAbortMoveRenameDelete(int operation, int leavePlaceHolder, int deleteSource,
                                                int& linksRechecked) = 0;
    // The pages that link to a key ("inbound_links" children), the orphan
    // files ("path" elements), the orphans to ignore and a recheck of files.
    virtual HRESULT GetInBoundURLs(const std::wstring& key, bool textFilesOnly, std::wstring& xml) = 0;
    virtual HRESULT GetOrphansList(std::wstring& xml) = 0;
    virtual HRESULT UpdateOrphansToIgnore(const std::wstring& pathListXml, int& count) = 0;
    virtual HRESULT refresh2(const std::wstring& pathListXml) = 0;
    // The page-link view's queries: the nodes linked to a key (type 304 the
    // page's outbound links, 200 its inbound ones) and one node's record.
    virtual HRESULT GetNodesForURI(int /*type*/, const std::wstring& /*key*/, std::vector<tagPageViewInfo>& nodes)
    {
        nodes.clear();
        return E_NOTIMPL;
    }
    virtual HRESULT GetIndividualNodeInfo(const std::wstring& /*key*/, tagPageViewInfo& /*node*/) { return E_NOTIMPL; }
    // The short and long texts of a defect on a page, for the outside test tool.
    virtual HRESULT GenerateTessaroDefectInfo(const std::wstring& /*url*/, std::wstring& /*shortText*/,
                                              std::wstring& /*longText*/)
    {
        return E_NOTIMPL;
    }

    // A page's text as the engine has it (empty when it has none).
    virtual HRESULT GetSourceForFile(const std::wstring& /*url*/, std::wstring& /*source*/) { return E_NOTIMPL; }
    // The rows of one of the engine's reports, on a report client of their
    // own: the report and the field ids read (`failedStep` names the call
    // that failed: 0 the client, 1 the report, 2 the reset), then the first
    // cells of at most `count` rows at a time, S_FALSE once none is left.
    virtual HRESULT SelectReportRows(int /*reportType*/, const std::vector<long>& /*fields*/, int& /*failedStep*/)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT NextReportRows(int /*count*/, std::vector<std::wstring>& /*firstCells*/) { return E_NOTIMPL; }
};

// The result of creating the adaptor: the creation's own code, then the code
// of each interface query (scanner, site manager, site-modified).
struct ScannerCreation
{
    HRESULT created = E_FAIL;
    HRESULT scanner = E_NOINTERFACE;
    HRESULT siteManager = E_NOINTERFACE;
    HRESULT siteModified = E_NOINTERFACE;
    std::unique_ptr<IScannerConnection> connection;
};

class IScannerFactory
{
public:
    virtual ~IScannerFactory() = default;
    virtual ScannerCreation Create() = 0;
};

// The report generator's hold on the adaptor, released before the adaptor.
class IReporterHold
{
public:
    virtual ~IReporterHold() = default;
    virtual int ReleaseScanningObject() = 0;
    virtual int Release() = 0;
};

// What the document asks of the report generator.
class IReportGenerator : public IReporterHold
{
public:
    // `root` in: the report path; out: the root file written.
    virtual HRESULT GenerateHTMLReports(int method, const std::wstring& templateFolder, std::wstring& root) = 0;
    virtual HRESULT DoWarvelReport(const std::wstring& templateFolder, const std::wstring& target,
                                   const std::wstring& imagesUrl) = 0;
    virtual HRESULT DumpSitePropertiesToXML(const std::wstring& file, const std::wstring& header) = 0;
    virtual HRESULT WriteEventLog() = 0;
    // The report data of a list: to a file under `header`, or as text (for
    // the page-detail lists, of the page `url`).
    virtual HRESULT DumpReportDataToXML(const std::wstring& /*file*/, int /*listType*/, const std::wstring& /*header*/)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT DumpReportDataToXMLBuffer(int /*listType*/, std::wstring& /*xml*/) { return E_NOTIMPL; }
    virtual HRESULT DumpReportDataToXMLBuffer2(int /*listType*/, const std::wstring& /*url*/, std::wstring& /*xml*/)
    {
        return E_NOTIMPL;
    }

    // The report lists, one page at a time. A generator that cannot serve
    // them answers E_NOTIMPL.
    virtual HRESULT SelectReport(int) { return E_NOTIMPL; }
    virtual HRESULT SelectReport2(int, int, int, const std::wstring&, long) { return E_NOTIMPL; }
    // A page-detail report of the node with that key.
    virtual HRESULT SelectReport3(int, const std::wstring&) { return E_NOTIMPL; }
    virtual HRESULT get_ReportType(int&) { return E_NOTIMPL; }
    // The shown columns: their titles, alignments (0 left, 1 right, 2 centre)
    // and required flags, all of one length.
    virtual HRESULT Fields(std::vector<std::wstring>&, std::vector<long>&, std::vector<long>&) { return E_NOTIMPL; }
    virtual HRESULT NumberOfItemsInReport(int&) { return E_NOTIMPL; }
    virtual HRESULT EnumReset() { return E_NOTIMPL; }
    virtual HRESULT EnumResetTo(long) { return E_NOTIMPL; }
    // The next row: S_OK with `hasCells` false when the row came without cells.
    virtual HRESULT EnumNext(std::vector<std::wstring>&, bool&, int&, long&) { return E_NOTIMPL; }
    virtual HRESULT get_Title(std::wstring&) { return E_NOTIMPL; }
    // The row of that key in the sorted report, -1 when it has none.
    virtual HRESULT SearchReport(const std::wstring&, long&) { return E_NOTIMPL; }
    virtual HRESULT SortAndFilter(int, int, const std::wstring&, long) { return E_NOTIMPL; }
    virtual HRESULT MoveColumn(int, int) { return E_NOTIMPL; }
    virtual HRESULT DeleteColumn(int) { return E_NOTIMPL; }
    virtual HRESULT AddColumn(int) { return E_NOTIMPL; }
    virtual HRESULT GetColumnIDFromPos(int, int&) { return E_NOTIMPL; }
    // The column description XML (root "column_info").
    virtual HRESULT GetColumns(std::wstring&) { return E_NOTIMPL; }
    // The generator's own dialogs.
    virtual HRESULT CustomizeReport() { return E_NOTIMPL; }
    virtual HRESULT ManageCustomReports() { return E_NOTIMPL; }
};

}  // namespace kirva::desktop
