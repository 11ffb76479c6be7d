#include "common/webio/HeaderRedaction.h"

#include "platform/core/TextConv.h"

namespace kirva::webio {

namespace {

bool IsSecretHeader(std::wstring_view name)
{
    for (const wchar_t* secret : {L"authorization", L"proxy-authorization", L"cookie", L"set-cookie", L"set-cookie2"})
        if (kirva::EqualsNoCase(name, secret))
            return true;
    return false;
}

// "Basic abc" keeps its scheme word so the log still tells which scheme was used.
CStdStr Withheld(std::wstring_view name, std::wstring_view value)
{
    if (kirva::EqualsNoCase(name, L"authorization") || kirva::EqualsNoCase(name, L"proxy-authorization")) {
        auto space = value.find_first_of(L" \t");
        if (space != std::wstring_view::npos)
            return CStdStr(value.substr(0, space)) + L" <withheld>";
    }
    return L"<withheld>";
}

}  // namespace

CStdStr RedactSecretHeaders(const CStdStr& headers)
{
    CStdStr out;
    out.reserve(headers.size());
    std::size_t at = 0;
    while (at < headers.size()) {
        std::size_t end = headers.find(L'\n', at);
        std::size_t next = end == std::wstring::npos ? headers.size() : end + 1;
        std::wstring_view line(headers.data() + at, next - at);
        std::size_t colon = line.find(L':');
        std::wstring_view name = colon == std::wstring_view::npos ? std::wstring_view() : line.substr(0, colon);
        while (!name.empty() && (name.back() == L' ' || name.back() == L'\t'))
            name.remove_suffix(1);
        if (!name.empty() && IsSecretHeader(name)) {
            std::wstring_view rest = line.substr(colon + 1);
            std::size_t lineEnd = rest.find_first_of(L"\r\n");
            std::wstring_view value = rest.substr(0, lineEnd);
            while (!value.empty() && (value.front() == L' ' || value.front() == L'\t'))
                value.remove_prefix(1);
            out += CStdStr(line.substr(0, colon + 1)) + L" " + Withheld(name, value);
            if (lineEnd != std::wstring_view::npos)
                out += CStdStr(rest.substr(lineEnd));
        } else {
            out += CStdStr(line);
        }
        at = next;
    }
    return out;
}

}  // namespace kirva::webio
