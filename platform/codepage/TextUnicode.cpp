#include "platform/codepage/TextUnicode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kirva::codepage {
namespace {

constexpr int kAllTests = 0x13FF;
constexpr int kPositiveTests =
    IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_CONTROLS | IS_TEXT_UNICODE_SIGNATURE;

// Tab, line feed, carriage return or blank in one byte of a unit.
unsigned IsControl(unsigned byte)
{
    return static_cast<unsigned>(byte == 0x09) | static_cast<unsigned>(byte == 0x0A) |
           static_cast<unsigned>(byte == 0x0D) | static_cast<unsigned>(byte == 0x20);
}

}  // namespace

bool IsTextUnicode(const void* data, int size, int* flags)
{
    const int requested = flags ? *flags : kAllTests;
    int found = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t byteCount = data && size > 0 ? static_cast<std::size_t>(size) : 0;

    if (byteCount % 2 != 0)
        found |= IS_TEXT_UNICODE_ODD_LENGTH;
    const std::size_t units = byteCount / 2;
    if (byteCount > 0 && std::memchr(bytes, 0, byteCount))
        found |= IS_TEXT_UNICODE_NULL_BYTES;
    std::size_t first = 0;
    if (units > 0) {
        const std::uint16_t unit = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
        if (unit == 0xFEFF || unit == 0xFFFE) {
            found |= unit == 0xFEFF ? IS_TEXT_UNICODE_SIGNATURE : IS_TEXT_UNICODE_REVERSE_SIGNATURE;
            first = 1;
        }
    }
    // Counts and or-ed tests without a branch, so that the loop vectorises:
    // pages of hundreds of kilobytes go through it.
    std::size_t zeroHigh = 0, zeroLow = 0;
    unsigned illegal = 0, controls = 0, reverseControls = 0;
    for (std::size_t i = first; i < units; ++i) {
        const unsigned low = bytes[2 * i];
        const unsigned high = bytes[2 * i + 1];
        const unsigned unit = low | (high << 8);
        illegal |= static_cast<unsigned>(unit == 0) | static_cast<unsigned>(unit >= 0xFFFE);
        zeroHigh += static_cast<unsigned>(high == 0) & static_cast<unsigned>(low != 0);
        zeroLow += static_cast<unsigned>(low == 0) & static_cast<unsigned>(high != 0);
        controls |= static_cast<unsigned>(high == 0) & IsControl(low);
        reverseControls |= static_cast<unsigned>(low == 0) & IsControl(high);
    }
    if (illegal)
        found |= IS_TEXT_UNICODE_ILLEGAL_CHARS;
    if (controls)
        found |= IS_TEXT_UNICODE_CONTROLS;
    if (reverseControls)
        found |= IS_TEXT_UNICODE_REVERSE_CONTROLS;
    // Every unit (after a signature) a non-zero one of 0x01-0xFF, in either byte order.
    if (units > 0 && zeroHigh == units - first)
        found |= IS_TEXT_UNICODE_ASCII16;
    if (units > 0 && zeroLow == units - first)
        found |= IS_TEXT_UNICODE_REVERSE_ASCII16;
    if (units > 0 && zeroHigh * 4 >= units && zeroLow * 4 < zeroHigh)
        found |= IS_TEXT_UNICODE_STATISTICS;
    if (units > 0 && zeroLow * 4 >= units && zeroHigh * 4 < zeroLow)
        found |= IS_TEXT_UNICODE_REVERSE_STATISTICS;

    found &= requested;
    if (flags)
        *flags = found;
    // Whole units only: odd data is never UTF-16, whether the test was asked for or not.
    if (byteCount % 2 != 0 || (found & IS_TEXT_UNICODE_ILLEGAL_CHARS))
        return false;
    return (found & kPositiveTests) != 0;
}

}  // namespace kirva::codepage
