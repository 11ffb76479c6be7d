// Run-time log categories of the program ("G-01" is bit 0).
#pragma once

#include "platform/core/WinTypes.h"

namespace kirva::desktop {
constexpr DWORD kCatG01 = 0x1;
constexpr DWORD kCatG02 = 0x2;
constexpr DWORD kCatG03 = 0x4;
constexpr DWORD kCatG05 = 0x10;
constexpr DWORD kCatG06 = 0x20;
// The document's command-enabling handlers.
constexpr DWORD kCatCommandUpdate = 0x2000000;
}  // namespace kirva::desktop
