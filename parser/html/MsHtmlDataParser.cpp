#include "parser/html/MsHtmlDataParser.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "parser/chain/BuiltInParsers.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace parser {

namespace {

constexpr UINT kCompletionMessage = 0x401;
constexpr int kLoadFromBuffer = 3;
constexpr int kMaxRestarts = 5;

// Guards the flags and the core cache; a core's work on a page runs outside it.
std::mutex g_door;
bool g_initialised = false;
bool g_caching = true;
std::map<std::thread::id, std::unique_ptr<msHtm::CMSHTMLCore>> g_cores;

// Passivates and deletes a core the caller owns.
void Discard(std::unique_ptr<msHtm::CMSHTMLCore>& core)
{
    if (core)
        core->Passivate();
    core.reset();
}

}  // namespace

CSettings::CSettings(const CStdStr& guid) : m_strGuid(guid) { read(); }

void CSettings::read()
{
    use_caching = true;
    try {
        CXTree tree;
        if (CComponentPrefs().getPreferences(2, L"GLOBAL", tree) != kvtprefs::kOk || !tree.root())
            return;
        // The first "plugin" node in document order with this GUID decides.
        CXTreeNode* plugin = CXTree::findChild(tree.root(), L"plugin", nullptr, L"GUID", m_strGuid.c_str());
        if (!plugin)
            return;
        if (const CXTreeNode* caching = CXTree::findChild(plugin, L"use_caching")) {
            const CStdStr& text = caching->text();
            use_caching = text == L"1" || text.CompareNoCase(L"true") == 0;
        }
    } catch (...) {
        CKirvaRunTime::Error(L"An exception was raised trying to read settings from the database.");
    }
}

CMsHtmlDataParser::CMsHtmlDataParser(IJobManagement* jobs) : CDataParser(jobs) { initStatics(); }

CDataParser* CMsHtmlDataParser::create(IJobManagement* jobs) { return new CMsHtmlDataParser(jobs); }

const wchar_t* CMsHtmlDataParser::getGuid() { return kHtmlParserGuid; }

void CMsHtmlDataParser::initStatics()
{
    std::lock_guard lock(g_door);
    if (g_initialised)
        return;
    g_caching = CSettings(kHtmlParserGuid).use_caching;
    g_initialised = true;
}

void CMsHtmlDataParser::resetStatics()
{
    std::lock_guard lock(g_door);
    for (auto& [thread, core] : g_cores)
        Discard(core);
    g_cores.clear();
    g_initialised = false;
    g_caching = true;
}

void CMsHtmlDataParser::forgetSettings()
{
    std::lock_guard lock(g_door);
    g_initialised = false;
}

msHtm::CMSHTMLCore* CMsHtmlDataParser::getParser(IJobManagement* jobs)
{
    try {
        std::lock_guard lock(g_door);
        if (!g_initialised)
            return nullptr;
        if (!g_caching)
            return new msHtm::CMSHTMLCore(jobs);
        auto& core = g_cores[std::this_thread::get_id()];
        // A core left by an ended thread whose id this one reuses belongs to
        // another processor: it is replaced.
        if (core && core->jobs() != jobs)
            Discard(core);
        if (!core)
            core = std::make_unique<msHtm::CMSHTMLCore>(jobs);
        return core.get();
    } catch (...) {
        CKirvaRunTime::Error(L"CMsHtmlDataParser::getParser() threw an exception");
        return nullptr;
    }
}

int CMsHtmlDataParser::clearCache()
{
    try {
        std::lock_guard lock(g_door);
        if (!g_initialised || !g_caching)
            return 2;
        if (g_cores.empty())
            return 1;
        const auto found = g_cores.find(std::this_thread::get_id());
        if (found == g_cores.end()) {
            CKirvaRunTime::Group1Trace(L"CMsHtmlDataParser::clearCache-- nothing to do -- the current thread context "
                                       L"does not have an mshtml parser.");
            return 1;
        }
        Discard(found->second);
        g_cores.erase(found);
        return 1;
    } catch (...) {
        CKirvaRunTime::Error(L"An exception was thrown clearing the memory allocated for MSHTML parsers.");
        return 5;
    }
}

int CMsHtmlDataParser::processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record, const wchar_t*)
{
    int result = kNotProcessed;
    int restarts = 0;
    bool caching = false;
    {
        std::lock_guard lock(g_door);
        caching = g_caching;
    }
    while (restarts < kMaxRestarts) {
        const CDynBinBuffer* raw = buffer ? buffer->content(kRawForm) : nullptr;
        if (!raw || raw->size() == 0)
            break;
        msHtm::CMSHTMLCore* core = getParser(m_pJobs);
        // With caching off this attempt owns its core.
        std::unique_ptr<msHtm::CMSHTMLCore> owned(caching ? nullptr : core);
        if (!core)
            break;
        HRESULT hr = S_OK;
        if (core->isActivated())
            core->reset(buffer, record);
        else
            hr = core->Activate(buffer, kCompletionMessage, record, kLoadFromBuffer);
        bool again = false;
        if (hr >= 0) {
            hr = core->Run();
            if (hr < 0 && core->isTimedOut()) {
                if (!caching) {
                    if (core->Passivate() == S_OK) {
                        owned.reset();
                        ++restarts;
                        again = true;
                    }
                } else if (clearCache() == 1) {
                    ++restarts;
                    again = true;
                } else {
                    CKirvaRunTime::Fatal(L"Catastrophic failure: failed to restart mshtml core for threadid %d",
                                         static_cast<int>(::gettid()));
                    result = kFailed;
                    record->markProcessingFailed();
                    again = false;
                }
            } else if (hr >= 0 && restarts > 0) {
                CKirvaRunTime::Warning(1, L"MsHtmlDataParser successfully restarted MSHTML after %d tries", restarts);
            }
        }
        Discard(owned);
        if (!again)
            break;
    }
    return result;
}

}  // namespace parser
