#include "parser/html/NestingBound.h"

#include "parser/html/PageCuts.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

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

// Elements the walk reads that gumbo never nests in themselves (a new one
// closes or merges into the open one, or their content is text): kept at any
// depth, as they cannot make the page deeper. OBJECT, APPLET, MAP and
// FRAMESET do nest, and are cut as any other element.
bool KeptAtAnyDepth(std::string_view name)
{
    return IsVoid(name) || IsOneOf(name, {"a", "script", "iframe", "form", "select", "option", "body", "title"});
}

// Elements whose content is text up to their own end tag (in HTML, not in
// SVG or MathML).
bool IsRawText(std::string_view name)
{
    return IsOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
                          "plaintext"});
}

// Formatting elements: an end tag that misses them is worked out by the
// adoption steps, which may leave elements open.
bool IsFormatting(std::string_view name)
{
    return IsOneOf(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt",
                          "u"});
}

// The elements that end the search of an end tag's scope.
bool IsScopeBoundary(std::string_view name)
{
    return IsOneOf(name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
}

// Elements whose end tag closes them when they are in scope; any other end
// tag stops at the first of these (or of the scope boundaries) it meets.
bool IsSpecial(std::string_view name)
{
    return IsScopeBoundary(name) ||
           IsOneOf(name, {"address", "article", "aside", "blockquote", "body", "button", "center", "dd", "details",
                          "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form",
                          "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "iframe", "li",
                          "listing", "main", "menu", "nav", "noembed", "noframes", "noscript", "ol", "p", "pre",
                          "script", "section", "select", "style", "summary", "tbody", "textarea", "tfoot", "thead",
                          "title", "tr", "ul", "xmp"});
}

// Start tags that close an open P.
bool ClosesParagraph(std::string_view name)
{
    return IsOneOf(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                          "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                          "h6", "header", "hgroup", "hr", "listing", "main", "menu", "nav", "ol", "p", "pre",
                          "section", "summary", "table", "ul", "xmp"});
}

// HTML start tags that end SVG or MathML content.
bool BreaksOutOfForeign(std::string_view name)
{
    return IsOneOf(name, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em",
                          "embed", "font", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
                          "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
                          "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var"});
}

// SVG and MathML elements whose content is read as HTML.
bool IsIntegrationPoint(std::string_view name)
{
    return IsOneOf(name, {"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext"});
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from)
{
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                                what.begin(), what.end(), [](char a, char b) {
                                    return std::tolower(static_cast<unsigned char>(a)) == b;
                                });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// The end of a comment that starts at `at` ("<!--"): after "-->", "--!>",
// or the empty "<!-->" and "<!--->"; the page's end when it never ends.
std::size_t CommentEnd(std::string_view page, std::size_t at)
{
    const std::size_t body = at + 4;
    if (page.compare(body, 1, ">") == 0)
        return body + 1;
    if (page.compare(body, 2, "->") == 0)
        return body + 2;
    for (std::size_t dashes = page.find("--", body); dashes != std::string_view::npos;
         dashes = page.find("--", dashes + 1)) {
        if (page.compare(dashes + 2, 1, ">") == 0)
            return dashes + 3;
        if (page.compare(dashes + 2, 2, "!>") == 0)
            return dashes + 4;
    }
    return page.size();
}

// The end of a tag whose name ends at `from`, its attributes read as the
// tokenizer reads them (a '>' inside a quoted value does not end it); npos
// when the page ends first, which drops the tag. selfClosing tells of "/>".
std::size_t TagEnd(std::string_view page, std::size_t from, bool& selfClosing)
{
    selfClosing = false;
    std::size_t i = from;
    const std::size_t n = page.size();
    while (i < n) {
        const char c = page[i];
        if (IsSpace(c)) {
            ++i;
        } else if (c == '>') {
            return i + 1;
        } else if (c == '/') {
            if (i + 1 < n && page[i + 1] == '>') {
                selfClosing = true;
                return i + 2;
            }
            ++i;
        } else {
            // An attribute name (its first character may be '='), then a value when '=' follows.
            ++i;
            while (i < n && !IsSpace(page[i]) && page[i] != '/' && page[i] != '>' && page[i] != '=')
                ++i;
            while (i < n && IsSpace(page[i]))
                ++i;
            if (i >= n || page[i] != '=')
                continue;
            ++i;
            while (i < n && IsSpace(page[i]))
                ++i;
            if (i >= n)
                break;
            if (page[i] == '"' || page[i] == '\'') {
                const std::size_t close = page.find(page[i], i + 1);
                if (close == std::string_view::npos)
                    return std::string_view::npos;
                i = close + 1;
            } else {
                while (i < n && !IsSpace(page[i]) && page[i] != '>')
                    ++i;
            }
        }
    }
    return std::string_view::npos;
}

// The open elements as gumbo will hold them, as far as the depth needs:
// where the page leaves it open whether gumbo closes an element, it stays
// open here, so that the depth counted is never below gumbo's.
class OpenElements
{
public:
    std::size_t depth() const { return m_open.size(); }

    // How many elements a start tag of that name closes first.
    std::size_t closedBy(std::string_view name) const
    {
        if (m_open.empty())
            return 0;
        if (inForeign())
            return BreaksOutOfForeign(name) ? foreignRun() : 0;
        const Element& top = m_open.back();
        if (top.foreign)
            return 0;
        const std::string_view was = top.name;
        if ((ClosesParagraph(name) && was == "p") || (name == "li" && was == "li") ||
            ((name == "dd" || name == "dt") && (was == "dd" || was == "dt")) ||
            ((name == "option" || name == "optgroup") && was == "option") ||
            ((name == "td" || name == "th") && (was == "td" || was == "th")))
            return 1;
        if (name == "tr") {
            const std::size_t cell = was == "td" || was == "th" ? 1 : 0;
            const bool row = m_open.size() > cell && !m_open[m_open.size() - 1 - cell].foreign &&
                             m_open[m_open.size() - 1 - cell].name == "tr";
            return cell + (row ? 1 : 0);
        }
        return 0;
    }

