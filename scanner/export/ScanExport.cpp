#include "scanner/export/ScanExport.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/db/BulkExec.h"
#include "common/db/ComponentPrefs.h"
#include "common/db/SqlIdentifier.h"
#include "common/memtrack/MemTrack.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "common/util/Folders.h"
#include "common/util/KillPoint.h"
#include "common/xtree/XTree.h"
#include "common/xtree/XTreeNode.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/FreedMemory.h"
#include "platform/kernel/ThreadName.h"
#include "scanner/export/BcpDataFile.h"
#include "scanner/export/IndiceGen.h"
#include "scanner/export/ScanDataFolder.h"
#include "common/db/PrefConnString.h"
#include "scanner/postscan/PostScan.h"
#include "scanner/report/OrderedStage.h"
#include "scanner/record/BcpRows.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/FieldSizer.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/server/ThreadStates.h"
#include "scanner/store/DataFileCopy.h"
#include "scanner/store/DataStore.h"
#include "sentrels/Sentrels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr DWORD kDbCategory = 0x1000;
constexpr DWORD kCopyCategory = 0x20;
constexpr DWORD kLoadCategory = 0x40000000;
// The walk frees what it reads and makes faster than the allocator gives
// freed pages back by time (a second): left alone they came on top of the
// SQLite cache and the loads' index sorts (about 20 MB of the engine's peak).
// A thread of its own gives them back while the walk runs, so that the
// walking thread (which feeds the load beside it) does not wait for that:
// given back every 1,024 records on the walking thread, the walk took 3%
// longer.
class CFreedMemoryReturner
{
public:
    CFreedMemoryReturner()
        : m_thread([this] {
            kirva::kernel::SetCurrentThreadName(L"Export purge");
            std::unique_lock lock(m_mutex);
            while (!m_changed.wait_for(lock, std::chrono::milliseconds(64), [this] { return m_bStopped; })) {
                lock.unlock();
                kirva::kernel::ReturnFreedMemory();
                lock.lock();
            }
        })
    {}
    ~CFreedMemoryReturner()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bStopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    CFreedMemoryReturner(const CFreedMemoryReturner&) = delete;
    CFreedMemoryReturner& operator=(const CFreedMemoryReturner&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bStopped = false;
    std::thread m_thread;  // last: it starts once the rest is made
};
constexpr const wchar_t* kInvalidScanId =
    L"An invalid ScanId was obtained from the scans database. The export to database cannot proceed.";

// The fixed data files, in the order they are made; each loads into the
// table of its name.
enum FixedFile : std::size_t {
    kSiteProperties,
    kResourceProperties,
    kMetaData,
    kOutboundLinks,
    kBrokenAnchors,
    kAnchors,
    kMissingAltTags,
    kRequests,
    kFailedSentrels,
    kSentrels,
    kSentrelTests,
    kStartupParameters,
    kP3PPolicyFiles,
    kP3PReferenceFiles,
    kSetCookie,
    kMemtrack,
    kFixedFileCount
};
constexpr const wchar_t* kFixedTables[kFixedFileCount] = {
    L"SiteProperties", L"ResourceProperties", L"MetaData",          L"OutboundLinks",    L"BrokenAnchors",
    L"Anchors",        L"MissingAltTags",     L"Requests",          L"FailedSentrels",   L"Sentrels",
    L"SentrelTests",   L"StartupParameters",  L"P3PPolicyFiles",    L"P3PReferenceFiles", L"SetCookie",
    L"Memtrack"};
// The files of a record's rows, in the order they are written.
constexpr std::size_t kRecordFileCount = 9;
constexpr FixedFile kRecordFiles[kRecordFileCount] = {kResourceProperties, kMetaData,      kOutboundLinks,
                                                      kBrokenAnchors,      kAnchors,       kMissingAltTags,
                                                      kRequests,           kFailedSentrels, kSetCookie};
// The order of the loads.
constexpr FixedFile kLoadOrder[kFixedFileCount] = {
    kSiteProperties, kResourceProperties, kMetaData,         kOutboundLinks,  kBrokenAnchors, kAnchors,
    kMissingAltTags, kRequests,           kFailedSentrels,   kSentrels,       kSentrelTests,  kStartupParameters,
    kP3PReferenceFiles, kP3PPolicyFiles,  kSetCookie,        kMemtrack};

void WriteLine(CBinaryFile& file, const CStdStr& line)
{
    const std::string units = kirva::WideToUtf16LE(line);
    file.write(units.data(), 1, units.size());
}

// The column widths of a table as the row writers of the settings and the
// rules take them.
ColumnSizes ColumnSizesOf(const wchar_t* table)
{
    CDB_FieldSizer::Truncators truncators;
    CDB_FieldSizer::getTruncators(table, truncators);
    ColumnSizes sizes;
    for (const auto& [field, bound] : truncators)
        sizes[kirva::AsciiLower(field)] = {static_cast<int>(bound.upper()), static_cast<int>(bound.lower())};
    return sizes;
}

// Writes the privacy-policy rows into their data file.
class CP3PRowFile : public P3P::IP3PRowWriter
{
public:
    explicit CP3PRowFile(CBinaryFile& file) : m_file(file) {}
    void writeRow(const CStdStr&, const P3P::ExportRow& row) override
    {
        CStdStr line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            CStdStr field = row[i].second;
            MakeBcpSafe(field);
            line += i ? L"\t" + field : field;
        }
        WriteLine(m_file, line + L"\r\n");
    }

private:
    CBinaryFile& m_file;
};

