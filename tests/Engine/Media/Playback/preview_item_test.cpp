// The preview item (its chain, the opener's ticks, reopening, PreStop and Stop) and the
// preview manager (items, update events), on a stepped opener thread: the source stage
// is the engine's own over a fake source module; the later stages are logging fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Media/Playback/MobilePreviewInvalids.h"
#include "Engine/Media/Playback/MobilePreviewItem.h"
#include "Engine/Media/Playback/MobilePreviewManager.h"
#include "Engine/Media/Playback/MobilePreviewRenderer.h"
#include "tests/Engine/Media/Playback/PreviewKit.h"

namespace velmora::test {
namespace {

// Sets up one preview item with a fake behind each thing it talks to, and steps its opener by
// hand, so opening, failing, waiting and reopening happen one tick at a time. Start builds a chain
// of source, decoder, playback and rendering stage; a tick opens the URL and starts play, and a
// drawn frame travels through the forced renderer to the property bank when the picture is
// updated. All stages write to one shared log, which lets the tests compare the order of calls
// across stages. The manager tests build on the same fixture and add several items, a dispatcher
// and the update event.
class PreviewItem : public PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    spec.log = &log;
    // Openings succeed by default; tests that need failures put their own function into onOpen.
    spec.defaultOpen = 0;
    registry->SetRow(GID_IVelmoraMediaTransSourceURL, {spec.Factory()});
    // The opener never runs by itself: its work is done on the test's thread when Tick is called,
    // so no test depends on timing.
    openers = registry->AddFake<ManualOpener>(GID_IVelmoraSimpleThread);
    decoders = registry->AddFake<FakeDecodingStage>(GID_IVelmoraMediaTransDecoder, [this](FakeDecodingStage& s) {
      s.log = &log;
      s.name = "decoder";
    });
    playbacks = registry->AddFake<FakePlaybackStage>(GID_IVelmoraMediaTransPlayback, [this](FakePlaybackStage& s) {
      s.log = &log;
      s.name = "playback";
    });
    renderings = registry->AddFake<FakeRenderingStage>(GID_IVelmoraRenderingManager, [this](FakeRenderingStage& s) {
      s.log = &log;
      s.name = "rendering";
    });
    queue = VelmoraNew<CMobilePreviewInvalids>();
    dispatcher = VelmoraNew<Dispatcher>();
    queue->SetEventDispatcher(dispatcher);
    info = VelmoraNew<FakeItemInfo>();
    bank = VelmoraNew<FakePropertyBank>();
    // The item is given the queue as it is made, so the queue and its dispatcher have to exist
    // first.
    item = VelmoraNew<CMobilePreviewItem>(queue.get());
    item->SetItemInfo(info);
  }
  void ReleaseAll() override {
    // The item is stopped before anything it uses is let go, also when a test failed halfway and
    // left it running.
    if (item) item->Stop();
    item = nullptr;
    // Repaints still in the queue can hold references to items, so they are dropped before the
    // queue itself is released.
    if (queue) queue->DownloadInvalids(nullptr);
    queue = nullptr;
    dispatcher = nullptr;
    info = nullptr;
    bank = nullptr;
    {
      // The list of made modules is shared with the factory and guarded by its lock. Clearing it
      // lets go of the modules before the base class tears down.
      std::lock_guard<std::mutex> g(spec.lock);
      spec.made.clear();
    }
    PreviewTest::ReleaseAll();
  }

