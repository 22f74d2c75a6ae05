/*
 * Gives a UDP socket the connect, listen, read, write and close calls of a stream socket. One
 * object plays one of three roles: a connecting peer with its own reader thread, a listener whose
 * thread routes datagrams by sender address and port, or an accepted connection fed by that
 * listener through IncomingDataX. Datagrams go into m_sample, and ReadData or the sample calls
 * take the results out. m_mutex orders the callers, m_cs guards what the reader thread touches;
 * where one call takes both on a socket, m_mutex comes first. StopThread must run without m_cs,
 * since a tick locks it.
 */
#include "Engine/Networking/Rudp/VelmoraRUDPSocket.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Engine/Common/VelmoraClock.h"

using namespace velmora;

namespace {

constexpr int64_t kUnitsPerMs = 10000;
constexpr int64_t kSweepPeriod = 10000000;  // 1 s
constexpr int kDataReady = 19;
constexpr int kEndOfData = -4;
constexpr int kNotThisType = -2;
// 4 bytes of packet header, 2 of fragment header and 8 of sample header.
constexpr int kPrefSampleOverhead = 14;  // packet, fragment and sample headers
constexpr int kConnectStepMs = 10;
constexpr int kReaderPollMs = 50;
// How long Close waits for the peer to acknowledge what was written before the bye.
constexpr int kByeDrainMs = 2000;
constexpr int kByeDrainStepMs = 2;

std::u16string Dotted(uint32_t address) {
  uint8_t b[4];
  std::memcpy(b, &address, 4);
  std::string s = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
                  std::to_string(b[3]);
  return std::u16string(s.begin(), s.end());
}

std::string Utf8(IUString* s) {
  std::string out;
  if (!s) return out;
  for (char16_t c : UView(s)) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out.push_back('?');  // host names are ASCII; anything else cannot resolve
    }
  }
  return out;
}

}  // namespace

CVelmoraRUDPSocket::CVelmoraRUDPSocket()
    : m_udp(VelmoraCreate), m_dead(VelmoraCreate), m_receive(size_t(kRudpDatagramMax), 0), m_sleep(VelmoraCreate) {}

CVelmoraRUDPSocket::~CVelmoraRUDPSocket() { Close(); }

// ---- Threads ----

void CVelmoraRUDPSocket::StartThread(const char* kind, int port) {
  // An earlier thread is joined first, so one socket does not have two readers sharing m_receive.
  StopThread();
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread(VelmoraCreate);
  if (!thread) return;
  thread->SetPriority(kRudpReaderPriority);
  const std::string name = std::string(kind) + std::to_string(port);
  {
    CAutoLock cs(m_cs);
    m_thread = thread;
  }
  thread->SetCallback(this, name.c_str());
}

void CVelmoraRUDPSocket::StopThread() {
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread;
  {
    CAutoLock cs(m_cs);
    // The reference is moved out under the lock but released after it. The join waits for a
    // running tick, and that tick may itself be waiting for m_cs.
    thread = std::move(m_thread);
  }
  if (thread) {
    thread->SetCallback(nullptr, nullptr);
    thread.Release();  // joins it
  }
}

// One tick handles at most one datagram under m_cs. When nothing is waiting, it polls the UDP
// socket without the lock, so that callers get their turn at the shared state.
int CVelmoraRUDPSocket::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadSleep10;
  Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> udp;
  {
    CAutoLock cs(m_cs);
    // Accepted connections have no thread of their own, so the listener checks their links for
    // them.
    if (m_listener) SweepConnections(false);
    else CheckLink();
    // A local reference keeps the UDP object alive for the poll below, which runs after m_cs is
    // released.
    udp = m_udp;
    if (!udp) return eSimpleThreadSleep10;
    int got = 0;
    unsigned int address = 0, port = 0;
    const int r = udp->ReadData(m_receive.data(), int(m_receive.size()), &got, &address, &port);
    if (r >= 0 && got > 0) {
      if (m_listener) {
        m_receiveStats.PutBlock(got, false);
        auto it = m_connections.find(Key(address, int(port)));
        if (it != m_connections.end()) {
          // The copy holds the connection while it works, whatever happens to its map entry. After
          // a bye the entry goes, but a caller who accepted the connection can still read what
          // arrived.
          VConnection conn = it->second;
          if (conn->IncomingDataX(m_receive.data(), got, address, int(port), nullptr) == kRudpGotBye)
            m_connections.erase(Key(address, int(port)));
        } else {
          // The sender is unknown, so nothing but a valid invite gets further.
          ListenerIncoming(m_receive.data(), got, address, int(port));
        }
      } else {
        IncomingDataX(m_receive.data(), got, address, int(port), nullptr);
      }
      // Asks for the next tick at once, so a backlog is emptied before the thread polls again.
      return eSimpleThreadAgain;
    }
    if (r == kEndOfData && !m_listener) {
      // Ends the waiting loop in ConnectU32.
      m_abort = true;
      return eSimpleThreadSleep10;
    }
    if (r < 0 && r != kRudpNoData && !m_listener) {
      // A failed read ends a connecting socket and its reader. A listener skips both error
      // branches and goes on polling, so one failed read does not end its other connections.
      m_connected = false;
      return eSimpleThreadExit;
    }
  }
  int available = 0;
  udp->PollTime(&available, kReaderPollMs);
  return eSimpleThreadAgain;
}

