// URL and FTP path texts shared by the file manager, the site monitor and
// the FTP module (which links none of the others).
#pragma once

#include <string>

namespace kirva {

// folder gets the text up to and including the last separator ('/' or '\',
// kept as written) before any '?', file the rest; both empty without one.
void SplitUrlPath(const char* url, std::string& folder, std::string& file);
// base and part joined by exactly one separator; a trailing separator of the
// result is dropped unless the result is that separator alone.
void AppendUrlPath(const std::string& base, const std::string& part, std::string& output);

}  // namespace kirva
