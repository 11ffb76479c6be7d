#include "sentrels/StatementTokenizer.h"

namespace {

// The position after the ")" that closes the "(" at `open`, or the end of the
// text when it is never closed.
std::size_t AfterClosing(const std::wstring& text, std::size_t open)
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

}  // namespace

void StripOuterParentheses(CStdStr& text)
{
    if (text.size() >= 2 && text.front() == L'(' && text.back() == L')' && AfterClosing(text, 0) == text.size())
        text = text.substr(1, text.size() - 2);
}

void TokenizeStatement(const CStdStr& statement, std::vector<std::wstring>& tokens)
{
    CStdStr s = statement;
    s.TrimLeft();
    s.TrimRight();
    StripOuterParentheses(s);
    std::size_t pos = 0;
    for (;;) {
        const std::size_t begin = s.find_first_of(L"0123456789(", pos);
        if (begin == std::wstring::npos)
            return;
        std::size_t end = s[begin] == L'(' ? AfterClosing(s, begin) : s.find_first_not_of(L"0123456789(", begin);
        if (end == std::wstring::npos)
            end = s.size();
        tokens.push_back(s.substr(begin, end - begin));
        const std::size_t op = s.find_first_of(L"&|", end);
        if (op == std::wstring::npos)
            return;
        const std::size_t opEnd = std::min(s.find_first_not_of(L"&|", op), s.size());
        tokens.push_back(s.substr(op, opEnd - op));
        pos = opEnd;
    }
}