// ---- Connections ----

SVelmoraRUDPInvite CVelmoraRUDPSocket::MakeControl(uint32_t kind) const {
  SVelmoraRUDPInvite c;
  c.kind = kind;
  c.ownAddress = m_ownAddress;
  c.ownPort = uint16_t(m_ownPort);
  // A bye goes out with the peer address and port left at 0.
  if (kind != kRudpBye) {
    c.peerAddress = m_settings.peerAddress;
    c.peerPort = uint16_t(m_settings.peerPort);
  }
  c.config = m_settings.config;
  return c;
}

int CVelmoraRUDPSocket::ConnectU32(unsigned int address, int port, ESocketType type, uint16_t localPort) {
  // The socket acts as a stream to its users, so kSocketTCP is the type to ask for, although UDP
  // runs beneath.
  if (type != kSocketTCP) return kRudpFailed;
  CAutoLock lock(m_mutex);
  if (m_connected || m_sample || m_listener) Close();
  // Close released m_udp, so a reused socket needs a new one here.
  if (!m_udp) m_udp = Var<IInetSocket, CVIDTemplate<GID_IInetSocket>>(VelmoraCreate);
  if (!m_udp || port <= 0 || port > 65535) return kRudpFailed;
  int r = m_udp->ConnectU32(m_ownAddress, 0, kSocketUDP, localPort);
  if (r < 0) return r;
  // With localPort 0 the system picks the port; the control packets need the real number.
  m_udp->GetSocketInfo(nullptr, &m_ownPort, nullptr);
  m_udp->ConnectU32(address, port, kSocketAddressOnly, 0);
  m_udp->BufferSizeControl(kSetSendBuffer, m_settings.config[kRudpSocketBuffer]);
  m_udp->BufferSizeControl(kSetReceiveBuffer, m_settings.config[kRudpSocketBuffer]);
  // The reader thread reads while holding m_cs, so a blocking read would lock out the callers.
  m_udp->SetBlocking(false);
  m_sender = std::make_shared<CVelmoraRUDPPacketSender>(m_udp);
  m_settings.socket = m_udp;
  m_settings.sleep = m_sleep;
  m_settings.sender = m_sender;
  m_settings.peerAddress = address;
  m_settings.peerPort = port;
  {
    // The flags are reset before the reader thread starts; done later, this could wipe out an
    // answer or a bye that had already come in.
    CAutoLock cs(m_cs);
    m_sample = std::make_unique<CVelmoraRUDPSample>(m_settings);
    m_sample->Start();
    m_abort = false;
    m_cancelled = false;
    m_userCancelled = false;
    m_remoteClosed = false;
    m_refused = false;
    m_linkDead = false;
    m_lastHeard = VelmoraGlobalTime();
  }
  uint8_t invite[kRudpControlSize];
  RudpWriteControl(MakeControl(kRudpInvite), invite);
  StartThread("RUDP reader ", port);
  // A positive SetTimeout value replaces the configured one. The default of 6000 ms becomes
  // 60000000 clock units.
  const int64_t timeout = int64_t(m_timeout > 0 ? m_timeout : m_settings.config[kRudpConnectTimeout]) * kUnitsPerMs;
  const int64_t interval = int64_t(m_settings.config[kRudpInviteInterval]) * kUnitsPerMs;
  const int64_t start = VelmoraGlobalTime();
  // A negative value makes the first pass send an invite at once; later ones follow at the invite
  // interval, as a datagram may be lost.
  int64_t lastInvite = -1;
  // The reader thread sets m_connected or m_refused in IncomingDataX when the answer comes.
  // m_mutex stays held for the whole wait, so whoever wants to end it must do so through m_cs, as
  // Close and CancelAction do.
  while (!m_connected && !m_abort && !m_cancelled) {
    const int64_t now = VelmoraGlobalTime();
    {
      CAutoLock cs(m_cs);
      if (m_refused || now - start >= timeout) break;
      if (lastInvite < 0 || now - lastInvite >= interval) {
        m_sample->SendControl(invite);
        lastInvite = now;
      }
    }
    // Sleeping outside m_cs lets the reader thread take in the answer.
    if (!m_connected) std::this_thread::sleep_for(std::chrono::milliseconds(kConnectStepMs));
  }
  if (!m_connected) {
    // Stops the reader and releases the UDP socket. No bye is sent, since m_connected is still
    // false.
    Close();
    return kRudpFailed;
  }
  return kRudpOK;
}