    // Whether a start tag that closes `closed` elements first makes an SVG
    // or MathML element.
    bool foreignStart(std::string_view name, std::size_t closed) const
    {
        return (inForeign() && closed == 0) || name == "svg" || name == "math";
    }

    // Whether the element stays open: an HTML one unless void, an SVG or
    // MathML one unless self-closed (gumbo nests a self-closed HTML one).
    static bool opens(bool foreign, std::string_view name, bool selfClosing)
    {
        return foreign ? !selfClosing : !IsVoid(name);
    }

    // A start tag gumbo takes in, after `closed` elements were closed.
    void start(const std::string& name, std::size_t closed, bool selfClosing)
    {
        const bool foreign = foreignStart(name, closed);
        m_open.resize(m_open.size() - closed);
        if (opens(foreign, name, selfClosing))
            m_open.push_back({name, foreign, foreign && IsIntegrationPoint(name)});
    }

    // An end tag: closes its element when gumbo surely does.
    void end(std::string_view name)
    {
        constexpr std::size_t kSearched = 32;
        const std::size_t n = m_open.size();
        for (std::size_t k = 0; k < std::min(n, kSearched); ++k) {
            const Element& open = m_open[n - 1 - k];
            if (open.name == name) {
                m_open.resize(n - 1 - k);
                return;
            }
            if (open.foreign)
                continue;
            // Past an element that may stay open, the end tag may close nothing.
            if (IsFormatting(name) || IsFormatting(open.name) || IsScopeBoundary(open.name) ||
                (!IsSpecial(name) && IsSpecial(open.name)))
                return;
        }
    }

    // Whether gumbo reads the content of the element just opened as text.
    bool inRawText(std::string_view name) const
    {
        return !m_open.empty() && !m_open.back().foreign && m_open.back().name == name && IsRawText(name);
    }

private:
    struct Element
    {
        std::string name;
        bool foreign;      // SVG or MathML
        bool integration;  // foreign, with HTML content
    };

    bool inForeign() const { return !m_open.empty() && m_open.back().foreign && !m_open.back().integration; }

    // The foreign elements on top, which HTML content starting among them closes.
    std::size_t foreignRun() const
    {
        std::size_t run = 0;
        while (run < m_open.size() && m_open[m_open.size() - 1 - run].foreign &&
               !m_open[m_open.size() - 1 - run].integration)
            ++run;
        return run;
    }

    std::vector<Element> m_open;
};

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
    const auto bound = static_cast<std::size_t>(std::max(maxNesting, 0));
    OpenElements open;
    CPageCuts cuts(page, storage);
    std::string name;
    std::unordered_map<std::string, std::size_t> cutOpen;  // start tags cut, by name, whose end tag is still to come
    std::size_t pos = 0;
    while ((pos = page.find('<', pos)) != std::string_view::npos) {
        if (page.compare(pos, 4, "<!--") == 0) {
            pos = CommentEnd(page, pos);
            continue;
        }
        const char next = pos + 1 < page.size() ? page[pos + 1] : '\0';
        const bool closing = next == '/';
        const std::size_t nameStart = pos + (closing ? 2 : 1);
        const char first = nameStart < page.size() ? page[nameStart] : '\0';
        if (!IsAsciiAlpha(first)) {
            // "<!...>", "<?...>" and "</ ...>" are comments up to their '>'; "</>" is dropped.
            if (next == '!' || next == '?' || (closing && first != '\0')) {
                const std::size_t close = page.find('>', pos + 2);
                pos = close == std::string_view::npos ? page.size() : close + 1;
            } else {
                ++pos;
            }
            continue;
        }
        std::size_t nameEnd = nameStart;
        while (nameEnd < page.size() && !IsSpace(page[nameEnd]) && page[nameEnd] != '/' && page[nameEnd] != '>')
            ++nameEnd;
        name.assign(page.substr(nameStart, nameEnd - nameStart));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        bool selfClosing = false;
        const std::size_t tagEnd = TagEnd(page, nameEnd, selfClosing);
        if (tagEnd == std::string_view::npos)
            break;  // gumbo drops a tag that the page ends in
        if (closing) {
            // The end tag of an element that was cut goes with it.
            const auto wasCut = cutOpen.find(name);
            if (wasCut != cutOpen.end() && wasCut->second > 0) {
                --wasCut->second;
                cuts.cut(pos, tagEnd);
            } else {
                open.end(name);
            }
            pos = tagEnd;
            continue;
        }
        const std::size_t closedFirst = open.closedBy(name);
        const bool opens = OpenElements::opens(open.foreignStart(name, closedFirst), name, selfClosing);
        if (opens && open.depth() - closedFirst >= bound && !KeptAtAnyDepth(name)) {
            ++cutOpen[name];
            cuts.cut(pos, tagEnd);
            pos = tagEnd;
            continue;
        }
        open.start(name, closedFirst, selfClosing);
        pos = tagEnd;
        if (open.inRawText(name)) {
            const std::size_t end = FindNoCase(page, "</" + name, pos);
            pos = end == std::string_view::npos ? page.size() : end;
        }
    }
    return cuts.result();
}

}  // namespace msHtm
