// Slice data and macroblock layer (contract in h264_slice.h).
//
// Each macroblock is parsed into the neighbour caches of SDec, reconstructed straight
// into the picture (prediction, then residual), its unfiltered right column and bottom
// row are kept for the intra prediction of later macroblocks, and it is then deblocked in
// place (its left and top edges and its inner edges), which is the standard's
// macroblock order. The per-column stores carry what the row below needs.
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_slice.h"

#include <cstring>
#include <initializer_list>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_cavlc.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_deblock_filter.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_deblock_mb.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_headers.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_idct.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_intra_pred.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_mc.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_mvpred.h"

// ---------------------------------------------------------------------------------------
// Macroblock type words.

namespace {

// A type word is made of 5-bit groups: group 0 in bits 0-4 describes the macroblock or its first
// partition, group 1 starts at bit 5 and group 4 at bit 20. GroupOf is the reverse. Intra types
// use the bits above 4 for other fields, so GroupOf means nothing for them.
constexpr uint32_t G(int group, uint32_t bits) { return bits << (5 + 5 * (group - 1)); }
constexpr uint32_t L0 = H264_MB_L0, L1 = H264_MB_L1, BI = H264_MB_L0 | H264_MB_L1;

// Packs what an Intra16x16 type number implies: prediction mode in bits 5-6, luma pattern in bits
// 15-18 and chroma pattern from bit 19. For t = 18, m is 17, giving mode 1, luma 15 because t is
// at least 13, and chroma (17 / 4) % 3 = 1.
constexpr uint32_t IMb(int t) {
  if (t == 0) return H264_MB_INTRA4x4;
  if (t == 25) return H264_MB_IPCM;
  const int m = t - 1;
  return H264_MB_INTRA16x16 | uint32_t(m % 4) << 5 | (t >= 13 ? 15u << 15 : 0u) | uint32_t((m / 4) % 3) << 19;
}

struct IMbTable {
  uint32_t v[26];
  constexpr IMbTable() : v() {
    for (int t = 0; t < 26; t++) v[t] = IMb(t);
  }
};

}  // namespace

static constexpr IMbTable kIMb;
const uint32_t* const tb_IMBfl = kIMb.v;

// Entry 0 is the skipped macroblock, which has no code in the stream, so ParseP looks up code t at
// t + 1. The low two bits are the partition shape: 0 whole, 1 two 16x8, 2 two 8x16, 3 four
// quadrants.
const uint32_t tb_PMBfl[6] = {
    H264_MB_SKIPPED | L0,       // P_Skip
    L0,                         // P_L0_16x16
    1 | L0 | G(1, L0),          // P_L0_L0_16x8
    2 | L0 | G(1, L0),          // P_L0_L0_8x16
    3,                          // P_8x8
    3 | H264_MB_P8x8REF0,       // P_8x8ref0
};

// Laid out like the P table with the skipped type in front, so code 22 finds the last entry,
// B_8x8. Partition 0 has its list flags in group 0, partition 1 in group 1.
const uint32_t tb_BMBfl[24] = {
    H264_MB_SKIPPED | H264_MB_DIRECT,  // B_Skip
    H264_MB_DIRECT,                    // B_Direct_16x16
    L0, L1, BI,                        // 16x16
    1 | L0 | G(1, L0), 2 | L0 | G(1, L0), 1 | L1 | G(1, L1), 2 | L1 | G(1, L1),
    1 | L0 | G(1, L1), 2 | L0 | G(1, L1), 1 | L1 | G(1, L0), 2 | L1 | G(1, L0),
    1 | L0 | G(1, BI), 2 | L0 | G(1, BI), 1 | L1 | G(1, BI), 2 | L1 | G(1, BI),
    1 | BI | G(1, L0), 2 | BI | G(1, L0), 1 | BI | G(1, L1), 2 | BI | G(1, L1),
    1 | BI | G(1, BI), 2 | BI | G(1, BI),
    3,  // B_8x8
};

const uint32_t tb_PSubMBfl[4] = {0 | L0, 1 | L0, 2 | L0, 3 | L0};
// Indexed by the sub-macroblock code itself, without an offset. The low two bits give the split of
// the quadrant: 0 is 8x8, 1 is 8x4, 2 is 4x8 and 3 is 4x4. Code 0 is direct and carries neither
// list flag.
const uint32_t tb_BSubMBfl[13] = {
    H264_MB_DIRECT, 0 | L0, 0 | L1, 0 | BI, 1 | L0, 2 | L0, 1 | L1, 2 | L1, 1 | BI, 2 | BI, 3 | L0, 3 | L1, 3 | BI,
};

// coded_block_pattern by codeNum: Intra_4x4 column, then Inter column.
const uint8_t cbp_table[96] = {
    47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46, 16, 3,  5,  10, 12, 19, 21, 26,
    28, 35, 37, 42, 44, 1,  2,  4,  8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41,
    0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13, 14, 6,  9,  31, 35, 37, 42, 44,
    33, 34, 36, 40, 39, 43, 45, 46, 17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41,
};

namespace {

// ---------------------------------------------------------------------------------------
// Small helpers.

inline uint32_t GroupOf(uint32_t type, int i) { return i == 0 ? (type & 0x1F) : (type >> (5 + 5 * (i - 1))) & 0x1F; }

inline bool Left(const SDec* s) { return (s->mb_avail & H264_AVAIL_LEFT) != 0; }
inline bool Top(const SDec* s) { return (s->mb_avail & H264_AVAIL_TOP) != 0; }

void FillCache(mv_t* cache, int x, int y, int w, int h, mv_t e) {
  for (int r = y; r < y + h; r++)
    for (int c = x; c < x + w; c++) cache[h264_mvc_index(r, c)] = e;
}

// Where a parse fails: the macroblock (and the slice) stops here. The code says what
// failed: -1 broken data, -3 a code beyond its table (coded block pattern, P or B type, or
// the chroma mode outside an I slice), -4 the chroma mode in an I slice, -5 an I type.
constexpr int kBroken = -1;
constexpr int kBeyondTable = -3;

// ---------------------------------------------------------------------------------------
// Neighbour caches.

void InitMb(decoder_s* dec) {
  // Runs before each parse and relies on the caches still holding the previous macroblock: its
  // right columns become the left neighbours here, and only then are the current cells cleared.
  // Moving the clearing ahead of the copies would lose the left context.
  SDec* s = &dec->sdec;
  const int x = s->mb_x;
  const bool left = Left(s), top = Top(s);
  const bool top_right = (s->mb_avail & H264_AVAIL_TOP_RIGHT) != 0;
  for (int l = 0; l < 2; l++) {
    mv_t* c = s->mv_cache[l];
    // Left column: the previous macroblock's column 3, still in the cache.
    for (int r = 0; r < 4; r++) c[h264_mvc_index(r, -1)] = left ? c[h264_mvc_index(r, 3)] : H264_MV_NA;
    // Top row (the top-left entry is the previous macroblock's top column 3).
    const mv_t top_left = (left && top) ? c[h264_mvc_index(-1, 3)] : H264_MV_NA;
    // The top-left value had to be read before the next loop overwrites row -1. The cache is the
    // only place left for it, as NextMb has already replaced col_mv of the left column with that
    // macroblock's bottom row.
    c[h264_mvc_index(-1, -1)] = top_left;
    for (int k = 0; k < 4; k++) c[h264_mvc_index(-1, k)] = top ? s->col_mv[l][x][k] : H264_MV_NA;
    c[h264_mvc_index(-1, 4)] = top_right ? s->col_mv[l][x + 1][0] : H264_MV_NA;
  }
  // Counts: left from the previous macroblock's right column, top from the store.
  uint8_t* nz = s->nz_cache;
  // Luma counts sit in columns 4 to 7 with their left neighbours in column 3. Chroma counts sit in
  // columns 1 and 2 with left neighbours in column 0, Cb in rows 0 and 1 and Cr in rows 3 and 4.
  for (int r = 0; r < 4; r++) nz[h264_nz_index(r, 3)] = nz[h264_nz_index(r, 7)];
  for (int r : {0, 1, 3, 4}) nz[h264_nz_index(r, 0)] = nz[h264_nz_index(r, 2)];
  // The stored counts are copied without a look at mb_avail; ReadResidual passes availability to
  // the coefficient reader separately, as flags.
  for (int k = 0; k < 4; k++) nz[h264_nz_index(-1, 4 + k)] = s->col_nz_luma[x][k];
  nz[h264_nz_index(-1, 1)] = s->col_nz_chroma[x][2];
  nz[h264_nz_index(-1, 2)] = s->col_nz_chroma[x][3];
  // Row 2 is the row above the Cr blocks, just as row -1 is above the Cb blocks.
  nz[h264_nz_index(2, 1)] = s->col_nz_chroma[x][0];
  nz[h264_nz_index(2, 2)] = s->col_nz_chroma[x][1];
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++) nz[h264_nz_index(r, 4 + k)] = 0;
  for (int r : {0, 1, 3, 4}) nz[h264_nz_index(r, 1)] = nz[h264_nz_index(r, 2)] = 0;
  // Intra 4x4 modes: the left ones stay from the previous macroblock (or were reset).
  int8_t* ip = s->ipred_cache;
  for (int r = 0; r < 4; r++) ip[h264_ipred_index(r, -1)] = left ? ip[h264_ipred_index(r, 3)] : int8_t(-1);
  // A mode of -1 means not available and makes ReadIntraModes predict DC.
  for (int k = 0; k < 4; k++) ip[h264_ipred_index(-1, k)] = top ? s->col_ipred[x][k] : int8_t(-1);
  s->job_cur = s->jobs;
  // Skipped and I_PCM macroblocks never reach ReadResidual, so the masks are cleared here rather
  // than left over from the previous macroblock.
  s->luma_coded = s->chroma_coded = 0;
}

