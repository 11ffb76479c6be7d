#include "platform/com/TaskMemory.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

BSTR SysAllocStringByteLen(const char* bytes, UINT length)
{
    BSTR text;
    text.reserve(length);
    for (UINT i = 0; bytes && i < length; ++i)
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
    return text;
}

std::string BstrBytes(const BSTR& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (wchar_t c : text)
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(c)));
    return bytes;
}

BSTR* CoTaskMemAllocBstrs(std::size_t count)
{
    if (count > SIZE_MAX / sizeof(BSTR))
        return nullptr;
    auto* block = static_cast<BSTR*>(CoTaskMemAlloc(count * sizeof(BSTR)));
    if (block)
        std::uninitialized_default_construct_n(block, count);
    return block;
}

void CoTaskMemFreeBstrs(BSTR* block, std::size_t count)
{
    if (!block)
        return;
    std::destroy_n(block, count);
    CoTaskMemFree(block);
}