// The folder a scan's kept bodies are copied to: the content root followed
// by the scan id. A root in the local form ("/...") gives a local folder;
// any other root is kept as the text the reporting side reads.
CStdStr ContentFolder(DWORD scanId)
{
    CComponentPrefs prefs;
    CXTree tree;
    CStdStr root;
    CXTreeNode* node = nullptr;
    if (prefs.getPreferences(8, L"GLOBAL", tree) == kvtprefs::kOk && tree.findFirstElement(L"DataShare", node))
        root = node->text();
    const wchar_t separator = root.find(L'/') != CStdStr::npos ? L'/' : L'\\';
    if (!root.empty() && root.back() != separator)
        root += separator;
    root += kirva::fmt::Wide(L"%u", scanId);
    root += separator;
    return root;
}

// A kept body may be copied only from the engine's own folder of kept
// bodies, as a regular file: the path comes from the site map.
bool IsKeptBody(const CStdStr& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(kirva::WideToUtf8(path));
    const fs::path folder = fs::canonical(kirva::WideToUtf8(CDataCaddy::keptBodyFolder()), error);
    const fs::path parent = error ? fs::path() : fs::canonical(file.parent_path(), error);
    return !error && parent == folder && fs::is_regular_file(fs::symlink_status(file, error)) && !error;
}

// The link rows of a record read with its rows apart from its tree (rows
// whose targets are ids, see CDataStore::forEachRecordRowsApart), as
// CDataCaddy::getOutLinksBCP writes them from the tree after renumberIds:
// each target shifted by the offset, each field cut to its column's width
// (a row's finder "plugin" to the column "plugin_name"'s), a row of the
// earlier shape given its empty tag and plugin columns. The rows are not
// parsed into elements: they are most of a page's record.
class CApartLinkRows
{
public:
    CApartLinkRows() : m_sizer(CDB_FieldSizer::getTableSizer(L"OutboundLinks"))
    {
        ULONG width = 0;
        if (m_sizer.getLimit(L"plugin_name", width))
            m_sizer.setLimit(L"plugin", width);
    }

    void write(const CXTreeBinaryRows& rows, CBcpRows& out, LONG resourceId, LONG offset) const
    {
        std::vector<Known> known;  // a record's rows repeat a few names
        std::wstring text;
        std::size_t leaf = 0;
        DWORD lastCount = 0;
        for (std::uint32_t row = 0; row < rows.rows; ++row) {
            out.beginRow();
            out.number(resourceId);
            out.tab();
            out.rowNumber();
            out.tab();
            const std::size_t fieldsStart = out.size();
            DWORD count = 0;
            bool afterHeight = false;
            for (bool target = true; leaf < rows.leaves.size() && rows.leaves[leaf].row == row; ++leaf, target = false) {
                const CXTreeBinaryRows::Leaf& field = rows.leaves[leaf];
                rows.text(field, text);
                if (target)
                    text = IsResourceIdText(text) ? XTreeDecimal(XTreeTextToLong(text.c_str()) + offset) : L"0";
                ULONG limit = 0;
                if (limitOf(rows, field, known, limit) && kirva::Utf16Length(text) > limit)
                    text = CStdStr(kirva::Utf16Prefix(text, limit));
                if (afterHeight && rows.nameIs(field, L"o_uri")) {
                    out.tab();
                    out.tab();
                    count += 2;
                }
                afterHeight = rows.nameIs(field, L"img_height");
                if (count > 0)
                    out.tab();
                out.field(text);
                ++count;
            }
            if (row > 0 && count != lastCount)
                CKirvaRunTime::Error(L"getSubTableBCP() Invalid number of fields\nlast row = %d - new row = %d",
                                     static_cast<int>(lastCount), static_cast<int>(count));
            lastCount = count;
            if (out.size() == fieldsStart)
                out.dropRow();  // a row without text takes no number
            else
                out.endRow();
        }
    }

private:
    struct Known
    {
        std::u16string_view name;
        bool found;
        ULONG limit;
    };
    bool limitOf(const CXTreeBinaryRows& rows, const CXTreeBinaryRows::Leaf& field, std::vector<Known>& known,
                 ULONG& limit) const
    {
        const std::u16string_view name(reinterpret_cast<const char16_t*>(rows.data + 2 * std::size_t{field.name}),
                                       field.nameUnits);
        for (const Known& k : known)
            if (k.name == name) {
                limit = k.limit;
                return k.found;
            }
        std::wstring wide;
        kirva::Utf16LEToWide(rows.data + 2 * std::size_t{field.name}, 2 * std::size_t{field.nameUnits}, wide);
        Known k{name, false, 0};
        k.found = m_sizer.getLimit(wide, k.limit);
        known.push_back(k);
        limit = k.limit;
        return k.found;
    }

    CDB_FieldSizer m_sizer;
};

}  // namespace

struct CScanExport::RecordRows
{
    std::array<CBcpRows, kRecordFileCount> files;  // as kRecordFiles
    std::vector<CBcpRows> subtables;
    std::optional<Copy> copy;
    SiteProperties counts;  // the record's, as countCaddy counts them
    bool ready = false;  // turned into rows on a reader
};

