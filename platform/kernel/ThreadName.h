// The name the system shows for the calling thread (ps, debuggers, core
// files); cut to the 15 bytes the kernel keeps.
#pragma once

#include <string>

namespace kirva::kernel {

void SetCurrentThreadName(const std::wstring& name);
std::wstring CurrentThreadName();

}  // namespace kirva::kernel
