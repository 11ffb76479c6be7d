// Response headers: their Set-Cookie lines, the cookies parsed from them and
// the domain check against the requested URI.
#include "common/cookie/CookieParsing.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "fuzz/FuzzSupport.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::unique_ptr<CUri> request =
        createURIObject(L"http://www.example.com/dir/page.htm", L"", false, false, 0);
    const CStdStr headers = kirva::fuzz::Text(data, size);
    for (const auto& [line, setCookie2] : FindSetCookieLines(headers)) {
        std::vector<TCookie> cookies;
        try {
            ParseSetCookieLine(line, setCookie2, *request, cookies);
        } catch (const CKirvaRunTime::CRuntimeException&) {
            // A cookie text without any item is refused with the run-time exception.
            continue;
        }
        for (const TCookie& cookie : cookies)
            IsAcceptableCookieDomain(cookie, *request);
    }
    addStartupCookies(headers, *request);
    return 0;
}
