/*
 * Turns motion vector codes into the source positions that block copies read from. mp4c_PredictMV
 * forms a predictor from vectors already in ctx->mbRecords, and mp4c_DecodeMV or
 * mp4c_msmpeg4_DecodeMV adds the coded difference to it in place. mp4c_MotionFor then clamps the
 * result and derives the chroma vector, and mp4c_PredictBlock splits each vector into a
 * whole-pixel offset and a filter index. Vectors count half pels throughout.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionVectors.h"

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"

namespace {

int DecodeComponent(mp4c_BitStream& bs, int fcode, int* out) {
  int v = Mp4cTables().mvd.Decode(bs);
  if (v < 0) return kMp4cBadPicture;
  int code = v - kMp4cMvdOffset;
  // A zero code carries no extra bits, so reading them would lose the stream position. Otherwise
  // fcode - 1 bits refine the step: fcode 3, code -3 and extra bits 1 give (2 << 2) + 1 + 1 = 10,
  // so -10.
  if (fcode > 1 && code != 0) {
    const int shift = fcode - 1;
    int magnitude = (((code < 0 ? -code : code) - 1) << shift) + int(bs.GetBits(shift)) + 1;
    code = code < 0 ? -magnitude : magnitude;
  }
  *out = code;
  return kMp4cOk;
}

int Median(int a, int b, int c) {
  if (a > b) {
    int t = a;
    a = b;
    b = t;
  }
  // a <= b
  return c <= a ? a : c >= b ? b : c;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A vector component clamped so that a block at pixel position pos reads from within
// [lo, hi] (pixels), counted in half pels.
int ClampComponent(int v, int pos, int lo, int hi) { return Clamp(2 * pos + v, 2 * lo, 2 * hi) - 2 * pos; }

// The standard's rounding of a four-vector chroma sum.
int ChromaFromSum(int s) {
  static const int kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
  // The sum is rounded by magnitude so that opposite vectors mirror each other: s = -21 gives 2 *
  // 1 + kRound[5] = 3, so -3.
  const int a = s < 0 ? -s : s;
  const int c = 2 * (a >> 4) + kRound[a & 15];
  return s < 0 ? -c : c;
}

// Candidate of a neighbouring macroblock: (dx, dy) from the current one, and its block.
struct SCandidate {
  int dx, dy, block;
};
// By block: left, above, above-right (dx, dy = 0 means the current macroblock).
const SCandidate kCandidates[4][3] = {
    {{-1, 0, 1}, {0, -1, 2}, {1, -1, 2}},
    {{0, 0, 0}, {0, -1, 3}, {1, -1, 2}},
    {{-1, 0, 3}, {0, 0, 0}, {0, 0, 1}},
    {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}},
};

}  // namespace

int mp4c_WrapVector(int v, int fcode) {
  // For fcode 1 the range is -32 to 31, and 40 becomes -24. Only one wrap is made, so v may lie at
  // most one full range outside.
  const int r = 16 << fcode;
  if (v < -r) v += 2 * r;
  else if (v >= r) v -= 2 * r;
  return v;
}

int mp4c_DecodeMVD(_mp4c_Info* ctx, int* x, int* y, int fcode) {
  if (DecodeComponent(ctx->bs, fcode, x) < 0) return kMp4cBadPicture;
  return DecodeComponent(ctx->bs, fcode, y);
}

int mp4c_DecodeMV(_mp4c_Info* ctx, int16_t v[2], int fcode) {
  int dx, dy;
  // v holds the predictor on entry. Both differences are read before it changes, so a failed code
  // leaves it intact.
  if (mp4c_DecodeMVD(ctx, &dx, &dy, fcode) < 0) return kMp4cBadPicture;
  v[0] = int16_t(mp4c_WrapVector(v[0] + dx, fcode));
  v[1] = int16_t(mp4c_WrapVector(v[1] + dy, fcode));
  return kMp4cOk;
}

void mp4c_PredictMV(const _mp4c_Info* ctx, int mb, int block, int packetStart, int16_t out[2]) {
  const int w = ctx->storeMbWidth, h = ctx->storeMbHeight;
  const int mbx = mb % w, mby = mb / w;
  const int16_t* found[3];
  int count = 0;
  const int16_t* vectors[3];
  for (int i = 0; i < 3; ++i) {
    const SCandidate& c = kCandidates[block][i];
    const int x = mbx + c.dx, y = mby + c.dy;
    vectors[i] = nullptr;
    if (x < 0 || x >= w || y < 0 || y >= h) continue;
    const int m = y * w + x;
    // Vectors from before the packet do not count. For blocks 1 to 3 the macroblock's own record
    // is read as well, so its earlier vectors must be stored before the next block is predicted.
    if (m < packetStart || m > mb) continue;
    vectors[i] = ctx->mbRecords[m].mv[c.block];
    found[count++] = vectors[i];
  }
  if (count == 0) {
    out[0] = out[1] = 0;
  } else if (count == 1) {
    out[0] = found[0][0];
    out[1] = found[0][1];
  } else {
    // With two candidates the missing one counts as zero: nothing on the left, 4 above and 10
    // above-right give 4. A lone candidate is taken unchanged instead, as a median with two zeros
    // would always be zero.
    for (int k = 0; k < 2; ++k)
      out[k] = int16_t(Median(vectors[0] ? vectors[0][k] : 0, vectors[1] ? vectors[1][k] : 0,
                              vectors[2] ? vectors[2][k] : 0));
  }
}

int mp4c_msmpeg4_DecodeMV(_mp4c_Info* ctx, int16_t v[2]) {
  mp4c_BitStream& bs = ctx->bs;
  int code = Mp4cTables().msMv[ctx->msMvTable & 1].Decode(bs);
  if (code < 0) return kMp4cBadPicture;
  int dx, dy;
  if (code == kMp4cVlcEscape) {
    dx = int(bs.GetBits(6));
    dy = int(bs.GetBits(6));
  } else {
    dx = code & 63;
    dy = (code >> 6) & 63;
  }
  int d[2] = {dx - 32, dy - 32};
  for (int k = 0; k < 2; ++k) {
    int c = v[k] + d[k];
    // Differences span -32 to 31, so one wrap by 64 brings any predictor within -63 to 63 back
    // into range: 50 + 20 = 70 becomes 6. The test below rejects what is still outside.
    if (c < -63) c += 64;
    else if (c >= 64) c -= 64;
    if (c < -63 || c > 63) return kMp4cBadPicture;
    v[k] = int16_t(c);
  }
  return kMp4cOk;
}

void mp4c_MotionFor(const _mp4c_Info* ctx, int mbx, int mby, const int16_t mv[4][2], bool four, SMp4cMotion* out) {
  const int w = ctx->width, h = ctx->height;
  const int px = 16 * mbx, py = 16 * mby;
  if (!four) {
    const int vx = ClampComponent(mv[0][0], px, -16, w), vy = ClampComponent(mv[0][1], py, -16, h);
    for (int b = 0; b < 4; ++b) {
      out->luma[b][0] = int16_t(vx);
      out->luma[b][1] = int16_t(vy);
    }
    // Keeping the low bit turns quarter positions into half ones: 5 gives 2 | 1 = 3, while 4 gives
    // 2.
    out->chroma[0] = int16_t((vx >> 1) | (vx & 1));
    out->chroma[1] = int16_t((vy >> 1) | (vy & 1));
  } else {
    int sx = 0, sy = 0;
    for (int b = 0; b < 4; ++b) {
      // The chroma sum uses the vectors as decoded, before the luma clamp, unlike the one-vector
      // case above.
      sx += mv[b][0];
      sy += mv[b][1];
      out->luma[b][0] = int16_t(ClampComponent(mv[b][0], px + 8 * (b & 1), -16, w + 8));
      out->luma[b][1] = int16_t(ClampComponent(mv[b][1], py + 8 * (b >> 1), -16, h + 8));
    }
    out->chroma[0] = int16_t(ChromaFromSum(sx));
    out->chroma[1] = int16_t(ChromaFromSum(sy));
  }
  out->chroma[0] = int16_t(ClampComponent(out->chroma[0], 8 * mbx, -8, w / 2));
  out->chroma[1] = int16_t(ClampComponent(out->chroma[1], 8 * mby, -8, h / 2));
}

uint8_t* mp4c_BlockPointer(const _mp4c_Frame* f, int mbx, int mby, int b, int* stride) {
  if (b < 4) {
    *stride = f->lumaStride;
    return f->lumaOrigin + ptrdiff_t(16 * mby + 8 * (b >> 1)) * f->lumaStride + 16 * mbx + 8 * (b & 1);
  }
  if (b == 4) {
    *stride = f->cbStride;
    return f->cbOrigin + ptrdiff_t(8 * mby) * f->cbStride + 8 * mbx;
  }
  *stride = f->crStride;
  return f->crOrigin + ptrdiff_t(8 * mby) * f->crStride + 8 * mbx;
}

void mp4c_PredictBlock(const _mp4c_Info* ctx, const _mp4c_Frame* ref, const SMp4cMotion& m, int mbx, int mby,
                       int b, const mp4c_CopyFn* copy, bool average, uint8_t* dst, int dstStride) {
  const int16_t* v = b < 4 ? m.luma[b] : m.chroma;
  int stride;
  const uint8_t* at = mp4c_BlockPointer(ref, mbx, mby, b, &stride);
  // The arithmetic shift rounds down and the low bit adds the half back: -3 reads from pixel -2
  // plus a half, which is -1.5.
  const uint8_t* src = at + ptrdiff_t(v[1] >> 1) * stride + (v[0] >> 1);
  // The index covers only 0 to 3, so copy must already point at the four entries of the wanted
  // rounding type. When averaging, copy and dstStride are ignored and dst must have a stride of 8.
  const int index = ((v[1] & 1) << 1) | (v[0] & 1);
  if (average)
    ctx->mc->add8x8[index](src, dst, stride);
  else
    copy[index](src, dst, stride, dstStride);
}
