// Parameter sets, slice header, POC and QP of the H.264 decoder core (contract in
// h264_headers.h). SEI is in h264_sei.cpp.
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_headers.h"

#include <cstdlib>
#include <cstring>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"

// ---------------------------------------------------------------------------------------
// Tables.

const uint8_t h264_tbChromaQP_ext[76] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,                                   // -12..-1
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,  // 0..19
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35, 35,  // 20..39
    36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39,                                  // 40..51
    39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39};                                 // 52..63

// Tables 8-16 and 8-17 (alpha, beta, tC0) widened by 12 entries on each side.
const uint32_t h264_tbAlphaTc0_exp[76] = {
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x01010100, 0x01010100, 0x01010100, 0x01010100, 0x01010100, 0x01010100,
    0x01010100, 0x01010100, 0x01010100, 0x01010100, 0x01010100, 0x01010100,
    0x01010100, 0x01010100, 0x01010100, 0x01010100, 0x01010104, 0x01010104,
    0x02010105, 0x02010106, 0x02010107, 0x02020108, 0x02020109, 0x0202020A,
    0x0202020C, 0x0202020D, 0x0202020F, 0x03020211, 0x03020214, 0x03020216,
    0x03020219, 0x0403021C, 0x04030220, 0x04030324, 0x05030328, 0x0504032D,
    0x05040332, 0x06040438, 0x0705043F, 0x07050447, 0x08060550, 0x0906055A,
    0x0A070565, 0x0B080671, 0x0C09077F, 0x0E090790, 0x0F0B08A2, 0x110C09B6,
    0x130D0ACB, 0x150E0BE2, 0x18100CFF, 0x1A120EFF, 0x1A120EFF, 0x1A120EFF,
    0x1A120EFF, 0x1A120EFF, 0x1A120EFF, 0x1A120EFF, 0x1A120EFF, 0x1A120EFF,
    0x1A120EFF, 0x1A120EFF, 0x1A120EFF, 0x1A120EFF,
};

// Like the two tables above, it is read through a pointer moved 12 entries in, so indices -12 to
// 63 are valid. QP 51 with the largest offset of +12 reaches 63, the last entry, and no clamping
// is needed.
const uint8_t h264_tbBeta_exp[76] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15,
    15, 16, 16, 17, 17, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,
};

// ---------------------------------------------------------------------------------------

void h264_headers_start_reader(decoder_s* dec) {
  // Byte 0 of the NAL unit is its header, so reading starts at byte 1. The parsers of both
  // parameter sets and of the slice header call this first, and each call replaces the position of
  // the shared bit reader.
  const int payload = h264_rbsp_to_sodb(dec->nal_buf, dec->nal_len);
  h264_brInit(&dec->bit_reader, dec->nal_buf + 1, payload * 8);
}

// Wraps the QP into 0..51. The % operator keeps the sign of its left side, so -3 stays -3 and
// becomes 49, while 54 becomes 2. The quotients and remainders by 6 are stored along with it: 49
// gives 8 and 1.
void h264_UpdateQP(SDec* sdec, int value) {
  int qp = value % 52;
  if (qp < 0) qp += 52;
  sdec->qp = qp;
  sdec->qp_div6 = qp / 6;
  sdec->qp_mod6 = qp % 6;
  // The table pointer already includes the picture's chroma offset, so it has to be set before
  // this call. Without a table chroma uses the luma QP.
  const int qpc = sdec->chroma_qp_table ? sdec->chroma_qp_table[qp] : qp;
  sdec->qpc = qpc;
  sdec->qpc_div6 = qpc / 6;
  sdec->qpc_mod6 = qpc % 6;
}

// ---------------------------------------------------------------------------------------
// VUI and HRD.

static void DefaultHrd(hrd_parameters_struct* h) {
  // The lengths that apply when the stream sends no HRD: the first three are stored minus one, so
  // 23 means 24 bits, while time_offset_length is the length itself.
  h->initial_cpb_removal_delay_length_minus1 = 23;
  h->cpb_removal_delay_length_minus1 = 23;
  h->dpb_output_delay_length_minus1 = 23;
  h->time_offset_length = 24;
}