namespace {

// The redirection of a record is final once it names an id (or nothing).
bool RedirectionIsFinal(CDataCaddy& record)
{
    const CXTreeNode* redirected = record.getTree().findFirst(L"redirected_to");
    return !redirected || redirected->text().empty() || IsResourceIdText(redirected->text());
}

// The counters that SiteProperties::countCaddy adds to (and num_levels, the
// deepest level it has seen).
constexpr ULONG SiteProperties::*kCounters[] = {
    &SiteProperties::internal_links,          &SiteProperties::external_links,
    &SiteProperties::broken_internal,         &SiteProperties::broken_external,
    &SiteProperties::broken_links,            &SiteProperties::not_verified,
    &SiteProperties::pages_with_failed_sentrels, &SiteProperties::failed_assertions,
    &SiteProperties::pages_with_forms,        &SiteProperties::pages_with_frames,
    &SiteProperties::pages_with_java,         &SiteProperties::pages_with_java_script,
    &SiteProperties::pages_with_vbscript,     &SiteProperties::pages_with_activex,
    &SiteProperties::pages_with_pthreep,      &SiteProperties::pages_without_pthreep,
    &SiteProperties::pages_with_missing_alt_text, &SiteProperties::links_with_missing_alt,
    &SiteProperties::pages_with_missing_title};

}  // namespace

void AddCountedFields(SiteProperties& into, const SiteProperties& from)
{
    for (ULONG SiteProperties::*counter : kCounters)
        into.*counter += from.*counter;
    into.num_levels = std::max(into.num_levels, from.num_levels);
    for (std::size_t i = 0; i < into.kind_counters.size(); ++i)
        into.kind_counters[i] += from.kind_counters[i];
    into.size_of_site += from.size_of_site;
    into.errors_total += from.errors_total;
}

void WriteCountedFields(const SiteProperties& p, CDynBinBuffer& buffer)
{
    for (ULONG SiteProperties::*counter : kCounters)
        buffer.appendDWord(static_cast<DWORD>(p.*counter));
    buffer.appendDWord(static_cast<DWORD>(p.num_levels));
    for (const ULONG count : p.kind_counters)
        buffer.appendDWord(static_cast<DWORD>(count));
    const auto size = static_cast<std::uint64_t>(p.size_of_site);
    buffer.appendDWord(static_cast<DWORD>(size));
    buffer.appendDWord(static_cast<DWORD>(size >> 32));
    buffer.appendDWord(static_cast<DWORD>(p.errors_total));
}

void ReadCountedFields(SiteProperties& p, CDynBinBuffer& buffer)
{
    DWORD value = 0;
    for (ULONG SiteProperties::*counter : kCounters)
    {
        buffer.readDWord(value);
        p.*counter = value;
    }
    buffer.readDWord(value);
    p.num_levels = value;
    for (ULONG& count : p.kind_counters)
    {
        buffer.readDWord(value);
        count = value;
    }
    DWORD low = 0;
    DWORD high = 0;
    buffer.readDWord(low);
    buffer.readDWord(high);
    p.size_of_site = static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
    buffer.readDWord(value);
    p.errors_total = static_cast<LONG>(value);
}

void ResetCountedFields(SiteProperties& p)
{
    for (ULONG SiteProperties::*counter : kCounters)
        p.*counter = 0;
    p.num_levels = 0;
    p.kind_counters.fill(0);
    p.size_of_site = 0;
    p.errors_total = 0;
}

CScanExport::CScanExport(CDataStore& store)
    : m_store(store)
    , m_postProcess([](SiteProperties& properties, DWORD scanId, DWORD, DWORD) {
        return bcp::postProcessScanData(properties, static_cast<LONG>(scanId));
    })
{}

void CScanExport::setP3PExports(P3PExport referenceFiles, P3PExport policyFiles)
{
    m_referenceFiles = std::move(referenceFiles);
    m_policyFiles = std::move(policyFiles);
}

void CScanExport::useEngineP3PExports()
{
    setP3PExports(&P3P::CSysP3P::exportReferenceFiles, &P3P::CSysP3P::exportPolicyFiles);
}

bool CScanExport::storeScanStatus(DWORD scanId, LONG status, const CStdStr& text)
{
    ULONG width = 0;
    CStdStr cut = text;
    if (CDB_FieldSizer::getTableSizer(L"SiteProperties").getLimit(L"status_string", width) && cut.size() > width)
        cut.resize(width);
    CBulkExec exec(true);
    kvtdb::DbRows rows;
    if (!exec.isOpen() ||
        !exec.query(L"UPDATE SiteProperties SET scan_status = ?, status_string = ? WHERE ScanId = ?",
                    {static_cast<long long>(status), std::wstring(cut), static_cast<long long>(scanId)}, rows))
        return false;
    try {
        exec.commit();
    } catch (const CKirvaRunTime::CRuntimeException&) {
        return false;
    }
    return true;
}

void CScanExport::setPostProcess(PostProcess postProcess) { m_postProcess = std::move(postProcess); }

DWORD CScanExport::exportWithNewKeys()
{
    CIndiceGen scanTable(L"SiteProperties");
    CIndiceGen resourceTable(L"ResourceProperties");
    const DWORD scanId = scanTable.getNewKeys(1).first;
    if (scanId == 0) {
        CKirvaRunTime::Error(kInvalidScanId);
        return 0;
    }
    return exportToDatabase(scanId, resourceTable.getNewKeys(static_cast<int>(m_store.count())).first);
}

DWORD CScanExport::exportOpenStore(DWORD scanId, DWORD firstKey, bool scanRunning)
{
    if (scanRunning) {
        CKirvaRunTime::Error(L"The export to database was refused: a scan is running on this store.");
        return 0;
    }
    // Records still in the cache are newer than their stored copies.
    m_store.cacheAll();
    return scanId != 0 ? exportToDatabase(scanId, firstKey) : exportWithNewKeys();
}

