// Asynchronous queries against the scripted server: callbacks on worker threads only,
// once per query or never after a cancel; cancelling waiting and running queries (a TLS
// handshake with a silent server too, also by the client's end);
// clearing the queue; the queue limit's dropped queries called back with -6; and a
// stress run of 1,000 queries with random cancels (ThreadSanitizer).
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Networking/Http/HttpClient.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SilentServer.h"
#include "tests/support/WaitFor.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<CHttpClient, CVIDTemplate<GID_IHttpClient>> VClient;

// Counts callbacks per query (the queries are registered before any is sent).
class Counter : public IHttpClientCallback {
 public:
  void Watch(IHttpClientQuery* q) { m_calls[q] = std::make_unique<std::atomic<int>>(0); }
  int OnHttpClientCallback(IHttpClientQuery* q) override {
    if (std::this_thread::get_id() == m_caller) m_onCallerThread = true;
    auto it = m_calls.find(q);
    if (it == m_calls.end()) m_unknown = true;
    else ++*it->second;
    ++m_total;
    return 0;
  }
  int Calls(IHttpClientQuery* q) { return m_calls.at(q)->load(); }
  int Total() const { return m_total.load(); }
  bool Sound() const { return !m_onCallerThread && !m_unknown; }

 private:
  std::map<IHttpClientQuery*, std::unique_ptr<std::atomic<int>>> m_calls;
  std::atomic<int> m_total{0};
  std::atomic<bool> m_onCallerThread{false}, m_unknown{false};
  std::thread::id m_caller = std::this_thread::get_id();
};

class HttpAsyncTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(peer.ok());
    VHttpClient c(VelmoraCreate);
    client = VClient(static_cast<CHttpClient*>(c.get()));
    client->SetKeepAliveMode(true, -1);
  }
  void TearDown() override {
    client.Release();
    side.Release();
    ServicesTest::TearDown();
  }
  VHttpClientQuery Query(const std::string& path) {
    VHttpClientQuery q(VelmoraCreate);
    q->SetUrl(HU(peer.Url(path)));
    counter.Watch(q);
    return q;
  }
  // Waits until nothing is pending.
  bool Drain() {
    return WaitFor([&] { return client->AsyncPendingCount() == 0; }, kHangBoundMs, 10);
  }
  // Connections the server accepted so far, asked on a kept-alive connection of its own.
  int ServerConnections() {
    if (!side) {
      side = VHttpClient(VelmoraCreate);
      side->SetKeepAliveMode(true, -1);
    }
    return std::atoi(Body(SendGet(side, peer.Url("/stats"))).c_str());
  }
  // Waits (bounded for a hang only) until the server accepted n connections.
  bool WaitForConnections(int n) {
    return WaitFor([&] { return ServerConnections() >= n; }, kHangBoundMs, 10);
  }

  HttpScriptPeer peer;
  Counter counter;
  VClient client;
  VHttpClient side;
};

}  // namespace

TEST_F(HttpAsyncTest, EveryQueryCallsBackOnceOnAWorker) {
  VHttpClientQuery a = Query("/conn"), b = Query("/status?code=404"), c = Query("/dropsend");
  EXPECT_EQ(client->AsyncSend(nullptr, &counter), -13);
  EXPECT_EQ(client->AsyncSend(a, &counter), 0);
  EXPECT_EQ(client->AsyncSend(a, &counter), -13);  // still pending
  EXPECT_EQ(client->AsyncSend(b, nullptr), 0);     // sent, nobody told
  EXPECT_EQ(client->AsyncSend(c, &counter), 0);    // a failed transfer calls back too
  ASSERT_TRUE(Drain());
  EXPECT_EQ(counter.Calls(a), 1);
  EXPECT_EQ(counter.Calls(b), 0);
  EXPECT_EQ(counter.Calls(c), 1);
  EXPECT_EQ(a->GetXResult(), 0);
  EXPECT_EQ(Code(b), 404);
  EXPECT_LT(c->GetXResult(), 0);
  EXPECT_EQ(client->AsyncSend(a, &counter), 0);  // finished: may go again
  ASSERT_TRUE(Drain());
  EXPECT_EQ(counter.Calls(a), 2);
  EXPECT_TRUE(counter.Sound());
}

