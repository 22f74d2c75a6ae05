/*
 * Decodes an H.264 sequence parameter set from a byte buffer into SAVC_SPS and works out the
 * displayed picture size from it. The avc_bs functions form a bit reader over a bit_buffer_t;
 * avc_readSPS drives them field by field and hands over to avc_parseVUI, which in turn calls
 * avc_parseHRD. Fields have no markers, so they must be read exactly in the order of the syntax:
 * one bit too many or too few shifts what follows. Running out of data does not stop the parse. It
 * sets a sticky overrun flag, reads then yield 0, and avc_readSPS tests the flag once at the end.
 * AvcPictureSize accepts only a structure that this marked valid.
 */
#include "Engine/Plugins/MPEGCommon/AvcSps.h"

#include <cstring>
#include <initializer_list>

// The buffer is referenced, not copied, so it must outlive the reader. Null data or a non-positive
// length gives an empty reader, whose first read sets overrun.
void avc_bsInit(bit_buffer_t* bs, const uint8_t* data, int64_t bits) {
  bs->start = data;
  bs->bits = data && bits > 0 ? bits : 0;
  bs->position = 0;
  bs->overrun = 0;
}

uint32_t avc_bsU1(bit_buffer_t* bs) {
  if (bs->position >= bs->bits) {
    bs->overrun = 1;
    return 0;
  }
  const int64_t p = bs->position++;
  // Bits are taken from the most significant end: position 10 is byte 1, shifted right by 5.
  return (bs->start[p >> 3] >> (7 - (p & 7))) & 1u;
}

uint32_t avc_bsUV(bit_buffer_t* bs, int n) {
  if (n <= 0) return 0;
  if (n > 32) n = 32;
  // A field is read whole or not at all. One that does not fit returns 0 and moves the position to
  // the end, so that later reads fail too instead of picking up leftover bits.
  if (bs->position + n > bs->bits) {
    bs->position = bs->bits;
    bs->overrun = 1;
    return 0;
  }
  uint64_t v = 0;
  int64_t p = bs->position;
  int left = n;
  // Whole bytes where the position is aligned, single bits elsewhere.
  while (left > 0) {
    if ((p & 7) == 0 && left >= 8) {
      v = (v << 8) | bs->start[p >> 3];
      p += 8;
      left -= 8;
    } else {
      v = (v << 1) | ((bs->start[p >> 3] >> (7 - (p & 7))) & 1u);
      ++p;
      --left;
    }
  }
  bs->position = p;
  return uint32_t(v);
}

// Reads an unsigned Exp-Golomb code: n zeros, a one, then n more bits, giving 2^n - 1 plus those
// bits. For 00101, n is 2 and the suffix is 1, so the result is 3 + 1 = 4.
uint32_t avc_bsUEV(bit_buffer_t* bs) {
  int zeros = 0;
  while (!avc_bsU1(bs)) {
    // Past the end avc_bsU1 keeps returning 0, so the overrun test is what ends this loop. At most
    // 31 zeros are accepted, which keeps the result at or below 2^32 - 2; callers can add 1
    // without wrapping.
    if (bs->overrun || ++zeros > 31) {
      bs->overrun = 1;
      return 0;
    }
  }
  if (zeros == 0) return 0;
  const uint64_t v = (uint64_t(1) << zeros) - 1 + avc_bsUV(bs, zeros);
  return uint32_t(v);
}

int32_t avc_bsSEV(bit_buffer_t* bs) {
  const uint64_t k = avc_bsUEV(bs);
  // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 become 1, -1, 2, -2. The
  // 64-bit arithmetic keeps k + 1 from wrapping.
  const int64_t v = (k & 1) ? int64_t((k + 1) / 2) : -int64_t(k / 2);
  return int32_t(v);
}

// Gives the index of the last non-zero byte, or -1 when the data is empty or all zeros.
int avc_rbsp_to_sodb(const uint8_t* data, int length) {
  while (length > 0 && data[length - 1] == 0) --length;
  return length - 1;
}

