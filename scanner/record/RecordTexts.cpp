// The text forms of resource kinds, request types and outbound types that
// trace records show.
#include "scanner/record/DataCaddy.h"

#include <array>

namespace {

// Kinds 0 to 52 in value order; the unnamed kinds 47 to 49 are empty.
constexpr std::array<const wchar_t*, 53> kKindNames = {
    L"kkunknown",          L"kkhtml",
    L"kktext",             L"kkgif",
    L"kkjpeg",             L"kkxbm",
    L"kkpdf",              L"kkvideo",
    L"kksound",            L"kkmail_to",
    L"kkcgi",              L"kkexecutable",
    L"kkzip",              L"kkgzip",
    L"kkjava",             L"kkactivex_kind",
    L"kkftp",              L"kkgopher",
    L"kkmap",              L"kkvantrel_bookmark",
    L"kkdirectory",        L"kknews",
    L"kktelnet",           L"kkpassword",
    L"kkpostscript",       L"kkcompressed",
    L"kkframekind",        L"kknetdata",
    L"kkkvt_sitemap",      L"kkjavascript_kind",
    L"kkpng",              L"kkcss",
    L"kknotes_database",   L"kknotes_document",
    L"kknotes_view",       L"kknotes_form",
    L"kknotes_navigator",  L"kknotes_search",
    L"kknotes_agent",      L"kkword_document",
    L"kkexcel_document",   L"kkpowerpoint_document",
    L"kkwordperfect_document", L"kkflash_document",
    L"kkbarf",             L"kkjavaserver_page",
    L"kkdotnetwebservice", nullptr,
    nullptr,               nullptr,
    L"kkopenoffice_writer", L"kkopenoffice_calc",
    L"kkopenoffice_impress",
};

CStdStr Prefixed(const wchar_t* prefix, const wchar_t* name) { return name ? CStdStr(prefix) + name : CStdStr(); }

}  // namespace

CStdStr ResourceKindText(LONG kind)
{
    if (kind < 0 || static_cast<std::size_t>(kind) >= kKindNames.size())
        return {};
    return Prefixed(L"scanner::", kKindNames[static_cast<std::size_t>(kind)]);
}

CStdStr RequestTypeText(LONG type)
{
    switch (type) {
    case CDataCaddy::kDoNotRequest:
        return L"CDataCaddy::kDoNotRequest";
    case CDataCaddy::kHead:
        return L"CDataCaddy::kHead";
    case CDataCaddy::kGet:
        return L"CDataCaddy::kGet";
    case CDataCaddy::kPost:
        return L"CDataCaddy::kPost";
    default:
        return {};
    }
}

CStdStr OutboundTypeText(LONG type)
{
    constexpr std::array<const wchar_t*, 5> names = {L"kOutFrame", L"kOutContained", L"kOutInternal", L"kOutExternal",
                                                     L"kOutContainedExternal"};
    if (type < 0 || static_cast<std::size_t>(type) >= names.size())
        return {};
    return Prefixed(L"CDataCaddy::", names[static_cast<std::size_t>(type)]);
}
