/*
 * Works on rows of 32-bit pixels in buffers the caller owns: copies, blends, scaling, gradients,
 * alpha effects, and text coverage moved out of platform bitmaps and into picture rows. Helpers in
 * the unnamed namespaces do the arithmetic on packed colours, channel by channel, while the class
 * methods walk n pixels and store the results. The alpha copy and the linear and bilinear alpha
 * resizes blend through one rule, chosen by m_composition. Positions and weights are fixed-point
 * integers, so results are exact and repeatable. Row lengths are not known here, so callers must
 * pass counts and steps that fit.
 */
#include "Engine/Core/Bitmaps/VelmoraLineUtils.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Common/VelmoraPixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The packed form follows the bytes in memory, so channel 0 is blue only on a little-endian
// machine, and bit_cast requires SRGBColor to be exactly four bytes.
inline uint32_t U32(SRGBColor c) { return std::bit_cast<uint32_t>(c); }
inline SRGBColor Color(uint32_t v) { return std::bit_cast<SRGBColor>(v); }
inline uint8_t Clamp8(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// Green counts double and the shift divides by the weights' total of 4; white gives (255 + 510 +
// 255) >> 2 = 255, so no clamp is needed.
inline int Luma(SRGBColor c) { return (c.b + 2 * c.g + c.r) >> 2; }

// Channel k (0 blue .. 3 alpha) of a packed colour.
inline uint32_t Channel(uint32_t c, int k) { return (c >> (8 * k)) & 0xFF; }

// (a * (65536 - f) + b * f) >> 16 on every channel.
inline uint32_t Lerp16(uint32_t a, uint32_t b, uint32_t f) {
  // The two weights add up to 65536, so a channel sum is at most 255 * 65536, which fits 32 bits
  // and shifts back to at most 255. With a = 0, b = 200 and f = 32768 a channel becomes 100.
  uint32_t r = 0;
  for (int k = 0; k < 4; ++k) r |= ((Channel(a, k) * (65536 - f) + Channel(b, k) * f) >> 16) << (8 * k);
  return r;
}

// The four-weight sum of the bilinear rule; weights for a0, a1, b1, b0.
inline uint32_t Weighted4(uint32_t a0, uint32_t a1, uint32_t b1, uint32_t b0, uint32_t w0, uint32_t w1, uint32_t w2,
                          uint32_t w3) {
  // The weights must add up to at most 65536; with a larger total a channel could pass 255 and
  // spill into the next one.
  uint32_t r = 0;
  for (int k = 0; k < 4; ++k) {
    const uint32_t s = Channel(a0, k) * w0 + Channel(a1, k) * w1 + Channel(b1, k) * w2 + Channel(b0, k) * w3;
    r |= (s >> 16) << (8 * k);
  }
  return r;
}

// Pixels of a row or column `stride` bytes apart.
struct Strided {
  uint8_t* base;
  // Counted in bytes, so the same loops serve a row (one pixel apart) and a column (one pitch
  // apart).
  ptrdiff_t stride;
  SRGBColor& operator[](ptrdiff_t i) const { return *reinterpret_cast<SRGBColor*>(base + i * stride); }
};

// Keeps a running sum of the 2 * h input alphas from j - h to j + h - 1, so the cost per pixel
// does not grow with r. The sum is divided by 4^r, and the larger of input and result is stored,
// so alpha is never lowered. With r = 1, h is 2 and alphas 0 0 100 0 0 become 0 25 100 25 25.
void BlurAlpha(Strided p, int r, int* ring, int n) {
  // At r = 29 the window 2 * h is 1 << 30; one step more would overflow an int.
  if (r < 1 || r > 29) return;
  const int h = 1 << r;
  // A line shorter than the window is left unchanged, which also keeps the first loop inside it.
  if (n < 2 * h) return;
  // The window length is a power of two, so a mask replaces the modulo; ring must hold 2 * h ints.
  const int mask = 2 * h - 1;
  const int shift = 2 * r;
  int64_t sum = 0;
  // The window of pixel 0 is 0 .. h - 1; ring slot k & mask holds input alpha k.
  for (int k = 0; k < h; ++k) {
    ring[k & mask] = p[k].a;
    sum += ring[k & mask];
  }
  for (int j = 0; j < n; ++j) {
    // This pixel is overwritten below; later windows know its input alpha only from the ring.
    const int input = p[j].a;
    const int blurred = int((sum + h) >> shift);
    p[j].a = uint8_t(std::min(255, std::max(input, blurred)));
    // Window of j + 1: j + 1 - h .. j + h.
    const int out = j - h + 1 - 1;  // leaves the window
    // The entering index j + h is 2 * h past the leaving one and falls in the same slot, so the
    // old value must be subtracted before it is overwritten.
    if (out >= 0) sum -= ring[out & mask];
    const int in = j + h;
    if (in < n) {
      ring[in & mask] = p[in].a;
      sum += ring[in & mask];
    }
  }
}

// Sets alpha to 255 where an input alpha within r pixels is non-zero and to 0 elsewhere, by
// counting the non-zero ones in a sliding window. With r = 1, alphas 0 0 7 0 0 become 0 255 255
// 255 0; r = 0 just turns each alpha into 0 or 255. Lines shorter than 2 * r + 1 stay as they are,
// and ring needs that many ints.
void OutlineAlpha(Strided p, int r, int* ring, int n) {
  if (r < 0) return;
  const int size = 2 * r + 1;
  if (n < size) return;
  int count = 0;  // non-zero input alphas in the window
  for (int k = 0; k <= r; ++k) {
    ring[k % size] = p[k].a != 0;
    count += ring[k % size];
  }
  for (int j = 0; j < n; ++j) {
    p[j].a = count > 0 ? 255 : 0;
    // Window of j + 1: j + 1 - r .. j + 1 + r.
    const int out = j - r;
    // Leaving and entering pixels are size apart and share a slot, so here too the subtraction
    // comes first.
    if (out >= 0) count -= ring[out % size];
    const int in = j + r + 1;
    if (in < n) {
      ring[in % size] = p[in].a != 0;
      count += ring[in % size];
    }
  }
}

// Coverage 0..255 of pixel x of a raw platform row.
inline int Coverage(const uint8_t* row, int x, EDDBFormat format) {
  switch (format) {
    case eDDBFormat32:
      // The first byte of the four stands for the pixel; the others are ignored.
      return row[4 * x];
    case eDDBFormat565: {
      // Put together from bytes, low one first, so the row needs no 16-bit alignment.
      const unsigned pixel = unsigned(row[2 * x]) | unsigned(row[2 * x + 1]) << 8;
      // Moves bits 5 to 10 to the top of a byte, so a pixel of 0xFFFF gives 252, not 255.
      return int((pixel >> 3) & 0xFC);
    }
    case eDDBFormat8:
      return row[x];
  }
  return 0;
}

// A range test: it relies on eDDBFormat32 being the lowest and eDDBFormat8 the highest value. A
// format added between them passes here but needs its own case in Coverage, which otherwise
// returns 0.
inline bool KnownFormat(int format) { return format >= eDDBFormat32 && format <= eDDBFormat8; }

}  // namespace

