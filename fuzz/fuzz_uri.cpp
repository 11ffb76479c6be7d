// Link texts found in pages: URI objects with and without cleaning, their keys,
// and resolution against a base and a site root.
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = kirva::fuzz::Text(data, size);
    for (const bool clean : {false, true}) {
        if (auto uri = createURIObject(text, L"", clean, clean, 0))
            (void)uri->key();
    }
    uriUtils::UriComponents components;
    uriUtils::parseUri(text, components);
    CStdStr resolved;
    uriUtils::resolveRelativePath(L"http://www.example.com/dir/page.htm", text, resolved, L"");
    uriUtils::resolveRelativePath(L"file:///c:/site/dir/x.htm", text, resolved, L"file:///c:/site");
    CStdStr cleaned = text;
    uriUtils::cleanUri(cleaned, true);
    return 0;
}
