// Cancelling the seekable source from another thread: a connect that hangs on a full
// listen queue and a response head that never comes both end on CancelAction, well before
// their 10-s time-out, with -6; the cancel stays until the next ConnectTo.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Engine/API/IHttpClient.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Clock = std::chrono::steady_clock;

// Runs ConnectTo on a thread, cancels it after `after`, and reports the result and how
// long the connect took to return after the cancel.
struct CancelRun {
  int result = 1;
  Clock::duration afterCancel{};
};

CancelRun ConnectAndCancel(IHttpSeekStream* source, const std::string& url, std::chrono::milliseconds after) {
  CancelRun run;
  std::atomic<bool> done{false};
  Clock::time_point returned;
  std::thread worker([&] {
    run.result = source->ConnectTo(HU(url), nullptr, false);
    returned = Clock::now();
    done = true;
  });
  std::this_thread::sleep_for(after);
  EXPECT_FALSE(done.load()) << "the connect did not hang";
  const Clock::time_point cancelled = Clock::now();
  source->CancelAction();
  worker.join();
  run.afterCancel = returned - cancelled;
  return run;
}

class HttpSeekCancelTest : public ServicesTest {};

}  // namespace

TEST_F(HttpSeekCancelTest, CancelEndsAHangingConnect) {
  // A listener whose one-place queue is taken: a further connect hangs.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  int queued = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  VHttpSeekStream source(VelmoraCreate);
  const CancelRun run =
      ConnectAndCancel(source, "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", std::chrono::milliseconds(300));
  EXPECT_EQ(run.result, kHttpCancelled);
  EXPECT_LT(run.afterCancel, std::chrono::seconds(5));  // the time-out's half: a bound for it, not a pace
  EXPECT_FALSE(source->GetStream());
  close(queued);
  close(listener);
}

TEST_F(HttpSeekCancelTest, CancelEndsAStalledReadAndStaysUntilConnectTo) {
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  VHttpSeekStream source(VelmoraCreate);
  const CancelRun run = ConnectAndCancel(source, peer.Url("/stallhead"), std::chrono::milliseconds(300));
  EXPECT_EQ(run.result, kHttpCancelled);
  EXPECT_LT(run.afterCancel, std::chrono::seconds(5));  // the time-out's half: a bound for it, not a pace
  // Sticky: a seek or a pending connect is refused until ConnectTo clears it.
  auto opening = Var<IVelmoraSourceStreamOpening, CVIDTemplate<GID_IVelmoraSourceStreamOpening>>::Query(VelmoraToObject(source.get()));
  ASSERT_TRUE(opening);
  ASSERT_EQ(source->ConnectTo(HU(peer.Url("/status?code=200")), nullptr, true), 0);
  std::thread other([&] { opening->CancelAction(); });
  other.join();
  EXPECT_EQ(opening->Connect(), -1);
  EXPECT_EQ(source->ConnectTo(HU(peer.Url("/status?code=200")), nullptr, false), 0);
}
