#include "platform/core/TextConv.h"

#include <algorithm>
#include <bit>
#include <cwctype>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kirva {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Widens the ASCII bytes at the start of p (up to the first one that is
// not) into out, sixteen at a time where the processor can; their count.
std::size_t WidenAscii(const unsigned char* p, std::size_t n, wchar_t* out)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(wchar_t) == 4) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(v) != 0)
                break;
            const __m128i low = _mm_unpacklo_epi8(v, zero);
            const __m128i high = _mm_unpackhi_epi8(v, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), _mm_unpackhi_epi16(high, zero));
        }
    }
#endif
    for (; i < n && p[i] < 0x80; ++i)
        out[i] = static_cast<wchar_t>(p[i]);
    return i;
}

// The unit i of UTF-16LE bytes.
char32_t UnitAt(const unsigned char* p, std::size_t i) { return static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8)); }

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || IsSurrogate(c))
        c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// windows-1252 bytes 0x80-0x9F; the undefined ones map to their C1 control.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Copies the leading run of ASCII units of text to out, a byte a unit, and
// returns its length: sixteen units at a time where the processor can.
std::size_t NarrowAsciiRun(std::wstring_view text, char* out)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(wchar_t) == 4) {
        const __m128i nonAscii = _mm_set1_epi32(~0x7F);
        for (; i + 16 <= text.size(); i += 16) {
            const auto* units = reinterpret_cast<const __m128i*>(text.data() + i);
            const __m128i a = _mm_loadu_si128(units);
            const __m128i b = _mm_loadu_si128(units + 1);
            const __m128i c = _mm_loadu_si128(units + 2);
            const __m128i d = _mm_loadu_si128(units + 3);
            const __m128i high = _mm_and_si128(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), nonAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) != 0xFFFF)
                break;
            // Units below 0x80 pass both saturating packs unchanged.
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
        }
    }
#endif
    for (; i < text.size() && static_cast<char32_t>(text[i]) < 0x80; ++i)
        out[i] = static_cast<char>(text[i]);
    return i;
}

}  // namespace

