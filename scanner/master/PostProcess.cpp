#include "scanner/master/PostProcess.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/KillPoint.h"
#include "platform/kernel/FreedMemory.h"
#include "scanner/export/ScanExport.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/report/OrderedStage.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/server/ThreadStates.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/ProgressDetails.h"

#include <any>
#include <memory>

using kirva::kernel::ReturnFreedMemory;
using vt_reports::COrderedStage;
using vt_reports::CVantrelReports;

namespace {

constexpr int kStatusEvent = 27;
constexpr int kProgressEvent = 28;
constexpr unsigned kNodeWriters = 4;
constexpr const wchar_t* kTextExportFailed = L"The scan could not be exported to the scans database.";
constexpr const wchar_t* kTextPostScanFailed = L"The site scan failed to complete the post processing of the data.";

CStdStr Text(unsigned id) { return CStdStr(ResourceId{id}); }

void Trace(const wchar_t* text) { CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"%s", text); }

void VerifyFailed(int line)
{
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, line);
}

// n of total in whole per cent, rounded to the nearest.
LONG Percent(DWORD n, DWORD total)
{
    if (total == 0)
        return 0;
    return static_cast<LONG>((200ULL * n + total) / (2ULL * total));
}

CStdStr UriText(CDataCaddy& record) { return record.getUri() ? record.getUri()->absolute() : CStdStr(); }

void HierarchyFailed(LONG id, const CStdStr& uri)
{
    CKirvaRunTime::Error(L"Exception caugth while adding an item in the virtual hierarchy:\nID  = %d\nURI = %s", id,
                         uri);
}

using UrisGone = vt_reports::CGiveBack<std::shared_ptr<const CUri>>;

// What a reader of the end walk makes of a record for the walking thread:
// its counts, and a copy of its URI when it goes in the folder tree (given
// back to the reader to be freed).
struct ReadRecord
{
    LONG id = 0;
    bool summarised = false;  // made from the record's summary
    SiteProperties counts;
    std::shared_ptr<const CUri> folder;
    std::shared_ptr<UrisGone> gone = std::make_shared<UrisGone>();
    std::any exported;  // its rows for a staged export
};

// A record's URI on its way to the folder tree.
struct FolderItem
{
    LONG id;
    std::shared_ptr<const CUri> uri;
    std::shared_ptr<UrisGone> back;
};

}  // namespace

CScanPostProcess::CScanPostProcess(CDataStore& store, Events events) : m_store(store), m_events(std::move(events)) {}

void CScanPostProcess::SummariseWrites(CDataStore& store)
{
    // The walk's counts and folder item of the record (what its URI is
    // made from: a URI kept for each page would hold megabytes until the
    // end), then the report build's part.
    store.summariseWrites([settings = store.getStartupParameters()](CDataCaddy& record, CDynBinBuffer& bytes, std::any&) {
        // The walk makes the URI again with the scan's settings. A record
        // without outbound rows (an image, a link not fetched) is small and
        // cheap to read back at the end: only the pages are worth their
        // summaries' cost during the crawl.
        CXTreeNode* rows = nullptr;
        if (record.settings() != CDataCaddy::currentStartupParameters() ||
            !record.getTree().findFirstElement(L"outbound_links", rows) || !rows->firstChild())
            return false;
        SiteProperties counts;
        ResetCountedFields(counts);
        counts.countCaddy(record, true);  // a record it throws for is read at the end, and reported
        WriteCountedFields(counts, bytes);
        if (CDataStore::VirtualHierarchyUri(record)) {
            const CDataCaddy::UriFields fields = record.uriFields();
            bytes.appendDWord(1);
            bytes.appendString(fields.original);
            bytes.appendString(fields.uri);
            for (const ULONG value : {fields.cookieRequest, fields.cookieSet, fields.cookieOut})
                bytes.appendDWord(static_cast<DWORD>(value));
            bytes.appendDWord(static_cast<DWORD>(fields.location));
        } else
            bytes.appendDWord(0);
        return CVantrelReports::SummariseRecord(record, settings, bytes);
    });
}

bool CScanPostProcess::wants(int id) const { return m_events.fire && (!m_events.wants || m_events.wants(id)); }

void CScanPostProcess::event(int id, const CStdStr& text)
{
    if (wants(id))
        m_events.fire(id, text);
}

void CScanPostProcess::progress(const CStdStr& text, LONG first, LONG second)
{
    if (wants(kProgressEvent))
        m_events.fire(kProgressEvent, ProgressDetails::MakeProgressDetailsXml(text, first, second));
}

