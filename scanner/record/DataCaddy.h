// CDataCaddy: the record the engine keeps for every resource of a scan. Its
// data fields are the named elements of a field tree ("caddy_v1"), whose
// names, order and texts are part of the site-map file and of the database
// export; its members hold what a tree cannot: the lock, URI objects, the
// content buffers and counters.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/kirvathreads.h"
#include "common/uri/UriUtils.h"
#include "common/webio/WebIO.h"
#include "common/xtree/XTree.h"
#include "scanner/AggregateData.h"
#include "scanner/record/LinkProperty.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CBcpRows;
class CBinaryFile;
struct SYSTEMTIME;

// The engine's own side of the record; the engine uses CDataCaddy directly.
class IAggregateDataInt : public IAggregateData
{
};

class CDataCaddy : public IAggregateDataInt
{
public:
    enum RequestType : LONG { kDoNotRequest = -1, kHead = 1, kGet = 2, kPost = 3 };
    // The URI analysis also gives 5 (a frame or internal link beyond the
    // level limit) and 6 (a contained resource beyond it); they have no names.
    enum OutboundType : LONG {
        kOutFrame = 0,
        kOutContained = 1,
        kOutInternal = 2,
        kOutExternal = 3,
        kOutContainedExternal = 4,
    };

    class CaddyBufferImpl : public IAggregateData::CaddyBuffer
    {
    public:
        explicit CaddyBufferImpl(IAggregateData* owner = nullptr) : m_pOwner(owner) {}
        // Copies every form deeply.
        CaddyBufferImpl(const CaddyBufferImpl& other);
        CaddyBufferImpl& operator=(const CaddyBufferImpl& other);
        CaddyBufferImpl(CaddyBufferImpl&&) noexcept = default;
        CaddyBufferImpl& operator=(CaddyBufferImpl&&) noexcept = default;
        ~CaddyBufferImpl() = default;

        IAggregateData* owner() override { return m_pOwner; }
        LONG kind() override { return m_nKind; }
        CDynBinBuffer* content(LONG form) override;
        void clear(const CDynBinBuffer& content) override;

        // False when the text form (kWideForm) certainly lacks the ASCII word
        // (given in lower case) in any case; found without making that form.
        bool textMayHold(std::string_view lowerWord);
        // Decoded once for all the readers of the page's text, without
        // making the UTF-16 form, which only readers of its bytes need.
        const std::wstring& text() override;
        std::string_view textUtf8() override;
        void setKind(LONG kind)
        {
            m_nKind = kind;
            m_charset.reset();
        }
        // Capacity of the raw form (0 when none was made), for memory estimates.
        DWORD rawCapacity() const;

    private:
        CDynBinBuffer& rawForm();
        // The form names a new element at the end of the forms array.
        CDynBinBuffer& appendForm(LONG form, std::unique_ptr<CDynBinBuffer> buffer);
        // Whether the raw bytes are UTF-16 text, which then is the text form itself.
        static bool isUnicode(const CDynBinBuffer& raw);
        std::wstring makeText();
        // Whether the raw bytes are the text's UTF-8 form, found without making the text.
        bool rawIsText();
        // The code pages of the charset an HTML page declares, when the table
        // knows it: looked up once for the text forms and textMayHold.
        struct DeclaredCharset
        {
            bool known = false;
            int codePage = 0;
            int familyCodePage = 0;
        };
        const DeclaredCharset& declaredCharset();
        // The declared charset's decoding when known, else the ANSI page.
        std::wstring decodeNarrow(CDynBinBuffer& raw);

        IAggregateData* m_pOwner;
        LONG m_nKind = 0;
        // In the order they were made; held by pointer so that a form handed
        // out stays where it is while later forms are made.
        std::vector<std::unique_ptr<CDynBinBuffer>> m_forms;
        std::map<LONG, std::size_t> m_index;  // form number to position; forms may share one
        std::optional<std::wstring> m_text;  // made by text(), dropped with the forms
        std::optional<bool> m_rawIsText;  // found by rawIsText(), dropped with the forms
        std::optional<DeclaredCharset> m_charset;  // dropped with the forms and by setKind
    };

