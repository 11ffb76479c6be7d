// The master thread's side of a finished link: the worker's record goes into
// the store, the page's links into the queue of links of unknown fate, and
// links whose target is known already are settled without a fetch.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/UriUtils.h"
#include "common/util/KillPoint.h"
#include "common/util/TextUtils.h"
#include "common/webio/MimeTypes.h"
#include "common/webio/WebIO.h"
#include "platform/core/TextConv.h"
#include "scanner/crawl/Exclusions.h"
#include "scanner/crawl/WorkFlow.h"
#include "scanner/master/MasterControlerImpl.h"
#include "scanner/master/MasterTexts.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

using namespace master_texts;

namespace {

constexpr DWORD kParentCategory = 0x20;       // bit 5
constexpr DWORD kBrokenCategory = 0x4000;     // bit 14
constexpr DWORD kAnchorCategory = 0x4000000;  // bit 26
constexpr DWORD kOutboundCategory = 0x2;      // bit 1
constexpr DWORD kRobotsTraceCategory = 0x10000000;  // bit 28
constexpr DWORD kRobotsRequestCategory = 0x1000000;  // bit 24
constexpr LONG kMaxRedirections = 10;
constexpr int kMaxRobotsRequests = 10;

enum WorkflowState : LONG { kReady = 0, kDoneKeep = 16, kDoneDiscard = 17, kFatal = 18 };
constexpr LONG kHtmlKind = 1;

bool IsImageKind(LONG kind) { return kind == 3 || kind == 4 || kind == 5 || kind == 30; }

// A record of the store, locked while held.
class StoreRecord
{
public:
    StoreRecord(CDataStore& store, LONG id) : m_store(store)
    {
        if (id == 0 || !m_store.findById(id, m_pRecord))
            m_pRecord = nullptr;
    }
    ~StoreRecord()
    {
        if (m_pRecord)
            m_store.releaseCaddy(m_pRecord);
    }
    StoreRecord(const StoreRecord&) = delete;
    StoreRecord& operator=(const StoreRecord&) = delete;
    CDataCaddy* get() const { return m_pRecord; }
    CDataCaddy* operator->() const { return m_pRecord; }

private:
    CDataStore& m_store;
    CDataCaddy* m_pRecord = nullptr;
};

const CStdStr kNoText;

CStdStr UriText(const CDataCaddy& record)
{
    const CUri* uri = const_cast<CDataCaddy&>(record).getUri();
    return uri ? uri->absolute() : CStdStr();
}

}  // namespace

void CMasterControler::MC::markBusy(std::size_t n, const CStdStr& key)
{
    m_busyKeys[n] = key;
    if (!key.empty())
        ++m_keysInProgress[key];
}

void CMasterControler::MC::markIdle(std::size_t n) { releaseKey(std::exchange(m_busyKeys[n], CStdStr())); }

void CMasterControler::MC::releaseKey(const CStdStr& key)
{
    if (key.empty())
        return;
    if (auto it = m_keysInProgress.find(key); it != m_keysInProgress.end() && --it->second <= 0)
        m_keysInProgress.erase(it);
}