CVelmoraLineUtils::CVelmoraLineUtils() {
  // The accelerator is created only to learn that it exists.
  VarBaseShort accelerator;
  accelerator.Attach(VelmoraCreateByID(GID_IVelmoraMobileAccelerator, 0));
  m_composition = bool(accelerator.get());
}

CVelmoraLineUtils::CVelmoraLineUtils(bool composition) : m_composition(composition) {}

// The scalar form of the blend. Print4 has to give the same pixels, because CopyLine32Alpha uses
// both within one row.
uint32_t CVelmoraLineUtils::Print(uint32_t dst, uint32_t src) const {
  return m_composition ? BasePrint32(dst, src) : BasePrint32Mix(dst, src);
}

// Averages 2 x 2 blocks, rounding down: 1, 2, 2, 2 give 7 >> 2 = 1. Both source rows must hold 2 *
// n pixels.
void CVelmoraLineUtils::DownScale(SRGBColor* dst, const SRGBColor* rowA, const SRGBColor* rowB, int n) {
  for (int i = 0; i < n; ++i) {
    const SRGBColor* a = rowA + 2 * i;
    const SRGBColor* b = rowB + 2 * i;
    dst[i].b = uint8_t((a[0].b + a[1].b + b[0].b + b[1].b) >> 2);
    dst[i].g = uint8_t((a[0].g + a[1].g + b[0].g + b[1].g) >> 2);
    dst[i].r = uint8_t((a[0].r + a[1].r + b[0].r + b[1].r) >> 2);
    dst[i].a = uint8_t((a[0].a + a[1].a + b[0].a + b[1].a) >> 2);
  }
}

