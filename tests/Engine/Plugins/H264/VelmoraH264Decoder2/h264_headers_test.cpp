// Parameter sets, slice header, POC and SEI of the decoder core: the SPS fields of x264
// streams against trace_headers, refusals, PPS rules, picture timing, the QP wrap, and
// the three POC types on crafted picture sequences.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_headers.h"
#include "H264BitWriter.h"
#include "H264ParameterSets.h"
#include "tests/Engine/Plugins/MPEGCommon/H264TestSupport.h"

using h264test::BitWriter;
using h264test::LengthPrefixed;
using h264test::MakePps;
using h264test::MakeSps;
using h264test::Nal;
using h264test::PpsFields;
using h264test::SpsFields;
using Bytes = std::vector<uint8_t>;

namespace {

// The decoder is closed through this deleter, so a test that leaves early on a failed ASSERT still
// releases it.
struct DecoderDeleter {
  void operator()(decoder_s* d) const { h264_dec_close(d); }
};
using Decoder = std::unique_ptr<decoder_s, DecoderDeleter>;

// Runs one unit (as sent) through the decoder in container form.
int RunUnit(decoder_s* dec, const Bytes& unit) {
  // One unit per call means the returned code belongs to that unit alone. The sample buffer stays
  // alive until processing has returned, so keep both calls in this scope.
  const Bytes sample = LengthPrefixed({unit});
  h264_dec_data(dec, sample.data(), int(sample.size()));
  return h264_dec_processing(dec, 0, 0);
}

}  // namespace

TEST(H264Headers, SpsOfX264StreamsGivesTraceHeadersFields) {
  const auto rows = velmora::test::ReadSpsTable();
  ASSERT_FALSE(rows.empty());
  int accepted = 0;
  for (const auto& row : rows) {
    Decoder dec(h264_dec_create(0));
    // Reading a name that the row lacks through operator[] yields 0, so a missing constraint flag
    // below counts as not set.
    std::map<std::string, int64_t> f(row.fields.begin(), row.fields.end());
    const int r = RunUnit(dec.get(), row.sps);
    // The same limits as the crafted cases in SpsRefusalsKeepTheSlot: profiles up to 99, at most
    // 255 macroblocks across (minus1 value 254), and the last four bits of the constraint byte
    // zero.
    const bool supported = f["profile_idc"] <= 99 && f["pic_width_in_mbs_minus1"] < 255 &&
                           !f["constraint_set4_flag"] && !f["constraint_set5_flag"] && !f["reserved_zero_2bits"];
    if (!supported) {
      EXPECT_EQ(r, H264_ERROR) << row.name;
      // A refused SPS gives no active set to compare, so only the return code is checked for such
      // a row.
      continue;
    }
    ASSERT_EQ(r, H264_SPS_READ) << row.name;
    accepted++;
    const seq_par_set_rbsp_struct* sps = dec->active_sps;
    ASSERT_NE(sps, nullptr);
    EXPECT_EQ(sps->profile_idc, f["profile_idc"]) << row.name;
    EXPECT_EQ(sps->seq_parameter_set_id, f["seq_parameter_set_id"]) << row.name;
    // The table keeps values as coded, the decoder keeps the finished sum: a coded 0 must arrive
    // as 4.
    EXPECT_EQ(sps->log2_max_frame_num, f["log2_max_frame_num_minus4"] + 4) << row.name;
    EXPECT_EQ(sps->pic_order_cnt_type, f["pic_order_cnt_type"]) << row.name;
    // The LSB length is coded only for POC type 0; for the other types there is nothing in the
    // stream to compare it with.
    if (sps->pic_order_cnt_type == 0) {
      EXPECT_EQ(sps->log2_max_pic_order_cnt_lsb, f["log2_max_pic_order_cnt_lsb_minus4"] + 4) << row.name;
    }
    EXPECT_EQ(sps->num_ref_frames, f["max_num_ref_frames"]) << row.name;
    EXPECT_EQ(sps->pic_width_in_mbs_minus1, f["pic_width_in_mbs_minus1"]) << row.name;
    EXPECT_EQ(sps->pic_height_in_map_units_minus1, f["pic_height_in_map_units_minus1"]) << row.name;
    EXPECT_EQ(sps->frame_mbs_only_flag, f["frame_mbs_only_flag"]) << row.name;
    EXPECT_EQ(sps->direct_8x8_inference_flag, f["direct_8x8_inference_flag"]) << row.name;
    for (const char* name : {"timing_info_present_flag", "nal_hrd_parameters_present_flag",
                             "vcl_hrd_parameters_present_flag", "pic_struct_present_flag"}) {
      // Asking count() first matters: operator[] would insert a 0 for a flag the trace never
      // printed and then compare against it.
      if (!f.count(name)) continue;
      const int32_t got = std::string(name) == "timing_info_present_flag" ? sps->timing_info_present_flag
                          : std::string(name) == "nal_hrd_parameters_present_flag"
                              ? sps->nal_hrd_parameters_present_flag
                          : std::string(name) == "vcl_hrd_parameters_present_flag"
                              ? sps->vcl_hrd_parameters_present_flag
                              : sps->pic_struct_present_flag;
      EXPECT_EQ(got, f[name]) << row.name << " " << name;
    }
    if (f.count("cpb_removal_delay_length_minus1")) {
      EXPECT_EQ(sps->nal_hrd.cpb_removal_delay_length_minus1, f["cpb_removal_delay_length_minus1"]) << row.name;
      EXPECT_EQ(sps->nal_hrd.dpb_output_delay_length_minus1, f["dpb_output_delay_length_minus1"]) << row.name;
      EXPECT_EQ(sps->nal_hrd.time_offset_length, f["time_offset_length"]) << row.name;
    }
    EXPECT_EQ(dec->width_mbs, f["pic_width_in_mbs_minus1"] + 1);
    EXPECT_EQ(dec->initialized, 1);
  }
  // Guards against a run in which nearly all rows take the refusal branch and the field
  // comparisons are hardly reached; at least four rows must be accepted.
  EXPECT_GT(accepted, 3);
}

