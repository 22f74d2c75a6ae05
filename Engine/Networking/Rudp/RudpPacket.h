// CVelmoraRUDPPacket: the lowest layer of one reliable-UDP connection (formats in
// RudpWire.h). Outgoing, it stamps each packet with a sequence number and group index,
// adds a parity packet (XOR of the group's payloads) after every parity group, and
// queues the packets for the writer, which sends them through the connection's datagram
// sender. Incoming, it ignores datagrams from anyone but the peer, tells control packets
// apart, restores the order of each channel (main and stream), gives up gaps that do not
// close within the reorder depth or wait, drops duplicates, rebuilds one lost packet per
// parity group and queues the packets for the frame layer with the number of data
// packets lost before each (counted from the groups, so a lost parity packet or one the
// parity rebuilt counts as none).
//
// CVelmoraRUDPPacketSender: one per UDP socket (shared by the connections of a
// listener); sends one datagram to an address under its own lock.
//
// Writer: WriterStep sends one queued packet (2 sent, 4 queue empty, 1 the socket is
// busy: try again in 10 ms, 3 a send failed: the layer is closed); StartWriter runs it on
// the thread "RUDP writer" (priority 4), which queued packets wake. Flush sends on the
// calling thread instead (tests drive a connection without threads this way).
//
// Results: 0; -6 closed after a failed send; -16 nothing to read; -23 the send queue is
// full; IncomingData: 0 a data or parity packet, 1 ignored, 25 invite, 26 answer, 27 bye.
//
// Locking: one recursive lock guards the layer; any thread. Steady state allocates
// nothing: packet buffers circulate through a free list.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/API/IInetSocket.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraObjectBase.h"
#include "Engine/Networking/Rudp/RudpWire.h"

namespace velmora {
inline constexpr int kRudpOK = 0;
inline constexpr int kRudpFailed = -1;
inline constexpr int kRudpClosed = -6;
inline constexpr int kRudpBadArgument = -13;
inline constexpr int kRudpNoData = -16;
inline constexpr int kRudpRefused = -20;
inline constexpr int kRudpBusy = -23;
inline constexpr int kRudpIgnored = 1;
inline constexpr int kRudpGotInvite = 25;
inline constexpr int kRudpGotAnswer = 26;
inline constexpr int kRudpGotBye = 27;
inline constexpr int kRudpWriterPriority = 4;
// Engine time in 100-ns units; a connection may be given another clock (tests).
using RudpClock = std::function<int64_t()>;
}  // namespace velmora

// Where a connection's datagrams go. 0 sent; -23 the socket cannot take it now; another
// negative value: the send failed.
class IRudpDatagramSender {
 public:
  virtual ~IRudpDatagramSender() = default;
  virtual int SendDatagram(const uint8_t* data, int size, uint32_t address, int port) = 0;
};

class CVelmoraRUDPPacketSender : public IRudpDatagramSender {
 public:
  explicit CVelmoraRUDPPacketSender(IInetSocket* socket) : m_socket(socket) {}
  int SendDatagram(const uint8_t* data, int size, uint32_t address, int port) override;
  void GetStatistics(CStrBufBase& text);

 private:
  CCriticalSection m_mutex;
  Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> m_socket;
  CRealtimeStatistics m_statistics;
};

// What one connection's layers are made with.
struct SVelmoraRUDPSettings {
  Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> socket;
  uint32_t peerAddress = 0;  // network order
  int peerPort = 0;
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> sleep;
  std::shared_ptr<IRudpDatagramSender> sender;
  velmora::SVelmoraRUDPConfig config;
  int fixedWindow = 0;  // 0: the window is computed
  int fixedRtt = 0;     // ms; 0: the round-trip time is measured
  velmora::RudpClock clock;  // empty: the engine clock
};

class CVelmoraRUDPPacket final : public IVelmoraSimpleThreadCallback {
 public:
  explicit CVelmoraRUDPPacket(const SVelmoraRUDPSettings& settings);
  ~CVelmoraRUDPPacket();

  void StartWriter();
  int WritePacket(const uint8_t* data, int length, bool stream);
  // Queues an 88-byte control packet as it is.
  int SendControl(const uint8_t* packet);
  int PollWrite();
  // Sends every queued packet now; the last send result (-16 when the queue emptied).
  int Flush();
  int WriterStep();

  int IncomingData(const uint8_t* data, int length, uint32_t address, int port, int* lost);
  int PollRead(int* lost, bool* stream);
  // Copies the next ready packet's payload, always GetPacketSize() bytes (zero-filled).
  int ReadPacket(uint8_t* buffer, int* lost, bool* stream);
  int GetPacketSize();
  int GetPackets();  // waiting in both reorder lists
  void UpdateConfig(const velmora::SVelmoraRUDPConfig& config);
  void GetStatisticsOut(CStrBufBase& text);

  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

 private:
  typedef std::vector<uint8_t> Buffer;
  struct SReady {
    Buffer bytes;
    int lost = 0;
    bool stream = false;
  };
  struct SChannel {
    std::vector<Buffer> waiting;  // sorted by sequence
    int64_t lastDelivered = -1;
    int pendingLost = 0;
    int64_t timer = -1;  // the last in-order delivery; -1 unset
  };

  int64_t Now() const;
  Buffer TakeBuffer(size_t size);
  void FreeBuffer(Buffer&& b);
  void Queue(Buffer&& b);
  void Reorder(SChannel& channel, Buffer&& packet, bool stream, int* lost);
  void ParityStep(Buffer&& packet, int lost);
  void FlushGroup();
  void ToReady(Buffer&& packet, int lost, bool stream);
  void XorInto(std::vector<uint8_t>& accumulator, const uint8_t* data, size_t size);

  CCriticalSection m_mutex;
  velmora::RudpClock m_clock;
  CRealtimeStatistics m_sendStatistics;
  velmora::SVelmoraRUDPConfig m_config;
  int m_sendQueueLimit;
  std::vector<Buffer> m_free;
  std::deque<Buffer> m_sendQueue;
  uint32_t m_mainSeq = 0, m_streamSeq = 0;
  int m_leftInGroup;
  std::vector<uint8_t> m_parity;
  uint32_t m_peerAddress;
  int m_peerPort;
  bool m_open = true;
  SChannel m_main, m_stream;
  std::vector<Buffer> m_slots;  // the current receive group; empty buffer = not received
  size_t m_nextSlot = 0;
  int64_t m_groupStart = -1;    // first sequence number of the current group; -1 none
  int64_t m_lastGroupEnd = -1;  // the sequence number after the last group flushed
  int m_carried = 0;
  std::vector<uint8_t> m_receiveParity;
  std::deque<SReady> m_ready;
  uint32_t m_lastRead = 0;
  std::shared_ptr<IRudpDatagramSender> m_sender;
  int m_packetSize, m_groupSize, m_reorderDepth;
  int64_t m_reorderWait;
  int64_t m_packetsSent = 0;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_writer;
};
