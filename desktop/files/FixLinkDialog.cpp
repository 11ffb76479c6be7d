#include "desktop/files/FixLinkDialog.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kirva::desktop {

int CFixLinkDlg::OnOK(std::string& error) const
{
    // Blanks alone are no URL either.
    if (std::all_of(m_url.begin(), m_url.end(), [](unsigned char c) { return std::isspace(c) != 0; })) {
        error = kEmptyUrl;
        return 0;
    }
    return 1;
}

std::string CFixLinkDlg::NameFilters(const std::string& filter)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar = filter.find('|'); bar != std::string::npos; bar = filter.find('|', start)) {
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    std::string filters;
    for (size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
        std::string patterns = parts[i + 1];
        std::replace(patterns.begin(), patterns.end(), ';', ' ');
        if (!filters.empty())
            filters += ";;";
        filters += parts[i] + " (" + patterns + ")";
    }
    return filters;
}

}  // namespace kirva::desktop