  int Start(const std::string& url, bool light = false, IVelmoraMobilePreviewItem* on = nullptr) {
    // Without an item passed in, the fixture's own is started. Only the URL, the light flag and
    // the item vary between calls; the property name and the bank stay the same.
    return (on ? on : item.get())->Start(UText(url), nullptr, UText("preview.image"), bank, light);
  }
  Var<ManualOpener> Opener() { return openers->Last(); }
  int Tick() { return Opener()->Tick(); }
  std::vector<std::string> Calls() {
    // The log is copied under its lock, so a test can walk through the result while calls are
    // still being added.
    std::lock_guard<std::mutex> g(log.lock);
    return log.calls;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> g(log.lock);
    log.calls.clear();
  }
  // The calls whose name starts with one of the prefixes, in order.
  std::vector<std::string> Calls(std::initializer_list<std::string> prefixes) {
    std::vector<std::string> out;
    for (auto& c : Calls())
      for (auto& p : prefixes)
        if (c.rfind(p, 0) == 0) {
          out.push_back(c);
          // Leaving the inner loop at the first match keeps a call from being listed twice when
          // two prefixes fit it.
          break;
        }
    return out;
  }
  std::vector<std::string> Opens() { return Calls({"source.Open("}); }
  std::vector<int> Waits() { return Opener()->sleep->Waits(); }
  // The renderer the item forced on its rendering stage.
  CMobilePreviewRenderer* Renderer() {
    // The pointer returned is raw and the local reference ends here, so it stays usable only as
    // long as something else, such as the rendering stage, holds the renderer.
    VVelmoraRenderer r = renderings->Last() ? renderings->Last()->Forced() : nullptr;
    return static_cast<CMobilePreviewRenderer*>(static_cast<IVelmoraVideoRenderer*>(r.get()));
  }
  void DrawFrame() {
    CMobilePreviewRenderer* r = Renderer();
    ASSERT_NE(r, nullptr);
    // The format has to be known before the sample comes, since the sample is bare bytes with no
    // description of its own.
    r->SetMediaType(yv12);
    std::vector<uint8_t> p = Picture(1, 2, 3);
    r->SendSample(p.data(), int(p.size()), 0, 0);
  }
  // The item's reference count: 1 means that only the fixture still holds it, which is how the
  // tests detect a leaked reference.
  int Count() { return item->VelmoraCounter()->m_iRC.load(); }

  CallLog log;
  SourceModuleSpec spec;
  std::shared_ptr<TestRegistry::Made<ManualOpener>> openers;
  std::shared_ptr<TestRegistry::Made<FakeDecodingStage>> decoders;
  std::shared_ptr<TestRegistry::Made<FakePlaybackStage>> playbacks;
  std::shared_ptr<TestRegistry::Made<FakeRenderingStage>> renderings;
  VMobilePreviewInvalids queue;
  Var<Dispatcher> dispatcher;
  Var<FakeItemInfo> info;
  Var<FakePropertyBank> bank;
  VMobilePreviewItem item;
};

TEST_F(PreviewItem, StartBuildsTheChainWithTheForcedRenderer) {
  for (bool light : {true, false}) {
    SCOPED_TRACE(light ? "light decoding" : "full decoding");
    ClearCalls();
    ASSERT_EQ(Start("/media/ch1.mp4", light), 0);
    EXPECT_TRUE(item->IsRunning());
    // The renderer is forced and the decoder set up before the stages are connected, so nothing
    // can flow into a half-prepared chain.
    EXPECT_EQ(Calls({"decoder.", "playback.", "rendering."}),
              (std::vector<std::string>{"playback.DisableBlackScreen(true)", "rendering.ForceRenderer",
                                        light ? "decoder.SetSettings(1)" : "decoder.SetSettings(0)",
                                        "decoder.SetMediaGrabber", "playback.SetMediaGrabber"}));
    EXPECT_EQ(decoders->Last()->Next().get(), static_cast<IVelmoraMediaGrabber*>(playbacks->Last().get()));
    EXPECT_EQ(playbacks->Last()->Next().get(), static_cast<IVelmoraMediaGrabber*>(renderings->Last().get()));
    ASSERT_NE(Renderer(), nullptr);
    EXPECT_EQ(Opener()->name, "MobilePreviewItem Opener");
    EXPECT_EQ(Opener()->callback, static_cast<IVelmoraSimpleThreadCallback*>(item.get()));
    item->Stop();
  }
  // A second Start stops the first chain.
  ASSERT_EQ(Start("/media/ch1.mp4"), 0);
  Tick();
  playbacks->Last()->SetPlayState(ePlayStatePlaying);
  ASSERT_EQ(Start("/media/ch2.mp4"), 0);
  // The loop made chains 0 and 1 and the two starts after it made 2 and 3. Index 2 is therefore
  // the chain that the last Start had to stop.
  EXPECT_EQ(playbacks->All()[2]->GetPlayState(), ePlayStateStopped);
  EXPECT_EQ(decoders->Count(), 4u);
}