namespace {

// Tells which profiles code the chroma format, bit depths and scaling matrices in the parameter
// set. A wrong answer for a profile would misplace the fields after level and id.
bool HasChromaFormat(int profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

// One scaling list (7.3.2.1.1.1): the deltas as coded; false for a delta out of range.
bool ReadScalingList(bit_buffer_t* bs, int32_t* deltas, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && next != 0; ++j) {
    const int32_t delta = avc_bsSEV(bs);
    if (delta < -128 || delta > 127) return false;
    deltas[j] = delta;
    // A scale of 0 ends the list early, with no further deltas in the stream. A first delta of -8
    // does so at once: (8 - 8 + 256) % 256 = 0. The remaining entries keep the zeros set by
    // avc_readSPS.
    next = (last + delta + 256) % 256;
    if (next != 0) last = next;
  }
  return !bs->overrun;
}

}  // namespace

// Returns 0 only for a bad count; missing data shows up in the reader's overrun flag instead.
int avc_parseHRD(bit_buffer_t* bs, SAVC_HRD* hrd) {
  const uint32_t cpbCount = avc_bsUEV(bs) + 1u;
  // Checked before the count bounds the loop that fills the per-buffer arrays.
  if (cpbCount == 0 || cpbCount > 32) return 0;
  hrd->cpb_count = int32_t(cpbCount);
  hrd->bit_rate_scale = int32_t(avc_bsUV(bs, 4));
  hrd->cpb_size_scale = int32_t(avc_bsUV(bs, 4));
  for (uint32_t i = 0; i < cpbCount; ++i) {
    // Rates and sizes are stored with the coded "minus 1" already undone, but without the two
    // scale exponents applied.
    hrd->bit_rate[i] = avc_bsUEV(bs) + 1u;
    hrd->cpb_size[i] = avc_bsUEV(bs) + 1u;
    hrd->cbr_flag[i] = int32_t(avc_bsU1(bs));
  }
  hrd->initial_cpb_removal_delay_length_minus1 = int32_t(avc_bsUV(bs, 5));
  hrd->cpb_removal_delay_length_minus1 = int32_t(avc_bsUV(bs, 5));
  hrd->dpb_output_delay_length_minus1 = int32_t(avc_bsUV(bs, 5));
  hrd->time_offset_length = int32_t(avc_bsUV(bs, 5));
  return 1;
}