bool CMasterControler::MC::onWorkflowDone(std::size_t n, std::unique_ptr<LinkProperty>& followUp, Run* run)
{
    followUp.reset();
    WorkFlow& workflow = *m_workflows[n];
    const LONG state = workflow.resultState();
    if (state != kDoneKeep && state != kDoneDiscard)
        return false;
    bool goesOn = false;
    CDataCaddy& handed = workflow.handOver(goesOn);
    workflow.takeOutboundLinks(m_doneLinks, m_doneKeyHashes, m_doneRowTargets);
    // The worker gets its record back before the store is asked for room
    // (which may wait for the store's writer): the record's contents move to
    // the master's own. The cookie classes do not move with them.
    CDataCaddy& record = m_handedRecord;
    const bool keep = state == kDoneKeep;
    if (!keep && !m_givenIds.empty())
        givenIdDropped(m_busyKeys[n]);
    if (keep) {
        testSetParentHasCookie(handed);
        record.swap(handed);
    }
    workflow.release();
    if (keep) {
        record.decideKeepBuffer();
        record.resetBuffers();
        followUp = makeRedirectionLink(record);
    }
    // The worker is free (or busy with its queued link), but the record's key
    // stays in progress until the record is stored: a link to it that comes
    // up meanwhile waits instead of being fetched again.
    CStdStr taken;
    if (goesOn && !m_queuedKeys[n].empty()) {
        taken = std::move(m_queuedKeys[n].front());
        m_queuedKeys[n].pop_front();
    }
    const CStdStr key = std::exchange(m_busyKeys[n], std::move(taken));
    if (!goesOn)
        takeBackQueuedLink(n);
    if (followUp && goesOn) {
        m_store.putLink(*followUp, false);
        followUp.reset();
    }
    if (run && !followUp && !goesOn)
        makeIdle(*run, n);
    if (keep)
        storeResults(record, m_doneLinks, m_doneKeyHashes, &m_doneRowTargets);
    releaseKey(key);
    retryPendingLinks(key);
    settleOffSiteLinks(run);
    return true;
}

void CMasterControler::MC::storeResults(CDataCaddy& record, std::vector<LinkProperty>& links,
                                        std::span<const std::uint32_t> keyHashes,
                                        const CDataCaddy::RowTargets* rowTargets)
{
    const StoredRecord facts = beforeInsert(record);
    if (!m_store.insert(record)) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, __LINE__);
        updateParentInfo(record);
        insertOutbounds(record, links, keyHashes, rowTargets);
        return;
    }
    afterInsert(facts);
    // The page's links are settled in its cache slot.
    StoreRecord stored(m_store, facts.id);
    if (!stored.get())
        return;
    updateParentInfo(*stored.get());
    insertOutbounds(*stored.get(), links, keyHashes, rowTargets);
    kirva::KillPoint("stored");
}

void CMasterControler::MC::storeUnfetched(CDataCaddy& record)
{
    // Such a record has no links and nothing reads it back soon: its parent
    // learns of it from the record at hand, and it goes to the store's writer
    // without taking a cache slot (and evicting the record there).
    const StoredRecord facts = beforeInsert(record);
    updateParentInfo(record);
    if (!m_store.insertUncached(record)) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", __FILE__, __LINE__);
        return;
    }
    afterInsert(facts);
    kirva::KillPoint("stored");
}

CMasterControler::MC::StoredRecord CMasterControler::MC::beforeInsert(CDataCaddy& record)
{
    indexAnchors(record);
    const LONG id = record.getResourceId();
    const bool broken = record.getStatus() == 0;
    const bool flagOnly = takesFlagOnly(record);
    const CUri* uri = m_givenIds.empty() ? nullptr : record.getUri();
    return {id, broken, flagOnly, uri ? uri->key() : CStdStr()};
}

void CMasterControler::MC::afterInsert(const StoredRecord& stored)
{
    if (stored.broken)
        ++m_nBrokenStored;
    if (stored.flagOnly) {
        if (static_cast<std::size_t>(stored.id) >= m_flagOnlyPages.size())
            m_flagOnlyPages.resize(static_cast<std::size_t>(stored.id) * 2 + 1024);
        m_flagOnlyPages[stored.id] = true;
    }
    if (!stored.key.empty())
        givenIdStored(stored.key, stored.id);
}

bool CMasterControler::MC::takeBackQueuedLink(std::size_t n)
{
    // The links the worker took up already stay its own: those it did not
    // are the last ones queued, and go back to the store in their order.
    std::vector<LinkProperty> back;
    while (back.size() < m_queuedKeys[n].size())
        if (std::optional<LinkProperty> link = m_workflows[n]->takeBackNext())
            back.push_back(std::move(*link));
        else
            break;
    std::vector<CStdStr> keys;
    for (std::size_t i = 0; i < back.size(); ++i) {
        keys.push_back(std::move(m_queuedKeys[n].back()));
        m_queuedKeys[n].pop_back();
    }
    for (std::size_t i = back.size(); i-- > 0;) {
        const LinkProperty& link = back[i];
        m_store.putLink(link, false);
        if (!m_givenIds.empty())
            givenIdDropped(link.key());
        releaseKey(keys[i]);
        retryPendingLinks(keys[i]);
    }
    return !back.empty();
}

