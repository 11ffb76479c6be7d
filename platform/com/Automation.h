// Automation types on standard ones: a BSTR is a wide string, a SAFEARRAY a
// vector, and a VARIANT holds one of the value kinds the interfaces pass.
#pragma once

#include "platform/com/Unknown.h"

#include <string>
#include <variant>
#include <vector>

using BSTR = std::wstring;
using OLECHAR = wchar_t;
using VARTYPE = WORD;

template <class T>
using SafeArray = std::vector<T>;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_ARRAY = 0x2000;

struct VARIANT
{
    using Value = std::variant<std::monostate, bool, LONG, LONGLONG, double, BSTR, SafeArray<BSTR>, SafeArray<LONG>,
                               SafeArray<BYTE>, SafeArray<VARIANT>, kirva::com::ComPtr<IUnknown>>;
    Value value;

    VARIANT() = default;
    template <class T>
        requires std::is_constructible_v<Value, T&&>
    VARIANT(T&& v) : value(std::forward<T>(v))
    {
    }
    VARTYPE vt() const;
    bool operator==(const VARIANT&) const = default;

    template <class T>
    const T* get() const
    {
        return std::get_if<T>(&value);
    }
};

void VariantClear(VARIANT* v);

// The value as text, as a conversion to VT_BSTR gives it: texts as they are,
// numbers in decimal, truth values as "True"/"False"; false for arrays,
// objects and an empty value.
bool VariantToText(const VARIANT& v, BSTR& text);