TEST(H264Headers, SpsRefusalsKeepTheSlot) {
  // Each case changes the default fields through a lambda without captures, which converts to the
  // plain function pointer. Limits come in pairs, the last accepted value and the first refused
  // one: id 31 and 32, width 255 and 256, cycle 255 and 256. Byte 0x48 sets constraint_set4_flag
  // (0x08) and is refused, while 0xE0 sets only the first three flags.
  struct Case {
    const char* what;
    void (*change)(SpsFields&);
    bool accepted;
  } cases[] = {
      {"plain", [](SpsFields&) {}, true},
      {"constraint byte 0x48", [](SpsFields& f) { f.constraints = 0x48; }, false},
      {"constraint byte 0xE0", [](SpsFields& f) { f.constraints = 0xE0; }, true},
      {"profile 100", [](SpsFields& f) { f.profile = 100; }, false},
      {"id 31", [](SpsFields& f) { f.id = 31; }, true},
      {"id 32", [](SpsFields& f) { f.id = 32; }, false},
      {"width 256 mbs", [](SpsFields& f) { f.w_mbs = 256; }, false},
      {"width 255 mbs", [](SpsFields& f) { f.w_mbs = 255; }, true},
      {"poc cycle 255", [](SpsFields& f) { f.poc_type = 1, f.cycle = 255; }, true},
      {"poc cycle 256", [](SpsFields& f) { f.poc_type = 1, f.cycle = 256; }, false},
      {"cropping read and ignored", [](SpsFields& f) { f.cropping = 1; }, true},
  };
  for (const auto& c : cases) {
    // A new decoder for each case keeps an SPS accepted earlier from making the slot check below
    // meaningless.
    Decoder dec(h264_dec_create(0));
    SpsFields f;
    c.change(f);
    const int r = RunUnit(dec.get(), MakeSps(f));
    EXPECT_EQ(r, c.accepted ? H264_SPS_READ : H264_ERROR) << c.what;
    if (!c.accepted) {
      // Slot 0 was empty before, so it must still be invalid: a set that fails halfway through
      // parsing must not become usable.
      EXPECT_FALSE(dec->sps_slots[0]->valid) << c.what;
    }
  }
}

