#include "scanner/record/SiteProperties.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/util/BinaryFile.h"
#include "common/util/DateTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Clock.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/FieldSizer.h"

#include <ctime>
#include <exception>

const wchar_t* const kSitePropertiesKindNames[SiteProperties::kKindCount - 1] = {
    L"kkunknown", L"kkhtml", L"kktext", L"kkgif", L"kkjpeg", L"kkxbm", L"kkpdf", L"kkvideo", L"kksound",
    L"kkmail_to", L"kkcgi", L"kkexecutable", L"kkzip", L"kkgzip", L"kkjava", L"kkactivex_kind", L"kkftp",
    L"kkgopher", L"kkmap", L"kkvantrel_bookmark", L"kkdirectory", L"kknews", L"kktelnet", L"kkpassword",
    L"kkpostscript", L"kkcompressed", L"kkframekind", L"kknetdata", L"kkkvt_sitemap", L"kkjavascript_kind",
    L"kkpng", L"kkcss", L"kknotes_database", L"kknotes_document", L"kknotes_view", L"kknotes_form",
    L"kknotes_navigator", L"kknotes_search", L"kknotes_agent", L"kkword_document", L"kkexcel_document",
    L"kkpowerpoint_document", L"kkwordperfect_document", L"kkflash_document", L"kkbarf", L"kkjavaserver_page",
    L"kkdotnetwebservice", L"kkpbm_image", L"kkppm_image", L"kkxpm", L"kkopenoffice_writer",
    L"kkopenoffice_calc", L"kkopenoffice_impress", L"kkssredirection",
};

