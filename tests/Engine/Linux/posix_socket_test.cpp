// The socket layer against real loopback peers (Python, started per test).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Linux/PlatformResults.h"
#include "Engine/Linux/PosixSocket.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"

namespace velmora {
namespace {

using namespace platform;
using test::PeerProcess;

// Exercises the socket class over loopback: argument checks, TCP and UDP exchange, listening,
// buffer sizes, descriptors above 1024 and the connect time-out. In the echo tests a peer process
// prints its port; the test reads that line, connects, and compares what comes back. Addresses are
// held in network byte order and ports as ordinary integers. Several tests listen on port 0 and
// then ask the socket which port the system picked.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// Reads until len bytes arrived or the socket reports something other than data.
std::string ReadExactly(CPosixSocket& s, size_t len) {
  std::string out;
  char buf[4096];
  // A read may bring fewer bytes than are missing, or more, since it asks for a full buffer, so
  // the result can be longer than len. kNoDataYet is not an end: the loop asks again.
  while (out.size() < len) {
    int got = 0;
    int r = s.ReadData(buf, sizeof(buf), &got, nullptr, nullptr);
    if (r == kOK)
      out.append(buf, static_cast<size_t>(got));
    else if (r != kNoDataYet)
      break;
  }
  return out;
}

TEST(PosixSocket, ErrnoIsMappedByName) {
  const struct {
    int err;
    int result;
  } table[] = {{EACCES, kPermissionDenied}, {EMFILE, kNoResource},     {EADDRNOTAVAIL, kNoResource},
               {EISCONN, kNoResource},      {ECONNRESET, kEndOfData},   {EAGAIN, kSystemError},
               {EPIPE, kSystemError},       {ECONNREFUSED, kSystemError}};
  for (const auto& row : table) EXPECT_EQ(SocketErrorFromErrno(row.err), row.result) << row.err;
}

TEST(PosixSocket, WithoutDescriptor) {
  CPosixSocket s;
  char buf[4];
  int n = 0;
  // Arguments are checked before the descriptor: the same call with a valid buffer and length
  // reports kNoDescriptor.
  EXPECT_EQ(s.ReadData(nullptr, 4, &n, nullptr, nullptr), kInvalidArgument);
  EXPECT_EQ(s.ReadData(buf, 0, &n, nullptr, nullptr), kInvalidArgument);
  EXPECT_EQ(s.ReadData(buf, 4, &n, nullptr, nullptr), kNoDescriptor);
  EXPECT_EQ(s.WriteData(buf, 4, &n), kNoDescriptor);
  EXPECT_EQ(s.Poll(&n, true), kNoDescriptor);
  EXPECT_EQ(s.PollWrite(&n), kNoDescriptor);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s.IsConnected(), 0);
  EXPECT_EQ(s.Close(), kOK);
  EXPECT_EQ(s.Close(), kOK);
  const uint8_t* parts[1] = {reinterpret_cast<const uint8_t*>("x")};
  int sizes[1] = {1};
  EXPECT_EQ(s.ComposeFrame(parts, sizes, 1), kNotSupported);
  EXPECT_EQ(s.Listen("127.0.0.1", 65536, 5), kInvalidArgument);
  EXPECT_EQ(s.Listen("127.0.0.1", -1, 5), kInvalidArgument);
  EXPECT_EQ(s.Listen(nullptr, 80, 5), kInvalidArgument);
  EXPECT_EQ(s.Connect(nullptr, 80, kSocketTCP, 0), kInvalidArgument);
}

TEST(PosixSocket, TcpEchoAndPeerClose) {
  PeerProcess peer("socket_peer.py", {"tcp"});
  const int port = std::stoi(peer.ReadLine());
  CPosixSocket s;
  ASSERT_EQ(s.ConnectU32(kLoopback, port, kSocketTCP, 0), kOK);
  EXPECT_EQ(s.IsConnected(), 1);
  std::string address;
  int infoPort = 0, type = -1;
  EXPECT_EQ(s.GetSocketInfo(&address, &infoPort, &type), 1);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(infoPort, port);
  EXPECT_EQ(type, kSocketTCP);

  // Nothing waits yet: a non-blocking socket with time-out 0 answers at once.
  char buf[64];
  int got = -1;
  EXPECT_EQ(s.ReadData(buf, sizeof(buf), &got, nullptr, nullptr), kNoDataYet);
  EXPECT_EQ(got, 0);

  int sent = 0, count = 0;
  EXPECT_EQ(s.PollWrite(&count), kOK);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(s.WriteData("velmora", 7, &sent), kOK);
  EXPECT_EQ(sent, 7);
  // Until now reads answered at once; from here they wait up to 20 seconds for the echo.
  s.SetTimeout(20000);
  EXPECT_EQ(ReadExactly(s, 7), "velmora");

  // A large message comes back whole.
  std::string big(200000, 'x');
  // A repeating alphabet makes swapped or damaged pieces visible, which a run of equal bytes could
  // hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  size_t at = 0;
  std::string echoed;
  while (at < big.size()) {
    // Small pieces, drained in between, so that neither side's buffers can fill up.
    const int piece = static_cast<int>(std::min<size_t>(16384, big.size() - at));
    ASSERT_EQ(s.WriteData(big.data() + at, piece, &sent), kOK);
    // The position advances by what was sent, so a partial write is continued rather than skipped
    // over.
    at += static_cast<size_t>(sent);
    int waiting = 0;
    if (s.Poll(&waiting, true) == kDataReady) echoed += ReadExactly(s, static_cast<size_t>(waiting));
  }
  echoed += ReadExactly(s, big.size() - echoed.size());
  EXPECT_EQ(echoed, big);

  // The word tells the peer to close its end, which then shows up as kEndOfData with a length of
  // 0.
  ASSERT_EQ(s.WriteData("CLOSE", 5, &sent), kOK);
  EXPECT_EQ(s.ReadData(buf, sizeof(buf), &got, nullptr, nullptr), kEndOfData);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(s.Close(), kOK);
  EXPECT_EQ(s.Close(), kOK);
  EXPECT_EQ(s.IsConnected(), 0);
}

TEST(PosixSocket, ConnectByNameAndRefusal) {
  VELMORA_REQUIRE_LOCALHOST();
  PeerProcess peer("socket_peer.py", {"tcp"});
  const int port = std::stoi(peer.ReadLine());
  CPosixSocket s;
  ASSERT_EQ(s.Connect("localhost", port, kSocketTCP, 0), kOK);
  EXPECT_EQ(s.IsConnected(), 1);
  s.Close();

  // A port nobody listens on: the connection is refused.
  CPosixSocket probe;
  // Listening on port 0 finds a free port, and closing it again leaves a number on which nobody
  // answers.
  ASSERT_EQ(probe.Listen("127.0.0.1", 0, -1), kOK);
  int freePort = 0;
  ASSERT_EQ(probe.GetSocketInfo(nullptr, &freePort, nullptr), 1);
  probe.Close();
  CPosixSocket refused;
  EXPECT_EQ(refused.ConnectU32(kLoopback, freePort, kSocketTCP, 0), kSystemError);
  // The same refusal is kFailed through the call that takes a name, and kSystemError through the
  // one that takes an address.
  EXPECT_EQ(refused.Connect("127.0.0.1", freePort, kSocketTCP, 0), kFailed);
  EXPECT_EQ(refused.IsConnected(), 0);
}

TEST(PosixSocket, NamesOfThisMachine) {
  VELMORA_REQUIRE_LOCALHOST();
  // One byte more than gethostname may fill, so the zeroed array stays terminated even for a cut
  // name.
  char name[257] = {};
  ASSERT_EQ(gethostname(name, 256), 0);
  EXPECT_EQ(CPosixSocket::GetMachineName(), name);
  EXPECT_EQ(CPosixSocket::GetStrIPByHost("localhost"), "127.0.0.1");
  EXPECT_EQ(CPosixSocket::GetStrIPByHost("127.0.0.1"), "127.0.0.1");
  CPosixSocket s;
  EXPECT_EQ(s.GetIPByHost("localhost"), kLoopback);
}

TEST(PosixSocket, ListenAndAccept) {
  CPosixSocket listener;
  ASSERT_EQ(listener.Listen("127.0.0.1", 0, -1), kOK);
  int port = 0;
  ASSERT_EQ(listener.GetSocketInfo(nullptr, &port, nullptr), 1);
  ASSERT_GT(port, 0);
  PeerProcess peer("socket_peer.py", {"connect", std::to_string(port)});
  int fd = -1;
  sockaddr_in from{};
  ASSERT_EQ(listener.AcceptDescriptor(&fd, &from), kOK);
  CPosixSocket client;
  // Adopt gives the plain descriptor to a socket object, along with the peer address that
  // GetSocketInfo reports afterwards.
  client.Adopt(fd, from);
  EXPECT_EQ(client.IsConnected(), 1);
  std::string address;
  int clientPort = 0;
  EXPECT_EQ(client.GetSocketInfo(&address, &clientPort, nullptr), 1);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(clientPort, ntohs(from.sin_port));
  EXPECT_EQ(ReadExactly(client, 5), "hello");
  int sent = 0;
  ASSERT_EQ(client.WriteData("world", 5, &sent), kOK);
  EXPECT_EQ(peer.ReadLine(), "world");
  EXPECT_EQ(peer.Wait(), 0);

  // Nothing pending on a non-blocking listener.
  ASSERT_EQ(listener.SetBlocking(false), kOK);
  EXPECT_EQ(listener.AcceptDescriptor(&fd, &from), kNoDataYet);
}

TEST(PosixSocket, BufferSizes) {
  CPosixSocket s;
  EXPECT_EQ(s.BufferSizeControl(kGetSendBuffer, 0), -1);  // no descriptor
  ASSERT_EQ(s.Listen("127.0.0.1", 0, 5), kOK);
  const int send = s.BufferSizeControl(kGetSendBuffer, 0);
  ASSERT_GT(send, 1000);
  // Growing to a smaller size changes nothing and answers -1, as the next line confirms.
  EXPECT_EQ(s.BufferSizeControl(kGrowSendBuffer, 1000), -1);
  EXPECT_EQ(s.BufferSizeControl(kGetSendBuffer, 0), send);
  EXPECT_EQ(s.BufferSizeControl(kSetReceiveBuffer, 65536), 65536);
  const int receive = s.BufferSizeControl(kGetReceiveBuffer, 0);
  // Linux doubles the requested size for its own bookkeeping, so the value read back may be above
  // 65536.
  EXPECT_GE(receive, 65536);
  EXPECT_EQ(s.BufferSizeControl(kGrowReceiveBuffer, receive * 2), receive * 2);
  EXPECT_EQ(s.BufferSizeControl(6, 0), -1);
}

TEST(PosixSocket, UdpEchoWithEphemeralPort) {
  PeerProcess peer("socket_peer.py", {"udp"});
  const int port = std::stoi(peer.ReadLine());
  CPosixSocket s;
  ASSERT_EQ(s.ConnectU32(kLoopback, port, kSocketUDP, 0), kOK);
  EXPECT_EQ(s.IsConnected(), 1);
  // The socket was bound to a port of the system's choice before anything was sent.
  sockaddr_in local{};
  socklen_t len = sizeof(local);
  ASSERT_EQ(getsockname(s.Descriptor(), reinterpret_cast<sockaddr*>(&local), &len), 0);
  EXPECT_NE(local.sin_port, 0);

  char buf[64];
  int got = -1;
  EXPECT_EQ(s.ReadData(buf, sizeof(buf), &got, nullptr, nullptr), kNoDataYet);

  // The two parts, 2 and 3 bytes long, must leave as one datagram: the poll sees 5 bytes and the
  // echo is abcde.
  const uint8_t* parts[2] = {reinterpret_cast<const uint8_t*>("ab"),
                             reinterpret_cast<const uint8_t*>("cde")};
  int sizes[2] = {2, 3};
  ASSERT_EQ(s.ComposeFrame(parts, sizes, 2), kOK);
  int waiting = 0;
  ASSERT_EQ(s.PollTime(&waiting, 20000), kDataReady);
  EXPECT_EQ(waiting, 5);
  uint32_t fromAddress = 0, fromPort = 0;
  ASSERT_EQ(s.ReadData(buf, sizeof(buf), &got, &fromAddress, &fromPort), kOK);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "abcde");
  EXPECT_EQ(fromAddress, kLoopback);
  EXPECT_EQ(fromPort, static_cast<uint32_t>(port));

