// Login and Corvisk scripts during a scan: the dispatch pauses on a link whose
// URL has a script, the player replays it in the browser, and the pages and
// links it collected enter the scan as ready records.
#include "scanner/master/ScanScripts.h"

#include "common/cookie/CookieManager.h"
#include "common/crypt/MD5.h"
#include "common/db/AdoDatabase.h"
#include "common/db/ScriptTaskRow.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "common/uri/Uri.h"
#include "common/xtree/XTree.h"
#include "platform/com/Com.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/PlaybackFolders.h"
#include "scanner/master/MasterControlerImpl.h"
#include "scanner/record/UriAnalyzer.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace {

constexpr DWORD kCatScripts = 0x40;  // bit 6
constexpr LONG kRunningScript = 9;
constexpr DWORD kStopTimeoutMs = 6000;
constexpr DWORD kPollMs = 50;
// More than any browser session collects; a larger answer is refused.
constexpr std::size_t kMaxResultsChars = 16u << 20;
constexpr std::size_t kWarningSlice = 3500;

constexpr const wchar_t* kTextScriptFailed = L"Scan failed as Corvisk script completed abnormally";
constexpr const wchar_t* kTextScriptResumed = L"scan resumed..login script executed";
constexpr const wchar_t* kTextPausedForScript = L"Scan paused waiting for script to run for url:";
constexpr const wchar_t* kTextRetrieveFailed = L"Failed to retrieve script task from database.";
constexpr const wchar_t* kTextInvalidScript = L"Invalid script or playback not available.";

std::atomic<DWORD> g_resultsTimeout{600000};

// Script texts by configID, for the life of the process.
std::mutex g_cacheLock;
std::unordered_map<std::int32_t, CStdStr> g_scriptCache;

}  // namespace

CStdStr CompanionScriptText(std::int32_t configId)
{
    {
        std::lock_guard guard(g_cacheLock);
        if (const auto it = g_scriptCache.find(configId); it != g_scriptCache.end())
            return it->second;
    }
    std::unique_ptr<CAdoDatabase> database(kvtdb::NewDefaultConnection());
    if (!database)
        KIRVA_THROW(kTextRetrieveFailed);
    CScriptTaskTable table(database.get());
    CScriptTaskRow row;
    row.m_taskConfigId = static_cast<DWORD>(configId);
    HRESULT hr = E_FAIL;
    try {
        hr = table.Retrieve(row.makeKey(CScriptTaskRow::keyTaskConfigId, CDataKey::eq));
    } catch (const kvtdb::CDbError&) {
    }
    database.reset();
    if (FAILED(hr) || table.rowCount() == 0)
        KIRVA_THROW(kTextRetrieveFailed);
    const CStdStr text = table.at(0).m_script;
    std::lock_guard guard(g_cacheLock);
    return g_scriptCache.emplace(configId, text).first->second;
}

namespace {

// The previous playback log, "ScriptTaskLogFile.xml" of the folder the player writes it to.
void DeletePlaybackLog()
{
    std::error_code error;
    std::filesystem::remove(kirva::WideToUtf8(kirva::kernel::CorviskLogFolder() + L"/ScriptTaskLogFile.xml"), error);
}

CStdStr Attribute(const CXTreeNode* node, const wchar_t* name)
{
    const wchar_t* value = node ? node->getAttribute(name) : nullptr;
    return value ? CStdStr(value) : CStdStr();
}

CXTreeNode* Child(CXTreeNode* node, const wchar_t* name)
{
    return CXTree::findChild(node, name, nullptr, nullptr, nullptr, true);
}

}  // namespace

DWORD ScriptResultsTimeout() { return g_resultsTimeout; }
void SetScriptResultsTimeout(DWORD milliseconds) { g_resultsTimeout = milliseconds; }

void PlaybackScriptGuard::release()
{
    try {
        if (m_scripts.m_pPlayer)
            m_scripts.m_pPlayer->RunScriptForUrl(CStdStr());
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception captured in ~PlaybackScriptGuard()");
    }
    m_scripts.m_pPlayer.reset();
    m_scripts.m_pControl.reset();
}

