// Resource kinds (also the content-type ids that select parser plug-ins) and
// the MIME type of a response mapped to its kind.
#pragma once

#include "platform/core/StdStr.h"

#include <cstdint>
#include <map>

enum ResourceKind : std::int32_t {
    kkunknown = 0,
    kkhtml = 1,
    kktext = 2,
    kkgif = 3,
    kkjpeg = 4,
    kkxbm = 5,
    kkpdf = 6,
    kkvideo = 7,
    kksound = 8,
    kkmail_to = 9,
    kkcgi = 10,
    kkexecutable = 11,
    kkzip = 12,
    kkgzip = 13,
    kkjava = 14,
    kkactivex_kind = 15,
    kkftp = 16,
    kkgopher = 17,
    kkmap = 18,
    kkvantrel_bookmark = 19,
    kkdirectory = 20,
    kknews = 21,
    kktelnet = 22,
    kkpassword = 23,
    kkpostscript = 24,
    kkcompressed = 25,
    kkframekind = 26,
    kknetdata = 27,
    kkkvt_sitemap = 28,
    kkjavascript_kind = 29,
    kkpng = 30,
    kkcss = 31,
    kknotes_database = 32,
    kknotes_document = 33,
    kknotes_view = 34,
    kknotes_form = 35,
    kknotes_navigator = 36,
    kknotes_search = 37,
    kknotes_agent = 38,
    kkword_document = 39,
    kkexcel_document = 40,
    kkpowerpoint_document = 41,
    kkwordperfect_document = 42,
    kkflash_document = 43,
    kkbarf = 44,
    kkjavaserver_page = 45,
    kkdotnetwebservice = 46,
    // 47 portable bitmap, 48 portable pixmap, 49 X pixmap and 54 bitmap have no names.
    kkopenoffice_writer = 50,
    kkopenoffice_calc = 51,
    kkopenoffice_impress = 52,
};

// The process-wide MIME table (lower-case type to kind), built before main runs.
const std::map<CStdStr, ResourceKind>& BuildMimeKindMap();

// Parameters after ';' are dropped, the type trimmed and lower-cased; unknown types give kkunknown.
ResourceKind GetResourceKindForMimeType(const CStdStr& mimeType);
