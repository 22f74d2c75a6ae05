/*
 * Implements an IPv4 TCP or UDP endpoint on one descriptor, and name lookups that a waiting caller
 * can abandon. Calls on the object work under its mutex, but long waits drop it and afterwards
 * check whether the socket was cancelled or its descriptor changed. Closing detaches the
 * descriptor from the object at once and releases its number only when no waiter is left, so that
 * a waiter does not end up on a number the system has reused. Cancelling sets a flag that Connect
 * clears, and an eventfd polled beside the socket ends the polls.
 */
#include "Engine/Linux/PosixSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

#include "Engine/Linux/PlatformResults.h"

namespace velmora {

namespace platform {

int SocketErrorFromErrno(int err) {
  switch (err) {
    case EACCES:
      return kPermissionDenied;
    case EMFILE:
    case EADDRNOTAVAIL:
    case EISCONN:
      return kNoResource;
    case ECONNRESET:
      return kEndOfData;
    // Also takes 0, which SO_ERROR yields when no error is pending, and ECONNREFUSED.
    default:
      return kSystemError;
  }
}

namespace {
std::atomic<HostResolver> g_resolver{nullptr};

uint32_t GetAddrInfoIPv4(const char* host) {
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, nullptr, &list) != 0 || !list) return 0;
  uint32_t address = 0;
  // The first IPv4 entry wins and other families are skipped; a host with no IPv4 entry gives 0,
  // the same as a failed lookup. The address stays in network order.
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr) {
      sockaddr_in sin;
      std::memcpy(&sin, a->ai_addr, sizeof(sin));
      address = sin.sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(list);
  return address;
}
}  // namespace

void SetHostResolver(HostResolver resolver) { g_resolver.store(resolver); }

uint32_t ResolveHostIPv4(const char* host) {
  // Loaded once, so a concurrent SetHostResolver cannot make the pointer null between the test and
  // the call.
  HostResolver r = g_resolver.load();
  return r ? r(host) : GetAddrInfoIPv4(host);
}

uint32_t CHostLookup::GetResult() {
  // The worker holds its own reference, so a caller that gives up leaves it a live object.
  std::shared_ptr<CHostLookup> self = shared_from_this();
  try {
    std::thread([self] {
      pthread_setname_np(pthread_self(), "GetIPByHost");
      self->Run();
    }).detach();
  } catch (const std::system_error&) {
    return 0;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition is tested under the mutex before sleeping, so a Run or Cancel that came first is
  // not missed.
  m_wake.wait(lock, [this] { return m_done || m_cancelled; });
  return m_result;
}

void CHostLookup::Run() {
  // Resolving happens before the lock is taken; otherwise Cancel would have to wait for the
  // resolver.
  uint32_t address = ResolveHostIPv4(m_host.c_str());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_result = address;
  m_done = true;
  m_wake.notify_all();
}

// Frees only the waiting caller. The detached worker goes on resolving and stores its address
// later.
void CHostLookup::Cancel() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cancelled = true;
  m_wake.notify_all();
}

}  // namespace platform

using namespace platform;

