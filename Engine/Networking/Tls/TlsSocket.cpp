/*
 * Carries the engine's socket calls over a TLS channel that sits on an owned TCP socket. Both
 * connect forms end in ConnectHost, which publishes the channel only after a successful handshake.
 * Reads, writes and the two data polls then go through that channel, while PollWrite, buffer
 * sizes, blocking mode and name queries go straight to TCP. m_io keeps one call at a time on the
 * channel, and the atomic m_closed lets Close and CancelAction turn later calls away without that
 * lock.
 */
#include "Engine/Networking/Tls/TlsSocket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <climits>

#include "Engine/API/VelmoraString.h"

using namespace velmora::tls;

namespace {

constexpr int kDataReady = 19;
constexpr int kNoDataYet = -16;
constexpr int kNotConnected = -11;
constexpr int kBadArgument = -13;
constexpr int kFailed = -1;
constexpr int kCancelled = -6;
// The handshake's limit when no time-out was set.
constexpr int kDefaultHandshakeMs = 60000;

// The address is already in network byte order, so it is stored unswapped. A failed conversion
// gives an empty string, which ConnectHost answers with -13.
std::string DottedAddress(uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr address{};
  address.s_addr = networkOrder;
  return inet_ntop(AF_INET, &address, text, sizeof(text)) ? std::string(text) : std::string();
}

}  // namespace

CTlsSocket::CTlsSocket() : m_tcp(VelmoraCreate) {}

CTlsSocket::~CTlsSocket() {
  if (m_tcp) m_tcp->Close();
}

void CTlsSocket::SetContext(SslCtxPtr ctx) {
  std::lock_guard<std::mutex> lock(m_io);
  m_context = std::move(ctx);
}

std::string CTlsSocket::GetTlsError() {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_error;
}

int CTlsSocket::SetTimeout(int ms) {
  // A negative value is kept as 0, which ConnectHost takes as the 60000 ms default and Poll as no
  // wait.
  m_timeoutMs = std::max(ms, 0);
  return m_tcp ? m_tcp->SetTimeout(ms) : kNotConnected;
}

int CTlsSocket::ConnectU32(unsigned int address, int port, ESocketType type, uint16_t) {
  if (type != kSocketTCP) return kNotForThisSocket;
  return ConnectHost(DottedAddress(address), port);
}

int CTlsSocket::Connect(IUString* host, int port, ESocketType type, uint16_t) {
  if (type != kSocketTCP) return kNotForThisSocket;
  if (!host) return kBadArgument;
  VString name = CStringOperator::UConvertBuffer(host->m_pText, 65001, host->m_iLength);
  return ConnectHost(name.get() ? std::string(name.Text()) : std::string(), port);
}

int CTlsSocket::ConnectHost(const std::string& host, int port) {
  std::lock_guard<std::mutex> lock(m_io);
  {
    std::lock_guard<std::mutex> errorLock(m_errorLock);
    m_error.clear();
  }
  // Raised before the old channel goes, so that PollWrite and IsConnected, which take no lock,
  // report no connection until the new handshake is done.
  m_closed = true;
  m_channel.reset();
  if (!m_tcp) return kFailed;
  if (host.empty() || host.find('\0') != std::string::npos) return kBadArgument;
  VUString name = UStrFromUtf8(host.c_str(), int(host.size()));
  int r = m_tcp->Connect(name, port, kSocketTCP, 0);
  if (r < 0) return r;
  if (!m_tcp->IsConnected()) return kFailed;

  SslCtxPtr ctx;
  // The extra reference gives ctx a share of its own, so releasing it at the end of this call
  // leaves m_context valid.
  if (m_context && SSL_CTX_up_ref(m_context.get()) == 1) ctx.reset(m_context.get());
  else ctx = GetClientContext();
  m_link = SSocketLink();
  // The channel is handed the address of this member, so the link may be refilled only after the
  // old channel has been reset, as above.
  m_link.socket = m_tcp.get();
  auto channel = std::make_unique<CTlsChannel>();
  r = channel->Open(ctx.get(), MakeSocketBio(&m_link), host, &m_link);
  if (r >= 0) {
    const int limit = m_timeoutMs > 0 ? int(m_timeoutMs) : kDefaultHandshakeMs;
    // One absolute time for the whole handshake, not one limit per read. It goes back to 0
    // afterwards so that it does not stay set for later calls.
    m_link.deadlineMs = NowMs() + limit;
    r = channel->Handshake();
    m_link.deadlineMs = 0;
  }
  if (r < 0) {
    {
      std::lock_guard<std::mutex> errorLock(m_errorLock);
      m_error = channel->ErrorText();
    }
    m_tcp->Close();
    return r == kCancelled ? kCancelled : kFailed;
  }
  m_channel = std::move(channel);
  m_closed = false;
  return 0;
}

