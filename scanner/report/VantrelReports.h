// CVantrelReports: the report data of one data store. One report node per
// resource, built at the end of a scan (or read back with a site map), ten
// problem lists, and the report each client has selected, with its cursor.
//
// Every public operation holds the object's lock for its whole call: the
// engine's clients (the desktop program, the report generator, the monitor)
// call on several threads, and each client connection selects and pages
// with its own cursor (a ClientId), so that two clients paging at once never
// move each other's rows.
#pragma once

#include "common/startup/StartupParms2.h"
#include "scanner/report/InboundRuns.h"
#include "scanner/report/OrderedStage.h"
#include "scanner/report/ReportNode.h"
#include "scanner/report/SpillFile.h"
#include "scanner/report/TextKeyMap.h"

#include <any>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class CDataCaddy;
class CDataStore;

namespace vt_reports {

// One client connection of the engine; 0 is the engine's own.
using ClientId = std::uintptr_t;

// Selection flags.
enum : LONG { kSortAscending = 1, kSortDescending = 2, kKeepEqual = 4, kDropEqual = 8 };

// The accepted statuses, locations, kinds and required contents of a resource report.
struct ReportCriteria
{
    std::bitset<7> statuses;
    std::bitset<5> locations;
    std::bitset<55> kinds;
    ContentBits contents;
    CStdStr filterText;
    LONG filterColumn = 0;
    LONG flags = 0;

    bool matches(const ReportNode& node) const;
    // The same on a node's summary: its filter column is not looked at.
    bool matchesFields(LONG status, LONG location, LONG kind, const ContentBits& nodeContents) const;
    bool filters() const;
};

// One column of a client's column model. The engine hands its column set's
// columns in display order; ids 0 to 27 are the built-in columns, custom
// columns (a meta tag named like the title, in lower case) come from 28.
struct ReportColumn
{
    int id = 0;
    CStdStr title;
    bool selected = true;
};
using ReportColumns = std::vector<ReportColumn>;
// The built-in columns in id order, all selected.
ReportColumns AllBuiltInColumns();

// The defect texts by defect bit (empty for bits without one).
const std::array<CStdStr, 13>& DefectTexts();

class CVantrelReports
{
public:
    explicit CVantrelReports(CDataStore* store);
    virtual ~CVantrelReports();
    CVantrelReports(const CVantrelReports&) = delete;
    CVantrelReports& operator=(const CVantrelReports&) = delete;

    void reset();

    // Building. addNode is false only for a record whose URI has no normalised form.
    bool addNode(CDataCaddy& record);
    bool AddInbound(const CStdStr& targetKey, const wchar_t* sourceUrl, const wchar_t* fragment, LONG count,
                    LinkAttributes attributes);
    // The whole report data of the store: reset, one pass over its records
    // (each read once: nodes, inbound links and the file sizes of the total
    // sizes), then the problem lists. False when the store has no records.
    bool buildFromStore();
    // The same build with two steps of the caller's in the same read (the
    // end of a scan resolves, counts and files each record there). prepare
    // runs before the record's links are read, on the thread that read the
    // record (the store's readers, several at once; the calling thread for a
    // record of the store's cache), with a value of its own that the walk's
    // slot keeps from one record to the next; before runs on the calling
    // thread, in id order, with that value as prepare left it, just before
    // the record's node is made, and leaves the record as it is but for its
    // redirection (the readers have made the part of the node the record
    // gives alone).
    // The nodes are set aside as they are made and finished once every
    // record is read, into the site map's entries (as storeEntries names
    // them) when toEntries is set, else into a temporary file of the build;
    // either way they are read from there when asked.
    // A record summarised as it was written (SummariseRecord's bytes after
    // the caller's own, see CDataStore::summariseWrites) is not read: its
    // reader calls prepareSummary instead of prepare, to read the caller's
    // part from the bytes (false: the record is read after all), and before
    // gets a blank record then.
    using SummaryPrepare = std::function<bool(LONG id, CDynBinBuffer& bytes, const std::any& keep, std::any& own)>;
    // flaggedApart: prepare gives the pages flagged later their flag (see
    // CDataStore::forEachRecordRowsApart), which are then read with their
    // rows apart too.
    bool buildFromStore(const std::function<void(CDataCaddy&, std::any&)>& prepare,
                        const std::function<void(CDataCaddy&, std::any&)>& before, bool toEntries = false,
                        const SummaryPrepare& prepareSummary = {}, bool flaggedApart = false);
    // What a store build takes of a record whose rows are final (each names
    // its target by id) and whose redirection is final, appended to bytes:
    // the part of its node the record gives alone and its outbound rows.
    // False (bytes as they were) for any other record. Touches nothing but
    // its arguments.
    static bool SummariseRecord(CDataCaddy& record, const CStartupParms2* settings, CDynBinBuffer& bytes);
    // The bytes of inbound links a build holds before it sets them aside in
    // a temporary file (to be read back when the nodes are finished).
    void setInboundBound(std::size_t bytes);

