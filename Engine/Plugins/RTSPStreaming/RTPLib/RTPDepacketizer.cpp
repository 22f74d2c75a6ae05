/*
 * Holds finished frames for a reader and picks the depacketiser that produces them. Frames enter
 * through Emit and leave through PopFront, which keeps m_bytes in step and passes buffers back to
 * Emit by way of m_spare.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPDepacketizer.h"

#include <cstring>

#include "Engine/Plugins/RTSPStreaming/RTPLib/AudioDepacketizers.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/H264Depacketizer.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/MPEG4Depacketizers.h"

void RTPFrameQueue::Emit(const uint8_t* data, size_t size, uint32_t timestamp) {
  if (size > kMaxRTPFrameSize) {
    ++m_dropped;
    return;
  }
  // Old frames give way to the new one. An accepted frame is at most 8 MiB against the 32 MiB
  // limit, so it always fits once the queue is empty.
  while (!m_frames.empty() && (m_frames.size() >= kMaxFrames || m_bytes + size > kMaxBytes)) {
    PopFront();
    ++m_dropped;
  }
  SRTPFrame frame;
  if (!m_spare.empty()) {
    frame.bytes = std::move(m_spare.back());
    m_spare.pop_back();
  }
  frame.bytes.assign(data, data + size);
  frame.timestamp = timestamp;
  m_bytes += size;
  m_frames.push_back(std::move(frame));
}

void RTPFrameQueue::PopFront() {
  if (m_frames.empty()) return;
  // The size is taken before the buffer is moved away. References obtained from Front end with
  // this call.
  m_bytes -= m_frames.front().bytes.size();
  if (m_spare.size() < 8 && m_frames.front().bytes.capacity() <= (size_t(1) << 20)) {
    m_spare.push_back(std::move(m_frames.front().bytes));
  }
  m_frames.pop_front();
}

void RTPFrameQueue::Clear() {
  while (!m_frames.empty()) PopFront();
}

// Names are compared exactly, so they must already be upper case. The reason text is written only
// on failure.
std::unique_ptr<RTPDepacketizer> CreateRTPDepacketizer(const SRTPPayloadFormat& format, std::string* why) {
  const std::string& name = format.codecName;
  if (name == "H264") return std::make_unique<H264Depacketizer>();
  if (name == "MPEG4-GENERIC") return std::make_unique<MPEG4GenericDepacketizer>(format);
  if (name == "MP4V-ES") return std::make_unique<MP4VESDepacketizer>();
  if (name == "MPA") return std::make_unique<MPADepacketizer>();
  if (name == "MP4A-LATM") {
    SStreamMuxConfig config;
    bool haveConfig = false;
    if (!format.config.empty()) {
      unsigned size = 0;
      unsigned char* bytes = parseGeneralConfigStr(format.config.c_str(), size);
      if (bytes) {
        CRTPBitReader bits(bytes, size);
        haveConfig = ReadStreamMuxConfig(bits, config);
      }
      delete[] bytes;
    }
    // Without in-band configuration, the one from the SDP is the only source, so it must have
    // parsed.
    if (!format.cpresent && !haveConfig) {
      if (why) *why = "MP4A-LATM without a usable StreamMuxConfig";
      return nullptr;
    }
    return std::make_unique<LATMDepacketizer>(format, config, haveConfig);
  }
  if (name == "PCMU" || name == "PCMA" || name == "L16" || name == "L8" || name == "G722" ||
      name.rfind("G726-", 0) == 0)
    return std::make_unique<SimpleDepacketizer>();
  if (why) *why = "RTP payload format unknown or not supported";
  return nullptr;
}
