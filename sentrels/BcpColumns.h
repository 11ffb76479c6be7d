// The caller's column-size table and value filter for bulk-load rows.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <map>

struct BcpColumnSize
{
    DWORD minimum = 0;
    DWORD maximum = 0;
};
// Keyed by the lower-case column name.
using BcpColumnSizes = std::map<CStdStr, BcpColumnSize>;
// Applied to a value before it is written (null: values stay as they are).
using BcpValueFilter = void (*)(CStdStr& value);

// Pads the value to the column's minimum (with zero characters) and cuts it to
// its maximum, counted in UTF-16 units; a column without a limit is left whole.
CStdStr LimitToColumn(const CStdStr& value, const BcpColumnSizes& sizes, const wchar_t* column);
CStdStr Filtered(CStdStr value, BcpValueFilter filter);
