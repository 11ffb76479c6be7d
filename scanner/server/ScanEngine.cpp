#include "scanner/server/ScanEngine.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/util/Folders.h"
#include "common/util/TempFolder.h"
#include "platform/core/TextConv.h"
#include "scanner/export/ScanExport.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/store/DataStore.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

constexpr DWORD kReleaseCategory = 0x200;
constexpr DWORD kWritableFolder = 3;
constexpr char kStoreSignature[] = "KIRVA_Data_Store_v100";

// The engine's own folder of site-map files.
CStdStr DataFolder()
{
    CStdStr folder;
    return GetTempFolder().makeTempFileName(folder, 1, L"Scanner", L"");
}

CStdStr BareFileName(const CStdStr& name)
{
    const auto cut = name.find_last_of(L"/\\:");
    return cut == CStdStr::npos ? name : CStdStr(name.substr(cut + 1));
}

bool IsInFolder(const CStdStr& path, const CStdStr& folder)
{
    std::error_code ec;
    const auto file = std::filesystem::weakly_canonical(kirva::WideToUtf8(path), ec);
    const auto base = std::filesystem::weakly_canonical(kirva::WideToUtf8(folder), ec);
    const auto relative = file.lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

bool HasContent(const CStdStr& path)
{
    std::error_code ec;
    return std::filesystem::file_size(kirva::WideToUtf8(path), ec) > 0 && !ec;
}

}  // namespace

bool CScanEngine::isSiteMapFile(const CStdStr& path)
{
    std::error_code ec;
    const std::filesystem::path file(kirva::WideToUtf8(path));
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, ec))
        return false;
    std::ifstream in(file, std::ios::binary);
    char head[sizeof kStoreSignature - 1] = {};
    return in.read(head, sizeof head) && std::memcmp(head, kStoreSignature, sizeof head) == 0;
}

CScanEngine::CScanEngine() : m_pDelivery(std::make_shared<Delivery>()), m_delivery(&CScanEngine::Deliver, m_pDelivery)
{
    m_controller.setCallback(&CScanEngine::Enqueue, m_pDelivery.get(), &CScanEngine::Wants);
}

CScanEngine::~CScanEngine()
{
    CRunTimeScope scope(kReleaseCategory, L"~CScanEngine()");
    // The controller ends any scan first (members go in reverse order), so
    // its last events are still queued; the delivery ends after them.
    m_pDelivery->events.end();
    if (m_delivery.get_id() == std::this_thread::get_id())
        m_delivery.detach();  // the delivery itself released the engine object
    else if (m_delivery.joinable())
        m_delivery.join();
}

void CScanEngine::setCallback(EventCallback callback, void* context, EventFilter filter)
{
    std::lock_guard guard(m_pDelivery->callbackLock);
    std::lock_guard filterGuard(m_pDelivery->filterLock);
    m_pDelivery->callback = callback;
    m_pDelivery->context = context;
    m_pDelivery->filter = filter;
}

void CScanEngine::Enqueue(int id, const CStdStr& text, void* delivery)
{
    static_cast<Delivery*>(delivery)->events.push(id, text);
}

bool CScanEngine::Wants(int id, void* delivery)
{
    auto& self = *static_cast<Delivery*>(delivery);
    std::lock_guard guard(self.filterLock);
    return self.callback && (!self.filter || self.filter(id, self.context));
}

void CScanEngine::Deliver(std::shared_ptr<Delivery> delivery)
{
    EventQueue::Event event;
    while (delivery->events.pop(event)) {
        std::lock_guard guard(delivery->callbackLock);
        if (delivery->callback)
            delivery->callback(event.first, event.second, delivery->context);
    }
}

