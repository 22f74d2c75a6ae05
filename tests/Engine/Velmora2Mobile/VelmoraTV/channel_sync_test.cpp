// The browsing pages' list synchronisation and live preview with a recording loader and
// preview item: the request cascade, the preview starting only on a complete entry and
// stopping when the channel or its preview URL changes, the first list while the
// application leaves, pings, and the per-page records run through the same script.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelSync.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"

namespace {

using velmora::test::ChannelsTest;
using velmora::test::Entries;
using velmora::test::FakeChannelLocation;
using velmora::test::NewLocation;
using velmora::test::Str;
using velmora::test::Text;

typedef std::vector<std::string> Lines;

class FakePreviewItem
    : public CImplements1<IVelmoraMobilePreviewItem, CVIDTemplate<GID_IVelmoraMobilePreviewItem>, CVelmoraObject> {
 public:
  int SetItemInfo(IVelmoraMobilePreviewItemInfo*) override { return 0; }
  int Start(IUString* url, IVelmoraMobileGlyph*, IUString* property, IVelmoraMobilePropertyBank*,
            bool light) override {
    calls.push_back("Start " + Str(url) + " -> " + Str(property) + (light ? " light" : ""));
    running = true;
    return 0;
  }
  int Stop() override {
    calls.push_back("Stop");
    running = false;
    return 0;
  }
  int PreStop() override { return calls.push_back("PreStop"), 0; }
  bool IsRunning() override { return running; }

  Lines calls;
  bool running = false;
};

class SyncPage : public CVelmoraTV_ChannelSync::ISyncPage {
 public:
  bool SyncIsActive() override { return active; }
  bool SyncInCatalog() override { return inCatalog; }
  bool SyncOnPlaylistLoaded() override { return leaving; }
  VVelmoraMobileBrowserItem SyncCurrentItem() override {
    VSmartTArray<VVelmoraMobileBrowserItem> items = channels->GetChannels(onlyPlayable);
    return current >= 0 && current < items->Count() ? items->TGetIndexed(current) : VVelmoraMobileBrowserItem();
  }
  void SyncListChanged() override {
    calls.push_back("ListChanged");
    if (grid) SyncListChanged_Grid();
  }
  void SyncListArrived() override { calls.push_back("ListArrived"); }
  void SyncLocationLoaded(int index, bool refresh, bool isCurrent, int level) override {
    calls.push_back("LocationLoaded " + std::to_string(index) + (refresh ? " refresh" : "") +
                    (isCurrent ? " current" : "") + " " + std::to_string(level));
  }
  void SyncIndicator(const char16_t* name, bool on) override {
    calls.push_back(Str(UStr(name)) + (on ? " on" : " off"));
  }
  IVelmoraMobileGlyph* SyncPreviewGlyph() override { return nullptr; }
  IVelmoraMobilePropertyBank* SyncPreviewBank() override { return nullptr; }
  void SyncIndicatorLater(const char16_t* name, bool on, int delay) override {
    calls.push_back(Str(UStr(name)) + (on ? " later " + std::to_string(delay) : " cancelled"));
  }
  int SyncOtherEvent(IVelmoraEvent*) override { return otherAnswer; }
  bool SyncReopening() override { return reopening; }

  // The grid: one cell per playable entry, each with its own preview, numbered by entry.
  void SyncListChanged_Grid() {
    cells.clear();
    VSmartTArray<VVelmoraMobileBrowserItem> items = channels->GetChannels(true);
    for (int i = 0; i < items->Count(); ++i) {
      SSyncCell cell;
      cell.location = items->TGetIndexed(i)->GetLocation();
      cell.preview = VelmoraNew<FakePreviewItem>();
      cell.imageProperty = Text("thumbnail-main." + std::to_string(i) + ".image");
      cells.push_back(cell);
    }
  }
  void SyncListUnchanged() override { calls.push_back("ListUnchanged"); }
  int SyncCellCount() override { return int(cells.size()); }
  SSyncCell* SyncCell(int i) override { return &cells[size_t(i)]; }
  void SyncCellLoaded(int i) override { calls.push_back("CellLoaded " + std::to_string(i)); }
  FakePreviewItem* CellPreview(size_t i) { return static_cast<FakePreviewItem*>(cells[i].preview.get()); }

