// Typed fields, anchors, request rows, kept page bodies, the retry ladder,
// reference resolution and the link form of a record.
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/util/DateTime.h"
#include "common/util/TempFolder.h"
#include "common/util/TextUtils.h"
#include "common/webio/MimeTypes.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"

#include "platform/core/TextConv.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr DWORD kCategoryRecord = 1;
constexpr const wchar_t* kKeptBodySubfolder = L"KeptBodies";

// A new file of the kept-body folder named after the digest; an existing
// name gets a number before ".gz". -1 when none can be made.
int CreateKeptFile(const CStdStr& folder, const CStdStr& stem, CStdStr& path)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = folder + stem;
        if (attempt > 0)
            path.AppendFormat(L"-%d", attempt);
        path += L".gz";
        const int fd = ::open(kirva::WideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The fields that every link found reads from its page: their names are hashed once.
const CXTreeName& ResourceIdName()
{
    static const CXTreeName& name = XTreeProgramName(L"resource_id");
    return name;
}

const CXTreeName& LevelFoundName()
{
    static const CXTreeName& name = XTreeProgramName(L"level_found");
    return name;
}

// The names of the list and of a "request" row, in the row's order: made
// once, so a row's elements copy, hash and free no names.
struct RequestRowNames
{
    const CXTreeName& list = XTreeProgramName(L"requests");
    const CXTreeName& row = XTreeProgramName(L"request");
    const CXTreeName& requestType = XTreeProgramName(L"request_type");
    const CXTreeName& httpReturnCode = XTreeProgramName(L"http_ret_code");
    const CXTreeName& errorCode = XTreeProgramName(L"request_error_code");
    const CXTreeName& requestStart = XTreeProgramName(L"request_start");
    const CXTreeName& requestEnd = XTreeProgramName(L"request_end");
    const CXTreeName& readStart = XTreeProgramName(L"read_start");
    const CXTreeName& readEnd = XTreeProgramName(L"read_end");
    const CXTreeName& errorText = XTreeProgramName(L"request_error");
    const CXTreeName& requestTime = XTreeProgramName(L"request_time");
};

const RequestRowNames& RequestNames()
{
    static const RequestRowNames names;
    return names;
}

}  // namespace

// Single fields.

LONG CDataCaddy::getResourceId() { return field(ResourceIdName()).asLong(); }

void CDataCaddy::setResourceId(LONG id)
{
    const LONG present = getResourceId();
    if (id < present)
        CKirvaRunTime::Warning(kCategoryRecord,
                               L"CDataCaddy::setResourceId received an id(%d) that appears to be out of sequence from %d.",
                               id, present);
    field(ResourceIdName()).setLong(id);
}

LONG CDataCaddy::getParent() { return field(L"parent").asLong(); }
int CDataCaddy::getRequestType() { return field(L"request_type").asInt(); }
void CDataCaddy::setRequestType(int type) { field(L"request_type").setInt(type); }
int CDataCaddy::getRedirectionCount() { return field(L"redirection_count").asInt(); }
int CDataCaddy::getStatus() { return field(L"status").asInt(); }
void CDataCaddy::setStatus(int status) { field(L"status").setInt(status); }
int CDataCaddy::getLocation() { return field(L"location").asInt(); }
LONG CDataCaddy::getLevelFound() { return field(LevelFoundName()).asLong(); }
void CDataCaddy::setLevelFound(LONG level) { field(LevelFoundName()).setLong(level); }
LONG CDataCaddy::getFileSize() { return field(L"file_size").asLong(); }
void CDataCaddy::setFileSize(ULONG size) { field(L"file_size").setULong(size); }
CStdStr CDataCaddy::getMd5() { return field(L"md5").text(); }
void CDataCaddy::setMd5(const CStdStr& md5) { field(L"md5").setString(md5); }
CStdStr CDataCaddy::getRedirectedTo() { return field(L"redirected_to").text(); }
CStdStr CDataCaddy::getResponseHeader() { return field(L"response_header").text(); }
void CDataCaddy::setContentLocation(const CStdStr& location) { field(L"content_location").setString(location); }
void CDataCaddy::setDuplicate(LONG id) { field(L"duplicate").setLong(id); }

