// Pending move, rename and delete: recording what a change would affect, and
// applying or dropping the recorded entries.
#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "platform/core/Format.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/store/DataStore.h"
#include "scanner/vh/FileManagerLog.h"
#include "scanner/vh/StringListXml.h"
#include "scanner/vh/VantrelFileManager.h"

#include <algorithm>

using namespace file_manager_log;

namespace {

const wchar_t* Are(bool on) { return on ? L"ARE" : L"ARE NOT"; }

// The path of a file below the folder `from`, moved below `to`: only a
// leading `from` that ends at a segment boundary is replaced, so a deeper
// folder of the same name keeps its name. False when the path is not below it.
bool MovePath(CStdStr& path, const CStdStr& from, const CStdStr& to)
{
    if (from.empty() || path.compare(0, from.size(), from) != 0)
        return false;
    if (path.size() > from.size() && from.back() != L'/' && path[from.size()] != L'/')
        return false;
    path.replace(0, from.size(), to);
    return true;
}

}  // namespace

std::size_t CVantrelFileManager::pendingCount() const
{
    std::lock_guard guard(m_pendingLock);
    return m_pending.size();
}

bool CVantrelFileManager::setMoveRenameDelete(const CStdStr* fileOrDir, const CStdStr* newName, LONG& affectedLinks,
                                              CStdStr& affectedFilesXml, CStdStr& details)
{
    if (!fileOrDir || !newName)
        return false;
    std::lock_guard guard(m_pendingLock);
    const CStdStr& from = *fileOrDir;
    const CStdStr& to = *newName;
    if (from.empty())
    {
        PendingOperation copy;
        copy.m_pTargetUri = makeUri(to);
        if (!copy.m_pTargetUri)
            return false;
        m_pending.push_back(std::move(copy));
        return true;
    }
    const bool deleting = to.empty();
    std::vector<CStdStr> affected;
    ReadStringListXml(affectedFilesXml, affected);

    CStdStr displayName, path, key;
    bool hasChildren = false;
    if (!m_hierarchy.getItemInfo(from, nullptr, displayName, path, key, hasChildren))
    {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CVantrelFileManager::setMoveRenameDelete() could not find %s", from);
        return false;
    }

    if (key.empty())
    {
        if (!hasChildren || deleting)
        {
            PendingOperation folder;
            folder.m_strSourcePath = from;
            if (!deleting)
                folder.m_strTargetPath = to;
            m_pending.push_back(std::move(folder));
            return true;
        }
        std::vector<CStdStr> files;
        m_hierarchy.collectFileUris(from, files, true);
        // The folder as the files' paths spell it below.
        CStdStr folder = from;
        std::replace(folder.begin(), folder.end(), L'\\', L'/');
        if (!caseSensitive())
            LowerInPlace(folder);
        // The links of every file below the folder add up.
        LONG folderLinks = 0;
        bool anyLinks = false;
        for (const CStdStr& file : files)
        {
            CDataCaddy* record = nullptr;
            CStdStr target;
            if (m_store.find(nullptr, file.c_str(), record))
            {
                target = record->getUri()->path();
                std::replace(target.begin(), target.end(), L'\\', L'/');
                if (!caseSensitive())
                    LowerInPlace(target);
            }
            std::unique_ptr<CUri> targetUri;
            if (record && MovePath(target, folder, to))
                targetUri = makeUri(target);
            if (!targetUri)
            {
                CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CVantrelFileManager::setMoveRenameDelete() failed to find %s",
                                       file);
                m_store.releaseCaddy(record);
                continue;
            }
            PendingOperation move;
            move.m_pSourceUri = record->getUri()->clone();
            move.m_pTargetUri = std::move(targetUri);
            m_pending.push_back(std::move(move));
            LONG links = -1;
            collectAffectedLinks(*record, links, affected, details);
            if (links >= 0)
            {
                folderLinks += links;
                anyLinks = true;
            }
            m_store.releaseCaddy(record);
        }
        if (anyLinks)
            affectedLinks = folderLinks;
        affectedFilesXml = WriteStringListXml(affected);
        return true;
    }

    const CStdStr storeKey = normalizedUri(key);
    CDataCaddy* record = nullptr;
    if (storeKey.empty() || !m_store.find(nullptr, storeKey.c_str(), record))
    {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CVantrelFileManager::setMoveRenameDelete() could not find %s", from);
        return false;
    }
    PendingOperation file;
    file.m_pSourceUri = record->getUri()->clone();
    file.m_bDelete = deleting;
    if (!deleting)
    {
        file.m_pTargetUri = makeUri(to);
        if (!file.m_pTargetUri)
        {
            m_store.releaseCaddy(record);
            return false;
        }
    }
    m_pending.push_back(std::move(file));
    collectAffectedLinks(*record, affectedLinks, affected, details);
    affectedFilesXml = WriteStringListXml(affected);
    m_store.releaseCaddy(record);
    return true;
}

