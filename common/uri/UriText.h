// Text helpers shared by the URI classes (not part of their interface).
#pragma once

#include "platform/core/StdStr.h"

#include <cstddef>
#include <string_view>

// Error id of a copy that could not be made (not a string resource).
constexpr unsigned kUriCloneErrorId = 0xFFFF;
CStdStr UriErrorText(unsigned id);

// Where the last '#' stands (npos: nowhere). Most texts hold none, which a
// forward search finds out many times faster than the backward one.
inline std::size_t LastHashMark(std::wstring_view text)
{
    return text.find(L'#') == std::wstring_view::npos ? std::wstring_view::npos : text.rfind(L'#');
}

// Appends a piece of a URI, percent-decoded and/or encoded as the piece flags
// say, lower-cased on request.
void AppendPiece(CStdStr& out, std::wstring_view piece, unsigned pieceFlags, bool lower);
void AppendDecoded(CStdStr& out, std::wstring_view text);
// Appends the text with every %XX turned into the unit U+00XX.
void AppendPercentDecoded(std::wstring& out, std::wstring_view text);