// Only the four field lengths are kept; the rest is read to move the reader forward. Nothing is
// written to hrd before the loop has passed, so an early failure leaves it as it was.
int h264_headers_parse_hrd_parameters(SBitReader* br, hrd_parameters_struct* hrd) {
  const uint32_t cpb_cnt_minus1 = h264_brUE_v(br);
  if (cpb_cnt_minus1 > 31) return -1;  // at most 32 CPB specifications
  h264_brU_v(br, 4);                   // bit_rate_scale
  h264_brU_v(br, 4);                   // cpb_size_scale
  for (uint32_t i = 0; i <= cpb_cnt_minus1; i++) {
    // Checked for each entry, so that a large count in a short NAL unit stops instead of reading
    // on past its end.
    if (h264_more_rbsp_data_headers(br) <= 0) return -1;
    h264_brUE_v(br);  // bit_rate_value_minus1
    h264_brUE_v(br);  // cpb_size_value_minus1
    h264_brU_1(br);   // cbr_flag
  }
  hrd->initial_cpb_removal_delay_length_minus1 = int32_t(h264_brU_v(br, 5));
  hrd->cpb_removal_delay_length_minus1 = int32_t(h264_brU_v(br, 5));
  hrd->dpb_output_delay_length_minus1 = int32_t(h264_brU_v(br, 5));
  hrd->time_offset_length = int32_t(h264_brU_v(br, 5));
  return 0;
}