struct CScanExport::Run
{
    DWORD scanId = 0;
    DWORD firstKey = 0;
    CScanDataFolder folder;
    // Made before the files: a file loaded while written uses it until it goes.
    std::optional<CBulkExec> executor;
    std::vector<std::unique_ptr<BcpDataFile>> subtables;
    std::array<std::unique_ptr<BcpDataFile>, kFixedFileCount> files;
    // The running row numbers of the files (the properties and the failed
    // rules carry none).
    std::array<LONG, kRecordFileCount> rowCounters{};
    LONG offset = 0;
    LONG runningKey = 0;
    // The rows name the content folder as the reporting side reads it; the
    // copies go to the local folder it names.
    CStdStr contentFolder;
    CStdStr localContent;
    std::optional<CApartLinkRows> apartLinks;
    DWORD count = 0;
    std::vector<Copy> copies;
    SiteProperties counts;  // the records' counts added up
    // The record rows' tables loaded before finish (a staged export's), and
    // whether they all loaded.
    bool recordsLoaded = false;
    bool loaded = true;
    // How the link rows reach their table: handed over while the walk
    // writes them, read from their file behind its writer, or the file
    // loaded after the walk.
    enum class LinksLoad { kWhileWritten, kBehindTheFile, kAfterTheWalk };
    LinksLoad linksLoad = LinksLoad::kWhileWritten;

    CBinaryFile& file(FixedFile f) { return files[f]->file(); }
    // A record's rows; on a reader, or on the walking thread (store given),
    // which may ask the store.
    void toRows(CDataCaddy& record, RecordRows& rows, const CUriKeyIds& ids, CDataStore* walking) const;
    // A record's rows written, in id order.
    void write(const RecordRows& rows);
    // The links' load, which ran beside the walk, ended; then the other record
    // rows' loads, on the same connection.
    bool loadRecordTables(const std::function<void(CBulkExec&)>& linksLoaded = {});
};

void CScanExport::Run::toRows(CDataCaddy& record, RecordRows& rows, const CUriKeyIds& ids, CDataStore* walking) const
{
    ResetCountedFields(rows.counts);
    rows.counts.countCaddy(record, true);
    CDataStore::resolveOutboundKeys(record, [&ids](const CStdStr& key) { return ids.find(key); }, &ids);
    if (walking)
        walking->resolveRedirectedId(record);
    rows.copy.reset();
    CStdStr kept;
    record.getField(L"gzip_file", &kept, kFieldString);
    const std::size_t cut = kept.find_last_of(L"/\\");
    if (!kept.empty() && cut != CStdStr::npos) {
        const std::wstring name = kept.substr(cut + 1);
        CStdStr copied = contentFolder;
        copied += name;
        record.setField(L"gzip_file", &copied, kFieldString);
        CStdStr local = localContent;
        if (!local.empty())
            local += name;
        rows.copy = Copy{kept, copied, local};
    }
    const LONG databaseId = record.getResourceId() + offset;
    record.renumberIds(offset);
    for (CBcpRows& file : rows.files)
        file.clear();
    record.getPropertiesBCP(rows.files[0], static_cast<LONG>(scanId), databaseId);
    record.getMetaDataBCP(rows.files[1], databaseId);
    if (const CXTreeBinaryRows* apart = record.rowsApart())
        apartLinks->write(*apart, rows.files[2], databaseId, offset);
    else
        record.getOutLinksBCP(rows.files[2], databaseId);
    record.getBrokenAnchorsBCP(rows.files[3], databaseId);
    record.getAnchorsBCP(rows.files[4], databaseId);
    record.getMissingAltBCP(rows.files[5], databaseId);
    record.getRequestsBCP(rows.files[6], databaseId);
    record.getFailedSentrelsBCP(rows.files[7], databaseId, static_cast<LONG>(scanId));
    record.getSetCookiesBCP(rows.files[8], databaseId);
    rows.subtables.resize(subtables.size());
    for (std::size_t i = 0; i < subtables.size(); ++i) {
        rows.subtables[i].clear();
        record.getRegisteredSubtableBCP(rows.subtables[i], subtables[i]->tableName(), databaseId,
                                        static_cast<LONG>(scanId));
    }
    rows.ready = true;
}

void CScanExport::Run::write(const RecordRows& rows)
{
    kirva::KillPoint("export");
    ++count;
    ++runningKey;
    AddCountedFields(counts, rows.counts);
    for (std::size_t f = 0; f < kRecordFileCount; ++f)
        files[kRecordFiles[f]]->write(rows.files[f], rowCounters[f]);
    for (std::size_t i = 0; i < subtables.size(); ++i)
        subtables[i]->write(rows.subtables[i], subtables[i]->rowCounter());
    if (rows.copy)
        copies.push_back(*rows.copy);
}

