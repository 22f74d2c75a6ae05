#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionComp.h"

#include <cstring>

namespace {

// ---- Plain per-pixel reference ----------------------------------------------------

template <int kH, int kV, int kRounding>
void CopyPlain(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < 8; ++y, src += srcStride, dst += dstStride) {
    for (int x = 0; x < 8; ++x) {
      int a = src[x];
      if (kH && kV)
        dst[x] = uint8_t((a + src[x + 1] + src[x + srcStride] + src[x + srcStride + 1] + 2 - kRounding) >> 2);
      else if (kH)
        dst[x] = uint8_t((a + src[x + 1] + 1 - kRounding) >> 1);
      else if (kV)
        dst[x] = uint8_t((a + src[x + srcStride] + 1 - kRounding) >> 1);
      else
        dst[x] = uint8_t(a);
    }
  }
}

template <int kH, int kV>
void AddPlain(const uint8_t* src, uint8_t* tmp, int srcStride) {
  uint8_t p[64];
  CopyPlain<kH, kV, 0>(src, p, srcStride, 8);
  for (int i = 0; i < 64; ++i) tmp[i] = uint8_t((tmp[i] + p[i] + 1) >> 1);
}

// ---- Packed: four pixels per 32-bit word --------------------------------------------

inline uint32_t Load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Per-byte (p + q + 1) >> 1 and (p + q) >> 1.
inline uint32_t AvgUp(uint32_t p, uint32_t q) {
  return ((p | q) & 0x01010101u) + ((p >> 1) & 0x7F7F7F7Fu) + ((q >> 1) & 0x7F7F7F7Fu);
}
inline uint32_t AvgDown(uint32_t p, uint32_t q) {
  return ((p & q) & 0x01010101u) + ((p >> 1) & 0x7F7F7F7Fu) + ((q >> 1) & 0x7F7F7F7Fu);
}
// Per-byte (a + b + c + d + bias) >> 2, bias 2 or 1.
inline uint32_t Avg4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t bias) {
  uint32_t high = ((a >> 2) & 0x3F3F3F3Fu) + ((b >> 2) & 0x3F3F3F3Fu) + ((c >> 2) & 0x3F3F3F3Fu) +
                  ((d >> 2) & 0x3F3F3F3Fu);
  uint32_t low = (a & 0x03030303u) + (b & 0x03030303u) + (c & 0x03030303u) + (d & 0x03030303u) + bias;
  return high + ((low >> 2) & 0x03030303u);
}

// The four pixels at p and the four one to the right (bytes p[1..4]).
template <int kH, int kV, int kRounding>
inline uint32_t Interpolate(const uint8_t* p, int stride) {
  uint32_t a = Load(p);
  if (!kH && !kV) return a;
  if (kH && kV) {
    uint32_t bias = kRounding ? 0x01010101u : 0x02020202u;
    return Avg4(a, Load(p + 1), Load(p + stride), Load(p + stride + 1), bias);
  }
  uint32_t b = kH ? Load(p + 1) : Load(p + stride);
  return kRounding ? AvgDown(a, b) : AvgUp(a, b);
}

template <int kH, int kV, int kRounding>
void CopyPacked(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < 8; ++y, src += srcStride, dst += dstStride) {
    Store(dst, Interpolate<kH, kV, kRounding>(src, srcStride));
    Store(dst + 4, Interpolate<kH, kV, kRounding>(src + 4, srcStride));
  }
}

template <int kH, int kV>
void AddPacked(const uint8_t* src, uint8_t* tmp, int srcStride) {
  for (int y = 0; y < 8; ++y, src += srcStride, tmp += 8) {
    Store(tmp, AvgUp(Load(tmp), Interpolate<kH, kV, 0>(src, srcStride)));
    Store(tmp + 4, AvgUp(Load(tmp + 4), Interpolate<kH, kV, 0>(src + 4, srcStride)));
  }
}

}  // namespace

const SMp4cMcFunctions kMp4cMcPlain = {
    {CopyPlain<0, 0, 0>, CopyPlain<1, 0, 0>, CopyPlain<0, 1, 0>, CopyPlain<1, 1, 0>,
     CopyPlain<0, 0, 1>, CopyPlain<1, 0, 1>, CopyPlain<0, 1, 1>, CopyPlain<1, 1, 1>},
    {AddPlain<0, 0>, AddPlain<1, 0>, AddPlain<0, 1>, AddPlain<1, 1>},
    "plain",
};

const SMp4cMcFunctions kMp4cMcPacked = {
    {CopyPacked<0, 0, 0>, CopyPacked<1, 0, 0>, CopyPacked<0, 1, 0>, CopyPacked<1, 1, 0>,
     CopyPacked<0, 0, 1>, CopyPacked<1, 0, 1>, CopyPacked<0, 1, 1>, CopyPacked<1, 1, 1>},
    {AddPacked<0, 0>, AddPacked<1, 0>, AddPacked<0, 1>, AddPacked<1, 1>},
    "packed",
};

const SMp4cMcFunctions& Mp4cMcFunctions() { return kMp4cMcPacked; }

void mp4c_Copy8x8Aligned(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < 8; ++y, src += srcStride, dst += dstStride) std::memcpy(dst, src, 8);
}

void mp4c_Copy16x16Aligned(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < 16; ++y, src += srcStride, dst += dstStride) std::memcpy(dst, src, 16);
}
