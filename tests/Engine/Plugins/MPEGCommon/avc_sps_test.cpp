// The SPS reader against ffmpeg's trace_headers (every field it prints) for libx264
// streams and hand-made SPSs, its refusals, and its bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>

#include "Engine/Plugins/MPEGCommon/AvcSps.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "tests/Engine/Plugins/MPEGCommon/H264TestSupport.h"

using velmora::test::BitWriter;
using velmora::test::Hex;
using velmora::test::ReadSpsTable;

namespace {

// The value of a record field by trace_headers' name; false for a name the record
// does not hold.
bool FieldValue(const SAVC_SPS& s, const std::string& name, int64_t* v) {
  // Built once, on the first call. The keys are trace_headers' names, and two of them differ from
  // the record's: max_num_ref_frames reads num_ref_frames, and max_num_reorder_frames reads
  // num_reorder_frames. Names with an index or an HRD prefix are not in here; the regular
  // expressions below take those.
  static const std::map<std::string, std::function<int64_t(const SAVC_SPS&)>> plain = {
      {"profile_idc", [](const SAVC_SPS& s) { return s.profile_idc; }},
      {"constraint_set0_flag", [](const SAVC_SPS& s) { return s.constraint_set0_flag; }},
      {"constraint_set1_flag", [](const SAVC_SPS& s) { return s.constraint_set1_flag; }},
      {"constraint_set2_flag", [](const SAVC_SPS& s) { return s.constraint_set2_flag; }},
      {"constraint_set3_flag", [](const SAVC_SPS& s) { return s.constraint_set3_flag; }},
      {"constraint_set4_flag", [](const SAVC_SPS& s) { return s.constraint_set4_flag; }},
      {"constraint_set5_flag", [](const SAVC_SPS& s) { return s.constraint_set5_flag; }},
      {"reserved_zero_2bits", [](const SAVC_SPS& s) { return s.reserved_zero_2bits; }},
      {"level_idc", [](const SAVC_SPS& s) { return s.level_idc; }},
      {"seq_parameter_set_id", [](const SAVC_SPS& s) { return s.seq_parameter_set_id; }},
      {"chroma_format_idc", [](const SAVC_SPS& s) { return s.chroma_format_idc; }},
      {"separate_colour_plane_flag", [](const SAVC_SPS& s) { return s.separate_colour_plane_flag; }},
      {"bit_depth_luma_minus8", [](const SAVC_SPS& s) { return s.bit_depth_luma_minus8; }},
      {"bit_depth_chroma_minus8", [](const SAVC_SPS& s) { return s.bit_depth_chroma_minus8; }},
      {"qpprime_y_zero_transform_bypass_flag",
       [](const SAVC_SPS& s) { return s.qpprime_y_zero_transform_bypass_flag; }},
      {"seq_scaling_matrix_present_flag", [](const SAVC_SPS& s) { return s.seq_scaling_matrix_present_flag; }},
      {"log2_max_frame_num_minus4", [](const SAVC_SPS& s) { return s.log2_max_frame_num_minus4; }},
      {"pic_order_cnt_type", [](const SAVC_SPS& s) { return s.pic_order_cnt_type; }},
      {"log2_max_pic_order_cnt_lsb_minus4", [](const SAVC_SPS& s) { return s.log2_max_pic_order_cnt_lsb_minus4; }},
      {"delta_pic_order_always_zero_flag", [](const SAVC_SPS& s) { return s.delta_pic_order_always_zero_flag; }},
      {"offset_for_non_ref_pic", [](const SAVC_SPS& s) { return s.offset_for_non_ref_pic; }},
      {"offset_for_top_to_bottom_field", [](const SAVC_SPS& s) { return s.offset_for_top_to_bottom_field; }},
      {"num_ref_frames_in_pic_order_cnt_cycle",
       [](const SAVC_SPS& s) { return s.num_ref_frames_in_pic_order_cnt_cycle; }},
      {"max_num_ref_frames", [](const SAVC_SPS& s) { return s.num_ref_frames; }},
      {"gaps_in_frame_num_allowed_flag", [](const SAVC_SPS& s) { return s.gaps_in_frame_num_value_allowed_flag; }},
      {"pic_width_in_mbs_minus1", [](const SAVC_SPS& s) { return s.pic_width_in_mbs_minus1; }},
      {"pic_height_in_map_units_minus1", [](const SAVC_SPS& s) { return s.pic_height_in_map_units_minus1; }},
      {"frame_mbs_only_flag", [](const SAVC_SPS& s) { return s.frame_mbs_only_flag; }},
      {"mb_adaptive_frame_field_flag", [](const SAVC_SPS& s) { return s.mb_adaptive_frame_field_flag; }},
      {"direct_8x8_inference_flag", [](const SAVC_SPS& s) { return s.direct_8x8_inference_flag; }},
      {"frame_cropping_flag", [](const SAVC_SPS& s) { return s.frame_cropping_flag; }},
      {"frame_crop_left_offset", [](const SAVC_SPS& s) { return s.frame_crop_left_offset; }},
      {"frame_crop_right_offset", [](const SAVC_SPS& s) { return s.frame_crop_right_offset; }},
      {"frame_crop_top_offset", [](const SAVC_SPS& s) { return s.frame_crop_top_offset; }},
      {"frame_crop_bottom_offset", [](const SAVC_SPS& s) { return s.frame_crop_bottom_offset; }},
      {"vui_parameters_present_flag", [](const SAVC_SPS& s) { return s.vui_parameters_present_flag; }},
      {"aspect_ratio_info_present_flag", [](const SAVC_SPS& s) { return s.aspect_ratio_info_present_flag; }},
      {"aspect_ratio_idc", [](const SAVC_SPS& s) { return s.aspect_ratio_idc; }},
      {"sar_width", [](const SAVC_SPS& s) { return s.sar_width; }},
      {"sar_height", [](const SAVC_SPS& s) { return s.sar_height; }},
      {"overscan_info_present_flag", [](const SAVC_SPS& s) { return s.overscan_info_present_flag; }},
      {"overscan_appropriate_flag", [](const SAVC_SPS& s) { return s.overscan_appropriate_flag; }},
      {"video_signal_type_present_flag", [](const SAVC_SPS& s) { return s.video_signal_type_present_flag; }},
      {"video_format", [](const SAVC_SPS& s) { return s.video_format; }},
      {"video_full_range_flag", [](const SAVC_SPS& s) { return s.video_full_range_flag; }},
      {"colour_description_present_flag", [](const SAVC_SPS& s) { return s.colour_description_present_flag; }},
      {"colour_primaries", [](const SAVC_SPS& s) { return s.colour_primaries; }},
      {"transfer_characteristics", [](const SAVC_SPS& s) { return s.transfer_characteristics; }},
      {"matrix_coefficients", [](const SAVC_SPS& s) { return s.matrix_coefficients; }},
      {"chroma_loc_info_present_flag", [](const SAVC_SPS& s) { return s.chroma_loc_info_present_flag; }},
      {"chroma_sample_loc_type_top_field", [](const SAVC_SPS& s) { return s.chroma_sample_loc_type_top_field; }},
      {"chroma_sample_loc_type_bottom_field",
       [](const SAVC_SPS& s) { return s.chroma_sample_loc_type_bottom_field; }},
      {"timing_info_present_flag", [](const SAVC_SPS& s) { return s.timing_info_present_flag; }},
      {"num_units_in_tick", [](const SAVC_SPS& s) { return s.num_units_in_tick; }},
      {"time_scale", [](const SAVC_SPS& s) { return s.time_scale; }},
      {"fixed_frame_rate_flag", [](const SAVC_SPS& s) { return s.fixed_frame_rate_flag; }},
      {"nal_hrd_parameters_present_flag", [](const SAVC_SPS& s) { return s.nal_hrd_parameters_present_flag; }},
      {"vcl_hrd_parameters_present_flag", [](const SAVC_SPS& s) { return s.vcl_hrd_parameters_present_flag; }},
      {"low_delay_hrd_flag", [](const SAVC_SPS& s) { return s.low_delay_hrd_flag; }},
      {"pic_struct_present_flag", [](const SAVC_SPS& s) { return s.pic_struct_present_flag; }},
      {"bitstream_restriction_flag", [](const SAVC_SPS& s) { return s.bitstream_restriction_flag; }},
      {"motion_vectors_over_pic_boundaries_flag",
       [](const SAVC_SPS& s) { return s.motion_vectors_over_pic_boundaries_flag; }},
      {"max_bytes_per_pic_denom", [](const SAVC_SPS& s) { return s.max_bytes_per_pic_denom; }},
      {"max_bits_per_mb_denom", [](const SAVC_SPS& s) { return s.max_bits_per_mb_denom; }},
      {"log2_max_mv_length_horizontal", [](const SAVC_SPS& s) { return s.log2_max_mv_length_horizontal; }},
      {"log2_max_mv_length_vertical", [](const SAVC_SPS& s) { return s.log2_max_mv_length_vertical; }},
      {"max_num_reorder_frames", [](const SAVC_SPS& s) { return s.num_reorder_frames; }},
      {"max_dec_frame_buffering", [](const SAVC_SPS& s) { return s.max_dec_frame_buffering; }},
  };
  auto it = plain.find(name);
  if (it != plain.end()) {
    *v = it->second(s);
    return true;
  }
  std::smatch m;
  // Groups: 1 is the HRD, 2 the scaling list number, 3 the field, 4 the index.
  // "list7.delta_scale[5]" gives 2 = "7", 3 = "delta_scale", 4 = "5" and leaves 1 unmatched;
  // "offset_for_ref_frame[3]" leaves both 1 and 2 unmatched.
  static const std::regex indexed(R"(^(?:(nal|vcl)\.|list(\d+)\.)?(\w+)\[(\d+)\]$)");
  static const std::regex hrdField(R"(^(nal|vcl)\.(\w+)$)");
  if (std::regex_match(name, m, indexed)) {
    const int i = std::stoi(m[4]);
    const std::string field = m[3];
    if (m[1].matched) {
      const SAVC_HRD& h = m[1] == "nal" ? s.nal_hrd : s.vcl_hrd;
      // The index comes from the table's text, so it is checked before it reaches the record's
      // arrays, here and in the branches below.
      if (i >= 32) return false;
      // The record holds these two values with the 1 already added, so it is taken off again to
      // match the coded field. Widening to 64 bits first lets a stored 0 come out as -1 instead of
      // wrapping.
      if (field == "bit_rate_value_minus1") *v = int64_t(h.bit_rate[i]) - 1;
      else if (field == "cpb_size_value_minus1") *v = int64_t(h.cpb_size[i]) - 1;
      else if (field == "cbr_flag") *v = h.cbr_flag[i];
      else return false;
      return true;
    }
    if (m[2].matched && field == "delta_scale") {
      // Lists 0 to 5 are the 4x4 ones with 16 entries, lists 6 to 11 the 8x8 ones with 64, which
      // the record numbers from 0 again: list 7 is delta_scale_8x8[1].
      const int list = std::stoi(m[2]);
      if (list < 6 && i < 16) *v = s.delta_scale_4x4[list][i];
      else if (list >= 6 && list < 12 && i < 64) *v = s.delta_scale_8x8[list - 6][i];
      else return false;
      return true;
    }
    if (field == "seq_scaling_list_present_flag" && i < 12) *v = s.seq_scaling_list_present_flag[i];
    else if (field == "offset_for_ref_frame" && i < 255) *v = s.offset_for_ref_frame[i];
    else return false;
    return true;
  }
  if (std::regex_match(name, m, hrdField)) {
    const SAVC_HRD& h = m[1] == "nal" ? s.nal_hrd : s.vcl_hrd;
    const std::string field = m[2];
    // The record keeps the count itself, not the coded count minus one.
    if (field == "cpb_cnt_minus1") *v = h.cpb_count - 1;
    else if (field == "bit_rate_scale") *v = h.bit_rate_scale;
    else if (field == "cpb_size_scale") *v = h.cpb_size_scale;
    else if (field == "initial_cpb_removal_delay_length_minus1") *v = h.initial_cpb_removal_delay_length_minus1;
    else if (field == "cpb_removal_delay_length_minus1") *v = h.cpb_removal_delay_length_minus1;
    else if (field == "dpb_output_delay_length_minus1") *v = h.dpb_output_delay_length_minus1;
    else if (field == "time_offset_length") *v = h.time_offset_length;
    else return false;
    return true;
  }
  // An unknown name has to come back as false: the caller asserts on it, so a field added to the
  // table without an entry here fails the test instead of being skipped.
  return false;
}

// The SPS of a row without its emulation-prevention bytes, in a block of exactly its
// size (so that ASan sees any read past it).
std::unique_ptr<uint8_t[]> Unescaped(const std::vector<uint8_t>& sps, int* length) {
  // Extraction can only drop bytes, so the size of the escaped unit is enough room; length
  // receives the number of bytes kept.
  auto out = std::make_unique<uint8_t[]>(sps.size());
  *length = CH264Ops::ExtractNALU(out.get(), sps.data(), int(sps.size()));
  return out;
}

// Parses rbsp, NAL header byte included, from a heap block of its exact size. Reading straight
// from the vector could hide an overrun in its spare capacity.
int ReadSps(SAVC_SPS* s, const std::vector<uint8_t>& rbsp) {
  auto exact = std::make_unique<uint8_t[]>(rbsp.size());
  // An empty vector may have a null data(), which memcpy must not be given even for 0 bytes. The
  // zero-length block itself still has a non-null address, so the reader is tested on its length.
  if (!rbsp.empty()) std::memcpy(exact.get(), rbsp.data(), rbsp.size());
  return avc_readSPS(s, exact.get(), int(rbsp.size()));
}

}  // namespace

