#include "desktop/find/DocumentFind.h"

#include "common/runtime/KirvaRunTime.h"

#include <algorithm>
#include <cctype>

namespace findr {

namespace {
bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t n = std::char_traits<char>::length(suffix);
    if (text.size() < n)
        return false;
    return std::equal(text.end() - static_cast<std::ptrdiff_t>(n), text.end(), suffix, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

template <std::size_t N>
bool EndsWithOneOf(const std::string& path, const char* const (&suffixes)[N])
{
    return std::any_of(std::begin(suffixes), std::end(suffixes),
                       [&](const char* suffix) { return EndsWithNoCase(path, suffix); });
}
}  // namespace

bool IsSearchablePageName(const std::string& path)
{
    static constexpr const char* kTypes[] = {".html", ".htm", ".shtml", ".css", ".xml", ".xsl"};
    return EndsWithOneOf(path, kTypes);
}

bool IsSelectionSearchFile(const std::string& path)
{
    static constexpr const char* kTypes[] = {".html", ".htm",  ".shtml", ".css", ".xml",  ".xsl",  ".jsp",  ".js",
                                             ".asp",  ".aspx", ".cgi",   ".cfm", ".php",  ".php3", ".php4", ".txt"};
    return EndsWithOneOf(path, kTypes);
}

void DeleteObject(std::unique_ptr<FindItem>& item)
{
    try {
        if (item)
            item->result.reset();
        item.reset();
    } catch (...) {
        CKirvaRunTime::Trace(0x800, L"findr::DeleteObject threw exception on bad pointer. Deletion failed.");
        (void)item.release();
    }
}

void FindResultList::RemoveItem(int key)
{
    const auto found =
        std::find_if(m_items.begin(), m_items.end(), [key](const auto& item) { return item && item->id == key; });
    if (found == m_items.end())
        return;
    DeleteObject(*found);
    m_items.erase(found);
}

void FindResultList::Clear()
{
    for (auto& item : m_items)
        DeleteObject(item);
    m_items.clear();
}

FindItem* FindResultList::Find(int id)
{
    for (auto& item : m_items)
        if (item && item->id == id)
            return item.get();
    return nullptr;
}

}  // namespace findr
