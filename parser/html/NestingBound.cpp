#include "parser/html/NestingBound.h"

#include "parser/html/PageCuts.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace msHtm {

namespace {

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements without content: they never open a level.
bool IsVoid(std::string_view name)
{
    return IsOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                          "source", "track", "wbr", "frame", "keygen", "basefont", "bgsound"});
}

// Elements the walk reads: kept at any depth.
bool CarriesLinks(std::string_view name)
{
    return IsVoid(name) || IsOneOf(name, {"a", "script", "iframe", "form", "select", "option", "object", "applet",
                                          "body", "title", "frameset", "map"});
}

// Elements whose content is text up to their own end tag.
bool IsRawText(std::string_view name)
{
    return IsOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
                          "plaintext"});
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from)
{
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                                what.begin(), what.end(), [](char a, char b) {
                                    return std::tolower(static_cast<unsigned char>(a)) == b;
                                });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// Every level opens at a '<': a page with no more of them than the bound
// never passes it, and memchr counts them far faster than the tags are read.
bool MayPassNesting(std::string_view page, int maxNesting)
{
    int opens = 0;
    for (std::size_t pos = page.find('<'); pos != std::string_view::npos && opens <= maxNesting;
         pos = page.find('<', pos + 1))
        ++opens;
    return opens > maxNesting;
}

}  // namespace

std::string_view BoundNesting(std::string_view page, std::string& storage, int maxNesting)
{
    if (!MayPassNesting(page, maxNesting))
        return page;
    int depth = 0;
    std::size_t pos = 0;
    CPageCuts cuts(page, storage);
    while ((pos = page.find('<', pos)) != std::string_view::npos) {
        if (page.compare(pos, 4, "<!--") == 0) {
            const std::size_t end = page.find("-->", pos + 4);
            pos = end == std::string_view::npos ? page.size() : end + 3;
            continue;
        }
        const bool closing = pos + 1 < page.size() && page[pos + 1] == '/';
        std::size_t nameStart = pos + (closing ? 2 : 1);
        std::size_t nameEnd = nameStart;
        while (nameEnd < page.size() && std::isalnum(static_cast<unsigned char>(page[nameEnd])))
            ++nameEnd;
        if (nameEnd == nameStart || !std::isalpha(static_cast<unsigned char>(page[nameStart]))) {
            ++pos;
            continue;
        }
        std::string name(page.substr(nameStart, nameEnd - nameStart));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::size_t close = page.find('>', nameEnd);
        const std::size_t tagEnd = close == std::string_view::npos ? page.size() : close + 1;
        const bool selfClosing = close != std::string_view::npos && close > nameEnd && page[close - 1] == '/';
        if (closing) {
            if (depth > maxNesting && !CarriesLinks(name))
                cuts.cut(pos, tagEnd);
            if (!IsVoid(name) && depth > 0)
                --depth;
            pos = tagEnd;
            continue;
        }
        if (!IsVoid(name) && !selfClosing) {
            ++depth;
            if (depth > maxNesting && !CarriesLinks(name))
                cuts.cut(pos, tagEnd);
        }
        pos = tagEnd;
        if (IsRawText(name) && !selfClosing) {
            const std::size_t end = FindNoCase(page, "</" + name, pos);
            pos = end == std::string_view::npos ? page.size() : end;
        }
    }
    return cuts.result();
}

}  // namespace msHtm