// Each table row is unescaped, parsed, and compared field by field through FieldValue. Just the
// fields a row lists are compared, so a field missing from the table goes unchecked.
TEST(AvcSps, EveryFieldEqualsTraceHeadersForEncodedAndCraftedSets) {
  const auto rows = ReadSpsTable();
  // Without this, an empty or shortened table would leave the loop little or nothing to check and
  // the test would still pass.
  ASSERT_GE(rows.size(), 19u) << "tests/data/h264/sps_table.txt is missing rows";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int length = 0;
    auto rbsp = Unescaped(row.sps, &length);
    auto s = std::make_unique<SAVC_SPS>();
    ASSERT_EQ(avc_readSPS(s.get(), rbsp.get(), length), 1);
    EXPECT_EQ(s->valid, 1);
    for (const auto& [name, expected] : row.fields) {
      int64_t got = 0;
      ASSERT_TRUE(FieldValue(*s, name, &got)) << "no record field for " << name;
      EXPECT_EQ(got, expected) << name;
    }
    int width = 0, height = 0;
    // The size is derived from several fields (macroblock counts, field coding, cropping), so it
    // is checked apart from the raw values.
    ASSERT_TRUE(AvcPictureSize(*s, &width, &height));
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
  }
}

// The HRD length fields have a value even when the stream sends no HRD. An absent VCL HRD copies
// the NAL HRD's lengths; with neither sent, both take the defaults.
TEST(AvcSps, MissingHrdLengthsTakeTheOtherHrdsOrTheDefaults) {
  const auto rows = ReadSpsTable();
  for (const auto& row : rows) {
    int length = 0;
    auto rbsp = Unescaped(row.sps, &length);
    auto s = std::make_unique<SAVC_SPS>();
    ASSERT_EQ(avc_readSPS(s.get(), rbsp.get(), length), 1);
    // Rows without a VUI are left out; nothing is expected here of their HRD lengths.
    if (!s->vui_parameters_present_flag) continue;
    // The name must match the table's: this row sends a NAL HRD and no VCL HRD. Other rows with a
    // NAL HRD are checked by neither branch.
    if (row.name == "nal_hrd_vbr") {
      ASSERT_TRUE(s->nal_hrd_parameters_present_flag);
      EXPECT_FALSE(s->vcl_hrd_parameters_present_flag);
      EXPECT_EQ(s->vcl_hrd.cpb_removal_delay_length_minus1, s->nal_hrd.cpb_removal_delay_length_minus1);
      EXPECT_EQ(s->vcl_hrd.time_offset_length, s->nal_hrd.time_offset_length);
    } else if (!s->nal_hrd_parameters_present_flag) {
      // A length stored minus one, so 23 stands for 24 bits; time_offset_length is stored as it
      // is, hence the plain 24 below.
      EXPECT_EQ(s->nal_hrd.initial_cpb_removal_delay_length_minus1, 23) << row.name;
      EXPECT_EQ(s->vcl_hrd.dpb_output_delay_length_minus1, 23) << row.name;
      EXPECT_EQ(s->vcl_hrd.time_offset_length, 24) << row.name;
    }
  }
}

