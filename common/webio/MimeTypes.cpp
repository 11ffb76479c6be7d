#include "common/webio/MimeTypes.h"

#include <cwctype>

namespace {

std::map<CStdStr, ResourceKind> MakeMimeKindMap()
{
    static const std::pair<const wchar_t*, int> entries[] = {
        {L"kirva/unknown", 0},
        {L"text/html", 1},
        {L"text/plain", 2},
        {L"image/gif", 3},
        {L"image/jpeg", 4},
        {L"kirva/xbm", 5},
        {L"image/x-xbitmap", 5},
        {L"image/bmp", 54},
        {L"image/x-xpixmap", 49},
        {L"image/pbm", 47},
        {L"image/ppm", 48},
        {L"application/pdf", 6},
        {L"kirva/mailto", 9},
        {L"kirva/cgi", 10},
        {L"kirva/exe", 11},
        {L"application/zip", 12},
        {L"application/x-zip-compressed", 12},
        {L"application/x-gzip-compressed", 13},
        {L"application/java", 14},
        {L"application/x-msdownload", 15},
        {L"kirva/ftp", 16},
        {L"kirva/gopher", 17},
        {L"kirva/image-map", 18},
        {L"kirva/vantrel-bookmark", 19},
        {L"kirva/directory", 20},
        {L"kirva/jsp", 45},
        {L"kirva/webservice", 46},
        {L"kirva/news", 21},
        {L"kirva/telnet", 22},
        {L"kirva/password", 23},
        {L"application/postscript", 24},
        {L"application/x-compressed", 25},
        {L"kirva/frame", 26},
        {L"kirva/net-data", 27},
        {L"kirva/vantrel-sitemap", 28},
        {L"kirva/javascript", 29},
        {L"image/png", 30},
        {L"image/x-png", 30},
        {L"text/css", 31},
        {L"kirva/notes-database", 32},
        {L"kirva/notes-document", 33},
        {L"kirva/notes-view", 34},
        {L"kirva/notes-form", 35},
        {L"kirva/notes-navigator", 36},
        {L"kirva/notes-search", 37},
        {L"kirva/notes-agent", 38},
        {L"application/msword", 39},
        {L"application/vnd.ms-excel", 40},
        {L"application/vnd.ms-powerpoint", 41},
        {L"application/wordperfect5.1", 42},
        {L"application/x-shockwave-flash", 43},
        {L"kirva/barf", 44},
        {L"application/vnd.sun.xml.writer", 50},
        {L"application/vnd.sun.xml.calc", 51},
        {L"application/vnd.sun.xml.impress", 52},
    };
    std::map<CStdStr, ResourceKind> map;
    for (const auto& [type, kind] : entries)
        map.emplace(type, static_cast<ResourceKind>(kind));
    return map;
}

// Built by a static initialiser so lookups on worker threads only read it.
const std::map<CStdStr, ResourceKind>& g_mimeKinds = BuildMimeKindMap();

}  // namespace

const std::map<CStdStr, ResourceKind>& BuildMimeKindMap()
{
    static const std::map<CStdStr, ResourceKind> map = MakeMimeKindMap();
    return map;
}

ResourceKind GetResourceKindForMimeType(const CStdStr& mimeType)
{
    CStdStr type = mimeType.substr(0, mimeType.find(L';'));
    type.TrimLeft();
    type.TrimRight();
    type.MakeLower();
    const auto& map = BuildMimeKindMap();
    auto it = map.find(type);
    return it == map.end() ? kkunknown : it->second;
}
