// Column widths and the value filter of the bulk-load rows, with the types the
// startup-parameters row uses: the data store passes one table to both.
#pragma once

#include "common/startup/StartupParms2.h"
#include "platform/core/StdStr.h"

// Pads the value to the column's minimum (with zero characters) and cuts it to
// its maximum, counted in UTF-16 units; a column without a limit is left whole.
CStdStr LimitToColumn(const CStdStr& value, const ColumnSizes& sizes, const wchar_t* column);
// The value through the filter (an empty filter leaves it as it is).
CStdStr Filtered(CStdStr value, const TextFilter& filter);