// A hand-made main-profile SPS with the fields a test varies.
struct SpsFields {
  int profile = 77;
  uint64_t chroma = 1;
  uint64_t pocType = 0;
  uint64_t cycle = 0;
  // Coded as the count minus one, like heightUnits: 10 and 8 give 11 x 9 macroblocks, a 176x144
  // picture when frameMbsOnly is 1.
  uint64_t widthMbs = 10;
  uint64_t heightUnits = 8;
  int frameMbsOnly = 1;
  bool vui = false;
  uint64_t cpbCntMinus1 = 0;
  int scalingDelta = 0;  // a first delta_scale of list 0 when non-zero (profile 100)
};

// Writes the fields in bitstream order without checking them, so that a test can send values out
// of range. The result carries no emulation-prevention bytes and goes to the reader without
// ExtractNALU. Each condition here must mirror the syntax: one bit too many or too few shifts
// every field after it.
std::vector<uint8_t> WriteSps(const SpsFields& f) {
  BitWriter w;
  w.U(8, 0x67);
  w.U(8, uint64_t(f.profile));
  w.U(8, 0);
  w.U(8, 30);
  w.Ue(0);
  // Chroma format, bit depths and scaling lists are in the syntax for high profile but not for
  // main, so chroma and scalingDelta have no effect unless profile is 100.
  if (f.profile == 100) {
    w.Ue(f.chroma);
    w.Ue(0);
    w.Ue(0);
    w.U(1, 0);
    w.U(1, f.scalingDelta ? 1 : 0);
    if (f.scalingDelta) {
      w.U(1, 1);
      w.Se(f.scalingDelta);
      // A delta of 0 repeats the previous scale. Starting from 8, a first delta of -128 gives (8 -
      // 128 + 256) % 256 = 136, which is not 0, so the list runs on and all 16 deltas must be
      // present. A first delta of -8 would give 0 and end the list early.
      for (int j = 1; j < 16; ++j) w.Se(0);
      // The other seven lists are marked absent. Eight lists is the count for chroma formats below
      // 3; 4:4:4 would need twelve flags.
      for (int i = 1; i < 8; ++i) w.U(1, 0);
    }
  }
  w.Ue(0);
  w.Ue(f.pocType);
  if (f.pocType == 0) w.Ue(2);
  if (f.pocType == 1) {
    w.U(1, 0);
    w.Se(-1);
    w.Se(1);
    w.Ue(f.cycle);
    // Offsets run through -3 to 3 and start over, so that both signs and the zero code occur.
    for (uint64_t i = 0; i < f.cycle; ++i) w.Se(int64_t(i % 7) - 3);
  }
  w.Ue(1);
  w.U(1, 0);
  w.Ue(f.widthMbs);
  w.Ue(f.heightUnits);
  w.U(1, uint64_t(f.frameMbsOnly));
  // mb_adaptive_frame_field_flag is in the stream just when frame_mbs_only_flag is 0.
  if (!f.frameMbsOnly) w.U(1, 1);
  // direct_8x8_inference_flag; the standard demands 1 when frame_mbs_only_flag is 0, so 1 suits
  // both settings.
  w.U(1, 1);
  w.U(1, 0);
  w.U(1, f.vui ? 1 : 0);
  if (f.vui) {
    w.U(5, 0);  // aspect, overscan, signal type, chroma location, timing
    w.U(1, 1);  // NAL HRD
    w.Ue(f.cpbCntMinus1);
    // Two 4-bit scales: bit_rate_scale 4 and cpb_size_scale 2.
    w.U(8, 0x42);
    // The cap of 40 keeps a huge count from writing without end, yet lies above 33, so the
    // one-too-many case still sends all its entries.
    for (uint64_t i = 0; i <= f.cpbCntMinus1 && i < 40; ++i) {
      w.Ue(1000);
      w.Ue(2000);
      w.U(1, 0);
    }
    // Four 5-bit length fields, each at its maximum of 31.
    w.U(20, 0xFFFFF);
    w.U(3, 0);  // VCL HRD, low delay, pic_struct
    w.U(1, 0);  // bitstream restriction
  }
  return w.Rbsp();
}

