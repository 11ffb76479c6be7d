#include "parser/chain/DataProcessor.h"

#include "common/db/ComponentPrefs.h"
#include "common/db/PluginTable.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/UnhandledExceptions.h"
#include "common/runtime/kirvathreads.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/CallTiming.h"
#include "common/webio/MimeTypes.h"
#include "parser/chain/BuiltInParsers.h"
#include "parser/chain/PluginLibrary.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"

#include <cwchar>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace parser {

namespace {

constexpr long kParserPreferences = 2;
constexpr int kProgressCode = 27;
constexpr DWORD kCatSettingsDump = 0x40000;
constexpr const wchar_t* kJsaGuid = L"BAE6CEF4-510A-4f04-98B0-BFEC4046DEE9";
// Records at these locations lie outside the site; 0 and 3 lie inside.
constexpr LONG kLocationExternal = 1;
constexpr LONG kLocationContainedExternal = 2;

// What every data processor of the process shares.
struct PluginState
{
    TCriticalSection door{L"DataProcessorDoor"};
    std::vector<PluginLibrary> libraries;
    std::vector<ParserStatics> records;  // for clearCache
    int processors = 0;
    bool configured = false;
};

PluginState& Plugins()
{
    static PluginState state;
    return state;
}

bool ReadsTrue(const wchar_t* text) { return std::wcscmp(text, L"true") == 0 || std::wcscmp(text, L"1") == 0; }
bool ReadsNonZero(const CXTreeNode& node) { return std::wcstol(node.getAttribute(L"enabled"), nullptr, 10) != 0; }

const CXTreeNode* DirectChild(const CXTreeNode* parent, const wchar_t* name)
{
    return CXTree::findChild(const_cast<CXTreeNode*>(parent), name, nullptr, nullptr, nullptr, true);
}

// The plug-in settings entry of a GUID: the first plugin below plugin_settings with that GUID.
const CXTreeNode* SettingsEntry(const CXTree& tree, const CStdStr& guid)
{
    const CXTreeNode* settings = CXTree::findChild(tree.root(), L"plugin_settings");
    if (!settings)
        return nullptr;
    for (const CXTreeNode* entry = settings->firstChild(); entry; entry = entry->nextSibling())
        if (entry->isNamed(L"plugin") && guid == entry->getAttribute(L"GUID"))
            return entry;
    return nullptr;
}

CStdStr GuidOf(const ParserStatics& statics) { return statics.getGuid ? statics.getGuid() : L""; }

void ConfigureParser(const CXTree& global, const CXTree& scan, const CStdStr& guid,
                     bool (*configure)(const CXTree&, const CXTree&, CXTree&))
{
    if (!configure)
        return;
    CXTree globalSettings, scanSettings, subtables;
    const CXTreeNode* globalEntry = SettingsEntry(global, guid);
    if (const CXTreeNode* found = DirectChild(globalEntry, L"processing_settings"))
        global.copySubtree(found, globalSettings);
    if (const CXTreeNode* found = DirectChild(SettingsEntry(scan, guid), L"processing_settings"))
        scan.copySubtree(found, scanSettings);
    if (configure(globalSettings, scanSettings, subtables)) {
        // The parser's subtables, so that it can add their rows to records.
        if (subtables.count() > 0)
            CDataCaddy::defineSubtable(subtables);
        return;
    }
    const CStdStr name = globalEntry ? globalEntry->getAttribute(L"name") : L"";
    CStdStr message;
    if (name.empty())
        message.Format(L"Configuration failed for plugin %s", guid);
    else
        message.Format(L"Configuration failed for plugin '%s'", name);
    KIRVA_THROW(message);
}

}  // namespace

// Construction

