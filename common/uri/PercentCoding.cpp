#include "common/uri/UriText.h"
#include "common/uri/UriUtils.h"
#include "platform/core/HexDigit.h"

namespace uriUtils {

namespace {

bool KeptAsIs(unsigned byte)
{
    return byte == '$' || byte == '.' || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

}  // namespace

}  // namespace uriUtils

void AppendPercentDecoded(std::wstring& out, std::wstring_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == L'%' && at + 2 < text.size()) {
            const int high = kirva::HexDigitValue(text[at + 1]);
            const int low = kirva::HexDigitValue(text[at + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<wchar_t>(high * 16 + low));
                at += 2;
                continue;
            }
        }
        out.push_back(text[at]);
    }
}

namespace uriUtils {

void percentDecode(std::wstring& text)
{
    if (text.find(L'%') == std::wstring::npos)
        return;
    std::wstring out;
    out.reserve(text.size());
    AppendPercentDecoded(out, text);
    text = std::move(out);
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