int CVelmoraRUDPSocket::Connect(IUString* host, int port, ESocketType, uint16_t localPort) {
  if (!host) return kRudpBadArgument;
  // CheckDeadHost answers 0 for a listed host, which saves waiting for the connect time-out again.
  if (m_dead && m_dead->CheckDeadHost(host, port, true) == 0) return kRudpFailed;
  const std::string name = Utf8(host);
  const uint32_t address = m_udp ? m_udp->GetIPByHost(name.c_str()) : 0;
  int r = kRudpFailed;
  if (address != 0 && address != 0xFFFFFFFFu) r = ConnectU32(address, port, kSocketTCP, localPort);
  // A connect ended by CancelAction says nothing about the host, so it is not listed as dead.
  if ((r < 0 || !m_connected) && !m_userCancelled) {
    // The duration 0 selects the cache's own black-list time-out.
    if (m_dead) m_dead->AddDeadHost(host, port, true, 0);
    return kRudpFailed;
  }
  return r < 0 ? kRudpFailed : kRudpOK;
}

// Runs on the reader thread of this socket or of its listener. m_sample classifies the datagram,
// and this method then acts on the handshake and bye results and keeps the statistics.
int CVelmoraRUDPSocket::IncomingDataX(const uint8_t* data, int length, uint32_t address, int port, int* lost) {
  CAutoLock cs(m_cs);
  if (!data || length <= 0 || !m_sample) return kNotThisType;
  int lostHere = 0;
  const int r = m_sample->IncomingData(data, length, address, port, &lostHere);
  // Set for each datagram given to m_sample, whatever the result; CheckLink measures silence from
  // here.
  m_lastHeard = VelmoraGlobalTime();
  // Wakes a reader waiting in PollInt once a sample is ready.
  if (m_sleep && m_sample->PollRead(nullptr, nullptr) == kRudpOK) m_sleep->Wake();
  SVelmoraRUDPInvite c;
  // An answer counts only until the connection stands, so a repeated one cannot change the agreed
  // configuration later.
  if (r == kRudpGotAnswer && !m_connected && RudpReadControl(data, size_t(length), &c)) {
    // Only words 0 and 1 are taken, and only from a sane configuration that asks for
    // no larger packets than ours.
    const SVelmoraRUDPConfig& ours = m_settings.config;
    if (RudpConfigValid(c.config) && c.config[kRudpPacketSize] <= ours[kRudpPacketSize]) {
      SVelmoraRUDPConfig agreed = ours;
      agreed[kRudpPacketSize] = c.config[kRudpPacketSize];
      agreed[kRudpParityGroup] = c.config[kRudpParityGroup];
      m_settings.config = agreed;
      // The agreed sizes reach m_sample before m_connected lets writers in, so no packet larger
      // than agreed is built from their data.
      m_sample->UpdateConfig(agreed);
      m_connected = true;
    } else {
      m_refused = true;
    }
  } else if (r == kRudpGotInvite && RudpReadControl(data, size_t(length), &c) && c.magicOK &&
             RudpConfigValid(c.config)) {
    // The answer is the peer's own invite sent back with a new kind and configuration.
    // RudpReadControl has succeeded, so data holds the 88 bytes copied here.
    uint8_t answer[kRudpControlSize];
    std::memcpy(answer, data, sizeof answer);
    RudpStore32(answer, kRudpAnswer);
    // Negotiating again for a repeated invite is harmless: ours 0 and theirs 8 first gave a parity
    // group of 8, and 8 with 8 gives 8 again.
    const SVelmoraRUDPConfig agreed = RudpNegotiate(m_settings.config, c.config);
    for (int i = 0; i < kRudpConfigWords; ++i) RudpStore32(answer + 36 + 4 * i, uint32_t(agreed[i]));
    m_sample->SendControl(answer);
  } else if (r == kRudpGotBye) {
    // Samples already received stay readable; PollInt reports the end of data after they are used
    // up.
    m_remoteClosed = true;
    if (m_sleep) m_sleep->Wake();
  }
  for (int i = 0; i < lostHere; ++i) m_receiveStats.PutBlock(0, true);
  m_receiveStats.PutBlock(length, false);
  // Adds to the caller's total, so the caller must set it to a starting value first.
  if (lost) *lost += lostHere;
  return r;
}