CDataProcessor::CDataProcessor(CStartupParms2* parameters, ProgressCallback progress, void* context)
    : m_pParameters(parameters), m_progress(progress), m_pContext(context)
{
    this->progress(L"Configuring processing scripts ...");
    if (CComponentPrefs().getPreferences(kParserPreferences, L"GLOBAL", m_global) != kvtprefs::kOk)
        KIRVA_THROW(L"Unable to read plugin_script settings!");
    prepareScripts();

    std::set<CStdStr> needed;
    for (CXTreeIterator it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if (!it->isNamed(L"plugin"))
            continue;
        const CStdStr guid = it->getAttribute(L"GUID");
        needed.insert(guid);
        if (const CXTreeNode* entry = SettingsEntry(m_global, guid); entry && *entry->getAttribute(L"file"))
            it->setAttribute(L"file", entry->getAttribute(L"file"));
    }

    this->progress(L"Loading processors ...");
    registerBuiltIns(needed);
    m_libraries.acquire(m_pParameters, m_scripts);
    configureAndRegisterLibraries(needed);
    if (!needed.empty()) {
        std::set<CStdStr> names;
        for (const CStdStr& guid : needed) {
            const CXTreeNode* entry = SettingsEntry(m_global, guid);
            const CStdStr name = entry ? entry->getAttribute(L"name") : L"";
            names.insert(name.empty() ? guid : name);
        }
        CStdStr message = L"Improper system configuration. The following processors were not found:\n";
        for (auto it = names.begin(); it != names.end(); ++it)
            message += (it == names.begin() ? L"" : L",") + *it;
        KIRVA_THROW(message);
    }
    setOutputMimeSets();
}

CDataProcessor::~CDataProcessor() = default;

void CDataProcessor::progress(const CStdStr& text) const
{
    if (m_progress)
        m_progress(kProgressCode, text.c_str(), m_pContext);
}

void CDataProcessor::prepareScripts()
{
    const CXTreeNode* chosen = nullptr;
    if (m_pParameters) {
        const CXTreeNode* scan = m_pParameters->extended_settings.findFirst(L"plugin_scripts");
        if (scan && scan->firstChild()) {
            chosen = scan;
            if (CKirvaRunTime::IsEnabled(kCatSettingsDump, kirva::log::TRACE)) {
                CStdStr text;
                m_pParameters->extended_settings.getXML(text, true);
                CKirvaRunTime::Trace(kCatSettingsDump, L"%s", text);
            }
            m_pParameters->extended_settings.copySubtree(chosen, m_scripts);
        }
    }
    if (!chosen) {
        chosen = m_global.findFirst(L"plugin_scripts");
        if (!chosen)
            KIRVA_THROW(L"Plugin_scripts are not defined in global preferences! (Invalid preferences.)");
        m_global.copySubtree(chosen, m_scripts);
    }

    for (CXTreeIterator it = m_scripts.begin(); it != m_scripts.end(); ++it)
        if (it->hasAttribute(L"enabled"))
            it->setAttribute(L"enabled", ReadsTrue(it->getAttribute(L"enabled")) ? L"1" : L"0");
    // Removing an element ends the walk; start again until none is left.
    for (bool removed = true; removed;) {
        removed = false;
        for (CXTreeIterator it = m_scripts.begin(); it != m_scripts.end(); ++it)
            if (it->isNamed(L"plugin") && std::wcscmp(it->getAttribute(L"enabled"), L"0") == 0) {
                m_scripts.unlinkNode(it.node());
                removed = true;
                break;
            }
    }
    SplitPluginScriptsByMimeType(m_scripts);
    applyJsaRule();
}