void CDataCaddy::setPolicy(int policyId, const CStdStr& policyName, int prfId)
{
    field(L"policy_id").setInt(policyId);
    field(L"policy_name").setString(policyName);
    field(L"prf_id").setInt(prfId);
}

bool CDataCaddy::hasPolicy() { return field(L"policy_id").asInt() > 0; }
void CDataCaddy::setRobotExclude(bool excluded) { field(L"robot_exclude").setBool(excluded); }
void CDataCaddy::setWebServiceResult(const CStdStr& result) { field(L"web_service_res").setString(result); }

void CDataCaddy::setLastModified(std::int64_t seconds)
{
    CStdStr text;
    FormatDbDate(text, seconds);
    field(L"last_modified").setString(text);
}

bool CDataCaddy::hasTitle() { return !field(L"title").text().empty(); }
bool CDataCaddy::hasFormContent() { return field(L"has_form_content").asBool(); }
bool CDataCaddy::hasFrameContent() { return field(L"has_frame_content").asBool(); }
bool CDataCaddy::hasCssContent() { return field(L"has_css_content").asBool(); }
bool CDataCaddy::hasXmlContent() { return field(L"has_xml_content").asBool(); }
bool CDataCaddy::hasXslContent() { return field(L"has_xsl_content").asBool(); }
bool CDataCaddy::hasVbscriptContent() { return field(L"has_vbscript_content").asBool(); }
bool CDataCaddy::hasJavascriptContent() { return field(L"has_javascript_content").asBool(); }
bool CDataCaddy::hasActivexContent() { return field(L"has_activex_content").asBool(); }
bool CDataCaddy::hasJavaContent() { return field(L"has_java_content").asBool(); }
bool CDataCaddy::hasFlashContent() { return field(L"has_flash_content").asBool(); }
bool CDataCaddy::hasPwdprotcContent() { return field(L"has_pwdprotc_content").asBool(); }
bool CDataCaddy::hasForbidaccContent() { return field(L"has_forbidacc_content").asBool(); }
bool CDataCaddy::hasBrokenLinks() { return field(L"has_broken_links").asBool(); }

LONG CDataCaddy::getErrorCount()
{
    const CXTreeNode* count = m_tree.findFirst(L"errorcount");
    return count ? count->asLong() : 0;
}

LONG CDataCaddy::getMissingAltCount() { return static_cast<LONG>(m_tree.countElements(L"missing_alt", true)); }

LONG CDataCaddy::getFailedRuleCount() { return static_cast<LONG>(m_tree.countElements(L"failed_Sentrels", true)); }

// Anchors.

bool CDataCaddy::addBrokenAnchor(LONG pageId, const CStdStr& label)
{
    CXTreeNode* list = m_tree.findFirst(L"br_anchors");
    if (!list)
        return false;
    const bool first = list->firstChild() == nullptr;
    CXTreeNode* row = m_tree.insertElement(L"br_anchor", CStdStr(), list, true);
    m_tree.insertElement(L"br_key", CStdStr(), row, true)->setLong(pageId);
    m_tree.insertElement(L"br_label", label, row, true);
    return first;
}

bool CDataCaddy::isBrokenAnchor(CStdStr& fragment)
{
    LowerInPlace(fragment);
    if (fragment == L"top")
        return false;
    if (getLocation() == 1 || getKind() != kkhtml)
        return false;
    if (!fragment.empty() && fragment[0] == L'#')
        fragment.erase(0, 1);
    if (fragment.empty())
        return false;
    return findRow(L"anchors", L"label", fragment) == nullptr;
}

// Requests.

