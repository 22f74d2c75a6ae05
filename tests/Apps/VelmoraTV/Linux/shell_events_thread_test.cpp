// Engine events from worker threads through the application delegate's event dispatcher:
// delivered to the application on the main thread in each sender's order, each followed
// by two update passes; once terminated, events are dropped and their references return.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Apps/VelmoraTV/Linux/ApplicationDelegate.h"
#include "tests/Apps/VelmoraTV/Linux/ShellFakes.h"

namespace velmora::test {
namespace {

int RefCount(IVelmoraEvent* e) { return e->VelmoraCounter()->m_iRC.load(); }

class ShellEventsTest : public ShellTest {
 protected:
  void ReleaseAll() override {
    app.reset();
    ShellTest::ReleaseAll();
  }
  std::unique_ptr<CApplicationDelegate> app;
};

TEST_F(ShellEventsTest, WorkerEventsArriveInOrderOnTheMainThread) {
  app = std::make_unique<CApplicationDelegate>(*loop);
  ASSERT_EQ(app->AwakeFromNib(folder), 0);
  VVelmoraEventReceiver dispatcher = app->GetEventDelegate();
  browser->logPostActions = false;
  log->clear();
  constexpr int kThreads = 4, kEvents = 250;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEvents; ++i) dispatcher->SendEvent(MakeShellEvent(unsigned(t * 10000 + i)));
    });
  for (auto& w : workers) w.join();
  for (int i = 0; i < 400 && log->size() < size_t(kThreads * kEvents); ++i) app->RunOnce(5);
  ASSERT_EQ(log->size(), size_t(kThreads * kEvents));
  std::vector<int> next(kThreads, 0);
  for (const std::string& call : *log) {
    const unsigned id = unsigned(std::stoul(call.substr(call.find('(') + 1)));
    const int t = int(id / 10000);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(int(id % 10000), next[t]++) << call;
  }
  EXPECT_EQ(browser->postActions, 2 * kThreads * kEvents);
}

TEST_F(ShellEventsTest, AfterTerminationEventsAreDroppedAndReleased) {
  app = std::make_unique<CApplicationDelegate>(*loop);
  ASSERT_EQ(app->AwakeFromNib(folder), 0);
  VVelmoraEventReceiver dispatcher = app->GetEventDelegate();
  VVelmoraEvent early = MakeShellEvent(1);
  dispatcher->SendEvent(early);  // queued, not yet delivered
  app->Terminate();
  VVelmoraEvent late = MakeShellEvent(2);
  const int before = RefCount(late);
  std::thread worker([&] { dispatcher->SendEvent(late); });
  worker.join();
  EXPECT_EQ(RefCount(late), before);
  log->clear();
  for (int i = 0; i < 5; ++i) loop->RunOnce(0);
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(RefCount(early), 1);
}

}  // namespace
}  // namespace velmora::test
