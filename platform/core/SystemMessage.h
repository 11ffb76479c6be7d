// The system message texts of the Win32 error codes and object-runtime result
// codes the platform layer reports (the stand-in for FormatMessage with the
// system table).
#pragma once

#include "platform/core/WinTypes.h"

#include <string>

// A failed system call by its errno value, in this port's own facility: its
// text is the system's own ("No space left on device").
constexpr DWORD kErrnoFacilityBits = 0x80FE0000;
constexpr HRESULT HRESULT_FROM_ERRNO(int error)
{
    return error == 0 ? E_FAIL : static_cast<HRESULT>((static_cast<DWORD>(error) & 0x0000FFFF) | kErrnoFacilityBits);
}
// The errno value a result code carries; 0 for any other code.
constexpr int ErrnoOfHresult(HRESULT hr)
{
    return (static_cast<DWORD>(hr) & 0xFFFF0000) == kErrnoFacilityBits ? static_cast<int>(hr & 0xFFFF) : 0;
}

namespace kirva {

// False when the system has no text for the code.
bool SystemMessageText(DWORD code, std::wstring& text);

}  // namespace kirva