    CDataCaddy();
    explicit CDataCaddy(const LinkProperty& link);
    // The copy has no referrer, no cookie classes and no outbound index.
    CDataCaddy(const CDataCaddy& other);
    CDataCaddy& operator=(const CDataCaddy& other);
    ~CDataCaddy() override;

    // Exchanges field tree, buffers, resource URI and request count; referrer
    // and cookie classes stay. The outbound indexes of both records are
    // dropped (they name rows of the trees that moved) and rebuilt from the
    // rows when next needed. Never swap the same two records in opposite
    // directions on two threads at once.
    void swap(CDataCaddy& other);
    void reset();
    void resetFromLink(const LinkProperty& link);
    // As resetFromLink, with `blank` a record reset before: its fresh tree and
    // buffers are swapped in and this record's old ones go to `blank`, whose
    // owner resets it again (the costly part) when and where it suits.
    void resetFromLink(const LinkProperty& link, CDataCaddy& blank);
    // The same with the link's URI object taken over instead of cloned;
    // without `withReferrer` the record keeps no referrer, which only a
    // request sends (for a record that is not fetched).
    void resetFromLink(LinkProperty&& link, CDataCaddy& blank, bool withReferrer = true);
    void buildTree();

    void lock(const char* sourceFile, int line);
    void unlock();
    bool tryLock();
    CXTree& getTree() { return m_tree; }
    DWORD getRequestCount() const { return m_nRequestCount; }
    CUri* getReferrerUri() const { return m_pReferrer.get(); }
    const std::bitset<4>& cookieClasses() const { return m_cookieClasses; }

    // Content buffers: 0 is the fetched content, further ones what parsers made.
    bool getBuffer(LONG index, IAggregateData::CaddyBuffer*& buffer);
    CDynBinBuffer* getContent();
    void resetContent(const CDynBinBuffer& content);
    void setKind(LONG kind);
    void addBuffer(IAggregateData::CaddyBuffer& buffer);
    void resetBuffers();
    LONG getBufferCount() const { return static_cast<LONG>(m_buffers.size()); }

    // The bytes a record takes in memory: its tree, its URI objects and the
    // capacities of its raw contents.
    std::size_t getMemorySize() const;

    // Single fields by name.
    LONG getResourceId();
    void setResourceId(LONG id);
    LONG getParent();
    int getRequestType();
    void setRequestType(int type);
    int getRedirectionCount();
    int getStatus();
    void setStatus(int status);
    int getLocation();
    LONG getLevelFound();
    void setLevelFound(LONG level);
    LONG getFileSize();
    void setFileSize(ULONG size);
    CStdStr getMd5();
    void setMd5(const CStdStr& md5);
    CStdStr getRedirectedTo();
    CStdStr getResponseHeader();
    void setContentLocation(const CStdStr& location);
    void setDuplicate(LONG id);
    void setPolicy(int policyId, const CStdStr& policyName, int prfId);
    bool hasPolicy();
    void setRobotExclude(bool excluded);
    void setWebServiceResult(const CStdStr& result);
    void setLastModified(std::int64_t seconds);
    bool hasTitle();
    bool hasFormContent();
    bool hasFrameContent();
    bool hasCssContent();
    bool hasXmlContent();
    bool hasXslContent();
    bool hasVbscriptContent();
    bool hasJavascriptContent();
    bool hasActivexContent();
    bool hasJavaContent();
    bool hasFlashContent();
    bool hasPwdprotcContent();
    bool hasForbidaccContent();
    bool hasBrokenLinks();
    LONG getErrorCount();
    LONG getMissingAltCount();
    LONG getFailedRuleCount();

    // Anchors and requests.
    // True when this is the record's first broken anchor.
    bool addBrokenAnchor(LONG pageId, const CStdStr& label);
    bool isBrokenAnchor(CStdStr& fragment);
    void addRemoteRequest(LONG requestType, LONG httpReturnCode, LONG errorCode, const CStdStr& errorText,
                          const WebTimeStamp& requestStart, const WebTimeStamp& requestEnd, const WebTimeStamp& readStart,
                          const WebTimeStamp& readEnd);
    // One local file read: its request row, then the file's attributes, times and size.
    struct LocalRequest
    {
        LONG m_nRequestType = 0;
        LONG m_nReturnCode = 0;
        LONG m_nErrorCode = 0;
        CStdStr m_strError;
        WebTimeStamp m_requestStart;
        WebTimeStamp m_requestEnd;
        WebTimeStamp m_readStart;
        WebTimeStamp m_readEnd;
    };
    void addLocalRequest(const LocalRequest& request, ULONG attributes, std::int64_t created,
                         std::int64_t lastModified, std::int64_t fileSize);
    // A database date text with milliseconds; empty for time 0.
    static CStdStr timebToString(const WebTimeStamp& time);
    // The next request method after a failed request; false when none is left.
    bool nextRequestType();