int CVelmoraLineUtils::ImportRect(uint8_t* dst, int dstStep, SSize size, IVelmoraDDB* ddb) {
  if (!ddb || !dst) return -1;
  const int format = ddb->GetNativeFormat();
  if (!KnownFormat(format)) return 0;
  void* memory = nullptr;
  int pitch = 0;
  const int locked = ddb->Lock(SRect{0, 0, size.width, size.height}, &memory, &pitch);
  // A failed lock is passed on without Unlock; from here on each path must reach the Unlock below.
  if (locked < 0) return locked;
  const uint8_t* src = static_cast<const uint8_t*>(memory);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) dst[x] = uint8_t(Coverage(src, x, EDDBFormat(format)));
    src += pitch;
    dst += dstStep;
  }
  ddb->Unlock();
  return 0;
}

void CVelmoraLineUtils::ExportRect(const uint8_t* src, int srcStep, SSize size, IVelmoraDIB* dib, SPoint at,
                                   SRGBColor fore, SRGBColor ground, EDDBFormat format) {
  if (!dib || !src || !KnownFormat(format)) return;
  const uint32_t f = U32(fore);
  const uint32_t g = U32(ground);
  // src advances in the loop header, so a row skipped for a null ScanLine still uses up its
  // coverage row.
  for (int y = 0; y < size.height; ++y, src += srcStep) {
    SRGBColor* row = dib->ScanLine(at.y + y);
    if (!row) continue;
    SRGBColor* d = row + at.x;
    for (int x = 0; x < size.width; ++x) {
      const int a = Coverage(src, x, format);
      uint32_t out;
      // The ground's alpha picks the mode. At 255 the pixel is built from ground and fore alone
      // and the destination is not read. From 1 to 254 that same mix is blended into the
      // destination, with the coverage used a second time as the weight. At 0 only fore is drawn,
      // by the composition print or by a plain mix.
      if (ground.a == 255)
        out = BaseMix32(g, f, a);
      else if (ground.a != 0)
        out = BaseMix32(U32(d[x]), BaseMix32(g, f, a), a);
      else if (m_composition)
        out = BasePrint32(U32(d[x]), BaseMul32(f, BaseSqrt(a * 256)));
      else
        out = BaseMix32(U32(d[x]), f, a);
      d[x] = Color(out);
    }
  }
}

int CVelmoraLineUtils::ExportRectDirect(IVelmoraDIB* dib, SPoint at, IVelmoraDDB* ddb, SRect area, SRGBColor fore,
                                        SRGBColor ground) {
  if (!dib || !ddb) return -1;
  void* memory = nullptr;
  int pitch = 0;
  const int locked = ddb->Lock(area, &memory, &pitch);
  if (locked < 0) return locked;
  // The lock's pitch serves as the source step, and memory already points at the area's corner, so
  // only its size is passed on.
  ExportRect(static_cast<const uint8_t*>(memory), pitch, SSize{area.Width(), area.Height()}, dib, at, fore, ground,
             ddb->GetNativeFormat());
  ddb->Unlock();
  return 0;
}

