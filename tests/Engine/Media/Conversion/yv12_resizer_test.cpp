// The planar 4:2:0 resizers: hollow and unscaled copies, each resampling mode and pass
// set against a plain reference of its arithmetic, borders, the forced size, rectangle
// refusals, the SSE2 routines against their plain twins, libswscale on a natural
// picture, and random sizes, rectangles and pitches (run under ASan).
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Media/Conversion/VideoResizerYV12.h"
#include "Engine/Media/Conversion/YV12ResizeKernels.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/ToolOutputCache.h"

namespace velmora::test {
namespace {

using namespace yv12resize;

// The library's own helper fills this layout, so its pitches and plane offsets are whatever the
// resizer's callers would get. Padded, by contrast, works out every field itself.
SVelmoraYUVVideo Record(int width, int height, bool otherOrder = false) {
  VVelmoraMediaOps ops(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{width, height}, SSize{0, 0}, 0, otherOrder);
  return v;
}

// A record with padded pitches: planes Y, V, U one after the other.
SVelmoraYUVVideo Padded(int width, int height, int padY, int padUV) {
  // Pitches round up to a multiple of 4 and the buffer to a multiple of 16. Padded(640, 240, 36,
  // 20) gives pitches 676 and 340 and a buffer of 162240 + 2 × 40800 = 243840 bytes. For Padded(4,
  // 2, 0, 0) the planes take 8 + 4 + 4 = 16 bytes. The division by 2 of width and height means
  // both must be even.
  SVelmoraYUVVideo v;
  v.valid = 1;
  v.width = width;
  v.height = height;
  v.pitchY = (width + padY + 3) / 4 * 4;
  v.pitchUV = (width / 2 + padUV + 3) / 4 * 4;
  v.sizeY = v.pitchY * height;
  v.sizeUV = v.pitchUV * (height / 2);
  v.offsetV = v.sizeY;
  v.offsetU = v.sizeY + v.sizeUV;
  v.bufferSize = (v.sizeY + 2 * v.sizeUV + 15) / 16 * 16;
  return v;
}

// When no video type can be built from the record, the result is a null media type, which the
// caller then hands to the resizer like any other.
VVelmoraMediaType Type(const SVelmoraYUVVideo& v) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType t = types->VideoType(&v);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// Reads the layout back from the converter rather than assuming it. With no video destination type
// the caller gets a default record, not a failure.
SVelmoraYUVVideo DestOf(IVelmoraSimpleVideoConverter* c) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType v = types->QueryVideoType(c->GetDestMediaType());
  return v ? *v->GetVideoType() : SVelmoraYUVVideo{};
}

// A frame buffer of exactly the record's size, with plane accessors.
struct Picture {
  // Kept by value, so a Picture stays usable after the resizer has moved on to another type.
  SVelmoraYUVVideo v;
  std::vector<uint8_t> bytes;
  // The allocation is exactly bufferSize bytes with no slack, so under ASan a read or write past
  // the frame's last byte is reported.
  Picture(const SVelmoraYUVVideo& layout, uint8_t fill) : v(layout), bytes(size_t(layout.bufferSize), fill) {}
  // Plane 0 is Y, 1 is U and 2 is V whichever chroma plane comes first in memory, because the
  // offsets come from the record. That lets pictures with different plane orders be compared by
  // index.
  uint8_t* Plane(int p) { return bytes.data() + (p == 0 ? 0 : p == 1 ? v.offsetU : v.offsetV); }
  int Pitch(int p) const { return p == 0 ? v.pitchY : v.pitchUV; }
  // There is no bounds check. x may run into the row's padding, but y is cast to an unsigned type,
  // so neither coordinate may be negative.
  uint8_t& At(int p, int x, int y) { return Plane(p)[size_t(y) * Pitch(p) + x]; }
  int W(int p) const { return p == 0 ? v.width : v.width / 2; }
  // The sign of the height is dropped: a negative height still counts as that many rows, taken in
  // memory order.
  int H(int p) const { return p == 0 ? std::abs(v.height) : std::abs(v.height) / 2; }
};

// Fills the whole buffer, row padding included, so padding that leaks into a picture shows up as
// wrong samples. A fixed seed gives the same bytes on each run.
Picture Random(const SVelmoraYUVVideo& v, uint32_t seed) {
  Picture p(v, 0);
  std::mt19937 rng(seed);
  for (auto& b : p.bytes) b = uint8_t(rng());
  return p;
}

// ---- A reference of each mode's arithmetic, one output sample at a time. ----

using Plane = std::vector<uint8_t>;  // w × h, pitch w

// The step is a 16.16 fixed-point ratio cut down to an integer, and positions are multiples of it.
// For 3 columns to 6 the step is 32768, so x = 1 lands on column 0 and x = 2 on column 1. Because
// the step is never rounded up, the last position stays below w and h and needs no clamp.
int RefNearest(const Plane& in, int w, int h, int W, int H, int x, int y) {
  const int64_t sx = int64_t(w) * 65536 / W, sy = int64_t(h) * 65536 / H;
  return in[size_t((y * sy) >> 16) * w + size_t((x * sx) >> 16)];
}

int RefBilinear(const Plane& in, int w, int h, int W, int H, int x, int y) {
  const int64_t sx = int64_t(w) * 65536 / W, sy = int64_t(h) * 65536 / H;
  const int64_t px = x * sx, py = y * sy;
  const int ix = int(px >> 16), iy = int(py >> 16);
  // The weights are 65535 - f and f, which sum to 65535 instead of 65536, so each truncating pass
  // lowers a flat value by one: 255 becomes 254 after the horizontal pass and 253 after the
  // vertical one.
  const int64_t fx = px & 0xFFFF, fy = py & 0xFFFF;
  auto s = [&](int i, int j) { return int64_t(in[size_t(j) * w + i]); };
  // On the last source column or row there is no neighbour to blend with, so the sample is
  // returned untouched, even when the other direction has a fraction. This also keeps the reads at
  // ix + 1 and iy + 1 inside the plane.
  if (iy >= h - 1 || ix >= w - 1) return int(s(ix, iy));
  const int64_t top = (s(ix, iy) * (65535 - fx) + s(ix + 1, iy) * fx) >> 16;
  const int64_t bottom = (s(ix, iy + 1) * (65535 - fx) + s(ix + 1, iy + 1) * fx) >> 16;
  return int((top * (65535 - fy) + bottom * fy) >> 16);
}

// Averages truncate: samples 0, 0, 1, 2 sum to 3 and give 0. With an odd width or height the last
// column or row is dropped.
Plane Box(const Plane& in, int w, int h) {
  Plane out(size_t(w / 2) * (h / 2));
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x)
      out[size_t(y) * (w / 2) + x] = uint8_t((in[size_t(2 * y) * w + 2 * x] + in[size_t(2 * y) * w + 2 * x + 1] +
                                              in[size_t(2 * y + 1) * w + 2 * x] + in[size_t(2 * y + 1) * w + 2 * x + 1]) >>
                                             2);
  return out;
}

