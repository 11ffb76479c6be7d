#include "pac/JSProxyWrap.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TempFolder.h"
#include "common/webio/WebRequest.h"
#include "pac/PacDiscovery.h"
#include "platform/core/TextConv.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <unistd.h>

namespace kirva::pac {

namespace {

constexpr DWORD kCategory = 0x2000;

std::mutex g_wrapLock;
std::unique_ptr<CJSProxyWrap> g_wrap;
std::mutex g_tableLock;
std::map<std::thread::id, PacEngineRecord> g_records;
DiscoveryFunction g_discovery;
ScriptLimits g_limits;

// A direct GET (the script decides about proxies, so it is never fetched
// through one) into the private file; only a whole 2xx body counts. The
// download ends at the time limit and at the size limit (a script larger than
// the interpreter's heap could never run), and the file never holds more than
// that: a download that fails leaves it empty.
bool DownloadToFile(const std::string& url, const std::string& path, const ScriptLimits& limits)
{
    const auto deadline = std::chrono::steady_clock::now() + limits.download;
    CWebRequest request(nullptr, std::make_unique<WebChannel>());
    WebRequestSpec spec;
    spec.url = url;
    spec.method = "GET";
    spec.connectTimeout = std::min(spec.connectTimeout, limits.download);
    spec.receiveTimeout = std::min(spec.receiveTimeout, limits.download);
    if (!request.send(spec) || request.status() < 200 || request.status() > 299)
        return false;
    std::FILE* file = OpenFileNoFollow(kirva::AnsiToWide(path), "wb");
    if (!file)
        return false;
    bool complete = false;
    std::size_t written = 0;
    char buffer[16384];
    for (DWORD ready = 0, got = 0;;) {
        // Only what has come is read, so a body that trickles meets the clock between pieces.
        if (!request.queryDataAvailable(ready) || std::chrono::steady_clock::now() > deadline)
            break;
        if (ready == 0) {
            complete = true;
            break;
        }
        if (!request.readFile(buffer, std::min<DWORD>(ready, sizeof buffer), got) || got > limits.memory - written)
            break;
        if (std::fwrite(buffer, 1, got, file) != got)
            break;
        written += got;
    }
    if (!complete) {
        CKirvaRunTime::Trace(kCategory, L"The proxy script download stopped after %d bytes.",
                             static_cast<long long>(written));
        std::fflush(file);
        if (::ftruncate(::fileno(file), 0) != 0)
            complete = false;
    }
    return std::fclose(file) == 0 && complete;
}

}  // namespace

CJSProxyWrap::CJSProxyWrap() : m_helpers(&HelperFunctions())
{
    m_tempFolder = kirva::WideToAnsi(GetTempFolder().programFolder());
    std::string pattern = m_tempFolder + "pacXXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        KIRVA_THROW(L"CJSProxyWrap failed to allocate first instance of class. newed pointer is NULL.");
    ::close(fd);
    m_scriptFile = pattern;
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CJSProxyWrap::~CJSProxyWrap()
{
    curl_global_cleanup();
    if (!m_scriptFile.empty())
        ::unlink(m_scriptFile.c_str());
}

CJSProxyWrap& CJSProxyWrap::instance()
{
    std::lock_guard lock(g_wrapLock);
    if (!g_wrap)
        g_wrap.reset(new CJSProxyWrap());
    return *g_wrap;
}

std::string CJSProxyWrap::scriptUrl() const
{
    std::lock_guard lock(m_lock);
    return m_scriptUrl;
}

bool CJSProxyWrap::fetchScript()
{
    std::lock_guard lock(m_lock);
    if (!m_scriptUrl.empty())
        return true;
    std::string url;
    DWORD error = 0;
    if (!(g_discovery ? g_discovery : DetectAutoProxyUrl)(url, error)) {
        CKirvaRunTime::Trace(kCategory, L"DetectAutoProxyUrl failed with error code %X", error);
        return false;
    }
    if (url.empty())
        return false;
    if (!DownloadToFile(url, m_scriptFile, g_limits)) {
        CKirvaRunTime::Trace(kCategory,
                             L"Failed to download the WPAD javascript file.  This is a network configuration error.");
        return false;
    }
    m_scriptUrl = url;
    return true;
}

PacEngineRecord& ThreadEngineRecord()
{
    std::lock_guard lock(g_tableLock);
    return g_records[std::this_thread::get_id()];
}

// Discovery and download happen once per process while they succeed; a thread
// whose discovery failed is set up without a script (static settings only).
// A thread whose interpreter cannot start or rejects the script stays not set
// up and tries again on its next call, with a fresh interpreter.
void SetUpEngine(PacEngineRecord& record)
{
    if (record.setUp)
        return;
    CJSProxyWrap& wrap = CJSProxyWrap::instance();
    record.engine = CPacScriptEngine::create(wrap.helpers(), g_limits);
    if (!record.engine)
        return;
    if (!wrap.fetchScript()) {
        record.setUp = true;
        return;
    }
    if (const DWORD error = record.engine->initialize(wrap.scriptFile()); error != 0) {
        CKirvaRunTime::Error(L"CKirvaAutoProxy attempted to configure the WPAD PAC file but failed with error code %X.",
                             error);
        record.engine.reset();
        return;
    }
    record.setUp = true;
}

bool ScriptLookup(PacEngineRecord& record, const std::string& url, const std::string& host, std::string& answer)
{
    if (!record.setUp || CJSProxyWrap::instance().scriptUrl().empty())
        return false;
    std::string raw;
    if (!record.engine->getProxyInfo(url, host, raw)) {
        if (record.engine->overran())
            CKirvaRunTime::Warning(kCategory,
                                   L"The proxy script ran past its limit of %d ms for %s; the request goes direct.",
                                   static_cast<long long>(g_limits.time.count()), kirva::AnsiToWide(url));
        CKirvaRunTime::Trace(kCategory, L"No proxy information was returned for the specified URL.");
        return false;
    }
    answer = TidyProxyAnswer(std::move(raw));
    return true;
}

std::string TidyProxyAnswer(std::string answer)
{
    answer.erase(0, answer.find_first_not_of(" \t\r\n\f\v"));
    const auto last = answer.find_last_not_of(" \t;");
    answer.erase(last == std::string::npos ? 0 : last + 1);
    if (const auto blank = answer.find_first_of(" \t"); blank != std::string::npos) {
        CKirvaRunTime::Trace(kCategory, L"Stripping characters preceding first space in proxy address.");
        answer.erase(0, blank);
    }
    return answer;
}

void SetDiscovery(DiscoveryFunction discovery)
{
    g_discovery = std::move(discovery);
}

void SetScriptLimits(ScriptLimits limits)
{
    g_limits = limits;
}

void UnloadPac()
{
    {
        std::lock_guard lock(g_tableLock);
        g_records.clear();
    }
    std::lock_guard lock(g_wrapLock);
    g_wrap.reset();
}

}  // namespace kirva::pac
