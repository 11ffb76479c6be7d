// One hexadecimal digit's value, for the parsers of hexadecimal texts.
#pragma once

namespace kirva {

// 0 to 15 for "0"-"9", "a"-"f" and "A"-"F"; -1 for any other character.
constexpr int HexDigitValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

}  // namespace kirva
