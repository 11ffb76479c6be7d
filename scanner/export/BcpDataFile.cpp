#include "scanner/export/BcpDataFile.h"

#include "common/db/BulkExec.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/server/ThreadStates.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kDbCategory = 0x1000;
constexpr DWORD kLoadCategory = 0x40000000;
constexpr unsigned char kByteOrderMark[] = {0xFF, 0xFE};

// The statement a server would run to read the file through the share.
constexpr const wchar_t* kBulkInsertTemplate = L"BULK INSERT %s FROM '%s' WITH ( DATAFILETYPE = 'widechar', "
                                               L"FIELDTERMINATOR = '%s', MAXERRORS = 0,ROWTERMINATOR = '%s' ) ";

}  // namespace

BcpDataFile::BcpDataFile(const CStdStr& localFolder, const CStdStr& uncFolder, bool keep, const CStdStr& fileName)
    : m_strLocalPath(localFolder + L"/" + fileName),
      m_strUncPath(uncFolder + L"\\" + fileName),
      m_bKeep(keep),
      m_file(m_strLocalPath, CBinaryFile::kWrite)
{
    m_file.write(kByteOrderMark, 1, sizeof kByteOrderMark);
}

BcpDataFile::BcpDataFile(const CStdStr& localFolder, const CStdStr& uncFolder, bool keep, const Subtable& subtable)
    : BcpDataFile(localFolder, uncFolder, keep, subtable.table + L".dat")
{
    m_strTableName = subtable.table;
}

BcpDataFile::~BcpDataFile()
{
    m_file.close();
    if (!m_bKeep)
        ::unlink(kirva::WideToUtf8(m_strLocalPath).c_str());
}

bool BcpDataFile::populateTable(const CStdStr& table, CBulkExec& executor)
{
    SetThreadState(12, true);
    m_file.close();
    if (fileSize(m_strLocalPath) < 3) {
        CKirvaRunTime::Warning(kLoadCategory, L"bcpPopulateTable skipped for empty file, table %s", table);
        return true;
    }
    const bool loaded = bcpPopulateTable(table, m_strLocalPath, m_strUncPath, L"\\t", L"\\n", &executor);
    CKirvaRunTime::Warning(kLoadCategory,
                           loaded ? L"bcpPopulateTable succeeded for table %s" : L"bcpPopulateTable failed for table %s.",
                           table);
    return loaded;
}

std::uint64_t fileSize(const CStdStr& path)
{
    const std::string narrow = kirva::WideToUtf8(path);
    struct stat st {};
    if (path.empty() || ::access(narrow.c_str(), W_OK) != 0 || ::stat(narrow.c_str(), &st) != 0) {
        CKirvaRunTime::Trace(kDbCategory, L"fileSize() failed to find file: %s", path);
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool bcpPopulateTable(const CStdStr& table, const CStdStr& localPath, const CStdStr& uncPath,
                      const CStdStr& fieldTerminator, const CStdStr& rowTerminator, CBulkExec* executor)
{
    CKirvaRunTime::Trace(kDbCategory,
                         L"bcpPopulateTable()\nTable name      = %s\nfile name       = %s\ndelimitor       = "
                         L"%s\nterminator      = %s\nEmpty file size = %d",
                         table, uncPath, fieldTerminator, rowTerminator, 2);
    if (table.empty() || localPath.empty() || fileSize(localPath) <= 2)
        return false;
    if (CKirvaRunTime::IsEnabled(kDbCategory, kirva::log::TRACE))
        CKirvaRunTime::Trace(kDbCategory, L"Database Query: %s",
                             kirva::fmt::Wide(kBulkInsertTemplate, table, uncPath, fieldTerminator, rowTerminator));
    if (executor)
        return executor->load(table, localPath);
    CBulkExec own(true);
    if (!own.load(table, localPath))
        return false;
    try {
        own.commit();
        return true;
    } catch (const CKirvaRunTime::CRuntimeException&) {
        return false;  // the commit's failure is logged by the executor
    }
}