// The cubic kernels as polynomials worked in integers: the per-sample form and the
// eight-lane form with its 16-bit wrap.
int CubicOne(int p0, int p1, int p2, int p3, int o, bool up) {
  // o is the position between p1 and p2 in 1/256 steps. With up set, o = 0 returns p1 exactly. The
  // other form smooths even there with weights 48, 160, 48 over 256, so 0, 160, 0 gives 100. Both
  // leave a flat area unchanged.
  int v;
  if (up) {
    // The integer divisions in t3, t2 and t1 round toward zero, while the last step rounds down.
    // For negative terms these differ, so regrouping the terms can change a result by one.
    int t3 = o * 128 * (-p0 + 3 * p1 - 3 * p2 + p3) / 256;
    int t2 = o * (256 * p0 - 640 * p1 + 512 * p2 - 128 * p3 + t3) / 256;
    int t1 = o * (128 * (p2 - p0) + t2) / 256;
    v = int(std::floor((256.0 * p1 + t1) / 256));
  } else {
    int t3 = o * (42 * (p3 - p0) + 128 * (p1 - p2)) / 256;
    int t2 = o * (128 * (p0 - 2 * p1 + p2) + t3) / 256;
    int t1 = o * (128 * (p2 - p0) + t2) / 256;
    v = int(std::floor((48.0 * p0 + 160 * p1 + 48 * p2 + t1) / 256));
  }
  // The cubic overshoots at edges: taps 0, 255, 255, 0 at o = 128 with up set work out to 286,
  // which must be clamped before it goes into a byte.
  return std::clamp(v, 0, 255);
}
// Keeps the low 16 bits and reads them as signed, as a 16-bit lane does: 40000 becomes -25536.
int Wrap(int v) { return int(int16_t(uint16_t(unsigned(v)))); }
int CubicLane(int p0, int p1, int p2, int p3, int tau, bool up) {
  // The polynomial is evaluated from the highest power down, with tau in 1/32 steps. The
  // coefficients are scaled by 4 when up is set and by 8 otherwise, and sh removes that scale at
  // the end. On flat input p the second form has k0 = 16p / 2 = 8p, and the shift by 3 gives p
  // back.
  int k3, k2, k1, k0, sh;
  if (up) {
    k3 = 2 * (3 * (p1 - p2) + p3 - p0), k2 = 2 * (2 * p0 - 5 * p1 + 4 * p2 - p3), k1 = 2 * (p2 - p0), k0 = 4 * p1, sh = 2;
  } else {
    k3 = 4 * (p1 - p2) + int(std::floor(21.0 * (p3 - p0) / 16)), k2 = 4 * (p0 - 2 * p1 + p2), k1 = 4 * (p2 - p0);
    k0 = (3 * p0 + 10 * p1 + 3 * p2) / 2, sh = 3;
  }
  // The product is wrapped before the division, and the division rounds down like an arithmetic
  // shift by 5. Both matter: a product out of 16-bit range has to come out wrong in the same way
  // as in the lanes.
  auto step = [&](int acc) { return int(std::floor(Wrap(acc * tau) / 32.0)); };
  int t = step(k3);
  t = step(Wrap(t + k2));
  t = step(Wrap(t + k1));
  return std::clamp(int(std::floor(Wrap(t + k0) / double(1 << sh))), 0, 255);
}

// One separable cubic pass: column j of `in` (len columns, L rows) to N rows, as the
// resizer distributes the two forms over positions and samples.
Plane CubicColumns(const Plane& in, int len, int L, int N) {
  Plane out(size_t(N) * len);
  // Positions have 12 fraction bits, and the top 8 of those become o. For 48 rows to 70 the step
  // is 2808, so row 1 sits at source row 0 with o = 175.
  const int64_t s = int64_t(L) * 4096 / N;
  const bool up = N >= L;
  for (int k = 0; k < N; ++k) {
    const int64_t p = k * s;
    const int u = std::clamp(int(p >> 12), 0, L - 1), o = int(p >> 4) & 255;
    // Taps above the first row or below the last repeat the edge row, so a plane of a single row
    // still has four taps.
    auto row = [&](int r) { return std::clamp(r, 0, L - 1); };
    for (int j = 0; j < len; ++j) {
      const int p0 = in[size_t(row(u - 1)) * len + j], p1 = in[size_t(u) * len + j];
      const int p2 = in[size_t(row(u + 1)) * len + j], p3 = in[size_t(row(u + 2)) * len + j];
      // The lane form covers only whole groups of eight, in output rows and in columns alike. With
      // len = 64 and N = 70, rows 0 to 63 use lanes and rows 64 to 69 the per-sample form. Since
      // the two round differently, moving this boundary changes expected samples.
      const bool lanes = len >= 8 && k < N / 8 * 8 && j < len / 8 * 8;
      int v;
      // At N == L the step is exactly 4096, so o stays 0. The per-sample form then returns p1 as
      // well, and the whole pass is a copy.
      if (lanes && N == L) v = in[size_t(k) * len + j];
      else if (lanes) v = CubicLane(p0, p1, p2, p3, o >> 3, up);
      else v = CubicOne(p0, p1, p2, p3, o, up);
      out[size_t(k) * len + j] = uint8_t(v);
    }
  }
  return out;
}
// Turns rows into columns so CubicColumns can also serve as the horizontal pass. The groups of
// eight then fall on the transposed axes.
Plane Transpose(const Plane& in, int w, int h) {
  Plane out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[size_t(x) * h + y] = in[size_t(y) * w + x];
  return out;
}

