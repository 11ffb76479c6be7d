#include "sentrels/ChainedExpression.h"

#include <boost/regex.hpp>

#include <cwchar>

namespace {
[[noreturn]] void InvalidChain()
{
    throw boost::regex_error("Invalid chained regular expression.");
}
}  // namespace

std::vector<ChainedPart> ParseChainedExpression(const CStdStr& text)
{
    std::vector<ChainedPart> parts;
    std::wstring s = text;
    do {
        if (s.size() < 3 || s.back() != s.front())
            InvalidChain();
        const wchar_t d = s.front();
        int number = 0;
        if (s[1] == d) {
            // d d digits d: the number of the part that follows.
            const auto close = s.find(d, 2);
            if (close == std::wstring::npos || close + 1 >= s.size() || s[close + 1] != d)
                InvalidChain();
            number = static_cast<int>(std::wcstol(s.substr(2, close - 2).c_str(), nullptr, 10));
            s.erase(0, close + 1);
        }
        const auto end = s.find(d, 1);
        if (end == std::wstring::npos || end == 1)
            break;  // an empty part ends the list
        parts.push_back({s.substr(1, end - 1), number});
        s.erase(0, end);
    } while (s.size() > 1);
    return parts;
}