bool CScanExport::Run::loadRecordTables(const std::function<void(CBulkExec&)>& linksLoaded)
{
    recordsLoaded = true;
    if (!executor->isOpen())
        return false;
    bool ok = files[kOutboundLinks]->populateTable(kFixedTables[kOutboundLinks], *executor);
    if (linksLoaded)
        linksLoaded(*executor);
    kirva::kernel::ReturnFreedMemory();  // its index sorts', before the other loads
    for (FixedFile f : kLoadOrder)
        if (ok && f != kOutboundLinks && std::find(std::begin(kRecordFiles), std::end(kRecordFiles), f) != std::end(kRecordFiles))
            ok = files[f]->populateTable(kFixedTables[f], *executor);
    for (std::size_t i = 0; ok && i < subtables.size(); ++i) {
        BcpDataFile& subtable = *subtables[i];
        if (!executor->hasTable(subtable.tableName())) {
            CKirvaRunTime::Error(L"The subtable \"%s\" is not a table of the scans database; its rows are not "
                                 L"exported.",
                                 subtable.tableName());
            continue;
        }
        ok = subtable.populateTable(subtable.tableName(), *executor);
    }
    return ok;
}

bool CScanExport::begin(Run& run)
{
    CScanDataFolder& folder = run.folder;
    if (!folder.createScanDataFolder()) {
        CKirvaRunTime::Error(L"BULK INSERT not performed: Error in UNC share Path configuration.");
        return false;
    }
    DWORD keep = 0;
    CRegistry(kDebugKey).queryDword(L"KeepScanTempFiles", keep);
    const CStdStr& local = folder.localFolder();
    const CStdStr& unc = folder.uncRoot();

    // Subtables: one file each, in the order of their names. A name that is
    // no plain table name, or one of the fixed tables, is never loaded.
    std::map<CStdStr, CXTreeNode*> subtableIndex;
    CDataCaddy::indexSubtables(subtableIndex);
    for (const auto& [name, definition] : subtableIndex) {
        const bool fixed = std::any_of(std::begin(kFixedTables), std::end(kFixedTables),
                                       [&name = name](const wchar_t* table) { return kirva::EqualsNoCase(name, table); });
        if (fixed || !kvtdb::IsPlainName(name)) {
            CKirvaRunTime::Error(L"The subtable \"%s\" cannot be a table of the scans database; its rows are not "
                                 L"exported.",
                                 name);
            continue;
        }
        run.subtables.push_back(std::make_unique<BcpDataFile>(local, unc, keep != 0, BcpDataFile::Subtable{name}));
    }
    for (std::size_t i = 0; i < kFixedFileCount; ++i)
        run.files[i] = std::make_unique<BcpDataFile>(local, unc, keep != 0, CStdStr(kFixedTables[i]) + L".dat");

    SetThreadState(10, true);
    run.offset = static_cast<LONG>(run.firstKey) - 1;
    run.runningKey = run.offset;
    ResetCountedFields(run.counts);
    // The copies go to the local folder the content folder names: itself,
    // or the part of the scan-data folder that a name below its UNC root
    // stands for.
    run.contentFolder = ContentFolder(run.scanId);
    run.localContent = run.contentFolder.front() == L'/' ? run.contentFolder : folder.localPathOf(run.contentFolder);
    if (!run.localContent.empty() && !CreateFolderPath(run.localContent, false))
        VerifyFailed(__FILE__, __LINE__);
    for (const FixedFile f : kRecordFiles)
        CDB_FieldSizer::getTableSizer(kFixedTables[f]);  // made here, read on the readers
    for (const auto& subtable : run.subtables)
        CDB_FieldSizer::getTableSizer(subtable->tableName());
    run.apartLinks.emplace();
    // The links are most of the rows: they go into their table while the walk
    // writes them (the other tables' loads follow the walk).
    // The commit's pages reach the catalog from its log while the bodies are
    // copied and the post-scan SQL runs, not before.
    if (!run.executor)
        run.executor.emplace(false, CStdStr(), CBulkExec::Checkpoint::kDeferred);
    if (run.executor->isOpen() && run.linksLoad == Run::LinksLoad::kWhileWritten)
        run.files[kOutboundLinks]->loadWhileWriting(kFixedTables[kOutboundLinks], *run.executor);
    else if (run.executor->isOpen() && run.linksLoad == Run::LinksLoad::kBehindTheFile)
        run.files[kOutboundLinks]->loadBehindWriting(kFixedTables[kOutboundLinks], *run.executor);
    return true;
}

DWORD CScanExport::exportToDatabase(DWORD scanId, DWORD firstKey)
{
    m_failedCopies.clear();
    m_bPostProcessFailed = false;
    SetThreadState(7, true);
    if (scanId == 0) {
        CKirvaRunTime::Error(kInvalidScanId);
        return 0;
    }
    // Keys the table did not hand out may belong to another scan.
    if (firstKey == 0 && m_store.count() > 0) {
        CKirvaRunTime::Error(L"No resource keys were obtained from the scans database. The export to database cannot "
                             L"proceed.");
        return 0;
    }
    Run run;
    run.scanId = scanId;
    run.firstKey = firstKey;
    if (!begin(run))
        return 0;

    // The walk's readers look link targets up in a copy of the index: the
    // caller may hold the store's lock.
    const CUriKeyIds ids = m_store.uriKeyIds();
    // A redirection still named by its location needs the store's own
    // lookup: that record is done on the walking thread.
    const auto prepare = [&run, &ids](CDataCaddy& record, std::any& prepared) {
        if (!prepared.has_value())
            prepared.emplace<RecordRows>();
        RecordRows& rows = std::any_cast<RecordRows&>(prepared);
        rows.ready = false;
        if (RedirectionIsFinal(record))
            run.toRows(record, rows, ids, nullptr);
    };
    RecordRows own;
    CDataCaddy stored;
    CDynBinBuffer storedBytes;
    std::optional<CFreedMemoryReturner> returner(std::in_place);
    // The records whose link rows are final are read with those rows apart.
    m_store.forEachRecordRowsApart(prepare, [&](CDataCaddy& record, std::any* prepared) {
        RecordRows* rows = prepared ? std::any_cast<RecordRows>(prepared) : nullptr;
        CDataCaddy* subject = &record;
        if (!prepared) {
            // A cached record is the live one: its rows come from its stored
            // form (a copy of the record would copy its kept bodies too).
            storedBytes.setSize(0);
            record.getTree().getBinary(storedBytes);
            if (!stored.loadBinary(storedBytes.data(), storedBytes.size())) {
                CKirvaRunTime::Error(L"The record %d could not be exported: its stored form is damaged.",
                                     record.getResourceId());
                return;
            }
            subject = &stored;
        }
        if (!rows || !rows->ready) {
            run.toRows(*subject, own, ids, &m_store);
            rows = &own;
        }
        run.write(*rows);
    });
    returner.reset();
    kirva::kernel::ReturnFreedMemory();  // the records the walk read, before the index sorts
    return finish(run);
}