// Recolours in place from each pixel's luma, leaving alpha alone. In the tints 256 stands for one:
// luma 128 with a tint channel of 256 stays 128, and larger products are clamped.
void CVelmoraLineUtils::ChangeHue32(SRGBColor* row, const SRGB16Color& dark, const SRGB16Color& light, int n,
                                    int base, int factor) {
  if (dark == light) {
    for (int i = 0; i < n; ++i) {
      const int l = Luma(row[i]);
      row[i].b = Clamp8((l * dark.b) >> 8);
      row[i].g = Clamp8((l * dark.g) >> 8);
      row[i].r = Clamp8((l * dark.r) >> 8);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    const int l = Luma(row[i]);
    // t sets the share of light against dark and grows with luma when factor is positive. For l =
    // 200, base = 0 and factor = 256, t is 200, wl is 40000 >> 8 = 156 and wd is 11200 >> 8 = 43.
    const int t = Clamp8(base + ((l * factor) >> 8));
    const int wl = (t * l) >> 8;
    const int wd = ((256 - t) * l) >> 8;
    row[i].b = Clamp8((wl * light.b + wd * dark.b) >> 8);
    row[i].g = Clamp8((wl * light.g + wd * dark.g) >> 8);
    row[i].r = Clamp8((wl * light.r + wd * dark.r) >> 8);
  }
}

void CVelmoraLineUtils::FillLine32(SRGBColor* row, SRGBColor c, int n) {
  for (int i = 0; i < n; ++i) row[i] = c;
}

void CVelmoraLineUtils::FillLine32Alpha(SRGBColor* row, SRGBColor c, int n) {
  const uint32_t v = U32(c);
  for (int i = 0; i < n; ++i) row[i] = Color(BaseMix32(U32(row[i]), v, c.a));
}

void CVelmoraLineUtils::DoubleCopyLine32(SRGBColor* dstA, SRGBColor* dstB, const SRGBColor* src, int n) {
  for (int i = 0; i < n; ++i) dstA[i] = dstB[i] = src[i];
}

void CVelmoraLineUtils::CopyLine32(SRGBColor* dst, const SRGBColor* src, int n) {
  // The test keeps a negative n from turning into a huge size_t. The rows must not overlap, as
  // memcpy requires.
  if (n > 0) std::memcpy(dst, src, size_t(n) * sizeof(SRGBColor));
}

void CVelmoraLineUtils::CopyLine32Pitch(SRGBColor* dst, const SRGBColor* src, int n, int step) {
  for (int i = 0; i < n; ++i) dst[ptrdiff_t(i) * step] = src[i];
}

void CVelmoraLineUtils::MergeLine32(SRGBColor* dst, const SRGBColor* src, const SRGBColor* back, int n) {
  for (int i = 0; i < n; ++i) dst[i] = Color(BaseMix32(U32(back[i]), U32(src[i]), src[i].a));
}

void CVelmoraLineUtils::DoubleMergeLine32(SRGBColor* dst, SRGBColor* copy, const SRGBColor* src,
                                          const SRGBColor* back, int n) {
  for (int i = 0; i < n; ++i) {
    // The copy is taken first, so dst may be src and copy still receives the original pixel.
    const SRGBColor s = src[i];
    dst[i] = Color(BaseMix32(U32(back[i]), U32(s), s.a));
    copy[i] = s;
  }
}

#if defined(__SSE2__)
namespace {

// Four pixels of the alpha print, bit for bit the scalar rule: each colour channel
// (s * w + d * (256 - w)) >> 8 with w the source's alpha (every 16-bit lane stays below
// 255 * 256). Without composition the alpha mixes the same way and w = 255 takes the
// source; with it the alpha is the union ((ad + as) * 256 - ad * as) >> 8 and a
// transparent destination takes the source.
template <bool Composition>
inline __m128i Print4(__m128i d, __m128i s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k256 = _mm_set1_epi16(256);
  const __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
  const __m128i dl = _mm_unpacklo_epi8(d, zero), dh = _mm_unpackhi_epi8(d, zero);
  // 0xFF selects word 3 of each pixel four times, spreading its alpha over all four channels as
  // the weight.
  const __m128i wl = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sl, 0xFF), 0xFF);
  const __m128i wh = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sh, 0xFF), 0xFF);
  // Lanes reach 65280, which fits only as unsigned, so the shift must be the logical one; an
  // arithmetic shift would spoil sums from 32768 up.
  const __m128i ml =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(sl, wl), _mm_mullo_epi16(dl, _mm_sub_epi16(k256, wl))), 8);
  const __m128i mh =
      _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(sh, wh), _mm_mullo_epi16(dh, _mm_sub_epi16(k256, wh))), 8);
  const __m128i mixed = _mm_packus_epi16(ml, mh);
  const __m128i sa = _mm_srli_epi32(s, 24);
  if (!Composition) {
    // Mixing at w = 255 would lose a step, (255 * 255 + 0 * 1) >> 8 = 254, so opaque source pixels
    // are taken whole.
    const __m128i opaque = _mm_cmpeq_epi32(sa, _mm_set1_epi32(255));
    return _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, mixed));
  }
  const __m128i da = _mm_srli_epi32(d, 24);
  // The alpha product is at most 65025, so the 16-bit multiply gives it in full in each 32-bit
  // lane. Two alphas of 128 give (65536 - 16384) >> 8 = 192.
  const __m128i both = _mm_sub_epi32(_mm_slli_epi32(_mm_add_epi32(da, sa), 8), _mm_mullo_epi16(da, sa));
  const __m128i alpha = _mm_slli_epi32(_mm_srli_epi32(both, 8), 24);
  const __m128i out = _mm_or_si128(_mm_and_si128(mixed, _mm_set1_epi32(0x00FFFFFF)), alpha);
  const __m128i clear = _mm_cmpeq_epi32(da, zero);
  return _mm_or_si128(_mm_and_si128(clear, s), _mm_andnot_si128(clear, out));
}

