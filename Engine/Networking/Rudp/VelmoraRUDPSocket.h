// CVelmoraRUDPSocket: the reliable-UDP socket (module "VelmoraRUDPSocket", id 173; also
// IInetSocket 148, ISocket 146, IVelmoraCancelAction 12, IVelmoraFlushable 71,
// IVelmoraComments 314, IVelmoraModule 19). One object is a client connection, a
// listening socket, or a connection a listener accepted.
//
// Client (Connect / ConnectU32 type 0): binds a UDP socket, builds the connection's
// layers (RudpSample.h), starts the reader thread "RUDP reader <port>" and sends an
// invite every invite interval until the peer answers or the connect time-out (word 7,
// or SetTimeout when above 0) passes; a host the dead-hosts cache counts dead fails at
// once, a failed connect marks it dead. The answer's packet size and parity group are
// adopted only when the whole configuration lies within the stated ranges and asks for
// no larger packets than ours; any other answer refuses the connection.
//
// Listener (Listen): binds the port and runs "RUDP listener <port>", which hands each
// datagram to the connection of its sender. An invite (both magic words, a valid
// configuration) from a new sender is admitted through the dead-hosts cache's client
// limiter and a cap of kRudpMaxConnections before anything is made for it; the new
// connection answers and waits in the accept queue (Accept: -16 when empty). Connections
// that closed, or that only the listener still holds, are swept every second.
//
// Reading: ReadData hands out the bytes of received samples in order (a sample larger
// than the caller's buffer is kept for the next reads); Poll/PollTime wait for data on
// the connection's sleep object (blocking: without limit; else the SetTimeout time).
// After the peer's bye, reads drain what arrived and then answer -4. Writing: WriteData
// sends the bytes as one reliable sample (-23 while the window is full; nothing sent).
// Close on a connection sends what was written, waits up to 2 s for the peer to
// acknowledge it, then sends the bye (the peer reads every byte before its -4).
//
// Dead link: a connection whose peer should be talking (it acknowledged a sample of
// ours, so a live peer acknowledges at least once a second, or reliable samples of ours
// wait for its acknowledgement) and from which no datagram came for the dead-link time
// (kRudpDeadLinkMs, 10 s; SetDeadLinkTimeout) is dead: reads hand out what had arrived
// and then fail (-1), as do polls and writes, and IsConnected answers 0. The client's
// reader thread and the listener's sweep (once a second) check it, and so does every
// poll, so a blocked read ends within the bound and a second. A peer that was killed
// sends no bye; this is how its reader learns.
//
// Locks: the object's mutex serialises the operations and guards the layers' lifetime;
// a second lock guards the state the threads share (taken after the mutex, before the
// layers' own). Waits happen outside both. CancelAction from any thread ends a pending
// connect or wait (-6 from then on).
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "Engine/API/IVelmoraDeadHostsCache.h"
#include "Engine/API/IVelmoraRUDPSocket.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Networking/Rudp/RudpSample.h"

namespace velmora {
inline constexpr int kRudpMaxConnections = 64;  // accepted connections a listener keeps
inline constexpr int kRudpReaderPriority = 4;
inline constexpr int kRudpDatagramMax = 65536;
inline constexpr int kRudpDeadLinkMs = 10000;  // silence after which a talking peer is dead
}  // namespace velmora

