#include "sentrels/StatementTokenizer.h"

#include <algorithm>
#include <cwctype>

namespace {

// The position after the ")" that closes the "(" at `open`, or the end of the
// text when it is never closed.
std::size_t AfterClosing(std::wstring_view text, std::size_t open)
{
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == L'(')
            ++depth;
        else if (text[i] == L')' && --depth == 0)
            return i + 1;
    }
    return text.size();
}

bool Encloses(std::wstring_view text)
{
    return text.size() >= 2 && text.front() == L'(' && text.back() == L')' && AfterClosing(text, 0) == text.size();
}

bool IsBlank(wchar_t c)
{
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

}  // namespace

void StripOuterParentheses(CStdStr& text)
{
    if (Encloses(text))
        text = text.substr(1, text.size() - 2);
}

std::wstring_view TrimStatement(std::wstring_view statement)
{
    const auto first = std::find_if_not(statement.begin(), statement.end(), IsBlank);
    const auto last = std::find_if_not(statement.rbegin(), std::make_reverse_iterator(first), IsBlank).base();
    return statement.substr(static_cast<std::size_t>(first - statement.begin()), static_cast<std::size_t>(last - first));
}

void TokenizeStatement(std::wstring_view statement, std::vector<std::wstring_view>& tokens)
{
    std::wstring_view s = TrimStatement(statement);
    if (Encloses(s))
        s = s.substr(1, s.size() - 2);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t begin = s.find_first_of(L"0123456789(", pos);
        if (begin == std::wstring_view::npos)
            return;
        std::size_t end = s[begin] == L'(' ? AfterClosing(s, begin) : s.find_first_not_of(L"0123456789(", begin);
        if (end == std::wstring_view::npos)
            end = s.size();
        tokens.push_back(s.substr(begin, end - begin));
        const std::size_t op = s.find_first_of(L"&|", end);
        if (op == std::wstring_view::npos)
            return;
        const std::size_t opEnd = std::min(s.find_first_not_of(L"&|", op), s.size());
        tokens.push_back(s.substr(op, opEnd - op));
        pos = opEnd;
    }
}

void TokenizeStatement(const CStdStr& statement, std::vector<std::wstring>& tokens)
{
    std::vector<std::wstring_view> views;
    TokenizeStatement(std::wstring_view(statement), views);
    tokens.insert(tokens.end(), views.begin(), views.end());
}
