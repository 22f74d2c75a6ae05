// Plain functions over NUL-terminated character arrays: measuring, copying and
// comparing 8-bit and 16-bit text. They keep no state and may be called from any
// thread. Every function accepts null pointers as its row below says.
//
// 8-bit bytes compare as signed values (0x80..0xFF order before 0x00..0x7F);
// 16-bit units compare as unsigned values. Case folding touches ASCII letters only.
#pragma once

#include <cstdint>

namespace velmora {

// Units before the first 0 unit; 0 for null.
int BaseStrLen(const char* text);
int BaseStrLenU(const char16_t* text);

// Copies including the terminator; nothing when either pointer is null.
char* BaseStrCpy(char* dst, const char* src);
void BaseStrUCpy(char16_t* dst, const char16_t* src);

// Copies at most n bytes and fills the rest of the n with 0 bytes; no terminator
// when src holds n or more bytes. Nothing when either pointer is null.
void BaseStrNCpy(char* dst, const char* src, int n);

// Null rule of all comparisons: both null 0, only b null 1, only a null -1.
// Otherwise the difference of the two units where the texts first differ or
// where either ends.
int BaseStrCmp(const char* a, const char* b);
int BaseStrNCmp(const char* a, const char* b, unsigned n);
int BaseStrICmp(const char* a, const char* b);  // a..z taken as A..Z
int BaseStrUCmp(const char16_t* a, const char16_t* b);
int BaseStrUICmp(const char16_t* a, const char16_t* b);  // a..z taken as A..Z

// Buffers with lengths (negative: up to the 0 unit; null counts as empty): code-unit
// order, then length; only the sign means anything. An empty side gives lengthA - lengthB.
int BaseCompareBuffer(const char* a, int lengthA, const char* b, int lengthB);
int BaseCompareUBuffer(const char16_t* a, int lengthA, const char16_t* b, int lengthB);

// ASCII case folding of one unit.
inline char16_t BaseUpperU(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c; }
inline char16_t BaseLowerU(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c; }

}  // namespace velmora