std::unique_ptr<LinkProperty> CMasterControler::MC::makeRedirectionLink(CDataCaddy& record)
{
    const CStdStr to = record.getRedirectedTo();
    if (to.empty() || record.getRedirectionCount() >= kMaxRedirections)
        return nullptr;
    const CUri* from = record.getUri();
    const std::uint32_t cookieSet = from ? (from->responseSetId() ? from->responseSetId() : from->requestSetId()) : 0;
    auto target = createURIObjectFromBase(to, from ? from->absolute() : CStdStr(), !m_pParameters->case_sensitive, true,
                                          cookieSet, L"");
    if (!target)
        return nullptr;
    auto link = std::make_unique<LinkProperty>();
    link->m_pUri = std::move(target);
    link->m_nRedirectionCount = record.getRedirectionCount() + 1;
    link->m_nParentId = record.getResourceId();
    link->m_nLevelFound = record.getLevelFound();
    if (from)
        link->m_pReferrer = from->clone();
    UriAnalyzer(*m_pParameters).analyzeLink(*link, false);
    const int requestType = record.getRequestType();
    if (requestType != CDataCaddy::kHead)
        link->m_nRequestType = requestType;
    return link;
}

void CMasterControler::MC::updateParentInfo(CDataCaddy& record)
{
    const CUri* uri = record.getUri();
    const LONG status = record.getStatus();
    CStdStr fragment = uri ? uri->fragment() : CStdStr();
    bool brokenAnchor = false;
    if (status == 1 && !fragment.empty()) {
        CKirvaRunTime::Trace(kAnchorCategory, L"Testing anchor fragment: %s  on page: %s", fragment, UriText(record));
        brokenAnchor = record.isBrokenAnchor(fragment);
    }
    // As for the links settled without a fetch: a parent that is not at hand
    // is read back only when it has something to learn besides the id.
    const LONG parentId = record.getParent();
    if (status != 0 && !brokenAnchor && !isCached(parentId))
        return;
    // Nor is one that learns only that it has broken links: it is flagged later.
    if (status == 0 && !brokenAnchor && uri && !uri->key().empty() && isFlagOnlyPage(parentId) &&
        !isCached(parentId) && (m_brokenLinkPages.count(parentId) || flagBrokenLinksLater(parentId))) {
        CKirvaRunTime::Trace(kBrokenCategory, L"Broken link:\n-->%s", UriText(record));
        return;
    }
    {
        StoreRecord parent(m_store, parentId);
        if (!parent.get()) {
            if (parentId != 0)
                CKirvaRunTime::Warning(kParentCategory, L"updateParentInfo() Failed to find parent of link %s",
                                       uri ? uri->key() : CStdStr());
        } else {
            if (status == 0) {
                if (parent->getLocation() == 1)
                    propagateBrokenRedirect(*parent.get());
                else {
                    parent->setKeepBuffer(1);
                    CKirvaRunTime::Trace(kBrokenCategory, L"Broken link:\n-->%s", UriText(record));
                    markBrokenLinks(*parent.get());
                }
            } else if (brokenAnchor) {
                CKirvaRunTime::Trace(kAnchorCategory, L"The fragment: %s was not found on page: %s broken anchor!",
                                     fragment, UriText(record));
                recordBrokenAnchor(fragment, record.getResourceId(), &record, parent.get(), nullptr);
            }
            if (uri)
                parent->resolveReferences(uri->key(), record.getResourceId(), uri->fragment());
        }
    }
}

