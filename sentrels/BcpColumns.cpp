#include "sentrels/BcpColumns.h"

#include "platform/core/TextConv.h"

CStdStr LimitToColumn(const CStdStr& value, const ColumnSizes& sizes, const wchar_t* column)
{
    const auto it = sizes.find(column);
    if (it == sizes.end() || it->second.minimum == it->second.maximum)
        return value;
    const auto minimum = static_cast<std::size_t>(std::max(it->second.minimum, 0));
    const auto maximum = static_cast<std::size_t>(std::max(it->second.maximum, 0));
    CStdStr limited = value;
    const std::size_t units = kirva::Utf16Length(limited);
    if (units < minimum)
        limited.append(minimum - units, L'\0');
    if (kirva::Utf16Length(limited) > maximum)
        limited = CStdStr(kirva::Utf16Prefix(limited, maximum));
    return limited;
}

CStdStr Filtered(CStdStr value, const TextFilter& filter)
{
    if (filter)
        filter(value);
    return value;
}
