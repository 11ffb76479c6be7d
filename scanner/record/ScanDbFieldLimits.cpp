// The widths the scans database was built with, table by table.
#include "scanner/record/FieldSizer.h"

namespace {

struct FieldLimit
{
    const wchar_t* table;
    const wchar_t* field;
    ULONG maximum;
};

constexpr FieldLimit kScanDbLimits[] = {
    {L"SiteProperties", L"status_string", 64},
    {L"SiteProperties", L"server_type", 260},
    {L"SiteProperties", L"starting_uri", 260},
    {L"ResourceProperties", L"md5", 33},
    {L"ResourceProperties", L"policy_name", 64},
    {L"ResourceProperties", L"Title", 128},
    {L"ResourceProperties", L"BackGround", 260},
    {L"ResourceProperties", L"content_location", 260},
    {L"ResourceProperties", L"base_href", 260},
    {L"ResourceProperties", L"path_to_data", 260},
    {L"ResourceProperties", L"short_uri", 260},
    {L"StartupParameters", L"StartingPage", 256},
    {L"StartupParameters", L"SiteRoot", 256},
    {L"StartupParameters", L"InternetSiteRoot", 256},
    {L"StartupParameters", L"SelectName", 128},
    {L"StartupParameters", L"SelectOnChange", 128},
    {L"StartupParameters", L"ProxyAddress", 256},
    {L"StartupParameters", L"ProxyExceptions", 256},
    {L"StartupParameters", L"ProxyUsername", 32},
    {L"StartupParameters", L"ProxyPassword", 32},
    {L"StartupParameters", L"FtpServer", 48},
    {L"StartupParameters", L"FtpUsername", 32},
    {L"StartupParameters", L"FtpPassword", 32},
    {L"StartupParameters", L"FtpStartingPath", 256},
    {L"StartupParameters", L"HtmlReportLocation", 256},
    {L"DbVersion", L"Version", 32},
    {L"ValidIndicies", L"TableName", 64},
    {L"Anchors", L"label", 64},
    {L"BrokenAnchors", L"br_label", 64},
    {L"Sentrels", L"SentrelName", 64},
    {L"Sentrels", L"SentrelDescription", 256},
    {L"Sentrels", L"SentrelStatement", 256},
    {L"Sentrels", L"SentrelCategory", 64},
    {L"SentrelTests", L"TestDescription", 256},
    {L"SentrelTests", L"RegularExpression", 512},
    {L"MetaData", L"m_name", 32},
    {L"MetaData", L"m_content", 3500},
    {L"MissingAltTags", L"img_link", 260},
    {L"OutboundLinks", L"tag", 64},
    {L"OutboundLinks", L"plugin_name", 128},
    {L"SetCookie", L"name", 64},
    {L"SetCookie", L"path", 260},
    {L"SetCookie", L"domain", 64},
    {L"Requests", L"request_start", 30},
    {L"Requests", L"request_end", 30},
    {L"Requests", L"read_start", 30},
    {L"Requests", L"read_end", 30},
    {L"Requests", L"request_error", 128},
    {L"P3PPolicyFiles", L"md5", 33},
    {L"P3PReferenceFiles", L"md5", 33},
    {L"DocObjects", L"object_type", 32},
    {L"DocObjects", L"md5", 33},
    {L"ProcessingError", L"plugin_guid", 37},
    {L"ProcessingError", L"plugin_name", 128},
    {L"ProcessingError", L"error_message", 260},
    {L"ClientsLastScan", L"starting_uri", 260},
    {L"ClientsLastScan", L"TaskDesc", 128},
    {L"ClientGroup", L"ClientName", 64},
    {L"ClientGroup", L"GroupPath", 450},
    {L"ClientGroup", L"GroupName", 128},
};
static_assert(sizeof(kScanDbLimits) / sizeof(kScanDbLimits[0]) == 60);

}  // namespace

void RegisterScanDbFieldLimits(std::map<CStdStr, CDB_FieldSizer>& registry)
{
    // The registry's own keying, without re-entering it while it is built.
    for (const FieldLimit& limit : kScanDbLimits) {
        CStdStr table = limit.table;
        table.MakeLower();
        registry[table].setLimit(limit.field, limit.maximum);
    }
}