TEST(H264Headers, HrdAcceptsUpTo32CpbsAndVuiFailureKeepsTheSps) {
  for (int cpbs : {1, 32, 33}) {
    Decoder dec(h264_dec_create(0));
    SpsFields f;
    f.vui = true;
    f.pic_struct = true;
    f.hrd_cpb_counts = {cpbs};
    // The SPS is accepted even with 33 CPBs; only the VUI part that could not be read falls back.
    ASSERT_EQ(RunUnit(dec.get(), MakeSps(f)), H264_SPS_READ) << cpbs;
    const auto* sps = dec->active_sps;
    // Timing info stands before the HRD in the VUI syntax, so it has already been read when a
    // count of 33 stops the parsing.
    EXPECT_EQ(sps->timing_info_present_flag, 1);
    if (cpbs <= 32) {
      EXPECT_EQ(sps->nal_hrd_parameters_present_flag, 1) << cpbs;
      EXPECT_EQ(sps->nal_hrd.cpb_removal_delay_length_minus1, 11);
      EXPECT_EQ(sps->vcl_hrd.time_offset_length, 13);  // copied from the NAL HRD
      EXPECT_EQ(sps->pic_struct_present_flag, 1);
    } else {
      EXPECT_EQ(sps->nal_hrd_parameters_present_flag, 0);
      // The stream does set this flag, but it comes after the HRD. A value of 1 here would mean
      // that parsing went on from a wrong bit position.
      EXPECT_EQ(sps->pic_struct_present_flag, 0);
      EXPECT_EQ(sps->nal_hrd.time_offset_length, 24);  // defaults
    }
  }
}

TEST(H264Headers, PpsRulesAndChromaOffsetPerSet) {
  struct Case {
    const char* what;
    void (*change)(PpsFields&);
    bool accepted;
  } cases[] = {
      {"plain", [](PpsFields&) {}, true},
      {"cabac", [](PpsFields& f) { f.cabac = 1; }, false},
      {"weighted P", [](PpsFields& f) { f.weighted_pred = 1; }, false},
      {"explicit weighted B (refused by the slice)", [](PpsFields& f) { f.weighted_bipred = 1; }, true},
      {"two slice groups", [](PpsFields& f) { f.slice_groups = 1; }, false},
      {"one stray bit", [](PpsFields& f) { f.stray_bits = 1; }, true},
      {"two stray bits", [](PpsFields& f) { f.stray_bits = 2; }, true},
      {"extension fields", [](PpsFields& f) { f.stray_bits = 3; }, false},
      {"id 127", [](PpsFields& f) { f.id = 127; }, true},
      {"id 128", [](PpsFields& f) { f.id = 128; }, false},
      {"17 references", [](PpsFields& f) { f.l0 = 17; }, false},
      {"16 references", [](PpsFields& f) { f.l1 = 16; }, true},
  };
  for (const auto& c : cases) {
    Decoder dec(h264_dec_create(0));
    // The PPS refers to an SPS, so a valid one goes in first; a refusal in the next step is then
    // due to the changed PPS field.
    ASSERT_EQ(RunUnit(dec.get(), MakeSps(SpsFields())), H264_SPS_READ);
    PpsFields f;
    c.change(f);
    EXPECT_EQ(RunUnit(dec.get(), MakePps(f)), c.accepted ? H264_OK : H264_ERROR) << c.what;
  }
  // Two PPSs with their own chroma offsets: each slice's table follows its PPS.
  Decoder dec(h264_dec_create(0));
  ASSERT_EQ(RunUnit(dec.get(), MakeSps(SpsFields())), H264_SPS_READ);
  PpsFields a, b;
  a.id = 0, a.chroma_offset = -12;
  b.id = 1, b.chroma_offset = 12;
  ASSERT_EQ(RunUnit(dec.get(), MakePps(a)), H264_OK);
  ASSERT_EQ(RunUnit(dec.get(), MakePps(b)), H264_OK);
  // Checked only after both sets have arrived, so a second PPS that overwrote the first one's
  // offset would show. The values -12 and 12 are the ends of the allowed range.
  EXPECT_EQ(dec->pps_slots[0]->chroma_qp_index_offset, -12);
  EXPECT_EQ(dec->pps_slots[1]->chroma_qp_index_offset, 12);
}

