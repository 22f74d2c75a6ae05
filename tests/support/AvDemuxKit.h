// A test-only demultiplexer over libavformat: a codec fixture (tests/support/
// CodecFixtures.h) turned into the samples and the media type a splitter of this engine
// would hand a decoder, so that decoder tests need none of the engine's own splitters.
// Link the velmora_test_av library (a test folder's Libraries.cmake).
//
//   AvDemux(path, AvStreamKind::Video, &stream)   the first video (or audio) stream
//
// The type follows the engine's conventions for each coding:
//   H.264 in MP4/Matroska  subtype AVC1, MPEG-2 video block whose sequence header is the
//                          first SPS and PPS, each after a 16-bit big-endian length;
//                          dwFlags the NAL length size; samples length-prefixed as stored
//   H.264 Annex B          subtype H264, video-information block; samples as stored
//   MPEG-4 part 2, H.263, FLV1, MS-MPEG4
//                          video-information block, biCompression and subtype the
//                          container's code (MPEG-4 without one: MP4V; H.263: H263;
//                          Sorenson: FLV1; MS-MPEG4 v3: DIV3); the codec configuration
//                          after the bitmap header, and put in front of the first sample
//                          when that sample does not start with it
//   AAC                    wave format tag 0xFF, 16 bits; extra data the
//                          AudioSpecificConfig, or "AdTs" and the first ADTS header for an
//                          ADTS stream (whose samples keep their headers)
//   MP3 / MPEG audio       tag 0x55 / 0x50
//   Vorbis                 format type VorbisFormat2 (channels, rate, 16, three header
//                          sizes, then the three header packets)
//   PCM                    tag 1 (integer) or 3 (float) with the file's width
// Times are presentation times in 100-ns units, except in AVI, whose frame-index times
// follow file order, as the engine's AVI splitter gives them (kSampleNoTime when the
// file gives none; a raw video stream without B pictures is timed a frame period apart);
// flags: kSampleKeyFrame on key samples, kSampleBPicture on B pictures (as libavcodec's
// parser tells). Samples come in file (decoding) order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"

namespace velmora::test {

enum class AvStreamKind { Video, Audio };

struct AvSample {
  std::vector<uint8_t> data;
  int64_t time = 0;
  uint32_t flags = 0;
};

struct AvDemuxedStream {
  VVelmoraMediaType type;     // null when the coding is not one the engine decodes
  std::string codecName;      // libavcodec's name ("h264", "mpeg4", "aac", "vorbis", "pcm_s16le")
  uint32_t fourcc = 0;        // the subtype's code, or the wave format tag for audio
  int width = 0, height = 0;  // video
  int sampleRate = 0, channels = 0, bitsPerSample = 0;  // audio
  std::vector<AvSample> samples;
};

// False (with *error) when the file cannot be read or has no such stream; a stream of a
// coding the engine does not decode gives true with a null type.
bool AvDemux(const std::string& path, AvStreamKind kind, AvDemuxedStream* stream, std::string* error = nullptr);

}  // namespace velmora::test