CStdStr CDataCaddy::timebToString(const WebTimeStamp& time)
{
    if (time.time == 0) {
        CKirvaRunTime::Trace(kCategoryRecord, L"Invalid time passed to timebToString!");
        return {};
    }
    // A request's four times mostly fall in one second, as do the requests
    // of the next pages: the date text of the last second is kept.
    thread_local std::int64_t lastSecond = 0;
    thread_local CStdStr lastDate;
    if (time.time != lastSecond) {
        FormatDbDate(lastDate, time.time);
        lastSecond = time.time;
    }
    CStdStr text;
    text.reserve(lastDate.size() + 4);
    text += lastDate;
    text += L'.';
    AppendDecimal(text, time.millitm, 3);
    return text;
}

void CDataCaddy::appendRequestRow(LONG requestType, LONG httpReturnCode, LONG errorCode, const CStdStr& errorText,
                                  const WebTimeStamp& requestStart, const WebTimeStamp& requestEnd,
                                  const WebTimeStamp& readStart, const WebTimeStamp& readEnd)
{
    const RequestRowNames& names = RequestNames();
    CXTreeNode* row = m_tree.insertElement(names.row, CStdStr(), &field(names.list), true);
    m_tree.insertElement(names.requestType, CStdStr(), row, true)->setInt(requestType);
    m_tree.insertElement(names.httpReturnCode, CStdStr(), row, true)->setInt(httpReturnCode);
    m_tree.insertElement(names.errorCode, CStdStr(), row, true)->setInt(errorCode);
    m_tree.insertElement(names.requestStart, timebToString(requestStart), row, true);
    m_tree.insertElement(names.requestEnd, timebToString(requestEnd), row, true);
    m_tree.insertElement(names.readStart, timebToString(readStart), row, true);
    m_tree.insertElement(names.readEnd, timebToString(readEnd), row, true);
    m_tree.insertElement(names.errorText, errorText, row, true);
    const std::int64_t milliseconds = (requestEnd.time - requestStart.time) * 1000 - requestStart.millitm +
                                      requestEnd.millitm;
    field(names.requestTime).setInt64(milliseconds);
}

void CDataCaddy::addRemoteRequest(LONG requestType, LONG httpReturnCode, LONG errorCode, const CStdStr& errorText,
                                  const WebTimeStamp& requestStart, const WebTimeStamp& requestEnd,
                                  const WebTimeStamp& readStart, const WebTimeStamp& readEnd)
{
    appendRequestRow(requestType, httpReturnCode, errorCode, errorText, requestStart, requestEnd, readStart, readEnd);
    ++m_nRequestCount;
}

void CDataCaddy::addLocalRequest(const LocalRequest& request, ULONG attributes, std::int64_t created,
                                 std::int64_t lastModified, std::int64_t fileSize)
{
    appendRequestRow(request.m_nRequestType, request.m_nReturnCode, request.m_nErrorCode, request.m_strError,
                     request.m_requestStart, request.m_requestEnd, request.m_readStart, request.m_readEnd);
    field(L"attributes").setULong(attributes);
    setLastModified(lastModified);
    CStdStr createdText;
    FormatDbDate(createdText, created);
    field(L"created").setString(createdText);
    field(L"file_size").setInt64(fileSize);
}

bool CDataCaddy::nextRequestType()
{
    switch (getRequestType()) {
    case kHead:
        setRequestType(kGet);
        return true;
    case kGet:
        setRequestType(kPost);
        return true;
    case kPost:
        if (m_nRequestCount >= 2)
            return false;
        setRequestType(kGet);
        return true;
    default:
        return false;
    }
}

// Kept page bodies.

CStdStr CDataCaddy::keptBodyFolder()
{
    CStdStr folder;
    GetTempFolder().makeTempFileName(folder, 1, kKeptBodySubfolder, L"");
    return folder;
}

