// The decoded picture buffer on synthetic picture sets: record counts, picture numbers,
// initial P and B lists, reordering, sliding window and memory management operations,
// output order (also of crafted streams through the whole decoder) and the balance of
// the frame-buffer hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "H264BitWriter.h"
#include "H264FakeHook.h"
#include "H264ParameterSets.h"

using h264test::BitWriter;
using h264test::FakeHook;

namespace {

struct DecoderDeleter {
  void operator()(decoder_s* d) const { h264_dec_close(d); }
};
using Decoder = std::unique_ptr<decoder_s, DecoderDeleter>;

// A sized decoder with an SPS of num_ref_frames, MaxFrameNum 16, and the fake hook.
struct Dpb {
  FakeHook hook;  // outlives the decoder, which gives its buffers back when closed
  seq_par_set_rbsp_struct sps{};
  Decoder dec{h264_dec_create(0)};
  std::vector<uint8_t> bits;

  explicit Dpb(int num_ref_frames) {
    sps.valid = 1;
    sps.num_ref_frames = num_ref_frames;
    sps.log2_max_frame_num = 4;
    sps.pic_width_in_mbs_minus1 = 1;
    sps.pic_height_in_map_units_minus1 = 1;
    dec->active_sps = &sps;
    dec->dpb.max_frame_num = 16;
    EXPECT_EQ(h264_dec_init(dec.get()), 0);
    hook.Install(dec.get());
  }
  ~Dpb() {
    if (dec) dec->active_sps = nullptr;
  }

  // "Decodes" a picture: buffer, numbers, marking, output.
  s264Picture* Picture(int frame_num, int poc, int ref_idc, bool idr = false, std::vector<h264_mmco_s> mmco = {},
                       bool no_output = false) {
    s264Picture* pic = h264_GetFrameBuffer(&dec->dpb, dec->width, dec->height, H264_EDGE);
    if (!pic) return nullptr;
    dec->dpb.cur_pic = pic;
    pic->frame_num = frame_num;
    pic->poc = poc;
    dec->idr = idr;
    dec->nal_ref_idc = ref_idc;
    dec->no_output_of_prior_pics_flag = no_output;
    dec->long_term_reference_flag = 0;
    dec->adaptive_ref_pic_marking_mode_flag = !mmco.empty();
    dec->mmco_count = int(mmco.size());
    for (size_t i = 0; i < mmco.size(); i++) dec->mmco[i] = mmco[i];
    h264_DecodePicNums(dec.get());
    h264_RefPicMarking(dec.get());
    h264_UpdateDPB(dec.get());
    return pic;
  }

  // Lists for a slice of type at (frame_num, poc) over the current references.
  void Lists(int slice_type, int frame_num, int poc, int l0 = 16, int l1 = 16) {
    static s264Picture current;
    current = s264Picture{};
    current.frame_num = frame_num;
    current.poc = poc;
    dec->dpb.cur_pic = &current;
    dec->slice_type = slice_type;
    dec->num_ref_idx_l0_active = l0;
    dec->num_ref_idx_l1_active = l1;
    h264_DecodePicNums(dec.get());
    h264_InitRefPicLists(dec.get());
  }

  std::vector<int> ListPocs(int l) const {
    std::vector<int> v;
    const s264Picture* const* list = l == 0 ? dec->dpb.ref_pic_list0 : dec->dpb.ref_pic_list1;
    for (int i = 0; i < dec->dpb.ref_list_count[l]; i++) v.push_back(list[i] ? list[i]->poc : -999);
    return v;
  }

  void StartBits(const BitWriter& w) {
    bits = w.bytes();
    bits.resize(bits.size() + 8, 0);
    h264_brInit(&dec->bit_reader, bits.data(), int(w.bytes().size() * 8));
  }
};

}  // namespace

TEST(H264Dpb, RecordsAreRefFramesPlusOne) {
  for (auto [refs, records] : std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {4, 5}, {16, 17}, {20, 17}}) {
    Dpb d(refs);
    EXPECT_EQ(d.dec->dpb.max_index + 1, records) << refs;
  }
}

