// CPosixSocket: the IPv4 TCP/UDP endpoint under the engine's socket object.
//
// It owns one descriptor (or none), polls with poll() so that any descriptor number
// works, sends with MSG_NOSIGNAL so a closed peer never raises SIGPIPE, and maps errno
// by name into the platform result codes (PlatformResults.h).
//
// Threads: every operation may be called from any thread. One internal mutex guards the
// fields; it is released while a call waits (polls, connect, accept, send), so that
// CancelAction or Close from another thread can wake the waiter: an eventfd joins every
// wait, and a descriptor closed while someone still waits on it is only shut down at
// once and closed when the last waiter has left (its number cannot be reused under the
// waiter). A cancelled socket answers -6 until the next Connect.
//
// Name lookups run getaddrinfo on a worker thread while the caller waits; CancelAction
// wakes the caller, which then returns 0, and the worker finishes on its own.
#pragma once

#include <netinet/in.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IInetSocket.h"

namespace velmora {

using ::ESocketType;
using ::EBufferSizeOps;
using ::kSocketTCP;
using ::kSocketUDP;
using ::kSocketAddressOnly;
using ::kGetSendBuffer;
using ::kSetSendBuffer;
using ::kGetReceiveBuffer;
using ::kSetReceiveBuffer;
using ::kGrowSendBuffer;
using ::kGrowReceiveBuffer;

namespace platform {
// The shared errno rule: EACCES -50; EMFILE, EADDRNOTAVAIL, EISCONN -5; ECONNRESET -4;
// anything else -6.
int SocketErrorFromErrno(int err);

// The host-name resolver: returns the first IPv4 address (network order) or 0. Tests
// replace it to make lookups slow or failing; nullptr restores getaddrinfo.
using HostResolver = uint32_t (*)(const char* host);
void SetHostResolver(HostResolver resolver);
uint32_t ResolveHostIPv4(const char* host);

// A name lookup that a caller waits for and another thread can abandon.
class IHostLookup {
 public:
  virtual ~IHostLookup() = default;
  // Starts the lookup and waits until it answers or Cancel is called; returns the
  // address known at that moment (0 when none). Called once.
  virtual uint32_t GetResult() = 0;
  // Wakes the waiting GetResult; the lookup itself finishes on its own later.
  virtual void Cancel() = 0;
};
// Makes the lookup a socket runs for a host name (the engine runs it on a kernel thread).
using HostLookupFactory = std::shared_ptr<IHostLookup> (*)(const std::string& host);

// The plain lookup: its own thread, which keeps the object alive until it has stored
// its result.
class CHostLookup : public IHostLookup, public std::enable_shared_from_this<CHostLookup> {
 public:
  explicit CHostLookup(std::string host) : m_host(std::move(host)) {}
  uint32_t GetResult() override;
  void Cancel() override;

 private:
  void Run();
  std::string m_host;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  uint32_t m_result = 0;
  bool m_done = false;
  bool m_cancelled = false;
};
}  // namespace platform

class CPosixSocket {
 public:
  CPosixSocket();
  ~CPosixSocket();
  CPosixSocket(const CPosixSocket&) = delete;
  CPosixSocket& operator=(const CPosixSocket&) = delete;

