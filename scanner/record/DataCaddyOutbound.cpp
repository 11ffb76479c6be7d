// The links a page holds: resolved, classified and kept once each in the
// record's "outbound_links" list, and handed back as link records when the
// page is done.
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/uri/UriText.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"

#include <algorithm>
#include <array>
#include <regex>

namespace {

constexpr DWORD kLinkTraceCategory = 1u << 23;
constexpr std::size_t kAboutBlankLength = 11;
constexpr std::size_t kScriptSearchUnits = 2048;

// Script links that name their target in a string: the first group that took
// part in the match is the target.
const std::wregex& ScriptLinkExpression()
{
    static const std::wregex expression(
        LR"((?://[^\n]*)|(?:\.(?:href|location|src|hash|anchor|link|load|replace)\s*[=\(]\s*["']([^"'\n]*)["'][^+\n;]*[\n;])|(?:window\.open\s*\(\s*["']([^"'\n]*)["'])\s*\))",
        std::regex::ECMAScript | std::regex::icase);
    return expression;
}

bool StartsWith(const std::wstring& text, std::wstring_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

LONG RequestTypeOfMethod(const CStdStr& method)
{
    if (method.CompareNoCase(L"GET") == 0)
        return CDataCaddy::kGet;
    if (method.CompareNoCase(L"POST") == 0)
        return CDataCaddy::kPost;
    if (method.CompareNoCase(L"HEAD") == 0)
        return CDataCaddy::kHead;
    return 0;
}

bool IsExternal(LONG outboundType)
{
    return outboundType == CDataCaddy::kOutExternal || outboundType == CDataCaddy::kOutContainedExternal;
}

// The names of the list and of a "link_property" row, in the row's order:
// made once, so a row's elements copy, hash and free no names.
struct LinkRowNames
{
    const CXTreeName& list = XTreeProgramName(L"outbound_links");
    const CXTreeName& row = XTreeProgramName(L"link_property");
    const CXTreeName& outId = XTreeProgramName(L"out_resource_id");
    const CXTreeName& countOf = XTreeProgramName(L"count_of");
    const CXTreeName& outboundType = XTreeProgramName(L"outbound_type");
    const CXTreeName& requestType = XTreeProgramName(L"request_type");
    const CXTreeName& kind = XTreeProgramName(L"kind");
    const CXTreeName& imgWidth = XTreeProgramName(L"img_width");
    const CXTreeName& imgHeight = XTreeProgramName(L"img_height");
    const CXTreeName& tag = XTreeProgramName(L"tag");
    const CXTreeName& plugin = XTreeProgramName(L"plugin");
    const CXTreeName& original = XTreeProgramName(L"o_uri");
    const CXTreeName& uri = XTreeProgramName(L"uri");
    const CXTreeName& levelFound = XTreeProgramName(L"level_found");
    const CXTreeName& referrer = XTreeProgramName(L"referrer");
    const CXTreeName& parentId = XTreeProgramName(L"lp_parent_id");
    // The row's children, made in one pass.
    const std::array<const CXTreeName*, 14> children{&outId,    &countOf, &outboundType, &requestType, &kind,
                                                     &imgWidth, &imgHeight, &tag,        &plugin,      &original,
                                                     &uri,      &levelFound, &referrer,  &parentId};
};

const LinkRowNames& RowNames()
{
    static const LinkRowNames names;
    return names;
}

const CStdStr kNoText;

// The list's counts for one more link found on the page. They are never
// clamped: the element's name is not looked up among the clamped ones.
void CountOnList(CXTreeNode& links, bool external, bool anchored)
{
    links.incrementAttribute(L"count");
    if (external)
        links.incrementAttribute(L"ext");
    if (anchored)
        links.incrementAttribute(L"anchors");
}

void CountOnRow(CXTreeNode& countOf) { countOf.setLong(countOf.asLong() + 1); }

// A repeated link is counted without the work that would write these traces.
bool LinkTracesOff()
{
    return !CKirvaRunTime::IsEnabled(kLinkTraceCategory, kirva::log::TRACE) &&
           !CKirvaRunTime::IsEnabled(uriUtils::kCatResolveTrace, kirva::log::TRACE) &&
           !CKirvaRunTime::IsEnabled(UriAnalyzer::kTraceCategory, kirva::log::TRACE);
}

void SetCookieContext(CUri& uri, const CXTreeNode& element)
{
    auto* http = dynamic_cast<CHttpUri*>(&uri);
    if (!http)
        return;
    http->setCookieContext(element.getAttributeULong(L"ckRequest"), element.getAttributeULong(L"ckSet"),
                           element.getAttributeULong(L"ckOut"));
}

}  // namespace