int CVelmoraRUDPSocket::SetSocketX(IInetSocket* udp, const SVelmoraRUDPInvite& invite, uint32_t peerAddress,
                                   int peerPort, std::shared_ptr<CVelmoraRUDPPacketSender> sender) {
  CAutoLock lock(m_mutex);
  if (!udp || !sender) return kRudpFailed;
  // Tells Close that the UDP socket belongs to the listener, and GetSocketInfo to report the peer.
  m_accepted = true;
  m_udp = udp;
  m_sender = std::move(sender);
  m_peerName = Dotted(peerAddress);
  m_peerNamePort = peerPort;
  // ListenerIncoming has put the listener's own address and port in the invite's peer fields.
  m_ownAddress = invite.peerAddress;
  m_ownPort = invite.peerPort;
  m_settings.socket = m_udp;
  m_settings.sleep = m_sleep;
  m_settings.sender = m_sender;
  m_settings.peerAddress = peerAddress;
  m_settings.peerPort = peerPort;
  m_settings.config = RudpNegotiate(m_settings.config, invite.config);
  CAutoLock cs(m_cs);
  m_sample = std::make_unique<CVelmoraRUDPSample>(m_settings);
  m_sample->Start();
  m_linkDead = false;
  m_lastHeard = VelmoraGlobalTime();
  // The connection stands as soon as the invite is accepted. The answer goes out when the listener
  // passes the same invite to IncomingDataX.
  m_connected = true;
  return kRudpOK;
}

void CVelmoraRUDPSocket::SetDeadLinkTimeout(int ms) {
  CAutoLock cs(m_cs);
  if (ms > 0) m_deadLinkMs = ms;
}

// Declares a silent link dead, once and for good until the socket is set up again or closed.
// IsConnected then reports 0, and waiting readers are woken to fail.
bool CVelmoraRUDPSocket::CheckLink() {
  CAutoLock cs(m_cs);
  if (m_linkDead) return true;
  if (!m_connected || m_remoteClosed || !m_sample || m_listener) return false;
  if (VelmoraGlobalTime() - m_lastHeard <= int64_t(m_deadLinkMs) * kUnitsPerMs) return false;
  // Silence alone proves nothing if the peer is not known to acknowledge and no reliable sample
  // awaits an answer: an idle peer may just have nothing to send.
  if (!m_sample->PeerAcknowledges() && m_sample->UnacknowledgedReliable() == 0) return false;
  m_linkDead = true;
  if (m_sleep) m_sleep->Wake();
  return true;
}

// ---- Listening ----

int CVelmoraRUDPSocket::Listen(IUString* address, int port, int) {
  // A null address is accepted as a request that does nothing.
  if (!address) return kRudpOK;
  CAutoLock lock(m_mutex);
  if (m_connected || m_sample || m_listener) Close();
  if (!m_udp) m_udp = Var<IInetSocket, CVIDTemplate<GID_IInetSocket>>(VelmoraCreate);
  // Unlike ConnectU32, port 0 is allowed: the system then picks a free one, which GetSocketInfo
  // reads back below.
  if (!m_udp || port < 0 || port > 65535) return kRudpFailed;
  const std::string host = Utf8(address);
  // An empty host text binds to address 0, which stands for all local interfaces.
  m_ownAddress = host.empty() ? 0 : m_udp->GetIPByHost(host.c_str());
  const int r = m_udp->ConnectU32(m_ownAddress, 0, kSocketUDP, uint16_t(port));
  if (r < 0) return r;
  m_udp->BufferSizeControl(kSetSendBuffer, m_settings.config[kRudpSocketBuffer]);
  m_udp->BufferSizeControl(kSetReceiveBuffer, m_settings.config[kRudpSocketBuffer]);
  m_udp->GetSocketInfo(nullptr, &m_ownPort, nullptr);
  m_sender = std::make_shared<CVelmoraRUDPPacketSender>(m_udp);
  m_udp->SetBlocking(false);
  {
    CAutoLock cs(m_cs);
    // Set before the thread starts, because a tick chooses between listener and connecting peer by
    // this flag.
    m_listener = true;
    m_cancelled = false;
    m_connections.clear();
    m_acceptQueue.clear();
  }
  StartThread("RUDP listener ", m_ownPort);
  return kRudpOK;
}