    // Problem lists and texts.
    void DoAllProblems(ReportNode& node);
    void writeSummaryText(const CStdStr& fileName, LONG& state);
    void getDefectInfo(const wchar_t* key, CStdStr& shortText, CStdStr& longText);

    // Selection (per client).
    void QueryNodes(LONG type, LONG sortColumn, LONG filterColumn, const wchar_t* filterText, LONG flags,
                    ClientId client = 0);
    void selectPageReport(LONG type, LONG sortColumn, LONG filterColumn, const wchar_t* filterText,
                          const CStdStr& key, LONG flags, ClientId client = 0);
    bool sortAndFilter(LONG sortColumn, LONG filterColumn, const wchar_t* filterText, LONG flags, ClientId client = 0);
    LONG selectedType(ClientId client = 0);
    // Forgets a client's selection (its connection closed).
    void releaseClient(ClientId client);

    // Enumeration (per client).
    void setColumns(const ReportColumns& columns, ClientId client = 0);
    void resetEnumeration(LONG index, ClientId client = 0);
    bool enumNext(std::vector<CStdStr>* row, LONG& image, ClientId client = 0);
    LONG getNodeCount(ClientId client = 0);
    LONG findNodeIndex(const CStdStr& key, ClientId client = 0);
    bool getOutboundKeys(std::vector<CStdStr>& keys, ClientId client = 0);
    bool getInboundKeys(std::vector<CStdStr>& keys, ClientId client = 0);
    bool getContainedKeys(std::vector<CStdStr>& keys, ClientId client = 0);
    bool getAnchoredLinks(std::vector<CStdStr>& tags, std::vector<CStdStr>& labels, std::vector<CStdStr>& states,
                          std::vector<CStdStr>& sources, ClientId client = 0);
    bool getMetaData(std::vector<CStdStr>& names, std::vector<CStdStr>& contents, ClientId client = 0);

    // Access for the store, the site comparison and the file manager.
    std::optional<ReportNode> findNode(const CStdStr& key);
    void forEachNode(const std::function<void(const ReportNode&)>& visit);
    // The bytes ReportNode::add_to_buffer gives each node, made on up to
    // `threads` threads at once while the object's lock is held, a chunk of
    // nodes at a time: visit gets the place in the map's order (from 0) of
    // the chunk's first node and the chunk's buffers, in order. It runs on
    // those threads, several at once, each with buffers of its own.
    void forEachNodeBuffer(unsigned threads,
                           const std::function<void(std::size_t first, std::span<const CDynBinBuffer>)>& visit);
    bool eraseNode(const CStdStr& key);
    // Calls change with the node of the key under the object's lock; a key
    // without a node gets an empty one when create is set, else the result is
    // false and change is not called.
    bool changeNode(const CStdStr& key, bool create, const std::function<void(ReportNode&)>& change);
    std::size_t nodeCount();
    // A problem list as full nodes (the node with the problem's columns).
    std::vector<ReportNode> problemNodes(std::size_t list);
    // The bytes ReportNode::add_to_buffer gives each of those nodes (no node
    // is copied), list after list, made as forEachNodeBuffer makes those of
    // the nodes: visit gets the list, the place across all lists (from 0) of
    // the chunk's first row and the chunk's buffers, in order (a chunk holds
    // rows of one list).
    void forEachProblemBuffer(
        unsigned threads,
        const std::function<void(std::size_t list, std::size_t first, std::span<const CDynBinBuffer>)>& visit);
    // Writes every node and problem row to its entry of the store's site map
    // ("rn(n)" for the nodes in the map's order, "prn(list~n)" for the rows,
    // n running on across the lists) on up to `threads` threads, then lets
    // go of the nodes written: from then on each is read from its entry when
    // asked, a few kept at a time. False when an entry could not be written
    // (its node is kept).
    bool storeEntries(unsigned threads);
    // Nodes held in memory (not only in their entries).
    std::size_t residentCount();
    // Reloading a stored site map: nodes first, then the problem copies.
    void addStoredNode(const ReportNode& node);
    void addStoredProblem(std::size_t list, const ReportNode& copy);
    CStartupParms2* settings();