void CDataCaddy::keepBuffer(LONG mode, CDynBinBuffer& content)
{
    if (field(L"keep_buffer").asInt() == 2)
        return;
    const wchar_t* extension = mode == 0 ? L"html" : mode == 1 ? L"txt" : nullptr;
    if (!extension)
        return;
    CStdStr stem;
    stem.Format(L"%s.%s", getMd5(), extension);
    // The digest is the record's own text; a separator in it must not lead
    // the file out of the folder.
    stem.Replace(L'/', L'_');
    CStdStr path;
    const int fd = CreateKeptFile(keptBodyFolder(), stem, path);
    if (fd < 0)
        return;
    gzFile file = gzdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return;
    }
    const int written = content.size() ? gzwrite(file, content.data(), content.size()) : 0;
    if (written >= 0 && static_cast<DWORD>(written) == content.size()) {
        setField(L"gzip_file", &path, kFieldString);
    } else {
        int number = 0;
        const char* text = gzerror(file, &number);
        CKirvaRunTime::Error(L"%s (%d)", CStdStr(text), number);
    }
    gzclose(file);
}

void CDataCaddy::setKeepBuffer(LONG mode)
{
    CXTreeNode& keep = field(L"keep_buffer");
    if (mode == 2 || keep.asInt() == 2) {
        keep.setInt(2);
        dropKeptBuffer();
        return;
    }
    LONG value = mode;
    const CStartupParms2* parameters = settings();
    const CXTreeNode* keepAll =
        parameters ? CXTree::findChild(parameters->extended_settings.root(), L"keep_buffers") : nullptr;
    const LONG kind = getKind();
    if (!(keepAll && keepAll->asBool()) && (kind == kkhtml || kind == kktext || kind == kkcss))
        value = 0;
    if (field(L"gzip_file").text().empty())
        value = 0;
    keep.setInt(value);
}

void CDataCaddy::deleteKeptFile()
{
    CStdStr path;
    getField(L"gzip_file", &path, kFieldString);
    if (path.empty())
        return;
    // The path may come from an opened site map: only a regular file that
    // lies directly in the kept-body folder is removed.
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path file(kirva::WideToUtf8(path));
    const fs::path folder = fs::canonical(kirva::WideToUtf8(keptBodyFolder()), error);
    const fs::path parent = error ? fs::path() : fs::canonical(file.parent_path(), error);
    const fs::file_status status = fs::symlink_status(file, error);
    if (!error && parent == folder && fs::is_regular_file(status))
        fs::remove(file, error);
    else
        CKirvaRunTime::Warning(kCategoryRecord, L"A kept body outside its folder was not deleted: %s", path);
    const CStdStr empty;
    setField(L"gzip_file", &empty, kFieldString);
}

void CDataCaddy::dropKeptBuffer() { deleteKeptFile(); }

LONG CDataCaddy::decideKeepBuffer()
{
    // A keep asked for while the page was fetched and parsed stands: a page
    // whose parse failed keeps its content for a look at what failed.
    LONG keep = field(L"keep_buffer").asInt() == 1 || field(L"failed_Sentrels").firstChild() ? 1 : 0;
    if (!keep) {
        const CXTreeNode* spelling = m_tree.findFirst(L"SpellCheck");
        keep = spelling && spelling->firstChild() ? 1 : 0;
    }
    setKeepBuffer(keep);
    return keep;
}

// References.

void CDataCaddy::resolveReferences(const CStdStr& key, LONG resourceId, const CStdStr& fragment)
{
    const Reference reference{key, resourceId, fragment};
    resolveReferences(std::span(&reference, 1));
}