LONG CDataCaddy::resolveLinkAndInsert(CStdStr& link, const CStdStr& base, bool redirect, LONG height, LONG width,
                                      LONG mode, const CStdStr* method, const wchar_t* tag, const wchar_t* plugin)
{
    link.Trim();
    if (link.empty() || !m_pUri)
        return 8;
    if (StartsWith(link, L"about:blank")) {
        link.erase(0, kAboutBlankLength);
        if (link.empty())
            return 8;
    }
    const bool script = StartsWithLowered(link, L"javascript:");
    CStdStr lower;  // a script link as met, for the trace when it is dropped
    if (script) {
        lower = link;
        LowerInPlace(lower);
        // The library's expressions recurse once per character they match: a
        // script link is searched in its first units only, so that a long one
        // cannot overflow a worker's stack.
        const std::wstring& code = link;
        const auto searched = code.begin() + static_cast<std::ptrdiff_t>(std::min(code.size(), kScriptSearchUnits));
        std::wsmatch match;
        if (std::regex_search(code.begin(), searched, match, ScriptLinkExpression()))
            link = match[1].matched ? match[1].str() : match[2].matched ? match[2].str() : std::wstring();
    }
    const bool localScan = isLocalScan();
    const CStdStr& baseText = base.empty() ? m_pUri->absolute() : base;
    // A local scan maps its links and traces their resolution: it goes the whole way.
    const bool repeatable = !script && !redirect && !localScan && LinkTracesOff();
    const std::size_t hash = repeatable ? XTreeNameHash(link) : 0;
    if (repeatable && countRepeatedLink(link, hash, baseText))
        return 1;
    const CStdStr siteRoot = localScan ? getSiteRoot() : CStdStr();
    CStdStr& resolved = m_resolvedLink;
    const int status = uriUtils::resolveRelativePath(m_baseSplit.of(baseText), link, resolved, siteRoot);
    if (status & uriUtils::kResolveNoScheme)
        CKirvaRunTime::Warning(1, L"Bad base reference in resolveLinkAndInsert(): %s", baseText);
    if (status & uriUtils::kResolveFailed) {
        CKirvaRunTime::Error(L"resolveRelativePath() failed miserably()");
        return 5;
    }
    if (redirect) {
        setRedirectedTo(resolved);
        return 1;
    }
    // A plain link against a plain base resolves to a plain text: cleaning would find nothing in either.
    const bool clean = !siteRoot.empty() || !m_baseSplit.plain() || !uriUtils::isPlainText(link);
    // A plain text's URI object is made of the resolved text and the text's
    // fragment alone: another text of the same target makes the same one.
    const bool quietResolve = repeatable && !clean && !resolved.empty() && !(status & uriUtils::kResolveFailureMask);
    const bool contained = mode != 0;
    const LONG requestType = method ? RequestTypeOfMethod(*method) : -1;
    std::size_t targetHash = 0;
    if (quietResolve) {
        const std::size_t hashMark = resolved.find(L'#') == std::wstring::npos ? LastHashMark(link) : std::wstring::npos;
        CStdStr& target = m_repeatTarget;
        target.assign(resolved);
        if (hashMark != std::wstring::npos)
            target.append(link, hashMark);
        targetHash = XTreeNameHash(target);
        if (countRepeatedTarget(target, targetHash, contained, requestType))
            return 1;
    }
    std::unique_ptr<CUri> uri = createURIObject(link, resolved, !isCaseSensitive(), clean, m_pUri->getCookieSetId());
    if (!uri)
        return 5;
    if (!uri->isValid()) {
        if (script) {
            CKirvaRunTime::Trace(1, L"Dropped javascript funtion call: %s", lower);
            return 1;
        }
        if (uri->original().empty()) {
            lower = link;
            LowerInPlace(lower);
            CKirvaRunTime::Trace(1, L"Dropped cleaned-to-zero-length original: %s", lower);
            return 1;
        }
    }
    // Only a valid web address leaves no warning behind that a repeat would have to write again.
    const bool quiet = repeatable && !(status & uriUtils::kResolveFailureMask) && uri->kind() == CUri::khttp;
    RepeatedLink row = insertLinkRow(uri.release(), height, width, mode, method, tag, plugin);
    if (quiet && row.countOf && row.original && m_rowUris.back()->isValid() && m_rowUris.back()->original() == link) {
        m_outboundIndex.addRepeat(hash, row);
        if (quietResolve)
            m_outboundIndex.addTarget(m_repeatTarget, targetHash, contained, requestType, row);
    }
    return 1;
}