// Bilinear passes of mode 2 without SSE2: bits 12 (plain) or 8 (MMX).
Plane BilinearRows(const Plane& in, int w, int h, int W, int bits) {
  Plane out(size_t(W) * h);
  const int one = 1 << bits;
  const int64_t s = int64_t(w) * one / W;
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < W; ++k) {
      // The last output column reuses the position of the one before it, so the final two columns
      // are equal whenever W is at least 2.
      const int kk = (k == W - 1 && W >= 2) ? W - 2 : k;
      const int64_t p = kk * s;
      const int i = std::min(int(p >> bits), w - 1), i1 = std::min(i + 1, w - 1), f = int(p & (one - 1));
      const int v = in[size_t(y) * w + i] * (one - 1 - f) + in[size_t(y) * w + i1] * f;
      // Only the 8-bit form adds half before shifting. A flat 100 gives (100 × 255 + 128) >> 8 =
      // 100 there, but 100 × 4095 >> 12 = 99 with 12 bits.
      out[size_t(y) * W + k] = uint8_t(bits == 8 ? (v + 128) >> 8 : v >> 12);
    }
  return out;
}
Plane BilinearCols(const Plane& in, int w, int h, int H, int bits) {
  Plane out(size_t(w) * H);
  const int one = 1 << bits;
  const int64_t s = int64_t(h) * one / H;
  for (int k = 0; k < H; ++k) {
    const int64_t p = k * s;
    const int i = std::min(int(p >> bits), h - 1), i1 = std::min(i + 1, h - 1), f = int(p & (one - 1));
    for (int x = 0; x < w; ++x) {
      const int v = in[size_t(i) * w + x] * (one - 1 - f) + in[size_t(i1) * w + x] * f;
      // In the 8-bit form only whole groups of eight columns are rounded, and the columns left
      // over are truncated. With w = 50, columns 48 and 49 turn a flat 100 into 99 while the first
      // 48 keep 100.
      int r = bits == 8 ? (x < w / 8 * 8 ? (v + 128) >> 8 : v >> 8) : v >> 12;
      // The 12-bit form copies the last source row into the last output row in place of blending,
      // so that row escapes the loss from weights that sum to 4095.
      if (bits == 12 && k == H - 1) r = in[size_t(h - 1) * w + x];
      out[size_t(k) * w + x] = uint8_t(r);
    }
  }
  return out;
}

// Mode 2 of one plane: reductions, then the cubic (SSE2) or bilinear passes.
Plane RefHQ(Plane in, int w, int h, int W, int H, unsigned features, bool reduceFirst) {
  // Halving needs both directions to be at least twice too large. 200 × 120 to 48 × 26 goes
  // through 100 × 60 to 50 × 30 and stops, as 50 is less than 96.
  while (w >= 2 * W && h >= 2 * H) {
    in = Box(in, w, h);
    // The sizes change only after Box has read the old ones. An exact match returns at once, so no
    // kernel touches a picture that halving alone brought to size.
    w /= 2, h /= 2;
    if (w == W && h == H) return in;
  }
  // Bit 0x08 wins over 0x01: with it set the cubic runs, and reduceFirst has no effect because the
  // cubic always goes vertically first.
  if (features & 0x08) {
    Plane t = CubicColumns(in, w, h, H);                    // H rows of w
    Plane c = CubicColumns(Transpose(t, w, H), H, w, W);   // W rows of H
    return Transpose(c, H, W);
  }
  const int bits = (features & 0x01) ? 8 : 12;
  // Each pass rounds to bytes, so the two orders can differ in single samples and the reference
  // has to follow the resizer's choice.
  if (reduceFirst) return BilinearCols(BilinearRows(in, w, h, W, bits), W, h, H, bits);
  return BilinearRows(BilinearCols(in, w, h, H, bits), w, H, W, bits);
}

// r is in the chosen plane's own coordinates, so chroma callers halve it first. The result is
// packed, with its width as its pitch, as the Ref functions expect.
Plane Cut(Picture& p, int plane, SRect r) {
  Plane out(size_t(r.right - r.left) * (r.bottom - r.top));
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) out[size_t(y - r.top) * (r.right - r.left) + (x - r.left)] = p.At(plane, x, y);
  return out;
}

// The whole expected frame for a source, a rectangle and a target.
Picture Expected(Picture& src, SRect r, const SVelmoraYUVVideo& d, SRect t, int mode, unsigned features,
                 bool reduceFirst) {
  Picture out(d, 0xEE);
  for (int plane = 0; plane < 3; ++plane) {
    const int div = plane == 0 ? 1 : 2;
    // The chroma source rectangle truncates each edge on its own: {3, 5, 61, 45} becomes {1, 2,
    // 30, 22}, 29 × 20 samples.
    SRect c{r.left / div, r.top / div, r.right / div, r.bottom / div};
    const int w = c.right - c.left, h = c.bottom - c.top;
    // The chroma target size rounds up while its start rounds down. Target {5, 3, 66, 47} is 61 ×
    // 44 in luma, so its chroma is 31 × 22 samples starting at column 2, row 1.
    const int W = plane == 0 ? t.right - t.left : (t.right - t.left + 1) / 2;
    const int H = plane == 0 ? t.bottom - t.top : (t.bottom - t.top + 1) / 2;
    const Plane in = Cut(src, plane, c);
    Plane hq;
    if (mode == 2) hq = RefHQ(in, w, h, W, H, features, reduceFirst);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int v = mode == 0 ? RefNearest(in, w, h, W, H, x, y)
                      : mode == 1 ? RefBilinear(in, w, h, W, H, x, y)
                                  : hq[size_t(y) * W + x];
        out.At(plane, t.left / div + x, t.top / div + y) = uint8_t(v);
      }
  }
  // The borders are painted after the scaling because they overwrite part of it. For target {5, 3,
  // 66, 47}, chroma column 2 and row 1 were just scaled and now turn to 128, leaving columns 3 to
  // 32 and rows 2 to 22.
  const int dw = d.width, dh = std::abs(d.height);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      if (x < t.left || x >= t.right || y < t.top || y >= t.bottom) out.At(0, x, y) = 0;
  for (int y = 0; y < dh / 2; ++y)
    for (int x = 0; x < dw / 2; ++x) {
      // The bands round outwards over chroma samples the target only half covers.
      const bool inside = x >= (t.left + 1) / 2 && x < t.right / 2 && y >= (t.top + 1) / 2 && y < t.bottom / 2;
      if (!inside) out.At(1, x, y) = out.At(2, x, y) = 128;
    }
  return out;
}

