#include "parser/html/UnreadText.h"

#include "parser/html/HtmlElement.h"
#include "parser/html/PageCuts.h"

#include "common/util/TextUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace msHtm {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnum(char c) { return IsAlpha(c) || (c >= '0' && c <= '9'); }
// Character data the tree builder takes alike after a character that is no
// white space: not markup, not a reference, not a control character (NUL).
bool IsPlainText(char c)
{
    return c != '<' && c != '&' && (static_cast<unsigned char>(c) >= 0x20 || IsSpace(c));
}
// The first position at or after `from` that holds no plain text, or the
// page's end: sixteen characters at a time where the processor can, since
// text runs are most of a page.
std::size_t PlainTextEnd(std::string_view page, std::size_t from)
{
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i less = _mm_set1_epi8('<');
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i firstPrintable = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i formFeed = _mm_set1_epi8('\f');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    for (; i + 16 <= page.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(page.data() + i));
        // Below 0x20 as unsigned bytes: compared signed with the top bit flipped.
        const __m128i control = _mm_cmplt_epi8(_mm_xor_si128(v, flip), firstPrintable);
        const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, newline)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, formFeed), _mm_cmpeq_epi8(v, carriageReturn)));
        const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, ampersand)),
                                          _mm_andnot_si128(space, control));
        if (const int found = _mm_movemask_epi8(stop))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
    }
#endif
    while (i < page.size() && IsPlainText(page[i]))
        ++i;
    return i;
}

// Printable ASCII that is neither a letter nor a digit, white space, markup
// or a reference.
bool IsMark(char c) { return c > ' ' && c < 0x7F && c != '<' && c != '&' && !IsAlnum(c); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether the text holds one of the tags ("<" and a lower-case name), in one
// pass over its '<': only the tags whose name begins with the next letter
// are compared, and most letters begin none of them.
bool ContainsTagNoCase(std::string_view text, std::initializer_list<std::string_view> tags)
{
    std::uint32_t firstLetters = 0;
    for (const std::string_view tag : tags)
        firstLetters |= std::uint32_t{1} << (tag[1] - 'a');
    for (std::size_t at = text.find('<'); at != npos && at + 1 < text.size(); at = text.find('<', at + 1)) {
        const char first = Lower(text[at + 1]);
        if (first < 'a' || first > 'z' || !((firstLetters >> (first - 'a')) & 1))
            continue;
        for (const std::string_view tag : tags)
            if (tag[1] == first && StartsWithNoCase(text.substr(at), tag))
                return true;
    }
    return false;
}

bool EqualsNoCase(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) { return Lower(a) == b; });
}

// Lower-case names matched without case. Most names of a page have a length
// that none of the set has: they are ruled out by one bit test.
template <std::size_t N>
class CNameSet
{
public:
    constexpr explicit CNameSet(const std::array<std::string_view, N>& names) : m_names(names)
    {
        for (const std::string_view name : names)
            m_lengths |= std::uint64_t{1} << name.size();
    }

    bool contains(std::string_view name) const
    {
        if (name.size() >= 64 || !((m_lengths >> name.size()) & 1))
            return false;
        return std::ranges::any_of(m_names, [&](std::string_view lower) { return EqualsNoCase(name, lower); });
    }

private:
    std::array<std::string_view, N> m_names;
    std::uint64_t m_lengths = 0;
};

