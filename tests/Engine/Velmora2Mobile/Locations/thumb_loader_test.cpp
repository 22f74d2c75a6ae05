// The browser thumbnail loader: construction and the generator's box, refused starts,
// the events of each kind with their signs, which sub-locations are listed, stopping,
// auto preloading over a browser, a list and the pages' tabs, priorities and Die.
#include <functional>
#include <thread>

#include "Engine/Core/SimpleThreadOnThread.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbGenerator.h"
#include "tests/Engine/Velmora2Mobile/Locations/ThumbLoaderKit.h"

namespace velmora::test {
namespace {

VSmartHash Filter(std::initializer_list<const char16_t*> extensions) {
  VSmartHash h(VelmoraCreate);
  for (const char16_t* e : extensions) {
    VUString key = UStr(e);
    h->AddRecord(key.Object(), key.Object());
  }
  return h;
}

TEST_F(ThumbLoaderTest, MadeByIdWithGeneratorAndBox) {
  MakeLoader();
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  EXPECT_STREQ(VModule::Query(loader.Object())->GetModuleName(), "VelmoraMobileBrowserThumbLoader");
  EXPECT_EQ(loader->GetThumbSize().width, 64);
  EXPECT_EQ(loader->GetThumbSize().height, 48);
  VVelmoraThumbGenerator generator = loader->GetGenerator();
  ASSERT_TRUE(generator);
  auto* concrete = static_cast<CVelmoraThumbGenerator*>(generator.get());
  EXPECT_EQ(concrete->GetSize().width, 64);
  EXPECT_EQ(concrete->GetSize().height, 48);

  EXPECT_EQ(loader->SetThumbSize(SSize{160, 90}), 0);
  EXPECT_EQ(loader->GetThumbSize().width, 160);
  EXPECT_EQ(loader->GetThumbSize().height, 90);
  EXPECT_EQ(concrete->GetSize().width, 160);
  EXPECT_EQ(concrete->GetSize().height, 90);
  EXPECT_EQ(loader->GetEncoder().get(), generator->GetEncoder().get());
  EXPECT_EQ(loader->SetEventSign(nullptr, 2), -1);
  // Nothing is started before the first job.
  EXPECT_EQ(Concrete()->WorkerCount(), 0);
}

// Refused starts leave the loader idle and never reach the location.
TEST_F(ThumbLoaderTest, RefusedStarts) {
  MakeLoader();
  Var<LatchLocation> plain = Location(u"plain", 0);
  Var<LatchLocation> able = Location(u"able");
  EXPECT_EQ(loader->StartPreloading(nullptr, 0, false), -1);
  EXPECT_EQ(loader->StartPreloading(plain.get(), 0, false), -1);
  EXPECT_EQ(loader->StartGetSublocations(nullptr, nullptr, false), -1);
  EXPECT_FALSE(loader->IsPreloading(true, true));
  EXPECT_EQ(plain->Preloads(), 0);

  // Without the generator nothing is accepted.
  registry->SetRow(GID_IVelmoraThumbGenerator, {});
  MakeLoader();
  EXPECT_FALSE(loader->GetGenerator());
  EXPECT_FALSE(loader->GetEncoder());
  EXPECT_EQ(loader->StartPreloading(able.get(), 0, false), -1);
  EXPECT_EQ(loader->StartGetSublocations(able.get(), nullptr, false), -1);
  EXPECT_FALSE(loader->IsPreloading(true, true));
  EXPECT_EQ(able->Preloads(), 0);
  EXPECT_EQ(able->Listings(), 0);
}

// Without a receiver the workers leave a started job alone; it runs once one is set.
TEST_F(ThumbLoaderTest, NoReceiverKeepsTheJob) {
  MakeLoader(false);
  Var<LatchLocation> a = Location(u"a");
  ASSERT_EQ(loader->StartPreloading(a.get(), 0, false), 0);
  ASSERT_EQ(loader->StartGetSublocations(a.get(), nullptr, false), 0);
  const auto start = Clock::now();
  EXPECT_EQ(loader->WaitForFinishPreloading(100, true, true), kThumbLoaderWaitTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_TRUE(loader->IsPreloading(true, false));
  EXPECT_TRUE(loader->IsPreloading(false, true));
  EXPECT_FALSE(loader->IsPreloading(false, false));
  EXPECT_EQ(a->Preloads(), 0);
  EXPECT_EQ(a->Listings(), 0);

  loader->SetCallback(events.get());
  EXPECT_EQ(loader->WaitForFinishPreloading(-1, true, true), 0);
  EXPECT_EQ(a->Preloads(), 1);
  EXPECT_EQ(a->Listings(), 1);
  EXPECT_TRUE(events->WaitFor(2));
}

// Each finished job is one event of its kind carrying the sign of its index.
TEST_F(ThumbLoaderTest, EventsOfEachKind) {
  MakeLoader();
  Var<TabPages> pages = VelmoraNew<TabPages>();
  loader->SetPages(pages.get());
  Var<LatchLocation> loaded = Location(u"loaded"), complete = Location(u"complete"), tab = Location(u"tab");
  complete->reportDone = true;
  Var<LatchLocation> folder = Location(u"folder");
  Var<LatchLocation> child = Location(u"child");
  child->type = 4;
  folder->children.push_back(VVelmoraContentLocation(child.get()));
  Var<LatchLocation> empty = Location(u"empty");

  struct SCase {
    const char* what;
    std::function<int()> start;
    uint32_t id;
    int sign;
  } cases[] = {
      {"preload", [&] { return loader->StartPreloading(loaded.get(), 3, false); },
       GID_IVelmoraMediaEvent_LocationLoaded, 100},
      {"preload done", [&] { return loader->StartPreloading(complete.get(), 3, false); },
       GID_IVelmoraMediaEvent_LocationLoadedNC, 100},
      {"pages", [&] { return loader->StartPreloading(tab.get(), 3, true); }, GID_IVelmoraMediaEvent_LocationLoadedPages,
       100},
      {"listing", [&] { return loader->StartGetSublocations(folder.get(), nullptr, true); },
       GID_IVelmoraMediaEvent_GetSublocationsLoaded, 101},
      {"empty listing", [&] { return loader->StartGetSublocations(empty.get(), nullptr, false); },
       GID_IVelmoraMediaEvent_GetSublocationsLoaded, 101},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    events->Clear();
    ASSERT_EQ(c.start(), 0);
    ASSERT_EQ(loader->WaitForFinishPreloading(60000, true, true), 0);
    ASSERT_TRUE(events->WaitFor(1));
    std::vector<VVelmoraEvent> got = events->Events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->GetEventID(), c.id);
    EXPECT_EQ(SignOf(got[0].get()), c.sign);
  }
  EXPECT_EQ(loaded->LastStep(), 3);

  // The payloads: the location, the pages, the items (an empty array when none).
  events->Clear();
  loader->StartPreloading(loaded.get(), 0, false);
  loader->WaitForFinishPreloading(60000, true, true);
  ASSERT_TRUE(events->WaitFor(1));
  auto located = Var<IVelmoraMediaEvent_LocationLoaded, CVIDTemplate<GID_IVelmoraMediaEvent_LocationLoaded>>::Query(
      events->Events()[0].Object());
  ASSERT_TRUE(located);
  EXPECT_EQ(located->GetParam().get(), static_cast<IVelmoraContentLocation*>(loaded.get()));

  events->Clear();
  loader->StartPreloading(tab.get(), 0, true);
  loader->WaitForFinishPreloading(60000, true, true);
  ASSERT_TRUE(events->WaitFor(1));
  auto paged =
      Var<IVelmoraMediaEvent_LocationLoadedPages, CVIDTemplate<GID_IVelmoraMediaEvent_LocationLoadedPages>>::Query(
          events->Events()[0].Object());
  ASSERT_TRUE(paged);
  EXPECT_EQ(paged->GetParam().get(), static_cast<IVelmoraMobilePages*>(pages.get()));

  for (auto [where, count] : {std::pair{folder, 1}, std::pair{empty, 0}}) {
    events->Clear();
    loader->StartGetSublocations(where.get(), nullptr, false);
    loader->WaitForFinishPreloading(60000, true, true);
    ASSERT_TRUE(events->WaitFor(1));
    auto listed = Var<IVelmoraMediaEvent_GetSublocationsLoaded,
                      CVIDTemplate<GID_IVelmoraMediaEvent_GetSublocationsLoaded>>::Query(events->Events()[0].Object());
    ASSERT_TRUE(listed);
    VSmartTArray<VVelmoraMobileBrowserItem> items = listed->GetParam();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->Count(), count);
  }
  // The event took the items: nothing is left behind.
  EXPECT_FALSE(loader->GetCurrentSubLocations());
}

// Which children become items: folders, entries without a URL and service entries
// always; files only by their lower-case extension in the filter; without a filter none.
TEST_F(ThumbLoaderTest, ListedChildren) {
  MakeLoader();
  struct SChild {
    const char16_t* url;
    int type;
    int caps;
    bool withFilter;
    bool withoutFilter;
  } rows[] = {
      {u"/v/Movie.AVI", 1, 0, true, false},
      {u"/v/clip.m4v", 1, 0, false, false},
      {u"/v/show.avi?x=1", 1, 0, true, false},
      {u"/v/readme.txt/", 4, 0, true, true},
      {u"http://host/page.xml", 1, kLocationCapsService, true, true},
      {u"", 1, 0, true, true},
      {u"/v/noext", 1, 0, false, false},
  };
  Var<LatchLocation> folder = Location(u"folder");
  for (const SChild& r : rows) {
    Var<LatchLocation> c = Location(r.url);
    c->url = r.url;
    c->type = r.type;
    c->caps = r.caps;
    c->caption = std::u16string(u"cap ") + r.url;
    folder->children.push_back(VVelmoraContentLocation(c.get()));
  }
  for (bool filtered : {true, false}) {
    SCOPED_TRACE(filtered);
    events->Clear();
    VSmartHash filter = filtered ? Filter({u"avi", u"mkv"}) : VSmartHash(nullptr);
    ASSERT_EQ(loader->StartGetSublocations(folder.get(), filter.get(), false), 0);
    ASSERT_TRUE(events->WaitFor(1));
    auto listed = Var<IVelmoraMediaEvent_GetSublocationsLoaded,
                      CVIDTemplate<GID_IVelmoraMediaEvent_GetSublocationsLoaded>>::Query(events->Events()[0].Object());
    VSmartTArray<VVelmoraMobileBrowserItem> items = listed->GetParam();
    std::vector<std::string> got, want;
    for (int i = 0; i < items->Count(); ++i) {
      VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
      VVelmoraContentLocation l = item->GetLocation();
      ASSERT_TRUE(l);
      got.push_back(Utf8Of(l->GetFullURL().get()));
      EXPECT_EQ(Utf8Of(item->GetMainText().get()), Utf8Of(l->GetLocationName().get()));
      EXPECT_EQ(Utf8Of(item->GetText1().get()), "cap " + got.back());
      EXPECT_EQ(Utf8Of(item->GetText2().get()), "cap " + got.back());
    }
    for (const SChild& r : rows)
      if (filtered ? r.withFilter : r.withoutFilter) want.push_back(velmora::U16ToUtf8ForPrint(r.url));
    EXPECT_EQ(got, want);
  }
}

// A stopped job ends without an event (a sub-location job drops its items), and the
// next start proceeds.
TEST_F(ThumbLoaderTest, StoppedJobsEndWithoutEvent) {
  MakeLoader();
  Var<LatchLocation> a = Location(u"a");
  Var<LatchLocation> child = Location(u"child");
  child->type = 4;
  a->children.push_back(VVelmoraContentLocation(child.get()));
  a->Hold(true);

  ASSERT_EQ(loader->StartGetSublocations(a.get(), nullptr, false), 0);
  ASSERT_TRUE(a->WaitInside(false));
  ASSERT_EQ(loader->StartPreloading(a.get(), 0, false), 0);
  ASSERT_TRUE(a->WaitInside(true));
  EXPECT_EQ(loader->StopPreloading(), 0);
  EXPECT_EQ(loader->WaitForFinishPreloading(60000, true, true), 0);
  EXPECT_EQ(a->Cancels(), 2);
  EXPECT_EQ(a->CompletedRuns(), 0);
  EXPECT_FALSE(loader->GetCurrentSubLocations());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(events->Count(), 0u);

  // Stopping a job that is only queued drops it without calling the location.
  loader->SetCallback(nullptr);
  ASSERT_EQ(loader->StartPreloading(a.get(), 0, false), 0);
  loader->StopPreloading();
  EXPECT_FALSE(loader->IsPreloading(true, true));
  loader->SetCallback(events.get());

  a->Hold(false);
  ASSERT_EQ(loader->StartGetSublocations(a.get(), nullptr, false), 0);
  ASSERT_TRUE(events->WaitFor(1));
  EXPECT_EQ(events->Events()[0]->GetEventID(), unsigned(GID_IVelmoraMediaEvent_GetSublocationsLoaded));
  EXPECT_EQ(a->Preloads(), 1);
}

// A start while a job of its kind runs stops that job and runs the new one after it.
TEST_F(ThumbLoaderTest, StartReplacesRunningJob) {
  MakeLoader();
  Var<LatchLocation> first = Location(u"first"), second = Location(u"second"), third = Location(u"third");
  first->Hold(true);
  // The first job stays inside past its cancel until both starts are made, so the worker
  // cannot take the second before the third replaces it, however slow the machine.
  first->IgnoreCancel(true);
  ASSERT_EQ(loader->StartPreloading(first.get(), 0, false), 0);
  ASSERT_TRUE(first->WaitInside(true));
  ASSERT_EQ(loader->StartPreloading(second.get(), 1, false), 0);
  ASSERT_EQ(loader->StartPreloading(third.get(), 2, false), 0);  // replaces the queued one
  first->Release();
  EXPECT_EQ(loader->WaitForFinishPreloading(60000, true, false), 0);
  ASSERT_TRUE(events->WaitFor(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(events->Count(), 1u);
  auto located = Var<IVelmoraMediaEvent_LocationLoaded, CVIDTemplate<GID_IVelmoraMediaEvent_LocationLoaded>>::Query(
      events->Events()[0].Object());
  EXPECT_EQ(located->GetParam().get(), static_cast<IVelmoraContentLocation*>(third.get()));
  EXPECT_EQ(second->Preloads(), 0);
  EXPECT_EQ(third->LastStep(), 2);
  EXPECT_EQ(first->CompletedRuns(), 0);
}

// A negative limit waits until the jobs end, however long they take.
TEST_F(ThumbLoaderTest, WaitWithoutLimit) {
  MakeLoader();
  Var<LatchLocation> a = Location(u"a");
  a->Hold(true);
  ASSERT_EQ(loader->StartPreloading(a.get(), 0, false), 0);
  ASSERT_TRUE(a->WaitInside(true));
  const auto start = Clock::now();  // before the releaser starts, however late it runs
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a->Release();
  });
  EXPECT_EQ(loader->WaitForFinishPreloading(-1, true, false), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  releaser.join();
  EXPECT_EQ(a->CompletedRuns(), 1);
}

class ThumbLoaderAutoTest : public ThumbLoaderTest {
 protected:
  // Ten locations a0..a9 in a browser whose current row is `position`; every preload
  // that begins is logged by name.
  void MakeBrowser(int position) {
    MakeLoader();
    browser = VelmoraNew<ListBrowser>();
    browser->position = position;
    for (int i = 0; i < 10; ++i) {
      Var<LatchLocation> l = Location(u"a" + std::u16string(1, char16_t(u'0' + i)));
      l->log = log;
      l->logLock = logLock;
      all.push_back(l);
      browser->Add(l.get());
    }
    loader->SetBrowser(browser.get());
  }
  // Runs auto preloading n times, each to its end; the names preloaded, in order.
  std::vector<std::string> Run(int n, int maxLevel, int skipped) {
    for (int i = 0; i < n; ++i) {
      if (loader->StartAutoPreloading(maxLevel, skipped) != 0) break;
      loader->WaitForFinishPreloading(60000, true, false);
    }
    std::lock_guard<std::mutex> g(*logLock);
    return *log;
  }
  void ReleaseAll() override {
    all.clear();
    browser.Release();
    ThumbLoaderTest::ReleaseAll();
  }

  Var<ListBrowser> browser;
  std::vector<Var<LatchLocation>> all;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> logLock = std::make_shared<std::mutex>();
};

// From the current row on, each preload advancing the row's generation, wrapping round.
TEST_F(ThumbLoaderAutoTest, StartsAtCurrentRowAndWraps) {
  MakeBrowser(4);
  const std::vector<std::string> want = {"a4", "a5", "a6", "a7", "a8", "a9", "a0", "a1", "a2", "a3", "a4"};
  EXPECT_EQ(Run(11, 7, -1), want);
  EXPECT_EQ(all[4]->LastStep(), 1);  // the second round runs at the next generation
  EXPECT_EQ(all[5]->LastStep(), 0);
}

// The lowest generation goes first; a row without capability 0x02 is skipped; levels
// above the maximum are left alone; the skipped level counts as the next generation.
TEST_F(ThumbLoaderAutoTest, LowestGenerationAndLevels) {
  MakeBrowser(0);
  for (int i = 0; i < 10; ++i) all[size_t(i)]->SetGeneration(2);
  all[7]->SetGeneration(1);
  all[3]->SetGeneration(0);
  all[3]->caps = 0;
  EXPECT_EQ(Run(1, 7, -1), std::vector<std::string>{"a7"});
  EXPECT_EQ(all[7]->LastStep(), 1);

  // Every row at level 5 (generation 2): a maximum of 4 starts nothing.
  EXPECT_EQ(loader->StartAutoPreloading(4, -1), kThumbLoaderNothingToDo);
  // Level 5 skipped: the rows count as generation 3, level 6.
  EXPECT_EQ(Run(1, 6, 5).back(), "a0");
  EXPECT_EQ(all[0]->LastStep(), 3);
}

// Without a browser the list is walked from its start; without both the pages.
TEST_F(ThumbLoaderAutoTest, ListAndPages) {
  MakeLoader();
  VSmartArray list(VelmoraCreate);
  Var<LatchLocation> x = Location(u"x"), y = Location(u"y");
  x->SetGeneration(1);
  list->Add(x.Object());
  list->Add(y.Object());
  loader->SetList(list.get());
  ASSERT_EQ(loader->StartAutoPreloading(7, -1), 0);
  loader->WaitForFinishPreloading(60000, true, false);
  EXPECT_EQ(y->Preloads(), 1);
  EXPECT_EQ(x->Preloads(), 0);

  // The pages: the first tab at the lowest generation that can be preloaded.
  loader->SetList(nullptr);
  EXPECT_EQ(loader->StartAutoPreloading(7, -1), kThumbLoaderNothingToDo);
  Var<TabPages> pages = VelmoraNew<TabPages>();
  Var<LatchLocation> t0 = Location(u"t0"), t1 = Location(u"t1", 0), t2 = Location(u"t2");
  t0->SetGeneration(3);
  t1->SetGeneration(1);
  t2->SetGeneration(1);
  pages->tabs = {VVelmoraContentLocation(t0.get()), VVelmoraContentLocation(t1.get()), VVelmoraContentLocation(t2.get())};
  loader->SetPages(pages.get());
  events->Clear();
  ASSERT_EQ(loader->StartAutoPreloading(7, -1), 0);
  loader->WaitForFinishPreloading(60000, true, false);
  EXPECT_EQ(t2->Preloads(), 1);
  EXPECT_EQ(t2->LastStep(), 1);
  EXPECT_EQ(t1->Preloads(), 0);
  ASSERT_TRUE(events->WaitFor(1));
  EXPECT_EQ(events->Events()[0]->GetEventID(), unsigned(GID_IVelmoraMediaEvent_LocationLoadedPages));
  // Only t1 (which cannot be preloaded) is at the lowest generation now.
  EXPECT_EQ(loader->StartAutoPreloading(7, -1), kThumbLoaderNothingToDo);
  for (auto& t : {t0, t1, t2}) t->SetGeneration(kGenerationDone);
  EXPECT_EQ(loader->StartAutoPreloading(7, -1), kThumbLoaderNothingToDo);
}

// One location: its own level decides; a skipped level is taken as "nothing left"
// (level of generation 8), unlike the list walk, which uses the next generation's level.
TEST_F(ThumbLoaderAutoTest, SingleItem) {
  MakeLoader();
  Var<LatchLocation> a = Location(u"a");
  EXPECT_EQ(loader->StartAutoPreloadingItem(a.get(), 7, -1), kThumbLoaderNothingToDo);  // no browser, no list
  MakeBrowser(0);
  EXPECT_EQ(loader->StartAutoPreloadingItem(a.get(), 7, -1), 0);
  loader->WaitForFinishPreloading(60000, true, false);
  EXPECT_EQ(a->LastStep(), 0);
  // Generation 1 is level 4; skipping 4 gives level 8, above the maximum 7.
  EXPECT_EQ(loader->StartAutoPreloadingItem(a.get(), 7, 4), kThumbLoaderNothingToDo);
  EXPECT_EQ(loader->StartAutoPreloadingItem(a.get(), 8, 4), 0);
  loader->WaitForFinishPreloading(60000, true, false);
  EXPECT_EQ(a->LastStep(), 2);
  EXPECT_EQ(loader->StartAutoPreloadingItem(a.get(), 3, -1), kThumbLoaderNothingToDo);  // level 5 > 3
  a->SetGeneration(kGenerationDone);
  EXPECT_EQ(loader->StartAutoPreloadingItem(a.get(), 8, 8), kThumbLoaderNothingToDo);
  EXPECT_EQ(loader->StartAutoPreloadingItem(a.get(), 8, -1), kThumbLoaderNothingToDo);
  EXPECT_EQ(a->Preloads(), 2);
}

// A simple thread that counts the priorities it is given, around the real one.
class CountingThread
    : public CImplements1<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>, CVelmoraObject> {
 public:
  CountingThread() : m_real(VelmoraNew<CSimpleThreadOnThread>()) {}
  int SetPriority(unsigned int p) override {
    std::lock_guard<std::mutex> g(lock);
    given.push_back(int(p));
    return m_real->SetPriority(p);
  }
  int GetPriority() override { return m_real->GetPriority(); }
  int SetCallback(IVelmoraSimpleThreadCallback* c, const char* name) override {
    {
      std::lock_guard<std::mutex> g(lock);
      this->name = name ? name : "";
    }
    return m_real->SetCallback(c, name);
  }
  int WaitForTick() override { return m_real->WaitForTick(); }
  int Wake() override { return m_real->Wake(); }
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> GetSleep() override { return m_real->GetSleep(); }
  int IsFinished() override { return m_real->IsFinished(); }

  std::mutex lock;
  std::vector<int> given;
  std::string name;

 private:
  Var<CSimpleThreadOnThread> m_real;
};

TEST_F(ThumbLoaderTest, WorkerPriorities) {
  auto made = registry->AddFake<CountingThread>(GID_IVelmoraSimpleThread);
  MakeLoader();
  loader->SetHighPriority(false);  // no change: nothing to apply
  Var<LatchLocation> a = Location(u"a");
  ASSERT_EQ(loader->StartPreloading(a.get(), 0, false), 0);
  loader->WaitForFinishPreloading(60000, true, true);
  EXPECT_EQ(Concrete()->GetWorkerPriority(), 2u);
  loader->SetHighPriority(true);
  loader->SetHighPriority(true);
  EXPECT_EQ(Concrete()->GetWorkerPriority(), 4u);
  loader->SetHighPriority(false);
  EXPECT_EQ(Concrete()->GetWorkerPriority(), 2u);
  std::vector<std::string> names;
  for (auto& t : made->All()) {
    std::lock_guard<std::mutex> g(t->lock);
    if (t->name.rfind("ThumbLoader", 0) != 0) continue;  // another module's thread
    EXPECT_EQ(t->given, (std::vector<int>{2, 4, 2}));
    names.push_back(t->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ThumbLoader1", "ThumbLoader2"}));
  // The loader ends its threads even while others still hold them.
  loader.Release();
  made->Drop();
}

// Die keeps the loader with the garbage collector only while a job runs.
TEST_F(ThumbLoaderTest, DieWaitsForRunningJobs) {
  MakeLoader();
  loader->Die();
  EXPECT_FALSE(Concrete()->IsDying());
  Var<LatchLocation> a = Location(u"a");
  a->Hold(true);
  ASSERT_EQ(loader->StartPreloading(a.get(), 0, false), 0);
  ASSERT_TRUE(a->WaitInside(true));
  loader->Die();
  EXPECT_TRUE(Concrete()->IsDying());
  a->Release();
  EXPECT_EQ(loader->WaitForFinishPreloading(60000, true, true), 0);
  EXPECT_FALSE(Concrete()->IsDying());
}

}  // namespace
}  // namespace velmora::test
