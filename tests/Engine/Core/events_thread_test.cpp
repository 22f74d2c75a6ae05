// Event queue, event manager (manual and thread modes, delayed delivery on an injected
// clock) and event checker; each test runs with a test event and with the media event
// factory's command events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Core/EventManager.h"
#include "tests/Engine/Core/DiagnosticLines.h"
#include "tests/support/KernelTestSupport.h"

namespace {

constexpr uint32_t kTestEventId = GID_IVelmoraEvent;  // the test events answer 256 only

// A test event: a number and an optional sign.
class CTestEvent : public CImplements1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>, CSimpleVelmoraObject> {
 public:
  explicit CTestEvent(int n, IVelmoraObject* sign = nullptr) : number(n), m_sign(sign) {}
  unsigned int GetEventID() override { return kTestEventId; }
  VVelmoraObject GetSign() override { return m_sign; }
  VVelmoraEvent ChangeSign(IVelmoraObject* sign) override { return VVelmoraEvent(VelmoraNew<CTestEvent>(number, sign)); }
  int number;

 private:
  VVelmoraObject m_sign;
};

// Whether the tests run with the media event factory's events (command events carrying
// the number) instead of the test event.
bool g_mediaEvents = false;

VVelmoraEvent MakeEvent(int n, IVelmoraObject* sign = nullptr) {
  if (!g_mediaEvents) return VVelmoraEvent(VelmoraNew<CTestEvent>(n, sign));
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  VVelmoraEvent e(factory->CreateEvent_OnID(unsigned(n), nullptr));
  return sign ? e->ChangeSign(sign) : e;
}
int NumberOf(IVelmoraEvent* e) {
  if (IVelmoraObject* command = e->QueryInterfaceID(GID_IVelmoraMediaEvent_OnID))
    return int(VelmoraFromObject<IVelmoraMediaEvent_OnID>(command)->GetID());
  return static_cast<CTestEvent*>(e)->number;
}

// Records the numbers of delivered events.
class Recorder : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CSimpleVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    std::lock_guard<std::mutex> lock(m);
    got.push_back(NumberOf(e));
    cv.notify_all();
    return 42;
  }
  void WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return got.size() >= n; });
  }
  std::vector<int> Got() {
    std::lock_guard<std::mutex> lock(m);
    return got;
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> got;
};

class EventsTest : public velmora::test::ClockedServicesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ClockedServicesTest::SetUp();
    g_mediaEvents = GetParam();
  }
  void TearDown() override {
    g_mediaEvents = false;
    ClockedServicesTest::TearDown();
  }
  static void AdvanceMs(int ms) { velmora::test::TestClock::AdvanceMs(ms); }
};

INSTANTIATE_TEST_SUITE_P(Kinds, EventsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "MediaEvent" : "TestEvent"; });

typedef Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> VManager;
typedef Var<IVelmoraEventQueue, CVIDTemplate<GID_IVelmoraEventQueue>> VQueue;
typedef Var<IVelmoraEventChecker, CVIDTemplate<GID_IVelmoraEventChecker>> VChecker;

TEST_P(EventsTest, QueueIsFifoWithTimes) {
  VQueue q(VelmoraCreate);
  ASSERT_TRUE(q);
  int64_t t = 0;
  EXPECT_FALSE(q->CheckEvent(&t));
  EXPECT_EQ(t, -1);
  q->SendEvent(MakeEvent(1));
  q->SendEventEx(MakeEvent(2), 77);
  EXPECT_EQ(q->GetNumEvents(), 2);
  VVelmoraEvent e = q->CheckEvent(&t);
  EXPECT_EQ(NumberOf(e), 1);
  EXPECT_EQ(t, -1);
  e = q->GetEvent(&t);
  EXPECT_EQ(NumberOf(e), 1);
  EXPECT_EQ(t, -1);
  e = q->GetEvent(&t);
  EXPECT_EQ(NumberOf(e), 2);
  EXPECT_EQ(t, 77);
  q->SendEvent(MakeEvent(3));
  EXPECT_EQ(q->Clear(), 0);
  EXPECT_EQ(q->GetNumEvents(), 0);
}

