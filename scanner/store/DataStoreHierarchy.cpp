// The store's side of the virtual hierarchy: building it from the records at
// the end of a scan, and keeping it as the site-map entry "KIRVA_VH".
#include "common/runtime/KirvaRunTime.h"
#include "scanner/store/DataStore.h"

namespace {

constexpr const wchar_t* kHierarchyEntry = L"KIRVA_VH";

// The flags and the root come from the scan's settings.
void Prepare(CVirtualHierarchy& hierarchy, CStartupParms2& parameters)
{
    hierarchy.clear();
    hierarchy.setFlags(parameters.home_page_type == 2, parameters.case_sensitive);
    CStdStr startFolder;
    parameters.getStartFolder(startFolder);
    hierarchy.setRootFromUri(startFolder);
}

}  // namespace

bool CDataStore::saveVirtualHierarchy()
{
    CDynBinBuffer buffer(1024);
    return m_hierarchy.writeToBuffer(buffer) && writeEntry(kHierarchyEntry, buffer);
}

void CDataStore::resetVirtualHierarchy() { Prepare(m_hierarchy, *getStartupParameters()); }

bool CDataStore::addToVirtualHierarchy(CDataCaddy& record)
{
    const CUri* uri = VirtualHierarchyUri(record);
    return uri && addToVirtualHierarchy(*uri);
}

const CUri* CDataStore::VirtualHierarchyUri(CDataCaddy& record)
{
    LONG location = 0;
    const CUri* uri = record.getUri();
    if (!record.getField(L"location", &location, kFieldLong) || !uri ||
        (uri->kind() != CUri::khttp && uri->kind() != CUri::kfile) || (location != 0 && location != 3) ||
        record.getStatus() != 1)
        return nullptr;
    return uri;
}

bool CDataStore::addToVirtualHierarchy(const CUri& uri) { return m_hierarchy.addItem(CStdStr(), &uri); }

void CDataStore::rebuildVirtualHierarchy()
{
    resetVirtualHierarchy();
    // A read-only walk: the records pass by without going through the cache,
    // so none is evicted and written back.
    forEachRecord([this](CDataCaddy& record) { addToVirtualHierarchy(record); });
    saveVirtualHierarchy();
}

bool CDataStore::loadVirtualHierarchy()
{
    Prepare(m_hierarchy, *getStartupParameters());
    CDynBinBuffer buffer;
    if (!readEntry(kHierarchyEntry, buffer))
        return true;  // a site map saved before any hierarchy: the tree stays empty
    buffer.buffer(0);
    if (m_hierarchy.readFromBuffer(buffer))
        return true;
    CKirvaRunTime::Error(L"Failed to reconstruct virtual hierarchy");
    return false;
}
