// Construction, reset, copy and swap of a record, its field tree and the
// operations plug-ins call through IAggregateData.
#include "scanner/record/DataCaddy.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/util/TextUtils.h"
#include "platform/core/TextConv.h"
#include "sentrels/Sentrel.h"

#include <iterator>
#include <span>
#include <stdexcept>

namespace {

constexpr const char* kSource = "DataCaddy.cpp";

CStartupParms2* g_startupParameters = nullptr;
CrashState* g_crashState = nullptr;

constexpr std::size_t kShortUriUnits = 260;
constexpr DWORD kLinkTraceCategory = 1u << 23;

struct TemplateField
{
    const wchar_t* name;
    const wchar_t* text;  // null: no initial text
};

// Children of "caddy_v1" before "properties".
constexpr TemplateField kHeadFields[] = {
    {L"keep_buffer", L"0"}, {L"resource_id", L"0"}, {L"web_service_res", L""},
    {L"has_broken_links", L"0"}, {L"is_orphan", L"0"},
};

// "location" of a record whose link's outbound type says nothing of it.
constexpr LONG kLocationUnclassified = 4;

// Children of "properties": the column order of the ResourceProperties row.
// "request_type", "kind", "status" and "location" start as the decimal texts
// of GET, 0, 2 and unclassified, made with the elements.
static_assert(CDataCaddy::kGet == 2 && kLocationUnclassified == 4);
constexpr TemplateField kProperties[] = {
    {L"md5", nullptr},
    {L"request_type", L"2"},
    {L"kind", L"0"},
    {L"status", L"2"},
    {L"location", L"4"},
    {L"level_found", L"0"},
    {L"robot_exclude", nullptr},
    {L"throughHttp", nullptr},
    {L"redirection_count", nullptr},
    {L"attributes", nullptr},
    {L"i_width", nullptr},
    {L"i_height", nullptr},
    {L"i_components", nullptr},
    {L"i_precision", nullptr},
    {L"i_bit_depth", nullptr},
    {L"policy_class", nullptr},
    {L"has_form_content", L"0"},
    {L"has_frame_content", L"0"},
    {L"has_vbscript_content", L"0"},
    {L"has_javascript_content", L"0"},
    {L"has_activex_content", L"0"},
    {L"has_java_content", L"0"},
    {L"has_flash_content", L"0"},
    {L"has_pwdprotc_content", L"0"},
    {L"has_forbidacc_content", L"0"},
    {L"has_css_content", L"0"},
    {L"has_xml_content", L"0"},
    {L"has_xsl_content", L"0"},
    {L"has_bad_base_href", L"0"},
    {L"has_invalid_uri", L"0"},
    {L"request_time", nullptr},
    {L"last_modified", nullptr},
    {L"created", nullptr},
    {L"file_size", nullptr},
    {L"parent", L"0"},
    {L"duplicate", L"0"},
    {L"policy_id", nullptr},
    {L"policy_name", nullptr},
    {L"prf_id", nullptr},
    {L"title", nullptr},
    {L"background", nullptr},
    {L"redirected_to", nullptr},
    {L"content_location", nullptr},
    {L"base_href", nullptr},
    {L"gzip_file", nullptr},
    {L"short_uri", nullptr},
    {L"uri", nullptr},
    {L"o_uri", nullptr},
    {L"request_header", nullptr},
    {L"response_header", nullptr},
};

// The lists after "properties".
constexpr const wchar_t* kLists[] = {
    L"requests",    L"meta_tags",   L"anchors",         L"outbound_links", L"br_anchors",
    L"missing_alt", L"failed_Sentrels", L"SetCookies", L"subtables",
};

// "location" from the outbound type of the link that made the record.
LONG LocationOf(LONG outboundType)
{
    switch (outboundType) {
    case 0:
    case 1:
    case 2:
        return 0;
    case 3:
        return 1;
    case 4:
        return 2;
    case 5:
    case 6:
        return 3;
    default:
        return kLocationUnclassified;
    }
}

std::unique_ptr<CUri> CloneOf(const CUri* uri) { return uri ? uri->clone() : nullptr; }

// A fresh record's elements below "caddy_v1" with their shared names, made
// once: resetting a record for every page copies, hashes and frees no names.
struct SharedField
{
    const CXTreeName* name;
    const wchar_t* text;
    std::vector<SharedField> children;
};

std::vector<SharedField> SharedFieldsOf(std::span<const TemplateField> fields)
{
    std::vector<SharedField> shared;
    for (const TemplateField& field : fields)
        shared.push_back({&XTreeProgramName(field.name), field.text ? field.text : L"", {}});
    return shared;
}

const std::vector<SharedField>& CaddyFields()
{
    static const std::vector<SharedField> fields = [] {
        std::vector<SharedField> made = SharedFieldsOf(kHeadFields);
        made.push_back({&XTreeProgramName(L"properties"), L"", SharedFieldsOf(kProperties)});
        for (const wchar_t* list : kLists)
            made.push_back({&XTreeProgramName(list), L"", {}});
        return made;
    }();
    return fields;
}

// The fields a record takes from the link that made it, looked up by their
// shared names: no hash worked out or text compared a field.
struct LinkFieldNames
{
    const CXTreeName& location = XTreeProgramName(L"location");
    const CXTreeName& levelFound = XTreeProgramName(L"level_found");
    const CXTreeName& redirectionCount = XTreeProgramName(L"redirection_count");
    const CXTreeName& requestType = XTreeProgramName(L"request_type");
    const CXTreeName& kind = XTreeProgramName(L"kind");
    const CXTreeName& parent = XTreeProgramName(L"parent");
    const CXTreeName& isOrphan = XTreeProgramName(L"is_orphan");
    const CXTreeName& hasInvalidUri = XTreeProgramName(L"has_invalid_uri");
    const CXTreeName& uri = XTreeProgramName(L"uri");
    const CXTreeName& originalUri = XTreeProgramName(L"o_uri");
    const CXTreeName& shortUri = XTreeProgramName(L"short_uri");
};

const LinkFieldNames& LinkFields()
{
    static const LinkFieldNames names;
    return names;
}

void TraceLink(const LinkProperty& link)
{
    if (CKirvaRunTime::IsEnabled(kLinkTraceCategory, kirva::log::TRACE))
        CKirvaRunTime::Trace(kLinkTraceCategory, L"%s", link.toString());
}

}  // namespace