void CMasterControler::MC::propagateBrokenRedirect(CDataCaddy& record)
{
    // An external link that redirected to a broken target is broken; the
    // page that holds it counts, through a chain of such redirections.
    CDataCaddy* current = &record;
    std::vector<std::unique_ptr<StoreRecord>> held;
    for (LONG depth = 0; current && depth <= kMaxRedirections; ++depth) {
        current->setStatus(0);
        ++m_site.broken_external;
        ++m_site.broken_links;
        held.push_back(std::make_unique<StoreRecord>(m_store, current->getParent()));
        CDataCaddy* parent = held.back()->get();
        if (!parent || parent->getLocation() != 1) {
            if (parent) {
                parent->setKeepBuffer(1);
                markBrokenLinks(*parent);
            }
            return;
        }
        current = parent;
    }
}

bool CMasterControler::MC::isOnTarget(const LinkProperty* link, const CStdStr& fragment)
{
    return link && link->m_pUri && link->m_pUri->original() == L"#" + fragment;
}

void CMasterControler::MC::recordBrokenAnchor(const CStdStr& fragment, LONG targetId, CDataCaddy* target,
                                              CDataCaddy* page, const LinkProperty* link)
{
    ++m_site.broken_anchors;
    bool first = false;
    if (isOnTarget(link, fragment)) {
        if (target)
            first = target->addBrokenAnchor(targetId, fragment);
    } else if (page)
        first = page->addBrokenAnchor(targetId, fragment);
    if (first)
        ++m_site.pages_with_broken_anchors;
}

void CMasterControler::MC::markBrokenLinks(CDataCaddy& page)
{
    // A page of this run flagged already may not show it yet (flagged later).
    if (!page.hasBrokenLinks()) {
        if (!m_brokenLinkPages.contains(page.getResourceId()))
            ++m_site.pages_with_broken_links;
        page.setHasBrokenLinks();
    }
    m_brokenLinkPages.insert(page.getResourceId());
}

bool CMasterControler::MC::flagBrokenLinksLater(LONG id)
{
    // Only a page of this run is known not to be flagged without reading it:
    // every flag of this run is set here or by markBrokenLinks.
    ResourceNumbers numbers;
    if (m_nFirstRunId == 0 || id < m_nFirstRunId || !m_store.getResourceNumbers(id, numbers) ||
        numbers.m_nCacheSlot >= 0)
        return false;
    ++m_site.pages_with_broken_links;
    m_brokenLinkPages.insert(id);
    m_store.flagBrokenLinksLater(id);
    if (m_pParameters && !m_pParameters->crash_file.empty())
        m_flaggedLater.push_back(id);
    return true;
}

void CMasterControler::MC::writeFlagsFlaggedLater()
{
    for (const LONG id : m_flaggedLater) {
        StoreRecord page(m_store, id);
        if (page.get())
            page->setHasBrokenLinks();
    }
    m_flaggedLater.clear();
}

void CMasterControler::MC::testSetParentHasCookie(CDataCaddy& record)
{
    auto* uri = dynamic_cast<CHttpUri*>(record.getUri());
    if (!uri)
        return;
    int session = 0;
    int persistent = 0;
    uri->getCookies(session, persistent);
    if (session > 0)
        record.setCookieType(0);
    if (persistent > 0)
        record.setCookieType(2);
    const bool hasSession = record.hasCookieType(0);
    const bool hasPersistent = record.hasCookieType(2);
    if ((!hasSession && !hasPersistent) || !IsImageKind(record.getKind()))
        return;
    StoreRecord parent(m_store, record.getParent());
    if (!parent.get())
        return;
    const CUri* page = parent->getUri();
    const bool sameHost = page && kirva::EqualsNoCase(page->host(), uri->host());
    if (hasPersistent)
        parent->setCookieType(sameHost ? 2 : 3);
    if (hasSession)
        parent->setCookieType(sameHost ? 0 : 1);
}

