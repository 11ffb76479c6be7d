// The engine object's views of a scan: its root URIs, folder tree, nodes and
// links, a page's source, the stored settings and orphans, and the defect
// and summary texts of outside tools. They read the scan the object holds.
#include "common/fileio/LocalFiles.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/webio/OwnSessionFetch.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/report/SiteReportDataAdapter.h"
#include "scanner/server/KirvaScanner.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/DataStoreUtilities.h"
#include "scanner/vh/StringListXml.h"
#include "scanner/vh/VantrelFileManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

using vt_reports::CVantrelReports;
using vt_reports::Link;
using vt_reports::ReportNode;

namespace {

constexpr DWORD kQueryCategory = 0x8000000;  // G-28

// Record statuses and the kinds whose source a client may read.
constexpr LONG kNotRead = 0;
constexpr LONG kRead = 1;
constexpr LONG kNotFetched = 2;
constexpr LONG kMapKind = 18;
constexpr LONG kSourceKinds[] = {1, 2, 10, 19, 26, 29, 31, 32, 33, 34, 35, 36, 37, 38, 45};
constexpr LONG kEditableKinds[] = {1, 2, 19};

template <std::size_t N>
bool IsOneOf(LONG value, const LONG (&values)[N])
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// A text the report data keeps for "none".
bool IsNone(const CStdStr& text) { return text.empty() || text == L"n/a"; }

bool IsBusy(LONG state)
{
    return state == CMasterControler::kInitialising || state == CMasterControler::kRunning ||
           state == CMasterControler::kStopping || state == CMasterControler::kPausing ||
           state == CMasterControler::kPaused || state == CMasterControler::kResuming;
}

// The status a view shows of a node reached through a fragment: a broken
// anchor of a page that was read shows as not read.
INT AnchorStatus(const ReportNode& node, const CStdStr& fragment)
{
    if (fragment.empty() || node.status_ != kRead || (node.location_ != 0 && node.location_ != 3))
        return node.status_;
    if (node.defects_.test(vt_reports::kDefectHasBrokenAnchor))
        for (const auto& [page, name] : node.brokenAnchors_)
            if (L"#" + name == fragment)
                return kNotRead;
    return kRead;
}

tagCaddyInfo CaddyOf(const ReportNode& node, const CStdStr& fragment)
{
    tagCaddyInfo info;
    info.m_URLOriginal = node.url();
    info.m_URLFullOriginal = node.url();
    info.m_Fragment = fragment;
    const CStdStr title = node.column(vt_reports::kColTitle);
    info.m_Title = IsNone(title) ? CStdStr() : title;
    info.m_kind = node.kind_;
    info.m_status = AnchorStatus(node, fragment);
    info.m_Location = node.location_;
    info.m_SentrelStatus = !node.attributes_.test(vt_reports::kNodeHasRules)     ? 0
                           : node.defects_.test(vt_reports::kDefectFailedRule) ? 1
                                                                                 : 2;
    info.m_ContentTypes = static_cast<INT>(node.contents_.to_ulong() & 0x3F);
    info.m_isrobotstxtexcluded = node.attributes_.test(vt_reports::kNodeStatus4) ? 1 : 0;  // excluded by robots.txt
    info.m_bHasOutBoundLinks = !node.outbound_.empty() || !IsNone(node.column(vt_reports::kColRedirection));
    info.m_bHasInBoundLinks = !node.inbound_.empty();
    info.m_bHasBrokenLinks = node.defects_.test(vt_reports::kDefectBrokenLink) ? 1 : 0;
    return info;
}

// The records of GetNodesForURI, with the warning of an overrun capacity.
class CaddyList
{
public:
    explicit CaddyList(std::size_t capacity) : m_capacity(capacity) { m_nodes.reserve(capacity); }
    void add(tagCaddyInfo info)
    {
        if (m_nodes.size() >= m_capacity)
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, __LINE__);
        m_nodes.push_back(std::move(info));
    }
    std::vector<tagCaddyInfo>& nodes() { return m_nodes; }

private:
    std::size_t m_capacity;
    std::vector<tagCaddyInfo> m_nodes;
};

