// SiteProperties: the scan-wide counters and state of one scan. The master
// controller keeps one while the scan runs; the data store keeps it with the
// site map, recounts it from the resource records at the end and writes it as
// the scan's row of the table SiteProperties. Its tag tree
// ("siteproperties_v1", elements in a fixed order) is the form everyone reads;
// the buffer form is that tree's binary form, the text form its tag text.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <array>
#include <cstdint>

class CBinaryFile;
class CDataCaddy;
class CDynBinBuffer;
class CXTree;

// A wall-clock time as the current-time call gives it: seconds since 1970
// (UTC), milliseconds, the time zone in minutes west of UTC and the
// daylight-saving flag of the machine.
struct ScanTimeStamp
{
    std::int64_t time = 0;
    std::uint16_t millitm = 0;
    std::int16_t timezone = 0;
    std::int16_t dstflag = 0;

    static ScanTimeStamp now();
    bool operator==(const ScanTimeStamp&) const = default;
};

struct SiteProperties
{
    static constexpr int kKindCount = 55;  // resource kinds 0 to 54; kind 54 has no element
    static constexpr int kTextCapacity = 260;  // characters of a text field, with its terminating zero

    SiteProperties() = default;

    // Adds one resource record to the counters (nothing when count is false
    // or the link was never fetched). Reads the record's single fields
    // through its accessors, which throw for a record that lacks one; what
    // was added before stays.
    void countCaddy(CDataCaddy& caddy, bool count);

    // Empties the tree and builds the tag-tree form in it.
    void writeTree(CXTree& tree) const;
    // Fills the fields from the tag-tree form; false (with an ERROR record)
    // when an element is missing, out of order or of another name. Fields
    // read before the fault keep their new values.
    bool readTree(CXTree& tree);
    // Appends the binary form of the tree.
    void writeToBuffer(CDynBinBuffer& buffer) const;
    // Reads the binary form held in the whole buffer.
    bool readFromBuffer(const CDynBinBuffer& buffer);
    // The tag text of the tree, without indentation.
    void writeText(CStdStr& text) const;
    // One row of the table SiteProperties: every element but the root, in
    // tree order, cut to the table's column widths.
    void appendBcpRow(CBinaryFile& file) const;

    LONG ScanId = 0;
    ULONG internal_links = 0;
    ULONG external_links = 0;
    ULONG not_verified = 0;
    ULONG pages_with_forms = 0;
    ULONG pages_with_frames = 0;
    ULONG pages_with_java = 0;
    ULONG pages_with_java_script = 0;
    ULONG pages_with_vbscript = 0;
    ULONG pages_with_activex = 0;
    ULONG pages_with_pthreep = 0;
    ULONG pages_without_pthreep = 0;
    std::array<ULONG, kKindCount> kind_counters{};  // by resource kind
    ULONG failed_assertions = 0;
    ULONG links_with_missing_alt = 0;
    ULONG pthreep_errors = 0;
    ULONG broken_internal = 0;
    ULONG broken_external = 0;
    ULONG broken_links = 0;
    ULONG broken_anchors = 0;
    ULONG pages_with_broken_links = 0;
    ULONG pages_with_broken_anchors = 0;
    ULONG pages_with_failed_sentrels = 0;
    ULONG pages_with_missing_alt_text = 0;
    ULONG pages_with_missing_title = 0;
    ULONG pages_with_missing_author = 0;
    ULONG pages_with_missing_keywords = 0;
    ULONG pages_with_missing_description = 0;
    ULONG pages_with_duplicate_title = 0;
    ULONG pages_with_duplicate_keywords = 0;
    ULONG pages_with_duplicate_description = 0;
    ULONG heavy_pages = 0;
    ULONG heavy_images = 0;
    ULONG heavy_documents = 0;
    ULONG slow_pages = 0;
    ULONG pages_with_quality_issue = 0;
    ScanTimeStamp scan_start_time;
    ScanTimeStamp scan_end_time;
    std::int64_t size_of_site = 0;
    ULONG num_levels = 0;
    LONG scan_status = 0;
    // At most kTextCapacity - 1 characters are kept by every form.
    CStdStr status_string;
    CStdStr server_type;
    CStdStr starting_uri;
    LONG errors_total = 0;  // in no serial form
};

// The tree element names of resource kinds 0 to 53.
extern const wchar_t* const kSitePropertiesKindNames[SiteProperties::kKindCount - 1];