    static constexpr std::size_t kProblemLists = 10;

private:
    // What selections and rows read of a node without reading its entry.
    struct Summary
    {
        LONG status = 0;
        LONG location = 0;
        LONG kind = 0;
        ContentBits contents;
        NodeAttributes attributes;
        DefectBits defects;
        bool hasUrl = false;

        static Summary Of(const ReportNode& node);
    };
    // A node of the map: held in memory, or only in its entry of the site
    // map once storeEntries wrote it.
    struct Slot
    {
        std::unique_ptr<ReportNode> node;  // null while only the entry holds it
        std::uint32_t entry = 0;           // n of its entry "rn(n)"; 0: none
        std::uint32_t spilledSize = 0;
        std::int64_t spilled = -1;         // its place in the spill file (ahead of the entry)
        std::uint32_t index = 0;           // its place in a running build's tables
        Summary summary;                   // of the node in the entry
        // The node's contained targets in the order the build met them, as
        // places in the sorted list its entry gives back; null when the two
        // orders are the same.
        std::unique_ptr<std::vector<std::uint32_t>> containedOrder;
        bool filed = false;  // its problems are filed
        // Made by a build for a link before its record came: nothing of it
        // is held or kept yet (a site links to many such as mail addresses).
        bool blank = false;
        // Held without its outbound links while it is finished: they are
        // written as its stored bytes hold them.
        bool outboundStored = false;
    };
    using NodeMap = TextKeyMap<Slot>;
    using NodeEntry = NodeMap::value_type;
    using NodePtr = std::shared_ptr<const ReportNode>;

    // A row as a problem list or page report shows it: a node with some
    // columns (and perhaps defect bit 5) of its own.
    struct Row
    {
        const NodeEntry* entry = nullptr;
        std::vector<std::pair<int, SharedText>> columns;
        std::optional<bool> failedRule;
        std::shared_ptr<ReportNode> owned;  // a stored copy without a node of its own

        // A column of the row's own, else the node's (the row's node).
        CStdStr column(const ReportNode& node, int id) const;
        // The node's defects with the row's rule bit.
        DefectBits defects(DefectBits node) const;
        void set(int id, SharedText text);
    };
    using FiledRows = std::vector<std::pair<std::size_t, Row>>;  // list, row
    struct Selection
    {
        LONG type = 0;
        LONG rowMode = 0;
        // A row is a node, or a problem or page row (then with its node).
        struct Entry
        {
            const NodeEntry* node;  // null for a row's stored copy
            const Row* row;
        };
        std::vector<Entry> rows;
        std::vector<std::unique_ptr<Row>> pageRows;  // type 44
        std::size_t cursor = 0;
        ReportColumns columns = AllBuiltInColumns();
    };
    // Totals of a page that wait for the file sizes of the whole store.
    struct PendingSize
    {
        NodeEntry* node;
        LONG ownSize;
        std::vector<std::pair<LONG, LONG>> contained;  // target id, count
    };

    // The outbound rows of a record as the build reads them: the numbers
    // and the two texts of each row, the texts together in one buffer. The
    // store's readers make them while a record is fresh in their cache.
    struct OutboundRows
    {
        struct Row
        {
            LONG targetId;  // 0: no resource id
            LONG count;
            LONG type;
            std::uint32_t original, originalSize, target, targetSize;  // in texts
            std::uint32_t fragment;  // in the original, where its '#' is (originalSize: none)
        };
        std::vector<Row> rows;
        std::wstring texts;
        std::vector<SharedText> shared;  // the rows' target texts, once shareTargets made them

