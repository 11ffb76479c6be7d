// GUID, IID and CLSID with the usual "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
// text form. Identifiers are written as literals so interfaces can carry them
// as compile-time constants.
#pragma once

#include "platform/core/HexDigit.h"
#include "platform/core/WinTypes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct GUID
{
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
    friend constexpr bool operator<(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1)
            return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2)
            return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3)
            return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return a.Data4[i] < b.Data4[i];
        return false;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

namespace kirva::com {

namespace detail {
// Parses the 38-character braced form (any case); nullopt for anything else.
template <class Char>
constexpr std::optional<GUID> ParseGuid(std::basic_string_view<Char> text)
{
    if (text.size() != 38 || text[0] != '{' || text[37] != '}')
        return std::nullopt;
    unsigned long long fields[11] = {};
    // Digit counts of Data1, Data2, Data3 and the eight bytes of Data4.
    constexpr int widths[11] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};
    std::size_t pos = 1;
    for (int f = 0; f < 11; ++f) {
        if (f == 1 || f == 2 || f == 3 || f == 5) {
            if (text[pos] != '-')
                return std::nullopt;
            ++pos;
        }
        for (int i = 0; i < widths[f]; ++i, ++pos) {
            const Char c = text[pos];
            const int d = (c >= 0 && c < 128) ? HexDigitValue(static_cast<wchar_t>(c)) : -1;
            if (d < 0)
                return std::nullopt;
            fields[f] = fields[f] * 16 + static_cast<unsigned>(d);
        }
    }
    if (pos != 37)
        return std::nullopt;
    GUID g;
    g.Data1 = static_cast<DWORD>(fields[0]);
    g.Data2 = static_cast<WORD>(fields[1]);
    g.Data3 = static_cast<WORD>(fields[2]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<BYTE>(fields[3 + i]);
    return g;
}
}  // namespace detail

// A GUID from its braced text at compile time; a malformed literal does not compile.
consteval GUID GuidLiteral(const char* text)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    auto g = detail::ParseGuid(std::string_view(text, n));
    if (!g)
        throw "malformed GUID literal";
    return *g;
}

std::optional<GUID> GuidFromString(std::wstring_view text);
// Upper-case braced form, as the registry keys are written.
std::wstring GuidToString(const GUID& g);
std::string GuidToNarrowString(const GUID& g);

}  // namespace kirva::com

constexpr GUID GUID_NULL{};
constexpr IID IID_NULL{};

template <>
struct std::hash<GUID>
{
    std::size_t operator()(const GUID& g) const noexcept
    {
        std::size_t h = g.Data1;
        h = h * 31 + g.Data2;
        h = h * 31 + g.Data3;
        for (BYTE b : g.Data4)
            h = h * 31 + b;
        return h;
    }
};