  CVelmoraTV_Channels* channels = nullptr;
  bool onlyPlayable = false;
  bool active = true, inCatalog = false, leaving = false, grid = false, reopening = false;
  int otherAnswer = 1;
  std::vector<SSyncCell> cells;
  int current = 0;
  Lines calls;
};

class ChannelSyncTest : public ChannelsTest {
 protected:
  void SetUp() override {
    ChannelsTest::SetUp();
    preview = VelmoraNew<FakePreviewItem>();
    page.channels = model.get();
    a = NewLocation({.id = "a", .name = "A", .preview = "xttpo://127.0.0.1:4101/preview", .level = 8});
    b = NewLocation({.id = "b", .name = "B", .preview = "xttpo://127.0.0.1:4102/preview", .level = 3});
  }
  void ReleaseAll() override {
    page.cells.clear();
    preview.Release();
    a.Release();
    b.Release();
    ChannelsTest::ReleaseAll();
  }
  std::unique_ptr<CVelmoraTV_ChannelSync> Sync(const SChannelSyncParams& params) {
    auto sync = std::make_unique<CVelmoraTV_ChannelSync>(params, &page);
    sync->SetChannels(model);
    sync->SetPreviewItem(preview);
    page.onlyPlayable = params.onlyPlayable;
    page.grid = params.flow == ESyncFlow::Matrix;
    return sync;
  }
  // Every queued reply through the page's mechanism.
  std::vector<int> Pump(CVelmoraTV_ChannelSync& sync) {
    std::vector<int> answers;
    while (VVelmoraEvent e = queue->Take()) answers.push_back(sync.SendEvent(e));
    return answers;
  }
  // Activation, the list {a, b} and its delivery.
  void ShowList(CVelmoraTV_ChannelSync& sync) {
    sync.Activate();
    loader->PostList(Entries({a, b}));
    Pump(sync);
  }
  // The loader's detail requests, without the signs.
  Lines Requests() {
    Lines r;
    for (const std::string& c : loader->Calls())
      if (c.rfind("StartAutoPreloading", 0) == 0) r.push_back(c);
    return r;
  }
  std::vector<std::string> Starts() {
    std::vector<std::string> s;
    for (const std::string& c : preview->calls)
      if (c.rfind("Start ", 0) == 0) s.push_back(c);
    return s;
  }