  // A datagram too large to send is reported, not passed off as sent.
  std::vector<char> huge(70000, 'h');
  int sent = -1;
  // UDP over IPv4 carries at most 65507 bytes of payload, so 70000 cannot go out in one datagram.
  EXPECT_EQ(s.WriteData(huge.data(), static_cast<int>(huge.size()), &sent), kSystemError);
  // The count is written on failure too: it started at -1 and must now be 0.
  EXPECT_EQ(sent, 0);

  ASSERT_EQ(s.WriteData("QUIT", 4, &sent), kOK);
  EXPECT_EQ(peer.Wait(), 0);
}

TEST(PosixSocket, UdpBoundToGivenPort) {
  CPosixSocket probe;
  // With address 0 and port 0 no peer is named; the call binds a free local port, which is then
  // released for s to ask for by number.
  ASSERT_EQ(probe.ConnectU32(0, 0, kSocketUDP, 0), kOK);
  sockaddr_in local{};
  socklen_t len = sizeof(local);
  ASSERT_EQ(getsockname(probe.Descriptor(), reinterpret_cast<sockaddr*>(&local), &len), 0);
  const uint16_t port = ntohs(local.sin_port);
  probe.Close();

  CPosixSocket s;
  ASSERT_EQ(s.ConnectU32(0, 0, kSocketUDP, port), kOK);
  std::string address;
  int infoPort = 0;
  EXPECT_EQ(s.GetSocketInfo(&address, &infoPort, nullptr), 1);
  EXPECT_EQ(address, "0.0.0.0");
  EXPECT_EQ(infoPort, port);
}

