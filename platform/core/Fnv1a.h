// The 64-bit FNV-1a hash of some bytes: the same on every run and machine,
// for names made from paths and for digests of stored bytes (not a secure hash).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kirva {

inline std::uint64_t Fnv1a64(const void* data, std::size_t size)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

}  // namespace kirva