bool CDataCaddy::countRepeatedTarget(std::wstring_view target, std::size_t hash, bool contained, LONG requestType)
{
    const OutboundIndex::TargetRepeat* repeated = m_outboundIndex.findTarget(target, hash, contained, requestType);
    if (!repeated)
        return false;
    CountOnList(field(RowNames().list), repeated->link.external, repeated->link.anchored);
    CountOnRow(*repeated->link.countOf);
    return true;
}

const CDataCaddy::OutboundIndex::TargetRepeat* CDataCaddy::OutboundIndex::findTarget(std::wstring_view target,
                                                                                     std::size_t hash, bool contained,
                                                                                     LONG requestType) const
{
    if (targets.empty())
        return nullptr;
    const std::size_t mask = targetSlots.size() - 1;
    for (std::size_t i = hash & mask; targetSlots[i] != 0; i = (i + 1) & mask) {
        const TargetRepeat& entry = targets[targetSlots[i] - 1];
        if (entry.hash == hash && entry.contained == contained && entry.requestType == requestType &&
            std::wstring_view(targetTexts).substr(entry.offset, entry.length) == target)
            return &entry;
    }
    return nullptr;
}

void CDataCaddy::OutboundIndex::addTarget(std::wstring_view target, std::size_t hash, bool contained,
                                          LONG requestType, const RepeatedLink& link)
{
    if (findTarget(target, hash, contained, requestType))
        return;
    if (2 * (targets.size() + 1) > targetSlots.size()) {
        targetSlots.assign(targetSlots.empty() ? 64 : 2 * targetSlots.size(), 0);
        const std::size_t mask = targetSlots.size() - 1;
        for (std::size_t t = 0; t < targets.size(); ++t) {
            std::size_t i = targets[t].hash & mask;
            while (targetSlots[i] != 0)
                i = (i + 1) & mask;
            targetSlots[i] = static_cast<std::uint32_t>(t + 1);
        }
    }
    const std::size_t mask = targetSlots.size() - 1;
    std::size_t i = hash & mask;
    while (targetSlots[i] != 0)
        i = (i + 1) & mask;
    targets.push_back({hash, targetTexts.size(), target.size(), contained, requestType, link});
    targetTexts.append(target);
    targetSlots[i] = static_cast<std::uint32_t>(targets.size());
}

bool CDataCaddy::countRepeatedLink(const CStdStr& link, std::size_t hash, const CStdStr& base)
{
    OutboundIndex& index = m_outboundIndex;
    if (index.repeatBase != base) {
        index.clearRepeats();
        index.repeatBase = base;
        return false;
    }
    if (index.repeatCount == 0)
        return false;
    const RepeatedLink& repeated = index.repeatSlot(hash).link;
    if (!repeated.countOf || repeated.original->text() != link)
        return false;
    CountOnList(field(RowNames().list), repeated.external, repeated.anchored);
    CountOnRow(*repeated.countOf);
    return true;
}

void CDataCaddy::OutboundIndex::clear()
{
    rows.clear();
    clearRepeats();
    repeatBase.clear();
}

void CDataCaddy::OutboundIndex::clearRepeats()
{
    std::fill(repeats.begin(), repeats.end(), RepeatSlot{});
    repeatCount = 0;
    if (!targets.empty())
        std::fill(targetSlots.begin(), targetSlots.end(), 0);
    targets.clear();
    targetTexts.clear();
}

void CDataCaddy::OutboundIndex::swap(OutboundIndex& other)
{
    rows.swap(other.rows);
    repeats.swap(other.repeats);
    std::swap(repeatCount, other.repeatCount);
    targets.swap(other.targets);
    targetSlots.swap(other.targetSlots);
    targetTexts.swap(other.targetTexts);
    repeatBase.swap(other.repeatBase);
}

CDataCaddy::OutboundIndex::RepeatSlot& CDataCaddy::OutboundIndex::repeatSlot(std::size_t hash)
{
    const std::size_t mask = repeats.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask)
        if (!repeats[i].link.countOf || repeats[i].hash == hash)
            return repeats[i];
}