namespace {

constexpr const wchar_t* kRoot = L"siteproperties_v1";
constexpr const wchar_t* kClientId = L"ClientId";
constexpr std::size_t kStatusReadLimit = 63;  // the database column holds 64
constexpr int kKindMail = 9;
constexpr int kKindHtml = 1;

// An element the record has no field for: written as "0", its value ignored.
struct DatabaseOnly
{
};

// Every element of the tree form after "ClientId", in order.
template <class Self, class Visit>
void VisitElements(Self& self, Visit&& visit)
{
    visit(L"failed_assertions", self.failed_assertions);
    visit(L"internal_links", self.internal_links);
    visit(L"external_links", self.external_links);
    visit(L"broken_internal", self.broken_internal);
    visit(L"broken_external", self.broken_external);
    visit(L"broken_links", self.broken_links);
    visit(L"broken_anchors", self.broken_anchors);
    visit(L"pages_with_broken_links", self.pages_with_broken_links);
    visit(L"pages_with_broken_anchors", self.pages_with_broken_anchors);
    visit(L"pages_with_failed_sentrels", self.pages_with_failed_sentrels);
    visit(L"pages_with_missing_alt_text", self.pages_with_missing_alt_text);
    visit(L"pages_with_missing_title", self.pages_with_missing_title);
    visit(L"pages_with_missing_author", self.pages_with_missing_author);
    visit(L"pages_with_missing_keywords", self.pages_with_missing_keywords);
    visit(L"pages_with_missing_description", self.pages_with_missing_description);
    visit(L"pages_with_duplicate_title", self.pages_with_duplicate_title);
    visit(L"pages_with_duplicate_keywords", self.pages_with_duplicate_keywords);
    visit(L"pages_with_duplicate_description", self.pages_with_duplicate_description);
    visit(L"heavy_pages", self.heavy_pages);
    visit(L"heavy_images", self.heavy_images);
    visit(L"heavy_documents", self.heavy_documents);
    visit(L"slow_pages", self.slow_pages);
    visit(L"pages_with_quality_issue", self.pages_with_quality_issue);
    visit(L"not_verified", self.not_verified);
    visit(L"pages_with_forms", self.pages_with_forms);
    visit(L"pages_with_frames", self.pages_with_frames);
    visit(L"pages_with_java", self.pages_with_java);
    visit(L"pages_with_java_script", self.pages_with_java_script);
    visit(L"pages_with_vbscript", self.pages_with_vbscript);
    visit(L"pages_with_activex", self.pages_with_activex);
    visit(L"pages_with_pthreep", self.pages_with_pthreep);
    visit(L"pages_without_pthreep", self.pages_without_pthreep);
    visit(L"scan_start_time", self.scan_start_time);
    visit(L"scan_end_time", self.scan_end_time);
    visit(L"size_of_site", self.size_of_site);
    visit(L"num_levels", self.num_levels);
    visit(L"scan_status", self.scan_status);
    visit(L"status_string", self.status_string);
    visit(L"server_type", self.server_type);
    for (int kind = 0; kind <= 46; ++kind)
        visit(kSitePropertiesKindNames[kind], self.kind_counters[kind]);
    visit(L"pthreep_errors", self.pthreep_errors);
    visit(L"links_with_missing_alt", self.links_with_missing_alt);
    visit(L"starting_uri", self.starting_uri);
    DatabaseOnly none;
    for (const wchar_t* name : {L"pages_with_tidy", L"pages_stale", L"failed_sentrels", L"duplicate_titles",
                                L"duplicate_keywords", L"duplicate_descriptions"})
        visit(name, none);
    for (int kind = 47; kind <= 53; ++kind)
        visit(kSitePropertiesKindNames[kind], self.kind_counters[kind]);
}

// What a text field can hold, and what the reader keeps of each.
CStdStr CutText(const CStdStr& text, std::size_t maxUnits) { return CStdStr(kirva::Utf16Prefix(text, maxUnits)); }

CStdStr ElementText(const ULONG& value) { return std::to_wstring(value); }
CStdStr ElementText(const LONG& value) { return std::to_wstring(value); }
CStdStr ElementText(const std::int64_t& value) { return std::to_wstring(value); }
CStdStr ElementText(const CStdStr& value) { return CutText(value, SiteProperties::kTextCapacity - 1); }
CStdStr ElementText(const DatabaseOnly&) { return L"0"; }
CStdStr ElementText(const ScanTimeStamp& value)
{
    CStdStr text;
    FormatDbDate(text, value.time);
    return text;
}

// Unsigned counters are read through 64 bits so that values from 2^31 on
// come back as written.
void ReadElement(const CXTreeNode& node, ULONG& value) { value = static_cast<ULONG>(node.asInt64()); }
void ReadElement(const CXTreeNode& node, LONG& value) { value = node.asLong(); }
void ReadElement(const CXTreeNode& node, std::int64_t& value) { value = node.asInt64(); }
void ReadElement(const CXTreeNode& node, CStdStr& value)
{
    const bool status = node.isNamed(L"status_string");
    value = CutText(node.text(), status ? kStatusReadLimit : SiteProperties::kTextCapacity - 1);
}
void ReadElement(const CXTreeNode&, DatabaseOnly&) {}
void ReadElement(const CXTreeNode& node, ScanTimeStamp& value)
{
    value = ScanTimeStamp::now();
    value.millitm = 0;
    value.time = ParseDbDate(node.text().c_str());
}

// The current element must carry the name (the end throws, another name
// writes its ERROR record); false when it does not.
bool Expect(const wchar_t* name, const CXTreeIterator& it)
{
    CXTree::checkIterator(name, it);
    return it->isNamed(name);
}

// Thrown (and caught by readTree) when an element has another name; the
// ERROR record is already written.
struct WrongElement
{
};

}  // namespace

ScanTimeStamp ScanTimeStamp::now()
{
    const std::int64_t epochMs = kirva::kernel::ProcessClock().EpochMs();
    ScanTimeStamp stamp;
    stamp.time = epochMs / 1000;
    stamp.millitm = static_cast<std::uint16_t>(epochMs % 1000);
    const std::time_t seconds = static_cast<std::time_t>(stamp.time);
    std::tm local{};
    if (::localtime_r(&seconds, &local)) {
        // Minutes west of UTC, without the daylight-saving hour.
        const long offset = local.tm_gmtoff - (local.tm_isdst > 0 ? 3600 : 0);
        stamp.timezone = static_cast<std::int16_t>(-offset / 60);
        stamp.dstflag = static_cast<std::int16_t>(local.tm_isdst > 0 ? 1 : 0);
    }
    return stamp;
}