void CDataProcessor::applyJsaRule()
{
    for (CXTreeIterator it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        CXTreeNode& jsa = *it;
        if (!jsa.isNamed(L"plugin") || !ReadsNonZero(jsa) || CStdStr(jsa.getAttribute(L"GUID")) != kJsaGuid)
            continue;
        std::set<CStdStr> replaced;
        for (const CXTreeNode* type = jsa.firstChild(); type; type = type->nextSibling()) {
            if (!type->isNamed(L"mime_type") || CStdStr(type->getAttribute(L"name")) != L"text/html")
                continue;
            for (const CXTreeNode* plugin = type->firstChild(); plugin; plugin = plugin->nextSibling())
                if (plugin->isNamed(L"plugin") && ReadsNonZero(*plugin))
                    replaced.insert(plugin->getAttribute(L"GUID"));
        }
        CXTreeNode* parent = jsa.parent();
        // The JSA element itself stays: the walk goes on from it.
        for (CXTreeNode* sibling = parent->firstChild(); sibling;) {
            if (sibling != &jsa && sibling->isNamed(L"plugin") && ReadsNonZero(*sibling) &&
                replaced.contains(CStdStr(sibling->getAttribute(L"GUID")))) {
                CStdStr path = sibling->getPath();
                if (path.starts_with(L"CXTree/"))
                    path.erase(0, 7);
                CKirvaRunTime::Group1Trace(
                    L"Deleting plugin node because enabled JSA node found within same parent.\n%s[@name=\"%s\"]",
                    path, CStdStr(sibling->getAttribute(L"name")));
                m_scripts.unlinkNode(sibling);
                sibling = parent->firstChild();
                continue;
            }
            sibling = sibling->nextSibling();
        }
    }
}

void CDataProcessor::setOutputMimeSets()
{
    for (CXTreeIterator it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        if (!it->isNamed(L"plugin"))
            continue;
        std::set<CStdStr> names;
        for (const CXTreeNode* child = it->firstChild(); child; child = child->nextSibling())
            if (const CStdStr name = child->getAttribute(L"name"); !name.empty())
                names.insert(name);
        CStdStr set;
        for (const CStdStr& name : names)
            set += (set.empty() ? L"" : L",") + name;
        it->setAttribute(L"OutputMIMESet", set.c_str());
    }
}

// Parser registration

void CDataProcessor::readTrees(CXTree& global, CXTree& scan) const
{
    if (CComponentPrefs().getPreferences(kParserPreferences, L"GLOBAL", global) != kvtprefs::kOk)
        throw std::runtime_error("Unable to read plugin settings!");
    if (m_pParameters)
        m_pParameters->writeXml(scan, L"");
}

void CDataProcessor::registerParser(const ParserStatics& statics, const CXTree& global, const CXTree& scan)
{
    const CStdStr guid = GuidOf(statics);
    bool useCaching = false;
    for (const CXTree* tree : {&global, &scan})
        if (const CXTreeNode* caching = DirectChild(SettingsEntry(*tree, guid), L"use_caching"))
            useCaching = ReadsTrue(caching->text().c_str());
    m_plugins.try_emplace(guid, PluginEntry{guid, statics, useCaching});
}

void CDataProcessor::registerBuiltIns(std::set<CStdStr>& needed)
{
    CXTree global, scan;
    readTrees(global, scan);
    PluginState& state = Plugins();
    const auto& builtIns = BuiltInParsers();
    {
        TCriticalSectionLock lock(state.door, __FILE__, __LINE__);
        ConfigureParser(global, scan, kRulesProcessorGuid, builtIns.back().configure);
    }
    for (const ParserStatics& statics : builtIns) {
        {
            TCriticalSectionLock lock(state.door, __FILE__, __LINE__);
            state.records.push_back(statics);
        }
        registerParser(statics, global, scan);
        needed.erase(GuidOf(statics));
    }
}

void CDataProcessor::LibraryHold::acquire(const CStartupParms2* parameters, const CXTree& scripts)
{
    PluginState& state = Plugins();
    TCriticalSectionLock lock(state.door, __FILE__, __LINE__);
    ++state.processors;
    m_held = true;
    if (!state.libraries.empty())
        return;
    std::set<CStdStr> files;
    for (CXTreeIterator it = scripts.begin(); it != scripts.end(); ++it)
        if (it->isNamed(L"plugin") && *it->getAttribute(L"file"))
            files.insert(PluginFileName(it->getAttribute(L"file")));
    if (!files.empty())
        queryFsForPlugins(parameters, files, state.libraries, nullptr, 1);
}