void CMasterControler::MC::insertOutbounds(CDataCaddy& record, std::vector<LinkProperty>& links,
                                           std::span<const std::uint32_t> keyHashes,
                                           const CDataCaddy::RowTargets* rowTargets)
{
    if (links.empty())
        return;
    std::unique_ptr<CRunTimeScope> scope;
    if (CKirvaRunTime::IsEnabled(kOutboundCategory, kirva::log::TRACE))
        scope = std::make_unique<CRunTimeScope>(
            kOutboundCategory,
            kirva::fmt::Wide(L"Inserting %d outbounds of page:\n%s", static_cast<int>(links.size()), UriText(record))
                .c_str());
    // The page's links to itself are settled with the page at hand instead
    // of going round the queue of unknown links.
    const CUri* own = record.getUri();
    const CStdStr ownKey = own ? own->key() : CStdStr();
    ResourceNumbers self;
    self.m_nResourceId = record.getResourceId();
    self.m_nStatus = record.getStatus();
    // The links into the pipe go in one write, in their order (nothing else
    // reaches the pipe meanwhile).
    m_pipedLinks.clear();
    // With the rows found by the worker, each link's id is noted (the rows of
    // its key take it below); a key whose links disagree (one known, one
    // not) takes the rows' search instead, as every page without them.
    const bool prepared = rowTargets && record.fitsRowTargets(*rowTargets, links.size());
    bool agree = prepared;
    m_linkFills.assign(prepared ? links.size() : 0, CDataCaddy::RowFill{0, 0, false});
    const auto note = [&](std::size_t i, LONG id, bool everyRow) {
        if (!prepared)
            return;
        const std::uint32_t leader = rowTargets->leader[i];
        m_linkFills[i] = {leader, id, everyRow};
        if (leader != i && (m_linkFills[leader].resourceId != id || m_linkFills[leader].everyRow != everyRow))
            agree = false;
    };
    for (std::size_t i = 0; i < links.size(); ++i) {
        LinkProperty& link = links[i];
        const CStdStr& key = link.key();
        const std::uint32_t keyHash = i < keyHashes.size() ? keyHashes[i] : CDataStore::UriKeyHash(key);
        ResourceNumbers target;
        if (!key.empty() && key == ownKey) {
            note(i, self.m_nResourceId, false);
            settleLink(link, key, self, &record, &record, &m_pageRows);
        } else if (!key.empty() && m_store.getResourceNumbersByUri(key, keyHash, target)) {
            note(i, target.m_nResourceId, false);
            settleLink(link, key, target, &record, nullptr, &m_pageRows);
        } else {
            // The row takes the id its target will have, whatever the
            // target turns out to be (all the rows of the key, whatever
            // their fragments); the link is settled as before.
            const LONG given = givenIdOf(key, keyHash);
            note(i, given, true);
            // The key's rows take it once, whatever its other links.
            const CDataCaddy::RowFill* first = prepared ? &m_linkFills[rowTargets->leader[i]] : nullptr;
            if (given && (!first || rowTargets->leader[i] == i || first->resourceId != given || !first->everyRow))
                m_givenRows.push_back({key, given, {}});
            // The key goes with the link, so that the link is settled from
            // its stored form when it comes out of the store.
            link.m_strOutUri = key;
            // A link that needs no fetch is settled once the page is stored
            // rather than waiting behind the links to fetch: it left the
            // master alone with them at the end of the crawl.
            if (needsNoFetch(link) && !m_scripts.m_pPlayer)
                m_offSiteIndices.push_back(static_cast<std::uint32_t>(i));
            else
                m_pipedLinks.add(link);
        }
    }
    m_store.putLinkRecords(m_pipedLinks);
    if (agree) {
        // Each key's rows take the id of its first link.
        m_rowFills.clear();
        for (std::size_t i = 0; i < links.size(); ++i)
            if (const CDataCaddy::RowFill& fill = m_linkFills[i]; rowTargets->leader[i] == i && fill.resourceId != 0)
                m_rowFills.push_back({static_cast<std::uint32_t>(i), fill.resourceId, fill.everyRow});
        record.fillRowTargets(*rowTargets, m_rowFills);
    } else {
        // Settling the links reads none of the page's rows: they take their ids
        // in one go, the given ones last.
        m_pageRows.insert(m_pageRows.end(), m_givenRows.begin(), m_givenRows.end());
        record.resolveReferences(m_pageRows);
    }
    m_pageRows.clear();
    m_givenRows.clear();
    // The links go on only now: the references above name their keys.
    for (const std::uint32_t i : m_offSiteIndices)
        m_offSiteLinks.push_back(std::move(links[i]));
    m_offSiteIndices.clear();
}

