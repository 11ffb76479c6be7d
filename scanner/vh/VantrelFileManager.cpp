#include "scanner/vh/VantrelFileManager.h"

#include "common/crypt/MD5.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/store/DataStore.h"
#include "scanner/vh/FileManagerLog.h"
#include "scanner/vh/StringListXml.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace file_manager_log;

namespace {

// The links of a fetched record: the "count" of its outbound list.
LONG OutboundCount(CDataCaddy& record)
{
    LONG count = 0;
    if (record.getStatus() == 1)
        record.getTree().getElement(L"outbound_links")->getAttributeLong(L"count", count);
    return count;
}

}  // namespace

CVantrelFileManager::CVantrelFileManager(IFileManagerOwner& owner, CDataStore& store, ISiteReportData& reports)
    : m_owner(owner), m_store(store), m_hierarchy(store.getVirtualHierarchy()), m_reports(reports)
{
}

CVantrelFileManager::~CVantrelFileManager() = default;

bool CVantrelFileManager::caseSensitive() { return m_store.getStartupParameters()->case_sensitive; }
bool CVantrelFileManager::isLocalScan() { return m_store.getStartupParameters()->home_page_type == 2; }

std::unique_ptr<CUri> CVantrelFileManager::makeUri(const CStdStr& text)
{
    std::unique_ptr<CUri> uri = createURIObject(text, {}, !caseSensitive(), false, 0);
    if (uri && !uri->isValid())
        uri.reset();
    return uri;
}

CStdStr CVantrelFileManager::normalizedUri(const CStdStr& text)
{
    const std::unique_ptr<CUri> uri = makeUri(text);
    return uri ? uri->key() : CStdStr();
}

bool CVantrelFileManager::inboundList(const CStdStr& key, std::vector<CStdStr>& out)
{
    const std::vector<CStdStr> urls = m_reports.getInboundUrls(key);
    for (const CStdStr& url : urls)
        out.push_back(normalizedUri(url));
    return !urls.empty();
}

LONG CVantrelFileManager::inboundCount(const CStdStr& key)
{
    ReportNodeFacts facts;
    return m_reports.getNode(key, facts) ? facts.m_nInboundCount : 0;
}

void CVantrelFileManager::saveHierarchy(int line)
{
    if (!m_store.saveVirtualHierarchy())
        VerifyFailed(line);
}

CStdStr CVantrelFileManager::GetContentMd5(const CStdStr& uriOrPath)
{
    const std::unique_ptr<CUri> uri = createURIObject(uriOrPath, {}, false, false, 0);
    if (uri && uri->kind() == CUri::kfile && !uri->path().empty())
    {
        const std::filesystem::path path = kirva::WideToUtf8(uri->path());
        std::error_code ec;
        std::ifstream file;
        if (std::filesystem::is_regular_file(path, ec))
            file.open(path, std::ios::binary);
        if (file.is_open())
        {
            const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            if (!file.bad())
                return MD5DigestOfBytes(bytes.data(), bytes.size()).toHex();
        }
    }
    // No stand-in digest: one made from the name could match another file as a duplicate.
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CVantrelFileManager::GetContentMd5() -- Read File: %s failed\n",
                           uriOrPath);
    return {};
}

CDataCaddy CVantrelFileManager::newRecord(const CUri& uri, const CStdStr& md5)
{
    LinkProperty link;
    link.m_pUri = uri.clone();
    link.m_nRequestType = CDataCaddy::kGet;
    CDataCaddy record(link);
    record.setResourceId(m_store.newResourceId());
    if (!md5.empty())
        record.setMd5(md5);
    record.setLevelFound(0);
    record.setStatus(1);
    // The kind follows the text after the path's last dot; the table holds
    // lower-case extensions, and a file path keeps its case.
    const CStdStr& path = uri.path();
    const std::size_t dot = path.rfind(L'.');
    LONG kind = 0;
    if (dot != std::wstring::npos && dot > 0)
    {
        UriAnalyzer analyzer(*m_store.getStartupParameters());  // makes sure the extension table is built
        CStdStr extension = path.substr(dot + 1);
        LowerInPlace(extension);
        kind = UriAnalyzer::kindFromExtension(extension);
    }
    record.setKind(kind);
    const int location = 0;
    record.setField(L"location", &location, kFieldInt);
    return record;
}

bool CVantrelFileManager::addFileRecord(const CUri& uri, const CStdStr& md5, const wchar_t* caller, bool buildNode)
{
    CDataCaddy record = newRecord(uri, md5);
    const LONG id = record.getResourceId();
    LONG duplicate = 0;
    if (m_store.exists(md5.c_str(), nullptr, &duplicate) > 0)
        record.setDuplicate(duplicate);

    const bool added = m_hierarchy.addItem(CStdStr(), record.getUri());
    if (!added)
        VerifyFailed(__LINE__);
    saveHierarchy(__LINE__);
    Trace(kCategoryFiles, L"CVantrelFileManager::%s() Add to Visual Hierachy %s\n", caller, Result(added));

    const bool inserted = m_store.insert(record);
    if (!inserted)
        VerifyFailed(__LINE__);
    if (!m_store.updateCaddy(id))
        VerifyFailed(__LINE__);
    Trace(kCategoryFiles, L"CVantrelFileManager::%s() -- Insert a new caddy %s\n", caller, Result(inserted));
    if (!buildNode)
        return inserted;

    CDataCaddy* stored = nullptr;
    if (!m_store.findById(id, stored))
        return inserted;
    const bool built = m_reports.addNode(*stored);
    Trace(kCategoryFiles, L"CVantrelFileManager::%s() -- Add a new report node %s\n", caller, Result(built));
    m_store.releaseCaddy(stored);
    return built;
}