// poll() has no descriptor limit: a socket numbered above 1024 works like any other.
TEST(PosixSocket, DescriptorAbove1024) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Only the soft limit is raised, which needs no privilege up to the hard limit; 1200 leaves room
  // above the fillers for what the test opens next.
  if (limit.rlim_cur < 1200) {
    if (limit.rlim_max < 1200) GTEST_SKIP() << "descriptor limit below 1200";
    rlimit raised = limit;
    raised.rlim_cur = 1200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  }
  std::vector<int> fillers;
  for (;;) {
    // open returns the lowest free number, so filling up to 1100 pushes later descriptors above
    // 1024. O_CLOEXEC keeps the fillers out of the peer process.
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fillers.push_back(fd);
    if (fd >= 1100) break;
  }
  PeerProcess peer("socket_peer.py", {"tcp"});
  const int port = std::stoi(peer.ReadLine());
  {
    // The inner block closes the high descriptor before the fillers go and the old limit returns.
    CPosixSocket s;
    ASSERT_EQ(s.ConnectU32(kLoopback, port, kSocketTCP, 0), kOK);
    EXPECT_GT(s.Descriptor(), 1024);
    int sent = 0;
    ASSERT_EQ(s.WriteData("high", 4, &sent), kOK);
    s.SetTimeout(20000);
    EXPECT_EQ(ReadExactly(s, 4), "high");
  }
  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// A listener whose queue is full lets new connects hang: the stored time-out ends them.
