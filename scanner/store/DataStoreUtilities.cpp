#include "scanner/store/DataStoreUtilities.h"

#include "common/crypt/MD5.h"
#include "common/fileio/LocalFiles.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/util/TextUtils.h"
#include "common/xtree/XTree.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStore.h"

#include <cstdlib>
#include <cwctype>
#include <dlfcn.h>
#include <filesystem>
#include <memory>

namespace {

constexpr DWORD kCatStore = 4;
constexpr DWORD kCatLinks = 0x1000;
constexpr DWORD kCatRefresh = 0x10000000;

// Releases a record taken from the store when the scope ends.
class HeldRecord
{
public:
    explicit HeldRecord(CDataStore& store) : m_store(store) {}
    ~HeldRecord() { release(); }
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;

    CDataCaddy*& slot() { return m_pRecord; }
    CDataCaddy* get() const { return m_pRecord; }
    CDataCaddy* operator->() const { return m_pRecord; }
    void release()
    {
        if (m_pRecord)
            m_store.releaseCaddy(m_pRecord);
    }

private:
    CDataStore& m_store;
    CDataCaddy* m_pRecord = nullptr;
};

bool CaseInsensitive(CDataStore& store)
{
    const CStartupParms2* parameters = store.getStartupParameters();
    return !(parameters && parameters->case_sensitive);
}

// The first "outbound_links" element of a record, or null.
CXTreeNode* OutboundList(CDataCaddy& record)
{
    CXTreeNode* list = nullptr;
    return record.getTree().findFirstElement(L"outbound_links", list) ? list : nullptr;
}

// A row's direct child of that name, or null.
CXTreeNode* Child(CXTreeNode* row, const wchar_t* name) { return CXTree::findChild(row, name, nullptr, nullptr, nullptr, true); }

CStdStr FullText(const CUri& uri) { return uri.absolute().empty() ? uri.original() : uri.absolute(); }

// The web-service test library beside the program, found without regard to
// case; KIRVA_VORLINDE names another file.
std::string WebServiceLibraryPath()
{
    if (const char* path = std::getenv("KIRVA_VORLINDE"); path && *path)
        return path;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = kirva::WideToUtf8(CKirvaRunTime::ModuleFolder());
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "vorlinde.so")
            return it->path().string();
    }
    return {};
}

}  // namespace

CStdStr CDataStoreUtilties::getNormalizedUri(const CStdStr& text)
{
    const auto uri = createURIObject(text, {}, CaseInsensitive(*m_pStore), false, 0);
    return uri ? uri->key() : CStdStr();
}

CDataCaddy* CDataStoreUtilties::findCaddyForNode(const CStdStr& key)
{
    const LONG id = static_cast<LONG>(std::wcstol(key.c_str(), nullptr, 10));
    CDataCaddy* record = nullptr;
    if (id != 0) {
        m_pStore->findById(id, record);
        return record;
    }
    if (const CStdStr uriKey = getNormalizedUri(key); !uriKey.empty())
        m_pStore->find(nullptr, uriKey.c_str(), record);
    return record;
}

int CDataStoreUtilties::findReportNodeValue(const CStdStr& key)
{
    vt_reports::CVantrelReports* reports = m_pStore->getReports();
    int value = 0;
    if (reports)
        reports->changeNode(key, false, [&](vt_reports::ReportNode& node) { value = node.inboundCount_; });
    return value;
}

bool CDataStoreUtilties::GetInboundList(std::vector<CStdStr>& list, const CStdStr& key)
{
    std::vector<CStdStr> sources;
    if (vt_reports::CVantrelReports* reports = m_pStore->getReports())
        reports->changeNode(key, false, [&](vt_reports::ReportNode& node) {
            for (const vt_reports::Link& link : node.inbound_)
                sources.push_back(link.target_.wide());
        });
    for (const CStdStr& source : sources)
        list.push_back(getNormalizedUri(source));
    const bool found = !sources.empty();
    CKirvaRunTime::Trace(kCatLinks, L"CDataStoreUtilties::GetInboundList() %s\n", found ? L"success" : L"failed");
    return found;
}

int CDataStoreUtilties::getOutboundCount(CDataCaddy* record)
{
    if (!record || record->getStatus() != 1)
        return 0;
    CXTreeNode* list = OutboundList(*record);
    LONG count = 0;
    if (list)
        list->getAttributeLong(L"count", count);
    return count;
}

