// The regular-expression flag words that settings, rule tests and the profile
// store use the old numbering of the expression library's syntax bits; the
// library now numbers its options differently, so a stored word must be
// translated before it compiles anything.
#pragma once

#include <boost/regex.hpp>

#include <cstdint>

namespace kirva::regex {

// The stored bits.
inline constexpr std::uint32_t kEscapeInLists = 0x1;     // '\' escapes inside [...]
inline constexpr std::uint32_t kCharClasses = 0x2;       // [[:alpha:]] and the like
inline constexpr std::uint32_t kIntervals = 0x4;         // {m,n}
inline constexpr std::uint32_t kBackReferences = 0x100;  // \1 ... \9
inline constexpr std::uint32_t kIgnoreCase = 0x2000;
inline constexpr std::uint32_t kNoCollation = 0x4000;    // ranges by code point, not by the locale
// What the editors and the pattern check start from: the four syntax bits
// and no collation.
inline constexpr std::uint32_t kNormalSyntax = kEscapeInLists | kCharClasses | kIntervals | kBackReferences;

// The options a stored word compiles with. Patterns are written in Perl
// syntax ("(?:", "*?", "\s"), so that is the grammar whatever the word says.
//   0x1    clear: no_escape_in_lists
//   0x100  clear: no_bk_refs
//   0x2000 set:   icase
//   0x4000 clear: collate
// Not honoured: Perl syntax always knows character classes and intervals, so
// a cleared 0x2 or 0x4 changes nothing (the library can switch them off only
// for the POSIX basic grammar). The remaining bits of the old numbering
// (grammar variants, 0x1000 literal, 0x400 exceptions) are ignored: a stored
// word never makes a pattern literal.
boost::regex_constants::syntax_option_type SyntaxOptions(std::uint32_t storedFlags);

}  // namespace kirva::regex