// Network addresses get preview=on, and light decoding adds bframes=off. A query that is already
// there is kept, as id=7 in the first row shows, and a local path gets neither.
TEST_F(PreviewItem, InternetURLsAskForAPreview) {
  struct Case {
    const char* url;
    bool light;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"http://tv.example/live/ch1?id=7", true, {"id=7", "bframes=off", "preview=on"}, {}},
      {"http://tv.example/live/ch1", false, {"preview=on"}, {"bframes"}},
      {"xttp://tv.example:81/ch2", true, {"bframes=off", "preview=on"}, {}},
      {"/home/user/Videos/clip.mp4", true, {}, {"preview", "bframes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ClearCalls();
    ASSERT_EQ(Start(c.url, c.light), 0);
    // Start only builds the chain; the URL is opened by the first tick.
    EXPECT_EQ(Tick(), eSimpleThreadAgain);
    auto opens = Opens();
    ASSERT_EQ(opens.size(), 1u);
    for (auto& p : c.present) EXPECT_NE(opens[0].find(p), std::string::npos) << opens[0];
    for (auto& a : c.absent) EXPECT_EQ(opens[0].find(a), std::string::npos) << opens[0];
    // For the local file the absence of two words is not enough: the path has to arrive exactly as
    // it was given.
    if (c.present.empty()) {
      EXPECT_EQ(opens[0], std::string("source.Open(") + c.url + ")");
    }
  }
}

TEST_F(PreviewItem, FailedOpeningsAreRetriedWithGrowingDelays) {
  int failures = 8;
  // The counter is compared before it is lowered, so with 8 at the start the first eight openings
  // fail and the ninth succeeds.
  spec.onOpen = [&failures](const std::string&) { return failures-- > 0 ? kSourceFailed : 0; };
  ASSERT_EQ(Start("/media/ch1.mp4"), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Tick(), eSimpleThreadAgain);  // opens, fails
    EXPECT_EQ(Tick(), eSimpleThreadAgain);  // waits
  }
  // The delay doubles from 2 seconds up to 32. The next step would be 64 seconds, but the limit is
  // 60, and it stays there.
  EXPECT_EQ(Waits(), (std::vector<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  EXPECT_EQ(Opens().size(), 8u);
  ClearCalls();
  EXPECT_EQ(Tick(), eSimpleThreadAgain);  // opens, plays
  // The rendering stage is set playing before the source, so the end of the chain is ready when
  // data starts to come.
  EXPECT_EQ(Calls({"source.Open", "source.SetPlayState", "playback.SetPlayState", "rendering.SetPlayState"}),
            (std::vector<std::string>{"source.Open(/media/ch1.mp4)", "rendering.SetPlayState(2)",
                                      "source.SetPlayState(2)", "playback.SetPlayState(2)"}));
  EXPECT_EQ(Tick(), eSimpleThreadWaitWake);  // nothing left to open
  EXPECT_EQ(Opens().size(), 1u);
}

TEST_F(PreviewItem, EndsAndFailuresOfThePlayingURLReopenIt) {
  struct Case {
    const char* name;
    unsigned id;
    bool reopens;
  };
  const Case cases[] = {
      {"PlaybackFinished", GID_IVelmoraMediaEvent_PlaybackFinished, true},
      {"CantOpenFile", GID_IVelmoraMediaEvent_CantOpenFile, true},
      {"ConnectionClosed", GID_IVelmoraMediaEvent_ConnectionClosed, true},
      {"Reconnect", GID_IVelmoraMediaEvent_Reconnect, false},
      {"BufferUnderflow", GID_IVelmoraMediaEvent_BufferUnderflow, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearCalls();
    ASSERT_EQ(Start("/media/ch1.mp4"), 0);
    EXPECT_EQ(Tick(), eSimpleThreadAgain);
    ASSERT_EQ(Opens().size(), 1u);
    // The module reports through the source stage, which adds the opening's sign.
    Var<FakeSourceModule> module = spec.Made(spec.MadeCount() - 1);
    const int wakes = Opener()->wakes;
    EXPECT_EQ(module->Post(MakeEvent(c.id)), 0);
    // The event itself opens nothing; it only wakes the opener, and the next ticks do the wait and
    // the opening.
    EXPECT_EQ(Opener()->wakes, wakes + (c.reopens ? 1 : 0));
    if (c.reopens) {
      EXPECT_EQ(Tick(), eSimpleThreadAgain);
      // Even the first reopening waits, so a source that ends at once cannot make the item open it
      // in a tight loop.
      EXPECT_EQ(Waits().back(), 2000);
      EXPECT_EQ(Tick(), eSimpleThreadAgain);
      EXPECT_EQ(Opens(), (std::vector<std::string>{"source.Open(/media/ch1.mp4)", "source.Open(/media/ch1.mp4)"}));
      // The earlier opening's end, reported late, changes nothing.
      item->SendEvent(MakeEvent(c.id, VVelmoraObject(VVelmoraInt(VelmoraCreate).Object())));
    }
    EXPECT_EQ(Tick(), eSimpleThreadWaitWake);
    EXPECT_EQ(Opens().size(), c.reopens ? 2u : 1u);
  }
}

TEST_F(PreviewItem, APublishedPictureStartsTheDelaysAgain) {
  int failures = 2;
  spec.onOpen = [&failures](const std::string&) { return failures-- > 0 ? kSourceFailed : 0; };
  ASSERT_EQ(Start("/media/ch1.mp4"), 0);
  for (int i = 0; i < 5; ++i) Tick();  // fail, wait 2 s, fail, wait 4 s, open
  DrawFrame();
  // Opening alone does not reset the delay. Only a picture that was really published counts as
  // success.
  item->UpdatePicture();
  Var<FakeSourceModule> module = spec.Made(spec.MadeCount() - 1);
  module->Post(MakeEvent(GID_IVelmoraMediaEvent_ConnectionClosed));
  Tick();
  // Without the reset the third wait would have been 8000, the next step after 4000.
  EXPECT_EQ(Waits(), (std::vector<int>{2000, 4000, 2000}));
}

TEST_F(PreviewItem, UpdatePicturePublishesEachNewPictureOnce) {
  ASSERT_EQ(Start("/media/ch1.mp4"), 0);
  // No frame has been drawn yet, so the update must leave the bank untouched instead of setting an
  // empty picture.
  item->UpdatePicture();
  EXPECT_TRUE(bank->Sets().empty());
  DrawFrame();
  DrawFrame();
  item->UpdatePicture();
  // The first update took both frames as one picture; the second finds nothing new and sets
  // nothing.
  item->UpdatePicture();
  auto sets = bank->Sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].listener, nullptr);
  EXPECT_EQ(sets[0].name, "preview.image");
  EXPECT_NE(VVelmoraDIB::Query(sets[0].value.get()), nullptr);
  // The renderer reached the item's info: an animating skin drops the frame.
  info->animating = true;
  DrawFrame();
  item->UpdatePicture();
  // The count is still 1 from before: the frame was dropped on its way in, so the update had
  // nothing to publish.
  EXPECT_EQ(bank->Sets().size(), 1u);
}

TEST_F(PreviewItem, PreStopWindsTheChainDownAndNothingIsReopened) {
  ASSERT_EQ(Start("/media/ch1.mp4"), 0);
  Tick();
  ClearCalls();
  EXPECT_EQ(item->PreStop(), 0);
  // The pending action is cancelled first, so the source is free to follow the state change; then
  // state 6 goes down the chain from the source to the rendering.
  EXPECT_EQ(Calls({"source.CancelAction", "source.SetPlayState", "playback.SetPlayState", "rendering.SetPlayState"}),
            (std::vector<std::string>{"source.CancelAction", "source.SetPlayState(6)", "playback.SetPlayState(6)",
                                      "rendering.SetPlayState(6)"}));
  // The same event would wake the opener and reopen the URL in a running item. After PreStop it
  // leaves the tick with nothing to do.
  spec.Made(0)->Post(MakeEvent(GID_IVelmoraMediaEvent_PlaybackFinished));
  EXPECT_EQ(Tick(), eSimpleThreadWaitWake);
  EXPECT_TRUE(Opens().empty());
  // PreStop is only the first half: the chain still exists and the item counts as running until
  // Stop.
  EXPECT_TRUE(item->IsRunning());
}

TEST_F(PreviewItem, StopTakesTheChainApartInOrder) {
  ASSERT_EQ(Start("/media/ch1.mp4"), 0);
  Tick();
  // The test keeps its own reference, so the module can still be asked about its receiver after
  // the chain is gone.
  Var<FakeSourceModule> module = spec.Made(0);
  ClearCalls();
  EXPECT_EQ(item->Stop(), 0);
  EXPECT_FALSE(item->IsRunning());
  // Stop does the work of PreStop itself when nobody called it: all stages get state 6 before the
  // first one gets 0.
  EXPECT_EQ(Calls({"source.CancelAction", "source.SetPlayState", "playback.SetPlayState", "rendering.SetPlayState"}),
            (std::vector<std::string>{"source.CancelAction", "source.SetPlayState(6)", "playback.SetPlayState(6)",
                                      "rendering.SetPlayState(6)", "source.SetPlayState(0)",
                                      "playback.SetPlayState(0)", "rendering.SetPlayState(0)"}));
  // The source no longer reports to the item, and the renderer let go of it.
  EXPECT_FALSE(module->HasReceiver());
  // A count above 1 would mean that a part of the chain still holds the item, and the two would
  // keep each other alive.
  EXPECT_EQ(Count(), 1);
  // A stopped item stops again without calls.
  ClearCalls();
  EXPECT_EQ(item->Stop(), 0);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(PreviewItem, StopOfAnItemNeverStartedOnlyClearsRunning) {
  EXPECT_FALSE(item->IsRunning());
  EXPECT_EQ(item->PreStop(), 0);
  EXPECT_EQ(item->Stop(), 0);
  EXPECT_FALSE(item->IsRunning());
  EXPECT_TRUE(Calls().empty());
  // The opener is made by Start, so an item that was never started has no thread to end.
  EXPECT_EQ(openers->Count(), 0u);
}

TEST_F(PreviewItem, RepeatedStartAndStopLeavesNoReferenceBehind) {
  // Each round builds, opens, draws and stops, so a reference lost in any of these steps adds up
  // over the hundred rounds.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Start("http://tv.example/ch" + std::to_string(i)), 0);
    Tick();
    DrawFrame();
    EXPECT_GT(Count(), 1);  // the renderer holds the item
    item->Stop();
  }
  // Every round drew a frame that nobody collected. The queue has to be emptied before the count
  // can fall to 1.
  queue->DownloadInvalids(nullptr);  // the repaints still queued
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(item->Ping(), 0);
}

// ---- The preview manager ----

class PreviewManager : public PreviewItem {
 protected:
  void SetUp() override {
    // The base goes first because the manager is given the dispatcher that it creates.
    PreviewItem::SetUp();
    manager = VVelmoraMobilePreviewManager(VelmoraCreate);
    ASSERT_NE(manager, nullptr);
    manager->SetEventDispatcher(dispatcher);
    update = VVelmoraEvent(VVelmoraMediaEventFactory(VelmoraCreate)->CreateEvent_UpdatePreviewItems().get());
  }
  void ReleaseAll() override {
    update = nullptr;
    // The dispatcher is taken away from the manager first, since the base class releases it
    // further down.
    if (manager) manager->SetEventDispatcher(nullptr);
    manager = nullptr;
    PreviewItem::ReleaseAll();
  }
  CMobilePreviewItem* Item(const VVelmoraMobilePreviewItem& i) {
    return static_cast<CMobilePreviewItem*>(i.get());
  }
  // Starts an item of the manager; its renderer draws through Draw(index).
  VVelmoraMobilePreviewItem StartedItem(Var<FakePropertyBank>* itsBank) {
    VVelmoraMobilePreviewItem i = manager->CreatePreviewItem();
    *itsBank = VelmoraNew<FakePropertyBank>();
    i->Start(UText("/media/ch.mp4"), nullptr, UText("picture"), *itsBank, false);
    // Renderer() looks at the newest rendering stage, so it has to be read before another item is
    // started. The position in the list is then the order of starting, which Draw uses as its
    // index.
    forced.push_back(Renderer());
    return i;
  }
  void Draw(size_t index) {
    CMobilePreviewRenderer* r = forced[index];
    r->SetMediaType(yv12);
    // The index goes into the picture, so frames of different items have different contents.
    std::vector<uint8_t> p = Picture(uint8_t(index), 0, 0);
    r->SendSample(p.data(), int(p.size()), 0, 0);
  }

  VVelmoraMobilePreviewManager manager;
  VVelmoraEvent update;
  std::vector<CMobilePreviewRenderer*> forced;  // held by the fake rendering stages
};

TEST_F(PreviewManager, ModuleAndForeignEvents) {
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module;
  module.QueryFrom(manager.Object());
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(module->GetModuleName(), "MobilePreviewManager");
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraMobilePreviewManager);
  EXPECT_NE(manager->QueryInterfaceID(GID_IVelmoraEventReceiver), nullptr);

  Var<FakePropertyBank> b;
  VVelmoraMobilePreviewItem a = StartedItem(&b);
  Draw(0);
  // The drawn frame sent one update event, but the fake dispatcher only counted it, so the repaint
  // is still queued.
  EXPECT_EQ(dispatcher->updates.load(), 1);
  // Any other event touches nothing: the queued repaint waits for the update event.
  EXPECT_EQ(manager->SendEvent(MakeEvent(GID_IVelmoraMediaEvent_PlaybackFinished)), 1);
  // The answer 1 means that the event was not for the manager, and a null event is treated the
  // same way. The update event below gives 0.
  EXPECT_EQ(manager->SendEvent(nullptr), 1);
  EXPECT_TRUE(b->Sets().empty());
  EXPECT_EQ(manager->SendEvent(update), 0);
  EXPECT_EQ(b->Sets().size(), 1u);
  EXPECT_EQ(manager->RemovePreviewItem(nullptr), 0);
}

