// Event marshalling to the main thread: the desktop main loop carries events that any
// thread sends through the event delegate to a receiver on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/VelmoraEventDelegate.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"

namespace {

// Carries the sender's number and a running number per sender. Both are const, so the receiving
// thread can read them without a lock.
class CTestEvent : public CImplements1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>, CSimpleVelmoraObject> {
 public:
  CTestEvent(int s, int n) : sender(s), number(n) {}
  unsigned int GetEventID() override { return GID_IVelmoraEvent; }
  VVelmoraObject GetSign() override { return nullptr; }
  VVelmoraEvent ChangeSign(IVelmoraObject*) override { return VVelmoraEvent(VelmoraNew<CTestEvent>(sender, number)); }
  const int sender;
  const int number;
};

VVelmoraEvent MakeEvent(int sender, int number) { return VVelmoraEvent(VelmoraNew<CTestEvent>(sender, number)); }
// The count is a snapshot. The tests compare it with exact values only after the sending threads
// have been joined and while the loop is not running a pass.
int RefCount(IVelmoraEvent* e) { return e->VelmoraCounter()->m_iRC.load(); }

// Records what reaches it and whether it arrived on the loop's thread.
class CRecorder
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CSimpleVelmoraObject> {
 public:
  explicit CRecorder(CDesktopMainLoop* loop) : m_loop(loop) {}
  int SendEvent(IVelmoraEvent* e) override {
    std::lock_guard<std::mutex> lock(m);
    // The cast is unchecked and holds because the events sent in these tests all come from
    // MakeEvent.
    auto* t = static_cast<CTestEvent*>(e);
    got.push_back({t->sender, t->number});
    if (!m_loop->IsMainThread()) ++offMain;
    // A value other than 0, so that the senders' check for 0 shows that they get the delegate's
    // own answer and not the receiver's.
    return 7;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m);
    return got.size();
  }
  std::mutex m;
  std::vector<std::pair<int, int>> got;
  int offMain = 0;

 private:
  CDesktopMainLoop* m_loop;
};

typedef Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> VReceiver;

class EventDelegateTest : public velmora::test::DesktopLoopTest {
 protected:
  void SetUp() override {
    DesktopLoopTest::SetUp();
    recorder = VReceiver(VelmoraNew<CRecorder>(loop.get()));
    // delegateObject is a plain pointer for calling SetDelegate and GetDelegate; the reference is
    // held by delegate, so the pointer must not be used once delegate is released.
    delegateObject = VelmoraNew<CVelmoraEventDelegate>(recorder.get(), loop.get());
    delegate = VReceiver(delegateObject);
  }
  void TearDown() override {
    delegate.Release();
    recorder.Release();
    DesktopLoopTest::TearDown();
  }
  CRecorder& Recorded() { return *static_cast<CRecorder*>(recorder.get()); }
  // Runs passes until n events were recorded (at most 10 s).
  void PumpUntilRecorded(size_t n) {
    // The deadline turns a lost event into a failed count in the caller instead of a test that
    // hangs.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Recorded().Count() < n && std::chrono::steady_clock::now() < end) loop->RunOnce(20);
  }
  void PumpAll() {
    // Stops after 1000 passes even if calls remain, so calls that keep posting others cannot hold
    // the test here.
    for (int i = 0; i < 1000 && loop->PendingCalls() > 0; ++i) loop->RunOnce(0);
  }

  VReceiver recorder;
  CVelmoraEventDelegate* delegateObject = nullptr;
  VReceiver delegate;
};