CDataCaddy::CDataCaddy() : m_lock(L"datacaddyCs"), m_tree(true) { buildTree(); }

CDataCaddy::CDataCaddy(const LinkProperty& link) : CDataCaddy() { setFromLink(link, CloneOf(link.m_pUri.get()), false); }

CDataCaddy::CDataCaddy(const CDataCaddy& other)
    : IAggregateDataInt(other),
      m_lock(L"datacaddyCs"),
      m_ppStoreSettings(other.m_ppStoreSettings),
      m_tree(other.m_tree, true),
      m_buffers(other.m_buffers),
      m_nRequestCount(other.m_nRequestCount),
      m_pUri(CloneOf(other.m_pUri.get()))
{
}

CDataCaddy& CDataCaddy::operator=(const CDataCaddy& other)
{
    if (this != &other) {
        CDataCaddy copy(other);
        swap(copy);
    }
    return *this;
}

CDataCaddy::~CDataCaddy()
{
    // In the order of the release: outbound index, referrer, resource URI,
    // buffers and tree; the lock goes last with the members.
    m_outboundIndex.clear();
    m_pReferrer.reset();
    m_pUri.reset();
    m_buffers.clear();
    m_tree.clear();
}

void CDataCaddy::swap(CDataCaddy& other)
{
    if (this == &other)
        return;
    TCriticalSectionLock mine(m_lock, kSource, __LINE__);
    TCriticalSectionLock theirs(other.m_lock, kSource, __LINE__);
    std::swap(m_pRowsApart, other.m_pRowsApart);
    m_tree.swap(other.m_tree);
    m_buffers.swap(other.m_buffers);
    m_pUri.swap(other.m_pUri);
    std::swap(m_nRequestCount, other.m_nRequestCount);
    m_rowUris.swap(other.m_rowUris);
    // The outbound indexes name rows of the trees, which move with them: a
    // swap destroys neither (the store swaps a worker's record into its cache).
    m_outboundIndex.swap(other.m_outboundIndex);
    m_anchorTexts.swap(other.m_anchorTexts);
    m_missingAltTexts.swap(other.m_missingAltTexts);
    m_rowsByOutId.swap(other.m_rowsByOutId);
    m_resolvedRows.swap(other.m_resolvedRows);
    std::swap(m_nUnresolvedRows, other.m_nUnresolvedRows);
    std::swap(m_bRowsByOutIdValid, other.m_bRowsByOutIdValid);
}

