// Where a saved site map keeps its first record, found from its index, so
// that tests damage a record's bytes and not the free room around them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace kirva::testing {

// The offset of the stored position of the index's first record entry
// (a key of digits): header, then u32 count, then per entry u32 key length,
// the key in UTF-16LE, i64 position, u32 capacity, u32 size.
inline std::size_t FirstRecordPositionField(const std::string& bytes)
{
    std::int64_t index = 0;
    std::memcpy(&index, bytes.data() + 21, 8);
    std::size_t at = static_cast<std::size_t>(index);
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + at, 4);
    at += 4;
    for (std::uint32_t n = 0; n < count; ++n) {
        std::uint32_t length = 0;
        std::memcpy(&length, bytes.data() + at, 4);
        at += 4;
        bool digits = length > 0;
        for (std::uint32_t u = 0; u < length; ++u)
            digits = digits && bytes[at + 2 * u] >= '0' && bytes[at + 2 * u] <= '9';
        at += 2 * length;
        if (digits)
            return at;
        at += 16;
    }
    return std::string::npos;
}

// The file offset of the first record's bytes (npos when the index has none).
inline std::size_t FirstRecordOffset(const std::string& bytes)
{
    const std::size_t field = FirstRecordPositionField(bytes);
    if (field == std::string::npos)
        return field;
    std::int64_t position = 0;
    std::memcpy(&position, bytes.data() + field, 8);
    return static_cast<std::size_t>(position);
}

}  // namespace kirva::testing
