// The H.264 sequence parameter set reader: a bounded bit reader with Exp-Golomb codes,
// and avc_readSPS, which parses one SPS NAL unit (ITU-T H.264 7.3.2.1.1, with the VUI
// and HRD syntax of Annex E) into an SAVC_SPS record.
//
// The record's first fields keep the reader's historical order; fields added later for
// the high profiles (constraint_set3..5, separate colour planes, scaling lists) come
// after them. Every field is a 32-bit int, zero unless read.
//
// Bounds: the reader never reads outside the bytes it was given. A read past the end of
// the payload (the bytes before the trailing zero bytes) is an overrun: the SPS is
// refused. Values the standard bounds (ids, bit depths, frame-number and order-count
// lengths, the order-count cycle of at most 255 offsets, delta_scale, cpb_cnt) are
// checked and refuse the SPS outside their range; so does a picture larger than
// kAvcMaxPictureMbs macroblocks across or down.
//
// Plain functions on caller-owned records: no state, no lock, any thread.
#pragma once

#include <cstdint>

// The HRD parameters (Annex E.1.2); cpb_count = cpb_cnt_minus1 + 1 (1..32).
struct SAVC_HRD {
  int32_t cpb_count;
  int32_t bit_rate_scale;
  int32_t cpb_size_scale;
  uint32_t bit_rate[32];     // bit_rate_value_minus1 + 1
  uint32_t cpb_size[32];     // cpb_size_value_minus1 + 1
  int32_t cbr_flag[32];
  int32_t initial_cpb_removal_delay_length_minus1;
  int32_t cpb_removal_delay_length_minus1;
  int32_t dpb_output_delay_length_minus1;
  int32_t time_offset_length;
};

struct SAVC_SPS {
  int32_t valid;
  int32_t profile_idc;
  int32_t constraint_set0_flag;
  int32_t constraint_set1_flag;
  int32_t constraint_set2_flag;
  int32_t level_idc;
  int32_t seq_parameter_set_id;
  int32_t log2_max_frame_num_minus4;
  int32_t pic_order_cnt_type;
  int32_t log2_max_pic_order_cnt_lsb_minus4;
  int32_t delta_pic_order_always_zero_flag;
  int32_t offset_for_non_ref_pic;
  int32_t offset_for_top_to_bottom_field;
  int32_t num_ref_frames_in_pic_order_cnt_cycle;
  int32_t offset_for_ref_frame[255];
  int32_t num_ref_frames;
  int32_t gaps_in_frame_num_value_allowed_flag;
  int32_t pic_width_in_mbs_minus1;
  int32_t pic_height_in_map_units_minus1;
  int32_t frame_mbs_only_flag;
  int32_t mb_adaptive_frame_field_flag;
  int32_t direct_8x8_inference_flag;
  int32_t frame_cropping_flag;
  int32_t frame_crop_left_offset;
  int32_t frame_crop_right_offset;
  int32_t frame_crop_top_offset;
  int32_t frame_crop_bottom_offset;
  int32_t vui_parameters_present_flag;
  // VUI
  int32_t aspect_ratio_info_present_flag;
  int32_t aspect_ratio_idc;
  int32_t sar_width;
  int32_t sar_height;
  int32_t overscan_info_present_flag;
  int32_t overscan_appropriate_flag;
  int32_t video_signal_type_present_flag;
  int32_t video_format;
  int32_t video_full_range_flag;
  int32_t colour_description_present_flag;
  int32_t colour_primaries;
  int32_t transfer_characteristics;
  int32_t matrix_coefficients;
  int32_t chroma_loc_info_present_flag;
  int32_t chroma_sample_loc_type_top_field;
  int32_t chroma_sample_loc_type_bottom_field;
  int32_t timing_info_present_flag;
  uint32_t num_units_in_tick;
  uint32_t time_scale;
  int32_t fixed_frame_rate_flag;
  int32_t nal_hrd_parameters_present_flag;
  SAVC_HRD nal_hrd;
  int32_t vcl_hrd_parameters_present_flag;
  SAVC_HRD vcl_hrd;
  int32_t low_delay_hrd_flag;
  int32_t pic_struct_present_flag;
  int32_t bitstream_restriction_flag;
  int32_t motion_vectors_over_pic_boundaries_flag;
  int32_t max_bytes_per_pic_denom;
  int32_t max_bits_per_mb_denom;
  int32_t log2_max_mv_length_vertical;
  int32_t log2_max_mv_length_horizontal;
  int32_t num_reorder_frames;
  int32_t max_dec_frame_buffering;
  // High profiles
  int32_t chroma_format_idc;  // 1 unless read
  int32_t reserved;
  int32_t bit_depth_luma_minus8;
  int32_t bit_depth_chroma_minus8;
  int32_t qpprime_y_zero_transform_bypass_flag;
  int32_t seq_scaling_matrix_present_flag;
  // Added for real streams
  int32_t constraint_set3_flag;
  int32_t constraint_set4_flag;
  int32_t constraint_set5_flag;
  int32_t reserved_zero_2bits;
  int32_t separate_colour_plane_flag;
  int32_t seq_scaling_list_present_flag[12];
  // delta_scale as coded in each present list (a list ends early once its next scale
  // becomes 0; the rest stays 0). Lists 6..11 are the 8x8 ones.
  int32_t delta_scale_4x4[6][16];
  int32_t delta_scale_8x8[6][64];
};

// The largest picture accepted, in macroblocks across and in map units down
// (16384 pixels).
inline constexpr int kAvcMaxPictureMbs = 1024;

// The bit reader over a borrowed payload of bits bits from start. Reads past the payload
// set overrun and give zeros; nothing outside it is touched.
struct bit_buffer_t {
  const uint8_t* start;
  int64_t bits;      // payload bits
  int64_t position;  // bits consumed
  int32_t overrun;
};

void avc_bsInit(bit_buffer_t* bs, const uint8_t* data, int64_t bits);
uint32_t avc_bsU1(bit_buffer_t* bs);
// n bits (0..32).
uint32_t avc_bsUV(bit_buffer_t* bs, int n);
// ue(v): 0..2^32-2; a code of more than 31 leading zeros overruns.
uint32_t avc_bsUEV(bit_buffer_t* bs);
// se(v), -2^31+1..2^31-1.
int32_t avc_bsSEV(bit_buffer_t* bs);

// Parses an SPS NAL unit (its header byte first, emulation-prevention bytes removed).
// 1 when parsed (record->valid = 1), 0 when refused; the record is zeroed first.
int avc_readSPS(SAVC_SPS* sps, const uint8_t* data, int length);
// 1, or 0 when an HRD is refused (its present flag is then cleared and the VUI ends).
int avc_parseVUI(bit_buffer_t* bs, SAVC_SPS* sps);
// 1, or 0 when cpb_cnt_minus1 + 1 is 33 or more.
int avc_parseHRD(bit_buffer_t* bs, SAVC_HRD* hrd);
// The number of bytes without the trailing zero bytes, less one.
int avc_rbsp_to_sodb(const uint8_t* data, int length);

// The picture size an SPS describes, after frame cropping (an invalid crop window is
// ignored, as decoders do): false for an invalid record.
bool AvcPictureSize(const SAVC_SPS& sps, int* width, int* height);
