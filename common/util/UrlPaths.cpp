#include "common/util/UrlPaths.h"

#include <string_view>

namespace kirva {

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

void SplitUrlPath(const char* url, std::string& folder, std::string& file)
{
    const std::string text = url ? url : "";
    // Only the part before a query may hold the split point.
    const std::string_view part = std::string_view(text).substr(0, text.find('?'));
    std::size_t split = std::string_view::npos;
    for (std::size_t i = 0; i < part.size(); ++i)
        if (IsSeparator(part[i]))
            split = i;
    if (split == std::string_view::npos) {
        folder.clear();
        file.clear();
        return;
    }
    file = text.substr(split + 1);
    folder = text.substr(0, split + 1);
}

void AppendUrlPath(const std::string& base, const std::string& part, std::string& output)
{
    if (base.empty()) {
        output = part;
    } else {
        output = base;
        const bool baseEnds = IsSeparator(base.back());
        const bool partBegins = !part.empty() && IsSeparator(part.front());
        if (baseEnds && partBegins)
            output.pop_back();
        else if (!baseEnds && !partBegins)
            output += '/';
        output += part;
    }
    if (output.size() > 1 && IsSeparator(output.back()))
        output.pop_back();
}

}  // namespace kirva
