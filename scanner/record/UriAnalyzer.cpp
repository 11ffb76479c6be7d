#include "scanner/record/UriAnalyzer.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"
#include "common/webio/MimeTypes.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/RecordStatics.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

namespace engine_statics {
TCriticalSection UriAnalyzerInitialization(L"UriAnalyzer Initialization");
}  // namespace engine_statics

namespace {

constexpr long kParserPreferences = 2;  // the parser settings, with "plugin_scripts"
constexpr std::size_t kMaxHtmlExtensions = 99;
// Comparison flags of the site tests: same kind, same authority, in the folder.
constexpr unsigned kInSiteFlags = CUri::kSameKind | CUri::kSameAuthority | CUri::kInFolder;
// The outbound types beyond the level limit.
constexpr LONG kOutBeyondLimit = 5;
constexpr LONG kOutContainedBeyondLimit = 6;

struct Extension
{
    const wchar_t* text;
    LONG kind;
};

// A repeated extension keeps its first kind.
constexpr Extension kExtensions[] = {
    {L"htm", kkhtml},   {L"html", kkhtml},  {L"shtm", kkhtml},   {L"shtml", kkhtml},  {L"htp", kkhtml},
    {L"stm", kkhtml},   {L"stml", kkhtml},  {L"sml", kkhtml},    {L"asp", kkhtml},    {L"sml", kkhtml},
    {L"cfm", kkhtml},   {L"nsf", kkunknown}, {L"gif", kkgif},    {L"jpeg", kkjpeg},   {L"jpg", kkjpeg},
    {L"jfif", kkjpeg},  {L"jpe", kkjpeg},   {L"png", kkpng},     {L"xbm", kkxbm},     {L"bmp", 54},
    {L"pdf", kkpdf},    {L"map", kkmap},    {L"ra", kksound},    {L"ram", kksound},   {L"rm", kksound},
    {L"wav", kksound},  {L"au", kksound},   {L"snd", kksound},   {L"mid", kksound},   {L"mmm", kksound},
    {L"rmi", kksound},  {L"aif", kksound},  {L"aiff", kksound},  {L"aifc", kksound},  {L"mp3", kksound},
    {L"avi", kkvideo},  {L"mpg", kkvideo},  {L"mpeg", kkvideo},  {L"mov", kkvideo},   {L"qt", kkvideo},
    {L"asf", kkvideo},  {L"cgi", kkhtml},   {L"pl", kkhtml},     {L"css", kkcss},     {L"class", kkjava},
    {L"jar", kkjava},   {L"js", kkjavascript_kind}, {L"ls", kkjavascript_kind}, {L"mocha", kkjavascript_kind},
    {L"exe", kkexecutable}, {L"bin", kkexecutable}, {L"zip", kkzip}, {L"gz", kkgzip}, {L"z", kkcompressed},
    {L"txt", kktext},   {L"vb", kkactivex_kind}, {L"cab", kkactivex_kind}, {L"ps", kkpostscript},
    {L"kvt", kkkvt_sitemap}, {L"doc", kkword_document}, {L"xls", kkexcel_document},
    {L"ppt", kkpowerpoint_document}, {L"wpd", kkwordperfect_document}, {L"swf", kkflash_document},
    {L"jsp", kkjavaserver_page}, {L"jspf", kkjavaserver_page}, {L"jsf", kkjavaserver_page},
    {L"asmx", kkdotnetwebservice}, {L"sxw", kkopenoffice_writer}, {L"sxc", kkopenoffice_calc},
    {L"sxi", kkopenoffice_impress},
};
static_assert(std::size(kExtensions) == 71);

struct Tables
{
    std::map<CStdStr, LONG, std::less<>> extensions;  // found by views
    std::set<LONG> pluginKinds;
    // Set once the tables are complete: the analysers of every link then
    // pass without the lock, which the workers otherwise queued on.
    std::atomic<bool> initialised{false};
};

Tables& SharedTables()
{
    static Tables tables;
    return tables;
}

LONG KindOfScheme(CUri::UriKind kind)
{
    switch (kind) {
    case CUri::kmailto:
        return kkmail_to;
    case CUri::kftp:
        return kkftp;
    case CUri::kgopher:
        return kkgopher;
    case CUri::knews:
        return kknews;
    case CUri::ktelnet:
        return kktelnet;
    default:
        return kkunknown;
    }
}

// The lower-cased text after the last '.' of the file name; "nsf" for a
// Notes address whose file name has none. Most extensions are lower case
// already and are viewed where they stand; the others are lowered in scratch.
std::wstring_view ExtensionOf(const CUri& uri, std::wstring& scratch)
{
    // Lowering keeps every character where it is: the dot is found in the
    // name as it stands and only the extension is lowered.
    const std::wstring_view name = uri.fileName();
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring_view::npos) {
        const std::wstring_view extension = name.substr(dot + 1);
        if (std::all_of(extension.begin(), extension.end(), [](wchar_t c) { return LowerChar(c) == c; }))
            return extension;
        scratch.assign(extension);
        LowerInPlace(scratch);
        return scratch;
    }
    const std::wstring_view path = uri.path();
    for (std::size_t at = path.find(L'.'); at != std::wstring_view::npos; at = path.find(L'.', at + 1))
        if (StartsWithLowered(path.substr(at), L".nsf/"))
            return L"nsf";
    return {};
}