TEST(PosixSocket, ConnectWaitsAtMostTheTimeOut) {
  CPosixSocket listener;
  // A backlog of 0 leaves room for very few pending connections, and this test never accepts one,
  // so the queue soon fills.
  ASSERT_EQ(listener.Listen("127.0.0.1", 0, 0), kOK);
  int port = 0;
  ASSERT_EQ(listener.GetSocketInfo(nullptr, &port, nullptr), 1);
  std::vector<std::unique_ptr<CPosixSocket>> queued;
  bool stalled = false;
  // How many connects fit before one stalls depends on the kernel, so up to eight are tried and
  // the first failure ends the loop.
  for (int i = 0; i < 8 && !stalled; ++i) {
    auto s = std::make_unique<CPosixSocket>();
    s->SetTimeout(200);
    const auto start = std::chrono::steady_clock::now();
    const int r = s->ConnectU32(kLoopback, port, kSocketTCP, 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (r != kOK) {
      stalled = true;
      EXPECT_EQ(r, kSystemError);
      // Bounds around the 200 ms time-out: 150 allows for a slightly early wake-up, and 2 seconds
      // catches a wait that ignores the stored value.
      EXPECT_GE(waited, std::chrono::milliseconds(150));
      EXPECT_LT(waited, std::chrono::seconds(2));
      EXPECT_EQ(s->IsConnected(), 0);
    }
    queued.push_back(std::move(s));
  }
  EXPECT_TRUE(stalled) << "the listener's queue never filled";
}

}  // namespace
}  // namespace velmora