class CVelmoraRUDPSocket
    : public CImplements5<IVelmoraRUDPSocket, CVIDTemplate<GID_IVelmoraRUDPSocket>, IVelmoraCancelAction,
                          CVIDTemplate<GID_IVelmoraCancelAction>, IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>,
                          IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  CVelmoraRUDPSocket();
  ~CVelmoraRUDPSocket() override;

  // ISocket
  int SetTimeout(int ms) override;
  int ReadData(void* buffer, int size, int* got, unsigned int* fromAddress, unsigned int* fromPort) override;
  int WriteData(const void* data, int size, int* sent) override;
  int Poll(int* available, bool immediately) override;
  int PollTime(int* available, int ms) override;
  int PollWrite(int* count) override;
  int Close() override;

  // IInetSocket
  int ConnectU32(unsigned int address, int port, ESocketType type, uint16_t localPort) override;
  int Connect(IUString* host, int port, ESocketType type, uint16_t localPort) override;
  int Listen(IUString* address, int port, int backlog) override;
  int Accept(Var<IInetSocket, CVIDTemplate<GID_IInetSocket>>& accepted) override;
  int BufferSizeControl(EBufferSizeOps op, int value) override;
  int IsConnected() override;
  int GetSocketInfo(VUString* address, int* port, ESocketType* type) override;
  int JoinMulticastGroup(unsigned int, unsigned int) override { return 0; }
  int LeaveMulticastGroup(unsigned int, unsigned int) override { return 0; }
  int SetBlocking(bool blocking) override;
  unsigned int GetIPByHost(const char* host) override;
  VUString GetStrIPByHost(const char* host) override;
  VString GetMachineName() override;
  int ComposeFrame(uint8_t**, int*, int) override { return -2; }

  // IVelmoraRUDPSocket
  int GetConfig(int32_t* words) override;
  int SetConfig(const int32_t* words) override;
  int GetPrefSampleSize() override;
  int SetMyIP32(unsigned int address) override;
  int SetDynamicParams(int window, int rttMs) override;
  int WriteSample(const void* data, int size, bool reliable) override;
  int PollReadSample(int* size, int* gap) override;
  int ReadSample(void* buffer, int capacity, int* size, int* gap) override;
  int GetIPPort(unsigned int* address, int* port) override;
  int SetClientName(IUString* name) override;

  int CancelAction() override;
  int Flush() override;
  VUString GetComments() override;
  const char* GetModuleName() override { return "VelmoraRUDPSocket"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraRUDPSocket; }

  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  // A datagram for this connection (client or accepted): 0, or the control result.
  int IncomingDataX(const uint8_t* data, int length, uint32_t address, int port, int* lost);
  // Makes this object a connection accepted by a listener.
  int SetSocketX(IInetSocket* udp, const velmora::SVelmoraRUDPInvite& invite, uint32_t peerAddress, int peerPort,
                 std::shared_ptr<CVelmoraRUDPPacketSender> sender);
  bool IsRC1() const { return m_iRC.load() == 1; }
  // The dead-link time in ms (above 0) for this connection, and for the connections a
  // listener accepts from then on.
  void SetDeadLinkTimeout(int ms);
  // Marks the link dead when the peer has been silent past the dead-link time; true
  // when it is dead.
  bool CheckLink();

 private:
  typedef Var<CVelmoraRUDPSocket, CVIDTemplate<GID_IVelmoraRUDPSocket>> VConnection;
  int PollInt(int* available, int ms);
  int Available();
  int ListenerIncoming(const uint8_t* data, int length, uint32_t address, int port);
  void SweepConnections(bool force);
  void StopThread();
  void DrainBeforeBye();
  void StartThread(const char* kind, int port);
  velmora::SVelmoraRUDPInvite MakeControl(uint32_t kind) const;
  static uint64_t Key(uint32_t address, int port) { return uint64_t(address) << 16 | uint64_t(port & 0xFFFF); }

  CCriticalSection m_cs;
  Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> m_udp;
  bool m_accepted = false;
  bool m_listener = false;
  VDeadHostsCache m_dead;
  std::shared_ptr<CVelmoraRUDPPacketSender> m_sender;
  SVelmoraRUDPSettings m_settings;
  std::atomic<bool> m_abort{false}, m_remoteClosed{false}, m_cancelled{false}, m_connected{false};
  bool m_refused = false;
  std::atomic<bool> m_userCancelled{false};  // CancelAction, not Close: no dead-host report  // the peer answered with a configuration we do not take
  uint32_t m_ownAddress = 0;
  int m_ownPort = 0;
  int64_t m_aliveCheck = -1;
  std::vector<uint8_t> m_leftover;
  size_t m_leftoverAt = 0;
  std::vector<uint8_t> m_receive;
  std::map<uint64_t, VConnection> m_connections;
  std::deque<VConnection> m_acceptQueue;
  std::u16string m_peerName;
  int m_peerNamePort = 0;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_thread;
  VUString m_clientName;
  CRealtimeStatistics m_receiveStats;
  std::unique_ptr<CVelmoraRUDPSample> m_sample;
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> m_sleep;
  bool m_blocking = false;
  int m_timeout = 0;
  std::atomic<int64_t> m_lastHeard{0};  // engine clock of the peer's last datagram
  std::atomic<bool> m_linkDead{false};
  int m_deadLinkMs = velmora::kRudpDeadLinkMs;
};
