// printf-style formatting with the Windows rules the system's texts are written
// in: in a wide format "%s" takes a wide string and "%S" a narrow one ("%hs" and
// "%ls"/"%ws" name the width explicitly), "%c" a wide and "%C" a narrow character,
// "%I64d" a 64-bit integer. Arguments are collected type-safely, so a wrong or
// missing argument can never read past the call; it formats as nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace kirva::fmt {

struct FormatArg
{
    enum class Kind { Signed, Unsigned, Double, Wide, Narrow, Pointer };
    Kind kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const wchar_t* ws;
        const char* ns;
        const void* p;
    };
    std::size_t len = 0;  // length of Wide/Narrow texts (they need not be terminated)

    FormatArg(const wchar_t* s) : kind(Kind::Wide), ws(s), len(s ? std::char_traits<wchar_t>::length(s) : 0) {}
    FormatArg(wchar_t* s) : FormatArg(static_cast<const wchar_t*>(s)) {}
    FormatArg(const char* s) : kind(Kind::Narrow), ns(s), len(s ? std::char_traits<char>::length(s) : 0) {}
    FormatArg(char* s) : FormatArg(static_cast<const char*>(s)) {}
    FormatArg(const std::wstring& s) : kind(Kind::Wide), ws(s.c_str()), len(s.size()) {}
    FormatArg(std::wstring_view s) : kind(Kind::Wide), ws(s.data()), len(s.size()) {}
    FormatArg(const std::string& s) : kind(Kind::Narrow), ns(s.c_str()), len(s.size()) {}
    FormatArg(std::string_view s) : kind(Kind::Narrow), ns(s.data()), len(s.size()) {}
    FormatArg(std::nullptr_t) : kind(Kind::Pointer), p(nullptr) {}

    template <class T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    FormatArg(T v)
    {
        using U = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
        if constexpr (std::is_signed_v<U>) {
            kind = Kind::Signed;
            i = static_cast<long long>(static_cast<U>(v));
        } else {
            kind = Kind::Unsigned;
            u = static_cast<unsigned long long>(static_cast<U>(v));
        }
    }
    template <class T>
        requires std::is_floating_point_v<T>
    FormatArg(T v) : kind(Kind::Double), d(static_cast<double>(v))
    {
    }
    template <class T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, wchar_t>)
    FormatArg(T* ptr) : kind(Kind::Pointer), p(ptr)
    {
    }
};

// Formats the whole text, however long.
std::wstring FormatWide(const wchar_t* format, std::span<const FormatArg> args);
// The same rules for a narrow format ("%s" is then a narrow string, "%S" wide);
// narrow texts are UTF-8.
std::string FormatNarrow(const char* format, std::span<const FormatArg> args);

template <class... A>
std::wstring Wide(const wchar_t* format, const A&... a)
{
    const FormatArg args[] = {FormatArg(a)..., FormatArg(0)};
    return FormatWide(format, std::span<const FormatArg>(args, sizeof...(A)));
}

template <class... A>
std::string Narrow(const char* format, const A&... a)
{
    const FormatArg args[] = {FormatArg(a)..., FormatArg(0)};
    return FormatNarrow(format, std::span<const FormatArg>(args, sizeof...(A)));
}

}  // namespace kirva::fmt