TEST(AvcSps, AcceptsAndRefusesByTheStandardsBounds) {
  struct Case {
    const char* what;
    SpsFields fields;
    int expected;
  };
  // Starts from the default fields and applies one change, so each case shows just what sets it
  // apart from the plain SPS.
  auto with = [](auto change) {
    SpsFields f;
    change(f);
    return f;
  };
  // Limits are tried from both sides where possible. Widths are coded minus one, so 1023 is the
  // last accepted. The huge width is the largest 32-bit Exp-Golomb value, where adding 1 and
  // multiplying by 16 would overflow 32 bits. 600 means 601 map units, or 1202 macroblock rows
  // once field coding doubles them. A delta_scale has the range -128 to 127.
  const Case cases[] = {
      {"plain", SpsFields{}, 1},
      {"order-count cycle of 255", with([](SpsFields& f) { f.pocType = 1, f.cycle = 255; }), 1},
      {"order-count cycle of 256", with([](SpsFields& f) { f.pocType = 1, f.cycle = 256; }), 0},
      {"order-count type 3", with([](SpsFields& f) { f.pocType = 3; }), 0},
      {"chroma format 4", with([](SpsFields& f) { f.profile = 100, f.chroma = 4; }), 0},
      {"1024 macroblocks across", with([](SpsFields& f) { f.widthMbs = 1023; }), 1},
      {"1025 macroblocks across", with([](SpsFields& f) { f.widthMbs = 1024; }), 0},
      {"huge width", with([](SpsFields& f) { f.widthMbs = 0xFFFFFFFEull; }), 0},
      {"field coding twice the map units", with([](SpsFields& f) { f.heightUnits = 600, f.frameMbsOnly = 0; }), 0},
      {"scaling delta -128", with([](SpsFields& f) { f.profile = 100, f.scalingDelta = -128; }), 1},
      {"scaling delta 128", with([](SpsFields& f) { f.profile = 100, f.scalingDelta = 128; }), 0},
      {"32 CPB specifications", with([](SpsFields& f) { f.vui = true, f.cpbCntMinus1 = 31; }), 1},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<SAVC_SPS>();
    EXPECT_EQ(ReadSps(s.get(), WriteSps(c.fields)), c.expected) << c.what;
    EXPECT_EQ(s->valid, c.expected) << c.what;
  }
}

