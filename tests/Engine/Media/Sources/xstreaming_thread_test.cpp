// The xttp client stepped by one thread (as the streaming manager's worker does) while
// another changes the pause request, seeks by the server and asks for times, seek
// capability and comments: nothing races (this file also runs under ThreadSanitizer), and
// the control requests on the wire still alternate, Paused and Playing never twice in a
// row.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "tests/Engine/Media/Sources/XttpFixture.h"

namespace velmora::test {
namespace {

// This process's connected socket whose peer is 127.0.0.1:port (the client's connection
// to a server of this test); -1 when there is none.
int PeerSocket(int port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
        peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && ntohs(peer.sin_port) == port)
      return fd;
  }
  return -1;
}

TEST_F(XttpTest, StepsAndSettersFromTwoThreads) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 400 --seed 31 --no-extras");
  XttpServer server(dir, file.path, {"--live", "--seeking", "--hold-open", "--rate", "400000"});
  ASSERT_EQ(Open(server.Url()), 0);
  ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
  std::atomic<bool> stop{false};
  std::atomic<int> steps{0};
  std::atomic<bool> ended{false};  // the stream ended under the worker
  std::thread worker([&] {
    while (!stop) {
      const int r = client->Process(steps % 7 == 3 ? eStreamingSeekStep : eStreamingDataStep);
      ++steps;
      Drain();
      if (r == kStreamingIdle || r == kStreamingNothingDone) client->SocketEmptyWait(2);
      if (r < 0 || r == kStreamingEnd) break;
    }
    ended = true;
  });
  // The setters run for 400 ms and while the worker has not stepped ten times (a busy
  // machine may run it late).
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangBoundMs);
  for (int i = 0; (std::chrono::steady_clock::now() < end || steps <= 10) && std::chrono::steady_clock::now() < limit;
       ++i) {
    client->SetPlayState(i % 2 ? ePlayStateNetworkResume : ePlayStateNetworkPause);
    if (i % 5 == 0) client->SetTimePosition(int64_t(i) * 10000000, i % 2);
    client->GetTimeDuration();
    client->GetTimeSeekCapability();
    client->GetTimePosition();
    client->GetComments();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  client->SetPlayState(ePlayStateNetworkResume);
  // The worker sends the last state asked for at a step of its own, however late: a data
  // step begun after the ask has (of any three steps in a row, one is a data step begun
  // after it). From then on the client has nothing more to send.
  const int asked = steps;
  EXPECT_TRUE(WaitFor([&] { return steps >= asked + 3 || ended; })) << "the worker did not step";
  EXPECT_FALSE(ended) << "the stream ended early";
  // Its sending side ended, the client's requests are all there is: once the server has
  // read them to that end it ends the connection, and the worker sees the stream end.
  // (Waiting for the log to end in a play request would take an earlier one, followed by
  // a pause the server had not read yet, for the last.)
  const int fd = PeerSocket(server.port());
  EXPECT_GE(fd, 0) << "no connection to the server";
  EXPECT_TRUE(fd >= 0 && shutdown(fd, SHUT_WR) == 0 && WaitFor([&] { return ended.load(); }))
      << "the server did not end the connection";
  stop = true;
  client->CancelAction();
  worker.join();
  EXPECT_GT(steps.load(), 10);

  // The pause and play requests the server read, in order.
  std::vector<std::pair<int, std::string>> states;
  for (const auto& r : server.Requests())
    if (r.second.rfind("GET /X-Command-Paused", 0) == 0 || r.second.rfind("GET /X-Command-Playing", 0) == 0)
      states.push_back(r);
  for (const auto& request : server.Requests()) EXPECT_EQ(request.first, 1);
  std::string last;
  int changes = 0;
  for (const auto& [connection, request] : states) {
    EXPECT_NE(request, last) << "a state sent twice in a row";
    last = request;
    ++changes;
  }
  EXPECT_GT(changes, 0);
  EXPECT_EQ(last.rfind("GET /X-Command-Playing", 0), 0u) << "the last request sent is the last state asked for";
}

}  // namespace
}  // namespace velmora::test