int avc_parseVUI(bit_buffer_t* bs, SAVC_SPS* sps) {
  sps->aspect_ratio_info_present_flag = int32_t(avc_bsU1(bs));
  if (sps->aspect_ratio_info_present_flag) {
    sps->aspect_ratio_idc = int32_t(avc_bsUV(bs, 8));
    // 255 means the sample aspect ratio is written out as a width and height rather than picked
    // from the standard's table.
    if (sps->aspect_ratio_idc == 255) {
      sps->sar_width = int32_t(avc_bsUV(bs, 16));
      sps->sar_height = int32_t(avc_bsUV(bs, 16));
    }
  }
  sps->overscan_info_present_flag = int32_t(avc_bsU1(bs));
  if (sps->overscan_info_present_flag) sps->overscan_appropriate_flag = int32_t(avc_bsU1(bs));
  sps->video_signal_type_present_flag = int32_t(avc_bsU1(bs));
  if (sps->video_signal_type_present_flag) {
    sps->video_format = int32_t(avc_bsUV(bs, 3));
    sps->video_full_range_flag = int32_t(avc_bsU1(bs));
    sps->colour_description_present_flag = int32_t(avc_bsU1(bs));
    if (sps->colour_description_present_flag) {
      sps->colour_primaries = int32_t(avc_bsUV(bs, 8));
      sps->transfer_characteristics = int32_t(avc_bsUV(bs, 8));
      sps->matrix_coefficients = int32_t(avc_bsUV(bs, 8));
    }
  }
  sps->chroma_loc_info_present_flag = int32_t(avc_bsU1(bs));
  if (sps->chroma_loc_info_present_flag) {
    sps->chroma_sample_loc_type_top_field = int32_t(avc_bsUEV(bs));
    sps->chroma_sample_loc_type_bottom_field = int32_t(avc_bsUEV(bs));
  }
  sps->timing_info_present_flag = int32_t(avc_bsU1(bs));
  if (sps->timing_info_present_flag) {
    // Both values use the full unsigned 32 bits and are stored unchecked, so a reader that divides
    // by one must test for zero.
    sps->num_units_in_tick = avc_bsUV(bs, 32);
    sps->time_scale = avc_bsUV(bs, 32);
    sps->fixed_frame_rate_flag = int32_t(avc_bsU1(bs));
  }
  sps->nal_hrd_parameters_present_flag = int32_t(avc_bsU1(bs));
  if (sps->nal_hrd_parameters_present_flag && !avc_parseHRD(bs, &sps->nal_hrd)) {
    // The flag is cleared so that nobody uses the half-read parameters. Parsing has to stop here,
    // since the position of the next field is unknown.
    sps->nal_hrd_parameters_present_flag = 0;
    return 0;
  }
  sps->vcl_hrd_parameters_present_flag = int32_t(avc_bsU1(bs));
  if (sps->vcl_hrd_parameters_present_flag && !avc_parseHRD(bs, &sps->vcl_hrd)) {
    sps->vcl_hrd_parameters_present_flag = 0;
    return 0;
  }
  auto copyLengths = [](SAVC_HRD* to, const SAVC_HRD& from) {
    to->initial_cpb_removal_delay_length_minus1 = from.initial_cpb_removal_delay_length_minus1;
    to->cpb_removal_delay_length_minus1 = from.cpb_removal_delay_length_minus1;
    to->dpb_output_delay_length_minus1 = from.dpb_output_delay_length_minus1;
    to->time_offset_length = from.time_offset_length;
  };
  if (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag) {
    sps->low_delay_hrd_flag = int32_t(avc_bsU1(bs));
    // With only one parameter set present, its field lengths are copied to the other, so either
    // can be used to size the delay fields.
    if (!sps->vcl_hrd_parameters_present_flag) copyLengths(&sps->vcl_hrd, sps->nal_hrd);
    if (!sps->nal_hrd_parameters_present_flag) copyLengths(&sps->nal_hrd, sps->vcl_hrd);
  } else {
    for (SAVC_HRD* h : {&sps->nal_hrd, &sps->vcl_hrd}) {
      // Without either set, the lengths take the standard's inferred 24 bits: 23 in the "minus 1"
      // fields, 24 in time_offset_length, which is stored directly.
      h->initial_cpb_removal_delay_length_minus1 = 23;
      h->cpb_removal_delay_length_minus1 = 23;
      h->dpb_output_delay_length_minus1 = 23;
      h->time_offset_length = 24;
    }
  }
  sps->pic_struct_present_flag = int32_t(avc_bsU1(bs));
  sps->bitstream_restriction_flag = int32_t(avc_bsU1(bs));
  if (sps->bitstream_restriction_flag) {
    sps->motion_vectors_over_pic_boundaries_flag = int32_t(avc_bsU1(bs));
    sps->max_bytes_per_pic_denom = int32_t(avc_bsUEV(bs));
    sps->max_bits_per_mb_denom = int32_t(avc_bsUEV(bs));
    sps->log2_max_mv_length_horizontal = int32_t(avc_bsUEV(bs));
    sps->log2_max_mv_length_vertical = int32_t(avc_bsUEV(bs));
    sps->num_reorder_frames = int32_t(avc_bsUEV(bs));
    sps->max_dec_frame_buffering = int32_t(avc_bsUEV(bs));
  }
  return 1;
}

