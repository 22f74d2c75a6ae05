// Cancelling the seekable source from another thread: a connect that hangs on a full
// listen queue and a response head that never comes both end on CancelAction, well before
// their 10-s time-out, with -6; the cancel stays until the next ConnectTo. The document
// cache over the source, as the player reads a file over the network: a cancel ends a read
// that waits for a server that stopped sending with the cancel's code, and its read-ahead
// asks a slow server for the bytes once.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/VelmoraTimer/VelmoraTimer.h"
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

typedef Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>> VCache;

// A document cache of eight 16 KiB blocks over a source connected to url, as the splitter
// manager puts one in front of a seekable source; null when the source cannot connect.
VCache CacheOver(VHttpSeekStream& source, const std::string& url, bool readAhead) {
  source = VHttpSeekStream(VelmoraCreate);
  VCache cache(VelmoraCreate);
  if (source->ConnectTo(HU(url), nullptr, false) < 0 || cache->SetCacheParams(8, 16384, readAhead, 1) < 0)
    return VCache();
  cache->SetSourceStream(
      VelmoraFromObject<IVelmoraSourceStream>(VelmoraToObject(source.get())->QueryInterfaceID(GID_IVelmoraSourceStream)));
  return cache;
}

// Timers made while it is set read this clock, so a cache's read-ahead may start at once.
std::atomic<int64_t> g_clock{1000000000};
int64_t StepClock() { return g_clock.load(); }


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

// A read of the cache waits for bytes of a server that stopped sending; a cancel from
// another thread ends it with the cancel's code (-6), whatever the cancelled connection
// answers the read it is in.
TEST_F(HttpSeekCancelTest, ACancelOfTheCacheEndsAReadWaitingOnAStalledBodyAsACancel) {
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    VHttpSeekStream source;
    VCache cache = CacheOver(source, peer.Url("/file?size=100000&stall=0.5&hold=30"), false);
    ASSERT_TRUE(cache);
    // The read waits for its first byte, the one at the stall.
    ASSERT_EQ(cache->SetBinPosition(50000), kStreamOK);
    std::vector<char> buf(2000);
    std::future<int> waiting = std::async(std::launch::async, [&] {
      int got = -7;
      const int r = cache->ReadData(buf.data(), 2000, &got);
      return r < 0 ? r : -100 - got;
    });
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    auto cancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>::Query(cache.Object());
    ASSERT_TRUE(cancel);
    cancel->CancelAction();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), kStreamReadError);
  }
}

// A server that sends the rest of the file one byte at a time: the player's reader takes
// what comes through the cache, and the cache's read-ahead runs beside it. Every byte
// range is asked for once: the bytes arrive on the one connection the source opened (it
// was a new connection for each block ahead at every tick, each dropping the one before).
TEST_F(HttpSeekCancelTest, TheReadAheadAsksASlowServerForTheBytesOnce) {
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  constexpr int kSize = 256 * 1024, kSlowAt = kSize / 2;
  const std::string file = ScriptFileBytes(kSize);
  CVelmoraTimer::SetDefaultClock(&StepClock);
  {
    const int before = peer.Requests();
    VHttpSeekStream source;
    VCache cache = CacheOver(source, peer.Url("/file?size=262144&slow=0.5&gap=100"), true);
    ASSERT_TRUE(cache);
    g_clock += 60000000;  // past the read-ahead's delay
    // The reader reads on into the slow part for two seconds (a read waits for its first
    // byte only), while the read-ahead thread ticks eight times.
    std::string got;
    std::vector<char> buf(4096);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2) || got.size() < size_t(kSlowAt)) {
      int n = 0;
      ASSERT_EQ(cache->ReadData(buf.data(), int(buf.size()), &n), kStreamOK);
      got.append(buf.data(), size_t(n));
      ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
    EXPECT_GT(got.size(), size_t(kSlowAt));
    EXPECT_EQ(got, file.substr(0, got.size()));
    EXPECT_EQ(peer.Requests() - before, 1) << "requests for " << got.size() - kSlowAt << " slow bytes";
  }
  CVelmoraTimer::SetDefaultClock(nullptr);
}
