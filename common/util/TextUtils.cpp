#include "common/util/TextUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cwctype>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

wchar_t LowerNonAscii(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

void LowerInPlace(std::wstring& text, std::size_t from)
{
    std::size_t i = from;
#if defined(__SSE2__)
    // Every link's path and host are lowered: four characters at a time where
    // none of them is beyond ASCII ('A' to 'Z' gain 32), the others one by one.
    if constexpr (sizeof(wchar_t) == 4) {
        wchar_t* const data = text.data();
        for (; i + 4 <= text.size(); i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            if (_mm_movemask_epi8(_mm_cmpgt_epi32(v, _mm_set1_epi32(0x7F))) != 0) {
                for (std::size_t k = i; k < i + 4; ++k)
                    data[k] = LowerChar(data[k]);
                continue;
            }
            const __m128i upper = _mm_and_si128(_mm_cmpgt_epi32(v, _mm_set1_epi32(L'A' - 1)),
                                                _mm_cmplt_epi32(v, _mm_set1_epi32(L'Z' + 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i),
                             _mm_add_epi32(v, _mm_and_si128(upper, _mm_set1_epi32(32))));
        }
    }
#endif
    for (; i < text.size(); ++i)
        text[i] = LowerChar(text[i]);
}

bool StartsWithLowered(std::wstring_view text, std::wstring_view lowerPrefix)
{
    return text.size() >= lowerPrefix.size() && std::equal(lowerPrefix.begin(), lowerPrefix.end(), text.begin(),
                                                           [](wchar_t p, wchar_t t) { return LowerChar(t) == p; });
}

bool MayMatchNoCase(std::wstring_view text, std::size_t at, std::wstring_view lowerWord)
{
    if (at > text.size() || text.size() - at < lowerWord.size())
        return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i) {
        const wchar_t c = text[at + i];
        if (c < 0x80 && LowerChar(c) != lowerWord[i])
            return false;
    }
    return true;
}

bool MayContainNoCase(std::wstring_view text, std::wstring_view lowerWord)
{
    const auto letter = [](wchar_t c) { return c >= L'a' && c <= L'z'; };
    const std::size_t anchor = static_cast<std::size_t>(std::find_if_not(lowerWord.begin(), lowerWord.end(), letter) -
                                                        lowerWord.begin());
    if (anchor == lowerWord.size()) {  // letters only: every place
        for (std::size_t at = 0; at + lowerWord.size() <= text.size(); ++at)
            if (MayMatchNoCase(text, at, lowerWord))
                return true;
        return lowerWord.empty();
    }
    for (std::size_t at = text.find(lowerWord[anchor], anchor); at != std::wstring_view::npos;
         at = text.find(lowerWord[anchor], at + 1))
        if (MayMatchNoCase(text, at - anchor, lowerWord))
            return true;
    return false;
}

namespace {

std::wstring Lowered(std::wstring_view text)
{
    std::wstring out(text);
    LowerInPlace(out);
    return out;
}

std::wstring Uppered(std::wstring_view text)
{
    std::wstring out(text);
    for (auto& c : out)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return out;
}

bool WildcardMatchExact(std::wstring_view text, std::wstring_view pattern)
{
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t star = std::wstring_view::npos;
    while (t < text.size()) {
        if (p >= pattern.size())
            return false;
        if (pattern[p] == text[t] || pattern[p] == L'?') {
            ++t;
            ++p;
            continue;
        }
        if (pattern[p] != L'*') {
            if (star == std::wstring_view::npos)
                return false;
            p = star;
        }
        // At a '*': the character after it is taken literally and searched for.
        star = p;
        if (p + 1 >= pattern.size())
            return true;
        const wchar_t literal = pattern[p + 1];
        while (t < text.size() && text[t] != literal)
            ++t;
        if (t >= text.size())
            return false;
        ++t;
        p += 2;
    }
    const std::wstring_view rest = pattern.substr(p);
    return rest == L"*" || rest.empty();
}

}  // namespace

bool WildcardMatch(std::wstring_view text, std::wstring_view pattern, bool caseSensitive)
{
    if (caseSensitive)
        return WildcardMatchExact(text, pattern);
    return WildcardMatchExact(Lowered(text), Lowered(pattern));
}

std::size_t FindNoCase(std::wstring_view needle, std::wstring_view haystack)
{
    return Uppered(haystack).find(Uppered(needle));
}

bool StartsWithText(std::wstring_view text, std::wstring_view prefix) { return text.starts_with(prefix); }

// As FindNoCase(prefix, text) == 0, comparing the prefix's length only
// instead of upper-casing a copy of the whole text.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix)
{
    const auto upper = [](wchar_t c) { return std::towupper(static_cast<wint_t>(c)); };
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [&](wchar_t p, wchar_t t) { return upper(p) == upper(t); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // ASCII only whatever the locale, and without a library call a byte.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

void GetErrnoText(CStdStr& text)
{
    // By symbolic name: the numbers of this system differ from the original's.
    switch (errno) {
    case ENOENT: text = L"No such file or directory"; break;
    case E2BIG: text = L"Argument list too long"; break;
    case ENOEXEC: text = L"Exec format error"; break;
    case EBADF: text = L"Bad file number"; break;
    case ECHILD: text = L"No spawned processes"; break;
    case EAGAIN: text = L"No more processes or not enough memory or maximum nesting level reached"; break;
    case ENOMEM: text = L"Not enough memory"; break;
    case EACCES: text = L"Permission denied"; break;
    case EEXIST: text = L"File exists"; break;
    case EXDEV: text = L"Cross-device link"; break;
    case EINVAL: text = L"Invalid argument"; break;
    case EMFILE: text = L"Too many open files"; break;
    case ENOSPC: text = L"No space left on device"; break;
    case EDOM: text = L"Math argument"; break;
    case ERANGE: text = L"Result too large"; break;
    case EDEADLK: text = L"Resource deadlock would occur"; break;
    default: text.clear(); break;
    }
}

bool GetLastErrorText(CStdStr& text)
{
    // The thread's last system error is errno here.
    const int code = errno;
    char buffer[512];
    const char* message = strerror_r(code, buffer, sizeof buffer);
    if (code != 0 && message && *message && std::strncmp(message, "Unknown error", 13) != 0) {
        text = message;
        return true;
    }
    text.Format(L"Error (No name): %d", code);
    return false;
}

long long LeadingInteger(std::wstring_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        if (value < 1'000'000'000'000LL)
            value = value * 10 + (text[i] - L'0');
    return negative ? -value : value;
}
