/*
 * Blends and scales packed colours two channels at a time, and handles image rows and raw bytes
 * with plain loops and library calls. The print functions take the weight from the alpha of the
 * colour drawn on top and pass it to the mixers. Byte counts of 0 or less do nothing, so the
 * pointers are not touched then.
 */
#include "Engine/Common/VelmoraPixels.h"

#include <cstring>

namespace {

uint32_t Alpha(uint32_t c) { return c >> 24; }

// Widens before negating, so INT_MIN has a magnitude too.
int64_t Abs64(int v) { return v < 0 ? -int64_t(v) : int64_t(v); }

// (b*w + a*(256 - w)) >> 8 on channels 0 and 2, then 1 and 3, two per multiply: each
// 16-bit lane holds at most 255 * 256, so lanes never carry into each other.
uint32_t MixSwar(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t iw = 256 - w;
  const uint32_t even = (((b & 0x00FF00FF) * w + (a & 0x00FF00FF) * iw) >> 8) & 0x00FF00FF;
  // These channels were shifted down by 8 before multiplying, so the high byte of each lane is
  // already in its final place and needs no shift.
  const uint32_t odd = (((b >> 8) & 0x00FF00FF) * w + ((a >> 8) & 0x00FF00FF) * iw) & 0xFF00FF00;
  return even | odd;
}

}  // namespace

uint32_t BaseMix32(uint32_t a, uint32_t b, int w) {
  if (w <= 0) return a;
  // At 255 the formula would still leave 1/256 of a: 255 over 0 would give 254.
  if (w >= 255) return b;
  return MixSwar(a, b, uint32_t(w));
}

uint32_t BaseMix32_(uint32_t a, uint32_t b, int w) {
  // Weights outside 0..256 would turn the channel formula negative; the callers pass
  // an alpha byte, so clamping changes nothing for them.
  const uint32_t wu = w < 0 ? 0u : (w > 256 ? 256u : uint32_t(w));
  const uint32_t r = MixSwar(a, b, wu) & 0x00FFFFFF;
  const uint32_t aa = Alpha(a);
  const uint32_t ab = Alpha(b);
  // Two alphas of 128 give (65536 - 16384) >> 8 = 192, and two of 255 give 255.
  const uint32_t alpha = (((aa + ab) * 256 - aa * ab) >> 8) & 0xFF;
  return r | (alpha << 24);
}

uint32_t BasePrint32Mix(uint32_t a, uint32_t b) { return BaseMix32(a, b, int(Alpha(b))); }

uint32_t BasePrint32(uint32_t a, uint32_t b) { return Alpha(a) == 0 ? b : BaseMix32_(a, b, int(Alpha(b))); }

uint32_t BaseMul32(uint32_t a, int w) {
  if (w <= 0) return 0;
  if (w >= 255) return a;
  const uint32_t even = (((a & 0x00FF00FF) * uint32_t(w)) >> 8) & 0x00FF00FF;
  const uint32_t odd = (((a >> 8) & 0x00FF00FF) * uint32_t(w)) & 0xFF00FF00;
  return even | odd;
}

int64_t BaseScanLine(int pitch, int y, int height) {
  const int negatives = (pitch < 0) + (y < 0) + (height < 0);
  if (negatives % 2 == 0) return Abs64(pitch) * Abs64(y);
  return Abs64(pitch) * (Abs64(height) - Abs64(y) - 1);
}

const void* BaseCorrectScanDirection(const void* p, int& pitch, int& height) {
  if (height >= 0) return p;
  const int64_t rows = Abs64(height);
  // Uses the pitch before it is negated below: 3 rows of pitch 100 start at p + 200 and are then
  // walked by -100.
  const uint8_t* last = static_cast<const uint8_t*>(p) + (rows - 1) * int64_t(pitch);
  pitch = int(0u - unsigned(pitch));
  height = int(rows);
  return last;
}

void* BaseCorrectScanDirection(void* p, int& pitch, int& height) {
  return const_cast<void*>(BaseCorrectScanDirection(static_cast<const void*>(p), pitch, height));
}

void BaseFastCopyData(void* dst, const void* src, int n) {
  if (n > 0) std::memmove(dst, src, size_t(n));
}

void BaseFastMoveData(void* dst, const void* src, int n) {
  if (n > 0) std::memmove(dst, src, size_t(n));
}

void BaseFastFillData(void* p, int n, uint32_t pattern) {
  uint8_t* d = static_cast<uint8_t*>(p);
  const uint8_t bytes[4] = {uint8_t(pattern), uint8_t(pattern >> 8), uint8_t(pattern >> 16), uint8_t(pattern >> 24)};
  // Writing single bytes makes any alignment and any n work; a last partial pattern is simply cut
  // off.
  for (int i = 0; i < n; ++i) d[i] = bytes[i & 3];
}

int BaseFastCompareData(const void* a, const void* b, int n) {
  if (n <= 0) return 0;
  const int c = std::memcmp(a, b, size_t(n));
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int BaseHash(const void* data, int n) {
  if (n <= 0) return 0;
  const uint8_t* d = static_cast<const uint8_t*>(data);
  uint32_t hash = 0;
  // Unsigned arithmetic makes the wrap-around well defined. Bytes {1, 2} hash to 2 * 37 + 1 = 75.
  for (int i = n - 1; i >= 0; --i) hash = hash * 37u + d[i];
  return int(hash);
}
