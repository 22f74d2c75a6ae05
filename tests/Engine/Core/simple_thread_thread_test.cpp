// Simple threads, the thread registry and the kernel thread of the services object.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Core/SimpleThreadOnThread.h"
#include "Engine/Core/VelmoraThreadManager.h"
#include "tests/Engine/Core/DiagnosticLines.h"
#include "tests/support/KernelTestSupport.h"

namespace {

typedef Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> VSimpleThread;

// Records every call; the result for start and tick messages is scripted.
class ScriptedCallback : public IVelmoraSimpleThreadCallback {
 public:
  int CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) override {
    std::lock_guard<std::mutex> lock(m);
    messages.push_back(msg);
    cv.notify_all();
    if (msg == eSimpleThreadStop) return 0;
    return result.load();
  }
  void WaitForCalls(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return messages.size() >= n; });
  }
  std::vector<int> Messages() {
    std::lock_guard<std::mutex> lock(m);
    return messages;
  }
  std::atomic<int> result{eSimpleThreadAgain};
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> messages;
};

using velmora::test::CountThreadsNamed;

class SimpleThreadTest : public velmora::test::ServicesTest {};

TEST_F(SimpleThreadTest, ExitOnStartGetsExactlyOneStopMessage) {
  ScriptedCallback cb;
  cb.result = eSimpleThreadExit;
  VSimpleThread t(VelmoraCreate);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->IsFinished(), 1);  // never started
  t->SetCallback(&cb, "ExitAtOnce");
  cb.WaitForCalls(2);
  t.Release();  // joins
  EXPECT_EQ(cb.Messages(), (std::vector<int>{eSimpleThreadStart, eSimpleThreadStop}));
}

TEST_F(SimpleThreadTest, WaitWakeResultCallsAgainOnlyAfterWakeAndAnEarlyWakeIsKept) {
  ScriptedCallback cb;
  cb.result = eSimpleThreadWaitWake;
  VSimpleThread t(VelmoraCreate);
  t->SetCallback(&cb, "Waiter");
  cb.WaitForCalls(1);
  // The start call returned 4: the loop waits. A Wake may come before the wait: kept.
  t->Wake();
  cb.WaitForCalls(2);
  std::vector<int> seen = cb.Messages();
  EXPECT_EQ(seen.size(), 2u);
  t->Wake();
  cb.WaitForCalls(3);
  t.Release();
  seen = cb.Messages();
  EXPECT_EQ(seen.front(), eSimpleThreadStart);
  EXPECT_EQ(seen.back(), eSimpleThreadStop);
}

TEST_F(SimpleThreadTest, DroppingTheLastReferenceDeliversStopBeforeReturning) {
  ScriptedCallback cb;
  cb.result = eSimpleThreadSleep10;
  VSimpleThread t(VelmoraCreate);
  t->SetCallback(&cb, "Dropped");
  cb.WaitForCalls(2);
  t.Release();
  EXPECT_EQ(cb.Messages().back(), eSimpleThreadStop);
}

// A callback that is inside its call until told to leave.
class SlowCallback : public IVelmoraSimpleThreadCallback {
 public:
  int CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) override {
    if (msg != eSimpleThreadTick) return eSimpleThreadAgain;
    inside = true;
    while (!leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inside = false;
    return eSimpleThreadWaitWake;
  }
  std::atomic<bool> inside{false};
  std::atomic<bool> leave{false};
};

