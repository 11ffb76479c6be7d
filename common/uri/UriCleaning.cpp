// Cleaning of link texts met in pages before they become URIs.
#include "common/uri/UriUtils.h"

#include "common/runtime/KirvaRunTime.h"

#include <algorithm>
#include <cwctype>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace uriUtils {

namespace {

constexpr DWORD kCatUri = 4;

struct Entity
{
    std::wstring_view name;
    wchar_t character;
};

// The four markup entities, then the Latin-1 letters U+00C0 to U+00FF.
constexpr Entity kEntities[] = {
    {L"&amp;", L'&'},       {L"&quot;", L'"'},      {L"&lt;", L'<'},        {L"&gt;", L'>'},
    {L"&Agrave;", 0xC0},    {L"&Aacute;", 0xC1},    {L"&Acirc;", 0xC2},     {L"&Atilde;", 0xC3},
    {L"&Auml;", 0xC4},      {L"&Aring;", 0xC5},     {L"&AElig;", 0xC6},     {L"&Ccedil;", 0xC7},
    {L"&Egrave;", 0xC8},    {L"&Eacute;", 0xC9},    {L"&Ecirc;", 0xCA},     {L"&Euml;", 0xCB},
    {L"&Igrave;", 0xCC},    {L"&Iacute;", 0xCD},    {L"&Icirc;", 0xCE},     {L"&Iuml;", 0xCF},
    {L"&ETH;", 0xD0},       {L"&Ntilde;", 0xD1},    {L"&Ograve;", 0xD2},    {L"&Oacute;", 0xD3},
    {L"&Ocirc;", 0xD4},     {L"&Otilde;", 0xD5},    {L"&Ouml;", 0xD6},      {L"&times;", 0xD7},
    {L"&Oslash;", 0xD8},    {L"&Ugrave;", 0xD9},    {L"&Uacute;", 0xDA},    {L"&Ucirc;", 0xDB},
    {L"&Uuml;", 0xDC},      {L"&Yacute;", 0xDD},    {L"&THORN;", 0xDE},     {L"&szlig;", 0xDF},
    {L"&agrave;", 0xE0},    {L"&aacute;", 0xE1},    {L"&acirc;", 0xE2},     {L"&atilde;", 0xE3},
    {L"&auml;", 0xE4},      {L"&aring;", 0xE5},     {L"&aelig;", 0xE6},     {L"&ccedil;", 0xE7},
    {L"&egrave;", 0xE8},    {L"&eacute;", 0xE9},    {L"&ecirc;", 0xEA},     {L"&euml;", 0xEB},
    {L"&igrave;", 0xEC},    {L"&iacute;", 0xED},    {L"&icirc;", 0xEE},     {L"&iuml;", 0xEF},
    {L"&eth;", 0xF0},       {L"&ntilde;", 0xF1},    {L"&ograve;", 0xF2},    {L"&oacute;", 0xF3},
    {L"&ocirc;", 0xF4},     {L"&otilde;", 0xF5},    {L"&ouml;", 0xF6},      {L"&divide;", 0xF7},
    {L"&oslash;", 0xF8},    {L"&ugrave;", 0xF9},    {L"&uacute;", 0xFA},    {L"&ucirc;", 0xFB},
    {L"&uuml;", 0xFC},      {L"&yacute;", 0xFD},    {L"&thorn;", 0xFE},     {L"&yuml;", 0xFF},
};
static_assert(std::size(kEntities) == 68);

template <class Keep>
int RemoveIf(std::wstring& text, Keep drop)
{
    const std::size_t before = text.size();
    std::erase_if(text, drop);
    return static_cast<int>(before - text.size());
}

void TrimWhiteSpace(std::wstring& text)
{
    std::size_t end = text.size();
    while (end > 0 && std::iswspace(static_cast<wint_t>(text[end - 1])))
        --end;
    std::size_t start = 0;
    while (start < end && std::iswspace(static_cast<wint_t>(text[start])))
        ++start;
    text.erase(end);
    text.erase(0, start);
}

// Replaces pieces of a text by single characters in one pass: the text before the
// read position is moved down over what the replacements removed, so each character
// moves once however many replacements there are. The searches of the caller go on
// in the unread part, which starts with the character that replaced the last piece.
class CompactingReplacer
{
public:
    explicit CompactingReplacer(std::wstring& text) : m_text(text) {}

    // Replaces [begin, end), which lies in the unread part, by one character and
    // returns the position of that character.
    std::size_t replace(std::size_t begin, std::size_t end, wchar_t character)
    {
        keep(begin);
        m_read = end - 1;
        m_text[m_read] = character;
        return m_read;
    }

    void finish()
    {
        keep(m_text.size());
        m_text.resize(m_written);
    }

private:
    void keep(std::size_t to)
    {
        if (m_written != m_read)
            std::copy(m_text.begin() + static_cast<std::ptrdiff_t>(m_read), m_text.begin() + static_cast<std::ptrdiff_t>(to),
                      m_text.begin() + static_cast<std::ptrdiff_t>(m_written));
        m_written += to - m_read;
        m_read = to;
    }

    std::wstring& m_text;
    std::size_t m_read = 0;
    std::size_t m_written = 0;
};

}  // namespace

int removeControlCharacters(std::wstring& text)
{
    if (text.empty()) {
        CKirvaRunTime::Warning(kCatUri, L"Empty string passed to removeControlCharacters()");
        return -1;
    }
    // Printable ASCII, most of any link, is never a control character.
    return RemoveIf(text, [](wchar_t c) {
        return (c < 0x20 || c >= 0x7F) && std::iswcntrl(static_cast<wint_t>(c)) != 0;
    });
}