        // Rows without an outbound type or an original reference are left out.
        void read(CXTree& tree);
        // In a summary's bytes.
        void write(CDynBinBuffer& bytes) const;
        void readFrom(CDynBinBuffer& bytes);
        // The same of a record, whose rows may be apart from its tree.
        void read(CDataCaddy& record);
        // The rows' target texts as shared texts, each taken from known (by
        // target id, up to limit) when it holds that text, else made and
        // kept there.
        void shareTargets(std::vector<SharedText>& known, std::size_t limit);
        std::wstring_view original(const Row& row) const { return {texts.data() + row.original, row.originalSize}; }
        std::wstring_view target(const Row& row) const { return {texts.data() + row.target, row.targetSize}; }
        // The original's fragment from its '#' on; empty when it has none.
        std::wstring_view fragment(const Row& row) const { return original(row).substr(row.fragment); }
    };

    // What a build's walking thread takes of a record beside its rows and
    // the part of its node the record gives alone: read from the record, or
    // from its summary.
    struct RecordFacts
    {
        LONG id = 0;
        LONG fileSize = 0;
        CStdStr key;  // the URI's
        CStdStr url;  // its absolute text
        CStdStr redirected;
        std::vector<std::pair<LONG, CStdStr>> brokenAnchors;  // the page's id, the label
        // Of a page of the site: its failed rules (rule and test ids; the
        // first false for a row without them), else whether a rule's scope
        // takes it.
        bool failedRules = false;
        std::vector<std::tuple<bool, CStdStr, CStdStr>> failed;
        bool ruleBound = false;

        // False for a record without a normalised URI.
        bool read(CDataCaddy& record, const CStartupParms2* settings);
        void write(CDynBinBuffer& bytes) const;
        void readFrom(CDynBinBuffer& bytes);
    };