// Walks the visible samples of a and skips row padding. Each picture is read through its own pitch
// and plane order, so layouts may differ, but b must be at least as large as a.
int Mismatches(Picture& a, Picture& b) {
  int bad = 0;
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 0; y < a.H(plane); ++y)
      for (int x = 0; x < a.W(plane); ++x) bad += a.At(plane, x, y) != b.At(plane, x, y);
  return bad;
}

class YV12ResizerTest : public ServicesTest {
 protected:
  void TearDown() override {
    // The resizer is released before the base class tears down, so it does not outlive what the
    // base fixture provides.
    resizer.Release();
    ServicesTest::TearDown();
  }
  // Each call builds a new object, so no rectangle, type or forced size carries over from an
  // earlier case. A mode other than 1 or 2 gives the Nearest class.
  void Make(int mode, unsigned features = 0x08) {
    if (mode == 1) resizer = VelmoraNew<CVelmoraVideoResizerYV12_YV12_Linear>();
    else if (mode == 2) resizer = VelmoraNew<CVelmoraVideoResizerYV12_YV12_Cubic>();
    else resizer = VelmoraNew<CVelmoraVideoResizerYV12_YV12_Nearest>();
    // Overrides the feature bits so that a test picks the code path itself, whatever processor
    // runs it.
    resizer->SetCPUFeatures(features);
  }
  Picture Convert(Picture& src, uint8_t fill = 0xEE) {
    // The output layout is read from the resizer, so a destination type must be in place before
    // this call. The 0xEE fill makes samples that were never written stand out from the border
    // values 0 and 128.
    Picture out(DestOf(resizer.get()), fill);
    // These are EXPECT checks because the fatal ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(int(out.bytes.size()), resizer->GetDestBufferSize());
    EXPECT_EQ(resizer->ConvertFrame(src.bytes.data(), out.bytes.data()), 0);
    return out;
  }
  // One holder serves all three classes, since the Linear and Cubic objects are kept through the
  // Nearest type as well.
  Var<CVelmoraVideoResizerYV12_YV12_Nearest> resizer;
};

TEST_F(YV12ResizerTest, HollowAndUnscaledCopies) {
  for (bool otherOrder : {false, true}) {
    SCOPED_TRACE(otherOrder);
    Make(1);
    const SVelmoraYUVVideo v = Record(640, 480, otherOrder);
    // No destination type is set here: after SetMediaType alone the resizer already has one, and
    // Convert uses it.
    ASSERT_EQ(resizer->SetMediaType(Type(v)), 0);
    // The offered type keeps the source's plane order, so nothing needs converting.
    EXPECT_EQ(resizer->IsHollow(), 1);
    EXPECT_EQ(DestOf(resizer.get()).offsetU, v.offsetU);
    Picture src = Random(v, 1);
    Picture out = Convert(src);
    EXPECT_EQ(Mismatches(out, src), 0);
  }
  // A band of rows: an unscaled copy from row 100 (chroma row 50).
  Make(0);
  const SVelmoraYUVVideo v = Record(640, 480);
  ASSERT_EQ(resizer->SetMediaType(Type(v)), 0);
  // Full width and 240 rows, the same size as the destination, so nothing is scaled. Even so the
  // crop makes the conversion more than a plain frame copy, and IsHollow must report 0.
  SRect band{0, 100, 640, 340};
  ASSERT_EQ(resizer->SetSourceRect(&band), 0);
  ASSERT_EQ(resizer->SetDestMediaType(Type(Record(640, 240))), 0);
  EXPECT_EQ(resizer->IsHollow(), 0);
  Picture src = Random(v, 2);
  Picture out = Convert(src);
  int bad = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 640; ++x) bad += out.At(0, x, y) != src.At(0, x, y + 100);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 320; ++x) bad += out.At(p, x, y) != src.At(p, x, y + 50);
  EXPECT_EQ(bad, 0);
  // A padded destination takes the rows at its own pitch.
  ASSERT_EQ(resizer->SetDestMediaType(Type(Padded(640, 240, 36, 20))), 0);
  Picture padded = Convert(src);
  // The far corner of each plane is the sample that moves most when a pitch is wrong. Luma row 239
  // comes from 239 + 100 = 339, chroma row 119 from 119 + 50 = 169.
  EXPECT_EQ(padded.At(0, 639, 239), src.At(0, 639, 339));
  EXPECT_EQ(padded.At(1, 319, 119), src.At(1, 319, 169));
}