  SyncPage page;
  Var<FakePreviewItem> preview;
  Var<FakeChannelLocation> a, b;
};

TEST_F(ChannelSyncTest, ActivationAsksForTheListAndTheLocationsOnce) {
  auto sync = Sync(kMainPageSync);
  sync->Activate();
  EXPECT_EQ(loader->Calls(), (Lines{"SetEventSign 671088636 1", "StartGetSublocations Playlist filter 1",
                                    "SetEventSign 671088636 0", "StartAutoPreloading 4 0"}));
  EXPECT_TRUE(sync->ListUpdateStarted());
  EXPECT_TRUE(sync->ChannelUpdateStarted());
  EXPECT_EQ(page.calls, Lines{"loading.state on"});
  // While both run, another StartPreload asks for nothing.
  loader->ClearCalls();
  sync->StartPreload(true);
  EXPECT_TRUE(loader->Calls().empty());
  // Inactive: only the indicators.
  page.active = false;
  sync->StartPreload(true);
  EXPECT_TRUE(loader->Calls().empty());
}

TEST_F(ChannelSyncTest, AListArrivingWhileTheApplicationLeavesLeavesThePageAlone) {
  auto sync = Sync(kMainPageSync);
  page.leaving = true;
  sync->Activate();
  loader->PostList(Entries({a, b}));
  EXPECT_EQ(Pump(*sync), std::vector<int>{0});
  EXPECT_EQ(model->GetChannels(false)->Count(), 2) << "the model has the list";
  for (const std::string& c : page.calls) EXPECT_EQ(c.find("List"), std::string::npos) << c;
  EXPECT_FALSE(sync->ListUpdateStarted());
}

TEST_F(ChannelSyncTest, ThePreviewStartsOnACompleteEntryAndStopsWhenAnotherBecomesCurrent) {
  auto sync = Sync(kMainPageSync);
  loader->autoAnswer = 1;  // the other entries need nothing
  ShowList(*sync);
  EXPECT_EQ(page.calls, (Lines{"loading.state on", "ListChanged", "loading.state off", "ListArrived",
                               "loading2.state on"}));
  ASSERT_EQ(Starts().size(), 1u);
  EXPECT_EQ(Starts()[0].rfind("Start xttpo://127.0.0.1:4101/preview?brand=Velmora&platformid=5&comment=View%3A+Browser.+", 0), 0u)
      << Starts()[0];
  EXPECT_EQ(Str(sync->PreviewURL()), "xttpo://127.0.0.1:4101/preview");

  // B becomes current: A's preview stops at the next pass, B is asked for its details.
  page.current = 1;
  loader->ClearCalls();
  loader->PostLoaded(a, false);
  EXPECT_EQ(Pump(*sync), std::vector<int>{0});
  EXPECT_EQ(preview->calls.back(), "Stop");
  EXPECT_EQ(loader->Calls(), (Lines{"SetEventSign 671088640 0", "StartAutoPreloadingItem b 8 0"}));
  EXPECT_EQ(Starts().size(), 1u);
  // B reaches 7: not yet; 8: its preview starts.
  b->Change([](FakeChannelLocation::Fields& f) { f.level = 7; });
  loader->PostLoaded(b, false);
  Pump(*sync);
  EXPECT_EQ(Starts().size(), 1u);
  b->Change([](FakeChannelLocation::Fields& f) { f.level = 8; });
  loader->PostLoaded(b, false);
  Pump(*sync);
  ASSERT_EQ(Starts().size(), 2u);
  EXPECT_NE(Starts()[1].find("4102/preview?brand=Velmora"), std::string::npos) << Starts()[1];
}

TEST_F(ChannelSyncTest, AChangedPreviewURLStopsThePreviewAndTheNextPassStartsTheNewOne) {
  auto sync = Sync(kMainPageSync);
  loader->autoAnswer = 1;
  ShowList(*sync);
  ASSERT_EQ(Starts().size(), 1u);
  a->Change([](FakeChannelLocation::Fields& f) { f.preview = "xttpo://127.0.0.1:4109/other"; });
  loader->PostLoaded(a, false);
  Pump(*sync);
  EXPECT_EQ(preview->calls.back(), "Stop");
  EXPECT_EQ(Starts().size(), 1u);
  loader->PostLoaded(a, false);
  Pump(*sync);
  ASSERT_EQ(Starts().size(), 2u);
  EXPECT_NE(Starts()[1].find("4109/other?brand="), std::string::npos) << Starts()[1];
}

TEST_F(ChannelSyncTest, PreviewURLsThatAreNotNetworkAddressesOrDoNotParse) {
  auto sync = Sync(kMainPageSync);
  loader->autoAnswer = 1;
  a->Change([](FakeChannelLocation::Fields& f) { f.preview = "file:///etc/passwd"; });
  ShowList(*sync);
  EXPECT_TRUE(Starts().empty()) << "a local path opens nothing";
  EXPECT_FALSE(sync->PreviewURL());

  a->Change([](FakeChannelLocation::Fields& f) { f.preview = "http://127.0.0.1:99999/p"; });
  loader->PostLoaded(a, false);
  Pump(*sync);
  ASSERT_EQ(Starts().size(), 1u);
  EXPECT_EQ(Starts()[0], "Start http://127.0.0.1:99999/p -> thumbnail-main.image") << "undecorated";
  EXPECT_FALSE(sync->PreviewURL()) << "and not remembered";
}

TEST_F(ChannelSyncTest, APingWithoutCatalogChangesOnlyRecomputesTheIndicators) {
  auto sync = Sync(kMainPageSync);
  ShowList(*sync);
  loader->ClearCalls();
  page.calls.clear();
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  EXPECT_EQ(sync->SendEvent(VVelmoraEvent(factory->CreateEvent_Ping().get())), 1);
  EXPECT_TRUE(loader->Calls().empty());
  EXPECT_TRUE(page.calls.empty()) << "the indicators were already right";
  sync->Deactivate();
  EXPECT_EQ(loader->Calls(), Lines{"StopPreloading"});
  EXPECT_EQ(page.calls, Lines{"loading2.state off"}) << "only what was on";
  EXPECT_FALSE(sync->ChannelUpdateStarted());
}

TEST_F(ChannelSyncTest, TheSameScriptThroughTheFourPageRecords) {
  // Activation, the list {folder, a, b} with the catalog open and the second entry
  // current, a ping, deactivation. The entries need nothing: the current one decides.
  struct Row {
    const char* page;
    const SChannelSyncParams* params;
    Lines indicators;      // written up to the ping
    int entries;           // entries the page counts (a type-1 entry is not playable)
    Lines currentAsks;     // the requests for the current entry
    Lines starts;          // the previews started
    int pingAnswer;
    Lines onLeave;         // indicators written by deactivation
  };
  const std::string comment = "?brand=Velmora&platformid=5&comment=View%3A+Matrix.+";
  const Row rows[] = {
      {"main", &kMainPageSync, {"loading.state on", "loading.state off"}, 3, {}, {}, 1, {}},
      {"list",
       &kListPageSync,
       {"loading_list.state on", "loading_list.state off", "loading_list2.state on"},
       2,
       {"StartAutoPreloadingItem b 8 0"},
       {},
       1,
       {"loading_list.state off", "loading_list2.state off"}},
      {"matrix", &kMatrixPageSync, {}, 2, {}, {"a", "b"}, 0, {}},
      {"vod", &kVODPageSync, {"loading_vod2.state on"}, 3, {"StartAutoPreloadingItem a 6 0"}, {}, 1, {}},
  };
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page);
    model->Clear(false);
    page.calls.clear();
    page.inCatalog = true;
    page.current = 1;
    preview->calls.clear();
    loader->ClearCalls();
    loader->autoAnswer = 1;
    auto sync = Sync(*row.params);
    auto folder = NewLocation({.id = "f", .type = 1, .level = 8});
    sync->Activate();
    loader->PostList(Entries({folder, a, b}));
    Pump(*sync);
    const int ping = sync->SendEvent(VVelmoraEvent(factory->CreateEvent_Ping().get()));

