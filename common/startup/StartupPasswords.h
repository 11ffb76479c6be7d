// The stored form of the scan settings' passwords: "UCPSD_FU" followed by
// the upper-case hexadecimal text of the enciphered password.
#pragma once

#include "platform/core/StdStr.h"

namespace kirva::startup {

// Empty stays empty. A failed encipherment gives an empty text and a
// verification warning: the password is never stored in clear.
CStdStr EncodePassword(const CStdStr& password);
// Text without the prefix is a plain password. A failed decipherment gives
// an empty password and a verification warning (never the stored text).
CStdStr DecodePassword(const CStdStr& stored);

}  // namespace kirva::startup
