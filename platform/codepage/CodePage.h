// Conversions between Windows code pages and wide text, shaped like
// MultiByteToWideChar and WideCharToMultiByte: a failed conversion gives the
// Win32 error code the callers decide on. The ANSI code page (CP_ACP) is UTF-8
// with the windows-1252 fallback; named code pages go through iconv.
#pragma once

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>

namespace kirva::codepage {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF16LE = 1200;
constexpr UINT CP_UTF16BE = 1201;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
// With this flag input that is not valid in the code page is refused
// (ERROR_NO_UNICODE_TRANSLATION); without it such bytes become U+FFFD.
constexpr DWORD MB_USEGLYPHCHARS = 0x8;
constexpr DWORD WC_COMPOSITECHECK = 0x200;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// Code pages whose bytes 0x00-0x7F are those of ASCII, without shift states or
// composition: ASCII input decodes to itself in them, and no other bytes decode
// to ASCII.
bool IsAsciiCompatible(UINT codePage);

// Code pages that take no conversion flags (any flag gives ERROR_INVALID_FLAGS).
bool IsFlaglessCodePage(UINT codePage);

// The iconv name of a code page, or null when there is none.
const char* IconvName(UINT codePage);

// Decodes bytes of a code page. ERROR_SUCCESS, or: ERROR_INVALID_PARAMETER for
// an unknown code page or empty input, ERROR_INVALID_FLAGS, ERROR_NO_UNICODE_TRANSLATION,
// ERROR_INSUFFICIENT_BUFFER when the text needs more than maxUnits UTF-16 units.
// out is empty after a failure.
DWORD MultiByteToWide(UINT codePage, DWORD flags, std::string_view bytes, std::wstring& out, std::size_t maxUnits);

// Encodes text into a code page; characters it cannot hold become '?'. The same
// errors, with maxBytes as the room.
DWORD WideToMultiByte(UINT codePage, DWORD flags, std::wstring_view text, std::string& out, std::size_t maxBytes);

}  // namespace kirva::codepage