    Lines indicators;
    for (const std::string& c : page.calls)
      if (c.find("loading") != std::string::npos) indicators.push_back(c);
    EXPECT_EQ(indicators, row.indicators);
    EXPECT_EQ(model->GetChannels(row.params->onlyPlayable)->Count(), row.entries);
    Lines asks;
    for (const std::string& c : loader->Calls())
      if (c.rfind("StartAutoPreloadingItem", 0) == 0) asks.push_back(c);
    EXPECT_EQ(asks, row.currentAsks);
    Lines starts = Starts();
    for (size_t i = 0; i < page.cells.size(); ++i)
      for (const std::string& c : page.CellPreview(i)->calls)
        if (c.rfind("Start ", 0) == 0) starts.push_back(c);
    ASSERT_EQ(starts.size(), row.starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
      // Each cell's own URL, decorated with the grid's comment, into its own property.
      const std::string url = "Start xttpo://127.0.0.1:" + std::string(row.starts[i] == std::string("a") ? "4101" : "4102") +
                              "/preview" + comment;
      EXPECT_EQ(starts[i].rfind(url, 0), 0u) << starts[i];
      EXPECT_NE(starts[i].find(" -> thumbnail-main." + std::to_string(i) + ".image light"), std::string::npos)
          << starts[i];
    }
    EXPECT_EQ(ping, row.pingAnswer);

    page.calls.clear();
    sync->Deactivate();
    EXPECT_EQ(page.calls, row.onLeave);
    page.inCatalog = false;
    page.cells.clear();
  }
}

// While a lost channel is opened again at once, the page playback went back to is only
// passed on the way. A page with a preview asks for nothing on activation; the repeat's
// reload ("UpdatePlaylist": RequestList, StartPreload(false)) is one request that does
// not take the stored list, and a refresh wished while it is on its way asks for no
// second one; the list that arrives fetches no details and starts no preview. When the reopen ended without the channel opening, the page's own pass does
// all that. The catalog page, whose level the repeat does not reload, works as ever.
TEST_F(ChannelSyncTest, APagePassedOnTheWayOfAReopenLeavesTheListToTheRepeatAndPreviewsNothing) {
  struct Row {
    const char* page;
    const SChannelSyncParams* params;
    bool held;
  };
  const Row rows[] = {{"main", &kMainPageSync, true},
                      {"list", &kListPageSync, true},
                      {"matrix", &kMatrixPageSync, true},
                      {"vod", &kVODPageSync, false}};
  // The loader's requests without the signs, and the previews started on the page and in
  // the grid's cells.
  auto asked = [&] {
    Lines r;
    for (const std::string& c : loader->Calls())
      if (c.rfind("SetEventSign", 0) != 0) r.push_back(c);
    loader->ClearCalls();
    return r;
  };
  auto started = [&] {
    size_t n = Starts().size();
    for (size_t i = 0; i < page.cells.size(); ++i)
      for (const std::string& c : page.CellPreview(i)->calls) n += c.rfind("Start ", 0) == 0;
    return n;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page);
    model->Clear(false);
    loader->ClearCalls();
    preview->calls.clear();
    preview->running = false;
    page.cells.clear();
    loader->autoAnswer = 1;  // the entries need nothing
    page.reopening = true;
    auto sync = Sync(*row.params);
    sync->Activate();
    const Lines onActivation = asked();
    if (!row.held) {
      EXPECT_FALSE(onActivation.empty()) << "the catalog asks for its level";
      continue;
    }
    EXPECT_EQ(onActivation, Lines{});
    sync->RequestList();
    sync->StartPreload(false);
    EXPECT_EQ(asked(), Lines{"StartGetSublocations Playlist filter 0"});
    // A refresh wished while that list is on its way (a ping's) is answered by it.
    sync->RequestList();
    sync->StartPreload(false);
    loader->PostList(Entries({a, b}));
    Pump(*sync);
    sync->StartPreload(true);
    EXPECT_EQ(asked(), Lines{}) << "no details, and no second list";
    EXPECT_EQ(started(), 0u);
    EXPECT_EQ(model->GetChannels(false)->Count(), 2) << "the list is shown";

    page.reopening = false;
    sync->StartPreload(true);
    EXPECT_NE(asked(), Lines{}) << "the page's own pass";
    EXPECT_GE(started(), 1u);
    sync->Deactivate();
  }
}