TEST_F(PreviewManager, TheUpdateEventPublishesOncePerItem) {
  Var<FakePropertyBank> banks[2];
  VVelmoraMobilePreviewItem a = StartedItem(&banks[0]);
  VVelmoraMobilePreviewItem b = StartedItem(&banks[1]);
  Draw(0);
  Draw(1);
  Draw(0);
  // Three repaints led to a single event: while one is waiting to be handled, further draws only
  // add to the queue.
  EXPECT_EQ(dispatcher->updates.load(), 1);
  EXPECT_EQ(manager->SendEvent(update), 0);
  // Item 0 was drawn twice, yet its bank is set once, with one picture for both repaints.
  EXPECT_EQ(banks[0]->Sets().size(), 1u);
  EXPECT_EQ(banks[1]->Sets().size(), 1u);
  // Delivered at once on the dispatcher's thread, the event is still one per collection.
  dispatcher->forward = manager.get();
  // The queue was collected above, so this draw sends a new event, and the manager handles it
  // before Draw returns. Only item 1 was drawn, so its bank goes from 1 to 2 while the other stays
  // at 1.
  Draw(1);
  EXPECT_EQ(banks[1]->Sets().size(), 2u);
  EXPECT_EQ(banks[0]->Sets().size(), 1u);
  // The dispatcher holds a plain pointer to the manager, so it is cleared before the manager is
  // released.
  dispatcher->forward = nullptr;
}

