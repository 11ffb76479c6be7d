// CVantrelFileManager: the engine side of the file operations the user makes
// on a site scanned from a local folder. New files and folders enter the site
// data (records, report nodes, virtual hierarchy), deleted ones leave it; a
// move, rename or deletion is first recorded as pending entries that report
// what they affect, then committed (and the links concerned rechecked) or
// dropped. It also answers the "FILEPROPERTIES" document of a path.
#pragma once

#include "common/uri/Uri.h"
#include "platform/core/WinTypes.h"
#include "scanner/vh/SiteReportData.h"

#include <memory>
#include <mutex>
#include <vector>

class CDataCaddy;
class CDataStore;
class CVirtualHierarchy;

// The engine object that owns the manager: it rechecks links.
class IFileManagerOwner
{
public:
    virtual ~IFileManagerOwner() = default;
    // The URIs as string-list XML.
    virtual HRESULT RecheckLinks(const CStdStr& uriList) = 0;
};

// One planned change. A folder entry has the source path (and the target
// path unless it is deleted); a file entry has the source URI and either the
// delete flag or the target URI; a copy target has only the target URI.
struct PendingOperation
{
    CStdStr m_strSourcePath;
    CStdStr m_strTargetPath;
    std::unique_ptr<CUri> m_pSourceUri;
    std::unique_ptr<CUri> m_pTargetUri;
    bool m_bDelete = false;
};

class CVantrelFileManager
{
public:
    // Codes of commitAbortMoveRenameDelete.
    enum Operation : int { kApplyLinksNotFixed = 0, kApplyLinksFixed = 1, kAbort = 2 };

    CVantrelFileManager(IFileManagerOwner& owner, CDataStore& store, ISiteReportData& reports);
    ~CVantrelFileManager();
    CVantrelFileManager(const CVantrelFileManager&) = delete;
    CVantrelFileManager& operator=(const CVantrelFileManager&) = delete;

    // Adding and deleting.
    bool AddNewFolder(const CStdStr& path);
    bool AddNewFile(const CStdStr& path);
    bool AddNewFileWithDuplicateContent(const CUri& target, std::vector<CStdStr>& recheck);
    bool DeleteFileWithoutPlaceHolder(const CStdStr& uriText, std::vector<CStdStr>& recheck);

    // File properties.
    void GetPropertiesXml(const CStdStr& text, CStdStr& out);
    CStdStr getMetaDataText(const CStdStr& key);
    LONG getTotalSize(const CStdStr& key);
    double getFolderSize(const CStdStr& folderPath);

    // Pending move, rename and delete. A null text is a missing one.
    bool setMoveRenameDelete(const CStdStr* fileOrDir, const CStdStr* newName, LONG& affectedLinks,
                             CStdStr& affectedFilesXml, CStdStr& details);
    bool commitAbortMoveRenameDelete(int operation, bool leavePlaceholder, bool deleteSource, LONG& linksRechecked);
    bool RenameAndMoveCaddy(const CStdStr& source, const CStdStr& target, bool fixLinks, bool leavePlaceholder,
                            std::vector<CStdStr>& recheck);
    bool DeleteCaddy(const CStdStr& uriText, bool leavePlaceholder, std::vector<CStdStr>& recheck);
    bool HandleVH(const CStdStr& source, const CStdStr& target, bool leavePlaceholder);
    void collectAffectedLinks(CDataCaddy& record, LONG& affectedLinks, std::vector<CStdStr>& affectedFiles,
                              CStdStr& details);
    bool recheckFiles(const std::vector<CStdStr>& texts);
    std::size_t pendingCount() const;

    // The engine object's file commands forward here.
    HRESULT NewFolder1(const CStdStr& pathToNewFolder);
    HRESULT AddFile1(const CStdStr& urlOfNewFile);
    HRESULT DeleteFile1(const CStdStr& urlOfDeletedFile, LONG* linksRechecked);
    HRESULT SetMoveRenameDelete(const CStdStr& filesOrDirs, const CStdStr& newNames, LONG* linksAffected,
                                CStdStr& affectedFilesXml, CStdStr& details);
    HRESULT CommitAbortMoveRenameDelete(LONG operation, LONG leavePlaceholder, LONG deleteSource,
                                        LONG* linksRechecked);
    HRESULT GetPropertiesForPath(const CStdStr& url, CStdStr& propertiesXml);

    // The MD5 text of a site file's content; empty when it cannot be read.
    static CStdStr GetContentMd5(const CStdStr& uriOrPath);

private:
    bool caseSensitive();
    bool isLocalScan();
    std::unique_ptr<CUri> makeUri(const CStdStr& text);
    // The store's key form of a URI text (empty when no URI can be made).
    CStdStr normalizedUri(const CStdStr& text);
    // The normalised keys of the pages that link to a resource; false when none.
    bool inboundList(const CStdStr& key, std::vector<CStdStr>& out);
    LONG inboundCount(const CStdStr& key);
    // A new record for a site file: id, status 1, level 0, location 0, the
    // kind by the extension, and the content digest when one is given.
    CDataCaddy newRecord(const CUri& uri, const CStdStr& md5);
    bool addFileRecord(const CUri& uri, const CStdStr& md5, const wchar_t* caller, bool buildNode);
    void saveHierarchy(int line);
    void dropRecord(CDataCaddy& record, const CStdStr& key, bool deleting);

    IFileManagerOwner& m_owner;
    CDataStore& m_store;
    CVirtualHierarchy& m_hierarchy;
    ISiteReportData& m_reports;
    std::vector<PendingOperation> m_pending;
    // Recordings and commits come from several client threads.
    mutable std::mutex m_pendingLock;
};