    // Kept page bodies, in gz files of the engine's own folder.
    void dropKeptBuffer();
    LONG decideKeepBuffer();
    // The folder the kept bodies go to (ends with '/').
    static CStdStr keptBodyFolder();

    // A linked resource got its id: the page's rows that named it by key take it.
    void resolveReferences(const CStdStr& key, LONG resourceId, const CStdStr& fragment);
    struct Reference
    {
        std::wstring_view key;
        LONG resourceId;
        std::wstring_view fragment;
    };
    // As many calls of the above, one after the other: the page's fields are
    // looked up once for all of them.
    void resolveReferences(std::span<const Reference> references);
    // What the worker that collected a page's links knows of them before it
    // hands the page over, made while the rows are at hand: the links of one
    // key form a group led by its first link, and each group names the rows
    // its target's id goes into, so that the master only fills the ids in.
    struct RowTargets
    {
        struct Row
        {
            std::uint32_t position;  // among the rows sorted by hash
            bool matchesFragment;    // a fragment of the group's links (or none) selects the row
            CXTreeNode* outId;       // the row's "out_resource_id"
        };
        std::vector<std::uint32_t> leader;  // by link: its group's first link
        std::vector<std::uint32_t> begin;   // by link (a leader's): its group's rows in `rows`
        std::vector<std::uint32_t> end;
        std::vector<Row> rows;
        std::size_t indexed = 0;  // the rows sorted by hash when made
        void clear();
    };
    // Made for the links collectOutboundLinks gave; none (an empty leader)
    // when a link's key could name a row that took an id already.
    void prepareRowTargets(const std::vector<LinkProperty>& links, RowTargets& targets);
    // True when `targets` were made for `links` links of the rows as they
    // stand and nothing besides the rows takes a part in resolveReferences
    // (no redirection, no kept body).
    bool fitsRowTargets(const RowTargets& targets, std::size_t links);
    struct RowFill
    {
        std::uint32_t leader;
        LONG resourceId;
        bool everyRow;  // every row of the key, as a reference without a fragment
    };
    // As resolveReferences of each group's links, each with its fragment
    // (or every row): the rows are not searched, nor their texts compared.
    void fillRowTargets(const RowTargets& targets, std::span<const RowFill> fills);
    bool toLinkProperty(LinkProperty& link);
    void mapInternetLink(CUri*& uri);
    CStdStr getXmlDump(const CStdStr& heading);

    // Outbound links.
    void addOutbound(const LinkProperty& link);
    void collectOutboundLinks(std::vector<LinkProperty>& links);

