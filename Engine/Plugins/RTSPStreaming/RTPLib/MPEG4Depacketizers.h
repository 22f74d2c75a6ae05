// MPEG-4 over RTP: MPEG4-GENERIC (RFC 3640), MP4A-LATM and MP4V-ES (RFC 3016); and the
// two configuration parsers the RTSP module reads SDP with.
#pragma once

#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPDepacketizer.h"

// Hexadecimal text ("config=") to bytes, in a new array (delete[]); null with size 0
// for an absent text, an odd number of digits or a character that is not a digit.
unsigned char* parseGeneralConfigStr(const char* configStr, unsigned& configSize);
// A hexadecimal StreamMuxConfig (ISO/IEC 14496-3, LATM) to the AudioSpecificConfig it
// carries, realigned to bytes, in a new array (delete[]); null with size 0 when the text
// is not a StreamMuxConfig of one program and one layer.
unsigned char* parseStreamMuxConfigStr(const char* configStr, unsigned& audioSpecificConfigSize);

// What a StreamMuxConfig says about the AudioMuxElements that follow it.
struct SStreamMuxConfig {
  unsigned audioMuxVersion = 0;
  bool allStreamsSameTimeFraming = true;
  unsigned numSubFrames = 0;  // AUs per element, less one
  unsigned frameLengthType = 0;
  bool otherDataPresent = false;
  uint32_t otherDataLenBits = 0;
  unsigned sampleRate = 0;
  bool frameLength960 = false;
  std::vector<uint8_t> audioSpecificConfig;
};
// Reads one StreamMuxConfig; false when it is not one this layer can use (several
// programs or layers, a version A stream, an AudioSpecificConfig it cannot measure).
// Bits missing at the end leave the defaults (frame length type 0).
bool ReadStreamMuxConfig(CRTPBitReader& bits, SStreamMuxConfig& out);

class MPEG4GenericDepacketizer : public RTPDepacketizer {
 public:
  explicit MPEG4GenericDepacketizer(const SRTPPayloadFormat& format);
  void Packet(const SRTPHeader& packet, RTPFrameQueue& out) override;
  void Reset() override;

 private:
  SRTPPayloadFormat m_format;
  unsigned m_duration = 0;  // RTP units per access unit
  std::vector<uint8_t> m_fragment;
  size_t m_fragmentSize = 0;  // the AU's announced size; 0 when none is being joined
  uint32_t m_fragmentTimestamp = 0;
};

class LATMDepacketizer : public RTPDepacketizer {
 public:
  LATMDepacketizer(const SRTPPayloadFormat& format, const SStreamMuxConfig& config, bool haveConfig);
  void Packet(const SRTPHeader& packet, RTPFrameQueue& out) override;
  void Reset() override;

 private:
  void Elements(uint32_t timestamp, RTPFrameQueue& out);

  bool m_cpresent;
  bool m_haveConfig;
  SStreamMuxConfig m_config;
  unsigned m_timestampFrequency;
  std::vector<uint8_t> m_element;  // payloads up to the marker bit
  bool m_joining = false;
  uint32_t m_timestamp = 0;
};

class MP4VESDepacketizer : public RTPDepacketizer {
 public:
  void Packet(const SRTPHeader& packet, RTPFrameQueue& out) override;
  void Reset() override;

 private:
  std::vector<uint8_t> m_frame;
  bool m_joining = false;
  uint32_t m_timestamp = 0;
};
