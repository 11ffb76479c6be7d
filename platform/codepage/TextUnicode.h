// IsTextUnicode: judges whether bytes are UTF-16 text. Our own heuristic, in
// the shape of the Windows call: the flags ask for tests and come back with
// the ones that found their sign. Byte-order marks decide first, then the
// share of zero bytes in the high (or, reversed, the low) halves of the units.
#pragma once

namespace kirva::codepage {

constexpr int IS_TEXT_UNICODE_ASCII16 = 0x1;
constexpr int IS_TEXT_UNICODE_STATISTICS = 0x2;
constexpr int IS_TEXT_UNICODE_CONTROLS = 0x4;
constexpr int IS_TEXT_UNICODE_SIGNATURE = 0x8;
constexpr int IS_TEXT_UNICODE_REVERSE_ASCII16 = 0x10;
constexpr int IS_TEXT_UNICODE_REVERSE_STATISTICS = 0x20;
constexpr int IS_TEXT_UNICODE_REVERSE_CONTROLS = 0x40;
constexpr int IS_TEXT_UNICODE_REVERSE_SIGNATURE = 0x80;
constexpr int IS_TEXT_UNICODE_ILLEGAL_CHARS = 0x100;
constexpr int IS_TEXT_UNICODE_ODD_LENGTH = 0x200;
constexpr int IS_TEXT_UNICODE_NULL_BYTES = 0x1000;

// True when the requested tests judge the data to be little-endian UTF-16.
// flags null runs every test; otherwise it holds the tests to run and
// receives those that found their sign.
//  ASCII16: every unit is a non-zero character below U+0100.
//  STATISTICS: at least a quarter of the units have a zero high byte, and
//    fewer than a quarter as many have a zero low byte.
//  CONTROLS: a tab, line feed, carriage return or space unit.
//  SIGNATURE: the byte-order mark FF FE at the start.
//  REVERSE_*: the same signs for big-endian data (they never make the result true).
//  ILLEGAL_CHARS (a U+0000, U+FFFF or misplaced U+FFFE unit) makes the result false;
//  ODD_LENGTH reports an odd byte count, which always makes it false.
//  NULL_BYTES: a zero byte somewhere (a sign against narrow text).
bool IsTextUnicode(const void* data, int size, int* flags);

}  // namespace kirva::codepage