void CDataCaddy::buildTree()
{
    try {
        m_tree.removeAllElements();
        m_anchorTexts.clear();
        m_missingAltTexts.clear();
        m_bRowsByOutIdValid = false;
        m_rowUris.clear();
        static const CXTreeName& caddyName = XTreeProgramName(L"caddy_v1");
        CXTreeNode* caddy = m_tree.insertElement(caddyName, CStdStr(), m_tree.ensureRoot(), true);
        for (const SharedField& top : CaddyFields()) {
            CXTreeNode* node = m_tree.insertElement(*top.name, top.text, caddy, true);
            for (const SharedField& child : top.children)
                m_tree.insertElement(*child.name, child.text, node, true);
        }
    } catch (...) {
        CKirvaRunTime::Error(L"buildTree threw");
        throw;
    }
}

void CDataCaddy::setFromLink(const LinkProperty& link, std::unique_ptr<CUri> uri, bool parentLast, bool withReferrer)
{
    const LinkFieldNames& names = LinkFields();
    m_pReferrer = withReferrer ? CloneOf(link.m_pReferrer.get()) : nullptr;
    const LONG location = LocationOf(link.m_nOutboundType);
    if (location != kLocationUnclassified)
        field(names.location).setInt(location);
    field(names.levelFound).setLong(link.m_nLevelFound);
    field(names.redirectionCount).setLong(link.m_nRedirectionCount);
    field(names.requestType).setInt(link.m_nRequestType);
    field(names.kind).setInt(link.m_nKind);
    if (!parentLast)
        field(names.parent).setLong(link.m_nParentId);
    if (link.m_bOrphan)
        field(names.isOrphan).setBool(true);
    bufferAt(0).setKind(link.m_nKind);

    m_pUri = std::move(uri);
    // A link without a URI object is as unusable as one that did not parse.
    const bool valid = m_pUri && m_pUri->isValid();
    field(names.hasInvalidUri).setBool(!valid);
    if (m_pUri) {
        const CStdStr& full = m_pUri->absolute();
        CXTreeNode& uri = field(names.uri);
        uri.setString(full);
        if (valid) {
            uri.setAttributeULong(L"ckRequest", m_pUri->requestSetId());
            uri.setAttributeULong(L"ckSet", m_pUri->responseSetId());
            uri.setAttributeULong(L"ckOut", m_pUri->outboundSetId());
        }
        field(names.originalUri).setString(m_pUri->original());
        field(names.shortUri).setString(CStdStr(kirva::Utf16Prefix(full, kShortUriUnits)));
    }
    if (parentLast)
        field(names.parent).setLong(link.m_nParentId);
}