TEST_P(EventsTest, ManualModeDeliversInOrderAndClearDropsEverything) {
  VManager em(VelmoraCreate);
  Var<Recorder> r(VelmoraNew<Recorder>());
  em->Init(r, true, nullptr);
  EXPECT_EQ(em->ManualProcess(false), 1);
  for (int i = 0; i < 5; ++i) em->SendEvent(MakeEvent(i));
  EXPECT_EQ(em->ManualProcess(false), 0);
  EXPECT_EQ(r->Got(), (std::vector<int>{0, 1, 2, 3, 4}));
  em->SendEvent(MakeEvent(9));
  em->SendDelayedEvent(MakeEvent(10), 0);
  em->Clear();
  EXPECT_EQ(em->ManualProcess(false), 1);
  EXPECT_EQ(r->Got().size(), 5u);
  em->Init(nullptr, true, nullptr);
}

TEST_P(EventsTest, DelayedEventsComeAtTheirTimeInPostingOrder) {
  VManager em(VelmoraCreate);
  Var<Recorder> r(VelmoraNew<Recorder>());
  em->Init(r, true, nullptr);
  em->SendDelayedEvent(MakeEvent(1), 100);  // A
  em->SendDelayedEvent(MakeEvent(2), 10);   // B
  em->SendDelayedEvent(MakeEvent(3), 0);    // due at once
  em->SendDelayedEvent(MakeEvent(4), -5);   // due at once
  EXPECT_EQ(em->ManualProcess(false), 0);
  EXPECT_EQ(r->Got(), (std::vector<int>{3, 4}));
  AdvanceMs(50);
  EXPECT_EQ(em->ManualProcess(false), 0);  // only B is due
  EXPECT_EQ(r->Got(), (std::vector<int>{3, 4, 2}));
  AdvanceMs(49);
  EXPECT_EQ(em->ManualProcess(false), 1);
  AdvanceMs(1);
  EXPECT_EQ(em->ManualProcess(false), 0);
  EXPECT_EQ(r->Got(), (std::vector<int>{3, 4, 2, 1}));
  // Both due at the pass: posting order, not due order.
  em->SendDelayedEvent(MakeEvent(5), 100);
  em->SendDelayedEvent(MakeEvent(6), 10);
  AdvanceMs(200);
  em->ManualProcess(false);
  EXPECT_EQ(r->Got(), (std::vector<int>{3, 4, 2, 1, 5, 6}));
  em->Init(nullptr, true, nullptr);
}