bool CMasterControler::MC::takesFlagOnly(CDataCaddy& record)
{
    // A broken child tells its parent page the flag, a kept-body choice and
    // the child's id. Such a page of a scan that gives ids early took every
    // child's id in its rows when stored (a child's record takes the id its
    // row holds, or one no row holds); an HTML, text or CSS page without kept
    // bodies keeps no body whatever the choice; with no redirection, no row
    // of it or its redirection changes. Only the flag is left.
    if (!m_bGiveIdsEarly || record.getLocation() != 0 || record.getResourceId() <= 0)
        return false;
    const LONG kind = record.getKind();
    if (kind != kkhtml && kind != kktext && kind != kkcss)
        return false;
    CStdStr keep;
    CStdStr kept;
    return record.getRedirectedTo().empty() && record.getField(L"keep_buffer", &keep, kFieldString) && keep == L"0" &&
           (!record.getField(L"gzip_file", &kept, kFieldString) || kept.empty());
}

bool CMasterControler::MC::isCached(LONG id)
{
    ResourceNumbers numbers;
    return id != 0 && m_store.getResourceNumbers(id, numbers) && numbers.m_nCacheSlot >= 0;
}

void CMasterControler::MC::indexAnchors(CDataCaddy& record)
{
    if (record.getLocation() == 1 || record.getKind() != kHtmlKind)
        return;
    std::vector<std::uint64_t> hashes;
    CXTreeNode* list = nullptr;
    if (record.getTree().findFirstElement(L"anchors", list))
        for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
            hashes.push_back(AnchorIndex::Hash(row->text()));
    m_anchors.add(record.getResourceId(), std::move(hashes));
}

CStdStr CMasterControler::MC::AnchorLabel(const CStdStr& fragment)
{
    // As CDataCaddy::isBrokenAnchor makes its label of the fragment.
    CStdStr label = fragment;
    LowerInPlace(label);
    if (!label.empty() && label[0] == L'#')
        label.erase(0, 1);
    return label;
}

int CMasterControler::MC::isBrokenAnchorOf(LONG id, const CStdStr& fragment) const
{
    const bool top = kirva::EqualsNoCase(fragment, L"top");
    const CStdStr label = AnchorLabel(fragment);
    const std::optional<bool> found = m_anchors.has(id, label);
    if (!found)
        return m_nFirstRunId != 0 && id >= m_nFirstRunId ? 0 : -1;
    return top || label.empty() || *found ? 0 : 1;
}

bool CMasterControler::MC::testAnchorFragment(const LinkProperty& link, CDataCaddy* page)
{
    const CStdStr& key = link.key();
    ResourceNumbers target;
    if (key.empty() || !m_store.getResourceNumbersByUri(key, target))
        return false;
    settleLink(link, key, target, page, nullptr);
    return true;
}

void CMasterControler::MC::settleLink(const LinkProperty& link, const CStdStr& key, const ResourceNumbers& target,
                                      CDataCaddy* page, CDataCaddy* targetRecord,
                                      std::vector<CDataCaddy::Reference>* pageRows)
{
    settleLink(&link, link.m_nParentId, link.m_pUri ? link.m_pUri->fragment() : kNoText, key, target, page,
               targetRecord, pageRows);
}

