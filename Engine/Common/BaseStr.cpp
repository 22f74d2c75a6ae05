/*
 * Length, copy and comparison routines for 8-bit and 16-bit text that accept null pointers. The
 * terminated comparisons settle nulls in NullOrder, then walk to the first difference or the
 * common end and return the difference of the units. The counted ones share CompareUnits, where
 * null is the same as empty text. 8-bit units compare as signed, so bytes from 0x80 up sort before
 * ASCII.
 */
#include "Engine/Common/BaseStr.h"

#include <string>

namespace velmora {

int BaseStrLen(const char* text) {
  if (!text) return 0;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

int BaseStrLenU(const char16_t* text) {
  if (!text) return 0;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

// The destination must hold the whole source and its terminator; a null source leaves it
// unchanged.
char* BaseStrCpy(char* dst, const char* src) {
  if (!dst || !src) return dst;
  char* d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

void BaseStrUCpy(char16_t* dst, const char16_t* src) {
  if (!dst || !src) return;
  while ((*dst++ = *src++) != 0) {
  }
}

// Writes exactly n bytes, zeros after a shorter source. A source of n or more bytes leaves no
// terminator.
void BaseStrNCpy(char* dst, const char* src, int n) {
  if (!dst || !src) return;
  int i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
}

namespace {

inline int SignedByte(char c) { return static_cast<signed char>(c); }
inline int UpperByte(char c) {
  int v = SignedByte(c);
  return (v >= 'a' && v <= 'z') ? v - 0x20 : v;
}

// Null rule shared by every comparison; returns true when it decided.
template <typename T>
inline bool NullOrder(const T* a, const T* b, int& result) {
  // Null sorts before even an empty text, and two nulls are equal.
  if (a && b) return false;
  result = (!a && !b) ? 0 : (!b ? 1 : -1);
  return true;
}

}  // namespace

int BaseStrCmp(const char* a, const char* b) {
  int r;
  if (NullOrder(a, b, r)) return r;
  for (;; ++a, ++b) {
    int x = SignedByte(*a), y = SignedByte(*b);
    if (x != y || x == 0) return x - y;
  }
}

// The null rule comes before the count, so null against text differs even with n = 0.
int BaseStrNCmp(const char* a, const char* b, unsigned n) {
  int r;
  if (NullOrder(a, b, r)) return r;
  for (unsigned i = 0; i < n; ++i) {
    int x = SignedByte(a[i]), y = SignedByte(b[i]);
    if (x != y || x == 0) return x - y;
  }
  return 0;
}

int BaseStrICmp(const char* a, const char* b) {
  int r;
  if (NullOrder(a, b, r)) return r;
  for (;; ++a, ++b) {
    int x = UpperByte(*a), y = UpperByte(*b);
    if (x != y || x == 0) return x - y;
  }
}

int BaseStrUCmp(const char16_t* a, const char16_t* b) {
  int r;
  if (NullOrder(a, b, r)) return r;
  for (;; ++a, ++b) {
    int x = *a, y = *b;
    if (x != y || x == 0) return x - y;
  }
}

int BaseStrUICmp(const char16_t* a, const char16_t* b) {
  int r;
  if (NullOrder(a, b, r)) return r;
  for (;; ++a, ++b) {
    int x = BaseUpperU(*a), y = BaseUpperU(*b);
    if (x != y || x == 0) return x - y;
  }
}

namespace {
// Given lengths rule, so a 0 unit inside them does not end the comparison. When one text begins
// the other, the length difference decides: "ab" against "abcd" gives -2.
template <class T>
int CompareUnits(const T* a, int la, const T* b, int lb) {
  if (la < 0) la = a ? int(std::char_traits<T>::length(a)) : 0;
  if (lb < 0) lb = b ? int(std::char_traits<T>::length(b)) : 0;
  if (!a) la = 0;
  if (!b) lb = 0;
  if (la < 1 || lb < 1) return la - lb;
  const int n = la < lb ? la : lb;
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      if constexpr (sizeof(T) == 1) return SignedByte(a[i]) - SignedByte(b[i]);
      else return int(a[i]) - int(b[i]);
    }
  }
  return la - lb;
}
}  // namespace

int BaseCompareBuffer(const char* a, int lengthA, const char* b, int lengthB) {
  return CompareUnits(a, lengthA, b, lengthB);
}

int BaseCompareUBuffer(const char16_t* a, int lengthA, const char16_t* b, int lengthB) {
  return CompareUnits(a, lengthA, b, lengthB);
}

}  // namespace velmora