void CDataCaddy::reset()
{
    TCriticalSectionLock guard(m_lock, kSource, __LINE__);
    m_pRowsApart = nullptr;
    try {
        m_cookieClasses.reset();
        resetBuffers();
        m_outboundIndex.clear();
        CaddyBufferImpl& first = bufferAt(0);
        first = CaddyBufferImpl();
        first.clear(CDynBinBuffer(1024));
        m_nRequestCount = 0;
        buildTree();
    } catch (const CKirvaRunTime::CRuntimeException& e) {
        CKirvaRunTime::Error(L"Exception thrown while resetting the caddy:\n%s", e.message());
        throw;
    } catch (const std::exception& e) {
        CKirvaRunTime::Error(L"Exception thrown while resetting the caddy:\n%s", CStdStr(e.what()));
        throw;
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown Exception thrown while reseting the caddy");
        throw;
    }
}

void CDataCaddy::resetFromLink(const LinkProperty& link)
{
    TCriticalSectionLock guard(m_lock, kSource, __LINE__);
    TraceLink(link);
    reset();
    setFromLink(link, CloneOf(link.m_pUri.get()), true);
}

void CDataCaddy::resetFromLink(const LinkProperty& link, CDataCaddy& blank)
{
    TCriticalSectionLock guard(m_lock, kSource, __LINE__);
    TraceLink(link);
    takeBlank(blank);
    setFromLink(link, CloneOf(link.m_pUri.get()), true);
}

void CDataCaddy::resetFromLink(LinkProperty&& link, CDataCaddy& blank, bool withReferrer)
{
    TCriticalSectionLock guard(m_lock, kSource, __LINE__);
    TraceLink(link);
    takeBlank(blank);
    std::unique_ptr<CUri> uri = std::move(link.m_pUri);
    setFromLink(link, std::move(uri), true, withReferrer);
}

void CDataCaddy::takeBlank(CDataCaddy& blank)
{
    swap(blank);
    // What reset() clears besides the exchanged parts.
    m_cookieClasses.reset();
    m_nRequestCount = 0;
}

void CDataCaddy::lock(const char* sourceFile, int line) { m_lock.lockAt(sourceFile, line); }

void CDataCaddy::unlock() { m_lock.unlock_(); }

bool CDataCaddy::tryLock() { return m_lock.tryLockTraced(); }

// Buffers.

bool CDataCaddy::getBuffer(LONG index, IAggregateData::CaddyBuffer*& buffer)
{
    if (index < 0 || index >= getBufferCount())
        return false;
    const auto it = m_buffers.find(index);
    if (it == m_buffers.end())
        return false;
    buffer = &it->second;
    return true;
}

CDynBinBuffer* CDataCaddy::getContent() { return bufferAt(0).content(kRawForm); }

void CDataCaddy::resetContent(const CDynBinBuffer& content) { bufferAt(0).clear(content); }

void CDataCaddy::setKind(LONG kind)
{
    field(L"kind").setInt(kind);
    bufferAt(0).setKind(kind);
}

void CDataCaddy::addBuffer(IAggregateData::CaddyBuffer& buffer)
{
    const LONG index = getBufferCount();
    if (auto* impl = dynamic_cast<CaddyBufferImpl*>(&buffer)) {
        m_buffers.emplace(index, *impl);
        return;
    }
    // A buffer of another implementation: its owner, kind and bytes.
    CaddyBufferImpl copy(buffer.owner());
    copy.setKind(buffer.kind());
    if (const CDynBinBuffer* raw = buffer.content(kRawForm))
        copy.clear(*raw);
    m_buffers.emplace(index, std::move(copy));
}

void CDataCaddy::resetBuffers()
{
    if (m_buffers.size() <= 1)
        return;
    for (auto it = m_buffers.begin(); it != m_buffers.end();)
        it = it->first == 0 ? std::next(it) : m_buffers.erase(it);
}

std::size_t CDataCaddy::getMemorySize() const
{
    std::size_t bytes = m_tree.memoryUsage() + 128;
    for (const auto& [index, buffer] : m_buffers)
        bytes += buffer.rawCapacity() + 4;
    for (const CUri* uri : {m_pUri.get(), m_pReferrer.get()})
        if (uri)
            bytes += uri->getMemoryUsage();
    return bytes;
}

