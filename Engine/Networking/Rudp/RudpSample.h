// CVelmoraRUDPSample: the sample layer of one reliable-UDP connection, over the frame
// layer it owns. Outgoing, it numbers samples, sends each as a frame on the main channel
// and keeps it until an acknowledgement covers it; reliable samples the peer reports
// missing are resent once at once, and any reliable sample left unacknowledged longer
// than 1.25 round-trip times + 250 ms is resent within the window. Incoming, it orders
// received samples by number, holds them back while a reliable sample before them is
// missing, delivers them with the count of numbers skipped before each, and sends
// acknowledgements (every 16 frames, 200 ms after a request, and at least every 200 ms
// once anything arrived) on the stream channel.
//
// Repairing losses without stalling: while samples wait behind a missing one, an
// acknowledgement goes every 4 frames and at least every 5 ms (the sender, held by its
// window, may send nothing that would prompt one), and 5 ms after the last frame when
// frames are unacknowledged. A sample reported missing is resent at once and, reported
// again, once more after twice the shortest round trip seen and 3 ms; a sample beyond the
// peer's highest number is taken as lost as soon as that long has passed, so losses at
// the tail are not left to the time-out resend.
//
// Flow control: PollWrite refuses (-23) while the unacknowledged samples reach the
// window W or the distance to the peer's acknowledgement exceeds 3 W. W is computed from
// the acknowledgement and resend rates (10 to 80 samples) unless the settings fix it.
//
// Timer work (ProcessAcks) runs after every received frame and on every tick of the
// thread "RUDP Sample" (priority 4, every 10 ms) that Start makes, together with the
// packet layer's writer; without Start the owner calls ProcessAcks and Flush itself.
//
// Bounds on what a peer can make it hold: at most kRudpMaxWaitingSamples samples wait
// for a missing one; frames are bounded by the frame layer.
//
// Locking: one recursive lock, taken before the frame and packet layers' own; any
// thread.
#pragma once

#include <deque>

#include "Engine/Networking/Rudp/RudpFrame.h"

namespace velmora {
inline constexpr int kRudpMaxWaitingSamples = 4096;
inline constexpr int kRudpAckEveryFrames = 16;
inline constexpr int kRudpSamplePriority = 4;
}  // namespace velmora

class CVelmoraRUDPSample final : public IRudpFrameCallback, public IVelmoraSimpleThreadCallback {
 public:
  explicit CVelmoraRUDPSample(const SVelmoraRUDPSettings& settings);
  ~CVelmoraRUDPSample();

  // Starts the sample thread and the packet writer.
  void Start();
  // Stops both threads (they are joined).
  void Stop();

  int WriteSample(const uint8_t* data, int size, bool reliable);
  // 0 (space 0x7FFFFFFF) or -23 (space 0); -6 when the connection closed.
  int PollWrite(int* space);
  int PollRead(int* size, int* gap);
  // Copies the next ready sample when it fits capacity (-13 otherwise, nothing taken).
  int ReadSample(uint8_t* buffer, int capacity, int* size, int* gap);
  int IncomingData(const uint8_t* data, int length, uint32_t address, int port, int* lost);
  int SendControl(const uint8_t* packet);
  int Flush();
  void UpdateConfig(const velmora::SVelmoraRUDPConfig& config);
  int GetPackets();
  int GetFrames();
  int GetSamples();
  // "out: ..., window: %i, world: %i ms, queue: %i, distance: %i ..., resend: ..."
  void GetComments(CStrBufBase& text);
  // 2 when it sent anything, else 1.
  int ProcessAcks();
  // Reliable samples sent and not yet acknowledged by the peer.
  int UnacknowledgedReliable();
  // True once an acknowledgement came from the peer: it has received a sample of ours
  // and, while alive, acknowledges at least once an acknowledgement interval from then.
  bool PeerAcknowledges();

  void IncomingFrame(const uint8_t* data, int size, bool broken, bool stream) override;
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  int Window();
  int64_t RoundTrip();

 private:
  typedef std::vector<uint8_t> Buffer;
  struct SSent {
    Buffer bytes;
    int64_t lastSend = 0, firstSend = 0;
    uint8_t resends = 0;
    bool requested = false;
  };
  struct SReady {
    Buffer bytes;
    int gap = 0;
  };
  int64_t Now() const;
  int EffectiveWindow() const { return m_fixedWindow > 0 ? m_fixedWindow : m_window; }
  void RequestAck();
  // Data frames after which an acknowledgement goes without waiting for its timers.
  int AckEvery() const;
  // The round trip the resend timing uses (the fixed one when set).
  int64_t RoundTripUsed() const;
  // How long after its last send a sample reported missing may go again.
  int64_t RetryGap() const;
  void ReadAck(const uint8_t* data, int size);
  void ProcessReadStack();
  bool SendAck();
  bool Resend(SSent& s, CRealtimeStatistics& statistics);
  static uint32_t Number(const Buffer& b) { return velmora::RudpLoad32(b.data()) & velmora::kRudpNumberMask; }
  static bool Reliable(const Buffer& b) { return (velmora::RudpLoad32(b.data()) & velmora::kRudpReliableFlag) != 0; }

  CCriticalSection m_mutex;
  velmora::RudpClock m_clock;
  CVelmoraRUDPFrame m_frames;
  std::vector<Buffer> m_free;
  std::deque<SReady> m_ready;
  int64_t m_lastDelivered = -1;
  int64_t m_highestSeen = -1;
  int64_t m_acknowledged = -1;
  int m_sinceAck = 0;
  int64_t m_lastAckSent = 0;
  int64_t m_lastFrameAt = 0;  // the last data frame received
  int64_t m_intervalTimer = -1, m_delayTimer = -1;
  std::vector<Buffer> m_readStack;  // ascending by number
  CRealtimeStatistics m_resendStats, m_timeoutStats, m_ackedStats;
  int m_window = 30;
  int64_t m_rtt = 5000000;
  int64_t m_minRtt = -1;  // the shortest round trip measured
  int m_fixedWindow, m_fixedRtt;
  int64_t m_peerHighest = -1, m_peerAcknowledged = -1, m_peerReceived = -1;
  uint32_t m_nextNumber = 0;
  uint32_t m_lastReliable = 0;
  std::deque<SSent> m_sendQueue;
  int64_t m_ackInterval, m_ackDelay;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_thread;
};
