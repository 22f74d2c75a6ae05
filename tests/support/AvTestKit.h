// libavformat and libavcodec as test oracles for the engine's own decoders (test-only;
// link the velmora_test_av library from a test folder's Libraries.cmake).
//
// AvSwscaleI420ToUYVY is libswscale's own planar 4:2:0 to packed 4:2:2 (yuv420p to
// uyvy422) at the same size, the reference for the engine's repacking.
//
// AvReadVideoTrack (AvReadAudioTrack) reads the first video (audio) stream of a file
// into memory: stream facts and every packet in file order. AvMp4ToAnnexB runs those packets of an H.264 track
// through libavcodec's h264_mp4toannexb bitstream filter. AvDecodeTrack decodes those packets with libavcodec
// on one thread with the picture-header debug output on, and keeps what the decoder
// logged while each packet was sent (its header fields: "qp:4 fc:1,1 I ...") and,
// optionally, every output picture's planes. Plain functions; the log capture swaps the
// process-wide libav log callback for the duration of a decode, so one decode at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct AvPacketData {
  std::vector<uint8_t> data;
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t pos = -1;  // byte position in the file, -1 when unknown
  bool key = false;
};

struct AvVideoTrack {
  std::string codecName;      // libavcodec's decoder name ("mpeg4", "h263", "flv", "msmpeg4")
  int codecId = 0;            // AVCodecID
  uint32_t codecTag = 0;      // the container's code (AVI biCompression), 0 when none
  int width = 0;
  int height = 0;
  int timeBaseNum = 0;        // stream time base
  int timeBaseDen = 0;
  std::vector<uint8_t> extradata;
  std::vector<AvPacketData> packets;
};

bool AvReadVideoTrack(const std::string& path, AvVideoTrack* track);

// The first audio stream of a file: its facts, the decoder configuration (extradata:
// an AudioSpecificConfig in MP4, the Xiph-laced headers in Ogg and Matroska) and every
// packet in file order.
struct AvAudioTrack {
  std::string codecName;  // libavcodec's name ("aac", "mp3", "vorbis")
  int sampleRate = 0;
  int channels = 0;
  int timeBaseNum = 0;
  int timeBaseDen = 0;
  std::vector<uint8_t> extradata;
  std::vector<AvPacketData> packets;
};

bool AvReadAudioTrack(const std::string& path, AvAudioTrack* track);

// Every stream of a file as libavformat (ffprobe's demuxer) reports it, and every packet
// in file order without its bytes: the container oracle.
struct AvStreamInfo {
  std::string type;       // "video", "audio", "subtitle", ...
  std::string codecName;  // libavcodec's name ("h264", "aac", "pcm_s16be", "mov_text")
  uint32_t codecTag = 0;  // the sample entry's FourCC, first character in the lowest byte
  int timeBaseNum = 0;
  int timeBaseDen = 0;
  int64_t duration = 0;   // time-base units
  int width = 0;
  int height = 0;
  int channels = 0;
  int sampleRate = 0;
  std::vector<uint8_t> extradata;
};
struct AvPacketInfo {
  int stream = 0;
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t pos = -1;
  int size = 0;
  bool key = false;
};
struct AvFileInfo {
  std::vector<AvStreamInfo> streams;
  std::vector<AvPacketInfo> packets;
};
bool AvReadFile(const std::string& path, AvFileInfo* file);

// The filter's output for each packet of an H.264 track read by AvReadVideoTrack (one
// output per packet; the filter inserts the parameter sets of the extradata in front of
// the first key frame).
bool AvMp4ToAnnexB(const AvVideoTrack& track, std::vector<std::vector<uint8_t>>* out);

struct AvPicture {
  int width = 0;
  int height = 0;
  char pictType = '?';  // 'I', 'P', 'B', ...
  int64_t pts = 0;
  std::vector<uint8_t> y, u, v;  // tightly packed planes (4:2:0), when asked for
};

struct AvDecodeResult {
  std::vector<std::vector<std::string>> logPerPacket;  // decoder log lines per sent packet
  std::vector<AvPicture> pictures;                     // in output order
  int codedWidth = 0;
  int codedHeight = 0;
  int framerateNum = 0;  // what the decoder took from the stream headers
  int framerateDen = 0;
};

// skipLoopFilter: libavcodec's skip_loop_filter (an AVDiscard: 0 deblocks as the stream
// says, 8 skips non-reference pictures, 48 all).
bool AvDecodeTrack(const AvVideoTrack& track, AvDecodeResult* result, bool keepPlanes = false,
                   int skipLoopFilter = 0);

// The value after "key:" in a decoder log line ("qp:4 fc:1,1" -> "4" for "qp"), or ""
// when the line has no such field.
std::string AvLogField(const std::string& line, const std::string& key);

// libswscale's yuv420p to uyvy422 conversion of a width x height picture (no scaling):
// planes y, u, v with their row pitches in, rows outStride bytes apart out. false when
// libswscale refuses.
bool AvSwscaleI420ToUYVY(const uint8_t* y, const uint8_t* u, const uint8_t* v, int yPitch, int uvPitch, int width,
                         int height, uint8_t* out, int outStride);

}  // namespace velmora::test