void TraceAnalysis(const CUri& uri, LONG kind, LONG requestType, LONG outboundType)
{
    // Every link of every page comes here: the texts are made only for a trace that is written.
    if (!CKirvaRunTime::IsEnabled(UriAnalyzer::kTraceCategory, kirva::log::TRACE))
        return;
    CKirvaRunTime::Trace(UriAnalyzer::kTraceCategory, L"UriAnalyzer::analyze(%s):\n%s\n%s\n%s", uri.absolute(), ResourceKindText(kind),
                         RequestTypeText(requestType), OutboundTypeText(outboundType));
}

// The plug-in scripts of the scan, else those of the global preferences.
void CollectPluginKinds(CStartupParms2& parameters, std::set<LONG>& kinds)
{
    CXTree preferences;
    CXTreeNode* scripts = parameters.extended_settings.findFirst(L"plugin_scripts");
    if (!scripts || !scripts->firstChild()) {
        CComponentPrefs().getPreferences(kParserPreferences, L"GLOBAL", preferences);
        scripts = preferences.findFirst(L"plugin_scripts");
    }
    if (!scripts)
        return;
    for (const CXTreeNode* entry = scripts->firstChild(); entry; entry = entry->nextSibling()) {
        if (!entry->isNamed(L"mime_type"))
            continue;
        std::vector<CStdStr> types;
        SplitString(entry->getAttribute(L"name"), types, L",", true);
        for (const CStdStr& type : types)
            if (const LONG kind = GetResourceKindForMimeType(type); kind != kkunknown)
                kinds.insert(kind);
    }
}

}  // namespace

UriAnalyzer::UriAnalyzer(CStartupParms2& parameters) : m_pParameters(&parameters) { buildTables(); }

void UriAnalyzer::buildTables()
{
    Tables& tables = SharedTables();
    if (tables.initialised.load(std::memory_order_acquire))
        return;
    TCriticalSectionLock guard(engine_statics::UriAnalyzerInitialization, __FILE__, __LINE__);
    if (tables.initialised.load(std::memory_order_relaxed))
        return;
    for (const auto& row : kExtensions)
        tables.extensions.emplace(row.text, row.kind);
    const auto& extra = m_pParameters->HTML_extensions;
    for (std::size_t i = 0; i < extra.size() && i < kMaxHtmlExtensions; ++i)
        tables.extensions.emplace(extra[i], kkhtml);
    CollectPluginKinds(*m_pParameters, tables.pluginKinds);
    tables.initialised.store(true, std::memory_order_release);
}

void UriAnalyzer::reset()
{
    Tables& tables = SharedTables();
    TCriticalSectionLock guard(engine_statics::UriAnalyzerInitialization, __FILE__, __LINE__);
    tables.extensions.clear();
    tables.pluginKinds.clear();
    tables.initialised.store(false, std::memory_order_release);
}

LONG UriAnalyzer::kindFromExtension(const CStdStr& extension)
{
    // Read without the lock: the tables are complete before the scan's threads start.
    const auto& extensions = SharedTables().extensions;
    const auto it = extensions.find(extension);
    return it == extensions.end() ? kkunknown : it->second;
}

bool UriAnalyzer::isPluginKind(LONG kind)
{
    // Read without the lock, as the extensions: every fetched response and
    // every found link asks, and the workers queued on the lock.
    return SharedTables().pluginKinds.count(kind) != 0;
}