TEST(H264Dpb, PListsByPicNumWithWrapThenLongTerm) {
  Dpb d(5);
  d.Picture(14, 0, 3, true);
  d.Picture(15, 2, 3);
  d.Picture(0, 4, 3);  // frame_num wrapped
  d.Picture(1, 6, 3, false, {{6, 0, 0}});  // becomes long-term index 0
  d.Picture(2, 8, 3, false, {{3, 1, 2}});  // frame_num 15 (picNumX 2 - 3) becomes long-term 1
  d.Lists(0, 3, 10);
  // Short-term: frame 2 (pic_num 2), 0 (0), 14 (-2); long-term 0 (poc 6), 1 (poc 2).
  EXPECT_EQ(d.ListPocs(0), (std::vector<int>{8, 4, 0, 6, 2}));
  d.Lists(0, 3, 10, 2);
  EXPECT_EQ(d.ListPocs(0), (std::vector<int>{8, 4}));  // cut to the active count
}

TEST(H264Dpb, BListsAroundTheCurrentPoc) {
  {
    Dpb d(4);
    d.Picture(0, 0, 3, true);
    d.Picture(1, 8, 3);
    d.Picture(2, 16, 3);
    d.Lists(1, 3, 4);  // two future references: the nearer first in list 1
    EXPECT_EQ(d.ListPocs(0), (std::vector<int>{0, 8, 16}));
    EXPECT_EQ(d.ListPocs(1), (std::vector<int>{8, 16, 0}));
  }
  {
    Dpb d(4);
    d.Picture(0, 10, 3, true);
    d.Picture(1, 20, 3);
    d.Lists(1, 2, 4);  // no past reference: list 1 is list 0 with its first two swapped
    EXPECT_EQ(d.ListPocs(0), (std::vector<int>{10, 20}));
    EXPECT_EQ(d.ListPocs(1), (std::vector<int>{20, 10}));
  }
  {
    Dpb d(4);
    d.Picture(0, 10, 3, true);
    d.Lists(1, 1, 4);  // a single entry is never swapped
    EXPECT_EQ(d.ListPocs(1), (std::vector<int>{10}));
  }
}

TEST(H264Dpb, ReorderingCommands) {
  Dpb d(4);
  d.Picture(0, 0, 3, true);
  d.Picture(1, 2, 3);
  d.Picture(2, 4, 3, false, {{6, 3, 0}});  // long-term 3
  d.Picture(3, 6, 3);
  d.Lists(0, 4, 8, 3);
  EXPECT_EQ(d.ListPocs(0), (std::vector<int>{6, 2, 0}));
  BitWriter w;
  w.u(1, 1);   // reordering flag
  w.ue(0);     // subtract: abs_diff_pic_num_minus1 2 -> pic_num 4 - 3 = 1 (poc 2)
  w.ue(2);
  w.ue(2);     // long-term 3
  w.ue(3);
  w.ue(1);     // add: 1 + 5 = 6 -> wraps below 16... pic_num 6 does not exist: empty entry
  w.ue(4);
  w.ue(3);
  w.trailing();
  d.StartBits(w);
  ASSERT_EQ(h264_ReadReorderRefPicList(d.dec.get(), 0), 0);
  const auto& list = d.dec->dpb.ref_pic_list0;
  ASSERT_NE(list[0], nullptr);
  EXPECT_EQ(list[0]->poc, 2);
  ASSERT_NE(list[1], nullptr);
  EXPECT_EQ(list[1]->poc, 4);
  EXPECT_EQ(list[2], nullptr);  // a picture that is not a reference
  EXPECT_EQ(list[3], nullptr);  // nothing beyond the active count
  EXPECT_EQ(d.dec->dpb.ref_list_count[0], 3);

  // A difference as large as MaxPicNum cannot be read.
  d.Lists(0, 4, 8, 3);
  BitWriter bad;
  bad.u(1, 1);
  bad.ue(0);
  bad.ue(16);
  bad.ue(3);
  bad.trailing();
  d.StartBits(bad);
  EXPECT_EQ(h264_ReadReorderRefPicList(d.dec.get(), 0), -1);
}