void CDataCaddy::setStartupParameters(CStartupParms2* parameters)
{
    g_startupParameters = parameters;
    registerBuiltinSubtables();
}

CStartupParms2* CDataCaddy::currentStartupParameters() { return g_startupParameters; }

void CDataCaddy::setCrashState(CrashState* state) { g_crashState = state; }

// Fields by name.

LONG CDataCaddy::getKind() { return field(L"kind").asInt(); }

bool CDataCaddy::getField(const CStdStr& name, void* value, LONG type)
{
    const CXTreeNode* node = m_tree.findFirst(name);
    if (!node)
        return false;
    switch (type) {
    case kFieldBstr:
        *static_cast<std::wstring*>(value) = node->text();
        break;
    case kFieldString:
        *static_cast<CStdStr*>(value) = node->text();
        break;
    case kFieldShort:
        *static_cast<short*>(value) = static_cast<short>(node->asLong());
        break;
    case kFieldUShort:
        *static_cast<unsigned short*>(value) = static_cast<unsigned short>(node->asLong());
        break;
    case kFieldInt:
        *static_cast<int*>(value) = node->asInt();
        break;
    case kFieldUInt:
        // Read wide so that values above the signed range come back whole.
        *static_cast<UINT*>(value) = static_cast<UINT>(node->asInt64());
        break;
    case kFieldLong:
        *static_cast<LONG*>(value) = node->asLong();
        break;
    case kFieldULong:
        *static_cast<ULONG*>(value) = static_cast<ULONG>(node->asInt64());
        break;
    case kFieldDouble:
        *static_cast<double*>(value) = node->asDouble();
        break;
    case kFieldBool:
        *static_cast<bool*>(value) = node->asBool();
        break;
    default:
        break;
    }
    return true;
}

void CDataCaddy::setField(const CStdStr& name, const void* value, LONG type)
{
    if (type < kFieldBstr || type > kFieldBool)
        return;
    CXTreeNode& node = field(name.c_str());
    switch (type) {
    case kFieldBstr:
        node.setString(*static_cast<const std::wstring*>(value));
        break;
    case kFieldString:
        node.setString(*static_cast<const CStdStr*>(value));
        break;
    case kFieldShort:
        node.setShort(*static_cast<const short*>(value));
        break;
    case kFieldInt:
        node.setInt(*static_cast<const int*>(value));
        break;
    case kFieldLong:
        node.setLong(*static_cast<const LONG*>(value));
        break;
    case kFieldDouble:
        node.setDouble(*static_cast<const double*>(value));
        break;
    case kFieldUShort:
        node.setUShort(*static_cast<const unsigned short*>(value));
        break;
    case kFieldUInt:
        node.setUInt(*static_cast<const UINT*>(value));
        break;
    case kFieldULong:
        node.setULong(*static_cast<const ULONG*>(value));
        break;
    case kFieldBool:
        node.setBool(*static_cast<const bool*>(value));
        break;
    }
}

// Lists and subtables.

CXTreeNode* CDataCaddy::findRow(const wchar_t* list, const wchar_t* row, const CStdStr& text)
{
    return CXTree::findChild(&field(list), row, text.c_str(), nullptr, nullptr, true);
}

void CDataCaddy::addProcessingError(const CStdStr& pluginGuid, const CStdStr& pluginName, LONG severity,
                                    const CStdStr& message)
{
    CXTree row;
    CXTreeNode* error = row.addElement(L"ProcessingError", CStdStr(), CStdStr(), true);
    row.insertElement(L"plugin_guid", pluginGuid, error, true);
    row.insertElement(L"plugin_name", pluginName, error, true);
    row.insertElement(L"error_severity", CStdStr(), error, true)->setInt(severity);
    row.insertElement(L"error_message", message, error, true);
    addSubtableRows(row);
}