    // same: a text that may hold the key's characters (see TextKeyMap::try_emplace).
    NodeEntry& entryFor(const CStdStr& key, const SharedText* same = nullptr);
    ReportNode& nodeFor(const CStdStr& key) { return resident(entryFor(key)); }
    // The node of the key held in memory (read from its entry if need be).
    ReportNode* find(const CStdStr& key);
    NodeEntry* findEntry(const CStdStr& key);
    // The node of a map entry: in memory, or read from the site map (the last
    // few read are kept).
    NodePtr nodeOf(const NodeEntry& entry);
    // The same with only the texts a row shows (see ReportNode::read_texts_from_buffer).
    NodePtr textsOf(const NodeEntry& entry);
    NodePtr cachedNode(const NodeEntry& entry, bool whole);
    void forget(const NodeEntry& entry);
    // The node as its entry holds it, read afresh (only its texts unless
    // whole); safe on several threads.
    ReportNode readStored(const NodeEntry& entry, bool whole = true) const;
    // The bytes of a node not held, from its entry or the spill file.
    bool readBytes(const Slot& slot, CDynBinBuffer& buffer) const;
    // The bytes of a node, held or not; on one of several threads, each with
    // nodes of its own (a held node's links are merged first).
    void nodeBytes(NodeEntry& entry, CDynBinBuffer& buffer) const;
    // The node of the map entry held in memory again (a change follows).
    ReportNode& resident(NodeEntry& entry);
    // The node of an entry not held: empty for a blank one, else read from
    // where it is kept. Safe on several threads.
    ReportNode heldAgain(const NodeEntry& entry) const;
    Summary summaryOf(const NodeEntry& entry) const;
    static void keepContainedOrder(Slot& slot, const ReportNode& node);
    // The slot's held node let go, its summary kept: the caller frees it.
    static std::unique_ptr<ReportNode> letGo(Slot& slot);
    // The held node of the entry to the spill file or to its entry (its bytes
    // made in buffer, which the caller keeps for the next), and let go: the
    // caller frees it. Null when its entry could not be written: it stays held.
    std::unique_ptr<ReportNode> setAside(NodeEntry& entry, bool toEntry, CDynBinBuffer& buffer);
    // The same for held nodes whose bytes are made; safe on several threads
    // for distinct nodes. gone, when given (one per node), takes the nodes
    // let go instead of freeing them.
    void setAside(std::span<NodeEntry* const> nodes, std::span<const CDynBinBuffer> buffers, bool toEntries,
                  std::span<std::unique_ptr<ReportNode>> gone = {});
    // A node set aside, held again and finished with what reached it since
    // (its inbound links among those of inbound, sorted by node), its bytes
    // into buffer; rows gets its problem rows (none filed when null). Safe on
    // several threads for distinct nodes.
    // stored: the thread's buffer for the node's stored bytes.
    void finishNode(NodeEntry& entry, const CInboundRuns::Batch& inbound, FiledRows* rows, CDynBinBuffer& buffer,
                    CDynBinBuffer& stored);
    // The contained targets of a node read from its bytes put back in the
    // order the build met them.
    static void orderContained(ReportNode& node, const Slot& slot);
    // A selection's or problem list's row: its node, column and defects.
    NodePtr nodeOf(const Selection::Entry& row);
    NodePtr nodeOf(const Row& row);
    // The node of a row with the texts its columns show, at least.
    NodePtr textsOf(const Selection::Entry& row);
    CStdStr column(const Selection::Entry& row, int id);
    static CStdStr column(const Selection::Entry& row, const ReportNode& texts, int id);
    DefectBits defects(const Selection::Entry& row) const;
    // The part of a record's node that the record gives alone, its outbound
    // links among it, made by a store's reader.
    struct RecordPart
    {
        ReportNode node;
        std::vector<std::pair<LONG, LONG>> contained;  // as PendingSize's
    };
    // The node built, null for a record without a normalised URI. A node
    // nothing was held of yet takes recordPart when it is given. Any other
    // node is given that part here.
    // record is null for a summarised one (read when the node needs it).
    NodeEntry* buildNode(CDataCaddy* record, const RecordFacts& facts, PendingSize* pending, const OutboundRows& links,
                         RecordPart* recordPart = nullptr);
    // The node's outbound links from its record's rows (ownId: the record's
    // id), with the shared text of each row's target in targets: a link is
    // broken when statusOf (the index status of the target's id, below 0
    // for none) is 0. contained, when given, gets the ids and counts of the
    // targets whose sizes add to the page's total. Touches nothing but its
    // arguments.
    using TargetStatusOf = std::function<LONG(LONG id)>;
    static void addOutbound(ReportNode& node, const OutboundRows& links, std::span<const SharedText> targets,
                            LONG ownId, const TargetStatusOf& statusOf, std::vector<std::pair<LONG, LONG>>* contained);
    void applyTotalSize(ReportNode& node, double total, LONG status, LONG location, LONG kind);
    LONG storeTotalSize(CDataCaddy& record);
    void addFailedRules(ReportNode& node, const RecordFacts& facts);
    void addInboundLocked(const CStdStr& targetKey, const wchar_t* sourceUrl, const wchar_t* fragment, LONG count,
                          LinkAttributes attributes);
    // The link and the node's counts; the columns of the counts are left to
    // writeInboundCounts (anchors: an anchored link was added).
    static void addInboundTo(ReportNode& node, const SharedText& source, const SharedText& fragment, LONG count,
                             LinkAttributes attributes);
    static void writeInboundCounts(ReportNode& node, bool anchors);
    LONG targetStatus(LONG id);
    // The shared text of a link's target (while the store is built, the one
    // last made for the target's id when the link names it alike).
    SharedText targetText(LONG id, std::wstring_view text);
    // source: the record's URL text (empty: made from its URI).
    void addInboundOf(const RecordFacts& record, const OutboundRows& links, SharedText source);
    void addMissingAnchor(NodeEntry& page, const CStdStr& label);
    void fileProblems(NodeEntry& entry);
    void file(std::size_t list, const ReportNode& node, std::size_t defectBit, std::optional<SharedText> info);
    // The problem rows of a node, by list; entry is the node's map entry
    // (null: the rows keep copies). Safe on several threads for distinct nodes.
    static Row makeRow(const ReportNode& node, const NodeEntry* entry, std::size_t defectBit,
                       std::optional<SharedText> info);
    static void fileAll(ReportNode& node, const NodeEntry* entry, FiledRows& rows);
    void addRows(FiledRows& rows);
    // The map entry holding this very node, if any.
    const NodeEntry* heldEntry(const ReportNode& node);
    void refreshSettings();

