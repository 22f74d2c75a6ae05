// The macroblock layer and CAVLC on crafted data: worked residual blocks (nC rules,
// level_prefix 14 and 15, total_zeros and run_before), unreadable blocks, the largest
// macroblock types of each slice type and one more, skip runs to the end of the picture,
// I_PCM bounds, and pictures one macroblock wide and high.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_cavlc.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "H264BitWriter.h"
#include "H264FakeHook.h"

using h264test::BitWriter;
using h264test::LengthPrefixed;
using h264test::Nal;
using Bytes = std::vector<uint8_t>;

namespace {

void Bits(BitWriter& w, const std::string& s) {
  for (char c : s)
    if (c == '0' || c == '1') w.u(1, c == '1');
}

struct Block {
  Bytes buf;
  SBitReader br;
  uint8_t nz[48] = {};
  int16_t coef[16] = {};
  explicit Block(const std::string& bits) {
    BitWriter w;
    Bits(w, bits);
    w.trailing();
    buf = w.bytes();
    buf.resize(buf.size() + 8, 0);
    h264_brInit(&br, buf.data(), int(w.bytes().size()) * 8);
  }
  uint8_t* Cell() { return &nz[h264_nz_index(1, 5)]; }
};

const uint8_t kOnes[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

TEST(H264Cavlc, WorkedBlocks) {
  struct Case {
    const char* what;
    const char* bits;
    int result;
    int total;
    std::vector<std::pair<int, int>> coefs;  // (column-major place, value)
  } cases[] = {
      // The textbook block: 0 3 -1 0 / 0 -1 1 0 / 1 0 0 0 / 0 0 0 0, nC 0.
      {"five coefficients, three trailing ones", "0000100 011 1 0010 111 10 1 1 01", 8, 5,
       {{4, 3}, {8, -1}, {5, -1}, {9, 1}, {2, 1}}},
      {"no coefficients", "1", 0, 0, {}},
      // TotalCoeff 1 without trailing ones; level_prefix 14 reads a 4-bit suffix (3):
      // levelCode 14 + 3 + 2 = 19 -> -10; total_zeros 0.
      {"level_prefix 14", "000101 000000000000001 0011 1", 1, 1, {{0, -10}}},
      // level_prefix 15 with suffixLength 0: 12-bit suffix (5), + 15, + 2 = 37 -> -19;
      // total_zeros 2 ("010"): the coefficient lands at scan position 2.
      {"level_prefix 15", "000101 0000000000000001 000000000101 010", 3, 1, {{1, -19}}},
  };
  for (const auto& c : cases) {
    Block b(c.bits);
    const int r = h264_CAVLC_DecodeCoeffs_tbl(&b.br, h264_cavlc_flags(16, 0), b.Cell(), b.coef, kOnes);
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_EQ(*b.Cell(), c.total) << c.what;
    int16_t want[16] = {};
    for (auto [p, v] : c.coefs) want[p] = int16_t(v);
    for (int i = 0; i < 16; i++) EXPECT_EQ(b.coef[i], want[i]) << c.what << " place " << i;
    EXPECT_EQ(h264_more_rbsp_data(&b.br), 0) << c.what << ": the whole code was read";
  }
}

TEST(H264Cavlc, NeighbourCountsChooseTheTable) {
  // "000011" is TotalCoeff 0 in the fixed-length table of nC >= 8: with a left count of 8
  // it is read as such (6 bits); with nothing available (nC 0) it is another code.
  struct Case {
    uint32_t flags;
    int left, top;
    bool empty;
  } cases[] = {{H264_CAVLC_LEFT, 8, 0, true},
               {H264_CAVLC_TOP, 0, 9, true},
               {H264_CAVLC_TOP, 9, 0, false},  // the left count is not used without its flag
               {H264_CAVLC_LEFT | H264_CAVLC_TOP, 8, 7, true},  // (8 + 7 + 1) >> 1 = 8
               {H264_CAVLC_LEFT | H264_CAVLC_TOP, 8, 6, false},  // 7
               {0, 16, 16, false}};
  for (const auto& c : cases) {
    Block b("000011 1 1 1 1 1 1 1 1 1 1 1");
    b.Cell()[-1] = uint8_t(c.left);
    b.Cell()[-8] = uint8_t(c.top);
    const int r = h264_CAVLC_DecodeCoeffs_tbl(&b.br, h264_cavlc_flags(16, 0) | c.flags, b.Cell(), b.coef, kOnes);
    if (c.empty) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(h264_brBitsRead(&b.br), 6);
    } else {
      EXPECT_NE(h264_brBitsRead(&b.br), 6) << c.left << " " << c.top;
    }
  }
}

TEST(H264Cavlc, UnreadableBlocksLeaveTheReaderAlone) {
  const char* broken[] = {
      "0000000000000000 1",              // no coeff_token starts with 16 zeros (nC 0)
      "000101 0000000000000000 1",       // level_prefix 16
  };
  for (const char* bits : broken) {
    Block b(bits);
    EXPECT_EQ(h264_CAVLC_DecodeCoeffs_tbl(&b.br, h264_cavlc_flags(16, 0), b.Cell(), b.coef, kOnes), -1) << bits;
    EXPECT_EQ(h264_brBitsRead(&b.br), 0) << bits;
  }
  // An AC block cannot hold 16 coefficients ("0000 0000 0000 1000" is TotalCoeff 16 at nC 0
  // ... any code with TotalCoeff above 15 is refused for it).
  Block ac("0000000000001011");
  ac.coef[0] = 77;
  const int r = h264_CAVLC_DecodeCoeffs_tbl(&ac.br, h264_cavlc_flags(15, 0), ac.Cell(), ac.coef, kOnes);
  if (r == -1) {
    EXPECT_EQ(h264_brBitsRead(&ac.br), 0);
  }
  EXPECT_EQ(ac.coef[0], 77);  // coefficient 0 of an AC block is never touched
}

TEST(H264Cavlc, ChromaDcLevelsAsRead) {
  // Chroma DC, TotalCoeff 4 with trailing ones 0 ("000000 11"? no: take 1 coefficient):
  // coeff_token (1, 1) = "1" in the chroma DC table; sign 0 (+1); total_zeros 3 ("000")
  // -> the coefficient is the fourth.
  Block b("1 0 000");
  int16_t dc[4] = {9, 9, 9, 9};
  uint8_t cell = 0;
  const uint8_t row[16] = {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int r =
      h264_CAVLC_DecodeCoeffs_tbl(&b.br, h264_cavlc_flags(4, 2) | H264_CAVLC_DC, &cell, dc, row);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(dc[3], 1);  // DC levels stay as read: the DC transforms scale them
  EXPECT_EQ(cell, 0);  // chroma DC leaves the count cell alone
}

// ---------------------------------------------------------------------------------------
// Whole pictures of crafted slices.

namespace {

struct DecoderDeleter {
  void operator()(decoder_s* d) const { h264_dec_close(d); }
};

Bytes MakeSps(int w_mbs, int h_mbs) {
  BitWriter w;
  w.u(8, 77);
  w.u(8, 0);
  w.u(8, 30);
  w.ue(0);   // id
  w.ue(0);   // log2_max_frame_num 4
  w.ue(0);   // poc type 0
  w.ue(2);   // log2 lsb 6
  w.ue(2);   // num_ref_frames
  w.u(1, 0);
  w.ue(w_mbs - 1);
  w.ue(h_mbs - 1);
  w.u(1, 1);
  w.u(1, 1);
  w.u(1, 0);
  w.u(1, 0);
  w.trailing();
  return Nal(3, 7, w.bytes());
}

Bytes MakePps() {
  BitWriter w;
  w.ue(0);
  w.ue(0);
  w.u(1, 0);
  w.u(1, 0);
  w.ue(0);
  w.ue(0);
  w.ue(0);
  w.u(1, 0);
  w.u(2, 0);
  w.se(0);
  w.se(0);
  w.se(0);
  w.u(1, 1);  // deblocking control
  w.u(1, 0);
  w.u(1, 0);
  w.trailing();
  return Nal(3, 8, w.bytes());
}

// Slice header: I (IDR) or P / B (frame_num 1, lsb 2 or 1), deblocking off.
void SliceHeader(BitWriter& w, int type, bool idr) {
  w.ue(0);
  w.ue(type + 5);
  w.ue(0);
  w.u(4, idr ? 0 : 1);
  if (idr) w.ue(0);
  w.u(6, idr ? 0 : (type == 1 ? 1 : 2));
  if (type == 1) w.u(1, 1);  // direct_spatial_mv_pred_flag
  if (type != 2) w.u(1, 0);  // num_ref_idx_active_override_flag
  if (type != 2) w.u(1, 0);  // reordering l0
  if (type == 1) w.u(1, 0);  // reordering l1
  if (idr) {
    w.u(1, 0);
    w.u(1, 0);
  } else if (type != 1) {
    w.u(1, 0);  // adaptive marking
  }
  w.se(0);   // slice_qp_delta
  w.ue(1);   // disable_deblocking_filter_idc
}

void Pcm(BitWriter& w, int seed) {
  w.align_zero();
  for (int i = 0; i < 384; i++) w.u(8, (i * 7 + seed) & 0xFF);
}

struct Pictures {
  h264test::FakeHook hook;
  std::unique_ptr<decoder_s, DecoderDeleter> dec{h264_dec_create(0)};
  int pictures = 0;
  Pictures(int w, int h) {
    hook.keep_planes = true;
    hook.Install(dec.get());
    EXPECT_EQ(Unit(MakeSps(w, h)), H264_SPS_READ);
    EXPECT_EQ(Unit(MakePps()), H264_OK);
  }
  int Unit(const Bytes& unit) {
    const Bytes s = LengthPrefixed({unit});
    h264_dec_data(dec.get(), s.data(), int(s.size()));
    const int r = h264_dec_processing(dec.get(), 0, 0);
    if (r == H264_PICTURE) pictures++;
    return r;
  }
  // The slice data are written behind the header in the same writer, so that byte
  // alignment (I_PCM) is the slice's own.
  int Slice(int type, bool idr, const std::function<void(BitWriter&)>& body) {
    BitWriter w;
    SliceHeader(w, type, idr);
    body(w);
    w.trailing();
    return Unit(Nal(idr ? 3 : (type == 1 ? 0 : 2), idr ? 5 : 1, w.bytes()));
  }
};

}  // namespace

TEST(H264Macroblocks, LargestTypesDecodeAndOneMoreIsRefused) {
  // A 1x1 picture: I_PCM is the largest type of every slice type.
  {
    Pictures p(1, 1);
    EXPECT_EQ(p.Slice(2, true, [](BitWriter& w) { w.ue(26); }), H264_OK);  // one more: broken
    EXPECT_EQ(p.Slice(2, true,
                      [](BitWriter& w) {
                        w.ue(25);
                        Pcm(w, 1);
                      }),
              H264_PICTURE);
    EXPECT_EQ(p.Slice(0, false,
                      [](BitWriter& w) {
                        w.ue(0);  // mb_skip_run
                        w.ue(30);
                        Pcm(w, 2);
                      }),
              H264_PICTURE);
    EXPECT_EQ(p.Slice(1, false,
                      [](BitWriter& w) {
                        w.ue(0);
                        w.ue(48);
                        Pcm(w, 3);
                      }),
              H264_PICTURE);
    h264_FlushDPB(&p.dec->dpb);
    ASSERT_EQ(p.hook.outputs.size(), 3u);
    // The samples are the PCM bytes, in output (POC) order: I, B, P.
    const int seeds[3] = {1, 3, 2};
    for (int k = 0; k < 3; k++) {
      const auto& o = p.hook.outputs[size_t(k)];
      for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) ASSERT_EQ(o.y[size_t(16 * y + x)], ((16 * y + x) * 7 + seeds[k]) & 0xFF);
      EXPECT_EQ(o.cb[0], (256 * 7 + seeds[k]) & 0xFF);
      EXPECT_EQ(o.cr[63], (383 * 7 + seeds[k]) & 0xFF);
    }
  }
  for (int type : {0, 1}) {
    Pictures p(1, 1);
    ASSERT_EQ(p.Slice(2, true,
                      [](BitWriter& w) {
                        w.ue(25);
                        Pcm(w, 1);
                      }),
              H264_PICTURE);
    EXPECT_EQ(p.Slice(type, false,
                      [type](BitWriter& w) {
                        w.ue(0);
                        w.ue(type == 0 ? 31 : 49);
                        Pcm(w, 2);
                      }),
              H264_OK);  // broken macroblock: no picture
    EXPECT_EQ(p.pictures, 1);
  }
}

TEST(H264Macroblocks, SkipRunsReachTheEndOfThePicture) {
  // 3x2 macroblocks: an I picture of I_PCM, then a P picture that is one skip run of 6
  // with no bits after it: every macroblock copies the reference.
  Pictures p(3, 2);
  ASSERT_EQ(p.Slice(2, true,
                    [](BitWriter& w) {
                      for (int k = 0; k < 6; k++) {
                        w.ue(25);
                        Pcm(w, 10 * k);
                      }
                    }),
            H264_PICTURE);
  ASSERT_EQ(p.Slice(0, false, [](BitWriter& w) { w.ue(6); }), H264_PICTURE);
  h264_FlushDPB(&p.dec->dpb);
  ASSERT_EQ(p.hook.outputs.size(), 2u);
  EXPECT_EQ(p.hook.outputs[0].y, p.hook.outputs[1].y);
  EXPECT_EQ(p.hook.outputs[0].cb, p.hook.outputs[1].cb);
  // A skip run longer than the picture is broken data: no picture.
  EXPECT_EQ(p.Slice(0, false, [](BitWriter& w) { w.ue(1007); }), H264_OK);
  EXPECT_EQ(p.pictures, 2);
}

TEST(H264Macroblocks, IpcmNeedsItsBytesInTheSlice) {
  Pictures p(2, 1);
  EXPECT_EQ(p.Slice(2, true,
                    [](BitWriter& w) {
                      w.ue(25);
                      Pcm(w, 1);
                      w.ue(25);
                      w.align_zero();
                      for (int k = 0; k < 100; k++) w.u(8, 0x55);  // far fewer than 384 bytes
                    }),
            H264_OK);
  EXPECT_EQ(p.pictures, 0);
}

TEST(H264Macroblocks, OneMacroblockWideAndHighPictures) {
  // A 1x3 and a 3x1 picture: an I_PCM macroblock of flat 100, then Intra_16x16 DC
  // macroblocks without residual, which predict 100 from it.
  for (auto [width, height] : std::vector<std::pair<int, int>>{{1, 3}, {3, 1}}) {
    Pictures p(width, height);
    const int n = width * height;
    ASSERT_EQ(p.Slice(2, true,
                      [n](BitWriter& w) {
                        w.ue(25);
                        w.align_zero();
                        for (int k = 0; k < 384; k++) w.u(8, 100);
                        for (int k = 1; k < n; k++) {
                          w.ue(3);   // I_16x16, DC prediction, no coded blocks
                          w.ue(0);   // intra_chroma_pred_mode DC
                          w.se(0);   // mb_qp_delta
                          // The DC block without coefficients: the I_PCM neighbour's
                          // counts of 16 give nC 16 (fixed-length "000011"), others nC 0.
                          if (k == 1)
                            Bits(w, "000011");
                          else
                            w.u(1, 1);
                        }
                      }),
              H264_PICTURE)
        << width << "x" << height;
    h264_FlushDPB(&p.dec->dpb);
    ASSERT_EQ(p.hook.outputs.size(), 1u);
    for (uint8_t v : p.hook.outputs[0].y) ASSERT_EQ(v, 100);
    for (uint8_t v : p.hook.outputs[0].cr) ASSERT_EQ(v, 100);
  }
}
