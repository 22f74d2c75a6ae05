// SEI messages of the H.264 decoder core: picture timing is kept, others are skipped
// (contract in h264_headers.h).
#include <cstring>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_headers.h"

// Number of clock timestamps for each pic_struct value; the zeros at 9 to 15 make the parser
// reject the message.
static const uint8_t h264_tbNumClockTS[16] = {1, 1, 1, 2, 2, 3, 3, 2, 3, 0, 0, 0, 0, 0, 0, 0};

// Walks the messages of one SEI unit and stops at the first whose header or payload runs past the
// end, so no payload is handed on in part. A second picture timing message replaces the record of
// the first.
void h264_sei_parse_sei(decoder_s* dec) {
  // Payload bytes: behind the NAL header, before the byte holding the stop bit.
  const int last = h264_rbsp_to_sodb(dec->nal_buf, dec->nal_len);
  const uint8_t* p = dec->nal_buf + 1;
  const uint8_t* end = dec->nal_buf + last;
  while (p < end) {
    // Type and size are each a run of 0xFF bytes worth 255 apiece plus a final byte: FF 05 gives
    // 260.
    int type = 0, size = 0;
    while (p < end && *p == 0xFF) type += 255, p++;
    if (p >= end) break;
    type += *p++;
    while (p < end && *p == 0xFF) size += 255, p++;
    if (p >= end) break;
    size += *p++;
    if (size > end - p) break;
    if (type == 1) h264_sei_message_pic_timing(dec, p, size, &dec->pic_timing);
    p += size;
  }
}

int h264_sei_message_pic_timing(decoder_s* dec, const uint8_t* payload, int size, h264_sei_pic_timing_s* record) {
  // Cleared first and marked valid only at the end, so an early return leaves valid at 0 instead
  // of old data.
  std::memset(record, 0, sizeof *record);
  const seq_par_set_rbsp_struct* sps = dec->active_sps;
  if (!sps || !sps->timing_info_present_flag) return -1;
  // Bits of the payload only: a shorter message reads zeros past its end.
  SBitReader br;
  h264_brInit(&br, payload, size * 8);
  if (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag) {
    record->cpb_removal_delay = int32_t(h264_brU_long(&br, sps->nal_hrd.cpb_removal_delay_length_minus1 + 1));
    record->dpb_output_delay = int32_t(h264_brU_long(&br, sps->nal_hrd.dpb_output_delay_length_minus1 + 1));
  }
  if (sps->pic_struct_present_flag) {
    record->pic_struct = int32_t(h264_brU_v(&br, 4));
    const int clocks = h264_tbNumClockTS[record->pic_struct];
    if (clocks == 0) return -1;
    for (int i = 0; i < clocks; i++) {
      h264_clock_timestamp_s& c = record->clock[i];
      c.clock_timestamp_flag = int32_t(h264_brU_1(&br));
      if (!c.clock_timestamp_flag) continue;
      c.ct_type = int32_t(h264_brU_v(&br, 2));
      c.nuit_field_based_flag = int32_t(h264_brU_1(&br));
      c.counting_type = int32_t(h264_brU_v(&br, 5));
      c.full_timestamp_flag = int32_t(h264_brU_1(&br));
      c.discontinuity_flag = int32_t(h264_brU_1(&br));
      c.cnt_dropped_flag = int32_t(h264_brU_1(&br));
      c.n_frames = int32_t(h264_brU_v(&br, 8));
      if (c.full_timestamp_flag) {
        // A full timestamp holds all three parts without flags of their own; otherwise minutes can
        // follow only seconds, and hours only minutes.
        c.seconds_flag = c.minutes_flag = c.hours_flag = 1;
        c.seconds_value = int32_t(h264_brU_v(&br, 6));
        c.minutes_value = int32_t(h264_brU_v(&br, 6));
        c.hours_value = int32_t(h264_brU_v(&br, 5));
      } else {
        c.seconds_flag = int32_t(h264_brU_1(&br));
        if (c.seconds_flag) {
          c.seconds_value = int32_t(h264_brU_v(&br, 6));
          c.minutes_flag = int32_t(h264_brU_1(&br));
          if (c.minutes_flag) {
            c.minutes_value = int32_t(h264_brU_v(&br, 6));
            c.hours_flag = int32_t(h264_brU_1(&br));
            if (c.hours_flag) c.hours_value = int32_t(h264_brU_v(&br, 5));
          }
        }
      }
      const int len = sps->nal_hrd.time_offset_length;
      if (len > 0) {  // i(v): two's complement
        const uint32_t v = h264_brU_long(&br, len);
        // With len 5 the bits 11111 read as 31; the top bit is set, so the offset is 31 - 32 = -1.
        // The 64-bit shift also holds for len 31.
        c.time_offset = (v >> (len - 1)) & 1 ? int32_t(int64_t(v) - (int64_t(1) << len)) : int32_t(v);
      }
    }
  }
  record->valid = 1;
  return 0;
}