void CScanPostProcess::DoPostProcess(bool noDatabase)
{
    CKirvaRunTime::Trace(kirva::log::CAT_ALL, L"Taking the data store lock at %S line %d", __FILE__, __LINE__);
    std::lock_guard guard(m_store.storeLock());
    SetThreadState(5, false);
    event(kStatusEvent, Text(226));
    Trace(L"CDataStore::DataStoreImpl::DoPostProcess calling cacheAll()...");
    m_store.cacheAll();
    Trace(L"CDataStore::DataStoreImpl::DoPostProcess calling storeUnknownLinks()...");
    m_store.storeUnknownLinks();
    // Both roads rewrite records in the site-map file: no cached copy may
    // be written over them later.
    m_store.releaseCache();
    // The site map lost a record: it is neither exported nor given its
    // end-of-scan entries (the caller reports the failure).
    if (m_store.writeError())
        return;
    if (noDatabase)
        postProcessWithoutDatabase();
    else
        exportToDatabase();
}

void CScanPostProcess::exportToDatabase()
{
    CScanExport exporter(m_store);
    exporter.useEngineP3PExports();
    Trace(L"CDataStore::DataStoreImpl::DoPostProcess calling exportToDatabase()...");
    // An empty store exports nothing and has nothing to lose.
    if (exporter.exportWithNewKeys() == 0 && m_store.count() > 0)
        throw CKirvaRunTime::CRuntimeException(kTextExportFailed, __FILE__, __LINE__);
    if (exporter.postProcessFailed())
        throw CKirvaRunTime::CRuntimeException(kTextPostScanFailed, __FILE__, __LINE__);
}