void CMasterControler::MC::initScripts(bool& ok)
{
    CStartupParms2& parameters = *m_pParameters;
    m_scripts.m_bFirstScript = true;
    m_scripts.m_bScriptDue = false;
    m_scripts.m_strScriptUrl.clear();
    m_scripts.m_scriptUrls.clear();
    m_scripts.m_handledUrls.clear();
    m_scripts.m_ready.clear();
    bool needed = false;
    if (m_bNoDatabase) {
        m_scripts.m_strScript.clear();
        CXTreeNode* scripts = parameters.extended_settings.root()
                                  ? CXTree::findChild(parameters.extended_settings.root(), L"CCorviskScripts")
                                  : nullptr;
        if (scripts) {
            CXTree subtree;
            parameters.extended_settings.copySubtree(scripts, subtree);
            subtree.getXML(m_scripts.m_strScript, false);
            for (CXTreeNode* step = subtree.findFirst(L"BROWSETO"); step; step = subtree.findNext())
                if (auto uri = createURIObjectFromBase(Attribute(step, L"URLREFERENCE"), {}, true, false, 0, {}))
                    m_scripts.m_scriptUrls.push_back(std::move(uri));
            needed = true;
            DeletePlaybackLog();
        }
    } else
        needed = !parameters.CompanionScripts.empty();
    if (!needed)
        return;
    CKirvaRunTime::Trace(kCatScripts, L"site has a login script so start KirvaScriptTask");
    if (FAILED(kirva::com::CreateInstance(player_identity::kClassId, CLSCTX_ALL, m_scripts.m_pPlayer)) ||
        !m_scripts.m_pPlayer) {
        m_scripts.m_pPlayer.reset();
        ok = false;
        return;
    }
    if (FAILED(m_scripts.m_pPlayer->QueryInterface(IKIRVAScriptable::iid, m_scripts.m_pControl.putVoid())))
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, __LINE__);
}

bool CMasterControler::MC::isScriptDue(const CStdStr& url)
{
    const auto uri = createURIObject(url, {}, !m_pParameters->case_sensitive, false, 0);
    if (!uri)
        return false;
    if (m_bNoDatabase) {
        auto& urls = m_scripts.m_scriptUrls;
        for (auto it = urls.begin(); it != urls.end(); ++it) {
            if ((*it)->equals(*uri, 0)) {
                m_scripts.m_bScriptDue = true;
                m_scripts.m_strScriptUrl = url;
                urls.erase(it);  // each scripted URL plays once per scan
                return true;
            }
        }
        return false;
    }
    bool due = false;
    for (const CompanionScript& entry : m_pParameters->CompanionScripts) {
        if (entry.targetUrl.empty() || !uri->equalsText(entry.targetUrl, 0))
            continue;
        if (!m_scripts.m_handledUrls.insert(url).second)
            return false;
        m_scripts.m_strScript = CompanionScriptText(static_cast<std::int32_t>(std::wcstol(entry.configId.c_str(), nullptr, 10)));
        if (m_scripts.m_strScript.empty() || !m_scripts.m_pPlayer)
            KIRVA_THROW(kTextInvalidScript);
        m_scripts.m_bScriptDue = true;
        due = true;
    }
    return due;
}

CStdStr CMasterControler::MC::pauseTextForScript(const CStdStr& text) const
{
    return m_scripts.m_bScriptDue && m_bNoDatabase ? CStdStr(kTextPausedForScript) + m_scripts.m_strScriptUrl : text;
}

bool CMasterControler::MC::runCorviskScripts()
{
    ScriptState& scripts = m_scripts;
    HRESULT hr = E_POINTER;
    VARIANT_BOOL ok = VARIANT_TRUE;
    if (scripts.m_bFirstScript) {
        CKirvaRunTime::Trace(kCatScripts, L"starting on first script");
        if (scripts.m_pControl)
            hr = scripts.m_pControl->Start(scripts.m_strScript, m_bNoDatabase ? -2 : -1, &ok);
        scripts.m_bFirstScript = false;
    } else {
        CKirvaRunTime::Trace(kCatScripts, L"executing next script for %s", scripts.m_strScriptUrl);
        hr = scripts.m_pPlayer ? scripts.m_pPlayer->RunScriptForUrl(scripts.m_strScriptUrl) : E_POINTER;
    }
    scripts.m_bScriptDue = false;
    scripts.m_strScriptUrl.clear();
    if (FAILED(hr) || ok == VARIANT_FALSE || !scripts.m_pControl) {
        CKirvaRunTime::Trace(kCatScripts, L"could not start script ");
        return false;
    }

    // The results come over the player's connection; the wait ends with them,
    // with the time-out, or with a stop.
    CStdStr results;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScriptResultsTimeout());
    for (;;) {
        BSTR text;
        if (FAILED(scripts.m_pControl->GetResults(&text)))
            break;
        if (!text.empty()) {
            results = std::move(text);
            break;
        }
        if (m_stop.IsSet() || std::chrono::steady_clock::now() >= deadline)
            break;
        m_stop.Wait(kPollMs);
    }
    if (results.empty() || results.size() > kMaxResultsChars) {
        VARIANT_BOOL stopped = VARIANT_FALSE;
        scripts.m_pControl->Stop(kStopTimeoutMs, &stopped);
        CKirvaRunTime::Trace(kCatScripts, L"script did not complete ..playback stopped %d ", stopped ? 1 : 0);
        return false;
    }
    CKirvaRunTime::Trace(kCatScripts, L"script completed  ");
    LONG code = 0;
    scripts.m_pControl->GetReturnCode(&code);
    if (code == 2) {
        CKirvaRunTime::Trace(kCatScripts, L"script failed %d ", code);
        return false;
    }
    if (CKirvaRunTime::IsEnabled(kCatScripts, kirva::log::WARNING))
        for (std::size_t at = 0; at < results.size(); at += kWarningSlice)
            CKirvaRunTime::Warning(kCatScripts, L"%s", results.substr(at, kWarningSlice));
    CXTree tree;
    if (tree.parse(results))
        addScriptTransactions(tree);
    return true;
}