    // The stored and database forms.
    bool loadBinary(const void* bytes, std::size_t size);
    // A record read for a walk with its outbound rows apart from its tree
    // (the list element stays, childless): the rows, or null for a whole
    // record. Such a record must never be written; every load makes it whole.
    void setRowsApart(const CXTreeBinaryRows* rows) { m_pRowsApart = rows; }
    const CXTreeBinaryRows* rowsApart() const { return m_pRowsApart; }
    bool readXTree();
    void getPropertiesBCP(CBinaryFile& file, LONG scanId, LONG resourceId);
    void getMetaDataBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter);
    void getOutLinksBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter);
    void getBrokenAnchorsBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter);
    void getAnchorsBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter);
    void getMissingAltBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter);
    void getRequestsBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter);
    void getFailedSentrelsBCP(CBinaryFile& file, LONG resourceId, LONG scanId);
    void getSetCookiesBCP(CBinaryFile& file, LONG resourceId, LONG& rowCounter);
    // This record's rows of a registered plug-in subtable, cut to the table's
    // column widths; throws for a table that is not registered.
    void getRegisteredSubtableBCP(CBinaryFile& file, const CStdStr& table, LONG resourceId, LONG& rowCounter,
                                  LONG scanId);
    // One row of a plug-in subtable under its definition (the "column"
    // children of its "columns").
    static void writeSubtableRows(CXTreeNode& definition, CXTreeNode& row, CBinaryFile& file, LONG resourceId,
                                  LONG& rowCounter, LONG scanId);
    // The same writers into rows of their own, numbered as they are written
    // to the file (CBcpRows::writeTo): several records may be turned into
    // rows at once.
    void getPropertiesBCP(CBcpRows& rows, LONG scanId, LONG resourceId);
    void getMetaDataBCP(CBcpRows& rows, LONG resourceId);
    void getOutLinksBCP(CBcpRows& rows, LONG resourceId);
    void getBrokenAnchorsBCP(CBcpRows& rows, LONG resourceId);
    void getAnchorsBCP(CBcpRows& rows, LONG resourceId);
    void getMissingAltBCP(CBcpRows& rows, LONG resourceId);
    void getRequestsBCP(CBcpRows& rows, LONG resourceId);
    void getFailedSentrelsBCP(CBcpRows& rows, LONG resourceId, LONG scanId);
    void getSetCookiesBCP(CBcpRows& rows, LONG resourceId);
    void getRegisteredSubtableBCP(CBcpRows& rows, const CStdStr& table, LONG resourceId, LONG scanId);
    static void writeSubtableRows(CXTreeNode& definition, CXTreeNode& row, CBcpRows& rows, LONG resourceId,
                                  LONG scanId);
    void renumberIds(LONG offset);

    // The current scan's settings and the process's crash state, set once
    // when a scan starts, before any worker runs.
    static void setStartupParameters(CStartupParms2* parameters);
    static CStartupParms2* currentStartupParameters();
    static void setCrashState(CrashState* state);
    // The settings of the store that holds this record, once that store has
    // read its own from its site map (the pointer the store keeps is null
    // until then): a record of a second store (a site comparison's) must
    // neither read the scan's nor leave its own to the scan's records. It
    // stays with the record object through swaps; copies take it.
    void setStoreSettings(CStartupParms2* const* settings) { m_ppStoreSettings = settings; }
    // What a stored record's URI is made from when it is read back, and the
    // URI so made (the end of a scan makes a record's again from a summary).
    struct UriFields
    {
        CStdStr original;
        CStdStr uri;
        ULONG cookieRequest = 0, cookieSet = 0, cookieOut = 0;
        int location = 0;
    };
    UriFields uriFields();
    static std::unique_ptr<CUri> UriOf(const UriFields& fields, bool caseSensitive, const CStartupParms2* parameters);
    // This record's settings: its store's, else the scan's.
    CStartupParms2* settings() const
    {
        CStartupParms2* own = m_ppStoreSettings ? *m_ppStoreSettings : nullptr;
        return own ? own : currentStartupParameters();
    }

    // Plug-in subtables: the process-wide registry of their definitions.
    // Throws on a definition that conflicts with a registered one.
    static bool defineSubtable(const CXTree& definitions);
    static void indexSubtables(std::map<CStdStr, CXTreeNode*>& index);
    // The registered definition of a table and this record's rows of it that
    // the export writes: the first row only for a single-row table. Throws
    // for a table that is not registered.
    CXTreeNode* registeredSubtableRows(const CStdStr& table, std::vector<CXTreeNode*>& rows);

    // Cookies the response set, and the privacy class they and the
    // response's compact policy give.
    void insertCookie(const CStdStr& name, const CStdStr& path, const CStdStr& domain, bool persistent,
                      bool thirdParty, const CStdStr& value, const SYSTEMTIME& expiry);
    void setHeaders(const wchar_t* requestHeaders, const wchar_t* responseHeaders);
    void updatePrivacyLevel();

    // IAggregateData.
    LONG getKind() override;
    CUri* getUri() override { return m_pUri.get(); }
    bool getField(const CStdStr& name, void* value, LONG type) override;
    LONG resolveLinkAndInsert(CStdStr& link, const CStdStr& base, bool redirect, LONG height, LONG width, LONG mode,
                              const CStdStr* method, const wchar_t* tag, const wchar_t* plugin) override;
    void addProcessingError(const CStdStr& pluginGuid, const CStdStr& pluginName, LONG severity,
                            const CStdStr& message) override;
    void addSubtableRow(const CXTree& row) override;
    void addSubtableRows(const CXTree& rows) override;
    void setTitle(const CStdStr& title) override;
    void setBackground(const CStdStr& background) override;
    void addMetaTag(const CStdStr& name, const CStdStr& content) override;
    void addAnchor(CStdStr& name) override;
    void insertLink(CUri* uri, LONG height, LONG width, LONG mode, const CStdStr* method, const wchar_t* tag,
                    const wchar_t* plugin) override;
    void setBaseHref(const CStdStr& baseHref, bool bad) override;
    void setRedirectedTo(const CStdStr& location) override;
    void setImageHeight(ULONG height) override;
    void setImageWidth(ULONG width) override;
    void setImageComponents(ULONG components) override;
    void setImagePrecision(ULONG precision) override;
    void setImageBitDepth(ULONG bitDepth) override;
    void markProcessingFailed() override;
    void setHasFormContent() override;
    void setHasFrameContent() override;
    void setHasVbscriptContent() override;
    void setHasJavascriptContent() override;
    void setHasActivexContent() override;
    void setHasCssContent() override;
    void setHasXmlContent() override;
    void setHasXslContent() override;
    void setHasJavaContent() override;
    void setHasFlashContent() override;
    void setHasPwdprotcContent() override;
    void setHasForbidaccContent() override;
    void setField(const CStdStr& name, const void* value, LONG type) override;
    void addMissingAlt(const CStdStr& uri) override;
    void keepBuffer(LONG mode, CDynBinBuffer& content) override;
    void setKeepBuffer(LONG mode) override;
    bool isCaseSensitive() override;
    CStdStr getSiteRoot() override;
    bool isWebScan() override;
    bool isLocalScan() override;
    BYTE getParseOption() override;
    void getSelectName(CStdStr& name) override;
    void getSelectOnChange(CStdStr& onChange) override;
    CStartupParms2* getStartupParameters() override;
    void addFailedRule(const CFailedSentrel& rule) override;
    bool hasBadBaseHref() override;
    CrashState* getCrashState() override;
    void setHasBrokenLinks() override;
    void setCookieType(LONG cookieClass) override;
    bool hasCookieType(LONG cookieClass) override;

