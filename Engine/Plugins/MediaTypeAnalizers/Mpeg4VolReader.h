// The MPEG-4 part 2 header scan of CMediaTypeAnalizerMPEG4: start codes and the video
// object layer header (ISO/IEC 14496-2, 6.2.3), read most significant bit first.
//
// Every read is bounded by the data: a header cut short fails like a header whose fields
// do not hold (kMp4plNoLayer). One record per call; no state between calls.
#pragma once

#include <cstdint>

inline constexpr int kMp4plNoLayer = -4;

struct mp4pl_Info {
  uint32_t fourcc = 0;
  const uint8_t* start = nullptr;
  int size = 0;
  const uint8_t* ptr = nullptr;  // read pointer
  int bit = 0;                   // bits of *ptr already read (0 to 7)
  int default_verid = 1;
  int verid = 1;
  int aspect_ratio_info = 0;
  int par_width = 0;
  int par_height = 0;
  int vop_time_increment_resolution = 0;
  int time_increment_bits = 0;
  int fixed_vop_rate = 0;
  int fixed_vop_time_increment = 0;
  int video_object_layer_width = 0;
  int video_object_layer_height = 0;
  bool overrun = false;  // a read went past the data
};

void mp4pl_Init(mp4pl_Info* info, uint32_t fourcc, const uint8_t* data, int size);
// 1 with the read pointer just after the next 00 00 01 (searched from the next whole
// byte), or 0 with the read pointer on the last 3 bytes (the start when fewer).
int mp4pl_SeekStartCodePtr(mp4pl_Info* info);
// Reads a video object layer header at the read pointer (its 32-bit start code first):
// 0, or kMp4plNoLayer when a check fails or the data ends.
int mp4pl_Parse_VideoObject(mp4pl_Info* info);
// Finds the first video object layer: behind a video object start code (00 00 01 00 to
// 1F) or at a layer start code (00 00 01 20 to 2F); other start codes are passed over.
// 0 with the layer read, kMp4plNoLayer when there is none or it does not read.
int mp4pl_FindVideoObjectLayer(mp4pl_Info* info);
