// The capture records of the browser's HTTP traffic, built from the DevTools
// Network events of its pages: one transaction record per request and per
// redirect hop, and one count record per finished request with the number of
// page requests still open. Records are tag text whose values are
// entity-encoded, so no header or status text can add elements of its own.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace browsertap {

using Json = nlohmann::json;

// Channel 0 carries transactions, channel 1 counts.
inline constexpr int kTransactionChannel = 0;
inline constexpr int kCountChannel = 1;

struct CaptureRecord
{
    int channel;
    std::wstring text;
};

// The four reserved characters (& " < >) as entities.
std::wstring EncodeRecordValue(std::wstring_view text);
// The values of the headers that carry secrets (Cookie, Set-Cookie,
// Authorization, Proxy-Authorization) and the contents of cookie_set elements
// replaced by "(redacted)": what a trace may show.
std::wstring RedactSecrets(std::wstring_view text);
// A URL whose path ends in one of the image extensions.
bool IsImageUrl(std::wstring_view url);

class CaptureRecords
{
public:
    // Takes one Network event; the records it completes, in sending order.
    std::vector<CaptureRecord> OnEvent(const std::string& session, const std::string& method, const Json& params);
    // Page requests started and not finished, of all pages.
    std::int32_t OpenRequests() const { return m_open.load(); }

private:
    struct Hop
    {
        std::wstring url;
        std::wstring method;
        std::wstring requestLine;
        Json requestHeaders;
        Json response;  // the response of the hop (a redirect's or the last)
    };
    struct Request
    {
        std::vector<Hop> hops;
        std::vector<Json> requestExtra;   // headers as sent, per hop
        std::vector<Json> responseExtra;  // raw headers as received, per hop
        bool image = false;
        std::int32_t own = 0;  // this request's share of the open count
    };
    using Key = std::pair<std::string, std::string>;  // session, request id

    std::vector<CaptureRecord> Finish(const Key& key, bool failed);
    std::wstring RequestText(const Request& request, std::size_t hop) const;
    std::wstring ResponseText(const Request& request, std::size_t hop) const;

    std::map<Key, Request> m_requests;
    // Shared by every page of the browser.
    std::atomic<std::int32_t> m_open{0};
};

}  // namespace browsertap