// Returns how many pixels were done, a multiple of four (8 for n = 10); the caller must finish the
// rest. Loads and stores are the unaligned kind, as a row may start at any pixel.
template <bool Composition>
int PrintRow4(SRGBColor* dst, const SRGBColor* src, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Print4<Composition>(d, s));
  }
  return i;
}

}  // namespace
#endif

void CVelmoraLineUtils::CopyLine32Alpha(SRGBColor* dst, const SRGBColor* src, int n) {
  int i = 0;
#if defined(__SSE2__)
  i = m_composition ? PrintRow4<true>(dst, src, n) : PrintRow4<false>(dst, src, n);
#endif
  // Finishes the last 0 to 3 pixels, or does the whole row in a build without SSE2.
  for (; i < n; ++i) dst[i] = Color(Print(U32(dst[i]), U32(src[i])));
}

void CVelmoraLineUtils::CopyLine32AlphaSimple(SRGBColor* dst, const SRGBColor* src, int n, int level) {
  CopyLine32AlphaSimplePitch(dst, src, n, level, 1);
}

// Stores rather than blends: colours are copied and only alpha is scaled, so level 128 turns alpha
// 200 into 100. The 64-bit product keeps a large level from overflowing before the clamp.
void CVelmoraLineUtils::CopyLine32AlphaSimplePitch(SRGBColor* dst, const SRGBColor* src, int n, int level,
                                                   int step) {
  for (int i = 0; i < n; ++i) {
    SRGBColor c = src[i];
    c.a = Clamp8(int((int64_t(level) * c.a) >> 8));
    dst[ptrdiff_t(i) * step] = c;
  }
}

void CVelmoraLineUtils::ResizeLine32Nearest(SRGBColor* dst, const SRGBColor* src, int n, int step) {
  // 64 bits, since at a step of 65536 an int position would overflow at pixel 32768.
  int64_t x = 0;
  for (int i = 0; i < n; ++i, x += step) dst[i] = src[x >> 16];
}

