// CDataStoreUtilties: the link and key upkeep that the engine's commands, the
// end of a scan and the site file operations need on top of the scan store:
// key forms, lookups by report-node key, inbound lists, page weight, id
// refresh after records were fetched again, outbound tests, file digests, the
// web-service tests and the breaking of a resource's links. It keeps no state
// beyond the store; every record it takes from the store is released before
// it returns, except the one findCaddyForNode hands to its caller.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <set>
#include <vector>

class CDataCaddy;
class CDataStore;

// The export "ExecuteWebServiceTests" of the web-service test library
// ("Vorlinde.dll", a shared library "vorlinde.so" here): it gets the scan's
// startup parameters as XML text and appends one XML text per tested service
// to the result list, naming the service in "ServiceName" elements.
struct WebServiceResultList
{
    void* context;
    void (*append)(WebServiceResultList* list, const wchar_t* resultXml);
};
extern "C" {
using ExecuteWebServiceTestsFunction = void (*)(const wchar_t* startupParameters, WebServiceResultList* results);
}

class CDataStoreUtilties
{
public:
    explicit CDataStoreUtilties(CDataStore* store) : m_pStore(store) {}

    // The store's key form of a URI text; empty when the text makes no URI.
    CStdStr getNormalizedUri(const CStdStr& text);
    // A key that begins with a non-zero number names a record by id, anything
    // else by URI. The record comes locked: release it with the store.
    CDataCaddy* findCaddyForNode(const CStdStr& key);
    // The inbound-link total of the key's report node; 0 without one.
    int findReportNodeValue(const CStdStr& key);
    // Appends the key forms of the pages that link to the key's node, in the
    // node's order; false (nothing added) when it has no inbound link.
    bool GetInboundList(std::vector<CStdStr>& list, const CStdStr& key);
    int getOutboundCount(CDataCaddy* record);
    // The page's size plus that of each embedded resource times its count.
    std::uint32_t getPageWeight(CDataCaddy* record);
    static LONG getKindByExtension(const CStdStr& name);
    // B was fetched again under a new id: A's references to B's id become
    // B's key until ids are refreshed.
    void replaceResourceIdWithKey(CDataCaddy& a, CDataCaddy& b);
    // Each record of the set takes the ids of the re-keyed targets it names by
    // key and is written back; keys without a record leave the set.
    void RefreshResourceID(const std::set<CStdStr>& rekeyed, std::set<CStdStr>& records);
    // Whether the page links to the target key.
    bool isOutboundOf(const CStdStr& targetKey, const CStdStr& pageKey);
    // The MD5 text of a local file; a file that cannot be read gets the digest
    // of its key text, so it still has a stable one.
    CStdStr GetContentMd5(const CStdStr& path);
    // For a scan of a local folder with web-service tests: runs them through
    // the library and stores each service's result with its record.
    void runWebServiceTests();
    // The resource's record goes back to "not read" and the pages it linked
    // to forget its links; false when its record or report node is missing.
    bool BreakLinks(CDataCaddy& record);

private:
    CDataStore* m_pStore;
};

// Sorts the list and removes repeated entries.
void sortAndRemoveDuplicates(std::vector<CStdStr>& list);
