#include "common/uri/UriUtils.h"

namespace uriUtils {

namespace {

int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

bool KeptAsIs(unsigned byte)
{
    return byte == '$' || byte == '.' || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

}  // namespace

void percentDecode(std::wstring& text)
{
    std::size_t at = text.find(L'%');
    if (at == std::wstring::npos)
        return;
    std::size_t out = at;
    for (; at < text.size(); ++at) {
        int high = -1;
        int low = -1;
        if (text[at] == L'%' && at + 2 < text.size()) {
            high = HexValue(text[at + 1]);
            low = HexValue(text[at + 2]);
        }
        if (high >= 0 && low >= 0) {
            text[out++] = static_cast<wchar_t>(high * 16 + low);
            at += 2;
        } else {
            text[out++] = text[at];
        }
    }
    text.resize(out);
}

void percentEncode(std::wstring& text)
{
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring out;
    out.reserve(text.size() * 3);
    for (const wchar_t c : text) {
        const unsigned byte = static_cast<unsigned>(c) & 0xFF;
        if (KeptAsIs(byte)) {
            out.push_back(static_cast<wchar_t>(byte));
        } else {
            out.push_back(L'%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    text = std::move(out);
}

}  // namespace uriUtils