TEST_F(SimpleThreadTest, ClearingTheCallbackWaitsForTheCallUnderWay) {
  SlowCallback cb;
  VSimpleThread t(VelmoraCreate);
  ASSERT_TRUE(t);
  t->SetCallback(&cb, "Slow");
  while (!cb.inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> cleared{false};
  std::thread clearer([&] {
    t->SetCallback(nullptr, nullptr);
    cleared = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(cleared);  // the owner could not yet go away
  cb.leave = true;
  clearer.join();
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(cb.inside);
  t.Release();
}

TEST_F(SimpleThreadTest, WaitForTickReturnsOnceAParkedLoopIsWokenForAnotherCall) {
  ScriptedCallback cb;
  cb.result = eSimpleThreadWaitWake;
  VSimpleThread t(VelmoraCreate);
  t->SetCallback(&cb, "Ticker");
  cb.WaitForCalls(1);
  std::atomic<bool> returned{false};
  std::thread waker([&] {
    while (!returned) {
      t->Wake();
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(t->WaitForTick(), 0);
  returned = true;
  waker.join();
  EXPECT_GE(cb.Messages().size(), 1u);
  t.Release();
  EXPECT_EQ(cb.Messages().back(), eSimpleThreadStop);
}

// A callback that drops the last reference to its own thread (from inside the callback).
class SelfReleasing : public IVelmoraSimpleThreadCallback {
 public:
  int CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) override {
    if (msg == eSimpleThreadTick) {
      std::lock_guard<std::mutex> lock(m);
      if (thread) {
        thread.Release();  // last reference, on the thread itself
        released = true;
        cv.notify_all();
      }
    }
    if (msg == eSimpleThreadStop) stops++;
    return eSimpleThreadAgain;
  }
  std::mutex m;
  std::condition_variable cv;
  VSimpleThread thread;
  bool released = false;
  std::atomic<int> stops{0};
};

TEST_F(SimpleThreadTest, ReleasingItselfFromItsCallbackIsSafe) {
  SelfReleasing cb;
  {
    std::lock_guard<std::mutex> lock(cb.m);
    cb.thread = VSimpleThread(VelmoraCreate);
    cb.thread->SetCallback(&cb, "SelfRelease");
  }
  std::unique_lock<std::mutex> lock(cb.m);
  cb.cv.wait(lock, [&] { return cb.released; });
  lock.unlock();
  // The body still ends (without a stop message: its owner has let go) and is joined by
  // another thread; the services stop at the end of the test waits for that helper.
  while (CountThreadsNamed("SelfRelease") != 0) std::this_thread::yield();
  EXPECT_EQ(cb.stops.load(), 0);
}

TEST_F(SimpleThreadTest, PriorityAndFinishedReportTheThreadObject) {
  ScriptedCallback cb;
  cb.result = eSimpleThreadSleep10;
  VSimpleThread t(VelmoraCreate);
  EXPECT_EQ(t->GetPriority(), 3);
  t->SetCallback(&cb, "Prio");
  cb.WaitForCalls(1);
  EXPECT_EQ(t->IsFinished(), 0);
  EXPECT_EQ(t->SetPriority(2), 0);
  EXPECT_EQ(t->GetPriority(), 2);
  t.Release();
}

TEST(ThreadManager, RegistryEntriesAndNames) {
  velmora::test::ScopedServices services;
  Var<CVelmoraThreadManager> m(VelmoraNew<CVelmoraThreadManager>());
  IVelmoraThread* a = reinterpret_cast<IVelmoraThread*>(0x1000);
  IVelmoraThread* b = reinterpret_cast<IVelmoraThread*>(0x2000);
  EXPECT_EQ(m->WaitForThreads(nullptr), 0);  // nothing registered: at once
  EXPECT_EQ(m->SetThreadName(a, "x"), -1);
  EXPECT_EQ(m->UnregisterThread(a), -1);
  m->RegisterThread(a);
  m->RegisterThread(a);
  m->RegisterThread(b);
  EXPECT_EQ(m->SetThreadName(a, "first"), 0);
  EXPECT_EQ(m->CountNamed("first"), 1);
  EXPECT_EQ(m->UnregisterThread(a), 0);  // removes the first entry only (the named one)
  EXPECT_EQ(m->GetCount(), 2);
  EXPECT_EQ(m->CountNamed("first"), 0);
  EXPECT_EQ(m->UnregisterThread(a), 0);
  EXPECT_EQ(m->UnregisterThread(b), 0);
  EXPECT_EQ(m->WaitForThreads(nullptr), 0);
}

TEST(ThreadManager, AWaitThatTakesLongSaysWhichThreadsAreStillRunning) {
  // The interval is shortened from 5 s; the lines come once per interval, never per poll,
  // name the threads still registered, and stop when the wait ends.
  velmora::test::ScopedServices services;
  velmora::test::DiagnosticLines lines;
  Var<CVelmoraThreadManager> m(VelmoraNew<CVelmoraThreadManager>());
  IVelmoraThread* stuck = reinterpret_cast<IVelmoraThread*>(0x1000);
  m->RegisterThread(stuck);
  m->SetThreadName(stuck, "Stuck Worker");
  m->SetStillWaitingInterval(100);
  const size_t count = lines.ExpectOnePerInterval([&] { EXPECT_EQ(m->WaitForThreads(nullptr), 0); },
                                                  [&] { m->UnregisterThread(stuck); }, 450, 100,
                                                  "WaitForThreads: still running after 0 s: Stuck Worker");
  // At the default interval a short wait says nothing.
  Var<CVelmoraThreadManager> quiet(VelmoraNew<CVelmoraThreadManager>());
  quiet->RegisterThread(stuck);
  std::thread waiter2([&] { quiet->WaitForThreads(nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  quiet->UnregisterThread(stuck);
  waiter2.join();
  EXPECT_EQ(lines.Get().size(), count);
}

TEST(KernelThread, ExactlyOneV2KernelForManySimpleThreadRequests) {
  velmora::test::ScopedServices services;
  EXPECT_EQ(CountThreadsNamed("V2Kernel"), 0);
  VSimpleThread a(VelmoraCreate), b(VelmoraCreate);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  std::vector<VSimpleThread> more;
  for (int i = 0; i < 5; ++i) more.emplace_back(VelmoraCreate);
  // A started worker has certainly run its first call once it answers a tick; by then a
  // kernel thread made by any of the requests above has started too.
  ScriptedCallback cb;
  cb.result = eSimpleThreadSleep10;
  a->SetCallback(&cb, "Probe");
  a->WaitForTick();
  while (CountThreadsNamed("V2Kernel") < 1) std::this_thread::yield();
  EXPECT_EQ(CountThreadsNamed("V2Kernel"), 1);
  // Every thread object stays registered until it is dropped, and stop waits for them.
  a.Release();
  b.Release();
  more.clear();
  services->StopModuleManager(nullptr);
  EXPECT_EQ(CountThreadsNamed("V2Kernel"), 0);
}

TEST(KernelThread, StartStopWithThreadsAHundredTimes) {
  for (int i = 0; i < 100; ++i) {
    velmora::test::ScopedServices services;
    ScriptedCallback cb;
    cb.result = eSimpleThreadSleep10;
    VSimpleThread t(VelmoraCreate);
    t->SetCallback(&cb, "Worker");
    t->WaitForTick();
  }
  EXPECT_EQ(CountThreadsNamed("V2Kernel"), 0);
  EXPECT_EQ(CountThreadsNamed("Worker"), 0);
}

}  // namespace