TEST(H264Dpb, SlidingWindowOutputsEachPictureWhenPushedOut) {
  Dpb d(1);
  d.Picture(0, 0, 3, true);
  EXPECT_TRUE(d.hook.outputs.empty());
  d.Picture(1, 2, 3);
  EXPECT_EQ(d.hook.OutputPocs(), (std::vector<int>{0}));
  d.Picture(2, 4, 3);
  EXPECT_EQ(d.hook.OutputPocs(), (std::vector<int>{0, 2}));
  EXPECT_EQ(d.hook.lent.size(), 1u);  // only the reference is held
  h264_FlushDPB(&d.dec->dpb);
  EXPECT_EQ(d.hook.OutputPocs(), (std::vector<int>{0, 2, 4}));  // the last one too
}

TEST(H264Dpb, BPicturesLeaveInPocOrder) {
  // I0 P6 B2 B4 P12 B8 B10, then a flush.
  Dpb d(2);
  d.Picture(0, 0, 3, true);
  d.Picture(1, 6, 2);
  d.Picture(2, 2, 0);
  d.Picture(2, 4, 0);
  d.Picture(2, 12, 2);
  d.Picture(3, 8, 0);
  d.Picture(3, 10, 0);
  h264_FlushDPB(&d.dec->dpb);
  EXPECT_EQ(d.hook.OutputPocs(), (std::vector<int>{0, 2, 4, 6, 8, 10, 12}));
}

TEST(H264Dpb, MemoryManagementOperations) {
  auto refs = [](Dpb& d) {
    std::vector<std::pair<int, char>> v;  // (poc, 'S' or 'L')
    for (int i = 0; i <= d.dec->dpb.max_index; i++) {
      const s264Picture* p = d.dec->dpb.pictures[i];
      if (p && (p->flags & H264_PIC_REFERENCE)) v.push_back({p->poc, (p->flags & H264_PIC_LONG_TERM) ? 'L' : 'S'});
    }
    std::sort(v.begin(), v.end());
    return v;
  };
  using R = std::vector<std::pair<int, char>>;
  Dpb d(6);
  d.Picture(0, 0, 3, true);
  d.Picture(1, 2, 3);
  d.Picture(2, 4, 3);
  d.Picture(3, 6, 3, false, {{1, 0, 1}});  // op 1: pic_num 3 - 2 = 1 (poc 2) unused
  EXPECT_EQ(refs(d), (R{{0, 'S'}, {4, 'S'}, {6, 'S'}}));
  d.Picture(4, 8, 3, false, {{3, 2, 0}, {4, 0, 3}});  // op 3: pic_num 3 (poc 6) -> long 2; op 4: max idx 2
  EXPECT_EQ(refs(d), (R{{0, 'S'}, {4, 'S'}, {6, 'L'}, {8, 'S'}}));
  d.Picture(5, 10, 3, false, {{6, 1, 0}});  // op 6: current long 1
  EXPECT_EQ(refs(d), (R{{0, 'S'}, {4, 'S'}, {6, 'L'}, {8, 'S'}, {10, 'L'}}));
  d.Picture(6, 12, 3, false, {{2, 0, 2}});  // op 2: long_term_pic_num 2 (poc 6) unused
  EXPECT_EQ(refs(d), (R{{0, 'S'}, {4, 'S'}, {8, 'S'}, {10, 'L'}, {12, 'S'}}));
  d.Picture(7, 14, 3, false, {{4, 0, 1}});  // op 4: max idx 0: long 1 unused
  EXPECT_EQ(refs(d), (R{{0, 'S'}, {4, 'S'}, {8, 'S'}, {12, 'S'}, {14, 'S'}}));
  d.Picture(8, 16, 3, false, {{1, 0, 99}});  // no such picture: nothing changes
  EXPECT_EQ(refs(d).size(), 6u);
  d.Picture(9, 18, 3, false, {{5, 0, 0}});  // op 5: only the current stays, as frame 0 at POC 0
  EXPECT_EQ(refs(d), (R{{0, 'S'}}));
  EXPECT_EQ(d.dec->dpb.cur_pic->frame_num, 0);
  EXPECT_EQ(d.dec->prev_had_mmco5, 1);
  EXPECT_EQ(d.dec->dpb.max_long_term_frame_idx, -1);
}