CDataProcessor::LibraryHold::~LibraryHold()
{
    if (!m_held)
        return;
    PluginState& state = Plugins();
    TCriticalSectionLock lock(state.door, __FILE__, __LINE__);
    if (--state.processors > 0 || state.libraries.empty())
        return;
    // Records of the libraries would point into freed code.
    std::erase_if(state.records, [&](const ParserStatics& record) {
        const CStdStr guid = GuidOf(record);
        for (const PluginLibrary& library : state.libraries)
            if (GuidOf(library.statics()) == guid)
                return true;
        return false;
    });
    state.libraries.clear();
}

void CDataProcessor::configureAndRegisterLibraries(std::set<CStdStr>& needed)
{
    CXTree global, scan;
    readTrees(global, scan);
    PluginState& state = Plugins();
    std::vector<PluginLibrary> libraries;
    {
        TCriticalSectionLock lock(state.door, __FILE__, __LINE__);
        libraries = state.libraries;
        if (state.configured) {
            needed.clear();
        } else {
            state.configured = true;
            for (const PluginLibrary& library : libraries) {
                const ParserStatics statics = library.statics();
                const CStdStr guid = GuidOf(statics);
                CStdStr text;
                text.Format(L"Configuring processor %s", guid);
                progress(text);
                ConfigureParser(global, scan, guid, statics.configure);
                needed.erase(guid);
            }
        }
    }
    for (const PluginLibrary& library : libraries) {
        const ParserStatics statics = library.statics();
        registerParser(statics, global, scan);
        CStdStr text;
        text.Format(L"Initializing processor %s", GuidOf(statics));
        progress(text);
        TCriticalSectionLock lock(state.door, __FILE__, __LINE__);
        state.records.push_back(statics);
    }
}

// Processing

const CXTreeNode* CDataProcessor::findMimeType(const CXTreeNode* parent, LONG kind) const
{
    for (const CXTreeNode* child = parent->firstChild(); child; child = child->nextSibling())
        if (child->isNamed(L"mime_type") && GetResourceKindForMimeType(child->getAttribute(L"name")) == kind)
            return child;
    return nullptr;
}

int CDataProcessor::ProcessQueue(IAggregateData* data)
{
    auto* record = dynamic_cast<CDataCaddy*>(data);
    if (!KIRVA_VERIFY(record))
        return 2;
    CStartupParms2* parameters = m_pParameters ? m_pParameters : record->getStartupParameters();
    KIRVA_VERIFY(parameters);
    LONG location = 0;
    record->getField(L"location", &location, kFieldLong);
    const bool external = parameters && parameters->check_external_links && parameters->download_external;
    if (!external && location != 0 && location != 3)
        return 1;

    m_pRecord = record;
    IAggregateData::CaddyBuffer* first = nullptr;
    if (!record->getBuffer(0, first))
        return 2;
    const LONG kind = first->kind() != 0 ? first->kind() : record->getKind();
    std::deque<std::pair<LONG, const CXTreeNode*>> queue;
    if (const CXTreeNode* top = findMimeType(m_scripts.begin().node(), kind))
        queue.emplace_back(0, top);
    while (!queue.empty()) {
        const auto [index, mimeType] = queue.front();
        for (const CXTreeNode* plugin = mimeType->firstChild(); plugin; plugin = plugin->nextSibling())
            if (plugin->isNamed(L"plugin"))
                runPlugin(*record, *plugin, index, location, queue);
        queue.pop_front();
    }
    record->resetBuffers();
    return 2;
}