std::string WideToUtf8(std::wstring_view text)
{
    // A leading run of ASCII, most often the whole text, is copied unit by byte.
    std::string out(text.size(), '\0');
    const std::size_t ascii = NarrowAsciiRun(text, out.data());
    out.resize(ascii);
    for (std::size_t i = ascii; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        // A pair stored as two units (text that came through UTF-16) is joined.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const char32_t lo = static_cast<char32_t>(text[i + 1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool AsciiToWide(std::string_view text, std::wstring& out)
{
    out.resize(text.size());
    if (WidenAscii(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data()) == text.size())
        return true;
    out.clear();
    return false;
}

namespace {

// The length of the run of ASCII bytes at the start of p, sixteen at a time
// where the processor can.
std::size_t AsciiRun(const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16)
        if (const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(high)));
#endif
    while (i < n && p[i] < 0x80)
        ++i;
    return i;
}

// Reads strict UTF-8: asciiRun(p, n) takes the run of ASCII bytes at p and
// returns its length, character(c) takes each other character. False at the
// first byte that begins no valid sequence.
template <class TakeAsciiRun, class TakeCharacter>
bool ReadUtf8(std::string_view text, TakeAsciiRun asciiRun, TakeCharacter character)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            i += asciiRun(p + i, n - i);
            continue;
        }
        int extra;
        char32_t c;
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[extra] || c > 0x10FFFF || IsSurrogate(c))
            return false;
        character(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace

bool TryUtf8ToWide(std::string_view text, std::wstring& out)
{
    // Room for a character a byte, the most there can be; runs of ASCII are
    // widened a block at a time.
    std::wstring result(text.size(), L'\0');
    wchar_t* const w = result.data();
    std::size_t made = 0;
    const bool valid = ReadUtf8(
        text,
        [&](const unsigned char* p, std::size_t n) {
            const std::size_t run = WidenAscii(p, n, w + made);
            made += run;
            return run;
        },
        [&](char32_t c) { w[made++] = static_cast<wchar_t>(c); });
    if (!valid)
        return false;
    result.resize(made);
    out = std::move(result);
    return true;
}

bool IsUtf8(std::string_view text)
{
    return ReadUtf8(text, AsciiRun, [](char32_t) {});
}

std::wstring Cp1252ToWide(std::string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (unsigned char b : text)
        out.push_back(b >= 0x80 && b < 0xA0 ? static_cast<wchar_t>(kCp1252High[b - 0x80]) : static_cast<wchar_t>(b));
    return out;
}

std::wstring AnsiToWide(std::string_view text)
{
    std::wstring out;
    if (TryUtf8ToWide(text, out))
        return out;
    return Cp1252ToWide(text);
}

std::string WideToAnsi(std::wstring_view text) { return WideToUtf8(text); }

namespace {

// Hands each UTF-16 unit of the text to `put`: a pair beyond the BMP, the
// replacement character for a value beyond Unicode.
template <class Put>
void ForEachUtf16Unit(std::wstring_view text, Put put)
{
    for (wchar_t w : text) {
        const char32_t c = static_cast<char32_t>(w);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            const char32_t v = c - 0x10000;
            put(static_cast<char16_t>(0xD800 + (v >> 10)));
            put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else if (c > 0x10FFFF) {
            put(static_cast<char16_t>(kReplacement));
        } else {
            put(static_cast<char16_t>(c));
        }
    }
}

// The units one by one, for a text that has characters beyond U+FFFF.
unsigned char* PutUtf16LE(std::wstring_view text, unsigned char* out)
{
    ForEachUtf16Unit(text, [&](char16_t unit) {
        *out++ = static_cast<unsigned char>(unit & 0xFF);
        *out++ = static_cast<unsigned char>(unit >> 8);
    });
    return out;
}

// NarrowToUtf16LE, inlined where the trees write every text.
[[gnu::always_inline]] inline bool NarrowUnits(std::wstring_view text, unsigned char* o)
{
    const std::size_t n = text.size();
#if defined(__SSE2__)
    if constexpr (sizeof(wchar_t) == 4) {
        if (n >= 4) {
            // Signed packing is exact for units biased by 0x8000; the bias is
            // taken off again in 16 bits. A text of four characters or more
            // ends with a block that overlaps the one before (the same units
            // written twice), so no character is done on its own.
            const __m128i bias = _mm_set1_epi32(0x8000);
            const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
            const auto load = [&](std::size_t at) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            };
            const auto pack = [&](__m128i a, __m128i b) {
                return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)), flip);
            };
            __m128i all = _mm_setzero_si128();
            if (n < 8) {
                const __m128i a = load(0), b = load(n - 4);
                all = _mm_or_si128(a, b);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o), pack(a, a));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 2 * (n - 4)), pack(b, b));
            } else {
                const auto block = [&](std::size_t at) {
                    const __m128i a = load(at), b = load(at + 4);
                    all = _mm_or_si128(all, _mm_or_si128(a, b));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * at), pack(a, b));
                };
                std::size_t i = 0;
                for (; i + 16 <= n; i += 16) {
                    block(i);
                    block(i + 8);
                }
                if (i + 8 <= n)
                    block(i);
                block(n - 8);
            }
            return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(all, 16), _mm_setzero_si128())) == 0xFFFF;
        }
    }
#endif
    char32_t all = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<char32_t>(text[i]);
        all |= c;
        o[2 * i] = static_cast<unsigned char>(c & 0xFF);
        o[2 * i + 1] = static_cast<unsigned char>((c >> 8) & 0xFF);
    }
    return all < 0x10000;
}

}  // namespace

std::u16string WideToUtf16(std::wstring_view text)
{
    // Sized once and filled in place (keys and digests convert every text here).
    std::u16string out(Utf16Length(text), u'\0');
    std::size_t n = 0;
    ForEachUtf16Unit(text, [&](char16_t unit) { out[n++] = unit; });
    return out;
}

std::wstring Utf16ToWide(std::u16string_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII, most texts of the data files, go without a branch per kind.
        const std::size_t from = i;
        while (i < text.size() && text[i] < 0x80)
            ++i;
        const std::size_t run = i - from;
        if (run > 0) {
            const std::size_t at = out.size();
            out.resize(at + run);
            for (std::size_t k = 0; k < run; ++k)
                out[at + k] = static_cast<char>(text[from + k]);
        }
        if (i == text.size())
            break;
        char32_t c = text[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
        AppendUtf8(out, c);
    }
}

