// CScanExport: moves a finished scan from its store into the scans database.
// One data file per table is written while the store is walked once (the
// records' ids shifted to their database keys; the records are turned into
// rows on the walk's reader threads and written in id order), then every file is loaded in
// one transaction: all tables or none. After the commit the kept page bodies
// are copied to the scan's content folder and the post-scan processing runs.
#pragma once

#include "p3p/SysP3P.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDataStore;
class CDataCaddy;
class CUriKeyIds;
struct SiteProperties;
class CDynBinBuffer;
class CStagedExport;

class CScanExport
{
public:
    // Writes the rows of the privacy-policy files a scan cached.
    using P3PExport = std::function<void(std::uint32_t scanId, P3P::IP3PRowWriter& writer)>;
    // The post-scan processing of the loaded scan; false when it failed.
    using PostProcess =
        std::function<bool(SiteProperties& properties, DWORD scanId, DWORD firstKey, DWORD nextKey)>;

    static constexpr const wchar_t* kDebugKey = L"Software\\KIRVA Software Inc.\\ReRedozur\\4.0\\Debug";

    explicit CScanExport(CDataStore& store);

    // The privacy checks live in a library above the engine; the caller
    // that links it hands them in. The post-scan processing is the engine's
    // own (bcp::postProcessScanData) unless another is set.
    void setP3PExports(P3PExport referenceFiles, P3PExport policyFiles);
    // The engine's own privacy caches (P3P::CSysP3P): every export of a scan
    // the engine made writes the files its workers cached.
    void useEngineP3PExports();
    void setPostProcess(PostProcess postProcess);

    // Exports the store's records under the scan id, the first record taking
    // the first key; returns the number of records exported (0 when nothing
    // was loaded). Throws CKirvaRunTime::CRuntimeException "Database scan
    // import failed." when a load fails (nothing of the scan stays then).
    // The caller holds the store and has written its cache.
    DWORD exportToDatabase(DWORD scanId, DWORD firstKey);
    // Takes the scan id and a key per record from the scans database and
    // exports with them; nothing is exported without both.
    DWORD exportWithNewKeys();
    // The export command of an open store: refused while a scan runs; the
    // cache is written first. Keys are taken when scanId is 0.
    DWORD exportOpenStore(DWORD scanId, DWORD firstKey, bool scanRunning);
    // The same with new keys, finishing what the scan's end walk began
    // (staged) when that can still be trusted; otherwise the staged work is
    // rolled back first and the export is the whole one.
    DWORD exportOpenStore(bool scanRunning, std::shared_ptr<CStagedExport> staged);

    // Sets the status of an exported scan's SiteProperties row (a scan
    // whose end failed after its rows were loaded); false when it could not.
    static bool storeScanStatus(DWORD scanId, LONG status, const CStdStr& text);

    // The kept page bodies of the last export whose copy failed; they stay
    // in the engine's folder.
    const std::vector<CStdStr>& failedCopies() const { return m_failedCopies; }
    // Whether the last export's post-scan processing failed (its rows are loaded).
    bool postProcessFailed() const { return m_bPostProcessFailed; }

    struct Copy
    {
        CStdStr from;
        CStdStr to;     // as the rows name it
        CStdStr local;  // where it is written; empty when it names no local file
    };
    // A record's rows for the files the walk writes, and its kept body.
    struct RecordRows;
    // What one export holds from its keys to its commit.
    struct Run;

private:
    friend class CStagedExport;
    // The files made, the links' load started; false (said) when the
    // scan-data folder cannot be used.
    static bool begin(Run& run);
    // After the walk: the other rows and loads, the commit, the kept bodies'
    // copies and the post-scan processing.
    DWORD finish(Run& run);
    void copyKeptBodies(const std::vector<Copy>& copies);

    CDataStore& m_store;
    P3PExport m_referenceFiles;
    P3PExport m_policyFiles;
    PostProcess m_postProcess;
    std::vector<CStdStr> m_failedCopies;
    bool m_bPostProcessFailed = false;
};

// A main job's export begun by the scan's end walk, in the same read of the
// records: the keys are taken and the data files written as the walk goes,
// the record rows loaded into the scans database in one transaction that
// stays open until the export is asked for (CScanExport::exportOpenStore
// finishes it) or the object goes (rolled back: nothing of the scan stays).
// Trusted only when no record was written since the walk, every record was
// walked and the database is the one it was begun on.
class CStagedExport
{
public:
    // Null (the export then done whole when asked) when the database cannot
    // be reached or the keys not taken.
    static std::shared_ptr<CStagedExport> begin(CDataStore& store);
    ~CStagedExport();
    CStagedExport(const CStagedExport&) = delete;
    CStagedExport& operator=(const CStagedExport&) = delete;

    // On a reader of the walk, after the record's rows were resolved with
    // ids: its export rows, into slot, when the record is final.
    void prepare(CDataCaddy& record, std::any& slot, const CUriKeyIds& ids);
    // On the walking thread, in id order, the record final (its redirection
    // resolved): its rows, made now if prepare did not, go to the files.
    void visit(CDataCaddy& record, std::any& slot, const CUriKeyIds& ids);
    // The walk gave a record it cannot make the rows of (a summary).
    void distrust(const wchar_t* why);
    // After the walk: the record rows' loads run on, beside the end of the scan.
    void walked();
    // Whether its work still stands for the store's records now.
    bool trusted();

private:
    explicit CStagedExport(CDataStore& store);
    friend class CScanExport;
    struct State;

    std::unique_ptr<State> m_pState;
};

// Sets to zero the counters that SiteProperties::countCaddy adds to, so
// that a recount over the records starts from them; the rest stays.
void ResetCountedFields(SiteProperties& properties);
// Adds the counts of one record (or several) to the scan's: counted apart
// and added up, in any order, they give what one count of all gives.
void AddCountedFields(SiteProperties& into, const SiteProperties& from);
// The counted fields alone, in a buffer (a record's, kept until the end of the scan).
void WriteCountedFields(const SiteProperties& properties, CDynBinBuffer& buffer);
void ReadCountedFields(SiteProperties& properties, CDynBinBuffer& buffer);
