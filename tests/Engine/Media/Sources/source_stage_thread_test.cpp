// The source stage across threads: a cancel reaches a module blocked in Open, the stage
// mutex is free while a module opens or seeks, and events from module threads never
// wait for an open and always carry a sign of an OpenURLs.
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "tests/Engine/Media/Sources/SourceStageFixture.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(SourceStageTest, CancelEndsABlockingOpenAndTriesNoFurtherModule) {
  stream->blockOpen = true;
  stream->blockURL = "a";
  split->defaultOpen = 0;  // would take every URL that reaches it
  auto opened = std::async(std::launch::async, [this] { return OpenList({"a", "b"}); });
  Var<FakeSourceModule> blocked;
  WaitFor([&] { return bool(blocked = stream->Made(0)); });
  ASSERT_TRUE(blocked);
  ASSERT_TRUE(blocked->WaitBlocked());
  // The stage is not locked while the module opens, and the module being tried is
  // already one of its sources.
  EXPECT_EQ(Sources(), Strings{"stream"});
  EXPECT_EQ(stage->GetPlayState(), ePlayStateStopped);

  // The fake module blocks until it is cancelled, so the open ending at all shows that
  // the cancel reached it (how fast is the machine's business, not this test's).
  EXPECT_EQ(stage->CancelAction(), 0);
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // After the cancel: "a" goes to no other module, "b" only to module 0 (which refuses
  // it), and nothing is reported.
  EXPECT_EQ(opened.get(), -1);
  EXPECT_EQ(Calls(".Open("), (Strings{"stream.Open(a)", "stream.Open(b)"}));
  EXPECT_TRUE(cantSplit->Urls().empty());
  EXPECT_TRUE(Sources().empty());
  // The next OpenURLs clears the cancel.
  stream->blockOpen = false;
  EXPECT_EQ(OpenList({"b"}), 0);
  EXPECT_EQ(Sources(), Strings{"split"});
}

TEST_F(SourceStageTest, SeekRunsWithoutTheStageMutex) {
  stream->defaultOpen = 0;
  stream->facets = {GID_IVelmoraStreamTimeSeek};
  stream->blockSeek = true;
  ASSERT_EQ(OpenList({"a"}), 0);
  auto seek = std::async(std::launch::async, [this] { return stage->SetTimePosition(42, 0); });
  ASSERT_TRUE(stream->Made(0)->WaitBlocked());
  // Other callers get through while the source seeks.
  auto other = std::async(std::launch::async, [this] { return stage->GetURLInfo(); });
  ASSERT_EQ(other.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(Utf8(other.get()), "a");
  stream->Made(0)->Unblock();
  EXPECT_EQ(seek.get(), 0);
}

// A module thread posts events while another thread reopens again and again: no data
// race, no deadlock, and every event delivered carries the sign of one of the opens.
TEST_F(SourceStageTest, EventsFromModuleThreadsDuringReopens) {
  stream->defaultOpen = 0;
  constexpr int kOpens = 40;
  std::vector<VVelmoraInt> signs;
  std::set<IVelmoraObject*> known;
  for (int i = 0; i < kOpens; ++i) {
    signs.emplace_back(VelmoraCreate);
    known.insert(signs.back().Object());
  }
  ASSERT_EQ(OpenList({"a"}, signs[0].Object()), 0);
  std::atomic<bool> done{false};
  std::atomic<int> posted{0};
  std::thread poster([&] {
    VVelmoraEvent e = MakeEvent(442);
    while (!done.load()) {
      const size_t n = stream->MadeCount();
      if (Var<FakeSourceModule> m = stream->Made(n - 1))
        if (m->Post(e) == 0) ++posted;
    }
  });
  for (int i = 1; i < kOpens; ++i) {
    // Let the poster get a few events in between (bounded wait).
    const int seen = posted.load();
    for (int spin = 0; spin < 2000 && posted.load() < seen + 3; ++spin) std::this_thread::yield();
    EXPECT_EQ(OpenList({"a"}, signs[size_t(i)].Object()), 0);
    stage->SetCallback(i % 2 ? receiver.get() : nullptr);
    stage->SetCallback(receiver.get());
  }
  done = true;
  poster.join();
  EXPECT_GT(posted.load(), 0);
  for (auto& r : receiver->Events()) EXPECT_TRUE(known.count(r.sign.get()));
  signs.clear();
}

}  // namespace
}  // namespace velmora::test