TEST(H264Headers, QpWrapsModulo52AndChromaFollowsTheTable) {
  SDec s{};
  // The table starts at offset -12, so the pointer is the base plus 12 plus the chroma offset, and
  // QP indexes from there. Offset 0 gives +12, offset 12 gives +24 and offset -12 the base itself.
  s.chroma_qp_table = h264_tbChromaQP_ext + 12;
  // Inputs lie on both sides of the range 0 to 51: -1 wraps up to 51, 52 wraps to 0, and 105 (50 +
  // 3 + 52) has to lose 52 twice to reach 1. Chroma equals luma up to 29 and then falls behind: 30
  // gives 29, 51 gives 39.
  struct Case {
    int value, qp, qpc;
  } cases[] = {{0, 0, 0}, {29, 29, 29}, {30, 30, 29}, {51, 51, 39}, {52, 0, 0}, {53, 1, 1},
               {50 + 3 + 52, 1, 1}, {-1, 51, 39}, {10 - 10 + 52, 0, 0}, {39, 39, 35}};
  for (const auto& c : cases) {
    h264_UpdateQP(&s, c.value);
    EXPECT_EQ(s.qp, c.qp) << c.value;
    EXPECT_EQ(s.qp_div6, c.qp / 6);
    EXPECT_EQ(s.qp_mod6, c.qp % 6);
    EXPECT_EQ(s.qpc, c.qpc) << c.value;
    // The quotient and remainder must belong to the same chroma QP, so they are put together
    // again: for 39 they are 6 and 3.
    EXPECT_EQ(s.qpc_div6 * 6 + s.qpc_mod6, c.qpc);
  }
  // Offsets move the table: +12 at QP 51 stays 39, -12 at QP 5 is 0.
  s.chroma_qp_table = h264_tbChromaQP_ext + 24;
  h264_UpdateQP(&s, 51);
  EXPECT_EQ(s.qpc, 39);
  s.chroma_qp_table = h264_tbChromaQP_ext;
  h264_UpdateQP(&s, 5);
  EXPECT_EQ(s.qpc, 0);
}