void CDataCaddy::OutboundIndex::addRepeat(std::size_t hash, const RepeatedLink& link)
{
    if (2 * (repeatCount + 1) > repeats.size()) {
        std::vector<RepeatSlot> old(repeats.empty() ? 64 : 2 * repeats.size());
        old.swap(repeats);
        for (const RepeatSlot& slot : old)
            if (slot.link.countOf)
                repeatSlot(slot.hash) = slot;
    }
    RepeatSlot& slot = repeatSlot(hash);
    if (slot.link.countOf)
        return;  // another text of that hash came first
    slot = {hash, link};
    ++repeatCount;
}

void CDataCaddy::insertLink(CUri* uri, LONG height, LONG width, LONG mode, const CStdStr* method, const wchar_t* tag,
                            const wchar_t* plugin)
{
    insertLinkRow(uri, height, width, mode, method, tag, plugin);
}

CDataCaddy::RepeatedLink CDataCaddy::insertLinkRow(CUri* uri, LONG height, LONG width, LONG mode,
                                                   const CStdStr* method, const wchar_t* tag, const wchar_t* plugin)
{
    if (!uri)
        return {};
    if (isLocalScan())
        mapInternetLink(uri);
    LinkProperty link;
    link.m_pUri.reset(uri);
    CStartupParms2* parameters = settings();
    if (parameters)
        link.m_pUri->applyUserAgent(parameters->agent);
    link.m_nLevelFound = getLevelFound() + 1;
    link.m_nImgHeight = height;
    link.m_nImgWidth = width;
    link.m_nParentId = getResourceId();
    if (method)
        link.m_nRequestType = RequestTypeOfMethod(*method);
    if (parameters)
        UriAnalyzer(*parameters).analyzeLink(link, mode != 0);
    else
        link.m_strOutUri = link.m_pUri->key();
    // The row takes the referrer's text and the link's key, element and
    // parser texts: a copy of the page's URI object and of those texts are
    // made for the link only for the trace.
    RowTexts texts{CStdStr(), CStdStr(tag ? tag : L""), CStdStr(plugin ? plugin : L"")};
    if (CKirvaRunTime::IsEnabled(kLinkTraceCategory, kirva::log::TRACE)) {
        link.m_pReferrer = m_pUri ? m_pUri->clone() : nullptr;
        link.m_strTag = texts.tag;
        link.m_strPlugin = texts.plugin;
        CKirvaRunTime::Trace(kLinkTraceCategory, L"%s", link.toString());
    }
    texts.outUri = std::move(link.m_strOutUri);
    // A new row keeps the link's URI object for the link it is handed on as.
    const RepeatedLink row = addOutbound(link, m_pUri ? m_pUri->absolute() : kNoText, std::move(texts));
    if (row.countOf)
        m_rowUris.back() = std::move(link.m_pUri);
    return row;
}

CDataCaddy::OutboundKeyView::OutboundKeyView(std::wstring_view keyText, std::wstring_view fragmentText)
    : key(keyText), fragment(fragmentText)
{
    // The trees' hash: it takes sixteen bytes a step, the library's eight.
    hash = XTreeNameHash(key) ^ (XTreeNameHash(fragment) * 0x9E3779B97F4A7C15ull);
}

CDataCaddy::OutboundKey::OutboundKey(const OutboundKeyView& view) : keyLength(view.key.size()), hash(view.hash)
{
    text.reserve(view.key.size() + view.fragment.size());
    text.append(view.key).append(view.fragment);
}

void CDataCaddy::ensureOutboundIndex()
{
    if (!m_outboundIndex.empty())
        return;
    const CStartupParms2* parameters = settings();
    const bool caseInsensitive = !isCaseSensitive();
    const LinkRowNames& names = RowNames();
    for (CXTreeNode* row = field(names.list).firstChild(); row && row->isNamed(names.row);
         row = row->nextSibling()) {
        const CXTreeNode* outId = row->firstChild();
        CXTreeNode* countOf = outId ? outId->nextSibling() : nullptr;
        const CXTreeNode* original = CXTree::findChild(row, names.original.text.c_str(), nullptr, nullptr, nullptr, true);
        const CXTreeNode* full = CXTree::findChild(row, names.uri.text.c_str(), nullptr, nullptr, nullptr, true);
        const CXTreeNode* type = countOf ? countOf->nextSibling() : nullptr;
        if (!countOf || !original || !full || !type)
            continue;
        std::unique_ptr<CUri> uri = createURIObject(original->text(), full->text(), caseInsensitive, false, 0);
        if (!uri)
            continue;
        if (parameters)
            uri->applyUserAgent(parameters->agent);
        if (IsExternal(type->asLong()))
            uri->setCaseSensitive();
        // A row that still names its target by key keeps that key.
        const CStdStr& key = IsResourceIdText(outId->text()) ? uri->key() : outId->text();
        const OutboundKeyView probe(key, uri->fragment());
        if (!m_outboundIndex.rows.contains(probe))
            m_outboundIndex.rows.emplace(OutboundKey(probe), countOf);
    }
}

