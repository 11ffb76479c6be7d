#include "common/xtree/SecretElements.h"

#include <cwctype>
#include <mutex>
#include <set>

namespace kirva::xtree {
namespace {

std::wstring Folded(std::wstring_view name)
{
    std::wstring folded(name);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return folded;
}

struct Marked
{
    std::mutex lock;
    std::set<std::wstring, std::less<>> names;
};

Marked& MarkedNames()
{
    static Marked marked;
    return marked;
}

bool IsNameChar(wchar_t c) { return c != L'>' && c != L'/' && c != L'<' && !std::iswspace(static_cast<wint_t>(c)); }

}  // namespace

void MarkSecretElement(std::wstring_view name)
{
    Marked& marked = MarkedNames();
    std::lock_guard guard(marked.lock);
    marked.names.insert(Folded(name));
}

bool IsSecretElement(std::wstring_view name)
{
    const std::wstring folded = Folded(name);
    constexpr std::wstring_view kPassword = L"password";
    if (folded.size() >= kPassword.size() && folded.ends_with(kPassword))
        return true;
    Marked& marked = MarkedNames();
    std::lock_guard guard(marked.lock);
    return marked.names.contains(folded);
}

CStdStr LoggedText(std::wstring_view name, const CStdStr& text)
{
    return !text.empty() && IsSecretElement(name) ? CStdStr(kHiddenText) : text;
}

CStdStr LoggedDocument(std::wstring_view text)
{
    CStdStr out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find(L'<', at);
        if (open == std::wstring_view::npos) {
            out.append(text.substr(at));
            break;
        }
        std::size_t end = open + 1;
        while (end < text.size() && IsNameChar(text[end]))
            ++end;
        const std::wstring_view name = text.substr(open + 1, end - open - 1);
        const std::size_t close = text.find(L'>', end);
        if (close == std::wstring_view::npos || name.empty() || text[close - 1] == L'/' || !IsSecretElement(name)) {
            out.append(text.substr(at, end - at));
            at = end;
            continue;
        }
        out.append(text.substr(at, close + 1 - at));
        std::size_t next = std::min(text.find(L'<', close + 1), text.size());
        constexpr std::wstring_view kData = L"<![CDATA[";
        if (text.substr(next).starts_with(kData))
            next = std::min(text.find(L"]]>", next), text.size());
        if (next < text.size() && text[next] == L']')
            next = std::min(text.find(L'<', next), text.size());
        if (next > close + 1)
            out.append(kHiddenText);
        at = next;
    }
    return out;
}

}  // namespace kirva::xtree
