// Numbers in 16-bit text without allocation: the readers that the number module
// parses with and the writers that the format syntax prints with. Reentrant; any
// thread may call them.
#pragma once

#include <cstdint>

namespace velmora {

// Status values the readers report.
inline constexpr int kNumberOK = 0;
inline constexpr int kNumberFailed = -1;  // not a number, trailing garbage or out of range

// Flag bits shared by the writers and the format syntax.
inline constexpr unsigned kNumZeroPad = 0x1;    // pad with "0" instead of spaces
inline constexpr unsigned kNumPlusSign = 0x2;   // "+" before non-negative values
inline constexpr unsigned kNumSpaceSign = 0x4;  // " " before non-negative values (without "+")
inline constexpr unsigned kNumLowerCase = 0x8;  // digits a..f instead of A..F
inline constexpr unsigned kNumLeftJustify = 0x10;

// Readers over `count` units of `text` (a negative count: up to the 0 unit).
// Leading spaces are skipped; base 0 detects "0x"/"0X" (16) and "0" followed by an
// octal digit (8), else 10. A tab, line feed, space or the end of the units ends the
// number successfully; any other unit, or a digit not below the base, fails. Every
// overflow of the 64-bit value fails. `status` (optional) gets 0 or -1; `end`
// (optional) the index where reading stopped. On failure the value is what was read
// before the offending unit (0 when nothing was read); a value out of the reader's
// range gives 0.
uint64_t BaseStringToX64(const char16_t* text, int count, unsigned base, int* status, int* end);
uint64_t BaseStringToU64(const char16_t* text, int count, int* status, int* end);
// One optional "-" (no "+") after the spaces; range -2^63 .. 2^63-1.
int64_t BaseStringToI64(const char16_t* text, int count, int* status, int* end);
// The 64-bit readers, then out of 32-bit range gives status -1 and 0 (only when a
// status is asked for; without one the low 32 bits are returned).
int32_t BaseStringToI32(const char16_t* text, int count, int* status, int* end);
uint32_t BaseStringToU32(const char16_t* text, int count, int* status, int* end);

// Writers: the finished text at the start of `buffer` (`count` units), terminated;
// returns its length, or -1 when it does not fit or the base is outside 2..16.
// `width` is the field width (-1 none); `flags` the kNum* bits. The sign always
// stands first: -42 in width 5 is "-  42", with zero padding "-0042".
int BaseU32ToString(uint32_t value, char16_t* buffer, int count, int base, int width, unsigned flags);
int BaseU64ToString(uint64_t value, char16_t* buffer, int count, int base, int width, unsigned flags);
int BaseI32ToString(int32_t value, char16_t* buffer, int count, int base, int width, unsigned flags);
int BaseI64ToString(int64_t value, char16_t* buffer, int count, int base, int width, unsigned flags);

// 64-by-32 division; a divisor of 0 yields 0 with remainder 0.
uint64_t BaseDiv(const uint64_t& value, unsigned divisor, unsigned& remainder);

// Scratch size that holds any 64-bit number in any base from 2 with sign and width.
inline constexpr int kNumberScratchUnits = 128;

}  // namespace velmora
