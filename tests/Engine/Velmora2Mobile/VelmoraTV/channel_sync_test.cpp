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

typedef std::vector<std::string> Lines;

class FakePreviewItem
    : public CImplements1<IVelmoraMobilePreviewItem, CVIDTemplate<GID_IVelmoraMobilePreviewItem>, CVelmoraObject> {
 public:
  int SetItemInfo(IVelmoraMobilePreviewItemInfo*) override { return 0; }
  int Start(IUString* url, IVelmoraMobileGlyph*, IUString* property, IVelmoraMobilePropertyBank*, bool) override {
    calls.push_back("Start " + Str(url) + " -> " + Str(property));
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
  void SyncListChanged() override { calls.push_back("ListChanged"); }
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

  CVelmoraTV_Channels* channels = nullptr;
  bool onlyPlayable = false;
  bool active = true, inCatalog = false, leaving = false;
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
  EXPECT_EQ(page.calls, (Lines{"loading.state off", "loading2.state off"}));
  EXPECT_FALSE(sync->ChannelUpdateStarted());
}

TEST_F(ChannelSyncTest, TheSameScriptThroughThePageRecords) {
  struct Row {
    const char* page;
    const SChannelSyncParams* params;
    Lines indicators;  // after activation and the list (catalog mode on)
    int entries;       // entries the page counts (a type-1 entry is not playable)
    bool currentAskedInCatalog;
  };
  const Row rows[] = {
      {"main", &kMainPageSync, {"loading.state on", "loading.state off"}, 3, false},
      {"list", &kListPageSync, {"loading_list.state on", "loading_list.state off", "loading_list2.state on"}, 2, true},
  };
  for (const Row& row : rows) {
    model->Clear(false);
    page.calls.clear();
    page.inCatalog = true;
    page.current = 1;
    loader->ClearCalls();
    loader->autoAnswer = 1;  // the entries need nothing: the current one decides
    auto sync = Sync(*row.params);
    auto folder = NewLocation({.id = "f", .type = 1, .level = 8});
    sync->Activate();
    loader->PostList(Entries({folder, a, b}));
    Pump(*sync);
    Lines indicators;
    for (const std::string& c : page.calls)
      if (c.find("loading") != std::string::npos) indicators.push_back(c);
    EXPECT_EQ(indicators, row.indicators) << row.page;
    EXPECT_EQ(model->GetChannels(row.params->onlyPlayable)->Count(), row.entries) << row.page;
    bool asked = false;
    for (const std::string& c : loader->Calls()) asked = asked || c.rfind("StartAutoPreloadingItem", 0) == 0;
    EXPECT_EQ(asked, row.currentAskedInCatalog) << row.page;
    sync->Deactivate();
    page.inCatalog = false;
  }
}

}  // namespace