void SiteProperties::countCaddy(CDataCaddy& caddy, bool count)
{
    const int location = caddy.getLocation();
    const bool internal = location == 0 || location == 3;
    const int status = caddy.getStatus();
    const bool broken = status == 0;
    const bool pending = status == 3 || status == 4 || status == 5;
    if (!count || pending)
        return;
    ++(internal ? internal_links : external_links);
    if (broken) {
        ++(internal ? broken_internal : broken_external);
        ++broken_links;
    }
    if (status == 2)
        ++not_verified;
    const ULONG level = static_cast<ULONG>(caddy.getLevelFound());
    if (level > num_levels)
        num_levels = level;
    const LONG kind = caddy.getKind();
    // Kinds outside the table have no counter.
    if ((internal || kind == kKindMail) && kind >= 0 && kind < kKindCount)
        ++kind_counters[kind];
    if (const ULONG failed = static_cast<ULONG>(caddy.getFailedRuleCount())) {
        ++pages_with_failed_sentrels;
        failed_assertions += failed;
    }
    if (!internal || broken)
        return;
    pages_with_forms += caddy.hasFormContent();
    pages_with_frames += caddy.hasFrameContent();
    pages_with_java += caddy.hasJavaContent();
    pages_with_java_script += caddy.hasJavascriptContent();
    pages_with_vbscript += caddy.hasVbscriptContent();
    pages_with_activex += caddy.hasActivexContent();
    size_of_site += static_cast<ULONG>(caddy.getFileSize());
    if (kind == kKindHtml)
        ++(caddy.hasPolicy() ? pages_with_pthreep : pages_without_pthreep);
    if (const ULONG missing = static_cast<ULONG>(caddy.getMissingAltCount())) {
        ++pages_with_missing_alt_text;
        links_with_missing_alt += missing;
    }
    if (!caddy.hasTitle())
        ++pages_with_missing_title;
    errors_total += caddy.getErrorCount();
}

void SiteProperties::writeTree(CXTree& tree) const
{
    tree.removeAllElements();
    CXTreeNode* root = tree.addElement(kRoot, L"", L"", true);
    tree.insertElement(L"ScanId", ElementText(ScanId), root, true);
    tree.insertElement(kClientId, L"0", root, true);
    VisitElements(*this, [&](const wchar_t* name, const auto& value) {
        tree.insertElement(name, ElementText(value), root, true);
    });
}

bool SiteProperties::readTree(CXTree& tree)
{
    try {
        CXTreeIterator it = tree.begin();
        if (!Expect(kRoot, it))
            return false;
        ++it;
        if (!Expect(L"ScanId", it))
            return false;
        ReadElement(*it, ScanId);
        ++it;
        // "ClientId" is optional; the database keeps the real client.
        if (it.node() && !it->isNamed(L"failed_assertions")) {
            if (!Expect(kClientId, it))
                return false;
            ++it;
        }
        VisitElements(*this, [&](const wchar_t* name, auto& value) {
            if (!Expect(name, it))
                throw WrongElement{};
            ReadElement(*it, value);
            ++it;
        });
        return true;  // elements after the last kind are not looked at
    } catch (const WrongElement&) {
        return false;
    } catch (const CKirvaRunTime::CRuntimeException&) {
        return false;  // the shared library wrote its own record
    } catch (const std::exception& e) {
        CKirvaRunTime::Error(L"Exception thrown in SiteProperties::readTree(): %s\n", CStdStr(kirva::AnsiToWide(e.what())));
        return false;
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception thrown in SiteProperties::readTree()");
        return false;
    }
}

void SiteProperties::writeToBuffer(CDynBinBuffer& buffer) const
{
    CXTree tree;
    writeTree(tree);
    tree.getBinary(buffer);
}

bool SiteProperties::readFromBuffer(const CDynBinBuffer& buffer)
{
    CXTree tree;
    if (!tree.parseBinary(buffer.data(), buffer.size()))
        return false;
    return readTree(tree);
}

void SiteProperties::writeText(CStdStr& text) const
{
    CXTree tree;
    writeTree(tree);
    tree.getXML(text, false);
}

void SiteProperties::appendBcpRow(CBinaryFile& file) const
{
    CXTree tree;
    writeTree(tree);
    CXTreeNode* root = tree.begin().node();
    CDB_FieldSizer::getTableSizer(L"SiteProperties").truncateFields(root->firstChild(), nullptr, 1);
    AppendCSVRow(file, root, {}, L"\t", L"\r\n", &MakeBcpSafe);
}