DWORD CScanExport::finish(Run& run)
{
    const DWORD scanId = run.scanId;
    const DWORD count = run.count;
    if (count != m_store.count())
        CKirvaRunTime::Warning(kDbCategory, L"Looped through %u caddies even though the internalCount is %u", count,
                               m_store.count());
    else
        CKirvaRunTime::Warning(kDbCategory, L"Caddy count = %u", count);
    const auto file = [&run](FixedFile f) -> CBinaryFile& { return run.file(f); };

    SetThreadState(8, true);
    SiteProperties properties;
    m_store.loadSiteProperties(properties);
    properties.ScanId = static_cast<LONG>(scanId);
    ResetCountedFields(properties);
    AddCountedFields(properties, run.counts);

    SetThreadState(9, true);
    if (CStartupParms2* parameters = m_store.getStartupParameters()) {
        ColumnSizes sizes = ColumnSizesOf(L"StartupParameters");
        parameters->writeDbRow(file(kStartupParameters), scanId, L"\t", L"\r\n", sizes, MakeBcpSafe);
    }

    properties.appendBcpRow(file(kSiteProperties));
    const DWORD nextKey = static_cast<DWORD>(run.runningKey + 1);
    if (m_referenceFiles) {
        CP3PRowFile rows(file(kP3PReferenceFiles));
        m_referenceFiles(scanId, rows);
    }
    if (m_policyFiles) {
        CP3PRowFile rows(file(kP3PPolicyFiles));
        m_policyFiles(scanId, rows);
    }
    if (mem_track::CMemTrack* tracker = mem_track::CMemTrack::getInstance()) {
        CXTree report;
        tracker->writeReport(report, 0, 0);
        CStdStr values;
        if (CXTreeNode* usage = report.findFirst(L"usage"))
            AppendCSV(values, usage, {}, L"\t", &MakeBcpSafe);
        if (!values.empty()) {
            const CStdStr row = kirva::fmt::Wide(L"%d\t%s\r\n", static_cast<int>(scanId), values);
            WriteLine(file(kMemtrack), row);
            CKirvaRunTime::Trace(kLoadCategory, L"memtrack BCP row: %s", row);
        }
    }

    // The rules the scan's settings use, each once, and the tests they name.
    SetThreadState(11, true);
    std::set<DWORD> rules;
    std::set<DWORD> tests;
    const SentrelRules& ruleBase = CSentrelEngine::rules();
    const SentrelTests& testBase = CSentrelEngine::tests();
    if (CStartupParms2* parameters = m_store.getStartupParameters())
        for (const SentrelScope& scope : parameters->Sentrels)
            for (const SentrelRef& ref : scope.m_refs) {
                const auto rule = ruleBase.find(static_cast<DWORD>(ref.id));
                if (rule == ruleBase.end()) {
                    CKirvaRunTime::Warning(kLoadCategory,
                                           L"exportToDatabase() - Sentrel with ID of %d was not found in the database.",
                                           ref.id);
                    continue;
                }
                if (!rules.insert(rule->first).second)
                    continue;
                CStdStr text;
                rule->second.toText(text);
                CKirvaRunTime::Trace(kLoadCategory, L"Inserted Sentrel:\n%s", text);
                std::vector<DWORD> ids;
                rule->second.parseStatement(ids);
                for (DWORD id : ids)
                    if (testBase.count(id))
                        tests.insert(id);
            }
    const ColumnSizes ruleSizes = ColumnSizesOf(L"sentrels");
    for (DWORD id : rules)
        ruleBase.at(id).appendBcpRow(file(kSentrels), static_cast<long>(scanId), L"\t", L"\r\n", ruleSizes,
                                     MakeBcpSafe, static_cast<DWORD>(run.offset));
    const ColumnSizes testSizes = ColumnSizesOf(L"sentreltests");
    for (DWORD id : tests)
        testBase.at(id).appendBcpRow(file(kSentrelTests), static_cast<long>(scanId), L"\t", L"\r\n", testSizes,
                                     MakeBcpSafe);

    // The site map keeps the scan's id from here on.
    m_store.storeSiteProperties(properties);

    std::optional<CBulkExec>& executor = run.executor;
    if (!executor->isOpen()) {
        CKirvaRunTime::Error(L"A database connection could not be opened. The BCP operation cannot proceed.");
        return 0;
    }
    // The load that ran beside the walk ends first: the others need its connection.
    bool loaded = run.recordsLoaded ? run.loaded : run.loadRecordTables();
    for (FixedFile f : kLoadOrder)
        if (loaded && std::find(std::begin(kRecordFiles), std::end(kRecordFiles), f) == std::end(kRecordFiles) &&
            f != kOutboundLinks)
            loaded = run.files[f]->populateTable(kFixedTables[f], *executor);
    if (!loaded) {
        executor->rollback();
        KIRVA_THROW(L"Database scan import failed.");
    }
    executor->commit();
    const CCatalogCheckpoint checkpoint(*executor);
    // The post-scan SQL opens its own connection: this one's cache goes first.
    executor.reset();
    copyKeptBodies(run.copies);
    if (m_postProcess && !m_postProcess(properties, scanId, run.firstKey, nextKey)) {
        m_bPostProcessFailed = true;
        CKirvaRunTime::Warning(1, L"The site scan failed to complete the post processing of the data.");
    }
    return count;
}

