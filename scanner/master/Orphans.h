// Orphan files: after the crawl of a local folder, the files of the site that
// no link reached. The pass walks the site's folder below its start folder
// (regular files only, no link followed out of it, each file's digest read in
// pieces), stores a record for each orphan file or queues it to be fetched
// like any other link, and the end of the scan stores the list as the
// site-map entry "Orphans".
#pragma once

#include "platform/core/StdStr.h"

#include <string>
#include <vector>

class CDataStore;
class CStartupParms2;
class LinkProperty;

// One orphan file or folder, in walk order.
struct OrphanEntry
{
    CStdStr path;
    CStdStr md5;  // empty for a folder
    bool isFile = true;
};
using OrphanList = std::vector<OrphanEntry>;

class COrphanPass
{
public:
    COrphanPass(CDataStore& store, CStartupParms2& parameters) : m_store(store), m_parameters(parameters) {}

    // Only for a scan of a local folder, which sets done. True when an orphan
    // was handed to the scan as a link to fetch.
    bool ProcessOrphans(bool& done, OrphanList& list);
    // Appends the orphans of the folder (below the start folder) and its subfolders.
    void WalkOrphanFolder(const CStdStr& folder, OrphanList& list);
    // The orphan folders join the store's folder tree and the list is stored
    // as "Orphans"; the list is emptied.
    void PublishOrphans(OrphanList& list);
    static void GetOrphanListText(const OrphanList& list, CStdStr& text);

private:
    // The folder's entries below the root; false when it holds no subfolder
    // and no file that is excluded or already stored.
    bool walk(const std::string& folder, OrphanList& list);
    void addFile(const std::string& path, OrphanList& list, bool& used);
    void storeOrphan(const OrphanEntry& entry, const LinkProperty& link);

    CDataStore& m_store;
    CStartupParms2& m_parameters;
    std::string m_root;  // the canonical start folder
};