TEST_F(EventDelegateTest, ManySendersArriveOnTheMainThreadInPerSenderOrder) {
  constexpr int kSenders = 10;
  constexpr int kEach = 1000;
  // Sized before the threads start: each thread appends only to its own inner list, and the outer
  // vector never moves, so no lock is needed.
  std::vector<std::vector<VVelmoraEvent>> sent(kSenders);
  std::atomic<int> nonZero{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < kSenders; ++s) {
    threads.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) {
        // The list keeps one reference to each event, which lets the test tell the queue's
        // reference apart: 2 while queued, 1 once delivered.
        sent[s].push_back(MakeEvent(s, i));
        if (delegate->SendEvent(sent[s].back()) != 0) ++nonZero;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(nonZero.load(), 0);
  // Nothing is delivered while the main thread does not run the loop, and each queued
  // event holds exactly one reference besides its sender's.
  EXPECT_EQ(Recorded().Count(), 0u);
  for (auto& list : sent)
    for (auto& e : list) ASSERT_EQ(RefCount(e), 2);

  PumpUntilRecorded(size_t(kSenders) * kEach);
  ASSERT_EQ(Recorded().Count(), size_t(kSenders) * kEach);
  EXPECT_EQ(Recorded().offMain, 0);
  std::vector<int> next(kSenders, 0);
  for (auto [sender, number] : Recorded().got) {
    // Senders may interleave freely, but each one's numbers must come without gap or repeat: after
    // 0 and 1 from sender 3, its next must be 2, whatever sender 5 did in between.
    ASSERT_EQ(number, next[sender]) << "sender " << sender;
    ++next[sender];
  }
  for (auto& list : sent)
    for (auto& e : list) ASSERT_EQ(RefCount(e), 1);
}

TEST_F(EventDelegateTest, ClearedTargetDropsNewAndPendingEventsAndReleasesThem) {
  VVelmoraEvent before = MakeEvent(0, 0);
  VVelmoraEvent after = MakeEvent(0, 1);
  // The thread is joined before the target is cleared, so this event is certainly queued by then
  // and stands for the pending case.
  std::thread([&] { delegate->SendEvent(before); }).join();
  EXPECT_EQ(RefCount(before), 2);

  delegateObject->SetDelegate(nullptr);
  EXPECT_EQ(delegateObject->GetDelegate(), nullptr);
  std::thread([&] { EXPECT_EQ(delegate->SendEvent(after), 0); }).join();
  // Still 1: with no target the event was not queued at all, while the earlier one keeps its queue
  // reference until the loop runs.
  EXPECT_EQ(RefCount(after), 1);

  PumpAll();
  EXPECT_EQ(Recorded().Count(), 0u);
  EXPECT_EQ(RefCount(before), 1);

  // A target set again receives what is sent from then on.
  delegateObject->SetDelegate(recorder);
  std::thread([&] { delegate->SendEvent(after); }).join();
  PumpUntilRecorded(1);
  // Exactly one: the event dropped while there was no target does not come back when a target is
  // set again.
  EXPECT_EQ(Recorded().Count(), 1u);
  EXPECT_EQ(RefCount(after), 1);
}

// Clears the target on the loop's thread while four threads keep sending. The count taken right
// after SetDelegate returns must be final, although calls queued before it may still be waiting.
TEST_F(EventDelegateTest, NothingArrivesOnceClearingReturnedWhileSendersRace) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int s = 0; s < 4; ++s) {
    threads.emplace_back([&, s] {
      for (int i = 0; i < 20000 && !stop.load(); ++i) {
        delegate->SendEvent(MakeEvent(s, i));
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  PumpUntilRecorded(200);
  delegateObject->SetDelegate(nullptr);
  const size_t atClear = Recorded().Count();
  // The senders may still be running during these passes, so events sent after the clearing are
  // covered as well as those queued before it.
  for (int i = 0; i < 20; ++i) loop->RunOnce(1);
  stop = true;
  for (auto& t : threads) t.join();
  PumpAll();
  EXPECT_GE(atClear, 200u);
  EXPECT_EQ(Recorded().Count(), atClear);
}

TEST_F(EventDelegateTest, LoopRunsCallsOnTheMainThreadAndQuitsFromAnyThread) {
  std::vector<int> order;
  loop->Post([&] {
    order.push_back(1);
    // Posted while the batch runs: waits for the next pass.
    loop->Post([&] { order.push_back(3); });
  });
  loop->Post([&] { order.push_back(2); });
  // One pass runs the calls that were queued when it began, in the order posted: 1 and 2. The call
  // posted from inside the first one adds 3 only in the second pass.
  loop->RunOnce(0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  loop->RunOnce(0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  std::thread quitter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop->Quit();
  });
  auto start = std::chrono::steady_clock::now();
  loop->Run();
  quitter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(EventDelegateTest, CallsQueuedAtDestructionReleaseWhatTheyHold) {
  VVelmoraEvent e = MakeEvent(0, 0);
  // Sent from the main thread itself, and still queued rather than delivered on the spot: the
  // count goes to 2 and the recorder sees nothing.
  delegate->SendEvent(e);
  EXPECT_EQ(RefCount(e), 2);
  // The delegate goes first, then the loop with the call still in its queue. The event's count
  // must fall back to 1 without the call having delivered anything.
  delegate.Release();
  loop.reset();
  EXPECT_EQ(RefCount(e), 1);
  EXPECT_EQ(Recorded().Count(), 0u);
}

}  // namespace
