// H.264 over RTP (RFC 6184) into NAL units, each a frame without a start code.
//
// Single NAL unit packets (types 1-23) are frames as they are. Aggregation packets
// (STAP-A 24, STAP-B 25, MTAP16 26, MTAP24 27) give one frame per unit, MTAP units at
// the packet's timestamp plus their offset. Fragmentation units (FU-A 28, FU-B 29) are
// joined from the start fragment to the end fragment, the NAL header rebuilt from the
// indicator and the FU header; a fragment without its start, or after a loss (Reset),
// is dropped until the next start.
#pragma once

#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPDepacketizer.h"

class H264Depacketizer : public RTPDepacketizer {
 public:
  void Packet(const SRTPHeader& packet, RTPFrameQueue& out) override;
  void Reset() override;

 private:
  void Aggregate(const uint8_t* data, size_t size, uint32_t timestamp, int type, RTPFrameQueue& out);
  void Fragment(const uint8_t* data, size_t size, uint32_t timestamp, bool withDon, RTPFrameQueue& out);

  std::vector<uint8_t> m_fragment;  // the NAL unit being joined
  bool m_inFragment = false;
  uint32_t m_fragmentTimestamp = 0;
};