void CVelmoraLineUtils::ResizeLine32Linear(SRGBColor* dst, const SRGBColor* src, int n, int step) {
  if (n <= 0) return;
  int64_t x = 0;
  for (int i = 0; i < n - 1; ++i, x += step) {
    const int64_t idx = x >> 16;
    const uint32_t f = uint32_t(x & 0xFFFF);
    // A zero weight does not read the next pixel, which may lie beyond the row.
    dst[i] = f == 0 ? src[idx] : Color(Lerp16(U32(src[idx]), U32(src[idx + 1]), f));
  }
  // The last pixel is taken without interpolation, so its right neighbour is not read. Doubling
  // two pixels (n = 4, step 32768) gives src[0], the half mix, src[1], and here 98304 >> 16 = 1,
  // so src[1] again.
  dst[n - 1] = src[(int64_t(n - 1) * step) >> 16];
}

void CVelmoraLineUtils::ResizeLine32LinearAlpha(SRGBColor* dst, const SRGBColor* src, int n, int step) {
  if (n <= 0) return;
  int64_t x = 0;
  for (int i = 0; i < n - 1; ++i, x += step) {
    const int64_t idx = x >> 16;
    const uint32_t f = uint32_t(x & 0xFFFF);
    // Samples just as ResizeLine32Linear does, then prints the sample over the destination; a
    // change to the sampling belongs in both.
    const uint32_t c = f == 0 ? U32(src[idx]) : Lerp16(U32(src[idx]), U32(src[idx + 1]), f);
    dst[i] = Color(Print(U32(dst[i]), c));
  }
  dst[n - 1] = Color(Print(U32(dst[n - 1]), U32(src[(int64_t(n - 1) * step) >> 16])));
}

namespace {

// One bilinear pixel of the first n - 1 (position x, vertical weights gy, fy in 15 bits).
inline uint32_t Bilinear(const SRGBColor* rowA, const SRGBColor* rowB, int64_t x, uint32_t gy, uint32_t fy) {
  const int64_t i = x >> 16;
  // One bit is dropped so that each product of two weights is at most 2^30 and fits 32 bits. The
  // shift by 14 then brings the four weights to a total of at most 65536; halfway both ways, each
  // is 16384.
  const uint32_t fx = uint32_t(x & 0xFFFF) >> 1;
  const uint32_t gx = 32768 - fx;
  const uint32_t w0 = (gx * gy) >> 14;
  const uint32_t w1 = (fx * gy) >> 14;
  const uint32_t w2 = (fx * fy) >> 14;
  const uint32_t w3 = (gx * fy) >> 14;
  // Zero weights on the right do not read pixels that may lie beyond the row.
  const uint32_t a1 = fx == 0 ? 0 : std::bit_cast<uint32_t>(rowA[i + 1]);
  const uint32_t b1 = fx == 0 ? 0 : std::bit_cast<uint32_t>(rowB[i + 1]);
  return Weighted4(std::bit_cast<uint32_t>(rowA[i]), a1, b1, std::bit_cast<uint32_t>(rowB[i]), w0, w1, w2, w3);
}

}  // namespace

void CVelmoraLineUtils::ResizeLine32Bilinear(SRGBColor* dst, const SRGBColor* rowA, const SRGBColor* rowB, int n,
                                             int step, int yFraction) {
  if (n <= 0) return;
  const uint32_t f = uint32_t(yFraction) & 0xFFFF;
  const uint32_t fy = f >> 1;
  const uint32_t gy = 32768 - fy;
  int64_t x = 0;
  for (int i = 0; i < n - 1; ++i, x += step) dst[i] = Color(Bilinear(rowA, rowB, x, gy, fy));
  const int64_t last = (int64_t(n - 1) * step) >> 16;
  // The last pixel mixes only vertically, with the full 16-bit fraction, because a column to its
  // right may not exist.
  dst[n - 1] = Color(Lerp16(U32(rowA[last]), U32(rowB[last]), f));
}

void CVelmoraLineUtils::ResizeLine32NearestAlpha(SRGBColor* dst, const SRGBColor* src, int n, int step) {
  int64_t x = 0;
  for (int i = 0; i < n; ++i, x += step) {
    const SRGBColor s = src[x >> 16];
    // Mixes by the source's alpha whatever m_composition says, unlike the linear and bilinear
    // alpha resizes.
    dst[i] = Color(BaseMix32(U32(dst[i]), U32(s), s.a));
  }
}

