// A stand-in for the web-service test library: every service the startup
// parameters name in a "ServiceName" element passes.
#include "scanner/store/DataStoreUtilities.h"

#include <string>

#ifndef STUB_NO_EXPORT
extern "C" __attribute__((visibility("default"))) void ExecuteWebServiceTests(const wchar_t* startupParameters,
                                                                                WebServiceResultList* results)
{
    const std::wstring text = startupParameters ? startupParameters : L"";
    const std::wstring open = L"<ServiceName>", close = L"</ServiceName>";
    for (std::size_t at = text.find(open); at != std::wstring::npos; at = text.find(open, at + 1)) {
        const std::size_t end = text.find(close, at);
        if (end == std::wstring::npos)
            break;
        const std::wstring result = L"<WebServiceResult>" + text.substr(at, end + close.size() - at) +
                                    L"<Passed>1</Passed></WebServiceResult>";
        results->append(results, result.c_str());
    }
}
#else
extern "C" __attribute__((visibility("default"))) void SomethingElse() {}
#endif