// The grid: the cells' locations are kept complete as a whole, each cell runs its own
// preview, one indicator follows any fetch, and a running request blocks everything.
TEST_F(ChannelSyncTest, TheGridKeepsItsCellsCompleteAndRunsAPreviewPerCell) {
  auto sync = Sync(kMatrixPageSync);
  auto c = NewLocation({.id = "c", .name = "C", .level = 3});  // no preview URL yet
  sync->Activate();
  EXPECT_EQ(loader->Calls(), (Lines{"SetEventSign 671088636 1", "StartGetSublocations Playlist filter 1",
                                    "SetEventSign 671088636 0", "StartAutoPreloading 6 5"}));
  EXPECT_TRUE(page.calls.empty()) << "activation writes no indicator";
  // While the cells' request runs nothing is asked, not even the indicator recomputed.
  loader->ClearCalls();
  sync->StartPreload(true);
  EXPECT_TRUE(loader->Calls().empty());
  EXPECT_TRUE(page.calls.empty());

  // The list arrives; the cells need nothing: A and B start, C asks for its preview URL.
  loader->autoAnswer = 1;
  loader->PostLoaded(a, true);  // ends the running request
  Pump(*sync);
  EXPECT_EQ(page.calls, (Lines{"loading_matrix.state on"})) << "the list is still fetched";
  page.calls.clear();
  loader->PostList(Entries({a, b, c}));
  loader->ClearCalls();
  EXPECT_EQ(Pump(*sync), std::vector<int>{0});
  ASSERT_EQ(page.cells.size(), 3u);
  EXPECT_EQ(page.calls, (Lines{"ListChanged", "loading_matrix.state off"}));
  EXPECT_EQ(page.CellPreview(0)->calls.size(), 1u);
  EXPECT_EQ(page.CellPreview(1)->calls.size(), 1u);
  EXPECT_TRUE(page.CellPreview(2)->calls.empty());
  EXPECT_EQ(Str(page.cells[0].previewURL), "xttpo://127.0.0.1:4101/preview");
  EXPECT_EQ(Requests(), (Lines{"StartAutoPreloading 6 5", "StartAutoPreloading 8 5"}))
      << "the cells need nothing; C asks for its preview URL";
  EXPECT_FALSE(sync->ChannelUpdateStarted()) << "the loader answered that nothing was needed";

  // A location arrives: a cell whose preview runs keeps its picture, C's is refreshed.
  page.calls.clear();
  loader->PostLoaded(a, false);
  Pump(*sync);
  EXPECT_EQ(page.calls, Lines{}) << "A's preview runs";
  loader->PostLoaded(c, false);
  Pump(*sync);
  EXPECT_EQ(page.calls.front(), "CellLoaded 2");

  // B's preview URL changes while it runs: it stops, and with nothing fetched (no reply
  // would bring another pass) the same call starts the new one.
  b->Change([](FakeChannelLocation::Fields& f) { f.preview = "xttpo://127.0.0.1:4109/other"; });
  c->Change([](FakeChannelLocation::Fields& f) { f.preview = "xttpo://127.0.0.1:4103/preview"; });
  loader->PostLoaded(c, true);
  Pump(*sync);
  ASSERT_EQ(page.CellPreview(1)->calls.size(), 4u);
  EXPECT_EQ(page.CellPreview(1)->calls[1], "PreStop");
  EXPECT_EQ(page.CellPreview(1)->calls[2], "Stop");
  EXPECT_NE(page.CellPreview(1)->calls[3].find("4109/other?brand=Velmora"), std::string::npos);
  EXPECT_EQ(page.CellPreview(2)->calls.size(), 1u) << "C started";
  sync->StartPreload(true);
  EXPECT_EQ(page.CellPreview(1)->calls.size(), 4u) << "the new one runs";

  // A ping stays here whatever the catalog says.
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  EXPECT_EQ(sync->SendEvent(VVelmoraEvent(factory->CreateEvent_Ping().get())), 0);
}