bool CVantrelFileManager::AddNewFolder(const CStdStr& path)
{
    const bool added = m_hierarchy.addItem(path, nullptr);
    Trace(kCategoryFiles, L"CVantrelFileManager::AddNewFolder() %s\n", Result(added));
    saveHierarchy(__LINE__);
    return added;
}

bool CVantrelFileManager::AddNewFile(const CStdStr& path)
{
    if (!isLocalScan())
        return false;
    const std::unique_ptr<CUri> uri = makeUri(path);
    if (!uri)
        return false;
    const CStdStr md5 = GetContentMd5(path);
    if (md5.empty())
    {
        Trace(kCategoryFiles, L"CVantrelFileManager::AddNewFile() -- Read File failed\n");
        return false;
    }
    return addFileRecord(*uri, md5, L"AddNewFile", true);
}

bool CVantrelFileManager::AddNewFileWithDuplicateContent(const CUri& target, std::vector<CStdStr>& recheck)
{
    if (!isLocalScan())
        return false;
    CDataCaddy* known = nullptr;
    if (m_store.find(nullptr, target.key().c_str(), known))
    {
        if (known->getStatus() == 0)
        {
            known->setStatus(1);
            if (!m_store.updateCaddy(known->getResourceId()))
                VerifyFailed(__LINE__);
        }
        recheck.push_back(target.key());
        m_store.releaseCaddy(known);
        return true;
    }
    const CStdStr md5 = GetContentMd5(target.path());
    if (md5.empty())
    {
        Trace(kCategoryFiles, L"CVantrelFileManager::AddNewFileWithDuplicateContent() -- Read File failed\n");
        return false;
    }
    const bool inserted = addFileRecord(target, md5, L"AddNewFileWithDuplicateContent", false);
    recheck.push_back(target.key());
    return inserted;
}

bool CVantrelFileManager::DeleteFileWithoutPlaceHolder(const CStdStr& uriText, std::vector<CStdStr>& recheck)
{
    if (!isLocalScan())
        return false;
    const CStdStr key = normalizedUri(uriText);
    CDataCaddy* record = nullptr;
    if (key.empty() || !m_store.find(nullptr, key.c_str(), record))
        return false;

    const bool removed = m_hierarchy.removeItem(CStdStr(), record->getUri());
    Trace(kCategoryFiles, L"CVantrelFileManager::DeleteFileWithoutPlaceHolder() remove it from Visual Hierachy %s\n",
          Result(removed));
    if (!removed)
        VerifyFailed(__LINE__);
    saveHierarchy(__LINE__);

    if (inboundCount(key) > 0)
    {
        // Pages still link to it: their recheck marks those links broken.
        recheck.push_back(key);
        m_store.releaseCaddy(record);
        return true;
    }
    dropRecord(*record, key, true);
    m_store.releaseCaddy(record);
    return true;
}

// The record leaves the report data and the store; the caller still holds it
// and releases it afterwards. A deletion traces its steps and breaks the
// links only of a record that has outbound links.
void CVantrelFileManager::dropRecord(CDataCaddy& record, const CStdStr& key, bool deleting)
{
    const LONG id = record.getResourceId();
    if (!deleting)
        m_reports.breakLinks(record);
    else if (OutboundCount(record) > 0)
    {
        const bool broken = m_reports.breakLinks(record);
        Trace(kCategoryFiles, L"CVantrelFileManager::DeleteFileWithoutPlaceHolder() Mark delete file as broken link %s\n",
              Result(broken));
        if (!broken)
            VerifyFailed(__LINE__);
    }
    const bool removed = m_store.remove(id);
    if (deleting)
        Trace(kCategoryFiles, L"CVantrelFileManager::DeleteFileWithoutPlaceHolder() remove it from datastore %s\n",
              Result(removed));
    if (!removed)
        VerifyFailed(__LINE__);
    m_reports.eraseNode(key);
}

HRESULT CVantrelFileManager::NewFolder1(const CStdStr& pathToNewFolder)
{
    return AddNewFolder(pathToNewFolder) ? S_OK : E_FAIL;
}

HRESULT CVantrelFileManager::AddFile1(const CStdStr& urlOfNewFile) { return AddNewFile(urlOfNewFile) ? S_OK : E_FAIL; }

HRESULT CVantrelFileManager::DeleteFile1(const CStdStr& urlOfDeletedFile, LONG* linksRechecked)
{
    LONG count = 0;
    std::vector<CStdStr> recheck;
    HRESULT hr = E_FAIL;
    if (DeleteFileWithoutPlaceHolder(urlOfDeletedFile, recheck))
    {
        count = static_cast<LONG>(recheck.size());
        hr = count > 0 ? m_owner.RecheckLinks(WriteStringListXml(recheck)) : S_OK;
    }
    if (linksRechecked)
        *linksRechecked = count;
    return hr;
}

HRESULT CVantrelFileManager::GetPropertiesForPath(const CStdStr& url, CStdStr& propertiesXml)
{
    GetPropertiesXml(url, propertiesXml);
    return S_OK;
}