// Marks both lists unused in all 16 blocks. Without it, later neighbours and the colocated record
// would pick up vectors of the previous macroblock.
void ResetMvIntra(SDec* s) {
  for (int l = 0; l < 2; l++) FillCache(s->mv_cache[l], 0, 0, 4, 4, H264_MV_UNUSED);
}

// ---------------------------------------------------------------------------------------
// Intra modes, coded block pattern, residual.

// Decoding order of the 4x4 blocks: quadrants in raster order, blocks raster inside.
const uint8_t kBlockRow[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
// Decoding index 5 is row 0, column 3, which is raster block 3. Coefficients and coded masks are
// kept by raster number, the stream is read by decoding index.
const uint8_t kBlockCol[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};

// Reads the sixteen 4x4 modes for an Intra4x4 macroblock, then the chroma mode for both Intra4x4
// and Intra16x16. Each mode is stored at once because the next block predicts its own from it.
int ReadIntraModes(decoder_s* dec) {
  SDec* s = &dec->sdec;
  SBitReader* br = &dec->bit_reader;
  if (h264_mb_class(s->mb_type) == 1) {
    int8_t* ip = s->ipred_cache;
    for (int i = 0; i < 16; i++) {
      const int r = kBlockRow[i], c = kBlockCol[i];
      const int a = ip[h264_ipred_index(r, c - 1)], b = ip[h264_ipred_index(r - 1, c)];
      const int pred = (a < 0 || b < 0) ? 2 : (a < b ? a : b);
      int mode;
      if (h264_brU_1(br)) {
        mode = pred;
      } else {
        const int rem = int(h264_brU_v(br, 3));
        // The remainder skips the predicted mode, which has its own one-bit code. With pred 4, a
        // remainder of 3 stays 3 and a remainder of 4 becomes 5, so remainders 0 to 7 reach modes
        // 0 to 8.
        mode = rem + (rem >= pred ? 1 : 0);
      }
      ip[h264_ipred_index(r, c)] = int8_t(mode);
    }
  } else if (h264_mb_class(s->mb_type) == 3) {
    // I_PCM has neither luma nor chroma modes, so no bit may be consumed before its byte
    // alignment.
    return 0;
  }
  const uint32_t chroma = h264_brUE_v(br);
  if (chroma > 3) return kBroken;
  // The chroma mode is kept in bits 10-11 of the type word, where IntraReconstruct takes it from.
  s->mb_type |= chroma << 10;
  return 0;
}

// Count-cache cell of luma block (r, c), Cb block k, Cr block k.
inline uint8_t* LumaCell(SDec* s, int r, int c) { return &s->nz_cache[h264_nz_index(r, 4 + c)]; }
// Cr block 3, for example, is plane 1, k 3: row 3 + 1 = 4, column 1 + 1 = 2.
inline uint8_t* ChromaCell(SDec* s, int plane, int k) {
  return &s->nz_cache[h264_nz_index(3 * plane + (k >> 1), 1 + (k & 1))];
}

// Reads the coded block pattern, the QP change and the coefficients in stream order: luma DC, luma
// blocks, both chroma DC blocks, chroma AC. It leaves scaled coefficients in coef and two bits per
// block in luma_coded and chroma_coded, which reconstruction uses to choose the blocks to
// transform. A nonzero return ends the slice.
int ReadResidual(decoder_s* dec) {
  SDec* s = &dec->sdec;
  SBitReader* br = &dec->bit_reader;
  const int cls = h264_mb_class(s->mb_type);
  uint32_t cbp;
  if (cls == 2) {
    // An Intra16x16 type already contains its pattern, so no code is read for it.
    cbp = ((s->mb_type >> 15) & 15) | ((s->mb_type >> 19) & 3) << 4;
  } else {
    const uint32_t code = h264_brUE_v(br);
    if (code > 47) return kBeyondTable;
    // Each column of the table has 48 entries: code 0 means 47 for Intra4x4 but 0 for an inter
    // macroblock.
    cbp = cbp_table[(cls == 1 ? 0 : 48) + code];
  }
  // Intra16x16 has a QP change even with an empty pattern, because its DC block is always in the
  // stream. Where none is read, the QP of the previous macroblock carries on.
  if (cbp || cls == 2) {
    const int32_t delta = h264_brSE_v(br);
    // Beyond the standard's range only a corrupt stream gets here: the slice ends rather
    // than wrapping the QP round.
    if (delta < -26 || delta > 25) return kBroken;
    // Adding 52 keeps the argument from going negative: QP 0 with a delta of -26 passes 26.
    if (delta) h264_UpdateQP(s, s->qp + delta + 52);
  }
  s->luma_coded = 0;
  s->chroma_coded = 0;
  const bool left = Left(s), top = Top(s);
  // The scale rows must be picked after h264_UpdateQP, since they depend on the new QP.
  const uint8_t* row_y = kH264LevelScale[s->qp_mod6];
  const uint8_t* row_c = kH264LevelScale[s->qpc_mod6];
  // Blocks inside the macroblock always have their left and upper neighbours; only column 0 and
  // row 0 depend on the macroblocks around it.
  auto nb = [&](int r, int c) {
    return (c > 0 || left ? H264_CAVLC_LEFT : 0u) | (r > 0 || top ? H264_CAVLC_TOP : 0u);
  };
  if (cls == 2) {
    int16_t dc[16] = {0};
    uint8_t* cell0 = LumaCell(s, 0, 0);
    const int n = h264_CAVLC_DecodeCoeffs_tbl(br, h264_cavlc_flags(16, s->qp_div6) | H264_CAVLC_DC | nb(0, 0), cell0,
                                              dc, row_y);
    // The DC block's count is no neighbour count of block 0.
    *cell0 = 0;
    // The DC transform below runs only when the DC block had something in it, so the sixteen DC
    // places are zeroed first to keep old values out.
    for (int b = 0; b < 16; b++) s->coef[b][0] = 0;
    if (n != 0) {
      h264_ITransLumaDC_c(dc, row_y[0] << s->qp_div6, &s->coef[0][0]);
      if ((cbp & 15) == 0) s->luma_coded = 0x55555555;  // DC only, all 16 blocks
    }
  }
  for (int q = 0; q < 4; q++) {
    if (!(cbp & (1u << q))) {
      if (cls == 2 && s->luma_coded == 0x55555555) continue;
      continue;
    }
    for (int i = 4 * q; i < 4 * q + 4; i++) {
      const int r = kBlockRow[i], c = kBlockCol[i];
      const int b = 4 * r + c;
      int n;
      // With Intra16x16 the DC has already been read on its own, so each block holds 15
      // coefficients instead of 16.
      if (cls == 2) {
        n = h264_CAVLC_DecodeCoeffs_tbl(br, h264_cavlc_flags(15, s->qp_div6) | nb(r, c), LumaCell(s, r, c),
                                        s->coef[b], row_y);
      } else {
        n = h264_CAVLC_DecodeCoeffs_tbl(br, h264_cavlc_flags(16, s->qp_div6) | nb(r, c), LumaCell(s, r, c),
                                        s->coef[b], row_y);
      }
      // Two bits per raster block go into luma_coded: 0 for nothing, 1 for DC only, 3 for a fully
      // coded block. An Intra16x16 block whose AC is empty still gets 1, as its DC may come from
      // the separate block. Raster block 5 with code 3 adds 3 << 10.
      uint32_t code;
      if (n < 0)
        code = 3;  // unreadable: counted as coded, parsing goes on from the same place
      else if (n == 0)
        code = cls == 2 ? 1 : 0;
      else if (n == 1 && cls != 2)
        code = 1;
      else
        code = 3;
      s->luma_coded |= code << (2 * b);
    }
  }
  if (cls == 2 && (cbp & 15) != 15) {
    // Blocks of quadrants without AC still carry the DC.
    for (int q = 0; q < 4; q++) {
      if (cbp & (1u << q)) continue;
      for (int i = 4 * q; i < 4 * q + 4; i++) {
        const int b = 4 * kBlockRow[i] + kBlockCol[i];
        s->luma_coded |= 1u << (2 * b);
        // Starts at 1 so that the DC value written by the transform above survives.
        for (int k = 1; k < 16; k++) s->coef[b][k] = 0;
      }
    }
  }
  // coef is reused from macroblock to macroblock and also holds I_PCM samples, so quadrants that
  // were not read would otherwise keep old data.
  if (cls != 2) {
    // Blocks that were not read hold no coefficients.
    for (int q = 0; q < 4; q++) {
      if (cbp & (1u << q)) continue;
      for (int i = 4 * q; i < 4 * q + 4; i++) std::memset(s->coef[4 * kBlockRow[i] + kBlockCol[i]], 0, 32);
    }
  }
  const int chroma = int(cbp >> 4);
  // The stale chroma coefficients are harmless to the output here: chroma_coded is 0, and
  // AddChromaResidual then skips both planes.
  if (chroma == 0) return 0;
  for (int p = 0; p < 2; p++) {
    int16_t dc[4] = {0};
    // The count of a chroma DC block is not a neighbour count for any block, so it goes to a
    // throwaway cell.
    uint8_t dummy = 0;
    const int n = h264_CAVLC_DecodeCoeffs_tbl(br, h264_cavlc_flags(4, s->qpc_div6) | H264_CAVLC_DC, &dummy, dc, row_c);
    int16_t* first = s->coef[16 + 4 * p];
    // The four DC values land in the first coefficient of four consecutive blocks, 16 coefficients
    // apart, where the chroma DC transform works on them in place.
    for (int k = 0; k < 4; k++) first[16 * k] = n != 0 ? dc[k] : 0;
    if (n != 0) h264_ITransChromaDC_c(first, row_c[0] << s->qpc_div6);
  }
  // A second loop over the planes is needed because the stream holds the DC of Cb and Cr before
  // the AC of either.
  for (int p = 0; p < 2; p++) {
    for (int k = 0; k < 4; k++) {
      int16_t* blk = s->coef[16 + 4 * p + k];
      // Starts from the transformed DC: 1 when it is nonzero, raised to 3 when AC is read. With a
      // chroma pattern of 1 there is no AC and the other 15 places are cleared.
      uint32_t code = blk[0] ? 1 : 0;
      if (chroma == 2) {
        const int r = k >> 1, c = k & 1;
        const uint32_t f = (c > 0 || left ? H264_CAVLC_LEFT : 0u) | (r > 0 || top ? H264_CAVLC_TOP : 0u);
        const int n = h264_CAVLC_DecodeCoeffs_tbl(br, h264_cavlc_flags(15, s->qpc_div6) | f, ChromaCell(s, p, k), blk,
                                                  row_c);
        if (n != 0) code = 3;
      } else {
        for (int i = 1; i < 16; i++) blk[i] = 0;
      }
      // Cb takes bits 0-7 and Cr bits 8-15: block 2 of Cr is shifted by 2 * (4 + 2) = 12.
      s->chroma_coded |= code << (2 * (4 * p + k));
    }
  }
  return 0;
}

// Clears the coefficients a macroblock without residual may have left behind.
void ClearChroma(SDec* s) {
  for (int b = 16; b < 24; b++) std::memset(s->coef[b], 0, 32);
}

// ---------------------------------------------------------------------------------------
// Motion.

inline int RefCount(const decoder_s* dec, int list) {
  return list == 0 ? dec->num_ref_idx_l0_active : dec->num_ref_idx_l1_active;
}
// Returns null for a negative index or one beyond the active count or the array, and callers treat
// null as no picture.
inline s264Picture* RefPic(const decoder_s* dec, int list, int idx) {
  if (idx < 0 || idx >= RefCount(dec, list) || idx >= H264_MAX_REFS) return nullptr;
  return list == 0 ? dec->dpb.ref_pic_list0[idx] : dec->dpb.ref_pic_list1[idx];
}

// Partition p of shape 0..2: its block rectangle.
void PartitionRect(int shape, int p, int* x, int* y, int* w, int* h) {
  // Shape 1 with p = 1 gives x 0, y 2, w 4, h 2: the lower 16x8 half.
  switch (shape) {
    case 0: *x = 0, *y = 0, *w = 4, *h = 4; break;
    case 1: *x = 0, *y = 2 * p, *w = 4, *h = 2; break;
    default: *x = 2 * p, *y = 0, *w = 2, *h = 4; break;
  }
}

// Gives the rectangle of part k inside quadrant q. For q = 3, a 4x8 split and k = 1, the quadrant
// starts at (2, 2) and the part at (3, 2), one block wide and two high.
void SubRect(int sub_shape, int q, int k, int* x, int* y, int* w, int* h) {
  const int qx = 2 * (q & 1), qy = 2 * (q >> 1);
  switch (sub_shape) {
    case 0: *x = qx, *y = qy, *w = 2, *h = 2; break;
    case 1: *x = qx, *y = qy + k, *w = 2, *h = 1; break;
    case 2: *x = qx + k, *y = qy, *w = 1, *h = 2; break;
    default: *x = qx + (k & 1), *y = qy + (k >> 1), *w = 1, *h = 1; break;
  }
}

// Reads the reference indices of the partitions using `list` (bit 2 << list of their
// group); 0 where the list is not read. false for an index outside the active list.
bool ReadRefs(decoder_s* dec, int list, int parts, bool sub, int8_t* refs) {
  SDec* s = &dec->sdec;
  const int active = RefCount(dec, list);
  const uint32_t flag = list == 0 ? L0 : L1;
  for (int i = 0; i < parts; i++) {
    const uint32_t g = sub ? GroupOf(s->mb_type, i + 1) : GroupOf(s->mb_type, i);
    // Stays -1 for a partition that does not use this list or is direct; ReadMotion never asks for
    // such an index.
    refs[i] = -1;
    if (!(g & flag) || (sub && (g & H264_MB_DIRECT))) continue;
    // No index is in the stream when the list has a single picture or the type is P_8x8ref0; 0 is
    // implied.
    if (active < 2 || (s->mb_type & H264_MB_P8x8REF0)) {
      refs[i] = 0;
      continue;
    }
    // The flag tells the reader that the list has exactly two pictures, in which case the index is
    // coded as a single bit.
    const uint32_t v = h264_brTE_v(&dec->bit_reader, active == 2);
    if (v >= uint32_t(active)) return false;
    refs[i] = int8_t(v);
  }
  return true;
}

// Predicts, reads and stores the motion of every non-direct partition for one list.
void ReadMotion(decoder_s* dec, int list, const int8_t* refs) {
  SDec* s = &dec->sdec;
  SBitReader* br = &dec->bit_reader;
  mv_t* cache = s->mv_cache[list];
  const uint32_t flag = list == 0 ? L0 : L1;
  const int shape = int(s->mb_type & 3);
  // The reference index goes into the top-left entry first, because the prediction compares it
  // with the neighbours. The sum of prediction and difference is then spread over the whole
  // partition before the next one is handled, since that one may use it as a neighbour.
  auto one = [&](int x, int y, int w, int h, int ref) {
    mv_t& e = cache[h264_mvc_index(y, x)];
    e = (e & ~0xFFu) | (uint32_t(ref) & 0xFF);
    h264_PredictPartitionMotion(cache, x, y, w, h);
    const int dx = h264_brSE_mv(br), dy = h264_brSE_mv(br);
    const mv_t m = h264_mv_make(ref, h264_mv_x(e) + dx, h264_mv_y(e) + dy);
    FillCache(cache, x, y, w, h, m);
  };
  if (shape != 3) {
    const int parts = shape == 0 ? 1 : 2;
    for (int p = 0; p < parts; p++) {
      int x, y, w, h;
      PartitionRect(shape, p, &x, &y, &w, &h);
      if (GroupOf(s->mb_type, p) & flag)
        one(x, y, w, h, refs[p]);
      else
        FillCache(cache, x, y, w, h, H264_MV_UNUSED);
    }
    return;
  }
  for (int q = 0; q < 4; q++) {
    const uint32_t g = GroupOf(s->mb_type, q + 1);
    if (g & H264_MB_DIRECT) continue;  // filled by direct prediction
    const int sub_shape = int(g & 3);
    const int n = sub_shape == 0 ? 1 : sub_shape == 3 ? 4 : 2;
    for (int k = 0; k < n; k++) {
      int x, y, w, h;
      SubRect(sub_shape, q, k, &x, &y, &w, &h);
      if (g & flag)
        one(x, y, w, h, refs[q]);
      else
        FillCache(cache, x, y, w, h, H264_MV_UNUSED);
    }
  }
}

// Direct prediction of the whole macroblock (B_Skip, B_Direct_16x16) or of the direct
// sub-macroblocks of B_8x8 (quadrant mask).
void PredictDirect(decoder_s* dec, unsigned quadrants) {
  // Both modes look at the colocated macroblock, the one at the same address in the first picture
  // of list 1. They write only the quadrants in the mask, so motion read for the other quadrants
  // of a B_8x8 macroblock is separate.
  SDec* s = &dec->sdec;
  Sh264DPB* dpb = &dec->dpb;
  const s264Picture* col_pic = dpb->ref_pic_list1[0];
  // A record is the type word followed by 16 entries for list 0 and 16 for list 1, as NextMb
  // writes it.
  const uint32_t* col = (col_pic && col_pic->colocated && dec->store_colocated)
                            ? col_pic->colocated + size_t(s->mb_addr) * H264_COLOCATED_WORDS
                            : nullptr;
  // Without a record the colocated macroblock counts as intra: spatial mode then never zeroes a
  // vector, and temporal mode uses zero motion.
  const bool col_intra = !col || h264_mb_class(col[0]) != 0;
  const bool inference = dec->active_sps && dec->active_sps->direct_8x8_inference_flag;
  auto col_entry = [&](int list, int r, int c) -> mv_t {
    if (!col) return H264_MV_UNUSED;
    return col[1 + 16 * list + 4 * r + c];
  };
  // With direct_8x8_inference each quadrant takes its motion from the corner block of the
  // macroblock: rows 0 and 1 map to 0, rows 2 and 3 map to 3, and columns likewise. All four
  // blocks of a quadrant then share one source.
  auto source_block = [&](int r, int c, int* sr, int* sc) {
    if (inference) {
      *sr = (r >> 1) * 3;
      *sc = (c >> 1) * 3;
    } else {
      *sr = r, *sc = c;
    }
  };
  if (dec->direct_spatial_mv_pred_flag) {
    mv_t pred[2];
    // The neighbours are those of the whole macroblock, so one prediction per list serves all
    // quadrants and does not depend on motion inside the macroblock.
    for (int l = 0; l < 2; l++) pred[l] = h264_SpatialDirectList(s->mv_cache[l]);
    int ref[2] = {h264_mv_ref(pred[0]), h264_mv_ref(pred[1])};
    bool zero_both = false;
    // When no neighbour uses either list, both lists take reference 0 with zero motion, and the
    // colocated check no longer matters.
    if (ref[0] < 0 && ref[1] < 0) {
      ref[0] = ref[1] = 0;
      pred[0] = pred[1] = h264_mv_make(0, 0, 0);
      zero_both = true;
    }
    const bool l1_short = col_pic && !(col_pic->flags & H264_PIC_LONG_TERM);
    for (int q = 0; q < 4; q++) {
      if (!(quadrants & (1u << q))) continue;
      for (int k = 0; k < 4; k++) {
        const int r = 2 * (q >> 1) + (k >> 1), c = 2 * (q & 1) + (k & 1);
        int sr, sc;
        source_block(r, c, &sr, &sc);
        const bool zero = !zero_both && !col_intra &&
                          h264_ColZero(col_entry(0, sr, sc), col_entry(1, sr, sc), l1_short);
        // An unused list stays unused. A still colocated block zeroes the vector only in a list
        // whose predicted reference is 0; the other list keeps its prediction.
        for (int l = 0; l < 2; l++) {
          mv_t e;
          if (ref[l] < 0)
            e = H264_MV_UNUSED;
          else if (zero && ref[l] == 0)
            e = h264_mv_make(0, 0, 0);
          else
            e = pred[l];
          s->mv_cache[l][h264_mvc_index(r, c)] = e;
        }
      }
    }
    return;
  }
  // Temporal.
  const s264Picture* cur = dpb->cur_pic;
  for (int q = 0; q < 4; q++) {
    if (!(quadrants & (1u << q))) continue;
    for (int k = 0; k < 4; k++) {
      const int r = 2 * (q >> 1) + (k >> 1), c = 2 * (q & 1) + (k & 1);
      int sr, sc;
      source_block(r, c, &sr, &sc);
      mv_t l0, l1;
      // An intra colocated macroblock has no vector to scale, so both lists get reference 0 and
      // zero motion.
      if (col_intra) {
        l0 = l1 = h264_mv_make(0, 0, 0);
      } else {
        const mv_t c0 = col_entry(0, sr, sc), c1 = col_entry(1, sr, sc);
        // The list-0 motion of the colocated block is preferred; list 1 is used only when list 0
        // is unused there.
        const int which = h264_mv_ref(c0) >= 0 ? 0 : 1;
        const mv_t ce = which == 0 ? c0 : c1;
        const int col_ref = h264_mv_ref(ce);
        int ref0 = 0;
        // The index belongs to the lists of the colocated picture, so it is translated to the
        // index the same picture has in the current list 0.
        if (col_ref >= 0 && col_ref < H264_MAX_REFS) ref0 = s->col_to_l0_map[which][col_ref];
        // 256 is the neutral factor: (256 * c + 128) >> 8 is c, so list 0 takes the colocated
        // vector and list 1 gets zero. Long-term pictures and missing ones keep it.
        int dsf = 256;
        const s264Picture* p0 = RefPic(dec, 0, ref0);
        if (p0 && !(p0->flags & H264_PIC_LONG_TERM) && col_pic && cur)
          dsf = h264_DistScaleFactor(cur->poc, p0->poc, col_pic->poc);
        else if (ref0 >= 0 && ref0 < H264_MAX_REFS && p0 && !(p0->flags & H264_PIC_LONG_TERM))
          dsf = s->dist_scale_factor[ref0];
        h264_TemporalDirect(ce, dsf, ref0, &l0, &l1);
      }
      s->mv_cache[0][h264_mvc_index(r, c)] = l0;
      s->mv_cache[1][h264_mvc_index(r, c)] = l1;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Reconstruction.

bool ConstrainedIntra(const decoder_s* dec) {
  return dec->slice_type != 2 && dec->active_pps && dec->active_pps->constrained_intra_pred_flag;
}

// How far, in luma samples, a reference read may leave the picture before the block is built with
// edge emulation; chroma uses half. It must not exceed H264_EDGE, the margin width that
// h264_FillTopBottomMargins fills.
constexpr int kEdge = 32;

// Luma and chroma prediction of a w x h block (in samples) at (bx, by) samples inside the
// macroblock from one reference, into dst planes.
void PredictBlock(decoder_s* dec, const s264Picture* ref, mv_t m, int px, int py, int w, int h, uint8_t* dy,
                  uint8_t* dcb, uint8_t* dcr, int sy, int sc) {
  const SH264McFunctions& mc = H264McFunctions();
  // The arithmetic shift rounds down, so the fraction is never negative: -5 quarter samples is
  // integer -2 with fraction 3, which is -1.25.
  const int mvx = h264_mv_x(m), mvy = h264_mv_y(m);
  const int W = dec->width, H = dec->height;
  const int py_stride = dec->pitch_y, pc_stride = dec->pitch_c;
  // Luma: integer position and quarter fraction; taps reach 2 before and 3 after.
  const int x = px + (mvx >> 2), y = py + (mvy >> 2);
  // 21 is the largest block side, 16, plus the five extra rows and columns of the luma filter. The
  // chroma blocks, at most 9 x 9 with their extra row and column, reuse the buffer.
  alignas(16) uint8_t tmp[21 * 21];
  // With w = 16, a block at x = W + 13 ends its reads exactly at W + 32 and still uses the margin;
  // at W + 14 it is emulated. On the left the limit is x = -30.
  if (x - 2 >= -kEdge && y - 2 >= -kEdge && x + w + 3 <= W + kEdge && y + h + 3 <= H + kEdge) {
    mc.lumaPredict(dy, sy, ref->plane_y + ptrdiff_t(y) * py_stride + x, py_stride, w, h, mvx & 3, mvy & 3);
  } else {
    h264_EmulateEdge_c(tmp, 21, ref->plane_y, py_stride, W, H, x - 2, y - 2, w + 5, h + 5);
    // Skips the two rows and two columns of filter margin, so the source points at the block's own
    // first sample.
    mc.lumaPredict(dy, sy, tmp + 2 * 21 + 2, 21, w, h, mvx & 3, mvy & 3);
  }
  const int cw = w / 2, ch = h / 2;
  // The same vector counts in eighths of a chroma sample, as chroma has half the resolution: 13 is
  // one whole sample and a fraction of 5.
  const int cx = px / 2 + (mvx >> 3), cy = py / 2 + (mvy >> 3);
  const int CW = W / 2, CH = H / 2;
  const uint8_t* planes[2] = {ref->plane_cb, ref->plane_cr};
  uint8_t* dsts[2] = {dcb, dcr};
  for (int p = 0; p < 2; p++) {
    if (cx >= -kEdge / 2 && cy >= -kEdge / 2 && cx + cw + 1 <= CW + kEdge / 2 && cy + ch + 1 <= CH + kEdge / 2) {
      mc.chromaPredict(dsts[p], sc, planes[p] + ptrdiff_t(cy) * pc_stride + cx, pc_stride, cw, ch, mvx & 7, mvy & 7);
    } else {
      h264_EmulateEdge_c(tmp, 21, planes[p], pc_stride, CW, CH, cx, cy, cw + 1, ch + 1);
      mc.chromaPredict(dsts[p], sc, tmp, 21, cw, ch, mvx & 7, mvy & 7);
    }
  }
}

// Motion compensation of a w x h (in 4x4 blocks) region whose blocks share their motion.
void CompensateRegion(decoder_s* dec, int bx, int by, int w, int h) {
  SDec* s = &dec->sdec;
  const mv_t e0 = s->mv_cache[0][h264_mvc_index(by, bx)];
  const mv_t e1 = s->mv_cache[1][h264_mvc_index(by, bx)];
  const s264Picture* r0 = h264_mv_ref(e0) >= 0 ? RefPic(dec, 0, h264_mv_ref(e0)) : nullptr;
  const s264Picture* r1 = h264_mv_ref(e1) >= 0 ? RefPic(dec, 1, h264_mv_ref(e1)) : nullptr;
  // A picture without sample planes counts as missing.
  if (r0 && !r0->plane_y) r0 = nullptr;
  if (r1 && !r1->plane_y) r1 = nullptr;
  const int px = 16 * s->mb_x + 4 * bx, py = 16 * s->mb_y + 4 * by;
  // The prediction is written straight into the picture, and the residual is added on top of it
  // later.
  uint8_t* dy = s->dst_y + 4 * by * s->stride_y + 4 * bx;
  uint8_t* dcb = s->dst_cb + 2 * by * s->stride_c + 2 * bx;
  uint8_t* dcr = s->dst_cr + 2 * by * s->stride_c + 2 * bx;
  const int W = 4 * w, H = 4 * h;
  if (!r0 && !r1) {
    // No usable reference (a broken stream): keep a neutral prediction.
    for (int r = 0; r < H; r++) std::memset(dy + r * s->stride_y, 128, size_t(W));
    for (int r = 0; r < H / 2; r++) {
      std::memset(dcb + r * s->stride_c, 128, size_t(W / 2));
      std::memset(dcr + r * s->stride_c, 128, size_t(W / 2));
    }
    return;
  }
  if (r0 && r1) {
    // List 0 is predicted into the picture and list 1 into these buffers, then merged into the
    // picture in place. Both calls must finish before the averaging.
    alignas(16) uint8_t by_[16 * 16], bcb[8 * 8], bcr[8 * 8];
    PredictBlock(dec, r0, e0, px, py, W, H, dy, dcb, dcr, s->stride_y, s->stride_c);
    PredictBlock(dec, r1, e1, px, py, W, H, by_, bcb, bcr, 16, 8);
    const SH264McFunctions& mc = H264McFunctions();
    if (dec->implicit_bipred) {
      int w0 = 32, w1 = 32;
      const s264Picture* cur = dec->dpb.cur_pic;
      // The weights follow the distances in picture order: current 2 between references 0 and 8
      // gives a scale factor of 64, so the nearer list-0 picture weighs 48 and the other 16.
      h264_ImplicitWeights(cur ? cur->poc : 0, r0->poc, (r0->flags & H264_PIC_LONG_TERM) != 0, r1->poc,
                           (r1->flags & H264_PIC_LONG_TERM) != 0, &w0, &w1);
      mc.weightedAverage(dy, s->stride_y, by_, 16, W, H, w0, w1);
      mc.weightedAverage(dcb, s->stride_c, bcb, 8, W / 2, H / 2, w0, w1);
      mc.weightedAverage(dcr, s->stride_c, bcr, 8, W / 2, H / 2, w0, w1);
    } else {
      mc.average(dy, s->stride_y, by_, 16, W, H);
      mc.average(dcb, s->stride_c, bcb, 8, W / 2, H / 2);
      mc.average(dcr, s->stride_c, bcr, 8, W / 2, H / 2);
    }
    return;
  }
  // Only one usable reference: it is taken alone, even when the block named two and the other
  // could not be found.
  PredictBlock(dec, r0 ? r0 : r1, r0 ? e0 : e1, px, py, W, H, dy, dcb, dcr, s->stride_y, s->stride_c);
}

// Compares whole entries, reference and vector, in both lists, so a match means one call can
// predict the region.
bool SameMotion(const SDec* s, int bx, int by, int w, int h) {
  const mv_t a = s->mv_cache[0][h264_mvc_index(by, bx)], b = s->mv_cache[1][h264_mvc_index(by, bx)];
  for (int r = by; r < by + h; r++)
    for (int c = bx; c < bx + w; c++)
      if (s->mv_cache[0][h264_mvc_index(r, c)] != a || s->mv_cache[1][h264_mvc_index(r, c)] != b) return false;
  return true;
}

void InterPrediction(decoder_s* dec) {
  SDec* s = &dec->sdec;
  // Works from what the cache holds, not from the partition type: equal motion is predicted as
  // 16x16 or 8x8, and a mixed quadrant falls to 4x4 blocks, even for 8x4 and 4x8 splits. This also
  // covers direct motion, which has no partition shape.
  if (SameMotion(s, 0, 0, 4, 4)) {
    CompensateRegion(dec, 0, 0, 4, 4);
    return;
  }
  for (int q = 0; q < 4; q++) {
    const int bx = 2 * (q & 1), by = 2 * (q >> 1);
    if (SameMotion(s, bx, by, 2, 2)) {
      CompensateRegion(dec, bx, by, 2, 2);
    } else {
      for (int k = 0; k < 4; k++) CompensateRegion(dec, bx + (k & 1), by + (k >> 1), 1, 1);
    }
  }
}

void AddChromaResidual(SDec* s) {
  const unsigned cb = s->chroma_coded & 0xFF, cr = (s->chroma_coded >> 8) & 0xFF;
  if (cb) h264_ITransChroma8x8_c(s->dst_cb, s->stride_c, &s->coef[16][0], cb);
  if (cr) h264_ITransChroma8x8_c(s->dst_cr, s->stride_c, &s->coef[20][0], cr);
}

// Neighbour samples of the current macroblock, unfiltered: the row above (corner at
// [0], then 16 + 4 above-right) and the left column.
struct Edges {
  uint8_t top_y[1 + 16 + 4];
  uint8_t top_cb[1 + 8];
  uint8_t top_cr[1 + 8];
};

// Takes the neighbours from the saved rows because the picture itself has already been deblocked
// there. Everything is copied without regard to availability, and the caller's availability bits
// decide what may be used. In the last column, the above-right samples repeat the last sample of
// the row above.
void GatherEdges(const SDec* s, const decoder_s* dec, Edges* e) {
  const int x = s->mb_x;
  std::memcpy(e->top_y + 1, s->col_top_y[x], 16);
  if (x + 1 < dec->width_mbs)
    std::memcpy(e->top_y + 17, s->col_top_y[x + 1], 4);
  else
    std::memset(e->top_y + 17, e->top_y[16], 4);
  e->top_y[0] = s->corner_y;
  std::memcpy(e->top_cb + 1, s->col_top_cb[x], 8);
  std::memcpy(e->top_cr + 1, s->col_top_cr[x], 8);
  e->top_cb[0] = s->corner_cb;
  e->top_cr[0] = s->corner_cr;
}

void IntraReconstruct(decoder_s* dec) {
  SDec* s = &dec->sdec;
  const int cls = h264_mb_class(s->mb_type);
  if (cls == 3) {
    // ParseIntraBody put the raw samples into coef: 256 luma bytes, then 64 for Cb from offset 256
    // and 64 for Cr from offset 320. There is no prediction or residual to add.
    const uint8_t* pcm = reinterpret_cast<const uint8_t*>(s->coef);
    for (int r = 0; r < 16; r++) std::memcpy(s->dst_y + r * s->stride_y, pcm + 16 * r, 16);
    for (int r = 0; r < 8; r++) std::memcpy(s->dst_cb + r * s->stride_c, pcm + 256 + 8 * r, 8);
    for (int r = 0; r < 8; r++) std::memcpy(s->dst_cr + r * s->stride_c, pcm + 320 + 8 * r, 8);
    return;
  }
  Edges e;
  GatherEdges(s, dec, &e);
  unsigned avail = s->mb_avail & (H264_AVAIL_LEFT | H264_AVAIL_TOP | H264_AVAIL_TOP_RIGHT);
  if (ConstrainedIntra(dec)) {
    // Inter neighbours do not lend their samples.
    if (s->left_dbclass == kH264DbInter) avail &= ~H264_AVAIL_LEFT;
    // col_dbclass still describes the row above at this point; Deblock replaces the entry of this
    // column only after reconstruction.
    if (s->col_dbclass[s->mb_x] == kH264DbInter) avail &= ~H264_AVAIL_TOP;
    if (s->mb_x + 1 < dec->width_mbs && s->col_dbclass[s->mb_x + 1] == kH264DbInter) avail &= ~H264_AVAIL_TOP_RIGHT;
  }
  if (cls == 2) {
    // The low two bits of the word carry the prediction mode, beside the availability bits.
    h264_IPred16x16_c(s->dst_y, s->stride_y, e.top_y + 1, s->left_y, 1, avail | ((s->mb_type >> 5) & 3));
    if (s->luma_coded) h264_ITransLuma16x16_c(s->dst_y, s->stride_y, &s->coef[0][0], s->luma_coded, false);
  } else {
    // Prediction and residual go together here, as each 4x4 block predicts from the finished
    // samples of the blocks before it.
    h264_LumaI4x4_c(s->dst_y, s->stride_y, &s->coef[0][0], avail, s->ipred_cache + h264_ipred_index(0, 0), 8,
                    s->luma_coded, e.top_y + 1, s->left_y, 1);
    // Tells NextMb to keep the modes in ipred_cache instead of filling in a default.
    s->intra4x4_done = 1;
  }
  const unsigned chroma_word = avail | ((s->mb_type >> 10) & 3);
  h264_IPredChroma8x8_c(s->dst_cb, s->stride_c, e.top_cb + 1, s->left_cb, 1, chroma_word);
  h264_IPredChroma8x8_c(s->dst_cr, s->stride_c, e.top_cr + 1, s->left_cr, 1, chroma_word);
  AddChromaResidual(s);
}

void InterReconstruct(decoder_s* dec) {
  SDec* s = &dec->sdec;
  InterPrediction(dec);
  if (s->mb_type & H264_MB_SKIPPED) return;
  if (s->luma_coded) h264_ITransLuma16x16_c(s->dst_y, s->stride_y, &s->coef[0][0], s->luma_coded, false);
  AddChromaResidual(s);
}

// Keeps the unfiltered right column and bottom row of the macroblock for intra
// prediction, before deblocking touches them.
void StoreEdges(SDec* s) {
  const int x = s->mb_x;
  // The corner of the next macroblock is the last sample of the row above this one, so it must be
  // saved before the copies below replace that row.
  s->corner_y = s->col_top_y[x][15];
  s->corner_cb = s->col_top_cb[x][7];
  s->corner_cr = s->col_top_cr[x][7];
  for (int r = 0; r < 16; r++) s->left_y[r] = s->dst_y[r * s->stride_y + 15];
  for (int r = 0; r < 8; r++) {
    s->left_cb[r] = s->dst_cb[r * s->stride_c + 7];
    s->left_cr[r] = s->dst_cr[r * s->stride_c + 7];
  }
  std::memcpy(s->col_top_y[x], s->dst_y + 15 * s->stride_y, 16);
  std::memcpy(s->col_top_cb[x], s->dst_cb + 7 * s->stride_c, 8);
  std::memcpy(s->col_top_cr[x], s->dst_cr + 7 * s->stride_c, 8);
}

int DbClass(uint32_t type) {
  switch (h264_mb_class(type)) {
    case 0: return kH264DbInter;
    case 3: return kH264DbPcm;
    default: return kH264DbIntra;
  }
}

void Deblock(decoder_s* dec) {
  SDec* s = &dec->sdec;
  const int x = s->mb_x;
  const int cls = DbClass(s->mb_type);
  const int qp = s->qp;
  if (dec->deblock_enabled) {
    SH264DeblockMb mb;
    mb.mbClass = cls;
    mb.qp = qp;
    // Class None at the slice's outer borders tells the filter that there is no neighbour on that
    // side.
    mb.leftClass = Left(s) ? s->left_dbclass : kH264DbNone;
    mb.leftQp = s->left_qp;
    mb.topClass = Top(s) ? s->col_dbclass[x] : kH264DbNone;
    mb.topQp = s->col_qp[x];
    mb.nz = s->nz_cache;
    mb.mv[0] = s->mv_cache[0];
    // Only B slices use list 1; other slice types pass null and a count of 0.
    mb.mv[1] = dec->slice_type == 1 ? s->mv_cache[1] : nullptr;
    mb.refs[0] = reinterpret_cast<const void* const*>(dec->dpb.ref_pic_list0);
    mb.refs[1] = reinterpret_cast<const void* const*>(dec->dpb.ref_pic_list1);
    mb.refCount[0] = dec->slice_type == 2 ? 0 : dec->num_ref_idx_l0_active;
    mb.refCount[1] = dec->slice_type == 1 ? dec->num_ref_idx_l1_active : 0;
    mb.chromaQp = s->chroma_qp_table;
    // The offset is recovered from how far the slice's table pointer lies beyond entry 12 of the
    // base table: a pointer to entry 16 means an offset of 4.
    mb.offsetA = int(dec->alpha_tc0_table - (h264_tbAlphaTc0_exp + 12));
    mb.offsetB = int(dec->beta_table - (h264_tbBeta_exp + 12));
    h264_DeblockMacroblock(s->dst_y, s->dst_cb, s->dst_cr, s->stride_y, s->stride_c, mb);
  }
  // Kept even with deblocking off, because IntraReconstruct uses the classes to shut out inter
  // neighbours.
  s->left_dbclass = uint8_t(cls);
  s->left_qp = uint8_t(qp);
  s->col_dbclass[x] = uint8_t(cls);
  s->col_qp[x] = uint8_t(qp);
}

// Stores, the colocated record, the next position.
void NextMb(decoder_s* dec) {
  SDec* s = &dec->sdec;
  const int x = s->mb_x;
  int8_t* ip = s->ipred_cache;
  if (!s->intra4x4_done) {
    // Other macroblocks predict DC for their neighbours; with constrained intra
    // prediction an inter macroblock counts as not available, which also gives DC.
    const int8_t fill = (h264_mb_class(s->mb_type) == 0 && ConstrainedIntra(dec)) ? int8_t(-1) : int8_t(2);
    // The two fill values act differently on the next block: -1 forces a predicted mode of 2,
    // while 2 competes with the other neighbour, so a neighbour with mode 0 gives 0.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) ip[h264_ipred_index(r, c)] = fill;
  }
  s->intra4x4_done = 0;
  for (int k = 0; k < 4; k++) s->col_ipred[x][k] = ip[h264_ipred_index(3, k)];
  for (int k = 0; k < 4; k++) s->col_nz_luma[x][k] = s->nz_cache[h264_nz_index(3, 4 + k)];
  // Cr goes to cells 0 and 1 and Cb to 2 and 3; InitMb reads them back in the same order.
  s->col_nz_chroma[x][0] = s->nz_cache[h264_nz_index(4, 1)];
  s->col_nz_chroma[x][1] = s->nz_cache[h264_nz_index(4, 2)];
  s->col_nz_chroma[x][2] = s->nz_cache[h264_nz_index(1, 1)];
  s->col_nz_chroma[x][3] = s->nz_cache[h264_nz_index(1, 2)];
  for (int l = 0; l < 2; l++) {
    // The top row stays in the cache for the next macroblock's top-left entry.
    for (int k = 0; k < 4; k++) s->col_mv[l][x][k] = s->mv_cache[l][h264_mvc_index(3, k)];
  }
  s264Picture* pic = dec->dpb.cur_pic;
  // Written for every macroblock, intra ones included, so that a later B picture with this one
  // first in its list 1 finds the type and motion for direct prediction.
  if (pic && pic->colocated) {
    uint32_t* col = pic->colocated + size_t(s->mb_addr) * H264_COLOCATED_WORDS;
    col[0] = s->mb_type;
    for (int l = 0; l < 2; l++)
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) col[1 + 16 * l + 4 * r + c] = s->mv_cache[l][h264_mvc_index(r, c)];
  }
  s->dst_y += 16;
  s->dst_cb += 8;
  s->dst_cr += 8;
  if (x + 1 < dec->width_mbs) {
    s->mb_x++;
    s->mb_avail |= H264_AVAIL_LEFT;
    // Above-right exists only below the first row and while another column follows on the right.
    if (s->mb_y > 0 && s->mb_x + 1 < dec->width_mbs)
      s->mb_avail |= H264_AVAIL_TOP_RIGHT;
    else
      s->mb_avail &= ~H264_AVAIL_TOP_RIGHT;
    return;
  }
  // End of the row.
  h264_reset_left_ipred_nz(s);
  s->mb_x = 0;
  s->mb_y++;
  // A new row starts without a left neighbour but with the row above complete.
  s->mb_avail = H264_AVAIL_TOP;
  if (dec->width_mbs > 1) s->mb_avail |= H264_AVAIL_TOP_RIGHT;
  if (s->mb_y + 1 < dec->height_mbs) s->mb_avail |= H264_AVAIL_BELOW;
  // dst_y has moved 16 samples per macroblock across the row, so going back that far and down 16
  // lines reaches the start of the next row.
  s->dst_y += 16 * s->stride_y - 16 * dec->width_mbs;
  s->dst_cb += 8 * s->stride_c - 8 * dec->width_mbs;
  s->dst_cr += 8 * s->stride_c - 8 * dec->width_mbs;
}

// ---------------------------------------------------------------------------------------
// Macroblock parsers.

int ParseIntraBody(decoder_s* dec, bool i_slice) {
  SDec* s = &dec->sdec;
  if (ReadIntraModes(dec) != 0) return i_slice ? -4 : kBeyondTable;
  if (h264_mb_class(s->mb_type) == 3) {
    // I_PCM: 384 bytes from the next byte boundary, all inside the slice data.
    SBitReader* br = &dec->bit_reader;
    const int bits = h264_brBitsRead(br);
    // Rounds up to the next whole byte: 13 bits read gives byte 2.
    const int byte = (bits + 7) / 8;
    if (br->start + byte + 384 > br->end) return kBroken;
    std::memcpy(s->coef, br->start + byte, 384);
    const int end_bit = br->end_bit;
    h264_brInit(br, br->start + byte + 384, int(br->end - (br->start + byte + 384)) * 8);
    // Restarting the reader behind the samples would move the end of the payload bits, so the old
    // end is restored relative to the new start. With byte 2 it shrinks by 386 * 8 = 3088 bits.
    br->end_bit = end_bit - (byte + 384) * 8;
    // I_PCM counts as 16 coefficients in each block, which is what the coefficient reader of later
    // neighbours must see.
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++) *LumaCell(s, r, c) = 16;
    for (int p = 0; p < 2; p++)
      for (int k = 0; k < 4; k++) *ChromaCell(s, p, k) = 16;
    return 0;
  }
  return ReadResidual(dec);
}

int ParseI(decoder_s* dec) {
  SDec* s = &dec->sdec;
  const uint32_t t = h264_brUE_v(&dec->bit_reader);
  if (t > 25) return -5;
  s->mb_type = tb_IMBfl[t];
  ResetMvIntra(s);
  return ParseIntraBody(dec, true);
}

// mb_skip_run is -1 when a run has yet to be read. A run of 2 skips on this call and the next,
// reaching 0; the third call reports a coded macroblock and resets it to -1, so the following
// macroblock reads a new run.
int ParseSkipRun(decoder_s* dec, bool* skipped) {
  SDec* s = &dec->sdec;
  if (s->mb_skip_run < 0) {
    const uint32_t run = h264_brUE_v(&dec->bit_reader);
    // A run longer than the picture can only come from broken data, and the check also keeps the
    // value within the signed counter.
    if (run > uint32_t(dec->mb_count)) return kBroken;
    s->mb_skip_run = int32_t(run);
  }
  if (s->mb_skip_run > 0) {
    s->mb_skip_run--;
    *skipped = true;
    return 0;
  }
  *skipped = false;
  s->mb_skip_run = -1;
  return 0;
}

int ParseP(decoder_s* dec) {
  SDec* s = &dec->sdec;
  bool skipped;
  if (ParseSkipRun(dec, &skipped) != 0) return kBroken;
  if (skipped) {
    s->mb_type = tb_PMBfl[0];
    const mv_t m = h264_PSkipMotion(s->mv_cache[0]);
    FillCache(s->mv_cache[0], 0, 0, 4, 4, m);
    FillCache(s->mv_cache[1], 0, 0, 4, 4, H264_MV_UNUSED);
    ClearChroma(s);
    return 0;
  }
  const uint32_t t = h264_brUE_v(&dec->bit_reader);
  // Codes 5 to 30 are the 26 intra types moved up by 5; code 5 is intra type 0.
  if (t > 30) return kBeyondTable;
  if (t >= 5) {
    s->mb_type = tb_IMBfl[t - 5];
    ResetMvIntra(s);
    return ParseIntraBody(dec, false);
  }
  s->mb_type = tb_PMBfl[t + 1];
  FillCache(s->mv_cache[1], 0, 0, 4, 4, H264_MV_UNUSED);
  const int shape = int(s->mb_type & 3);
  int parts = shape == 0 ? 1 : 2;
  if (shape == 3) {
    for (int q = 0; q < 4; q++) {
      const uint32_t sub = h264_brUE_v(&dec->bit_reader);
      if (sub > 3) return kBroken;
      // The sub type of quadrant q goes to group q + 1, as group 0 holds the macroblock's own
      // shape.
      s->mb_type |= G(q + 1, tb_PSubMBfl[sub]);
    }
    parts = 4;
  }
  s->part_count = parts;
  int8_t refs[4];
  // The stream holds all reference indices before the first vector difference, so they are
  // collected first.
  if (!ReadRefs(dec, 0, parts, shape == 3, refs)) return kBroken;
  if (shape == 3) {
    // Sub-macroblock groups carry the list flags; the macroblock's own bits do not.
  }
  ReadMotion(dec, 0, refs);
  return ReadResidual(dec);
}

int ParseB(decoder_s* dec) {
  SDec* s = &dec->sdec;
  bool skipped;
  if (ParseSkipRun(dec, &skipped) != 0) return kBroken;
  if (skipped) {
    s->mb_type = tb_BMBfl[0];
    PredictDirect(dec, 15);
    ClearChroma(s);
    return 0;
  }
  const uint32_t t = h264_brUE_v(&dec->bit_reader);
  // Codes 23 to 48 are the 26 intra types moved up by 23.
  if (t > 48) return kBeyondTable;
  if (t >= 23) {
    s->mb_type = tb_IMBfl[t - 23];
    ResetMvIntra(s);
    return ParseIntraBody(dec, false);
  }
  s->mb_type = tb_BMBfl[t + 1];
  if (s->mb_type & H264_MB_DIRECT) {
    PredictDirect(dec, 15);
    return ReadResidual(dec);
  }
  const int shape = int(s->mb_type & 3);
  int parts = shape == 0 ? 1 : 2;
  unsigned direct = 0;
  if (shape == 3) {
    for (int q = 0; q < 4; q++) {
      const uint32_t sub = h264_brUE_v(&dec->bit_reader);
      if (sub > 12) return kBroken;
      s->mb_type |= G(q + 1, tb_BSubMBfl[sub]);
      if (sub == 0) direct |= 1u << q;
    }
    parts = 4;
    // Direct quadrants are filled before any vector is read, because the prediction of the coded
    // quadrants may use them as neighbours.
    if (direct) PredictDirect(dec, direct);
  }
  s->part_count = parts;
  int8_t refs0[4], refs1[4];
  // The order is fixed by the stream: indices of list 0, indices of list 1, then vector
  // differences of list 0 and of list 1.
  if (!ReadRefs(dec, 0, parts, shape == 3, refs0)) return kBroken;
  if (!ReadRefs(dec, 1, parts, shape == 3, refs1)) return kBroken;
  ReadMotion(dec, 0, refs0);
  ReadMotion(dec, 1, refs1);
  return ReadResidual(dec);
}

// A slice may end in a run of skipped macroblocks after its last bit, so running out of data ends
// it only once that run is used up.
int CheckEos(decoder_s* dec) {
  return !h264_more_rbsp_data(&dec->bit_reader) && dec->sdec.mb_skip_run <= 0;
}

// Takes each macroblock through parse, reconstruction, StoreEdges, Deblock and NextMb, and the
// order matters: StoreEdges must see unfiltered samples, and NextMb saves the caches InitMb needs
// next. It starts with no left or upper neighbour. A parse error returns before the failed
// macroblock is reconstructed, with mb_addr still pointing at it. Otherwise it returns 0 at the
// end of the picture or of the slice data.
int SliceLoop(decoder_s* dec, int (*parse)(decoder_s*)) {
  SDec* s = &dec->sdec;
  s->mb_avail = dec->height_mbs > 1 ? H264_AVAIL_BELOW : 0;
  s->left_dbclass = kH264DbNone;
  for (;;) {
    InitMb(dec);
    const int r = parse(dec);
    if (r != 0) return r;
    if (h264_mb_class(s->mb_type) != 0)
      IntraReconstruct(dec);
    else
      InterReconstruct(dec);
    StoreEdges(s);
    Deblock(dec);
    NextMb(dec);
    s->mb_addr++;
    if (s->mb_addr >= dec->mb_count) return 0;
    if (CheckEos(dec)) return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------

int h264_SliceI(decoder_s* dec) { return SliceLoop(dec, ParseI); }
int h264_SliceP(decoder_s* dec) { return SliceLoop(dec, ParseP); }
int h264_SliceB(decoder_s* dec) { return SliceLoop(dec, ParseB); }

// Clears column 3 of the modes and column 7 of the counts as well as the left column, because
// InitMb copies from those for the next macroblock.
void h264_reset_left_ipred_nz(SDec* s) {
  for (int r = 0; r < 4; r++) {
    s->ipred_cache[h264_ipred_index(r, -1)] = -1;
    s->ipred_cache[h264_ipred_index(r, 3)] = -1;
    s->nz_cache[h264_nz_index(r, 3)] = 0;
    s->nz_cache[h264_nz_index(r, 7)] = 0;
  }
}

void h264_DirectRefListInit(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  SDec* s = &dec->sdec;
  s264Picture* cur = dpb->cur_pic;
  // The picture remembers its own lists, since a later B picture may use it as colocated and must
  // know which pictures its indices meant. A B slice with spatial direct prediction leaves the
  // copies untouched.
  if (cur && !(dec->slice_type == 1 && dec->direct_spatial_mv_pred_flag)) {
    for (int l = 0; l < 2; l++) {
      s264Picture* const* list = l == 0 ? dpb->ref_pic_list0 : dpb->ref_pic_list1;
      const int n = l == 0 ? dec->num_ref_idx_l0_active : dec->num_ref_idx_l1_active;
      for (int i = 0; i < H264_MAX_REFS; i++) cur->ref_list_copy[l][i] = i < n ? list[i] : nullptr;
      cur->ref_list_copy_count[l] = dec->slice_type == 2 ? 0 : (dec->slice_type == 0 && l == 1 ? 0 : n);
    }
  }
  if (dec->slice_type != 1) return;
  // References that are not found in the current list 0 keep index 0.
  std::memset(s->col_to_l0_map, 0, sizeof s->col_to_l0_map);
  const s264Picture* col = dpb->ref_pic_list1[0];
  if (!col) return;
  for (int l = 0; l < 2; l++) {
    for (int k = 0; k < col->ref_list_copy_count[l] && k < H264_MAX_REFS; k++) {
      const s264Picture* p = col->ref_list_copy[l][k];
      if (!p) continue;
      for (int i = 0; i < dec->num_ref_idx_l0_active && i < H264_MAX_REFS; i++) {
        // Pictures are matched by identity, and the first match gives the lowest index. If entry 1
        // of the colocated list is the picture now at index 2, the map holds 2 for it.
        if (dpb->ref_pic_list0[i] == p) {
          s->col_to_l0_map[l][k] = i;
          break;
        }
      }
    }
  }
}

// Fills one factor per list-0 entry, with 256 for empty entries and long-term pictures. With the
// current picture at 4 between references at 0 and 8, the factor is 128, which halves the
// colocated vector.
void h264_DirectDistScaleFactor(decoder_s* dec) {
  Sh264DPB* dpb = &dec->dpb;
  SDec* s = &dec->sdec;
  const s264Picture* l1 = dpb->ref_pic_list1[0];
  const int cur = dpb->cur_pic ? dpb->cur_pic->poc : 0;
  for (int i = 0; i < H264_MAX_REFS; i++) {
    const s264Picture* p = i < dec->num_ref_idx_l0_active ? dpb->ref_pic_list0[i] : nullptr;
    if (!p || !l1 || (p->flags & H264_PIC_LONG_TERM))
      s->dist_scale_factor[i] = 256;
    else
      s->dist_scale_factor[i] = h264_DistScaleFactor(cur, p->poc, l1->poc);
  }
}

// Repeats the border samples outwards so that PredictBlock can read beyond the picture without
// emulation. It must run after the last macroblock is deblocked, as the filter still changes
// border samples, and before another picture refers to this one.
void h264_FillTopBottomMargins(decoder_s* dec) {
  s264Picture* pic = dec->dpb.cur_pic;
  if (!pic || !pic->plane_y) return;
  h264_ExtendLeftRight(pic->plane_y, dec->pitch_y, dec->width, 0, dec->height, H264_EDGE);
  h264_ExtendTopBottom(pic->plane_y, dec->pitch_y, dec->width, dec->height, H264_EDGE);
  for (uint8_t* plane : {pic->plane_cb, pic->plane_cr}) {
    h264_ExtendLeftRight(plane, dec->pitch_c, dec->width / 2, 0, dec->height / 2, H264_EDGE / 2);
    h264_ExtendTopBottom(plane, dec->pitch_c, dec->width / 2, dec->height / 2, H264_EDGE / 2);
  }
}