// Turns a valid invite from a new sender into a connection and puts it in the accept queue. The
// caller holds m_cs, which guards both m_connections and m_acceptQueue.
int CVelmoraRUDPSocket::ListenerIncoming(const uint8_t* data, int length, uint32_t address, int port) {
  SVelmoraRUDPInvite invite;
  if (!RudpReadControl(data, size_t(length), &invite) || invite.kind != kRudpInvite || !invite.magicOK ||
      !RudpConfigValid(invite.config))
    return kNotThisType;
  // Admission comes before anything is made for the peer.
  if (int(m_connections.size()) >= kRudpMaxConnections) return kRudpRefused;
  VUString name = UFromView(Dotted(address));
  // Takes a place in the client limiter. Once the connection carries the name, its Close gives the
  // place back; until then a failure must do so itself, as below.
  if (m_dead && m_dead->ClientAdd(name) != 0) return kRudpRefused;
  VConnection conn(VelmoraNew<CVelmoraRUDPSocket>());
  if (!conn) {
    if (m_dead) m_dead->ClientRemove(name);
    return kRudpFailed;
  }
  // The settings must be in place before SetSocketX, which negotiates from them and builds
  // m_sample.
  conn->SetConfig(m_settings.config.words);
  conn->SetDynamicParams(m_settings.fixedWindow, m_settings.fixedRtt);
  conn->SetDeadLinkTimeout(m_deadLinkMs);
  // Named before SetSocketX, so if that fails, destroying the connection still returns the
  // limiter's place.
  conn->SetClientName(name);
  // What the peer wrote as our address is replaced by what this listener is bound to.
  invite.peerAddress = m_ownAddress;
  invite.peerPort = uint16_t(m_ownPort);
  if (conn->SetSocketX(m_udp, invite, address, port, m_sender) < 0) return kRudpFailed;
  m_connections[Key(address, port)] = conn;
  // The invite goes through the connection itself, so first and repeated invites are answered by
  // the same code. The map and the queue hold separate references.
  if (conn->IncomingDataX(data, length, address, port, nullptr) >= 0) m_acceptQueue.push_back(conn);
  return kRudpOK;
}

void CVelmoraRUDPSocket::SweepConnections(bool force) {
  const int64_t now = VelmoraGlobalTime();
  // The reader thread calls this on each of its ticks; the test limits the walk over the
  // connections to once a second.
  if (!force && m_aliveCheck >= 0 && now - m_aliveCheck < kSweepPeriod) return;
  m_aliveCheck = now;
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    it->second->CheckLink();
    if (!it->second->IsConnected() || it->second->IsRC1())
      it = m_connections.erase(it);
    else
      ++it;
  }
}

int CVelmoraRUDPSocket::Accept(Var<IInetSocket, CVIDTemplate<GID_IInetSocket>>& accepted) {
  CAutoLock lock(m_mutex);
  if (!m_udp || !m_listener) return kRudpFailed;
  CAutoLock cs(m_cs);
  // Accept does not wait: an empty queue returns kRudpNoData at once.
  if (m_acceptQueue.empty()) return kRudpNoData;
  VConnection conn = m_acceptQueue.front();
  // The connection leaves the queue but stays in m_connections, which is how the listener's thread
  // keeps feeding it.
  m_acceptQueue.pop_front();
  accepted = static_cast<IInetSocket*>(static_cast<IVelmoraRUDPSocket*>(conn.get()));
  return kRudpOK;
}

// ---- Closing ----

int CVelmoraRUDPSocket::Close() {
  {
    // Done before m_mutex is taken: ConnectU32 holds that mutex while it waits, and lets go when
    // it sees m_cancelled.
    CAutoLock cs(m_cs);
    m_cancelled = true;
    if (m_sleep) m_sleep->Wake();
  }
  CAutoLock lock(m_mutex);
  if (m_clientName && m_dead) m_dead->ClientRemove(m_clientName);
  // Dropping the name keeps a second Close, such as the destructor's, from giving the limiter's
  // place back twice.
  m_clientName.Release();
  // Must come before StopThread, because the reader thread takes in the acknowledgements this
  // waits for.
  DrainBeforeBye();
  StopThread();
  std::map<uint64_t, VConnection> connections;
  std::deque<VConnection> queue;
  std::unique_ptr<CVelmoraRUDPSample> sample;
  {
    CAutoLock cs(m_cs);
    if (m_connected && m_sample && !m_remoteClosed) {
      m_sample->Flush();  // the open packet goes before the bye, never after it
      uint8_t bye[kRudpControlSize];
      RudpWriteControl(MakeControl(kRudpBye), bye);
      m_sample->SendControl(bye);
      m_sample->Flush();
    }
    // Moved into locals so that their destructors, which close sockets and join threads, run after
    // m_cs is released.
    connections.swap(m_connections);
    queue.swap(m_acceptQueue);
    sample = std::move(m_sample);
    m_connected = false;
    m_abort = false;
    m_remoteClosed = false;
    m_linkDead = false;
    m_listener = false;
    m_leftover.clear();
    m_leftoverAt = 0;
  }
  sample.reset();  // joins its threads
  // A connection that nobody else holds closes here and may send its bye through the shared UDP
  // socket, so this comes before that socket is closed.
  connections.clear();
  queue.clear();
  if (m_sleep) m_sleep->Wake();
  // An accepted connection shares the listener's UDP socket; closing it would cut off the listener
  // and its other connections.
  if (m_udp && !m_accepted) m_udp->Close();
  m_udp.Release();
  m_sender.reset();
  // The settings hold references of their own, which would keep the UDP object and the sender
  // alive.
  m_settings.socket.Release();
  m_settings.sender.reset();
  return kRudpOK;
}