TEST(EventManagerWait, MillisecondsOfARemainingTime) {
  struct {
    int64_t remaining;
    int ms;
  } cases[] = {{10000, 0},          {10001, 1},          {20000, 1},        {30000'000, 2999},
               {2147483647, 214747}, {2147483648, 214747}, {int64_t(1) << 40, 214747}};
  for (auto c : cases) EXPECT_EQ(CEventManager::DelayedWaitMs(c.remaining), c.ms) << c.remaining;
}

TEST_P(EventsTest, CheckerDropsStaleSigns) {
  VManager em(VelmoraCreate);
  VChecker checker(VelmoraCreate);
  ASSERT_TRUE(checker);
  Var<Recorder> r(VelmoraNew<Recorder>());
  em->Init(r, true, checker);
  VVelmoraObject old = em->NewSign();
  VVelmoraObject latest = em->NewSign();
  ASSERT_TRUE(latest);
  em->SendEvent(MakeEvent(1));       // no sign: stale
  em->SendEvent(MakeEvent(2, old));  // earlier sign: stale
  EXPECT_EQ(em->ManualProcess(false), 1);
  VVelmoraEvent signed3 = MakeEvent(3)->ChangeSign(latest);
  em->SendEvent(signed3);
  EXPECT_EQ(em->ManualProcess(false), 0);
  EXPECT_EQ(r->Got(), (std::vector<int>{3}));
  // The checker as a receiver: 1 for a dropped event, the receiver's result otherwise.
  checker->Init(r);
  EXPECT_EQ(checker->SendEvent(MakeEvent(4, old)), 1);
  EXPECT_EQ(checker->SendEvent(signed3), 42);
  em->Init(nullptr, true, nullptr);
}

TEST_P(EventsTest, ThreadModeDeliversInOrderAndFlushReturnsWhenDrained) {
  VManager em(VelmoraCreate);
  Var<Recorder> r(VelmoraNew<Recorder>());
  for (int i = 0; i < 3; ++i) em->SendEvent(MakeEvent(i));  // queued before Init: kept
  em->Init(r, false, nullptr);
  for (int i = 3; i < 200; ++i) em->SendEvent(MakeEvent(i));
  em->Flush();
  r->WaitFor(200);
  std::vector<int> want(200);
  for (int i = 0; i < 200; ++i) want[size_t(i)] = i;
  EXPECT_EQ(r->Got(), want);
  em->Init(nullptr, false, nullptr);
}

TEST_P(EventsTest, ThreadModeDelayedEventArrivesWhenTheClockReachesIt) {
  VManager em(VelmoraCreate);
  Var<Recorder> r(VelmoraNew<Recorder>());
  em->Init(r, false, nullptr);
  em->SendDelayedEvent(MakeEvent(7), 3000);
  AdvanceMs(3000);  // the worker notices within its 500 ms wait
  r->WaitFor(1);
  EXPECT_EQ(r->Got(), (std::vector<int>{7}));
  em->Init(nullptr, false, nullptr);
}

TEST_P(EventsTest, AFlushThatTakesLongSaysWhatIsStillQueued) {
  // Manual mode with nobody pumping: Flush waits until another thread clears the queues,
  // reporting once per (shortened) interval what is still queued.
  velmora::test::DiagnosticLines lines;
  Var<CEventManager> em(VelmoraNew<CEventManager>());
  Var<Recorder> r(VelmoraNew<Recorder>());
  em->Init(r, true, nullptr);
  em->SendEvent(MakeEvent(1));
  em->SendEvent(MakeEvent(2));
  em->SendDelayedEvent(MakeEvent(3), 60000);
  em->SetStillWaitingInterval(100);
  lines.ExpectOnePerInterval([&] { EXPECT_EQ(em->Flush(), 0); }, [&] { em->Clear(); }, 450, 100,
                             "EventManager::Flush: 2 immediate and 1 delayed events still queued after 0 s");
  EXPECT_TRUE(r->Got().empty());
  em->Init(nullptr, true, nullptr);
}

// A receiver that posts from inside a delivery and switches its manager between modes.
class Reentrant : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    const int n = NumberOf(e);
    count++;
    if (n > 0) manager->SendEvent(MakeEvent(n - 1));
    if (n % 7 == 0) manager->Init(this, false, nullptr);  // re-initialise from inside
    return 0;
  }
  IVelmoraEventManager* manager = nullptr;
  std::atomic<int> count{0};
};

TEST_P(EventsTest, ReceiverThatPostsAndReinitialisesDoesNotDeadlock) {
  VManager em(VelmoraCreate);
  Var<Reentrant> r(VelmoraNew<Reentrant>());
  r->manager = em;
  em->Init(r, false, nullptr);
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      for (int i = 0; i < 50; ++i) em->SendEvent(MakeEvent(3));
    });
  for (auto& s : senders) s.join();
  em->Flush();
  EXPECT_EQ(r->count.load(), 4 * 50 * 4);
  // Switch to manual from another thread while the worker may be delivering; then pump.
  em->Init(r, true, nullptr);
  em->SendEvent(MakeEvent(14));
  while (em->ManualProcess(false) == 0) {
  }
  EXPECT_EQ(r->count.load(), 4 * 50 * 4 + 15);
  em->Init(nullptr, true, nullptr);
}

TEST_P(EventsTest, ManualInitFromInsideTheWorkerStopsItSafely) {
  VManager em(VelmoraCreate);
  struct ToManual : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
    int SendEvent(IVelmoraEvent*) override {
      manager->Init(this, true, nullptr);  // drops the worker thread on the worker itself
      done = true;
      return 0;
    }
    IVelmoraEventManager* manager = nullptr;
    std::atomic<bool> done{false};
  };
  Var<ToManual> r(VelmoraNew<ToManual>());
  r->manager = em;
  em->Init(r, false, nullptr);
  em->SendEvent(MakeEvent(1));
  while (!r->done) std::this_thread::yield();
  em->ManualProcess(false);     // waits for the worker's last pass to end
  em->SendEvent(MakeEvent(2));  // manual now: waits for the pump
  EXPECT_EQ(em->ManualProcess(false), 0);
  em->Init(nullptr, true, nullptr);
}

}  // namespace