// Expects the unit with its one-byte NAL header, which is skipped, and with emulation prevention
// bytes already removed, as none are stripped here. Returns 1 on success. A value out of range
// returns 0 with the fields read so far left in place, so callers must go by the result or by
// valid.
int avc_readSPS(SAVC_SPS* sps, const uint8_t* data, int length) {
  if (!sps) return 0;
  std::memset(sps, 0, sizeof *sps);
  sps->chroma_format_idc = 1;
  if (!data || length < 2) return 0;
  // Zero bytes at the end are left out of the bit count, so a truncated set cannot pass by reading
  // padding as fields.
  int trailing = 0;
  while (trailing < length - 1 && data[length - 1 - trailing] == 0) ++trailing;
  bit_buffer_t bs;
  avc_bsInit(&bs, data + 1, int64_t(length - 1 - trailing) * 8);

  sps->profile_idc = int32_t(avc_bsUV(&bs, 8));
  sps->constraint_set0_flag = int32_t(avc_bsU1(&bs));
  sps->constraint_set1_flag = int32_t(avc_bsU1(&bs));
  sps->constraint_set2_flag = int32_t(avc_bsU1(&bs));
  sps->constraint_set3_flag = int32_t(avc_bsU1(&bs));
  sps->constraint_set4_flag = int32_t(avc_bsU1(&bs));
  sps->constraint_set5_flag = int32_t(avc_bsU1(&bs));
  sps->reserved_zero_2bits = int32_t(avc_bsUV(&bs, 2));
  sps->level_idc = int32_t(avc_bsUV(&bs, 8));
  const uint32_t id = avc_bsUEV(&bs);
  if (id > 31) return 0;
  sps->seq_parameter_set_id = int32_t(id);

  if (HasChromaFormat(sps->profile_idc)) {
    const uint32_t chroma = avc_bsUEV(&bs);
    if (chroma > 3) return 0;
    sps->chroma_format_idc = int32_t(chroma);
    if (chroma == 3) sps->separate_colour_plane_flag = int32_t(avc_bsU1(&bs));
    const uint32_t lumaDepth = avc_bsUEV(&bs);
    const uint32_t chromaDepth = avc_bsUEV(&bs);
    if (lumaDepth > 6 || chromaDepth > 6) return 0;
    sps->bit_depth_luma_minus8 = int32_t(lumaDepth);
    sps->bit_depth_chroma_minus8 = int32_t(chromaDepth);
    sps->qpprime_y_zero_transform_bypass_flag = int32_t(avc_bsU1(&bs));
    sps->seq_scaling_matrix_present_flag = int32_t(avc_bsU1(&bs));
    if (sps->seq_scaling_matrix_present_flag) {
      // Six 4x4 lists come first, followed by two 8x8 lists, or six for 4:4:4.
      const int lists = chroma != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i) {
        sps->seq_scaling_list_present_flag[i] = int32_t(avc_bsU1(&bs));
        if (!sps->seq_scaling_list_present_flag[i]) continue;
        const bool ok = i < 6 ? ReadScalingList(&bs, sps->delta_scale_4x4[i], 16)
                              : ReadScalingList(&bs, sps->delta_scale_8x8[i - 6], 64);
        if (!ok) return 0;
      }
    }
  }

  const uint32_t log2Frame = avc_bsUEV(&bs);
  if (log2Frame > 12) return 0;
  sps->log2_max_frame_num_minus4 = int32_t(log2Frame);
  const uint32_t pocType = avc_bsUEV(&bs);
  if (pocType > 2) return 0;
  sps->pic_order_cnt_type = int32_t(pocType);
  if (pocType == 0) {
    const uint32_t log2Poc = avc_bsUEV(&bs);
    if (log2Poc > 12) return 0;
    sps->log2_max_pic_order_cnt_lsb_minus4 = int32_t(log2Poc);
  } else if (pocType == 1) {
    sps->delta_pic_order_always_zero_flag = int32_t(avc_bsU1(&bs));
    sps->offset_for_non_ref_pic = avc_bsSEV(&bs);
    sps->offset_for_top_to_bottom_field = avc_bsSEV(&bs);
    const uint32_t cycle = avc_bsUEV(&bs);
    if (cycle > 255) return 0;
    sps->num_ref_frames_in_pic_order_cnt_cycle = int32_t(cycle);
    for (uint32_t i = 0; i < cycle; ++i) sps->offset_for_ref_frame[i] = avc_bsSEV(&bs);
  }

  sps->num_ref_frames = int32_t(avc_bsUEV(&bs));
  sps->gaps_in_frame_num_value_allowed_flag = int32_t(avc_bsU1(&bs));
  const uint32_t widthMbs = avc_bsUEV(&bs);
  const uint32_t heightUnits = avc_bsUEV(&bs);
  sps->frame_mbs_only_flag = int32_t(avc_bsU1(&bs));
  // Without frame_mbs_only_flag a map unit covers two macroblock rows, hence the doubling.
  const uint32_t heightMbs = (heightUnits + 1u) * (sps->frame_mbs_only_flag ? 1u : 2u);
  // heightUnits needs its own test because the product can wrap: 0x7FFFFFFF gives 0x80000000 * 2 =
  // 0 in 32 bits, which would pass the height limit.
  if (widthMbs >= uint32_t(kAvcMaxPictureMbs) || heightUnits >= uint32_t(kAvcMaxPictureMbs) ||
      heightMbs > uint32_t(kAvcMaxPictureMbs))
    return 0;
  sps->pic_width_in_mbs_minus1 = int32_t(widthMbs);
  sps->pic_height_in_map_units_minus1 = int32_t(heightUnits);
  if (!sps->frame_mbs_only_flag) sps->mb_adaptive_frame_field_flag = int32_t(avc_bsU1(&bs));
  sps->direct_8x8_inference_flag = int32_t(avc_bsU1(&bs));
  sps->frame_cropping_flag = int32_t(avc_bsU1(&bs));
  if (sps->frame_cropping_flag) {
    sps->frame_crop_left_offset = int32_t(avc_bsUEV(&bs));
    sps->frame_crop_right_offset = int32_t(avc_bsUEV(&bs));
    sps->frame_crop_top_offset = int32_t(avc_bsUEV(&bs));
    sps->frame_crop_bottom_offset = int32_t(avc_bsUEV(&bs));
  }
  sps->vui_parameters_present_flag = int32_t(avc_bsU1(&bs));
  // The result is ignored on purpose of the flow: bad HRD parameters cost only the rest of the
  // VUI, while the picture fields before it stay usable.
  if (sps->vui_parameters_present_flag) avc_parseVUI(&bs, sps);
  // One test covers the reads above because the flag is never reset. The structure is wiped, as
  // fields read past the end are zeros that look genuine.
  if (bs.overrun) {
    std::memset(sps, 0, sizeof *sps);
    sps->chroma_format_idc = 1;
    return 0;
  }
  sps->valid = 1;
  return 1;
}

