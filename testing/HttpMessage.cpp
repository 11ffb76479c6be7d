#include "testing/HttpMessage.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace kirva::testing {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string HeaderValue(const Headers& headers, const std::string& name)
{
    const std::string wanted = Lower(name);
    for (const auto& [n, v] : headers)
        if (Lower(n) == wanted)
            return v;
    return {};
}

bool HasHeader(const Headers& headers, const std::string& name)
{
    const std::string wanted = Lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return Lower(h.first) == wanted; });
}

bool ParseRequestHead(const std::string& head, HttpRequest& request)
{
    request.head = head;
    std::size_t lineEnd = head.find("\r\n");
    std::istringstream first(head.substr(0, lineEnd));
    if (!(first >> request.method >> request.target >> request.version))
        return false;
    if (request.version != "HTTP/1.0" && request.version != "HTTP/1.1")
        return false;
    std::string pathPart = request.target;
    if (auto scheme = pathPart.find("://"); scheme != std::string::npos && pathPart[0] != '/') {
        auto slash = pathPart.find('/', scheme + 3);
        pathPart = slash == std::string::npos ? "/" : pathPart.substr(slash);
    }
    auto q = pathPart.find('?');
    request.path = pathPart.substr(0, q);
    request.query = q == std::string::npos ? std::string() : pathPart.substr(q + 1);

    std::size_t at = lineEnd + 2;
    while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at)
            break;
        std::string line = head.substr(at, end - at);
        auto colon = line.find(':');
        if (colon == std::string::npos)
            return false;
        request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        at = end + 2;
    }
    return true;
}

}  // namespace kirva::testing