void CVantrelFileManager::collectAffectedLinks(CDataCaddy& record, LONG& affectedLinks,
                                               std::vector<CStdStr>& affectedFiles, CStdStr& details)
{
    const CUri* uri = record.getUri();
    if (!uri)
        return;
    details += kirva::fmt::Wide(L"The following files have links to\r\n%s\r\n", uri->path());
    std::vector<CStdStr> referrers;
    if (!inboundList(uri->key(), referrers))
        return;
    affectedLinks = static_cast<LONG>(referrers.size());
    for (const CStdStr& referrer : referrers)
    {
        affectedFiles.push_back(referrer);
        details += kirva::fmt::Wide(L"  -> %s\r\n", referrer);
    }
}

bool CVantrelFileManager::commitAbortMoveRenameDelete(int operation, bool leavePlaceholder, bool deleteSource,
                                                      LONG& linksRechecked)
{
    linksRechecked = 0;
    if (operation != kApplyLinksNotFixed && operation != kApplyLinksFixed && operation != kAbort)
        return true;
    std::unique_lock guard(m_pendingLock);
    // Emptied whatever happens to the entries.
    std::vector<PendingOperation> pending;
    pending.swap(m_pending);
    if (operation == kAbort)
        return true;

    bool result = true;
    std::vector<CStdStr> recheck;
    if (operation == kApplyLinksNotFixed && !deleteSource)
    {
        for (const PendingOperation& entry : pending)
        {
            if (!entry.m_strSourcePath.empty())
                continue;
            if (!entry.m_pTargetUri)
                VerifyFailed(__LINE__);  // a copy needs its target
            else if (!AddNewFileWithDuplicateContent(*entry.m_pTargetUri, recheck))
                VerifyFailed(__LINE__);
        }
    }
    else
    {
        const bool fixLinks = operation == kApplyLinksFixed;
        for (const PendingOperation& entry : pending)
        {
            if (!entry.m_strSourcePath.empty())
            {
                if (!m_hierarchy.removeItem(entry.m_strSourcePath, nullptr))
                    VerifyFailed(__LINE__);
                if (!entry.m_strTargetPath.empty() && !m_hierarchy.addItem(entry.m_strTargetPath, nullptr))
                    VerifyFailed(__LINE__);
                saveHierarchy(__LINE__);
            }
            else if (!entry.m_pSourceUri)
                VerifyFailed(__LINE__);  // a copy target has nothing to move or delete
            else if (entry.m_bDelete)
                result = DeleteCaddy(entry.m_pSourceUri->key(), leavePlaceholder, recheck);
            else if (!entry.m_pTargetUri)
                VerifyFailed(__LINE__);
            else
            {
                Trace(kCategoryMoves, L"Rename/Move Operation: from %s to %s\n\n", entry.m_pSourceUri->path(),
                      entry.m_pTargetUri->path());
                result = RenameAndMoveCaddy(entry.m_pSourceUri->path(), entry.m_pTargetUri->path(), fixLinks,
                                            leavePlaceholder, recheck);
            }
        }
    }

    // The recheck runs in the engine, which may call back in here.
    guard.unlock();
    linksRechecked = static_cast<LONG>(recheck.size());
    if (linksRechecked > 0)
    {
        result = recheckFiles(recheck);
        if (!result)
            linksRechecked = 0;
    }
    return result;
}

bool CVantrelFileManager::recheckFiles(const std::vector<CStdStr>& texts)
{
    return SUCCEEDED(m_owner.RecheckLinks(WriteStringListXml(texts)));
}

bool CVantrelFileManager::DeleteCaddy(const CStdStr& uriText, bool leavePlaceholder, std::vector<CStdStr>& recheck)
{
    CDataCaddy* record = nullptr;
    if (!m_store.find(nullptr, uriText.c_str(), record))
    {
        Trace(kCategoryFiles, L"CVantrelFileManager::DeleteCaddy() %s\n", Result(false));
        return false;
    }
    bool result = true;
    if (!leavePlaceholder)
    {
        // The delete takes the record itself.
        m_store.releaseCaddy(record);
        result = DeleteFileWithoutPlaceHolder(uriText, recheck);
    }
    else
    {
        // The main program leaves a placeholder page where the file was.
        record->setStatus(1);
        record->setKind(19);
        if (!m_store.updateCaddy(record->getResourceId()))
            VerifyFailed(__LINE__);
        recheck.push_back(record->getUri()->key());
        m_store.releaseCaddy(record);
    }
    Trace(kCategoryFiles, L"CVantrelFileManager::DeleteCaddy() %s\n", Result(result));
    return result;
}

