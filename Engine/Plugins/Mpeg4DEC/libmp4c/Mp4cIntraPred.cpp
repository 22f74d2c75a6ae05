/*
 * Two rows of block entries, addressed by the parity of mby, hold what later blocks predict from.
 * For each block a caller finds the entries with mp4c_IntraNeighbours, may add a neighbour's
 * levels with mp4c_PredictAc, and files its own result with mp4c_StoreIntraEntry. A row is reused
 * two macroblock rows later, so each macroblock must be stored or marked inter before its right
 * and lower neighbours are decoded; otherwise they would read entries left from two rows up.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIntraPred.h"

#include <cstring>

// clang-format off
const uint8_t kMp4cLumaDcScaler[32] = {
   8,  8,  8,  8,  8, 10, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23,
  24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 36, 38, 40, 42, 44, 46,
};
const uint8_t kMp4cChromaDcScaler[32] = {
   8,  8,  8,  8,  8,  9,  9, 10, 10, 11, 11, 12, 12, 13, 13, 14,
  14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 20, 21, 22, 23, 24, 25,
};
// clang-format on

namespace {

// r[k] = floor(2^18 / k) + 1; r[0] = r[1].
struct SReciprocals {
  int r[47];
  constexpr SReciprocals() : r() {
    for (int k = 1; k < 47; ++k) r[k] = (1 << 18) / k + 1;
    r[0] = r[1];
  }
};
constexpr SReciprocals kReciprocals;

constexpr int16_t ClampLevel(int v) { return int16_t(v < -2048 ? -2048 : v > 2047 ? 2047 : v); }

// a x qa / q rounded half away from zero.
int Rescale(int a, int qa, int q) {
  // Division truncates toward zero, so the half is added with the product's sign: a = -5, qa = 6,
  // q = 4 gives (-30 - 2) / 4 = -8.
  if (qa == q || !a) return a;
  const int p = a * qa;
  return p > 0 ? (p + (q >> 1)) / q : (p - (q >> 1)) / q;
}

mp4c_IntraPredMb* Row(_mp4c_Info* ctx, int mby) {
  return ctx->intraPred + size_t(mby & 1) * size_t(ctx->storeMbWidth + 1);
}

void MarkRow(mp4c_IntraPredMb* row, int from, int to) {
  for (int i = from; i < to; ++i)
    for (mp4c_IntraPredEntry& e : row[i].block) e.available = 0;
}

}  // namespace

int mp4c_DivideByScaler(int x, int k) {
  if (k < 0 || k > 46) k = 1;
  // The + 1 in each reciprocal pushes exact halves away from zero: with k = 8, 100 gives 13 and
  // -100 gives -13. The product needs 64 bits, since for k = 1 it passes 32 bits from x = 8192.
  return int((int64_t(x) * kReciprocals.r[k] + (1 << 17)) >> 18);
}

SMp4cIntraNeighbours mp4c_IntraNeighbours(_mp4c_Info* ctx, int mbx, int mby, int block) {
  // Slot s = mbx + 1; slot 0 stands left of the picture.
  mp4c_IntraPredMb* cur = Row(ctx, mby) + mbx + 1;
  mp4c_IntraPredMb* above = Row(ctx, mby + 1) + mbx + 1;  // the other row
  SMp4cIntraNeighbours n;
  n.self = &cur->block[block];
  switch (block) {
    case 0:
      n.a = &cur[-1].block[1];
      n.b = &above[-1].block[3];
      n.c = &above->block[2];
      break;
    case 1:
      n.a = &cur->block[0];
      n.b = &above->block[2];
      n.c = &above->block[3];
      break;
    case 2:
      n.a = &cur[-1].block[3];
      n.b = &cur[-1].block[1];
      n.c = &cur->block[0];
      break;
    case 3:
      n.a = &cur->block[2];
      n.b = &cur->block[0];
      n.c = &cur->block[1];
      break;
    default:
      n.a = &cur[-1].block[block];
      n.b = &above[-1].block[block];
      n.c = &above->block[block];
      break;
  }
  return n;
}

void mp4c_IntraPredStartPicture(_mp4c_Info* ctx) {
  MarkRow(ctx->intraPred, 0, 2 * (ctx->storeMbWidth + 1));
}

void mp4c_IntraPredStartPacket(_mp4c_Info* ctx, int mb) {
  const int w = ctx->storeMbWidth;
  if (w < 1) return;
  const int mby = mb / w, mbx = mb % w;
  MarkRow(Row(ctx, mby + 1), 0, w + 1);  // the row above
  // Slot mbx is the left neighbour, because slots are shifted by one: with w = 22 and mb = 50,
  // slots 0 to 6 cover columns 0 to 5 of row 2.
  MarkRow(Row(ctx, mby), 0, mbx + 1);    // this row up to the packet's first macroblock
}

void mp4c_IntraPredMarkInter(_mp4c_Info* ctx, int mbx, int mby) {
  for (mp4c_IntraPredEntry& e : Row(ctx, mby)[mbx + 1].block) e.available = 0;
}

void mp4c_PredictAc(int16_t block[64], const mp4c_IntraPredEntry* from, bool fromAbove, int quant) {
  if (!from->available) return;
  if (fromAbove) {
    for (int i = 1; i < 8; ++i) block[i] = ClampLevel(block[i] + Rescale(from->row[i - 1], from->quant, quant));
  } else {
    for (int i = 1; i < 8; ++i)
      block[8 * i] = ClampLevel(block[8 * i] + Rescale(from->column[i - 1], from->quant, quant));
  }
}

void mp4c_StoreIntraEntry(mp4c_IntraPredEntry* e, const int16_t block[64], int dc, int quant) {
  // The levels must still be quantised here, as mp4c_PredictAc rescales them from e->quant.
  e->dc = int16_t(dc);
  for (int i = 1; i < 8; ++i) {
    e->row[i - 1] = block[i];
    e->column[i - 1] = block[8 * i];
  }
  e->quant = uint8_t(quant);
  e->available = 1;
}
