// RTP depacketisers: payload formats into frames.
//
// A depacketiser is a plain object without environment or sockets: RTPSource hands it
// each packet in sequence order (Packet) and tells it when packets were lost (Reset, which
// drops a partly assembled frame). It appends whole frames, each with its RTP timestamp,
// to an RTPFrameQueue. Every length inside a payload is checked against the packet; a unit
// that overruns the packet, or a frame that would grow past kMaxRTPFrameSize, is dropped
// and counted in lostUnits().
//
// Formats (CreateRTPDepacketizer, by codec name):
//   H264           RFC 6184: single NAL units, STAP-A/B, MTAP16/24, FU-A/B; a frame is
//                  one NAL unit without start code.
//   MPEG4-GENERIC  RFC 3640: AU headers as the format parameters size them, fragmented
//                  AUs; a frame is one access unit.
//   MP4A-LATM      RFC 3016: AudioMuxElements (in-band StreamMuxConfig when cpresent is
//                  1); a frame is one raw AAC access unit.
//   MP4V-ES        RFC 3016: payloads up to the marker bit; a frame is one VOP (or the
//                  configuration and the VOP after it).
//   MPA            RFC 2250: MPEG audio frames, fragments joined; a frame is one MPEG
//                  audio frame.
//   PCMU, PCMA, L16, L8, G722, G726-16/24/32/40: a frame is one payload.
// Anything else has no depacketiser (null).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPPacket.h"

inline constexpr size_t kMaxRTPFrameSize = size_t(8) << 20;

struct SRTPFrame {
  std::vector<uint8_t> bytes;
  uint32_t timestamp = 0;
};

// Frames waiting for their reader, oldest first. Past kMaxFrames or kMaxBytes the oldest
// is dropped (and counted), so a source nobody reads stays bounded. Buffers are reused.
class RTPFrameQueue {
 public:
  static constexpr size_t kMaxFrames = 512;
  static constexpr size_t kMaxBytes = size_t(32) << 20;

  void Emit(const uint8_t* data, size_t size, uint32_t timestamp);
  // A frame assembled from a header byte and a payload (H.264 fragments).
  void Emit(const std::vector<uint8_t>& bytes, uint32_t timestamp) { Emit(bytes.data(), bytes.size(), timestamp); }
  bool Empty() const { return m_frames.empty(); }
  size_t Count() const { return m_frames.size(); }
  const SRTPFrame& Front() const { return m_frames.front(); }
  void PopFront();
  void Clear();
  unsigned Dropped() const { return m_dropped; }

 private:
  std::deque<SRTPFrame> m_frames;
  std::vector<std::vector<uint8_t>> m_spare;
  size_t m_bytes = 0;
  unsigned m_dropped = 0;
};

// What a depacketiser needs to know of its payload format (SDP "a=rtpmap" and "a=fmtp").
struct SRTPPayloadFormat {
  std::string codecName;  // upper case
  unsigned timestampFrequency = 0;
  unsigned channels = 1;
  // RFC 3640 AU header fields, in bits.
  unsigned sizeLength = 0;
  unsigned indexLength = 0;
  unsigned indexDeltaLength = 0;
  unsigned ctsDeltaLength = 0;
  unsigned dtsDeltaLength = 0;
  unsigned randomAccessIndication = 0;
  unsigned streamStateIndication = 0;
  unsigned auxiliaryDataSizeLength = 0;
  unsigned constantDuration = 0;  // RTP units per AU; 0: from the mode
  std::string mode;
  std::string config;  // hexadecimal text
  bool cpresent = true;  // RFC 3016: StreamMuxConfig in band
};

class RTPDepacketizer {
 public:
  virtual ~RTPDepacketizer() = default;
  virtual void Packet(const SRTPHeader& packet, RTPFrameQueue& out) = 0;
  virtual void Reset() {}
  unsigned lostUnits() const { return m_lostUnits; }

 protected:
  unsigned m_lostUnits = 0;
};

// The depacketiser of a format; null (with the reason in why) when there is none.
std::unique_ptr<RTPDepacketizer> CreateRTPDepacketizer(const SRTPPayloadFormat& format, std::string* why);