bool CVantrelFileManager::RenameAndMoveCaddy(const CStdStr& source, const CStdStr& target, bool fixLinks,
                                             bool leavePlaceholder, std::vector<CStdStr>& recheck)
{
    Trace(kCategoryMoves,
          L"RenameAndMoveCaddy()- renaming file: %s to %s, we %s fixing the links and %s leaving a placeholder.", source,
          target, Are(fixLinks), Are(leavePlaceholder));
    const CStdStr sourceKey = normalizedUri(source);
    const CStdStr targetKey = normalizedUri(target);
    CDataCaddy* old = nullptr;
    if (sourceKey.empty() || !m_store.find(nullptr, sourceKey.c_str(), old))
    {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                               L"CVantrelFileManager::RenameAndMoveCaddy()- Node to remove was not found: %s", source);
        return false;
    }
    if (!HandleVH(source, target, leavePlaceholder))
        VerifyFailed(__LINE__);

    const bool hasInbound = inboundCount(sourceKey) > 0;
    const auto appendReferrers = [&] {
        std::vector<CStdStr> referrers;
        inboundList(sourceKey, referrers);
        for (const CStdStr& referrer : referrers)
            if (referrer != targetKey && referrer != sourceKey)
                recheck.push_back(referrer);
    };
    bool drop = false;
    if (fixLinks)
    {
        if (hasInbound)
            appendReferrers();
        if (leavePlaceholder)
            recheck.push_back(sourceKey);
        drop = !leavePlaceholder;
    }
    else if (leavePlaceholder || hasInbound)
        recheck.push_back(sourceKey);
    else
        drop = true;
    if (drop)
        dropRecord(*old, sourceKey, false);

    if (!targetKey.empty() && m_store.exists(nullptr, targetKey.c_str(), nullptr) > 0)
    {
        Trace(kCategoryMoves, L"CVantrelFileManager::RenameAndMoveCaddy() - the new caddy: %s IS IN the datastore.",
              target);
        CDataCaddy* existing = nullptr;
        const bool found = m_store.find(nullptr, targetKey.c_str(), existing);
        Trace(kCategoryFiles, L"CVantrelFileManager::RenameAndMoveCaddy() -- finding a new caddy %s\n", Found(found));
        if (found)
        {
            existing->setStatus(1);
            if (!m_store.updateCaddy(existing->getResourceId()))
                VerifyFailed(__LINE__);
            m_store.releaseCaddy(existing);
        }
    }
    else
    {
        Trace(kCategoryMoves, L"CVantrelFileManager::RenameAndMoveCaddy() - the new caddy: %s IS NOT IN the datastore.",
              target);
        bool inserted = false;
        if (const std::unique_ptr<CUri> uri = makeUri(target))
        {
            CDataCaddy record = newRecord(*uri, CStdStr());
            const LONG id = record.getResourceId();
            inserted = m_store.insert(record);
            if (!inserted || !m_store.updateCaddy(id))
                VerifyFailed(__LINE__);
        }
        else
            VerifyFailed(__LINE__);
        Trace(kCategoryFiles, L"CVantrelFileManager::RenameAndMoveCaddy() -- Inserting a new caddy %s\n", Found(inserted));
    }
    recheck.push_back(targetKey);
    m_store.releaseCaddy(old);
    return true;
}

bool CVantrelFileManager::HandleVH(const CStdStr& source, const CStdStr& target, bool leavePlaceholder)
{
    const std::unique_ptr<CUri> targetUri = makeUri(target);
    const std::unique_ptr<CUri> sourceUri = makeUri(source);
    bool result = false;
    if (targetUri && !m_hierarchy.exists(CStdStr(), targetUri.get()))
    {
        Trace(kCategoryMoves, L"CVantrelFileManager::HandleVH() - file %s does not exist in VH so we add it.", target);
        result = m_hierarchy.addItem(CStdStr(), targetUri.get());
    }
    if (!leavePlaceholder)
    {
        Trace(kCategoryMoves, L"CVantrelFileManager::HandleVH() removing broken link %s from VH", source);
        result = sourceUri && m_hierarchy.removeItem(CStdStr(), sourceUri.get());
    }
    saveHierarchy(__LINE__);
    return result;
}

HRESULT CVantrelFileManager::SetMoveRenameDelete(const CStdStr& filesOrDirs, const CStdStr& newNames,
                                                 LONG* linksAffected, CStdStr& affectedFilesXml, CStdStr& details)
{
    LONG count = 0;
    if (linksAffected)
        *linksAffected = 0;
    std::vector<CStdStr> files, names;
    ReadStringListXml(filesOrDirs, files);
    ReadStringListXml(newNames, names);
    if (files.size() != names.size())
        return E_FAIL;
    CStdStr xml, text;
    for (std::size_t n = 0; n < files.size(); ++n)
        if (!setMoveRenameDelete(&files[n], &names[n], count, xml, text))
            return E_FAIL;
    if (linksAffected)
        *linksAffected = count;
    affectedFilesXml = xml;
    details = text;
    return S_OK;
}

HRESULT CVantrelFileManager::CommitAbortMoveRenameDelete(LONG operation, LONG leavePlaceholder, LONG deleteSource,
                                                         LONG* linksRechecked)
{
    LONG count = 0;
    const bool ok = commitAbortMoveRenameDelete(operation, leavePlaceholder != 0, deleteSource != 0, count);
    if (linksRechecked)
        *linksRechecked = count;
    return ok ? S_OK : E_FAIL;
}
