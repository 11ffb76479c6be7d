#include "sentrels/BcpColumns.h"

#include "platform/core/TextConv.h"

CStdStr LimitToColumn(const CStdStr& value, const BcpColumnSizes& sizes, const wchar_t* column)
{
    const auto it = sizes.find(column);
    if (it == sizes.end() || it->second.minimum == it->second.maximum)
        return value;
    CStdStr limited = value;
    const std::size_t units = kirva::Utf16Length(limited);
    if (units < it->second.minimum)
        limited.append(it->second.minimum - units, L'\0');
    if (kirva::Utf16Length(limited) > it->second.maximum)
        limited = CStdStr(kirva::Utf16Prefix(limited, it->second.maximum));
    return limited;
}

CStdStr Filtered(CStdStr value, BcpValueFilter filter)
{
    if (filter)
        filter(value);
    return value;
}
