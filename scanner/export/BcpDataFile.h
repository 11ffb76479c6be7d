// BcpDataFile: one data file of a scan export and its load into the table of
// its name. The file is UTF-16LE with a byte-order mark, a tab between fields
// and CR LF after each row; it is written in the scan-data folder (mode 0600)
// and deleted when the object goes unless it is kept.
#pragma once

#include "common/util/BinaryFile.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>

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

    // Closes the file and loads it; a file that holds only its byte-order
    // mark loads nothing and succeeds.
    bool populateTable(const CStdStr& table, CBulkExec& executor);

private:
    CStdStr m_strLocalPath;
    CStdStr m_strUncPath;
    bool m_bKeep;
    CBinaryFile m_file;
    LONG m_nRowCounter = 0;
    CStdStr m_strTableName;
};

// The size of a file this process may write; 0 (with a trace) otherwise.
std::uint64_t fileSize(const CStdStr& path);

// Loads a data file into the table. The statement text of a server-side load
// is built for the trace only: the rows are streamed from the local file, so
// neither path nor name enters SQL. Without an executor an own transaction
// is used and committed.
bool bcpPopulateTable(const CStdStr& table, const CStdStr& localPath, const CStdStr& uncPath,
                      const CStdStr& fieldTerminator, const CStdStr& rowTerminator, CBulkExec* executor);
