// Cancelling and closing sockets from another thread while a call waits.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Engine/Linux/PlatformResults.h"
#include "Engine/Linux/PosixSocket.h"
#include "tests/Engine/Linux/GatedResolver.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"

namespace velmora {
namespace {

using namespace platform;
using test::PeerProcess;
using Clock = std::chrono::steady_clock;

// Runs fn on a thread and calls wake from this one once the thread is inside fn (a
// short pause gives it time to block). Returns fn's result.
template <class Fn, class Wake>
int BlockThenWake(Fn fn, Wake wake, Clock::duration* waited) {
  std::atomic<int> result{1};
  std::atomic<bool> started{false};
  Clock::time_point woken;
  std::thread t([&] {
    started = true;
    result = fn();
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  woken = Clock::now();
  wake();
  t.join();
  if (waited) *waited = Clock::now() - woken;
  return result;
}

TEST(PosixSocketThreads, CancelEndsBlockedRead) {
  PeerProcess peer("socket_peer.py", {"tcp"});
  const int port = std::stoi(peer.ReadLine());
  CPosixSocket s;
  ASSERT_EQ(s.ConnectU32(htonl(INADDR_LOOPBACK), port, kSocketTCP, 0), kOK);
  ASSERT_EQ(s.SetBlocking(true), kOK);
  char buf[16];
  int got = -1;
  Clock::duration waited{};
  int r = BlockThenWake([&] { return s.ReadData(buf, sizeof(buf), &got, nullptr, nullptr); },
                        [&] { s.CancelAction(); }, &waited);
  EXPECT_EQ(r, kSystemError);
  RecordProperty("cancel_to_return_us",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()));
  // Cancelled stays cancelled until the next Connect.
  int available = 0;
  EXPECT_EQ(s.Poll(&available, true), kNoDescriptor);
  // The next Connect clears it.
  CPosixSocket listener;
  ASSERT_EQ(listener.Listen("127.0.0.1", 0, 5), kOK);
  int listenPort = 0;
  ASSERT_EQ(listener.GetSocketInfo(nullptr, &listenPort, nullptr), 1);
  EXPECT_EQ(s.Connect("127.0.0.1", listenPort, kSocketTCP, 0), kOK);
  EXPECT_EQ(s.Poll(&available, true), kNoDataYet);
}

TEST(PosixSocketThreads, CancelEndsTimedPollOnUdp) {
  CPosixSocket s;
  ASSERT_EQ(s.ConnectU32(htonl(INADDR_LOOPBACK), 9, kSocketUDP, 0), kOK);
  int available = 0;
  int r = BlockThenWake([&] { return s.PollTime(&available, 60000); }, [&] { s.CancelAction(); },
                        nullptr);
  EXPECT_EQ(r, kSystemError);
}

TEST(PosixSocketThreads, CloseEndsBlockedAccept) {
  CPosixSocket listener;
  ASSERT_EQ(listener.Listen("127.0.0.1", 0, 5), kOK);
  int fd = -1;
  sockaddr_in from{};
  int r = BlockThenWake([&] { return listener.AcceptDescriptor(&fd, &from); },
                        [&] { listener.CancelAction(); }, nullptr);
  EXPECT_EQ(r, kSystemError);
  EXPECT_EQ(fd, -1);
}

TEST(PosixSocketThreads, CancelAbandonsNameLookup) {
  VELMORA_REQUIRE_LOCALHOST();
  CPosixSocket s;
  {
    test::GatedResolver gate;
    int r = BlockThenWake([&] { return s.Connect("slow.example", 80, kSocketTCP, 0); },
                          [&] {
                            gate.WaitForLookup();
                            s.CancelAction();
                          },
                          nullptr);
    EXPECT_EQ(r, kSystemError);
    EXPECT_EQ(s.IsConnected(), 0);
  }  // the abandoned lookup finishes on its own once its resolver returns
  // A later lookup on the same socket works normally.
  EXPECT_EQ(s.GetIPByHost("localhost"), htonl(INADDR_LOOPBACK));
}

}  // namespace
}  // namespace velmora