// A file name a client gives for a file the engine writes: an absolute
// path in an existing folder that names no link or special file.
bool IsWritableFileName(const CStdStr& name)
{
    if (name.empty() || name.front() != L'/')
        return false;
    const std::filesystem::path path = kirva::WideToUtf8(name);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (status.type() != std::filesystem::file_type::not_found && status.type() != std::filesystem::file_type::regular)
        return false;
    return std::filesystem::is_directory(path.parent_path(), ec);
}

// The file manager's owner while it only answers properties: it never rechecks.
class PropertiesOnly final : public IFileManagerOwner
{
public:
    HRESULT RecheckLinks(const CStdStr&) override { return E_FAIL; }
};

// A local page's text; the path shown is the URI's.
CStdStr FileText(const CUri& uri)
{
    const std::string local = kirva::LocalPath(uri);
    struct stat info {};
    if (::stat(local.c_str(), &info) != 0)
        return kirva::fmt::Wide(L"Failed to open %s:\n", uri.path());
    CDynBinBuffer content(1024);
    // Only a regular file is read: a device or a pipe could block for ever.
    if (!S_ISREG(info.st_mode) || !content.loadFromFile(kirva::AnsiToWide(local).c_str()))
        return kirva::fmt::Wide(L"Failed to open source: %s", uri.path());
    CStdStr text;
    content.toString(text);
    return text;
}

}  // namespace

CVantrelReports* CKirvaScanner::siteReports()
{
    CDataStore& store = *m_engine.getDataStore();
    std::lock_guard guard(m_siteDataLock);
    CVantrelReports* reports = store.createReports();
    // A finished scan whose end left no report data or folder tree gets them
    // from its records, once.
    if (reports && !IsBusy(m_engine.getState()) && store.count() > 0) {
        if (reports->nodeCount() == 0)
            reports->buildFromStore();
        if (store.getVirtualHierarchy().size() == 0)
            store.rebuildVirtualHierarchy();
    }
    return reports;
}

bool CKirvaScanner::caseInsensitive()
{
    const CStartupParms2* parameters = m_engine.getDataStore()->getStartupParameters();
    return !(parameters && parameters->case_sensitive);
}

HRESULT CKirvaScanner::GetURIs(tagUriInfo* siteRoot, tagUriInfo* root, tagUriInfo* startPage)
{
    CStartupParms2* parameters = m_engine.getDataStore()->getStartupParameters();
    if (!parameters)
        return E_FAIL;
    if (siteRoot)
        if (const CUri* uri = parameters->getSiteRootUri())
            *siteRoot = MakeUriInfo(*uri);
    if (root)
        if (const CUri* uri = parameters->getStartFolderUri())
            *root = MakeUriInfo(*uri);
    if (startPage)
        if (const auto uri = createURIObject(parameters->start_URI, L"", caseInsensitive(), false, 0))
            *startPage = MakeUriInfo(*uri);
    return S_OK;
}

HRESULT CKirvaScanner::GetNumChildrenOfPath(const BSTR& path, INT* count)
{
    if (!count)
        return E_POINTER;
    siteReports();
    const CStdStr folder = path.empty() ? CStdStr(L"/") : CStdStr(path);
    const LONG children = m_engine.getDataStore()->getVirtualHierarchy().numChildren(folder, nullptr);
    if (children >= 0) {
        *count = children;
        return S_OK;
    }
    if (children == -2)
        CKirvaRunTime::Error(L"Bad input passed to CVirtualHierarchy::numChildren()");
    else
        CKirvaRunTime::Error(L"Requested item not found: %s", folder);
    *count = 0;
    return E_FAIL;
}

