#include "scanner/postscan/PostProcessParameters.h"

#include "common/uri/Uri.h"
#include "common/util/DateTime.h"
#include "common/xtree/XTree.h"

#include <algorithm>

namespace {

struct Setting
{
    const wchar_t* element;
    LONG defaultValue;
};

// Thresholds, in placeholder order from %{SlowThresh}: the preference's
// element, its default and the factor that turns it into the SQL value.
struct Threshold
{
    Setting setting;
    LONG factor;
};
constexpr Threshold kThresholds[] = {
    {{L"slow_pages", 30}, 2304},        // seconds at 2304 bytes a second
    {{L"heavy_documents", 50}, 1024},   // kilobytes
    {{L"heavy_images", 20}, 1024},
    {{L"heavy_pages", 100}, 1024},
    {{L"sentrels_severity_level", 5}, 1},
    {{L"web_beacon_threshold", 50}, 1},  // bytes
};
constexpr Setting kStaleDays{L"stale_content", 60};

constexpr LONG kDefaultLevel = 3;
constexpr const wchar_t* kMetricElements[] = {
    L"missing_alt_text", L"html_validation", L"failed_sentrels", L"broken_links", L"broken_anchors",
    L"stale_content", L"heavy_pages", L"heavy_documents", L"heavy_images", L"slow_pages", L"missing_title",
    L"missing_author", L"missing_keywords", L"missing_description", L"duplicate_title", L"duplicate_keywords",
    L"duplicate_description", L"pw_dataleaks", L"secure_pw_dataleaks", L"nonsecure_ptcd", L"ptc_data_nl2ps",
    L"ptc_data_from_children", L"ptc_pii_with_dataleak", L"nonsecure_ptc_pii", L"ptc_pii_with_nl2ps",
    L"ptc_pii_nooptinout", L"pw_webbeacons", L"pw_suspect_cookies", L"pt_set_persistent_cookies",
    L"pt_set_external_cookies", L"pwo_privacy_text", L"pwo_privacy_graphic", L"pwo_p3p_policy", L"pw_nl2ps",
    L"pw_poor_ie6_privacy_compliance", L"p3p_pf_with_errors", L"p3p_prf_with_errors"};

constexpr std::size_t kFirstResourceId = 4;
constexpr std::size_t kInScan = kFirstResourceId + 2;
constexpr std::size_t kFirstThreshold = kInScan + 1;
constexpr std::size_t kFirstMetric = kFirstThreshold + std::size(kThresholds);
static_assert(kFirstMetric + std::size(kMetricElements) == PostProcessParameters::kCount);

// The first element of that name anywhere in the tree, as a number.
LONG ReadSetting(CXTree& tree, const Setting& setting)
{
    CXTreeNode* node = nullptr;
    return tree.findFirstElement(setting.element, node) && node ? node->asLong() : setting.defaultValue;
}

CStdStr Number(long long value) { return std::to_wstring(value); }

// For a value that stands between single quotes in the templates.
CStdStr QuotedLiteralText(CStdStr text)
{
    text.ReplaceAll(L"'", L"''");
    return text;
}

}  // namespace