std::uint32_t CDataStoreUtilties::getPageWeight(CDataCaddy* record)
{
    if (!record)
        return 0;
    std::uint32_t total = static_cast<std::uint32_t>(record->getFileSize());
    if (record->getStatus() != 1)
        return total;
    CXTreeNode* list = OutboundList(*record);
    for (CXTreeNode* row = list ? list->firstChild() : nullptr; row; row = row->nextSibling()) {
        if (!row->isNamed(L"link_property"))
            continue;
        const CXTreeNode* countOf = Child(row, L"count_of");
        const CXTreeNode* type = Child(row, L"outbound_type");
        const LONG outboundType = type ? type->asLong() : -1;
        // Only embedded resources weigh with the page.
        if (outboundType != 1 && outboundType != 4 && outboundType != 6)
            continue;
        const CXTreeNode* target = Child(row, L"out_resource_id");
        const LONG id = target ? target->asLong() : 0;
        HeldRecord embedded(*m_pStore);
        if (id != 0 && m_pStore->findById(id, embedded.slot()))
            total += static_cast<std::uint32_t>(embedded->getFileSize()) *
                     static_cast<std::uint32_t>(countOf ? countOf->asLong() : 0);
        else
            CKirvaRunTime::Warning(kCatStore, L"Failed to find outbound with ResourceID %s",
                                   kirva::fmt::Wide(L"%d", id));
    }
    return total;
}

LONG CDataStoreUtilties::getKindByExtension(const CStdStr& name)
{
    const std::size_t dot = name.rfind(L'.');
    if (dot == CStdStr::npos || dot == 0)
        return 0;
    return UriAnalyzer::kindFromExtension(name.substr(dot + 1));
}

void CDataStoreUtilties::replaceResourceIdWithKey(CDataCaddy& a, CDataCaddy& b)
{
    const CStdStr keyOfA = a.getUri() ? a.getUri()->key() : CStdStr();
    CKirvaRunTime::Trace(kCatRefresh, L"Replace ResourceID for input caddy %s", keyOfA);
    const LONG idOfB = b.getResourceId();
    const CStdStr keyOfB = b.getUri() ? b.getUri()->key() : CStdStr();
    if (CXTreeNode* list = OutboundList(a)) {
        for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling()) {
            CXTreeNode* target = Child(row, L"out_resource_id");
            if (row->isNamed(L"link_property") && target && IsResourceIdText(target->text()) &&
                target->asLong() == idOfB)
                target->setString(keyOfB);
        }
    }
    const LONG redirected = static_cast<LONG>(std::wcstol(a.getRedirectedTo().c_str(), nullptr, 10));
    if (redirected != 0 && redirected == idOfB)
        a.setRedirectedTo(keyOfB);
}

void CDataStoreUtilties::RefreshResourceID(const std::set<CStdStr>& rekeyed, std::set<CStdStr>& records)
{
    for (auto it = records.begin(); it != records.end();) {
        HeldRecord record(*m_pStore);
        if (!m_pStore->find(nullptr, it->c_str(), record.slot())) {
            CKirvaRunTime::Trace(kCatRefresh, L"CDataStoreUtilities::RefreshResourceID() - caddy was not found: %s",
                                 *it);
            it = records.erase(it);
            continue;
        }
        if (CXTreeNode* list = OutboundList(*record.get())) {
            for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling()) {
                CXTreeNode* target = row->firstChild();
                if (!target || !rekeyed.contains(target->text()))
                    continue;
                HeldRecord linked(*m_pStore);
                if (m_pStore->find(nullptr, target->text().c_str(), linked.slot()))
                    target->setLong(linked->getResourceId());
                else
                    CKirvaRunTime::Trace(kCatRefresh, L"caddy was not found: %s", target->text());
            }
        }
        m_pStore->updateCaddy(record->getResourceId());
        ++it;
    }
}

bool CDataStoreUtilties::isOutboundOf(const CStdStr& targetKey, const CStdStr& pageKey)
{
    HeldRecord page(*m_pStore);
    if (!m_pStore->find(nullptr, pageKey.c_str(), page.slot())) {
        CKirvaRunTime::Warning(kCatStore, L"isOutboundOf() Failed to find resource %s", pageKey);
        return false;
    }
    const CUri* pageUri = page->getUri();
    if (!pageUri)
        return false;
    const CStdStr base = FullText(*pageUri);
    CXTreeNode* list = OutboundList(*page.get());
    for (CXTreeNode* row = list ? list->firstChild() : nullptr; row; row = row->nextSibling()) {
        const CXTreeNode* original = Child(row, L"o_uri");
        if (!row->isNamed(L"link_property") || !original)
            continue;
        const auto resolved = createURIObjectFromBase(original->text(), base, pageUri->isCaseInsensitive(), false, 0,
                                                      {});
        if (resolved && resolved->key() == targetKey)
            return true;
    }
    return false;
}

