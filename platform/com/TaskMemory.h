// Memory an interface hands to its caller (CoTaskMemAlloc's role), and BSTRs
// that carry 8-bit text byte for byte (SysAllocStringByteLen's role).
#pragma once

#include "platform/com/Automation.h"

#include <cstddef>
#include <string>
#include <string_view>

// A block the caller frees with CoTaskMemFree; a size of 0 still gives a
// block (of no usable bytes). Null only when memory is exhausted.
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);

// One character per byte (0 to 255), so that BstrBytes gives the bytes back.
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
std::string BstrBytes(const BSTR& text);

// `count` empty BSTRs in one task-memory block; null when memory is exhausted.
BSTR* CoTaskMemAllocBstrs(std::size_t count);
// Frees each BSTR of such a block (SysFreeString's part), then the block.
void CoTaskMemFreeBstrs(BSTR* block, std::size_t count);