TEST(H264Dpb, IdrWithNoOutputOfPriorPicsDropsWaitingPictures) {
  Dpb d(2);
  d.Picture(0, 0, 3, true);
  d.Picture(1, 4, 3);
  d.Picture(2, 8, 3);
  const auto before = d.hook.OutputPocs();
  d.Picture(0, 0, 3, true, {}, true);
  EXPECT_EQ(d.hook.OutputPocs(), before);  // nothing more came out
  EXPECT_EQ(d.hook.lent.size(), 1u);       // and only the IDR is held
  Dpb e(2);
  e.Picture(0, 0, 3, true);
  e.Picture(1, 4, 3);
  e.Picture(0, 0, 3, true);  // without the flag they are output first
  EXPECT_EQ(e.hook.OutputPocs(), (std::vector<int>{0, 4}));
}

TEST(H264Dpb, HookCallsBalanceOverRandomStreams) {
  std::mt19937 rng(1234);
  for (int stream = 0; stream < 1000; stream++) {
    auto d = std::make_unique<Dpb>(int(rng() % 5));
    int frame_num = 0, poc = 0;
    const int n = 5 + int(rng() % 30);
    for (int i = 0; i < n; i++) {
      const int kind = int(rng() % 10);
      d->hook.refuse = rng() % 20 == 0;
      if (i == 0 || kind == 0) {
        frame_num = 0, poc = 0;
        d->Picture(0, 0, 3, true, {}, rng() % 4 == 0);
      } else if (kind < 6) {
        frame_num = (frame_num + 1) % 16;
        poc += 4;
        std::vector<h264_mmco_s> ops;
        if (rng() % 8 == 0) ops.push_back({int(rng() % 7), int(rng() % 3), int(rng() % 4)});
        d->Picture(frame_num, poc, 2, false, ops);
      } else {
        d->Picture((frame_num + 1) % 16, poc - 2 + int(rng() % 3), 0);
      }
      if (rng() % 25 == 0) h264_new_segment(d->dec.get(), int(rng() % 2));
    }
    if (rng() % 2) h264_FlushDPB(&d->dec->dpb);
    const int outstanding = int(d->hook.lent.size());
    EXPECT_EQ(d->hook.gets - d->hook.refusals, d->hook.releases + outstanding) << stream;
    EXPECT_LE(outstanding, d->dec->dpb.max_index + 1);
    h264_dec_close(d->dec.release());
    EXPECT_TRUE(d->hook.lent.empty()) << "closing the decoder gives every buffer back, stream " << stream;
  }
}