void CDataCaddy::addSubtableRow(const CXTree& row)
{
    const CXTreeNode* top = row.begin().node();
    if (!top)
        return;
    CXTreeNode* subtables = &field(L"subtables");
    if (CXTree::findChild(subtables, top->name().c_str())) {
        CKirvaRunTime::Error(L"This datacaddy subtable supports a SINGLE row.");
        throw CKirvaRunTime::CRuntimeException(L"This datacaddy subtable supports a SINGLE row.", kSource, __LINE__);
    }
    m_tree.mergeTree(row, subtables, true);
}

void CDataCaddy::addSubtableRows(const CXTree& rows)
{
    CXTreeNode* subtables = &field(L"subtables");
    for (const CXTreeNode* top = rows.begin().node(); top; top = top->nextSibling()) {
        // Rows of one table stay together in one "list".
        if (CXTreeNode* existing = CXTree::findChild(subtables, top->name().c_str())) {
            rows.copySubtreeInto(top, m_tree, existing, false);
            continue;
        }
        CXTreeNode* list = m_tree.insertElement(L"list", CStdStr(), subtables, true);
        rows.copySubtreeInto(top, m_tree, list, true);
    }
}

void CDataCaddy::addMetaTag(const CStdStr& name, const CStdStr& content)
{
    CXTreeNode* metaTags = &field(L"meta_tags");
    try {
        CXTreeNode* row = m_tree.insertElement(L"meta_tag", CStdStr(), metaTags, true);
        if (!row)
            throw CKirvaRunTime::CRuntimeException(L"Failed to insert meta_tag", kSource, __LINE__);
        m_tree.insertElement(L"m_name", name, row, true);
        m_tree.insertElement(L"m_content", content, row, true);
    } catch (const CKirvaRunTime::CRuntimeException&) {
        CXTree scratch;
        m_tree.copySubtree(metaTags, scratch);
        CStdStr xml;
        scratch.getXML(xml, true);
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"%s", xml);
    }
}

void CDataCaddy::addAnchor(CStdStr& name)
{
    name.ReplaceAll(L" ", L"%20");
    LowerInPlace(name);
    if (!name.empty() && name[0] == L'#')
        name.erase(0, 1);
    addRowOnce(m_anchorTexts, L"anchors", L"label", name);
}

void CDataCaddy::addMissingAlt(const CStdStr& uri) { addRowOnce(m_missingAltTexts, L"missing_alt", L"img_link", uri); }

void CDataCaddy::addRowOnce(ListTexts& index, const wchar_t* list, const wchar_t* row, const CStdStr& text)
{
    CXTreeNode& rows = field(list);
    if (index.list != &rows || index.last != rows.lastChild()) {
        index.clear();
        for (const CXTreeNode* n = rows.firstChild(); n; n = n->nextSibling())
            if (n->name() == row)
                index.texts.insert(n->text());
        index.list = &rows;
        index.last = rows.lastChild();
    }
    if (!index.texts.insert(text).second)
        return;
    index.last = m_tree.insertElement(row, text, &rows, true);
}

void CDataCaddy::addFailedRule(const CFailedSentrel& rule)
{
    CXTreeNode* row = m_tree.insertElement(L"failed_rule", CStdStr(), &field(L"failed_Sentrels"), true);
    m_tree.insertElement(L"sentrelid", CStdStr(), row, true)->setULong(rule.ruleId());
    m_tree.insertElement(L"sentreltestid", CStdStr(), row, true)->setULong(rule.testId());
}

// Single fields.

void CDataCaddy::setTitle(const CStdStr& title) { field(L"title").setString(title); }

void CDataCaddy::setBackground(const CStdStr& background) { field(L"background").setString(background); }

void CDataCaddy::setBaseHref(const CStdStr& baseHref, bool bad)
{
    field(L"has_bad_base_href").setBool(bad);
    field(L"base_href").setString(baseHref);
}