    Selection& selection(ClientId client);
    void startSelection(Selection& selection, LONG type);
    void appendNodes(Selection& selection, const ReportCriteria& criteria, bool withRuleBit);
    void appendProblems(Selection& selection, std::size_t list, const ReportCriteria& filter);
    bool filterRejects(const Selection::Entry& row, LONG filterColumn, const CStdStr& filterText, LONG flags);
    void sortRows(Selection& selection, LONG sortColumn, LONG flags);
    void pageRules(Selection& selection, const NodeEntry& entry, const ReportNode& node);
    const Selection::Entry* nextRow(ClientId client);
    void buildRow(const Selection::Entry& row, const ReportColumns& columns, std::vector<CStdStr>& out);

    std::recursive_mutex m_lock;
    CDataStore* m_pStore;
    CStartupParms2* m_pSettings = nullptr;
    NodeMap m_nodes;
    std::vector<std::deque<Row>> m_problems;  // deques: selections point into them
    // While buildFromStore runs: the index status, the node and the URL text
    // of each target id, each asked of the store or the text pool once.
    struct Target
    {
        NodeEntry* node = nullptr;
        LONG status = -1;
        std::uint32_t index = 0;  // the node's, read a link at a time without touching the node
        SharedText url;
    };
    // The targets by id, indexed directly (the ids of a store run from 1);
    // an id far beyond the store's count (a damaged record) is not kept.
    class TargetTable
    {
    public:
        explicit TargetTable(std::size_t records) : m_nLimit(records * 4 + 65536) {}
        // The largest id kept.
        std::size_t limit() const { return m_nLimit; }
        // Null for an id not kept; a deque grown at its end keeps the
        // targets handed out where they are.
        Target* find(LONG id)
        {
            if (id <= 0 || static_cast<std::size_t>(id) > m_nLimit)
                return nullptr;
            if (static_cast<std::size_t>(id) >= m_targets.size())
                m_targets.resize(static_cast<std::size_t>(id) + 1);
            return &m_targets[static_cast<std::size_t>(id)];
        }

    private:
        std::size_t m_nLimit;
        std::deque<Target> m_targets;
    };
    TargetTable* m_pTargets = nullptr;
    // While buildFromStore runs: what reaches a node after it was set aside
    // (inbound links, redirections to it, its missing anchors), by node.
    struct Deferred
    {
        explicit Deferred(std::size_t bound) : inbound(bound) {}

        std::vector<NodeEntry*> nodes;      // by index
        CInboundRuns inbound;               // by node index
        std::vector<SharedText> sources;    // URL texts of the linking records
        // Each source's place among the distinct texts of sources in their
        // order (equal texts one place), once every record is read: a node's
        // inbound links go in that order and need no sort of their texts.
        std::vector<std::uint32_t> sourceRanks;
        std::vector<std::pair<std::uint32_t, SharedText>> redirections;  // target, source URL
        std::vector<std::pair<std::uint32_t, CStdStr>> missingAnchors;   // page, label
        std::unordered_map<std::uint32_t, double> totalSizes;
    };
    Deferred* m_pDeferred = nullptr;
    // While buildFromStore reads the records: the nodes made, set aside on
    // a thread of their own (a node not blank may wait there: drain it
    // before the node is touched), then given back to their record's reader.
    using NodesGone = CGiveBack<std::unique_ptr<ReportNode>>;
    struct AsideNode
    {
        NodeEntry* entry;
        std::shared_ptr<NodesGone> back;
    };
    COrderedStage<AsideNode>* m_pAside = nullptr;
    std::size_t m_nInboundBound = std::size_t(4) << 20;
    std::unique_ptr<CSpillFile> m_pSpill;
    std::map<ClientId, Selection> m_selections;
    // Nodes last read from entries; a row's read holds only its texts.
    struct CachedNode
    {
        const NodeEntry* entry;
        NodePtr node;
        bool whole;
    };
    std::deque<CachedNode> m_cache;
};

// Allocates the report object of a store; null when that fails.
CVantrelReports* CreateVantrelReports(CDataStore* store);

}  // namespace vt_reports
