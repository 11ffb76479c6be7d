// BcpDataFile: one data file of a scan export and its load into the table of
// its name. The file is UTF-16LE with a byte-order mark, a tab between fields
// and CR LF after each row; it is written in the scan-data folder (mode 0600)
// and deleted when the object goes unless it is kept.
#pragma once

#include "common/util/BinaryFile.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CBcpRows;
class CBulkExec;

class BcpDataFile
{
public:
    // Opens "<local folder>/<file name>" for writing and writes the
    // byte-order mark; throws CKirvaRunTime::CRuntimeException when the file
    // cannot be opened.
    BcpDataFile(const CStdStr& localFolder, const CStdStr& uncFolder, bool keep, const CStdStr& fileName);
    // A plug-in subtable's file: "<table>.dat", with its own row counter.
    struct Subtable
    {
        CStdStr table;
    };
    BcpDataFile(const CStdStr& localFolder, const CStdStr& uncFolder, bool keep, const Subtable& subtable);
    ~BcpDataFile();
    BcpDataFile(const BcpDataFile&) = delete;
    BcpDataFile& operator=(const BcpDataFile&) = delete;

    CBinaryFile& file() { return m_file; }
    LONG& rowCounter() { return m_nRowCounter; }
    const CStdStr& tableName() const { return m_strTableName; }
    const CStdStr& localPath() const { return m_strLocalPath; }
    const CStdStr& uncPath() const { return m_strUncPath; }

    // Appends rows (UTF-16LE units) to the file, and to its load when it is
    // loaded while written (the file then gets them only when it is kept).
    bool write(std::u16string_view units);
    // The same for rows whose running numbers run on from rowCounter (which
    // then counts them too).
    bool write(const CBcpRows& rows, LONG& rowCounter);
    // Loads the rows into the table while they are written: from the first
    // row on, a thread of the file streams them through the executor, which
    // nothing else may use until populateTable has been called.
    void loadWhileWriting(const CStdStr& table, CBulkExec& executor);
    // Loads the rows into the table from the file itself, behind its writer:
    // a thread of the file reads the bytes already written and waits only
    // when it has caught up, so the writer never waits for the inserts. The
    // executor is its until populateTable has been called.
    void loadBehindWriting(const CStdStr& table, CBulkExec& executor);

    // Closes the file and loads it (or ends the load of its rows as they
    // were written); a file that holds only its byte-order mark loads
    // nothing and succeeds; one that a write failed for loads nothing and
    // fails.
    bool populateTable(const CStdStr& table, CBulkExec& executor);

private:
    class CStreamedLoad;
    class CFollowingLoad;

    CStdStr m_strLocalPath;
    CStdStr m_strUncPath;
    bool m_bKeep;
    CBinaryFile m_file;
    LONG m_nRowCounter = 0;
    CStdStr m_strTableName;
    std::unique_ptr<CStreamedLoad> m_pStream;
    std::unique_ptr<CFollowingLoad> m_pFollow;
    std::uint64_t m_nWritten = 2;    // the file's bytes, its byte-order mark's first
    std::uint64_t m_nFollowed = 2;   // those its following load was told of
    std::u16string m_numbered;  // the rows being written, numbered
    int m_nWriteError = 0;      // the errno of the first write that failed
    void noteWriteError(int error);
};

// The size of a file this process may write; 0 (with a trace) otherwise.
std::uint64_t fileSize(const CStdStr& path);

// Loads a data file into the table. The statement text of a server-side load
// is built for the trace only: the rows are streamed from the local file, so
// neither path nor name enters SQL. Without an executor an own transaction
// is used and committed.
bool bcpPopulateTable(const CStdStr& table, const CStdStr& localPath, const CStdStr& uncPath,
                      const CStdStr& fieldTerminator, const CStdStr& rowTerminator, CBulkExec* executor);
