// CDataCaddy: the record the engine keeps for every resource of a scan. Its
// data fields are the named elements of a field tree ("caddy_v1"), whose
// names, order and texts are part of the site-map file and of the database
// export; its members hold what a tree cannot: the lock, URI objects, the
// content buffers and counters.
#pragma once

#include "common/crypt/MD5.h"
#include "common/runtime/kirvathreads.h"
#include "common/xtree/XTree.h"
#include "scanner/AggregateData.h"
#include "scanner/record/LinkProperty.h"

#include <bitset>
#include <map>
#include <memory>
#include <vector>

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

        void setKind(LONG kind) { m_nKind = kind; }
        // Capacity of the raw form (0 when none was made), for memory estimates.
        DWORD rawCapacity() const;

    private:
        CDynBinBuffer& rawForm();
        // The form names a new element at the end of the forms array.
        CDynBinBuffer& appendForm(LONG form, std::unique_ptr<CDynBinBuffer> buffer);

        IAggregateData* m_pOwner;
        LONG m_nKind = 0;
        // In the order they were made; held by pointer so that a form handed
        // out stays where it is while later forms are made.
        std::vector<std::unique_ptr<CDynBinBuffer>> m_forms;
        std::map<LONG, std::size_t> m_index;  // form number to position; forms may share one
    };

    CDataCaddy();
    explicit CDataCaddy(const LinkProperty& link);
    // The copy has no referrer, no cookie classes and no outbound index.
    CDataCaddy(const CDataCaddy& other);
    CDataCaddy& operator=(const CDataCaddy& other);
    ~CDataCaddy() override;

    // Exchanges field tree, buffers, resource URI and request count; referrer,
    // cookie classes and outbound index stay. Never swap the same two records
    // in opposite directions on two threads at once.
    void swap(CDataCaddy& other);
    void reset();
    void resetFromLink(const LinkProperty& link);
    void buildTree();

    void lock(const char* sourceFile, int line);
    void unlock();
    bool tryLock();
    CXTree& getTree() { return m_tree; }
    DWORD getRequestCount() const { return m_nRequestCount; }
    CUri* getReferrerUri() const { return m_pReferrer.get(); }
    // One outbound link: the digests of its key and of its fragment (zero
    // without one) and its "count_of" element.
    struct OutboundEntry
    {
        MD5Digest m_key;
        MD5Digest m_fragment;
        CXTreeNode* m_pCountOf = nullptr;
    };
    using OutboundIndex = std::multimap<MD5Digest, OutboundEntry>;
    const OutboundIndex& outboundIndex() const { return m_outboundIndex; }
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

    // The current scan's settings and the process's crash state, set once
    // when a scan starts, before any worker runs.
    static void setStartupParameters(CStartupParms2* parameters);
    static CStartupParms2* currentStartupParameters();
    static void setCrashState(CrashState* state);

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
    void setFlag(const wchar_t* name) { field(name).setBool(true); }
    // Looking a buffer up creates an empty one when the index has none.
    CaddyBufferImpl& bufferAt(LONG index) { return m_buffers[index]; }
    void setFromLink(const LinkProperty& link, bool parentLast);
    // The list element's row of that name with this text, or null.
    CXTreeNode* findRow(const wchar_t* list, const wchar_t* row, const CStdStr& text);
    static void registerBuiltinSubtables();
    // The compact policy of the response headers; false when there is none.
    bool findCompactPolicy(CStdStr& policy);

    TCriticalSection m_lock;
    CXTree m_tree;
    std::map<LONG, CaddyBufferImpl> m_buffers;
    DWORD m_nRequestCount = 0;
    std::unique_ptr<CUri> m_pUri;
    std::unique_ptr<CUri> m_pReferrer;
    std::bitset<4> m_cookieClasses;  // first or third party, each session or persistent
    OutboundIndex m_outboundIndex;  // by the digest of the link's key
};

// Text forms for traces: "scanner::" and the kind's name (empty for kinds
// without one), "CDataCaddy::" and the name of a request or outbound type.
CStdStr ResourceKindText(LONG kind);
CStdStr RequestTypeText(LONG type);
CStdStr OutboundTypeText(LONG type);