std::string WideToUtf16LE(std::wstring_view text)
{
    // Pages and fields of the BMP, nearly all texts, are written one unit a
    // character in a single pass.
    std::string out(2 * text.size(), '\0');
    if (NarrowToUtf16LE(text, out.data()))
        return out;
    out.assign(2 * Utf16Length(text), '\0');
    PutUtf16LE(text, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

unsigned char* WriteUtf16LE(std::wstring_view text, unsigned char* out)
{
    return NarrowUnits(text, out) ? out + 2 * text.size() : PutUtf16LE(text, out);
}

std::wstring Utf16LEToWide(const void* data, std::size_t byteCount)
{
    std::wstring out;
    Utf16LEToWide(data, byteCount, out);
    return out;
}

void Utf16LEToWide(const void* data, std::size_t byteCount, std::wstring& out)
{
    // The binary forms decode every text here: units are widened one for one,
    // eight at a time where the processor can; only a text with surrogates
    // (rare) is decoded again, pairs joined as in Utf16ToWide and lone halves
    // kept.
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t units = byteCount / 2;
    out.resize(units);
    wchar_t* w = out.data();
    std::size_t i = 0;
    bool surrogates = false;
#if defined(__SSE2__)
    if constexpr (sizeof(wchar_t) == 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i mask = _mm_set1_epi16(static_cast<short>(0xF800));
        const __m128i half = _mm_set1_epi16(static_cast<short>(0xD800));
        __m128i found = zero;
        for (; i + 8 <= units; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
            found = _mm_or_si128(found, _mm_cmpeq_epi16(_mm_and_si128(v, mask), half));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), _mm_unpacklo_epi16(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i + 4), _mm_unpackhi_epi16(v, zero));
        }
        surrogates = _mm_movemask_epi8(found) != 0;
    }
#endif
    for (; i < units; ++i) {
        const char32_t u = UnitAt(p, i);
        surrogates |= (u & 0xF800) == 0xD800;
        w[i] = static_cast<wchar_t>(u);
    }
    if (!surrogates)
        return;
    std::size_t n = 0;
    for (i = 0; i < units; ++i) {
        const char32_t u = UnitAt(p, i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && UnitAt(p, i + 1) >= 0xDC00 && UnitAt(p, i + 1) <= 0xDFFF) {
            w[n++] = static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (UnitAt(p, i + 1) - 0xDC00));
            ++i;
        } else {
            w[n++] = static_cast<wchar_t>(u);
        }
    }
    out.resize(n);
}

bool NarrowToUtf16LE(std::wstring_view text, void* out) { return NarrowUnits(text, static_cast<unsigned char*>(out)); }

std::size_t Utf16LEUnitsBeforeZero(const void* data, std::size_t units)
{
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= units; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        if (const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(zeros))) / 2;
    }
#endif
    while (i < units && UnitAt(p, i) != 0)
        ++i;
    return i;
}

std::wstring Utf16LEToWideBeforeZero(const void* data, std::size_t byteCount)
{
    return Utf16LEToWide(data, 2 * Utf16LEUnitsBeforeZero(data, byteCount / 2));
}

bool Utf16RoundTrips(std::wstring_view text)
{
    // Nearly every text lies below the surrogate halves as a whole: the
    // characters OR-ed together tell it in one cheap pass; only others are
    // looked at one by one.
    std::size_t i = 0;
    char32_t all = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(wchar_t) == 4) {
        __m128i found = _mm_setzero_si128();
        for (; i + 4 <= text.size(); i += 4)
            found = _mm_or_si128(found, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i)));
        found = _mm_or_si128(found, _mm_srli_si128(found, 8));
        found = _mm_or_si128(found, _mm_srli_si128(found, 4));
        all = static_cast<char32_t>(_mm_cvtsi128_si32(found));
    }
#endif
    for (; i < text.size(); ++i)
        all |= static_cast<char32_t>(text[i]);
    if (all < 0xD800)
        return true;
    return std::none_of(text.begin(), text.end(), [](wchar_t w) {
        const auto c = static_cast<char32_t>(w);
        return c > 0x10FFFF || IsSurrogate(c);
    });
}

std::size_t Utf16Length(std::wstring_view text)
{
    std::size_t n = 0;
    for (wchar_t c : text)
        n += static_cast<char32_t>(c) >= 0x10000 && static_cast<char32_t>(c) <= 0x10FFFF ? 2 : 1;
    return n;
}

std::wstring_view Utf16Prefix(std::wstring_view text, std::size_t maxUnits)
{
    std::size_t units = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const std::size_t w =
            static_cast<char32_t>(text[i]) >= 0x10000 && static_cast<char32_t>(text[i]) <= 0x10FFFF ? 2 : 1;
        if (units + w > maxUnits)
            break;
        units += w;
    }
    return text.substr(0, i);
}

wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

std::wstring AsciiLower(std::wstring_view text)
{
    std::wstring out(text);
    for (auto& c : out)
        c = AsciiLower(c);
    return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

int CompareNoCase(std::wstring_view a, std::wstring_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const wint_t x = std::towlower(static_cast<wint_t>(a[i]));
        const wint_t y = std::towlower(static_cast<wint_t>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace kirva