// Leaves width and height untouched when it returns false. For 1080p: 68 rows * 16 = 1088, less a
// bottom offset of 4 in units of 2, gives 1080.
bool AvcPictureSize(const SAVC_SPS& sps, int* width, int* height) {
  if (!sps.valid) return false;
  const int64_t w = (int64_t(sps.pic_width_in_mbs_minus1) + 1) * 16;
  const int64_t h = (int64_t(sps.pic_height_in_map_units_minus1) + 1) * 16 * (sps.frame_mbs_only_flag ? 1 : 2);
  int64_t cw = w;
  int64_t ch = h;
  if (sps.frame_cropping_flag) {
    // Crop units (7-19, 7-20): chroma sub-sampling, doubled down for field coding.
    const int chroma = sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
    const int64_t unitX = chroma == 1 || chroma == 2 ? 2 : 1;
    const int64_t unitY = (chroma == 1 ? 2 : 1) * (sps.frame_mbs_only_flag ? 1 : 2);
    // The offsets were read unsigned but stored signed; going back through uint32_t stops a large
    // one from turning negative and enlarging the picture.
    const int64_t cropX = unitX * (int64_t(uint32_t(sps.frame_crop_left_offset)) +
                                   int64_t(uint32_t(sps.frame_crop_right_offset)));
    const int64_t cropY = unitY * (int64_t(uint32_t(sps.frame_crop_top_offset)) +
                                   int64_t(uint32_t(sps.frame_crop_bottom_offset)));
    // Cropping that would leave nothing in either direction is dropped entirely, and the full
    // coded size is returned.
    if (cropX < w && cropY < h) {
      cw = w - cropX;
      ch = h - cropY;
    }
  }
  *width = int(cw);
  *height = int(ch);
  return true;
}