void CMasterControler::MC::addScriptTransactions(CXTree& results)
{
    const bool caseInsensitive = !m_pParameters->case_sensitive;
    for (CXTreeIterator top = results.begin(); top != results.end(); top = top->nextSibling()) {
        for (CXTreeNode* transaction = top->firstChild(); transaction; transaction = transaction->nextSibling()) {
            if (!transaction->isNamed(L"transaction"))
                continue;
            CXTreeNode* request = Child(transaction, L"request");
            CXTreeNode* response = Child(transaction, L"response");
            CXTreeNode* page = Child(transaction, L"HTMLBuffer");
            const LONG code = static_cast<LONG>(std::wcstol(Attribute(response, L"code").c_str(), nullptr, 10));
            const bool redirect = code >= 300 && code <= 399;
            if (!page && !redirect)
                continue;
            LinkProperty link;
            link.m_pUri = createURIObject(Attribute(transaction, L"url"), {}, caseInsensitive, false, 0);
            if (!link.m_pUri) {
                CKirvaRunTime::Trace(kCatScripts, L"could not create URI from script input");
                continue;
            }
            UriAnalyzer(*m_pParameters).analyzeLink(link, false);
            if (deferIfInProgress(link) || testAnchorFragment(link, nullptr))
                continue;

            CDataCaddy record(link);
            CKirvaRunTime::Trace(kCatScripts, L" url from script %s", link.m_pUri->absolute());
            record.setStatus(1);
            record.setKind(1);
            const CStdStr method = Attribute(request, L"Method");
            const LONG requestType = method == L"POST" ? CDataCaddy::kPost
                                     : method == L"HEAD" ? CDataCaddy::kHead
                                                         : CDataCaddy::kGet;
            const WebTimeStamp now = WebTimeStamp::now();
            record.addRemoteRequest(requestType, code, 0, Attribute(response, L"statusMsg"), now, now, now, now);
            CDynBinBuffer content;
            if (redirect) {
                CKirvaRunTime::Trace(kCatScripts, L"redirecting to %s", Attribute(response, L"redirecturl"));
                record.setRedirectedTo(Attribute(response, L"redirecturl"));
            } else {
                const std::u16string units = kirva::WideToUtf16(page->text());
                content.append(units.data(), static_cast<DWORD>(units.size() * sizeof(char16_t)));
                record.resetContent(content);
            }
            record.setMd5(MD5HexOfBuffer(content));
            record.setResourceId(m_store.newResourceId());

            CXTreeNode* cookies = Child(transaction, L"cookie_set");
            auto* httpUri = dynamic_cast<CHttpUri*>(record.getUri());
            if (cookies && httpUri && CHttpUri::sessionHandlingEnabled()) {
                CXTree cookieTree;
                results.copySubtree(cookies, cookieTree);
                CStdStr xml;
                cookieTree.getXML(xml, false);
                CKirvaRunTime::Trace(kCatScripts, L"Cookies returned from Scripter:\n%s", xml);
                TCookieManager& manager = TCookieManager::getInstance();
                const std::uint32_t set = manager.readCookieSet(xml);
                CStdStr header;
                manager.getCookieHeader(header, set, *httpUri);
                CKirvaRunTime::Trace(kCatScripts, L"Cookie header for cookie set %u:\n%s", set, header);
                if (set != 0) {
                    httpUri->setCookieContext(set, set, httpUri->outboundSetId());
                    // The stored form of the record's URI keeps the context too.
                    CXTreeNode* stored = record.getTree().getElement(L"uri");
                    stored->setAttributeULong(L"ckRequest", set);
                    stored->setAttributeULong(L"ckSet", set);
                }
            }
            const CStdStr requestHeaders = L"scripter - " + (request ? request->text() : CStdStr());
            const CStdStr responseHeaders = L"scripter - " + (response ? response->text() : CStdStr());
            record.setHeaders(requestHeaders.c_str(), responseHeaders.c_str());

            m_scripts.m_ready[link.m_pUri->key()].swap(record);
            m_store.putLink(link, false);
        }
    }
}

void CMasterControler::MC::runDueScript()
{
    m_nState = kRunningScript;
    if (runCorviskScripts()) {
        fireEvent(11, kTextScriptResumed);
        resume();
        return;
    }
    if (m_stop.IsSet())
        return;  // the stop that ended the wait is taken by the next wait
    if (m_bNoDatabase)
        fireEvent(11, kTextScriptFailed);
    KIRVA_THROW(kTextScriptFailed);
}

void CMasterControler::MC::takeScriptRecord(CDataCaddy& record)
{
    if (m_scripts.m_ready.empty() || !record.getUri())
        return;
    const auto it = m_scripts.m_ready.find(record.getUri()->key());
    if (it == m_scripts.m_ready.end())
        return;
    record.swap(it->second);
    m_scripts.m_ready.erase(it);
}
