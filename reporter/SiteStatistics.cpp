#include "reporter/SiteStatistics.h"

#include "common/util/DateTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "reporter/StartupParms.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const wchar_t* kRoot = L"KIRVA_site_statistics";
constexpr double kUnixEpochAsAutomationDate = 25569.0;

// The document's own names of resource kinds 0 to 44.
constexpr const wchar_t* kKindElements[] = {
    L"kkunknown", L"kkhtml", L"kktext", L"kkgif", L"kkjpeg", L"kkxbm", L"kkpdf", L"kkvideo", L"kksound",
    L"kkmail_to", L"kkcgi", L"kkexecutable", L"kkzip", L"kkgzip", L"kkjava_applet", L"kkactivex", L"kkftp",
    L"kkgopher", L"kkmap", L"kkredirection_point", L"kkdirectory", L"kknews", L"kktelnet", L"kkpassword",
    L"kkpostscript", L"kkcompressed", L"kkframekind", L"kknetdata", L"kkkvt_sitemap", L"kkjavascript", L"kkpng",
    L"kkcss", L"kknotes_database", L"kknotes_document", L"kknotes_view", L"kknotes_form", L"kknotes_navigator",
    L"kknotes_search", L"kknotes_agent", L"kkword_document", L"kkexcel_document", L"kkpowerpoint_document",
    L"kkwordperfect_document", L"kkflash_document", L"kkbarf"};

template <std::size_t N>
CStdStr NarrowText(const std::array<char, N>& text)
{
    return kirva::AnsiToWide(std::string(text.data(), strnlen(text.data(), N)));
}

}  // namespace

CStdStr SiteSizeText(LONGLONG bytes)
{
    const double size = static_cast<double>(bytes);
    wchar_t text[64];
    if (size < 1024.0)
        std::swprintf(text, 64, L"%.2f Bytes", size);
    else if (size < 1048576.0)
        std::swprintf(text, 64, L"%.2f KB", size / 1024.0);
    else if (size < 1073741824.0)
        std::swprintf(text, 64, L"%.2f MB", size / 1048576.0);
    else
        std::swprintf(text, 64, L"%.2f GB", size / 1073741824.0);
    return text;
}

CStdStr ScanTimeText(double automationDate)
{
    TDateTime time;
    time.setTime64(std::llround((automationDate - kUnixEpochAsAutomationDate) * 86400.0));
    CStdStr text;
    time.formatOrUnknown(text, true);
    return text;
}

CStdStr SiteStatisticsXml(const TSiteCounts& counts, const CStartupParms& parameters)
{
    CXTree tree;
    tree.addElement(kRoot, L"", L"", true);
    parameters.WriteXml(tree, kRoot);
    const auto add = [&](const wchar_t* name, const CStdStr& text) { tree.addElement(name, text, kRoot, true); };
    const auto number = [&](const wchar_t* name, long long value) { add(name, std::to_wstring(value)); };
    add(L"server_type", NarrowText(counts.m_server_type));
    const std::pair<const wchar_t*, ULONG> totals[] = {
        {L"all_files", counts.m_all_files},
        {L"assertions", counts.m_assertions},
        {L"failed_assertions", counts.m_failed_assertions},
        {L"global_assertions", counts.m_global_assertions},
        {L"failed_global_assertions", counts.m_failed_global_assertions},
        {L"pages_with_failed_global_Sentrels", counts.m_pages_with_failed_global_Sentrels},
        {L"internal", counts.m_internal},
        {L"external", counts.m_external},
        {L"broken_internal", counts.m_broken_internal},
        {L"broken_external", counts.m_broken_external},
        {L"broken_links", counts.m_broken_links},
        {L"pages_with_broken_links", counts.m_pages_with_broken_links},
        {L"broken_anchors", counts.m_broken_anchors},
        {L"pages_with_broken_anchors", counts.m_pages_with_broken_anchors},
        {L"not_verified", counts.m_not_verified},
        {L"pages_with_forms", counts.m_pages_with_forms},
        {L"pages_with_frames", counts.m_pages_with_frames},
        {L"pages_with_java", counts.m_pages_with_java},
        {L"pages_with_java_script", counts.m_pages_with_java_script},
        {L"pages_with_vbscript", counts.m_pages_with_vbscript},
        {L"pages_with_activex", counts.m_pages_with_activex},
        {L"pages_with_activecontent", counts.m_pages_with_activecontent}};
    for (const auto& [name, value] : totals)
        number(name, value);
    add(L"scan_start_time", ScanTimeText(counts.m_scan_start_time));
    add(L"scan_end_time", ScanTimeText(counts.m_scan_end_time));
    add(L"size_of_site", SiteSizeText(counts.m_size_of_site));
    number(L"num_levels", counts.m_num_levels);
    const CStdStr status = NarrowText(counts.m_status_string);
    add(L"scan_status", status.empty() ? CStdStr(L"Unknown status") : status);
    for (std::size_t kind = 0; kind < std::size(kKindElements); ++kind)
        number(kKindElements[kind], counts.m_kinds[kind]);
    CStdStr xml;
    tree.getXML(xml, false);
    return xml;
}

CStdStr ReportColumnName(const CStdStr& title)
{
    CStdStr name;
    for (const wchar_t c : title) {
        const bool allowed = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                             c == L'_' || c == L'-' || c > 0x7F;
        name += allowed ? c : L'_';
    }
    if (name.empty() || (name[0] >= L'0' && name[0] <= L'9') || name[0] == L'-')
        name.insert(name.begin(), L'_');
    return name;
}