private:
    // The single field of that name; throws when the tree has none.
    CXTreeNode& field(const wchar_t* name) { return *m_tree.getElement(name); }
    CXTreeNode& field(const CXTreeName& name) { return *m_tree.getElement(name); }
    void setFlag(const wchar_t* name) { field(name).setBool(true); }
    // Looking a buffer up creates an empty one when the index has none.
    CaddyBufferImpl& bufferAt(LONG index) { return m_buffers[index]; }
    // `uri` becomes the record's URI: the link's own or a clone of it.
    void setFromLink(const LinkProperty& link, std::unique_ptr<CUri> uri, bool parentLast, bool withReferrer = true);
    // The blank record's tree and buffers in place of this record's.
    void takeBlank(CDataCaddy& blank);
    // The list element's row of that name with this text, or null.
    CXTreeNode* findRow(const wchar_t* list, const wchar_t* row, const CStdStr& text);
    // The texts of one list's rows ("anchors", "missing_alt"), so that a page
    // adds each text once without a search of the list. They name rows of the
    // tree: dropped with the tree, and read again from the list when it is not
    // the one indexed or has gained rows elsewhere.
    struct ListTexts
    {
        const CXTreeNode* list = nullptr;
        const CXTreeNode* last = nullptr;  // the list's last row when last seen
        std::unordered_set<std::wstring> texts;
        void clear()
        {
            list = last = nullptr;
            texts.clear();
        }
        void swap(ListTexts& other)
        {
            std::swap(list, other.list);
            std::swap(last, other.last);
            texts.swap(other.texts);
        }
    };
    ListTexts m_anchorTexts;
    ListTexts m_missingAltTexts;
    // Adds the row to the list unless a row of that name holds the text already.
    void addRowOnce(ListTexts& index, const wchar_t* list, const wchar_t* row, const CStdStr& text);
    void appendRequestRow(LONG requestType, LONG httpReturnCode, LONG errorCode, const CStdStr& errorText,
                          const WebTimeStamp& requestStart, const WebTimeStamp& requestEnd, const WebTimeStamp& readStart,
                          const WebTimeStamp& readEnd);
    // Deletes the kept body named by "gzip_file" (only a regular file of the
    // kept-body folder) and empties the field.
    void deleteKeptFile();
    // Rebuilt from the rows when a reload left it empty.
    void ensureOutboundIndex();
    // A link text met before on the page, whose row it counts on when met
    // again: without being resolved, parsed and analysed once more.
    struct RepeatedLink
    {
        const CXTreeNode* original = nullptr;  // the row's "o_uri": the text as met
        CXTreeNode* countOf = nullptr;         // null: no row
        bool external = false;
        bool anchored = false;
    };
    // The texts of a link's row that the row takes over: the target's key
    // (m_strOutUri), the element and the parser.
    struct RowTexts
    {
        CStdStr outUri;
        CStdStr tag;
        CStdStr plugin;
    };
    // The row of a link found on the page whose address is referrer: the
    // new row the link made, countOf null when it counted on an earlier one.
    RepeatedLink addOutbound(const LinkProperty& link, const CStdStr& referrer, RowTexts texts);
    // insertLink's work; the row the link made (countOf null: none).
    RepeatedLink insertLinkRow(CUri* uri, LONG height, LONG width, LONG mode, const CStdStr* method, const wchar_t* tag,
                              const wchar_t* plugin);
    // The link text (of that hash) counted on the row it made when met
    // before on the page against this base; false when it must go the whole
    // way. Whether it is contained changes nothing it counts.
    bool countRepeatedLink(const CStdStr& link, std::size_t hash, const CStdStr& base);
    // A link text not met before whose resolved target is that of an earlier
    // link of the page (against the same base, with the same element kind and
    // method) is counted on that link's row without a URI object of its own.
    bool countRepeatedTarget(std::wstring_view target, std::size_t hash, bool contained, LONG requestType);
    // Its elements below the list; countOf gets its "count_of" element, the
    // "o_uri" element is returned.
    const CXTreeNode* addOutboundRow(const LinkProperty& link, const CStdStr& referrer, RowTexts texts,
                                     CXTreeNode& links, CXTreeNode*& countOf);
    // The list writers' shared loop: one line per row of the list.
    void getSubTableBCP(CBcpRows& rows, const wchar_t* list, const wchar_t* table, const wchar_t* missingText,
                        const wchar_t* fieldCountText, LONG resourceId);
    void readXTreeWalk();
    static void registerBuiltinSubtables();
    // The compact policy of the response headers; false when there is none.
    bool findCompactPolicy(CStdStr& policy);

    TCriticalSection m_lock;
    CStartupParms2* const* m_ppStoreSettings = nullptr;
    CXTree m_tree;
    const CXTreeBinaryRows* m_pRowsApart = nullptr;
    std::map<LONG, CaddyBufferImpl> m_buffers;
    DWORD m_nRequestCount = 0;
    std::unique_ptr<CUri> m_pUri;
    std::unique_ptr<CUri> m_pReferrer;
    std::bitset<4> m_cookieClasses;  // first or third party, each session or persistent
    // A link's key and fragment, kept as one text (the key's length tells
    // them apart). Their hash is made once: the table's bucket upkeep on
    // every insert and its rehashing read it instead of hashing the texts
    // again. A probe of views finds a row without copying the texts.
    struct OutboundKeyView
    {
        OutboundKeyView(std::wstring_view keyText, std::wstring_view fragmentText);
        std::wstring_view key;
        std::wstring_view fragment;
        std::size_t hash;
    };
    struct OutboundKey
    {
        explicit OutboundKey(const OutboundKeyView& view);
        std::wstring text;
        std::size_t keyLength;
        std::size_t hash;
    };
    struct OutboundKeyHash
    {
        using is_transparent = void;
        std::size_t operator()(const OutboundKey& key) const noexcept { return key.hash; }
        std::size_t operator()(const OutboundKeyView& key) const noexcept { return key.hash; }
    };
    struct OutboundKeyEqual
    {
        using is_transparent = void;
        bool operator()(const OutboundKey& a, const OutboundKey& b) const
        {
            return a.hash == b.hash && a.keyLength == b.keyLength && a.text == b.text;
        }
        bool operator()(const OutboundKeyView& a, const OutboundKey& b) const
        {
            const std::wstring_view text(b.text);
            return a.hash == b.hash && a.key.size() == b.keyLength && text.substr(0, b.keyLength) == a.key &&
                   text.substr(b.keyLength) == a.fragment;
        }
        bool operator()(const OutboundKey& a, const OutboundKeyView& b) const { return (*this)(b, a); }
    };
    // Each outbound link's "count_of" element by the link's key and fragment,
    // and the texts met on the page by their hash, for the base they were
    // resolved against. They name rows of the tree: they go together.
    struct OutboundIndex
    {
        struct RepeatSlot
        {
            std::size_t hash = 0;
            RepeatedLink link;  // countOf null: a free slot
        };
        std::unordered_map<OutboundKey, CXTreeNode*, OutboundKeyHash, OutboundKeyEqual> rows;
        // Open-addressed: a power of two in size, at most half full, so that
        // a page's texts are kept and found without an allocation each.
        std::vector<RepeatSlot> repeats;
        std::size_t repeatCount = 0;
        CStdStr repeatBase;
        // The resolved targets of the rows the page's links made, by hash:
        // their texts one after the other in targetTexts, so that keeping
        // one allocates nothing most of the time. Open-addressed as repeats
        // (slot: index in targets plus one, 0 free).
        struct TargetRepeat
        {
            std::size_t hash = 0;
            std::size_t offset = 0;
            std::size_t length = 0;
            bool contained = false;
            LONG requestType = 0;
            RepeatedLink link;
        };
        std::vector<TargetRepeat> targets;
        std::vector<std::uint32_t> targetSlots;
        CStdStr targetTexts;
        const TargetRepeat* findTarget(std::wstring_view target, std::size_t hash, bool contained,
                                       LONG requestType) const;
        void addTarget(std::wstring_view target, std::size_t hash, bool contained, LONG requestType,
                       const RepeatedLink& link);
        bool empty() const { return rows.empty(); }
        void clear();
        void clearRepeats();
        void swap(OutboundIndex& other);
        // The slot of that hash, or the free slot where it would go.
        RepeatSlot& repeatSlot(std::size_t hash);
        void addRepeat(std::size_t hash, const RepeatedLink& link);
    };
    OutboundIndex m_outboundIndex;
    // The "link_property" rows by the hash of their "out_resource_id" text,
    // for resolveReferences: sorted by hash, the rows' texts compared where
    // they stand. Built on first use, dropped when the rows change. A row
    // that takes an id leaves its place empty and joins m_resolvedRows.
    struct RowByText
    {
        std::size_t hash;
        CXTreeNode* row;
    };
    std::vector<RowByText> m_rowsByOutId;
    std::vector<RowByText> m_resolvedRows;
    std::size_t m_nUnresolvedRows = 0;  // rows whose "out_resource_id" still holds a key
    bool m_bRowsByOutIdValid = false;
    void indexRowsByOutId();
    // The URI object of each "link_property" row in row order, kept from the
    // link that made the row (null: none kept), so that the links a page
    // hands on are not parsed again from the rows' texts. Goes with the tree.
    std::vector<std::unique_ptr<CUri>> m_rowUris;
    // The base the page's links were last resolved against, split.
    uriUtils::CBaseSplit m_baseSplit;
    // The text the last link resolved to: its room serves the page's next links.
    CStdStr m_resolvedLink;
    CStdStr m_repeatTarget;  // the resolved target of the link under way, with its text's fragment
};

// True when the text is a resource id (all decimal digits); a link row's
// "out_resource_id" holds either an id or its target's normalised key.
inline bool IsResourceIdText(std::wstring_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Text forms for traces: "scanner::" and the kind's name (empty for kinds
// without one), "CDataCaddy::" and the name of a request or outbound type.
CStdStr ResourceKindText(LONG kind);
CStdStr RequestTypeText(LONG type);
CStdStr OutboundTypeText(LONG type);