// The bye is a control packet: it neither waits in the open data packet nor is resent. So
// before it goes, the written bytes are handed to the socket, and Close waits (bounded by
// kByeDrainMs, ended by CancelAction, a dead link or the peer's own bye) until the peer
// acknowledged every reliable sample: a bye that overtook or outlived the data would end
// the peer's reading before bytes it was sent. The reader thread (or the listener) keeps
// taking acknowledgements meanwhile, and the sample thread keeps resending.
void CVelmoraRUDPSocket::DrainBeforeBye() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kByeDrainMs);
  for (;;) {
    {
      CAutoLock cs(m_cs);
      // Tests m_userCancelled and not m_cancelled, which Close has already set by now and which
      // would end the drain at once.
      if (!m_connected || !m_sample || m_remoteClosed || m_userCancelled || m_linkDead) return;
      m_sample->Flush();
      if (m_sample->UnacknowledgedReliable() == 0 || m_sample->PollWrite(nullptr) == kRudpClosed) return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kByeDrainStepMs));
  }
}

// Takes m_cs alone, as a connect in progress holds m_mutex. Reads and writes then return
// kRudpClosed until ConnectU32 or Listen clears m_cancelled, and a following Close skips the
// drain.
int CVelmoraRUDPSocket::CancelAction() {
  CAutoLock cs(m_cs);
  m_abort = true;
  m_cancelled = true;
  m_userCancelled = true;
  if (m_sleep) m_sleep->Wake();
  return kRudpOK;
}

// ---- Reading and writing ----

int CVelmoraRUDPSocket::Available() {
  int next = 0;
  const int left = int(m_leftover.size() - m_leftoverAt);
  // Counts the bytes left from a split sample plus the next sample, not those queued behind it:
  // 100 left and a next sample of 500 give 600.
  if (m_sample && m_sample->PollRead(&next, nullptr) != kRudpOK) next = 0;
  return left + next;
}

// Returns kDataReady with the byte count, or the reason there is none. A negative ms waits without
// limit and 0 does not wait. The caller must hold m_mutex, which is given up during the wait.
int CVelmoraRUDPSocket::PollInt(int* available, int ms) {
  if (available) *available = 0;
  if (!m_connected) return kRudpClosed;
  // A wake-up may come without data, so there are up to two waits before the last look below.
  for (int round = 0; round < 2; ++round) {
    {
      CAutoLock cs(m_cs);
      if (m_cancelled) return kRudpClosed;
      if (!m_sample) return kRudpFailed;
      const int n = Available();
      if (n > 0) {
        if (available) *available = n;
        return kDataReady;
      }
      // Tested after the data, so what came before the peer's bye is still delivered.
      if (m_remoteClosed) return kEndOfData;
      if (CheckLink()) return kRudpFailed;
    }
    if (ms == 0 || !m_sleep) break;
    // Lets writers and Close in while this thread sleeps. The connection may be gone afterwards,
    // so the state is read afresh after the wait.
    CAutoUnlockAll unlocked(m_mutex);
    m_sleep->Wait(ms < 0 ? -1 : ms);
  }
  CAutoLock cs(m_cs);
  if (m_cancelled || !m_connected) return kRudpClosed;
  if (m_remoteClosed && Available() == 0) return kEndOfData;
  if (Available() == 0 && CheckLink()) return kRudpFailed;
  return kRudpNoData;
}

int CVelmoraRUDPSocket::Poll(int* available, bool immediately) {
  CAutoLock lock(m_mutex);
  return PollInt(available, immediately ? 0 : m_blocking ? -1 : m_timeout);
}

int CVelmoraRUDPSocket::PollTime(int* available, int ms) {
  CAutoLock lock(m_mutex);
  return PollInt(available, ms);
}

