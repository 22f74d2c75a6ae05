// The input layout the two H.264 decoder targets share. Byte 0 is the target's mode byte
// (bit 0 picks 'H264' (start codes) over 'AVC1' (length prefixes), bits 1-2 the format
// type: video info, video info 2, MPEG-1 or MPEG-2 video info; bit 3 writes a picture
// size into the block's bitmap header). Then the format block: a 16-bit big-endian
// length and its bytes (the FourCC is written into it when it reaches that far). Then
// samples: a 16-bit big-endian length, a flag byte (1 key, 2 B, 4 decode only,
// 8 discontinuity, 0x10 flush, 0x20 new segment before it; the target may give 0x40 a
// meaning) and the bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"

namespace velmora::fuzz {

inline uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The format block of an input, and where its samples start.
struct SH264FuzzFormat {
  std::vector<uint8_t> block;
  uint32_t fourcc = 0;
  int kind = 0;   // index into the four format types
  size_t at = 0;  // the first sample record

  // Writes a value into the block where it reaches that far.
  template <class T>
  void Put(size_t offset, T value) {
    if (offset + sizeof value <= block.size()) std::memcpy(block.data() + offset, &value, sizeof value);
  }
};

// Reads byte 0 and the block of an input of at least 3 bytes; with mode bit 3 the size
// width x height goes into the bitmap header.
inline SH264FuzzFormat ReadH264Format(const uint8_t* data, size_t size, int32_t width, int32_t height) {
  static const size_t headerAt[] = {48, 72, 48, 72};
  SH264FuzzFormat f;
  const uint8_t mode = data[0];
  f.kind = (mode >> 1) & 3;
  const size_t n = std::min<size_t>(Read16(data + 1), size - 3);
  f.block.assign(data + 3, data + 3 + n);
  f.at = 3 + n;
  f.fourcc = (mode & 1) ? VelmoraFourCC("H264") : VelmoraFourCC("AVC1");
  f.Put(headerAt[f.kind] + 16, f.fourcc);
  if (mode & 8) {
    f.Put(headerAt[f.kind] + 4, width);
    f.Put(headerAt[f.kind] + 8, height);
  }
  return f;
}

// The media type of the block (null when the constructor refuses it).
inline VVelmoraMediaType MakeH264Type(SH264FuzzFormat& f) {
  static const SGUID formats[] = {SGUID_FORMAT_VideoInfo, SGUID_FORMAT_VideoInfo2, SGUID_FORMAT_MPEGVideo,
                                  SGUID_FORMAT_MPEG2Video};
  SAMMediaType record;
  record.majortype = SGUID_MEDIATYPE_Video;
  record.subtype = VelmoraFourCCGUID(f.fourcc);
  record.formattype = formats[f.kind];
  record.cbFormat = uint32_t(f.block.size());
  record.pbFormat = f.block.empty() ? nullptr : f.block.data();
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  return records ? records->CreateDShowType(&record) : nullptr;
}

// Sends up to 64 sample records from `at` to the codec, each in a buffer of exactly its
// size; `extra(flagByte)` runs before each sample is sent.
template <class Codec, class Extra>
void FeedH264Samples(Codec* codec, const uint8_t* data, size_t at, size_t size, Extra extra) {
  int samples = 0;
  while (at + 3 <= size && samples++ < 64) {
    const size_t n = std::min<size_t>(Read16(data + at), size - at - 3);
    const uint8_t f = data[at + 2];
    at += 3;
    std::vector<uint8_t> bytes(data + at, data + at + n);
    at += n;
    if (f & 0x20) codec->NewSegment();
    extra(f);
    const uint32_t flags = ((f & 1) ? velmora::kSampleKeyFrame : 0) | ((f & 2) ? velmora::kSampleBPicture : 0) |
                           ((f & 4) ? velmora::kSampleDecodeOnly : 0) | ((f & 8) ? velmora::kSampleDiscontinuity : 0);
    if (f & 0x10)
      codec->SendSample(nullptr, 0, 0, velmora::kSampleFlush);
    else
      codec->SendSample(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), int64_t(samples) * 400000, flags);
  }
}

}  // namespace velmora::fuzz