void CVelmoraLineUtils::ResizeLine32BilinearAlpha(SRGBColor* dst, const SRGBColor* rowA, const SRGBColor* rowB,
                                                  int n, int step, int yFraction) {
  if (n <= 0) return;
  const uint32_t f = uint32_t(yFraction) & 0xFFFF;
  const uint32_t fy = f >> 1;
  const uint32_t gy = 32768 - fy;
  int64_t x = 0;
  for (int i = 0; i < n - 1; ++i, x += step) dst[i] = Color(Print(U32(dst[i]), Bilinear(rowA, rowB, x, gy, fy)));
  const int64_t last = (int64_t(n - 1) * step) >> 16;
  dst[n - 1] = Color(Print(U32(dst[n - 1]), Lerp16(U32(rowA[last]), U32(rowB[last]), f)));
}

namespace {

// Calls put(x, colour) for the gradient's pixels from hi - 1 down to lo.
template <class Put>
void Gradient(int start, int clipStart, int end, int clipEnd, SRGBColor from, SRGBColor to, int step, Put put) {
  const int lo = std::max(start, clipStart);
  const int hi = std::min(end, clipEnd);
  if (start >= end || lo >= hi) return;
  const uint32_t a = U32(from);
  const uint32_t b = U32(to);
  int64_t acc[4];
  int64_t inc[4];
  for (int k = 0; k < 4; ++k) {
    const int64_t delta = (int64_t(Channel(a, k)) - int64_t(Channel(b, k))) * step;
    inc[k] = delta;
    // Starts at the value for hi - 1 measured from the unclipped end, so clipping does not shift
    // the colours. From 200 to 0 over 0 .. 4 with step 16384, pixels 3, 2, 1, 0 get 50, 100, 150,
    // 200: from is reached at start, while to lies one pixel past the last.
    acc[k] = int64_t(Channel(b, k)) * 65536 + delta * (int64_t(end) - (hi - 1));
  }
  for (int x = hi - 1; x >= lo; --x) {
    uint32_t c = 0;
    for (int k = 0; k < 4; ++k) {
      // The mask wraps instead of clamping, so step * (end - start) must not exceed 65536.
      c |= uint32_t((acc[k] >> 16) & 0xFF) << (8 * k);
      acc[k] += inc[k];
    }
    put(x, c);
  }
}

}  // namespace

void CVelmoraLineUtils::DrawGradient(SRGBColor* row, int start, int clipStart, int end, int clipEnd, SRGBColor from,
                                     SRGBColor to, int step) {
  // Equal colours need no interpolation; the fill applies the same clipping and ignores step.
  if (from == to) {
    const int lo = std::max(start, clipStart);
    const int hi = std::min(end, clipEnd);
    if (start < end && lo < hi) FillLine32(row + lo, from, hi - lo);
    return;
  }
  Gradient(start, clipStart, end, clipEnd, from, to, step, [row](int x, uint32_t c) { row[x] = Color(c); });
}

void CVelmoraLineUtils::DrawGradientAlpha(SRGBColor* row, int start, int clipStart, int end, int clipEnd,
                                          SRGBColor from, SRGBColor to, int step) {
  if (from == to) {
    const int lo = std::max(start, clipStart);
    const int hi = std::min(end, clipEnd);
    if (start < end && lo < hi) FillLine32Alpha(row + lo, from, hi - lo);
    return;
  }
  Gradient(start, clipStart, end, clipEnd, from, to, step,
           [row](int x, uint32_t c) { row[x] = Color(BaseMix32(U32(row[x]), c, int(c >> 24))); });
}

void CVelmoraLineUtils::AlphaBrightness(SRGBColor* row, int base, int factor, int n) {
  // With base 255 and factor -256, white gets alpha 0 and black 255.
  for (int i = 0; i < n; ++i) row[i].a = Clamp8(base + ((factor * Luma(row[i])) >> 8));
}