// Elements whose content the tokenizer reads as raw text (in some contexts
// only, for some of them: taking them all keeps the reading on the safe side).
constexpr CNameSet kRawTextElements(std::array<std::string_view, 10>{
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext"});

// The tree builder compares the attributes of these elements (at most three
// alike stay in the list of active formatting elements): theirs are all kept.
constexpr CNameSet kFormattingElements(std::array<std::string_view, 14>{
    "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"});

constexpr CNameSet kKeptAttributes(kReadAttributes);

struct Span
{
    std::size_t from;
    std::size_t to;
};

// A tag from the first character of its name: the position after its '>',
// npos when the page ends first. For a start tag, name gets its name and
// unread the attributes that no one reads, each from its name to the end of
// its value (what separates it from the next one is kept).
std::size_t TagEnd(std::string_view page, std::size_t at, std::string_view* name, std::vector<Span>* unread)
{
    enum State {
        kName, kBeforeName, kAttributeName, kAfterName, kBeforeValue, kDoubleQuoted, kSingleQuoted, kUnquoted,
        kAfterQuoted, kSelfClosing,
    };
    State state = kName;
    if (unread)
        unread->clear();
    std::size_t attribute = 0;  // where the current attribute's name begins
    std::size_t attributeNameEnd = 0;
    const auto endName = [&](std::size_t i) {
        if (name && name->empty())
            *name = page.substr(at, i - at);
    };
    const auto endAttribute = [&](std::size_t i) {
        if (unread && !kKeptAttributes.contains(page.substr(attribute, attributeNameEnd - attribute)))
            unread->push_back({attribute, i});
    };
    for (std::size_t i = at; i < page.size(); ++i) {
        const char c = page[i];
        switch (state) {
        case kName:
            if (IsSpace(c) || c == '/' || c == '>')
                endName(i);
            if (IsSpace(c))
                state = kBeforeName;
            else if (c == '/')
                state = kSelfClosing;
            else if (c == '>')
                return i + 1;
            break;
        case kBeforeName:
        case kAfterName:
            if (IsSpace(c))
                break;
            if (state == kAfterName && c != '=')
                endAttribute(attributeNameEnd);
            if (c == '/')
                state = kSelfClosing;
            else if (c == '>')
                return i + 1;
            else if (c == '=' && state == kAfterName)
                state = kBeforeValue;
            else {
                state = kAttributeName;  // c is the name's first character, '=' too
                attribute = i;
            }
            break;
        case kAttributeName:
            if (IsSpace(c) || c == '/' || c == '=' || c == '>')
                attributeNameEnd = i;
            if (IsSpace(c))
                state = kAfterName;
            else if (c == '=')
                state = kBeforeValue;
            else if (c == '/' || c == '>')
                endAttribute(i);
            if (c == '/')
                state = kSelfClosing;
            else if (c == '>')
                return i + 1;
            break;
        case kBeforeValue:
            if (IsSpace(c))
                break;
            if (c == '"')
                state = kDoubleQuoted;
            else if (c == '\'')
                state = kSingleQuoted;
            else if (c == '>') {
                endAttribute(i);
                return i + 1;
            } else
                state = kUnquoted;
            break;
        case kDoubleQuoted:
        case kSingleQuoted:
            // Nothing but the closing quote ends a quoted value.
            i = page.find(state == kDoubleQuoted ? '"' : '\'', i);
            if (i == npos)
                return npos;
            endAttribute(i + 1);
            state = kAfterQuoted;
            break;
        case kUnquoted:
            if (IsSpace(c) || c == '>')
                endAttribute(i);
            if (IsSpace(c))
                state = kBeforeName;
            else if (c == '>')
                return i + 1;
            break;
        case kAfterQuoted:
        case kSelfClosing:
            if (c == '>')
                return i + 1;
            if (IsSpace(c) && state == kAfterQuoted)
                state = kBeforeName;
            else if (c == '/' && state == kAfterQuoted)
                state = kSelfClosing;
            else {
                state = kBeforeName;
                --i;  // read again as the start of an attribute
            }
            break;
        }
    }
    return npos;
}

// A comment from the character after "<!--": the position after its end.
std::size_t CommentEnd(std::string_view page, std::size_t at)
{
    enum State { kStart, kStartDash, kText, kEndDash, kEnd, kEndBang };
    State state = kStart;
    for (std::size_t i = at; i < page.size(); ++i) {
        const char c = page[i];
        switch (state) {
        case kStart:
        case kStartDash:
            if (c == '>')
                return i + 1;
            state = c != '-' ? kText : state == kStart ? kStartDash : kEnd;
            break;
        case kText:
            if (c == '-')
                state = kEndDash;
            break;
        case kEndDash:
            state = c == '-' ? kEnd : kText;
            break;
        case kEnd:
            if (c == '>')
                return i + 1;
            if (c == '!')
                state = kEndBang;
            else if (c != '-')
                state = kText;
            break;
        case kEndBang:
            if (c == '>')
                return i + 1;
            state = c == '-' ? kEndDash : kText;
            break;
        }
    }
    return npos;
}

std::size_t AfterNext(std::string_view page, char c, std::size_t from)
{
    const std::size_t at = page.find(c, from);
    return at == npos ? npos : at + 1;
}

// What starts with the '<' at `at`: the position after it (after the '<'
// alone when it is text), npos when the page ends inside it. The name of a
// start tag goes to name, else name is cleared; unread as TagEnd.
std::size_t MarkupEnd(std::string_view page, std::size_t at, std::string_view& name, std::vector<Span>& unread)
{
    name = {};
    unread.clear();
    if (at + 1 >= page.size())
        return at + 1;
    const char next = page[at + 1];
    if (IsAlpha(next))
        return TagEnd(page, at + 1, &name, &unread);
    if (next == '/') {
        if (at + 2 >= page.size())
            return at + 2;
        const char first = page[at + 2];
        if (IsAlpha(first))
            return TagEnd(page, at + 2, nullptr, nullptr);
        return first == '>' ? at + 3 : AfterNext(page, '>', at + 2);
    }
    if (next == '!')
        return page.compare(at + 2, 2, "--") == 0 ? CommentEnd(page, at + 4) : AfterNext(page, '>', at + 2);
    if (next == '?')
        return AfterNext(page, '>', at + 1);
    return at + 1;
}

// The "</name" that ends raw text begun at `from`, npos when none does.
std::size_t RawTextEnd(std::string_view page, std::size_t from, std::string_view name)
{
    for (std::size_t at = page.find("</", from); at != npos; at = page.find("</", at + 1)) {
        const std::size_t after = at + 2 + name.size();
        if (StartsWithNoCase(page.substr(at + 2), name) && after < page.size() &&
            (IsSpace(page[after]) || page[after] == '/' || page[after] == '>'))
            return at;
    }
    return npos;
}

}  // namespace

std::string_view ShortenUnreadText(std::string_view page, std::string& storage)
{
    // Foreign content has sections of its own; the text of OBJECT and OPTION
    // is read; a frameset, and a column group in a template, keep white space
    // but drop other characters.
    if (ContainsTagNoCase(page, {"<svg", "<math", "<object", "<option", "<frameset", "<template"}))
        return page;
    CPageCuts cuts(page, storage);
    std::string_view name;
    std::vector<Span> unread;
    std::size_t pos = 0;
    while (pos < page.size()) {
        const char c = page[pos];
        if (c == '<') {
            const std::size_t end = MarkupEnd(page, pos, name, unread);
            if (end == npos)
                break;
            // Nothing reads a comment's text.
            if (end > pos + 7 && page[pos + 1] == '!' && page.compare(pos, 4, "<!--") == 0 &&
                page.compare(end - 3, 3, "-->") == 0)
                cuts.cut(pos + 4, end - 3);
            pos = end;
            if (!kFormattingElements.contains(name))
                for (const Span& attribute : unread)
                    cuts.cut(attribute.from, attribute.to);
            if (!kRawTextElements.contains(name))
                continue;
            // Raw text that holds no '<' reads the same whether the tree
            // builder makes it raw text or not; else the reading stops.
            const std::size_t close = EqualsNoCase(name, "plaintext") ? npos : RawTextEnd(page, end, name);
            if (close == npos || page.find('<', end) != close)
                break;
            pos = close;
            continue;
        }
        const char before = pos > 0 ? page[pos - 1] : '\0';
        std::size_t runEnd = pos + 1;
        if (IsAlnum(c)) {
            while (runEnd < page.size() && IsAlnum(page[runEnd]))
                ++runEnd;
            // A run after '&' or '#' may name a character.
            if (before == '&' || before == '#') {
                pos = runEnd;
                continue;
            }
        } else if (!IsMark(c) || before == '&') {
            // White space is placed by what follows it; "&#" may begin a
            // reference.
            ++pos;
            continue;
        }
        // After that character, the text up to the next markup or character
        // reference changes nothing in the tree either.
        runEnd = PlainTextEnd(page, runEnd);
        if (runEnd - pos > 1)
            cuts.cut(pos + 1, runEnd);
        pos = runEnd;
    }
    return cuts.result();
}

}  // namespace msHtm