bool CScanEngine::start(DWORD taskId, const CStartupParms2& given)
{
    if (!isIdleOrFinal())
        return false;
    CStartupParms2 parameters = given;
    CDataStore& store = *m_controller.getDataStore();
    if (kvtprefs::noDatabase() && m_controller.usesDatabase())
        m_controller.dontUseDB();

    CStdStr file = parameters.site_map;
    const bool fromCrashFile = !parameters.crash_file.empty();
    if (fromCrashFile) {
        file = parameters.crash_file;
        store.setKeepFile(true);
    }
    if (file.empty() || file.front() != L'/') {
        const CStdStr name = BareFileName(file);
        file = DataFolder() + (name.empty() ? CStdStr(L"site_map.xkvt") : name);
    }
    DWORD writable = 0;
    TestFolderWritable(writable, file, true);
    if (writable != kWritableFolder)
        file = DataFolder() + BareFileName(file);

    store.close();
    if (fromCrashFile) {
        // The file of a crashed scan is resumed, never deleted.
        if (HasContent(file))
            parameters.save_site_map = 1;
    } else if (parameters.save_site_map == 0 && (isSiteMapFile(file) || IsInFolder(file, DataFolder()))) {
        // A fresh scan never reuses an old file, and deletes only a file that
        // is a store or lies in the engine's own folder.
        std::error_code ec;
        std::filesystem::remove(kirva::WideToUtf8(file), ec);
    }
    if (!store.open(file)) {
        CKirvaRunTime::Error(L"Datastore failed to open file:\n%s", file);
        return false;
    }
    if (fromCrashFile && parameters.save_site_map != 0 && !store.hasEntry(L"LinkpipeInfo")) {
        // Killed before its first checkpoint: the file holds no state that
        // agrees with itself (records without their links of unknown fate).
        // The scan starts afresh in it.
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"The crash file %s holds no checkpoint: the scan starts afresh",
                               file);
        store.setKeepFile(false);
        store.close();
        store.setKeepFile(true);
        parameters.save_site_map = 0;
        if (!store.open(file)) {
            CKirvaRunTime::Error(L"Datastore failed to open file:\n%s", file);
            return false;
        }
    }
    m_strSiteMap = file;
    parameters.site_map = file;
    store.storeStartupParameters(parameters);
    m_pParameters = store.getStartupParameters();
    return m_controller.start(taskId, m_pParameters);
}

void CScanEngine::stop(LONG timeoutMs) { m_controller.stop(static_cast<DWORD>(timeoutMs)); }
void CScanEngine::pause() { m_controller.pause(); }
void CScanEngine::resume() { m_controller.resume(); }
LONG CScanEngine::getState() const { return m_controller.getState(); }

bool CScanEngine::isIdleOrFinal() const
{
    const LONG state = getState();
    return state == CMasterControler::kIdle || state == CMasterControler::kStopped ||
           state == CMasterControler::kCompleted || state == CMasterControler::kFailed;
}
SiteProperties* CScanEngine::getSiteProperties() { return m_controller.getSiteProperties(); }

CStdStr CScanEngine::getResults()
{
    CStdStr text;
    m_controller.getResults(text);
    return text;
}

bool CScanEngine::siteHasProblems()
{
    const SiteProperties& s = *m_controller.getSiteProperties();
    const ULONG counters[] = {s.failed_assertions, s.links_with_missing_alt, s.pages_with_failed_sentrels,
                              s.pages_with_missing_title, s.pages_with_missing_author, s.pages_with_missing_keywords,
                              s.pages_with_missing_description, s.pages_with_duplicate_title,
                              s.pages_with_duplicate_keywords, s.pages_with_duplicate_description, s.heavy_pages,
                              s.heavy_images, s.heavy_documents, s.slow_pages, s.pages_with_quality_issue,
                              static_cast<ULONG>(s.errors_total), s.broken_links, s.broken_anchors,
                              s.pages_with_broken_anchors};
    for (const ULONG counter : counters)
        if (counter != 0)
            return true;
    return s.num_levels >= 51;
}

void CScanEngine::dontUseDB() { m_controller.dontUseDB(); }
CDataStore* CScanEngine::getDataStore() { return m_controller.getDataStore(); }

void CScanEngine::updateStartupParameters(const CStartupParms2* given)
{
    const LONG state = getState();
    if (state == CMasterControler::kInitialising || state == CMasterControler::kRunning ||
        state == CMasterControler::kStopping || state == CMasterControler::kPausing || !m_pParameters)
        return;
    CStartupParms2 parameters;
    if (given)
        parameters = *given;
    parameters.start_URI = m_pParameters->start_URI;
    parameters.resolveStartLocation();
    CDataStore& store = *m_controller.getDataStore();
    store.storeStartupParameters(parameters);
    m_pParameters = store.getStartupParameters();
}

bool CScanEngine::openSiteMap()
{
    CStartupParms2 parameters;
    CDataStore& store = *m_controller.getDataStore();
    if (!store.loadStartupParameters(parameters))
        return false;
    m_pParameters = store.getStartupParameters();
    // The engine's site map gives the records made outside it their settings.
    CDataCaddy::setStartupParameters(m_pParameters);
    return m_controller.loadSiteProperties();
}

bool CScanEngine::recheckLinks(CMasterControler::UriSet rechecked, CMasterControler::UriSet referrers)
{
    return m_controller.recheckLinks(std::move(rechecked), std::move(referrers));
}

bool CScanEngine::processCorviskLinks() { return m_controller.processCorviskLinks(); }

bool CScanEngine::exportToDB()
{
    CScanExport exporter(*getDataStore());
    exporter.useEngineP3PExports();
    return exporter.exportOpenStore(!isIdleOrFinal(), m_controller.takeStagedExport()) > 0;
}

void CScanEngine::exportAfterScans(bool follows) { m_controller.exportFollowsScans(follows); }