TEST_F(YV12ResizerTest, PointSamplingColumnsAndBilinearEdges) {
  // Mode 0: 4 columns to 3 take 0, 1, 2; 3 to 6 take 0, 0, 1, 1, 2, 2.
  const uint8_t row[4] = {10, 20, 30, 40};
  uint8_t out[8] = {};
  // The arguments are source, pitch, width, height, then the same four for the output. Both calls
  // process a single row, so only the column steps are tested.
  ResizeNearest(row, 4, 4, 1, out, 8, 3, 1);
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{10, 20, 30}));
  ResizeNearest(row, 4, 3, 1, out, 8, 6, 1);
  EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{10, 10, 20, 20, 30, 30}));

  // Mode 1 on flat white: 253 where both directions interpolate, 255 on the last column
  // and the last row of the source.
  Make(1);
  // For 16 to 40 the step is 26214. Column 39 sits at 39 × 26214 >> 16 = 15, the last source
  // column, so it is copied. Column 1 lies between source columns 0 and 1 and is blended.
  const SVelmoraYUVVideo v = Record(16, 16);
  ASSERT_EQ(resizer->SetMediaType(Type(v)), 0);
  ASSERT_EQ(resizer->SetDestMediaType(Type(Record(40, 40))), 0);
  Picture white(v, 255);
  Picture o = Convert(white);
  EXPECT_EQ(o.At(0, 1, 1), 253);
  EXPECT_EQ(o.At(0, 39, 5), 255);  // past the last column's position
  EXPECT_EQ(o.At(0, 5, 39), 255);  // on the last row
  // SetQuality(false) makes it point sampling, so white stays white.
  resizer->SetQuality(false);
  Picture p = Convert(white);
  EXPECT_EQ(p.At(0, 1, 1), 255);
  // Turning quality back on selects mode 2, not the mode 1 this object began with, so the two
  // calls do not undo each other.
  EXPECT_EQ(resizer->SetQuality(true), 0);
  EXPECT_EQ(resizer->Mode(), 2);
}

TEST_F(YV12ResizerTest, EveryModeAndPassSetEqualsTheReference) {
  struct Row {
    int mode;
    unsigned features;
    int sw, sh;
    SRect crop;  // empty: whole frame
    int dw, dh;
    SRect target;  // empty: whole frame
  };
  // The number of halvings in mode 2 depends on the sizes: 96 × 80 to 40 × 36 halves once, to 48 ×
  // 40, before the cubic, since 96 is at least 80 and 80 at least 72.
  const Row rows[] = {
      {0, 0, 64, 48, {}, 40, 30, {}},
      {0, 0, 64, 48, {3, 5, 61, 45}, 100, 90, {10, 6, 90, 70}},
      {1, 0, 64, 48, {}, 100, 70, {}},
      {1, 0, 64, 48, {2, 2, 50, 40}, 30, 22, {}},
      {2, 0x08, 64, 48, {}, 100, 70, {}},       // cubic up
      {2, 0x08, 96, 80, {}, 40, 36, {}},        // down after no reduction (not twice too large)
      {2, 0x08, 200, 120, {}, 48, 26, {}},      // two reductions then down
      {2, 0x08, 64, 48, {}, 64, 20, {}},        // equal width: rows copied
      {2, 0x08, 60, 44, {4, 2, 58, 42}, 70, 50, {5, 3, 66, 47}},
      {2, 0x00, 64, 48, {}, 100, 70, {}},       // 12-bit bilinear, vertical first
      {2, 0x00, 96, 80, {}, 40, 36, {}},        // 12-bit bilinear, horizontal first
      {2, 0x01, 64, 48, {}, 100, 70, {}},       // 8-bit bilinear
      {2, 0x01, 96, 80, {}, 40, 100, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("mode " + std::to_string(r.mode) + " features " + std::to_string(r.features) + " " +
                 std::to_string(r.sw) + "x" + std::to_string(r.sh) + " to " + std::to_string(r.dw) + "x" +
                 std::to_string(r.dh));
    Make(r.mode, r.features);
    const SVelmoraYUVVideo sv = Record(r.sw, r.sh), dv = Record(r.dw, r.dh);
    ASSERT_EQ(resizer->SetMediaType(Type(sv)), 0);
    SRect crop = r.crop, target = r.target;
    // A right edge of 0 marks a rectangle as absent. It is then not passed to the resizer at all,
    // and the full frame is filled in below for the reference only.
    const bool cropped = crop.right > 0, placed = target.right > 0;
    if (cropped) {
      ASSERT_EQ(resizer->SetSourceRect(&crop), 0);
    }
    if (placed) {
      ASSERT_EQ(resizer->SetDestRect(&target), 0);
    }
    ASSERT_EQ(resizer->SetDestMediaType(Type(dv)), 0);
    if (!cropped) crop = SRect{0, 0, r.sw, r.sh};
    if (!placed) target = SRect{0, 0, r.dw, r.dh};
    // The pass order is decided once from the luma rectangles and used for all three planes.
    // Shrinking or keeping the size in either direction is enough: 96 × 80 to 40 × 100 counts, 64
    // × 48 to 100 × 70 does not.
    const bool reduceFirst = target.right - target.left <= crop.right - crop.left ||
                             target.bottom - target.top <= crop.bottom - crop.top;
    Picture src = Random(sv, uint32_t(r.sw * 7 + r.dw));
    Picture out = Convert(src);
    Picture want = Expected(src, crop, dv, target, r.mode, r.features, reduceFirst);
    EXPECT_EQ(Mismatches(out, want), 0);
  }
}

TEST_F(YV12ResizerTest, TwoReductionsAndTheDownKernel) {
  Make(2);
  const SVelmoraYUVVideo v = Record(1920, 1080);
  ASSERT_EQ(resizer->SetMediaType(Type(v)), 0);
  // Exactly a quarter in both directions, so halving alone reaches the target and the cubic must
  // not run. A stray kernel pass would smooth the random samples and show up here.
  ASSERT_EQ(resizer->SetDestMediaType(Type(Record(480, 270))), 0);
  Picture src = Random(v, 5);
  Picture out = Convert(src);
  // Two 2×2 averages and nothing else.
  Plane y = Box(Box(Cut(src, 0, SRect{0, 0, 1920, 1080}), 1920, 1080), 960, 540);
  int bad = 0;
  for (int r = 0; r < 270; ++r)
    for (int c = 0; c < 480; ++c) bad += out.At(0, c, r) != y[size_t(r) * 480 + c];
  EXPECT_EQ(bad, 0);
  // To 320 × 180: the same reductions, then the down kernel.
  ASSERT_EQ(resizer->SetDestMediaType(Type(Record(320, 180))), 0);
  Picture small = Convert(src);
  // 1920 × 1080 halves twice to 480 × 270. A third halving would need a width of at least 640, so
  // the cubic covers the rest. The last argument has no effect with feature 0x08.
  Plane want = RefHQ(Cut(src, 0, SRect{0, 0, 1920, 1080}), 1920, 1080, 320, 180, 0x08, true);
  bad = 0;
  for (int r = 0; r < 180; ++r)
    for (int c = 0; c < 320; ++c) bad += small.At(0, c, r) != want[size_t(r) * 320 + c];
  EXPECT_EQ(bad, 0);
}

TEST_F(YV12ResizerTest, BordersAroundATarget) {
  Make(1);
  const SVelmoraYUVVideo v = Record(640, 480);
  ASSERT_EQ(resizer->SetMediaType(Type(v)), 0);
  // All four edges are even, so the chroma target is exactly {50, 25, 270, 215} and no chroma
  // sample is half covered.
  SRect target{100, 50, 540, 430};
  ASSERT_EQ(resizer->SetDestRect(&target), 0);
  ASSERT_EQ(resizer->SetDestMediaType(Type(v)), 0);
  EXPECT_EQ(resizer->IsHollow(), 0);
  Picture src(v, 77);
  Picture out = Convert(src);
  // A flat 77 scales to 75 to 77 (the bilinear weights sum to 65535); borders 0 and 128.
  auto flat = [](int v) { return v >= 75 && v <= 77; };
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool in = x >= 100 && x < 540 && y >= 50 && y < 430;
      wrong += in ? !flat(out.At(0, x, y)) : out.At(0, x, y) != 0;
    }
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const bool in = x >= 50 && x < 270 && y >= 25 && y < 215;
        wrong += in ? !flat(out.At(p, x, y)) : out.At(p, x, y) != 128;
      }
  EXPECT_EQ(wrong, 0);
  // Each of these samples lies one step outside the target: left and top in luma, left in U,
  // bottom in V. They pin down the edges if the count above goes wrong.
  EXPECT_EQ(out.At(0, 99, 100), 0);
  EXPECT_EQ(out.At(0, 100, 49), 0);
  EXPECT_EQ(out.At(1, 49, 100), 128);
  EXPECT_EQ(out.At(2, 100, 215), 128);
}