int CTlsSocket::ReadData(void* buffer, int size, int* got, unsigned int*, unsigned int*) {
  if (got) *got = 0;
  if (!buffer || size <= 0) return kBadArgument;
  std::lock_guard<std::mutex> lock(m_io);
  if (!m_channel || m_closed) return kNotConnected;
  return m_channel->Read(buffer, size, got);
}

int CTlsSocket::WriteData(const void* data, int size, int* sent) {
  if (sent) *sent = 0;
  if (!data || size <= 0) return kBadArgument;
  std::lock_guard<std::mutex> lock(m_io);
  if (!m_channel || m_closed) return kNotConnected;
  // OpenSSL wants an unfinished write repeated with the same data, so each turn offers the same
  // buffer and size.
  for (;;) {
    const int r = m_channel->Write(data, size, sent);
    if (r != kNoDataYet) return r;
    const int w = m_tcp->PollWrite(nullptr);  // waits at most the socket's time-out
    if (w < 0) return w;
  }
}

// Looks in the channel first, because decrypted bytes can wait there while TCP has nothing to
// read. After a TCP wait it peeks again, as what arrived may be part of a record. The deadline is
// fixed once: with ms = 100 and 30 ms spent, the next wait gets 70.
int CTlsSocket::PollFor(int* available, int ms) {
  if (available) *available = 0;
  std::lock_guard<std::mutex> lock(m_io);
  if (!m_channel || m_closed) return kNotConnected;
  const int64_t deadline = ms < 0 ? -1 : NowMs() + ms;
  for (;;) {
    int count = 0;
    const int r = m_channel->Peek(&count);
    if (r == 0) {
      if (available) *available = count;
      return kDataReady;
    }
    if (r != kNoDataYet) return r;
    const int64_t left = deadline < 0 ? -1 : deadline - NowMs();
    if (deadline >= 0 && left <= 0) return kNoDataYet;
    const int p = m_tcp->PollTime(nullptr, int(std::min<int64_t>(left, INT_MAX)));
    if (p != kDataReady && p != kNoDataYet) return p;  // closed (-4), cancelled, failed
    if (p == kNoDataYet) return kNoDataYet;
  }
}

int CTlsSocket::Poll(int* available, bool immediately) {
  return PollFor(available, immediately ? 0 : int(m_timeoutMs));
}

int CTlsSocket::PollTime(int* available, int ms) { return PollFor(available, ms); }

int CTlsSocket::PollWrite(int* count) {
  if (m_closed) {
    if (count) *count = 0;
    return kNotConnected;
  }
  return m_tcp->PollWrite(count);
}

int CTlsSocket::Close() {
  // Raised first, so that a call still waiting for m_io finds it set and returns -11.
  m_closed = true;
  // close_notify only when no call is running on the channel; never wait for it.
  if (m_io.try_lock()) {
    if (m_channel) m_channel->Shutdown();
    m_io.unlock();
  }
  return m_tcp ? m_tcp->Close() : 0;
}

int CTlsSocket::CancelAction() {
  m_closed = true;
  // A TCP socket without the cancel interface is closed instead.
  auto cancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>::Query(m_tcp.get());
  if (cancel) return cancel->CancelAction();
  return m_tcp ? m_tcp->Close() : 0;
}

int CTlsSocket::BufferSizeControl(EBufferSizeOps op, int value) {
  return m_tcp ? m_tcp->BufferSizeControl(op, value) : kFailed;
}

int CTlsSocket::IsConnected() {
  if (m_closed || !m_tcp) return 0;
  return m_tcp->IsConnected();
}

int CTlsSocket::GetSocketInfo(VUString* address, int* port, ESocketType* type) {
  return m_tcp ? m_tcp->GetSocketInfo(address, port, type) : 0;
}

int CTlsSocket::SetBlocking(bool blocking) { return m_tcp ? m_tcp->SetBlocking(blocking) : kNotConnected; }

unsigned int CTlsSocket::GetIPByHost(const char* host) { return m_tcp ? m_tcp->GetIPByHost(host) : 0; }

VUString CTlsSocket::GetStrIPByHost(const char* host) { return m_tcp ? m_tcp->GetStrIPByHost(host) : VUString(); }

VString CTlsSocket::GetMachineName() { return m_tcp ? m_tcp->GetMachineName() : VString(); }