CStdStr CDataStoreUtilties::GetContentMd5(const CStdStr& path)
{
    const auto uri = createURIObject(path, {}, CaseInsensitive(*m_pStore), false, 0);
    CStdStr md5;
    // Read in pieces: a site file may be far larger than memory should hold.
    if (uri && kirva::Md5OfRegularFile(kirva::LocalPath(*uri), md5))
        return md5;
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CVantrelFileManager::GetContentMd5() -- Read File: %s failed\n",
                           path);
    return MD5HexOfText(uri ? uri->key().c_str() : path.c_str());
}

void CDataStoreUtilties::runWebServiceTests()
{
    CStartupParms2* parameters = m_pStore->getStartupParameters();
    if (!parameters || parameters->home_page_type != 2 || parameters->dotnet_assertions.empty())
        return;
    const std::string path = WebServiceLibraryPath();
    if (path.empty())
        return;
    const std::unique_ptr<void, int (*)(void*)> library(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), ::dlclose);
    if (!library)
        return;
    const auto execute =
        reinterpret_cast<ExecuteWebServiceTestsFunction>(::dlsym(library.get(), "ExecuteWebServiceTests"));
    if (!execute)
        return;

    std::vector<CStdStr> results;
    WebServiceResultList list{&results, [](WebServiceResultList* self, const wchar_t* text) {
                                  static_cast<std::vector<CStdStr>*>(self->context)->emplace_back(text ? text : L"");
                              }};
    CStdStr text;
    parameters->writeText(text);
    execute(text.c_str(), &list);

    for (const CStdStr& result : results) {
        CXTree tree;
        if (!tree.parse(result))
            continue;
        for (CXTreeNode* service = tree.findFirst(L"ServiceName"); service; service = tree.findNext()) {
            HeldRecord record(*m_pStore);
            if (!m_pStore->find(nullptr, service->text().c_str(), record.slot()))
                continue;
            record->setWebServiceResult(result);
            m_pStore->storeCachedByMd5(record->getMd5());
        }
    }
}

bool CDataStoreUtilties::BreakLinks(CDataCaddy& record)
{
    const LONG id = record.getResourceId();
    const CStdStr key = record.getUri() ? record.getUri()->key() : CStdStr();
    const CStdStr url = record.getUri() ? FullText(*record.getUri()) : CStdStr();
    bool done = false;
    HeldRecord stored(*m_pStore);
    if (!m_pStore->findById(id, stored.slot())) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CDataStoreUtilties::BreakLinks() could not find caddy with %d",
                               id);
    } else {
        stored->setStatus(0);
        m_pStore->updateCaddy(id);
        // The linked resources, read first: their nodes are changed one by one.
        std::vector<CStdStr> targets;
        vt_reports::CVantrelReports* reports = m_pStore->getReports();
        const bool found = reports && reports->changeNode(key, false, [&](vt_reports::ReportNode& node) {
            for (const vt_reports::Link& link : node.outbound_)
                targets.push_back(link.target_.wide());
        });
        if (!found) {
            CKirvaRunTime::Warning(kirva::log::CAT_ALL,
                                   L"CDataStoreUtilties::BreakLinks() could not find report node with %s", key);
        } else {
            const SharedText source(url);
            for (const CStdStr& target : targets)
                reports->changeNode(getNormalizedUri(target), true, [&](vt_reports::ReportNode& node) {
                    const vt_reports::Link* link = node.inbound_.find(source);
                    if (!link)
                        return;
                    const LONG count = link->count_;
                    node.inbound_.erase(source);
                    if (node.inboundCount_ >= count)
                        node.inboundCount_ -= count;
                });
            done = true;
        }
    }
    // Released also when the report node is missing, or the record stays locked.
    stored.release();
    CKirvaRunTime::Trace(kCatLinks, L"CDataStoreUtilties::BreakLinks() %s\n", done ? L"success" : L"failed");
    return done;
}

void sortAndRemoveDuplicates(std::vector<CStdStr>& list)
{
    const std::set<CStdStr> sorted(list.begin(), list.end());
    list.assign(sorted.begin(), sorted.end());
}
