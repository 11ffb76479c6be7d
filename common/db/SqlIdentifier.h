// Names that reach SQL or a file path as they stand (tables, catalogs) must be
// plain: letters, digits and underscores, not starting with a digit.
#pragma once

#include <string>

namespace kvtdb {

bool IsPlainName(const std::wstring& name);

}  // namespace kvtdb
