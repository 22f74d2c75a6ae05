/*
 * Converts between UTF-8 and UTF-16 and counts the output size in either direction. The decoder
 * consumes one whole sequence per step, after a quick path for ASCII, and stops at the first bad
 * one, so what it wrote is the valid beginning. On the encoding side, the size function and the
 * encoder refuse the same lone surrogates and must stay in step, since the encoder does not check
 * the room in its output.
 */
#include "Engine/Common/Utf8Codec.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// Continuation bytes have the form 10xxxxxx, that is 0x80..0xBF.
inline bool IsCont(uint8_t b) { return (b & 0xC0) == 0x80; }

// Copying with memcpy allows any alignment, which a cast to uint64_t* would not.
inline uint64_t Load8(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

int Utf8ToUtf16(const char* text, int length, char16_t* out, bool* complete) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  int i = 0, o = 0;
  bool ok = true;
  while (i < length) {
    // ASCII runs eight bytes at a time.
    while (i + 8 <= length && (Load8(s + i) & 0x8080808080808080ull) == 0) {
      for (int k = 0; k < 8; ++k) out[o + k] = s[i + k];
      i += 8;
      o += 8;
    }
    if (i >= length) break;
    const uint8_t b0 = s[i];
    if (b0 < 0x80) {
      out[o++] = b0;
      ++i;
      continue;
    }
    // Leads C0 and C1 are left out because they could only encode values below 0x80. Example: C3
    // A9 gives (3 << 6) | 0x29 = 0xE9.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (i + 1 >= length || !IsCont(s[i + 1])) { ok = false; break; }
      out[o++] = char16_t(((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (i + 2 >= length || !IsCont(s[i + 1]) || !IsCont(s[i + 2])) { ok = false; break; }
      const uint32_t c = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) { ok = false; break; }  // overlong, surrogate
      out[o++] = char16_t(c);
      i += 3;
      continue;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (i + 3 >= length || !IsCont(s[i + 1]) || !IsCont(s[i + 2]) || !IsCont(s[i + 3])) {
        ok = false;
        break;
      }
      const uint32_t c = (uint32_t(b0 & 0x07) << 18) | (uint32_t(s[i + 1] & 0x3F) << 12) |
                         (uint32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
      if (c < 0x10000 || c > 0x10FFFF) { ok = false; break; }  // overlong, beyond Unicode
      // U+1F600 leaves v = 0xF600; its upper ten bits 0x3D and lower ten 0x200 give the pair D83D
      // DE00.
      const uint32_t v = c - 0x10000;
      out[o++] = char16_t(0xD800 | (v >> 10));
      out[o++] = char16_t(0xDC00 | (v & 0x3FF));
      i += 4;
      continue;
    }
    ok = false;  // stray continuation byte, C0/C1, F5..FF
    break;
  }
  if (complete) *complete = ok;
  return o;
}

int64_t Utf8ToUtf16Units(const char* text, int64_t length) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  int64_t units = 0, i = 0;
#if defined(__SSE2__)
  // As signed bytes, continuation bytes are those below -64 and leads of four the
  // negative ones above -17. Per byte lane, counts of each (at most 255 steps), summed
  // across the lanes at the end of each run of steps.
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= length) {
    __m128i cont = zero, four = zero;
    int64_t steps = 0;
    // Each lane is an 8-bit counter that grows by at most 1 a step, so a run must end after 255
    // steps, or 4080 bytes.
    for (; steps < 255 && i + 16 <= length; ++steps, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      // A comparison that holds gives 0xFF, which is -1, so subtracting it adds 1 to the lane.
      cont = _mm_sub_epi8(cont, _mm_cmplt_epi8(v, _mm_set1_epi8(-64)));
      four = _mm_sub_epi8(four, _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)), _mm_cmplt_epi8(v, zero)));
    }
    // Adds up the lanes of each 8-byte half; a half is at most 8 * 255 = 2040, so its low 32 bits
    // are enough.
    const __m128i c = _mm_sad_epu8(cont, zero), f = _mm_sad_epu8(four, zero);
    units += 16 * steps - (_mm_cvtsi128_si32(c) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(c, c))) +
             (_mm_cvtsi128_si32(f) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(f, f)));
  }
#endif
  // Handles the last bytes, or the whole text without SSE2. F0 9F 98 80 counts 2 for its lead and
  // 0 for the rest.
  for (; i < length; ++i) units += int64_t(!IsCont(s[i])) + int64_t(s[i] >= 0xF0);
  return units;
}

int64_t Utf16ToUtf8Size(const char16_t* text, int length) {
  int64_t n = 0;
  for (int i = 0; i < length; ++i) {
    const uint32_t c = text[i];
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate must be followed at once by a low one; the pair takes 4 bytes and both
      // units are consumed.
      if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return -1;
      n += 4;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return -1;
    } else {
      n += 3;
    }
  }
  return n;
}

int64_t Utf16ToUtf8(const char16_t* text, int length, char* out) {
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  int64_t n = 0;
  for (int i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      o[n++] = uint8_t(c);
    } else if (c < 0x800) {
      o[n++] = uint8_t(0xC0 | (c >> 6));
      o[n++] = uint8_t(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (c > 0xDBFF || i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return -1;
      // Reverses the decoder's split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written
      // as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      ++i;
      o[n++] = uint8_t(0xF0 | (c >> 18));
      o[n++] = uint8_t(0x80 | ((c >> 12) & 0x3F));
      o[n++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
      o[n++] = uint8_t(0x80 | (c & 0x3F));
    } else {
      o[n++] = uint8_t(0xE0 | (c >> 12));
      o[n++] = uint8_t(0x80 | ((c >> 6) & 0x3F));
      o[n++] = uint8_t(0x80 | (c & 0x3F));
    }
  }
  return n;
}

}  // namespace velmora