// Reads the samples as one byte stream. It waits for the first bytes and then takes what is ready
// up to size, without waiting to fill the buffer.
int CVelmoraRUDPSocket::ReadData(void* buffer, int size, int* got, unsigned int*, unsigned int*) {
  CAutoLock lock(m_mutex);
  if (got) *got = 0;
  if (!buffer || size <= 0) return kRudpBadArgument;
  int available = 0;
  const int r = PollInt(&available, m_blocking ? -1 : m_timeout);
  if (r != kDataReady) return r;
  CAutoLock cs(m_cs);
  // Close may have removed m_sample while PollInt had released m_mutex.
  if (!m_sample) return kRudpFailed;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int n = 0;
  while (n < size) {
    if (m_leftoverAt < m_leftover.size()) {
      const int take = std::min(size - n, int(m_leftover.size() - m_leftoverAt));
      std::memcpy(out + n, m_leftover.data() + m_leftoverAt, size_t(take));
      m_leftoverAt += size_t(take);
      n += take;
      continue;
    }
    int next = 0, gap = 0, read = 0;
    if (m_sample->PollRead(&next, &gap) != kRudpOK) break;
    // A sample that fits goes straight to the caller's buffer; a larger one is parked in
    // m_leftover. With a buffer of 1000 and samples of 600 and 700, the second is parked, 400 of
    // it are copied and 300 stay for the next call.
    if (next <= size - n) {
      m_sample->ReadSample(out + n, size - n, &read, &gap);
      n += read;
    } else {
      m_leftover.resize(size_t(next));
      m_leftoverAt = 0;
      m_sample->ReadSample(m_leftover.data(), next, &read, &gap);
      m_leftover.resize(size_t(read));
    }
  }
  if (got) *got = n;
  return kRudpOK;
}

int CVelmoraRUDPSocket::WriteData(const void* data, int size, int* sent) {
  CAutoLock lock(m_mutex);
  if (!data || size <= 0) return kRudpBadArgument;
  // PollWrite also proves that m_sample exists, and m_mutex, held until return, keeps Close from
  // taking it away.
  const int r = PollWrite(nullptr);
  if (r != kRudpOK) return r;
  const int w = m_sample->WriteSample(static_cast<const uint8_t*>(data), size, true);
  // The data travels as one reliable sample, so it is taken whole or not at all.
  if (sent) *sent = w == kRudpOK ? size : 0;
  return w;
}

int CVelmoraRUDPSocket::PollWrite(int* count) {
  CAutoLock lock(m_mutex);
  if (count) *count = 0;
  if (!m_connected || m_cancelled) return kRudpClosed;
  if (!m_sample || m_linkDead) return kRudpFailed;
  return m_sample->PollWrite(count);
}

int CVelmoraRUDPSocket::WriteSample(const void* data, int size, bool reliable) {
  CAutoLock lock(m_mutex);
  const int r = PollWrite(nullptr);
  if (r != kRudpOK) return r;
  return m_sample->WriteSample(static_cast<const uint8_t*>(data), size, reliable);
}

int CVelmoraRUDPSocket::PollReadSample(int* size, int* gap) {
  CAutoLock lock(m_mutex);
  if (!m_connected) return kRudpClosed;
  if (!m_sample) return kRudpFailed;
  // Sample calls drop what a stream read left behind, so mixing them with ReadData loses the rest
  // of a split sample.
  m_leftover.clear();
  m_leftoverAt = 0;
  return m_sample->PollRead(size, gap);
}

int CVelmoraRUDPSocket::ReadSample(void* buffer, int capacity, int* size, int* gap) {
  CAutoLock lock(m_mutex);
  if (!m_connected) return kRudpClosed;
  if (!m_sample) return kRudpFailed;
  m_leftover.clear();
  m_leftoverAt = 0;
  return m_sample->ReadSample(static_cast<uint8_t*>(buffer), capacity, size, gap);
}

int CVelmoraRUDPSocket::Flush() {
  CAutoLock lock(m_mutex);
  if (!m_connected || !m_sample) return kRudpFailed;
  return m_sample->Flush();
}

// ---- Settings and facts ----

int CVelmoraRUDPSocket::SetTimeout(int ms) {
  CAutoLock lock(m_mutex);
  // Used by ConnectU32 when positive, and as the wait of Poll and ReadData when the socket is not
  // blocking.
  m_timeout = ms;
  return 0;
}

int CVelmoraRUDPSocket::SetBlocking(bool blocking) {
  CAutoLock lock(m_mutex);
  m_blocking = blocking;
  return 0;
}

// Turns 0 at the peer's bye, although ReadData may still return data received before it.
int CVelmoraRUDPSocket::IsConnected() { return m_connected && !m_remoteClosed && !m_linkDead ? 1 : 0; }

int CVelmoraRUDPSocket::GetConfig(int32_t* words) {
  CAutoLock lock(m_mutex);
  if (!words) return kRudpBadArgument;
  // The caller's array must have room for 13 words.
  std::memcpy(words, m_settings.config.words, sizeof m_settings.config.words);
  return kRudpOK;
}

