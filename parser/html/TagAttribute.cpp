#include "parser/html/TagAttribute.h"

namespace msHtm {

namespace {

// White space as the expressions' "\s" reads it in the classic locale.
bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

bool IsValueEnd(wchar_t c) { return IsSpace(c) || c == L'<' || c == L'>'; }

// Case is ignored for ASCII letters only, as the expressions ignore it.
bool EqualsNoCase(std::wstring_view text, std::wstring_view lowerWord)
{
    for (std::size_t i = 0; i < lowerWord.size(); ++i) {
        const wchar_t c = text[i];
        if ((c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c) != lowerWord[i])
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::wstring_view> TagAttribute(std::wstring_view tag, std::wstring_view lowerWord)
{
    const std::size_t n = tag.size();
    for (std::size_t at = 0; at + lowerWord.size() <= n; ++at) {
        if (!EqualsNoCase(tag.substr(at), lowerWord))
            continue;
        std::size_t i = at + lowerWord.size();
        while (i < n && IsSpace(tag[i]))
            ++i;
        if (i == n || tag[i] != L'=')
            continue;
        ++i;
        while (i < n && IsSpace(tag[i]))
            ++i;
        if (i < n && tag[i] == L'"') {
            const std::size_t close = tag.find_first_of(L"\"<>", i + 1);
            if (close != std::wstring_view::npos && tag[close] == L'"')
                return tag.substr(i + 1, close - i - 1);
        }
        // Unquoted, or a quote left open: the run of characters from here.
        std::size_t end = i;
        while (end < n && !IsValueEnd(tag[end]))
            ++end;
        if (end > i)
            return tag.substr(i, end - i);
    }
    return std::nullopt;
}

}  // namespace msHtm