void CMasterControler::MC::settleLink(const LinkProperty* link, LONG parentId, const CStdStr& fragment,
                                      const CStdStr& key, const ResourceNumbers& target, CDataCaddy* page,
                                      CDataCaddy* targetRecord, std::vector<CDataCaddy::Reference>* pageRows)
{
    std::unique_ptr<StoreRecord> looked;
    CDataCaddy* parent = page;
    const auto lookUpParent = [&]() -> CDataCaddy* {
        if (!parent && !looked) {
            looked = std::make_unique<StoreRecord>(m_store, parentId);
            parent = looked->get();
            if (!parent)
                CKirvaRunTime::Warning(kParentCategory, L"Failed to find parent of %s", key);
        }
        return parent;
    };
    if (target.m_nStatus == 0) {
        // A page of this run flagged already is not read back to learn it,
        // nor one that is not at hand to flag it.
        if (page || (!m_brokenLinkPages.count(parentId) && !flagBrokenLinksLater(parentId)))
            if (CDataCaddy* linking = lookUpParent())
                markBrokenLinks(*linking);
    } else if (target.m_nStatus == 1 && !fragment.empty() && link) {
        const int broken = isBrokenAnchorOf(target.m_nResourceId, fragment);
        if (broken == 1 && (targetRecord || !isOnTarget(link, AnchorLabel(fragment)))) {
            // The index tells a missing label for sure: the target is read
            // back only when the broken anchor is written into it.
            const CStdStr anchor = AnchorLabel(fragment);
            CKirvaRunTime::Trace(kAnchorCategory, L"The fragment: %s was not found on page: %s broken anchor!", anchor,
                                 link->m_pUri->absolute());
            recordBrokenAnchor(anchor, target.m_nResourceId, targetRecord, lookUpParent(), link);
        } else if (broken != 0) {
            std::unique_ptr<StoreRecord> stored;
            CDataCaddy* found = targetRecord;
            if (!found) {
                stored = std::make_unique<StoreRecord>(m_store, target.m_nResourceId);
                found = stored->get();
            }
            if (found) {
                CStdStr anchor = fragment;
                CKirvaRunTime::Trace(kAnchorCategory, L"Testing anchor fragment: %s  on page: %s", anchor,
                                     UriText(*found));
                if (found->isBrokenAnchor(anchor)) {
                    CKirvaRunTime::Trace(kAnchorCategory,
                                         L"The fragment: %s was not found on page: %s broken anchor!", anchor,
                                         UriText(*found));
                    recordBrokenAnchor(anchor, target.m_nResourceId, found, lookUpParent(), link);
                }
            }
        }
    }
    // The linking page's row takes the target's id now when the page is at
    // hand; a page that would have to be read back from the file for it alone
    // keeps the target's key, which the end of the scan resolves.
    if (!parent && isCached(parentId))
        lookUpParent();
    if (pageRows && parent == page)
        pageRows->push_back({key, target.m_nResourceId, fragment});
    else if (parent)
        parent->resolveReferences(key, target.m_nResourceId, fragment);
}

bool CMasterControler::MC::deferIfInProgress(const LinkProperty& link)
{
    const CStdStr& key = link.key();
    if (key.empty() || !m_keysInProgress.count(key))
        return false;
    m_pending[key].push_back(link);
    ++m_nPending;
    return true;
}

void CMasterControler::MC::retryPendingLinks(const CStdStr& key)
{
    if (key.empty())
        return;
    auto it = m_pending.find(key);
    if (it == m_pending.end())
        return;
    std::vector<LinkProperty> links = std::move(it->second);
    m_pending.erase(it);
    m_nPending -= links.size();
    for (const LinkProperty& link : links)
        if (!testAnchorFragment(link, nullptr))
            m_store.putLink(link, false);
}

void CMasterControler::MC::retryPendingLinks(bool endOfScan)
{
    std::vector<CStdStr> keys;
    for (const auto& [key, links] : m_pending)
        keys.push_back(key);
    for (const CStdStr& key : keys)
        retryPendingLinks(key);
    if (endOfScan) {
        m_pending.clear();
        m_nPending = 0;
    }
}