TEST_F(ChannelSyncTest, TheGridRebindsItsCellsWhenTheSameListArrivesAgain) {
  auto sync = Sync(kMatrixPageSync);
  loader->autoAnswer = 1;
  sync->Activate();
  loader->PostList(Entries({a, b}));
  Pump(*sync);
  page.calls.clear();
  sync->RequestList();
  sync->StartPreload(true);
  EXPECT_TRUE(sync->ListUpdateStarted());
  loader->PostList(Entries({a, b}));
  Pump(*sync);
  EXPECT_EQ(page.calls, Lines{"ListUnchanged"}) << "the grid's pass writes no indicator by itself";
}

// The catalog page: the current entry to 6 when it has a preview URL, else 8, then all to
// 6; rows up to generation 7; the catalog's root is no row; no preview; the full indicator
// only through the page's delayed command; deactivation writes nothing.
TEST_F(ChannelSyncTest, TheCatalogRecord) {
  auto sync = Sync(kVODPageSync);
  loader->preloading = true;  // the model is loading
  sync->Activate();
  EXPECT_TRUE(logger->Logged("VOD: Start Preload"));
  EXPECT_EQ(page.calls, (Lines{"loading_vod.state later 2000"})) << "nothing is written at once";
  page.calls.clear();

  // The list arrives while the activation's request runs.
  b->Change([](FakeChannelLocation::Fields& f) { f.preview = ""; });
  page.current = 1;
  loader->ClearCalls();
  loader->PostList(Entries({a, b}));
  EXPECT_EQ(Pump(*sync), std::vector<int>{0});
  EXPECT_EQ(page.calls, (Lines{"ListChanged", "ListArrived", "loading_vod.state cancelled",
                               "loading_vod.state off", "loading_vod2.state on"}));
  EXPECT_TRUE(Requests().empty()) << "the request of the activation still runs";
  // It ends: B (no preview URL) is current and asked for 8.
  loader->ClearCalls();
  loader->PostLoaded(b, true);
  Pump(*sync);
  EXPECT_EQ(Requests(), Lines{"StartAutoPreloadingItem b 8 0"});
  // A with a preview URL is asked for 6; it needs nothing: all entries to 6.
  page.current = 0;
  loader->ClearCalls();
  loader->answer = 1;
  loader->PostLoaded(b, true);
  Pump(*sync);
  EXPECT_EQ(Requests(), (Lines{"StartAutoPreloadingItem a 6 0", "StartAutoPreloading 6 0"}));
  EXPECT_TRUE(preview->calls.empty()) << "the catalog page has no preview";

  // Rows are refreshed up to generation 7; the root and LocationLoadedNC set the array
  // again without a row.
  loader->answer = 0;
  struct Case {
    int level;
    bool done;
    bool root;
    std::string expected;
  };
  const Case cases[] = {
      {7, false, false, "LocationLoaded 0 refresh current 7"},
      {8, false, false, "LocationLoaded 0 current 8"},
      {7, true, false, "LocationLoaded -1 0"},
      {7, false, true, "LocationLoaded -1 0"},
  };
  for (const Case& k : cases) {
    a->Change([&](FakeChannelLocation::Fields& f) { f.level = k.level; });
    page.calls.clear();
    loader->PostLoaded(k.root ? model->GetLocation().get() : static_cast<IVelmoraContentLocation*>(a.get()), k.done);
    Pump(*sync);
    ASSERT_FALSE(page.calls.empty());
    EXPECT_EQ(page.calls.front(), k.expected) << k.level << k.done << k.root;
  }

  // Deactivation writes neither indicator.
  page.calls.clear();
  sync->Deactivate();
  EXPECT_TRUE(page.calls.empty());
}

}  // namespace