// The stalled queries' I/O time-out is longer than the test: a cancel, not the time-out,
// ends them, however slowly a busy machine gets to it.
TEST_F(HttpAsyncTest, CancelWaitingRunningAndAll) {
  client->SetTimeout(2000, 60000);
  client->AsyncSetQueueParams(1, -1);
  const int connections = ServerConnections();
  VHttpClientQuery running = Query("/stall"), waiting = Query("/conn");
  ASSERT_EQ(client->AsyncSend(running, &counter), 0);
  ASSERT_EQ(client->AsyncSend(waiting, &counter), 0);
  ASSERT_TRUE(WaitForConnections(connections + 1));  // the stalled one is on the wire
  EXPECT_EQ(client->AsyncCancel(waiting), 0);
  EXPECT_EQ(client->AsyncCancel(running), 0);
  ASSERT_TRUE(Drain());
  WaitFor([&] { return running->GetXResult() != kHttpNotSent; }, kHangBoundMs, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(counter.Total(), 0);
  EXPECT_EQ(waiting->GetXResult(), kHttpNotSent);  // never sent
  EXPECT_EQ(running->GetXResult(), kHttpCancelled);  // its connection was closed, not left to its time-out
  EXPECT_EQ(Text(running->GetError()), "Cancelled");

  // Three waiting behind a running one: ClearQueue silences all four.
  std::vector<VHttpClientQuery> all = {Query("/stall"), Query("/conn"), Query("/conn"), Query("/conn")};
  const int before = ServerConnections();
  for (auto& q : all) ASSERT_EQ(client->AsyncSend(q, &counter), 0);
  ASSERT_TRUE(WaitForConnections(before + 1));  // the stalled one runs, the others wait
  EXPECT_EQ(client->AsyncClearQueue(), 0);
  EXPECT_EQ(client->AsyncPendingCount(), 0);
  WaitFor([&] { return all[0]->GetXResult() != kHttpNotSent; }, kHangBoundMs, 10);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(counter.Total(), 0);
}

// A server that takes the connection and says nothing (a stopped process: the system
// accepts for it): the TLS handshake would wait for the connect time-out, longer than the
// test. A cancel ends it at once, and so does the client's end, which joins its workers
// (as the program's end does).
TEST_F(HttpAsyncTest, ACancelAndTheClientsEndStopAHandshakeWithASilentServer) {
  SilentServer silent;
  ASSERT_TRUE(silent.ok());
  client->SetTimeout(120000, 120000);
  VHttpClientQuery cancelled(VelmoraCreate), ended(VelmoraCreate);
  for (IHttpClientQuery* q : {cancelled.get(), ended.get()}) {
    q->SetUrl(HU(silent.Url("/playlist.xml", "https")));
    counter.Watch(q);
  }
  ASSERT_EQ(client->AsyncSend(cancelled, &counter), 0);
  const int first = silent.Next(60000);
  ASSERT_GE(first, 0);
  EXPECT_EQ(client->AsyncCancel(cancelled), 0);
  EXPECT_TRUE(SilentServer::WaitForClose(first, 30000));
  // The session manager marks a connect that failed (-61) before the client, seeing
  // the cancel, gives the query its result: looked at until that is there.
  WaitFor([&] { return cancelled->GetXResult() == kHttpCancelled; }, kHangBoundMs, 10);
  EXPECT_EQ(cancelled->GetXResult(), kHttpCancelled);

  ASSERT_EQ(client->AsyncSend(ended, &counter), 0);
  const int second = silent.Next(60000);
  ASSERT_GE(second, 0);
  const auto before = std::chrono::steady_clock::now();
  client.Release();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  EXPECT_TRUE(SilentServer::WaitForClose(second, 30000));
  EXPECT_EQ(counter.Total(), 0);
}

// The running query stalls until it is cancelled (its time-out is longer than the test),
// so that the waiting ones meet the limit however slowly a busy machine sends them.
TEST_F(HttpAsyncTest, TheQueueLimitDropsTheOldestWaitingWithMinusSix) {
  client->SetTimeout(2000, 60000);
  client->AsyncSetQueueParams(1, 2);
  const int connections = ServerConnections();
  VHttpClientQuery a = Query("/stall"), b = Query("/conn"), c = Query("/conn"), d = Query("/conn");
  ASSERT_EQ(client->AsyncSend(a, &counter), 0);
  ASSERT_TRUE(WaitForConnections(connections + 1));  // a runs
  ASSERT_EQ(client->AsyncSend(b, &counter), 0);
  ASSERT_EQ(client->AsyncSend(c, &counter), 0);  // b dropped
  ASSERT_EQ(client->AsyncSend(d, &counter), 0);  // c dropped
  EXPECT_EQ(client->AsyncSend(b, &counter), -13);  // its -6 callback is still to come
  EXPECT_EQ(client->AsyncCancel(a), 0);  // let go without a callback
  ASSERT_TRUE(Drain());
  EXPECT_EQ(counter.Calls(a), 0);
  for (IHttpClientQuery* q : {b.get(), c.get(), d.get()}) EXPECT_EQ(counter.Calls(q), 1);
  for (IHttpClientQuery* q : {b.get(), c.get()}) {
    EXPECT_EQ(q->GetXResult(), -6);
    EXPECT_EQ(Text(q->GetError()), "Cancelled");
  }
  EXPECT_EQ(d->GetXResult(), 0);
  EXPECT_TRUE(counter.Sound());
}

TEST_F(HttpAsyncTest, ThousandQueriesWithRandomCancels) {
  client->AsyncSetQueueParams(4, -1);
  std::vector<VHttpClientQuery> queries;
  for (int i = 0; i < 1000; ++i) queries.push_back(Query("/conn"));
  std::vector<bool> cancelled(queries.size(), false);
  std::mt19937 random(7);
  for (size_t i = 0; i < queries.size(); ++i) {
    ASSERT_EQ(client->AsyncSend(queries[i], &counter), 0);
    if (random() % 4 == 0) {
      const size_t victim = random() % (i + 1);
      client->AsyncCancel(queries[victim]);
      cancelled[victim] = true;
    }
  }
  ASSERT_TRUE(Drain());
  EXPECT_EQ(client->AsyncPendingCount(), 0);
  int called = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    const int calls = counter.Calls(queries[i]);
    EXPECT_LE(calls, 1) << i;
    if (calls == 0) {
      EXPECT_TRUE(cancelled[i]) << i << " neither called back nor cancelled";
    }
    called += calls;
  }
  EXPECT_GT(called, 500);
  EXPECT_TRUE(counter.Sound());
}