void CVelmoraLineUtils::AlphaMask(SRGBColor* row, SRGBColor key, int n) {
  for (int i = 0; i < n; ++i) {
    // The key's alpha is not compared, and the row's old alpha is lost either way.
    const bool match = row[i].b == key.b && row[i].g == key.g && row[i].r == key.r;
    row[i].a = match ? 0 : 255;
  }
}

void CVelmoraLineUtils::ReplaceColor(SRGBColor* row, SRGBColor from, SRGBColor to, int n) {
  for (int i = 0; i < n; ++i)
    if (row[i] == from) row[i] = to;
}

void CVelmoraLineUtils::AlphaSolid(SRGBColor* row, int value, int n) {
  const uint8_t a = Clamp8(value);
  for (int i = 0; i < n; ++i) row[i].a = a;
}

void CVelmoraLineUtils::AlphaBlurV(SRGBColor* column, int step, int radius, int* ring, int n) {
  BlurAlpha(Strided{reinterpret_cast<uint8_t*>(column), step}, radius, ring, n);
}

void CVelmoraLineUtils::AlphaBlurH(SRGBColor* row, int radius, int* ring, int n) {
  BlurAlpha(Strided{reinterpret_cast<uint8_t*>(row), ptrdiff_t(sizeof(SRGBColor))}, radius, ring, n);
}

void CVelmoraLineUtils::AlphaOutlineV(SRGBColor* column, int step, int radius, int* ring, int n) {
  OutlineAlpha(Strided{reinterpret_cast<uint8_t*>(column), step}, radius, ring, n);
}

void CVelmoraLineUtils::AlphaOutlineH(SRGBColor* row, int radius, int* ring, int n) {
  OutlineAlpha(Strided{reinterpret_cast<uint8_t*>(row), ptrdiff_t(sizeof(SRGBColor))}, radius, ring, n);
}

void CVelmoraLineUtils::AlphaMul(SRGBColor* row, int factor, int n) {
  // 256 keeps the alpha, 128 halves it, and results outside 0 .. 255 are clamped.
  for (int i = 0; i < n; ++i) row[i].a = Clamp8(int((int64_t(factor) * row[i].a) >> 8));
}

void CVelmoraLineUtils::PrepareAlpha(SRGBColor* dst, const SRGBColor* src, int n) {
  for (int i = 0; i < n; ++i) {
    const SRGBColor s = src[i];
    // Dividing by 256 rather than 255 makes an opaque 255 come out as 254; alpha itself is kept.
    dst[i] = SRGBColor{uint8_t((s.b * s.a) >> 8), uint8_t((s.g * s.a) >> 8), uint8_t((s.r * s.a) >> 8), s.a};
  }
}

void CVelmoraLineUtils::RemoveAlpha(SRGBColor* dst, const SRGBColor* src, int n) {
  for (int i = 0; i < n; ++i) {
    dst[i] = src[i];
    dst[i].a = 255;
  }
}

void CVelmoraLineUtils::MergeAlphaPlain(SRGBColor* dst, const SRGBColor* a, const SRGBColor* b, int n, int level) {
  // The weight handed over for a is 255 - level, so a higher level favours b; level must stay in 0
  // .. 255, and the pixels' own alphas do not set the weight.
  for (int i = 0; i < n; ++i) dst[i] = Color(BaseMix32(U32(b[i]), U32(a[i]), 255 - level));
}

void CVelmoraLineUtils::DrawTexture(SRGBColor* dst, int n, SJumpPoint<10> walk, const SRGBColor* texture,
                                    int texturePitch, bool backwards) {
  int64_t x = walk.x;
  int64_t y = walk.y;
  for (int i = 0; i < n; ++i) {
    // Ten fraction bits: x = 1536 with dx = 512 reads column 1, then column 2. Division rounds
    // toward zero, so a position slightly below 0 still reads index 0, where a shift would give
    // -1.
    const SRGBColor c = texture[int64_t(texturePitch) * (y / 1024) + x / 1024];
    dst[backwards ? n - 1 - i : i] = c;
    x += walk.dx;
    y += walk.dy;
  }
}