TEST_F(PreviewManager, ARemovedItemIsStoppedAndItsQueuedRepaintPublishesNothing) {
  Var<FakePropertyBank> b;
  VVelmoraMobilePreviewItem a = StartedItem(&b);
  // The repaint is queued before the removal, so the update event afterwards still meets an entry
  // for an item that has been stopped.
  Draw(0);
  EXPECT_EQ(manager->RemovePreviewItem(a), 0);
  EXPECT_FALSE(a->IsRunning());
  // The event is handled as usual and returns 0; the leftover entry simply publishes nothing.
  EXPECT_EQ(manager->SendEvent(update), 0);
  EXPECT_TRUE(b->Sets().empty());
}

TEST_F(PreviewManager, ReleasingTheManagerStopsItsItems) {
  Var<FakePropertyBank> b;
  VVelmoraMobilePreviewItem a = StartedItem(&b);
  Draw(0);
  manager->SetEventDispatcher(nullptr);
  // The test still holds the item, so the item does not stop by being destroyed: the manager has
  // to stop it as it goes.
  manager = nullptr;
  EXPECT_FALSE(a->IsRunning());
  // The one reference left is the test's own. The chain, the manager and the repaint queued by
  // Draw have all let go.
  EXPECT_EQ(Item(a)->VelmoraCounter()->m_iRC.load(), 1);
}

}  // namespace
}  // namespace velmora::test