TEST_F(YV12ResizerTest, ForcedSizeRectanglesAndRefusals) {
  Make(0);
  // The forced size is set before the source type, and the resizer then offers just that one size:
  // 352 × 288 × 3 / 2 = 152064 bytes.
  resizer->ForceResolution(SSize{352, 288});
  ASSERT_EQ(resizer->SetMediaType(Type(Record(720, 576))), 0);
  EXPECT_EQ(DestOf(resizer.get()).width, 352);
  EXPECT_EQ(resizer->GetDestBufferSize(), 152064);
  ASSERT_EQ(resizer->GetDestSupportedMediaTypes()->Count(), 1);

  SRect good{10, 10, 100, 100}, flat{50, 10, 50, 100}, outside{600, 500, 800, 600}, negative{-2, 0, 10, 10};
  // A valid rectangle goes in first so that the refusals after it can be shown to leave it in
  // place.
  ASSERT_EQ(resizer->SetSourceRect(&good), 0);
  EXPECT_EQ(resizer->SetSourceRect(&flat), -1);      // right = left
  EXPECT_EQ(resizer->SetSourceRect(&outside), -1);   // past the source frame
  EXPECT_EQ(resizer->SetSourceRect(&negative), -1);
  EXPECT_EQ(resizer->SetDestRect(&flat), -1);
  EXPECT_EQ(resizer->SetDestRect(&negative), -1);
  // The earlier rectangle stands: a 90 × 90 crop scaled to 352 × 288.
  Picture src = Random(Record(720, 576), 3);
  Picture out = Convert(src);
  // Point sampling puts output sample 0, 0 at position 0, so it is exactly the crop's top left
  // corner.
  EXPECT_EQ(out.At(0, 0, 0), src.At(0, 10, 10));
  // A target larger than the destination is clipped to it.
  SRect wide{0, 0, 1000, 1000};
  // Unlike a source rectangle past its frame, which is refused, an oversized target is accepted.
  // The conversion must then stay within the 352 × 288 buffer.
  ASSERT_EQ(resizer->SetDestRect(&wide), 0);
  Convert(src);

  // A single byte stands in for a frame, so each of these calls has to be refused before any
  // picture data is read or written.
  uint8_t byte = 0;
  EXPECT_EQ(resizer->ConvertFrame(nullptr, &byte), -1);
  EXPECT_EQ(resizer->ConvertFrame(&byte, nullptr), -1);
  // A null destination type fails and also drops the one in force: the size falls to 0 and
  // ConvertFrame refuses until a new type is set.
  EXPECT_EQ(resizer->SetDestMediaType(nullptr), -1);
  EXPECT_EQ(resizer->GetDestBufferSize(), 0);
  EXPECT_EQ(resizer->ConvertFrame(src.bytes.data(), &byte), -1);
  EXPECT_EQ(resizer->SetMediaType(nullptr), -1);
  EXPECT_EQ(resizer->GetDestSupportedMediaTypes()->Count(), 0);
  // Records whose planes do not fit their frame, or odd sizes, are refused.
  SVelmoraYUVVideo bad = Record(64, 48);
  // The U plane now starts where the buffer ends, so all of it would lie outside.
  bad.offsetU = bad.bufferSize;
  EXPECT_EQ(resizer->SetMediaType(Type(bad)), -1);
  bad = Record(64, 48);
  bad.width = 63;
  EXPECT_EQ(resizer->SetMediaType(Type(bad)), -1);
  bad = Record(64, 48);
  // A luma pitch of 32 cannot hold a row of 64 samples.
  bad.pitchY = 32;
  EXPECT_EQ(resizer->SetMediaType(Type(bad)), -1);
}

