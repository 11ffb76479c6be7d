#include "platform/codepage/TextUnicode.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    const bool nullBytes = byteCount > 0 && std::memchr(bytes, 0, byteCount);
    if (nullBytes)
        found |= IS_TEXT_UNICODE_NULL_BYTES;
    std::size_t first = 0;
    if (units > 0) {
        const std::uint16_t unit = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
        if (unit == 0xFEFF || unit == 0xFFFE) {
            found |= unit == 0xFEFF ? IS_TEXT_UNICODE_SIGNATURE : IS_TEXT_UNICODE_REVERSE_SIGNATURE;
            first = 1;
        }
    }
    // Every fetched page goes through here: eight units at a time where the
    // processor can, the rest with counts and or-ed tests without a branch.
    std::size_t zeroHigh = 0, zeroLow = 0;
    unsigned illegal = 0, controls = 0, reverseControls = 0;
    // Without a zero byte every count stays zero and no control is in either
    // byte order: only illegal units can still be found, when they are asked for.
    const std::size_t end = nullBytes || (requested & IS_TEXT_UNICODE_ILLEGAL_CHARS) ? units : first;
    std::size_t i = first;
#if defined(__SSE2__)
    {
        const __m128i zero = _mm_setzero_si128();
        const auto any = [](__m128i v, std::initializer_list<short> units) {
            __m128i found = _mm_setzero_si128();
            for (const short unit : units)
                found = _mm_or_si128(found, _mm_cmpeq_epi16(v, _mm_set1_epi16(unit)));
            return found;
        };
        __m128i illegalFound = zero, controlsFound = zero, reverseFound = zero;
        for (; i + 8 <= end; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
            const __m128i lowZero = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), zero);
            const __m128i highZero = _mm_cmpeq_epi16(_mm_srli_epi16(v, 8), zero);
            // Zero, 0xFFFE or 0xFFFF (which or-ed with 1 is all ones).
            illegalFound = _mm_or_si128(illegalFound, _mm_cmpeq_epi16(v, zero));
            illegalFound = _mm_or_si128(illegalFound, _mm_cmpeq_epi16(_mm_or_si128(v, _mm_set1_epi16(1)),
                                                                      _mm_set1_epi16(-1)));
            // Two mask bits a unit.
            zeroHigh += static_cast<std::size_t>(
                std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(lowZero, highZero))))) / 2;
            zeroLow += static_cast<std::size_t>(
                std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(highZero, lowZero))))) / 2;
            controlsFound = _mm_or_si128(controlsFound, any(v, {0x09, 0x0A, 0x0D, 0x20}));
            reverseFound = _mm_or_si128(reverseFound, any(v, {0x0900, 0x0A00, 0x0D00, 0x2000}));
        }
        illegal = _mm_movemask_epi8(illegalFound) != 0;
        controls = _mm_movemask_epi8(controlsFound) != 0;
        reverseControls = _mm_movemask_epi8(reverseFound) != 0;
    }
#endif
    for (; i < end; ++i) {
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