void CDataCaddy::addOutbound(const LinkProperty& link)
{
    addOutbound(link, link.m_pReferrer ? link.m_pReferrer->absolute() : kNoText,
                {link.m_strOutUri, link.m_strTag, link.m_strPlugin});
}

CDataCaddy::RepeatedLink CDataCaddy::addOutbound(const LinkProperty& link, const CStdStr& referrer, RowTexts texts)
{
    if (!link.m_pUri)
        return {};
    const CUri& uri = *link.m_pUri;
    CXTreeNode& links = field(RowNames().list);
    ensureOutboundIndex();
    RepeatedLink row;
    row.external = IsExternal(link.m_nOutboundType);
    row.anchored = !uri.fragment().empty();
    CountOnList(links, row.external, row.anchored);

    auto& rows = m_outboundIndex.rows;
    const OutboundKeyView probe(texts.outUri.empty() ? uri.key() : texts.outUri, uri.fragment());
    if (const auto known = rows.find(probe); known != rows.end()) {
        CountOnRow(*known->second);
        return {};
    }
    const auto known = rows.emplace(OutboundKey(probe), nullptr).first;
    try {
        // Room for the row's URI before the row is made, so that keeping it
        // cannot fail: grown by doubling, as reserve(size + 1) would regrow for every row.
        if (m_rowUris.size() == m_rowUris.capacity())
            m_rowUris.reserve(std::max<std::size_t>(16, 2 * m_rowUris.size()));
        row.original = addOutboundRow(link, referrer, std::move(texts), links, known->second);
    } catch (...) {
        rows.erase(known);
        throw;
    }
    m_rowUris.emplace_back();
    m_bRowsByOutIdValid = false;
    row.countOf = known->second;
    return row;
}

const CXTreeNode* CDataCaddy::addOutboundRow(const LinkProperty& link, const CStdStr& referrer, RowTexts texts,
                                             CXTreeNode& links, CXTreeNode*& countOf)
{
    const CUri& uri = *link.m_pUri;
    const LinkRowNames& names = RowNames();
    CXTreeNode* row = m_tree.insertElement(names.row, CStdStr(), &links, true);
    // The children in the order of names.children, each given its text as it comes.
    CXTreeNode* child = m_tree.appendChildren(*row, names.children);
    const auto add = [&child](CStdStr text) {
        CXTreeNode* node = child;
        node->setText(std::move(text));
        child = node->nextSibling();
        return node;
    };
    // A number goes in as its text: set afterwards it would be written twice.
    const auto addNumber = [&add](LONG value) { add(XTreeDecimal(value)); };
    if (link.m_nResourceId != 0)
        addNumber(link.m_nResourceId);
    else
        add(std::move(texts.outUri));
    countOf = add(L"1");
    addNumber(link.m_nOutboundType);
    addNumber(link.m_nRequestType);
    addNumber(link.m_nKind);
    addNumber(link.m_nImgWidth);
    addNumber(link.m_nImgHeight);
    add(std::move(texts.tag));
    add(std::move(texts.plugin));
    const CXTreeNode* original = add(uri.original());
    CXTreeNode* full = add(uri.absolute());
    XTreeAttributes cookieSets;
    cookieSets.reserve(3);
    cookieSets.emplace_back(L"ckRequest", XTreeDecimal(uri.requestSetId()));
    cookieSets.emplace_back(L"ckSet", XTreeDecimal(uri.responseSetId()));
    cookieSets.emplace_back(L"ckOut", XTreeDecimal(uri.outboundSetId()));
    full->setAttributes(std::move(cookieSets));
    addNumber(link.m_nLevelFound);
    add(referrer);
    addNumber(link.m_nParentId);
    return original;
}

