// The system message texts of the Win32 error codes and object-runtime result
// codes the platform layer reports (the stand-in for FormatMessage with the
// system table).
#pragma once

#include "platform/core/WinTypes.h"

#include <string>

namespace kirva {

// False when the system has no text for the code.
bool SystemMessageText(DWORD code, std::wstring& text);

}  // namespace kirva