// The SPS fields ahead of the VUI are enough to decode with, so a bad HRD does not fail the parse.
// The stream does set the NAL HRD flag; the record must show 0, so that no one reads a half-filled
// HRD.
TEST(AvcSps, ARefusedHrdDropsTheRestOfTheVuiButKeepsTheSps) {
  SpsFields f;
  f.vui = true;
  f.cpbCntMinus1 = 32;  // 33 specifications: more than the record holds
  auto s = std::make_unique<SAVC_SPS>();
  ASSERT_EQ(ReadSps(s.get(), WriteSps(f)), 1);
  EXPECT_EQ(s->nal_hrd_parameters_present_flag, 0);
  EXPECT_EQ(s->vcl_hrd_parameters_present_flag, 0);
  EXPECT_EQ(s->pic_width_in_mbs_minus1, 10);
}

TEST(AvcSps, OverrunsRefuseAndNeverReadPastThePayload) {
  // An Exp-Golomb code of more than 31 leading zeros.
  BitWriter w;
  w.U(8, 0x67);
  w.U(8, 66);
  w.U(16, 0x001E);
  // These zeros stand where seq_parameter_set_id begins, and the ones after them make sure the
  // refusal comes from the length of the code, not from running out of data.
  w.U(40, 0);
  w.U(8, 0xFF);
  // One record serves all the calls in this test, so valid must be set anew by each call and not
  // left over from the one before.
  auto s = std::make_unique<SAVC_SPS>();
  EXPECT_EQ(ReadSps(s.get(), w.Rbsp()), 0);

  // Every prefix of every table SPS (without its trailing bytes, in a block of exactly
  // its size): parsed or refused, never read beyond; the short ones are refused.
  for (const auto& row : ReadSpsTable()) {
    int length = 0;
    auto rbsp = Unescaped(row.sps, &length);
    for (int n = 0; n < length; ++n) {
      std::vector<uint8_t> prefix(rbsp.get(), rbsp.get() + n);
      const int r = ReadSps(s.get(), prefix);
      // Header, profile, constraint flags and level fill the first 4 bytes, which leaves at most
      // one byte for all the Exp-Golomb fields. Longer prefixes may parse or not, so for them just
      // the agreement of valid with the result is checked.
      if (n <= 5) {
        EXPECT_EQ(r, 0) << row.name << " cut to " << n;
      }
      EXPECT_EQ(s->valid, r) << row.name << " cut to " << n;
    }
  }
  // A null pointer is refused even with a length that claims data, and a lone header byte is too
  // short to be an SPS.
  EXPECT_EQ(avc_readSPS(s.get(), nullptr, 10), 0);
  const uint8_t one[] = {0x67};
  EXPECT_EQ(avc_readSPS(s.get(), one, 1), 0);
}