void CScanPostProcess::postProcessWithoutDatabase()
{
    // Every link is settled and every record is in the file: a scan ended
    // here resumes into its end walk.
    kirva::KillPoint("end-walk");
    CVantrelReports* reports = m_store.getReports();
    // The counts are rebuilt from the records; every other field stays.
    SiteProperties site;
    m_store.loadSiteProperties(site);
    ResetCountedFields(site);

    const CStdStr processing = Text(245);
    event(kStatusEvent, processing);
    progress(processing, 0, 0);
    const CStdStr format = Text(227);

    m_store.resetVirtualHierarchy();
    ReturnFreedMemory();  // the crawl's
    const DWORD total = m_store.count();
    DWORD n = 0;
    // The crawl is over and the count known: an export to follow takes its
    // keys now and is made from this walk's records (the summaries of the
    // records are not enough for it).
    std::shared_ptr<CStagedExport> staged;
    if (m_bStageExport && m_store.summarisedCount() == 0)
        staged = CStagedExport::begin(m_store);
    // One read of every record. The walk's readers give each record's link
    // rows their targets' ids and write the records so changed back to the
    // site map (a resource gets its id when it is handed to a worker, mostly
    // after the pages that link to it have left the cache: the crawl cannot
    // give those rows their ids), count it apart and copy its URI when it
    // goes in the folder tree; then, in id order, each record's counts are
    // added to the scan's, its URI is handed to the folder tree's thread,
    // and it has its redirection resolved just before its report node is
    // made from it.
    CUriKeyIds ids = m_store.uriKeyIds();
    const auto resolve = [this, &ids, &staged](CDataCaddy& record, std::any& own) {
        m_store.resolveOutboundIds(record, ids);
        auto* read = std::any_cast<ReadRecord>(&own);
        if (!read)
            read = &own.emplace<ReadRecord>();
        read->gone->freeGiven();
        read->id = record.getResourceId();
        read->summarised = false;
        ResetCountedFields(read->counts);
        try {
            read->counts.countCaddy(record, true);
        } catch (...) {
            CKirvaRunTime::Error(L"Exception caugth while updating site properties for caddy:\nID  = %d\nURI = %s",
                                 record.getResourceId(), UriText(record));
        }
        read->folder.reset();
        try {
            if (const CUri* uri = CDataStore::VirtualHierarchyUri(record))
                read->folder = uri->clone();
        } catch (...) {
            HierarchyFailed(record.getResourceId(), UriText(record));
        }
        if (staged)
            staged->prepare(record, read->exported, ids);
    };
    // A record summarised as it was written: nothing to resolve.
    const auto summarised = [&staged](LONG id, CDynBinBuffer& bytes, const std::any&, std::any& own) {
        if (staged)
            staged->distrust(L"a record was read from its summary");
        auto* read = std::any_cast<ReadRecord>(&own);
        if (!read)
            read = &own.emplace<ReadRecord>();
        read->gone->freeGiven();
        read->id = id;
        read->summarised = true;
        ResetCountedFields(read->counts);
        ReadCountedFields(read->counts, bytes);
        read->folder.reset();
        DWORD folder = 0;
        bytes.readDWord(folder);
        if (folder) {
            CDataCaddy::UriFields fields;
            bytes.readString(fields.original);
            bytes.readString(fields.uri);
            DWORD values[4] = {};
            for (DWORD& value : values)
                bytes.readDWord(value);
            fields.cookieRequest = values[0];
            fields.cookieSet = values[1];
            fields.cookieOut = values[2];
            fields.location = static_cast<int>(values[3]);
            const CStartupParms2* settings = CDataCaddy::currentStartupParameters();
            read->folder = CDataCaddy::UriOf(fields, settings && settings->case_sensitive, settings);
            if (!read->folder)
                return false;
        }
        return true;
    };
    // The folder tree takes the URIs in id order, on a thread of its own.
    constexpr std::size_t kFoldersWaiting = 256;
    COrderedStage<FolderItem> folders(
        kFoldersWaiting,
        [this](FolderItem& item) {
            try {
                m_store.addToVirtualHierarchy(*item.uri);
            } catch (...) {
                HierarchyFailed(item.id, item.uri->absolute());
            }
            item.back->give(std::move(item.uri));
        },
        L"Folder tree");
    // A record's progress is that of the records before it until the
    // percentage moves: sent once a percentage (the last record's is 100),
    // not once a record (the walking thread handed each to the client).
    LONG shownPercent = -1;
    const auto before = [&](CDataCaddy& record, std::any& own) {
        RefreshThreadTick(100);
        const LONG percent = Percent(++n, total);
        if (percent != shownPercent) {
            shownPercent = percent;
            progress(kirva::fmt::Wide(format.c_str(), percent), 0, percent);
        }
        auto& read = std::any_cast<ReadRecord&>(own);
        AddCountedFields(site, read.counts);
        if (read.folder)
            folders.push({read.id, std::move(read.folder), read.gone});
        if (!read.summarised)
            m_store.resolveRedirectedId(record);
        if (staged)
            staged->visit(record, read.exported, ids);
    };
    try {
        if (!reports) {
            std::any cached;  // for a record of the cache, which no reader prepared
            m_store.forEachRecord(resolve, [&](CDataCaddy& record, std::any* prepared) {
                if (!prepared) {
                    resolve(record, cached);
                    prepared = &cached;
                }
                before(record, *prepared);
            });
        } else if (!reports->buildFromStore(resolve, before, true, summarised, true) && total > 0)
            VerifyFailed(__LINE__);
    } catch (...) {
        CKirvaRunTime::Error(L"Exception caught while building the report nodes.");
        if (staged)
            staged->distrust(L"the walk failed");
    }
    folders.finish();
    if (staged) {
        staged->walked();
        m_staged = std::move(staged);
    }

    ids = {};  // its copy of the URI index goes with them
    m_store.summariseWrites({});  // and the summaries
    ReturnFreedMemory();  // the records the walk read

    progress(Text(246), 1, 0);
    try {
        m_store.storeSiteProperties(site);
    } catch (...) {
        CKirvaRunTime::Error(L"Exception caught while saving site properties after post process.");
    }
    m_store.cacheAll();

    progress(Text(247), 0, 35);
    try {
        if (!m_store.saveVirtualHierarchy())
            CKirvaRunTime::Error(L"Failed to save virtual hierarchy to disk");
    } catch (...) {
        CKirvaRunTime::Error(L"Exception caught while saving virtual hierarchy after post process.");
    }
    if (reports) {
        storeReportNodes();
        ReturnFreedMemory();  // the threads' node buffers
    }

    try {
        progress(Text(248), 0, 60);
        if (!m_store.saveIndex())
            VerifyFailed(__LINE__);
        progress(Text(248), 0, 100);
    } catch (...) {
        CKirvaRunTime::Error(L"Exception caught while notifying client after post process.");
    }
}

// The build wrote the nodes to their entries of the site map; the problem
// rows follow (and any node whose entry could not be written then).
void CScanPostProcess::storeReportNodes()
{
    kirva::KillPoint("report-nodes");
    try {
        m_store.getReports()->storeEntries(kNodeWriters);
    } catch (...) {
        CKirvaRunTime::Error(L"Exception caught while storing report nodes.");
    }
}
