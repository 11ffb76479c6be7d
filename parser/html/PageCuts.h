// A page with some ranges left out, for the passes that prepare a page for
// gumbo: the page is copied to storage only once the first range is cut.
#pragma once

#include <string>
#include <string_view>

namespace msHtm {

class CPageCuts
{
public:
    CPageCuts(std::string_view page, std::string& storage) : m_page(page), m_storage(storage) {}

    // Leaves out page[from, to); ranges come in page order.
    void cut(std::size_t from, std::size_t to)
    {
        if (!m_copying) {
            m_storage.clear();
            m_storage.reserve(m_page.size());
            m_copying = true;
        }
        m_storage.append(m_page.substr(m_kept, from - m_kept));
        m_kept = to;
    }

    // The page without the cut ranges; the page itself when nothing was cut.
    std::string_view result()
    {
        if (!m_copying)
            return m_page;
        m_storage.append(m_page.substr(m_kept));
        m_kept = m_page.size();
        return m_storage;
    }

private:
    std::string_view m_page;
    std::string& m_storage;
    bool m_copying = false;
    std::size_t m_kept = 0;  // m_page[m_kept, ...) is not in the storage yet
};

}  // namespace msHtm