int CVelmoraRUDPSocket::SetConfig(const int32_t* words) {
  CAutoLock lock(m_mutex);
  if (!words) return kRudpBadArgument;
  SVelmoraRUDPConfig c;
  std::memcpy(c.words, words, sizeof c.words);
  if (!RudpConfigValid(c)) return kRudpBadArgument;
  // Stored after the whole set has passed, so a bad word changes nothing. A running m_sample is
  // not told; a listener passes the new words to connections it makes later.
  m_settings.config = c;
  return kRudpOK;
}

int CVelmoraRUDPSocket::GetPrefSampleSize() {
  CAutoLock lock(m_mutex);
  // With the default packet size this is 1372 - 14 = 1358 bytes, a sample that fills one packet.
  return m_settings.config.PacketSize() - kPrefSampleOverhead;
}

int CVelmoraRUDPSocket::SetMyIP32(unsigned int address) {
  CAutoLock lock(m_mutex);
  // Takes effect at the next ConnectU32, which binds to it; Listen replaces it with its own
  // address.
  m_ownAddress = address;
  return kRudpOK;
}

int CVelmoraRUDPSocket::SetDynamicParams(int window, int rttMs) {
  CAutoLock lock(m_mutex);
  m_settings.fixedWindow = std::max(window, 0);
  m_settings.fixedRtt = std::max(rttMs, 0);
  return kRudpOK;
}

int CVelmoraRUDPSocket::GetIPPort(unsigned int* address, int* port) {
  CAutoLock lock(m_mutex);
  if (address) *address = m_settings.peerAddress;
  if (port) *port = m_settings.peerPort;
  return kRudpOK;
}

int CVelmoraRUDPSocket::SetClientName(IUString* name) {
  CAutoLock lock(m_mutex);
  m_clientName = name;
  return kRudpOK;
}

int CVelmoraRUDPSocket::GetSocketInfo(VUString* address, int* port, ESocketType* type) {
  CAutoLock lock(m_mutex);
  if (type) *type = kSocketTCP;
  // The shared UDP socket would report the listener's side, so an accepted connection answers with
  // the stored peer name and port.
  if (m_accepted && !m_peerName.empty()) {
    if (address) *address = UFromView(m_peerName);
    if (port) *port = m_peerNamePort;
    return 1;
  }
  return m_udp ? m_udp->GetSocketInfo(address, port, nullptr) : 0;
}

int CVelmoraRUDPSocket::BufferSizeControl(EBufferSizeOps op, int value) {
  CAutoLock lock(m_mutex);
  return m_udp ? m_udp->BufferSizeControl(op, value) : kRudpFailed;
}

unsigned int CVelmoraRUDPSocket::GetIPByHost(const char* host) { return m_udp ? m_udp->GetIPByHost(host) : 0; }

VUString CVelmoraRUDPSocket::GetStrIPByHost(const char* host) {
  return m_udp ? m_udp->GetStrIPByHost(host) : VUString();
}

VString CVelmoraRUDPSocket::GetMachineName() { return m_udp ? m_udp->GetMachineName() : VString(); }

VUString CVelmoraRUDPSocket::GetComments() {
  CAutoLock lock(m_mutex);
  CAutoLock cs(m_cs);
  CHeapBuf text;
  const int g = m_settings.config.GroupSize();
  text.AddFormat(u"p: %i", m_settings.config.PacketSize());
  // Parity overhead as a rounded percentage: a group of 8 gives (4 + 100) / 8 = 13.
  if (g > 0) text.AddFormat(u"+%i%%", (g / 2 + 100) / g);
  fixpoint<8> loss;
  m_receiveStats.GetStatistics(nullptr, nullptr, &loss, true, nullptr);
  if (loss.raw > 0) {
    // The loss is in 256ths and is printed with one decimal, cut off and not rounded: raw 5 gives
    // 500 / 256 = 1 and 5000 / 256 - 10 = 9, so 1.9%.
    const int whole = 100 * loss.raw / 256;
    text.AddFormat(u", loss: %i.%i%%", whole, 1000 * loss.raw / 256 - 10 * whole);
  }
  text.AddFormat(u", in: ");
  m_receiveStats.GetStatistics(text, true);
  if (m_listener) {
    text.AddFormat(u", gout: ");
    if (m_sender) m_sender->GetStatistics(text);
  } else {
    text.AddFormat(u", ");
  }
  if (m_sample) m_sample->GetComments(text);
  if (m_listener) text.AddFormat(u", connections: %i", int(m_connections.size()));
  if (m_sample)
    text.AddFormat(u", samples: %i, frames: %i, packets: %i", m_sample->GetSamples(), m_sample->GetFrames(),
                   m_sample->GetPackets());
  return text.ToString();
}
