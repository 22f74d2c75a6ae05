// Sequence and picture parameter sets for decoder-core tests, written from a record of
// the fields the tests vary (the rest fixed: 8-bit 4:2:0 frames, flat scaling).
#pragma once

#include <cstdint>
#include <vector>

#include "H264BitWriter.h"

namespace h264test {

struct SpsFields {
  int profile = 77, constraints = 0x40, id = 0, log2_frame = 4, poc_type = 0, log2_lsb = 6;
  int always_zero = 0, non_ref_offset = 0, cycle = 0;
  std::vector<int> ref_offsets;
  int num_ref = 2, w_mbs = 11, h_mbs = 9, frame_mbs_only = 1, cropping = 0;
  bool vui = false;
  std::vector<int> hrd_cpb_counts;  // NAL HRD with these many CPBs (one entry)
  bool pic_struct = false;
};

inline std::vector<uint8_t> MakeSps(const SpsFields& f) {
  BitWriter w;
  w.u(8, f.profile);
  w.u(8, f.constraints);
  w.u(8, 30);
  w.ue(f.id);
  w.ue(f.log2_frame - 4);
  w.ue(f.poc_type);
  if (f.poc_type == 0) {
    w.ue(f.log2_lsb - 4);
  } else if (f.poc_type == 1) {
    w.u(1, f.always_zero);
    w.se(f.non_ref_offset);
    w.se(0);
    w.ue(f.cycle);
    for (int i = 0; i < f.cycle; i++) w.se(i < int(f.ref_offsets.size()) ? f.ref_offsets[i] : 0);
  }
  w.ue(f.num_ref);
  w.u(1, 0);
  w.ue(f.w_mbs - 1);
  w.ue(f.h_mbs - 1);
  w.u(1, f.frame_mbs_only);
  if (!f.frame_mbs_only) w.u(1, 0);
  w.u(1, 1);  // direct_8x8_inference_flag
  w.u(1, f.cropping);
  if (f.cropping)
    for (int i = 0; i < 4; i++) w.ue(1);
  w.u(1, f.vui);
  if (f.vui) {
    w.u(1, 0);  // aspect
    w.u(1, 0);  // overscan
    w.u(1, 0);  // video signal
    w.u(1, 0);  // chroma loc
    w.u(1, 1);  // timing info
    w.u(32, 1);
    w.u(32, 50);
    w.u(1, 1);
    w.u(1, !f.hrd_cpb_counts.empty());  // NAL HRD
    if (!f.hrd_cpb_counts.empty()) {
      w.ue(f.hrd_cpb_counts[0] - 1);
      w.u(4, 0);
      w.u(4, 0);
      for (int i = 0; i < f.hrd_cpb_counts[0]; i++) {
        w.ue(1000);
        w.ue(2000);
        w.u(1, 0);
      }
      w.u(5, 10);  // initial_cpb_removal_delay_length_minus1
      w.u(5, 11);  // cpb_removal_delay_length_minus1
      w.u(5, 12);  // dpb_output_delay_length_minus1
      w.u(5, 13);  // time_offset_length
    }
    w.u(1, 0);  // VCL HRD
    if (!f.hrd_cpb_counts.empty()) w.u(1, 0);  // low_delay_hrd_flag
    w.u(1, f.pic_struct);
    w.u(1, 0);  // bitstream restriction
  }
  w.trailing();
  return Nal(3, 7, w.bytes());
}

struct PpsFields {
  int id = 0, sps_id = 0, cabac = 0, pic_order_present = 0, slice_groups = 0, l0 = 1, l1 = 1;
  int weighted_pred = 0, weighted_bipred = 0, init_qp = 26, chroma_offset = 0, deblock_control = 1;
  int stray_bits = 0;  // bits set before the stop bit (extension fields)
};

inline std::vector<uint8_t> MakePps(const PpsFields& f) {
  BitWriter w;
  w.ue(f.id);
  w.ue(f.sps_id);
  w.u(1, f.cabac);
  w.u(1, f.pic_order_present);
  w.ue(f.slice_groups);
  w.ue(f.l0 - 1);
  w.ue(f.l1 - 1);
  w.u(1, f.weighted_pred);
  w.u(2, f.weighted_bipred);
  w.se(f.init_qp - 26);
  w.se(0);
  w.se(f.chroma_offset);
  w.u(1, f.deblock_control);
  w.u(1, 0);
  w.u(1, 0);
  for (int i = 0; i < f.stray_bits; i++) w.u(1, 1);
  w.trailing();
  return Nal(3, 8, w.bytes());
}

}  // namespace h264test