namespace {
int SetNonBlocking(int fd, bool on) {
  int value = on ? 1 : 0;
  return ioctl(fd, FIONBIO, &value);
}

std::string DottedAddress(uint32_t networkOrder) {
  const uint32_t a = ntohl(networkOrder);
  return std::to_string((a >> 24) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}
}  // namespace

// Non-blocking, so that draining with no wake pending returns at once. If eventfd fails, the polls
// watch the socket alone.
CPosixSocket::CPosixSocket() { m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CPosixSocket::~CPosixSocket() {
  Lock lock(m_mutex);
  // CloseLocked may park the descriptor in m_closeWhenIdle instead of closing it, so that list is
  // emptied afterwards.
  CloseLocked();
  for (int fd : m_closeWhenIdle) ::close(fd);
  m_closeWhenIdle.clear();
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void CPosixSocket::SetLookupFactory(HostLookupFactory factory) {
  Lock lock(m_mutex);
  m_lookupFactory = factory;
}

int CPosixSocket::Descriptor() const {
  Lock lock(m_mutex);
  return m_fd;
}

// The eventfd stays readable until it is drained, so one write reaches every thread polling it,
// not just one.
void CPosixSocket::WakeWaiters() {
  if (m_wakeFd < 0) return;
  uint64_t one = 1;
  ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
  (void)n;
}

// One read resets the counter however many wakes came: after three wakes it returns 3 and leaves
// 0.
void CPosixSocket::DrainWake() {
  if (m_wakeFd < 0) return;
  uint64_t value;
  ssize_t n = ::read(m_wakeFd, &value, sizeof(value));
  (void)n;
}

// Runs as a waiter leaves. With two waiters the first takes the count from 2 to 1 and returns; the
// last closes the parked descriptors.
void CPosixSocket::EndWait() {
  if (--m_waiters > 0) return;
  for (int fd : m_closeWhenIdle) ::close(fd);
  m_closeWhenIdle.clear();
  // A wake meant for the waiters that have now left must not cut short the next wait;
  // a cancelled socket keeps it, since it refuses to wait anyway.
  if (!m_cancelled) DrainWake();
}

// Waits for the socket or a wake. Only the socket's events are reported, so a wake alone returns a
// positive count with *revents 0, and callers must recheck m_cancelled and m_fd.
int CPosixSocket::PollUnlocked(Lock& lock, int fd, short events, int timeoutMs, short* revents, int* err) {
  pollfd fds[2] = {{fd, events, 0}, {m_wakeFd, POLLIN, 0}};
  const nfds_t count = m_wakeFd >= 0 ? 2 : 1;
  const int ready = Unlocked(
      lock,
      [&] {
        int r;
        // An interrupted poll is repeated only when it has no time limit; repeating a timed one
        // would start its full time again.
        do {
          r = ::poll(fds, count, timeoutMs);
        } while (r < 0 && errno == EINTR && timeoutMs < 0);
        return r;
      },
      err);
  *revents = fds[0].revents;
  return ready;
}

int CPosixSocket::SetTimeout(int ms) {
  Lock lock(m_mutex);
  // Split into seconds and microseconds: 2500 ms becomes 2 and 500000.
  m_timeoutSec = ms / 1000;
  m_timeoutUsec = (ms % 1000) * 1000;
  return kOK;
}

int CPosixSocket::SetBlocking(bool blocking) {
  Lock lock(m_mutex);
  // Stored even without a descriptor, because the flag also selects the time-outs of the polls.
  m_blocking = blocking;
  if (m_fd >= 0 && SetNonBlocking(m_fd, !blocking) != 0) return SocketErrorFromErrno(errno);
  return kOK;
}

int CPosixSocket::Poll(int* available, bool immediately) {
  Lock lock(m_mutex);
  int timeout;
  if (immediately)
    timeout = 0;
  else if (m_blocking)
    timeout = -1;
  else
    timeout = m_timeoutSec * 1000 + m_timeoutUsec / 1000;
  return PollLocked(lock, available, timeout);
}

int CPosixSocket::PollTime(int* available, int ms) {
  Lock lock(m_mutex);
  return PollLocked(lock, available, ms < 0 ? -1 : ms);
}

// Expects the mutex held and returns with it held, though it is released during the wait.
// *available is written on every path, as 0 unless bytes are waiting.
int CPosixSocket::PollLocked(Lock& lock, int* available, int timeoutMs) {
  int count = 0;
  int result;
  if (m_fd < 0) {
    result = kNoDescriptor;
  } else if (m_cancelled) {
    result = kSystemError;
  } else {
    const int fd = m_fd;
    short revents = 0;
    int pollErr = 0;
    const int ready = PollUnlocked(lock, fd, POLLIN, timeoutMs, &revents, &pollErr);
    // The mutex was free during the wait, so the descriptor may have been closed or replaced; this
    // is checked before fd is used again.
    if (m_cancelled || m_fd != fd) {
      result = kSystemError;  // cancelled or closed while waiting
    } else if (ready < 0) {
      result = SocketErrorFromErrno(pollErr);
    } else if (revents & (POLLERR | POLLNVAL)) {
      // poll tells only that there is an error; SO_ERROR tells which one, and reading it clears
      // it.
      int err = 0;
      socklen_t len = sizeof(err);
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      result = SocketErrorFromErrno(err);
    } else if (!(revents & (POLLIN | POLLHUP))) {
      result = kNoDataYet;
    } else if (ioctl(fd, FIONREAD, &count) != 0) {
      count = 0;
      result = SocketErrorFromErrno(errno);
    } else {
      // A stream that is readable with 0 bytes waiting has been ended by the peer.
      result = count == 0 ? kEndOfData : kDataReady;
    }
  }
  if (available) *available = count;
  return result;
}

int CPosixSocket::PollWrite(int* count) {
  Lock lock(m_mutex);
  if (m_fd < 0) {
    if (count) *count = 0;
    return kNoDescriptor;
  }
  if (m_cancelled) {
    if (count) *count = 0;
    return kSystemError;
  }
  const int fd = m_fd;
  const int timeout = m_blocking ? -1 : m_timeoutSec * 1000;
  short revents = 0;
  int pollErr = 0;
  const int ready = PollUnlocked(lock, fd, POLLOUT, timeout, &revents, &pollErr);
  if (m_cancelled || m_fd != fd) {
    if (count) *count = 0;
    return kSystemError;
  }
  if (ready < 0) {
    if (count) *count = 0;
    return SocketErrorFromErrno(pollErr);
  }
  // An error or hang-up counts as writable, so the caller's next send returns at once and reports
  // it. A time-out leaves revents 0.
  const bool writable = (revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
  if (count) *count = writable ? 1 : 0;
  return writable ? kOK : kWriteTimeout;
}

int CPosixSocket::ReadData(void* buffer, int len, int* got, uint32_t* fromAddress,
                           uint32_t* fromPort) {
  Lock lock(m_mutex);
  if (!buffer || len <= 0) return kInvalidArgument;
  if (m_fd < 0) return kNoDescriptor;
  if (m_cancelled) return kSystemError;
  const bool udp = m_type == kSocketUDP;
  size_t want;
  // Streams and blocking sockets poll first to learn how much is waiting; a non-blocking UDP
  // socket goes straight to the receive.
  if (!udp || m_blocking) {
    int available = 0;
    const int timeout = m_blocking ? -1 : m_timeoutSec * 1000 + m_timeoutUsec / 1000;
    int r = PollLocked(lock, &available, timeout);
    if (r == kNoDataYet) {
      if (got) *got = 0;
      return kNoDataYet;
    }
    if (r < 0) return r;
    // With 100 bytes waiting and room for 1000, this asks for 100; r is kDataReady here, the one
    // non-negative poll result.
    want = static_cast<size_t>(available < len ? available : len);
  } else {
    want = static_cast<size_t>(len < 65536 ? len : 65536);
  }
  ssize_t n;
  int err = 0;
  if (!udp) {
    // The mutex is held again, so MSG_DONTWAIT is needed: if the bytes are gone by now, a blocking
    // receive would shut out every other call, CancelAction included.
    n = ::recv(m_fd, buffer, want, MSG_DONTWAIT);
    if (n < 0) err = errno;
  } else {
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    n = ::recvfrom(m_fd, buffer, want, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      n = 0;  // a failed datagram receive counts as nothing received
    } else {
      if (fromAddress) *fromAddress = from.sin_addr.s_addr;
      if (fromPort) *fromPort = ntohs(from.sin_port);
    }
  }
  if (got) *got = n > 0 ? static_cast<int>(n) : 0;
  if (n < 0) return SocketErrorFromErrno(err);
  if (n > 0) return kOK;
  // Zero bytes end a stream, while on a non-blocking UDP socket they mean that nothing has arrived
  // yet.
  return (!udp || m_blocking) ? kEndOfData : kNoDataYet;
}

int CPosixSocket::WriteData(const void* data, int len, int* sent) {
  Lock lock(m_mutex);
  if (!data || len <= 0) return kInvalidArgument;
  if (m_fd < 0) return kNoDescriptor;
  // Descriptor, type and peer are copied because another thread may change them while the send
  // runs unlocked.
  const int fd = m_fd;
  const bool udp = m_type == kSocketUDP;
  const sockaddr_in peer = m_peer;
  // A blocking send may wait for the peer; it runs without the mutex so that a cancel
  // (which shuts the descriptor down) can end it.
  int err = 0;
  const ssize_t n = Unlocked(
      lock,
      [&] {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process. A stream send may take fewer than len bytes and still give
        // kOK, so callers must look at *sent.
        return udp ? ::sendto(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&peer), sizeof(peer))
                   : ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
      },
      &err);
  // The descriptor is compared so that the port is not taken from a socket that replaced this one
  // during the send. GetSocketInfo can report the remembered port after a close.
  if (n >= 0 && m_rememberedPort == 0 && m_fd == fd) m_rememberedPort = LocalPortLocked();
  if (sent) *sent = n > 0 ? static_cast<int>(n) : 0;
  if (n >= 0) return kOK;
  if (udp && (err == EAGAIN || err == EWOULDBLOCK)) return kNoDataYet;
  return SocketErrorFromErrno(err);
}

int CPosixSocket::ComposeFrame(const uint8_t* const* parts, const int* sizes, int count) {
  {
    // The lock covers only the type check; WriteData takes it again for the send.
    Lock lock(m_mutex);
    if (m_type != kSocketUDP) return kNotSupported;
  }
  if (count < 0 || (count > 0 && (!parts || !sizes))) return kInvalidArgument;
  uint64_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (sizes[i] < 0 || (sizes[i] > 0 && !parts[i])) return kInvalidArgument;
    // Summed in 64 bits: two parts of 0x7FFFFFFF bytes give 0xFFFFFFFE, which the INT_MAX check
    // rejects, where an int would have overflowed.
    total += static_cast<uint64_t>(sizes[i]);
  }
  if (total > INT_MAX) return kInvalidArgument;
  // Each UDP send makes one datagram, so the parts are joined first; sent one by one they would
  // arrive as separate datagrams.
  std::unique_ptr<uint8_t[]> joint(new (std::nothrow) uint8_t[total ? total : 1]);
  if (!joint) return kFailed;
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (sizes[i] > 0) std::memcpy(joint.get() + at, parts[i], static_cast<size_t>(sizes[i]));
    at += static_cast<size_t>(sizes[i]);
  }
  int sent = 0;
  return WriteData(joint.get(), static_cast<int>(total), &sent);
}

// The address is expected in network order, the port in host order.
void CPosixSocket::StorePeerLocked(uint32_t address, int port) {
  m_peer = sockaddr_in{};
  m_peer.sin_family = AF_INET;
  m_peer.sin_port = htons(static_cast<uint16_t>(port));
  m_peer.sin_addr.s_addr = address;
}

// Asks the system, which knows the port it chose after a bind to port 0. Gives 0 without a
// descriptor or on failure.
uint16_t CPosixSocket::LocalPortLocked() const {
  if (m_fd < 0) return 0;
  sockaddr_in local{};
  socklen_t len = sizeof(local);
  if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  return ntohs(local.sin_port);
}

int CPosixSocket::ConnectU32(uint32_t address, int port, int type, uint16_t localPort) {
  Lock lock(m_mutex);
  // Only the peer changes here; descriptor, type and connection state stay as they are.
  if (type == kSocketAddressOnly) {
    StorePeerLocked(address, port);
    return kOK;
  }
  // An open UDP socket is kept, so a new peer is reached from the same local port. A stream needs
  // a fresh descriptor for each connection.
  if (m_fd >= 0 && type != kSocketUDP) CloseLocked();
  m_type = type;
  StorePeerLocked(address, port);
  if (type == kSocketUDP) {
    if (m_fd < 0) {
      m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
      if (m_fd >= 0) {
        SetNonBlocking(m_fd, true);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // Bind to the given port, or to port 0 so that the system picks a free one.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(localPort);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
          return kFailed;
        m_rememberedPort = localPort ? localPort : LocalPortLocked();
        unsigned char loop = 1;
        setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
        m_connected = true;
      }
    }
  } else {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  }
  if (m_fd < 0) return kSystemError;
  // With address 0 the socket is opened but not connected; a stream then keeps m_connected false.
  if (address == 0) return kOK;
  if (type == kSocketUDP) {
    m_connected = true;
    return kOK;
  }
  // connect blocks in the descriptor's current mode; the wait runs without the mutex,
  // ends early when the socket is cancelled or closed, and lasts at most the stored
  // time-out when one is set.
  const int fd = m_fd;
  const int connectWait = m_timeoutSec * 1000 + m_timeoutUsec / 1000;
  const sockaddr_in peer = m_peer;
  // The descriptor is made non-blocking so that connect returns at once and the wait can be a poll
  // that a cancel ends. The earlier mode is noted to be restored afterwards.
  const bool nonBlockingNow = (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
  SetNonBlocking(fd, true);
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
  int err = rc == 0 ? 0 : errno;
  if (rc != 0 && err == EINPROGRESS && !nonBlockingNow) {
    short revents = 0;
    int pollErr = 0;
    // A stored time-out of 0 means no limit, hence -1.
    const int ready = PollUnlocked(lock, fd, POLLOUT, connectWait > 0 ? connectWait : -1, &revents, &pollErr);
    if (m_cancelled || m_fd != fd) return kSystemError;
    if (ready == 0 || (ready < 0 && pollErr == EINTR)) {
      err = ETIMEDOUT;
    } else if (ready < 0) {
      err = pollErr;
    } else {
      // Writable means only that the attempt has ended; SO_ERROR holds its outcome, 0 for success
      // or, for example, ECONNREFUSED.
      socklen_t len = sizeof(err);
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
    rc = err == 0 ? 0 : -1;
  }
  if (!nonBlockingNow) SetNonBlocking(fd, false);
  if (rc != 0) return SocketErrorFromErrno(err);
  m_connected = true;
  return kOK;
}

int CPosixSocket::Connect(const char* host, int port, int type, uint16_t localPort) {
  {
    Lock lock(m_mutex);
    // This is where a cancelled socket becomes usable again. A leftover wake is drained only if
    // nobody is waiting, since a waiter may still need it.
    m_cancelled = false;
    if (m_waiters == 0) DrainWake();
  }
  if (!host) return kInvalidArgument;
  // The lookup runs without the mutex, so CancelAction can reach it.
  uint32_t address = GetIPByHost(host);
  if (address == 0 || address == 0xFFFFFFFFu) return kSystemError;
  int r = ConnectU32(address, port, type, localPort);
  Lock lock(m_mutex);
  // Made, and reset by the peer before the wait for it ended: the peer was reached.
  if (r == kEndOfData) return kEndOfData;
  // Other failures are merged into kFailed. m_connected is checked because another thread may have
  // closed the socket after ConnectU32 released the mutex.
  if (r != kOK || !m_connected) return kFailed;
  return kOK;
}

int CPosixSocket::Listen(const char* address, int port, int backlog) {
  if (!address || port < 0 || port > 65535) return kInvalidArgument;
  Lock lock(m_mutex);
  CloseLocked();
  m_type = kSocketTCP;
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (m_fd < 0) return SocketErrorFromErrno(errno);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  // Takes a dotted address only; names are not looked up here.
  local.sin_addr.s_addr = inet_addr(address);
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    return SocketErrorFromErrno(errno);
  if (::listen(m_fd, backlog == -1 ? 150 : backlog) != 0) return SocketErrorFromErrno(errno);
  return kOK;
}

int CPosixSocket::AcceptDescriptor(int* fd, sockaddr_in* peer) {
  Lock lock(m_mutex);
  if (m_fd < 0) return kNoDescriptor;
  if (m_cancelled) return kSystemError;
  const int listenFd = m_fd;
  sockaddr_in from{};
  socklen_t len = sizeof(from);
  int err = 0;
  // Waits without the mutex, so that a Close or CancelAction can get in and shut the listening
  // descriptor down, which ends the accept.
  const int accepted = Unlocked(
      lock, [&] { return ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC); }, &err);
  if (accepted < 0) {
    // A non-blocking listener with no connection pending ends here; that is no error.
    if (err == EAGAIN || err == EWOULDBLOCK) return kNoDataYet;
    return m_cancelled ? kSystemError : SocketErrorFromErrno(err);
  }
  // The new descriptor now belongs to the caller, who must adopt or close it.
  if (fd) *fd = accepted;
  if (peer) *peer = from;
  return kOK;
}

// Takes ownership of fd, closing any earlier descriptor. Flag and descriptor are both set to
// blocking and the time-out is cleared, so nothing carries over from previous use.
void CPosixSocket::Adopt(int fd, const sockaddr_in& peer) {
  Lock lock(m_mutex);
  CloseLocked();
  m_fd = fd;
  m_peer = peer;
  m_blocking = true;
  SetNonBlocking(fd, false);
  m_connected = true;
  m_type = kSocketTCP;
  m_timeoutSec = 0;
  m_timeoutUsec = 0;
}

int CPosixSocket::Close() {
  Lock lock(m_mutex);
  return CloseLocked();
}

// Expects the mutex held. Calling it without a descriptor is harmless and gives kOK.
int CPosixSocket::CloseLocked() {
  m_connected = false;
  if (m_fd < 0) return kOK;
  const int fd = m_fd;
  // Cleared first, so that waiters comparing m_fd with their copy see the close. The shutdown then
  // ends a send or accept in progress.
  m_fd = -1;
  ::shutdown(fd, SHUT_RDWR);
  // Closing now would let the system hand the same number to a new socket while a waiter still
  // uses it, so the last waiter to leave closes it.
  if (m_waiters > 0) {
    m_closeWhenIdle.push_back(fd);
    WakeWaiters();
    return kOK;
  }
  if (::close(fd) != 0) return SocketErrorFromErrno(errno);
  return kOK;
}

int CPosixSocket::IsConnected() {
  Lock lock(m_mutex);
  // UDP has no connection to lose, so the answer is 1 even without a descriptor.
  if (m_type == kSocketUDP) return 1;
  if (!m_connected) return 0;
  if (m_fd >= 0) {
    pollfd p = {m_fd, POLLIN, 0};
    // A zero time-out keeps this check from waiting while the mutex is held.
    const int n = ::poll(&p, 1, 0);
    if (n == 0) return 1;
    if (n > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      // Readable: bytes still to read (connected), or the peer's end of the stream.
      char c;
      // MSG_PEEK leaves the byte in place for ReadData.
      const ssize_t r = ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) return 1;
    }
  }
  // Asking has an effect: a connection found dead is closed, and later reads return kNoDescriptor.
  CloseLocked();
  return 0;
}

int CPosixSocket::GetSocketInfo(std::string* address, int* port, int* type) {
  Lock lock(m_mutex);
  return GetSocketInfoLocked(address, port, type);
}

// Returns 1 or 0, not a result code. A peer with a non-zero port is reported first, otherwise the
// local end of the socket.
int CPosixSocket::GetSocketInfoLocked(std::string* address, int* port, int* type) {
  if (address) *address = "0.0.0.0";
  if (type) *type = m_type;
  if (!address && !port) return 1;
  uint32_t addr;
  uint16_t p;
  if (m_peer.sin_port != 0) {
    addr = m_peer.sin_addr.s_addr;
    p = ntohs(m_peer.sin_port);
  } else {
    sockaddr_in local{};
    socklen_t len = sizeof(local);
    if (m_fd < 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
      // After a close the remembered port can still answer a caller who asks for the port alone;
      // no address is kept.
      if (!address && m_rememberedPort != 0) {
        *port = m_rememberedPort;
        return 1;
      }
      return 0;
    }
    addr = local.sin_addr.s_addr;
    p = ntohs(local.sin_port);
  }
  if (address) *address = DottedAddress(addr);
  if (port) *port = p;
  return 1;
}

int CPosixSocket::BufferSizeControl(int op, int value) {
  Lock lock(m_mutex);
  if (m_fd < 0) return -1;
  const bool send = op == kGetSendBuffer || op == kSetSendBuffer || op == kGrowSendBuffer;
  const int name = send ? SO_SNDBUF : SO_RCVBUF;
  int current = 0;
  socklen_t len = sizeof(current);
  switch (op) {
    case kGetSendBuffer:
    case kGetReceiveBuffer:
      if (getsockopt(m_fd, SOL_SOCKET, name, &current, &len) != 0) return -1;
      return current;
    case kSetSendBuffer:
    case kSetReceiveBuffer:
      // Returns the requested value. Linux doubles what it is given, so reading the size back can
      // show a different number.
      if (setsockopt(m_fd, SOL_SOCKET, name, &value, sizeof(value)) != 0) return -1;
      return value;
    case kGrowSendBuffer:
    case kGrowReceiveBuffer:
      // Growing never shrinks: with 200000 in place, a request for 100000 returns -1 and changes
      // nothing.
      if (getsockopt(m_fd, SOL_SOCKET, name, &current, &len) != 0 || current >= value) return -1;
      if (setsockopt(m_fd, SOL_SOCKET, name, &value, sizeof(value)) != 0) return -1;
      return value;
    default:
      return -1;
  }
}

uint32_t CPosixSocket::GetIPByHost(const char* host) {
  if (!host) return 0;
  in_addr literal{};
  if (inet_pton(AF_INET, host, &literal) == 1) return literal.s_addr;  // dotted address: no lookup
  std::shared_ptr<IHostLookup> lookup;
  {
    Lock lock(m_mutex);
    if (m_lookupFactory) lookup = m_lookupFactory(host);
  }
  if (!lookup) lookup = std::make_shared<CHostLookup>(host);
  bool stored = false;
  {
    Lock lock(m_mutex);
    // The slot lets CancelAction find the running lookup. It holds one, and `stored` makes sure
    // that only the call that filled it empties it.
    if (!m_lookup) {
      m_lookup = lookup;
      stored = true;
    }
  }
  uint32_t address = lookup->GetResult();
  if (stored) {
    Lock lock(m_mutex);
    m_lookup.reset();
  }
  return address;
}

std::string CPosixSocket::GetStrIPByHost(const char* host) {
  if (!host) return std::string();
  uint32_t address = ResolveHostIPv4(host);
  if (address == 0) return std::string();
  return DottedAddress(address);
}

std::string CPosixSocket::GetMachineName() {
  // gethostname may cut a long name without ending it; the spare last byte stays 0 and ends the
  // string.
  char name[257] = {};
  if (gethostname(name, 256) != 0) return std::string();
  name[256] = 0;
  return name;
}

// Flag, lookup, waiters and descriptor are handled under one lock, so a woken call finds the
// socket cancelled once it has the mutex back. The descriptor is gone afterwards, and Connect has
// to open a new one.
int CPosixSocket::CancelAction() {
  Lock lock(m_mutex);
  m_cancelled = true;
  if (m_lookup) m_lookup->Cancel();
  WakeWaiters();
  CloseLocked();
  return kOK;
}

}  // namespace velmora