void CDataCaddy::collectOutboundLinks(std::vector<LinkProperty>& links)
{
    CStartupParms2* parameters = settings();
    const bool caseInsensitive = !isCaseSensitive();
    if (parameters && m_pUri) {
        const auto page = parameters->corvisk.find(m_pUri->key());
        if (page != parameters->corvisk.end()) {
            UriAnalyzer analyzer(*parameters);
            for (const CorviskPath& entry : page->second) {
                std::unique_ptr<CUri> uri = createURIObject(entry.path, {}, caseInsensitive, false, 0);
                if (!uri)
                    continue;
                LinkProperty link;
                link.m_nLevelFound = getLevelFound() + 1;
                link.m_nRequestType = RequestTypeOfMethod(entry.method);
                link.m_pUri = std::move(uri);
                // The page itself is the parent and the referrer, as for the links its parsers found.
                link.m_nParentId = getResourceId();
                analyzer.analyzeLink(link, false);
                addOutbound(link, m_pUri->absolute(), {std::move(link.m_strOutUri), {}, {}});
            }
        }
    }

    const LinkRowNames& names = RowNames();
    // The rows of a page name one referrer, the page: it is read once and
    // shared by the links.
    const CStdStr* referrerText = nullptr;
    std::shared_ptr<const CUri> referrerUri;
    // The URI objects kept from the links that made the rows go to the links
    // they are handed on as; they are taken only while they still match their rows.
    std::vector<std::unique_ptr<CUri>> rowUris = std::move(m_rowUris);
    m_rowUris.clear();
    std::size_t rowIndex = 0;
    for (CXTreeNode* row = field(names.list).firstChild(); row && row->isNamed(names.row);
         row = row->nextSibling(), ++rowIndex) {
        CXTreeNode* child = row->firstChild();
        // The next child, named as expected or reported and taken all the same.
        const auto next = [&child](const CXTreeName& name) -> CXTreeNode* {
            CXTreeNode* current = child;
            if (!current)
                return nullptr;
            if (!current->isNamed(name))
                VerifyFailed(__FILE__, __LINE__);
            child = current->nextSibling();
            return current;
        };
        const auto number = [](const CXTreeNode* node) { return node ? node->asLong() : 0; };
        const auto text = [](const CXTreeNode* node) -> const CStdStr& { return node ? node->text() : kNoText; };
        LinkProperty link;
        const CXTreeNode* outId = next(names.outId);
        link.m_nResourceId = outId && IsResourceIdText(outId->text()) ? outId->asLong() : 0;
        next(names.countOf);
        link.m_nOutboundType = number(next(names.outboundType));
        link.m_nRequestType = number(next(names.requestType));
        link.m_nKind = number(next(names.kind));
        link.m_nImgWidth = number(next(names.imgWidth));
        link.m_nImgHeight = number(next(names.imgHeight));
        // Rows of the earlier shape have no tag and plugin.
        if (child && !child->isNamed(names.original)) {
            link.m_strTag = text(next(names.tag));
            link.m_strPlugin = text(next(names.plugin));
        }
        const CStdStr& original = text(next(names.original));
        const CXTreeNode* full = next(names.uri);
        std::unique_ptr<CUri> kept = rowIndex < rowUris.size() ? std::move(rowUris[rowIndex]) : nullptr;
        if (kept && kept->original() == original && kept->absolute() == text(full)) {
            // Made from the same texts with the same cookie context and agent.
            link.m_pUri = std::move(kept);
        } else {
            link.m_pUri = createURIObject(original, text(full), caseInsensitive, false, 0);
            if (link.m_pUri) {
                if (full)
                    SetCookieContext(*link.m_pUri, *full);
                if (parameters)
                    link.m_pUri->applyUserAgent(parameters->agent);
            }
        }
        if (link.m_pUri && IsExternal(link.m_nOutboundType))
            link.m_pUri->setCaseSensitive();
        link.m_nLevelFound = number(next(names.levelFound));
        const CStdStr& referrer = text(next(names.referrer));
        if (!referrer.empty()) {
            if (!referrerText || *referrerText != referrer) {
                referrerUri = createURIObject(referrer, {}, caseInsensitive, false, 0);
                referrerText = &referrer;
            }
            link.m_pReferrer = referrerUri;
        }
        link.m_nParentId = number(next(names.parentId));
        links.push_back(std::move(link));
    }
    // The worker that collects the links indexes the rows too: the master
    // resolves the page's known links into them as soon as it stores the page.
    indexRowsByOutId();
}
