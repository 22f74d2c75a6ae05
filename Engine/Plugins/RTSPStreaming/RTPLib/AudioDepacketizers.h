// Audio over RTP: MPEG audio (RFC 2250) and the formats whose payload is the frame
// (G.711 PCMU and PCMA, linear L16 and L8, G.722, G.726).
#pragma once

#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPDepacketizer.h"

// The length in bytes of the MPEG audio frame whose 4-byte header is given and the RTP
// units (90 kHz) it lasts; 0 for a header that is not valid or has no fixed length (free
// format).
unsigned MPEGAudioFrameLength(uint32_t header, unsigned* duration90kHz);

// RFC 2250: a 4-byte header (16 bits zero, 16-bit fragment offset), then whole frames or
// a fragment of one. Frames are cut at their headers' lengths; a frame in pieces is
// joined while each piece's offset continues the bytes already held. A free-format
// payload is one frame.
class MPADepacketizer : public RTPDepacketizer {
 public:
  void Packet(const SRTPHeader& packet, RTPFrameQueue& out) override;
  void Reset() override;

 private:
  std::vector<uint8_t> m_pending;  // the start of a frame whose rest is in later packets
  uint32_t m_timestamp = 0;
};

class SimpleDepacketizer : public RTPDepacketizer {
 public:
  void Packet(const SRTPHeader& packet, RTPFrameQueue& out) override {
    out.Emit(packet.payload, packet.payloadSize, packet.timestamp);
  }
};