TEST_F(YV12ResizerTest, ModulesByIndexAndName) {
  struct Row {
    int index;
    const char* name;
    int mode;
  };
  const Row rows[] = {{13, "VelmoraVideoResizerYV12_YV12_Linear", 1},
                      {14, "VelmoraVideoResizerYV12_YV12_Cubic", 2},
                      {15, "VelmoraVideoResizerYV12_YV12_Nearest", 0}};
  for (const Row& r : rows) {
    VVelmoraSimpleVideoConverter c = g_pGlobal->GetModule<VVelmoraSimpleVideoConverter>(r.index);
    ASSERT_TRUE(c) << r.index;
    // Goes from the converter's object to its module interface, so the name and main interface are
    // read from the same instance the index returned.
    auto m = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(c.Object());
    ASSERT_TRUE(m);
    EXPECT_STREQ(m->GetModuleName(), r.name);
    EXPECT_EQ(m->GetMainInterfaceID(), unsigned(GID_IVelmoraSimpleVideoConverter));
    EXPECT_TRUE(VVelmoraSimpleVideoCropper::Query(c.Object()));
    EXPECT_TRUE(VVelmoraSimpleVideoConverterEx::Query(c.Object()));
    // The negative checks matter too: callers find out what a converter can do by querying, so an
    // interface must not answer when the class does not offer it.
    EXPECT_FALSE(VVelmoraSimpleVideoConverterRegion::Query(c.Object()));
    EXPECT_FALSE(VVelmoraSimpleVideoConverterUpdate::Query(c.Object()));
  }
  // Indexes are counted per interface: this is index 0 among the YUV resizers, separate from 13 to
  // 15 among the converters.
  VVelmoraSimpleVideoResizerYUV r = g_pGlobal->GetModule<VVelmoraSimpleVideoResizerYUV>(0);
  ASSERT_TRUE(r);
  auto m = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(r.Object());
  EXPECT_STREQ(m->GetModuleName(), "VelmoraVideoResizerYV12_YV12_Resizer");
  EXPECT_EQ(m->GetMainInterfaceID(), unsigned(GID_IVelmoraSimpleVideoResizerYUV));
  EXPECT_TRUE(g_pGlobal->GetModuleByName<VVelmoraSimpleVideoConverter>("VelmoraVideoResizerYV12_YV12_Linear"));
  EXPECT_TRUE(g_pGlobal->GetModuleByName<VVelmoraSimpleVideoConverter>("VelmoraVideoResizerYV12_YV12_Nearest"));
}

TEST(YV12ResizeKernels, SSE2RoutinesEqualTheirPlainTwins) {
  // In a build without these kernels there is nothing to compare, so the test is skipped and does
  // not count as a pass.
  if (!HaveSSE2Kernels()) GTEST_SKIP() << "built without SSE2";
  std::mt19937 rng(9);
  // Lanes: random taps, every phase, both kernels, extremes included.
  std::vector<uint8_t> r[4];
  for (auto& row : r) {
    row.resize(256);
    for (auto& b : row) b = uint8_t(rng());
    row[0] = 0, row[1] = 255;
  }
  // With taps 255, 0, 255, 0 and up set, k3 is -2040, and from tau = 17 the product -34680 no
  // longer fits 16 bits and wraps to 30856.
  r[0][2] = 255, r[1][2] = 0, r[2][2] = 255, r[3][2] = 0;  // wraps the 16-bit products
  for (int tau = 0; tau < 32; ++tau)
    for (bool up : {false, true}) {
      uint8_t a[256], b[256];
      CubicLanesPlain(r[0].data(), r[1].data(), r[2].data(), r[3].data(), 256, tau, up, a);
      CubicLanesSSE2(r[0].data(), r[1].data(), r[2].data(), r[3].data(), 256, tau, up, b);
      ASSERT_EQ(std::memcmp(a, b, 256), 0) << tau << " " << up;
      for (int j = 0; j < 256; ++j)
        ASSERT_EQ(a[j], CubicLane(r[0][size_t(j)], r[1][size_t(j)], r[2][size_t(j)], r[3][size_t(j)], tau, up)) << j;
    }
  // 2×2 reduction: odd widths (the scalar tail), other pitches, and in place.
  for (int w : {1, 15, 16, 17, 40, 63}) {
    // w is the output width. Source rows hold 2w samples plus 5 bytes of padding, which makes the
    // pitch odd and the rows unaligned.
    const int h = 7, pitch = 2 * w + 5;
    std::vector<uint8_t> src(size_t(pitch) * 2 * h);
    for (auto& b : src) b = uint8_t(rng());
    std::vector<uint8_t> a(size_t(w) * h), b(a.size());
    DownSample2x2(src.data(), pitch, w, h, a.data(), w);
    DownSample2x2SSE2(src.data(), pitch, w, h, b.data(), w);
    ASSERT_EQ(a, b) << w;
    std::vector<uint8_t> inPlace = src;
    // Reducing in place works because output row y starts at or before source row 2y, so writing
    // does not overtake samples still to be read. The output keeps the source pitch here, hence
    // the row by row comparison.
    DownSample2x2SSE2(inPlace.data(), pitch, w, h, inPlace.data(), pitch);
    for (int y = 0; y < h; ++y) ASSERT_EQ(std::memcmp(&inPlace[size_t(y) * pitch], &a[size_t(y) * w], size_t(w)), 0);
  }
  // Per-sample form against the polynomial.
  for (int o = 0; o < 256; o += 17)
    EXPECT_EQ(CubicSample(10, 200, 30, 250, o, true), CubicOne(10, 200, 30, 250, o, true));
}

// PSNR in dB of b against a.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += double(a[i] - b[i]) * (a[i] - b[i]);
  // Identical pictures have no error and would divide by zero, so they get a fixed 99. The 40 dB
  // asked for below means a mean squared error of about 6.5.
  return e == 0 ? 99 : 10 * std::log10(255.0 * 255 * n / e);
}

