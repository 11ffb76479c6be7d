// Header blocks as log records may show them: the values of Authorization,
// Proxy-Authorization, Cookie and Set-Cookie lines are withheld.
#pragma once

#include "platform/core/StdStr.h"

namespace kirva::webio {

CStdStr RedactSecretHeaders(const CStdStr& headers);

}  // namespace kirva::webio