void CDataCaddy::setRedirectedTo(const CStdStr& location)
{
    const CStartupParms2* parameters = settings();
    const bool caseInsensitive = !(parameters && parameters->case_sensitive);
    const CStdStr base = m_pUri ? m_pUri->absolute() : CStdStr();
    const std::uint32_t cookieSet = m_pUri ? m_pUri->getCookieSetId() : 0;
    std::unique_ptr<CUri> target = createURIObjectFromBase(location, base, caseInsensitive, false, cookieSet, {});
    if (!target)
        return;
    if (parameters)
        target->applyUserAgent(parameters->agent);
    field(L"redirected_to").setString(target->absolute());
}

void CDataCaddy::setImageHeight(ULONG height) { field(L"i_height").setUInt(height); }
void CDataCaddy::setImageWidth(ULONG width) { field(L"i_width").setUInt(width); }
void CDataCaddy::setImageComponents(ULONG components) { field(L"i_components").setUInt(components); }
void CDataCaddy::setImagePrecision(ULONG precision) { field(L"i_precision").setUInt(precision); }
void CDataCaddy::setImageBitDepth(ULONG bitDepth) { field(L"i_bit_depth").setUInt(bitDepth); }

void CDataCaddy::markProcessingFailed() { field(L"status").setInt(6); }

void CDataCaddy::setHasFormContent() { setFlag(L"has_form_content"); }
void CDataCaddy::setHasFrameContent() { setFlag(L"has_frame_content"); }
void CDataCaddy::setHasVbscriptContent() { setFlag(L"has_vbscript_content"); }
void CDataCaddy::setHasJavascriptContent() { setFlag(L"has_javascript_content"); }
void CDataCaddy::setHasActivexContent() { setFlag(L"has_activex_content"); }
void CDataCaddy::setHasCssContent() { setFlag(L"has_css_content"); }
void CDataCaddy::setHasXmlContent() { setFlag(L"has_xml_content"); }
void CDataCaddy::setHasXslContent() { setFlag(L"has_xsl_content"); }
void CDataCaddy::setHasJavaContent() { setFlag(L"has_java_content"); }
void CDataCaddy::setHasFlashContent() { setFlag(L"has_flash_content"); }
void CDataCaddy::setHasPwdprotcContent() { setFlag(L"has_pwdprotc_content"); }
void CDataCaddy::setHasForbidaccContent() { setFlag(L"has_forbidacc_content"); }
void CDataCaddy::setHasBrokenLinks() { setFlag(L"has_broken_links"); }

bool CDataCaddy::hasBadBaseHref() { return field(L"has_bad_base_href").asBool(); }

// The current scan's settings.

bool CDataCaddy::isCaseSensitive() { return settings() && settings()->case_sensitive; }

CStdStr CDataCaddy::getSiteRoot()
{
    // The workers share the settings, worked out before they start: working
    // the root out again wrote the shared text while others read it.
    return settings() ? settings()->site_root : CStdStr();
}

bool CDataCaddy::isWebScan() { return settings() && settings()->home_page_type == 1; }

bool CDataCaddy::isLocalScan() { return settings() && settings()->home_page_type == 2; }

BYTE CDataCaddy::getParseOption() { return settings() && settings()->parse_option_value ? 1 : 0; }

void CDataCaddy::getSelectName(CStdStr& name)
{
    if (settings())
        name = settings()->select_name;
}

void CDataCaddy::getSelectOnChange(CStdStr& onChange)
{
    if (settings())
        onChange = settings()->select_onchange;
}

CStartupParms2* CDataCaddy::getStartupParameters() { return settings(); }

CrashState* CDataCaddy::getCrashState() { return g_crashState; }

// Cookie classes: bit n, 0 first-party session, 1 third-party session,
// 2 first-party persistent, 3 third-party persistent.

bool CDataCaddy::hasCookieType(LONG cookieClass) { return m_cookieClasses.test(static_cast<std::size_t>(cookieClass)); }