TEST_F(YV12ResizerTest, AgreesWithSwscaleOnNaturalPictures) {
  const int sw = 640, sh = 480;
  const std::string raw = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i testsrc2=size=640x480:rate=25 -vf gblur=sigma=1.5 -frames:v 1 -f rawvideo "
      "-pix_fmt yuv420p -",
      {});
  // Checks the size before anything is copied: a failed or cut short command would otherwise be
  // read past its end.
  ASSERT_EQ(raw.size(), size_t(sw) * sh * 3 / 2);
  const SVelmoraYUVVideo v = Record(sw, sh);
  Picture src(v, 0);
  // The raw picture is packed, while the record has pitches of its own, so it is copied row by
  // row.
  for (int y = 0; y < sh; ++y) std::memcpy(&src.At(0, 0, y), &raw[size_t(y) * sw], sw);
  for (int y = 0; y < sh / 2; ++y) {
    // Raw yuv420p stores Y, then U, then V, so U starts at 307200 and V at 307200 × 5 / 4 =
    // 384000. The accessor puts each in its place whatever the record's plane order.
    std::memcpy(&src.At(1, 0, y), &raw[size_t(sw) * sh + size_t(y) * (sw / 2)], sw / 2);
    std::memcpy(&src.At(2, 0, y), &raw[size_t(sw) * sh * 5 / 4 + size_t(y) * (sw / 2)], sw / 2);
  }
  struct Row {
    int mode;
    unsigned features;
    int flags;
    int dw, dh;
  };
  // (The 8-bit bilinear steps drift by up to L × 256 mod N / 256 pixels across a row, so
  // it is compared at an exact ratio.)
  const Row rows[] = {{1, 0x08, SWS_BILINEAR, 480, 360}, {1, 0x08, SWS_BILINEAR, 960, 720},
                      {2, 0x08, SWS_BICUBIC, 480, 360},  {2, 0x08, SWS_BICUBIC, 960, 720},
                      {2, 0x00, SWS_BILINEAR, 480, 360}, {2, 0x01, SWS_BILINEAR, 1280, 960}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + " " + std::to_string(r.features) + " " + std::to_string(r.dw));
    Make(r.mode, r.features);
    ASSERT_EQ(resizer->SetMediaType(Type(v)), 0);
    ASSERT_EQ(resizer->SetDestMediaType(Type(Record(r.dw, r.dh))), 0);
    Picture out = Convert(src);
    std::vector<uint8_t> y(size_t(r.dw) * r.dh);
    // Only luma is compared, passed to swscale as a plain grey picture.
    SwsContext* sws = sws_getContext(sw, sh, AV_PIX_FMT_GRAY8, r.dw, r.dh, AV_PIX_FMT_GRAY8, r.flags | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    ASSERT_TRUE(sws);
    const uint8_t* in[1] = {src.Plane(0)};
    const int inStride[1] = {src.Pitch(0)};
    uint8_t* o[1] = {y.data()};
    const int oStride[1] = {r.dw};
    sws_scale(sws, in, inStride, 0, sh, o, oStride);
    sws_freeContext(sws);
    std::vector<uint8_t> ours(y.size());
    // Strips the row padding so both buffers are packed and can be compared sample by sample.
    for (int row = 0; row < r.dh; ++row) std::memcpy(&ours[size_t(row) * r.dw], &out.At(0, 0, row), size_t(r.dw));
    EXPECT_GE(Psnr(y.data(), ours.data(), y.size()), 40.0);
  }
}

TEST_F(YV12ResizerTest, RandomSizesRectanglesAndPitchesStayInside) {
  std::mt19937 rng(21);
  // Both ends are included. The range must not be empty, or the modulus would be zero or wrap.
  auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
  for (int i = 0; i < 150; ++i) {
    const int mode = i % 3;
    const unsigned features = std::vector<unsigned>{0, 1, 8}[size_t(pick(0, 2))];
    Make(mode, features);
    const SVelmoraYUVVideo sv = Padded(2 * pick(1, 60), 2 * pick(1, 50), pick(0, 9), pick(0, 9));
    const SVelmoraYUVVideo dv = Padded(2 * pick(1, 80), 2 * pick(1, 60), pick(0, 9), pick(0, 9));
    ASSERT_EQ(resizer->SetMediaType(Type(sv)), 0);
    const int sw = sv.width, sh = sv.height, dw = dv.width, dh = dv.height;
    // Edges may be odd, and a rectangle may be a single sample wide or high. Right and bottom are
    // drawn after left and top, so the rectangle is never empty.
    SRect crop{pick(0, sw - 1), pick(0, sh - 1), 0, 0};
    crop.right = pick(crop.left + 1, sw);
    crop.bottom = pick(crop.top + 1, sh);
    SRect target{pick(0, dw - 1), pick(0, dh - 1), 0, 0};
    target.right = pick(target.left + 1, dw + 10);  // sometimes past the frame: clipped
    target.bottom = pick(target.top + 1, dh + 10);
    ASSERT_EQ(resizer->SetSourceRect(&crop), 0);
    ASSERT_EQ(resizer->SetDestRect(&target), 0);
    ASSERT_EQ(resizer->SetDestMediaType(Type(dv)), 0);
    Picture src = Random(sv, uint32_t(i));
    Picture out(dv, 0xEE);
    // The picture itself is not compared. The case passes if the call succeeds and ASan sees no
    // access outside the two exactly sized buffers.
    ASSERT_EQ(resizer->ConvertFrame(src.bytes.data(), out.bytes.data()), 0);
    // A smaller source afterwards: the old rectangles are held to the new frame.
    ASSERT_EQ(resizer->SetMediaType(Type(Padded(4, 2, 0, 0))), 0);
    ASSERT_EQ(resizer->SetDestRect(&target), 0);
    ASSERT_EQ(resizer->SetDestMediaType(Type(dv)), 0);
    Picture tiny = Random(Padded(4, 2, 0, 0), 1);
    // The return value is left unchecked on purpose of scope: the old crop may lie wholly outside
    // a 4 × 2 frame, and what counts is that the 16-byte source is not overrun.
    resizer->ConvertFrame(tiny.bytes.data(), out.bytes.data());
  }
}

}  // namespace
}  // namespace velmora::test
