// Small text operations shared by the URI code, exclusions and cookie matching,
// and the texts of run-time-library and system error codes.
#pragma once

#include "platform/core/StdStr.h"

#include <cstddef>
#include <string_view>

// '*' and '?' wildcards; without caseSensitive both sides are lower-cased first.
// The matcher never moves back in the text after a '*' (stored exclusion and
// session-id patterns rely on exactly this behaviour).
bool WildcardMatch(std::wstring_view text, std::wstring_view pattern, bool caseSensitive);

// Position of the needle in the haystack, both upper-cased; npos when absent.
std::size_t FindNoCase(std::wstring_view needle, std::wstring_view haystack);
bool StartsWithText(std::wstring_view text, std::wstring_view prefix);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);
// Narrow texts (protocol lines, command-line options): ASCII letters without case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The integer at the start of a text: leading blanks and one sign, reading up
// to the first non-digit, 0 without digits; digits past 10^12 are not taken.
long long LeadingInteger(std::wstring_view text);

// The text of the calling thread's current errno (empty for numbers without one).
void GetErrnoText(CStdStr& text);
// The system's message for the thread's last error code; false with the text
// "Error (No name): %d" when the code has no message.
bool GetLastErrorText(CStdStr& text);

// Lower case as the stored keys use it: ASCII directly (inline: the URI code
// lowers texts a character at a time), the rest by towlower.
wchar_t LowerNonAscii(wchar_t c);
inline wchar_t LowerChar(wchar_t c)
{
    if (c < 0x80)
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    return LowerNonAscii(c);
}
void LowerInPlace(std::wstring& text, std::size_t from = 0);
// Whether the text, lowered as LowerInPlace does, starts with the lower-case
// prefix (without making the lowered copy).
bool StartsWithLowered(std::wstring_view text, std::wstring_view lowerPrefix);
// Whether the text from `at` on may read as the lower-case ASCII word to an
// expression without case: each ASCII character is the word's in either case;
// one beyond ASCII, which some locale may fold onto a letter, is let through.
// False when the text ends first. A quick test before such an expression.
bool MayMatchNoCase(std::wstring_view text, std::size_t at, std::wstring_view lowerWord);
// Whether the word may stand anywhere in the text, as MayMatchNoCase reads
// it. The places tried are those of the word's first character that is no
// ASCII letter (a digit or a mark, which matches only itself), found by a
// search: a quick test before an expression looks for the word.
bool MayContainNoCase(std::wstring_view text, std::wstring_view lowerWord);
