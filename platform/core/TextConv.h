// Conversions between the system's wide strings and the narrow and UTF-16
// forms of files and peers. The "ANSI code page" of the original is UTF-8 here;
// narrow text that is not valid UTF-8 is read as windows-1252, so files made on
// Windows still read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kirva {

// UTF-8 out; characters that cannot be encoded (lone surrogates) become U+FFFD.
std::string WideToUtf8(std::wstring_view text);
// Strict UTF-8 in; false (and out untouched) when the text is not valid UTF-8.
bool TryUtf8ToWide(std::string_view text, std::wstring& out);
// Whether TryUtf8ToWide would take the text, found without decoding it.
bool IsUtf8(std::string_view text);
// The bytes widened one for one when they are all ASCII; else false and out empty.
bool AsciiToWide(std::string_view text, std::wstring& out);
// windows-1252 in (the five undefined bytes map to U+0081 ... as Windows does).
std::wstring Cp1252ToWide(std::string_view text);

// The ANSI code page: UTF-8, falling back to windows-1252 for invalid input.
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

// UTF-16 code units; characters above U+FFFF become surrogate pairs.
std::u16string WideToUtf16(std::wstring_view text);
// Surrogate pairs are joined; a lone surrogate is kept as that unit.
std::wstring Utf16ToWide(std::u16string_view text);
// Appends UTF-16 units as UTF-8: pairs are joined, a lone surrogate becomes
// U+FFFD (as Utf16ToWide and then WideToUtf8, without the wide string).
void AppendUtf16AsUtf8(std::string& out, std::u16string_view text);
// UTF-16LE bytes (no byte-order mark, no terminator) and back.
std::string WideToUtf16LE(std::wstring_view text);
std::wstring Utf16LEToWide(const void* data, std::size_t byteCount);
// The same into out, whose room is reused.
void Utf16LEToWide(const void* data, std::size_t byteCount, std::wstring& out);
// Writes each character as one UTF-16LE unit at out, which has room for two
// bytes a character; false when some character needs two units (or is none),
// and the bytes written are then no encoding of the text.
bool NarrowToUtf16LE(std::wstring_view text, void* out);
// Writes the UTF-16LE units of the text at out, which has room for four
// bytes a character (characters beyond U+FFFF become pairs, as in
// WideToUtf16LE); returns the end of what it wrote.
unsigned char* WriteUtf16LE(std::wstring_view text, unsigned char* out);
// The UTF-16LE units before the first zero unit, at most `units`.
std::size_t Utf16LEUnitsBeforeZero(const void* data, std::size_t units);
// The characters of the UTF-16LE units before the first zero unit among the
// byteCount bytes (a text form with its terminator, say).
std::wstring Utf16LEToWideBeforeZero(const void* data, std::size_t byteCount);

// True when the text surely reads back from its UTF-16 form as it is: it
// holds no surrogate half and nothing beyond U+10FFFF. (Two halves in a row
// read back joined.)
bool Utf16RoundTrips(std::wstring_view text);

// Number of UTF-16 units the text takes (for stored widths counted in units).
std::size_t Utf16Length(std::wstring_view text);
// The longest prefix that fits in maxUnits UTF-16 units, never splitting a pair.
std::wstring_view Utf16Prefix(std::wstring_view text, std::size_t maxUnits);

// Lower and upper case of A-Z only, the case rules the stored keys depend on.
wchar_t AsciiLower(wchar_t c);
std::wstring AsciiLower(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
// Case-insensitive comparison with full wide lower-casing (towlower).
int CompareNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace kirva