HRESULT CKirvaScanner::GetChildrenOfFolder(const BSTR& path, BSTR* xml)
{
    if (!xml)
        return E_POINTER;
    siteReports();
    const CStdStr folder = path.empty() ? CStdStr(L"/") : CStdStr(path);
    CVirtualHierarchy& hierarchy = m_engine.getDataStore()->getVirtualHierarchy();
    // The hierarchy has one enumeration: clients asking at once take turns.
    std::lock_guard guard(m_siteDataLock);
    if (!hierarchy.beginChildren(folder)) {
        CKirvaRunTime::Error(L"Virtual Hierarchy failed to enumerate children of path %s", folder);
        return E_FAIL;
    }
    CXTree tree;
    CXTreeNode* top = tree.addElement(L"vh_children", CStdStr(), CStdStr(), true);
    CStdStr name, childPath, key;
    for (bool hasChildren = false; hierarchy.nextChild(name, childPath, key, hasChildren);) {
        CXTreeNode* child = tree.insertElement(L"child_info", CStdStr(), top, true);
        tree.insertElement(L"display_string", name, child, true);
        tree.insertElement(L"key", hasChildren || key.empty() ? childPath : key, child, true);
        tree.insertElement(L"dir", hasChildren || key.empty() ? L"1" : L"0", child, true);
        tree.insertElement(L"flag", L"0", child, true);
    }
    CStdStr text;
    tree.getXML(text, false);
    *xml = text;
    return S_OK;
}

HRESULT CKirvaScanner::GetFullOriginalFromKey(const BSTR& key, BSTR* fullOriginal)
{
    if (!fullOriginal)
        return E_POINTER;
    CDataStore& store = *m_engine.getDataStore();
    CDataCaddy* record = nullptr;
    if (key.empty() || !store.find(nullptr, key.c_str(), record))
        return E_FAIL;
    const CUri* uri = record->getUri();
    const CStdStr text = uri ? uri->absolute() : CStdStr();
    store.releaseCaddy(record);
    *fullOriginal = text;
    return S_OK;
}

HRESULT CKirvaScanner::GetIndividualNodeInfo(const BSTR& key, tagCaddyInfo* node)
{
    if (!node)
        return E_POINTER;
    CKirvaRunTime::Trace(kQueryCategory, L"GetIndividualNodeInfo: %s", key);
    const std::size_t hash = key.find(L'#');
    const CStdStr nodeKey = key.substr(0, hash);
    const CStdStr fragment = hash == CStdStr::npos ? CStdStr() : CStdStr(key.substr(hash));
    CVantrelReports* reports = siteReports();
    const std::optional<ReportNode> found = reports ? reports->findNode(nodeKey) : std::nullopt;
    *node = tagCaddyInfo();
    if (found)
        *node = CaddyOf(*found, fragment);
    else
        node->m_status = kNotFetched;
    return S_OK;
}

