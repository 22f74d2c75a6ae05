// CVelmoraRUDPFrame: cuts frames of any size into fragments that fill packets, and joins
// them again on the other side (fragment format in RudpWire.h). Two write channels (main
// and stream) each fill one open packet; a packet goes down to the packet layer (which
// this layer owns) when full, when flushed, or when its channel has sent nothing for the
// padding delay (CheckPadding). Reading, each packet's fragments are joined per channel;
// a packet lost before them, or a fragment that does not fit the frame being joined,
// marks the next complete frame broken. A frame growing past kRudpMaxFrame is dropped.
//
// The payload size follows UpdateConfig: a handshake that lowers the packet size makes
// every later packet fit the peer's size (open packets are sent first).
//
// Locking: one recursive lock; the frame callback runs under it (the sample layer above
// calls in holding its own lock first).
#pragma once

#include <memory>

#include "Engine/Networking/Rudp/RudpPacket.h"

namespace velmora {
inline constexpr int kRudpMaxFrame = 16 << 20;  // bytes one frame may join to
}  // namespace velmora

class IRudpFrameCallback {
 public:
  virtual void IncomingFrame(const uint8_t* data, int size, bool broken, bool stream) = 0;

 protected:
  ~IRudpFrameCallback() = default;
};

class CVelmoraRUDPFrame {
 public:
  explicit CVelmoraRUDPFrame(const SVelmoraRUDPSettings& settings);

  int WriteFrame(const uint8_t* data, int size, bool stream);
  int Flush(bool stream);
  // Closes the packets whose channel has sent nothing for the padding delay; true when
  // one went out.
  bool CheckPadding();
  int PollWrite() { return m_packets.PollWrite(); }
  int IncomingData(const uint8_t* data, int length, uint32_t address, int port, IRudpFrameCallback* callback,
                   int* lost);
  int SendControl(const uint8_t* packet) { return m_packets.SendControl(packet); }
  void UpdateConfig(const velmora::SVelmoraRUDPConfig& config);
  int GetPackets() { return m_packets.GetPackets(); }
  void GetStatisticsOut(CStrBufBase& text) { m_packets.GetStatisticsOut(text); }
  CVelmoraRUDPPacket& Packets() { return m_packets; }

 private:
  struct SWrite {
    std::vector<uint8_t> open;
    int64_t timer = -1;
  };
  struct SRead {
    bool broken = false;
    std::vector<uint8_t> frame;
  };
  int64_t Now() const;
  int HandDown(SWrite& w, bool stream);
  int CloseEarly(SWrite& w, bool stream);

  CCriticalSection m_mutex;
  CVelmoraRUDPPacket m_packets;
  velmora::RudpClock m_clock;
  int m_payload;
  int64_t m_paddingDelay;
  SWrite m_write[2];
  SRead m_read[2];
  std::vector<uint8_t> m_packet;
};
