#include "desktop/SiteMapWarnings.h"

#include "platform/core/TextConv.h"

#include <algorithm>
#include <cwctype>

namespace kirva::desktop {

namespace {

// The engine's texts, as it words them.
constexpr const wchar_t* kUnreadTail = L" records could not be read";
constexpr const wchar_t* kUnfinishedText =
    L"The site map is of a scan that did not end: resume it from its crash file or scan the site again.";

// "N of M records could not be read", with both counts.
bool IsUnreadRecordsText(const std::wstring& text)
{
    if (!text.ends_with(kUnreadTail))
        return false;
    const std::wstring counts = text.substr(0, text.size() - std::char_traits<wchar_t>::length(kUnreadTail));
    const auto of = counts.find(L" of ");
    const auto digits = [](const std::wstring& part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](wchar_t c) { return std::iswdigit(c); });
    };
    return of != std::wstring::npos && digits(counts.substr(0, of)) && digits(counts.substr(of + 4));
}

}  // namespace

void CSiteMapWarnings::Clear()
{
    m_texts.clear();
    m_damaged = m_unfinished = false;
}

void CSiteMapWarnings::Take(const std::wstring& statusText)
{
    const bool damaged = IsUnreadRecordsText(statusText);
    const bool unfinished = statusText == kUnfinishedText;
    if (!damaged && !unfinished)
        return;
    const std::string text = WideToAnsi(statusText);
    if (std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end())
        return;  // the same open said twice
    m_texts.push_back(text);
    m_damaged = m_damaged || damaged;
    m_unfinished = m_unfinished || unfinished;
}

std::string CSiteMapWarnings::Text() const
{
    std::string text;
    for (const std::string& line : m_texts)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string CSiteMapWarnings::Question() const
{
    return Text() + "\n\nResume the scan from this site map, scan the site again, or keep the site map open as it is?";
}

const std::vector<std::string>& CSiteMapWarnings::ChoiceLabels()
{
    static const std::vector<std::string> labels{"&Resume", "&Scan again", "Cancel"};
    return labels;
}

}  // namespace kirva::desktop
