#include "scanner/master/Orphans.h"

#include "common/crypt/MD5.h"
#include "common/fileio/LocalFiles.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "scanner/crawl/Exclusions.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/store/DataStore.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr LONG kLocalRequestType = 4;

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

}  // namespace

bool COrphanPass::ProcessOrphans(bool& done, OrphanList& list)
{
    done = false;
    bool queued = false;
    if (m_parameters.home_page_type != 2)
        return false;
    const CUri* start = m_parameters.getStartFolderUri();
    if (start)
        WalkOrphanFolder(kirva::AnsiToWide(kirva::LocalPath(*start)), list);
    for (const OrphanEntry& entry : list) {
        if (entry.path.empty() || !entry.isFile)
            continue;
        LinkProperty link;
        link.m_pUri = createURIObject(entry.path, {}, !m_parameters.case_sensitive, false, 0);
        if (!link.m_pUri)
            continue;
        UriAnalyzer(m_parameters).analyzeLink(link, false);
        link.m_bOrphan = true;
        if (m_parameters.parse_orphans) {
            m_store.putLink(link, false);
            queued = true;
        } else
            storeOrphan(entry, link);
    }
    done = true;
    return queued;
}

void COrphanPass::storeOrphan(const OrphanEntry& entry, const LinkProperty& link)
{
    CDataCaddy record(link);
    const LONG id = m_store.newResourceId();
    record.setResourceId(id);
    record.setMd5(entry.md5);
    record.setStatus(1);
    LONG duplicate = 0;
    if (m_store.exists(entry.md5.c_str(), nullptr, &duplicate) > 0)
        record.setDuplicate(duplicate);
    const std::string path = kirva::WideToUtf8(entry.path);
    if (struct stat info{}; ::stat(path.c_str(), &info) == 0) {
        CDataCaddy::LocalRequest request;
        request.m_nRequestType = kLocalRequestType;
        request.m_strError = L"Ok";
        request.m_requestStart = request.m_requestEnd = request.m_readStart = request.m_readEnd = WebTimeStamp::now();
        record.addLocalRequest(request, kirva::FileAttributesOf(info), kirva::FileCreationTime(path, info),
                               info.st_mtime, info.st_size);
    }
    try {
        if (!m_store.insert(record))
            VerifyFailed("orphans", 95);
        else if (!m_store.updateCaddy(id))
            VerifyFailed("orphans", 96);
    } catch (const CKirvaRunTime::CRuntimeException&) {
        VerifyFailed("orphans", 95);
    }
}

void COrphanPass::WalkOrphanFolder(const CStdStr& folder, OrphanList& list)
{
    std::error_code error;
    const std::string path = WithSlash(kirva::WideToUtf8(folder));
    if (m_root.empty())
        m_root = fs::weakly_canonical(path, error).string();
    if (error || !kirva::IsBelow(path, m_root))
        return;
    if (!walk(path, list))
        list.push_back({kirva::AnsiToWide(path), CStdStr(), false});
}

bool COrphanPass::walk(const std::string& folder, OrphanList& list)
{
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    // The order the listing gives differs between file systems: names in order.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    bool used = false;
    for (const fs::directory_entry& entry : entries) {
        const std::string path = entry.path().string();
        const fs::file_status own = entry.symlink_status(error);
        if (error)
            continue;
        if (fs::is_directory(own)) {
            const std::string sub = WithSlash(path);
            if (!walk(sub, list))
                list.push_back({kirva::AnsiToWide(sub), CStdStr(), false});
            used = true;
        } else if (fs::is_regular_file(own) ||
                   (fs::is_symlink(own) && fs::is_regular_file(entry.status(error)) && kirva::IsBelow(path, m_root))) {
            // A link counts only as the regular file it names inside the site;
            // links to folders are not walked.
            addFile(path, list, used);
        }
    }
    return used;
}

void COrphanPass::addFile(const std::string& path, OrphanList& list, bool& used)
{
    const CStdStr widePath = kirva::AnsiToWide(path);
    LinkProperty link;
    link.m_pUri = createURIObject(widePath, {}, !m_parameters.case_sensitive, false, 0);
    if (!link.m_pUri)
        return;
    CStdStr agent;
    m_parameters.getUserAgent(agent);
    LONG decision = CExclusionEvaluator::Exclude(link.m_pUri.get(), m_parameters.case_sensitive, agent);
    if (decision != CExclusionEvaluator::kExcludedByPath && decision != CExclusionEvaluator::kExcludedByRobots &&
        decision != CExclusionEvaluator::kMayFetch) {
        CKirvaRunTime::Error(L"ExclusionEvaluator.Exclude(...) returned an unexpected value");
        decision = CExclusionEvaluator::kMayFetch;
    }
    const CStdStr key = link.m_pUri->key();
    if (decision != CExclusionEvaluator::kMayFetch || m_store.exists(nullptr, key.c_str(), nullptr) > 0) {
        used = true;
        return;
    }
    UriAnalyzer(m_parameters).analyzeLink(link, false);
    CStdStr md5;
    if (link.m_nRequestType == CDataCaddy::kHead || !kirva::Md5OfRegularFile(path, md5))
        md5 = MD5HexOfText(key.c_str());
    list.push_back({widePath, md5, true});
}

void COrphanPass::PublishOrphans(OrphanList& list)
{
    if (!list.empty()) {
        bool added = false;
        for (const OrphanEntry& entry : list)
            if (entry.md5.empty())
                added = m_store.getVirtualHierarchy().addItem(entry.path, nullptr) || added;
        if (added && !m_store.saveVirtualHierarchy())
            VerifyFailed("orphans", 244);
        CStdStr text;
        GetOrphanListText(list, text);
        m_store.saveOrphans(text);
    }
    list.clear();
}

void COrphanPass::GetOrphanListText(const OrphanList& list, CStdStr& text)
{
    CXTree tree;
    CXTreeNode* root = tree.addElement(L"orphans", CStdStr(), CStdStr(), true);
    for (const OrphanEntry& entry : list) {
        CXTreeNode* orphan = tree.insertElement(L"orphan", CStdStr(), root, true);
        tree.insertElement(L"path", entry.path, orphan, true);
        tree.insertElement(L"md5", entry.md5, orphan, true);
        tree.insertElement(L"bParsed", entry.isFile ? L"1" : L"0", orphan, true);
    }
    text.clear();
    tree.getXML(text, false);
}
