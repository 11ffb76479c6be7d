#include "platform/com/Automation.h"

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