HRESULT CKirvaScanner::GetNodesForURI(INT type, const BSTR& key, INT, INT, INT* count,
                                      std::vector<tagCaddyInfo>* nodes)
{
    if (!count || !nodes)
        return E_POINTER;
    CKirvaRunTime::Trace(kQueryCategory, L"GetNodesForURI400: %s", key);
    *count = 0;
    nodes->clear();
    CVantrelReports* reports = siteReports();
    const std::optional<ReportNode> page = reports ? reports->findNode(key) : std::nullopt;
    CStartupParms2* parameters = m_engine.getDataStore()->getStartupParameters();
    if (!page || !parameters)
        return S_OK;
    UriAnalyzer analyzer(*parameters);
    const bool folding = caseInsensitive();
    // The node of a link's URL text, as the scan keyed it.
    const auto nodeOf = [&](const CStdStr& url) -> std::optional<ReportNode> {
        std::unique_ptr<CUri> uri = createURIObject(url, L"", folding, false, 0);
        if (!uri)
            return std::nullopt;
        CUri* checked = uri.get();
        analyzer.isOutsideStartFolder(checked);
        return reports->findNode(checked->key());
    };

    if (type == 304) {
        const CStdStr redirection = page->column(vt_reports::kColRedirection);
        const bool redirected = !IsNone(redirection);
        std::size_t capacity = redirected ? 1 : 0;
        for (const Link& link : page->outbound_)
            capacity += 1 + link.fragments_.size();
        CaddyList list(capacity);
        if (redirected)
            if (const auto uri = createURIObject(redirection, L"", folding, false, 0))
                if (const auto target = reports->findNode(uri->key())) {
                    tagCaddyInfo info = CaddyOf(*target, CStdStr());
                    info.m_IsRedirected = 1;
                    list.add(std::move(info));
                }
        for (const Link& link : page->outbound_) {
            const auto target = nodeOf(link.target_.wide());
            if (!target)
                continue;
            LONG withFragment = 0;
            for (const auto& [fragment, times] : link.fragments_.entries()) {
                tagCaddyInfo info = CaddyOf(*target, fragment);
                info.m_TimesOnPage = times;
                withFragment += times;
                list.add(std::move(info));
            }
            if (link.count_ > withFragment) {
                tagCaddyInfo info = CaddyOf(*target, CStdStr());
                info.m_TimesOnPage = link.count_ - withFragment;
                list.add(std::move(info));
            }
        }
        *nodes = std::move(list.nodes());
    } else {
        CaddyList list(page->inbound_.size());
        for (const Link& link : page->inbound_)
            if (const auto source = nodeOf(link.target_.wide())) {
                tagCaddyInfo info = CaddyOf(*source, CStdStr());
                info.m_TimesOnPage = link.count_;
                list.add(std::move(info));
            }
        *nodes = std::move(list.nodes());
    }
    *count = static_cast<INT>(nodes->size());
    return S_OK;
}

HRESULT CKirvaScanner::GetInBoundURLs(const BSTR& key, BOOL editableOnly, BSTR* xml)
{
    if (!xml)
        return E_POINTER;
    xml->clear();
    siteReports();
    CDataStore& store = *m_engine.getDataStore();
    const auto uri = createURIObject(key, L"", caseInsensitive(), false, 0);
    CDataCaddy* record = nullptr;
    if (!uri || uri->key().empty() || !store.find(nullptr, uri->key().c_str(), record))
        return S_OK;
    store.releaseCaddy(record);
    std::vector<CStdStr> pages;
    if (!CDataStoreUtilties(&store).GetInboundList(pages, uri->key()))
        return S_OK;
    CXTree tree;
    CXTreeNode* top = tree.addElement(L"inbound_links", CStdStr(), CStdStr(), true);
    for (const CStdStr& page : pages) {
        // Editable pages only (the flag true, -1): HTML, text and bookmarks of the site.
        if (editableOnly == -1) {
            CDataCaddy* linking = nullptr;
            if (!store.find(nullptr, page.c_str(), linking))
                continue;
            const bool editable = linking->getLocation() == 0 && IsOneOf(linking->getKind(), kEditableKinds);
            store.releaseCaddy(linking);
            if (!editable)
                continue;
        }
        tree.insertElement(L"link", page, top, true);
    }
    CStdStr text;
    tree.getXML(text, false);
    *xml = text;
    return S_OK;
}

HRESULT CKirvaScanner::IsOutboundOf(const BSTR& parentKey, const BSTR& childKey, INT* result)
{
    if (!result)
        return E_POINTER;
    *result = CDataStoreUtilties(m_engine.getDataStore()).isOutboundOf(childKey, parentKey) ? 1 : 0;
    return S_OK;
}

HRESULT CKirvaScanner::GetPropertiesForPath(const BSTR& path, BSTR* xml)
{
    if (!xml)
        return E_POINTER;
    CVantrelReports* reports = siteReports();
    if (!reports)
        return E_FAIL;
    PropertiesOnly owner;
    vt_reports::CSiteReportDataAdapter data(*reports, nullptr);
    CVantrelFileManager manager(owner, *m_engine.getDataStore(), data);
    CStdStr text;
    const HRESULT hr = manager.GetPropertiesForPath(path, text);
    *xml = text;
    return hr;
}

