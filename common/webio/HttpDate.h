// The seconds since 1970 (UTC) of an HTTP date such as a Last-Modified value.
#pragma once

#include <ctime>
#include <string_view>

namespace kirva::webio {

// -1 when the text is no date. The usual form ("Sun, 06 Nov 1994 08:49:37
// GMT") is read here; every other form goes to libcurl's date parser, which
// gives the same for the usual one.
std::time_t ParseHttpDate(std::string_view text);

}  // namespace kirva::webio
