#include "dralcet/player/StepText.h"

#include "dralcet/player/ScriptLogger.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>

namespace dralcet {

StepText FillStepText(std::wstring_view pattern, std::initializer_list<std::wstring> values)
{
    StepText text;
    auto value = values.begin();
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = pattern.find(L"%s", from);
        const std::wstring_view piece = pattern.substr(from, at == std::wstring_view::npos ? at : at - from);
        text.markup += EscapeTemplate(piece);
        for (std::size_t i = 0; i < piece.size(); ++i)
            if (piece[i] != L'\\' || (i > 0 && piece[i - 1] == L'\\'))
                text.plain += piece[i];
        if (at == std::wstring_view::npos)
            break;
        const std::wstring inserted = value != values.end() ? *value++ : std::wstring();
        text.markup += EscapeXmlValue(inserted);
        text.plain += inserted;
        from = at + 2;
    }
    return text;
}

std::wstring ElapsedText(std::chrono::steady_clock::time_point start)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    wchar_t text[32];
    std::swprintf(text, 32, L"%6.0d", static_cast<int>(ms.count()));
    return text;
}

int PackageNumber(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - L'0'), 0x80000000LL);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace dralcet