const std::array<const wchar_t*, PostProcessParameters::kCount>& PostProcessParameters::placeholders()
{
    static const std::array<const wchar_t*, kCount> names = {
        L"%{ScanID}", L"%{SystemCatalog}", L"%{suri_domain}", L"%{StaleDate}", L"%{FirstResourceID}",
        L"%{LastResourceID}", L"%{InScan}", L"%{SlowThresh}",
        L"%{HeavyDocThresh}", L"%{HeavyImageThresh}", L"%{HeavyPageThresh}", L"%{SentrelSeverity}",
        L"%{WebBeaconThresh}", L"%{pm_missing_alt_text}", L"%{pm_html_validation}", L"%{pm_failed_sentrels}",
        L"%{pm_broken_links}", L"%{pm_broken_anchors}", L"%{pm_stale_content}", L"%{pm_heavy_pages}",
        L"%{pm_heavy_documents}", L"%{pm_heavy_images}", L"%{pm_slow_pages}", L"%{pm_missing_title}",
        L"%{pm_missing_author}", L"%{pm_missing_keywords}", L"%{pm_missing_description}",
        L"%{pm_duplicate_title}", L"%{pm_duplicate_keywords}", L"%{pm_duplicate_description}",
        L"%{priv_pw_dataleaks}", L"%{priv_pw_dataleaks_secure}", L"%{priv_ptcd_nonsecure}", L"%{priv_ptcd_nl2ps}",
        L"%{priv_ptcd_fromchildren}", L"%{priv_ptc_pii_dataleak}", L"%{priv_ptc_pii_nonsecure}",
        L"%{priv_ptc_pii_nl2ps}", L"%{priv_ptc_pii_nooptinout}", L"%{priv_pw_webbeacons}",
        L"%{priv_pw_suspectcookies}", L"%{priv_pt_setpersistentcookies}", L"%{priv_pt_setexternalcookies}",
        L"%{priv_pwo_privacytext}", L"%{priv_pwo_privacygraphic}", L"%{priv_pwo_p3ppolicy}", L"%{priv_pw_nl2ps}",
        L"%{pw_poor_ie6_privacy_compliance}", L"%{p3p_pf_with_errors}", L"%{p3p_prf_with_errors}"};
    return names;
}

PostProcessParameters::PostProcessParameters(LONG scanId, CXTree& thresholds, CXTree& metrics,
                                             std::int64_t scanStart, const CStdStr& startUri,
                                             const CStdStr& catalog,
                                             std::optional<std::pair<long long, long long>> resourceIds,
                                             bool idsFillRange)
{
    m_values[0] = Number(scanId);
    m_values[1] = catalog;
    CStdStr host;
    if (const std::unique_ptr<CUri> uri = createURIObject(startUri, L"", true, false, 0))
        host = uri->host();
    m_values[2] = QuotedLiteralText(CookieDomainOfHost(host));
    CStdStr staleDate;
    FormatDbDate(staleDate, scanStart - static_cast<std::int64_t>(ReadSetting(thresholds, kStaleDays)) * 86400);
    m_values[3] = QuotedLiteralText(staleDate);
    m_values[kFirstResourceId] = resourceIds ? Number(resourceIds->first) : CStdStr(L"NULL");
    m_values[kFirstResourceId + 1] = resourceIds ? Number(resourceIds->second) : CStdStr(L"NULL");
    // A test of the range is one comparison a row; a test of the list one
    // search of it (or, as the first condition, a search of the index for
    // every resource of the scan).
    m_values[kInScan] = resourceIds && idsFillRange
                            ? L"BETWEEN " + m_values[kFirstResourceId] + L" AND " + m_values[kFirstResourceId + 1]
                            : L"IN (SELECT ResourceID FROM ResourceProperties WHERE ScanId = " + m_values[0] + L")";
    for (std::size_t i = 0; i < std::size(kThresholds); ++i)
        m_values[kFirstThreshold + i] =
            Number(static_cast<long long>(ReadSetting(thresholds, kThresholds[i].setting)) * kThresholds[i].factor);
    for (std::size_t i = 0; i < std::size(kMetricElements); ++i)
        m_values[kFirstMetric + i] = Number(ReadSetting(metrics, {kMetricElements[i], kDefaultLevel}));
}

CStdStr PostProcessParameters::expand(const CStdStr& sqlTemplate) const
{
    CStdStr text = sqlTemplate;
    substitute(text);
    return text;
}

void PostProcessParameters::substitute(CStdStr& text) const
{
    for (std::size_t i = 0; i < kCount; ++i)
        text.ReplaceAll(placeholders()[i], m_values[i].c_str());
}

CStdStr PostProcessParameters::value(const wchar_t* placeholder) const
{
    const auto& names = placeholders();
    const auto it = std::find_if(names.begin(), names.end(),
                                 [&](const wchar_t* name) { return std::wstring_view(name) == placeholder; });
    return it == names.end() ? CStdStr() : m_values[static_cast<std::size_t>(it - names.begin())];
}

CStdStr CookieDomainOfHost(const CStdStr& host)
{
    const auto dots = std::count(host.begin(), host.end(), L'.');
    if (dots == 0 || (dots == 1 && !host.starts_with(L".")))
        return L"." + host;
    return host.substr(host.find(L'.'));
}
