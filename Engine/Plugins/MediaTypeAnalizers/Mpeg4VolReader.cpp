/*
 * Finds the first video object layer in a byte stream and reads its timing and picture size into
 * one mp4pl_Info. That record also carries the read position and the overrun mark shared by all
 * steps, so mp4pl_Init must run first. The search goes from start code to start code and passes
 * the position to the header parser, which takes its fields through a bounded bit reader and gives
 * up at the first one it does not accept.
 */
#include "Engine/Plugins/MediaTypeAnalizers/Mpeg4VolReader.h"

namespace {

// Counts from the read position, less the bits already used of the current byte: two bytes left
// with 3 bits read gives 13.
int BitsLeft(const mp4pl_Info* info) {
  const int64_t bytes = int64_t(info->start + info->size - info->ptr);
  return bytes <= 0 ? 0 : int(bytes * 8 - info->bit);
}

// n (at most 32) bits; 0 and the overrun mark when fewer are left.
uint32_t ReadBits(mp4pl_Info* info, int n) {
  // The mark sticks: after one short read every later read returns 0 without moving, until the
  // parser clears it for a new header.
  if (info->overrun || n > BitsLeft(info)) {
    info->overrun = true;
    return 0;
  }
  uint32_t v = 0;
  while (n-- > 0) {
    v = (v << 1) | ((*info->ptr >> (7 - info->bit)) & 1u);
    if (++info->bit == 8) {
      info->bit = 0;
      ++info->ptr;
    }
  }
  return v;
}

void SkipBits(mp4pl_Info* info, int n) {
  while (n > 0 && !info->overrun) {
    const int step = n > 32 ? 32 : n;
    ReadBits(info, step);
    n -= step;
  }
}

// Bits needed to write value (at least 1).
int BitsFor(int value) {
  int bits = 1;
  while (bits < 31 && (value >> bits) != 0) ++bits;
  return bits;
}

}  // namespace

void mp4pl_Init(mp4pl_Info* info, uint32_t fourcc, const uint8_t* data, int size) {
  *info = mp4pl_Info();
  info->fourcc = fourcc;
  info->start = data;
  info->size = data && size > 0 ? size : 0;
  info->ptr = data;
}

int mp4pl_SeekStartCodePtr(mp4pl_Info* info) {
  // Start codes are byte-aligned, so the rest of a partly read byte is dropped.
  if (info->bit != 0) {
    info->bit = 0;
    ++info->ptr;
  }
  const uint8_t* end = info->start + info->size;
  for (const uint8_t* p = info->ptr; end - p >= 3; ++p)
    if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
      info->ptr = p + 3;
      return 1;
    }
  info->ptr = info->size >= 3 ? end - 3 : info->start;
  return 0;
}

int mp4pl_Parse_VideoObject(mp4pl_Info* info) {
  info->overrun = false;
  const uint32_t code = ReadBits(info, 32);
  if (info->overrun || code < 0x120 || code > 0x12F) return kMp4plNoLayer;
  SkipBits(info, 1 + 8);  // random_accessible_vol, video_object_type_indication
  if (ReadBits(info, 1)) {  // is_object_layer_identifier
    const uint32_t verid = ReadBits(info, 4);
    if (verid != 1 && verid != 2 && verid != 4 && verid != 5) return kMp4plNoLayer;
    SkipBits(info, 3);  // video_object_layer_priority
  }
  info->verid = info->default_verid;
  info->aspect_ratio_info = int(ReadBits(info, 4));
  // Value 15 means that the pixel aspect ratio is written out in the next two bytes; otherwise
  // par_width and par_height keep their earlier values.
  if (info->aspect_ratio_info == 15) {
    info->par_width = int(ReadBits(info, 8));
    info->par_height = int(ReadBits(info, 8));
  }
  if (ReadBits(info, 1)) {  // vol_control_parameters
    if (ReadBits(info, 2) != 1) return kMp4plNoLayer;  // chroma_format 4:2:0 only
    SkipBits(info, 1);                                  // low_delay
    // The block is passed over unread, in steps of 32, 32 and 15 bits.
    if (ReadBits(info, 1)) SkipBits(info, 79);          // vbv_parameters
  }
  if (ReadBits(info, 2) != 0) return kMp4plNoLayer;  // rectangular shape only
  // The single bits required to be 1 here and below are markers. They catch a misaligned header,
  // and also one cut short, since a read past the end returns 0.
  if (ReadBits(info, 1) != 1) return kMp4plNoLayer;
  info->vop_time_increment_resolution = int(ReadBits(info, 16));
  if (info->vop_time_increment_resolution == 0) return kMp4plNoLayer;
  if (ReadBits(info, 1) != 1) return kMp4plNoLayer;
  // Increments run from 0 to the resolution less 1, which sets the field's width: 30 gives
  // BitsFor(29) = 5 bits, and 1 still gives 1 bit.
  info->time_increment_bits = BitsFor(info->vop_time_increment_resolution - 1);
  info->fixed_vop_rate = int(ReadBits(info, 1));
  if (info->fixed_vop_rate) info->fixed_vop_time_increment = int(ReadBits(info, info->time_increment_bits));
  if (ReadBits(info, 1) != 1) return kMp4plNoLayer;
  info->video_object_layer_width = int(ReadBits(info, 13));
  if (ReadBits(info, 1) != 1) return kMp4plNoLayer;
  info->video_object_layer_height = int(ReadBits(info, 13));
  if (ReadBits(info, 1) != 1) return kMp4plNoLayer;
  return info->overrun ? kMp4plNoLayer : 0;
}

int mp4pl_FindVideoObjectLayer(mp4pl_Info* info) {
  while (mp4pl_SeekStartCodePtr(info)) {
    // The prefix may be the last three bytes of the data, leaving no code value to read.
    if (info->ptr >= info->start + info->size) return kMp4plNoLayer;
    const uint8_t value = *info->ptr;
    if (value <= 0x1F) {
      ++info->ptr;  // the layer start code must follow the object's at once
      return mp4pl_Parse_VideoObject(info);
    }
    if (value >= 0x20 && value <= 0x2F) {
      // Steps back over 00 00 01, because the parser reads the start code as a full 32 bits.
      info->ptr -= 3;
      return mp4pl_Parse_VideoObject(info);
    }
  }
  return kMp4plNoLayer;
}
