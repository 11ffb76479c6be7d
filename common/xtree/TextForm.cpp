#include "common/xtree/TextForm.h"

namespace kirva::xtree {

bool ClosesElement(std::wstring_view afterSlash, const CStdStr& currentName)
{
    if (afterSlash.compare(0, currentName.size(), currentName) != 0)
        return false;
    if (afterSlash.size() == currentName.size())
        return true;
    const wchar_t next = afterSlash[currentName.size()];
    return next == L' ' || next == L'>';
}

std::size_t ScanStartTag(const CStdStr& text, std::size_t lt, StartTag& tag)
{
    const std::size_t n = text.size();
    std::size_t p = lt + 1;
    while (p < n && text[p] != L'/' && text[p] != L'>') {
        std::size_t e = text.find_first_of(L" =>/", p);
        if (e == std::wstring::npos)
            e = n;
        CStdStr token = text.substr(p, e - p);
        if (e < n && text[e] == L'=') {
            // The value starts behind the '=' and its opening quote and runs
            // to the next double quote, wherever that stands.
            const std::size_t valueStart = std::min(e + 2, n);
            std::size_t valueEnd = text.find(L'"', valueStart);
            if (valueEnd == std::wstring::npos)
                valueEnd = n;
            tag.attributes.emplace_back(std::move(token), text.substr(valueStart, valueEnd - valueStart));
            p = std::min(valueEnd + 1, n);
        } else {
            tag.name = std::move(token);
            p = e;
        }
        if (p >= n || text[p] != L' ')
            break;
        p = text.find_first_not_of(L' ', p);
        if (p == std::wstring::npos)
            p = n;
    }
    const std::size_t gt = text.find(L'>', p);
    if (gt == std::wstring::npos)
        return std::wstring::npos;
    if (text[gt - 1] == L'/')
        return gt + 1;
    const std::size_t next = text.find(L'<', gt + 1);
    if (next == std::wstring::npos)
        return std::wstring::npos;
    if (text.compare(next, 2, L"</") == 0)
        tag.text = text.substr(gt + 1, next - gt - 1);
    else
        tag.childFollows = true;
    return next;
}

}  // namespace kirva::xtree