bool CMasterControler::MC::collectWorkflowResults(DWORD timeoutMs)
{
    // A worker that had gone on with its queued link is waited for again;
    // nothing is queued any more.
    for (;;) {
        bool busy = false;
        for (std::size_t n = m_workflows.size(); n-- > 0;) {
            if (m_workflows[n]->resultState() == kFatal || m_busyKeys[n].empty())
                continue;
            std::unique_ptr<LinkProperty> followUp;
            if (!onWorkflowDone(n, followUp, nullptr))
                return false;
            if (followUp)
                m_store.putLink(*followUp, false);
            busy = busy || !m_busyKeys[n].empty();
        }
        if (!busy)
            return true;
        waitForBusyWorkers(timeoutMs);
    }
}

int CMasterControler::MC::FetchAndParseRobotsText(const CUri* uri)
{
    if (!uri || !uri->isValid() || uri->kind() != CUri::khttp)
        return 0;
    CKirvaRunTime::Trace(kRobotsTraceCategory, L"FetchAndParseRobotsText()");
    CExclusionEvaluator::addRobotsHostProcessed(uri->host());
    CStdStr address;
    if (uriUtils::resolveRelativePath(uri->absolute(), L"/robots.txt", address, L"") & uriUtils::kResolveFailureMask)
        return 1;
    std::unique_ptr<CUri> robots = createURIObject(address, L"", !m_pParameters->case_sensitive, true,
                                                   uri->requestSetId());
    CWebIO* web = CWebIO::getInstance();
    for (int request = 0; request < kMaxRobotsRequests; ++request) {
        auto* http = dynamic_cast<CHttpUri*>(robots.get());
        if (!http || !web)
            return 1;
        WebTimeStamp start;
        WebTimeStamp end;
        DWORD status = 0;
        DWORD errorCode = 0;
        CStdStr errorText;
        CKirvaRunTime::Trace(kRobotsRequestCategory, L"Requesting the following robots.txt file: %s", http->absolute());
        RequestHandleHolder handle(
            web->requestResource(*http, L"GET", start, end, status, errorCode, errorText, nullptr));
        CKirvaRunTime::Trace(kRobotsRequestCategory, L"Returned from requesting the following robots.txt file: %s",
                             http->absolute());
        if (handle.get()) {
            CStdStr server;
            if (web->getServerHeader(handle.get(), server))
                m_site.server_type = server.substr(0, SiteProperties::kTextCapacity - 1);
        }
        if (!handle.get() || status == 0) {
            CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"WebIO::requestResource failed on %s\nError code 0x%08x:%s",
                                   http->absolute(), errorCode, errorText);
            return 2;
        }
        if (status == 301 || status == 302) {
            CStdStr location;
            if (!web->getRedirectLocation(handle.get(), location) || location.empty()) {
                CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Failed to get redirection location for robot.txt file.");
                return 0;
            }
            CStdStr next;
            if (uriUtils::resolveRelativePath(http->absolute(), location, next, L"") & uriUtils::kResolveFailureMask)
                return 1;
            robots = createURIObject(next, L"", !m_pParameters->case_sensitive, true, http->responseSetId());
            continue;
        }
        if (status == 200 && m_pParameters->honor_robots) {
            CDynBinBuffer body(1024);
            if (!web->getResourceBody(handle.get(), body, errorCode, errorText)) {
                CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Failed to download robots.txt file:\n(%d)%s",
                                       static_cast<int>(errorCode), errorText);
                return 0;
            }
            const CStdStr text =
                kirva::AnsiToWide(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
            CStdStr agent = m_pParameters->RobotsUserAgent.empty() ? CStdStr(kTextDefaultRobotsAgent)
                                                                   : m_pParameters->RobotsUserAgent;
            CExclusionEvaluator::ProcessRobotsTextFile(*http, text, agent);
        }
        return 0;
    }
    return 0;
}
