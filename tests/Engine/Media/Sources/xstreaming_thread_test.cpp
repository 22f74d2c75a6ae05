// The xttp client stepped by one thread (as the streaming manager's worker does) while
// another changes the pause request, seeks by the server and asks for times, seek
// capability and comments: nothing races (this file also runs under ThreadSanitizer), and
// the control requests on the wire still alternate, Paused and Playing never twice in a
// row.
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "tests/Engine/Media/Sources/XttpFixture.h"

namespace velmora::test {
namespace {

TEST_F(XttpTest, StepsAndSettersFromTwoThreads) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 400 --seed 31 --no-extras");
  XttpServer server(dir, file.path, {"--live", "--seeking", "--hold-open", "--rate", "400000"});
  ASSERT_EQ(Open(server.Url()), 0);
  ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
  std::atomic<bool> stop{false};
  std::atomic<int> steps{0};
  std::thread worker([&] {
    while (!stop) {
      const int r = client->Process(steps % 7 == 3 ? eStreamingSeekStep : eStreamingDataStep);
      ++steps;
      Drain();
      if (r == kStreamingIdle || r == kStreamingNothingDone) client->SocketEmptyWait(2);
      if (r < 0 || r == kStreamingEnd) break;
    }
  });
  // The setters run for 400 ms and while the worker has not stepped ten times (a busy
  // machine may run it late; a minute bounds a hang).
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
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
  // The pause and play requests the server read, in order.
  auto states = [&] {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& r : server.Requests())
      if (r.second.rfind("GET /X-Command-Paused", 0) == 0 || r.second.rfind("GET /X-Command-Playing", 0) == 0)
        out.push_back(r);
    return out;
  };
  // The worker sends the last state asked for at a step of its own, however late.
  WaitFor([&] {
    const auto sent = states();
    return !sent.empty() && sent.back().second.rfind("GET /X-Command-Playing", 0) == 0;
  });
  stop = true;
  client->CancelAction();
  worker.join();
  EXPECT_GT(steps.load(), 10);

  for (const auto& request : server.Requests()) EXPECT_EQ(request.first, 1);
  std::string last;
  int changes = 0;
  for (const auto& [connection, request] : states()) {
    EXPECT_NE(request, last) << "a state sent twice in a row";
    last = request;
    ++changes;
  }
  EXPECT_GT(changes, 0);
  EXPECT_EQ(last.rfind("GET /X-Command-Playing", 0), 0u) << "the last request sent is the last state asked for";
}

}  // namespace
}  // namespace velmora::test