HRESULT CKirvaScanner::GetSourceForFile(const BSTR& fileName, BSTR* source)
{
    if (!source)
        return E_POINTER;
    source->clear();
    const std::unique_ptr<CUri> uri = createURIObject(fileName, L"", caseInsensitive(), false, 0);
    if (!uri || uri->key().empty())
        return S_OK;
    CDataStore& store = *m_engine.getDataStore();
    CDataCaddy* record = nullptr;
    if (!store.find(nullptr, uri->key().c_str(), record)) {
        CKirvaRunTime::Warning(1, L"Unable to find node in data store!!");
        return S_OK;
    }
    const LONG status = record->getStatus();
    const LONG location = record->getLocation();
    const LONG kind = record->getKind();
    store.releaseCaddy(record);
    // Only a page of the site that was read: the client names nothing else.
    const bool readable = IsOneOf(kind, kSourceKinds) ||
                          (kind == kMapKind && uri->kind() == CUri::kfile);
    if (status == kNotRead || location != 0 || !readable)
        return S_OK;
    if (uri->kind() == CUri::khttp) {
        // A session of its own: a running scan keeps its settings and connections.
        CDynBinBuffer body(8192);
        DWORD httpStatus = 0;
        CStdStr text;
        if (kirva::webio::FetchOwnSession(uri->absolute(), {}, body, httpStatus)) {
            body.toString(text);
            *source = text;
        } else
            *source = kirva::fmt::Wide(L"Failed to open source: %s", uri->path());
        return S_OK;
    }
    *source = FileText(*uri);
    return S_OK;
}

HRESULT CKirvaScanner::GetXParams(BSTR* startup)
{
    if (!startup)
        return E_POINTER;
    CStartupParms2 parameters;
    if (!m_engine.getDataStore()->loadStartupParameters(parameters))
        return E_FAIL;
    CStdStr text;
    parameters.writeText(text);
    *startup = text;
    return S_OK;
}

HRESULT CKirvaScanner::GetOrphansList(BSTR* orphans)
{
    if (!orphans)
        return E_POINTER;
    *orphans = m_engine.getDataStore()->loadOrphans();
    return S_OK;
}

HRESULT CKirvaScanner::UpdateOrphansToIgnore(const BSTR& xml, INT* count)
{
    if (!count)
        return E_POINTER;
    CStartupParms2 parameters;
    m_engine.getDataStore()->loadStartupParameters(parameters);
    parameters.orphans_to_ignore.clear();
    ReadStringListXml(xml, parameters.orphans_to_ignore);
    *count = static_cast<INT>(parameters.orphans_to_ignore.size());
    m_engine.updateStartupParameters(&parameters);
    return S_OK;
}

HRESULT CKirvaScanner::GenerateTessaroDefectInfo(const BSTR& url, BSTR* shortDescription, BSTR* longDescription)
{
    CStdStr shortText, longText;
    if (CVantrelReports* reports = siteReports()) {
        const auto uri = createURIObject(url, L"", caseInsensitive(), false, 0);
        reports->getDefectInfo(uri ? uri->key().c_str() : url.c_str(), shortText, longText);
    }
    if (shortDescription)
        *shortDescription = shortText;
    if (longDescription)
        *longDescription = longText;
    return S_OK;
}

HRESULT CKirvaScanner::GenerateTarnocScanReport(const BSTR& fileName, INT* state)
{
    LONG written = 0;
    CVantrelReports* reports = siteReports();
    if (reports && reports->nodeCount() > 0) {
        if (IsWritableFileName(fileName))
            reports->writeSummaryText(fileName, written);
        else
            CKirvaRunTime::Error(L"Refused to write the scan summary to %s", fileName);
    }
    if (state)
        *state = written;
    return S_OK;
}