int removeTheseCharactersFromString(std::wstring_view characters, std::wstring& text)
{
    if (text.empty()) {
        CKirvaRunTime::Warning(kCatUri, L"Empty string passed to removeTheseCharactersFromString()");
        return -1;
    }
    return RemoveIf(text, [characters](wchar_t c) { return characters.find(c) != std::wstring_view::npos; });
}

bool collapseSpaces(std::wstring& text)
{
    const std::size_t before = text.size();
    auto last = std::unique(text.begin(), text.end(), [](wchar_t a, wchar_t b) { return a == L' ' && b == L' '; });
    text.erase(last, text.end());
    return text.size() != before;
}

bool convertEntitiesToChar(std::wstring& text)
{
    if (text.empty()) {
        CKirvaRunTime::Warning(kCatUri, L"Empty string passed to convertEntityNumbersToChar()");
        return false;
    }
    if (text.find(L'&') == std::wstring::npos)
        return true;
    for (const auto& entity : kEntities) {
        // The search goes on at the replacing character, so "&amp;lt;" ends as '<'. No
        // earlier occurrence can appear: only '&' is both a replacing character and part
        // of a name, and only as its first character.
        CompactingReplacer replacer(text);
        for (std::size_t at = text.find(entity.name); at != std::wstring::npos; at = text.find(entity.name, at))
            at = replacer.replace(at, at + entity.name.size(), entity.character);
        replacer.finish();
    }
    return true;
}

bool convertEntityNumbersToChar(std::wstring& text)
{
    if (text.empty()) {
        CKirvaRunTime::Warning(kCatUri, L"Empty string passed to convertEntityNumbersToChar()");
        return false;
    }
    // The search goes on at the replacing character: "&#38;#65;" ends as 'A'.
    CompactingReplacer replacer(text);
    std::size_t at = text.find(L"&#");
    while (at != std::wstring::npos) {
        const std::size_t semicolon = text.find(L';', at);
        if (semicolon == std::wstring::npos)
            break;
        if (semicolon - at < 6) {
            unsigned value = 0;
            for (std::size_t i = at + 2; i < semicolon && std::iswdigit(static_cast<wint_t>(text[i])); ++i)
                value = value * 10 + static_cast<unsigned>(text[i] - L'0');
            at = text.find(L"&#", replacer.replace(at, semicolon + 1, static_cast<wchar_t>(value)));
        } else {
            at = text.find(L"&#", semicolon);
        }
    }
    replacer.finish();
    return true;
}

namespace {

// The length of the text's start, in blocks of four characters, that holds
// printable ASCII only without blanks, the characters cleaning converts or
// removes and (when percentToo) '%': four characters at a time pass at once.
std::size_t PlainBlocks(std::wstring_view text, bool percentToo)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(wchar_t) == 4) {
        const auto is = [](__m128i v, int c) { return _mm_cmpeq_epi32(v, _mm_set1_epi32(c)); };
        const __m128i percent = _mm_set1_epi32(percentToo ? L'%' : L' ');
        for (; i + 4 <= text.size(); i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            const __m128i outside = _mm_or_si128(_mm_cmplt_epi32(v, _mm_set1_epi32(0x20)),
                                                 _mm_cmpgt_epi32(v, _mm_set1_epi32(0x7E)));
            const __m128i marks = _mm_or_si128(_mm_or_si128(is(v, L'&'), is(v, L'<')),
                                               _mm_or_si128(_mm_or_si128(is(v, L'>'), is(v, L' ')), _mm_cmpeq_epi32(v, percent)));
            if (_mm_movemask_epi8(_mm_or_si128(outside, marks)) != 0)
                break;
        }
    }
#endif
    return i;
}

bool IsPlainCharacter(wchar_t c) { return c > 0x20 && c <= 0x7E && c != L'&' && c != L'<' && c != L'>' && c != L'%'; }

}  // namespace

bool needsCleaning(std::wstring_view text)
{
    if (text.empty())
        return false;
    if (text.front() == L' ' || text.back() == L' ')
        return true;
    // Printable ASCII is left alone but for the characters cleaning converts or
    // removes, double spaces and the "%5C" it turns back into a backslash.
    // Every link's texts come here.
    const std::size_t i = PlainBlocks(text, false);
    wchar_t previous = i > 0 ? text[i - 1] : 0;
    for (const wchar_t c : text.substr(i)) {
        if (c < 0x20 || c > 0x7E || c == L'&' || c == L'<' || c == L'>' || (c == L' ' && previous == L' '))
            return true;
        previous = c;
    }
    return text.find(L"%5C") != std::wstring_view::npos;
}

bool isPlainText(std::wstring_view text)
{
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(PlainBlocks(text, true)), text.end(), IsPlainCharacter);
}

bool cleanUri(CStdStr& text, bool convertEntities)
{
    if (!needsCleaning(text))
        return false;
    bool changed = removeControlCharacters(text) != 0;
    if (convertEntities) {
        convertEntitiesToChar(text);
        convertEntityNumbersToChar(text);
    }
    changed |= removeTheseCharactersFromString(L"\r\n<>", text) != 0;
    changed |= collapseSpaces(text);
    changed |= text.ReplaceAll(L"%5C", L"\\") != 0;
    TrimWhiteSpace(text);
    return changed;
}

}  // namespace uriUtils