// ---- CStagedExport

namespace {

// A staged record's rows, with the copy of the record they are made from
// (the export's rows change the record: the walk's own goes on to the
// reports), handed from the walk to the thread that writes the files and
// back again for the next record.
struct StagedRows
{
    CScanExport::RecordRows* rows() { return &own; }
    CDataCaddy copy;
    CDynBinBuffer bytes;
    CScanExport::RecordRows own;
};

}  // namespace

struct CStagedExport::State
{
    explicit State(CDataStore& store) : store(store) {}
    CDataStore& store;
    CScanExport::Run run;
    kvtdb::DbConnectParams database;
    std::uint64_t writes = 0;      // the store's record writes when the walk ended
    std::atomic<bool> distrusted{false};
    bool walked = false;
    bool smallCache = false;  // its bulk cache while the walk runs
    std::mutex poolLock;
    std::vector<std::shared_ptr<StagedRows>> pool;
    std::optional<vt_reports::COrderedStage<std::shared_ptr<StagedRows>>> writer;
    std::thread loads;

    std::shared_ptr<StagedRows> take()
    {
        std::lock_guard guard(poolLock);
        if (pool.empty())
            return std::make_shared<StagedRows>();
        std::shared_ptr<StagedRows> rows = std::move(pool.back());
        pool.pop_back();
        return rows;
    }
    void giveBack(std::shared_ptr<StagedRows> rows)
    {
        std::lock_guard guard(poolLock);
        pool.push_back(std::move(rows));
    }
    // Nothing of the scan stays: the loads end, then their transaction.
    void drop()
    {
        writer.reset();
        if (loads.joinable())
            loads.join();
        for (auto& file : run.files)
            file.reset();
        run.subtables.clear();
        if (run.executor && run.executor->isOpen())
            run.executor->rollback();
        run.executor.reset();
    }
    // The rows of a final record, from a copy of it (its rows apart shared).
    bool make(CDataCaddy& record, StagedRows& staged, const CUriKeyIds& ids)
    {
        staged.bytes.setSize(0);
        record.getTree().getBinary(staged.bytes);
        if (!staged.copy.loadBinary(staged.bytes.data(), staged.bytes.size()))
            return false;
        staged.copy.setRowsApart(record.rowsApart());
        run.toRows(staged.copy, staged.own, ids, nullptr);
        staged.copy.setRowsApart(nullptr);
        return true;
    }
};

namespace {

constexpr std::size_t kStagedRowsWaiting = 32;

}  // namespace

CStagedExport::CStagedExport(CDataStore& store) : m_pState(std::make_unique<State>(store)) {}

CStagedExport::~CStagedExport() { m_pState->drop(); }

std::shared_ptr<CStagedExport> CStagedExport::begin(CDataStore& store)
{
    std::shared_ptr<CStagedExport> staged(new CStagedExport(store));
    State& s = *staged->m_pState;
    CScanExport::Run& run = s.run;
    // The keys are taken in the transaction of the loads: a scan whose export
    // is never asked for takes none.
    run.executor.emplace(false, CStdStr(), CBulkExec::Checkpoint::kDeferred);
    if (!run.executor->isOpen())
        return nullptr;
    s.database = run.executor->connectParams();
    run.scanId = CIndiceGen(L"SiteProperties").getNewKeys(1, *run.executor).first;
    if (run.scanId == 0)
        return nullptr;
    if (store.count() > 0) {
        run.firstKey = CIndiceGen(L"ResourceProperties").getNewKeys(static_cast<int>(store.count()), *run.executor).first;
        if (run.firstKey == 0)
            return nullptr;
    }
    // The end walk does not wait for the link rows' inserts (one thread,
    // slower than the walk): they are read from their file behind the
    // writer, their load ending after the walk beside the rest of the scan's end.
    run.linksLoad = CScanExport::Run::LinksLoad::kBehindTheFile;
    // Into a table without its indexes (made after the load) the inserts only
    // append: a small cache does as well there, and during the walk SQLite's
    // cache of 16 MiB came on top of the walk's own memory.
    // Only so when the table is empty: its indexes then go for the load.
    kvtdb::DbRows links;
    s.smallCache = run.executor->backEnd() == kvtdb::DbBackEnd::Sqlite &&
                   run.executor->query(L"SELECT 1 FROM OutboundLinks LIMIT 1", {}, links) && links.rows.empty() &&
                   run.executor->setCacheKiB(4096);
    if (!CScanExport::begin(run))
        return nullptr;
    s.writer.emplace(
        kStagedRowsWaiting,
        [&s](std::shared_ptr<StagedRows>& rows) {
            s.run.write(rows->own);
            s.giveBack(std::move(rows));
        },
        L"Export rows");
    CKirvaRunTime::Warning(kDbCategory, L"The export of scan %u is staged by the end walk.", run.scanId);
    return staged;
}