  // Stores the poll time-out (ms / 1000 seconds and the rest in microseconds); 0.
  int SetTimeout(int ms);
  // Stores the flag and switches the descriptor (FIONBIO); 0 or the mapped error.
  int SetBlocking(bool blocking);
  // Read polls: 19 with *available = bytes waiting, -16 on time-out, -4 when the peer
  // closed, -11 without a descriptor, -6 when cancelled. Poll waits 0 when immediately,
  // without limit when blocking, else for the stored time-out; PollTime for ms.
  int Poll(int* available, bool immediately);
  int PollTime(int* available, int ms);
  // Waits until writable: 0, -23 on time-out (whole seconds of the time-out only), -11,
  // -6 when cancelled, or the mapped error. *count = number of ready descriptors.
  int PollWrite(int* count);
  // Receives up to len bytes; *got = bytes read. UDP reports the sender's address
  // (network order) and port (host order) through the optional pointers.
  int ReadData(void* buffer, int len, int* got, uint32_t* fromAddress, uint32_t* fromPort);
  // Sends; *sent = bytes taken (a partial TCP send is success). A failing UDP send
  // reports its error (-16 when the send buffer is full).
  int WriteData(const void* data, int len, int* sent);
  // UDP only (-2 otherwise): joins the parts into one datagram and sends it.
  int ComposeFrame(const uint8_t* const* parts, const int* sizes, int count);
  // Creates the socket for the type and connects to address (network order):port. A TCP
  // connect waits at most the stored time-out when one is set (else until connected or
  // refused). UDP sockets get a local port: localPort when non-zero, else an ephemeral one.
  int ConnectU32(uint32_t address, int port, int type, uint16_t localPort);
  // Resolves host (UTF-8) and connects: -13 for null, -6 when the name has no address
  // or the lookup was cancelled, -4 when the connection was made and the peer reset it
  // before the connect's wait ended, -1 when the connection fails.
  int Connect(const char* host, int port, int type, uint16_t localPort);
  // A TCP socket listening on the dotted address and port; backlog -1 means 150.
  int Listen(const char* address, int port, int backlog);
  // Accepts one connection: *fd and *peer receive it. -16 when nothing is pending on a
  // non-blocking socket. The caller wraps the descriptor with Adopt.
  int AcceptDescriptor(int* fd, sockaddr_in* peer);
  // Takes over an accepted descriptor: blocking, connected, TCP, time-out 0.
  void Adopt(int fd, const sockaddr_in& peer);
  int Close();
  // 1 for UDP; 0 when not connected; a connected socket whose descriptor reports an
  // error or hang-up is closed and gives 0.
  int IsConnected();
  // Address text, port and type; see the class comment in the source. 1 or 0.
  int GetSocketInfo(std::string* address, int* port, int* type);
  int BufferSizeControl(int op, int value);
  int JoinMulticastGroup(uint32_t, uint32_t) { return 0; }
  int LeaveMulticastGroup(uint32_t, uint32_t) { return 0; }
  // First IPv4 address of host (network order), 0 when none or cancelled. A dotted
  // IPv4 address is taken as it is, without a lookup.
  uint32_t GetIPByHost(const char* host);
  // First IPv4 address of host as dotted text; empty when the lookup fails.
  static std::string GetStrIPByHost(const char* host);
  static std::string GetMachineName();
  // Sets the cancelled flag, wakes a lookup and any waiter, closes the socket; 0.
  int CancelAction();

  int Descriptor() const;
  // Who runs GetIPByHost's lookups (default: CHostLookup). Set before the first lookup.
  void SetLookupFactory(platform::HostLookupFactory factory);

 private:
  using Lock = std::unique_lock<std::mutex>;
  int PollLocked(Lock& lock, int* available, int timeoutMs);
  int CloseLocked();
  int GetSocketInfoLocked(std::string* address, int* port, int* type);
  uint16_t LocalPortLocked() const;
  void StorePeerLocked(uint32_t address, int port);
  // Waiting without the mutex: BeginWait counts the waiter, EndWait closes what was
  // closed meanwhile once no waiter is left.
  void BeginWait() { ++m_waiters; }
  void EndWait();
  // Runs call without the mutex as a counted waiter; *err receives the call's errno.
  template <class F>
  auto Unlocked(Lock& lock, F call, int* err) {
    BeginWait();
    lock.unlock();
    auto result = call();
    *err = errno;
    lock.lock();
    EndWait();
    return result;
  }
  // poll() of fd for events together with the wake descriptor, without the mutex (EINTR
  // retried when there is no time limit). The poll result; *revents for fd.
  int PollUnlocked(Lock& lock, int fd, short events, int timeoutMs, short* revents, int* err);
  void WakeWaiters();
  void DrainWake();

  mutable std::mutex m_mutex;
  int m_fd = -1;
  int m_timeoutSec = 0;
  int m_timeoutUsec = 0;
  bool m_connected = false;
  bool m_cancelled = false;
  bool m_blocking = false;
  int m_type = kSocketTCP;
  sockaddr_in m_peer{};
  uint16_t m_rememberedPort = 0;
  std::shared_ptr<platform::IHostLookup> m_lookup;
  platform::HostLookupFactory m_lookupFactory = nullptr;
  int m_wakeFd = -1;
  int m_waiters = 0;
  std::vector<int> m_closeWhenIdle;
};

}  // namespace velmora
