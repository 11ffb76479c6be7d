#include "platform/codepage/TextUnicode.h"

#include <cstddef>
#include <cstdint>

namespace kirva::codepage {
namespace {

constexpr int kAllTests = 0x13FF;
constexpr int kPositiveTests =
    IS_TEXT_UNICODE_ASCII16 | IS_TEXT_UNICODE_STATISTICS | IS_TEXT_UNICODE_CONTROLS | IS_TEXT_UNICODE_SIGNATURE;

bool IsControl(std::uint16_t unit) { return unit == 0x09 || unit == 0x0A || unit == 0x0D || unit == 0x20; }

std::uint16_t Swap(std::uint16_t unit) { return static_cast<std::uint16_t>((unit << 8) | (unit >> 8)); }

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
    std::size_t zeroHigh = 0, zeroLow = 0;
    bool ascii16 = units > 0, reverseAscii16 = units > 0;
    for (std::size_t i = 0; i < byteCount; ++i)
        if (bytes[i] == 0)
            found |= IS_TEXT_UNICODE_NULL_BYTES;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t unit = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        const std::uint16_t swapped = Swap(unit);
        if (i == 0 && (unit == 0xFEFF || unit == 0xFFFE)) {
            found |= unit == 0xFEFF ? IS_TEXT_UNICODE_SIGNATURE : IS_TEXT_UNICODE_REVERSE_SIGNATURE;
            continue;
        }
        if (unit == 0 || unit == 0xFFFF || unit == 0xFFFE)
            found |= IS_TEXT_UNICODE_ILLEGAL_CHARS;
        if ((unit >> 8) == 0 && unit != 0)
            ++zeroHigh;
        if ((unit & 0xFF) == 0 && unit != 0)
            ++zeroLow;
        ascii16 = ascii16 && unit != 0 && unit < 0x100;
        reverseAscii16 = reverseAscii16 && swapped != 0 && swapped < 0x100;
        if (IsControl(unit))
            found |= IS_TEXT_UNICODE_CONTROLS;
        if (IsControl(swapped))
            found |= IS_TEXT_UNICODE_REVERSE_CONTROLS;
    }
    if (ascii16)
        found |= IS_TEXT_UNICODE_ASCII16;
    if (reverseAscii16)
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