TEST(H264Headers, PictureTimingSei) {
  Decoder dec(h264_dec_create(0));
  SpsFields f;
  f.vui = true;
  f.pic_struct = true;
  f.hrd_cpb_counts = {1};
  // The SPS has to come first because its HRD sets the bit lengths of the SEI fields: 12 for the
  // removal delay, 13 for the output delay and 13 for the time offset.
  ASSERT_EQ(RunUnit(dec.get(), MakeSps(f)), H264_SPS_READ);
  // The message is built in its own writer because its size in bytes must be written ahead of it.
  BitWriter m;
  m.u(12, 345);  // cpb_removal_delay (length 12)
  m.u(13, 77);   // dpb_output_delay (length 13)
  m.u(4, 3);     // pic_struct 3: two clock timestamps
  m.u(1, 1);     // first: full timestamp
  m.u(2, 1);
  m.u(1, 0);
  m.u(5, 4);
  m.u(1, 1);  // full_timestamp_flag
  m.u(1, 0);
  m.u(1, 0);
  m.u(8, 24);
  m.u(6, 59);
  m.u(6, 30);
  m.u(5, 12);
  m.u(13, 0x1FFF);  // time_offset -1
  m.u(1, 1);        // second: seconds and minutes only
  m.u(2, 0);
  m.u(1, 0);
  m.u(5, 0);
  // With full_timestamp_flag 0, seconds, minutes and hours each get a presence flag of their own.
  // The hours flag is 0, so no hour bits follow and the time offset comes next.
  m.u(1, 0);
  m.u(1, 0);
  m.u(1, 0);
  m.u(8, 3);
  m.u(1, 1);
  m.u(6, 7);
  m.u(1, 1);
  m.u(6, 8);
  m.u(1, 0);
  m.u(13, 5);
  m.align_zero();
  BitWriter sei;
  sei.u(8, 5);  // another message first (user data), skipped by its size
  sei.u(8, 2);
  sei.u(16, 0xABCD);
  sei.u(8, 1);
  // The message has 29 + 50 + 48 = 127 bits, padded to 16 bytes. That is below 255, so a single
  // size byte is enough.
  sei.u(8, int(m.bytes().size()));
  for (uint8_t b : m.bytes()) sei.u(8, b);
  sei.trailing();
  EXPECT_EQ(RunUnit(dec.get(), Nal(0, 6, sei.bytes())), H264_OK);
  const h264_sei_pic_timing_s& t = dec->pic_timing;
  ASSERT_EQ(t.valid, 1);
  EXPECT_EQ(t.cpb_removal_delay, 345);
  EXPECT_EQ(t.dpb_output_delay, 77);
  EXPECT_EQ(t.pic_struct, 3);
  EXPECT_EQ(t.clock[0].n_frames, 24);
  EXPECT_EQ(t.clock[0].seconds_value, 59);
  EXPECT_EQ(t.clock[0].minutes_value, 30);
  EXPECT_EQ(t.clock[0].hours_value, 12);
  EXPECT_EQ(t.clock[0].time_offset, -1);
  EXPECT_EQ(t.clock[1].clock_timestamp_flag, 1);
  EXPECT_EQ(t.clock[1].seconds_value, 7);
  EXPECT_EQ(t.clock[1].minutes_value, 8);
  EXPECT_EQ(t.clock[1].hours_flag, 0);
  EXPECT_EQ(t.clock[1].time_offset, 5);
  // Since pic_struct 3 carries two timestamps, the third entry must stay unset.
  EXPECT_EQ(t.clock[2].clock_timestamp_flag, 0);
}

namespace {

// Slice-header state for POC derivation, without a slice.
struct PocRun {
  Decoder dec{h264_dec_create(0)};
  s264Picture pic{};
  explicit PocRun(const SpsFields& f) {
    EXPECT_EQ(RunUnit(dec.get(), MakeSps(f)), H264_SPS_READ);
    dec->dpb.cur_pic = &pic;
  }
  // Calls must follow decoding order, because each result depends on what earlier calls saved. The
  // last argument fills both the LSB and the delta; the POC type of the SPS decides which one
  // counts, and type 2 uses neither.
  int Poc(bool idr, int ref_idc, int frame_num, int lsb_or_delta) {
    dec->idr = idr;
    dec->nal_ref_idc = ref_idc;
    pic.frame_num = frame_num;
    dec->pic_order_cnt_lsb = lsb_or_delta;
    dec->delta_pic_order_cnt0 = lsb_or_delta;
    h264_headers_calc_picture_order_count(dec.get());
    // Saving comes after the calculation, since it replaces the previous-picture values that the
    // calculation reads.
    h264_headers_save_picture_order_count(dec.get());
    return pic.poc;
  }
};

}  // namespace