void CStagedExport::prepare(CDataCaddy& record, std::any& slot, const CUriKeyIds& ids)
{
    State& s = *m_pState;
    slot.reset();
    if (s.distrusted || !RedirectionIsFinal(record))
        return;
    std::shared_ptr<StagedRows> rows = s.take();
    try {
        if (!s.make(record, *rows, ids)) {
            distrust(L"a record's copy could not be made");
            return;
        }
    } catch (...) {
        distrust(L"a record's rows could not be made");
        return;
    }
    slot = std::move(rows);
}

void CStagedExport::visit(CDataCaddy& record, std::any& slot, const CUriKeyIds& ids)
{
    State& s = *m_pState;
    if (s.distrusted) {
        slot.reset();
        return;
    }
    std::shared_ptr<StagedRows> rows;
    if (auto* made = std::any_cast<std::shared_ptr<StagedRows>>(&slot))
        rows = std::move(*made);
    slot.reset();
    try {
        if (!rows) {
            rows = s.take();
            if (!s.make(record, *rows, ids)) {
                distrust(L"a record's copy could not be made");
                return;
            }
        }
        s.writer->push(std::move(rows));
    } catch (...) {
        distrust(L"a record's rows could not be written");
    }
}

void CStagedExport::distrust(const wchar_t* why)
{
    if (!m_pState->distrusted.exchange(true))
        CKirvaRunTime::Warning(kDbCategory, L"The staged export is given up (%s): the export will be done whole.", why);
}

void CStagedExport::walked()
{
    State& s = *m_pState;
    if (s.walked)
        return;
    s.walked = true;
    try {
        s.writer->finish();
    } catch (...) {
        distrust(L"a record's rows could not be written");
    }
    s.writer.reset();
    s.pool.clear();
    s.writes = s.store.recordWrites();
    if (s.run.count != s.store.count())
        distrust(L"the walk did not give every record");
    if (s.distrusted) {
        s.drop();  // the link rows' load behind the walk stops now
        return;
    }
    CKirvaRunTime::Warning(kDbCategory, L"The end walk of the staged export is over; its loads run on.");
    // The loads end (the links' index made, the other record rows loaded)
    // while the scan's end goes on.
    s.loads = std::thread([&s] {
        kirva::kernel::SetCurrentThreadName(L"Export loads");
        try {
            s.run.loaded = s.run.loadRecordTables(s.smallCache ? [](CBulkExec& executor) {
                executor.setCacheKiB(16384);  // as CBulkExec makes it, for the other loads
            } : std::function<void(CBulkExec&)>());
        } catch (...) {
            s.run.loaded = false;
        }
        kirva::kernel::ReturnFreedMemory();
    });
}

bool CStagedExport::trusted()
{
    State& s = *m_pState;
    if (s.loads.joinable()) {
        s.loads.join();
        CKirvaRunTime::Warning(kDbCategory, L"The staged export's loads are done.");
    }
    if (!s.walked || s.distrusted)
        return false;
    if (!s.run.loaded) {
        CKirvaRunTime::Warning(kDbCategory, L"The staged export's loads failed: the export will be done whole.");
        return false;
    }
    if (s.store.recordWrites() != s.writes || s.store.count() != s.run.count) {
        CKirvaRunTime::Warning(kDbCategory,
                               L"Records were written after the scan's end walk: the export will be done whole.");
        return false;
    }
    CPrefConnString current(CPrefConnString::kScans2);
    current.readSettings();
    const kvtdb::DbConnectParams now = current.connectParams();
    if (now.backEnd != s.database.backEnd || now.machine != s.database.machine || now.port != s.database.port ||
        now.catalog != s.database.catalog || now.user != s.database.user) {
        CKirvaRunTime::Warning(kDbCategory,
                               L"The scans database changed after the scan's end walk: the export will be done whole.");
        return false;
    }
    return true;
}

DWORD CScanExport::exportOpenStore(bool scanRunning, std::shared_ptr<CStagedExport> staged)
{
    if (!staged || scanRunning)
        return exportOpenStore(0, 0, scanRunning);
    m_failedCopies.clear();
    m_bPostProcessFailed = false;
    // Records still in the cache are newer than their stored copies.
    m_store.cacheAll();
    if (&staged->m_pState->store != &m_store || !staged->trusted()) {
        staged.reset();  // rolled back before the whole export takes the keys again
        return exportWithNewKeys();
    }
    kirva::KillPoint("export-staged");
    SetThreadState(7, true);
    return finish(staged->m_pState->run);
}

void CScanExport::copyKeptBodies(const std::vector<Copy>& copies)
{
    for (const Copy& copy : copies) {
        CKirvaRunTime::Trace(kCopyCategory, L"Copying from \n%s\nto\n%s", copy.from, copy.to);
        const bool copied = !copy.local.empty() && IsKeptBody(copy.from) &&
                            CopyFileWithProgress(copy.from, copy.local, &DataFileCopyProgress, nullptr);
        if (!copied) {
            // The body stays where it is, so nothing of the scan is lost.
            CKirvaRunTime::Error(L"The kept content %s could not be copied to %s; it is kept.", copy.from, copy.to);
            m_failedCopies.push_back(copy.from);
            continue;
        }
        ::unlink(kirva::WideToUtf8(copy.from).c_str());
    }
}