TEST(AvcSps, BitReaderReadsExpGolombCodesAndStopsAtTheEnd) {
  BitWriter w;
  // Non-negative values are written and read as ue(v), negative ones as se(v). -0x7FFFFFFF maps to
  // code number 2 x 0x7FFFFFFF = 0xFFFFFFFE, so it reaches the longest code, with 31 leading
  // zeros, from the signed side.
  const int64_t values[] = {0, 1, 2, 3, 254, 255, 65535, 0x7FFFFFFF, -0x7FFFFFFF, -1};
  for (int64_t v : values) v >= 0 ? w.Ue(uint64_t(v)) : w.Se(v);
  w.Ue(0xFFFFFFFEull);  // the largest code
  const auto bytes = w.Rbsp(false);
  bit_buffer_t bs;
  // The reader takes its size in bits, not bytes.
  avc_bsInit(&bs, bytes.data(), int64_t(bytes.size()) * 8);
  for (int64_t v : values) {
    const int64_t got = v >= 0 ? int64_t(avc_bsUEV(&bs)) : int64_t(avc_bsSEV(&bs));
    EXPECT_EQ(got, v);
  }
  EXPECT_EQ(avc_bsUEV(&bs), 0xFFFFFFFEu);
  // Reading up to the last code must not count as an overrun; asking for 32 more bits must, and
  // the flag then stays readable while further reads give 0.
  EXPECT_FALSE(bs.overrun);
  avc_bsUV(&bs, 32);
  EXPECT_TRUE(bs.overrun);
  EXPECT_EQ(avc_bsU1(&bs), 0u);
  // The two zero bytes at the end are passed over, then 80 holds nothing but the stop bit, which
  // leaves the 2 bytes 67 42.
  EXPECT_EQ(avc_rbsp_to_sodb(Hex("67 42 80 00 00").data(), 5), 2);
}