TEST(H264Headers, PocType0WrapsTheLsb) {
  SpsFields f;
  f.poc_type = 0;
  f.log2_lsb = 4;  // MaxPicOrderCntLsb 16
  PocRun r(f);
  EXPECT_EQ(r.Poc(true, 3, 0, 0), 0);
  EXPECT_EQ(r.Poc(false, 2, 1, 6), 6);
  EXPECT_EQ(r.Poc(false, 2, 2, 12), 12);
  EXPECT_EQ(r.Poc(false, 2, 3, 14), 14);  // MaxPicOrderCntLsb - 2
  // The LSB falls from 14 to 1, a drop of 13. That is at least half of 16, so it is taken as a
  // wrap and not as a step back: 16 + 1 = 17.
  EXPECT_EQ(r.Poc(false, 2, 4, 1), 17);   // wrapped: the MSB grows by 16
  // From LSB 1 to 15 is a rise of 14, more than half of 16, so the picture belongs before the
  // wrap: MSB 0, POC 15.
  EXPECT_EQ(r.Poc(false, 0, 5, 15), 15);  // back across the wrap: MSB - 16
  EXPECT_EQ(r.Poc(false, 2, 5, 4), 20);   // non-reference pictures leave prev alone
  EXPECT_EQ(r.Poc(true, 3, 0, 2), 2);     // IDR restarts
}

TEST(H264Headers, PocType1FollowsTheCycle) {
  // The standard's kind of example: a cycle of two reference frames (offsets 2 and 4),
  // non-reference pictures offset by -1.
  SpsFields f;
  f.poc_type = 1;
  f.log2_frame = 4;
  f.cycle = 2;
  f.ref_offsets = {2, 4};
  f.non_ref_offset = -1;
  PocRun r(f);
  EXPECT_EQ(r.Poc(true, 3, 0, 0), 0);
  EXPECT_EQ(r.Poc(false, 2, 1, 0), 2);    // absFrameNum 1: first offset
  EXPECT_EQ(r.Poc(false, 0, 2, 0), 1);    // non-reference: absFrameNum 1, + (-1)
  EXPECT_EQ(r.Poc(false, 2, 2, 0), 6);    // absFrameNum 2: 2 + 4
  // absFrameNum 3 is one whole cycle (2 + 4 = 6) plus the first offset 2, and the coded delta 3
  // makes 11.
  EXPECT_EQ(r.Poc(false, 2, 3, 3), 11);   // 6 + 2, delta 3
  EXPECT_EQ(r.Poc(false, 2, 15, 0), 2 * 7 * 3 + 2);  // frame 15: 7 whole cycles + 2
  // Frame 0 after 15 without an IDR adds MaxFrameNum 16. absFrameNum 16 is 7 whole cycles (42)
  // plus both offsets (6), which gives 48.
  EXPECT_EQ(r.Poc(false, 2, 0, 0), 6 * 8);  // frame_num wrapped: offset 16, absFrameNum 16
}

TEST(H264Headers, PocType2CountsFrames) {
  SpsFields f;
  f.poc_type = 2;
  f.log2_frame = 4;
  PocRun r(f);
  EXPECT_EQ(r.Poc(true, 3, 0, 0), 0);
  EXPECT_EQ(r.Poc(false, 2, 1, 0), 2);
  // The non-reference picture shares frame_num 2 with the reference picture after it: 2 * 2 - 1 =
  // 3 puts it just before that picture's 4.
  EXPECT_EQ(r.Poc(false, 0, 2, 0), 3);  // non-reference: 2 (frame) - 1
  EXPECT_EQ(r.Poc(false, 2, 2, 0), 4);
  EXPECT_EQ(r.Poc(false, 2, 15, 0), 30);
  // The wrap from 15 to 0 adds 16 frames, so the POC is 2 * 16 = 32 and continues from 30.
  EXPECT_EQ(r.Poc(false, 2, 0, 0), 32);  // wrapped frame_num
}
