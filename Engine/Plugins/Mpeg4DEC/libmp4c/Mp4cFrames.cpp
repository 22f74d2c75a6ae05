/*
 * Lays frame records over flat buffers and fills, copies or repairs the pixels they describe.
 * mp4c_SetupFrame fixes strides and origins from the macroblock grid, and the other functions find
 * their pixels through that record. A null lumaPlane marks a record without a buffer, which
 * padding, whole-picture copies and concealment test before touching pixels. Concealment also
 * writes macroblock records into the context, so pixels and motion data stay in step for later
 * B-VOPs.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cFrames.h"

#include <cstring>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionComp.h"

namespace {

// Middle of the 8-bit range; in the chroma planes this value means no colour, so one constant
// serves all three planes.
constexpr uint8_t kGrey = 128;

struct SPlane {
  uint8_t* origin;
  int stride;
  int width;   // the grid's width of the plane (whole macroblocks)
  int height;
  int edge;
};

SPlane Plane(const _mp4c_Frame* f, int index) {
  switch (index) {
    case 0:
      return {f->lumaOrigin, f->lumaStride, 16 * f->mbWidth, 16 * f->mbHeight, kMp4cLumaEdge};
    case 1:
      return {f->cbOrigin, f->cbStride, 8 * f->mbWidth, 8 * f->mbHeight, kMp4cChromaEdge};
    default:
      return {f->crOrigin, f->crStride, 8 * f->mbWidth, 8 * f->mbHeight, kMp4cChromaEdge};
  }
}

// Sides come first, then whole rows: the row copies take the finished left and right edges along,
// which fills the corners. For a visible width of 350 in a 352-pixel luma plane with edge 16,
// right is 18: two hidden columns plus the edge.
void PadPlane(const SPlane& p, int w, int h) {
  if (w > p.width) w = p.width;
  if (h > p.height) h = p.height;
  if (w < 1 || h < 1) return;
  const int right = p.width + p.edge - w;  // from column w to the plane's end
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p.origin + ptrdiff_t(y) * p.stride;
    std::memset(row - p.edge, row[0], size_t(p.edge));
    std::memset(row + w, row[w - 1], size_t(right));
  }
  const size_t rowBytes = size_t(p.width + 2 * p.edge);
  const uint8_t* first = p.origin - p.edge;
  const uint8_t* last = first + ptrdiff_t(h - 1) * p.stride;
  for (int y = 1; y <= p.edge; ++y)
    std::memcpy(p.origin - p.edge - ptrdiff_t(y) * p.stride, first, rowBytes);
  // Starts at the visible height, not the grid height, so decoded rows below the visible picture
  // are overwritten too.
  for (int y = h; y < p.height + p.edge; ++y)
    std::memcpy(p.origin - p.edge + ptrdiff_t(y) * p.stride, last, rowBytes);
}

void FillMacroblock(_mp4c_Frame* f, int mbx, int mby, uint8_t value) {
  uint8_t* y = f->lumaOrigin + ptrdiff_t(16 * mby) * f->lumaStride + 16 * mbx;
  for (int i = 0; i < 16; ++i) std::memset(y + ptrdiff_t(i) * f->lumaStride, value, 16);
  uint8_t* cb = f->cbOrigin + ptrdiff_t(8 * mby) * f->cbStride + 8 * mbx;
  uint8_t* cr = f->crOrigin + ptrdiff_t(8 * mby) * f->crStride + 8 * mbx;
  for (int i = 0; i < 8; ++i) {
    std::memset(cb + ptrdiff_t(i) * f->cbStride, value, 8);
    std::memset(cr + ptrdiff_t(i) * f->crStride, value, 8);
  }
}

}  // namespace

// A 22 x 18 grid gives 384 x 320 = 122,880 luma bytes and twice 192 x 160 = 30,720 chroma bytes,
// 184,320 in all. The plane offsets in mp4c_SetupFrame must add up to the same total.
size_t mp4c_FrameBufferSize(int mbWidth, int mbHeight) {
  if (mbWidth < 1 || mbHeight < 1) return 0;
  const size_t luma = size_t(16 * mbWidth + 32) * size_t(16 * mbHeight + 32);
  const size_t chroma = size_t(8 * mbWidth + 16) * size_t(8 * mbHeight + 16);
  return luma + 2 * chroma;
}

void mp4c_SetupFrame(_mp4c_Frame* f, uint8_t* buffer, int mbWidth, int mbHeight) {
  *f = _mp4c_Frame{};
  f->mbWidth = mbWidth;
  f->mbHeight = mbHeight;
  f->lumaStride = 16 * mbWidth + 32;
  f->cbStride = f->crStride = 8 * mbWidth + 16;
  // Grid and strides are already set at this point, but the plane pointers stay null, which is how
  // later calls recognise a missing reference.
  if (!buffer || mbWidth < 1 || mbHeight < 1) return;
  f->lumaPlane = buffer;
  f->cbPlane = buffer + size_t(f->lumaStride) * size_t(16 * mbHeight + 32);
  f->crPlane = f->cbPlane + size_t(f->cbStride) * size_t(8 * mbHeight + 16);
  f->lumaOrigin = f->lumaPlane + ptrdiff_t(kMp4cLumaEdge) * f->lumaStride + kMp4cLumaEdge;
  f->cbOrigin = f->cbPlane + ptrdiff_t(kMp4cChromaEdge) * f->cbStride + kMp4cChromaEdge;
  f->crOrigin = f->crPlane + ptrdiff_t(kMp4cChromaEdge) * f->crStride + kMp4cChromaEdge;
}

void mp4c_PadFrame(_mp4c_Frame* f, int width, int height) {
  if (!f->lumaPlane) return;
  PadPlane(Plane(f, 0), width, height);
  PadPlane(Plane(f, 1), width / 2, height / 2);
  PadPlane(Plane(f, 2), width / 2, height / 2);
}

void mp4c_CopyFrame(const _mp4c_Frame* src, _mp4c_Frame* dst) {
  if (!src->lumaPlane || !dst->lumaPlane || src->lumaPlane == dst->lumaPlane) return;
  if (src->mbWidth != dst->mbWidth || src->mbHeight != dst->mbHeight) return;
  // One copy covers all three planes because they lie back to back from lumaPlane, and equal grids
  // mean equal offsets. Picture type and time are not copied.
  std::memcpy(dst->lumaPlane, src->lumaPlane, mp4c_FrameBufferSize(src->mbWidth, src->mbHeight));
}

// Checks nothing itself: both records need planes and (mbx, mby) must lie inside both grids.
void mp4c_CopyMacroblock(const _mp4c_Frame* src, _mp4c_Frame* dst, int mbx, int mby) {
  mp4c_Copy16x16Aligned(src->lumaOrigin + ptrdiff_t(16 * mby) * src->lumaStride + 16 * mbx,
                        dst->lumaOrigin + ptrdiff_t(16 * mby) * dst->lumaStride + 16 * mbx, src->lumaStride,
                        dst->lumaStride);
  mp4c_Copy8x8Aligned(src->cbOrigin + ptrdiff_t(8 * mby) * src->cbStride + 8 * mbx,
                      dst->cbOrigin + ptrdiff_t(8 * mby) * dst->cbStride + 8 * mbx, src->cbStride, dst->cbStride);
  mp4c_Copy8x8Aligned(src->crOrigin + ptrdiff_t(8 * mby) * src->crStride + 8 * mbx,
                      dst->crOrigin + ptrdiff_t(8 * mby) * dst->crStride + 8 * mbx, src->crStride, dst->crStride);
}

void mp4c_ConcealMacroblocks(_mp4c_Info* ctx, int first, int count) {
  _mp4c_Frame* cur = &ctx->cur;
  const _mp4c_Frame* ref = &ctx->fwd;
  if (!cur->lumaPlane) return;
  const int total = cur->mbWidth * cur->mbHeight;
  // A start before the picture shortens the run: first -3 with count 5 becomes first 0 with count
  // 2. A start past the end makes count zero or negative below, and the loop does not run.
  if (first < 0) {
    count += first;
    first = 0;
  }
  if (count > total - first) count = total - first;
  const bool copy = ref->lumaPlane && ref->lumaPlane != cur->lumaPlane && ref->mbWidth == cur->mbWidth &&
                    ref->mbHeight == cur->mbHeight;
  for (int mb = first; mb < first + count; ++mb) {
    // Raster position to column and row: in a grid 22 wide, macroblock 45 is column 1 of row 2.
    const int mbx = mb % cur->mbWidth, mby = mb / cur->mbWidth;
    if (copy)
      mp4c_CopyMacroblock(ref, cur, mbx, mby);
    else
      FillMacroblock(cur, mbx, mby, kGrey);
    // A concealed macroblock of a reference reads to a later B-VOP as a skipped one.
    if (ctx->mbRecords && ctx->vopCodingType != kMp4cPictureB && mb < ctx->storeMbWidth * ctx->storeMbHeight)
      ctx->mbRecords[mb] = mp4c_MbRecord{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, kMp4cMbInter, 1};
  }
}