void CDataProcessor::runPlugin(CDataCaddy& record, const CXTreeNode& plugin, LONG bufferIndex, LONG location,
                               std::deque<std::pair<LONG, const CXTreeNode*>>& queue)
{
    const CStdStr guid = plugin.getAttribute(L"GUID");
    const CStdStr name = plugin.getAttribute(L"name");
    const auto found = m_plugins.find(guid);
    if (found == m_plugins.end()) {
        // A library that went missing after the first scan of the process.
        CKirvaRunTime::Error(L"No parser is registered for GUID %s; plugin '%s' is skipped.", guid, name);
        return;
    }
    if ((location == kLocationExternal || location == kLocationContainedExternal) && guid != kRulesProcessorGuid)
        return;
    IAggregateData::CaddyBuffer* buffer = nullptr;
    if (!record.getBuffer(bufferIndex, buffer))
        KIRVA_THROW(L"DataProcessor ProcessQueue is corrupt!");
    const LONG before = record.getBufferCount();
    try {
        std::unique_ptr<CDataParser> parser(found->second.statics.create(this));
        if (parser) {
            CCallTiming timing(name.c_str());
            parser->processBuffer(buffer, &record, plugin.getAttribute(L"OutputMIMESet"));
        }
    } catch (const std::exception& e) {
        CKirvaRunTime::Error(L"Plugin '%s' threw exception (GUID %s):\n %S", name, guid, e.what());
        throw;
    } catch (...) {
        CKirvaRunTime::Error(L"Plugin '%s' threw unknown exception (GUID %s)", name, guid);
        throw;
    }
    const LONG after = record.getBufferCount();
    for (LONG added = before; added < after; ++added) {
        IAggregateData::CaddyBuffer* output = nullptr;
        if (!record.getBuffer(added, output))
            KIRVA_THROW(L"DataProcessor ProcessQueue is corrupt!");
        if (const CXTreeNode* next = findMimeType(&plugin, output->kind()))
            queue.emplace_back(added, next);
    }
}

void CDataProcessor::createJob(CJData& job)
{
    CDataCaddy::CaddyBufferImpl buffer;
    buffer.setKind(job.kind);
    CDynBinBuffer content;
    if (job.data && job.size && !job.file) {
        content.append(job.data, job.size);
    } else if (job.file && !job.data && !job.size) {
        const CStdStr file = job.file;
        if (job.kind == 0) {
            const std::size_t dot = file.rfind(L'.');
            if (dot != std::wstring::npos && dot != 0)
                buffer.setKind(UriAnalyzer::kindFromExtension(file.substr(dot + 1)));
        }
        std::ifstream in(kirva::WideToUtf8(file), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (KIRVA_VERIFY(in.good() || in.eof()))
            content.append(bytes.data(), static_cast<DWORD>(bytes.size()));
    } else {
        KIRVA_THROW(L"Invalid CJData passed to createJob()");
    }
    buffer.clear(content);
    if (KIRVA_VERIFY(m_pRecord))
        m_pRecord->addBuffer(buffer);
}

void CDataProcessor::keepAlive(int milliseconds) { CrashState::touchThreadState(milliseconds); }

// Caches

int CDataProcessor::clearCache()
{
    std::vector<ParserStatics> records;
    {
        PluginState& state = Plugins();
        TCriticalSectionLock lock(state.door, __FILE__, __LINE__);
        records.swap(state.records);
    }
    int result = 1;
    for (const ParserStatics& record : records) {
        if (!record.clearCache)
            continue;
        try {
            if (const int code = record.clearCache(); code != 1) {
                result = 3;
                CKirvaRunTime::Group1Trace(L"clearCache failed with code %d for plugin %s", code, GuidOf(record));
            }
        } catch (...) {
            result = 3;
            CKirvaRunTime::Error(L"A parser threw an exception while having its cache cleared. %s", GuidOf(record));
        }
    }
    return result;
}

std::size_t CDataProcessor::pendingCacheRecords()
{
    PluginState& state = Plugins();
    TCriticalSectionLock lock(state.door, __FILE__, __LINE__);
    return state.records.size();
}

void CDataProcessor::resetProcessState()
{
    PluginState& state = Plugins();
    TCriticalSectionLock lock(state.door, __FILE__, __LINE__);
    state.libraries.clear();
    state.records.clear();
    state.processors = 0;
    state.configured = false;
}

}  // namespace parser