namespace {

// One picture of a crafted stream: a single I_PCM macroblock whose samples all hold the
// picture's place in decoding order, so the output tells which picture came out.
struct CraftedPicture {
  bool idr;
  int ref_idc;
  int frame_num;
  int lsb;  // pic_order_cnt_lsb (POC type 0 only)
  bool mmco5;
};

std::vector<uint8_t> CraftedSlice(const CraftedPicture& p, int poc_type, int seed) {
  BitWriter w;
  w.ue(0);  // first_mb_in_slice
  w.ue(7);  // I
  w.ue(0);  // pic_parameter_set_id
  w.u(4, p.frame_num);
  if (p.idr) w.ue(0);
  if (poc_type == 0) w.u(6, p.lsb);
  if (p.ref_idc && p.idr) {
    w.u(1, 0);  // no_output_of_prior_pics_flag
    w.u(1, 0);  // long_term_reference_flag
  } else if (p.ref_idc) {
    w.u(1, p.mmco5);  // adaptive_ref_pic_marking_mode_flag
    if (p.mmco5) {
      w.ue(5);
      w.ue(0);
    }
  }
  w.se(0);  // slice_qp_delta
  w.ue(1);  // deblocking off
  w.ue(25);  // I_PCM
  w.align_zero();
  for (int i = 0; i < 384; i++) w.u(8, seed);
  w.trailing();
  return h264test::Nal(p.ref_idc, p.idr ? 5 : 1, w.bytes());
}

// Decodes the pictures through the whole decoder and flushes; gives, in output order,
// each picture's place in decoding order and the POC it was output with.
std::vector<std::pair<int, int>> OutputOrder(int poc_type, int num_ref, const std::vector<CraftedPicture>& pictures) {
  FakeHook hook;
  hook.keep_planes = true;
  Decoder dec{h264_dec_create(0)};
  hook.Install(dec.get());
  h264test::SpsFields sps;
  sps.poc_type = poc_type;
  sps.num_ref = num_ref;
  sps.w_mbs = sps.h_mbs = 1;
  std::vector<std::vector<uint8_t>> units{h264test::MakeSps(sps), h264test::MakePps(h264test::PpsFields())};
  for (size_t i = 0; i < pictures.size(); i++) units.push_back(CraftedSlice(pictures[i], poc_type, int(10 * (i + 1))));
  int decoded = 0;
  for (const auto& unit : units) {
    const auto sample = h264test::LengthPrefixed({unit});
    h264_dec_data(dec.get(), sample.data(), int(sample.size()));
    if (h264_dec_processing(dec.get(), 0, 0) == H264_PICTURE) decoded++;
  }
  EXPECT_EQ(decoded, int(pictures.size()));
  h264_FlushDPB(&dec->dpb);
  std::vector<std::pair<int, int>> order;
  for (const auto& o : hook.outputs) order.push_back({o.y.empty() ? -1 : o.y[0] / 10 - 1, o.poc});
  return order;
}

}  // namespace

TEST(H264Dpb, OperationFiveRestartsTheOutputOrder) {
  // After the operation the picture counts as POC 0: what waited before it leaves first,
  // then the picture, then what follows, counted from it. Pictures as decoded: IDR,
  // nal_ref_idc, frame_num, pic_order_cnt_lsb, operation 5; outputs as (place in
  // decoding order, POC).
  using Out = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    int poc_type, num_ref;
    std::vector<CraftedPicture> pictures;
    Out outputs;
  };
  const Case cases[] = {
      {"POC type 0: a reference waits, a non-reference picture follows (I0 P8 b4 P16+op5, P8 b4)",
       0,
       2,
       {{true, 3, 0, 0, false},
        {false, 2, 1, 8, false},
        {false, 0, 2, 4, false},
        {false, 2, 2, 16, true},
        {false, 2, 1, 8, false},
        {false, 0, 2, 4, false}},
       Out{{0, 0}, {2, 4}, {1, 8}, {3, 0}, {5, 4}, {4, 8}}},
      {"POC type 0: the next reference counts from 0 also past a non-reference picture "
       "(I0 P16 P48+op5, p2 P4 p6)",
       0,
       2,
       {{true, 3, 0, 0, false},
        {false, 2, 1, 16, false},
        {false, 2, 2, 48, true},
        {false, 0, 1, 2, false},
        {false, 2, 1, 4, false},
        {false, 0, 2, 6, false}},
       Out{{0, 0}, {1, 16}, {2, 0}, {3, 2}, {4, 4}, {5, 6}}},
      {"POC type 2: pictures in decoding order, one reference (I0 P1 P2+op5, P1 P2)",
       2,
       1,
       {{true, 3, 0, 0, false},
        {false, 2, 1, 0, false},
        {false, 2, 2, 0, true},
        {false, 2, 1, 0, false},
        {false, 2, 2, 0, false}},
       Out{{0, 0}, {1, 2}, {2, 0}, {3, 2}, {4, 4}}},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputOrder(c.poc_type, c.num_ref, c.pictures), c.outputs) << c.what;
}
