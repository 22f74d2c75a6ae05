// The thumbnail loader across threads: starts never wait for a worker held inside a
// location, and a caller starting and stopping jobs against held locations while a
// second thread reads the loader gets no event from a stopped job.
#include <atomic>
#include <random>
#include <thread>

#include "tests/Engine/Velmora2Mobile/Locations/ThumbLoaderKit.h"

namespace velmora::test {
namespace {

// No start waits for a worker stuck in a listing that ignores its cancel, with a
// receiver and without one.
TEST_F(ThumbLoaderTest, StartsNeverWaitForWorkers) {
  for (bool receiver : {true, false}) {
    SCOPED_TRACE(receiver);
    MakeLoader(receiver);
    Var<ListBrowser> browser = VelmoraNew<ListBrowser>();
    Var<LatchLocation> stuck = Location(u"stuck"), other = Location(u"other");
    stuck->Hold(true);
    stuck->IgnoreCancel(true);
    other->Hold(true);
    other->IgnoreCancel(true);
    browser->Add(other.get());
    loader->SetBrowser(browser.get());
    ASSERT_EQ(loader->StartGetSublocations(stuck.get(), nullptr, false), 0);
    ASSERT_EQ(loader->StartPreloading(stuck.get(), 0, false), 0);
    if (receiver) {
      ASSERT_TRUE(stuck->WaitInside(false));
      ASSERT_TRUE(stuck->WaitInside(true));
    }
    // A start that waited for a worker inside a held call would return only once that
    // call ended (its hold lasts until released, at most 10 s): none has ended meanwhile.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(loader->StartGetSublocations(other.get(), nullptr, false), 0);
      EXPECT_EQ(loader->StartPreloading(other.get(), 0, false), 0);
      EXPECT_EQ(loader->StartAutoPreloading(7, -1), 0);
      EXPECT_EQ(loader->StartAutoPreloadingItem(other.get(), 7, -1), 0);
    }
    EXPECT_EQ(stuck->CompletedRuns(), 0) << "a start waited for a held call";
    EXPECT_EQ(other->CompletedRuns(), 0) << "a start waited for a held call";
    EXPECT_TRUE(loader->IsPreloading(true, true));
    EXPECT_EQ(loader->WaitForFinishPreloading(100, true, true), kThumbLoaderWaitTimeout);
    // Let go so that the workers can be joined.
    loader->StopPreloading();
    stuck->Release();
    other->Release();
    loader.Release();
    browser.Release();
  }
  EXPECT_EQ(events->Count(), 0u);
}

// Starts and stops of both kinds in a loop against held locations that end only when
// cancelled: a stopped job never produces an event, and the loader still works after.
TEST_F(ThumbLoaderTest, StartStopLoopSendsNothingFromStoppedJobs) {
  MakeLoader();
  std::vector<Var<LatchLocation>> held;
  Var<ListBrowser> browser = VelmoraNew<ListBrowser>();
  for (int i = 0; i < 4; ++i) {
    Var<LatchLocation> l = Location(u"h" + std::u16string(1, char16_t(u'0' + i)));
    l->Hold(true);
    Var<LatchLocation> child = Location(u"c");
    child->type = 4;
    l->children.push_back(VVelmoraContentLocation(child.get()));
    held.push_back(l);
    browser->Add(l.get());
  }
  loader->SetBrowser(browser.get());

  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      loader->IsPreloading(true, true);
      loader->GetCurrentSubLocations();
      loader->GetThumbSize();
      loader->SetThumbSize(SSize{64, 48});
      std::this_thread::yield();
    }
  });
  std::mt19937 random(7);
  int starts = 0;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    IVelmoraContentLocation* l = held[random() % held.size()].get();
    switch (random() % 6) {
      case 0: starts += loader->StartPreloading(l, 0, false) == 0; break;
      case 1: starts += loader->StartGetSublocations(l, nullptr, false) == 0; break;
      case 2: starts += loader->StartAutoPreloading(7, -1) == 0; break;
      case 3: starts += loader->StartPreloading(l, 0, true) == 0; break;
      case 4: loader->StopPreloading(); break;
      default: loader->WaitForFinishPreloading(int(random() % 3), true, true); break;
    }
  }
  loader->StopPreloading();
  EXPECT_EQ(loader->WaitForFinishPreloading(60000, true, true), 0);
  stop = true;
  reader.join();
  EXPECT_GT(starts, 100);
  int completed = 0;
  for (auto& l : held) completed += l->CompletedRuns();
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(events->Count(), 0u);

  // Still working: one free location gives one event of each kind.
  held[0]->Hold(false);
  ASSERT_EQ(loader->StartPreloading(held[0].get(), 0, false), 0);
  ASSERT_EQ(loader->StartGetSublocations(held[0].get(), nullptr, false), 0);
  ASSERT_TRUE(events->WaitFor(2));
  EXPECT_EQ(loader->WaitForFinishPreloading(60000, true, true), 0);
  loader.Release();
  held.clear();
  browser.Release();
}

}  // namespace
}  // namespace velmora::test
