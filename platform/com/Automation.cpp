#include "platform/com/Automation.h"

#include <cwchar>

VARTYPE VARIANT::vt() const
{
    static constexpr VARTYPE kinds[] = {VT_EMPTY,           VT_BOOL,           VT_I4,
                                        VT_I8,              VT_R8,             VT_BSTR,
                                        VT_ARRAY | VT_BSTR, VT_ARRAY | VT_I4,  VT_ARRAY | VT_UI1,
                                        VT_ARRAY | VT_VARIANT, VT_UNKNOWN};
    static_assert(std::size(kinds) == std::variant_size_v<Value>);
    return kinds[value.index()];
}

void VariantClear(VARIANT* v)
{
    if (v)
        v->value = std::monostate{};
}

bool VariantToText(const VARIANT& v, BSTR& text)
{
    if (const auto* s = v.get<BSTR>())
        text = *s;
    else if (const auto* b = v.get<bool>())
        text = *b ? L"True" : L"False";
    else if (const auto* i = v.get<LONG>())
        text = std::to_wstring(*i);
    else if (const auto* l = v.get<LONGLONG>())
        text = std::to_wstring(*l);
    else if (const auto* d = v.get<double>()) {
        wchar_t buffer[64];
        std::swprintf(buffer, std::size(buffer), L"%.15g", *d);
        text = buffer;
    } else
        return false;
    return true;
}
