// The pixel-row primitives: every loop that touches bitmap pixels in the canvas and the
// glyph cache is one call of one of these on one row (or one column, for the operations
// with a step). Callers do all clipping and addressing; a primitive trusts its pointers
// and counts. Source and destination rows of the copying operations do not overlap in
// part.
//
// Blends are integer: BaseMix32 (a, b, w) is (b * w + a * (256 - w)) >> 8 per channel,
// exact at 0 and 255 (Engine/Common/VelmoraPixels.h). "print" is BasePrint32 when the
// composition flag is set (a platform on-screen-display accelerator exists) and
// BasePrint32Mix otherwise. L = (blue + 2 * green + red) >> 2 is a pixel's brightness.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/IVelmoraDIB.h"

// A fixed-point walker with `Fraction` fraction bits, built from a start point, an end
// point and a count n: the steps are (end - start) * 2^Fraction / n, 0 when n is 0.
template <int Fraction>
struct SJumpPoint {
  int32_t x = 0;
  int32_t dx = 0;
  int32_t y = 0;
  int32_t dy = 0;

  SJumpPoint() = default;
  SJumpPoint(SPoint from, SPoint to, int n) {
    constexpr int64_t kOne = int64_t(1) << Fraction;
    x = int32_t(int64_t(from.x) * kOne);
    y = int32_t(int64_t(from.y) * kOne);
    dx = n == 0 ? 0 : int32_t(int64_t(to.x - from.x) * kOne / n);
    dy = n == 0 ? 0 : int32_t(int64_t(to.y - from.y) * kOne / n);
  }
};