void UriAnalyzer::addPluginKind(LONG kind)
{
    TCriticalSectionLock guard(engine_statics::UriAnalyzerInitialization, __FILE__, __LINE__);
    SharedTables().pluginKinds.insert(kind);
}

bool UriAnalyzer::isInside(CUri& uri)
{
    const CUri* folder = m_pParameters->getStartFolderUri();
    if (folder && folder->isInScope(uri, kInSiteFlags, m_pParameters->internet_site_root))
        return true;
    const MatchPatternList& servers = m_pParameters->server_names2;
    return findMatchingEntry(servers.begin(), servers.end(), &uri) != servers.end();
}

bool UriAnalyzer::analyze(CUri& uri, LONG& kind, LONG& requestType, LONG& outboundType, bool contained)
{
    kind = kkunknown;
    if (uri.kind() != CUri::khttp && uri.kind() != CUri::kfile) {
        kind = KindOfScheme(uri.kind());
        const CUri* folder = m_pParameters->getStartFolderUri();
        outboundType = folder && folder->isInScope(uri, CUri::kSameDomain, {}) ? CDataCaddy::kOutInternal
                                                                                : CDataCaddy::kOutExternal;
        return true;
    }
    const bool inside = isInside(uri);
    if (contained)
        outboundType = inside ? CDataCaddy::kOutContained : CDataCaddy::kOutContainedExternal;
    else
        outboundType = inside ? CDataCaddy::kOutInternal : CDataCaddy::kOutExternal;

    std::wstring scratch;
    const std::wstring_view extension = ExtensionOf(uri, scratch);
    const auto& extensions = SharedTables().extensions;
    const auto known = extension.empty() ? extensions.end() : extensions.find(extension);
    if (known == extensions.end()) {
        if (requestType == 0)
            requestType = CDataCaddy::kHead;
        TraceAnalysis(uri, kind, requestType, outboundType);
        return false;
    }
    kind = known->second;
    if (requestType == 0) {
        switch (kind) {
        case kkunknown:
        case kkvideo:
        case kksound:
            requestType = CDataCaddy::kHead;
            break;
        case kkhtml:
            requestType = inside || (outboundType == CDataCaddy::kOutExternal && m_pParameters->download_external)
                              ? CDataCaddy::kGet
                              : CDataCaddy::kHead;
            break;
        case kknotes_database:
            break;
        default:
            requestType = inside && isPluginKind(kind) ? CDataCaddy::kGet : CDataCaddy::kHead;
            break;
        }
    }
    TraceAnalysis(uri, kind, requestType, outboundType);
    return true;
}

bool UriAnalyzer::analyzeLink(LinkProperty& link, bool contained)
{
    if (!link.m_pUri)
        return false;
    const bool known = analyze(*link.m_pUri, link.m_nKind, link.m_nRequestType, link.m_nOutboundType, contained);
    link.m_strOutUri = link.m_pUri->key();
    const int limit = m_pParameters->level_limit;
    const bool external =
        link.m_nOutboundType == CDataCaddy::kOutExternal || link.m_nOutboundType == CDataCaddy::kOutContainedExternal;
    if (limit != -1 && link.m_nLevelFound > limit && !external) {
        link.m_nOutboundType =
            link.m_nOutboundType == CDataCaddy::kOutContained ? kOutContainedBeyondLimit : kOutBeyondLimit;
        link.m_nRequestType = CDataCaddy::kHead;
    }
    return known;
}

bool UriAnalyzer::isOutsideStartFolder(CUri*& uri)
{
    if (!uri)
        return false;
    CStdStr siteRoot;
    m_pParameters->getSiteRoot(siteRoot);
    const CUri* folder = m_pParameters->getStartFolderUri();
    if (folder && folder->isInScope(*uri, kInSiteFlags, siteRoot))
        return false;
    uri->setCaseSensitive();
    return true;
}

MatchPatternList::const_iterator UriAnalyzer::findMatchingEntry(MatchPatternList::const_iterator first,
                                                                MatchPatternList::const_iterator end, const CUri* uri)
{
    if (!uri)
        return end;
    for (auto it = first; it != end; ++it)
        if (!it->pattern.empty() && uriUtils::uriMatches(*uri, it->pattern, static_cast<int>(it->type), it->flags, {}))
            return it;
    return end;
}