// Returns -1 when the data runs out or an HRD is refused, but what was read before stays in sps
// and both HRD structures are filled in either case.
int h264_headers_parse_vui(SBitReader* br, seq_par_set_rbsp_struct* sps) {
  int result = 0;
  if (h264_brU_1(br)) {  // aspect_ratio_info_present_flag
    // 255 is the code for an explicit sample aspect ratio, the one value followed by width and
    // height.
    if (h264_brU_v(br, 8) == 255) {
      h264_brU_v(br, 16);  // sar_width
      h264_brU_v(br, 16);  // sar_height
    }
  }
  if (h264_brU_1(br)) h264_brU_1(br);  // overscan
  if (h264_brU_1(br)) {                // video_signal_type
    h264_brU_v(br, 3);
    h264_brU_1(br);
    if (h264_brU_1(br)) h264_brU_long(br, 24);  // colour description
  }
  if (h264_brU_1(br)) {  // chroma_loc_info
    h264_brUE_v(br);
    h264_brUE_v(br);
  }
  // The loop runs once; it exists so that break can leave the parsing from any point and still
  // reach the HRD fallback below.
  do {
    if (h264_more_rbsp_data_headers(br) <= 0) {
      result = -1;
      break;
    }
    sps->timing_info_present_flag = int32_t(h264_brU_1(br));
    if (sps->timing_info_present_flag) {
      h264_brU_long(br, 32);  // num_units_in_tick
      h264_brU_long(br, 32);  // time_scale
      h264_brU_1(br);         // fixed_frame_rate_flag
    }
    if (h264_more_rbsp_data_headers(br) <= 0) {
      result = -1;
      break;
    }
    sps->nal_hrd_parameters_present_flag = int32_t(h264_brU_1(br));
    if (sps->nal_hrd_parameters_present_flag && h264_headers_parse_hrd_parameters(br, &sps->nal_hrd) < 0) {
      // Clearing the flag makes the fallback below replace the structure that failed to parse.
      sps->nal_hrd_parameters_present_flag = 0;
      result = -1;
      break;
    }
    if (h264_more_rbsp_data_headers(br) <= 0) {
      result = -1;
      break;
    }
    sps->vcl_hrd_parameters_present_flag = int32_t(h264_brU_1(br));
    if (sps->vcl_hrd_parameters_present_flag && h264_headers_parse_hrd_parameters(br, &sps->vcl_hrd) < 0) {
      sps->vcl_hrd_parameters_present_flag = 0;
      result = -1;
      break;
    }
    if (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag) h264_brU_1(br);  // low_delay
    if (h264_more_rbsp_data_headers(br) <= 0) {
      result = -1;
      break;
    }
    sps->pic_struct_present_flag = int32_t(h264_brU_1(br));
    if (h264_brU_1(br)) {  // bitstream_restriction_flag
      h264_brU_1(br);
      // These six values, the reorder depth among them, are read and dropped.
      for (int i = 0; i < 6; i++) h264_brUE_v(br);
    }
  } while (false);
  // A missing HRD takes the lengths of the other one, or the defaults when both are missing. The
  // present flags are not changed by the copy, so the second block never copies defaults over a
  // parsed structure.
  if (!sps->nal_hrd_parameters_present_flag) {
    if (sps->vcl_hrd_parameters_present_flag)
      sps->nal_hrd = sps->vcl_hrd;
    else
      DefaultHrd(&sps->nal_hrd);
  }
  if (!sps->vcl_hrd_parameters_present_flag) {
    if (sps->nal_hrd_parameters_present_flag)
      sps->vcl_hrd = sps->nal_hrd;
    else
      DefaultHrd(&sps->vcl_hrd);
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// SPS and PPS.

int h264_seq_parameter_set_rbsp(decoder_s* dec) {
  // Everything is parsed into a local structure and copied to its slot at the end, so a refused
  // set leaves the stored one with the same id untouched.
  h264_headers_start_reader(dec);
  SBitReader* br = &dec->bit_reader;
  seq_par_set_rbsp_struct sps;
  std::memset(&sps, 0, sizeof sps);
  DefaultHrd(&sps.nal_hrd);
  DefaultHrd(&sps.vcl_hrd);
  sps.profile_idc = int32_t(h264_brU_v(br, 8));
  const uint32_t constraints = h264_brU_v(br, 8);
  // The upper four bits hold constraint flags that are accepted and ignored; any of the lower four
  // refuses the set.
  if (constraints & 0x0F) return H264_REFUSED;
  h264_brU_v(br, 8);  // level_idc
  const uint32_t id = h264_brUE_v(br);
  // Profiles from 100 up, High among them, put chroma format and scaling fields right after the
  // id. They are not read here, so such a set would be misread from this point.
  if (id >= uint32_t(H264_MAX_SPS) || sps.profile_idc > 99) return H264_REFUSED;
  sps.seq_parameter_set_id = int32_t(id);
  const uint32_t log2_frame = h264_brUE_v(br);
  if (log2_frame > 12) return H264_REFUSED;
  // The stream codes the logarithm minus 4: 0 gives 4 bits and 16 frame numbers, the highest
  // accepted value 12 gives 16 bits and 65536.
  sps.log2_max_frame_num = int32_t(log2_frame) + 4;
  const uint32_t poc_type = h264_brUE_v(br);
  // Types above 2 pass here without any further fields being read;
  // h264_headers_calc_picture_order_count then leaves the POC alone.
  if (poc_type > 0xFF) return H264_REFUSED;
  sps.pic_order_cnt_type = int32_t(poc_type);
  if (poc_type == 0) {
    const uint32_t log2_lsb = h264_brUE_v(br);
    if (log2_lsb > 12) return H264_REFUSED;
    sps.log2_max_pic_order_cnt_lsb = int32_t(log2_lsb) + 4;
  } else if (poc_type == 1) {
    sps.delta_pic_order_always_zero_flag = int32_t(h264_brU_1(br));
    sps.offset_for_non_ref_pic = h264_brSE_v(br);
    h264_brSE_v(br);  // offset_for_top_to_bottom_field
    const uint32_t cycle = h264_brUE_v(br);
    // Bounds the writes into offset_for_ref_frame below.
    if (cycle > uint32_t(H264_MAX_POC_CYCLE)) return H264_REFUSED;
    sps.num_ref_frames_in_pic_order_cnt_cycle = int32_t(cycle);
    for (uint32_t i = 0; i < cycle; i++) sps.offset_for_ref_frame[i] = h264_brSE_v(br);
  }
  const uint32_t num_ref_frames = h264_brUE_v(br);
  // The value is stored as coded, even above 16; h264_DPB_Create and the sliding window apply
  // their own limits.
  if (num_ref_frames > 0xFFFF) return H264_REFUSED;
  sps.num_ref_frames = int32_t(num_ref_frames);
  h264_brU_1(br);  // gaps_in_frame_num_value_allowed_flag
  const uint32_t w = h264_brUE_v(br);
  const uint32_t h = h264_brUE_v(br);
  if (w >= uint32_t(H264_MAX_WIDTH_MBS) || h >= 1024) return H264_REFUSED;
  sps.pic_width_in_mbs_minus1 = int32_t(w);
  sps.pic_height_in_map_units_minus1 = int32_t(h);
  sps.frame_mbs_only_flag = int32_t(h264_brU_1(br));
  if (!sps.frame_mbs_only_flag) sps.mb_adaptive_frame_field_flag = int32_t(h264_brU_1(br));
  sps.direct_8x8_inference_flag = int32_t(h264_brU_1(br));
  sps.frame_cropping_flag = int32_t(h264_brU_1(br));
  if (sps.frame_cropping_flag) {  // kept for the host, never applied
    // A braced list is evaluated from left to right, so the four reads follow the stream order
    // left, right, top, bottom.
    const uint32_t crop[4] = {h264_brUE_v(br), h264_brUE_v(br), h264_brUE_v(br), h264_brUE_v(br)};
    // Offsets count units of two luma samples. With 68 macroblock rows the height is 1088, and a
    // bottom offset of 4 removes 8 lines and leaves 1080. The sums use 64 bits because each coded
    // offset may fill 32.
    if (2 * (uint64_t(crop[0]) + crop[1]) >= 16 * (uint64_t(w) + 1) ||
        2 * (uint64_t(crop[2]) + crop[3]) >= 16 * (uint64_t(h) + 1))
      sps.frame_cropping_flag = 0;  // nothing would be left: not kept
    else
      sps.frame_crop_left_offset = int32_t(crop[0]), sps.frame_crop_right_offset = int32_t(crop[1]),
      sps.frame_crop_top_offset = int32_t(crop[2]), sps.frame_crop_bottom_offset = int32_t(crop[3]);
  }
  // The result is ignored on purpose of the format: VUI does not affect sample decoding, so a
  // damaged one does not refuse the set.
  if (h264_brU_1(br) && h264_more_rbsp_data_headers(br) > 0) h264_headers_parse_vui(br, &sps);

  // The slot is allocated once and overwritten by later sets with the same id, so pointers to it,
  // such as active_sps, stay valid while their contents change.
  seq_par_set_rbsp_struct*& slot = dec->sps_slots[id];
  if (!slot) {
    slot = static_cast<seq_par_set_rbsp_struct*>(std::calloc(1, sizeof(seq_par_set_rbsp_struct)));
    if (!slot) return H264_REFUSED;
  }
  sps.valid = 1;
  *slot = sps;
  // The set becomes active at once, before a slice refers to it, so h264_DPB_Create can take
  // num_ref_frames from it.
  dec->active_sps = slot;
  // Co-located motion is kept for direct prediction, except for Baseline streams or when
  // the host forbids it; fixed once the pictures exist.
  if (!dec->initialized) dec->store_colocated = (sps.profile_idc != 66 && !dec->force_no_direct) ? 1 : 0;
  dec->dpb.max_frame_num = 1 << sps.log2_max_frame_num;
  return 0;
}

// Parses into a local structure and stores it only when complete, as for the SPS. The set is not
// made active: the slice header selects it. The SPS id is only checked for range here, so a PPS
// may arrive before its SPS.
int h264_pic_parameter_set_rbsp(decoder_s* dec) {
  h264_headers_start_reader(dec);
  SBitReader* br = &dec->bit_reader;
  pic_par_set_rbsp_struct pps;
  std::memset(&pps, 0, sizeof pps);
  const uint32_t id = h264_brUE_v(br);
  if (id >= uint32_t(H264_MAX_PPS)) return H264_REFUSED;
  pps.pic_parameter_set_id = int32_t(id);
  const uint32_t sps_id = h264_brUE_v(br);
  if (sps_id >= uint32_t(H264_MAX_SPS)) return H264_REFUSED;
  pps.seq_parameter_set_id = int32_t(sps_id);
  pps.entropy_coding_mode_flag = int32_t(h264_brU_1(br));
  pps.pic_order_present_flag = int32_t(h264_brU_1(br));
  // More than one slice group would change the macroblock order, and the fields describing it are
  // not parsed.
  if (h264_brUE_v(br) != 0) return H264_REFUSED;  // num_slice_groups_minus1
  const uint32_t l0 = h264_brUE_v(br), l1 = h264_brUE_v(br);
  if (l0 >= uint32_t(H264_MAX_REFS) || l1 >= uint32_t(H264_MAX_REFS)) return H264_REFUSED;
  // Stored as real counts: a coded 0 means one active reference.
  pps.num_ref_idx_l0_default_active = int32_t(l0) + 1;
  pps.num_ref_idx_l1_default_active = int32_t(l1) + 1;
  pps.weighted_pred_flag = int32_t(h264_brU_1(br));
  pps.weighted_bipred_idc = int32_t(h264_brU_v(br, 2));
  // Not range-checked, because h264_UpdateQP wraps the sum of this value and the slice's delta.
  pps.pic_init_qp = 26 + h264_brSE_v(br);
  h264_brSE_v(br);  // pic_init_qs_minus26
  const int32_t cqp = h264_brSE_v(br);
  // Keeps the chroma lookup inside its widened table: QP 0 - 12 reaches index -12 and 51 + 12
  // reaches 63.
  if (cqp < -12 || cqp > 12) return H264_REFUSED;
  pps.chroma_qp_index_offset = cqp;
  pps.deblocking_filter_control_present_flag = int32_t(h264_brU_1(br));
  pps.constrained_intra_pred_flag = int32_t(h264_brU_1(br));
  pps.redundant_pic_cnt_present_flag = int32_t(h264_brU_1(br));
  if (pps.entropy_coding_mode_flag || pps.weighted_pred_flag) return H264_REFUSED;
  if (h264_more_rbsp_data_headers(br) > 2) return H264_REFUSED;  // transform_8x8_mode_flag and beyond
  pic_par_set_rbsp_struct*& slot = dec->pps_slots[id];
  if (!slot) {
    slot = static_cast<pic_par_set_rbsp_struct*>(std::calloc(1, sizeof(pic_par_set_rbsp_struct)));
    if (!slot) return H264_REFUSED;
  }
  pps.valid = 1;
  *slot = pps;
  return 0;
}

// Both pointers change together and only after both sets were found valid, so a failure keeps the
// previous pair active.
int h264_headers_select_parameter_set(decoder_s* dec, int pps_id) {
  if (pps_id < 0 || pps_id >= H264_MAX_PPS) return -1;
  pic_par_set_rbsp_struct* pps = dec->pps_slots[pps_id];
  if (!pps || !pps->valid) return -1;
  const int sps_id = pps->seq_parameter_set_id;
  if (sps_id < 0 || sps_id >= H264_MAX_SPS) return -1;
  seq_par_set_rbsp_struct* sps = dec->sps_slots[sps_id];
  if (!sps || !sps->valid) return -1;
  dec->active_pps = pps;
  dec->active_sps = sps;
  return 0;
}

// ---------------------------------------------------------------------------------------
// Reference picture marking syntax.

int h264_headers_RefPicMarking(decoder_s* dec, SBitReader* br) {
  // Only parses the marking syntax; h264_RefPicMarking applies it after the picture is decoded.
  // All fields are cleared first, so nothing from the previous picture is carried over.
  dec->mmco_count = 0;
  dec->no_output_of_prior_pics_flag = 0;
  dec->long_term_reference_flag = 0;
  dec->adaptive_ref_pic_marking_mode_flag = 0;
  if (dec->idr) {
    dec->no_output_of_prior_pics_flag = int32_t(h264_brU_1(br));
    dec->long_term_reference_flag = int32_t(h264_brU_1(br));
    return 0;
  }
  dec->adaptive_ref_pic_marking_mode_flag = int32_t(h264_brU_1(br));
  if (!dec->adaptive_ref_pic_marking_mode_flag) return 0;
  for (;;) {
    h264_mmco_s& op = dec->mmco[dec->mmco_count];
    const uint32_t operation = h264_brUE_v(br);
    // Capping keeps the stored number positive; an unknown operation is still listed, and
    // h264_MarkAdaptiveMemoryControl skips it.
    op.operation = operation > 0xFFFF ? 0xFFFF : int32_t(operation);
    op.long_term_frame_idx = 0;
    op.value = 0;
    // An unreadable code ends the list just as the end code does, with an operation of 0 stored as
    // terminator.
    if (operation == 0 || operation == H264_UE_INVALID) {
      op.operation = 0;
      break;
    }
    switch (operation) {
      // Operands are stored as coded, so the value here is still a distance minus one and the user
      // adds the one back. Operation 5 has no operand and falls to the default case.
      case 1: op.value = int32_t(h264_brUE_v(br)); break;
      case 2: op.value = int32_t(h264_brUE_v(br)); break;
      case 3:
        op.value = int32_t(h264_brUE_v(br));
        op.long_term_frame_idx = int32_t(h264_brUE_v(br));
        break;
      case 4: op.value = int32_t(h264_brUE_v(br)); break;
      case 6: op.long_term_frame_idx = int32_t(h264_brUE_v(br)); break;
      default: break;
    }
    dec->mmco_count++;
    if (dec->mmco_count == H264_MAX_MMCO) {  // full: the last entry ends the list
      // The last slot is always the terminator, so at most H264_MAX_MMCO - 1 operations are kept.
      dec->mmco_count--;
      dec->mmco[dec->mmco_count].operation = 0;
      break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Picture order count.

void h264_headers_calc_picture_order_count(decoder_s* dec) {
  // Needs an active SPS and a current picture with its frame_num set; neither is tested here. The
  // result depends on the prev_ fields left by earlier pictures, so it must run once a picture and
  // in decoding order.
  const seq_par_set_rbsp_struct* sps = dec->active_sps;
  s264Picture* pic = dec->dpb.cur_pic;
  const int frame_num = pic->frame_num;
  const int max_frame_num = 1 << sps->log2_max_frame_num;
  const bool ref = dec->nal_ref_idc != 0;
  switch (sps->pic_order_cnt_type) {
    case 0: {
      const int max_lsb = 1 << sps->log2_max_pic_order_cnt_lsb;
      if (dec->idr || dec->prev_had_mmco5) {
        dec->prev_pic_order_cnt_msb = 0;
        dec->prev_pic_order_cnt_lsb = 0;
      }
      const int lsb = dec->pic_order_cnt_lsb;
      const int prev_lsb = dec->prev_pic_order_cnt_lsb;
      int msb = dec->prev_pic_order_cnt_msb;
      // The stream sends only the low part of the POC, and a jump of half the range or more means
      // that it wrapped. With max_lsb 16 and previous lsb 14, an lsb of 2 raises msb by 16 and
      // gives POC 18; from previous lsb 2 and msb 16, an lsb of 14 lowers msb to 0 and gives POC
      // 14.
      if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2)
        msb += max_lsb;
      else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2)
        msb -= max_lsb;
      dec->pic_order_cnt_msb = msb;
      pic->poc = msb + lsb;
      dec->prev_frame_num = frame_num;
      // Non-reference pictures do not move the base, so losing one does not disturb the pictures
      // after it.
      if (ref) {
        dec->prev_pic_order_cnt_lsb = lsb;
        dec->prev_pic_order_cnt_msb = msb;
      }
      break;
    }
    case 1: {
      if (dec->idr) {
        dec->frame_num_offset = 0;
        dec->delta_pic_order_cnt0 = 0;
      } else {
        // After operation 5 the previous picture counts as frame 0 with offset 0.
        if (dec->prev_had_mmco5) {
          dec->prev_frame_num_offset = 0;
          dec->prev_frame_num = 0;
        }
        // A smaller frame_num than before means that the counter wrapped: with a maximum of 16,
        // going from 15 to 0 adds 16 to the offset.
        dec->frame_num_offset = dec->prev_frame_num_offset + (dec->prev_frame_num > frame_num ? max_frame_num : 0);
      }
      const int cycle = sps->num_ref_frames_in_pic_order_cnt_cycle;
      // An empty cycle gives 0, which skips the block below and with it the division by cycle.
      int64_t abs_frame_num = cycle ? int64_t(dec->frame_num_offset) + frame_num : 0;
      if (!ref && abs_frame_num > 0) abs_frame_num--;
      int64_t expected = 0;
      if (abs_frame_num > 0) {
        int64_t delta_cycle = 0;
        for (int i = 0; i < cycle; i++) delta_cycle += sps->offset_for_ref_frame[i];
        // With offsets 2 and 4 the cycle sum is 6. For abs_frame_num 5, count is 2 and in_cycle is
        // 0, so expected is 2 * 6 + 2 = 14.
        const uint64_t count = uint64_t(abs_frame_num - 1) / uint64_t(cycle);
        const uint64_t in_cycle = uint64_t(abs_frame_num - 1) % uint64_t(cycle);
        expected = int64_t(count) * delta_cycle;
        for (uint64_t i = 0; i <= in_cycle; i++) expected += sps->offset_for_ref_frame[i];
      }
      if (!ref) expected += sps->offset_for_non_ref_pic;
      pic->poc = int32_t(expected + dec->delta_pic_order_cnt0);
      dec->prev_frame_num = frame_num;
      dec->prev_frame_num_offset = dec->frame_num_offset;
      break;
    }
    case 2: {
      if (dec->idr) {
        dec->frame_num_offset = 0;
        pic->poc = 0;
      } else {
        if (dec->prev_had_mmco5) dec->prev_frame_num_offset = 0;
        dec->frame_num_offset = dec->prev_frame_num_offset + (dec->prev_frame_num > frame_num ? max_frame_num : 0);
        // Output order equals decoding order here. With offset 16 and frame_num 3 a reference
        // picture gets POC 38 and a non-reference one 37, just before it.
        pic->poc = 2 * (dec->frame_num_offset + frame_num) - (ref ? 0 : 1);
      }
      if (ref) dec->prev_frame_num = frame_num;
      dec->prev_frame_num_offset = dec->frame_num_offset;
      break;
    }
    default: break;  // invalid types: the poc stays as it was
  }
  // The flag has served its purpose once this picture is numbered. h264_UpdateDPB reads it too, so
  // the previous picture's update must be finished before the next slice header is parsed.
  dec->prev_had_mmco5 = 0;
}

// Stores the current picture's values as the base for the next one. It takes frame_num from the
// picture again, which operation 5 may have set to 0 since the slice header. Without an SPS or a
// picture it does nothing.
void h264_headers_save_picture_order_count(decoder_s* dec) {
  const seq_par_set_rbsp_struct* sps = dec->active_sps;
  const s264Picture* pic = dec->dpb.cur_pic;
  if (!sps || !pic) return;
  const bool ref = dec->nal_ref_idc != 0;
  switch (sps->pic_order_cnt_type) {
    case 0:
      dec->prev_frame_num = pic->frame_num;
      if (ref) {
        dec->prev_pic_order_cnt_lsb = dec->pic_order_cnt_lsb;
        dec->prev_pic_order_cnt_msb = dec->pic_order_cnt_msb;
      }
      break;
    case 1:
      dec->prev_frame_num = pic->frame_num;
      dec->prev_frame_num_offset = dec->frame_num_offset;
      break;
    case 2:
      if (ref) dec->prev_frame_num = pic->frame_num;
      dec->prev_frame_num_offset = dec->frame_num_offset;
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------
// Slice header.

int h264_slice_header(decoder_s* dec) {
  // Reads the fields strictly in stream order and writes them straight into the decoder, so a
  // refusal part of the way leaves the earlier fields changed. The caller must have set cur_pic
  // beforehand; otherwise the slice is refused.
  h264_headers_start_reader(dec);
  SBitReader* br = &dec->bit_reader;
  s264Picture* pic = dec->dpb.cur_pic;
  dec->idr = dec->nal_unit_type == 5;
  const uint32_t first_mb = h264_brUE_v(br);
  uint32_t slice_type = h264_brUE_v(br);
  if (slice_type >= 5 && slice_type <= 9) slice_type -= 5;
  if (slice_type >= 3) return H264_REFUSED;
  // One slice a picture: a slice that starts past the first macroblock is a picture of
  // several slices, which this decoder does not take.
  if (first_mb != 0) return H264_UNSUPPORTED;
  dec->first_mb_in_slice = 0;
  dec->slice_type = int32_t(slice_type);
  const uint32_t pps_id = h264_brUE_v(br);
  if (pps_id >= uint32_t(H264_MAX_PPS) || h264_headers_select_parameter_set(dec, int(pps_id)) < 0)
    return H264_REFUSED;
  const seq_par_set_rbsp_struct* sps = dec->active_sps;
  const pic_par_set_rbsp_struct* pps = dec->active_pps;
  // A slice of a sequence other than the one the decoder is sized for is not decoded.
  if (dec->initialized &&
      (sps->pic_width_in_mbs_minus1 + 1 != dec->width_mbs || sps->pic_height_in_map_units_minus1 + 1 != dec->height_mbs))
    return H264_REFUSED;
  // Set again from the selected SPS, since the value left by the SPS parser belongs to the set
  // that arrived last.
  dec->dpb.max_frame_num = 1 << sps->log2_max_frame_num;
  if (!pic) return H264_REFUSED;
  pic->frame_num = int32_t(h264_brU_v(br, sps->log2_max_frame_num));
  if (dec->idr) h264_brUE_v(br);  // idr_pic_id
  if (sps->pic_order_cnt_type == 0) {
    dec->pic_order_cnt_lsb = int32_t(h264_brU_v(br, sps->log2_max_pic_order_cnt_lsb));
    if (pps->pic_order_present_flag) h264_brSE_v(br);
  } else if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
    dec->delta_pic_order_cnt0 = h264_brSE_v(br);
    if (pps->pic_order_present_flag) h264_brSE_v(br);
  }
  // Has to follow the order count fields above and precede the list construction, because the
  // lists of B slices compare against the current POC.
  h264_headers_calc_picture_order_count(dec);
  if (pps->redundant_pic_cnt_present_flag) h264_brUE_v(br);

  // Defaults from the PPS, replaced below when the slice sends its own counts. The counts must be
  // final before the lists are built, as they limit both cutting and reordering.
  dec->num_ref_idx_l0_active = pps->num_ref_idx_l0_default_active;
  dec->num_ref_idx_l1_active = pps->num_ref_idx_l1_default_active;
  if (dec->slice_type == 1)
    dec->direct_spatial_mv_pred_flag = int32_t(h264_brU_1(br));
  else
    dec->direct_spatial_mv_pred_flag = dec->store_colocated ? 0 : 1;
  if (dec->slice_type != 2 && h264_brU_1(br)) {  // num_ref_idx_active_override_flag
    const uint32_t l0 = h264_brUE_v(br);
    if (l0 >= uint32_t(H264_MAX_REFS)) return H264_REFUSED;
    dec->num_ref_idx_l0_active = int32_t(l0) + 1;
    if (dec->slice_type == 1) {
      const uint32_t l1 = h264_brUE_v(br);
      if (l1 >= uint32_t(H264_MAX_REFS)) return H264_REFUSED;
      dec->num_ref_idx_l1_active = int32_t(l1) + 1;
    }
  }
  if (h264_dpb_RefPicListsConctruct(dec) < 0) return H264_REFUSED;
  // Explicit weights would come next in the stream and are not parsed, so reading cannot go on
  // from here.
  if ((dec->slice_type == 0 && pps->weighted_pred_flag) || (dec->slice_type == 1 && pps->weighted_bipred_idc == 1))
    return H264_UNSUPPORTED;
  dec->implicit_bipred = (dec->slice_type == 1 && pps->weighted_bipred_idc == 2) ? 1 : 0;
  // A non-reference picture has no marking syntax; the operations of an earlier picture are
  // cleared so that they are not applied again.
  if (dec->nal_ref_idc)
    h264_headers_RefPicMarking(dec, br);
  else
    dec->mmco_count = 0, dec->adaptive_ref_pic_marking_mode_flag = 0;

  // Skips the 12 leading entries and adds the offset, so the table can be indexed by luma QP: with
  // offset -2, QP 30 reads entry 40.
  dec->chroma_qp_table = h264_tbChromaQP_ext + 12 + pps->chroma_qp_index_offset;
  dec->sdec.chroma_qp_table = dec->chroma_qp_table;
  // Must come after the table is set, since the chroma QP is looked up in this call.
  h264_UpdateQP(&dec->sdec, pps->pic_init_qp + h264_brSE_v(br));

  dec->alpha_tc0_table = h264_tbAlphaTc0_exp + 12;
  dec->beta_table = h264_tbBeta_exp + 12;
  // Without the control fields the filter stays on with zero offsets.
  dec->disable_deblocking_filter_idc = 0;
  if (pps->deblocking_filter_control_present_flag) {
    const uint32_t idc = h264_brUE_v(br);
    if (idc > 2) return H264_REFUSED;
    dec->disable_deblocking_filter_idc = int32_t(idc);
    if (idc != 1) {
      const int32_t a = h264_brSE_v(br), b = h264_brSE_v(br);
      // Offsets are coded in halves, so the range of 6 either way becomes 12 table entries,
      // exactly the widening of the tables. With a = -3 the pointer moves back 6 entries, which
      // lowers every lookup by 6.
      if (a < -6 || a > 6 || b < -6 || b > 6) return H264_REFUSED;
      dec->alpha_tc0_table += 2 * a;
      dec->beta_table += 2 * b;
    }
  }
  // A stream that turns the filter off always wins. Otherwise mode 0 filters, mode 1 filters
  // reference pictures only, and other modes never filter. Value 2 needs no case of its own: it
  // spares slice borders, and a picture has one slice here.
  if (dec->disable_deblocking_filter_idc == 1)
    dec->deblock_enabled = 0;
  else if (dec->deblocking_mode == 0)
    dec->deblock_enabled = 1;
  else if (dec->deblocking_mode == 1)
    dec->deblock_enabled = dec->nal_ref_idc != 0;
  else
    dec->deblock_enabled = 0;
  return 0;
}