namespace {

const CStdStr& OutIdText(const CXTreeNode* row) { return row->firstChild()->text(); }
std::size_t OutIdHash(std::wstring_view text) { return std::hash<std::wstring_view>{}(text); }

// Whether a reference's fragment selects the row: the row's first "o_uri"
// child, found by its shared name rather than by comparing each child's
// name text, holds it (the row's original text is looked up only then).
bool RowMatchesFragment(const CXTreeNode* row, std::wstring_view fragment)
{
    if (fragment.empty())
        return true;
    static const CXTreeName& kOriginal = XTreeProgramName(L"o_uri");
    const CXTreeNode* original = row->firstChild();
    while (original && !original->isNamed(kOriginal))
        original = original->nextSibling();
    return original && original->text().find(fragment) != std::wstring::npos;
}

// XTreeDecimal's text of the value, in the room `text` has.
void DecimalInto(CStdStr& text, long long value)
{
    wchar_t digits[24];
    wchar_t* const end = digits + 24;
    wchar_t* p = end;
    unsigned long long rest =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<wchar_t>(L'0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (value < 0)
        *--p = L'-';
    text.assign(p, static_cast<std::size_t>(end - p));
}

}  // namespace

void CDataCaddy::indexRowsByOutId()
{
    if (m_bRowsByOutIdValid)
        return;
    m_rowsByOutId.clear();
    m_resolvedRows.clear();
    m_nUnresolvedRows = 0;
    for (CXTreeNode* row = field(L"outbound_links").firstChild(); row && row->isNamed(L"link_property");
         row = row->nextSibling()) {
        if (!row->firstChild())
            continue;
        m_rowsByOutId.push_back({OutIdHash(OutIdText(row)), row});
        if (!IsResourceIdText(OutIdText(row)))
            ++m_nUnresolvedRows;
    }
    std::sort(m_rowsByOutId.begin(), m_rowsByOutId.end(),
              [](const RowByText& a, const RowByText& b) { return a.hash < b.hash; });
    m_bRowsByOutIdValid = true;
}

void CDataCaddy::resolveReferences(std::span<const Reference> references)
{
    if (references.empty())
        return;
    if (!field(L"outbound_links").firstChild())
        for (std::size_t i = 0; i < references.size(); ++i)
            CKirvaRunTime::Trace(kCategoryRecord, L"No outbounds were found for %s.", field(L"uri").text());
    indexRowsByOutId();
    CXTreeNode& redirected = field(L"redirected_to");
    // The ids' texts (XTreeDecimal's) are made in one room for all the references.
    CStdStr idText;
    for (const Reference& reference : references) {
        // Plain names, not structured bindings: the lambdas below capture them.
        const std::wstring_view key = reference.key;
        const LONG resourceId = reference.resourceId;
        const std::wstring_view fragment = reference.fragment;
        DecimalInto(idText, resourceId);
        const bool keyIsUnresolved = !IsResourceIdText(key);
        const std::size_t keyHash = OutIdHash(key);
        const auto matchesFragment = [&](const CXTreeNode* row) { return RowMatchesFragment(row, fragment); };
        // A row is compared by its text as it stands, which the lookup never
        // copies. A row that takes the id leaves its place in the sorted rows
        // for one among the resolved rows.
        const auto take = [&](RowByText& entry, bool sorted) {
            if (!entry.row || entry.hash != keyHash || OutIdText(entry.row) != key || !matchesFragment(entry.row))
                return;
            entry.row->firstChild()->setString(idText);
            if (keyIsUnresolved && m_nUnresolvedRows > 0)
                --m_nUnresolvedRows;
            // A sorted entry keeps its hash: the rows are searched by it.
            if (sorted) {
                m_resolvedRows.push_back({OutIdHash(idText), entry.row});
                entry.row = nullptr;
            } else
                entry.hash = OutIdHash(idText);
        };
        const auto byHash = [](const RowByText& entry, std::size_t hash) { return entry.hash < hash; };
        // Only an id text can name the rows that took an id here.
        if (!keyIsUnresolved)
            for (RowByText& entry : m_resolvedRows)
                take(entry, false);
        for (auto it = std::lower_bound(m_rowsByOutId.begin(), m_rowsByOutId.end(), keyHash, byHash);
             it != m_rowsByOutId.end() && it->hash == keyHash; ++it)
            take(*it, true);

        bool redirectionResolved = true;
        if (!redirected.text().empty() && redirected.text() != idText) {
            std::unique_ptr<CUri> target = createURIObject(redirected.text(), {}, !isCaseSensitive(), false, 0);
            if (target && target->key() == key)
                redirected.setLong(resourceId);
            else
                redirectionResolved = false;
        }
        if (m_nUnresolvedRows == 0 && redirectionResolved && !field(L"gzip_file").text().empty() &&
            field(L"keep_buffer").asInt() != 1)
            deleteKeptFile();
    }
}

void CDataCaddy::RowTargets::clear()
{
    leader.clear();
    begin.clear();
    end.clear();
    rows.clear();
    indexed = 0;
}

void CDataCaddy::prepareRowTargets(const std::vector<LinkProperty>& links, RowTargets& targets)
{
    targets.clear();
    indexRowsByOutId();
    // A key that is an id names the rows that took one too, which only
    // resolveReferences knows.
    for (const LinkProperty& link : links)
        if (IsResourceIdText(link.key()))
            return;
    targets.leader.resize(links.size());
    targets.begin.assign(links.size(), 0);
    targets.end.assign(links.size(), 0);
    targets.indexed = m_rowsByOutId.size();
    // The group that holds each sorted row, by its leader.
    std::vector<std::uint32_t> groupOf(m_rowsByOutId.size(), UINT32_MAX);
    const auto byHash = [](const RowByText& entry, std::size_t hash) { return entry.hash < hash; };
    for (std::size_t i = 0; i < links.size(); ++i) {
        const LinkProperty& link = links[i];
        const std::wstring_view key = link.key();
        const std::wstring_view fragment =
            link.m_pUri ? std::wstring_view(link.m_pUri->fragment()) : std::wstring_view();
        targets.leader[i] = static_cast<std::uint32_t>(i);
        if (key.empty())
            continue;
        const std::size_t keyHash = OutIdHash(key);
        const auto first = std::lower_bound(m_rowsByOutId.begin(), m_rowsByOutId.end(), keyHash, byHash);
        auto it = first;
        while (it != m_rowsByOutId.end() && it->hash == keyHash && OutIdText(it->row) != key)
            ++it;
        if (it == m_rowsByOutId.end() || it->hash != keyHash)
            continue;  // no row of the key: a group of its own with nothing to fill
        const std::uint32_t leader = groupOf[static_cast<std::size_t>(it - m_rowsByOutId.begin())];
        if (leader != UINT32_MAX) {
            targets.leader[i] = leader;
            for (std::uint32_t r = targets.begin[leader]; r < targets.end[leader]; ++r)
                if (!targets.rows[r].matchesFragment)
                    targets.rows[r].matchesFragment =
                        RowMatchesFragment(m_rowsByOutId[targets.rows[r].position].row, fragment);
            continue;
        }
        targets.begin[i] = static_cast<std::uint32_t>(targets.rows.size());
        for (; it != m_rowsByOutId.end() && it->hash == keyHash; ++it)
            if (OutIdText(it->row) == key) {
                const auto position = static_cast<std::uint32_t>(it - m_rowsByOutId.begin());
                groupOf[position] = static_cast<std::uint32_t>(i);
                targets.rows.push_back({position, RowMatchesFragment(it->row, fragment), it->row->firstChild()});
            }
        targets.end[i] = static_cast<std::uint32_t>(targets.rows.size());
    }
}

bool CDataCaddy::fitsRowTargets(const RowTargets& targets, std::size_t links)
{
    return links > 0 && targets.leader.size() == links && m_bRowsByOutIdValid &&
           m_rowsByOutId.size() == targets.indexed && field(L"outbound_links").firstChild() &&
           field(L"redirected_to").text().empty() && field(L"gzip_file").text().empty();
}

void CDataCaddy::fillRowTargets(const RowTargets& targets, std::span<const RowFill> fills)
{
    CStdStr idText;
    for (const RowFill& fill : fills) {
        DecimalInto(idText, fill.resourceId);
        const std::size_t idHash = OutIdHash(idText);
        for (std::uint32_t r = targets.begin[fill.leader]; r < targets.end[fill.leader]; ++r) {
            const RowTargets::Row& row = targets.rows[r];
            RowByText& entry = m_rowsByOutId[row.position];
            // A row taken already holds an id, which no later key names.
            if (!entry.row || (!fill.everyRow && !row.matchesFragment))
                continue;
            row.outId->setString(idText);
            if (m_nUnresolvedRows > 0)
                --m_nUnresolvedRows;
            m_resolvedRows.push_back({idHash, entry.row});
            entry.row = nullptr;
        }
    }
}

bool CDataCaddy::toLinkProperty(LinkProperty& link)
{
    link.m_pUri = m_pUri ? m_pUri->clone() : nullptr;
    link.m_strOutUri = m_pUri ? m_pUri->key() : CStdStr();
    link.m_nRequestType = getRequestType();
    link.m_nKind = getKind();
    link.m_nLevelFound = getLevelFound();
    link.m_nImgWidth = field(L"i_width").asLong();
    link.m_nImgHeight = field(L"i_height").asLong();
    link.m_pReferrer = m_pReferrer ? m_pReferrer->clone() : nullptr;
    link.m_nParentId = getParent();
    link.m_bOrphan = field(L"is_orphan").asBool();
    link.m_nResourceId = 0;
    CStartupParms2* parameters = settings();
    if (!parameters)
        return false;
    UriAnalyzer analyzer(*parameters);
    return analyzer.analyzeLink(link, false);
}

void CDataCaddy::mapInternetLink(CUri*& uri)
{
    CStartupParms2* parameters = settings();
    if (!uri || !isLocalScan() || !parameters)
        return;
    // The site root first: making it resolves the start location again,
    // which drops the settings' internet-root object.
    const CUri* siteRoot = parameters->getSiteRootUri();
    const CUri* internetRoot = parameters->getInternetSiteRootUri();
    if (!internetRoot || !siteRoot)
        return;
    const bool caseInsensitive = !isCaseSensitive();
    // The part of the link below the one root, put below the other.
    const auto below = [caseInsensitive](const CStdStr& text, const CStdStr& root, CStdStr& rest) {
        if (text.size() < root.size())
            return false;
        const CStdStr head = text.Left(static_cast<int>(root.size()));
        if (caseInsensitive ? head.CompareNoCase(root) != 0 : head != root)
            return false;
        rest = text.Mid(static_cast<int>(root.size()));
        return true;
    };
    CStdStr rest;
    std::unique_ptr<CUri> mapped;
    if (uri->kind() == CUri::khttp && uri->query().empty() &&
        internetRoot->isInScope(*uri, CUri::kSameKind | CUri::kSameAuthority | CUri::kInFolder, {}) &&
        below(uri->absolute(), internetRoot->absolute(), rest)) {
        mapped = createURIObjectFromBase(rest, siteRoot->absolute(), caseInsensitive, false, 0, {});
    } else if (uri->kind() == CUri::kfile && !uri->query().empty()) {
        // A file URI's text may leave its query out; the web address needs it.
        CStdStr local = uri->absolute();
        if (local.find(L'?') == std::wstring::npos)
            local += L"?" + uri->query();
        if (!below(local, siteRoot->absolute(), rest))
            return;
        mapped = createURIObjectFromBase(rest, internetRoot->absolute(), caseInsensitive, false, 0, {});
    }
    if (!mapped)
        return;
    delete uri;
    uri = mapped.release();
}

CStdStr CDataCaddy::getXmlDump(const CStdStr& heading)
{
    CStdStr dump;
    if (!heading.empty())
        dump = heading + L"\n";
    CStdStr xml;
    m_tree.getXML(xml, true);
    return dump + xml;
}