class IVelmoraLineUtils : public CInherits0 {
 public:
  // dst[i] = the four pixels rowA[2i], rowA[2i+1], rowB[2i], rowB[2i+1] averaged (>> 2).
  virtual void DownScale(SRGBColor* dst, const SRGBColor* rowA, const SRGBColor* rowB, int n) = 0;
  // Coverage bytes of the platform bitmap's area (0, 0, size) into dst, rows dstStep
  // apart, by its native format. The lock's negative result, else 0.
  virtual int ImportRect(uint8_t* dst, int dstStep, SSize size, IVelmoraDDB* ddb) = 0;
  // Paints coverage read from raw platform pixels (format) into the bitmap at `at`:
  // ground alpha 255 paints the whole cell, 1..254 mixes twice by coverage, 0 mixes fore
  // in by coverage (with the composition flag along a square-root curve).
  virtual void ExportRect(const uint8_t* src, int srcStep, SSize size, IVelmoraDIB* dib, SPoint at, SRGBColor fore,
                          SRGBColor ground, EDDBFormat format) = 0;
  // ExportRect straight from the locked area of a platform bitmap. The lock's negative
  // result, else 0.
  virtual int ExportRectDirect(IVelmoraDIB* dib, SPoint at, IVelmoraDDB* ddb, SRect area, SRGBColor fore,
                               SRGBColor ground) = 0;
  // Tints by brightness between dark and light (alpha kept).
  virtual void ChangeHue32(SRGBColor* row, const SRGB16Color& dark, const SRGB16Color& light, int n, int base,
                           int factor) = 0;
  virtual void FillLine32(SRGBColor* row, SRGBColor c, int n) = 0;
  // row[i] = BaseMix32(row[i], c, c.alpha).
  virtual void FillLine32Alpha(SRGBColor* row, SRGBColor c, int n) = 0;
  virtual void DoubleCopyLine32(SRGBColor* dstA, SRGBColor* dstB, const SRGBColor* src, int n) = 0;
  virtual void CopyLine32(SRGBColor* dst, const SRGBColor* src, int n) = 0;
  // dst[i * step] = src[i] (step in pixels: writes a column).
  virtual void CopyLine32Pitch(SRGBColor* dst, const SRGBColor* src, int n, int step) = 0;
  // dst[i] = BaseMix32(back[i], src[i], src[i].alpha).
  virtual void MergeLine32(SRGBColor* dst, const SRGBColor* src, const SRGBColor* back, int n) = 0;
  // MergeLine32, and copy[i] = src[i].
  virtual void DoubleMergeLine32(SRGBColor* dst, SRGBColor* copy, const SRGBColor* src, const SRGBColor* back,
                                 int n) = 0;
  // dst[i] = BasePrint32(dst[i], src[i]) with the composition flag, else
  // BaseMix32(dst[i], src[i], src[i].alpha).
  virtual void CopyLine32Alpha(SRGBColor* dst, const SRGBColor* src, int n) = 0;
  // dst[i] = src[i] with alpha (level * src.alpha) >> 8.
  virtual void CopyLine32AlphaSimple(SRGBColor* dst, const SRGBColor* src, int n, int level) = 0;
  virtual void CopyLine32AlphaSimplePitch(SRGBColor* dst, const SRGBColor* src, int n, int level, int step) = 0;
  // dst[i] = src[(i * step) >> 16] (step 16.16).
  virtual void ResizeLine32Nearest(SRGBColor* dst, const SRGBColor* src, int n, int step) = 0;
  // Linear interpolation along the row; the last pixel is the source pixel its position
  // names, so the row never reads beyond it.
  virtual void ResizeLine32Linear(SRGBColor* dst, const SRGBColor* src, int n, int step) = 0;
  // ResizeLine32Linear printed over dst.
  virtual void ResizeLine32LinearAlpha(SRGBColor* dst, const SRGBColor* src, int n, int step) = 0;
  // Bilinear interpolation between the upper row A and the lower row B at the vertical
  // fraction yFraction & 0xFFFF; the last pixel interpolates only vertically.
  virtual void ResizeLine32Bilinear(SRGBColor* dst, const SRGBColor* rowA, const SRGBColor* rowB, int n, int step,
                                    int yFraction) = 0;
  // s = src[(i * step) >> 16]; dst[i] = BaseMix32(dst[i], s, s.alpha), whatever the flag.
  virtual void ResizeLine32NearestAlpha(SRGBColor* dst, const SRGBColor* src, int n, int step) = 0;
  virtual void ResizeLine32BilinearAlpha(SRGBColor* dst, const SRGBColor* rowA, const SRGBColor* rowB, int n,
                                         int step, int yFraction) = 0;
  // A ramp from `from` at start towards `to` at end over start .. end - 1, written only
  // inside clipStart .. clipEnd - 1; step is 65536 / (end - start).
  virtual void DrawGradient(SRGBColor* row, int start, int clipStart, int end, int clipEnd, SRGBColor from,
                            SRGBColor to, int step) = 0;
  // The same ramp mixed in by its own alpha.
  virtual void DrawGradientAlpha(SRGBColor* row, int start, int clipStart, int end, int clipEnd, SRGBColor from,
                                 SRGBColor to, int step) = 0;
  // alpha = clamp(base + ((factor * L) >> 8), 0, 255).
  virtual void AlphaBrightness(SRGBColor* row, int base, int factor, int n) = 0;
  // alpha = 0 where blue, green and red equal the key's, else 255.
  virtual void AlphaMask(SRGBColor* row, SRGBColor key, int n) = 0;
  // Pixels equal to `from` in all 32 bits become `to`.
  virtual void ReplaceColor(SRGBColor* row, SRGBColor from, SRGBColor to, int n) = 0;
  // alpha = clamp(value, 0, 255).
  virtual void AlphaSolid(SRGBColor* row, int value, int n) = 0;
  // AlphaBlurH along a column whose pixels lie `step` bytes apart.
  virtual void AlphaBlurV(SRGBColor* column, int step, int radius, int* ring, int n) = 0;
  // Raises alpha to a box average of half-width 2^radius (ring: room for 2^(radius + 1)
  // integers); rows shorter than the box are left alone.
  virtual void AlphaBlurH(SRGBColor* row, int radius, int* ring, int n) = 0;
  virtual void AlphaOutlineV(SRGBColor* column, int step, int radius, int* ring, int n) = 0;
  // alpha = 255 where any alpha within `radius` pixels is non-zero, else 0 (ring: room for
  // 2 * radius + 1 integers); rows shorter than the window are left alone.
  virtual void AlphaOutlineH(SRGBColor* row, int radius, int* ring, int n) = 0;
  // alpha = min(255, (factor * alpha) >> 8).
  virtual void AlphaMul(SRGBColor* row, int factor, int n) = 0;
  // Premultiplies blue, green and red by alpha (>> 8).
  virtual void PrepareAlpha(SRGBColor* dst, const SRGBColor* src, int n) = 0;
  // dst[i] = src[i] with alpha 255.
  virtual void RemoveAlpha(SRGBColor* dst, const SRGBColor* src, int n) = 0;
  // dst[i] = BaseMix32(b[i], a[i], 255 - level).
  virtual void MergeAlphaPlain(SRGBColor* dst, const SRGBColor* a, const SRGBColor* b, int n, int level) = 0;
  // dst = texture[pitch * (y / 1024) + x / 1024] along the walk; backwards fills dst from
  // its end with the same sequence of positions.
  virtual void DrawTexture(SRGBColor* dst, int n, SJumpPoint<10> walk, const SRGBColor* texture, int texturePitch,
                           bool backwards) = 0;
};
typedef Var<IVelmoraLineUtils, CVIDTemplate<GID_IVelmoraLineUtils>> VVelmoraLineUtils;
