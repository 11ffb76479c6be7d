// Path texts: joining a base folder with a further path, and removing "." and
// ".." segments. Both accept '\' and '/' as separators.
#pragma once

#include "platform/core/StdStr.h"

#include <string_view>

// Joins base and further path with '/' (the overlap of the base's last folder
// with the further path is written once); parentSteps, when given, counts the
// ".." steps taken out of the base.
CStdStr& JoinPathSegments(CStdStr& result, std::wstring_view base, std::wstring_view further,
                          int* parentSteps = nullptr);

namespace uriUtils {
// Removes "/.", "./" and "segment/.." in place.
void removeDotSegments(std::wstring& path);
}  // namespace uriUtils
